/*
 * Matches stored names against the watch list, turning away repeats of kept hits before the
 * matching runs.
 */
#include "WatchHits.h"

#include "NameQuery.h"

std::optional<WatchList::Hit> WatchHits::hitOf(const QString &name) const
{
    if (name.isEmpty())
        return std::nullopt;
    const NameParts parts(name, m_suffixes);
    return m_list.hit(parts.labelText(), parts.tldText());
}

bool WatchHits::check(const QString &name, const QString &day)
{
    const QString key = m_eachDay ? name + QLatin1Char('|') + day : name;
    if (name.isEmpty() || m_seen.contains(key))
        return false;
    const std::optional<WatchList::Hit> hit = hitOf(name);
    if (!hit)
        return false;
    // Only hits are remembered: a name that missed is matched anew each time it comes.
    m_seen.insert(key);
    m_hits.push_back({name, day, hit->term, hit->how, hit->word});
    return true;
}

#include "WatchList.h"

#include "NameQuery.h"

namespace
{
// A set of characters in 64 bits: a-z, 0-9, the hyphen, and one bit that
// stands for every other character.
quint64 charactersOf(QStringView text)
{
    quint64 set = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int bit = 63;
        if (u >= u'a' && u <= u'z')
            bit = u - u'a';
        else if (u >= u'0' && u <= u'9')
            bit = 26 + (u - u'0');
        else if (u == u'-')
            bit = 36;
        set |= quint64(1) << bit;
    }
    return set;
}
} // namespace

WatchList::WatchList(const QStringList &terms)
{
    for (const QString &raw : terms) {
        const QString term = raw.trimmed().toLower();
        if (!term.isEmpty() && !term.startsWith(QLatin1Char('#'))) {
            m_terms.append(term);
            m_termCharacters.push_back(charactersOf(term));
        }
    }
}

QString WatchList::howText(How how)
{
    switch (how) {
    case How::LookAlike:
        return QStringLiteral("lookalike");
    case How::Typo:
        return QStringLiteral("typo");
    case How::Contains:
        break;
    }
    return QStringLiteral("contains");
}

QString WatchList::readLookAlikes(QStringView label)
{
    QString read;
    read.reserve(label.size());
    for (qsizetype i = 0; i < label.size(); ++i) {
        const QChar c = label.at(i);
        const QChar next = i + 1 < label.size() ? label.at(i + 1) : QChar();
        if (c == QLatin1Char('r') && next == QLatin1Char('n')) {
            read += QLatin1Char('m');
            ++i;
        } else if (c == QLatin1Char('v') && next == QLatin1Char('v')) {
            read += QLatin1Char('w');
            ++i;
        } else if (c == QLatin1Char('0')) {
            read += QLatin1Char('o');
        } else if (c == QLatin1Char('1')) {
            read += QLatin1Char('l');
        } else if (c == QLatin1Char('3')) {
            read += QLatin1Char('e');
        } else if (c == QLatin1Char('5')) {
            read += QLatin1Char('s');
        } else {
            read += c;
        }
    }
    return read;
}

bool WatchList::oneTypoApart(QStringView text, QStringView term)
{
    const qsizetype n = text.size();
    const qsizetype m = term.size();
    if (n == m) {
        qsizetype first = -1;
        int differences = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (text.at(i) != term.at(i)) {
                if (++differences > 2)
                    return false;
                if (first < 0)
                    first = i;
            }
        }
        if (differences == 1)
            return true; // one letter changed
        // Two neighbours swapped.
        return differences == 2 && first + 1 < n && text.at(first) == term.at(first + 1) &&
               text.at(first + 1) == term.at(first);
    }
    if (n != m + 1 && m != n + 1)
        return false;
    // One letter added (or missing): the longer without one letter is the
    // shorter.
    const QStringView longer = n > m ? text : term;
    const QStringView shorter = n > m ? term : text;
    qsizetype i = 0;
    while (i < shorter.size() && longer.at(i) == shorter.at(i))
        ++i;
    return longer.mid(i + 1) == shorter.mid(i);
}

std::optional<WatchList::Hit> WatchList::hit(QStringView label) const
{
    // Labels come lower-cased as a rule: then nothing is copied.
    QString lowered;
    QStringView lower = label;
    for (const QChar c : label) {
        if (c.toLower() != c) {
            lowered = label.toString().toLower();
            lower = lowered;
            break;
        }
    }
    const auto bit = [](char c) {
        return quint64(1) << (c >= 'a' && c <= 'z' ? c - 'a' : 26 + (c - '0'));
    };
    const quint64 inLabel = charactersOf(lower);
    // Most labels hold no look-alike: then reading them changes nothing, and
    // the second search would only repeat the first.
    QString lookAlikes;
    bool readDiffers = false;
    if ((inLabel & (bit('r') | bit('v') | bit('0') | bit('1') | bit('3') | bit('5'))) != 0) {
        lookAlikes = readLookAlikes(lower);
        readDiffers = lookAlikes != lower;
    }
    const quint64 inRead = readDiffers ? charactersOf(lookAlikes) : inLabel;
    const bool hyphenated = (inLabel & (quint64(1) << 36)) != 0;
    QList<QStringView> parts;
    for (qsizetype i = 0; i < m_terms.size(); ++i) {
        const QString &term = m_terms.at(i);
        const quint64 needed = m_termCharacters[static_cast<size_t>(i)];
        const quint64 missing = needed & ~inLabel;
        if (missing == 0 && lower.contains(term))
            return Hit{term, How::Contains};
        if (readDiffers && (needed & ~inRead) == 0 && QStringView(lookAlikes).contains(term))
            return Hit{term, How::LookAlike};
        // One typo from the term leaves at most one of its characters out.
        if ((missing & (missing - 1)) != 0)
            continue;
        if (qAbs(lower.size() - term.size()) <= 1 && oneTypoApart(lower, term))
            return Hit{term, How::Typo};
        if (hyphenated) {
            if (parts.isEmpty())
                parts = lower.split(QLatin1Char('-'), Qt::SkipEmptyParts);
            for (const QStringView part : std::as_const(parts))
                if (qAbs(part.size() - term.size()) <= 1 && oneTypoApart(part, term))
                    return Hit{term, How::Typo};
        }
    }
    return std::nullopt;
}

bool WatchHits::check(const QString &name, const QString &day)
{
    if (name.isEmpty() || m_seen.contains(name))
        return false;
    const NameParts parts(name, m_suffixes);
    const std::optional<WatchList::Hit> hit = m_list.hit(parts.labelText());
    if (!hit)
        return false;
    m_seen.insert(name);
    m_hits.push_back({name, day, hit->term, hit->how});
    return true;
}

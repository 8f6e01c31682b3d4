#include "OpenDays.h"

#include <QUtf8StringView>

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

void OpenDays::beginDay(const QString &day)
{
    m_days.append(day);
    m_dayStart.push_back(static_cast<std::uint32_t>(size()));
}

bool OpenDays::append(std::string_view name)
{
    if (m_days.isEmpty() ||
        m_text.size() + name.size() + 1 > std::numeric_limits<std::uint32_t>::max())
        return false;
    // What each byte says of a name: 1 an ASCII capital, 2 a line break,
    // 4 a Latin-1 capital (a capital only where the name is no UTF-8).
    static const auto kinds = [] {
        std::array<unsigned char, 256> table{};
        for (int c = 0; c < 256; ++c)
            table[static_cast<size_t>(c)] = static_cast<unsigned char>(
                (c >= 'A' && c <= 'Z' ? 1 : 0) | (c == '\n' ? 2 : 0) |
                (c >= 0x80 && lowerLatin1(static_cast<char>(c)) != static_cast<char>(c) ? 4 : 0));
        return table;
    }();
    unsigned char kind = 0;
    for (const char c : name)
        kind |= kinds[static_cast<unsigned char>(c)];
    const bool lower =
        (kind & 1) == 0 &&
        ((kind & 4) == 0 ||
         QUtf8StringView(name.data(), static_cast<qsizetype>(name.size())).isValidUtf8());
    if (kind & 2)
        m_noLineBreaks = false;
    if (!lower)
        m_lowerCase = false;
    // The name as the queries read it, lower-cased once when it is not.
    const bool unicode = mayHaveUnicodeForm(name);
    std::string lowered;
    std::string_view read = name;
    if (!lower && (m_withParts || unicode)) {
        lowered.assign(name);
        lowerNameBytes(lowered);
        read = lowered;
    }
    const size_t tld = m_withParts || unicode ? m_suffixes.tldLength(read) : 0;
    std::uint8_t facts = m_withParts ? NameParts::factsOf(NameParts(name, tld).label) : 0;
    if (unicode) {
        facts |= NameParts::HasUnicodeForm;
        const NameParts parts(read, tld);
        m_unicodeRows.push_back(static_cast<std::uint32_t>(size()));
        m_unicodeForms.push_back(NameParts::unicodeFormsOf(parts.name, parts.label));
    }
    m_text.append(name);
    m_text.push_back('\n');
    m_start.push_back(static_cast<std::uint32_t>(m_text.size()));
    m_labelFacts.push_back(facts);
    m_tldLength.push_back(static_cast<std::uint16_t>(
        std::min<size_t>(m_withParts ? tld : 0, std::numeric_limits<std::uint16_t>::max())));
    return true;
}

void OpenDays::truncate(qsizetype rows, int days)
{
    if (rows >= size() && days >= dayCount())
        return;
    const auto first = static_cast<size_t>(std::min(rows, size()));
    m_text.resize(m_start[first]);
    m_start.resize(first + 1);
    m_tldLength.resize(first);
    m_labelFacts.resize(first);
    const auto unicodeKept =
        static_cast<size_t>(std::lower_bound(m_unicodeRows.begin(), m_unicodeRows.end(), first) -
                            m_unicodeRows.begin());
    m_unicodeRows.resize(unicodeKept);
    m_unicodeForms.resize(unicodeKept);
    {
        const std::lock_guard<std::mutex> lock(m_readLabels.mutex);
        if (m_readLabels.labels.size() > unicodeKept)
            m_readLabels.labels.resize(unicodeKept);
    }
    while (dayCount() > days || (!m_dayStart.empty() && m_dayStart.back() > first)) {
        m_dayStart.pop_back();
        m_days.removeLast();
    }
}

QString OpenDays::name(qsizetype row) const
{
    const std::string_view name = bytes(row);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

int OpenDays::dayIndex(qsizetype row) const
{
    const auto after =
        std::upper_bound(m_dayStart.begin(), m_dayStart.end(), static_cast<std::uint32_t>(row));
    return static_cast<int>(after - m_dayStart.begin()) - 1;
}

NameParts OpenDays::partsOf(qsizetype row, std::string &lowered) const
{
    std::string_view name = bytes(row);
    if (!m_lowerCase) {
        lowered.assign(name);
        lowerNameBytes(lowered);
        name = lowered;
    }
    const std::uint8_t facts = m_labelFacts[static_cast<size_t>(row)];
    const NameParts::UnicodeForms *forms = nullptr;
    if (facts & NameParts::HasUnicodeForm) {
        const auto at = std::lower_bound(m_unicodeRows.begin(), m_unicodeRows.end(),
                                         static_cast<std::uint32_t>(row));
        forms = &m_unicodeForms[static_cast<size_t>(at - m_unicodeRows.begin())];
    }
    return NameParts(name, tldLength(row), facts, forms);
}

bool OpenDays::keeps(const NameQuery &query, qsizetype row, std::string &lowered) const
{
    return query.matches(partsOf(row, lowered));
}

std::vector<std::uint32_t> OpenDays::narrowed(std::vector<std::uint32_t> rows,
                                              const NameQuery &query) const
{
    if (query.isEmpty())
        return rows;
    std::string lowered;
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](std::uint32_t row) { return !keeps(query, row, lowered); }),
               rows.end());
    return rows;
}

std::vector<std::uint32_t> OpenDays::search(const NameQuery &query, const std::atomic_bool &cancel,
                                            qsizetype from, qsizetype to) const
{
    const qsizetype end = to < 0 ? size() : std::min(to, size());
    from = std::max<qsizetype>(0, from);
    if (const re2::RE2 *lines = query.lineRegex(); lines && m_lowerCase && m_noLineBreaks)
        return searchByLines(query, *lines, cancel, from, end);
    // Room for every row, left unwritten until a row is kept (so untouched
    // memory costs nothing), and written without a branch on the answer,
    // which no processor guesses well.
    const auto room = static_cast<size_t>(std::max<qsizetype>(0, end - from));
    const std::unique_ptr<std::uint32_t[]> found(new std::uint32_t[room + 1]);
    size_t kept = 0;
    std::string lowered;
    for (qsizetype row = from; row < end; ++row) {
        if ((row & 0xffff) == 0 && cancel.load(std::memory_order_relaxed))
            return {};
        found[kept] = static_cast<std::uint32_t>(row);
        kept += keeps(query, row, lowered) ? 1 : 0;
    }
    return std::vector<std::uint32_t>(found.get(), found.get() + kept);
}

// The regular expression runs over the buffer from one line on and finds
// the next line that may hold a kept name; only that name is checked whole,
// and the search goes on from the line after it. Lines without a match cost
// no call at all.
std::vector<std::uint32_t> OpenDays::searchByLines(const NameQuery &query, const re2::RE2 &lines,
                                                   const std::atomic_bool &cancel, qsizetype from,
                                                   qsizetype to) const
{
    std::vector<std::uint32_t> rows;
    if (cancel.load(std::memory_order_relaxed) || from >= to)
        return rows;
    std::string lowered;
    const re2::StringPiece text(m_text);
    size_t at = m_start[static_cast<size_t>(from)];
    const size_t textEnd = m_start[static_cast<size_t>(to)];
    qsizetype checked = 0;
    while (at < textEnd) {
        re2::StringPiece found;
        if (!lines.Match(text, at, textEnd, re2::RE2::UNANCHORED, &found, 1))
            break;
        const auto offset = static_cast<std::uint32_t>(found.data() - text.data());
        // The line that holds the match's first byte (its line break counts
        // to it).
        const qsizetype row =
            std::upper_bound(m_start.begin(), m_start.end(), offset) - m_start.begin() - 1;
        if (row >= to)
            break;
        if (keeps(query, row, lowered))
            rows.push_back(static_cast<std::uint32_t>(row));
        at = m_start[static_cast<size_t>(row) + 1];
        if ((++checked & 0xfff) == 0 && cancel.load(std::memory_order_relaxed))
            return {};
    }
    // The pattern also holds for a name as people read it: the names with a
    // Unicode form of their own that the bytes did not match are checked
    // one by one, and take their places in record order.
    const size_t matched = rows.size();
    for (auto row = std::lower_bound(m_unicodeRows.begin(), m_unicodeRows.end(),
                                     static_cast<std::uint32_t>(from));
         row != m_unicodeRows.end() && static_cast<qsizetype>(*row) < to; ++row) {
        if (!std::binary_search(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(matched),
                                *row) &&
            keeps(query, *row, lowered))
            rows.push_back(*row);
    }
    if (rows.size() > matched)
        std::inplace_merge(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(matched),
                           rows.end());
    return rows;
}

std::vector<std::uint32_t>
OpenDays::searchWatch(const WatchList &list, const std::atomic_bool &cancel, qsizetype from) const
{
    std::vector<std::uint32_t> rows;
    WatchScratch scratch;
    for (qsizetype row = from; row < size(); ++row) {
        if ((row & 0xfff) == 0 && cancel.load(std::memory_order_relaxed))
            return {};
        if (watchHit(list, row, scratch))
            rows.push_back(static_cast<std::uint32_t>(row));
    }
    return rows;
}

std::optional<WatchList::Hit> OpenDays::watchHit(const WatchList &list, qsizetype row) const
{
    WatchScratch scratch;
    return watchHit(list, row, scratch);
}

namespace
{
// The bytes as text, one character each, in a string that keeps its room.
void setLatin1(QString &text, std::string_view bytes)
{
    text.resize(static_cast<qsizetype>(bytes.size()));
    char16_t *to = reinterpret_cast<char16_t *>(text.data());
    for (const char byte : bytes)
        *to++ = static_cast<unsigned char>(byte);
}
} // namespace

std::optional<WatchList::Hit> OpenDays::watchHit(const WatchList &list, qsizetype row,
                                                 WatchScratch &scratch) const
{
    const NameParts parts = partsOf(row, scratch.lowered);
    setLatin1(scratch.label, parts.label);
    setLatin1(scratch.tld, parts.tld);
    const NameParts::UnicodeForms *forms = parts.unicodeForms();
    if (!forms)
        return list.hit(scratch.label, scratch.tld);
    // The forms are kept in the rows' order: the reading beside them.
    const auto index = static_cast<size_t>(forms - m_unicodeForms.data());
    WatchList::ReadLabel read;
    {
        const std::lock_guard<std::mutex> lock(m_readLabels.mutex);
        if (m_readLabels.labels.size() < m_unicodeRows.size())
            m_readLabels.labels.resize(m_unicodeRows.size());
        std::optional<WatchList::ReadLabel> &known = m_readLabels.labels[index];
        if (!known)
            known = list.readUnicodeLabel(QString::fromStdString(forms->label));
        read = *known;
    }
    return list.hit(scratch.label, scratch.tld, &read);
}

#pragma once

#include "query/NameQuery.h"
#include "query/PublicSuffix.h"
#include "query/WatchList.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The names of some days, held for searching in one buffer, one name a
// line, as grep reads a file: a query then runs over them in memory, on any
// thread, without a call or an allocation per name. Each name keeps its
// bytes (one per character, as a day database holds them), where its line
// starts and how long its TLD is, about 20 bytes a name in all.
class OpenDays
{
public:
    // Names kept for queries that never read a label or TLD (re: alone)
    // need not be taken apart: withParts false leaves every TLD unknown.
    explicit OpenDays(bool withParts = true) : m_withParts(withParts) {}

    // Starts a day; the names appended next are its names, in record order.
    void beginDay(const QString &day);
    // Adds a name of the current day; false (nothing added) when the buffer
    // is full (4 GB of names).
    bool append(std::string_view name);
    // Keeps the first rows names and the first days days only, to drop
    // what a file that could not be read whole had added.
    void truncate(qsizetype rows, int days);
    // No names and no days; the memory stays for the next ones.
    void clear()
    {
        truncate(0, 0);
        m_lowerCase = true;
        m_noLineBreaks = true;
    }

    qsizetype size() const { return static_cast<qsizetype>(m_tldLength.size()); }
    std::string_view bytes(qsizetype row) const
    {
        const auto r = static_cast<size_t>(row);
        return std::string_view(m_text).substr(m_start[r], m_start[r + 1] - m_start[r] - 1);
    }
    QString name(qsizetype row) const;
    size_t tldLength(qsizetype row) const { return m_tldLength[static_cast<size_t>(row)]; }
    int dayIndex(qsizetype row) const;
    const QString &day(qsizetype row) const { return m_days.at(dayIndex(row)); }
    const QStringList &days() const { return m_days; }
    int dayCount() const { return static_cast<int>(m_days.size()); }

    // The rows of the names the query keeps, from row from on and before
    // row to (-1: to the last), in record order; empty and stopped early
    // once cancel is set.
    std::vector<std::uint32_t> search(const NameQuery &query, const std::atomic_bool &cancel,
                                      qsizetype from = 0, qsizetype to = -1) const;

    // The rows of the names that hit the watch list, from row from on.
    std::vector<std::uint32_t> searchWatch(const WatchList &list, const std::atomic_bool &cancel,
                                           qsizetype from = 0) const;
    // The term a row's name hits, and how. A label with a Unicode form of
    // its own is read (its form and skeleton) once for these days, however
    // many searches and lists ask; any thread may ask.
    std::optional<WatchList::Hit> watchHit(const WatchList &list, qsizetype row) const;
    // The texts one reading of a row reuses, so that a search over many
    // rows allocates for none.
    struct WatchScratch {
        std::string lowered;
        QString label;
        QString tld;
    };
    std::optional<WatchList::Hit> watchHit(const WatchList &list, qsizetype row,
                                           WatchScratch &scratch) const;
    // The rows among rows (the watch list's hits) that the query keeps too,
    // in their order: each row is matched on its own, so the work goes with
    // the hits, not the day.
    std::vector<std::uint32_t> narrowed(std::vector<std::uint32_t> rows,
                                        const NameQuery &query) const;

private:
    // A row's name taken apart, lower-cased into lowered when it is not.
    NameParts partsOf(qsizetype row, std::string &lowered) const;
    bool keeps(const NameQuery &query, qsizetype row, std::string &lowered) const;
    std::vector<std::uint32_t> searchByLines(const NameQuery &query, const re2::RE2 &lines,
                                             const std::atomic_bool &cancel, qsizetype from,
                                             qsizetype to) const;

    std::string m_text{};                   // every name followed by '\n'
    std::vector<std::uint32_t> m_start{0};  // where each row's line starts, and the end
    std::vector<std::uint16_t> m_tldLength; // the TLD's length of each row
    std::vector<std::uint8_t> m_labelFacts; // what each row's label is made of
    // The rows whose names have a Unicode form of their own (A-labels,
    // UTF-8 bytes), in order, and their forms: worked out once, when the
    // name comes.
    std::vector<std::uint32_t> m_unicodeRows;
    std::vector<NameParts::UnicodeForms> m_unicodeForms;
    // The watch list's reading of those rows' labels, made when first asked.
    // A copy of the days starts without them.
    struct ReadLabels {
        ReadLabels() = default;
        ReadLabels(const ReadLabels &) {}
        ReadLabels &operator=(const ReadLabels &)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            labels.clear();
            return *this;
        }
        std::mutex mutex;
        std::vector<std::optional<WatchList::ReadLabel>> labels;
    };
    mutable ReadLabels m_readLabels;
    std::vector<std::uint32_t> m_dayStart; // the first row of each day
    QStringList m_days;
    // Whether every name is lower-case already and none holds a line break:
    // then the buffer can be searched as it is, many names at a time.
    bool m_lowerCase = true;
    bool m_noLineBreaks = true;
    bool m_withParts = true;
    PublicSuffix m_suffixes;
};

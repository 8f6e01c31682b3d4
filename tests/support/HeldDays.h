/*
 * Answers every DeskSource call from one vector of name and day pairs, walked in the order given.
 * The day range is filtered in stream, which cursor reuses, while dayStamps builds on days. Days
 * are compared as text, which gives date order as long as they are written year-month-day with
 * leading zeros. No override here reports a failure: each returns true or a usable object, even
 * when nothing matches.
 */
#pragma once

// Days of names held in memory, read as a folder's day databases would be:
// the desk's API is tested and fuzzed over them without a file or socket.

#include "desk/DeskSource.h"
#include "query/PublicSuffix.h"

#include <string>
#include <utility>
#include <vector>

class HeldDays : public DeskSource
{
public:
    using Names = std::vector<std::pair<std::string, std::string>>; // name, day; in order
    explicit HeldDays(Names names = defaultNames()) : m_names(std::move(names)) {}

    // Six names over two days, among them a punycode name, one containing markup and one under a
    // two-part ending.
    static Names defaultNames()
    {
        return {{"alpha.com", "2026-12-12"},         {"paypa1.com", "2026-12-12"},
                {"xn--mnchen-3ya.de", "2026-12-12"}, {"<b>x</b>.net", "2026-12-13"},
                {"gamma.co.uk", "2026-12-13"},       {"pay-pal.org", "2026-12-13"}};
    }

    bool days(QStringList *days, Failure *) override
    {
        // Gives each day once, in order of first appearance; the default names give 2026-12-12,
        // then 2026-12-13.
        for (const auto &[name, day] : m_names)
            if (!days->contains(QString::fromStdString(day)))
                days->append(QString::fromStdString(day));
        return true;
    }
    // The days never change.
    bool dayStamps(const QString &first, const QString &last, std::vector<DayStamp> *stamps,
                   Failure *failure) override
    {
        QStringList all;
        days(&all, failure);
        // Both ends are included: asking from 2026-12-13 to 2026-12-13 gives one stamp with the
        // default names.
        for (const QString &day : all)
            if (day >= first && day <= last)
                stamps->push_back({day, "held"});
        return true;
    }
    // The listing's days only: a held source has no zone days.
    bool stream(const QString &first, const QString &last, const NameQuery &query,
                const Record &record, Failure *) override
    {
        if (!(query.daySources() & NameQuery::Listed))
            return true;
        std::string lowered;
        for (const auto &[name, day] : m_names) {
            const QString dayText = QString::fromStdString(day);
            // The record callback runs only for names that pass the range and the query. When it
            // returns false the walk stops, and stream still returns true.
            if (dayText >= first && dayText <= last &&
                query.matches(std::string_view(name), m_suffixes, lowered) && !record(name, day))
                break;
        }
        return true;
    }
    // Every name in one slice.
    std::unique_ptr<Cursor> cursor(const QString &first, const QString &last,
                                   const NameQuery &query, Failure *) override
    {
        // Holds its own copies of the range and the query, but only a plain pointer to the source,
        // so the HeldDays must outlive the cursor.
        struct Whole : Cursor {
            HeldDays *days;
            QString first, last;
            NameQuery query;
            // Ignores the int and keeps no position: the first call covers the whole range and
            // sets ended, and another call would start from the beginning.
            bool next(int, const Record &record, bool *ended, Failure *failure) override
            {
                *ended = true;
                return days->stream(first, last, query, record, failure);
            }
        };
        auto whole = std::make_unique<Whole>();
        whole->days = this;
        whole->first = first;
        whole->last = last;
        whole->query = query;
        return whole;
    }
    std::shared_ptr<const FateIndex> fates(Failure *) override
    {
        // An empty index, not a null pointer.
        return std::make_shared<const FateIndex>();
    }
    bool history(const QString &, std::vector<Told> *, QByteArray *, Failure *) override
    {
        // Succeeds with nothing told; the outputs are left as the caller passed them.
        return true;
    }
    bool listedDays(const QString &name, QStringList *days, Failure *) override
    {
        // Compares the name exactly, case included, and doesn't drop duplicates: a pair held twice
        // gives its day twice.
        for (const auto &[each, day] : m_names)
            if (name == QString::fromStdString(each))
                days->append(QString::fromStdString(day));
        return true;
    }

private:
    Names m_names;
    PublicSuffix m_suffixes;
};

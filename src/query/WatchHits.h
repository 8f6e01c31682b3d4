#pragma once

// The one way to a watch-list hit from a name as stored: its label and
// suffix are taken apart, the list is asked, and a hit is kept once (once a
// day with eachDay), in the order the names came. The window's Download,
// run --watch, watch and status --watch-hits all ask here.

#include "PublicSuffix.h"
#include "WatchList.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

class WatchHits
{
public:
    struct Record {
        QString name;
        QString day;
        QString term;
        WatchList::How how;
        bool word = false; // a typo that is a word itself
        WatchList::Hit hit() const { return {term, how, word}; }
    };

    explicit WatchHits(WatchList list, bool eachDay = false)
        : m_list(std::move(list)), m_eachDay(eachDay)
    {
    }

    // The hit of a name as stored, seen before or not.
    std::optional<WatchList::Hit> hitOf(const QString &name) const;
    // True when the name is a hit not kept before (on that day, with
    // eachDay); the record is then the last of hits().
    bool check(const QString &name, const QString &day);
    const std::vector<Record> &hits() const { return m_hits; }
    const WatchList &list() const { return m_list; }

private:
    WatchList m_list;
    bool m_eachDay = false;
    mutable PublicSuffix m_suffixes; // keeps what it looked up
    QSet<QString> m_seen;
    std::vector<Record> m_hits;
};

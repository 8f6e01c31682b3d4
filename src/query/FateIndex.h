#pragma once

#include "FateWords.h"

#include <QDate>
#include <QString>

#include <string>
#include <unordered_map>

// The fates of names as the status store last told them, for the query terms
// fate: and drops:. The store fills it; a query reads it, and a name it does
// not hold has no fate, so such a term keeps it out.
struct FateIndex {
    using Fate = FateKind;
    struct Entry {
        Fate fate = Fate::Unknown;
        QDate dropDay;
        QString text; // the fate in words, as the status command tells it
    };

    // Lower-case names, A-labels as the store keeps them.
    std::unordered_map<std::string, Entry> byName;
};

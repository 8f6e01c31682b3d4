#pragma once

#include "RdapRecord.h"

#include <QDate>
#include <QString>

// A name's fate after its listing, in words, from what its RDAP server said.
struct Fate {
    enum class Kind {
        PendingDelete,  // still to drop (dropDay)
        Redemption,     // redemption period: it may come back
        PendingRestore, // being restored: it may come back
        Renewed,        // no longer pending delete, the same registration
        Dropped,        // not registered
        Caught,         // registered again on or after its drop day
        NoService,
        Unknown
    };
    Kind kind = Kind::Unknown;
    QDate dropDay;  // the deletion event's day, else the listing's
    QString reason; // for Unknown
    QDateTime caughtAt;
    QString registrar;

    // "pending delete", "caught", ... as the status command prints them.
    QString word() const;
    // The word with what goes with it: the drop day, who caught it and
    // when, or why it is unknown.
    QString text() const;
};

// The fate of a name listed as dropping on listedDay (invalid: not known)
// from answer. seenLeaving, when valid, is when the name was last seen on
// its way out: a registration after it is a new one.
Fate fateOf(const RdapAnswer &answer, const QDate &listedDay,
            const QDateTime &seenLeaving = QDateTime());

#pragma once

#include "RdapRecord.h"
#include "query/FateWords.h"

#include <QDate>
#include <QString>

// A name's fate after its listing, in words, from what its RDAP server said.
struct Fate {
    // PendingDelete: still to drop (dropDay); Redemption, PendingRestore:
    // it may come back; Renewed: no longer pending delete, the same
    // registration; Registered: registered, and nothing tells whether anew
    // or the same; Dropped: not registered; Caught: registered again on or
    // after its drop day.
    using Kind = FateKind;
    Kind kind = Kind::Unknown;
    QDate dropDay;      // the deletion event's day, else the listing's
    QString reason;     // for Unknown
    QDateTime caughtAt; // for Caught; for Registered, since when
    QString registrar;

    // "pending delete", "caught", ... as the status command prints them.
    QString word() const { return QLatin1String(fateWordsOf(kind).shown); }
    // Still open: the name may yet drop or come back.
    bool open() const { return fateWordsOf(kind).open; }
    // The word with what goes with it: the drop day, who caught it and
    // when, or why it is unknown.
    QString text() const;
};

// What the status store kept of a name before this answer.
struct KeptRegistration {
    QDateTime seenLeaving;  // when last seen on its way out: a registration after
                            // it is a new one
    QDateTime registration; // the registration event of its last answer
};

// The fate of a name listed as dropping on listedDay (invalid: not known)
// from answer and what was kept of it. Renewed needs evidence: a
// registration from before the listing day, or the very registration kept
// before; a registration on or after the drop day, or after the name was
// seen leaving, is caught; any other is Registered, with what is known.
Fate fateOf(const RdapAnswer &answer, const QDate &listedDay, const KeptRegistration &kept = {});

#pragma once

// One vocabulary of fates, read by the fate judgement, the status store, the
// query terms fate: and drops:, the archive's table and the Finder's Fate
// control: each fate once, with the word a query names it by, the words
// people read, and whether it is still open (the name may yet drop or come
// back).

#include <QString>
#include <QStringView>

#include <optional>

// The numbers are kept in status stores and must not change.
enum class FateKind : int {
    PendingDelete = 0,
    Redemption = 1,
    PendingRestore = 2,
    Renewed = 3,
    Dropped = 4,
    Caught = 5,
    NoService = 6,
    Unknown = 7,
    Registered = 8,
    // What a TLD's zone shows of a listed name, not what RDAP said: back in
    // the zone on or after its drop day (registered again), back before it
    // (restored), or still out of it some days after (not back since).
    BackInZone = 9,
    RestoredInZone = 10,
    NotBackInZone = 11,
};

struct FateWords {
    FateKind kind;
    const char *queryWord; // fate:WORD, and the archive's fate column
    const char *shown;     // as the status command and the Finder print it
    bool open;             // pending delete, redemption, pending restore
};

// In the order the Finder's Fate control lists them.
inline constexpr FateWords kFateWords[] = {
    {FateKind::PendingDelete, "pending", "pending delete", true},
    {FateKind::Redemption, "redemption", "redemption", true},
    {FateKind::PendingRestore, "restore", "pending restore", true},
    {FateKind::Renewed, "renewed", "renewed", false},
    {FateKind::Dropped, "dropped", "dropped", false},
    {FateKind::Caught, "caught", "caught", false},
    {FateKind::Registered, "registered", "registered", false},
    {FateKind::BackInZone, "inzone", "back in the zone", false},
    {FateKind::RestoredInZone, "zonerestored", "back in the zone before its drop day", false},
    {FateKind::NotBackInZone, "notinzone", "not back in the zone", false},
    {FateKind::NoService, "noservice", "no RDAP service", false},
    {FateKind::Unknown, "unknown", "unknown", false},
};

inline const FateWords &fateWordsOf(FateKind kind)
{
    for (const FateWords &words : kFateWords)
        if (words.kind == kind)
            return words;
    return kFateWords[std::size(kFateWords) - 1];
}

// The fate a query word names, if any.
inline std::optional<FateKind> fateNamed(QStringView queryWord)
{
    for (const FateWords &words : kFateWords)
        if (queryWord == QLatin1String(words.queryWord))
            return words.kind;
    return std::nullopt;
}

// A fate read back from a stored number; one no fate has is unknown.
inline FateKind fateOfNumber(int number)
{
    for (const FateWords &words : kFateWords)
        if (static_cast<int>(words.kind) == number)
            return words.kind;
    return FateKind::Unknown;
}

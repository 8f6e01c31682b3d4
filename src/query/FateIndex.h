#pragma once

#include <QDate>
#include <QString>

#include <iterator>
#include <optional>

#include <string>
#include <unordered_map>

// The fates of names as the status store last told them, for the query terms
// fate: and drops:. The store fills it; a query reads it, and a name it does
// not hold has no fate, so such a term keeps it out.
struct FateIndex {
    enum class Fate {
        Pending,
        Redemption,
        Restore,
        Renewed,
        Dropped,
        Caught,
        NoService,
        Unknown,
        Registered
    };
    struct Entry {
        Fate fate = Fate::Unknown;
        QDate dropDay;
        QString text; // the fate in words, as the status command tells it
    };
    // The fates as the query terms and the archive's table name them.
    static constexpr std::pair<const char *, Fate> kWords[] = {
        {"pending", Fate::Pending},       {"redemption", Fate::Redemption},
        {"restore", Fate::Restore},       {"renewed", Fate::Renewed},
        {"dropped", Fate::Dropped},       {"caught", Fate::Caught},
        {"noservice", Fate::NoService},   {"unknown", Fate::Unknown},
        {"registered", Fate::Registered},
    };
    static std::optional<Fate> fateNamed(QStringView word)
    {
        for (const auto &[text, fate] : kWords)
            if (word == QLatin1String(text))
                return fate;
        return std::nullopt;
    }
    static const char *wordOf(Fate fate)
    {
        for (const auto &[text, known] : kWords)
            if (known == fate)
                return text;
        return "unknown";
    }

    // Lower-case names, A-labels as the store keeps them.
    std::unordered_map<std::string, Entry> byName;
};

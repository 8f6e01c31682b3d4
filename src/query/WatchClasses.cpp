/*
 * Linear look-ups over the header's two tables, joined by classBit, so a new row there needs no
 * change here.
 */
#include "WatchClasses.h"

QString howWordOf(WatchHow how)
{
    for (const WatchHowWord &entry : kWatchHows)
        if (entry.how == how)
            return QLatin1String(entry.word);
    return QStringLiteral("contains");
}

QString classWordOf(WatchHow how)
{
    for (const WatchHowWord &entry : kWatchHows) {
        if (entry.how != how)
            continue;
        // Contains has classBit 0, which equals no class's bit, so it falls to the last return;
        // Omission carries Typos and gives "typo".
        for (const WatchClassWord &watchClass : kWatchClasses)
            if (watchClass.bit == entry.classBit)
                return QLatin1String(watchClass.word);
    }
    return QStringLiteral("contains");
}

// The comparison is case-sensitive; WatchList lower-cases its lines before asking.
std::optional<WatchClass> watchClassNamed(QStringView word)
{
    for (const WatchClassWord &watchClass : kWatchClasses)
        if (word == QLatin1String(watchClass.word))
            return watchClass.bit;
    return std::nullopt;
}

QStringList watchClassWords()
{
    QStringList words;
    for (const WatchClassWord &watchClass : kWatchClasses)
        words.append(QLatin1String(watchClass.word));
    return words;
}

/*
 * Judges from the stored series records what a resuming run still has to do for a day.
 * readDayProgress fills a DayProgress from the day database; settled and leftAlone then walk the
 * start characters, both relying on isLeftAlone for the series given up on.
 */
#include "DayProgress.h"

#include "HarvestRun.h"
#include "StartCharacters.h"
#include "days/DayDatabase.h"

#include <QFileInfo>

bool isLeftAlone(const SeriesRecord &record)
{
    // With the limit at 3, a series cut short twice is still asked for again; the third time it is
    // left alone.
    return record.state == SeriesRecord::State::CutShort &&
           record.attempts >= HarvestRun::kAttemptsBeforeLeftAlone;
}

QString leftAloneNote(const QString &character, const QString &day, const SeriesRecord &record)
{
    // The reason is filled in last, so a percent sequence inside it is not taken for a
    // placeholder.
    return character + QLatin1Char(' ') + day +
           QStringLiteral(": left alone after %1 runs in a row ended it early: %2")
               .arg(record.attempts)
               .arg(record.reason);
}

bool DayProgress::complete() const
{
    for (const QString &character : startCharacters()) {
        if (series.value(character).state != SeriesRecord::State::Complete)
            return false;
    }
    return exists;
}

bool DayProgress::settled(int fromIndex) const
{
    if (!exists)
        return false;
    const QStringList &characters = startCharacters();
    for (int i = fromIndex; i < characters.size(); ++i) {
        const auto found = series.constFind(characters.at(i));
        // A series without a record has not been read, so it keeps the day unsettled.
        if (found == series.constEnd())
            return false;
        if (found->state != SeriesRecord::State::Complete && !isLeftAlone(*found))
            return false;
    }
    return true;
}

QStringList DayProgress::leftAlone(const QString &day, int fromIndex) const
{
    QStringList lines;
    const QStringList &characters = startCharacters();
    for (int i = fromIndex; i < characters.size(); ++i) {
        const QString &character = characters.at(i);
        const auto found = series.constFind(character);
        if (found != series.constEnd() && isLeftAlone(*found))
            lines.append(leftAloneNote(character, day, *found));
    }
    return lines;
}

bool readDayProgress(const QString &programFolder, const QString &day, DayProgress *progress,
                     QString *error)
{
    *progress = DayProgress();
    const QString path = DayDatabaseNames::pathIn(programFolder, DayDatabaseNames::fileName(day));
    if (!QFileInfo::exists(path))
        return true;
    // Set before the read, so it stays true even when the records cannot be read.
    progress->exists = true;
    return readSeriesRecords(path, &progress->series, error);
}

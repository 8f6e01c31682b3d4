#pragma once

#include "days/SeriesRecord.h"

#include <QString>
#include <QStringList>

// How far a day's harvest got, as its day database records it. A day is
// complete when every one of its 36 series was read to its last page; a run
// that resumes leaves alone a series that runs in a row have cut short
// (HarvestRun::kAttemptsBeforeLeftAlone) and reports it instead.
struct DayProgress {
    bool exists = false; // the day database is there
    SeriesRecords series;

    bool complete() const;
    // Whether a resuming run has nothing left to ask for, from the
    // character at fromIndex on: every series complete or left alone.
    bool settled(int fromIndex) const;
    // The report lines of the series from fromIndex on that are left alone.
    QStringList leftAlone(const QString &day, int fromIndex) const;
};

// Reads the progress of day below programFolder; gives false with the reason
// when its day database cannot be read.
bool readDayProgress(const QString &programFolder, const QString &day, DayProgress *progress,
                     QString *error);

// Whether a resuming run leaves the series alone, and the line it reports.
bool isLeftAlone(const SeriesRecord &record);
QString leftAloneNote(const QString &character, const QString &day, const SeriesRecord &record);

#pragma once

#include "HeadlessOptions.h"
#include "query/WatchList.h"

#include <optional>

class QIODevice;

// stopDescriptor (see StopSignals) ends each command between files and
// inside every wait on the archive's server; the caller gives the status.

// `tarnwick-harvest export`: every file's kept records to out, messages to
// err. Gives the exit status: 0, or 1 when a file was missing, no day
// database, or the output could not be written.
int runHeadlessExport(const HeadlessExportOptions &options, QIODevice &out, QIODevice &err,
                      int stopDescriptor = -1);

// The day databases a source names, in order; a day of a folder's range
// without one is named on err and passed over.
QStringList dayFilesOf(const DaySource &source, QIODevice &err);

// The watch list of termsFile (one term a line) when one is named, else of
// the settings file's Watch/Terms (terms separated by commas). Nothing, with
// the reason, when the file cannot be read or the list is empty.
std::optional<WatchList> readWatchList(const QString &termsFile, const QString &settingsTerms,
                                       QString *error);

// The hits of a run's watch list as CSV, with its header.
QByteArray watchHitsCsv(const std::vector<WatchHits::Record> &hits);

// `tarnwick-harvest watch`: the hits of the watch list, to out. Gives the
// exit status: 0 when a name hit, 1 when none did, 2 for an error.
int runHeadlessWatch(const HeadlessWatchOptions &options, const QString &defaultSettingsFile,
                     QIODevice &out, QIODevice &err, int stopDescriptor = -1);

// `tarnwick-harvest archive`: each day database into the archive (--db, or
// Archive/Database of the settings file). Gives the exit status: 0; 1 when a
// file could not be archived; 2 for a bad setting or no archive named; 3
// when the server cannot be reached, refuses the login or is lost.
int runHeadlessArchive(const HeadlessArchiveOptions &options, const QString &defaultSettingsFile,
                       QIODevice &err, int stopDescriptor = -1);

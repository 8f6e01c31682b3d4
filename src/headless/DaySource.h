#pragma once

// Where export, watch and archive read their days from, defined once: the
// day databases named, a range of days of a program folder (DIR/domain/db/),
// from..to or the last N days there; or, for export and watch, the days
// from..to of the archive.

#include "CommandOptions.h"
#include "export/DayExporter.h"

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QCommandLineParser;
class QIODevice;
class NameQuery;
class PostgresArchive;

struct DaySource {
    QStringList files;
    QString folder;
    QString from;
    QString to;
    int last = 0;
    QString database;
};

// The options that name the days: --folder, --from, --to, --last and --db.
struct DaySourceOptions {
    QCommandLineOption folder{QStringLiteral("folder"),
                              QStringLiteral("A program folder whose days are read."),
                              QStringLiteral("DIR")};
    QCommandLineOption from{QStringLiteral("from"),
                            QStringLiteral("First day of --folder, yyyy-mm-dd."),
                            QStringLiteral("DAY")};
    QCommandLineOption to{QStringLiteral("to"), QStringLiteral("Last day of --folder, yyyy-mm-dd."),
                          QStringLiteral("DAY")};
    QCommandLineOption last{QStringLiteral("last"),
                            QStringLiteral("The N most recent days of --folder."),
                            QStringLiteral("N")};
    QCommandLineOption database =
        databaseOption(QStringLiteral("Read the days --from to --to of this archive (a libpq "
                                      "connection string or postgresql:// URI) instead of day "
                                      "databases."));

    // Adds them to parser (--db only when the archive can be read from),
    // with the day databases as the positional arguments.
    void addTo(QCommandLineParser &parser, const QString &command, bool archiveIsSource) const;
    // The days the parsed command line names. Gives why they cannot be
    // read, or an empty text.
    QString take(const QCommandLineParser &parser, const QString &command, DaySource &source,
                 bool archiveIsSource) const;
};

// The day databases a source names, in order; a day of a folder's range
// without one is named on err and passed over. sources: the kinds of day
// a query reads (NameQuery::daySources): the listing's, then the names
// zones added, then those they removed; of files named, those of a kind
// read. zoneGapsSaid: whether a day of the range with no zone day of a
// kind read is named on err too (not where every kind is read, as the
// archive does: most days of most folders have none).
QStringList dayFilesOf(const DaySource &source, QIODevice &err, unsigned sources = 1,
                       bool zoneGapsSaid = true);

// Gives a query that reads fates (fate:, drops:) the fates of the days it
// reads: over a folder's days (folder), what the folder's status store
// last told (no store yet: no name has a fate); over the archive's days
// (database set), nothing here: the archive reads its own, never the local
// store's. False, said on err, when the store cannot be read.
bool giveFolderFates(NameQuery &query, const QString &folder, const QString &database,
                     QIODevice &err);

// Archives each day database of files, one transaction a day, each told on
// err by told ("%1: %2 names added.": the file's name, how many) with what
// it left out; total gets the names added. An exit status: 0; 1 when a day
// could not be read or archived (the others are); 3 when the server is
// lost; stopped when a stop came (the archive's stopped() tells it apart).
int archiveDayFiles(PostgresArchive &archive, const QStringList &files, const QString &told,
                    int stopDescriptor, QIODevice &err, qint64 *total);

// The archive's days of source, each name the query keeps made into lines
// by line, to out. Gives 0, 1 when the output cannot be written, 2 when the
// server cannot read the query, 3 when the server fails.
int readArchiveDays(const DaySource &source, const NameQuery &query,
                    std::unique_ptr<RecordWriter> writer, const DayExporter::Line &line,
                    QIODevice &out, QIODevice &err, int stopDescriptor);

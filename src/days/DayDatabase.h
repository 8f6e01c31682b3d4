#pragma once

#include <initializer_list>

// Day database flow: at the start of each day the run prepares that day's
// database (a copy of the template DomainB, or the existing file once the
// user agrees) and binds it to the grid's model; the run stores each name
// the scanner finds at once through AddDomainRecord; after each page it
// folds the log back into the file (flushToFile), refreshes the model and
// reads the record count. DayReader reads the same files without writing.

#include "SeriesRecord.h"

#include <QString>

#include <functional>
#include <memory>

class QAbstractItemModel;

class DayDatabase
{
public:
    // Asked before records are added to a day database that already exists;
    // gives true to go on with it.
    using ReuseQuestion = std::function<bool(const QString &fileName)>;

    DayDatabase();
    ~DayDatabase();
    DayDatabase(const DayDatabase &) = delete;
    DayDatabase &operator=(const DayDatabase &) = delete;

    // Makes fileName ready in the day database folder: copies the template
    // when the file is missing, asks mayReuse before using an existing one,
    // then binds it. Gives false when the answer was no (error stays empty)
    // or the file cannot be made or opened (error says why); the database
    // bound before then stays bound.
    bool Fun_PrepareDayDatabase(const QString &programFolder, const QString &fileName,
                                const ReuseQuestion &mayReuse, QString *error);

    enum class StoreResult {
        Stored,      // a new record, committed
        AlreadyHeld, // the day holds the name already: nothing stored
        Failed       // error says why
    };
    // Stores one record and commits it at once, unless the day already holds
    // the name: a day keeps each name once, whichever run or page brings it
    // again. Records that an older file holds twice stay as they are.
    StoreResult AddDomainRecord(const QString &name, const QString &day, QString *error);

    // The bound day's series records (empty when none is bound).
    const SeriesRecords &seriesRecords() const;
    // Keeps the record of a character's series in the day database, at once.
    bool recordSeries(const QString &character, const SeriesRecord &record, QString *error);

    // Re-reads the table into the model; the model fetches rows lazily.
    void refresh();
    // Rows in the table: those present when bound plus those added since.
    // Kept as a count, so it costs the same whatever the day's size.
    qint64 recordCount() const;
    // Folds the write-ahead log back into the day database, so the .mdb on
    // its own holds every record stored so far, and empties the log. Gives
    // false when another process kept part of the log in use.
    bool flushToFile();

    bool isBound() const;
    QString boundPath() const;
    // The grid's model; null until a day database has been bound.
    QAbstractItemModel *model() const;
    // Lets go of the bound database.
    void close();

private:
    struct Binding;
    std::unique_ptr<Binding> openBinding(const QString &path, QString *error);

    std::unique_ptr<Binding> m_binding;
};

namespace DayDatabaseNames
{
inline const QString templateName = QStringLiteral("DomainB");
inline const QString dbFolder = QStringLiteral("domain/db");
QString fileName(const QString &day); // "D-" + day + ".mdb"
// The days of another kind: the names a zone gained ("Z-" + day +
// "-added.mdb") or lost ("-removed") that day, one table of the same shape,
// the day itself in the expiry column.
enum class DayKind { Listed, ZoneAdded, ZoneRemoved };
QString fileName(const QString &day, DayKind kind);
// "listed", "added", "removed": as the query term zone: names them.
const char *kindWord(DayKind kind);
// The kind of the day database at path, as its file name tells.
DayKind kindOfFile(const QString &path);
// The day the file name of the day database at path begins with ("D-DAY",
// "Z-DAY"), or empty where it names none.
QString dayOfFile(const QString &path);
// Where a day database of that file name lies below programFolder.
QString pathIn(const QString &programFolder, const QString &fileName);
// The days of programFolder that have a day database, in order.
QStringList daysIn(const QString &programFolder);
QStringList daysIn(const QString &programFolder, DayKind kind);
// The days that have a day database of any of kinds, each once, in order.
QStringList daysIn(const QString &programFolder, std::initializer_list<DayKind> kinds);
// What tells that the day database at path changed: its size and time and
// its log's, as one text (equal texts, the same file as far as a reader can
// tell).
QString stampOf(const QString &path);
} // namespace DayDatabaseNames

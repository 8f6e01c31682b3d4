#pragma once

// Reading flow: a day database is opened read-only through SQLite itself
// (never created, nothing made beside it), its records are read in record
// order, and each name and day reach the caller as the bytes the day holds,
// one per character. The export, watch and the Finder read days only here.

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <string_view>

class OpenDays;

namespace DayReader
{
// A day database holds the page's bytes one per character, which SQLite (and
// the archive) keep as UTF-8: the bytes are the characters again. Text that
// is not such (no day database of this program's) is passed on as it is.
std::string_view bytesOfText(std::string_view utf8, std::string &scratch);

// Called for each record with its name and day; false stops the reading.
using Record = std::function<bool(std::string_view name, std::string_view day)>;

// Reads every record of one day database. A file that is missing, cannot be
// opened or holds no day table gives false with a message naming it before
// any record is read; a reading that fails midway gives false with the
// reason. A stop asked for by record is no failure.
struct Reading {
    qint64 afterId = 0;       // only the records after this DomainID are read
    qint64 *lastId = nullptr; // gets the last DomainID read (afterId when none was)
    bool days = true;         // false: the day is not read, and comes empty
    // Told, before the first record, how many records there may be at most.
    std::function<void(qint64 records)> sized;
};
bool read(const QString &path, const Record &record, QString *error, Reading reading = {});

// Adds the names of a day database after the DomainID afterId to days (the
// day of each record as it holds it); on failure days is left as it was.
bool append(OpenDays &days, const QString &path, qint64 afterId, qint64 *lastId, QString *error);

// Opens the day databases for searching, in the order given. Files that
// cannot be read are named in errors and passed over; lastIds gets each
// file's last DomainID read.
OpenDays open(const QStringList &files, QStringList *errors,
              QHash<QString, qint64> *lastIds = nullptr);
} // namespace DayReader

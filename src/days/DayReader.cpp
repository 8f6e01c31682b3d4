/*
 * Reads day databases row by row through SQLite's C interface and gathers their names into an
 * OpenDays. DayReader::read hands each row to a callback as one-byte-per-character views, append
 * groups those rows into days and undoes its additions when a file fails, and open runs append
 * over a list of files. The views point into SQLite's row or a reused scratch string, so a
 * callback must copy what it wants to keep. Row ids let a later call go on after the last row
 * taken.
 */
#include "DayReader.h"

#include "DaySchema.h"
#include "OpenDays.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace
{

// A handle must outlive its statements, because sqlite3_close refuses while one is open. In read
// the database is declared before them, so they are finalized first.
struct CloseDatabase {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8 ? utf8 : "");
}

std::string_view bytesOf(sqlite3_stmt *statement, int column, std::string &scratch)
{
    // The text is asked for before its size, so that the size counts the UTF-8 bytes. A null
    // column gives an empty view.
    const auto *utf8 = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    const auto size = static_cast<size_t>(utf8 ? sqlite3_column_bytes(statement, column) : 0);
    return DayReader::bytesOfText(std::string_view(utf8 ? utf8 : "", size), scratch);
}

} // namespace

// Turns UTF-8 into one byte a character. Plain ASCII comes back as raw itself, uncopied; otherwise
// the result lies in scratch and lasts until scratch is used again.
std::string_view DayReader::bytesOfText(std::string_view raw, std::string &scratch)
{
    const size_t size = raw.size();
    size_t i = 0;
    // Eight bytes at a time while no byte has its high bit set.
    for (std::uint64_t word; i + 8 <= size; i += 8) {
        std::memcpy(&word, raw.data() + i, 8);
        // The mask tests the top bit of all eight bytes at once, whatever the byte order. Stopping
        // leaves i at the start of this word, and the loop below finds the exact byte.
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (i < size && static_cast<unsigned char>(raw[i]) < 0x80)
        ++i;
    if (i == size)
        return raw;
    scratch.assign(raw.substr(0, i));
    while (i < size) {
        const auto lead = static_cast<unsigned char>(raw[i]);
        if (lead < 0x80) {
            scratch.push_back(static_cast<char>(lead));
            ++i;
        } else if ((lead == 0xc2 || lead == 0xc3) && i + 1 < size &&
                   (static_cast<unsigned char>(raw[i + 1]) & 0xc0) == 0x80) {
            // Lead bytes c2 and c3 cover U+0080 to U+00FF. For c3 a9, 0x03 shifted by 6 is 0xc0,
            // and joined with 0x29 it gives 0xe9.
            scratch.push_back(static_cast<char>(((lead & 0x1f) << 6) |
                                                (static_cast<unsigned char>(raw[i + 1]) & 0x3f)));
            i += 2;
        } else {
            // A character above U+00FF, or a malformed sequence, has no single byte here, so the
            // whole text is given back unchanged and the part already converted is dropped.
            return raw;
        }
    }
    return scratch;
}

bool DayReader::read(const QString &path, const Record &record, QString *error, Reading reading)
{
    // Set before anything can fail, so a caller that gets no rows still holds a valid place to go
    // on from.
    if (reading.lastId)
        *reading.lastId = reading.afterId;
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("%1: no such day database.").arg(shown);
        return false;
    }
    // SQLite itself rather than Qt's driver: a day runs to a million rows,
    // and the driver's per-value wrapping would cost more than the rest of
    // the reading. Read-only and never created; a log left beside the file
    // by a killed run is read, not folded back. Without a log beside it the
    // file is all there is: it is read as immutable, so no -shm or -wal is
    // made beside it and a read-only folder reads like any other (day
    // databases are left in WAL mode).
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const bool logBeside = QFileInfo::exists(absolute + QStringLiteral("-wal"));
    const QByteArray uri =
        QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded).toUtf8() +
        (logBeside ? QByteArrayLiteral("?mode=ro") : QByteArrayLiteral("?mode=ro&immutable=1"));
    sqlite3 *opened = nullptr;
    // One connection of one thread: SQLite need not lock around each call.
    const int openResult =
        sqlite3_open_v2(uri.constData(), &opened,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    // Taken over before the result is checked: SQLite usually gives a handle even when opening
    // fails, and it must be closed and can still supply the error text.
    const std::unique_ptr<sqlite3, CloseDatabase> db(opened);
    if (openResult != SQLITE_OK) {
        *error = QStringLiteral("%1: cannot be opened as a day database: %2")
                     .arg(shown, text(sqlite3_errmsg(db.get())));
        return false;
    }
    sqlite3_busy_timeout(db.get(), 2000);
    // The file is read through the page cache in place rather than copied
    // page by page.
    sqlite3_exec(db.get(), "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
    sqlite3_stmt *prepared = nullptr;
    sqlite3_prepare_v2(db.get(), DaySchema::selectRecordsAfter(reading.days).toUtf8().constData(),
                       -1, &prepared, nullptr);
    const std::unique_ptr<sqlite3_stmt, FinalizeStatement> rows(prepared);
    if (!rows) {
        *error = QStringLiteral("%1: is not a day database: %2")
                     .arg(shown, text(sqlite3_errmsg(db.get())));
        return false;
    }
    sqlite3_bind_int64(rows.get(), 1, reading.afterId);
    if (reading.sized) {
        sqlite3_stmt *last = nullptr;
        sqlite3_prepare_v2(db.get(), DaySchema::selectLastId().toUtf8().constData(), -1, &last,
                           nullptr);
        const std::unique_ptr<sqlite3_stmt, FinalizeStatement> lastId(last);
        // This is a distance between ids, not a count of rows, so gaps in the ids are included:
        // last id 1500 after 1000 gives 500. If this query fails, reading goes on without the
        // call.
        if (lastId && sqlite3_step(lastId.get()) == SQLITE_ROW)
            reading.sized(
                std::max<qint64>(0, sqlite3_column_int64(lastId.get(), 0) - reading.afterId));
    }
    std::string nameScratch;
    std::string dayScratch;
    int step;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
        // Stored before the callback runs, so the id also covers a row that the callback skips or
        // refuses.
        if (reading.lastId)
            *reading.lastId = sqlite3_column_int64(rows.get(), 1);
        const std::string_view day =
            reading.days ? bytesOf(rows.get(), 2, dayScratch) : std::string_view();
        // A callback that answers false ends the reading early, and that still counts as success.
        if (!record(bytesOf(rows.get(), 0, nameScratch), day))
            return true;
    }
    if (step != SQLITE_DONE) {
        *error =
            QStringLiteral("%1: reading stopped: %2").arg(shown, text(sqlite3_errmsg(db.get())));
        return false;
    }
    return true;
}

bool DayReader::append(OpenDays &days, const QString &path, qint64 afterId, qint64 *lastId,
                       QString *error)
{
    const qsizetype rowsBefore = days.size();
    const int daysBefore = days.dayCount();
    bool full = false;
    std::string currentDay;
    const bool read = DayReader::read(
        path,
        [&](std::string_view name, std::string_view day) {
            // A row without a name is passed over before its day is looked at, so it cannot begin
            // a day.
            if (name.empty())
                return true;
            // Until this call begins a day, each row is compared with the last day already held,
            // so a continued day is not begun twice. With two days held, the last being A, rows A,
            // A, B, B begin only one day, B.
            if (days.dayCount() == daysBefore || day != currentDay) {
                currentDay.assign(day);
                if (daysBefore == 0 || days.dayCount() > daysBefore ||
                    days.days().constLast() !=
                        QLatin1String(day.data(), static_cast<qsizetype>(day.size())))
                    days.beginDay(
                        QString::fromLatin1(day.data(), static_cast<qsizetype>(day.size())));
            }
            // Refusing the row makes read stop and return true, so full is kept apart to tell this
            // from a normal end.
            full = !days.append(name);
            return !full;
        },
        error, {afterId, lastId, true, {}});
    if (full)
        *error = QStringLiteral("%1: too many names to hold at once.")
                     .arg(QDir::toNativeSeparators(path));
    if (!read || full) {
        // Rows taken before the failure are removed and the id goes back to afterId, so the same
        // call can be made again without doubling names.
        days.truncate(rowsBefore, daysBefore);
        if (lastId)
            *lastId = afterId;
        return false;
    }
    return true;
}

OpenDays DayReader::open(const QStringList &files, QStringList *errors,
                         QHash<QString, qint64> *lastIds)
{
    OpenDays days;
    for (const QString &file : files) {
        qint64 lastId = 0;
        QString error;
        // A file that fails adds no rows and gets no entry in lastIds, while the files after it
        // are still read.
        if (!append(days, file, 0, &lastId, &error)) {
            if (errors)
                errors->append(error);
            continue;
        }
        if (lastIds)
            lastIds->insert(file, lastId);
    }
    return days;
}

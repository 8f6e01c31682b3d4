/*
 * Holds the SQL and state words by which series records are stored in the Series table, and a
 * reader that loads the whole table through SQLite's C interface. The schema functions only build
 * or translate text and touch no database. readSeriesRecords() opens the file, looks for the
 * table, runs selectAll() and turns each row back with stateOf(). The column order in kColumns
 * ties the parts together: upsert()'s placeholders and the reader's column numbers both follow it,
 * so they change together.
 */
#include "SeriesRecord.h"

#include <sqlite3.h>

#include <QByteArray>

QString SeriesSchema::createTable()
{
    // Character is the primary key, which is what lets upsert() replace a row; without it each
    // write would add another row for the same character.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n    Character TEXT PRIMARY KEY,\n"
                          "    State TEXT NOT NULL,\n    NextAddress TEXT NOT NULL DEFAULT '',\n"
                          "    Attempts INTEGER NOT NULL DEFAULT 0,\n    Reason TEXT NOT NULL "
                          "DEFAULT ''\n)")
        .arg(QLatin1String(table));
}

namespace
{
// Every column, in the order of the statements below and of their values.
const QString kColumns = QStringLiteral("Character, State, NextAddress, Attempts, Reason");
} // namespace

QString SeriesSchema::upsert()
{
    // A character's row holds nothing but these columns, so replacing it
    // whole is its update.
    return QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (?, ?, ?, ?, ?)")
        .arg(QLatin1String(table), kColumns);
}

QString SeriesSchema::selectAll()
{
    return QStringLiteral("SELECT %1 FROM %2").arg(kColumns, QLatin1String(table));
}

QString SeriesSchema::stateText(SeriesRecord::State state)
{
    switch (state) {
    case SeriesRecord::State::Complete:
        return QStringLiteral("complete");
    case SeriesRecord::State::CutShort:
        return QStringLiteral("cut short");
    case SeriesRecord::State::Open:
        // Leaves the switch for the shared return, so a value outside the enum is written as open
        // too.
        break;
    }
    return QStringLiteral("open");
}

SeriesRecord::State SeriesSchema::stateOf(const QString &text)
{
    // The words must match stateText() exactly, case included: "Complete" would be read as open.
    if (text == QLatin1String("complete"))
        return SeriesRecord::State::Complete;
    if (text == QLatin1String("cut short"))
        return SeriesRecord::State::CutShort;
    // Anything else is not known to be finished, so it counts as open.
    return SeriesRecord::State::Open;
}

namespace
{
QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    // A NULL column becomes an empty string. The byte count is asked for after the text, so it is
    // that of the UTF-8 form.
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}
} // namespace

bool readSeriesRecords(const QString &path, SeriesRecords *records, QString *error)
{
    // Cleared before anything can fail, so no older records survive. A failure midway leaves the
    // rows read until then, so only the return value tells whether the map is whole.
    records->clear();
    sqlite3 *db = nullptr;
    // Read-only and without creating anything; a log left by a killed run is
    // read as part of the file, as SQLite does for any reader.
    const int opened =
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const auto fail = [&](const char *what) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromUtf8(what));
        // Closed only after the message was copied into error, since sqlite3_errmsg's text belongs
        // to the connection. A failed open can leave a handle that needs closing too, and closing
        // null does nothing.
        sqlite3_close(db);
        return false;
    };
    if (opened != SQLITE_OK)
        return fail(db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt *exists = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1,
                           &exists, nullptr) != SQLITE_OK)
        return fail(sqlite3_errmsg(db));
    sqlite3_bind_text(exists, 1, SeriesSchema::table, -1, SQLITE_STATIC);
    const int step = sqlite3_step(exists);
    // Finalized before any branch, because sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(exists);
    // No row means no Series table, which counts as success with an empty map.
    if (step == SQLITE_DONE) {
        sqlite3_close(db);
        return true;
    }
    if (step != SQLITE_ROW)
        return fail(sqlite3_errmsg(db));
    sqlite3_stmt *select = nullptr;
    const QByteArray sql = SeriesSchema::selectAll().toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &select, nullptr) != SQLITE_OK)
        return fail(sqlite3_errmsg(db));
    int result;
    // The loop also ends on an error, so result is checked afterwards: only SQLITE_DONE means that
    // every row was read.
    while ((result = sqlite3_step(select)) == SQLITE_ROW) {
        SeriesRecord record;
        record.state = SeriesSchema::stateOf(columnText(select, 1));
        record.nextAddress = columnText(select, 2);
        record.attempts = sqlite3_column_int(select, 3);
        record.reason = columnText(select, 4);
        records->insert(columnText(select, 0), record);
    }
    sqlite3_finalize(select);
    if (result != SQLITE_DONE)
        return fail(sqlite3_errmsg(db));
    sqlite3_close(db);
    return true;
}

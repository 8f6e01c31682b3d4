/*
 * Swaps the names one TLD has in a day database for a new list, leaving other TLDs' rows alone.
 * The public call settles the path, makes the folder and opens a connection of its own; the
 * helpers then make missing tables and do the swap in one transaction. Each inserted row gets a
 * mark under the same DomainID, and the next swap finds the rows to delete by these marks. Errors
 * come back as text through a pointer that must not be null.
 */
#include "ZoneDays.h"

#include "DaySchema.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace
{
bool run(QSqlQuery &query, QString *error)
{
    if (query.exec())
        return true;
    *error = query.lastError().text();
    return false;
}

// Which TLD's import kept each row: a TLD under another (co.uk under uk,
// br.com under com) shares its ending, so the rows are told apart by
// this, never by their names. Rows kept before it was (none of this
// table) are told by the ending and the one label before it.
constexpr const char *kTldTable = "ZoneTld";

// Makes the table name with statements where it is missing.
bool ensureTable(QSqlDatabase &db, const char *name, const QStringList &statements, QString *error)
{
    QSqlQuery make(db);
    if (!make.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = '%1'")
                       .arg(QLatin1String(name)))) {
        *error = make.lastError().text();
        return false;
    }
    if (make.next())
        return true;
    for (const QString &statement : statements)
        if (!make.exec(statement)) {
            *error = make.lastError().text();
            return false;
        }
    return true;
}

// Runs before the transaction begins, so tables made here stay even when the swap is rolled back.
bool ensureTables(QSqlDatabase &db, QString *error)
{
    return ensureTable(db, DaySchema::table, {DaySchema::createTable()}, error) &&
           ensureTable(
               db, kTldTable,
               {QStringLiteral("CREATE TABLE %1 (%2 INTEGER PRIMARY KEY, Tld TEXT NOT NULL)")
                    .arg(QLatin1String(kTldTable), QLatin1String(DaySchema::id)),
                QStringLiteral("CREATE INDEX %1Tld ON %1 (Tld)").arg(QLatin1String(kTldTable))},
               error);
}

// An empty names list just clears the TLD. A name given twice is stored twice, since nothing here
// checks for repeats.
bool replaceIn(QSqlDatabase &db, const QString &day, const QString &tld,
               const std::vector<std::string> &names, QString *error)
{
    if (!ensureTables(db, error))
        return false;
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    const QString table = QLatin1String(DaySchema::table);
    const QString id = QLatin1String(DaySchema::id);
    const QString name = QLatin1String(DaySchema::name);
    const QString tlds = QLatin1String(kTldTable);
    // The rows go before their marks: this subquery reads the marks, and without them a name with
    // more labels would no longer be found.
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 IN (SELECT %2 FROM %3 WHERE Tld = ?)")
                       .arg(table, id, tlds));
    remove.addBindValue(tld);
    bool done = run(remove, error);
    // Unmarked rows only. For uk the ending is ".uk", 3 characters: "shop.uk" leaves "shop", which
    // has no dot, and is deleted; "shop.co.uk" leaves "shop.co" and stays.
    QSqlQuery older(db);
    older.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 NOT IN (SELECT %2 FROM %3) AND "
                                 "substr(%4, -?) = ? AND instr(substr(%4, 1, length(%4) - ?), "
                                 "'.') = 0")
                      .arg(table, id, tlds, name));
    const QString ending = QLatin1Char('.') + tld;
    older.addBindValue(ending.size());
    older.addBindValue(ending);
    older.addBindValue(ending.size());
    done = done && run(older, error);
    // SQLite may give freed DomainIDs out again, so a mark left behind could clash with a new
    // row's mark on the primary key.
    QSqlQuery forget(db);
    forget.prepare(QStringLiteral("DELETE FROM %1 WHERE Tld = ?").arg(tlds));
    forget.addBindValue(tld);
    done = done && run(forget, error);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                       .arg(table, name, QLatin1String(DaySchema::expires)));
    QSqlQuery mark(db);
    mark.prepare(QStringLiteral("INSERT INTO %1 (%2, Tld) VALUES (?, ?)").arg(tlds, id));
    for (std::size_t i = 0; done && i < names.size(); ++i) {
        // One character per byte, the form in which day databases hold names.
        insert.bindValue(
            0, QString::fromLatin1(names[i].data(), static_cast<qsizetype>(names[i].size())));
        insert.bindValue(1, day);
        done = run(insert, error);
        // Must follow the insert directly: the mark takes the DomainID that the insert was just
        // given.
        mark.bindValue(0, insert.lastInsertId());
        mark.bindValue(1, tld);
        done = done && run(mark, error);
    }
    // The first failure skips every later statement, and the rollback brings the deleted rows and
    // marks back.
    if (!done) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        *error = db.lastError().text();
        return false;
    }
    return true;
}
} // namespace

bool ZoneDays::replace(const QString &programFolder, const QString &day,
                       DayDatabaseNames::DayKind kind, const QString &tld,
                       const std::vector<std::string> &names, QString *error)
{
    const QString path =
        DayDatabaseNames::pathIn(programFolder, DayDatabaseNames::fileName(day, kind));
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("the folder of %1 cannot be made").arg(path);
        return false;
    }
    // The path in the connection name keeps databases of different days apart.
    const QString connection = QStringLiteral("tarnwick-zone-day:") + path;
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        // Waits up to five seconds for another connection's lock before failing; the option counts
        // only when set before opening.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        db.setDatabaseName(path);
        if (!db.open())
            *error = db.lastError().text();
        else
            done = replaceIn(db, day, tld, names, error);
        db.close();
    }
    // Qt wants no handle or query left on a connection being removed, hence the inner block that
    // ends db first.
    QSqlDatabase::removeDatabase(connection);
    if (!done)
        *error = QStringLiteral("%1: %2").arg(path, *error);
    return done;
}

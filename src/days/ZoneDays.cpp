/*
 * Replaces one TLD's names in a day's SQLite file, leaving the names of other endings there alone.
 * replace() works out the path, makes the folder and opens a connection of its own, then hands it
 * to replaceIn(), which deletes the old names and inserts the new ones in one transaction. Error
 * text is set where a step fails, and replace() puts the path in front of it once the connection
 * is gone.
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

bool replaceIn(QSqlDatabase &db, const QString &day, const QString &tld,
               const std::vector<std::string> &names, QString *error)
{
    QSqlQuery make(db);
    if (!make.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = '%1'")
                       .arg(QLatin1String(DaySchema::table)))) {
        *error = make.lastError().text();
        return false;
    }
    // Runs before the transaction begins, so a table made here stays, empty, even when the names
    // are rolled back.
    if (!make.next() && !make.exec(DaySchema::createTable())) {
        *error = make.lastError().text();
        return false;
    }
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    QSqlQuery remove(db);
    // A negative start makes substr count from the end: for "com" the ending is ".com", 4
    // characters, and substr('shop.com', -4) gives ".com". The dot keeps "xcom" from matching.
    // Unlike LIKE, the comparison minds case and knows no wildcards.
    remove.prepare(QStringLiteral("DELETE FROM %1 WHERE substr(%2, -?) = ?")
                       .arg(QLatin1String(DaySchema::table), QLatin1String(DaySchema::name)));
    const QString ending = QLatin1Char('.') + tld;
    remove.addBindValue(ending.size());
    remove.addBindValue(ending);
    bool done = run(remove, error);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                       .arg(QLatin1String(DaySchema::table), QLatin1String(DaySchema::name),
                            QLatin1String(DaySchema::expires)));
    // A failed delete skips the loop, and the first failed insert ends it; run() has set the error
    // by then.
    for (std::size_t i = 0; done && i < names.size(); ++i) {
        insert.bindValue(
            0, QString::fromLatin1(names[i].data(), static_cast<qsizetype>(names[i].size())));
        insert.bindValue(1, day);
        done = run(insert, error);
    }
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
    // SQLite makes a missing file but not a missing folder.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("the folder of %1 cannot be made").arg(path);
        return false;
    }
    const QString connection = QStringLiteral("tarnwick-zone-day:") + path;
    bool done = false;
    {
        // The connection lives in a block of its own because removeDatabase() must not run while a
        // QSqlDatabase still refers to it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        // Connect options take effect only when set before open(). This one waits up to 5 seconds
        // for another connection's lock.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        db.setDatabaseName(path);
        if (!db.open())
            *error = db.lastError().text();
        else
            done = replaceIn(db, day, tld, names, error);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!done)
        *error = QStringLiteral("%1: %2").arg(path, *error);
    return done;
}

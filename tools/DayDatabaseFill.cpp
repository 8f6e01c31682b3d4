/*
 * Copies the template database to a new path and inserts one row for each name, with the same day
 * in the second column. The copy already holds the table, so only the inserts go through SQL.
 */
#include "DayDatabaseFill.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

bool fillDayDatabase(const QString &templatePath, const QString &path, const QStringList &names,
                     const QString &day, QString *error)
{
    if (!QFile::copy(templatePath, path)) {
        *error = QStringLiteral("%1 could not be made from the template").arg(path);
        return false;
    }
    // The copy takes over the template's permissions, which may be read-only; the inserts need a
    // writable file.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QString connectionName = QStringLiteral("day-database-fill");
    bool filled = false;
    {
        // This block ends the lives of db and insert before removeDatabase(), which needs a
        // connection no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        QSqlQuery insert(db);
        filled = db.open() &&
                 insert.prepare(
                     QStringLiteral("INSERT INTO Domains (DomainName, Expires) VALUES (?, ?)")) &&
                 db.transaction();
        for (qsizetype i = 0; filled && i < names.size(); ++i) {
            insert.bindValue(0, names.at(i));
            insert.bindValue(1, day);
            filled = insert.exec();
        }
        filled = filled && db.commit();
        if (!filled)
            *error = insert.lastError().text() + QLatin1Char(' ') + db.lastError().text();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return filled;
}

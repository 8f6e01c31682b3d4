// Builds the template day database at build time, so that no binary
// database is kept in the repository. Each day database starts as a copy
// of it.

#include "days/DaySchema.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (args.size() != 2) {
        err << "usage: tarnwick-make-template OUTPUT\n";
        return 2;
    }
    const QString output = args.at(1);
    const QString partial = output + QStringLiteral(".partial");
    QFile::remove(partial);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(partial);
        if (!db.open()) {
            err << "cannot create " << partial << ": " << db.lastError().text() << '\n';
            return 1;
        }
        QSqlQuery query(db);
        if (!query.exec(DaySchema::createTable())) {
            err << "the day table could not be made: " << query.lastError().text() << '\n';
            return 1;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QString::fromLatin1(QSqlDatabase::defaultConnection));
    QFile::remove(output);
    if (!QFile::rename(partial, output)) {
        err << "cannot write " << output << '\n';
        return 1;
    }
    return 0;
}

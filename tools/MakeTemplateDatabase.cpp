// Builds the template day database from its schema file at build time, so
// that no binary database is kept in the repository.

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
    if (args.size() != 3) {
        err << "usage: tarnwick-make-template SCHEMA.sql OUTPUT\n";
        return 2;
    }
    QFile schema(args.at(1));
    if (!schema.open(QIODevice::ReadOnly)) {
        err << "cannot read " << args.at(1) << ": " << schema.errorString() << '\n';
        return 1;
    }
    const QString output = args.at(2);
    const QString partial = output + QStringLiteral(".partial");
    QFile::remove(partial);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(partial);
        if (!db.open()) {
            err << "cannot create " << partial << ": " << db.lastError().text() << '\n';
            return 1;
        }
        const QString text = QString::fromUtf8(schema.readAll());
        for (const QString &statement : text.split(QLatin1Char(';'))) {
            QString sql;
            for (const QString &line : statement.split(QLatin1Char('\n')))
                if (!line.trimmed().startsWith(QStringLiteral("--")))
                    sql += line + QLatin1Char('\n');
            if (sql.trimmed().isEmpty())
                continue;
            QSqlQuery query(db);
            if (!query.exec(sql)) {
                err << "schema statement failed: " << query.lastError().text() << '\n';
                return 1;
            }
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

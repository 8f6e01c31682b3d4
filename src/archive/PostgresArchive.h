#pragma once

// Archive flow: a team's PostgreSQL server keeps every archived day in one
// table. Archiving reads a day database (DayReader), streams its names with
// COPY into a temporary table and adds the new ones with INSERT ... ON
// CONFLICT DO NOTHING, one transaction a day, so a day is there whole or
// not at all. Reading turns a NameQuery into a condition the server's
// indexes serve, then matches every row it gives here, so the archive keeps
// exactly the names the day databases would.

#include "query/NameQuery.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <string_view>

struct pg_conn;
struct pg_result;

class PostgresArchive
{
public:
    // connection: a libpq connection string or postgresql:// URI; the
    // password comes from it, ~/.pgpass or PGPASSWORD, as libpq reads them.
    explicit PostgresArchive(QString connection);
    ~PostgresArchive();
    PostgresArchive(const PostgresArchive &) = delete;
    PostgresArchive &operator=(const PostgresArchive &) = delete;

    // Connects and makes what is missing of the archive's tables. False with
    // the reason (naming the server, never the password).
    bool open(QString *error);

    // Archives one day database: the names the archive does not hold yet
    // for their day are added; added gets how many.
    bool archiveDay(const QString &dayDatabase, qint64 *added, QString *error);

    // The names of the days from first to last that query keeps, day by day
    // in record order; record gives false to stop.
    using Record = std::function<bool(std::string_view name, std::string_view day)>;
    bool read(const QDate &first, const QDate &last, const NameQuery &query, const Record &record,
              QString *error);

    // The days the archive holds, in order.
    bool days(QStringList *days, QString *error);

    // Whether the last failure was the server's (unreachable, a refused
    // login, a lost connection) rather than the work's.
    bool serverFailed() const { return m_serverFailed; }
    // The server as messages name it: host, port and database, no password.
    QString server() const;

    static constexpr int kSchemaVersion = 1;

private:
    bool ensureSchema(QString *error);
    bool exec(const char *sql, QString *error);
    // A message naming the server and what failed, with the server's reason.
    QString failure(const QString &what, const pg_result *result = nullptr) const;

    void rollback();
    // A statement failed: whether the server was lost, the message (naming
    // what failed, or the lost connection), and the transaction undone.
    // Always false.
    bool failed(const pg_result *result, const QString &what, QString *error);

    QString m_connection;
    QString m_loadError;
    const struct LibPq *m_pq;
    pg_conn *m_db = nullptr;
    bool m_serverFailed = false;
};

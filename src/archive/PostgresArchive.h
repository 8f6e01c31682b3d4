#pragma once

// Archive flow: a team's PostgreSQL server keeps every archived day in one
// table. Archiving reads a day database (DayReader), streams its names with
// COPY into a temporary table and adds the new ones with INSERT ... ON
// CONFLICT DO NOTHING, one transaction a day, so a day is there whole or
// not at all. Reading turns a NameQuery into a condition the server's
// indexes serve, then matches every row it gives here, so the archive keeps
// exactly the names the day databases would. Beside the names, the fates a
// status store kept go by COPY into their own table, each answer once; the
// query terms fate: and drops: read each name's last.

#include "query/NameQuery.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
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

    // A descriptor that turns readable when the work is to stop (a signal):
    // every wait on the server watches it too, a statement in flight is
    // cancelled, and the work fails with stopped() true.
    void setStopDescriptor(int descriptor) { m_stopDescriptor = descriptor; }
    bool stopped() const { return m_stopped; }

    // Connects (within connect_timeout, 10 s unless the connection string
    // says otherwise) and reads whether the archive's tables are there and
    // of a version this program reads. Nothing is made: a role that may only
    // read can open. False with the reason (naming the server, never the
    // password).
    bool open(QString *error);

    // Archives one day database: the names the archive does not hold yet
    // for their day are added; added gets how many. The tables are made
    // first where they are missing, and only then (CREATE is needed once).
    bool archiveDay(const QString &dayDatabase, qint64 *added, QString *error);

    // Adds the fates the status store at statusStore holds to the archive's
    // (every answer that told one, once: again adds nothing); added gets
    // how many. The fates' table is made first where it is missing.
    bool archiveFates(const QString &statusStore, qint64 *added, QString *error);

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
    static constexpr int kConnectTimeoutSeconds = 10;

private:
    bool connect(QString *error);
    // Reads whether the tables are there and their version.
    bool readSchema(QString *error);
    bool createSchema(QString *error);
    // Each name's last fate in the archive; none when it holds no fates.
    bool readFates(std::shared_ptr<const FateIndex> *fates, QString *error);
    bool exec(const char *sql, QString *error, const char *privilege = nullptr);
    // Sends a statement and waits for its last result (or for COPY to
    // begin), watching the stop descriptor; null when the server was lost
    // or the work stopped.
    pg_result *execute(const char *sql, int count = 0, const char *const *values = nullptr);
    // Ends COPY (abandoned: why, to undo it) and gives its result.
    pg_result *endCopy(const char *abandoned);
    // Waits for the results of what was sent and gives the last.
    pg_result *lastResult();
    bool flushOutput();
    bool sendCopyData(const QByteArray &bytes);
    enum class Ready { Yes, Stopped, TimedOut, Failed };
    // Waits until the server's socket can be read (or written), the stop
    // descriptor turns readable, or the deadline passes.
    Ready waitForSocket(bool forWriting, QDeadlineTimer deadline = QDeadlineTimer::Forever);
    void cancelStatement();
    // A message naming the server and what failed, with the server's reason.
    QString failure(const QString &what, const pg_result *result = nullptr) const;

    void rollback();
    // A statement failed: whether the server was lost, the message (naming
    // what failed, or the lost connection, or the stop; for a refused
    // permission, the privilege the role lacks), and the transaction undone.
    // Always false.
    bool failed(const pg_result *result, const QString &what, QString *error,
                const char *privilege = nullptr);

    QString m_connection;
    QString m_loadError;
    const struct LibPq *m_pq;
    pg_conn *m_db = nullptr;
    bool m_serverFailed = false;
    bool m_hasTables = false;
    bool m_hasFates = false;
    int m_stopDescriptor = -1;
    bool m_stopped = false;
};

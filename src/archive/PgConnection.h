#pragma once

// One connection to a PostgreSQL server, driven without blocking: every
// wait watches the server's socket and a stop descriptor, so a signal ends
// a statement in flight (the server is told to cancel it). COPY data goes
// out in the text format through copyField/copyText.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <memory>
#include <string_view>

struct pg_conn;
struct pg_result;
struct LibPq;

class PgConnection
{
public:
    struct ClearResult {
        const LibPq *pq = nullptr;
        void operator()(pg_result *result) const;
    };
    // A result of the server's, cleared when it goes out of scope; null
    // when the server was lost or the work stopped.
    using Result = std::unique_ptr<pg_result, ClearResult>;

    // connection: a libpq connection string or postgresql:// URI.
    explicit PgConnection(QString connection);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    void setStopDescriptor(int descriptor) { m_stopDescriptor = descriptor; }
    bool stopped() const { return m_stopped; }
    bool serverFailed() const { return m_serverFailed; }
    void setServerFailed() { m_serverFailed = true; }

    // Connects anew (within connect_timeout, 10 s unless the connection
    // string says otherwise) and speaks UTF-8; false with the reason.
    bool open(QString *error);
    bool isOpen() const { return m_db != nullptr; }
    // Whether the connection is still up.
    bool connected() const;
    // Whether it can serve another piece of work as it is: up, no
    // transaction or statement left open, not stopped.
    bool idle() const;
    // The library's functions; null when it could not be loaded (open
    // says why).
    const LibPq *pq() const { return m_pq; }

    // Sends a statement (with text parameters $1..) and waits for its last
    // result, or for COPY to begin.
    Result execute(const char *sql, int count = 0, const char *const *values = nullptr);
    // A statement that must succeed; false with the reason (see failed).
    bool exec(const char *sql, QString *error, const char *privilege = nullptr);
    // Queues COPY data, waiting while the server is slow to take it.
    bool sendCopyData(const QByteArray &bytes);
    // Ends COPY (abandoned: why, to undo it) and gives its result.
    Result endCopy(const char *abandoned);

    // A statement failed: whether the server was lost, the message (naming
    // what failed, or the lost connection, or the stop; for a refused
    // permission, the privilege the role lacks), and the transaction undone.
    // Always false.
    bool failed(const pg_result *result, const QString &what, QString *error,
                const char *privilege = nullptr);
    void rollback();

    // A message naming the server and what failed, with the server's
    // reason, never the password.
    QString failure(const QString &what, const pg_result *result = nullptr) const;
    // The server as messages name it: host, port and database.
    QString server() const;

    // Fields of COPY's text format, escaped: a name's characters (one a
    // byte) as UTF-8, or text with any NUL left out (the server's text
    // cannot hold it).
    static void copyField(QByteArray &out, std::string_view bytes);
    static void copyText(QByteArray &out, const QString &text);

    static constexpr int kConnectTimeoutSeconds = 10;

private:
    bool connect(QString *error);
    pg_result *lastResult();
    bool flushOutput();
    enum class Ready { Yes, Stopped, TimedOut, Failed };
    // Waits until the server's socket can be read (or written), the stop
    // descriptor turns readable, or the deadline passes.
    Ready waitForSocket(bool forWriting, QDeadlineTimer deadline = QDeadlineTimer::Forever);
    // Waits to write more, taking in what the server says meanwhile.
    bool waitToWrite();
    void cancelStatement();

    QString m_connection;
    QString m_loadError;
    const LibPq *m_pq;
    pg_conn *m_db = nullptr;
    bool m_serverFailed = false;
    int m_stopDescriptor = -1;
    bool m_stopped = false;
};

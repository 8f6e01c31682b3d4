#include "PgConnection.h"

#include "connection/StopAsked.h"

#include "LibPq.h"

#include <algorithm>

#include <poll.h>

namespace
{

// COPY's text format escapes the backslash and its separators; false for
// any other byte.
bool appendCopyEscape(QByteArray &out, char byte)
{
    switch (byte) {
    case '\\':
        out += "\\\\";
        return true;
    case '\t':
        out += "\\t";
        return true;
    case '\n':
        out += "\\n";
        return true;
    case '\r':
        out += "\\r";
        return true;
    default:
        return false;
    }
}

} // namespace

void PgConnection::ClearResult::operator()(pg_result *result) const
{
    pq->clear(result);
}

PgConnection::PgConnection(QString connection)
    : m_connection(std::move(connection)), m_pq(LibPq::get(&m_loadError))
{
}

PgConnection::~PgConnection()
{
    if (m_db)
        m_pq->finish(m_db);
}

bool PgConnection::connected() const
{
    return m_db && m_pq->status(m_db) == CONNECTION_OK;
}

bool PgConnection::idle() const
{
    return connected() && !m_stopped && !m_serverFailed &&
           m_pq->transactionStatus(m_db) == PQTRANS_IDLE;
}

void PgConnection::copyField(QByteArray &out, std::string_view bytes)
{
    for (const char byte : bytes) {
        const auto u = static_cast<unsigned char>(byte);
        if (appendCopyEscape(out, byte))
            continue;
        if (u < 0x80) {
            out += byte;
        } else {
            out += static_cast<char>(0xc0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3f));
        }
    }
}

void PgConnection::copyText(QByteArray &out, const QString &text)
{
    for (const char byte : text.toUtf8())
        if (byte != '\0' && !appendCopyEscape(out, byte))
            out += byte;
}

void PgConnection::rollback()
{
    // A lost connection or a stop has nothing left to undo here: the server
    // undoes an open transaction when the connection ends.
    if (m_stopped || !connected())
        return;
    execute("ROLLBACK");
}

QString PgConnection::server() const
{
    QString host;
    QString port;
    QString database;
    if (!m_pq) {
        // Without the library the connection is not read further.
    } else if (m_db && m_pq->status(m_db) == CONNECTION_OK) {
        host = QString::fromUtf8(m_pq->host(m_db));
        port = QString::fromUtf8(m_pq->port(m_db));
        database = QString::fromUtf8(m_pq->db(m_db));
    } else if (PQconninfoOption *options =
                   m_pq->conninfoParse(m_connection.toUtf8().constData(), nullptr)) {
        for (PQconninfoOption *o = options; o->keyword; ++o) {
            const QString value = QString::fromUtf8(o->val ? o->val : "");
            if (qstrcmp(o->keyword, "host") == 0)
                host = value;
            else if (qstrcmp(o->keyword, "port") == 0)
                port = value;
            else if (qstrcmp(o->keyword, "dbname") == 0)
                database = value;
        }
        m_pq->conninfoFree(options);
    }
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    return QStringLiteral("%1:%2/%3")
        .arg(host, port.isEmpty() ? QStringLiteral("5432") : port, database);
}

QString PgConnection::failure(const QString &what, const pg_result *result) const
{
    QString reason =
        result ? QString::fromUtf8(m_pq->resultErrorMessage(result)).trimmed() : QString();
    if (reason.isEmpty() && m_db)
        reason = QString::fromUtf8(m_pq->errorMessage(m_db)).trimmed();
    // libpq sets its hints on lines of their own, indented with a tab
    // ("\n\tIs the server running locally…"): one line of words instead,
    // which no log or page shows as escapes.
    reason = reason.simplified();
    // The server's words never carry the password; the connection's words
    // might, were it ever quoted back.
    if (PQconninfoOption *options =
            m_pq ? m_pq->conninfoParse(m_connection.toUtf8().constData(), nullptr) : nullptr) {
        for (PQconninfoOption *o = options; o->keyword; ++o)
            if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
                reason.replace(QString::fromUtf8(o->val), QStringLiteral("***"));
        m_pq->conninfoFree(options);
    }
    return QStringLiteral("the archive %1: %2%3")
        .arg(server(), what, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}

PgConnection::Ready PgConnection::waitForSocket(bool forWriting, QDeadlineTimer deadline)
{
    const int socket = m_pq->socket(m_db);
    if (socket < 0)
        return Ready::Failed;
    for (;;) {
        pollfd watched[2] = {{socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0},
                             {m_stopDescriptor, POLLIN, 0}};
        if (deadline.hasExpired())
            return Ready::TimedOut;
        const int timeoutMs =
            deadline.isForever()
                ? -1
                : static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1 << 30));
        const int ready = poll(watched, m_stopDescriptor >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Ready::Failed;
        if (m_stopDescriptor >= 0 && (watched[1].revents & POLLIN)) {
            m_stopped = true;
            return Ready::Stopped;
        }
        if (watched[0].revents != 0)
            return Ready::Yes;
    }
}

void PgConnection::cancelStatement()
{
    // The server stops the statement rather than finishing work nobody
    // waits for; the answer is not awaited.
    if (PGcancel *cancel = m_pq->getCancel(m_db)) {
        char reason[256];
        m_pq->cancel(cancel, reason, sizeof reason);
        m_pq->freeCancel(cancel);
    }
}

bool PgConnection::waitToWrite()
{
    // The socket may also be readable: the server's answer is taken in so
    // that it never waits on us while we wait on it.
    const Ready ready = waitForSocket(true);
    if (ready == Ready::Stopped)
        cancelStatement();
    return ready == Ready::Yes && m_pq->consumeInput(m_db) != 0;
}

bool PgConnection::flushOutput()
{
    for (;;) {
        const int left = m_pq->flush(m_db);
        if (left <= 0)
            return left == 0;
        if (!waitToWrite())
            return false;
    }
}

bool PgConnection::sendCopyData(const QByteArray &bytes)
{
    for (;;) {
        const int queued =
            m_pq->putCopyData(m_db, bytes.constData(), static_cast<int>(bytes.size()));
        if (queued < 0)
            return false;
        if (queued == 1)
            return flushOutput();
        if (!waitToWrite())
            return false;
    }
}

PgConnection::Result PgConnection::endCopy(const char *abandoned)
{
    for (;;) {
        const int ended = m_pq->putCopyEnd(m_db, abandoned);
        if (ended < 0)
            return Result(nullptr, {m_pq});
        if (ended == 1)
            break;
        if (!waitToWrite())
            return Result(nullptr, {m_pq});
    }
    if (!flushOutput())
        return Result(nullptr, {m_pq});
    return Result(lastResult(), {m_pq});
}

pg_result *PgConnection::lastResult()
{
    PGresult *last = nullptr;
    for (;;) {
        while (m_pq->isBusy(m_db)) {
            const Ready ready = waitForSocket(false);
            if (ready == Ready::Stopped)
                cancelStatement();
            if (ready != Ready::Yes || m_pq->consumeInput(m_db) == 0) {
                if (last)
                    m_pq->clear(last);
                return nullptr;
            }
        }
        PGresult *result = m_pq->getResult(m_db);
        if (!result)
            return last;
        if (last)
            m_pq->clear(last);
        last = result;
        const ExecStatusType status = m_pq->resultStatus(result);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT)
            return last;
    }
}

PgConnection::Result PgConnection::execute(const char *sql, int count, const char *const *values)
{
    if (m_stopped || stopAsked(m_stopDescriptor)) {
        m_stopped = true;
        return Result(nullptr, {m_pq});
    }
    const int sent =
        count == 0 ? m_pq->sendQuery(m_db, sql)
                   : m_pq->sendQueryParams(m_db, sql, count, nullptr, values, nullptr, nullptr, 0);
    if (sent != 1 || !flushOutput())
        return Result(nullptr, {m_pq});
    return Result(lastResult(), {m_pq});
}

bool PgConnection::exec(const char *sql, QString *error, const char *privilege)
{
    const Result result = execute(sql);
    const ExecStatusType status = m_pq->resultStatus(result.get());
    if (result && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK))
        return true;
    return failed(result.get(), QStringLiteral("a statement failed"), error, privilege);
}

bool PgConnection::failed(const pg_result *result, const QString &what, QString *error,
                          const char *privilege)
{
    if (m_stopped) {
        *error = QStringLiteral("the archive %1: stopped by a signal; what was under way was "
                                "undone")
                     .arg(server());
        return false;
    }
    m_serverFailed = !result || !connected();
    QString message =
        failure(m_serverFailed ? QStringLiteral("the connection was lost") : what, result);
    const char *state = result ? m_pq->resultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (privilege && state && qstrcmp(state, "42501") == 0)
        message += QStringLiteral(" (this role lacks %1)").arg(QString::fromUtf8(privilege));
    *error = message;
    // Whatever the transaction had done is undone (outside one this is a
    // no-op).
    rollback();
    return false;
}

bool PgConnection::connect(QString *error)
{
    // Connection strings take the system's UTF-8 for names and messages.
    const QByteArray connection = m_connection.toUtf8();
    int timeoutSeconds = kConnectTimeoutSeconds;
    if (PQconninfoOption *options = m_pq->conninfoParse(connection.constData(), nullptr)) {
        for (PQconninfoOption *o = options; o->keyword; ++o)
            if (qstrcmp(o->keyword, "connect_timeout") == 0 && o->val && *o->val)
                timeoutSeconds = std::max(2, QByteArray(o->val).toInt());
        m_pq->conninfoFree(options);
    }
    // The connection is made step by step so that a stop or the time-out
    // ends it whatever the server does (libpq's own wait knows neither).
    m_db = m_pq->connectStart(connection.constData());
    if (!m_db) {
        *error = failure(QStringLiteral("no connection"));
        m_serverFailed = true;
        return false;
    }
    const QDeadlineTimer deadline(qint64(timeoutSeconds) * 1000);
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (m_pq->status(m_db) != CONNECTION_BAD) {
        if (polling == PGRES_POLLING_OK)
            break;
        if (polling == PGRES_POLLING_FAILED)
            break;
        const Ready ready = waitForSocket(polling == PGRES_POLLING_WRITING, deadline);
        if (ready == Ready::Stopped) {
            *error = QStringLiteral("the archive %1: stopped by a signal while connecting")
                         .arg(server());
            return false;
        }
        if (ready == Ready::TimedOut) {
            m_serverFailed = true;
            *error = failure(QStringLiteral("no connection within %1 s").arg(timeoutSeconds));
            return false;
        }
        polling = m_pq->connectPoll(m_db);
    }
    if (m_pq->status(m_db) != CONNECTION_OK) {
        m_serverFailed = true;
        *error = failure(QStringLiteral("no connection"));
        return false;
    }
    m_pq->setnonblocking(m_db, 1);
    return true;
}

bool PgConnection::open(QString *error)
{
    m_serverFailed = false;
    m_stopped = false;
    if (!m_pq) {
        *error = QStringLiteral("the archive %1: %2").arg(server(), m_loadError);
        return false;
    }
    if (m_db)
        m_pq->finish(m_db);
    m_db = nullptr;
    if (!connect(error))
        return false;
    // The server's notices ("already exists, skipping") are no news.
    m_pq->setNoticeProcessor(
        m_db, [](void *, const char *) {}, nullptr);
    if (m_pq->setClientEncoding(m_db, "UTF8") != 0) {
        *error = failure(QStringLiteral("the server cannot speak UTF-8"));
        return false;
    }
    // The archive's statements are short, over a table of many partitions:
    // compiling one (hundreds of functions) costs more than running it. A
    // server without the setting answers as before.
    execute("SET jit = off");
    return true;
}

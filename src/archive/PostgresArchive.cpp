#include "PostgresArchive.h"

#include "rdap/StatusStore.h"

#include "days/DayReader.h"
#include "output/NameSet.h"
#include "query/PublicSuffix.h"
#include "text/DayText.h"

#include <QDir>
#include <QFileInfo>

#include "LibPq.h"

#include <QDeadlineTimer>

#include <memory>
#include <string>

#include <poll.h>

namespace
{

struct ClearResult {
    const LibPq *pq = nullptr;
    void operator()(PGresult *result) const { pq->clear(result); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

// A result of the server's, cleared when it goes out of scope.
Result own(const LibPq *pq, PGresult *result)
{
    return Result(result, ClearResult{pq});
}

bool descriptorReadable(int descriptor)
{
    if (descriptor < 0)
        return false;
    pollfd one{descriptor, POLLIN, 0};
    return poll(&one, 1, 0) > 0 && (one.revents & POLLIN);
}

// Every answer that told a name's fate, as the desks' status stores kept
// it: added, never changed; a name's fate is its last.
QString fatesTableStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS tarnwick_fates ("
                          " name text NOT NULL,"
                          " checked_at timestamptz NOT NULL,"
                          " fate text NOT NULL,"
                          " fate_text text NOT NULL,"
                          " drop_day date,"
                          " registrar text NOT NULL,"
                          " statuses text NOT NULL,"
                          " server text NOT NULL,"
                          " archived_at timestamptz NOT NULL DEFAULT now(),"
                          " PRIMARY KEY (name, checked_at));");
}

QString schemaStatements()
{
    // The label comes lower-cased from the program (its own rule, which
    // the server's locale need not share); TLD and label length follow
    // from the name. A name's TLD is its public suffix, which the server
    // does not know, so the program gives its length.
    return QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm;"
                          "CREATE TABLE IF NOT EXISTS tarnwick_schema ("
                          " version integer NOT NULL,"
                          " updated_at timestamptz NOT NULL DEFAULT now());"
                          "CREATE TABLE IF NOT EXISTS tarnwick_domains ("
                          " day date NOT NULL,"
                          " name text NOT NULL,"
                          " position bigint NOT NULL,"
                          " tld_length smallint NOT NULL,"
                          " label text NOT NULL,"
                          " tld text GENERATED ALWAYS AS (lower(right(name, tld_length))) STORED,"
                          " label_length integer GENERATED ALWAYS AS (char_length(label)) STORED,"
                          " archived_at timestamptz NOT NULL DEFAULT now(),"
                          " PRIMARY KEY (day, name));"
                          "CREATE INDEX IF NOT EXISTS tarnwick_domains_label_trgm"
                          " ON tarnwick_domains USING gin (label gin_trgm_ops);") +
           fatesTableStatement();
}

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

// A field of COPY's text format: the name's characters (one a byte) as
// UTF-8, escaped.
void appendCopyField(QByteArray &out, std::string_view bytes)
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

// Text as a field of COPY's text format, escaped; a NUL, which the server's
// text cannot hold, is left out.
void appendCopyText(QByteArray &out, const QString &text)
{
    for (const char byte : text.toUtf8())
        if (byte != '\0' && !appendCopyEscape(out, byte))
            out += byte;
}

} // namespace

PostgresArchive::PostgresArchive(QString connection)
    : m_connection(std::move(connection)), m_pq(LibPq::get(&m_loadError))
{
}

void PostgresArchive::rollback()
{
    // A lost connection or a stop has nothing left to undo here: the server
    // undoes an open transaction when the connection ends.
    if (m_stopped || m_pq->status(m_db) != CONNECTION_OK)
        return;
    m_pq->clear(execute("ROLLBACK"));
}

PostgresArchive::~PostgresArchive()
{
    if (m_db)
        m_pq->finish(m_db);
}

QString PostgresArchive::server() const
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

QString PostgresArchive::failure(const QString &what, const pg_result *result) const
{
    QString reason =
        result ? QString::fromUtf8(m_pq->resultErrorMessage(result)).trimmed() : QString();
    if (reason.isEmpty() && m_db)
        reason = QString::fromUtf8(m_pq->errorMessage(m_db)).trimmed();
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

PostgresArchive::Ready PostgresArchive::waitForSocket(bool forWriting, QDeadlineTimer deadline)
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

void PostgresArchive::cancelStatement()
{
    // The server stops the statement rather than finishing work nobody
    // waits for; the answer is not awaited.
    if (PGcancel *cancel = m_pq->getCancel(m_db)) {
        char reason[256];
        m_pq->cancel(cancel, reason, sizeof reason);
        m_pq->freeCancel(cancel);
    }
}

bool PostgresArchive::flushOutput()
{
    for (;;) {
        const int left = m_pq->flush(m_db);
        if (left <= 0)
            return left == 0;
        // The socket may also be readable: the server's answer is taken in
        // so that it never waits on us while we wait on it.
        const Ready ready = waitForSocket(true);
        if (ready == Ready::Stopped)
            cancelStatement();
        if (ready != Ready::Yes || m_pq->consumeInput(m_db) == 0)
            return false;
    }
}

bool PostgresArchive::sendCopyData(const QByteArray &bytes)
{
    for (;;) {
        const int queued =
            m_pq->putCopyData(m_db, bytes.constData(), static_cast<int>(bytes.size()));
        if (queued < 0)
            return false;
        if (queued == 1)
            return flushOutput();
        const Ready ready = waitForSocket(true);
        if (ready == Ready::Stopped)
            cancelStatement();
        if (ready != Ready::Yes || m_pq->consumeInput(m_db) == 0)
            return false;
    }
}

PGresult *PostgresArchive::endCopy(const char *abandoned)
{
    for (;;) {
        const int ended = m_pq->putCopyEnd(m_db, abandoned);
        if (ended < 0)
            return nullptr;
        if (ended == 1)
            break;
        const Ready ready = waitForSocket(true);
        if (ready == Ready::Stopped)
            cancelStatement();
        if (ready != Ready::Yes || m_pq->consumeInput(m_db) == 0)
            return nullptr;
    }
    if (!flushOutput())
        return nullptr;
    return lastResult();
}

PGresult *PostgresArchive::lastResult()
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

PGresult *PostgresArchive::execute(const char *sql, int count, const char *const *values)
{
    if (m_stopped || descriptorReadable(m_stopDescriptor)) {
        m_stopped = true;
        return nullptr;
    }
    const int sent =
        count == 0 ? m_pq->sendQuery(m_db, sql)
                   : m_pq->sendQueryParams(m_db, sql, count, nullptr, values, nullptr, nullptr, 0);
    if (sent != 1 || !flushOutput())
        return nullptr;
    return lastResult();
}

bool PostgresArchive::exec(const char *sql, QString *error, const char *privilege)
{
    const Result result = own(m_pq, execute(sql));
    const ExecStatusType status = m_pq->resultStatus(result.get());
    if (result && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK))
        return true;
    return failed(result.get(), QStringLiteral("a statement failed"), error, privilege);
}

bool PostgresArchive::failed(const pg_result *result, const QString &what, QString *error,
                             const char *privilege)
{
    if (m_stopped) {
        *error = QStringLiteral("the archive %1: stopped by a signal; what was under way was "
                                "undone")
                     .arg(server());
        return false;
    }
    m_serverFailed = !result || m_pq->status(m_db) != CONNECTION_OK;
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

bool PostgresArchive::connect(QString *error)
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

bool PostgresArchive::open(QString *error)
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
    return readSchema(error);
}

bool PostgresArchive::readSchema(QString *error)
{
    const Result present =
        own(m_pq, execute("SELECT to_regclass('tarnwick_domains') IS NOT NULL AND "
                          "to_regclass('tarnwick_schema') IS NOT NULL"));
    if (m_pq->resultStatus(present.get()) != PGRES_TUPLES_OK)
        return failed(present.get(), QStringLiteral("its tables cannot be looked up"), error);
    m_hasTables = qstrcmp(m_pq->getvalue(present.get(), 0, 0), "t") == 0;
    if (!m_hasTables)
        return true;
    // The fates came later than the names: an archive may hold names only.
    const Result fates = own(m_pq, execute("SELECT to_regclass('tarnwick_fates') IS NOT NULL"));
    if (m_pq->resultStatus(fates.get()) != PGRES_TUPLES_OK)
        return failed(fates.get(), QStringLiteral("its tables cannot be looked up"), error);
    m_hasFates = qstrcmp(m_pq->getvalue(fates.get(), 0, 0), "t") == 0;
    const Result version = own(m_pq, execute("SELECT max(version) FROM tarnwick_schema"));
    if (m_pq->resultStatus(version.get()) != PGRES_TUPLES_OK)
        return failed(version.get(), QStringLiteral("the schema's version cannot be read"), error,
                      "SELECT on tarnwick_schema");
    if (!m_pq->getisnull(version.get(), 0, 0) &&
        QByteArray(m_pq->getvalue(version.get(), 0, 0)).toInt() > kSchemaVersion) {
        *error = failure(QStringLiteral("its tables were made by a newer Tarnwick (version %1)")
                             .arg(QString::fromUtf8(m_pq->getvalue(version.get(), 0, 0))));
        return false;
    }
    return true;
}

bool PostgresArchive::createSchema(QString *error)
{
    // One desk at a time makes the tables; the others find them made.
    const char *privilege = "CREATE on the schema the tables go in (or let a role that has it "
                            "archive the first day)";
    if (!exec("BEGIN", error) ||
        !exec("SELECT pg_advisory_xact_lock(hashtext('tarnwick_schema'))", error) ||
        !exec(schemaStatements().toUtf8().constData(), error, privilege))
        return false;
    const Result version = own(m_pq, execute("SELECT max(version) FROM tarnwick_schema"));
    if (m_pq->resultStatus(version.get()) != PGRES_TUPLES_OK)
        return failed(version.get(), QStringLiteral("the schema's version cannot be read"), error);
    if (m_pq->getisnull(version.get(), 0, 0)) {
        const QByteArray insert =
            QByteArrayLiteral("INSERT INTO tarnwick_schema (version) VALUES (") +
            QByteArray::number(kSchemaVersion) + ')';
        if (!exec(insert.constData(), error, "INSERT on tarnwick_schema"))
            return false;
    }
    if (!exec("COMMIT", error))
        return false;
    m_hasTables = true;
    m_hasFates = true;
    return true;
}

bool PostgresArchive::archiveFates(const QString &statusStore, qint64 *added, QString *error)
{
    *added = 0;
    if (!m_db && !open(error))
        return false;
    if (!m_hasTables && !createSchema(error))
        return false;
    if (!m_hasFates) {
        // An archive made before fates were kept gets their table, once.
        const QByteArray create = fatesTableStatement().toUtf8();
        if (!exec("BEGIN", error) ||
            !exec("SELECT pg_advisory_xact_lock(hashtext('tarnwick_schema'))", error) ||
            !exec(create.constData(), error, "CREATE on the schema tarnwick_domains is in") ||
            !exec("COMMIT", error))
            return false;
        m_hasFates = true;
    }
    StatusStore store;
    if (!store.open(statusStore, error))
        return false;
    if (!exec("BEGIN", error) ||
        !exec("CREATE TEMP TABLE tarnwick_fates_load (name text, checked_at timestamptz,"
              " fate text, fate_text text, drop_day date, registrar text, statuses text,"
              " server text) ON COMMIT DROP",
              error, "TEMPORARY on the database"))
        return false;
    {
        const Result copy = own(m_pq, execute("COPY tarnwick_fates_load FROM STDIN"));
        if (m_pq->resultStatus(copy.get()) != PGRES_COPY_IN)
            return failed(copy.get(), QStringLiteral("the fates could not be sent"), error);
    }
    QByteArray out;
    bool sent = true;
    QString readError;
    const bool read = store.forEachFate(
        [&](const StatusStore::KeptFate &fate) {
            const QString fields[] = {fate.name,
                                      fate.checkedAt,
                                      QString::fromLatin1(fateWordsOf(fate.fate).queryWord),
                                      fate.text,
                                      fate.dropDay,
                                      fate.registrar,
                                      fate.statuses,
                                      fate.server};
            for (const QString &field : fields) {
                if (&field != fields)
                    out += '\t';
                // A time or a day that is absent is NULL, not an empty text.
                if ((&field == &fields[1] || &field == &fields[4]) && field.isEmpty())
                    out += "\\N";
                else
                    appendCopyText(out, field);
            }
            out += '\n';
            if (out.size() >= (1 << 20)) {
                sent = sendCopyData(out);
                out.clear();
            }
            return sent;
        },
        &readError);
    if (sent && !out.isEmpty())
        sent = sendCopyData(out);
    if (m_stopped)
        return failed(nullptr, QString(), error);
    const Result copied =
        own(m_pq, endCopy(read && sent ? nullptr : "the status store could not be read whole"));
    if (m_stopped)
        return failed(nullptr, QString(), error);
    if (!read || !sent || m_pq->resultStatus(copied.get()) != PGRES_COMMAND_OK) {
        if (!sent || m_pq->status(m_db) != CONNECTION_OK) {
            m_serverFailed = true;
            *error = failure(QStringLiteral("the connection was lost"));
        } else {
            *error = read ? failure(QStringLiteral("the fates could not be sent"), copied.get())
                          : readError;
        }
        rollback();
        return false;
    }
    const Result inserted =
        own(m_pq, execute("INSERT INTO tarnwick_fates (name, checked_at, fate, fate_text, drop_day,"
                          " registrar, statuses, server) SELECT name,"
                          // A store made by an older program may hold an answer
                          // without its time: it stands before every timed one.
                          " COALESCE(checked_at, '-infinity'), fate, fate_text,"
                          " drop_day, registrar, statuses, server FROM tarnwick_fates_load"
                          " ON CONFLICT DO NOTHING"));
    if (m_pq->resultStatus(inserted.get()) != PGRES_COMMAND_OK)
        return failed(inserted.get(), QStringLiteral("the fates could not be added"), error,
                      "INSERT on tarnwick_fates");
    *added = QByteArray(m_pq->cmdTuples(inserted.get())).toLongLong();
    return exec("COMMIT", error);
}

bool PostgresArchive::readFates(std::shared_ptr<const FateIndex> *fates, QString *error)
{
    auto index = std::make_shared<FateIndex>();
    *fates = index;
    if (!m_hasFates)
        return true;
    const Result rows =
        own(m_pq, execute("SELECT DISTINCT ON (name) name, fate, drop_day::text, fate_text"
                          " FROM tarnwick_fates ORDER BY name, checked_at DESC"));
    if (m_pq->resultStatus(rows.get()) != PGRES_TUPLES_OK)
        return failed(rows.get(), QStringLiteral("the fates could not be read"), error,
                      "SELECT on tarnwick_fates");
    for (int row = 0; row < m_pq->ntuples(rows.get()); ++row) {
        FateIndex::Entry &entry = index->byName[m_pq->getvalue(rows.get(), row, 0)];
        entry.fate = fateNamed(QString::fromUtf8(m_pq->getvalue(rows.get(), row, 1)))
                         .value_or(FateKind::Unknown);
        entry.dropDay =
            QDate::fromString(QString::fromUtf8(m_pq->getvalue(rows.get(), row, 2)), Qt::ISODate);
        entry.text = QString::fromUtf8(m_pq->getvalue(rows.get(), row, 3));
    }
    return true;
}

bool PostgresArchive::archiveDay(const QString &dayDatabase, qint64 *added, QString *error)
{
    *added = 0;
    if (!m_db && !open(error))
        return false;
    if (!m_hasTables && !createSchema(error))
        return false;
    // A day is loaded whole in one transaction, or not at all.
    if (!exec("BEGIN", error) ||
        !exec("CREATE TEMP TABLE tarnwick_load (day date, name text, position bigint,"
              " tld_length smallint, label text) ON COMMIT DROP",
              error, "TEMPORARY on the database"))
        return false;
    {
        const Result copy = own(m_pq, execute("COPY tarnwick_load FROM STDIN"));
        if (m_pq->resultStatus(copy.get()) != PGRES_COPY_IN)
            return failed(copy.get(), QStringLiteral("the names could not be sent"), error);
    }
    // The day of a record that holds none that reads as a day is the file's.
    const QString fileName = QFileInfo(dayDatabase).fileName();
    const QByteArray fileDay =
        fileName.startsWith(QStringLiteral("D-")) && isDayText(fileName.mid(2, 10))
            ? fileName.mid(2, 10).toLatin1()
            : QByteArray();
    PublicSuffix suffixes;
    std::string lowered;
    QByteArray out;
    out.reserve(1 << 20);
    bool sent = true;
    qint64 position = 0;
    QString readError;
    QString refused;
    // A day's name goes once, as its first record has it: the server need
    // not turn the others away one by one.
    NameSet sentNames;
    std::string key;
    std::string lastDay;
    QByteArray dayBytes;
    const bool read = DayReader::read(
        dayDatabase,
        [&](std::string_view name, std::string_view day) {
            if (name.empty())
                return true;
            if (name.find('\0') != std::string_view::npos) {
                refused = QStringLiteral("a name holds a NUL byte, which the server's text "
                                         "cannot hold");
                return false;
            }
            if (day != lastDay) {
                lastDay.assign(day);
                dayBytes = QByteArray(day.data(), static_cast<qsizetype>(day.size()));
                if (!isDayText(QString::fromLatin1(dayBytes)))
                    dayBytes = fileDay;
            }
            if (dayBytes.isEmpty()) {
                refused = QStringLiteral("a record's day is no day, nor is the file's name");
                return false;
            }
            key.assign(dayBytes.constData(), static_cast<size_t>(dayBytes.size()));
            key.push_back('\0');
            key.append(name);
            if (!sentNames.insert(key))
                return true;
            lowered.assign(name);
            lowerNameBytes(lowered);
            out += dayBytes;
            out += '\t';
            appendCopyField(out, name);
            out += '\t';
            out += QByteArray::number(position);
            out += '\t';
            const NameParts parts(lowered, suffixes.tldLength(lowered));
            out += QByteArray::number(static_cast<qulonglong>(parts.tld.size()));
            out += '\t';
            appendCopyField(out, parts.label);
            out += '\n';
            if (out.size() >= (1 << 20)) {
                sent = sendCopyData(out);
                out.clear();
            }
            return sent;
        },
        &readError, {0, &position, true, {}});
    if (sent && !out.isEmpty())
        sent = sendCopyData(out);
    const bool whole = read && sent && refused.isEmpty();
    if (m_stopped)
        return failed(nullptr, QString(), error);
    const Result copied = own(m_pq, endCopy(whole ? nullptr : "the day could not be read whole"));
    if (m_stopped)
        return failed(nullptr, QString(), error);
    if (!whole || m_pq->resultStatus(copied.get()) != PGRES_COMMAND_OK) {
        const QString server = failure(QStringLiteral("the names could not be sent"), copied.get());
        if (!sent || m_pq->status(m_db) != CONNECTION_OK) {
            m_serverFailed = true;
            *error = failure(QStringLiteral("the connection was lost"));
        } else if (!read) {
            *error = readError;
        } else if (!refused.isEmpty()) {
            *error = QStringLiteral("%1: %2; nothing of it was archived.")
                         .arg(QDir::toNativeSeparators(dayDatabase), refused);
        } else {
            *error = server;
        }
        rollback();
        return false;
    }
    // A day the archive holds already: its names are passed over by one
    // join rather than a conflict each. ON CONFLICT still guards against a
    // desk that adds the same day meanwhile.
    const Result held = own(m_pq, execute("SELECT 1 FROM tarnwick_domains WHERE day IN "
                                          "(SELECT DISTINCT day FROM tarnwick_load) LIMIT 1"));
    if (m_pq->resultStatus(held.get()) != PGRES_TUPLES_OK)
        return failed(held.get(), QStringLiteral("the archive's days could not be read"), error,
                      "SELECT on tarnwick_domains");
    const bool again = m_pq->ntuples(held.get()) > 0;
    if (again && !exec("ANALYZE tarnwick_load", error))
        return false;
    const Result inserted = own(
        m_pq,
        execute(again ? "INSERT INTO tarnwick_domains (day, name, position, tld_length, label) "
                        "SELECT l.day, l.name, l.position, l.tld_length, l.label FROM "
                        "tarnwick_load l WHERE NOT EXISTS (SELECT 1 FROM tarnwick_domains d WHERE "
                        "d.day = l.day AND d.name = l.name) ON CONFLICT DO NOTHING"
                      : "INSERT INTO tarnwick_domains (day, name, position, tld_length, label) "
                        "SELECT day, name, position, tld_length, label FROM tarnwick_load "
                        "ON CONFLICT DO NOTHING"));
    if (m_pq->resultStatus(inserted.get()) != PGRES_COMMAND_OK)
        return failed(inserted.get(), QStringLiteral("the names could not be added"), error,
                      "INSERT on tarnwick_domains");
    *added = QByteArray(m_pq->cmdTuples(inserted.get())).toLongLong();
    return exec("COMMIT", error);
}

bool PostgresArchive::read(const QDate &first, const QDate &last, const NameQuery &query,
                           const Record &record, QString *error)
{
    if (!m_db && !open(error))
        return false;
    // An archive nobody has loaded yet holds no names.
    if (!m_hasTables)
        return true;
    // fate: and drops: read the archive's own fates.
    std::optional<NameQuery> withFates;
    if (query.needsFates()) {
        std::shared_ptr<const FateIndex> fates;
        if (!readFates(&fates, error))
            return false;
        withFates = query;
        withFates->setFates(std::move(fates));
    }
    const NameQuery &matching = withFates ? *withFates : query;
    const NameQuery::SqlFilter filter =
        query.sqlFilter({QStringLiteral("name"), QStringLiteral("label"), QStringLiteral("tld"),
                         QStringLiteral("label_length")},
                        3);
    // A pattern goes to the server only once the server has read it too.
    for (qsizetype i = 0; i < filter.regexes.size(); ++i) {
        const QByteArray pattern = filter.regexes.at(i).toUtf8();
        const char *values[] = {pattern.constData()};
        const Result checked = own(m_pq, execute("SELECT '' ~* $1", 1, values));
        if (m_pq->resultStatus(checked.get()) != PGRES_TUPLES_OK) {
            if (m_stopped || !checked)
                return failed(checked.get(), QString(), error);
            m_serverFailed = m_pq->status(m_db) != CONNECTION_OK;
            *error =
                m_serverFailed
                    ? failure(QStringLiteral("the connection was lost"))
                    : QStringLiteral("The query term \"%1\" is no regular expression that "
                                     "the archive's server reads: %2")
                          .arg(
                              filter.regexTerms.at(i),
                              QString::fromUtf8(m_pq->resultErrorMessage(checked.get())).trimmed());
            return false;
        }
    }
    const QByteArray sql =
        QStringLiteral("DECLARE tarnwick_read NO SCROLL CURSOR FOR SELECT name, day::text FROM "
                       "tarnwick_domains WHERE day BETWEEN $1::date AND $2::date AND (%1) ORDER "
                       "BY day, position")
            .arg(filter.condition)
            .toUtf8();
    std::vector<QByteArray> parameters = {first.toString(Qt::ISODate).toUtf8(),
                                          last.toString(Qt::ISODate).toUtf8()};
    for (const QString &parameter : filter.parameters)
        parameters.push_back(parameter.toUtf8());
    std::vector<const char *> values;
    for (const QByteArray &parameter : parameters)
        values.push_back(parameter.constData());
    if (!exec("BEGIN READ ONLY", error))
        return false;
    const Result declared =
        own(m_pq, execute(sql.constData(), static_cast<int>(values.size()), values.data()));
    if (m_pq->resultStatus(declared.get()) != PGRES_COMMAND_OK)
        return failed(declared.get(), QStringLiteral("the names could not be read"), error,
                      "SELECT on tarnwick_domains");
    PublicSuffix suffixes;
    std::string lowered;
    std::string nameScratch;
    for (;;) {
        const Result rows = own(m_pq, execute("FETCH FORWARD 20000 FROM tarnwick_read"));
        if (m_pq->resultStatus(rows.get()) != PGRES_TUPLES_OK)
            return failed(rows.get(), QStringLiteral("the names could not be read"), error);
        const int count = m_pq->ntuples(rows.get());
        for (int row = 0; row < count; ++row) {
            const std::string_view name = DayReader::bytesOfText(
                std::string_view(m_pq->getvalue(rows.get(), row, 0),
                                 static_cast<size_t>(m_pq->getlength(rows.get(), row, 0))),
                nameScratch);
            // The server's condition keeps every name the query keeps, and
            // perhaps more: each is matched here too.
            if (!matching.matches(name, suffixes, lowered))
                continue;
            const std::string_view day(m_pq->getvalue(rows.get(), row, 1),
                                       static_cast<size_t>(m_pq->getlength(rows.get(), row, 1)));
            if (!record(name, day)) {
                rollback();
                return true;
            }
        }
        if (count == 0)
            break;
    }
    return exec("COMMIT", error);
}

bool PostgresArchive::days(QStringList *days, QString *error)
{
    days->clear();
    if (!m_db && !open(error))
        return false;
    if (!m_hasTables)
        return true;
    const Result result =
        own(m_pq, execute("SELECT DISTINCT day::text FROM tarnwick_domains ORDER BY 1"));
    if (m_pq->resultStatus(result.get()) != PGRES_TUPLES_OK)
        return failed(result.get(), QStringLiteral("its days could not be read"), error,
                      "SELECT on tarnwick_domains");
    days->clear();
    for (int row = 0; row < m_pq->ntuples(result.get()); ++row)
        days->append(QString::fromUtf8(m_pq->getvalue(result.get(), row, 0)));
    return true;
}

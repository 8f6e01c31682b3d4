/*
 * Writes to a PostgreSQL archive: the names of a day, the fates from a status store and the hits
 * of a watch list. Each writer opens the connection if it is not up yet, begins a transaction,
 * streams rows as COPY text, ends the copy and commits last, so a failure on the way leaves no
 * rows behind. Days and fates land in a temporary table first and move on by an INSERT that passes
 * over rows already held; hits go straight into their table once the old ones are deleted. All of
 * them share one connection, which a COPY occupies until it is ended, so their work cannot be
 * interleaved. A day's load also records the names it had to skip, which leftOutText() reports
 * until the next load.
 */
#include "PostgresArchive.h"

#include "text/VisibleText.h"

#include "ArchiveSchema.h"
#include "LibPq.h"
#include "PgConnection.h"

#include "days/DayDatabase.h"
#include "days/DayReader.h"
#include "output/NameSet.h"
#include "query/PublicSuffix.h"
#include "rdap/StatusStore.h"
#include "text/DayText.h"

#include <QDir>
#include <QFileInfo>

#include <string>

using Result = PgConnection::Result;

// m_schema holds a reference to the connection, which works because the header declares m_db
// before it: members are built in that order and destroyed in reverse, so the schema never
// outlives its connection. Keep the declarations in that order.
PostgresArchive::PostgresArchive(QString connection)
    : m_db(std::make_unique<PgConnection>(std::move(connection))),
      m_schema(std::make_unique<ArchiveSchema>(*m_db))
{
}

// Defined here because the header only forward-declares PgConnection and ArchiveSchema, and
// unique_ptr needs the complete types to delete them.
PostgresArchive::~PostgresArchive() = default;

void PostgresArchive::setStopDescriptor(int descriptor)
{
    m_db->setStopDescriptor(descriptor);
}

bool PostgresArchive::stopped() const
{
    return m_db->stopped();
}

bool PostgresArchive::serverFailed() const
{
    return m_db->serverFailed();
}

QString PostgresArchive::leftOutText() const
{
    if (m_leftOutCount == 0)
        return QString();
    // The count is the true total while the list stops at kLeftOutNamed: with 7 names left out,
    // the text says "7 names", lists the first 5 and ends in ", …". The texts go in through one
    // arg() call with three arguments, which fills their places in a single pass, so a name that
    // itself contains "%4" is not taken for a place to fill.
    return QStringLiteral("%1 %2 left out, holding a NUL byte, which the archive's text cannot "
                          "hold: %3%4")
        .arg(m_leftOutCount)
        .arg(m_leftOutCount == 1 ? QStringLiteral("name") : QStringLiteral("names"),
             m_leftOut.join(QStringLiteral(", ")),
             m_leftOutCount > m_leftOut.size() ? QStringLiteral(", …") : QString());
}

QString PostgresArchive::server() const
{
    return m_db->server();
}

bool PostgresArchive::open(QString *error)
{
    // The tables are read only once the connection is up; a failure of either step leaves its
    // reason in error.
    return m_db->open(error) && m_schema->read(error);
}

bool PostgresArchive::idle() const
{
    return m_db->idle();
}

bool PostgresArchive::reread(QString *error)
{
    return m_schema->read(error);
}

// Loads all fates into a temporary table, then inserts those the archive lacks. The reader's
// failure and the server's are told apart at the end, so that error names the side that failed.
bool PostgresArchive::archiveFates(const QString &statusStore, qint64 *added, QString *error)
{
    const LibPq *pq = m_db->pq();
    *added = 0;
    if (!m_db->isOpen() && !open(error))
        return false;
    if (!m_schema->hasTables() && !m_schema->create(error))
        return false;
    // An archive made before fates were kept gets their table, once.
    if (!m_schema->hasFates() && !m_schema->addFates(error))
        return false;
    StatusStore store;
    if (!store.open(statusStore, error))
        return false;
    if (!m_db->exec("BEGIN", error) ||
        !m_db->exec("CREATE TEMP TABLE tarnwick_fates_load (name text, checked_at timestamptz,"
                    " fate text, fate_text text, drop_day date, registrar text, statuses text,"
                    " server text) ON COMMIT DROP",
                    error, "TEMPORARY on the database"))
        return false;
    {
        // The COPY names no columns, so each row must give the temporary table's columns in the
        // order they were created. The result is released at the end of this block, before rows
        // are streamed.
        const Result copy = m_db->execute("COPY tarnwick_fates_load FROM STDIN");
        if (pq->resultStatus(copy.get()) != PGRES_COPY_IN)
            return m_db->failed(copy.get(), QStringLiteral("the fates could not be sent"), error);
    }
    QByteArray out;
    bool sent = true;
    QString readError;
    const bool read = store.forEachFate(
        [&](const StatusStore::KeptFate &fate) {
            // Keep this order in step with the columns of tarnwick_fates_load: a swapped pair of
            // text columns would load without an error. Indexes 1 and 4, checked_at and drop_day,
            // are tested below for NULL, so they must move with their fields.
            const QString fields[] = {fate.name,
                                      fate.checkedAt,
                                      QString::fromLatin1(fateWordsOf(fate.fate).queryWord),
                                      fate.text,
                                      fate.dropDay,
                                      fate.registrar,
                                      fate.statuses,
                                      fate.server};
            for (const QString &field : fields) {
                // The address tells the first field from the rest: a tab goes before each field
                // but the first, so the row has none left over at its end.
                if (&field != fields)
                    out += '\t';
                // A time or a day that is absent is NULL, not an empty text.
                if ((&field == &fields[1] || &field == &fields[4]) && field.isEmpty())
                    out += "\\N";
                else
                    PgConnection::copyText(out, field);
            }
            out += '\n';
            // Rows go out in chunks of about 1 MiB (1 << 20 bytes), which bounds the memory a
            // large store needs. The test comes after a whole row, so a chunk can run over by part
            // of one.
            if (out.size() >= (1 << 20)) {
                sent = m_db->sendCopyData(out);
                out.clear();
            }
            // False once a chunk could not be sent, which ends the walk over the store instead of
            // formatting rows nobody will receive.
            return sent;
        },
        &readError);
    // The last chunk is usually short of the limit and is still waiting here. After a failed send
    // it is not tried.
    if (sent && !out.isEmpty())
        sent = m_db->sendCopyData(out);
    if (m_db->stopped())
        return m_db->failed(nullptr, QString(), error);
    // A text in place of null ends the COPY as failed, so the server drops the rows already
    // streamed rather than taking half a store as complete.
    const Result copied =
        m_db->endCopy(read && sent ? nullptr : "the status store could not be read whole");
    // Asked again because ending the copy waits on the server, and a stop can arrive during that
    // wait.
    if (m_db->stopped())
        return m_db->failed(nullptr, QString(), error);
    if (!read || !sent || pq->resultStatus(copied.get()) != PGRES_COMMAND_OK) {
        // A lost connection is tested first, since it would also make the copy's result look bad.
        // Only with the connection up does the choice fall between the server's refusal and the
        // store's own read error.
        if (!sent || !m_db->connected()) {
            m_db->setServerFailed();
            *error = m_db->failure(QStringLiteral("the connection was lost"));
        } else {
            *error =
                read ? m_db->failure(QStringLiteral("the fates could not be sent"), copied.get())
                     : readError;
        }
        m_db->rollback();
        return false;
    }
    // Rows that conflict are not counted by cmdTuples, so added gets just the new ones: a store
    // archived twice with no change gives 0 the second time.
    const Result inserted =
        m_db->execute("INSERT INTO tarnwick_fates (name, checked_at, fate, fate_text, drop_day,"
                      " registrar, statuses, server) SELECT name,"
                      // A store made by an older program may hold an answer
                      // without its time: it stands before every timed one.
                      " COALESCE(checked_at, '-infinity'), fate, fate_text,"
                      " drop_day, registrar, statuses, server FROM tarnwick_fates_load"
                      " ON CONFLICT DO NOTHING");
    if (pq->resultStatus(inserted.get()) != PGRES_COMMAND_OK)
        return m_db->failed(inserted.get(), QStringLiteral("the fates could not be added"), error,
                            "INSERT on tarnwick_fates");
    *added = QByteArray(pq->cmdTuples(inserted.get())).toLongLong();
    // added is filled in before this COMMIT, so its value counts only when the call returns true.
    return m_db->exec("COMMIT", error);
}

// Streams the file's names into tarnwick_load, then moves them into the table for the file's kind.
// A listing's day only gains names, while a zone's day is deleted and written anew in the same
// transaction, so other connections see the old names or the new ones, not a gap between.
bool PostgresArchive::archiveDay(const QString &dayDatabase, qint64 *added, QString *error)
{
    const LibPq *pq = m_db->pq();
    *added = 0;
    // Cleared before anything can fail, so leftOutText() does not tell of an earlier day after a
    // failed call.
    m_leftOut.clear();
    m_leftOutCount = 0;
    if (!m_db->isOpen() && !open(error))
        return false;
    // The tables are made before BEGIN, outside the load's transaction, so a load that is rolled
    // back later does not take them away.
    if (!m_schema->hasTables() && !m_schema->create(error))
        return false;
    // A zone's day goes to the table of its kind, and replaces what the
    // archive held of that day: the file holds the day's every zone
    // imported, a zone imported again in place of its names before.
    using Kind = DayDatabaseNames::DayKind;
    const Kind kind = DayDatabaseNames::kindOfFile(dayDatabase);
    // A table's name cannot be a statement parameter, so it is joined into the SQL below. It comes
    // from these three fixed choices, not from the file's text.
    const char *const table = kind == Kind::ZoneAdded     ? ArchiveSchema::kZoneAddedTable
                              : kind == Kind::ZoneRemoved ? ArchiveSchema::kZoneRemovedTable
                                                          : "tarnwick_domains";
    // The zone tables are asked for only when a zone's file comes, so an archive of listings alone
    // works without them.
    if (kind != Kind::Listed && !m_schema->hasZoneDays() && !m_schema->addZoneDays(error))
        return false;
    // A day is loaded whole in one transaction, or not at all.
    if (!m_db->exec("BEGIN", error) ||
        !m_db->exec("CREATE TEMP TABLE tarnwick_load (day date, name text, position bigint,"
                    " tld_length smallint, label text) ON COMMIT DROP",
                    error, "TEMPORARY on the database"))
        return false;
    {
        const Result copy = m_db->execute("COPY tarnwick_load FROM STDIN");
        if (pq->resultStatus(copy.get()) != PGRES_COPY_IN)
            return m_db->failed(copy.get(), QStringLiteral("the names could not be sent"), error);
    }
    // The day of a record that holds none that reads as a day is the file's.
    const QByteArray fileDay = DayDatabaseNames::dayOfFile(dayDatabase).toLatin1();
    PublicSuffix suffixes;
    // Kept outside the callback, like key and out, so that their memory is reused from one record
    // to the next.
    std::string lowered;
    QByteArray out;
    out.reserve(1 << 20);
    bool sent = true;
    // Handed to DayReader::read by address and read in the callback as the current record's
    // position; nothing here advances it.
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
            // The server's text cannot hold a NUL byte: such a name is
            // left out and named, and the day's other names go on.
            if (name.find('\0') != std::string_view::npos) {
                // Only the text of the first few is kept, while the count goes on, so a file full
                // of such names costs little memory.
                if (m_leftOut.size() < kLeftOutNamed)
                    m_leftOut.append(visibleText(
                        QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))));
                ++m_leftOutCount;
                return true;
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
            // Day and name are joined with a NUL between, as in "2024-01-02", NUL, "a.com". Names
            // holding a NUL were turned away above, so two different pairs cannot make the same
            // key. The name goes in as stored, before lower-casing: "A.com" and "a.com" are two
            // names here.
            key.assign(dayBytes.constData(), static_cast<size_t>(dayBytes.size()));
            key.push_back('\0');
            key.append(name);
            if (!sentNames.insert(key))
                return true;
            // Lower-casing serves the TLD length and the label only; the name column gets the
            // bytes as they were stored.
            lowered.assign(name);
            lowerNameBytes(lowered);
            out += dayBytes;
            out += '\t';
            PgConnection::copyField(out, name);
            out += '\t';
            out += QByteArray::number(position);
            out += '\t';
            const NameParts parts(lowered, suffixes.tldLength(lowered));
            out += QByteArray::number(static_cast<qulonglong>(parts.tld.size()));
            out += '\t';
            PgConnection::copyField(out, parts.label);
            out += '\n';
            if (out.size() >= (1 << 20)) {
                sent = m_db->sendCopyData(out);
                out.clear();
            }
            return sent;
        },
        &readError, {0, &position, true, {}});
    if (sent && !out.isEmpty())
        sent = m_db->sendCopyData(out);
    // Three things can spoil the load: the reader failed, a chunk was not sent, or the callback
    // refused a record. The last two are checked on their own because the callback ends the
    // reading itself in those cases.
    const bool whole = read && sent && refused.isEmpty();
    if (m_db->stopped())
        return m_db->failed(nullptr, QString(), error);
    const Result copied = m_db->endCopy(whole ? nullptr : "the day could not be read whole");
    if (m_db->stopped())
        return m_db->failed(nullptr, QString(), error);
    if (!whole || pq->resultStatus(copied.get()) != PGRES_COMMAND_OK) {
        const QString server =
            m_db->failure(QStringLiteral("the names could not be sent"), copied.get());
        if (!sent || !m_db->connected()) {
            m_db->setServerFailed();
            *error = m_db->failure(QStringLiteral("the connection was lost"));
        } else if (!read) {
            *error = readError;
        } else if (!refused.isEmpty()) {
            *error = QStringLiteral("%1: %2; nothing of it was archived.")
                         .arg(QDir::toNativeSeparators(dayDatabase), refused);
        } else {
            *error = server;
        }
        // The temporary table goes too, having been made inside the transaction, so its name is
        // free for the next day loaded on this connection.
        m_db->rollback();
        return false;
    }
    if (kind != Kind::Listed) {
        // A null pointer reaches the server as SQL NULL, and day = NULL matches no row, so a file
        // without a day in its name deletes only the days found in the load. With a day in its
        // name, that day is deleted even when the load is empty: a zone file with no names leaves
        // its day empty.
        const char *values[] = {fileDay.isEmpty() ? nullptr : fileDay.constData()};
        const Result removed = m_db->execute(
            QByteArray("DELETE FROM ")
                .append(table)
                .append(" WHERE day IN (SELECT DISTINCT day FROM tarnwick_load) OR day = $1::date")
                .constData(),
            1, values);
        if (pq->resultStatus(removed.get()) != PGRES_COMMAND_OK)
            return m_db->failed(removed.get(),
                                QStringLiteral("the names kept of the day could not be replaced"),
                                error, "DELETE on the zones' days");
    }
    // A day the archive holds already: its names are passed over by one
    // join rather than a conflict each. ON CONFLICT still guards against a
    // desk that adds the same day meanwhile.
    bool again = false;
    // Only a listing needs this question, as a zone's old rows have just been deleted. One row is
    // enough for the answer, hence LIMIT 1.
    if (kind == Kind::Listed) {
        const Result held = m_db->execute("SELECT 1 FROM tarnwick_domains WHERE day IN "
                                          "(SELECT DISTINCT day FROM tarnwick_load) LIMIT 1");
        if (pq->resultStatus(held.get()) != PGRES_TUPLES_OK)
            return m_db->failed(held.get(), QStringLiteral("the archive's days could not be read"),
                                error, "SELECT on tarnwick_domains");
        again = pq->ntuples(held.get()) > 0;
    }
    // Autovacuum does not analyze temporary tables, so without this the planner would have to
    // guess the load's size and might choose a slow way to join it.
    if (again && !m_db->exec("ANALYZE tarnwick_load", error))
        return false;
    // Both forms give the same rows and differ in cost. If 3 names are loaded and the archive
    // holds 2 of them for that day, the NOT EXISTS form offers one row to the insert, while the
    // plain form offers 3 and has 2 turned away; added is 1 either way.
    const QByteArray insert =
        again ? QByteArray("INSERT INTO tarnwick_domains (day, name, position, tld_length, label) "
                           "SELECT l.day, l.name, l.position, l.tld_length, l.label FROM "
                           "tarnwick_load l WHERE NOT EXISTS (SELECT 1 FROM tarnwick_domains d "
                           "WHERE d.day = l.day AND d.name = l.name) ON CONFLICT DO NOTHING")
              : QByteArray("INSERT INTO ")
                    .append(table)
                    .append(" (day, name, position, tld_length, label) SELECT day, name, "
                            "position, tld_length, label FROM tarnwick_load ON CONFLICT DO "
                            "NOTHING");
    const Result inserted = m_db->execute(insert.constData());
    if (pq->resultStatus(inserted.get()) != PGRES_COMMAND_OK)
        return m_db->failed(inserted.get(), QStringLiteral("the names could not be added"), error,
                            kind == Kind::Listed ? "INSERT on tarnwick_domains"
                                                 : "INSERT on the zones' days");
    *added = QByteArray(pq->cmdTuples(inserted.get())).toLongLong();
    return m_db->exec("COMMIT", error);
}

namespace
{
// The tables of kept hits, made by the first role that keeps hits.
const char *const kHitTables =
    "CREATE TABLE IF NOT EXISTS tarnwick_watch_days (list text NOT NULL, day date NOT NULL,"
    " stamp text NOT NULL, hits integer NOT NULL, worked_at timestamptz NOT NULL DEFAULT now(),"
    " PRIMARY KEY (list, day));"
    "CREATE TABLE IF NOT EXISTS tarnwick_watch_hits (list text NOT NULL, day date NOT NULL,"
    " ordinal integer NOT NULL, name text NOT NULL, term text NOT NULL, how smallint NOT NULL,"
    " word boolean NOT NULL, PRIMARY KEY (list, day, ordinal));";

} // namespace

// Replaces the day's row and its hits for the list. The advisory lock, taken right after BEGIN and
// held until the transaction ends, lets one keeper in at a time: two connections running CREATE
// TABLE IF NOT EXISTS at once can otherwise collide, and so could two that replace the same day.
bool PostgresArchive::keepHits(const QString &list, const QString &day, const std::string &stamp,
                               const std::vector<KeptHit> &hits, QString *error)
{
    const LibPq *pq = m_db->pq();
    if (!m_db->isOpen() && !open(error))
        return false;
    // One transaction: a day's hits are kept whole with their stamp, or
    // not at all.
    if (!m_db->exec("BEGIN", error) ||
        !m_db->exec("SELECT pg_advisory_xact_lock(hashtext('tarnwick_watch_hits'))", error) ||
        !m_db->exec(kHitTables, error,
                    "CREATE on the schema (or let a role that has it keep "
                    "the hits first)"))
        return false;
    // These own the bytes that values points into, so they must live until the statement has run.
    const QByteArray id = list.toUtf8();
    const QByteArray on = day.toUtf8();
    // A day without hits still gets its row, with a count of 0, which tells a day worked out with
    // nothing found from one not worked out yet.
    const QByteArray count = QByteArray::number(static_cast<qulonglong>(hits.size()));
    {
        const char *values[] = {id.constData(), on.constData(), stamp.c_str(), count.constData()};
        // The server runs the DELETE to its end although nothing reads from gone, so one statement
        // with one set of parameters does both jobs. The old hits must be gone before the COPY
        // below: ordinals start at 0 again and would break the primary key of list, day and
        // ordinal.
        const Result replaced = m_db->execute(
            "WITH gone AS (DELETE FROM tarnwick_watch_hits WHERE list = $1 AND day = $2::date)"
            " INSERT INTO tarnwick_watch_days (list, day, stamp, hits) VALUES ($1, $2::date, $3,"
            " $4::integer) ON CONFLICT (list, day) DO UPDATE SET stamp = excluded.stamp,"
            " hits = excluded.hits, worked_at = now()",
            4, values);
        if (pq->resultStatus(replaced.get()) != PGRES_COMMAND_OK)
            return m_db->failed(replaced.get(), QStringLiteral("the hits could not be kept"), error,
                                "INSERT and DELETE on tarnwick_watch_hits and "
                                "tarnwick_watch_days");
    }
    {
        // COPY has no ON CONFLICT, but none is needed here: the old rows are deleted and the
        // ordinals below are distinct. The loop must write its fields in this column order.
        const Result copy = m_db->execute("COPY tarnwick_watch_hits (list, day, ordinal, name,"
                                          " term, how, word) FROM STDIN");
        if (pq->resultStatus(copy.get()) != PGRES_COPY_IN)
            return m_db->failed(copy.get(), QStringLiteral("the hits could not be kept"), error,
                                "INSERT on tarnwick_watch_hits");
    }
    QByteArray out;
    // Numbers the hits 0, 1, 2 and so on in the order the caller gave them, which is how that
    // order survives in the table.
    int ordinal = 0;
    for (const KeptHit &hit : hits) {
        PgConnection::copyText(out, list);
        out += '\t' + on + '\t' + QByteArray::number(ordinal++) + '\t';
        PgConnection::copyField(out, hit.name);
        out += '\t';
        PgConnection::copyText(out, hit.term);
        out += '\t' + QByteArray::number(hit.how) + '\t' + (hit.word ? "t" : "f") + '\n';
    }
    // Nothing to send counts as sent, so a day without hits ends its COPY normally with no rows.
    // The rows are gathered whole and sent in one call, unlike the chunks used for names and
    // fates.
    const bool sent = out.isEmpty() || m_db->sendCopyData(out);
    const Result copied = m_db->endCopy(sent ? nullptr : "the hits could not be sent");
    if (!sent || pq->resultStatus(copied.get()) != PGRES_COMMAND_OK)
        return m_db->failed(copied.get(), QStringLiteral("the hits could not be kept"), error);
    // Until this succeeds, the day's earlier stamp and hits stand unchanged for other connections.
    return m_db->exec("COMMIT", error);
}

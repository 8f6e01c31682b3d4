#include "ArchiveSchema.h"

#include "LibPq.h"
#include "PgConnection.h"

namespace
{

using Result = PgConnection::Result;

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

} // namespace

bool ArchiveSchema::read(QString *error)
{
    const LibPq *pq = m_db.pq();
    const Result present = m_db.execute("SELECT to_regclass('tarnwick_domains') IS NOT NULL AND "
                                        "to_regclass('tarnwick_schema') IS NOT NULL");
    if (pq->resultStatus(present.get()) != PGRES_TUPLES_OK)
        return m_db.failed(present.get(), QStringLiteral("its tables cannot be looked up"), error);
    m_hasTables = qstrcmp(pq->getvalue(present.get(), 0, 0), "t") == 0;
    if (!m_hasTables)
        return true;
    // The fates came later than the names: an archive may hold names only.
    const Result fates = m_db.execute("SELECT to_regclass('tarnwick_fates') IS NOT NULL");
    if (pq->resultStatus(fates.get()) != PGRES_TUPLES_OK)
        return m_db.failed(fates.get(), QStringLiteral("its tables cannot be looked up"), error);
    m_hasFates = qstrcmp(pq->getvalue(fates.get(), 0, 0), "t") == 0;
    const Result version = m_db.execute("SELECT max(version) FROM tarnwick_schema");
    if (pq->resultStatus(version.get()) != PGRES_TUPLES_OK)
        return m_db.failed(version.get(), QStringLiteral("the schema's version cannot be read"),
                           error, "SELECT on tarnwick_schema");
    if (!pq->getisnull(version.get(), 0, 0) &&
        QByteArray(pq->getvalue(version.get(), 0, 0)).toInt() > kVersion) {
        *error =
            m_db.failure(QStringLiteral("its tables were made by a newer Tarnwick (version %1)")
                             .arg(QString::fromUtf8(pq->getvalue(version.get(), 0, 0))));
        return false;
    }
    return true;
}

bool ArchiveSchema::create(QString *error)
{
    const LibPq *pq = m_db.pq();
    // One desk at a time makes the tables; the others find them made.
    const char *privilege = "CREATE on the schema the tables go in (or let a role that has it "
                            "archive the first day)";
    if (!m_db.exec("BEGIN", error) ||
        !m_db.exec("SELECT pg_advisory_xact_lock(hashtext('tarnwick_schema'))", error) ||
        !m_db.exec(schemaStatements().toUtf8().constData(), error, privilege))
        return false;
    const Result version = m_db.execute("SELECT max(version) FROM tarnwick_schema");
    if (pq->resultStatus(version.get()) != PGRES_TUPLES_OK)
        return m_db.failed(version.get(), QStringLiteral("the schema's version cannot be read"),
                           error);
    if (pq->getisnull(version.get(), 0, 0)) {
        const QByteArray insert =
            QByteArrayLiteral("INSERT INTO tarnwick_schema (version) VALUES (") +
            QByteArray::number(kVersion) + ')';
        if (!m_db.exec(insert.constData(), error, "INSERT on tarnwick_schema"))
            return false;
    }
    if (!m_db.exec("COMMIT", error))
        return false;
    m_hasTables = true;
    m_hasFates = true;
    return true;
}

bool ArchiveSchema::addFates(QString *error)
{
    const QByteArray create = fatesTableStatement().toUtf8();
    if (!m_db.exec("BEGIN", error) ||
        !m_db.exec("SELECT pg_advisory_xact_lock(hashtext('tarnwick_schema'))", error) ||
        !m_db.exec(create.constData(), error, "CREATE on the schema tarnwick_domains is in") ||
        !m_db.exec("COMMIT", error))
        return false;
    m_hasFates = true;
    return true;
}

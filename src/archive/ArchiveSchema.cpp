#include "ArchiveSchema.h"

#include "LibPq.h"
#include "PgConnection.h"

#include <QDate>

#include <algorithm>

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

// Each name's last fate, kept by triggers on the fates' table as answers
// arrive: a query over fates joins a day's names to it through its key
// rather than working out every name's last fate from all answers. The
// triggers run as the table's owner, so a role that may only add fates
// keeps it too; it names its tables with their schema for that reason.
QString currentFateStatements()
{
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS tarnwick_fate_now (name text PRIMARY KEY,"
        " checked_at timestamptz NOT NULL, fate text NOT NULL, fate_text text NOT NULL,"
        " drop_day date, registrar text NOT NULL);"
        "DO $made$ BEGIN EXECUTE format($function$"
        " CREATE OR REPLACE FUNCTION %1$I.tarnwick_keep_fate_now() RETURNS trigger LANGUAGE "
        "plpgsql"
        " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$ BEGIN"
        " IF TG_OP = 'INSERT' THEN"
        " INSERT INTO %1$I.tarnwick_fate_now AS t (name, checked_at, fate, fate_text, drop_day,"
        " registrar) SELECT DISTINCT ON (name) name, checked_at, fate, fate_text, drop_day,"
        " registrar FROM added ORDER BY name, checked_at DESC"
        " ON CONFLICT (name) DO UPDATE SET checked_at = excluded.checked_at,"
        " fate = excluded.fate, fate_text = excluded.fate_text, drop_day = excluded.drop_day,"
        " registrar = excluded.registrar WHERE excluded.checked_at > t.checked_at;"
        " ELSIF TG_OP = 'DELETE' THEN"
        " DELETE FROM %1$I.tarnwick_fate_now WHERE name IN (SELECT name FROM removed);"
        " INSERT INTO %1$I.tarnwick_fate_now (name, checked_at, fate, fate_text, drop_day,"
        " registrar) SELECT DISTINCT ON (name) name, checked_at, fate, fate_text, drop_day,"
        " registrar FROM %1$I.tarnwick_fates WHERE name IN (SELECT name FROM removed)"
        " ORDER BY name, checked_at DESC;"
        " ELSE TRUNCATE %1$I.tarnwick_fate_now;"
        " END IF; RETURN NULL; END $body$;$function$, current_schema()); END $made$;"
        // Made once whatever was there: the answers already kept give each
        // name's fate, then the triggers keep it.
        "INSERT INTO tarnwick_fate_now AS t (name, checked_at, fate, fate_text, drop_day,"
        " registrar) SELECT DISTINCT ON (name) name, checked_at, fate, fate_text, drop_day,"
        " registrar FROM tarnwick_fates ORDER BY name, checked_at DESC"
        " ON CONFLICT (name) DO UPDATE SET checked_at = excluded.checked_at,"
        " fate = excluded.fate, fate_text = excluded.fate_text, drop_day = excluded.drop_day,"
        " registrar = excluded.registrar WHERE excluded.checked_at > t.checked_at;"
        "DROP TRIGGER IF EXISTS tarnwick_fates_added ON tarnwick_fates;"
        "DROP TRIGGER IF EXISTS tarnwick_fates_removed ON tarnwick_fates;"
        "DROP TRIGGER IF EXISTS tarnwick_fates_emptied ON tarnwick_fates;"
        "CREATE TRIGGER tarnwick_fates_added AFTER INSERT ON tarnwick_fates"
        " REFERENCING NEW TABLE AS added FOR EACH STATEMENT"
        " EXECUTE FUNCTION tarnwick_keep_fate_now();"
        "CREATE TRIGGER tarnwick_fates_removed AFTER DELETE ON tarnwick_fates"
        " REFERENCING OLD TABLE AS removed FOR EACH STATEMENT"
        " EXECUTE FUNCTION tarnwick_keep_fate_now();"
        "CREATE TRIGGER tarnwick_fates_emptied AFTER TRUNCATE ON tarnwick_fates"
        " FOR EACH STATEMENT EXECUTE FUNCTION tarnwick_keep_fate_now();");
}

// Each day's names that have a fate, with that fate, kept by triggers on
// the names and on each name's last fate: a query that keeps only names
// with a fate reads a range's few such names here, by day, not every name
// of the range. A name's fate is found by its lower-case form (key), as
// the fates name it, and a new fate finds its names through an index of
// that form on the names.
QString fateDayStatements()
{
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS tarnwick_domains_lower_name"
        " ON tarnwick_domains (lower(name COLLATE \"C\"));"
        "CREATE TABLE IF NOT EXISTS tarnwick_day_fates (day date NOT NULL, name text NOT NULL,"
        " position bigint NOT NULL, key text NOT NULL, fate text NOT NULL, fate_text text NOT NULL,"
        " drop_day date, PRIMARY KEY (day, name));"
        "CREATE INDEX IF NOT EXISTS tarnwick_day_fates_key ON tarnwick_day_fates (key);"
        "DO $made$ BEGIN EXECUTE format($function$"
        " CREATE OR REPLACE FUNCTION %1$I.tarnwick_keep_fate_days() RETURNS trigger LANGUAGE "
        "plpgsql"
        " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$ BEGIN"
        " IF TG_TABLE_NAME = 'tarnwick_domains' THEN"
        " IF TG_OP = 'INSERT' THEN"
        " INSERT INTO %1$I.tarnwick_day_fates SELECT a.day, a.name, a.position, f.name, f.fate,"
        " f.fate_text, f.drop_day FROM added a"
        " JOIN %1$I.tarnwick_fate_now f ON f.name = lower(a.name COLLATE \"C\")"
        " ON CONFLICT DO NOTHING;"
        " ELSIF TG_OP = 'DELETE' THEN"
        " DELETE FROM %1$I.tarnwick_day_fates t USING removed r"
        " WHERE t.day = r.day AND t.name = r.name;"
        " ELSE TRUNCATE %1$I.tarnwick_day_fates; END IF;"
        " ELSIF TG_OP = 'INSERT' THEN"
        " INSERT INTO %1$I.tarnwick_day_fates SELECT d.day, d.name, d.position, a.name, a.fate,"
        " a.fate_text, a.drop_day FROM added a"
        " JOIN %1$I.tarnwick_domains d ON lower(d.name COLLATE \"C\") = a.name"
        " ON CONFLICT DO NOTHING;"
        " ELSIF TG_OP = 'UPDATE' THEN"
        " UPDATE %1$I.tarnwick_day_fates t SET fate = c.fate, fate_text = c.fate_text,"
        " drop_day = c.drop_day FROM changed c WHERE t.key = c.name;"
        " ELSIF TG_OP = 'DELETE' THEN"
        " DELETE FROM %1$I.tarnwick_day_fates WHERE key IN (SELECT name FROM removed);"
        " ELSE TRUNCATE %1$I.tarnwick_day_fates;"
        " END IF; RETURN NULL; END $body$;$function$, current_schema()); END $made$;"
        "INSERT INTO tarnwick_day_fates SELECT d.day, d.name, d.position, f.name, f.fate,"
        " f.fate_text, f.drop_day FROM tarnwick_domains d"
        " JOIN tarnwick_fate_now f ON f.name = lower(d.name COLLATE \"C\")"
        " ON CONFLICT DO NOTHING;"
        "DROP TRIGGER IF EXISTS tarnwick_domains_fate_days_added ON tarnwick_domains;"
        "DROP TRIGGER IF EXISTS tarnwick_domains_fate_days_removed ON tarnwick_domains;"
        "DROP TRIGGER IF EXISTS tarnwick_domains_fate_days_emptied ON tarnwick_domains;"
        "DROP TRIGGER IF EXISTS tarnwick_fate_now_added ON tarnwick_fate_now;"
        "DROP TRIGGER IF EXISTS tarnwick_fate_now_changed ON tarnwick_fate_now;"
        "DROP TRIGGER IF EXISTS tarnwick_fate_now_removed ON tarnwick_fate_now;"
        "DROP TRIGGER IF EXISTS tarnwick_fate_now_emptied ON tarnwick_fate_now;"
        "CREATE TRIGGER tarnwick_domains_fate_days_added AFTER INSERT ON tarnwick_domains"
        " REFERENCING NEW TABLE AS added FOR EACH STATEMENT"
        " EXECUTE FUNCTION tarnwick_keep_fate_days();"
        "CREATE TRIGGER tarnwick_domains_fate_days_removed AFTER DELETE ON tarnwick_domains"
        " REFERENCING OLD TABLE AS removed FOR EACH STATEMENT"
        " EXECUTE FUNCTION tarnwick_keep_fate_days();"
        "CREATE TRIGGER tarnwick_domains_fate_days_emptied AFTER TRUNCATE ON tarnwick_domains"
        " FOR EACH STATEMENT EXECUTE FUNCTION tarnwick_keep_fate_days();"
        "CREATE TRIGGER tarnwick_fate_now_added AFTER INSERT ON tarnwick_fate_now"
        " REFERENCING NEW TABLE AS added FOR EACH STATEMENT"
        " EXECUTE FUNCTION tarnwick_keep_fate_days();"
        "CREATE TRIGGER tarnwick_fate_now_changed AFTER UPDATE ON tarnwick_fate_now"
        " REFERENCING NEW TABLE AS changed FOR EACH STATEMENT"
        " EXECUTE FUNCTION tarnwick_keep_fate_days();"
        "CREATE TRIGGER tarnwick_fate_now_removed AFTER DELETE ON tarnwick_fate_now"
        " REFERENCING OLD TABLE AS removed FOR EACH STATEMENT"
        " EXECUTE FUNCTION tarnwick_keep_fate_days();"
        "CREATE TRIGGER tarnwick_fate_now_emptied AFTER TRUNCATE ON tarnwick_fate_now"
        " FOR EACH STATEMENT EXECUTE FUNCTION tarnwick_keep_fate_days();");
}

// Whoever may read table may read made too.
QString sameReaders(const char *table, const char *made)
{
    return QStringLiteral("DO $grants$ DECLARE g record; BEGIN"
                          " FOR g IN SELECT a.grantee FROM pg_class c, aclexplode(c.relacl) a"
                          " WHERE c.oid = '%1'::regclass AND a.privilege_type = 'SELECT'"
                          " AND a.grantee <> c.relowner LOOP"
                          " IF g.grantee = 0 THEN GRANT SELECT ON %2 TO PUBLIC;"
                          " ELSE EXECUTE format('GRANT SELECT ON %2 TO %I',"
                          " g.grantee::regrole::text); END IF; END LOOP; END $grants$;")
        .arg(QLatin1String(table), QLatin1String(made));
}

// The names that read otherwise than their bytes (an A-label anywhere,
// a byte beyond ASCII): a page sorted and counted on the server is exact for
// every other name, and these few are read through this index and matched
// by the program. The condition is the one PostgresArchive reads them by.
QString readFormsIndexStatement()
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS tarnwick_domains_read ON tarnwick_domains"
                          " (day) WHERE ") +
           QLatin1String(ArchiveSchema::kReadFormsCondition) + QLatin1Char(';');
}

// The names' table, partitioned by month: a query over a range of days
// reads the months it names, and each month's indexes stay small. The
// label comes lower-cased from the program (its own rule, which the
// server's locale need not share); TLD and label length follow from the
// name. A name's TLD is its public suffix, which the server does not know,
// so the program gives its length.
// A new archive has months made for the days harvested in the last years too.
constexpr int kMonthsBack = 24;

// The columns of every table of names (the listing's and the zones'): the
// program reads them all alike.
QString namesColumns()
{
    return QStringLiteral("("
                          " day date NOT NULL,"
                          " name text NOT NULL,"
                          " position bigint NOT NULL,"
                          " tld_length smallint NOT NULL,"
                          " label text NOT NULL,"
                          " tld text GENERATED ALWAYS AS (lower(right(name, tld_length))) STORED,"
                          " label_length integer GENERATED ALWAYS AS (char_length(label)) STORED,"
                          " archived_at timestamptz NOT NULL DEFAULT now(),"
                          " PRIMARY KEY (day, name))");
}

QString domainsTableStatements()
{
    return QStringLiteral("CREATE TABLE tarnwick_domains ") + namesColumns() +
           QStringLiteral(" PARTITION BY RANGE (day);"
                          // Days of no month's partition.
                          "CREATE TABLE tarnwick_domains_default PARTITION OF tarnwick_domains"
                          " DEFAULT;"
                          "CREATE INDEX tarnwick_domains_label_trgm"
                          " ON tarnwick_domains USING gin (label gin_trgm_ops);"
                          "CREATE INDEX tarnwick_domains_day_tld_length"
                          " ON tarnwick_domains (day, tld, label_length);"
                          // A download reads on in record order, a slice at a time.
                          "CREATE INDEX tarnwick_domains_day_position"
                          " ON tarnwick_domains (day, position);"
                          // The names with A-labels, which a text term reads as people
                          // read them: a few of a day, found without reading the rest.
                          "CREATE INDEX tarnwick_domains_idn"
                          " ON tarnwick_domains (day) WHERE strpos(label, 'xn--') > 0;") +
           readFormsIndexStatement();
}

// The names zones gained and lost, a table each of the names' shape (so
// that every reading of names reads them alike), indexed as the names are.
// A zone's day is small beside a listing's month: no partitions.
QString zoneDayStatements()
{
    QString statements;
    for (const char *table : {ArchiveSchema::kZoneAddedTable, ArchiveSchema::kZoneRemovedTable})
        statements +=
            QString(
                QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ") + namesColumns() +
                QStringLiteral(";"
                               "CREATE INDEX IF NOT EXISTS %1_label_trgm ON %1 USING gin (label "
                               "gin_trgm_ops);"
                               "CREATE INDEX IF NOT EXISTS %1_day_position ON %1 (day, position);"
                               "CREATE INDEX IF NOT EXISTS %1_idn ON %1 (day) WHERE strpos(label, "
                               "'xn--') > 0;"))
                .arg(QLatin1String(table));
    return statements;
}

// A partition for each month from first to last (a day of each): made
// ahead by the role that makes the tables, so that a role that may only
// INSERT can archive every day of them.
QString monthStatements(QDate first, const QDate &last)
{
    QString statements;
    for (QDate month(first.year(), first.month(), 1); month <= last; month = month.addMonths(1))
        statements +=
            QStringLiteral("CREATE TABLE IF NOT EXISTS tarnwick_domains_%1"
                           " PARTITION OF tarnwick_domains FOR VALUES FROM ('%2') TO"
                           " ('%3');")
                .arg(month.toString(QStringLiteral("yyyy_MM")), month.toString(Qt::ISODate),
                     month.addMonths(1).toString(Qt::ISODate));
    return statements;
}

// Each day's count of names and of the changes to them, kept by triggers
// on the names' table: a desk tells a changed day from an unchanged one by
// reading a row, not by counting a day's names. The triggers run as the
// table's owner, so a role that may only add names keeps the counts too.
// Names put into a month's partition directly, not through the names'
// table, are not counted.
QString dayCountStatements()
{
    return QStringLiteral(
        "CREATE TABLE tarnwick_day_names (day date PRIMARY KEY, names bigint NOT NULL,"
        " changes bigint NOT NULL);"
        // The function names its tables with their schema: it runs as the
        // owner, whatever search path the role that adds names has.
        "DO $made$ BEGIN EXECUTE format($function$"
        " CREATE OR REPLACE FUNCTION %1$I.tarnwick_count_day_names() RETURNS trigger LANGUAGE "
        "plpgsql"
        " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$ BEGIN"
        " IF TG_OP = 'INSERT' THEN"
        " INSERT INTO %1$I.tarnwick_day_names AS t (day, names, changes)"
        " SELECT day, count(*), 1 FROM added GROUP BY day"
        " ON CONFLICT (day) DO UPDATE SET names = t.names + excluded.names,"
        " changes = t.changes + 1;"
        " ELSIF TG_OP = 'DELETE' THEN"
        " UPDATE %1$I.tarnwick_day_names t SET names = t.names - r.names,"
        " changes = t.changes + 1 FROM (SELECT day, count(*) AS names FROM removed"
        " GROUP BY day) r WHERE t.day = r.day;"
        " ELSE UPDATE %1$I.tarnwick_day_names SET names = 0, changes = changes + 1;"
        " END IF; RETURN NULL; END $body$;$function$, current_schema()); END $made$;"
        "CREATE TRIGGER tarnwick_domains_added AFTER INSERT ON tarnwick_domains"
        " REFERENCING NEW TABLE AS added FOR EACH STATEMENT"
        " EXECUTE FUNCTION tarnwick_count_day_names();"
        "CREATE TRIGGER tarnwick_domains_removed AFTER DELETE ON tarnwick_domains"
        " REFERENCING OLD TABLE AS removed FOR EACH STATEMENT"
        " EXECUTE FUNCTION tarnwick_count_day_names();"
        "CREATE TRIGGER tarnwick_domains_emptied AFTER TRUNCATE ON tarnwick_domains"
        " FOR EACH STATEMENT EXECUTE FUNCTION tarnwick_count_day_names();");
}

// Months made ahead of today, and kept ahead each time the owner opens.
constexpr int kMonthsAhead = 36;

QString schemaStatements(const QDate &today)
{
    return QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm;"
                          "CREATE TABLE IF NOT EXISTS tarnwick_schema ("
                          " version integer NOT NULL,"
                          " updated_at timestamptz NOT NULL DEFAULT now());") +
           domainsTableStatements() +
           monthStatements(today.addMonths(-kMonthsBack), today.addMonths(kMonthsAhead)) +
           fatesTableStatement() + currentFateStatements() + fateDayStatements() +
           zoneDayStatements() +
           // Counts left by a names' table that is gone count nothing now.
           QStringLiteral("DROP TABLE IF EXISTS tarnwick_day_names;") + dayCountStatements();
}

} // namespace

bool ArchiveSchema::read(QString *error)
{
    const LibPq *pq = m_db.pq();
    // The fates came later than the names, and the days' counts later
    // still: an archive may hold names only. One look at all of them (a
    // desk looks each time it takes up a kept connection).
    const Result present = m_db.execute(
        "SELECT to_regclass('tarnwick_domains') IS NOT NULL AND"
        " to_regclass('tarnwick_schema') IS NOT NULL, to_regclass('tarnwick_fates') IS NOT NULL,"
        " CASE WHEN to_regclass('tarnwick_day_names') IS NULL THEN NULL"
        " ELSE has_table_privilege(to_regclass('tarnwick_day_names'), 'SELECT') END,"
        " to_regclass('tarnwick_domains_day_position') IS NOT NULL AND"
        " to_regclass('tarnwick_domains_idn') IS NOT NULL AND"
        " to_regclass('tarnwick_domains_read') IS NOT NULL,"
        " CASE WHEN to_regclass('tarnwick_fate_now') IS NULL THEN NULL"
        " ELSE has_table_privilege(to_regclass('tarnwick_fate_now'), 'SELECT') END,"
        " CASE WHEN to_regclass('tarnwick_day_fates') IS NULL THEN NULL"
        " ELSE has_table_privilege(to_regclass('tarnwick_day_fates'), 'SELECT') END,"
        " to_regclass('tarnwick_zone_added') IS NOT NULL AND"
        " to_regclass('tarnwick_zone_removed') IS NOT NULL,"
        " CASE WHEN to_regclass('tarnwick_zone_added') IS NULL OR"
        " to_regclass('tarnwick_zone_removed') IS NULL THEN false"
        " ELSE has_table_privilege(to_regclass('tarnwick_zone_added'), 'SELECT') AND"
        " has_table_privilege(to_regclass('tarnwick_zone_removed'), 'SELECT') END");
    if (pq->resultStatus(present.get()) != PGRES_TUPLES_OK)
        return m_db.failed(present.get(), QStringLiteral("its tables cannot be looked up"), error);
    m_hasTables = qstrcmp(pq->getvalue(present.get(), 0, 0), "t") == 0;
    m_hasFates = qstrcmp(pq->getvalue(present.get(), 0, 1), "t") == 0;
    const bool dayCountsMade = !pq->getisnull(present.get(), 0, 2);
    m_hasDayCounts = qstrcmp(pq->getvalue(present.get(), 0, 2), "t") == 0;
    const bool indexed = qstrcmp(pq->getvalue(present.get(), 0, 3), "t") == 0;
    m_hasReadFormsIndex = indexed;
    const bool currentFatesMade = !pq->getisnull(present.get(), 0, 4);
    m_hasCurrentFates = m_hasFates && qstrcmp(pq->getvalue(present.get(), 0, 4), "t") == 0;
    bool fateDaysMade = !pq->getisnull(present.get(), 0, 5);
    m_hasFateDays = m_hasCurrentFates && qstrcmp(pq->getvalue(present.get(), 0, 5), "t") == 0;
    m_hasZoneDays = qstrcmp(pq->getvalue(present.get(), 0, 6), "t") == 0;
    m_mayReadZoneDays = qstrcmp(pq->getvalue(present.get(), 0, 7), "t") == 0;
    if (!m_hasTables)
        return true;
    const Result version = m_db.execute("SELECT max(version) FROM tarnwick_schema");
    if (pq->resultStatus(version.get()) != PGRES_TUPLES_OK)
        return m_db.failed(version.get(), QStringLiteral("the schema's version cannot be read"),
                           error, "SELECT on tarnwick_schema");
    const int held = pq->getisnull(version.get(), 0, 0)
                         ? 1
                         : QByteArray(pq->getvalue(version.get(), 0, 0)).toInt();
    if (held > kVersion) {
        *error = m_db.failure(
            QStringLiteral("its tables were made by a newer Tarnwick (version %1)").arg(held));
        return false;
    }
    if (held != kVersion && !moveIntoMonths(error))
        return false;
    if (!dayCountsMade && !addDayCounts(error))
        return false;
    if (m_hasFates && !currentFatesMade) {
        if (!addCurrentFates(error))
            return false;
        fateDaysMade = false; // made again with the last fates
    }
    if (m_hasCurrentFates && !fateDaysMade && !addFateDays(error))
        return false;
    return indexed || addIndexes(error);
}

bool ArchiveSchema::addCurrentFates(QString *error)
{
    // As the days' counts: the owner of the fates' table gives it each
    // name's last fate, once, while answers added meanwhile wait; any
    // other role reads the last fates from all answers.
    bool owner = false;
    if (!ownsTable("tarnwick_fates", &owner, error))
        return false;
    if (!owner)
        return true;
    // Names with fates left by last fates that are gone tell nothing now.
    bool made = false;
    if (!makeOnce("tarnwick_fate_now", "tarnwick_fates",
                  QStringLiteral("DROP TABLE IF EXISTS tarnwick_day_fates;") +
                      currentFateStatements() + sameReaders("tarnwick_fates", "tarnwick_fate_now"),
                  "CREATE on the schema tarnwick_fates is in", &made, error))
        return false;
    m_hasCurrentFates = m_hasCurrentFates || made;
    return true;
}

bool ArchiveSchema::addIndexes(QString *error)
{
    // Downloads read a day on in record order, a slice at a time, along
    // (day, position); a text term reads a day's A-label names along the
    // partial index of them. An archive made before them is given them by
    // its owner's next use (once: a few seconds a million names). Others
    // read without them, more slowly.
    bool owner = false;
    if (!ownsNames(&owner, error))
        return false;
    if (!owner)
        return true;
    return m_db.exec("BEGIN", error) &&
           m_db.exec("SELECT pg_advisory_xact_lock(hashtext('tarnwick_schema'))", error) &&
           m_db.exec("CREATE INDEX IF NOT EXISTS tarnwick_domains_day_position"
                     " ON tarnwick_domains (day, position);"
                     "CREATE INDEX IF NOT EXISTS tarnwick_domains_idn"
                     " ON tarnwick_domains (day) WHERE strpos(label, 'xn--') > 0",
                     error) &&
           m_db.exec(readFormsIndexStatement().toUtf8().constData(), error) &&
           m_db.exec("COMMIT", error) && (m_hasReadFormsIndex = true);
}

bool ArchiveSchema::addFateDays(QString *error)
{
    // The owner of both tables gives the archive its days' names with
    // fates, once (about a minute for 30 million names: an index of the
    // names and one join of them to their fates), while names and fates
    // added meanwhile wait.
    bool ownsNames = false;
    bool ownsFates = false;
    if (!ownsTable("tarnwick_domains", &ownsNames, error) ||
        !ownsTable("tarnwick_fate_now", &ownsFates, error))
        return false;
    if (!ownsNames || !ownsFates)
        return true;
    bool made = false;
    if (!makeOnce("tarnwick_day_fates", "tarnwick_domains, tarnwick_fates, tarnwick_fate_now",
                  fateDayStatements() + sameReaders("tarnwick_fates", "tarnwick_day_fates"),
                  "CREATE on the schema tarnwick_fates is in", &made, error))
        return false;
    m_hasFateDays = m_hasFateDays || made;
    return true;
}

bool ArchiveSchema::ownsNames(bool *owner, QString *error)
{
    return ownsTable("tarnwick_domains", owner, error);
}

bool ArchiveSchema::ownsTable(const char *table, bool *owner, QString *error)
{
    const LibPq *pq = m_db.pq();
    const char *values[] = {table};
    const Result owned = m_db.execute("SELECT pg_has_role(relowner, 'USAGE') FROM pg_class"
                                      " WHERE oid = $1::regclass",
                                      1, values);
    if (pq->resultStatus(owned.get()) != PGRES_TUPLES_OK)
        return m_db.failed(owned.get(), QStringLiteral("its tables cannot be looked up"), error);
    *owner = qstrcmp(pq->getvalue(owned.get(), 0, 0), "t") == 0;
    return true;
}

bool ArchiveSchema::addDayCounts(QString *error)
{
    // Only the owner of the names' table may put triggers on it; any other
    // role reads the archive without the counts (a desk then counts a
    // day's names to tell whether it changed).
    bool owner = false;
    if (!ownsNames(&owner, error))
        return false;
    if (!owner)
        return true;
    // Names added meanwhile wait for the lock, so every name is counted
    // once: by the first count, or by the trigger after it.
    bool made = false;
    if (!makeOnce(
            "tarnwick_day_names", "tarnwick_domains",
            dayCountStatements() +
                QStringLiteral("INSERT INTO tarnwick_day_names (day, names, changes)"
                               " SELECT day, count(*), 1 FROM tarnwick_domains GROUP BY day;") +
                // Whoever may read the names may read their counts.
                sameReaders("tarnwick_domains", "tarnwick_day_names"),
            "CREATE on the schema tarnwick_domains is in", &made, error))
        return false;
    m_hasDayCounts = m_hasDayCounts || made;
    return true;
}

bool ArchiveSchema::makeOnce(const char *table, const char *lockedTables, const QString &statements,
                             const char *privilege, bool *made, QString *error)
{
    const LibPq *pq = m_db.pq();
    *made = false;
    const QByteArray lock =
        lockedTables ? QByteArray("LOCK TABLE ") + lockedTables + " IN SHARE ROW EXCLUSIVE MODE"
                     : QByteArray("SELECT 1");
    if (!m_db.exec("BEGIN", error) ||
        !m_db.exec("SELECT pg_advisory_xact_lock(hashtext('tarnwick_schema'))", error) ||
        !m_db.exec(lock.constData(), error))
        return false;
    // Another desk may have made it while this one waited.
    const char *values[] = {table};
    const Result there = m_db.execute("SELECT to_regclass($1) IS NOT NULL", 1, values);
    if (pq->resultStatus(there.get()) != PGRES_TUPLES_OK)
        return m_db.failed(there.get(), QStringLiteral("its tables cannot be looked up"), error);
    if (qstrcmp(pq->getvalue(there.get(), 0, 0), "t") == 0)
        return m_db.exec("COMMIT", error);
    if (!m_db.exec(statements.toUtf8().constData(), error, privilege) ||
        !m_db.exec("COMMIT", error))
        return false;
    *made = true;
    return true;
}

bool ArchiveSchema::moveIntoMonths(QString *error)
{
    // Only the role that owns the names' table may move them; any other
    // reads and writes the table as it is, which answers the same.
    bool owner = false;
    if (!ownsNames(&owner, error))
        return false;
    if (!owner)
        return true;
    const LibPq *pq = m_db.pq();
    // One transaction: the names are in the new table, or, should the move
    // be interrupted, still in the old one; nothing is lost either way.
    if (!m_db.exec("BEGIN", error) ||
        !m_db.exec("SELECT pg_advisory_xact_lock(hashtext('tarnwick_schema'))", error))
        return false;
    // Another desk may have moved them while this one waited.
    const Result still =
        m_db.execute("SELECT relkind = 'r' FROM pg_class WHERE oid = 'tarnwick_domains'::regclass");
    if (pq->resultStatus(still.get()) != PGRES_TUPLES_OK)
        return m_db.failed(still.get(), QStringLiteral("its tables cannot be looked up"), error);
    if (qstrcmp(pq->getvalue(still.get(), 0, 0), "t") != 0)
        return m_db.exec("COMMIT", error);
    const Result range =
        m_db.execute("SELECT min(day)::text, max(day)::text FROM tarnwick_domains");
    if (pq->resultStatus(range.get()) != PGRES_TUPLES_OK)
        return m_db.failed(range.get(), QStringLiteral("its days cannot be read"), error);
    const QDate today = QDate::currentDate();
    QDate first =
        QDate::fromString(QString::fromUtf8(pq->getvalue(range.get(), 0, 0)), Qt::ISODate);
    QDate last = QDate::fromString(QString::fromUtf8(pq->getvalue(range.get(), 0, 1)), Qt::ISODate);
    first = first.isValid() ? std::min(first, today.addMonths(-kMonthsBack))
                            : today.addMonths(-kMonthsBack);
    last = last.isValid() ? std::max(last, today.addMonths(kMonthsAhead))
                          : today.addMonths(kMonthsAhead);
    const QString move =
        QStringLiteral("ALTER TABLE tarnwick_domains RENAME TO tarnwick_domains_unmoved;"
                       "ALTER INDEX IF EXISTS tarnwick_domains_pkey"
                       " RENAME TO tarnwick_domains_unmoved_pkey;"
                       "ALTER INDEX IF EXISTS tarnwick_domains_label_trgm"
                       " RENAME TO tarnwick_domains_unmoved_label_trgm;") +
        domainsTableStatements() + monthStatements(first, last) +
        QStringLiteral(
            "INSERT INTO tarnwick_domains (day, name, position, tld_length, label, archived_at)"
            " SELECT day, name, position, tld_length, label, archived_at"
            " FROM tarnwick_domains_unmoved;"
            // Whoever was let in to the old table is let in to the new.
            "DO $grants$ DECLARE g record; BEGIN"
            " FOR g IN SELECT a.privilege_type, a.grantee FROM pg_class c,"
            " aclexplode(c.relacl) a WHERE c.oid = 'tarnwick_domains_unmoved'::regclass"
            " AND a.grantee <> c.relowner LOOP"
            " IF g.grantee = 0 THEN"
            " EXECUTE format('GRANT %1$s ON tarnwick_domains TO PUBLIC', g.privilege_type);"
            " ELSE EXECUTE format('GRANT %1$s ON tarnwick_domains TO %2$I', g.privilege_type,"
            " g.grantee::regrole::text); END IF; END LOOP; END $grants$;"
            "DROP TABLE tarnwick_domains_unmoved;") +
        QStringLiteral("INSERT INTO tarnwick_schema (version) VALUES (%1);").arg(kVersion);
    if (!m_db.exec(move.toUtf8().constData(), error,
                   "the ownership of tarnwick_domains and CREATE on its schema") ||
        !m_db.exec("COMMIT", error))
        return false;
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
        !m_db.exec(schemaStatements(QDate::currentDate()).toUtf8().constData(), error, privilege))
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
    m_hasDayCounts = true;
    m_hasCurrentFates = true;
    m_hasFateDays = true;
    m_hasReadFormsIndex = true;
    m_hasZoneDays = true;
    m_mayReadZoneDays = true;
    return true;
}

bool ArchiveSchema::addZoneDays(QString *error)
{
    // Made by the first role that archives a zone's day; whoever may read
    // the names may read them.
    bool made = false;
    if (!makeOnce(kZoneRemovedTable, nullptr,
                  zoneDayStatements() + sameReaders("tarnwick_domains", kZoneAddedTable) +
                      sameReaders("tarnwick_domains", kZoneRemovedTable),
                  "CREATE on the schema tarnwick_domains is in", &made, error))
        return false;
    m_hasZoneDays = true;
    m_mayReadZoneDays = m_mayReadZoneDays || made;
    return true;
}

bool ArchiveSchema::addFates(QString *error)
{
    const LibPq *pq = m_db.pq();
    if (!m_db.exec("BEGIN", error) ||
        !m_db.exec("SELECT pg_advisory_xact_lock(hashtext('tarnwick_schema'))", error))
        return false;
    // Another desk may have made it while this one waited.
    const Result made = m_db.execute("SELECT to_regclass('tarnwick_fates') IS NOT NULL");
    if (pq->resultStatus(made.get()) != PGRES_TUPLES_OK)
        return m_db.failed(made.get(), QStringLiteral("its tables cannot be looked up"), error);
    // Last fates left by a fates' table that is gone tell nothing now; each
    // name's last fate is kept beside the answers from the start.
    const QByteArray create =
        qstrcmp(pq->getvalue(made.get(), 0, 0), "t") == 0
            ? QByteArray("SELECT 1")
            : (QStringLiteral("DROP TABLE IF EXISTS tarnwick_fate_now;"
                              "DROP TABLE IF EXISTS tarnwick_day_fates;") +
               fatesTableStatement() + currentFateStatements() + fateDayStatements())
                  .toUtf8();
    if (!m_db.exec(create.constData(), error, "CREATE on the schema tarnwick_domains is in") ||
        !m_db.exec("COMMIT", error))
        return false;
    m_hasFates = true;
    m_hasCurrentFates = true;
    m_hasFateDays = true;
    return true;
}

#pragma once

#include <QString>

class PgConnection;

// The archive's tables on the server: whether they are there and of a
// version this program reads, and making them (once, under a lock, so
// that desks archiving at the same time find them made).
class ArchiveSchema
{
public:
    explicit ArchiveSchema(PgConnection &db) : m_db(db) {}

    // Reads what is there; nothing is made, so a role that may only read
    // can open the archive. The role that owns an archive of the first
    // version moves its names into the table partitioned by month, once,
    // and gives an archive without them its days' counts.
    bool read(QString *error);
    // Makes the names' and the fates' tables (needs CREATE once).
    bool create(QString *error);
    // Gives an archive made before fates were kept the fates' table.
    bool addFates(QString *error);
    // Gives an archive made before zones' days were kept their tables.
    bool addZoneDays(QString *error);

    bool hasTables() const { return m_hasTables; }
    bool hasFates() const { return m_hasFates; }
    // Whether each day's count of names is kept (and may be read).
    bool hasDayCounts() const { return m_hasDayCounts; }
    // Whether each name's last fate is kept (and may be read).
    bool hasCurrentFates() const { return m_hasCurrentFates; }
    // Whether each day's names with a fate are kept (and may be read).
    bool hasFateDays() const { return m_hasFateDays; }
    // Whether the names that read otherwise than their bytes are indexed.
    bool hasReadFormsIndex() const { return m_hasReadFormsIndex; }
    // Whether the names zones gained and lost are kept, and whether this
    // role may read them (a role let in to the names alone is not).
    bool hasZoneDays() const { return m_hasZoneDays; }
    bool mayReadZoneDays() const { return m_mayReadZoneDays; }
    // Their tables, of the names' table's shape, one a kind.
    static constexpr const char *kZoneAddedTable = "tarnwick_zone_added";
    static constexpr const char *kZoneRemovedTable = "tarnwick_zone_removed";
    // Those names, as a condition on the names' table.
    static constexpr const char *kReadFormsCondition =
        "(strpos(lower(name COLLATE \"C\"), 'xn--') > 0 OR octet_length(name) > char_length(name))";

    // 2: the names' table is partitioned by month.
    static constexpr int kVersion = 2;

private:
    bool moveIntoMonths(QString *error);
    // The owner gives an archive made before the days' counts were kept
    // its counts, once.
    bool addDayCounts(QString *error);
    bool addIndexes(QString *error);
    // The owner of the fates' table gives it each name's last fate, once.
    bool addCurrentFates(QString *error);
    bool addFateDays(QString *error);
    // Makes table by statements, once, under the schema's lock and with
    // lockedTables (if any) held against writers meanwhile; made turns true only
    // where this call made it (another role may have first).
    bool makeOnce(const char *table, const char *lockedTables, const QString &statements,
                  const char *privilege, bool *made, QString *error);
    bool ownsNames(bool *owner, QString *error);
    bool ownsTable(const char *table, bool *owner, QString *error);

    PgConnection &m_db;
    bool m_hasTables = false;
    bool m_hasFates = false;
    bool m_hasDayCounts = false;
    bool m_hasCurrentFates = false;
    bool m_hasFateDays = false;
    bool m_hasReadFormsIndex = false;
    bool m_hasZoneDays = false;
    bool m_mayReadZoneDays = false;
};

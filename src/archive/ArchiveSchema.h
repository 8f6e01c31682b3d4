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
    // version moves its names into the table partitioned by month, once.
    bool read(QString *error);
    // Makes the names' and the fates' tables (needs CREATE once).
    bool create(QString *error);
    // Gives an archive made before fates were kept the fates' table.
    bool addFates(QString *error);

    bool hasTables() const { return m_hasTables; }
    bool hasFates() const { return m_hasFates; }

    // 2: the names' table is partitioned by month.
    static constexpr int kVersion = 2;

private:
    bool moveIntoMonths(QString *error);

    PgConnection &m_db;
    bool m_hasTables = false;
    bool m_hasFates = false;
};

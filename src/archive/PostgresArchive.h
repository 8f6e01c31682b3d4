#pragma once

// Archive flow: a team's PostgreSQL server keeps every archived day in one
// table. Archiving reads a day database (DayReader), streams its names with
// COPY into a temporary table and adds the new ones with INSERT ... ON
// CONFLICT DO NOTHING, one transaction a day, so a day is there whole or
// not at all. Reading turns a NameQuery into a condition the server's
// indexes serve, then matches every row it gives here, so the archive keeps
// exactly the names the day databases would. Beside the names, the fates a
// status store kept go by COPY into their own table, each answer once; the
// query terms fate: and drops: read each name's last. PgConnection drives
// the server (waits, stops, COPY), ArchiveSchema makes and reads the tables,
// this class does the archive's work over both: its writing in
// PostgresArchive.cpp, its reading in PostgresArchiveReading.cpp.

#include "days/ServerPage.h"
#include "query/NameQuery.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ArchiveSchema;
class PgConnection;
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
    void setStopDescriptor(int descriptor);
    bool stopped() const;

    // Connects (within connect_timeout, 10 s unless the connection string
    // says otherwise) and reads whether the archive's tables are there and
    // of a version this program reads. Nothing is made: a role that may only
    // read can open. False with the reason (naming the server, never the
    // password).
    bool open(QString *error);
    // Whether the connection can serve more work as it is: up, nothing
    // left open, not stopped (a desk keeps such connections for its next
    // requests). reread() reads the tables again, since another role may
    // have made or moved them meanwhile.
    bool idle() const;
    bool reread(QString *error);

    // Archives one day database: the names the archive does not hold yet
    // for their day are added; added gets how many. The tables are made
    // first where they are missing, and only then (CREATE is needed once).
    bool archiveDay(const QString &dayDatabase, qint64 *added, QString *error);
    // The names the last archiveDay left out (a NUL byte, which the
    // server's text cannot hold), told for a person: empty when none.
    QString leftOutText() const;

    // Adds the fates the status store at statusStore holds to the archive's
    // (every answer that told one, once: again adds nothing); added gets
    // how many. The fates' table is made first where it is missing.
    bool archiveFates(const QString &statusStore, qint64 *added, QString *error);

    // The names of the days from first to last that query keeps, day by day
    // in record order; record gives false to stop.
    using Record = std::function<bool(std::string_view name, std::string_view day)>;
    bool read(const QDate &first, const QDate &last, const NameQuery &query, const Record &record,
              QString *error);
    // Where a reading in slices stands: the day and position of the last
    // name read (none: before the first).
    struct ReadPosition {
        QDate day;
        qint64 position = -1;
        std::size_t source = 0; // which of the query's kinds of day (tablesOf)
    };
    // The next names after `after` of the days from first to last, at most
    // most of them read from the server, those that query keeps handed to
    // record (fates: each name's last read with it where the archive keeps
    // them, else give the query its fates: a slice would read them all
    // again); reached gets
    // where the reading stands, read how many were read (fewer than most:
    // none are left).
    bool readSlice(const QDate &first, const QDate &last, const NameQuery &query,
                   const ReadPosition &after, int most, const Record &record, ReadPosition *reached,
                   int *read, QString *error);

    // A page of the names of the days from first to last that query keeps,
    // counted, sorted and paged on the server, where it can say the query
    // exactly: the names that read as their bytes are counted by TLD and
    // label length there (plainCounts, keyed "tld\tlength") and their rows
    // from plainFrom on come in order, as many as the page at offset and
    // limit may hold; the few that
    // read otherwise (apart) are matched here and come whole, in record
    // order, for the caller to count, sort and merge. paged turns false
    // (no failure) where the server cannot serve the page: the query is not
    // said exactly, or more than mostApart names read otherwise.
    enum class PageOrder { Record, Name, Tld, Length, Day };
    bool page(const QDate &first, const QDate &last, const NameQuery &query, PageOrder order,
              bool descending, qint64 offset, qint64 limit, std::size_t mostApart, ServerPage *page,
              bool *paged, QString *error);

    // A watch list's hits, worked out once a day and kept beside the names:
    // list names the list (its terms and how they are read), stamp what the
    // day's names were when its hits were worked out. Tables are made by
    // the first role that keeps hits and may; a role that may only read
    // finds what others kept.
    struct KeptHit {
        std::string name; // as stored
        QString term;
        int how = 0;
        bool word = false;
    };
    // The days from first to last whose hits are kept for list, each with
    // the stamp they were worked out for.
    bool keptHitDays(const QString &list, const QDate &first, const QDate &last,
                     std::vector<std::pair<QString, std::string>> *days, QString *error);
    // The kept hits of list on these days, day by day in record order.
    using KeptHitRecord = std::function<void(std::string_view day, KeptHit &&hit)>;
    bool readKeptHits(const QString &list, const QStringList &days, const KeptHitRecord &record,
                      QString *error);
    // Keeps a day's hits for list, as of stamp, in place of any kept before.
    bool keepHits(const QString &list, const QString &day, const std::string &stamp,
                  const std::vector<KeptHit> &hits, QString *error);

    // Whether the archive keeps each name's last fate beside its answers
    // (and this role may read it): a reading then joins it to the names.
    bool keepsCurrentFates(bool *keeps, QString *error);

    // Each answer that told name's fate (its lower-case A-labels), oldest
    // first.
    struct Told {
        QString checkedAt; // ISO 8601, UTC
        QString fate;      // in words
        QString dropDay;
        QString registrar;
    };
    bool history(const QString &name, std::vector<Told> *told, QString *error);

    // The days that list name (its lower-case A-labels), in order: found
    // through the label's index.
    bool daysOf(const QString &name, QStringList *days, QString *error);

    // How many names the days from first to last hold, from the days'
    // counts: -1 where the archive keeps none (or this role may not read
    // them).
    bool countNames(const QDate &first, const QDate &last, qint64 *count, QString *error);

    // The days the archive holds, in order: a listing's, and (where this
    // role may read them) a zone's changes.
    bool days(QStringList *days, QString *error);
    // Of those, the days that hold a zone's changes, in order.
    bool zoneDays(QStringList *days, QString *error);
    // The days from first to last it holds, in order, each with a stamp
    // that changes whenever its names change: the count of its names and
    // of the changes to them where the archive keeps them, else the count
    // of its names read from an index (names are only ever added).
    bool dayStamps(const QDate &first, const QDate &last,
                   std::vector<std::pair<QString, std::string>> *stamps, QString *error);

    // Whether the last failure was the server's (unreachable, a refused
    // login, a lost connection) rather than the work's.
    bool serverFailed() const;
    // Whether the last read failed because the server cannot read the query
    // (a pattern of another dialect), the query's fault, not the server's.
    bool queryRefused() const { return m_queryRefused; }
    // The server as messages name it: host, port and database, no password.
    QString server() const;

    // Each name's last fate in the archive (of only these names, lower-case,
    // when given); none when it holds no fates.
    bool readFates(std::shared_ptr<const FateIndex> *fates, QString *error,
                   const std::vector<std::string> *only = nullptr);

private:
    // The server's condition for query, its parameters numbered from
    // firstParameter, once the server has read each of its patterns.
    bool checkedFilter(const NameQuery &query, bool fatesJoined, int firstParameter,
                       NameQuery::SqlFilter *filter, QString *error);
    // Whether a reading for query joins each name's last fate to it (the
    // archive keeps them, and the query reads fates it was not given).
    bool fatesJoined(const NameQuery &query) const;
    // The fates joined to a batch of rows, by the names as the program
    // lower-cases them.
    void fatesOfRows(const pg_result *rows, std::string &lowered, std::string &nameScratch,
                     FateIndex *fates) const;
    // What a reading of query's names works with: the query that matches
    // each name (given the archive's fates first where they do not come
    // joined to the names), whether they come joined, the server's
    // condition, and the fates of the batch last read.
    struct NameReading {
        NameQuery matching;
        bool joined = false;
        NameQuery::SqlFilter filter;
        std::shared_ptr<FateIndex> batchFates;
    };
    // Begins a reading, the condition's parameters numbered from
    // firstParameter: false with the reason; reading left empty where the
    // archive holds no names yet.
    bool beginReading(const NameQuery &query, int firstParameter,
                      std::optional<NameReading> *reading, QString *error);
    // The names of table within the days $1 to $2 that hold condition.
    QString selectOf(const char *table, const NameQuery &query, const NameReading &reading,
                     const QString &condition) const;
    // A batch's joined fates handed to the reading's query.
    void takeBatchFates(const pg_result *rows, NameReading *reading, std::string &lowered,
                        std::string &nameScratch) const;
    // A field of a row, as the server sent its bytes.
    std::string_view textAt(const pg_result *rows, int row, int column) const;
    // The tables of the kinds of day query reads, in their order.
    std::vector<const char *> tablesOf(const NameQuery &query) const;
    // Whether the days' names with fates are kept of table's names.
    bool dayFatesOf(const char *table) const;

    std::unique_ptr<PgConnection> m_db;
    static constexpr qsizetype kLeftOutNamed = 5;
    QStringList m_leftOut; // the first few, made visible
    qint64 m_leftOutCount = 0;
    std::unique_ptr<ArchiveSchema> m_schema;
    bool m_queryRefused = false;
};

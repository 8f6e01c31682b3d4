#pragma once

#include "DeskSource.h"

#include <memory>
#include <mutex>
#include <vector>

class PostgresArchive;

// An archive's days for the desk; a read-only role is enough. A connection
// serves one statement at a time, so each call borrows one of its own: a
// connection left sound goes back to the idle ones for the next request
// (connecting and signing in costs more than most of the desk's queries),
// one that failed or was left in a transaction is closed.
class ArchiveDeskSource : public DeskSource
{
public:
    explicit ArchiveDeskSource(QString connection);
    ~ArchiveDeskSource() override;

    bool days(QStringList *days, Failure *failure) override;
    bool dayStamps(const QString &first, const QString &last, std::vector<DayStamp> *stamps,
                   Failure *failure) override;
    bool stream(const QString &first, const QString &last, const NameQuery &query,
                const Record &record, Failure *failure) override;
    std::shared_ptr<const FateIndex> fates(Failure *failure) override;
    std::shared_ptr<const FateIndex> fatesOf(const std::vector<std::string> &names,
                                             Failure *failure) override;
    bool history(const QString &name, std::vector<Told> *told, QByteArray *record,
                 Failure *failure) override;

    // At most this many idle connections are kept.
    static constexpr std::size_t kMostIdle = 8;

private:
    class Borrowed;

    QString m_connection;
    std::mutex m_idleLock;
    std::vector<std::unique_ptr<PostgresArchive>> m_idle;
};

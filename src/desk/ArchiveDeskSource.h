#pragma once

#include "DeskSource.h"
#include "archive/ArchivePool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class PostgresArchive;

// An archive's days for the desk; a read-only role is enough. Each call
// borrows a connection of its own from the archive's pool, at most
// kConnections at once.
class ArchiveDeskSource : public DeskSource
{
public:
    explicit ArchiveDeskSource(QString connection);
    ~ArchiveDeskSource() override;

    bool days(QStringList *days, Failure *failure) override;
    bool zoneDays(QStringList *days, Failure *failure) override;
    bool dayStamps(const QString &first, const QString &last, std::vector<DayStamp> *stamps,
                   Failure *failure) override;
    bool stream(const QString &first, const QString &last, const NameQuery &query,
                const Record &record, Failure *failure) override;
    std::unique_ptr<Cursor> cursor(const QString &first, const QString &last,
                                   const NameQuery &query, Failure *failure) override;
    std::shared_ptr<const FateIndex> fates(Failure *failure) override;
    std::shared_ptr<const FateIndex> fatesOf(const std::vector<std::string> &names,
                                             Failure *failure) override;
    bool history(const QString &name, std::vector<Told> *told, QByteArray *record,
                 Failure *failure) override;
    bool listedDays(const QString &name, QStringList *days, Failure *failure) override;
    qint64 namesIn(const QString &first, const QString &last) override;
    bool page(const QString &first, const QString &last, const NameQuery &query,
              const QString &sort, bool descending, qint64 offset, qint64 limit,
              std::size_t mostApart, ServerPage *page, bool *paged, Failure *failure) override;
    bool keptHits(const QString &list, const std::vector<DayStamp> &days, KeptDays *kept,
                  Failure *failure) override;
    void keepHits(const QString &list, const DayStamp &day,
                  const std::vector<KeptHit> &hits) override;

    static constexpr std::size_t kConnections = 8;

private:
    class Borrowed;
    // Every name's last fate, or these names' only.
    std::shared_ptr<const FateIndex> readFates(const std::vector<std::string> *only,
                                               Failure *failure);

    ArchivePool m_pool;
    // Turns false once the archive refused to keep hits (a role that may
    // only read): they are then worked out by each desk, not offered again.
    std::atomic_bool m_mayKeepHits{true};
};

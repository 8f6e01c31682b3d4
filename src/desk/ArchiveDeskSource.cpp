/*
 * Answers the desk from a PostgreSQL archive and keeps watch hits there. A call borrows a pooled
 * connection for its own scope, turns a range's yyyy-mm-dd texts into dates, asks the archive, and
 * hands a failure to Borrowed::failed, which fills the caller's Failure. Two calls tell failures
 * otherwise: namesIn gives -1, and keepHits says nothing. A cursor holds its query and the place
 * it reached, and borrows anew for each slice. What calls share is the pool and m_mayKeepHits.
 */
#include "ArchiveDeskSource.h"

#include "archive/PostgresArchive.h"

#include <QDate>

// A connection of the pool for one call, its failures told as the desk's.
class ArchiveDeskSource::Borrowed : public ArchivePool::Lease
{
public:
    explicit Borrowed(ArchiveDeskSource &source) : ArchivePool::Lease(source.m_pool) {}

    // A failure of the archive's, unless the server could not read the
    // query. Always false.
    bool failed(const QString &message, Failure *failure) const
    {
        failure->message = message;
        // Asked of the same connection that failed, so the lease must still be held here.
        // DeskApi::failed answers 400 where ofSource is false (the query was refused) and 503
        // where it is true.
        failure->ofSource = !(**this).queryRefused();
        return false;
    }
};

ArchiveDeskSource::ArchiveDeskSource(QString connection)
    : m_pool(std::move(connection), kConnections)
{
}

ArchiveDeskSource::~ArchiveDeskSource() = default;

bool ArchiveDeskSource::days(QStringList *days, Failure *failure)
{
    const Borrowed archive(*this);
    QString error;
    // failed runs only when the archive's call gave false, and gives false itself, so the whole
    // expression is the call's success.
    return archive->days(days, &error) || archive.failed(error, failure);
}

bool ArchiveDeskSource::zoneDays(QStringList *days, Failure *failure)
{
    const Borrowed archive(*this);
    QString error;
    return archive->zoneDays(days, &error) || archive.failed(error, failure);
}

bool ArchiveDeskSource::dayStamps(const QString &first, const QString &last,
                                  std::vector<DayStamp> *stamps, Failure *failure)
{
    const Borrowed archive(*this);
    QString error;
    // Read into a local first: a failed read adds nothing to the caller's stamps. A good one
    // appends to them without clearing.
    std::vector<std::pair<QString, std::string>> held;
    if (!archive->dayStamps(QDate::fromString(first, Qt::ISODate),
                            QDate::fromString(last, Qt::ISODate), &held, &error))
        return archive.failed(error, failure);
    for (auto &[day, stamp] : held)
        stamps->push_back({day, std::move(stamp)});
    return true;
}

bool ArchiveDeskSource::stream(const QString &first, const QString &last, const NameQuery &query,
                               const Record &record, Failure *failure)
{
    // The lease lasts as long as the read, so a slow record keeps one of the kConnections busy,
    // and a record that calls this source again needs a second one.
    const Borrowed archive(*this);
    QString error;
    const bool read = archive->read(QDate::fromString(first, Qt::ISODate),
                                    QDate::fromString(last, Qt::ISODate), query, record, &error);
    return read || archive.failed(error, failure);
}

namespace
{
// Each slice is a statement of its own on a borrowed connection, which goes
// back between slices: a download its client does not read holds none.
class ArchiveCursor : public DeskSource::Cursor
{
public:
    using Slice = std::function<bool(
        const PostgresArchive::ReadPosition &after, int most, const DeskSource::Record &record,
        PostgresArchive::ReadPosition *reached, int *read, DeskSource::Failure *failure)>;
    explicit ArchiveCursor(Slice slice) : m_slice(std::move(slice)) {}
    bool next(int most, const DeskSource::Record &record, bool *ended,
              DeskSource::Failure *failure) override
    {
        // The end is told by a short slice, so most must be at least 1. With most 1000, a slice
        // that reads 1000 leaves ended false even if those were the last names; the next reads 0
        // and ends.
        int read = 0;
        bool stopped = false;
        // Notes that the record asked to stop, since a full slice's count alone would not show it.
        const DeskSource::Record keep = [&](std::string_view name, std::string_view day) {
            stopped = !record(name, day);
            return !stopped;
        };
        // m_at is both the start and the place reached, one object under two names, so the next
        // call goes on where this one stopped.
        if (!m_slice(m_at, most, keep, &m_at, &read, failure))
            return false;
        *ended = stopped || read < most;
        return true;
    }

private:
    Slice m_slice;
    PostgresArchive::ReadPosition m_at;
};
} // namespace

std::unique_ptr<DeskSource::Cursor> ArchiveDeskSource::cursor(const QString &first,
                                                              const QString &last,
                                                              const NameQuery &query,
                                                              Failure *failure)
{
    // Where the archive keeps each name's last fate, a slice reads its
    // names' fates with them; else every fate is read once, here.
    bool keepsFates = false;
    {
        // The block gives the connection back before withFates runs: a read of fates there borrows
        // its own, and this call should not hold two at once.
        const Borrowed archive(*this);
        QString error;
        if (!archive->keepsCurrentFates(&keepsFates, &error)) {
            archive.failed(error, failure);
            return nullptr;
        }
    }
    const std::optional<NameQuery> reading =
        keepsFates ? std::optional<NameQuery>(query) : withFates(query, failure);
    if (!reading)
        return nullptr;
    const NameQuery &matching = *reading;
    const QDate from = QDate::fromString(first, Qt::ISODate);
    const QDate to = QDate::fromString(last, Qt::ISODate);
    // The cursor outlives this call, so the dates and the query are copied into it. The source is
    // held by pointer only and must outlive the cursor.
    return std::make_unique<ArchiveCursor>(
        [this, from, to, matching](const PostgresArchive::ReadPosition &after, int most,
                                   const Record &record, PostgresArchive::ReadPosition *reached,
                                   int *read, Failure *failed) {
            const Borrowed archive(*this);
            QString error;
            return archive->readSlice(from, to, matching, after, most, record, reached, read,
                                      &error) ||
                   archive.failed(error, failed);
        });
}

std::shared_ptr<const FateIndex> ArchiveDeskSource::fates(Failure *failure)
{
    return readFates(nullptr, failure);
}

std::shared_ptr<const FateIndex> ArchiveDeskSource::fatesOf(const std::vector<std::string> &names,
                                                            Failure *failure)
{
    // The pointer is set even for an empty list; only a null one asks for every name's fate.
    return readFates(&names, failure);
}

std::shared_ptr<const FateIndex> ArchiveDeskSource::readFates(const std::vector<std::string> *only,
                                                              Failure *failure)
{
    const Borrowed archive(*this);
    QString error;
    // Starts null and is returned either way. DeskApi takes a null index for a failure, so a read
    // that succeeds must set one, even when no name has a fate.
    std::shared_ptr<const FateIndex> known;
    if (!archive->readFates(&known, &error, only))
        archive.failed(error, failure);
    return known;
}

// The record parameter is left untouched: DeskApi::name starts with an empty one and then answers
// without a record.
bool ArchiveDeskSource::history(const QString &name, std::vector<Told> *told, QByteArray *,
                                Failure *failure)
{
    const Borrowed archive(*this);
    QString error;
    std::vector<PostgresArchive::Told> kept;
    if (!archive->history(name, &kept, &error))
        return archive.failed(error, failure);
    for (const PostgresArchive::Told &each : kept)
        told->push_back({each.checkedAt, each.fate, each.dropDay, each.registrar});
    return true;
}

bool ArchiveDeskSource::listedDays(const QString &name, QStringList *days, Failure *failure)
{
    const Borrowed archive(*this);
    QString error;
    return archive->daysOf(name, days, &error) || archive.failed(error, failure);
}

qint64 ArchiveDeskSource::namesIn(const QString &first, const QString &last)
{
    const Borrowed archive(*this);
    QString error;
    // There is no Failure to fill, so -1 stands for a count not known. DeskApi::collect refuses
    // only counts above its limit, and goes on to reads that tell their own failures.
    qint64 count = -1;
    if (!archive->countNames(QDate::fromString(first, Qt::ISODate),
                             QDate::fromString(last, Qt::ISODate), &count, &error))
        return -1;
    return count;
}

bool ArchiveDeskSource::keptHits(const QString &list, const std::vector<DayStamp> &days,
                                 KeptDays *kept, Failure *failure)
{
    // The first and last day bound the query below, so days must be in order and hold at least
    // one.
    if (days.empty())
        return true;
    const Borrowed archive(*this);
    QString error;
    std::vector<std::pair<QString, std::string>> held;
    if (!archive->keptHitDays(list, QDate::fromString(days.front().day, Qt::ISODate),
                              QDate::fromString(days.back().day, Qt::ISODate), &held, &error))
        return archive.failed(error, failure);
    // Only the days whose names are as they were when their hits were kept.
    std::map<QString, std::string> stampOf;
    for (auto &[day, stamp] : held)
        stampOf.emplace(day, std::move(stamp));
    QStringList current;
    for (const DayStamp &day : days) {
        const auto found = stampOf.find(day.day);
        if (found != stampOf.end() && found->second == day.stamp) {
            // The entry on the next line is made even if no hit follows: an empty day in kept
            // means it has no hits, while a missing day means its hits must be worked out.
            current.append(day.day);
            (*kept)[day.day];
        }
    }
    if (current.isEmpty())
        return true;
    // A day with a hit of no known kind is worked out again.
    QStringList unread;
    const bool read = archive->readKeptHits(
        list, current,
        [&](std::string_view day, PostgresArchive::KeptHit &&hit) {
            const QString on = QString::fromLatin1(day.data(), static_cast<qsizetype>(day.size()));
            if (hit.how < 0 || hit.how > static_cast<int>(WatchList::How::Replacement))
                unread.append(on);
            (*kept)[on].push_back(
                {std::move(hit.name), {hit.term, static_cast<WatchList::How>(hit.how), hit.word}});
        },
        &error);
    // Erased only after the whole read, since a later hit of the same day would make its entry
    // again.
    for (const QString &day : unread)
        kept->erase(day);
    // A read that broke off may leave some hits in kept, so kept counts only when this gives true,
    // as takeKeptHits treats it.
    return read || archive.failed(error, failure);
}

void ArchiveDeskSource::keepHits(const QString &list, const DayStamp &day,
                                 const std::vector<KeptHit> &hits)
{
    if (!m_mayKeepHits)
        return;
    std::vector<PostgresArchive::KeptHit> keeping;
    keeping.reserve(hits.size());
    // The kind is stored as its number and read back by keptHits, so renumbering WatchList::How
    // changes what stored hits mean unless the version hashed in DeskApi::setWatchList changes
    // too.
    for (const KeptHit &each : hits)
        keeping.push_back(
            {each.name, each.hit.term, static_cast<int>(each.hit.how), each.hit.word});
    // Borrowed only once the hits are converted, so the connection is held for the write alone.
    const Borrowed archive(*this);
    QString error;
    // A refusal is the role's, and stays; a lost server is tried again.
    if (!archive->keepHits(list, day.day, day.stamp, keeping, &error) && !archive->serverFailed())
        m_mayKeepHits = false;
}

bool ArchiveDeskSource::page(const QString &first, const QString &last, const NameQuery &query,
                             const QString &sort, bool descending, qint64 offset, qint64 limit,
                             std::size_t mostApart, ServerPage *page, bool *paged, Failure *failure)
{
    using Order = PostgresArchive::PageOrder;
    // Other keys fall to record order. Term and class mean nothing for plain names, and DeskApi's
    // own sort leaves those in record order too.
    const Order order = sort == QStringLiteral("name")     ? Order::Name
                        : sort == QStringLiteral("tld")    ? Order::Tld
                        : sort == QStringLiteral("length") ? Order::Length
                        : sort == QStringLiteral("day")    ? Order::Day
                                                           : Order::Record;
    const Borrowed archive(*this);
    QString error;
    // True with *paged false is no failure: pageBySource then gives no page, and DeskApi::names
    // falls back to its earlier refusal.
    return archive->page(QDate::fromString(first, Qt::ISODate),
                         QDate::fromString(last, Qt::ISODate), query, order, descending, offset,
                         limit, mostApart, page, paged, &error) ||
           archive.failed(error, failure);
}

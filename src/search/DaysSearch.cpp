/*
 * Opens the names of a range of days, read from database files in a folder or from an archive, and
 * searches them in the background. Reads and searches run as jobs on m_worker; their results come
 * back as queued calls on this object's own thread, where the members are changed and the signals
 * sent. Opens, searches and archive listings take a new m_generation, and a result that carries an
 * older one is dropped. Opened days are searched at once. Days that grow afterwards are followed:
 * their new records go into a copy of the open days, which replaces them only if the results shown
 * still belong to them.
 */
#include "DaysSearch.h"

#include "archive/PostgresArchive.h"
#include "days/DayDatabase.h"
#include "days/DayReader.h"
#include "rdap/StatusStore.h"
#include "text/DayText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace
{
// The kinds of day a query reads; the listing's when it cannot be read.
unsigned sourcesOf(const QString &query)
{
    const std::optional<NameQuery> read = NameQuery::parse(query, nullptr);
    return read ? read->daySources() : unsigned(NameQuery::Listed);
}
} // namespace

DaysSearch::DaysSearch(QString programFolder, std::function<QString()> archiveDatabase,
                       QObject *parent)
    : QObject(parent), m_programFolder(std::move(programFolder)),
      m_archiveDatabase(std::move(archiveDatabase)),
      m_cancel(std::make_shared<std::atomic_bool>(false))
{
    // With one thread the jobs run one after another in the order they were started, so an open, a
    // search and a follow never overlap.
    m_worker.setMaxThreadCount(1);
    m_folderPoll.setInterval(2000);
    connect(&m_folderPoll, &QTimer::timeout, this, &DaysSearch::lookAtFolder);
}

DaysSearch::~DaysSearch()
{
    // The jobs hold this, so they must end before the members go. The flag shortens a search that
    // is running; an open or a follow does not look at it and is waited for whole.
    m_cancel->store(true);
    m_worker.waitForDone();
}

QStringList DaysSearch::folderDays() const
{
    return DayDatabaseNames::daysIn(m_programFolder);
}

QHash<QString, QString> DaysSearch::folderStamps() const
{
    QHash<QString, QString> stamps;
    const QDir db(QDir(m_programFolder).filePath(DayDatabaseNames::dbFolder));
    for (const QString &day : folderDays()) {
        const QString path = db.filePath(DayDatabaseNames::fileName(day));
        stamps.insert(path, DayDatabaseNames::stampOf(path));
    }
    return stamps;
}

void DaysSearch::lookAtFolder()
{
    const QHash<QString, QString> now = folderStamps();
    if (now == m_folderStamps)
        return;
    const bool daysChanged = now.size() != m_folderStamps.size();
    // A path not held before is compared with an empty stamp, so the file of a new day is followed
    // just as a changed one is. Files that have gone are not looked at here.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_folderStamps.value(it.key()) != it.value())
            followDay(it.key());
    m_folderStamps = now;
    if (daysChanged)
        Q_EMIT folderDaysChanged(folderDays());
}

void DaysSearch::setFolderLookEveryMs(int ms)
{
    m_folderPoll.setInterval(ms);
}

std::shared_ptr<std::atomic_bool> DaysSearch::cancelInFlight()
{
    // Each job keeps the flag it was started with. Raising the old flag and then putting a new one
    // in its place stops the earlier search without touching the one about to start; clearing the
    // old flag again could let the earlier search run on.
    m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic_bool>(false);
    return m_cancel;
}

void DaysSearch::listArchiveDays()
{
    // The number is shared with opens and searches, so whichever was asked for last wins: a list
    // that arrives after a newer request is dropped, and so are the results of a search asked for
    // before the list.
    const quint64 generation = ++m_generation;
    // The database text is asked for here, on the calling thread; the job gets only the text and
    // makes its own archive object on the worker.
    m_worker.start([this, database = m_archiveDatabase(), generation] {
        PostgresArchive archive(database);
        QStringList days;
        QString error;
        const bool read = archive.days(&days, &error);
        QMetaObject::invokeMethod(
            this,
            [this, read, days, error, generation] {
                if (generation == m_generation)
                    Q_EMIT archiveDaysListed(read, days, error);
            },
            Qt::QueuedConnection);
    });
}

void DaysSearch::openDays(Source source, const QString &first, const QString &last, bool all)
{
    // The range is kept so that useQuery can open it again for other kinds of day, and so that
    // followNext can tell whether a changed day belongs to it.
    m_source = source;
    m_first = first;
    m_last = last;
    m_all = all;
    m_folderStamps.clear();
    if (all && source == Source::Folder) {
        // Another program may harvest into the folder: its days are
        // followed as a Download's are.
        m_folderStamps = folderStamps();
        // The stamps were taken before the files are read, so a file that changes during the read
        // differs at the next look and is followed.
        m_folderPoll.start();
    } else {
        m_folderPoll.stop();
    }
    if (source == Source::Folder) {
        QStringList files;
        const QDir db(QDir(m_programFolder).filePath(DayDatabaseNames::dbFolder));
        const unsigned sources = sourcesOf(m_query);
        // These are the kinds asked for, while m_opened.sources holds the kinds in hand. The two
        // differ while an open is running: useQuery compares with the first, so as not to open
        // twice, and search with the second, so as to wait.
        m_requestedSources = sources;
        using Kind = DayDatabaseNames::DayKind;
        const std::pair<unsigned, Kind> kinds[] = {{NameQuery::Listed, Kind::Listed},
                                                   {NameQuery::ZoneAdded, Kind::ZoneAdded},
                                                   {NameQuery::ZoneRemoved, Kind::ZoneRemoved}};
        for (const auto &[kindSource, kind] : kinds) {
            if (!(sources & kindSource))
                continue;
            // Both ends of the range belong to it. Days are compared as text, which gives date
            // order only for a fixed-width form with the year first, such as 2024-05-09 before
            // 2024-05-10.
            for (const QString &day : DayDatabaseNames::daysIn(m_programFolder, kind))
                if (all || (day >= first && day <= last))
                    files.append(db.filePath(DayDatabaseNames::fileName(day, kind)));
        }
        opening([files, sources](QStringList *errors) {
            Opened opened;
            opened.sources = sources;
            QHash<QString, qint64> lastIds;
            // lastIds receives the last record read of each file, the point from which followNext
            // later reads on.
            opened.days =
                std::make_shared<const OpenDays>(DayReader::open(files, errors, &lastIds));
            opened.lastIds = std::move(lastIds);
            return opened;
        });
        return;
    }
    const unsigned sources = sourcesOf(m_query);
    m_requestedSources = sources;
    opening([database = m_archiveDatabase(), first, last, sources](QStringList *errors) {
        // Every name of the days of the kinds the query reads; the queries
        // then run here, as on the folder's days.
        auto days = std::make_shared<OpenDays>();
        PostgresArchive archive(database);
        QString error;
        QString currentDay;
        const bool read = archive.read(
            dayOf(first), dayOf(last), NameQuery::everyNameOf(sources),
            [&](std::string_view name, std::string_view day) {
                const QString dayText =
                    QString::fromLatin1(day.data(), static_cast<qsizetype>(day.size()));
                // A new day begins whenever the day's text differs from that of the name before,
                // so names must come grouped by day: two names of one day and then one of the next
                // make two days. The count is tested as well so that the first name has a day
                // begun for it whatever its text.
                if (days->dayCount() == 0 || dayText != currentDay) {
                    currentDay = dayText;
                    days->beginDay(dayText);
                }
                return days->append(name);
            },
            &error);
        // The names that came before a failure are still opened; the error goes out beside them.
        if (!read)
            errors->append(error);
        Opened opened;
        opened.sources = sources;
        opened.days = std::move(days);
        return opened;
    });
}

void DaysSearch::opening(std::function<Opened(QStringList *errors)> read)
{
    // The worker has one thread, so a search still running would hold up this open, and its rows
    // would be of days about to be replaced.
    cancelInFlight();
    const quint64 generation = ++m_generation;
    // The waiting paths were meant for the earlier days. The read started below takes the files as
    // they stand then.
    m_toFollow.clear();
    m_worker.start([this, read = std::move(read), generation] {
        QStringList errors;
        Opened opened = read(&errors);
        QMetaObject::invokeMethod(
            this,
            [this, opened = std::move(opened), errors, generation]() mutable {
                if (generation != m_generation)
                    return;
                m_opened = std::move(opened);
                Q_EMIT this->opened(errors);
                search();
            },
            Qt::QueuedConnection);
    });
}

void DaysSearch::useQuery(const QString &query)
{
    // This alone starts no search over days already open; the caller asks for that with search.
    // The generation is tested below because it is above 0 once a first open has begun, before
    // there are any days.
    m_query = query;
    // A query of other kinds of day (zone:added) opens the days of those
    // kinds; its search follows once they are open.
    if ((m_opened.days || m_generation > 0) && sourcesOf(query) != m_requestedSources)
        openDays(m_source, m_first, m_last, m_all);
}

void DaysSearch::stopUsingWatchList()
{
    m_watch.reset();
}

void DaysSearch::useWatchList(const WatchList &list, const QString &listText)
{
    m_watch = list;
    m_watchText = listText;
}

bool DaysSearch::readQuery(std::optional<NameQuery> &query)
{
    query = NameQuery::parse(m_query, nullptr);
    // The fates are fetched only for a query that uses them, and before any job starts, so the
    // worker never touches m_fates.
    if (query && query->needsFates())
        query->setFates(fates());
    return query.has_value();
}

std::shared_ptr<const FateIndex> DaysSearch::fates()
{
    // Read again only when the status store has changed since.
    const QString path = StatusStore::pathIn(m_programFolder);
    const QFileInfo file(path);
    // SQLite in write-ahead mode puts new commits in the -wal file first, so the time of the
    // database file alone can miss a change.
    const QFileInfo wal(path + QStringLiteral("-wal"));
    const QString stamp = file.exists() ? file.lastModified().toString(Qt::ISODateWithMs) +
                                              wal.lastModified().toString(Qt::ISODateWithMs) +
                                              QString::number(wal.size())
                                        : QString();
    // With no store the stamp is empty, just as it is at the start, so the null test is what makes
    // the first index. An empty index after a failed read is also kept until the stamp changes.
    if (!m_fates || stamp != m_fatesStamp) {
        m_fatesStamp = stamp;
        // A store that cannot be read gives no fates, as none does.
        QString error;
        m_fates = StatusStore::fatesIn(m_programFolder, &error)
                      .value_or(std::make_shared<const FateIndex>());
    }
    return m_fates;
}

QString DaysSearch::searchText() const
{
    // The text stands for one whole search, query and watch list together; followNext compares it
    // to see whether the results shown are still those it worked for.
    return m_watch ? m_query + QStringLiteral("\n") + m_watchText : m_query;
}

void DaysSearch::search()
{
    const std::shared_ptr<const OpenDays> days = m_opened.days;
    if (!days)
        return;
    // The days of the query's kinds are being opened: their search follows.
    if (sourcesOf(m_query) != m_opened.sources)
        return;
    std::optional<NameQuery> query;
    if (!readQuery(query)) {
        // A query that cannot be read finds nothing: no names of an earlier
        // query stay under its message.
        cancelInFlight();
        // The flag cannot recall a result already queued for this thread; the new number makes
        // that one be dropped too.
        ++m_generation;
        m_resultDays = days;
        m_resultSearch = searchText();
        Q_EMIT resultsReady(days, {}, 0);
        return;
    }
    const std::shared_ptr<std::atomic_bool> cancel = cancelInFlight();
    const quint64 generation = ++m_generation;
    m_worker.start([this, days, query = std::move(query), watch = m_watch, cancel, generation,
                    search = searchText()] {
        QElapsedTimer timer;
        timer.start();
        // With a watch list its matches are found first, and the query then narrows those rows.
        std::vector<std::uint32_t> rows =
            watch ? days->narrowed(days->searchWatch(*watch, *cancel), *query)
                  : days->search(*query, *cancel);
        const qint64 ms = timer.elapsed();
        // The rows of a cancelled search may be incomplete, so they are not sent. A cancel that
        // comes after this test is caught by the generation below.
        if (cancel->load())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, days, rows = std::move(rows), ms, generation, search]() mutable {
                if (generation != m_generation)
                    return; // a newer search or newer days are on their way
                m_resultDays = days;
                m_resultSearch = search;
                Q_EMIT resultsReady(days, std::move(rows), ms);
                followNext();
            },
            Qt::QueuedConnection);
    });
}

void DaysSearch::followDay(const QString &path)
{
    // The archive's days are read from the archive alone; days opened for
    // the zones' names alone show no listing's.
    if (m_source == Source::Archive || !(m_opened.sources & NameQuery::Listed))
        return;
    // One waiting entry is enough, since a follow reads all records after the last one held. The
    // path being read has already left the list, so a change during its read puts it in again.
    if (!m_toFollow.contains(path))
        m_toFollow.append(path);
    followNext();
}

// The day a Download stores in is read again from its last record on, into
// a copy of the open days (the search and the view keep reading the old
// ones meanwhile); only the new names are searched. A day the open days do
// not show is not read.
void DaysSearch::followNext()
{
    // Only one follow runs at a time: two copies grown from the same open days would each lack the
    // other's new names.
    if (m_following || m_toFollow.isEmpty() || !m_opened.days)
        return;
    const QString path = m_toFollow.takeFirst();
    const QString day = DayDatabaseNames::dayOfFile(path);
    const bool shown =
        m_opened.lastIds.contains(path) || m_all || (day >= m_first && day <= m_last);
    if (!shown || m_resultDays.lock() != m_opened.days) {
        followNext();
        return;
    }
    std::optional<NameQuery> query;
    if (!readQuery(query))
        return;
    m_following = true;
    const std::shared_ptr<const OpenDays> before = m_opened.days;
    // A file that was not there at opening has no last record, so it is read from 0, which is its
    // beginning.
    const qint64 afterId = m_opened.lastIds.value(path, 0);
    const QString search = m_resultSearch;
    const quint64 generation = m_generation;
    m_worker.start([this, before, path, afterId, query = std::move(query), watch = m_watch, search,
                    generation] {
        auto grown = std::make_shared<OpenDays>(*before);
        qint64 lastId = afterId;
        QString error;
        std::vector<std::uint32_t> rows;
        const bool read = DayReader::append(*grown, path, afterId, &lastId, &error);
        if (read) {
            // No later request stops this search; an outdated result is sorted out when it comes
            // back.
            const std::atomic_bool never(false);
            // before->size() is the first new row: with 1000 names open and 3 appended, the search
            // starts at row 1000 and can give only 1000 to 1002.
            rows = watch
                       ? grown->narrowed(grown->searchWatch(*watch, never, before->size()), *query)
                       : grown->search(*query, never, before->size());
        }
        QMetaObject::invokeMethod(
            this,
            [this, read, grown = std::shared_ptr<const OpenDays>(std::move(grown)), before, path,
             lastId, rows = std::move(rows), search, generation] {
                // This must be cleared whether or not the read succeeded, and before followNext
                // below, which otherwise returns at once and leaves the waiting paths unread.
                m_following = false;
                // Results searched since, or other days, make the grown
                // days of no use: they are read again when next asked.
                if (read && generation == m_generation && m_opened.days == before &&
                    m_resultDays.lock() == before && search == m_resultSearch) {
                    // The days and their last record move together. With the old number kept, the
                    // next follow would append the same names a second time.
                    m_opened.days = grown;
                    m_opened.lastIds.insert(path, lastId);
                    m_resultDays = grown;
                    Q_EMIT resultsGrown(grown, rows);
                }
                followNext();
            },
            Qt::QueuedConnection);
    });
}

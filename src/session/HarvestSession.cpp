/*
 * Joins one socket, one connection, the date-window commands and the harvest run, and decides when
 * settings, the folder lock and the observers of a Download may change. New endpoints are stored
 * at once but reach those parts only while the harvest is not active, so each command applies them
 * again before it starts. Names and finished days come back from the run through observers, which
 * feed the watch hits and the archive, the latter directly or through a one-thread pool.
 */
#include "HarvestSession.h"

#include "archive/PostgresArchive.h"
#include "connection/ClientSocket.h"
#include "connection/Connection.h"
#include "datewindow/DateWindowCommands.h"
#include "harvest/HarvestRun.h"
#include "harvest/HarvestView.h"

#include <QDir>

HarvestSession::HarvestSession(HarvestView &harvestView, DateWindowView &dateWindowView,
                               QString programFolder, ServiceEndpoints endpoints, Timings timings,
                               const MonotonicClock &clock)
    : m_harvestView(harvestView), m_programFolder(std::move(programFolder)),
      m_endpoints(std::move(endpoints)), m_socket(std::make_unique<ClientSocket>())
{
    m_socket->setObjectName(QStringLiteral("Winsock1"));
    m_connection = std::make_unique<Connection>(*m_socket, timings, clock);
    // A host's refusal of the exact form holds across runs of this folder.
    if (!m_programFolder.isEmpty())
        m_connection->rememberStandardFormIn(
            QDir(m_programFolder).filePath(QStringLiteral("standard-form-hosts.txt")));
    // Built from m_endpoints and m_programFolder, since the parameters they came from have been
    // moved from. The commands and the run share one connection, so it has to exist before either.
    m_dateWindow = std::make_unique<DateWindowCommands>(
        dateWindowView, *m_connection,
        DateWindowService{m_endpoints.dateWindowHost, m_endpoints.port, m_endpoints.keycode,
                          m_endpoints.webAddress});
    m_harvest = std::make_unique<HarvestRun>(harvestView, *m_connection, m_programFolder,
                                             m_endpoints.listingHost, m_endpoints.port);
    // The header form and TLS are not among the constructor arguments above; this call sets them
    // before the first command.
    applyEndpoints();
}

HarvestSession::~HarvestSession()
{
    // A day on its way to the archive gets there before the run goes.
    m_archiver.waitForDone();
}

void HarvestSession::setEndpoints(const ServiceEndpoints &endpoints)
{
    // Stored even while a harvest is active: the running one keeps what it was given, and the next
    // command that finds it idle applies these.
    m_endpoints = endpoints;
    if (!m_harvest->isActive())
        applyEndpoints();
}

void HarvestSession::applyEndpoints()
{
    m_connection->setHeaderForm(m_endpoints.headerForm);
    m_socket->setTls(m_endpoints.tls);
    m_dateWindow->setService(DateWindowService{m_endpoints.dateWindowHost, m_endpoints.port,
                                               m_endpoints.keycode, m_endpoints.webAddress});
    m_harvest->setListingTarget(m_endpoints.listingHost, m_endpoints.port);
}

void HarvestSession::setGiveUpAfterSeconds(int seconds)
{
    // Widened before multiplying: 3,000,000 seconds would give 3,000,000,000 ms, more than a
    // 32-bit int holds.
    m_connection->setGiveUpAfterMs(qint64(seconds) * 1000);
}

void HarvestSession::fetchAtStartup()
{
    if (!m_harvest->isActive())
        applyEndpoints();
    m_dateWindow->fetchAtStartup();
}

void HarvestSession::initiate()
{
    if (!m_harvest->isActive())
        applyEndpoints();
    m_dateWindow->initiate();
}

void HarvestSession::download()
{
    // A Download refused because one runs must not touch the lock or the
    // endpoints of the running one.
    if (m_harvest->isActive() || m_harvest->isRunning()) {
        m_harvest->download();
        return;
    }
    applyEndpoints();
    // A lock taken earlier through lockFolder outlasts this Download; only a lock taken here is
    // released here. When the lock cannot be had, the view gets the reason and the run is not
    // started.
    const bool heldBefore = m_lock.isLocked();
    QString error;
    if (!heldBefore && !m_lock.lock(m_programFolder, &error)) {
        m_harvestView.critical(error);
        return;
    }
    m_harvest->download();
    if (!heldBefore)
        m_lock.unlock();
}

bool HarvestSession::lockFolder(QString *error)
{
    return m_lock.lock(m_programFolder, error);
}

void HarvestSession::unlockFolder()
{
    m_lock.unlock();
}

void HarvestSession::watchStoredNames(std::optional<WatchList> list)
{
    // The observer set below reads m_watchHits through this, so the hits are filled before it is
    // installed, and it is removed when there is nothing to watch. Hits of the former list are
    // dropped either way.
    m_watchHits.reset();
    if (!list || list->terms().isEmpty()) {
        m_harvest->setStoredNameObserver({});
        return;
    }
    m_watchHits.emplace(std::move(*list));
    m_harvest->setStoredNameObserver(
        [this](const QString &name, const QString &day) { m_watchHits->check(name, day); });
}

void HarvestSession::archiveFinishedDaysTo(const QString &database, bool offThread,
                                           std::function<void(const ArchivedDay &)> told)
{
    if (database.trimmed().isEmpty()) {
        m_archiveDatabase.clear();
        archiveFinishedDays(nullptr, offThread, {});
        return;
    }
    // The same database keeps its archive (and its connection).
    std::shared_ptr<PostgresArchive> archive = m_archive && m_archiveDatabase == database
                                                   ? m_archive
                                                   : std::make_shared<PostgresArchive>(database);
    // Set only after the comparison above, which needs the former text. That comparison is exact,
    // so a mere difference in spacing makes a new archive.
    m_archiveDatabase = database;
    archiveFinishedDays(std::move(archive), offThread, std::move(told));
}

void HarvestSession::archiveFinishedDays(std::shared_ptr<PostgresArchive> archive, bool offThread,
                                         std::function<void(const ArchivedDay &)> told)
{
    // Days queued for the archive before finish there first.
    m_archiver.waitForDone();
    // Replaced only once the pool is idle, so no queued day is still using the former archive.
    m_archive = std::move(archive);
    if (!m_archive) {
        m_harvest->setDayFinishedObserver({});
        return;
    }
    // One thread keeps the days in order and keeps two tasks from using the same archive at once;
    // archiveDay reads the outcome back from the archive after the call, so calls must not
    // overlap.
    m_archiver.setMaxThreadCount(1);
    const auto archiveDay = [](PostgresArchive &into, const QString &day, const QString &path) {
        ArchivedDay result;
        result.day = day;
        result.archived = into.archiveDay(path, &result.added, &result.error);
        // The archive is asked about its server only after a failure, which lets the receiver tell
        // a server's trouble from a day that failed otherwise.
        result.serverFailed = !result.archived && into.serverFailed();
        result.leftOut = into.leftOutText();
        return result;
    };
    if (!offThread) {
        m_harvest->setDayFinishedObserver(
            [this, archiveDay, told](const QString &day, const QString &path) {
                // Runs inside the observer's call, so the run goes on only after the day is
                // archived and told.
                told(archiveDay(*m_archive, day, path));
            });
        return;
    }
    // A QObject of the caller's thread receives the results there.
    auto receiver = std::make_shared<QObject>();
    m_harvest->setDayFinishedObserver(
        [this, archiveDay, told, receiver](const QString &day, const QString &path) {
            // The task holds its own share of the archive and copies of day and path, whose
            // references end with the observer's call. The receiver is held weakly: once the
            // observer that owns it is gone, the result is not told.
            m_archiver.start([archive = m_archive, archiveDay, told, day, path,
                              weak = std::weak_ptr<QObject>(receiver)] {
                const ArchivedDay result = archiveDay(*archive, day, path);
                if (const std::shared_ptr<QObject> there = weak.lock())
                    QMetaObject::invokeMethod(
                        there.get(), [told, result] { told(result); }, Qt::QueuedConnection);
            });
        });
}

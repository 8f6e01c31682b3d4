#pragma once

// Session flow: a front end builds one HarvestSession with its two views and
// the endpoints resolved from the settings. The session owns the socket, the
// connection, the date-window commands and the harvest run, wires them once,
// and runs each Download under the program folder's lock. New endpoints
// (a changed setting) take effect from the next command that is not running.
// It also keeps the watch list's hits among the names a Download stores, and
// hands each finished day to the archive: at once for a headless run, one
// day at a time off the caller's thread for the window.

#include "connection/ServiceEndpoints.h"
#include "connection/Timings.h"
#include "output/FolderLock.h"
#include "query/WatchHits.h"

#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class ClientSocket;
class Connection;
class DateWindowCommands;
class DateWindowView;
class HarvestRun;
class HarvestView;
class PostgresArchive;

class HarvestSession
{
public:
    HarvestSession(HarvestView &harvestView, DateWindowView &dateWindowView, QString programFolder,
                   ServiceEndpoints endpoints, Timings timings, const MonotonicClock &clock);
    ~HarvestSession();
    HarvestSession(const HarvestSession &) = delete;
    HarvestSession &operator=(const HarvestSession &) = delete;

    ClientSocket &socket() { return *m_socket; }
    Connection &connection() { return *m_connection; }
    DateWindowCommands &dateWindow() { return *m_dateWindow; }
    HarvestRun &harvest() { return *m_harvest; }
    const HarvestRun &harvest() const { return *m_harvest; }
    const ServiceEndpoints &endpoints() const { return m_endpoints; }

    // Endpoints for the next command; a Download that runs keeps its own.
    void setEndpoints(const ServiceEndpoints &endpoints);
    // With seconds > 0, an exchange that has gone wrong for that long ends
    // the command (unattended runs); 0 retries for ever, as the window does.
    void setGiveUpAfterSeconds(int seconds);

    void fetchAtStartup();
    void initiate();
    // The Download, under the folder lock: a folder that another harvest
    // holds gets one message and nothing is written.
    void download();
    // Takes the folder lock for longer than one Download (a headless run
    // holds it from start to end).
    bool lockFolder(QString *error);
    void unlockFolder();

    // The watch list's hits among the names each Download stores from now
    // on; none: nothing is watched.
    void watchStoredNames(std::optional<WatchList> list);
    const WatchHits *watchHits() const { return m_watchHits ? &*m_watchHits : nullptr; }

    // What became of a finished day in the archive.
    struct ArchivedDay {
        QString day;
        qint64 added = 0;
        bool archived = false;
        QString error;
        bool serverFailed = false;
        QString leftOut; // names the archive's text cannot hold, told
    };
    // Each day a Download finishes goes to archive from now on (none: no
    // archive): at once, or with offThread one day at a time on a thread of
    // the session's, told to told on the caller's thread. The day database
    // stays as it is whatever the archive says.
    void archiveFinishedDays(std::shared_ptr<PostgresArchive> archive, bool offThread,
                             std::function<void(const ArchivedDay &)> told);
    // The same, to the archive database names (a libpq connection string or
    // postgresql:// URI), made here and kept while database stays the same;
    // an empty database archives nothing.
    void archiveFinishedDaysTo(const QString &database, bool offThread,
                               std::function<void(const ArchivedDay &)> told);

private:
    void applyEndpoints();

    HarvestView &m_harvestView;
    QString m_programFolder;
    ServiceEndpoints m_endpoints;
    std::unique_ptr<ClientSocket> m_socket;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<DateWindowCommands> m_dateWindow;
    std::unique_ptr<HarvestRun> m_harvest;
    FolderLock m_lock;
    std::optional<WatchHits> m_watchHits;
    // The archiver's one thread; it finishes what it has before the session
    // goes.
    QThreadPool m_archiver;
    std::shared_ptr<PostgresArchive> m_archive;
    QString m_archiveDatabase; // what m_archive was made for by archiveFinishedDaysTo
};

#pragma once

// Session flow: a front end builds one HarvestSession with its two views and
// the endpoints resolved from the settings. The session owns the socket, the
// connection, the date-window commands and the harvest run, wires them once,
// and runs each Download under the program folder's lock. New endpoints
// (a changed setting) take effect from the next command that is not running.

#include "connection/ServiceEndpoints.h"
#include "connection/Timings.h"
#include "output/FolderLock.h"

#include <QString>

#include <memory>

class ClientSocket;
class Connection;
class DateWindowCommands;
class DateWindowView;
class HarvestRun;
class HarvestView;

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
};

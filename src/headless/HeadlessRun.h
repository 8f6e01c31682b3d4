#pragma once

#include "HeadlessOptions.h"
#include "connection/ServiceEndpoints.h"
#include "connection/Timings.h"

#include <QString>

#include <memory>

class ClientSocket;
class Connection;
class HarvestRun;
class HeadlessHarvestView;
class QIODevice;
class QLockFile;

// What a headless harvest takes from its surroundings; tests shrink the
// timings and point the endpoints at servers of their own.
struct HeadlessEnvironment {
    QString defaultFolder; // the window's own program folder
    QString templatePath;  // copied into a --folder that has none
    ServiceEndpoints endpoints;
    Timings timings;
    std::shared_ptr<MonotonicClock> clock = std::make_shared<MonotonicClock>();
    bool terminal = false; // standard error is a terminal
};

// `tarnwick-harvest run`: the window's Download, with "Do not display"
// ticked, for servers and schedules.
class HeadlessRun
{
public:
    HeadlessRun(HeadlessRunOptions options, HeadlessEnvironment environment, QIODevice &err);
    ~HeadlessRun();
    HeadlessRun(const HeadlessRun &) = delete;
    HeadlessRun &operator=(const HeadlessRun &) = delete;

    // Runs the harvest; gives the exit status.
    int exec();

    // For a signal that arrives during the run: makes the day database whole
    // on its own file and lets go of the folder. Every stored name's text
    // line is already written, since lines go out at the end of each page.
    // Gives the exit status (128 + signal).
    int stopForSignal(int signal);

    static constexpr const char *kLockFileName = "tarnwick-harvest.lock";

private:
    bool prepareFolder();
    bool lockFolder();
    bool readDateWindow();
    bool filesThatWouldBeAskedAbout();
    void say(const QString &text);

    HeadlessRunOptions m_options;
    HeadlessEnvironment m_env;
    QIODevice &m_err;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<ClientSocket> m_socket;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<HeadlessHarvestView> m_view;
    std::unique_ptr<HarvestRun> m_run;
};

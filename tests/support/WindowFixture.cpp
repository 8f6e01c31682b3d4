/*
 * Builds windows that talk to a test's own local server. Both service hosts and the port are set
 * in testEnvironment; makeWindow replaces its idle end of the program with a counter and by
 * default stops the start-up timer, and windowForDay fills the pickers of such a window.
 */
#include "WindowFixture.h"
#include "session/HarvestSession.h"

#include "SampleSite.h"
#include "settings/SettingsFile.h"
#include "shell/PickList.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

WindowEnvironment testEnvironment(const QString &programFolder, quint16 port, Timings timings,
                                  std::shared_ptr<UserPrompts> prompts,
                                  std::shared_ptr<DesktopShell> shell)
{
    WindowEnvironment env;
    env.programFolder = programFolder;
    env.endpoints.dateWindowHost = QStringLiteral("127.0.0.1");
    env.endpoints.listingHost = QStringLiteral("127.0.0.1");
    env.endpoints.port = port;
    env.endpoints.keycode = QStringLiteral("TEST-KEY");
    env.endpoints.webAddress = QStringLiteral("http://www.tarnwick.example/");
    env.timings = timings;
    env.prompts = std::move(prompts);
    env.shell = std::move(shell);
    // This clock follows real time, so waits really last as long as timings says unless a test
    // puts another clock here before building its window.
    env.clock = std::make_shared<MonotonicClock>();
    env.endProgram = [] {};
    env.settings =
        std::make_shared<SettingsFile>(programFolder + QStringLiteral("/config/Tarnwick.conf"),
                                       ServiceEndpoints::fromBuildSettings());
    return env;
}

void duringFirstRequest(form1 &window, const QString &marker, std::function<void()> work)
{
    duringFirstRequest(window.session().connection(), marker, std::move(work));
}

std::unique_ptr<form1> WindowFixture::makeWindow(quint16 port, bool startupFetch)
{
    WindowEnvironment env = testEnvironment(programFolder(), port, timings, prompts, shell);
    // Has to be set before env is moved into the window; a test reads programEnds to see whether
    // the program would have ended.
    env.endProgram = [this] { ++programEnds; };
    auto window = std::make_unique<form1>(std::move(env));
    // A timer fires from the event loop, so stopping it before the window is returned holds the
    // fetch back.
    if (!startupFetch)
        child<QTimer>(*window, "Timer1")->stop();
    return window;
}

std::unique_ptr<form1> WindowFixture::windowForDay(quint16 port, const QString &day,
                                                   const QString &character)
{
    auto window = makeWindow(port);
    child<PickList>(*window, "Combo_ExpDate1")->addItem(day);
    child<PickList>(*window, "Combo_ExpDate2")->addItem(day);
    child<PickList>(*window, "Combo_Char")->setText(character);
    return window;
}

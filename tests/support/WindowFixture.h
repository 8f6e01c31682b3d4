#pragma once

#include "connection/ClientSocket.h"
#include "connection/Connection.h"
#include "harvest/HarvestRun.h"
#include "shell/form1.h"
#include "support/HarvestFixture.h"
#include "support/ScriptedServer.h"
#include "support/TestPrompts.h"

#include <functional>

#include <gtest/gtest.h>

#include <memory>

// A control of the window, found by its name as a person's tools find it.
template <class T> T *child(const QObject &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    if (!found)
        ADD_FAILURE() << "the window has no " << name;
    return found;
}

class RecordingShell : public DesktopShell
{
public:
    QStringList opened;
    bool canOpen = true;
    bool open(const QString &target) override
    {
        opened.append(target);
        return canOpen;
    }
};

// A real main window on the offscreen platform, with a program folder of its
// own, scripted message boxes, a recording shell and short timings.
class WindowFixture : public ProgramFolderFixture
{
protected:
    // The window talks to 127.0.0.1 at port. Its start-up fetch is held back
    // unless the test asks for it.
    std::unique_ptr<form1> makeWindow(quint16 port, bool startupFetch = false);
    // A window whose pickers hold one day and the start character, as after
    // Initiate.
    std::unique_ptr<form1> windowForDay(quint16 port, const QString &day, const QString &character);

    std::shared_ptr<TestPrompts> prompts = std::make_shared<TestPrompts>();
    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
    Timings timings{300, 15, 6};
    int programEnds = 0;
};

// A window environment for tests: both services on 127.0.0.1 at port, the
// given program folder and timings, scripted prompts and shell, and an end
// of the program that does nothing.
WindowEnvironment testEnvironment(const QString &programFolder, quint16 port, Timings timings,
                                  std::shared_ptr<UserPrompts> prompts,
                                  std::shared_ptr<DesktopShell> shell);

// Runs work from the event loop, inside the page wait, right after the first
// request that contains marker has been handed over for sending.
void duringFirstRequest(form1 &window, const QString &marker, std::function<void()> work);

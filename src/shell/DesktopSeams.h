#pragma once

// The platform facilities that would need a person: message boxes, the
// desktop shell, and ending the process. The window takes them in a
// WindowEnvironment so tests can answer and record them.

#include "UserPrompts.h"
#include "connection/ServiceEndpoints.h"
#include "connection/Timings.h"

#include <QString>

#include <functional>
#include <memory>

class DesktopShell
{
public:
    virtual ~DesktopShell() = default;
    // Opens a web address or a local folder with its default program; the
    // outcome is not reported.
    virtual void open(const QString &target) = 0;
};

class MessageBoxPrompts : public UserPrompts
{
public:
    void critical(const QString &text) override;
    void information(const QString &text) override;
    void warning(const QString &text) override;
    void plain(const QString &text) override;
    Answer askOkCancel(const QString &text) override;
    Answer askYesNo(const QString &text) override;
};

class QDesktopServicesShell : public DesktopShell
{
public:
    void open(const QString &target) override;
};

struct WindowEnvironment {
    QString programFolder;
    ServiceEndpoints endpoints;
    Timings timings;
    std::shared_ptr<UserPrompts> prompts;
    std::shared_ptr<DesktopShell> shell;
    std::shared_ptr<MonotonicClock> clock;
    // Ends the process at once; nothing of the program runs after it.
    std::function<void()> endProgram;

    // The real program: the executable's folder, the build settings and the
    // desktop's own facilities.
    static WindowEnvironment forProgram();
};

#pragma once

// The platform facilities that would need a person: message boxes, the
// desktop shell, and ending the process. The window takes them in a
// WindowEnvironment so tests can answer and record them.

#include "connection/ServiceEndpoints.h"
#include "connection/Timings.h"
#include "prompts/DesktopSeams.h"
#include "prompts/UserPrompts.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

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
    bool open(const QString &target) override;
};

class SettingsFile;

struct WindowEnvironment {
    QString programFolder;
    ServiceEndpoints endpoints;
    Timings timings;
    std::shared_ptr<UserPrompts> prompts;
    std::shared_ptr<DesktopShell> shell;
    std::shared_ptr<MonotonicClock> clock;
    std::shared_ptr<DesktopNotifier> notifier;
    // The process's one owner of the settings file; settingsErrors is what
    // could not be used of it at start (shown once).
    std::shared_ptr<SettingsFile> settings;
    QStringList settingsErrors;
    // Ends the process at once; nothing of the program runs after it.
    std::function<void()> endProgram;

    // The real program: the executable's folder, the settings file over the
    // build settings, and the desktop's own facilities.
    static WindowEnvironment forProgram();
};

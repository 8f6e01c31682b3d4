#pragma once

// The desktop's facilities beside the prompts: opening an address or a
// folder, and notifications. The windows take them as seams so that tests
// record what would have been opened or shown; the real ones live with the
// main window (shell/).

#include "UserPrompts.h"

#include <QString>

#include <functional>

class DesktopShell
{
public:
    virtual ~DesktopShell() = default;
    // Opens a web address or a local folder with its default program; false
    // when the desktop could not.
    virtual bool open(const QString &target) = 0;
};

// Opens target through shell; a desktop that cannot gets one message naming
// it, so the user can open it by hand.
inline void openOrTell(DesktopShell &shell, UserPrompts &prompts, const QString &target)
{
    if (!shell.open(target))
        prompts.critical(
            QStringLiteral("This desktop could not open %1; open it by hand.").arg(target));
}

// Desktop notifications (the freedesktop notification service); where none
// runs, a notification goes nowhere and nothing is said.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;
    // onClick, when given, runs when the user clicks the notification.
    virtual void notify(const QString &summary, const QString &body,
                        std::function<void()> onClick) = 0;
};

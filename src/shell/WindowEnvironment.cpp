/*
 * Puts the program's messages, questions and opening of folders or addresses on the real desktop,
 * and assembles the set of these facilities the main window works with. forProgram() makes the
 * settings owner first and takes the start-up problems and the endpoints from it, so the three
 * agree. The window then reaches the desktop through the interfaces, which a test can fill with
 * its own objects.
 */
#include "WindowEnvironment.h"

#include "DesktopNotifications.h"
#include "session/ProgramFolder.h"
#include "settings/SettingsFile.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace
{
QString caption()
{
    return QApplication::applicationName();
}
} // namespace

void MessageBoxPrompts::critical(const QString &text)
{
    QMessageBox::critical(nullptr, caption(), text);
}

void MessageBoxPrompts::information(const QString &text)
{
    QMessageBox::information(nullptr, caption(), text);
}

void MessageBoxPrompts::warning(const QString &text)
{
    QMessageBox::warning(nullptr, caption(), text);
}

void MessageBoxPrompts::plain(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, caption(), text, QMessageBox::Ok);
    box.exec();
}

UserPrompts::Answer MessageBoxPrompts::askOkCancel(const QString &text)
{
    // Anything but a press of OK counts as Cancel, so closing the box with Escape declines.
    return QMessageBox::question(nullptr, caption(), text, QMessageBox::Ok | QMessageBox::Cancel) ==
                   QMessageBox::Ok
               ? Answer::Ok
               : Answer::Cancel;
}

UserPrompts::Answer MessageBoxPrompts::askYesNo(const QString &text)
{
    return QMessageBox::question(nullptr, caption(), text, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes
               ? Answer::Yes
               : Answer::No;
}

bool QDesktopServicesShell::open(const QString &target)
{
    const QUrl url = QDir::isAbsolutePath(target) ? QUrl::fromLocalFile(target) : QUrl(target);
    return QDesktopServices::openUrl(url);
}

WindowEnvironment WindowEnvironment::forProgram()
{
    WindowEnvironment env;
    // A folder that cannot be laid out is reported by the first Download that
    // needs it, naming what is missing.
    QString error;
    env.programFolder = programFolderOfThisProgram(&error);
    // The constructor already reads the file, so problems() and the endpoints can be taken from it
    // below.
    env.settings = std::make_shared<SettingsFile>(Settings::defaultFilePath(),
                                                  ServiceEndpoints::fromBuildSettings());
    env.settingsErrors = env.settings->problems();
    env.endpoints = env.settings->settings().endpoints();
    env.notifier = std::make_shared<FreedesktopNotifier>();
    env.prompts = std::make_shared<MessageBoxPrompts>();
    env.shell = std::make_shared<QDesktopServicesShell>();
    env.clock = std::make_shared<MonotonicClock>();
    // _exit runs no destructors and no exit handlers, nor does it write out stdio buffers, hence
    // the fflush before it.
    env.endProgram = [] {
        // Everything stored is already committed or closed; the process goes
        // at once, also from inside a waiting command.
        std::fflush(nullptr);
        ::_exit(0);
    };
    return env;
}

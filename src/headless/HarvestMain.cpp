// tarnwick-harvest: the commands of the command table (HeadlessCommand.cpp)
// without a window, one command a run.

#include "HeadlessCommand.h"
#include "StopAwareOutput.h"
#include "StopSignals.h"
#include "requests/ProgramVersion.h"
#include "session/ProgramFolder.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // First of all, before any thread starts: every thread inherits the
    // blocked stop signals.
    const StopSignals stop;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QCoreApplication::setApplicationVersion(kProgramVersion);

    StopAwareOutput out(STDOUT_FILENO, stop.descriptor());
    StopAwareOutput err(STDERR_FILENO, stop.descriptor());

    HeadlessEnvironment environment;
    QString folderError;
    environment.defaultFolder = programFolderOfThisProgram(&folderError);
    environment.templatePath = templateOfThisProgram();
    environment.endpoints = ServiceEndpoints::fromBuildSettings();
    environment.settingsFile = Settings::defaultFilePath();
    environment.terminal = isatty(STDERR_FILENO) != 0;
    environment.stop = &stop;

    const QStringList arguments = QCoreApplication::arguments();
    const std::unique_ptr<HeadlessCommand> command = commandNamed(arguments.value(1), environment);
    const std::optional<Printed> printed =
        command ? command->parse(arguments) : programLevel(arguments);
    if (printed) {
        (printed->toStandardError ? err : out).write(printed->text.toUtf8());
        return printed->exitStatus;
    }

    // In an event loop (the run, a check of the service) a stop is taken at
    // once, and the command puts away what it must; a command working
    // through a list sees it at its next wait.
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (stop.descriptor() >= 0) {
        stopNotifier = std::make_unique<QSocketNotifier>(stop.descriptor(), QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, [&] {
            const int status = command->stopForSignal(stop.signal());
            std::fflush(nullptr);
            // The command is inside a wait: end at once, as the window's
            // Exit does.
            ::_exit(status);
        });
    }
    const int status = command->execute(out, err);
    // A command that ended because of a stop ends with its status, whatever
    // it made of the interrupted work.
    if (stop.signal() == 0 || status >= 128)
        return status;
    say(err, QStringLiteral("stopped by signal %1.").arg(stop.signal()));
    return StopSignals::exitStatus(stop.signal());
}

// tarnwick-harvest: the harvest and the export without a window.

#include "HeadlessExport.h"
#include "HeadlessOptions.h"
#include "HeadlessRun.h"
#include "HeadlessSettings.h"
#include "output/ProgramFolder.h"
#include "requests/ProgramVersion.h"
#include "settings/Settings.h"

#include "StopAwareOutput.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <functional>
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

    // What a stop puts away before the program ends: by default nothing.
    std::function<int(int)> putAway = [](int signal) { return StopSignals::exitStatus(signal); };
    // In an event loop (the run, a check of the service) the stop is taken
    // at once; a command working through a list sees it at its next wait.
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (stop.descriptor() >= 0) {
        stopNotifier = std::make_unique<QSocketNotifier>(stop.descriptor(), QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, [&] {
            const int status = putAway(stop.signal());
            std::fflush(nullptr);
            // The command is inside a wait: end at once, as the window's
            // Exit does.
            ::_exit(status);
        });
    }
    // A synchronous command that ended because of a stop ends with its
    // status, whatever it made of the interrupted work.
    const auto ended = [&](int status) {
        if (stop.signal() == 0)
            return status;
        err.write(QStringLiteral("tarnwick-harvest: stopped by signal %1.\n")
                      .arg(stop.signal())
                      .toUtf8());
        return StopSignals::exitStatus(stop.signal());
    };

    const HeadlessCommand command = parseHeadlessCommand(QCoreApplication::arguments());
    switch (command.kind) {
    case HeadlessCommand::Kind::Done:
        (command.toStandardError ? err : out).write(command.output.toUtf8());
        return command.exitStatus;
    case HeadlessCommand::Kind::Export:
        return ended(runHeadlessExport(command.exportOptions, out, err, stop.descriptor()));
    case HeadlessCommand::Kind::Watch:
        return ended(runHeadlessWatch(command.watch, Settings::defaultFilePath(), out, err,
                                      stop.descriptor()));
    case HeadlessCommand::Kind::Archive:
        return ended(runHeadlessArchive(command.archive, Settings::defaultFilePath(), err,
                                        stop.descriptor()));
    case HeadlessCommand::Kind::Settings:
        return ended(runHeadlessSettings(command.settings, ServiceEndpoints::fromBuildSettings(),
                                         Settings::defaultFilePath(), out, err));
    case HeadlessCommand::Kind::Run:
        break;
    }

    HeadlessEnvironment environment;
    QString folderError;
    environment.defaultFolder = programFolderOfThisProgram(&folderError);
    environment.templatePath = templateOfThisProgram();
    environment.endpoints = ServiceEndpoints::fromBuildSettings();
    environment.settingsFile = Settings::defaultFilePath();
    environment.terminal = isatty(STDERR_FILENO) != 0;
    environment.stop = &stop;
    HeadlessRun run(command.run, environment, err);
    run.setOutput(out);
    putAway = [&run](int signal) { return run.stopForSignal(signal); };
    return run.exec();
}

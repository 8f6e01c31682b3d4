// tarnwick-harvest: the harvest and the export without a window.

#include "HeadlessExport.h"
#include "HeadlessOptions.h"
#include "HeadlessRun.h"
#include "HeadlessSettings.h"
#include "output/ProgramFolder.h"
#include "requests/ProgramVersion.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/signalfd.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // SIGINT and SIGTERM arrive through a descriptor that the event loop
    // watches, so a stop is handled inside a wait like any other event. They
    // are blocked before any thread starts, so every thread inherits that.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalDescriptor = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QCoreApplication::setApplicationVersion(kProgramVersion);

    QFile out;
    QFile err;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);

    const HeadlessCommand command = parseHeadlessCommand(QCoreApplication::arguments());
    switch (command.kind) {
    case HeadlessCommand::Kind::Done:
        (command.toStandardError ? err : out).write(command.output.toUtf8());
        return command.exitStatus;
    case HeadlessCommand::Kind::Export: {
        QFile bufferedOut;
        bufferedOut.open(stdout, QIODevice::WriteOnly);
        const int status = runHeadlessExport(command.exportOptions, bufferedOut, err);
        if (!bufferedOut.flush() && status == 0) {
            err.write("tarnwick-harvest: The output could not be written.\n");
            return 1;
        }
        return status;
    }
    case HeadlessCommand::Kind::Watch: {
        QFile bufferedOut;
        bufferedOut.open(stdout, QIODevice::WriteOnly);
        const int status =
            runHeadlessWatch(command.watch, Settings::defaultFilePath(), bufferedOut, err);
        if (!bufferedOut.flush() && status != 2) {
            err.write("tarnwick-harvest: The output could not be written.\n");
            return 2;
        }
        return status;
    }
    case HeadlessCommand::Kind::Archive:
        return runHeadlessArchive(command.archive, Settings::defaultFilePath(), err);
    case HeadlessCommand::Kind::Settings:
        return runHeadlessSettings(command.settings, ServiceEndpoints::fromBuildSettings(),
                                   Settings::defaultFilePath(), out, err);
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
    HeadlessRun run(command.run, environment, err);
    run.setOutput(out);

    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (signalDescriptor >= 0) {
        stopNotifier = std::make_unique<QSocketNotifier>(signalDescriptor, QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, [&run, signalDescriptor] {
            signalfd_siginfo info{};
            if (read(signalDescriptor, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
                return;
            const int status = run.stopForSignal(static_cast<int>(info.ssi_signo));
            std::fflush(nullptr);
            // The run is inside a wait: end at once, as the window's Exit does.
            ::_exit(status);
        });
    } else {
        // Without the descriptor the signals keep their usual effect.
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    }
    return run.exec();
}

#include "HeadlessCommand.h"

#include "ArchiveCommand.h"
#include "ExportCommand.h"
#include "RunCommand.h"
#include "SettingsCommand.h"
#include "StatusCommand.h"
#include "StopSignals.h"
#include "WatchCommand.h"
#include "requests/ProgramVersion.h"
#include "settings/Settings.h"
#include "text/VisibleText.h"

#include <QCommandLineParser>
#include <QIODevice>

namespace
{
const QString kProgram = QStringLiteral("tarnwick-harvest");
const QString kUsage =
    QStringLiteral("Usage: tarnwick-harvest run [options]\n"
                   "       tarnwick-harvest export FILE.mdb... [options]\n"
                   "       tarnwick-harvest watch FILE.mdb... [--terms FILE] [options]\n"
                   "       tarnwick-harvest archive FILE.mdb... [--db URI] [options]\n"
                   "       tarnwick-harvest status NAME... [options]\n"
                   "       tarnwick-harvest settings [--settings FILE]\n"
                   "       tarnwick-harvest --help | --version\n"
                   "\n"
                   "Commands:\n"
                   "  run       harvest pending-delete names without a window\n"
                   "  export    write the records of day databases to standard output\n"
                   "  watch     the names of day databases that hit the watch list\n"
                   "  archive   add the names of day databases to a PostgreSQL archive\n"
                   "  status    each name's registration status over RDAP, and its fate\n"
                   "  settings  show each effective setting and where it comes from\n"
                   "\n"
                   "'tarnwick-harvest COMMAND --help' lists a command's options.\n");

Printed usageErrorOf(const QString &message, const QString &command)
{
    const QString help =
        command.isEmpty()
            ? QString(kProgram + QStringLiteral(" --help"))
            : QString(kProgram + QLatin1Char(' ') + command + QStringLiteral(" --help"));
    return {kProgram + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + help +
                QStringLiteral("'.\n"),
            true, ExitStatus::usage};
}
} // namespace

int HeadlessEnvironment::stopDescriptor() const
{
    return stop ? stop->descriptor() : -1;
}

int HeadlessCommand::stopForSignal(int signal)
{
    return StopSignals::exitStatus(signal);
}

Printed HeadlessCommand::usageError(const QString &message) const
{
    return usageErrorOf(message, name());
}

Printed HeadlessCommand::help(QCommandLineParser &parser, const QString &synopsis) const
{
    const QString text = parser.helpText();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return {QStringLiteral("Usage: ") + kProgram + QLatin1Char(' ') + name() + QLatin1Char(' ') +
                synopsis + text.mid(end),
            false, ExitStatus::ok};
}

const QCommandLineOption &HeadlessCommand::settingsFileOption()
{
    static const QCommandLineOption option(
        QStringLiteral("settings"),
        QStringLiteral("Read this settings file instead of the user's own."),
        QStringLiteral("FILE"));
    return option;
}

std::optional<Settings> HeadlessCommand::readSettings(const QString &namedFile,
                                                      QIODevice &err) const
{
    Settings settings((ServiceEndpoints()));
    settings.setOnBadValue(Settings::OnBadValue::Stop);
    QStringList errors;
    QStringList warnings;
    settings.loadChosen(namedFile, m_env.settingsFile, &errors, &warnings);
    for (const QString &problem : warnings + errors)
        say(err, problem);
    if (!errors.isEmpty())
        return std::nullopt;
    return settings;
}

std::optional<QString> HeadlessCommand::settingValue(const QString &key, const QString &namedFile,
                                                     QIODevice &err) const
{
    const std::optional<Settings> settings = readSettings(namedFile, err);
    if (!settings)
        return std::nullopt;
    return settings->value(key);
}

std::unique_ptr<HeadlessCommand> commandNamed(const QString &name,
                                              const HeadlessEnvironment &environment)
{
    if (name == QStringLiteral("run"))
        return std::make_unique<RunCommand>(environment);
    if (name == QStringLiteral("export"))
        return std::make_unique<ExportCommand>(environment);
    if (name == QStringLiteral("watch"))
        return std::make_unique<WatchCommand>(environment);
    if (name == QStringLiteral("archive"))
        return std::make_unique<ArchiveCommand>(environment);
    if (name == QStringLiteral("settings"))
        return std::make_unique<SettingsCommand>(environment);
    if (name == QStringLiteral("status"))
        return std::make_unique<StatusCommand>(environment);
    return nullptr;
}

Printed programLevel(const QStringList &arguments)
{
    const QString command = arguments.size() > 1 ? arguments.at(1) : QString();
    if (command == QStringLiteral("--help") || command == QStringLiteral("-h") ||
        command == QStringLiteral("help"))
        return {kUsage, false, ExitStatus::ok};
    if (command == QStringLiteral("--version") || command == QStringLiteral("-v"))
        return {kProgram + QLatin1Char(' ') + kProgramVersion + QLatin1Char('\n'), false,
                ExitStatus::ok};
    if (command.isEmpty())
        return {kUsage, true, ExitStatus::usage};
    return usageErrorOf(QStringLiteral("unknown command '%1'.").arg(command), QString());
}

std::optional<int> wholeNumber(const QString &text, int lowest, int highest)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

void say(QIODevice &err, const QString &text)
{
    err.write((kProgram + QStringLiteral(": ") + visibleLines(text) + QLatin1Char('\n')).toUtf8());
}

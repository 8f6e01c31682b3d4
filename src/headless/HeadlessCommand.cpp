/*
 * Holds what the commands have in common: the table that finds them, the texts the program prints
 * about itself, and the reading of settings. One table serves both the lookup by name and the
 * usage text, so the two cannot drift apart. Usage, help and version come back as a Printed for
 * main to write and exit with, while problems met on the way go straight to standard error through
 * say.
 */
#include "HeadlessCommand.h"

#include "ArchiveCommand.h"
#include "ExportCommand.h"
#include "RunCommand.h"
#include "ServeCommand.h"
#include "SettingsCommand.h"
#include "StatusCommand.h"
#include "StopSignals.h"
#include "WatchCommand.h"
#include "ZoneCommand.h"
#include "requests/ProgramVersion.h"
#include "settings/Settings.h"
#include "text/VisibleText.h"

#include <QCommandLineParser>
#include <QIODevice>

namespace
{
// Fixed here rather than taken from the command line, so messages read the same however the
// program was started.
const QString kProgram = QStringLiteral("tarnwick-harvest");
// The commands: each once, with its synopsis and what it does, for the
// program's usage and for finding it by its name.
template <class Command>
std::unique_ptr<HeadlessCommand> make(const HeadlessEnvironment &environment)
{
    // Gives every command class the same plain function signature, so that a table row can hold a
    // pointer to it.
    return std::make_unique<Command>(environment);
}

struct CommandEntry {
    // Compared whole and with case by commandNamed. It should equal the class's own name(),
    // because usage errors send the user to "name() --help".
    const char *name;
    // Printed right after the program's name, so it starts with the command's name.
    const char *synopsis;
    const char *summary;
    // Builds the command only when its row is chosen; listing the usage creates none.
    std::unique_ptr<HeadlessCommand> (*make)(const HeadlessEnvironment &);
};

// The order of the rows is the order of the usage text.
const CommandEntry kCommands[] = {
    {"run", "run [options]", "harvest pending-delete names without a window", &make<RunCommand>},
    {"export", "export FILE.mdb... [options]",
     "write the records of day databases to standard output", &make<ExportCommand>},
    {"watch", "watch FILE.mdb... [--terms FILE] [options]",
     "the names of day databases that hit the watch list", &make<WatchCommand>},
    {"archive", "archive FILE.mdb... [--db URI] [options]",
     "add the names of day databases to a PostgreSQL archive", &make<ArchiveCommand>},
    {"status", "status NAME... [options]",
     "each name's registration status over RDAP, and its fate", &make<StatusCommand>},
    {"serve", "serve [--listen HOST:PORT] [--folder DIR | --db URI]",
     "serve the desk: a web page and JSON API over the days", &make<ServeCommand>},
    {"zone", "zone import FILE --tld TLD [--day DAY] [--folder DIR]",
     "keep a TLD's zone of a day and what it gained and lost", &make<ZoneCommand>},
    {"settings", "settings [--settings FILE]",
     "show each effective setting and where it comes from", &make<SettingsCommand>},
};

QString usageText()
{
    QString text;
    // An empty text marks the first line, which gets "Usage: "; the later ones get seven blanks,
    // the same width, so the synopses line up.
    for (const CommandEntry &command : kCommands)
        text += (text.isEmpty() ? QStringLiteral("Usage: ") : QStringLiteral("       ")) +
                kProgram + QLatin1Char(' ') + QLatin1String(command.synopsis) + QLatin1Char('\n');
    text +=
        QStringLiteral("       ") + kProgram + QStringLiteral(" --help | --version\n\nCommands:\n");
    // The width of -10 pads on the right: "run" gets seven blanks after it. A name of ten letters
    // or more would touch its summary.
    for (const CommandEntry &command : kCommands)
        text += QStringLiteral("  %1%2\n")
                    .arg(QLatin1String(command.name), -10)
                    .arg(QLatin1String(command.summary));
    return text + QStringLiteral("\n'") + kProgram +
           QStringLiteral(" COMMAND --help' lists a command's options.\n");
}

Printed usageErrorOf(const QString &message, const QString &command)
{
    // An empty command points to the program's own help. Both branches are made a QString so that
    // the conditional has one type even where joining with + yields a builder object.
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

// Puts nothing away. Main ends the process with _exit right after this call, so destructors do not
// run; a command with work to save must override this and save it here.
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
    // The parser's help opens with a usage line of its own. The text is cut at the first line end,
    // which is kept, and the new line with the synopsis takes its place.
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return {QStringLiteral("Usage: ") + kProgram + QLatin1Char(' ') + name() + QLatin1Char(' ') +
                synopsis + text.mid(end),
            false, ExitStatus::ok};
}

const QCommandLineOption &HeadlessCommand::settingsFileOption()
{
    // Built at the first call and kept until the program ends, so the reference stays good for
    // every command that holds it.
    static const QCommandLineOption option(
        QStringLiteral("settings"),
        QStringLiteral("Read this settings file instead of the user's own."),
        QStringLiteral("FILE"));
    return option;
}

Settings loadSettings(const HeadlessEnvironment &environment, const QString &namedFile,
                      bool stopOnBadValue, QStringList *errors, QStringList *warnings)
{
    Settings settings(environment.endpoints);
    // Set before the load, since it governs how the load treats a bad value.
    if (stopOnBadValue)
        settings.setOnBadValue(Settings::OnBadValue::Stop);
    settings.loadChosen(namedFile, environment.settingsFile, errors, warnings);
    return settings;
}

std::optional<Settings> HeadlessCommand::readSettings(const QString &namedFile,
                                                      QIODevice &err) const
{
    QStringList errors;
    QStringList warnings;
    Settings settings = loadSettings(m_env, namedFile, true, &errors, &warnings);
    // Warnings come first, then errors, and both are said before the errors decide the result.
    for (const QString &problem : warnings + errors)
        say(err, problem);
    if (!errors.isEmpty())
        return std::nullopt;
    return settings;
}

std::optional<QString> HeadlessCommand::settingValue(const QString &key, const QString &namedFile,
                                                     QIODevice &err) const
{
    // Reads the whole file for one value, so an error anywhere in it gives nothing, even if this
    // key is sound. Each call reads and says the warnings again; for several values, call
    // readSettings once.
    const std::optional<Settings> settings = readSettings(namedFile, err);
    if (!settings)
        return std::nullopt;
    return settings->value(key);
}

std::unique_ptr<HeadlessCommand> commandNamed(const QString &name,
                                              const HeadlessEnvironment &environment)
{
    // No row has an empty name or one that starts with a dash, so a bare command line and --help
    // both end in null, and main turns to programLevel.
    for (const CommandEntry &command : kCommands)
        if (name == QLatin1String(command.name))
            return command.make(environment);
    return nullptr;
}

Printed programLevel(const QStringList &arguments)
{
    const QString command = arguments.size() > 1 ? arguments.at(1) : QString();
    if (command == QStringLiteral("--help") || command == QStringLiteral("-h") ||
        command == QStringLiteral("help"))
        return {usageText(), false, ExitStatus::ok};
    if (command == QStringLiteral("--version") || command == QStringLiteral("-v"))
        return {kProgram + QLatin1Char(' ') + kProgramVersion + QLatin1Char('\n'), false,
                ExitStatus::ok};
    // The same usage as --help, but on standard error with status 2, because nothing was asked
    // for.
    if (command.isEmpty())
        return {usageText(), true, ExitStatus::usage};
    // The empty second argument makes the hint name the program's help, as an unknown command has
    // none.
    return usageErrorOf(QStringLiteral("unknown command '%1'.").arg(command), QString());
}

// Both bounds are allowed. Text that is empty, has letters in it or exceeds an int fails the
// conversion and gives nothing, just as a number out of range does: with 1 to 100000, "7" gives 7
// and "0" gives nothing.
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
    // The message goes through visibleLines first; the prefix and the line end are added outside
    // it, once for the whole text, and everything is handed over in a single write.
    err.write((kProgram + QStringLiteral(": ") + visibleLines(text) + QLatin1Char('\n')).toUtf8());
}

#include "HeadlessOptions.h"

#include "requests/DayText.h"
#include "requests/ProgramVersion.h"
#include "settings/Settings.h"

#include <QCommandLineParser>

namespace
{

const QString kProgram = QStringLiteral("tarnwick-harvest");
const QString kUsage =
    QStringLiteral("Usage: tarnwick-harvest run [options]\n"
                   "       tarnwick-harvest export FILE.mdb... [options]\n"
                   "       tarnwick-harvest settings [--settings FILE]\n"
                   "       tarnwick-harvest --help | --version\n"
                   "\n"
                   "Commands:\n"
                   "  run       harvest pending-delete names without a window\n"
                   "  export    write the records of day databases to standard output\n"
                   "  settings  show each effective setting and where it comes from\n"
                   "\n"
                   "'tarnwick-harvest COMMAND --help' lists a command's options.\n");

HeadlessCommand done(QString output, int status, bool toStandardError)
{
    HeadlessCommand command;
    command.output = std::move(output);
    command.exitStatus = status;
    command.toStandardError = toStandardError;
    return command;
}

HeadlessCommand usageError(const QString &message, const QString &command = QString())
{
    const QString help =
        command.isEmpty()
            ? QString(kProgram + QStringLiteral(" --help"))
            : QString(kProgram + QLatin1Char(' ') + command + QStringLiteral(" --help"));
    return done(kProgram + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + help +
                    QStringLiteral("'.\n"),
                ExitStatus::usage, true);
}

// Help that names the program, not the path it was started by.
QString helpOf(QCommandLineParser &parser, const QString &command, const QString &synopsis)
{
    QString text = parser.helpText();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Usage: ") + kProgram + QLatin1Char(' ') + command + QLatin1Char(' ') +
           synopsis + text.mid(end);
}

std::optional<int> wholeNumber(const QString &text, int lowest, int highest)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

HeadlessCommand parseRun(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Harvests the days from --from to --to (or the date-window service's whole window) "
        "exactly as the window's Download does with \"Do not display\" ticked.\n"
        "Exit status: 0 when the whole range was harvested, 1 when the run was refused or "
        "ended early, 2 for a bad option or setting, 3 when no connection stood for the "
        "give-up time, 4 when it finished but some series of pages ended early, 130 or 143 "
        "after SIGINT or SIGTERM."));
    parser.addHelpOption();
    const QCommandLineOption folder(QStringLiteral("folder"),
                                    QStringLiteral("The program folder (domain/db, domain/txt, "
                                                   "DomainB)."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption from(QStringLiteral("from"),
                                  QStringLiteral("First day, yyyy-mm-dd (with --to)."),
                                  QStringLiteral("DAY"));
    const QCommandLineOption to(QStringLiteral("to"),
                                QStringLiteral("Last day, yyyy-mm-dd (with --from)."),
                                QStringLiteral("DAY"));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("The first day's starting character (A)."),
                                   QStringLiteral("CHAR"));
    const QCommandLineOption text(QStringLiteral("text"),
                                  QStringLiteral("Also write the domain text files."));
    const QCommandLineOption yes(QStringList{QStringLiteral("y"), QStringLiteral("yes")},
                                 QStringLiteral("Add to existing day databases and delete "
                                                "existing text files without asking."));
    const QCommandLineOption dateHost(QStringLiteral("date-window-host"),
                                      QStringLiteral("Host of the date-window service."),
                                      QStringLiteral("HOST"));
    const QCommandLineOption listingHost(QStringLiteral("listing-host"),
                                         QStringLiteral("Host of the listing site."),
                                         QStringLiteral("HOST"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("TCP port of both services."),
                                  QStringLiteral("PORT"));
    const QCommandLineOption keycode(QStringLiteral("keycode"),
                                     QStringLiteral("Product key sent to the date-window "
                                                    "service."),
                                     QStringLiteral("KEY"));
    const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("No progress output."));
    const QCommandLineOption settingsFile(QStringLiteral("settings"),
                                          QStringLiteral("Read this settings file instead of "
                                                         "the user's own."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption giveUp(
        QStringLiteral("give-up-after"),
        QStringLiteral("End with status 3 when no exchange has gone well for this long (600; "
                       "0 retries for ever)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption newDaysOnly(
        QStringLiteral("new-days-only"),
        QStringLiteral("Harvest only the days that have no day database yet."));
    const QCommandLineOption summaryJson(
        QStringLiteral("summary-json"),
        QStringLiteral("Write the run's summary as one JSON object to FILE."),
        QStringLiteral("FILE"));
    parser.addOptions({folder, from, to, start, text, yes, dateHost, listingHost, port, keycode,
                       quiet, settingsFile, giveUp, newDaysOnly, summaryJson});
    parser.addPositionalArgument(QStringLiteral("run"), QStringLiteral("Harvest."));
    const QString command = QStringLiteral("run");
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), command);
    if (parser.isSet(QStringLiteral("help")))
        return done(helpOf(parser, command, QStringLiteral("[options]")), 0, false);
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("run takes no file names."), command);

    HeadlessCommand result;
    result.kind = HeadlessCommand::Kind::Run;
    HeadlessRunOptions &options = result.run;
    options.folder = parser.value(folder);
    if (parser.isSet(from) != parser.isSet(to))
        return usageError(QStringLiteral("--from and --to go together."), command);
    options.firstDay = parser.value(from);
    options.lastDay = parser.value(to);
    for (const QString &day : {options.firstDay, options.lastDay}) {
        if (parser.isSet(from) && !isDayText(day))
            return usageError(QStringLiteral("%1 is not a day written yyyy-mm-dd.").arg(day),
                              command);
    }
    if (parser.isSet(start)) {
        const QString c = parser.value(start).trimmed();
        const auto ascii = [](QChar ch) {
            const char16_t u = ch.toLower().unicode();
            return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
        };
        if (c.size() != 1 || !ascii(c.at(0)))
            return usageError(QStringLiteral("--start takes one letter or digit (A to Z, 0 to "
                                             "9)."),
                              command);
        options.startCharacter = c;
    }
    options.text = parser.isSet(text);
    options.yes = parser.isSet(yes);
    options.quiet = parser.isSet(quiet);
    options.newDaysOnly = parser.isSet(newDaysOnly);
    options.settingsFile = parser.value(settingsFile);
    options.summaryJson = parser.value(summaryJson);
    if (options.newDaysOnly && parser.isSet(from))
        return usageError(QStringLiteral("--new-days-only takes the date-window service's "
                                         "days; it goes without --from and --to."),
                          command);
    if (parser.isSet(giveUp)) {
        const std::optional<int> seconds = wholeNumber(parser.value(giveUp), 0, 1 << 24);
        if (!seconds)
            return usageError(QStringLiteral("--give-up-after takes a whole number of seconds."),
                              command);
        options.giveUpAfterSeconds = *seconds;
    }
    const std::pair<const QCommandLineOption *, QString> settingOptions[] = {
        {&dateHost, Settings::dateWindowHost},
        {&listingHost, Settings::listingHost},
        {&port, Settings::port},
        {&keycode, Settings::keycode},
    };
    for (const auto &[option, key] : settingOptions) {
        if (!parser.isSet(*option))
            continue;
        const QString value = parser.value(*option);
        const QString reason = Settings::check(key, value);
        if (!reason.isEmpty())
            return usageError(QStringLiteral("--%1: %2.").arg(option->names().constLast(), reason),
                              command);
        options.settings.insert(key, value);
    }
    return result;
}

HeadlessCommand parseExport(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes the records of day databases to standard output. Length and the "
                       "character rules apply to the name without its top-level domain. Each "
                       "file is opened read-only and never changed.\n"
                       "Exit status: 0, or 1 when a file is missing or no day database."));
    parser.addHelpOption();
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("csv (name,day), jsonl or txt (names)."),
                                    QStringLiteral("FORMAT"), QStringLiteral("csv"));
    const QCommandLineOption minLength(QStringLiteral("min-length"),
                                       QStringLiteral("Shortest name kept."), QStringLiteral("N"));
    const QCommandLineOption maxLength(QStringLiteral("max-length"),
                                       QStringLiteral("Longest name kept."), QStringLiteral("N"));
    const QCommandLineOption tld(QStringLiteral("tld"),
                                 QStringLiteral("Keep names whose last label is listed."),
                                 QStringLiteral("com,net,..."));
    const QCommandLineOption noDigits(QStringLiteral("no-digits"),
                                      QStringLiteral("Drop names with digits."));
    const QCommandLineOption noHyphens(QStringLiteral("no-hyphens"),
                                       QStringLiteral("Drop names with hyphens."));
    const QCommandLineOption unique(QStringLiteral("unique"),
                                    QStringLiteral("Keep the first of equal names."));
    parser.addOptions({format, minLength, maxLength, tld, noDigits, noHyphens, unique});
    parser.addPositionalArgument(QStringLiteral("export"), QStringLiteral("Export."));
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Day databases."),
                                 QStringLiteral("FILE.mdb..."));
    const QString exportCommand = QStringLiteral("export");
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), exportCommand);
    if (parser.isSet(QStringLiteral("help")))
        return done(helpOf(parser, exportCommand, QStringLiteral("FILE.mdb... [options]")), 0,
                    false);

    HeadlessCommand command;
    command.kind = HeadlessCommand::Kind::Export;
    HeadlessExportOptions &options = command.exportOptions;
    options.files = parser.positionalArguments().mid(1);
    if (options.files.isEmpty())
        return usageError(QStringLiteral("export needs at least one day database."), exportCommand);
    const QString formatName = parser.value(format);
    if (formatName == QStringLiteral("csv"))
        options.format = ExportFormat::Csv;
    else if (formatName == QStringLiteral("jsonl"))
        options.format = ExportFormat::JsonLines;
    else if (formatName == QStringLiteral("txt"))
        options.format = ExportFormat::Text;
    else
        return usageError(QStringLiteral("--format takes csv, jsonl or txt."), exportCommand);
    for (const auto &[option, target] : {std::pair{&minLength, &options.filter.minLength},
                                         std::pair{&maxLength, &options.filter.maxLength}}) {
        if (!parser.isSet(*option))
            continue;
        const std::optional<int> value = wholeNumber(parser.value(*option), 0, 1 << 20);
        if (!value)
            return usageError(
                QStringLiteral("--%1 takes a whole number.").arg(option->names().constFirst()),
                exportCommand);
        *target = *value;
    }
    if (parser.isSet(tld)) {
        for (const QString &raw : parser.value(tld).split(QLatin1Char(','))) {
            QString label = raw.trimmed().toLower();
            if (label.startsWith(QLatin1Char('.')))
                label.remove(0, 1);
            if (!label.isEmpty())
                options.filter.tlds.append(label);
        }
    }
    options.filter.noDigits = parser.isSet(noDigits);
    options.filter.noHyphens = parser.isSet(noHyphens);
    options.filter.unique = parser.isSet(unique);
    return command;
}

HeadlessCommand parseSettings(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows each effective setting and its source: option, file or build. The keycode "
        "shows only its last 4 characters."));
    parser.addHelpOption();
    const QCommandLineOption settingsFile(QStringLiteral("settings"),
                                          QStringLiteral("Read this settings file instead of "
                                                         "the user's own."),
                                          QStringLiteral("FILE"));
    parser.addOption(settingsFile);
    parser.addPositionalArgument(QStringLiteral("settings"), QStringLiteral("Settings."));
    const QString command = QStringLiteral("settings");
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), command);
    if (parser.isSet(QStringLiteral("help")))
        return done(helpOf(parser, command, QStringLiteral("[--settings FILE]")), 0, false);
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("settings takes no other words."), command);
    HeadlessCommand result;
    result.kind = HeadlessCommand::Kind::Settings;
    result.settings.settingsFile = parser.value(settingsFile);
    return result;
}

} // namespace

HeadlessCommand parseHeadlessCommand(const QStringList &arguments)
{
    const QString command = arguments.size() > 1 ? arguments.at(1) : QString();
    if (command == QStringLiteral("run"))
        return parseRun(arguments);
    if (command == QStringLiteral("export"))
        return parseExport(arguments);
    if (command == QStringLiteral("settings"))
        return parseSettings(arguments);
    if (command == QStringLiteral("--help") || command == QStringLiteral("-h") ||
        command == QStringLiteral("help"))
        return done(kUsage, 0, false);
    if (command == QStringLiteral("--version") || command == QStringLiteral("-v"))
        return done(QStringLiteral("tarnwick-harvest ") + kProgramVersion + QLatin1Char('\n'), 0,
                    false);
    if (command.isEmpty())
        return done(kUsage, ExitStatus::usage, true);
    return usageError(QStringLiteral("unknown command '%1'.").arg(command));
}

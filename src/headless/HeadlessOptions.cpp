#include "HeadlessOptions.h"

#include "requests/DayText.h"
#include "requests/ProgramVersion.h"

#include <QCommandLineParser>

namespace
{

const QString kUsage = QStringLiteral(
    "Usage: tarnwick-harvest run [options]\n"
    "       tarnwick-harvest export FILE.mdb... [options]\n"
    "       tarnwick-harvest --help | --version\n"
    "\n"
    "Commands:\n"
    "  run     harvest pending-delete names without a window\n"
    "  export  write the records of day databases to standard output\n"
    "\n"
    "'tarnwick-harvest run --help' and 'tarnwick-harvest export --help' list the options.\n");

HeadlessCommand done(QString output, int status, bool toStandardError)
{
    HeadlessCommand command;
    command.output = std::move(output);
    command.exitStatus = status;
    command.toStandardError = toStandardError;
    return command;
}

HeadlessCommand usageError(const QString &message)
{
    return done(QStringLiteral("tarnwick-harvest: ") + message +
                    QStringLiteral("\nTry 'tarnwick-harvest --help'.\n"),
                1, true);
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
        "ended early, 2 when it finished but some series of pages ended early, 130 or 143 "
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
    const QCommandLineOption yes(QStringLiteral("yes"),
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
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No progress output."));
    parser.addOptions(
        {folder, from, to, start, text, yes, dateHost, listingHost, port, keycode, quiet});
    parser.addPositionalArgument(QStringLiteral("run"), QStringLiteral("Harvest."));
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        return done(parser.helpText().replace(QStringLiteral("[options] run"),
                                              QStringLiteral("run [options]")),
                    0, false);
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("run takes no file names."));

    HeadlessCommand command;
    command.kind = HeadlessCommand::Kind::Run;
    HeadlessRunOptions &options = command.run;
    options.folder = parser.value(folder);
    if (parser.isSet(from) != parser.isSet(to))
        return usageError(QStringLiteral("--from and --to go together."));
    options.firstDay = parser.value(from);
    options.lastDay = parser.value(to);
    for (const QString &day : {options.firstDay, options.lastDay}) {
        if (parser.isSet(from) && !isDayText(day))
            return usageError(QStringLiteral("%1 is not a day written yyyy-mm-dd.").arg(day));
    }
    if (parser.isSet(start)) {
        const QString c = parser.value(start).trimmed();
        if (c.size() != 1 || !(c.at(0).isDigit() || (c.at(0).toLower() >= QLatin1Char('a') &&
                                                     c.at(0).toLower() <= QLatin1Char('z'))))
            return usageError(QStringLiteral("--start takes one letter or digit."));
        options.startCharacter = c;
    }
    options.text = parser.isSet(text);
    options.yes = parser.isSet(yes);
    options.quiet = parser.isSet(quiet);
    if (parser.isSet(dateHost))
        options.dateWindowHost = parser.value(dateHost);
    if (parser.isSet(listingHost))
        options.listingHost = parser.value(listingHost);
    if (parser.isSet(port)) {
        options.port = wholeNumber(parser.value(port), 1, 65535);
        if (!options.port)
            return usageError(QStringLiteral("--port takes a number from 1 to 65535."));
    }
    if (parser.isSet(keycode))
        options.keycode = parser.value(keycode);
    return command;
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
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        return done(parser.helpText().replace(QStringLiteral("[options] export FILE.mdb..."),
                                              QStringLiteral("export FILE.mdb... [options]")),
                    0, false);

    HeadlessCommand command;
    command.kind = HeadlessCommand::Kind::Export;
    HeadlessExportOptions &options = command.exportOptions;
    options.files = parser.positionalArguments().mid(1);
    if (options.files.isEmpty())
        return usageError(QStringLiteral("export needs at least one day database."));
    const QString formatName = parser.value(format);
    if (formatName == QStringLiteral("csv"))
        options.format = ExportFormat::Csv;
    else if (formatName == QStringLiteral("jsonl"))
        options.format = ExportFormat::JsonLines;
    else if (formatName == QStringLiteral("txt"))
        options.format = ExportFormat::Text;
    else
        return usageError(QStringLiteral("--format takes csv, jsonl or txt."));
    for (const auto &[option, target] : {std::pair{&minLength, &options.filter.minLength},
                                         std::pair{&maxLength, &options.filter.maxLength}}) {
        if (!parser.isSet(*option))
            continue;
        const std::optional<int> value = wholeNumber(parser.value(*option), 0, 1 << 20);
        if (!value)
            return usageError(
                QStringLiteral("--%1 takes a whole number.").arg(option->names().constFirst()));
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

} // namespace

HeadlessCommand parseHeadlessCommand(const QStringList &arguments)
{
    const QString command = arguments.size() > 1 ? arguments.at(1) : QString();
    if (command == QStringLiteral("run"))
        return parseRun(arguments);
    if (command == QStringLiteral("export"))
        return parseExport(arguments);
    if (command == QStringLiteral("--help") || command == QStringLiteral("-h") ||
        command == QStringLiteral("help"))
        return done(kUsage, 0, false);
    if (command == QStringLiteral("--version") || command == QStringLiteral("-v"))
        return done(QStringLiteral("tarnwick-harvest ") + kProgramVersion + QLatin1Char('\n'), 0,
                    false);
    if (command.isEmpty())
        return done(kUsage, 1, true);
    return usageError(QStringLiteral("unknown command '%1'.").arg(command));
}

/*
 * Turns the arguments of the run command into a RunOptions and hands them to a HeadlessRun.
 * parse() declares the options, then tests combinations and values in turn, filling m_options as
 * it goes and stopping at the first thing it refuses. execute() builds the run from m_options, so
 * parse() has to come first. The run stays in m_run, where stopForSignal() finds it.
 */
#include "RunCommand.h"

#include "CommandOptions.h"

#include "HeadlessRun.h"
#include "harvest/HarvestRange.h"
#include "settings/Settings.h"
#include "text/DayText.h"

#include <QCommandLineParser>

RunCommand::RunCommand(HeadlessEnvironment environment) : HeadlessCommand(std::move(environment)) {}

// Defined here because deleting the run held by m_run needs the complete HeadlessRun type, which
// this file includes.
RunCommand::~RunCommand() = default;

// Gives nothing when the run may go ahead, otherwise what to print instead: the help or a usage
// error.
std::optional<Printed> RunCommand::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // The three signal statuses are 128 plus the signal number: SIGINT is 2, giving 130, SIGTERM
    // 15, giving 143, and SIGHUP 1, giving 129.
    parser.setApplicationDescription(QStringLiteral(
        "Harvests the days from --from to --to (or the date-window service's whole window) "
        "exactly as the window's Download does with \"Do not display\" ticked.\n"
        "Exit status: 0 when the whole range was harvested, 1 when the run was refused or "
        "ended early, 2 for a bad option or setting, 3 when no connection stood for the "
        "give-up time, 4 when it finished but some series of pages ended early, 130, 143 or "
        "129 after SIGINT, SIGTERM or SIGHUP."));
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
    const QCommandLineOption &settingsFile = settingsFileOption();
    const QCommandLineOption giveUp = giveUpOption(
        QStringLiteral("End with status 3 when no exchange has gone well for this long (600; "
                       "0 retries for ever)."));
    const QCommandLineOption newDaysOnly(
        QStringLiteral("new-days-only"),
        QStringLiteral("Harvest only the days that are not complete: missing days, and "
                       "unfinished ones from where their series stopped, without a question. "
                       "A series cut short three runs in a row is reported and left alone."));
    const QCommandLineOption summaryJson(
        QStringLiteral("summary-json"),
        QStringLiteral("Write the run's summary as one JSON object to FILE."),
        QStringLiteral("FILE"));
    const QCommandLineOption watch(
        QStringLiteral("watch"),
        QStringLiteral("At the end, print the stored names that hit the watch list (Watch/Terms, "
                       "or --terms) to standard output as CSV."));
    const QCommandLineOption status(
        QStringLiteral("status"),
        QStringLiteral("At the end, check the RDAP status of the stored names that hit the watch "
                       "list; their fates go to standard error and the summary."));
    const QCommandLineOption watchTerms =
        termsOption(QStringLiteral("The watch list for --watch, one term a "
                                   "line."));
    const QCommandLineOption archive(
        QStringLiteral("archive"),
        QStringLiteral("Archive each day once the run has finished it (Archive/Database, or "
                       "--db)."));
    const QCommandLineOption database =
        databaseOption(QStringLiteral("The archive for --archive: a libpq "
                                      "connection string or postgresql:// URI."));
    const QCommandLineOption zones(
        QStringLiteral("zones"),
        QStringLiteral("At the end, fetch and import the day's zones of the TLDs of Zones/Tlds "
                       "(from CZDS, or by transfer; nothing when none is set)."));
    // An option has to be listed here as well as declared above, or the parser refuses it as
    // unknown.
    parser.addOptions({folder,      from,  to,      start,      text,         yes,      dateHost,
                       listingHost, port,  keycode, quiet,      settingsFile, giveUp,   newDaysOnly,
                       summaryJson, watch, status,  watchTerms, archive,      database, zones});
    parser.addPositionalArgument(QStringLiteral("run"), QStringLiteral("Harvest."));
    // QCommandLineParser::parse() hands errors back, where process() would print them and end the
    // program itself. The caller thus keeps control of the output and the exit status.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Help comes before the checks of values, so "run --from x --help" still prints the help. An
    // unknown option has already been refused by then.
    if (parser.isSet(QStringLiteral("help")))
        return help(parser, QStringLiteral("[options]"));
    // The word "run" is itself the one positional argument, so "run a.txt" counts two and is
    // refused.
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("run takes no file names."));

    RunOptions &options = m_options;
    options.folder = parser.value(folder);
    // Both or neither: with neither given, the two days stay empty and the date-window service
    // decides the range.
    if (parser.isSet(from) != parser.isSet(to))
        return usageError(QStringLiteral("--from and --to go together."));
    options.firstDay = parser.value(from);
    options.lastDay = parser.value(to);
    for (const QString &day : {options.firstDay, options.lastDay}) {
        // Past the check above, --from being set means that --to is set too, so one test serves
        // both days. It asks whether the option was given, not whether its text is empty, so
        // "--from=" is still tested as a day.
        if (parser.isSet(from) && !isDayText(day))
            return usageError(QStringLiteral("%1 is not a day written yyyy-mm-dd.").arg(day));
    }
    if (parser.isSet(from)) {
        // Both days must have passed the format check first, because QDate::daysTo() gives 0 for
        // an invalid date, which would pass the two tests below. The span is a difference, not a
        // count of days: the same day twice gives 0 and is accepted, and March 1 to March 31 gives
        // 30.
        const qint64 span = dayOf(options.firstDay).daysTo(dayOf(options.lastDay));
        if (span < 0)
            return usageError(QStringLiteral("--to is before --from: the range is reversed."));
        if (span > HarvestRange::kLongestSpanDays)
            return usageError(QStringLiteral("--to is more than %1 days after --from.")
                                  .arg(HarvestRange::kLongestSpanDays));
    }
    if (parser.isSet(start)) {
        // Blanks around the character are dropped, so " b " is taken as "b", in the case it was
        // typed.
        const QString c = parser.value(start).trimmed();
        // Only the ASCII letters and digits themselves: a character that
        // merely lower-cases to one (the Kelvin sign) is no request's letter.
        const auto ascii = [](QChar ch) {
            const char16_t u = ch.unicode();
            return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        };
        // The size is tested first, since at(0) must not be called on an empty string.
        if (c.size() != 1 || !ascii(c.at(0)))
            return usageError(QStringLiteral("--start takes one letter or digit (A to Z, 0 to "
                                             "9)."));
        options.startCharacter = c;
    }
    options.text = parser.isSet(text);
    options.yes = parser.isSet(yes);
    options.quiet = parser.isSet(quiet);
    options.newDaysOnly = parser.isSet(newDaysOnly);
    options.settingsFile = parser.value(settingsFile);
    options.summaryJson = parser.value(summaryJson);
    options.watch = parser.isSet(watch);
    options.status = parser.isSet(status);
    options.watchTerms = parser.value(watchTerms);
    // Either switch is enough, since both work on the hits of the watch list. Given alone, the
    // terms are refused instead of being silently ignored.
    if (parser.isSet(watchTerms) && !options.watch && !options.status)
        return usageError(QStringLiteral("--terms goes with --watch or --status."));
    options.archive = parser.isSet(archive);
    options.zones = parser.isSet(zones);
    options.database = parser.value(database);
    if (parser.isSet(database) && !options.archive)
        return usageError(QStringLiteral("--db goes with --archive."));
    // takeGiveUp() answers with the text of the problem, and an empty text means there is none.
    if (const QString error = takeGiveUp(parser, giveUp, options.giveUpAfterSeconds);
        !error.isEmpty())
        return usageError(error);
    // Ties each command-line option to the key of the setting it overrides, so one loop checks and
    // stores all four. The pointers refer to locals of this method and must not outlive it.
    const std::pair<const QCommandLineOption *, QString> settingOptions[] = {
        {&dateHost, Settings::dateWindowHost},
        {&listingHost, Settings::listingHost},
        {&port, Settings::port},
        {&keycode, Settings::keycode},
    };
    for (const auto &[option, key] : settingOptions) {
        // An option that was not given leaves no entry at all, which keeps "not given" apart from
        // a value that was given.
        if (!parser.isSet(*option))
            continue;
        const QString value = parser.value(*option);
        const QString reason = Settings::check(key, value);
        if (!reason.isEmpty())
            return usageError(QStringLiteral("--%1: %2.").arg(option->names().constLast(), reason));
        options.settings.insert(key, value);
    }
    return std::nullopt;
}

int RunCommand::execute(QIODevice &out, QIODevice &err)
{
    // The run is a member, not a local, so that a signal arriving during exec() can reach it. It
    // takes its own copy of the options but holds err by reference and out by pointer, so both
    // devices must live as long as the run is used.
    m_run = std::make_unique<HeadlessRun>(m_options, m_env, err);
    // Has to come before exec(), because the run's output pointer starts as null and --watch
    // prints its hits there.
    m_run->setOutput(out);
    return m_run->exec();
}

int RunCommand::stopForSignal(int signal)
{
    // Before execute() has built the run there is nothing of it to close, so the base class
    // answers. The run is kept after exec() returns, so a later signal still goes to it.
    return m_run ? m_run->stopForSignal(signal) : HeadlessCommand::stopForSignal(signal);
}

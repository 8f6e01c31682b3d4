/*
 * Turns the program's arguments into a HeadlessCommand that says what to run, or that already
 * holds the text to print and the status to exit with. parseHeadlessCommand picks a parser by the
 * first word, and each of those has its own option set and its own help. They check values and
 * combinations before any work starts, but open no files, so a terms or settings file is first
 * read when the command runs. takeDaySource is shared by export, watch and archive, while run
 * checks its own range. Errors leave through usageError, so a command that is only half filled in
 * is not handed back.
 */
#include "HeadlessOptions.h"

#include "harvest/HarvestRange.h"
#include "query/NameQuery.h"
#include "requests/DayText.h"
#include "requests/ProgramVersion.h"
#include "settings/Settings.h"

#include <QCommandLineParser>

namespace
{

// Used in the help and error texts in place of the path the program was started by.
const QString kProgram = QStringLiteral("tarnwick-harvest");
// Goes to standard output with status 0 when help is asked for, and to standard error with the
// usage status when no command is given.
const QString kUsage =
    QStringLiteral("Usage: tarnwick-harvest run [options]\n"
                   "       tarnwick-harvest export FILE.mdb... [options]\n"
                   "       tarnwick-harvest watch FILE.mdb... [--terms FILE] [options]\n"
                   "       tarnwick-harvest archive FILE.mdb... [--db URI] [options]\n"
                   "       tarnwick-harvest settings [--settings FILE]\n"
                   "       tarnwick-harvest --help | --version\n"
                   "\n"
                   "Commands:\n"
                   "  run       harvest pending-delete names without a window\n"
                   "  export    write the records of day databases to standard output\n"
                   "  watch     the names of day databases that hit the watch list\n"
                   "  archive   add the names of day databases to a PostgreSQL archive\n"
                   "  settings  show each effective setting and where it comes from\n"
                   "\n"
                   "'tarnwick-harvest COMMAND --help' lists a command's options.\n");

// Makes a command that needs no further work, just its text printed and its status returned. The
// kind is left at the value that HeadlessCommand starts with.
HeadlessCommand done(QString output, int status, bool toStandardError)
{
    HeadlessCommand command;
    command.output = std::move(output);
    command.exitStatus = status;
    command.toStandardError = toStandardError;
    return command;
}

// Gives the message and, on a second line, where to read more. For run that is "Try
// 'tarnwick-harvest run --help'."; without a command it points to the general help.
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
    // The parser's help opens with a usage line built from the running program's path. That line
    // is replaced up to its newline, which mid(end) keeps, and the description and option list
    // follow unchanged.
    QString text = parser.helpText();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Usage: ") + kProgram + QLatin1Char(' ') + command + QLatin1Char(' ') +
           synopsis + text.mid(end);
}

// Both bounds are allowed. Empty text, trailing letters and numbers too large for an int make
// toInt fail, so they give nothing, just as a value out of range does.
std::optional<int> wholeNumber(const QString &text, int lowest, int highest)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// Checks go from the outside in: the syntax, a wish for help, stray words, and then each option
// with those it depends on. The first fault found is the one reported.
HeadlessCommand parseRun(const QStringList &arguments)
{
    QCommandLineParser parser;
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
    // The A in the help text is not given to the parser as a default, so without --start the
    // starting character of the options is left untouched.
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
    // Without this option the run keeps the give-up time that HeadlessRunOptions starts with. Zero
    // is a value of its own here, not the same as leaving the option out.
    const QCommandLineOption giveUp(
        QStringLiteral("give-up-after"),
        QStringLiteral("End with status 3 when no exchange has gone well for this long (600; "
                       "0 retries for ever)."),
        QStringLiteral("SECONDS"));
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
    const QCommandLineOption watchTerms(QStringLiteral("terms"),
                                        QStringLiteral("The watch list for --watch, one term a "
                                                       "line."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption archive(
        QStringLiteral("archive"),
        QStringLiteral("Archive each day once the run has finished it (Archive/Database, or "
                       "--db)."));
    const QCommandLineOption database(QStringLiteral("db"),
                                      QStringLiteral("The archive for --archive: a libpq "
                                                     "connection string or postgresql:// URI."),
                                      QStringLiteral("URI"));
    // The parser takes copies. The local objects serve further down as keys, since isSet and value
    // look an option up by its name.
    parser.addOptions({folder, from, to, start, text, yes, dateHost, listingHost, port, keycode,
                       quiet, settingsFile, giveUp, newDaysOnly, summaryJson, watch, watchTerms,
                       archive, database});
    // Serves the help text only: the parser does not enforce positional arguments, so their number
    // is checked by hand below.
    parser.addPositionalArgument(QStringLiteral("run"), QStringLiteral("Harvest."));
    const QString command = QStringLiteral("run");
    // parse hands errors back, whereas process would print them and end the program itself. It
    // also leaves --help to the caller, hence the test that follows.
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), command);
    // Comes before the checks of values, so help is shown even beside a wrong day or port. An
    // option that the parser does not know has already ended in an error above.
    if (parser.isSet(QStringLiteral("help")))
        return done(helpOf(parser, command, QStringLiteral("[options]")), 0, false);
    // The word run is itself a positional argument, so exactly one is expected; the program's path
    // at the front of the list is not counted.
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("run takes no file names."), command);

    HeadlessCommand result;
    result.kind = HeadlessCommand::Kind::Run;
    // The options are filled in place inside result, which is returned once every check has
    // passed.
    HeadlessRunOptions &options = result.run;
    options.folder = parser.value(folder);
    // True when just one of the two is given. From here on, a test of --from speaks for both.
    if (parser.isSet(from) != parser.isSet(to))
        return usageError(QStringLiteral("--from and --to go together."), command);
    options.firstDay = parser.value(from);
    options.lastDay = parser.value(to);
    // Without a range both texts are empty and must pass, which is why the test of --from stands
    // in front. With one, both are known to be days before dayOf reads them.
    for (const QString &day : {options.firstDay, options.lastDay}) {
        if (parser.isSet(from) && !isDayText(day))
            return usageError(QStringLiteral("%1 is not a day written yyyy-mm-dd.").arg(day),
                              command);
    }
    if (parser.isSet(from)) {
        // The same day twice gives 0 and is accepted. From 2024-05-03 to 2024-05-01 gives -2 and
        // is refused as reversed. A span equal to the limit still passes.
        const qint64 span = dayOf(options.firstDay).daysTo(dayOf(options.lastDay));
        if (span < 0)
            return usageError(QStringLiteral("--to is before --from: the range is reversed."),
                              command);
        if (span > HarvestRange::kLongestSpanDays)
            return usageError(QStringLiteral("--to is more than %1 days after --from.")
                                  .arg(HarvestRange::kLongestSpanDays),
                              command);
    }
    if (parser.isSet(start)) {
        const QString c = parser.value(start).trimmed();
        // Only the ASCII letters and digits themselves: a character that
        // merely lower-cases to one (the Kelvin sign) is no request's letter.
        const auto ascii = [](QChar ch) {
            const char16_t u = ch.unicode();
            return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        };
        // The size is tested first, so at(0) is not reached for empty text. A character outside
        // the basic plane takes two units and fails on its size. The letter's case is kept, since
        // the harvest view compares without regard to case.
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
    // A text option that was not given yields an empty string, which is how the later steps tell
    // that it was left out.
    options.settingsFile = parser.value(settingsFile);
    options.summaryJson = parser.value(summaryJson);
    options.watch = parser.isSet(watch);
    options.watchTerms = parser.value(watchTerms);
    // Refused instead of ignored, so that a forgotten --watch does not pass unnoticed. The other
    // way round is fine: --watch without --terms uses the settings file.
    if (parser.isSet(watchTerms) && !options.watch)
        return usageError(QStringLiteral("--terms goes with --watch."), command);
    options.archive = parser.isSet(archive);
    options.database = parser.value(database);
    // The same rule for the archive: a database named without --archive would otherwise be
    // silently left unused.
    if (parser.isSet(database) && !options.archive)
        return usageError(QStringLiteral("--db goes with --archive."), command);
    if (parser.isSet(giveUp)) {
        // The upper bound is 16777216 seconds, about 194 days. Zero is let through because it
        // stands for retrying without end.
        const std::optional<int> seconds = wholeNumber(parser.value(giveUp), 0, 1 << 24);
        if (!seconds)
            return usageError(QStringLiteral("--give-up-after takes a whole number of seconds."),
                              command);
        options.giveUpAfterSeconds = *seconds;
    }
    // Pairs each option with the settings key it overrides. To add one, declare its option,
    // register it with the parser and give it a row here; the loop below needs no change.
    const std::pair<const QCommandLineOption *, QString> settingOptions[] = {
        {&dateHost, Settings::dateWindowHost},
        {&listingHost, Settings::listingHost},
        {&port, Settings::port},
        {&keycode, Settings::keycode},
    };
    for (const auto &[option, key] : settingOptions) {
        // An option left out makes no entry, so the map holds exactly what the command line set
        // and nothing is overridden by an empty value.
        if (!parser.isSet(*option))
            continue;
        const QString value = parser.value(*option);
        // The rule for each value lives with Settings, which answers with a reason or with empty
        // text. The message puts the option's name before that reason.
        const QString reason = Settings::check(key, value);
        if (!reason.isEmpty())
            return usageError(QStringLiteral("--%1: %2.").arg(option->names().constLast(), reason),
                              command);
        options.settings.insert(key, value);
    }
    return result;
}

// The options that name a folder's days, for export and watch alike.
struct DaySourceOptions {
    QCommandLineOption folder{QStringLiteral("folder"),
                              QStringLiteral("A program folder whose days are read."),
                              QStringLiteral("DIR")};
    QCommandLineOption from{QStringLiteral("from"),
                            QStringLiteral("First day of --folder, yyyy-mm-dd."),
                            QStringLiteral("DAY")};
    QCommandLineOption to{QStringLiteral("to"), QStringLiteral("Last day of --folder, yyyy-mm-dd."),
                          QStringLiteral("DAY")};
    // dayFilesOf counts the day databases that are there, so with days left out in the folder, N
    // files can reach back more than N days.
    QCommandLineOption last{QStringLiteral("last"),
                            QStringLiteral("The N most recent days of --folder."),
                            QStringLiteral("N")};
    // For export and watch, where the archive is read. The archive command writes to one and
    // declares a --db of its own instead.
    QCommandLineOption database{QStringLiteral("db"),
                                QStringLiteral("Read the days --from to --to of this archive (a "
                                               "libpq connection string or postgresql:// URI) "
                                               "instead of day databases."),
                                QStringLiteral("URI")};
};

// The day databases a command names: files, or a folder's days. Gives why
// they cannot be read, or nothing.
QString takeDaySource(const QCommandLineParser &parser, const DaySourceOptions &days,
                      const QString &command, DaySource &source, bool archiveIsSource = true)
{
    // Drops the command word: "export a.mdb b.mdb" leaves a.mdb and b.mdb.
    source.files = parser.positionalArguments().mid(1);
    source.folder = parser.value(days.folder);
    // Options are looked up by name, so for the archive command this would find its own --db and
    // take the destination for the source. archiveIsSource is false there and prevents that.
    if (archiveIsSource && parser.isSet(days.database)) {
        source.database = parser.value(days.database);
        // An archive excludes every other source. Only --from and --to may stand beside it, and
        // both are required.
        if (!source.files.isEmpty() || parser.isSet(days.folder) || parser.isSet(days.last))
            return QStringLiteral("--db reads the days --from to --to of the archive, without "
                                  "files, --folder or --last.");
        source.from = parser.value(days.from);
        source.to = parser.value(days.to);
        // The order matters: the || stops at text that is not a day, so dayOf is given checked
        // text. Equal days pass and mean a single day.
        if (!isDayText(source.from) || !isDayText(source.to) ||
            dayOf(source.from) > dayOf(source.to))
            return QStringLiteral("--db needs --from and --to, days written yyyy-mm-dd in order.");
        return QString();
    }
    if (source.folder.isEmpty()) {
        // Without a folder these options would have no effect, so they are refused before the
        // files are looked at.
        if (parser.isSet(days.from) || parser.isSet(days.to) || parser.isSet(days.last))
            return QStringLiteral("--from, --to and --last read days of a --folder.");
        if (source.files.isEmpty())
            return QStringLiteral("%1 needs at least one day database, or a --folder.")
                .arg(command);
        return QString();
    }
    // A folder is certain from here on; what is left to settle is whether its days come from
    // --last or from a range.
    if (!source.files.isEmpty())
        return QStringLiteral("%1 reads files or a --folder, not both.").arg(command);
    if (parser.isSet(days.last)) {
        if (parser.isSet(days.from) || parser.isSet(days.to))
            return QStringLiteral("--last goes without --from and --to.");
        // The lowest value is 1 because dayFilesOf reads a last above zero as the sign to count
        // back from the newest file; a 0 would send it to the empty range instead.
        const std::optional<int> n = wholeNumber(parser.value(days.last), 1, 100000);
        if (!n)
            return QStringLiteral("--last takes a number of days.");
        source.last = *n;
        return QString();
    }
    source.from = parser.value(days.from);
    source.to = parser.value(days.to);
    // Also reached when --folder stands alone: both days are then empty, and the message names the
    // two ways to choose days.
    if (!isDayText(source.from) || !isDayText(source.to) || dayOf(source.from) > dayOf(source.to))
        return QStringLiteral("--folder needs --from and --to, days written yyyy-mm-dd in "
                              "order, or --last N.");
    return QString();
}

// Names are compared exactly, so "CSV" is refused. The callers' error messages list the three
// names and must be kept in step with this.
std::optional<ExportFormat> formatOf(const QString &name)
{
    if (name == QStringLiteral("csv"))
        return ExportFormat::Csv;
    if (name == QStringLiteral("jsonl"))
        return ExportFormat::JsonLines;
    if (name == QStringLiteral("txt"))
        return ExportFormat::Text;
    return std::nullopt;
}

// Checks the source and the format first, then gathers the filter options into one query text, so
// that NameQuery alone judges what a term may be.
HeadlessCommand parseExport(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the records of day databases to standard output: the files named, or the days "
        "--from to --to (or the --last N days) of a program folder. Every term applies to the "
        "name's label, what stands before its TLD (its public suffix: com, com.cn, co.uk); all "
        "must hold. Each file is opened read-only and never changed.\n"
        "Exit status: 0; 1 when a file is missing or no day database, or the output cannot be "
        "written; 2 for a bad option or query."));
    parser.addHelpOption();
    // The last argument is the parser's default, so formatOf gets "csv" when the option is left
    // out and needs no test for that.
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("csv (name,day), jsonl or txt (names)."),
                                    QStringLiteral("FORMAT"), QStringLiteral("csv"));
    const QCommandLineOption query(QStringLiteral("query"),
                                   QStringLiteral("A query: terms separated by blanks, such as "
                                                  "\"tld:com len:..6 letters -contains:x\"."),
                                   QStringLiteral("TEXT"));
    const DaySourceOptions days;
    // References into days, which shorten the option list below. They hold as long as days does,
    // to the end of the function.
    const QCommandLineOption &folder = days.folder;
    const QCommandLineOption &from = days.from;
    const QCommandLineOption &to = days.to;
    const QCommandLineOption &last = days.last;
    const QCommandLineOption minLength(QStringLiteral("min-length"),
                                       QStringLiteral("Shortest label kept (len:N..)."),
                                       QStringLiteral("N"));
    const QCommandLineOption maxLength(QStringLiteral("max-length"),
                                       QStringLiteral("Longest label kept (len:..N)."),
                                       QStringLiteral("N"));
    const QCommandLineOption tld(QStringLiteral("tld"),
                                 QStringLiteral("Keep names whose TLD is listed (tld:)."),
                                 QStringLiteral("com,net,..."));
    // Flags that stand for one term each: option, term, and whether it takes
    // a value.
    struct TermFlag {
        const char *option;
        const char *term;
        const char *help;
        bool value;
    };
    // The order ties this table to termOptions below, where entry i is the option made from row i.
    // A new flag needs just a new row here. A term that takes a value ends in a colon, because the
    // value is joined straight on to it.
    const TermFlag termFlags[] = {
        {"no-digits", "nodigits", "Drop labels with digits.", false},
        {"no-hyphens", "nohyphens", "Drop labels with hyphens.", false},
        {"letters", "letters", "Labels of ASCII letters only.", false},
        {"digits", "digits", "Labels of digits only.", false},
        {"word", "word", "Labels that are a word of the word list.", false},
        {"two-words", "twowords", "Labels that are two words of the list joined.", false},
        {"contains", "contains:", "Labels that contain T.", true},
        {"starts", "starts:", "Labels that start with T.", true},
        {"ends", "ends:", "Labels that end with T.", true},
        {"pattern", "pattern:",
         "Labels of this pattern (C consonant, V vowel, L letter, N "
         "digit).",
         true},
        {"regex", "re:", "Names that a regular expression matches.", true},
    };
    std::vector<QCommandLineOption> termOptions;
    for (const TermFlag &flag : termFlags) {
        // Giving a value name is what makes the parser expect a value; without one the option is a
        // plain switch.
        termOptions.push_back(
            flag.value ? QCommandLineOption(QLatin1String(flag.option), QLatin1String(flag.help),
                                            QStringLiteral("T"))
                       : QCommandLineOption(QLatin1String(flag.option), QLatin1String(flag.help)));
    }
    const QCommandLineOption unique(QStringLiteral("unique"),
                                    QStringLiteral("Keep the first of equal names."));
    parser.addOptions(
        {format, query, folder, from, to, last, days.database, minLength, maxLength, tld, unique});
    for (const QCommandLineOption &option : termOptions)
        parser.addOption(option);
    parser.addPositionalArgument(QStringLiteral("export"), QStringLiteral("Export."));
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Day databases."),
                                 QStringLiteral("FILE.mdb..."));
    const QString exportCommand = QStringLiteral("export");
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), exportCommand);
    if (parser.isSet(QStringLiteral("help")))
        return done(helpOf(parser, exportCommand,
                           QStringLiteral("(FILE.mdb... | --folder DIR (--from DAY --to DAY | "
                                          "--last N)) [options]")),
                    0, false);

    HeadlessCommand command;
    command.kind = HeadlessCommand::Kind::Export;
    HeadlessExportOptions &options = command.exportOptions;
    // options is filled as a DaySource, the part it shares with the other commands. Empty text
    // means that the source is good.
    if (const QString error = takeDaySource(parser, days, exportCommand, options); !error.isEmpty())
        return usageError(error, exportCommand);
    const std::optional<ExportFormat> formatName = formatOf(parser.value(format));
    if (!formatName)
        return usageError(QStringLiteral("--format takes csv, jsonl or txt."), exportCommand);
    options.format = *formatName;

    // Every option becomes a term of one query.
    QStringList terms;
    // Goes in whole and may hold several terms of its own. They are joined with those of the other
    // options, so all of them must hold together.
    if (parser.isSet(query))
        terms.append(parser.value(query));
    // Optional rather than plain numbers, so that a limit of 0 differs from no limit.
    std::optional<int> least;
    std::optional<int> most;
    // Each pair names an option and the variable it fills; the loop writes through the pointer,
    // which gives both limits one check and one message.
    for (const auto &[option, target] :
         {std::pair{&minLength, &least}, std::pair{&maxLength, &most}}) {
        if (!parser.isSet(*option))
            continue;
        *target = wholeNumber(parser.value(*option), 0, 1 << 20);
        // Asks whether there was a number, not whether it is zero: --min-length 0 is accepted.
        if (!*target)
            return usageError(
                QStringLiteral("--%1 takes a whole number.").arg(option->names().constFirst()),
                exportCommand);
    }
    // One term carries both ends, with an absent one left blank. Limits of 3 and 6 give len:3..6,
    // a maximum of 6 alone gives len:..6, and a minimum of 3 alone gives len:3.. with an open end.
    if (least || most)
        terms.append(QStringLiteral("len:%1..%2")
                         .arg(least ? QString::number(*least) : QString(),
                              most ? QString::number(*most) : QString()));
    // Blanks separate the terms of a query, so they are taken out here: "com, net" becomes
    // tld:com,net instead of breaking into two terms.
    if (parser.isSet(tld))
        terms.append(QStringLiteral("tld:") + parser.value(tld).remove(QLatin1Char(' ')));
    for (size_t i = 0; i < termOptions.size(); ++i) {
        if (!parser.isSet(termOptions[i]))
            continue;
        // The same index is right for both lists because termOptions was built from this table in
        // order.
        const TermFlag &flag = termFlags[i];
        if (!flag.value) {
            terms.append(QLatin1String(flag.term));
            continue;
        }
        // values gives every use of the option, so "--contains a --contains b" adds two terms and
        // a label must contain both. The options read with value keep only the last one given.
        for (const QString &value : parser.values(termOptions[i])) {
            // A blank would split the term when the query is read: "a b" would become contains:a
            // and a separate term b. An empty value would leave a term with nothing after its
            // colon.
            if (value.contains(QLatin1Char(' ')) || value.isEmpty())
                return usageError(QStringLiteral("--%1 takes a text without blanks.")
                                      .arg(QLatin1String(flag.option)),
                                  exportCommand);
            terms.append(QLatin1String(flag.term) + value);
        }
    }
    QString error;
    // Faults in any of the terms, from --query or from the single options, come to light here and
    // carry the query's own message.
    std::optional<NameQuery> parsed = NameQuery::parse(terms.join(QLatin1Char(' ')), &error);
    if (!parsed)
        return usageError(error, exportCommand);
    options.filter.query = std::move(*parsed);
    // Kept apart from the query because it depends on the names already written, not on the name
    // alone.
    options.filter.unique = parser.isSet(unique);
    return command;
}

// Takes the same day sources as export but none of its filters, since the watch list does the
// choosing. Whether the list can be read or is empty shows when the command runs.
HeadlessCommand parseWatch(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints the names of day databases that hit the watch list: a term that the name's "
        "label contains; or contains once look-alikes are read as letters (rn m, vv w, 0 o, "
        "1 l, 3 e, 5 s); or that the label, or a part of it between hyphens, is one typo from. "
        "Each name once, with the first term it hit and how.\n"
        "Exit status: 0 when a name hit, 1 when none did, 2 for an error."));
    parser.addHelpOption();
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("csv (name,day,term,how), jsonl or txt."),
                                    QStringLiteral("FORMAT"), QStringLiteral("csv"));
    const QCommandLineOption terms(QStringLiteral("terms"),
                                   QStringLiteral("The watch list, one term a line (otherwise "
                                                  "Watch/Terms of the settings file)."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption settingsFile(QStringLiteral("settings"),
                                          QStringLiteral("Read this settings file instead of "
                                                         "the user's own."),
                                          QStringLiteral("FILE"));
    const DaySourceOptions days;
    const QCommandLineOption &folder = days.folder;
    const QCommandLineOption &from = days.from;
    const QCommandLineOption &to = days.to;
    const QCommandLineOption &last = days.last;
    // There is no --unique here: runHeadlessWatch gives a name once whatever the options.
    parser.addOptions({format, terms, settingsFile, folder, from, to, last, days.database});
    parser.addPositionalArgument(QStringLiteral("watch"), QStringLiteral("Watch."));
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Day databases."),
                                 QStringLiteral("FILE.mdb..."));
    const QString command = QStringLiteral("watch");
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), command);
    if (parser.isSet(QStringLiteral("help")))
        return done(helpOf(parser, command,
                           QStringLiteral("(FILE.mdb... | --folder DIR (--from DAY --to DAY | "
                                          "--last N)) [--terms FILE] [--format FORMAT]")),
                    0, false);
    HeadlessCommand result;
    result.kind = HeadlessCommand::Kind::Watch;
    HeadlessWatchOptions &options = result.watch;
    if (const QString error = takeDaySource(parser, days, command, options); !error.isEmpty())
        return usageError(error, command);
    const std::optional<ExportFormat> formatName = formatOf(parser.value(format));
    if (!formatName)
        return usageError(QStringLiteral("--format takes csv, jsonl or txt."), command);
    options.format = *formatName;
    // Left empty when the option is not given, which is the sign for runHeadlessWatch to read the
    // settings file for its terms.
    options.termsFile = parser.value(terms);
    options.settingsFile = parser.value(settingsFile);
    return result;
}

// Here the archive is the destination, so the days can come from files or a folder but not from
// --db.
HeadlessCommand parseArchive(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Adds the names of day databases to a PostgreSQL archive, one transaction a day: the "
        "files named, or the days --from to --to (or the --last N days) of a program folder. "
        "A name the archive holds for its day already is not added again. The password comes "
        "from the URI, ~/.pgpass or PGPASSWORD, and is never shown.\n"
        "Exit status: 0; 1 when a file is missing or no day database (the others are "
        "archived); 2 for a bad option or setting; 3 when the server cannot be reached, "
        "refuses the login or is lost."));
    parser.addHelpOption();
    const QCommandLineOption database(QStringLiteral("db"),
                                      QStringLiteral("The archive: a libpq connection string or "
                                                     "postgresql:// URI (otherwise "
                                                     "Archive/Database of the settings file)."),
                                      QStringLiteral("URI"));
    const QCommandLineOption settingsFile(QStringLiteral("settings"),
                                          QStringLiteral("Read this settings file instead of "
                                                         "the user's own."),
                                          QStringLiteral("FILE"));
    const DaySourceOptions days;
    // The database option of days is left out on purpose: its name is the same as that of the
    // option declared above, and a parser refuses a second option of one name.
    parser.addOptions({database, settingsFile, days.folder, days.from, days.to, days.last});
    parser.addPositionalArgument(QStringLiteral("archive"), QStringLiteral("Archive."));
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Day databases."),
                                 QStringLiteral("FILE.mdb..."));
    const QString command = QStringLiteral("archive");
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), command);
    if (parser.isSet(QStringLiteral("help")))
        return done(helpOf(parser, command,
                           QStringLiteral("(FILE.mdb... | --folder DIR (--from DAY --to DAY | "
                                          "--last N)) [--db URI]")),
                    0, false);
    HeadlessCommand result;
    result.kind = HeadlessCommand::Kind::Archive;
    HeadlessArchiveOptions &options = result.archive;
    // The false keeps takeDaySource from reading --db as a source, so "archive a.mdb --db URI" is
    // accepted as one file and its destination.
    if (const QString error = takeDaySource(parser, days, command, options, false);
        !error.isEmpty())
        return usageError(error, command);
    // When empty, runHeadlessArchive turns to the settings file, and refuses to go on if that
    // names no archive either.
    options.database = parser.value(database);
    options.settingsFile = parser.value(settingsFile);
    return result;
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
    // The command word is the one positional argument allowed; a file name typed without
    // --settings is refused here instead of being ignored.
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("settings takes no other words."), command);
    HeadlessCommand result;
    result.kind = HeadlessCommand::Kind::Settings;
    result.settings.settingsFile = parser.value(settingsFile);
    return result;
}

} // namespace

// The command must be the first word after the program's name. In "tarnwick-harvest --quiet run"
// the word looked at is --quiet, which ends as an unknown command. The whole list is passed on,
// because each parser expects the program's path in front.
HeadlessCommand parseHeadlessCommand(const QStringList &arguments)
{
    // With the program's path alone, or an empty list, the command is empty and falls through to
    // the usage text below.
    const QString command = arguments.size() > 1 ? arguments.at(1) : QString();
    if (command == QStringLiteral("run"))
        return parseRun(arguments);
    if (command == QStringLiteral("export"))
        return parseExport(arguments);
    if (command == QStringLiteral("settings"))
        return parseSettings(arguments);
    if (command == QStringLiteral("watch"))
        return parseWatch(arguments);
    if (command == QStringLiteral("archive"))
        return parseArchive(arguments);
    // Matched here because no parser has been chosen yet; after a command word, --help is handled
    // by that command's own parser.
    if (command == QStringLiteral("--help") || command == QStringLiteral("-h") ||
        command == QStringLiteral("help"))
        return done(kUsage, 0, false);
    if (command == QStringLiteral("--version") || command == QStringLiteral("-v"))
        return done(QStringLiteral("tarnwick-harvest ") + kProgramVersion + QLatin1Char('\n'), 0,
                    false);
    // The same text as for --help, but as an error, so a script that forgot the command sees a
    // failing status and gets nothing on standard output.
    if (command.isEmpty())
        return done(kUsage, ExitStatus::usage, true);
    // No command is passed on, so the hint names the general help: there is no help page for an
    // unknown word.
    return usageError(QStringLiteral("unknown command '%1'.").arg(command));
}

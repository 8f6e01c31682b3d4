/*
 * Writes names from day databases or an archive as records on standard output. The parse step
 * gathers the filter options into the text of one query, which NameQuery::parse checks and
 * compiles, so an option and its written term mean the same. After that, execute gives the query
 * its fates and takes one of two paths: readArchiveDays for an archive, or a DayExporter fed file
 * by file. Both drop names by the same query and honour --unique.
 */
#include "ExportCommand.h"

#include "StopSignals.h"
#include "output/NameSet.h"
#include "query/NameQuery.h"

#include <QDir>
#include <QFileInfo>

#include <QCommandLineParser>
#include <QIODevice>

std::optional<Printed> ExportCommand::parse(const QStringList &arguments)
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
    const QCommandLineOption format =
        formatOption(QStringLiteral("csv (name,day), jsonl (name,day,unicode) or txt (names)."));
    const QCommandLineOption unicode = unicodeOption();
    const QCommandLineOption query =
        queryOption(QStringLiteral("A query: terms separated by blanks, such as "
                                   "\"tld:com len:..6 letters -contains:x\"."));
    const DaySourceOptions days;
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
    // A term that takes a value ends in its colon, since the value is put straight behind it:
    // --contains x becomes \"contains:x\".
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
    // Built in the order of termFlags and never reordered: the loop that reads the options back
    // finds each one's term by the same index.
    std::vector<QCommandLineOption> termOptions;
    for (const TermFlag &flag : termFlags) {
        termOptions.push_back(
            flag.value ? QCommandLineOption(QLatin1String(flag.option), QLatin1String(flag.help),
                                            QStringLiteral("T"))
                       : QCommandLineOption(QLatin1String(flag.option), QLatin1String(flag.help)));
    }
    const QCommandLineOption unique(QStringLiteral("unique"),
                                    QStringLiteral("Keep the first of equal names."));
    parser.addOptions({format, unicode, query});
    days.addTo(parser, name(), true);
    parser.addOptions({minLength, maxLength, tld, unique});
    for (const QCommandLineOption &option : termOptions)
        parser.addOption(option);
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        return help(parser, QStringLiteral("(FILE.mdb... | --folder DIR (--from DAY --to DAY | "
                                           "--last N)) [options]"));

    if (const QString error = days.take(parser, name(), m_options, true); !error.isEmpty())
        return usageError(error);
    if (const QString error = takeFormat(parser, format, m_options.format); !error.isEmpty())
        return usageError(error);
    // JSON lines carry the unicode field whether or not --unicode was given.
    m_options.unicode = parser.isSet(unicode) || m_options.format == ExportFormat::JsonLines;

    // Every option becomes a term of one query.
    QStringList terms;
    // The user's own query is one part among the terms: the options add to it and do not replace
    // it.
    if (parser.isSet(query))
        terms.append(parser.value(query));
    std::optional<int> least;
    std::optional<int> most;
    // Both lengths go through one check. The optionals stay empty for an option not given, which
    // keeps \"no limit\" apart from a limit of 0.
    for (const auto &[option, target] :
         {std::pair{&minLength, &least}, std::pair{&maxLength, &most}}) {
        if (!parser.isSet(*option))
            continue;
        *target = wholeNumber(parser.value(*option), 0, 1 << 20);
        if (!*target)
            return usageError(
                QStringLiteral("--%1 takes a whole number.").arg(option->names().constFirst()));
    }
    // The two limits make one term with an open side where one is missing: a minimum of 3 gives
    // \"len:3..\", a maximum of 6 \"len:..6\", both \"len:3..6\".
    if (least || most)
        terms.append(QStringLiteral("len:%1..%2")
                         .arg(least ? QString::number(*least) : QString(),
                              most ? QString::number(*most) : QString()));
    // Blanks separate the terms of a query, so they are taken out of the list: \"com, net\"
    // becomes \"tld:com,net\".
    if (parser.isSet(tld))
        terms.append(QStringLiteral("tld:") + parser.value(tld).remove(QLatin1Char(' ')));
    for (size_t i = 0; i < termOptions.size(); ++i) {
        if (!parser.isSet(termOptions[i]))
            continue;
        const TermFlag &flag = termFlags[i];
        if (!flag.value) {
            terms.append(QLatin1String(flag.term));
            continue;
        }
        // A repeated option gives a term for each value, and all must hold: --contains a
        // --contains b keeps labels that have both.
        for (const QString &value : parser.values(termOptions[i])) {
            // A blank inside the value would split it into two terms once the terms are joined,
            // and the second half would be read as a term of its own.
            if (value.contains(QLatin1Char(' ')) || value.isEmpty())
                return usageError(QStringLiteral("--%1 takes a text without blanks.")
                                      .arg(QLatin1String(flag.option)));
            terms.append(QLatin1String(flag.term) + value);
        }
    }
    QString error;
    // Terms with a fault of their own, such as a bad --regex, are found here, so they end as a
    // usage error before any day is read.
    std::optional<NameQuery> parsed = NameQuery::parse(terms.join(QLatin1Char(' ')), &error);
    if (!parsed)
        return usageError(error);
    m_options.filter.query = std::move(*parsed);
    m_options.filter.unique = parser.isSet(unique);
    return std::nullopt;
}

int ExportCommand::execute(QIODevice &out, QIODevice &err)
{
    const int stopDescriptor = m_env.stopDescriptor();
    // This comes before either path reads a name, because it changes the query they filter by.
    // When files are named there is no folder, and the fates come from the status store of the
    // default folder.
    if (!giveFolderFates(m_options.filter.query,
                         m_options.folder.isEmpty() ? m_env.defaultFolder : m_options.folder,
                         m_options.database, err))
        return ExitStatus::failed;
    if (!m_options.database.isEmpty()) {
        // The archive keeps each name once a day; --unique keeps it once.
        auto seen = std::make_shared<NameSet>();
        // Copied out so that the line function holds its own value. The set is held by a shared
        // pointer, so copies of that function still ask the same set and a name stays known across
        // all the days.
        const bool unique = m_options.filter.unique;
        return readArchiveDays(
            m_options, m_options.filter.query,
            RecordWriter::make(m_options.format, nameRecordFields(), m_options.unicode),
            [seen, unique](QByteArray &line, const RecordWriter &writer, std::string_view name,
                           std::string_view day) {
                // The set is asked only under --unique; otherwise it stays empty, and a name found
                // on three days gives three lines.
                if (unique && !seen->insert(name))
                    return false;
                writer.write(line, {name, day});
                return true;
            },
            out, err, stopDescriptor);
    }
    // One exporter serves all the files, so it is made before the loop. Its output function
    // reports a short write as a failure, as the archive path's does.
    DayExporter exporter(
        m_options.format, m_options.filter,
        [&out](const QByteArray &bytes) { return out.write(bytes) == bytes.size(); },
        m_options.unicode);
    int status = ExitStatus::ok;
    // The query decides which kinds of day are read. Gaps in a folder's range are told on err,
    // which keeps them out of the records on standard output.
    for (const QString &file : dayFilesOf(m_options, err, m_options.filter.query.daySources())) {
        if (StopSignals::raised(stopDescriptor))
            return ExitStatus::stopped;
        QString error;
        if (!exporter.exportFile(file, &error)) {
            say(err, error);
            // Output that cannot be written ends the command at once.
            if (exporter.outputFailed())
                return ExitStatus::outputBroken;
            // A file that cannot be read does not end the export: the rest are still written, and
            // the status tells of it at the end.
            status = ExitStatus::failed;
        }
    }
    return status;
}

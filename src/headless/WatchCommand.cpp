/*
 * Turns the command line into WatchOptions, then runs the names of the chosen days through the
 * query and the watch list and prints those that hit. parse must have succeeded before execute,
 * which takes everything it needs from m_options. One line callback does the filtering and
 * formatting for both sources, the archive and the day files; across calls it shares a hit
 * counter, the hits so far and the text of the current day. The counter decides at the end between
 * the statuses for a hit and for none, unless an error came first.
 */
#include "WatchCommand.h"

#include "StopSignals.h"
#include "export/WatchHitRecords.h"
#include "output/NameSet.h"
#include "query/NameQuery.h"
#include "query/PublicSuffix.h"
#include "settings/Settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QIODevice>

// Goes from the form of the command line to its meaning, and the first check that fails ends the
// parse with its message. Options taken before that stay in m_options, so only an empty result
// means that they are complete.
std::optional<Printed> WatchCommand::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints the names of day databases that hit the watch list, read as people read them "
        "(xn-- labels decoded): a term the label contains, or one of its look-alikes: "
        "lookalike (rn m, 0 o, ...), homoglyph (letters of other scripts), hyphenation, "
        "subdomain, combo (a word joined), suffixswap, vowelswap, keyboard, bitflip and one "
        "typo (repetition, transposition, insertion, omission, replacement; terms of five "
        "letters or more). A term line may name the classes it hits by: \"paypal.com typo "
        "homoglyph combo\". Each name once, with the first day it was listed on, the first term "
        "it hit and how (--each-day: once for each day it was listed on); a typo that is a "
        "word itself is marked \"word\".\n"
        "Exit status: 0 when a name hit, 1 when none did, 2 for an error."));
    parser.addHelpOption();
    const QCommandLineOption format =
        formatOption(QStringLiteral("csv (name,day,term,how,mark), jsonl or txt."));
    const QCommandLineOption unicode = unicodeOption();
    const QCommandLineOption eachDay(QStringLiteral("each-day"),
                                     QStringLiteral("A line for each day a name was listed on, "
                                                    "not only the first."));
    const QCommandLineOption terms =
        termsOption(QStringLiteral("The watch list, one term a line (otherwise "
                                   "Watch/Terms of the settings file)."));
    const QCommandLineOption query = queryOption(
        QStringLiteral("Watch only the names this query keeps; zone:added watches the names "
                       "zones gained (yesterday's new registrations), zone:removed those they "
                       "lost."));
    const DaySourceOptions days;
    parser.addOptions({format, unicode, eachDay, terms, query, settingsFileOption()});
    days.addTo(parser, name(), true);
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Comes before the day source is checked, so that --help works with no file, folder or archive
    // named.
    if (parser.isSet(QStringLiteral("help")))
        return help(parser, QStringLiteral("(FILE.mdb... | --folder DIR (--from DAY --to DAY | "
                                           "--last N)) [--terms FILE] [--query QUERY] "
                                           "[--format FORMAT]"));
    if (const QString error = days.take(parser, name(), m_options, true); !error.isEmpty())
        return usageError(error);
    if (const QString error = takeFormat(parser, format, m_options.format); !error.isEmpty())
        return usageError(error);
    m_options.unicode = parser.isSet(unicode);
    m_options.eachDay = parser.isSet(eachDay);
    m_options.termsFile = parser.value(terms);
    m_options.settingsFile = parser.value(settingsFileOption());
    QString error;
    std::optional<NameQuery> parsed = NameQuery::parse(parser.value(query), &error);
    if (!parsed)
        return usageError(error);
    m_options.query = std::move(*parsed);
    return std::nullopt;
}

// Settles the terms and what the query needs first, so that a bad list or setting ends the command
// before a name is read or printed.
int WatchCommand::execute(QIODevice &out, QIODevice &err)
{
    const int stopDescriptor = m_env.stopDescriptor();
    // The settings file is read only when it is where the terms come from.
    QString settingsTerms;
    if (m_options.termsFile.isEmpty()) {
        const std::optional<QString> terms =
            settingValue(Settings::watchTerms, m_options.settingsFile, err);
        if (!terms)
            return ExitStatus::usage;
        settingsTerms = *terms;
    }
    QString unreadable;
    const std::optional<WatchList> read =
        WatchList::read(m_options.termsFile, settingsTerms, &unreadable);
    if (!read) {
        say(err, unreadable);
        return ExitStatus::usage;
    }
    // giveFolderFates is handed the query itself, so it has to come before the line callback asks
    // that query about names. Its failure goes through ofSearch because status 1 already means
    // here that no name hit.
    if (!giveFolderFates(m_options.query,
                         m_options.folder.isEmpty() ? m_env.defaultFolder : m_options.folder,
                         m_options.database, err))
        return ExitStatus::ofSearch(ExitStatus::failed);
    // The query's terms, where it has any, hold before the watch list is asked.
    struct Kept {
        const NameQuery *query;
        PublicSuffix suffixes;
        std::string lowered;
    };
    // Held by shared pointer, so that copies of the callback work on one state and can change it
    // although the lambda is not mutable. The query pointer leads into m_options and hits is
    // captured by reference, so the callback must not outlive this call.
    auto kept = std::make_shared<Kept>();
    kept->query = m_options.query.isEmpty() ? nullptr : &m_options.query;
    qint64 hits = 0;
    // Days are read in order, so the first line of a name is its first day.
    auto watchHits = std::make_shared<WatchHits>(*read, m_options.eachDay);
    // Names come day by day: a day's text is made once.
    auto dayText = std::make_shared<std::pair<std::string, QString>>();
    const DayExporter::Line line = [&hits, watchHits, dayText,
                                    kept](QByteArray &lines, const RecordWriter &records,
                                          std::string_view name, std::string_view day) {
        // Asked first, on the bytes as they came, so that a name the query drops costs neither a
        // QString nor a look at the watch list.
        if (kept->query && !kept->query->matches(name, kept->suffixes, kept->lowered))
            return false;
        const QString text = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
        if (dayText->first != day) {
            dayText->first.assign(day);
            dayText->second = QString::fromLatin1(day.data(), static_cast<qsizetype>(day.size()));
        }
        if (!watchHits->check(text, dayText->second))
            return false;
        ++hits;
        // hits().back() belongs to this name only because check has just returned true; nothing
        // may add a hit between the two.
        writeWatchHit(records, lines, name, day, watchHits->hits().back().hit());
        return true;
    };
    const auto writer = [this] {
        return RecordWriter::make(m_options.format, watchHitFields(), m_options.unicode);
    };
    if (!m_options.database.isEmpty()) {
        const int status =
            readArchiveDays(m_options, m_options.query, writer(), line, out, err, stopDescriptor);
        if (status != ExitStatus::ok)
            return ExitStatus::ofSearch(status);
        return hits > 0 ? ExitStatus::ok : ExitStatus::noHit;
    }
    // A short write counts as a failed one, so output that is cut off ends the loop below through
    // outputFailed.
    DayExporter files(writer(), line,
                      [&out](const QByteArray &bytes) { return out.write(bytes) == bytes.size(); });
    bool failed = false;
    for (const QString &file : dayFilesOf(m_options, err, m_options.query.daySources())) {
        if (StopSignals::raised(stopDescriptor))
            return ExitStatus::stopped;
        QString error;
        // A file that fails is told and the next one is still read. Once the output itself has
        // failed, reading on could print nothing more, so the command ends there.
        if (!files.exportFile(file, &error)) {
            say(err, error);
            failed = true;
            if (files.outputFailed())
                return ExitStatus::ofSearch(ExitStatus::outputBroken);
        }
    }
    // An error outranks the hits: with three hits from one file and a second file unreadable, the
    // three lines are printed and the status is still that of a failure.
    if (failed)
        return ExitStatus::ofSearch(ExitStatus::failed);
    return hits > 0 ? ExitStatus::ok : ExitStatus::noHit;
}

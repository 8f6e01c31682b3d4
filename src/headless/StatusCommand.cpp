/*
 * Turns the arguments of a status request into a filled StatusCheck and runs it. The parse step
 * settles where the names come from: the arguments, the days of a folder, the days of an archive,
 * or the status store. Then execute reads the settings, lets namesToAsk collect the names with
 * their listing days, and hands both to the check. The order matters, because namesToAsk relies on
 * the query and days that parse has already tested and kept in m_options.
 */
#include "StatusCommand.h"

#include "DaySource.h"
#include "WatchCommand.h"
#include "archive/PostgresArchive.h"
#include "days/DayReader.h"
#include "query/NameForms.h"
#include "query/NameQuery.h"
#include "query/PublicSuffix.h"
#include "rdap/Fate.h"
#include "rdap/FateCheck.h"
#include "settings/Settings.h"
#include "text/DayText.h"

#include <QCommandLineParser>
#include <QDir>
#include <QIODevice>

// Gives the text to print for help or a usage error, or nothing once m_options is ready for
// execute. The names are taken first, because the later branches decide by whether there are any.
std::optional<Printed> StatusCommand::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Asks the RDAP server of each name's TLD (RFC 9224 bootstrap, then RFC 9083) for its "
        "registration status and tells its fate: pending delete (and its drop day), redemption "
        "or pending restore, renewed, dropped, caught (when, and by which registrar), no RDAP "
        "service, or unknown with the reason. Each server is asked at most Rdap/"
        "PerServerPerSecond times a second.\n"
        "Exit status: 0 when every fate is known and kept, 1 when some are unknown or could "
        "not be kept in the status store, 2 for a bad option, "
        "setting or bootstrap file, 3 when no RDAP server could be reached for the give-up "
        "time."));
    parser.addHelpOption();
    const QCommandLineOption format =
        formatOption(QStringLiteral("csv (name,tld,server,statuses,drop_day,registrar,fate,"
                                    "checked_at), jsonl or txt (its fields between tabs)."));
    const QCommandLineOption unicode = unicodeOption();
    const QCommandLineOption bootstrap(
        QStringLiteral("bootstrap"),
        QStringLiteral("The RDAP bootstrap file: an address or a local file (otherwise "
                       "Rdap/Bootstrap, or the IANA's)."),
        QStringLiteral("WHERE"));
    const QCommandLineOption giveUp = giveUpOption(
        QStringLiteral("Give a server up when it has answered nothing for this long (600; 0 "
                       "never)."));
    const QCommandLineOption force(QStringLiteral("force"),
                                   QStringLiteral("Ask even for names checked within "
                                                  "Rdap/RecheckHours (12)."));
    const QCommandLineOption watchHits(
        QStringLiteral("watch-hits"),
        QStringLiteral("With a --folder's days: the names that hit the watch list (Watch/Terms, "
                       "or --terms)."));
    const QCommandLineOption terms =
        termsOption(QStringLiteral("The watch list for --watch-hits, one term a "
                                   "line."));
    const QCommandLineOption due(
        QStringLiteral("due"),
        QStringLiteral("The names of the status store whose drop day has passed and whose fate "
                       "is still open (pending delete, redemption, pending restore)."));
    const DaySourceOptions days;
    const QCommandLineOption query =
        queryOption(QStringLiteral("With --folder: the names of its days that "
                                   "this query keeps (every name without it)."));
    parser.addOptions({format, unicode, bootstrap, giveUp, force, settingsFileOption(), days.folder,
                       days.from, days.to, days.last, days.database, query, watchHits, terms, due});
    parser.addPositionalArgument(name(), QStringLiteral("Status."));
    parser.addPositionalArgument(QStringLiteral("names"), QStringLiteral("Domain names."),
                                 QStringLiteral("NAME..."));
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        return help(parser, QStringLiteral("(NAME... | --folder DIR (--from DAY --to DAY | --last "
                                           "N) [--query TEXT] | --db URI --from DAY --to DAY "
                                           "[--query TEXT] | --due) [options]"));
    if (const QString error = takeFormat(parser, format, m_options.format); !error.isEmpty())
        return usageError(error);
    m_options.unicode = parser.isSet(unicode);
    // The first positional argument is the command's own name, so the names start at the second.
    for (const QString &given : parser.positionalArguments().mid(1)) {
        // Asked as A-labels; a name that has none is no name.
        const QString ace = aLabelsOf(given.trimmed());
        // A single label is refused too: "example" has no dot, "example.com" has one.
        if (ace.isEmpty() || !ace.contains(QLatin1Char('.')))
            return usageError(QStringLiteral("\"%1\" is no domain name.").arg(given));
        // Lower case makes "Example.com" and "example.com" equal, so that removeDuplicates below
        // keeps one of them.
        m_options.names.append(ace.toLower());
    }
    // The folder is where the status store lives; with days (--from and
    // --to, or --last) its days give the names, each with its listing day.
    // With --db the archive's days --from to --to give them.
    m_options.folder = parser.value(days.folder);
    // The archive option alone selects the day branch, so leaving out its days is reported there
    // and not as a lack of names.
    const bool fromArchive = parser.isSet(days.database);
    // One day option is enough, so a half-given range reaches the checks of the branch below
    // instead of being passed over.
    const bool fromDays =
        fromArchive || parser.isSet(days.from) || parser.isSet(days.to) || parser.isSet(days.last);
    if (fromDays) {
        if (!m_options.names.isEmpty())
            return usageError(QStringLiteral("status asks names, or the names of a --folder's "
                                             "or the archive's days, not both."));
        if (fromArchive) {
            m_options.database = parser.value(days.database);
            m_options.from = parser.value(days.from);
            m_options.to = parser.value(days.to);
            // Both texts are tested as days before dayOf compares them. The same day twice is a
            // valid range of one day; 2024-05-04 to 2024-05-03 is refused.
            if (parser.isSet(days.last) || !isDayText(m_options.from) || !isDayText(m_options.to) ||
                dayOf(m_options.from) > dayOf(m_options.to))
                return usageError(QStringLiteral("--db needs --from and --to, days written "
                                                 "yyyy-mm-dd in order."));
        } else {
            DaySource source;
            // Reading days needs a folder named by the user; the default folder that execute falls
            // back on serves the status store only.
            if (m_options.folder.isEmpty())
                return usageError(
                    QStringLiteral("--from, --to and --last read days of a --folder."));
            if (const QString error = days.take(parser, name(), source, false); !error.isEmpty())
                return usageError(error);
            m_options.from = source.from;
            m_options.to = source.to;
            m_options.last = source.last;
        }
        m_options.query = parser.value(query);
        QString error;
        // The parsed query is dropped here; this only refuses a bad one early. namesToAsk parses
        // the same text again and counts on it succeeding.
        if (!NameQuery::parse(m_options.query, &error))
            return usageError(error);
        m_options.watchHits = parser.isSet(watchHits);
        m_options.termsFile = parser.value(terms);
        if (parser.isSet(terms) && !m_options.watchHits)
            return usageError(QStringLiteral("--terms goes with --watch-hits."));
    } else if (parser.isSet(query) || parser.isSet(watchHits)) {
        return usageError(QStringLiteral("--query and --watch-hits read the names of a "
                                         "--folder's or the archive's days."));
    } else if (parser.isSet(due)) {
        if (!m_options.names.isEmpty())
            return usageError(QStringLiteral("--due takes the names from the status store."));
        // The list stays empty in this case; the check itself adds the names from the store.
        m_options.due = true;
    } else if (m_options.names.isEmpty()) {
        // A folder given without days or names ends here as well, since by itself it only says
        // where the status store is.
        return usageError(QStringLiteral("status needs at least one name, or a --folder's days."));
    }
    m_options.names.removeDuplicates();
    m_options.bootstrap = parser.value(bootstrap);
    m_options.force = parser.isSet(force);
    m_options.settingsFile = parser.value(settingsFileOption());
    if (const QString error = takeGiveUp(parser, giveUp, m_options.giveUpAfterSeconds);
        !error.isEmpty())
        return usageError(error);
    return std::nullopt;
}

int StatusCommand::execute(QIODevice &out, QIODevice &err)
{
    const std::optional<Settings> read = readSettings(m_options.settingsFile, err);
    if (!read)
        return ExitStatus::usage;
    const Settings &settings = *read;
    StatusCheck check;
    // Names that cannot be collected end the command before any server is asked.
    if (!namesToAsk(err, settings.value(Settings::watchTerms), &check.names, &check.listed))
        return ExitStatus::failed;
    check.bootstrap = m_options.bootstrap;
    // With an archive and no folder the answers are kept in the default folder's store.
    check.dataFolder = m_options.folder.isEmpty() ? m_env.defaultFolder : m_options.folder;
    check.force = m_options.force;
    check.due = m_options.due;
    check.giveUpAfterSeconds = m_options.giveUpAfterSeconds;
    check.terminal = m_env.terminal;
    check.format = m_options.format;
    check.unicode = m_options.unicode;
    check.progressEveryMs = m_env.timings.statusProgressMs;
    return check.run(settings, &out, err);
}

// Fills names in the order they are first met, without repeats when they come from days, and
// listed with a day for each of those.
bool StatusCommand::namesToAsk(QIODevice &err, const QString &watchTerms, QStringList *names,
                               QHash<QString, QDate> *listed) const
{
    // For given names listed stays empty, so there is no listing day to look up. With due both
    // stay empty.
    if (!m_options.names.isEmpty() || m_options.due) {
        *names = m_options.names;
        return true;
    }
    std::optional<WatchHits> watchHits;
    // The watch list is read before any day, so one that cannot be read stops the command at once.
    if (m_options.watchHits) {
        QString unreadable;
        std::optional<WatchList> watchList =
            WatchList::read(m_options.termsFile, watchTerms, &unreadable);
        if (!watchList) {
            say(err, unreadable);
            return false;
        }
        watchHits.emplace(std::move(*watchList));
    }
    // Taken without a test because parse has refused a text that does not parse.
    NameQuery query = *NameQuery::parse(m_options.query, nullptr);
    // Comes before the reading, because take and the archive both use this query object.
    if (!giveFolderFates(query, m_options.folder, m_options.database, err))
        return false;
    PublicSuffix suffixes;
    std::string lowered;
    // The archive's days come matched already, by the archive's fates.
    const bool matchHere = m_options.database.isEmpty();
    // Shared by the folder's and the archive's reading. It returns true on every path, for names
    // left out too.
    const auto take = [&](std::string_view name, std::string_view day) {
        if (name.empty() || (matchHere && !query.matches(name, suffixes, lowered)))
            return true;
        const QString text =
            QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())).toLower();
        // The watch list sees the lower-cased name as the day gives it, before its conversion to
        // A-labels.
        if (watchHits && !watchHits->hitOf(text))
            return true;
        // The A-label form is the key for repeats and the form asked, as for given names. A name
        // without one is passed over here, where parse would refuse it.
        const QString ace = aLabelsOf(text);
        if (ace.isEmpty())
            return true;
        // A name listed on several days drops on the last of them.
        if (!listed->contains(ace))
            names->append(ace);
        // Insert replaces an earlier day, so the day read last wins: a name read for 2024-05-01
        // and then 2024-05-03 is in names once, with 2024-05-03 in listed. This needs the days to
        // be read in rising order.
        listed->insert(ace,
                       dayOf(QString::fromLatin1(day.data(), static_cast<qsizetype>(day.size()))));
        return true;
    };
    if (!m_options.database.isEmpty()) {
        PostgresArchive archive(m_options.database);
        // Set before read, so that it is in place while the archive is being read.
        archive.setStopDescriptor(m_env.stopDescriptor());
        QString error;
        // The archive gets the query itself, which is why take does not match again; the watch
        // list still applies there.
        if (!archive.read(dayOf(m_options.from), dayOf(m_options.to), query, take, &error)) {
            say(err, error);
            return false;
        }
        return true;
    }
    DaySource source;
    source.folder = m_options.folder;
    source.from = m_options.from;
    source.to = m_options.to;
    source.last = m_options.last;
    // When there are no files the loop does nothing and the result is still true, with no names to
    // ask.
    for (const QString &file : dayFilesOf(source, err)) {
        QString error;
        // One file that cannot be read ends the whole command: the names already taken from
        // earlier files are not asked either.
        if (!DayReader::read(file, take, &error)) {
            say(err, error);
            return false;
        }
    }
    return true;
}

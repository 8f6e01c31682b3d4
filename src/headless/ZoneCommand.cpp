/*
 * Reads the options of the two zone actions, import and fetch, and runs the chosen one, with the
 * archive as an optional last step. parse checks what can be judged from the command line alone
 * and fills m_options; execute adds the settings and the stop descriptor, packs them into a
 * ZoneJob and hands it to importZone or fetchZones. The archive step then works from the day
 * databases in the program folder, not from results passed in memory. The status returned joins
 * both steps, and a failed action outranks the outcome of the archiving.
 */
#include "ZoneCommand.h"

#include "CommandOptions.h"
#include "ZoneFetching.h"

#include "archive/PostgresArchive.h"
#include "settings/Settings.h"
#include "text/DayText.h"
#include "text/VisibleText.h"
#include "zones/ZoneStore.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QIODevice>

// Returns text to print for help or a bad option, and nothing once m_options is ready for execute.
// The action decides which other arguments are required: import needs one file and --tld, fetch
// refuses a file and can do without --tld.
std::optional<Printed> ZoneCommand::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "import FILE --tld TLD: reads a TLD's zone file (DNS master-file text, plain or gzip; "
        "\"-\" reads standard input) and keeps the names it delegates (the owners of its NS "
        "records below the TLD) as the day's set in DIR/zones/TLD/. When a day before is kept, "
        "the names the zone gained and lost since are kept as that day's day databases "
        "Z-DAY-added.mdb and Z-DAY-removed.mdb (the query terms zone:added and zone:removed "
        "read them). A zone cut short, failing its check or without its SOA is refused: "
        "nothing of it is kept.\n"
        "A zone that lost more than Zones/SuspectLoss per cent of the day before's names is held "
        "back as suspect until --accept-shrink accepts it.\n"
        "fetch [--tld TLD]...: downloads the day's zone (the UTC day's) of each TLD (--tld, else "
        "Zones/Tlds) from ICANN's CZDS with the account of Zones/User and Zones/Password (in a "
        "settings file only its owner may read), each at most once a day, and imports it as "
        "above; a zone CZDS has not yet published for the day is not kept. The TLDs of "
        "Zones/Transfers (TLD@HOST[:PORT][/KEY]) come by zone transfer (AXFR) instead, signed "
        "with the TSIG key of Zones/TsigKeys where one is named; every message of the answer "
        "must carry its valid signature.\n"
        "With --db, the day's names gained and lost go to that archive as well (in place of "
        "what it held of the day).\n"
        "Exit status: 0; 1 when a zone is refused or cannot be fetched or kept, or the day "
        "cannot be archived; 2 for a bad option or setting; 3 when CZDS or the archive cannot "
        "be reached."));
    parser.addHelpOption();
    const QCommandLineOption tld(QStringLiteral("tld"), QStringLiteral("The zone's TLD."),
                                 QStringLiteral("TLD"));
    const QCommandLineOption day(QStringLiteral("day"),
                                 QStringLiteral("The zone's day, yyyy-mm-dd (today's otherwise)."),
                                 QStringLiteral("DAY"));
    const QCommandLineOption folder(
        QStringLiteral("folder"),
        QStringLiteral("The program folder that keeps the zones (the program's own otherwise)."),
        QStringLiteral("DIR"));
    const QCommandLineOption giveUp = giveUpOption(
        QStringLiteral("fetch: give CZDS up once it has answered nothing for this long (10m)."));
    const QCommandLineOption database = databaseOption(
        QStringLiteral("Archive the day's names gained and lost there too (a libpq connection "
                       "string or postgresql:// URI)."));
    const QCommandLineOption acceptShrink(
        QStringLiteral("accept-shrink"),
        QStringLiteral("Keep a zone that lost more of the day before's names than "
                       "Zones/SuspectLoss allows (held back otherwise as suspect)."));
    parser.addOptions({tld, day, folder, giveUp, database, acceptShrink, settingsFileOption()});
    // The positional arguments are declared for the help text only; how many there are is checked
    // by hand below, as it differs between the actions.
    parser.addPositionalArgument(QStringLiteral("import"), QStringLiteral("What to do."));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The zone file, plain or .gz; - for standard "
                                                "input."));
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        return help(parser, QStringLiteral("import FILE --tld TLD [--day DAY] [--folder DIR] "
                                           "[--db URI]\n"
                                           "       tarnwick-harvest zone fetch [--tld TLD]... "
                                           "[--day DAY] [--folder DIR] [--db URI]"));
    // The parser takes the program's name off by itself, but the command's name is still the first
    // positional: "zone import com.gz" leaves import and com.gz here.
    const QStringList positional = parser.positionalArguments().mid(1); // after the command
    if (positional.isEmpty())
        return usageError(QStringLiteral("say what to do: import or fetch."));
    m_options.action = positional.first();
    QString error;
    if (m_options.action == QStringLiteral("import")) {
        if (positional.size() != 2)
            return usageError(QStringLiteral("import takes one zone file."));
        m_options.file = positional.at(1);
        if (!parser.isSet(tld))
            return usageError(QStringLiteral("--tld names the zone's TLD."));
        // An empty TLD is how tldOf refuses, with the reason in error. Where --tld was given more
        // than once, value returns the last one; only fetch takes them all.
        m_options.tld = ZoneStore::tldOf(parser.value(tld), &error);
        if (m_options.tld.isEmpty())
            return usageError(error);
    } else if (m_options.action == QStringLiteral("fetch")) {
        if (positional.size() != 1)
            return usageError(QStringLiteral("fetch takes no file: the zones come from CZDS."));
        // Without --tld the list stays empty, which fetchZones takes as the sign to use
        // Zones/Tlds.
        for (const QString &given : parser.values(tld)) {
            const QString each = ZoneStore::tldOf(given, &error);
            if (each.isEmpty())
                return usageError(error);
            m_options.tlds.append(each);
        }
    } else {
        return usageError(QStringLiteral("'%1' is no zone action (import, fetch).")
                              .arg(visibleText(m_options.action)));
    }
    // At half past midnight two hours east of UTC, the default is therefore still the day before
    // the local one.
    m_options.day = QDateTime::currentDateTimeUtc().date(); // zones are published by the UTC day
    if (parser.isSet(day)) {
        m_options.day = QDate::fromString(parser.value(day), Qt::ISODate);
        // The text and the date are checked separately: February 30 can be written in the right
        // form and still be no valid day.
        if (!isDayText(parser.value(day)) || !m_options.day.isValid())
            return usageError(QStringLiteral("--day is a day, yyyy-mm-dd, not '%1'.")
                                  .arg(visibleText(parser.value(day))));
    }
    if (const QString wrong = takeGiveUp(parser, giveUp, m_options.giveUpAfterSeconds);
        !wrong.isEmpty())
        return usageError(wrong);
    m_options.folder = parser.isSet(folder) ? parser.value(folder) : m_env.defaultFolder;
    m_options.settingsFile = parser.value(settingsFileOption());
    m_options.database = parser.value(database);
    m_options.acceptShrink = parser.isSet(acceptShrink);
    // execute takes an empty database as no archive wanted, so an empty --db is refused here
    // rather than skipped in silence.
    if (parser.isSet(database) && m_options.database.trimmed().isEmpty())
        return usageError(QStringLiteral("--db names the archive."));
    return std::nullopt;
}

// Runs the action, then archives the day if --db was given. A zone that failed does not stop the
// archiving, since other zones of the day may have been kept.
int ZoneCommand::execute(QIODevice &out, QIODevice &err)
{
    const std::optional<Settings> settings = readSettings(m_options.settingsFile, err);
    if (!settings)
        return ExitStatus::usage;
    ZoneJob job;
    job.folder = m_options.folder;
    job.day = m_options.day;
    job.tlds = m_options.tlds;
    job.giveUpAfterSeconds = m_options.giveUpAfterSeconds;
    job.acceptShrink = m_options.acceptShrink;
    job.stopDescriptor = m_env.stopDescriptor();
    // Filled in with the default path when the option is empty, because fetchZones checks who may
    // read that very file before it uses the secrets.
    job.settingsFile =
        m_options.settingsFile.isEmpty() ? m_env.settingsFile : m_options.settingsFile;
    // parse lets only two actions through, so whatever is not fetch is import here.
    const int status = m_options.action == QStringLiteral("fetch")
                           ? fetchZones(job, *settings, out, err)
                           : importZone(job, *settings, m_options.file, m_options.tld, out, err);
    // A usage status comes from checks made before the first zone is read, so the run has added
    // nothing to archive.
    if (m_options.database.isEmpty() || status == ExitStatus::usage)
        return status;
    // What was kept of the day goes to the archive, whatever else failed.
    PostgresArchive archive(m_options.database);
    // Set before open, so that the archive knows the stop descriptor from its first contact with
    // the server.
    archive.setStopDescriptor(job.stopDescriptor);
    QString error;
    if (!archive.open(&error)) {
        say(err, error);
        // An archive that does not open decides the status alone, whatever the action returned: 3
        // when the server failed, otherwise 1.
        return archive.serverFailed() ? ExitStatus::gaveUp : ExitStatus::failed;
    }
    const int archived = archiveZoneDay(archive, job.folder, job.day, err);
    // The action's failure goes first: a fetch that ended with 3 stays 3 even if the archiving
    // went well, and the archive's status shows only after a clean action.
    return status != ExitStatus::ok ? status : archived;
}

/*
 * Copies day databases into a PostgreSQL archive. The parse step only fills m_options, or returns
 * a text to print, and touches neither files nor server; execute then settles the archive's
 * address, collects the day files, opens the archive and hands both to archiveDayFiles. A folder's
 * fates follow once the days are through, over the same connection. The stop descriptor goes to
 * the archive as well as to the file loop, so a stop can be noticed in either.
 */
#include "ArchiveCommand.h"

#include "StopSignals.h"
#include "archive/PostgresArchive.h"
#include "query/NameQuery.h"
#include "rdap/StatusStore.h"
#include "settings/Settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>

std::optional<Printed> ArchiveCommand::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Adds the names of day databases to a PostgreSQL archive, one transaction a day: the "
        "files named, or the days --from to --to (or the --last N days) of a program folder. "
        "A name the archive holds for its day already is not added again. A folder's days of "
        "names zones gained and lost go too; such a day replaces what the archive held of it. "
        "The password comes "
        "from the URI, ~/.pgpass or PGPASSWORD, and is never shown.\n"
        "Exit status: 0; 1 when a file is missing or no day database (the others are "
        "archived); 2 for a bad option or setting; 3 when the server cannot be reached, "
        "refuses the login or is lost."));
    parser.addHelpOption();
    const QCommandLineOption database =
        databaseOption(QStringLiteral("The archive: a libpq connection string or "
                                      "postgresql:// URI (otherwise "
                                      "Archive/Database of the settings file)."));
    const DaySourceOptions days;
    parser.addOptions({database, settingsFileOption()});
    // False keeps DaySourceOptions' own --db out of the parser: here --db names the archive
    // written to, and the option of that name added above carries its own help text.
    days.addTo(parser, name(), false);
    // Unlike process(), parse() does not end the program on a bad option, so the error and the
    // help can go back to the caller as text.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        return help(parser, QStringLiteral("(FILE.mdb... | --folder DIR (--from DAY --to DAY | "
                                           "--last N)) [--db URI]"));
    if (const QString error = days.take(parser, name(), m_options, false); !error.isEmpty())
        return usageError(error);
    m_options.database = parser.value(database);
    m_options.settingsFile = parser.value(settingsFileOption());
    return std::nullopt;
}

int ArchiveCommand::execute(QIODevice &, QIODevice &err)
{
    const int stopDescriptor = m_env.stopDescriptor();
    QString database = m_options.database;
    if (database.isEmpty()) {
        const std::optional<QString> setting =
            settingValue(Settings::archiveDatabase, m_options.settingsFile, err);
        if (!setting)
            return ExitStatus::usage;
        database = *setting;
    }
    // Catches a blank --db as well as a blank setting; the fallback above is taken only for a
    // wholly empty option.
    if (database.trimmed().isEmpty()) {
        say(err, QStringLiteral("no archive: give --db URI, or set Archive/Database in the "
                                "settings file."));
        return ExitStatus::usage;
    }
    // The zones' days of the folder go with its listing's.
    const QStringList files = dayFilesOf(
        m_options, err, NameQuery::Listed | NameQuery::ZoneAdded | NameQuery::ZoneRemoved, false);
    PostgresArchive archive(database);
    archive.setStopDescriptor(stopDescriptor);
    QString error;
    if (!archive.open(&error)) {
        say(err, error);
        return archive.serverFailed() ? ExitStatus::gaveUp : ExitStatus::failed;
    }
    qint64 total = 0;
    const int status = archiveDayFiles(archive, files, QStringLiteral("%1: %2 names added."),
                                       stopDescriptor, err, &total);
    // A day that merely failed (status failed) does not stop here: the total is still told and the
    // fates still go in. A lost server or a stop skips both, as the archive can take no more.
    if (status == ExitStatus::gaveUp || archive.stopped() || StopSignals::raised(stopDescriptor))
        return status;
    say(err, QStringLiteral("%1 names added to %2.").arg(total).arg(archive.server()));
    // A folder's fates go with its days: the archive's queries read them.
    const QString store =
        m_options.folder.isEmpty() ? QString() : StatusStore::pathIn(m_options.folder);
    if (!store.isEmpty() && QFileInfo::exists(store)) {
        qint64 added = 0;
        if (!archive.archiveFates(store, &added, &error)) {
            say(err, error);
            if (archive.stopped())
                return ExitStatus::stopped;
            return archive.serverFailed() ? ExitStatus::gaveUp : ExitStatus::failed;
        }
        say(err, QStringLiteral("%1 fates added to %2.").arg(added).arg(archive.server()));
    }
    // Still failed when some day could not be archived, even though the fates went in.
    return status;
}

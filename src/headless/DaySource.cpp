/*
 * Turns the day options into a DaySource and a DaySource into names: take checks the options,
 * dayFilesOf lists the files they stand for, and archiveDayFiles or readArchiveDays moves names
 * into or out of an archive. The source's fields tell the later steps which form was chosen: a set
 * database means an archive, an empty folder means files named, and last above 0 means the most
 * recent days instead of from and to.
 */
#include "DaySource.h"

#include "HeadlessCommand.h"
#include "StopSignals.h"
#include "archive/PostgresArchive.h"
#include "days/DayDatabase.h"
#include "query/NameQuery.h"
#include "rdap/StatusStore.h"
#include "text/DayText.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <vector>

void DaySourceOptions::addTo(QCommandLineParser &parser, const QString &command,
                             bool archiveIsSource) const
{
    parser.addOptions({folder, from, to, last});
    if (archiveIsSource)
        parser.addOption(database);
    // The command word is itself the first positional argument, described by its own name:
    // \"archive\" becomes \"Archive.\". The name must not be empty, as at(0) reads its first
    // character.
    parser.addPositionalArgument(command,
                                 command.at(0).toUpper() + command.mid(1) + QLatin1Char('.'));
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Day databases."),
                                 QStringLiteral("FILE.mdb..."));
}

QString DaySourceOptions::take(const QCommandLineParser &parser, const QString &command,
                               DaySource &source, bool archiveIsSource) const
{
    // The first positional argument is the command word, so the files start at the second.
    source.files = parser.positionalArguments().mid(1);
    source.folder = parser.value(folder);
    if (archiveIsSource && parser.isSet(database)) {
        source.database = parser.value(database);
        if (!source.files.isEmpty() || parser.isSet(folder) || parser.isSet(last))
            return QStringLiteral("--db reads the days --from to --to of the archive, without "
                                  "files, --folder or --last.");
        source.from = parser.value(from);
        source.to = parser.value(to);
        // The text checks come first, so dayOf is compared only for two well-formed days. Equal
        // days pass: a range may be a single day.
        if (!isDayText(source.from) || !isDayText(source.to) ||
            dayOf(source.from) > dayOf(source.to))
            return QStringLiteral("--db needs --from and --to, days written yyyy-mm-dd in order.");
        return QString();
    }
    if (source.folder.isEmpty()) {
        // Without a folder these three would have no effect, so they are refused rather than
        // ignored.
        if (parser.isSet(from) || parser.isSet(to) || parser.isSet(last))
            return QStringLiteral("--from, --to and --last read days of a --folder.");
        if (source.files.isEmpty())
            return QStringLiteral("%1 needs at least one day database, or a --folder.")
                .arg(command);
        return QString();
    }
    if (!source.files.isEmpty())
        return QStringLiteral("%1 reads files or a --folder, not both.").arg(command);
    if (parser.isSet(last)) {
        if (parser.isSet(from) || parser.isSet(to))
            return QStringLiteral("--last goes without --from and --to.");
        const std::optional<int> n = wholeNumber(parser.value(last), 1, 100000);
        if (!n)
            return QStringLiteral("--last takes a number of days.");
        source.last = *n;
        return QString();
    }
    // Here last keeps its default of 0, which is what makes dayFilesOf walk from and to.
    source.from = parser.value(from);
    source.to = parser.value(to);
    if (!isDayText(source.from) || !isDayText(source.to) || dayOf(source.from) > dayOf(source.to))
        return QStringLiteral("--folder needs --from and --to, days written yyyy-mm-dd in "
                              "order, or --last N.");
    return QString();
}

namespace
{
using Kind = DayDatabaseNames::DayKind;
// The kinds of day a query's sources read, in the order they are read.
std::vector<Kind> kindsOf(unsigned sources)
{
    // The order of the pushes is the order in which dayFilesOf lists a folder's files.
    std::vector<Kind> kinds;
    if (sources & NameQuery::Listed)
        kinds.push_back(Kind::Listed);
    if (sources & NameQuery::ZoneAdded)
        kinds.push_back(Kind::ZoneAdded);
    if (sources & NameQuery::ZoneRemoved)
        kinds.push_back(Kind::ZoneRemoved);
    return kinds;
}
} // namespace

QStringList dayFilesOf(const DaySource &source, QIODevice &err, unsigned sources, bool zoneGapsSaid)
{
    const std::vector<Kind> kinds = kindsOf(sources);
    if (source.folder.isEmpty()) {
        // Files named: those of a kind the query reads.
        QStringList files;
        // Files of other kinds are left out without a word, and the rest keep the order they were
        // given in, not grouped by kind.
        for (const QString &file : source.files)
            if (std::find(kinds.begin(), kinds.end(), DayDatabaseNames::kindOfFile(file)) !=
                kinds.end())
                files.append(file);
        return files;
    }
    QStringList files;
    const QString db = QDir(source.folder).filePath(DayDatabaseNames::dbFolder);
    // Kind is the outer loop, so the whole range of one kind comes before the first day of the
    // next.
    for (const Kind kind : kinds) {
        if (source.last > 0) {
            const QStringList days = DayDatabaseNames::daysIn(source.folder, kind);
            // The last N are counted for each kind by itself. With 10 days and N = 3, mid(7) gives
            // the final three; with 2 days, 2 - 3 is raised to 0 and both are taken. These days
            // come from what daysIn found, so no gaps are reported.
            for (const QString &day : days.mid(qMax<qsizetype>(0, days.size() - source.last)))
                files.append(QDir(db).filePath(DayDatabaseNames::fileName(day, kind)));
            continue;
        }
        // Both ends are included, and addDays carries over month ends: 2023-01-30 to 2023-02-02
        // tries four files.
        for (QDate day = dayOf(source.from); day <= dayOf(source.to); day = day.addDays(1)) {
            const QString path = QDir(db).filePath(DayDatabaseNames::fileName(dayText(day), kind));
            if (QFileInfo::exists(path))
                files.append(path);
            else if (kind == Kind::Listed)
                say(err, QStringLiteral("%1 has no day database in %2; passed over.")
                             .arg(dayText(day), QDir::toNativeSeparators(db)));
            else if (zoneGapsSaid)
                say(err, QStringLiteral("%1 has no names a zone %2 in %3; passed over.")
                             .arg(dayText(day), QLatin1String(DayDatabaseNames::kindWord(kind)),
                                  QDir::toNativeSeparators(db)));
        }
    }
    return files;
}

bool giveFolderFates(NameQuery &query, const QString &folder, const QString &database,
                     QIODevice &err)
{
    // The store is not opened at all when the query asks for no fates or the days come from an
    // archive.
    if (!query.needsFates() || !database.isEmpty())
        return true;
    QString error;
    const std::optional<std::shared_ptr<const FateIndex>> fates =
        StatusStore::fatesIn(folder, &error);
    // The empty outer optional means the store could not be read, and error says why; it is not
    // the case of a folder that has no store yet.
    if (!fates) {
        say(err, error);
        return false;
    }
    query.setFates(*fates);
    return true;
}

int archiveDayFiles(PostgresArchive &archive, const QStringList &files, const QString &told,
                    int stopDescriptor, QIODevice &err, qint64 *total)
{
    // Set to failed by a bad day and never set back, so one bad file among many good ones still
    // shows in the exit status.
    int status = ExitStatus::ok;
    *total = 0;
    for (const QString &file : files) {
        // Looked at between files, so a stop already raised keeps the next day from being started.
        if (StopSignals::raised(stopDescriptor))
            return ExitStatus::stopped;
        qint64 added = 0;
        QString error;
        if (!archive.archiveDay(file, &added, &error)) {
            say(err, error);
            // Asked before serverFailed(), so a stop that cut off a day gives the status stopped,
            // whatever the archive says of its server. If neither holds, the fault lies with this
            // one day and the loop goes on.
            if (archive.stopped())
                return ExitStatus::stopped;
            if (archive.serverFailed())
                return ExitStatus::gaveUp;
            status = ExitStatus::failed;
            continue;
        }
        *total += added;
        const QString name = QFileInfo(file).fileName();
        say(err, told.arg(name).arg(added));
        if (const QString leftOut = archive.leftOutText(); !leftOut.isEmpty())
            say(err, QStringLiteral("%1: %2").arg(name, leftOut));
    }
    return status;
}

int readArchiveDays(const DaySource &source, const NameQuery &query,
                    std::unique_ptr<RecordWriter> writer, const DayExporter::Line &line,
                    QIODevice &out, QIODevice &err, int stopDescriptor)
{
    PostgresArchive archive(source.database);
    archive.setStopDescriptor(stopDescriptor);
    QString error;
    // A short write counts as failed, since the rest of the bytes would be missing from the
    // output.
    RecordBuffer buffer(
        [&out](const QByteArray &bytes) { return out.write(bytes) == bytes.size(); });
    bool read = archive.open(&error);
    // Nothing is put in the buffer before the archive is open, so a refused login leaves the
    // output without even an opening line.
    if (read) {
        writer->begin(buffer.bytes());
        read = archive.read(
            dayOf(source.from), dayOf(source.to), query,
            [&](std::string_view name, std::string_view day) {
                line(buffer.bytes(), *writer, name, day);
                // The result goes back to the archive's read, which is how a failed output reaches
                // it in the middle of the days.
                return buffer.sendWhenFull();
            },
            &error);
    }
    // The writer's ending is added only after a complete read; output cut short by the server does
    // not get one.
    if (read && !buffer.failed()) {
        writer->finish(buffer.bytes());
        buffer.send();
    }
    // Tested before read, because a failed output can also end the read; the message then names
    // the output and not the server.
    if (buffer.failed()) {
        say(err, QStringLiteral("The output could not be written."));
        return ExitStatus::outputBroken;
    }
    if (!read) {
        say(err, error);
        return archive.serverFailed() ? ExitStatus::gaveUp : ExitStatus::usage;
    }
    return ExitStatus::ok;
}

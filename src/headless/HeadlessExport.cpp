/*
 * Carries out the export, watch and archive commands and turns their outcome into exit statuses.
 * dayFilesOf settles which day databases are read, and they are handed on one at a time; export
 * and watch can instead stream a range of days from a PostgreSQL archive through readArchive. In
 * watch, one line callback chooses the names for both routes and counts the hits that decide the
 * status. Records go to out and messages to err, so the records can be piped. The stop descriptor
 * is looked at before each file and handed to the archive before it is opened.
 */
#include "HeadlessExport.h"

#include "archive/PostgresArchive.h"
#include "export/DayExport.h"
#include "output/DayDatabase.h"
#include "output/NameSet.h"
#include "query/NameQuery.h"
#include "query/PublicSuffix.h"
#include "query/WatchList.h"
#include "requests/DayText.h"
#include "settings/Settings.h"

#include "StopSignals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

namespace
{
// Puts the program's name before the text and a newline after it, so callers pass a message
// without either.
void say(QIODevice &err, const QString &text)
{
    err.write((QStringLiteral("tarnwick-harvest: ") + text + QLatin1Char('\n')).toUtf8());
}

// One value of the settings file (--settings, or the user's own); nothing,
// with the file's errors said, when the file cannot be read whole.
std::optional<QString> settingOf(const QString &key, const QString &named,
                                 const QString &defaultFile, QIODevice &err)
{
    // The inner parentheses keep this an object: with a single pair the line would declare a
    // function named settings.
    Settings settings((ServiceEndpoints()));
    settings.setOnBadValue(Settings::OnBadValue::Stop);
    QStringList errors;
    QStringList warnings;
    settings.loadChosen(named, defaultFile, &errors, &warnings);
    // Warnings are printed too, ahead of the errors, but it is the errors alone that make the
    // result empty.
    for (const QString &error : warnings + errors)
        say(err, error);
    if (!errors.isEmpty())
        return std::nullopt;
    return settings.value(key);
}

// A term as the bytes of a name: one per character where it can be.
std::string latin1Bytes(const QString &text)
{
    // One character above 0xff turns the whole text to UTF-8. "é" alone gives the byte E9, while
    // "éł" gives the four bytes C3 A9 C5 82.
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return text.toStdString();
    return text.toLatin1().toStdString();
}

// The day databases of a folder's range, or of its last N days, in day
// order; a day of the range without one is named and passed over.
} // namespace

QStringList dayFilesOf(const DaySource &options, QIODevice &err)
{
    // Files named on the command line are passed on as they stand, without a look at whether they
    // exist.
    if (options.folder.isEmpty())
        return options.files;
    QStringList files;
    const QString db = QDir(options.folder).filePath(DayDatabaseNames::dbFolder);
    if (options.last > 0) {
        QStringList names;
        for (const QString &name :
             QDir(db).entryList({QStringLiteral("D-*.mdb")}, QDir::Files, QDir::Name)) {
            // "D-", ten characters of day and ".mdb" make 16. The length test drops a name such as
            // "D-2024-05-01x.mdb", which the pattern lets through with a good day in it.
            if (isDayText(name.mid(2, 10)) && name.size() == 16)
                names.append(name);
        }
        // Of 10 names and a last of 3, mid(7) leaves the final three. With 2 names the difference
        // is -1, and qMax makes it 0, so both are taken. Files are counted, not calendar days:
        // gaps are neither counted nor reported.
        for (const QString &name : names.mid(qMax<qsizetype>(0, names.size() - options.last)))
            files.append(QDir(db).filePath(name));
        return files;
    }
    // Both ends belong to the range, so equal days give one pass.
    for (QDate day = dayOf(options.from); day <= dayOf(options.to); day = day.addDays(1)) {
        const QString path = QDir(db).filePath(DayDatabaseNames::fileName(dayText(day)));
        if (QFileInfo::exists(path))
            files.append(path);
        else
            say(err, QStringLiteral("%1 has no day database in %2; passed over.")
                         .arg(dayText(day), QDir::toNativeSeparators(db)));
    }
    return files;
}

namespace
{
// The archive's days of source, each kept name made into lines by line, to
// out. Gives 0, 1 when the output cannot be written, 2 when the query
// cannot be read by the server, 3 when the server fails.
int readArchive(const DaySource &source, const NameQuery &query,
                std::unique_ptr<RecordWriter> writer, const DayExporter::Line &line, QIODevice &out,
                QIODevice &err, int stopDescriptor)
{
    PostgresArchive archive(source.database);
    archive.setStopDescriptor(stopDescriptor);
    QString error;
    QByteArray buffer;
    bool outputFailed = false;
    bool read = archive.open(&error);
    if (read) {
        // The format's opening is made once the archive is open, so a failed connection leaves the
        // output empty.
        writer->begin(buffer);
        read = archive.read(
            dayOf(source.from), dayOf(source.to), query,
            [&](std::string_view name, std::string_view day) {
                line(buffer, *writer, name, day);
                // Records are gathered to about 1 MiB a write, which keeps memory level however
                // long the range is. A short write counts as a failed one.
                if (buffer.size() >= (1 << 20)) {
                    outputFailed = out.write(buffer) != buffer.size();
                    buffer.clear();
                }
                return !outputFailed;
            },
            &error);
    }
    // Writes the format's ending and the records gathered since the last full buffer. After a
    // failed read this is skipped, though earlier buffers may already be out.
    if (read && !outputFailed) {
        writer->finish(buffer);
        outputFailed = out.write(buffer) != buffer.size();
    }
    // Tested before the read's own result: the callback gives false after a failed write, and that
    // must be reported as an output error, not as a query or server error.
    if (outputFailed) {
        say(err, QStringLiteral("The output could not be written."));
        return 1;
    }
    if (!read) {
        say(err, error);
        return archive.serverFailed() ? ExitStatus::gaveUp : ExitStatus::usage;
    }
    return 0;
}
} // namespace

int runHeadlessExport(const HeadlessExportOptions &options, QIODevice &out, QIODevice &err,
                      int stopDescriptor)
{
    if (!options.database.isEmpty()) {
        // The archive keeps each name once a day; --unique keeps it once.
        auto seen = std::make_shared<NameSet>();
        const bool unique = options.filter.unique;
        return readArchive(
            options, options.filter.query, RecordWriter::make(options.format, {"name", "day"}),
            [seen, unique](QByteArray &line, const RecordWriter &writer, std::string_view name,
                           std::string_view day) {
                // The set is consulted only under --unique. Copies of this lambda share it through
                // the pointer, so they all know the same names.
                if (unique && !seen->insert(name))
                    return false;
                writer.write(line, {name, day});
                return true;
            },
            out, err, stopDescriptor);
    }
    DayExporter exporter(options.format, options.filter, [&out](const QByteArray &bytes) {
        return out.write(bytes) == bytes.size();
    });
    const QStringList files = dayFilesOf(options, err);
    int status = 0;
    for (const QString &file : files) {
        if (StopSignals::raised(stopDescriptor))
            return status;
        QString error;
        // A file that fails is reported and the next one is still tried; the status stays 1 even
        // if the rest go well.
        if (!exporter.exportFile(file, &error)) {
            say(err, error);
            // Output that cannot be written ends the command at once.
            if (exporter.outputFailed())
                return 1;
            status = 1;
        }
    }
    return status;
}

std::optional<WatchList> readWatchList(const QString &termsFile, const QString &settingsTerms,
                                       QString *error)
{
    QStringList terms = settingsTerms.split(QLatin1Char(','));
    if (!termsFile.isEmpty()) {
        QFile file(termsFile);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("the watch list %1 cannot be read: %2")
                         .arg(QDir::toNativeSeparators(termsFile), file.errorString());
            return std::nullopt;
        }
        terms = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    WatchList list(terms);
    // The list's own terms are tested, not the split text: splitting an empty string still gives
    // one entry, an empty one.
    if (list.terms().isEmpty()) {
        *error = QStringLiteral("the watch list is empty: give --terms FILE, or set Watch/Terms "
                                "in the settings file.");
        return std::nullopt;
    }
    return list;
}

int runHeadlessWatch(const HeadlessWatchOptions &options, const QString &defaultSettingsFile,
                     QIODevice &out, QIODevice &err, int stopDescriptor)
{
    // The settings file is read only when it is where the terms come from.
    QString settingsTerms;
    if (options.termsFile.isEmpty()) {
        const std::optional<QString> terms =
            settingOf(Settings::watchTerms, options.settingsFile, defaultSettingsFile, err);
        if (!terms)
            return 2;
        settingsTerms = *terms;
    }
    QString unreadable;
    const std::optional<WatchList> read =
        readWatchList(options.termsFile, settingsTerms, &unreadable);
    if (!read) {
        say(err, unreadable);
        return 2;
    }
    // The callback below holds this by reference, so read must stay in scope until the last name
    // has been handled.
    const WatchList &watchList = *read;
    qint64 hits = 0;
    auto suffixes = std::make_shared<PublicSuffix>();
    auto seen = std::make_shared<NameSet>();
    const DayExporter::Line line = [&hits, &watchList, suffixes,
                                    seen](QByteArray &lines, const RecordWriter &records,
                                          std::string_view name, std::string_view day) {
        if (name.empty())
            return false;
        const QString text = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
        const NameParts parts(text, *suffixes);
        const std::optional<WatchList::Hit> hit = watchList.hit(parts.labelText());
        // The hit is tested first, so the set grows by hits and not by all names read. A name that
        // hits again on a later day is left out, keeping its first day.
        if (!hit || !seen->insert(name))
            return false;
        ++hits;
        records.write(
            lines, {name, day, latin1Bytes(hit->term), latin1Bytes(WatchList::howText(hit->how))});
        return true;
    };
    // A writer is moved into the route that uses it, so it is made on demand for one of the two.
    const auto writer = [&options] {
        return RecordWriter::make(options.format, {"name", "day", "term", "how"});
    };
    if (!options.database.isEmpty()) {
        const int status =
            readArchive(options, NameQuery(), writer(), line, out, err, stopDescriptor);
        // Here 1 means that no name hit, so readArchive's 1 for a failed write becomes 2. Its
        // other failures pass unchanged.
        if (status != 0)
            return status == 1 ? 2 : status;
        return hits > 0 ? 0 : 1;
    }
    DayExporter files(writer(), line,
                      [&out](const QByteArray &bytes) { return out.write(bytes) == bytes.size(); });
    bool failed = false;
    for (const QString &file : dayFilesOf(options, err)) {
        if (StopSignals::raised(stopDescriptor))
            return 2;
        QString error;
        if (!files.exportFile(file, &error)) {
            say(err, error);
            failed = true;
            if (files.outputFailed())
                return 2;
        }
    }
    // A failed file outranks any hits: the other files were still read and their hits printed, but
    // the status says the answer is not whole.
    if (failed)
        return 2;
    return hits > 0 ? 0 : 1;
}

// Uses the columns of the watch command's own output, and turns the texts into bytes the same way,
// so both give the same CSV for the same hit.
QByteArray watchHitsCsv(const std::vector<WatchHits::Record> &hits)
{
    const std::unique_ptr<RecordWriter> writer =
        RecordWriter::make(ExportFormat::Csv, {"name", "day", "term", "how"});
    QByteArray out;
    writer->begin(out);
    for (const WatchHits::Record &hit : hits)
        writer->write(out, {latin1Bytes(hit.name), latin1Bytes(hit.day), latin1Bytes(hit.term),
                            latin1Bytes(WatchList::howText(hit.how))});
    writer->finish(out);
    return out;
}

int runHeadlessArchive(const HeadlessArchiveOptions &options, const QString &defaultSettingsFile,
                       QIODevice &err, int stopDescriptor)
{
    QString database = options.database;
    // A database given as an option wins, and the settings file is then not read, so its errors
    // cannot stop the command.
    if (database.isEmpty()) {
        const std::optional<QString> setting =
            settingOf(Settings::archiveDatabase, options.settingsFile, defaultSettingsFile, err);
        if (!setting)
            return ExitStatus::usage;
        database = *setting;
    }
    // Covers both sources: a setting left empty, and an option or setting of blanks alone.
    if (database.trimmed().isEmpty()) {
        say(err, QStringLiteral("no archive: give --db URI, or set Archive/Database in the "
                                "settings file."));
        return ExitStatus::usage;
    }
    // Listed before connecting, so days without a database are named even when the server cannot
    // be reached.
    const QStringList files = dayFilesOf(options, err);
    PostgresArchive archive(database);
    archive.setStopDescriptor(stopDescriptor);
    QString error;
    if (!archive.open(&error)) {
        say(err, error);
        return archive.serverFailed() ? ExitStatus::gaveUp : ExitStatus::failed;
    }
    int status = ExitStatus::ok;
    qint64 total = 0;
    for (const QString &file : files) {
        if (StopSignals::raised(stopDescriptor))
            return ExitStatus::failed;
        qint64 added = 0;
        if (!archive.archiveDay(file, &added, &error)) {
            say(err, error);
            // Asked before serverFailed, so that a wait ended by a stop is not reported as a lost
            // server.
            if (archive.stopped())
                return ExitStatus::failed;
            if (archive.serverFailed())
                return ExitStatus::gaveUp;
            // A fault of one file leaves the connection usable, so the loop goes on and the status
            // remembers it.
            status = ExitStatus::failed;
            continue;
        }
        total += added;
        say(err, QStringLiteral("%1: %2 names added.").arg(QFileInfo(file).fileName()).arg(added));
    }
    say(err, QStringLiteral("%1 names added to %2.").arg(total).arg(archive.server()));
    return status;
}

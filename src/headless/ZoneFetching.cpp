/*
 * Brings zones into the program folder and tells the user how each one went. fetchZones settles
 * the TLDs, their sources and the secrets before any network traffic, then takes the TLDs one by
 * one, by zone transfer or by a CZDS download. Both ways end in importZone, which has ZoneStore do
 * the reading and comparing and turns its report into messages and a status. One TLD's failure
 * does not keep the next from being tried; the sign-in, the list of links and a CZDS failure are
 * shared between them. archiveZoneDay comes afterwards and reads the day databases that the
 * imports left.
 */
#include "ZoneFetching.h"

#include "DaySource.h"
#include "HeadlessCommand.h"
#include "archive/PostgresArchive.h"
#include "days/DayDatabase.h"
#include "settings/Settings.h"
#include "text/DayText.h"
#include "text/VisibleText.h"
#include "zones/CzdsClient.h"
#include "zones/ZoneStore.h"
#include "zones/ZoneTransfer.h"

#include "connection/StopAsked.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <map>

// The zone comes either from the file or, for a transfer, from source, in which case the file is
// empty. The summary of a kept zone goes to out, while warnings and refusals go to err. outcome
// may be null; otherwise it is filled for a refused zone too.
int importZone(const ZoneJob &job, const Settings &settings, const QString &file,
               const QString &tld, QIODevice &out, QIODevice &err, const ZoneSource &source,
               ZoneOutcome *outcome, const QDateTime &modified)
{
    ZoneImportRequest request;
    request.path = file;
    request.source = source;
    request.tld = tld;
    request.day = job.day;
    request.programFolder = job.folder;
    // A setting that is blank or no number reaches the store as 0, since toInt gives 0 when it
    // cannot read the text.
    request.keepDays = settings.value(Settings::zonesKeepDays).trimmed().toInt();
    request.shrinkWarningPercent = settings.value(Settings::zonesShrinkWarning).trimmed().toInt();
    request.absentDays = settings.value(Settings::zonesAbsentDays).trimmed().toInt();
    request.suspectLossPercent = settings.value(Settings::zonesSuspectLoss).trimmed().toInt();
    request.acceptLoss = job.acceptShrink;
    request.modified = modified;
    const ZoneImportReport report = ZoneStore::import(request);
    // Filled before the refusal returns below, so that the caller gets the reason as well. kept
    // depends on the refusal alone: a zone whose names were kept but whose fates failed still
    // counts as kept, although the status is a failure.
    if (outcome) {
        outcome->tld = report.tld;
        outcome->day = report.day;
        outcome->kept = report.refusal.isEmpty();
        outcome->names = report.names;
        outcome->added = report.added;
        outcome->removed = report.removed;
        outcome->failure = report.refusal;
    }
    // A fixed locale keeps the output the same on every machine: 1234567 is always written
    // 1,234,567.
    const QLocale grouped(QLocale::English);
    const auto count = [&](qint64 n) { return grouped.toString(n); };
    // Unread lines do not decide anything here; they are told for a refused zone and a kept one
    // alike, and only the refusal ends the import.
    if (report.unread > 0) {
        say(err, QStringLiteral("%1 %2: %3 lines did not read as records:")
                     .arg(report.tld, report.day, count(report.unread)));
        for (const QString &line : report.firstUnread)
            say(err, QStringLiteral("  ") + line);
    }
    if (!report.refusal.isEmpty()) {
        say(err, QStringLiteral("%1 %2: %3").arg(report.tld, report.day, report.refusal));
        return ExitStatus::failed;
    }
    QString line =
        QStringLiteral("%1 %2: %3 names").arg(report.tld, report.day, count(report.names));
    // An empty comparedWith means there was no earlier day to compare with, so added and removed
    // are left out rather than shown as 0.
    if (!report.comparedWith.isEmpty())
        line += QStringLiteral(", %1 added and %2 removed since %3")
                    .arg(count(report.added), count(report.removed), report.comparedWith);
    else
        line += QStringLiteral(", no day before kept to compare with");
    line += QStringLiteral(" (%1 s).\n").arg(report.seconds, 0, 'f', 1);
    out.write(line.toUtf8());
    if (!report.serialBack.isEmpty())
        say(err, QStringLiteral("WARNING: the SOA serial of the %1 zone went back (%2): the "
                                "registry may have published an older zone.")
                     .arg(report.tld, report.serialBack));
    if (report.shrunk)
        say(err, QStringLiteral("WARNING: the %1 zone of %2 holds %3 names, %4 the day before "
                                "(%5): it may not be whole, or the registry held many names "
                                "back.")
                     .arg(report.tld, report.day, count(report.names), count(report.namesBefore),
                          report.comparedWith));
    if (report.listed > 0)
        out.write(QStringLiteral("%1 %2: of %3 listed names, %4 back in the zone (registered "
                                 "again; status --due asks RDAP who holds them), %5 back before "
                                 "their drop day (restored), %6 not back in the zone.\n")
                      .arg(report.tld, report.day, count(report.listed), count(report.back),
                           count(report.restored), count(report.notBack))
                      .toUtf8());
    if (!report.fatesError.isEmpty())
        say(err, QStringLiteral("%1 %2: the names were kept, but not the listed names' fates: %3")
                     .arg(report.tld, report.day, report.fatesError));
    for (const QString &dropped : report.dropped)
        say(err, QStringLiteral("%1: the names of %2 were let go (Zones/KeepDays).")
                     .arg(report.tld, dropped));
    // The zone stays kept when only the fates failed, but the status has to show that part of the
    // work is missing.
    return report.fatesError.isEmpty() ? ExitStatus::ok : ExitStatus::failed;
}

// Returns usage only from the checks before the loop, so that status means no zone was touched.
// Within the loop each failure is told, noted in the status and followed by the next TLD. A TLD
// whose day is kept already adds nothing to outcomes, which may be null.
int fetchZones(const ZoneJob &job, const Settings &settings, QIODevice &out, QIODevice &err,
               std::vector<ZoneOutcome> *outcomes)
{
    QStringList tlds = job.tlds;
    QString error;
    if (tlds.isEmpty())
        for (const QString &given :
             settings.value(Settings::zonesTlds).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // Zones/Tlds is checked as strictly as --tld: one bad entry ends the run before
            // anything is fetched. Empty entries, as after a trailing comma, are skipped by the
            // split.
            const QString tld = ZoneStore::tldOf(given, &error);
            if (tld.isEmpty()) {
                say(err, QStringLiteral("Zones/Tlds: ") + error);
                return ExitStatus::usage;
            }
            tlds.append(tld);
        }
    // Needed for the count below as well as to save work: one TLD listed twice and transferred
    // would make 2 names against 1 map entry, and a CZDS account would be asked for without need.
    tlds.removeDuplicates();
    if (tlds.isEmpty()) {
        say(err, QStringLiteral("no TLD to fetch: give --tld TLD, or set Zones/Tlds in the "
                                "settings file."));
        return ExitStatus::usage;
    }
    const QString transfers = settings.value(Settings::zonesTransfers);
    const QString keys = settings.value(Settings::zonesTsigKeys);
    std::map<QString, TransferSource> transferred;
    for (const QString &tld : tlds) {
        const std::optional<TransferSource> source =
            ZoneTransfer::sourceOf(tld, transfers, keys, &error);
        // No source and no error means that the TLD is not set up for transfer and goes to CZDS; a
        // filled error means that the setting is bad. The string is shared, so it has to be empty
        // when this loop starts.
        if (!error.isEmpty()) {
            say(err, QStringLiteral("Zones/Transfers: ") + error);
            return ExitStatus::usage;
        }
        if (source)
            transferred[tld] = *source;
    }
    // True as soon as one TLD has no transfer source. A run made of transfers alone needs no CZDS
    // account.
    const bool czdsNeeded = static_cast<std::size_t>(tlds.size()) > transferred.size();
    CzdsOptions options;
    options.user = settings.value(Settings::zonesUser);
    options.password = settings.value(Settings::zonesPassword);
    options.authAddress = QUrl(settings.value(Settings::zonesAuthAddress).trimmed());
    options.czdsAddress = QUrl(settings.value(Settings::zonesCzdsAddress).trimmed());
    options.downloadAddress = QUrl(settings.value(Settings::zonesDownloadAddress).trimmed());
    // An address typed with a bare slash at its end becomes the same as one without; a longer path
    // is left as it is.
    for (QUrl *address : {&options.authAddress, &options.czdsAddress, &options.downloadAddress})
        if (address->path() == QStringLiteral("/"))
            address->setPath(QString());
    options.giveUpAfterSeconds = job.giveUpAfterSeconds;
    options.stopDescriptor = job.stopDescriptor;
    if (czdsNeeded && (options.user.isEmpty() || options.password.isEmpty())) {
        say(err, QStringLiteral("no CZDS account: set Zones/User and Zones/Password in the "
                                "settings file (docs/zones.md says how to get one)."));
        return ExitStatus::usage;
    }
    // Secrets stay with their owner: a settings file others may read is
    // not used for them.
    if (const QString exposed = settings.exposedSecrets(
            job.settingsFile, {Settings::zonesPassword, Settings::zonesTsigKeys});
        !exposed.isEmpty()) {
        // Refused before the first sign-in or transfer, so no secret from such a file has been
        // sent by then. The transfer keys are covered as well as the password.
        say(err, exposed);
        return ExitStatus::usage;
    }
    const QString day = dayText(job.day);
    CzdsClient client(options);
    // Stays unset until the first TLD that needs a download asks for the list; later TLDs use the
    // same one. If all are transferred or on disk already, CZDS is not signed in to at all.
    std::optional<QList<QUrl>> links;
    QString czdsFailure; // the sign-in or the list of links failed, or CZDS was given up
    int status = ExitStatus::ok;
    // A CZDS given up (3) says more than a zone that failed (1).
    const auto failWith = [&status](int how) {
        if (status != ExitStatus::gaveUp)
            status = how;
    };
    for (const QString &tld : tlds) {
        // Looked up before either source is chosen, so a second run on the same day repeats
        // neither a download nor a transfer. It is not a failure and leaves the status alone.
        if (ZoneStore::daysKept(job.folder, tld).contains(day)) {
            say(err, QStringLiteral("%1 %2: fetched and kept already; not downloaded again.")
                         .arg(tld, day));
            continue;
        }
        if (const auto source = transferred.find(tld); source != transferred.end()) {
            // Copied, so that the give-up time can be set without changing the map entry.
            TransferSource from = source->second;
            from.giveUpAfterSeconds = job.giveUpAfterSeconds;
            ZoneOutcome outcome;
            if (importZone(
                    job, settings, QString(), tld, out, err,
                    [&](const ZoneReader::Sink &sink) {
                        // Runs inside importZone, which passes the sink on: the zone goes from the
                        // transfer into the store without a file in between. The line about the
                        // transfer is held back when the reading was refused, as importZone then
                        // tells why.
                        ZoneReading reading = ZoneTransfer::transfer(from, tld, sink);
                        if (reading.refusal.isEmpty())
                            say(err,
                                QStringLiteral("%1 %2: transferred from %3 port %4%5.")
                                    .arg(tld, day, visibleText(from.host))
                                    .arg(from.port)
                                    .arg(from.keyName.isEmpty() ? QString()
                                                                : QStringLiteral(", signed with ") +
                                                                      visibleText(from.keyName)));
                        return reading;
                    },
                    &outcome) != ExitStatus::ok)
                failWith(ExitStatus::failed);
            if (outcomes)
                outcomes->push_back(outcome);
            continue;
        }
        // The name holds the day, so a file left by a run that ended before its import is found
        // again the same day and imported without a download.
        const QString download = ZoneStore::folderOf(job.folder, tld) + QLatin1Char('/') + day +
                                 QStringLiteral(".zone.gz");
        // Stays invalid when the file was there already, because only a download tells when the
        // zone was modified.
        QDateTime modified;
        if (!QFileInfo::exists(download)) {
            // Tried once for the whole run: success fills links, failure fills czdsFailure, and
            // either keeps the next TLD from signing in again.
            if (!links && czdsFailure.isEmpty()) {
                QStringList refused;
                // The order matters: links is asked for only after the sign-in succeeded, and is
                // assigned within the condition itself.
                if (!client.authenticate(&error) || !(links = client.links(&error, &refused))) {
                    say(err, error);
                    czdsFailure = error;
                }
                for (const QString &why : refused)
                    say(err, why);
            }
            // CZDS failed: each of its TLDs is told with why, and the
            // transfers still go on.
            if (!czdsFailure.isEmpty()) {
                if (outcomes)
                    outcomes->push_back({tld, day, false, 0, 0, 0, czdsFailure});
                failWith(client.gaveUp() ? ExitStatus::gaveUp : ExitStatus::failed);
                continue;
            }
            const auto link = std::find_if(links->begin(), links->end(), [&](const QUrl &each) {
                return CzdsClient::tldOfLink(each) == tld;
            });
            // The list was read but does not name this TLD. That concerns this zone only, so
            // czdsFailure stays empty and the other TLDs go on.
            if (link == links->end()) {
                say(err, QStringLiteral("%1: the account may not download this zone (CZDS lists "
                                        "no link to it; request access at czds.icann.org).")
                             .arg(tld));
                failWith(ExitStatus::failed);
                if (outcomes)
                    outcomes->push_back({tld, day, false, 0, 0, 0,
                                         QStringLiteral("the account may not download it")});
                continue;
            }
            QDir().mkpath(ZoneStore::folderOf(job.folder, tld));
            // The day's zone is one published on the day, and not the one
            // kept the day before.
            QString dayBefore;
            // Days as yyyy-mm-dd sort as text the way they do as dates. The last match wins, which
            // is the nearest earlier day as long as daysKept lists them in ascending order; it
            // need not be yesterday.
            for (const QString &each : ZoneStore::daysKept(job.folder, tld))
                if (each < day)
                    dayBefore = each;
            const QDateTime before = dayBefore.isEmpty()
                                         ? QDateTime()
                                         : ZoneStore::infoOf(job.folder, tld, dayBefore).modified;
            // For a fetch on the 5th, a zone modified late on the 4th is not fresh, and one
            // modified on the 5th is, unless its time equals that of the earlier zone kept. A zone
            // with no valid time is taken, as there is nothing to judge it by.
            const CzdsClient::Freshness fresh = [&](const QDateTime &when) {
                return !when.isValid() || (when.toUTC().date() >= job.day && when != before);
            };
            qint64 bytes = 0;
            QElapsedTimer waited;
            waited.start();
            CzdsClient::Outcome got = CzdsClient::Outcome::Failed;
            // Not yet published: asked again while the give-up time lasts.
            const qint64 pause = std::clamp<qint64>(job.giveUpAfterSeconds / 5, 1, 300);
            for (;;) {
                got = client.download(*link, download, &bytes, &error, fresh, &modified);
                // Only a zone not yet published is asked for again; a success or another failure
                // leaves at once. The pause is counted in beforehand, so no wait starts that would
                // pass the limit: with 600 seconds and quick answers, the requests go out at about
                // 0, 120, 240, 360, 480 and 600.
                if (got != CzdsClient::Outcome::NotYetPublished ||
                    waited.elapsed() / 1000 + pause > job.giveUpAfterSeconds ||
                    stopAsked(job.stopDescriptor))
                    break;
                say(err, QStringLiteral("%1 %2: %3; asked again in %4 s.")
                             .arg(tld, day, error)
                             .arg(pause));
                QThread::sleep(static_cast<unsigned long>(pause));
            }
            if (got != CzdsClient::Outcome::Downloaded) {
                if (got == CzdsClient::Outcome::NotYetPublished)
                    error += QStringLiteral(": nothing of it is kept; the next fetch takes it");
                say(err, QStringLiteral("%1 %2: %3").arg(tld, day, error));
                if (outcomes)
                    outcomes->push_back({tld, day, false, 0, 0, 0, error});
                // A CZDS given up is given up for its other TLDs too.
                if (client.gaveUp())
                    czdsFailure = error;
                failWith(client.gaveUp() ? ExitStatus::gaveUp : ExitStatus::failed);
                continue;
            }
            say(err, QStringLiteral("%1 %2: %3 bytes downloaded.").arg(tld, day).arg(bytes));
        } else {
            say(err, QStringLiteral("%1 %2: downloaded already today; imported from %3.")
                         .arg(tld, day, visibleText(download)));
        }
        ZoneOutcome outcome;
        // The empty source makes the store read the downloaded file. modified is handed over to be
        // kept with the day, where a later fetch looks it up through infoOf to recognise the same
        // zone.
        const int imported =
            importZone(job, settings, download, tld, out, err, {}, &outcome, modified);
        if (outcomes)
            outcomes->push_back(outcome);
        // Kept, its names need the file no more; refused (cut short,
        // corrupt), the next fetch downloads it again rather than read the
        // same broken file every day.
        QFile::remove(download);
        if (imported != ExitStatus::ok)
            failWith(ExitStatus::failed);
    }
    return status;
}

// Works from the files of the day, so it takes in what earlier runs left there for that day as
// well as the zones of this one.
int archiveZoneDay(PostgresArchive &archive, const QString &folder, const QDate &day,
                   QIODevice &err)
{
    using Kind = DayDatabaseNames::DayKind;
    QStringList files;
    for (const Kind kind : {Kind::ZoneAdded, Kind::ZoneRemoved}) {
        const QString path =
            DayDatabaseNames::pathIn(folder, DayDatabaseNames::fileName(dayText(day), kind));
        // Either file may be missing, for instance when no earlier day was kept to compare with;
        // only those that exist are passed on.
        if (QFileInfo::exists(path))
            files.append(path);
    }
    // The archive's own stop descriptor ends a statement in flight.
    qint64 total = 0;
    // total is there because the call asks for it; its value is not used afterwards.
    return archiveDayFiles(archive, files, QStringLiteral("%1: %2 names added to the archive."), -1,
                           err, &total);
}

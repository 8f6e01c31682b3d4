/*
 * Carries out one harvest run from its settings to its exit status. exec() settles the settings,
 * folder, session and days, downloads each range of days, and adds every range's report to one
 * running total. finish() then does the work that follows the harvest (zones, news, summary,
 * watch-list CSV) and lets go of the folder's lock. A stop signal comes in through
 * stopForSignal(), which flushes the day database and joins the same ending. Failures of the
 * archive and the zones are held in their own statuses and reach the exit status only when the run
 * would otherwise end with ok.
 */
#include "HeadlessRun.h"
#include "days/DayDatabase.h"
#include "days/DayReader.h"
#include "session/MorningNews.h"

#include "HeadlessDateWindowView.h"
#include "HeadlessHarvestView.h"
#include "StatusCheck.h"
#include "StopSignals.h"
#include "WatchCommand.h"
#include "archive/PostgresArchive.h"
#include "connection/Connection.h"
#include "datewindow/DateWindowCommands.h"
#include "export/DayExporter.h"
#include "export/WatchHitRecords.h"
#include "harvest/DayProgress.h"
#include "harvest/HarvestRange.h"
#include "query/NameForms.h"
#include "query/NameQuery.h"
#include "rdap/StatusStore.h"
#include "session/HarvestSession.h"
#include "session/ProgramFolder.h"
#include "settings/Settings.h"
#include "text/DayText.h"
#include "text/VisibleText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

// The options and the environment are the run's own copies: resolveSettings() overwrites the
// endpoints, and readDateWindow() fills in days that were not given. The error device is only
// referred to and must outlive the run.
HeadlessRun::HeadlessRun(RunOptions options, HeadlessEnvironment environment, QIODevice &err)
    : m_options(std::move(options)), m_env(std::move(environment)), m_err(err)
{
    // The elapsed time in the summary counts from here, so it includes reading the settings and
    // any wait for the date-window service.
    m_startNs = m_env.clock->nowNs();
}

// Defined here, where the includes above make the types of the owned views and session complete.
HeadlessRun::~HeadlessRun() = default;

// Every message of the run goes through here, so that an open progress line on a terminal is ended
// before the message starts. The view is still null while the settings and the folder are
// prepared, and no progress line can be open then.
void HeadlessRun::say(const QString &text)
{
    if (m_view)
        m_view->endProgress();
    m_err.write(
        (QStringLiteral("tarnwick-harvest: ") + visibleLines(text) + QLatin1Char('\n')).toUtf8());
}

// Gathers the problems instead of stopping at the first, then says them all and returns false if
// there were any. The later steps run only while the list is empty, since they rely on values that
// were accepted.
bool HeadlessRun::resolveSettings()
{
    QStringList errors;
    QStringList warnings;
    Settings settings = loadSettings(m_env, m_options.settingsFile, true, &errors, &warnings);
    for (const QString &warning : warnings)
        say(warning);
    // Applied after the file is loaded, so an option on the command line wins over the file's
    // value. setOption() gives an empty text when it takes the value, and otherwise the reason it
    // did not.
    for (auto it = m_options.settings.begin(); it != m_options.settings.end(); ++it) {
        const QString reason = settings.setOption(it.key(), it.value());
        if (!reason.isEmpty())
            errors.append(QStringLiteral("%1: %2.").arg(it.key(), reason));
    }
    if ((m_options.watch || m_options.status) && errors.isEmpty()) {
        QString error;
        std::optional<WatchList> list =
            WatchList::read(m_options.watchTerms, settings.value(Settings::watchTerms), &error);
        // This is also true for --status alone, so finish() tests the watch option as well before
        // it prints the hits.
        m_watching = list.has_value();
        if (list)
            m_watchList = std::move(list);
        else if (m_options.watch || !m_options.watchTerms.isEmpty())
            errors.append(error);
        else
            // --status alone with no watch list: nothing to check, nothing wrong.
            say(QStringLiteral("status: no name to check (%1)").arg(error));
    }
    if (m_options.archive && errors.isEmpty()) {
        // --db wins over the settings file. A value of nothing but blanks counts as no archive.
        const QString database = m_options.database.isEmpty()
                                     ? settings.value(Settings::archiveDatabase)
                                     : m_options.database;
        if (database.trimmed().isEmpty())
            errors.append(QStringLiteral("no archive: give --db URI, or set Archive/Database in "
                                         "the settings file."));
        else {
            // Shared, because both the session (finished days) and this run (zones and fates) add
            // to the same archive. The stop descriptor lets a stop signal reach its waits.
            m_archive = std::make_shared<PostgresArchive>(database);
            if (m_env.stop)
                m_archive->setStopDescriptor(m_env.stop->descriptor());
        }
    }
    // The webhook is a secret: a settings file others may read is not used
    // to post with it.
    if (errors.isEmpty() && (m_options.status || m_options.zones || m_options.watch))
        if (const QString exposed = settings.exposedSecrets(
                m_options.settingsFile.isEmpty() ? m_env.settingsFile : m_options.settingsFile,
                {Settings::notifyWebhook});
            !exposed.isEmpty())
            errors.append(exposed);
    for (const QString &error : errors)
        say(error);
    // From here on the endpoints are the resolved ones; the session and the opening line both use
    // them.
    m_env.endpoints = settings.endpoints();
    // Kept even when there were errors, so its presence does not mean the settings were good.
    // finish() therefore also looks for the usage status before it uses them.
    if (m_options.status || m_options.zones || m_options.watch)
        m_statusSettings = settings;
    return errors.isEmpty();
}

// The order matters: the settings give the archive and the watch list, the folder must be laid out
// before the session is given it, and the lock must be held before day databases are looked at.
// Returns whatever finish() makes of the status.
int HeadlessRun::exec()
{
    // Every end goes through finish(), so the summary is written for a bad
    // setting or a refusal too, never left saying what an earlier run did.
    if (!resolveSettings())
        return finish(ExitStatus::usage);
    if (!prepareFolder())
        return finish(ExitStatus::failed);
    HeadlessHarvestView::Settings settings;
    settings.terminal = m_env.terminal;
    settings.quiet = m_options.quiet;
    settings.textOutput = m_options.text;
    settings.yes = m_options.yes;
    // Made before the session, which works through both views by reference. From now on say() also
    // ends this view's progress line.
    m_view = std::make_unique<HeadlessHarvestView>(m_err, *m_env.clock, settings);
    if (!m_options.quiet)
        say(openingLine());
    m_dateView = std::make_unique<HeadlessDateWindowView>(m_err);
    m_session = std::make_unique<HarvestSession>(*m_view, *m_dateView, m_folder, m_env.endpoints,
                                                 m_env.timings, *m_env.clock);
    m_session->setGiveUpAfterSeconds(m_options.giveUpAfterSeconds);
    if (m_archive) {
        // Each finished day goes to the archive at once; a failure there is
        // told and the harvest goes on, its day databases kept.
        m_session->archiveFinishedDays(
            m_archive, false, [this](const HarvestSession::ArchivedDay &day) {
                // The status is only noted here. finish() applies it if the harvest itself ended
                // with ok, so a failed archive does not hide a run that gave up or was cut short.
                if (day.archived) {
                    say(QStringLiteral("%1: %2 names added to the archive.")
                            .arg(day.day)
                            .arg(day.added));
                    if (!day.leftOut.isEmpty())
                        say(QStringLiteral("%1: %2").arg(day.day, day.leftOut));
                    return;
                }
                say(day.error);
                m_archiveStatus = day.serverFailed ? ExitStatus::gaveUp : ExitStatus::failed;
            });
    }
    // A copy: the news reads the same list for the zones' look-alikes.
    m_session->watchStoredNames(m_watchList);
    QObject::connect(&m_session->connection(), &Connection::attemptFailed,
                     [this](const QString &host, int port, const QString &reason, int attempt) {
                         say(QStringLiteral("no connection to %1:%2 (%3), attempt %4")
                                 .arg(host)
                                 .arg(port)
                                 .arg(reason)
                                 .arg(attempt));
                     });
    QString lockError;
    // Held until finish() unlocks it, so the progress read below cannot be changed by another run
    // that takes the lock as well.
    if (!m_session->lockFolder(&lockError)) {
        say(lockError);
        // The folder is another run's: finish() must not let go of its lock.
        m_session.reset();
        return finish(ExitStatus::failed);
    }

    // With no days given, the date-window service supplies them. A returned status means that this
    // failed and the run ends; nothing returned means the days are now in the options.
    if (m_options.firstDay.isEmpty()) {
        if (const std::optional<int> status = readDateWindow())
            return finish(*status);
    }
    // Remembered for resumeCommand(), which repeats the start character only when the run is taken
    // up again on this very day.
    m_firstDay = m_options.firstDay;

    // The days to harvest, as runs of days in a row.
    QList<std::pair<QDate, QDate>> ranges;
    // Empty when the days or the character make no valid range. Such a range is still handed to
    // the download below, as it was typed, so that the refusal comes from there.
    const std::optional<HarvestRange> whole =
        HarvestRange::of(m_options.firstDay, m_options.lastDay, m_options.startCharacter);
    if (whole && m_options.newDaysOnly) {
        // The days that are not complete: missing ones, and unfinished ones,
        // which the run takes up where their series stopped. A day whose
        // only unfinished series are left alone is reported, not asked for.
        for (const QDate &day : whole->days()) {
            DayProgress progress;
            QString error;
            if (!readDayProgress(m_folder, dayText(day), &progress, &error)) {
                say(QStringLiteral("the day database of %1 cannot be read: %2")
                        .arg(dayText(day), error));
                return finish(ExitStatus::failed);
            }
            // The character the day's check begins from: series before the chosen start character
            // were never asked for and must not make a day look unfinished.
            const int from = whole->firstCharacterIndex(day);
            if (progress.settled(from)) {
                // A settled day may still hold series that ended early. They count as cut short,
                // so a run with nothing left to fetch can still end with status 4 instead of 0.
                m_total.cutShort += progress.leftAlone(dayText(day), from);
                continue;
            }
            // Joins neighbouring days into one range. If the 3rd, 4th and 6th are unfinished, the
            // 3rd opens a range, the 4th extends it, and the 6th opens another: 3 to 4, and 6 to
            // 6.
            if (!ranges.isEmpty() && ranges.last().second.addDays(1) == day)
                ranges.last().second = day;
            else
                ranges.append({day, day});
        }
        if (ranges.isEmpty()) {
            say(QStringLiteral("every day from %1 to %2 is complete; nothing to harvest.")
                    .arg(m_options.firstDay, m_options.lastDay));
            for (const QString &line : std::as_const(m_total.cutShort))
                say(QStringLiteral("cut short: ") + line);
            return finish(m_total.cutShort.isEmpty() ? ExitStatus::ok : ExitStatus::cutShort);
        }
    } else {
        // A range the run refuses is refused by the run, with the window's words.
        ranges.append({dayOf(m_options.firstDay), dayOf(m_options.lastDay)});
    }
    // A resuming run asks nothing: it adds to its days and keeps their files.
    m_session->harvest().setResume(m_options.newDaysOnly);
    // Asked only where the harvest could meet a question: --yes has answered it already, a
    // resuming run asks none, and an invalid range is refused by the download.
    if (whole && !m_options.yes && !m_options.newDaysOnly && filesThatWouldBeAskedAbout(ranges))
        return finish(ExitStatus::failed);

    bool first = true;
    for (const auto &[from, to] : ranges) {
        // The chosen character belongs to the first day of the whole range only. With --start K
        // and a first day that is already complete, the first range begins on a later day and so
        // starts from A.
        const QString start = first && from == whole.value_or(HarvestRange()).first()
                                  ? m_options.startCharacter
                                  : QStringLiteral("A");
        first = false;
        m_view->setRange(whole ? dayText(from) : m_options.firstDay,
                         whole ? dayText(to) : m_options.lastDay, start);
        m_session->download();
        m_view->endProgress();
        // The report is that of the range just done, so it must be added before the next download.
        addReport(m_session->harvest().report());
        // A range that did not complete ends the run; later ranges are not tried, and the total
        // keeps this range's outcome.
        if (!m_session->harvest().report().completed)
            break;
    }
    // Comes before the endings below so that the fates are in hand when finish() writes the news
    // and the summary. A run that gave up skips it. The test for hits also covers checkStatuses(),
    // which uses the pointer without looking.
    if (m_options.status && watchHits() && !m_total.gaveUp)
        checkStatuses();
    if (m_total.gaveUp) {
        // A stated reason is used when the report has one; otherwise the message falls back on the
        // time that passed without a good exchange.
        const QString why =
            !m_total.gaveUpReason.isEmpty()
                ? QStringLiteral("%1 %2").arg(m_total.gaveUpTarget, m_total.gaveUpReason)
                : QStringLiteral("no exchange with %1 went well for %2 s")
                      .arg(m_total.gaveUpTarget)
                      .arg(m_options.giveUpAfterSeconds);
        say(QStringLiteral("gave up: %1 (day %2, character %3, page %4). Everything stored so "
                           "far is kept. To go on from there: %5")
                .arg(why)
                .arg(m_total.gaveUpDay, m_total.gaveUpCharacter)
                .arg(m_total.gaveUpPage)
                .arg(resumeCommand(m_total.gaveUpDay)));
        return finish(ExitStatus::gaveUp);
    }
    if (!m_total.completed)
        return finish(ExitStatus::failed);
    return finish(m_total.cutShort.isEmpty() ? ExitStatus::ok : ExitStatus::cutShort);
}

// The day's zones, whatever became of the listing's: they are another
// source, and a run that gave up on the site still keeps them.
void HeadlessRun::fetchTheZones()
{
    if (m_statusSettings->value(Settings::zonesTlds).trimmed().isEmpty()) {
        say(QStringLiteral("zones: none set (Zones/Tlds)."));
        return;
    }
    ZoneJob job;
    job.folder = m_folder;
    job.day = QDateTime::currentDateTimeUtc().date(); // zones are published by the UTC day
    job.giveUpAfterSeconds = m_options.giveUpAfterSeconds;
    job.stopDescriptor = m_env.stopDescriptor();
    job.settingsFile =
        m_options.settingsFile.isEmpty() ? m_env.settingsFile : m_options.settingsFile;
    // Both devices are standard error, so nothing the zones print can mix with the watch-list CSV
    // that finish() writes to the run's output.
    m_zoneStatus = fetchZones(job, *m_statusSettings, m_err, m_err, &m_zones);
    // The day's changes go to the archive with the listing's days.
    const bool kept = std::any_of(m_zones.begin(), m_zones.end(),
                                  [](const ZoneOutcome &zone) { return zone.kept; });
    // With no zone kept there is no change to archive. A status left by the listing's days is not
    // replaced, so the earlier failure is the one reported.
    if (m_archive && kept)
        if (const int archived = archiveZoneDay(*m_archive, m_folder, job.day, m_err);
            archived != ExitStatus::ok && m_archiveStatus == 0)
            m_archiveStatus = archived;
}

// Collects the listing's hits, look-alikes in the zones, the zones' counts and the fates, then
// posts them as one message. Without an address it does nothing, and m_webhook stays empty, which
// keeps the webhook out of the summary.
void HeadlessRun::postTheNews()
{
    const QString address = m_statusSettings->value(Settings::notifyWebhook).trimmed();
    if (address.isEmpty())
        return;
    MorningNews news;
    news.day = dayText(QDate::currentDate());
    news.deskAddress = m_statusSettings->value(Settings::notifyDeskAddress).trimmed();
    if (const WatchHits *hits = watchHits())
        for (const WatchHits::Record &hit : hits->hits())
            news.listedHits.append({hit.name, hit.term, WatchList::howText(hit.how)});
    // Look-alikes among the names the zones gained today.
    QString unread;
    // A run with --zones alone has read no watch list, so it is read from the settings here. If
    // that fails, the news simply has no look-alikes.
    const std::optional<WatchList> list =
        m_watchList
            ? m_watchList
            : WatchList::read(QString(), m_statusSettings->value(Settings::watchTerms), &unread);
    if (list && !list->terms().isEmpty()) {
        // A separate set of hits, so names found in the zones do not enter the listing's hits,
        // which go to the CSV.
        WatchHits zoneHits(*list);
        for (const ZoneOutcome &zone : m_zones) {
            if (!zone.kept || zone.added == 0)
                continue;
            // The path depends on the day and the kind, not on the zone, so zones of the same day
            // lead to the same file.
            const QString path = DayDatabaseNames::pathIn(
                m_folder,
                DayDatabaseNames::fileName(zone.day, DayDatabaseNames::DayKind::ZoneAdded));
            const QString ending = QLatin1Char('.') + zone.tld;
            QString error;
            DayReader::read(
                path,
                [&](std::string_view name, std::string_view) {
                    const QString text =
                        QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
                    // Takes only this zone's names. Without it, net and org fetched for one day
                    // would each go through the other's names too. The ending is tested first
                    // because check() records a hit, which the next line picks up as the last one.
                    if (text.endsWith(ending) && zoneHits.check(text, zone.day)) {
                        const WatchHits::Record &hit = zoneHits.hits().back();
                        news.zoneHits.append({hit.name, hit.term, WatchList::howText(hit.how)});
                    }
                    return true;
                },
                &error);
        }
    }
    for (const ZoneOutcome &zone : m_zones)
        if (zone.kept)
            news.zoneCounts.append({zone.tld, zone.added, zone.removed});
    // Filled by checkStatuses(), so empty without a status check. Fates of other kinds are not
    // news; the summary still lists them.
    for (auto it = m_fateKinds.begin(); it != m_fateKinds.end(); ++it) {
        if (it.value() == Fate::Kind::Caught)
            news.caught.append(it.key());
        else if (it.value() == Fate::Kind::Dropped)
            news.dropped.append(it.key());
    }
    if (news.isEmpty()) {
        say(QStringLiteral("news: nothing new to post."));
        return;
    }
    const Webhook::Posted posted =
        Webhook::post(QUrl(address), news.text(), 10000, m_env.stopDescriptor());
    m_webhook = QJsonObject{{QStringLiteral("posted"), posted.ok},
                            {QStringLiteral("attempts"), posted.attempts},
                            {QStringLiteral("failure"), posted.failure}};
    // A webhook that fails is told, never the run's failure: the news is in
    // the day databases all the same.
    say(posted.ok ? QStringLiteral("news: posted to the webhook.")
                  : QStringLiteral("news: the webhook failed after %1 attempts (%2); the run's "
                                   "data is kept.")
                        .arg(posted.attempts)
                        .arg(posted.failure));
}

// Adds one range's report to the total. How the run stands (completed, gave up and where) is
// replaced, because the latest range decides it. Pages, names added and cut-short series are
// summed. The names in a day are replaced, since that figure is already the day's full count: a
// day of 100 names that gains 50 reports 150, and summing would give 250.
void HeadlessRun::addReport(const HarvestReport &report)
{
    m_total.completed = report.completed;
    m_total.gaveUp = report.gaveUp;
    m_total.gaveUpTarget = report.gaveUpTarget;
    m_total.gaveUpDay = report.gaveUpDay;
    m_total.gaveUpCharacter = report.gaveUpCharacter;
    m_total.gaveUpPage = report.gaveUpPage;
    m_total.gaveUpReason = report.gaveUpReason;
    m_total.pages += report.pages;
    for (auto it = report.namesPerDay.begin(); it != report.namesPerDay.end(); ++it)
        m_total.namesPerDay[it.key()] += it.value();
    for (auto it = report.namesInDay.begin(); it != report.namesInDay.end(); ++it)
        m_total.namesInDay[it.key()] = it.value();
    m_total.cutShort += report.cutShort;
}

// Ends the run once and gives the final exit status. Zones, news and summary come before the
// unlocking at the bottom, so the folder stays this run's while they work in it.
int HeadlessRun::finish(int status)
{
    // A stop that arrives after finishing has begun comes back here through stopForSignal(). It
    // gets its status at once, and nothing is fetched, posted or written a second time.
    if (m_finished)
        return status;
    // A stop that came during synchronous work (the archive) ends the run
    // as a stop, whatever that work made of it.
    if (m_env.stop && m_env.stop->signal() != 0 && status < 128)
        return stopForSignal(m_env.stop->signal());
    // Set before the work below, not after it, because that work can wait and be interrupted.
    m_finished = true;
    // The zones come at every end but a stop or a bad setting.
    if (m_options.zones && m_statusSettings && status != ExitStatus::usage)
        fetchTheZones();
    if (m_statusSettings && status != ExitStatus::usage)
        postTheNews();
    // Only ok gives way, and the archive is asked before the zones. With status 0, archive 3 and
    // zones 1 the run ends with 3; a run that was cut short keeps its 4. Both steps come before
    // the summary, so the status told there is the one returned.
    if (status == ExitStatus::ok && m_archiveStatus != 0)
        status = m_archiveStatus;
    if (status == ExitStatus::ok && m_zoneStatus != 0)
        status = m_zoneStatus;
    // Whole seconds, rounded down. 3725 s prints as 01:02:05: 3725 / 3600 is 1, 3725 / 60 % 60 is
    // 2, and 3725 % 60 is 5.
    const qint64 seconds = (m_env.clock->nowNs() - m_startNs) / 1000000000;
    QStringList days;
    // After a resume the day holds more than this run added: both are told,
    // so that a day of 10,800 names does not read as one of 7,631.
    for (auto it = m_total.namesPerDay.begin(); it != m_total.namesPerDay.end(); ++it) {
        // A day with no total reported falls back on the names added, which gives the short form
        // without "in the day".
        const qint64 inDay = m_total.namesInDay.value(it.key(), it.value());
        days.append(inDay == it.value() ? QStringLiteral("%1: %2").arg(it.key()).arg(it.value())
                                        : QStringLiteral("%1: %2 added, %3 in the day")
                                              .arg(it.key())
                                              .arg(it.value())
                                              .arg(inDay));
    }
    say(QStringLiteral("summary: %1 names (%2), %3 pages, %4 series cut short, %5:%6:%7, exit "
                       "status %8")
            .arg(m_total.names())
            .arg(days.isEmpty() ? QStringLiteral("no day") : days.join(QStringLiteral(", ")))
            .arg(m_total.pages)
            .arg(m_total.cutShort.size())
            .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'))
            .arg(status));
    if (!m_options.summaryJson.isEmpty()) {
        QJsonObject perDay;
        QJsonObject inDay;
        for (auto it = m_total.namesPerDay.begin(); it != m_total.namesPerDay.end(); ++it) {
            perDay.insert(it.key(), it.value());
            inDay.insert(it.key(), m_total.namesInDay.value(it.key(), it.value()));
        }
        const QJsonObject summary{
            {QStringLiteral("names"), m_total.names()},
            {QStringLiteral("days"), perDay},
            {QStringLiteral("names_in_day"), inDay},
            {QStringLiteral("pages"), m_total.pages},
            {QStringLiteral("cut_short_series"), static_cast<int>(m_total.cutShort.size())},
            {QStringLiteral("exit_status"), status},
            {QStringLiteral("elapsed_seconds"), seconds},
        };
        // A copy that can still grow. Fates and zones appear whenever their option was given, even
        // if empty, so a reader can tell "asked, nothing found" from "not asked".
        QJsonObject withFates = summary;
        if (m_options.status) {
            QJsonObject fates;
            for (auto it = m_fates.begin(); it != m_fates.end(); ++it)
                fates.insert(it.key(), it.value());
            withFates.insert(QStringLiteral("fates"), fates);
        }
        if (m_options.zones) {
            QJsonArray zones;
            for (const ZoneOutcome &zone : m_zones)
                zones.append(QJsonObject{{QStringLiteral("tld"), zone.tld},
                                         {QStringLiteral("day"), zone.day},
                                         {QStringLiteral("kept"), zone.kept},
                                         {QStringLiteral("names"), zone.names},
                                         {QStringLiteral("added"), zone.added},
                                         {QStringLiteral("removed"), zone.removed},
                                         {QStringLiteral("failure"), zone.failure}});
            withFates.insert(QStringLiteral("zones"), zones);
        }
        if (!m_webhook.isEmpty())
            withFates.insert(QStringLiteral("webhook"), m_webhook);
        // QSaveFile puts the new file in place only at commit(), so a failed write leaves an
        // earlier summary as it was. The failure is told but does not change the exit status.
        QSaveFile file(m_options.summaryJson);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QJsonDocument(withFates).toJson(QJsonDocument::Compact) + '\n') < 0 ||
            !file.commit())
            say(QStringLiteral("the summary could not be written to %1: %2")
                    .arg(m_options.summaryJson, file.errorString()));
    }
    if (m_watching && m_out && m_options.watch) {
        const std::vector<WatchHits::Record> none;
        // There is no session if the run ended before one was made or could not lock the folder.
        // The empty list then stands in, and a reader of the output still gets the CSV's header.
        const std::vector<WatchHits::Record> &hits = watchHits() ? watchHits()->hits() : none;
        m_out->write(watchHitsCsv(hits));
        say(QStringLiteral("watch list: %1 names hit.").arg(hits.size()));
    }
    // Last of all, since the steps above still use the folder. After a failed lock the session is
    // gone, so another run's lock is not touched.
    if (m_session)
        m_session->unlockFolder();
    return status;
}

namespace
{
// A word as a POSIX shell reads it back: as it is when it holds nothing the
// shell would take apart, in single quotes otherwise.
QString shellWord(const QString &word)
{
    static const QString plain =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./:=@%+,-");
    // An empty word starts as not plain: unquoted it would vanish from the command line, so it
    // comes out as a pair of quotes.
    bool safe = !word.isEmpty();
    for (const QChar c : word)
        safe = safe && plain.contains(c);
    if (safe)
        return word;
    QString quoted = word;
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added, and the quoting opened again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
} // namespace

// Builds the command that goes on from the given day to the run's last day. --new-days-only makes
// it pass over complete days and take up unfinished ones, and with it no question is asked, so
// --yes is not needed.
QString HeadlessRun::resumeCommand(const QString &fromDay) const
{
    QStringList words{QStringLiteral("tarnwick-harvest"),
                      QStringLiteral("run"),
                      QStringLiteral("--from"),
                      fromDay,
                      QStringLiteral("--to"),
                      m_options.lastDay};
    // The first day's characters before the chosen one were never asked for.
    if (fromDay == m_firstDay && startIndexOf(m_options.startCharacter) != 0)
        words << QStringLiteral("--start") << m_options.startCharacter;
    words << QStringLiteral("--new-days-only");
    // Both this path and the settings file's are written in full, so the command also works from
    // another working directory.
    if (!m_options.folder.isEmpty())
        words << QStringLiteral("--folder") << QDir::toNativeSeparators(m_folder);
    if (m_options.text)
        words << QStringLiteral("--text");
    if (!m_options.settingsFile.isEmpty())
        words << QStringLiteral("--settings")
              << QDir::toNativeSeparators(QFileInfo(m_options.settingsFile).absoluteFilePath());
    words << QStringLiteral("--give-up-after") << QString::number(m_options.giveUpAfterSeconds);
    const std::pair<QString, QString> settingOptions[] = {
        {Settings::dateWindowHost, QStringLiteral("--date-window-host")},
        {Settings::listingHost, QStringLiteral("--listing-host")},
        {Settings::port, QStringLiteral("--port")},
    };
    // Of the settings given as options, only these are repeated; values from the settings file
    // need no mention, as the file is read again.
    for (const auto &[key, option] : settingOptions) {
        if (m_options.settings.contains(key))
            words << option << m_options.settings.value(key);
    }
    QStringList quoted;
    for (const QString &word : std::as_const(words))
        quoted.append(shellWord(word));
    // The words are quoted before they are joined. The hint about the key is added afterwards, as
    // a remark to the reader and not as part of the command.
    QString line = quoted.join(QLatin1Char(' '));
    // The product key is never written where logs keep it.
    if (m_options.settings.contains(Settings::keycode))
        line += QStringLiteral(" (add --keycode with your key)");
    return line;
}

bool HeadlessRun::prepareFolder()
{
    // A named folder is made absolute, so messages and the resume command do not depend on the
    // working directory. Without one the program's own folder is used as given.
    m_folder = m_options.folder.isEmpty() ? m_env.defaultFolder
                                          : QFileInfo(m_options.folder).absoluteFilePath();
    QString error;
    if (!layOutProgramFolder(m_folder, m_env.templatePath, &error)) {
        say(error);
        return false;
    }
    return true;
}

// Gets the days from the date-window service in two steps, and either step can give up. Returns
// the status to end with, or nothing once the days stand in the options as if they had been given
// on the command line.
std::optional<int> HeadlessRun::readDateWindow()
{
    const ServiceEndpoints &e = m_session->endpoints();
    const auto gaveUp = [&] {
        say(QStringLiteral("gave up: no connection to the date-window service %1:%2 for %3 s.")
                .arg(e.dateWindowHost)
                .arg(e.port)
                .arg(m_options.giveUpAfterSeconds));
        return ExitStatus::gaveUp;
    };
    m_session->fetchAtStartup();
    if (m_session->dateWindow().gaveUp())
        return gaveUp();
    m_session->initiate();
    if (m_session->dateWindow().gaveUp())
        return gaveUp();
    // The view keeps a day only if it is among the days offered, so an empty one means that no
    // usable answer came. The state text last set on the view serves as the reason.
    if (m_dateView->firstDay().isEmpty() || m_dateView->lastDay().isEmpty()) {
        say(QStringLiteral("the date window could not be had (%1).").arg(m_dateView->stateText()));
        return ExitStatus::failed;
    }
    m_options.firstDay = m_dateView->firstDay();
    m_options.lastDay = m_dateView->lastDay();
    return std::nullopt;
}

bool HeadlessRun::filesThatWouldBeAskedAbout(const QList<std::pair<QDate, QDate>> &ranges)
{
    // The window would ask before it adds to a day database or deletes a text
    // file; without --yes nothing is changed and the files are named.
    QStringList found;
    bool first = true;
    for (const auto &[from, to] : ranges) {
        // Looks at the same characters the download will ask for: the chosen start applies to the
        // first range, and later ranges begin at A.
        const std::optional<HarvestRange> range = HarvestRange::of(
            dayText(from), dayText(to), first ? m_options.startCharacter : QStringLiteral("A"));
        first = false;
        if (range)
            found += range->existingFiles(m_folder);
    }
    // Names every file, not just the first, so that one refused run shows all that --yes would
    // touch.
    for (const QString &path : found)
        say(QStringLiteral("%1 already exists; the window would ask about it. Run with --yes "
                           "to add to day databases and delete text files.")
                .arg(QDir::toNativeSeparators(path)));
    return !found.isEmpty();
}

// Null before the session exists and after it was let go, so callers must look before they use it.
const WatchHits *HeadlessRun::watchHits() const
{
    return m_session ? m_session->watchHits() : nullptr;
}

void HeadlessRun::checkStatuses()
{
    StatusCheck check;
    for (const WatchHits::Record &hit : watchHits()->hits()) {
        // Names are checked in their A-label form and once each. A name that hit on two days keeps
        // the day of its first hit, and one without such a form is left out.
        const QString name = aLabelsOf(hit.name);
        if (name.isEmpty() || check.listed.contains(name))
            continue;
        check.names.append(name);
        check.listed.insert(name, dayOf(hit.day));
    }
    if (check.names.isEmpty())
        return;
    check.dataFolder = m_folder;
    check.giveUpAfterSeconds = m_options.giveUpAfterSeconds;
    say(QStringLiteral("status: checking %1 watch-list hits over RDAP").arg(check.names.size()));
    check.run(*m_statusSettings, nullptr, m_err);
    // The texts go to the summary and the kinds to the news, both of which finish() writes later.
    m_fates = check.fates;
    m_fateKinds = check.kinds;
    for (auto it = m_fates.begin(); it != m_fates.end(); ++it)
        say(QStringLiteral("status: %1: %2").arg(it.key(), it.value()));
    // What the check learnt goes to the archive with the days: its queries
    // and the desk read the fates there.
    const QString store = StatusStore::pathIn(m_folder);
    if (m_archive && QFileInfo::exists(store)) {
        qint64 added = 0;
        QString error;
        if (m_archive->archiveFates(store, &added, &error)) {
            say(QStringLiteral("status: %1 fates added to the archive.").arg(added));
        } else {
            say(error);
            // As with the finished days, the failure is only noted: 3 when the server failed, 1
            // otherwise.
            m_archiveStatus = m_archive->serverFailed() ? ExitStatus::gaveUp : ExitStatus::failed;
        }
    }
}

QString HeadlessRun::openingLine() const
{
    const ServiceEndpoints &e = m_env.endpoints;
    const QString days =
        m_options.firstDay.isEmpty()
            ? QStringLiteral("the days the date-window service %1:%2 gives")
                  .arg(e.dateWindowHost)
                  .arg(e.port)
            : QStringLiteral("%1 to %2").arg(m_options.firstDay, m_options.lastDay);
    const QString from = m_options.startCharacter.toUpper();
    // The folder goes in with the last arg() call, so a percent sign and digit in its path cannot
    // be taken for a place still to be filled.
    return QStringLiteral("run: %1 from character %2%3, listing site %4:%5%6, folder %7")
        .arg(days, from,
             m_options.newDaysOnly ? QStringLiteral(" (days not complete only)") : QString(),
             e.listingHost)
        .arg(e.port)
        .arg(e.tls ? QStringLiteral(" over TLS") : QString(), QDir::toNativeSeparators(m_folder));
}

// Puts the run's data away and ends it with 128 + signal, for example 143 for SIGTERM (15). Called
// by finish() when a stop came during synchronous work; the status it passes back is 128 or more,
// so finish() does not turn here again.
int HeadlessRun::stopForSignal(int signal)
{
    if (m_view)
        m_view->endProgress();
    if (m_session) {
        // Flushed before the message below says the names are stored. It has to be done by hand:
        // after a stop in the event loop the program leaves through _exit(), which runs no
        // destructors.
        m_session->harvest().dayDatabase().flushToFile();
        const QString warning = m_session->harvest().pendingWarning();
        if (!warning.isEmpty())
            say(warning);
        addReport(m_session->harvest().report());
    }
    say(QStringLiteral("stopped by signal %1; every name stored so far is in the day database "
                       "and the text files.")
            .arg(signal));
    return finish(128 + signal);
}

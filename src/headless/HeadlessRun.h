#pragma once

#include "ZoneFetching.h"

#include <QJsonObject>

#include "HeadlessCommand.h"
#include "RunCommand.h"
#include "connection/ServiceEndpoints.h"
#include "connection/Timings.h"
#include "harvest/HarvestRun.h"
#include "query/WatchHits.h"
#include "rdap/Fate.h"
#include "settings/Settings.h"

#include <QMap>

#include <QDate>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class HarvestSession;
class PostgresArchive;
class HeadlessDateWindowView;
class HeadlessHarvestView;
class QIODevice;

// The harvest of `tarnwick-harvest run`: the days, the lock, the date window,
// the Download of each range, the archive and the watch list, the summary.
class HeadlessRun
{
public:
    HeadlessRun(RunOptions options, HeadlessEnvironment environment, QIODevice &err);
    ~HeadlessRun();
    HeadlessRun(const HeadlessRun &) = delete;
    HeadlessRun &operator=(const HeadlessRun &) = delete;

    // Where --watch prints its hits (standard output).
    void setOutput(QIODevice &out) { m_out = &out; }

    // Runs the harvest; gives the exit status.
    int exec();

    // For a signal that arrives during the run: makes the day database whole
    // on its own file, says what the run would have said at its end, and
    // lets go of the folder. Every stored name's text line is already
    // written, since lines go out at the end of each page. Gives the exit
    // status (128 + signal).
    int stopForSignal(int signal);

private:
    bool resolveSettings();
    bool prepareFolder();
    // The date window as the window reads it: the start-up fetch, then
    // Initiate on its reply. Gives the exit status to end with, or nothing.
    std::optional<int> readDateWindow();
    bool filesThatWouldBeAskedAbout(const QList<std::pair<QDate, QDate>> &ranges);
    int finish(int status);
    // What the run is about to do: the days, the listing site, the folder.
    QString openingLine() const;
    // The RDAP status of the run's watch-list hits (--status).
    void checkStatuses();
    void fetchTheZones();
    // Posts what is new to Notify/Webhook, when it is set and there is news.
    void postTheNews();
    // The hits of the watch list among the stored names, once the session is.
    const WatchHits *watchHits() const;
    // The command line that goes on from fromDay where this run stopped.
    QString resumeCommand(const QString &fromDay) const;
    void addReport(const HarvestReport &report);
    void say(const QString &text);

    RunOptions m_options;
    HeadlessEnvironment m_env;
    QIODevice &m_err;
    QString m_folder;
    QString m_firstDay; // the range's first day, as given or as the service said
    qint64 m_startNs = 0;
    std::unique_ptr<HeadlessHarvestView> m_view;
    std::unique_ptr<HeadlessDateWindowView> m_dateView;
    std::unique_ptr<HarvestSession> m_session;
    PublicSuffix m_suffixes;
    HarvestReport m_total; // every Download of this run together
    bool m_finished = false;
    QIODevice *m_out = nullptr;
    std::optional<WatchList> m_watchList;       // the session and the news read it
    bool m_watching = false;                    // its hits are written at the end
    std::shared_ptr<PostgresArchive> m_archive; // with --archive
    int m_archiveStatus = 0;                    // how archiving went: 0, 1 or 3
    std::optional<Settings> m_statusSettings;   // with --status or --zones
    int m_zoneStatus = 0;                       // how the zones went: 0, 1 or 3
    std::vector<ZoneOutcome> m_zones;           // with --zones
    QJsonObject m_webhook;                      // how posting the news went
    QMap<QString, QString> m_fates;             // name -> fate, with --status
    QMap<QString, Fate::Kind> m_fateKinds;      // name -> its kind
};

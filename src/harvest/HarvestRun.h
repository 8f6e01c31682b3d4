#pragma once

// Harvest flow: Download prepares the day database, then for each character
// sends the first-page request and, per page, waits for the page, judges the
// reply's status, hands the received text to ScanPageDomains (one stored
// record and one text line per domain anchor), folds the day database's log
// back, appends the page's lines to the text file and follows Fun_GetNextUrl
// until a page has no next page. The front end sees all of it through a
// HarvestView; what the run did is in its HarvestReport.

#include "PageScanner.h"
#include "days/DayDatabase.h"
#include "output/NameSet.h"
#include "requests/RequestTemplates.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class Connection;
class HarvestView;

// What the last Download did, for the end-of-run warning, the exit status
// and the summary.
struct HarvestReport {
    bool completed = false; // reached "Finshed. Thank you."
    bool gaveUp = false;    // no exchange went well for the give-up time
    QString gaveUpTarget;   // host:port
    QString gaveUpDay;
    QString gaveUpCharacter;
    int gaveUpPage = 0;
    QString gaveUpReason;              // when it was not the give-up time running out
    int pages = 0;                     // pages taken apart
    QMap<QString, qint64> namesPerDay; // records stored, per day text
    QMap<QString, qint64> namesInDay;  // records the day database holds, per day text
    QStringList cutShort;              // "K yyyy-mm-dd: why", one per series
    QStringList notes;                 // said once in the end-of-run warning

    qint64 names() const;
};

// The Download command: every day of the chosen range, every character from
// the chosen one, every page of each series, into the day databases and the
// domain text files.
class HarvestRun
{
public:
    // A series longer than this is no listing: it is cut short there.
    static constexpr int kLongestSeries = 10000;

    HarvestRun(HarvestView &view, Connection &connection, QString programFolder,
               QString listingHost, int port);

    // Told of every name right after it was stored (the watch list of a
    // headless run listens here).
    void setStoredNameObserver(std::function<void(const QString &name, const QString &day)> seen)
    {
        m_storedName = std::move(seen);
    }

    // Told of each day once every character of it was harvested, its day
    // database folded back into its file (the archive listens here).
    void setDayFinishedObserver(std::function<void(const QString &day, const QString &path)> done)
    {
        m_dayFinished = std::move(done);
    }

    // Tests lower the bound; the program keeps kLongestSeries.
    void setLongestSeries(int pages) { m_longestSeries = pages; }

    // Runs that cut a series short at the same page, in a row, after which
    // a resuming run leaves it alone and reports it: a dead page must not
    // hold a schedule for ever.
    static constexpr int kAttemptsBeforeLeftAlone = 3;
    // With resume on, the run goes on where the day databases say their
    // days stopped: a complete series is not asked for again, an open or cut
    // short one goes on from its next page, one cut short
    // kAttemptsBeforeLeftAlone times is reported and left alone. Existing
    // day databases are added to and text files kept, without a question.
    void setResume(bool resume) { m_resume = resume; }

    // Where the next Download asks for its pages.
    void setListingTarget(const QString &host, int port);

    // The Download command (the window's CommSend2_Click).
    void download();

    // Ends the run at the top of its next character: closes the socket,
    // asks for the stop and shows "Stop".
    void StopRun();
    // Asks for a stop without touching the socket or the texts.
    void requestStop();

    // True from the start of a Download until it ends or a stop is asked for.
    bool isRunning() const { return m_running; }
    bool stopRequested() const { return m_stopRequested; }
    // True while a Download handler is on the stack, including one that a stop
    // has already been asked of and that is finishing its character.
    bool isActive() const { return m_active; }

    const HarvestReport &report() const { return m_report; }
    // The warning that the run would show at its end now, empty when it has
    // nothing to say; for an end that the run does not reach itself.
    QString pendingWarning() const;

    DayDatabase &dayDatabase() { return m_dayDatabase; }
    const DayDatabase &dayDatabase() const { return m_dayDatabase; }

private:
    enum class Outcome { NextCharacter, EndCommand };
    enum class Fetch { Page, Refused, Broken, GaveUp, Stopped };
    // Waits ms on the event loop; a stop ends the wait early.
    void waitFor(qint64 ms);

    bool offerToDelete(const QString &question, const QString &fileName);
    Outcome harvestPages(const QString &character, const SeriesRecord &from);
    // Keeps the series' record; on failure tells the user and stops the run.
    bool keepSeries(const QString &character, const SeriesRecord &record);
    NameTaken takeName(const QString &name, const QString &day, qint64 &stored);
    Fetch fetchPage(const QString &character, const QString &request, int page);
    bool prepareDay();
    // Shows the end-of-run warning once, if there is anything to say.
    void reportAtEnd();

    HarvestView &m_view;
    Connection &m_connection;
    QString m_programFolder;
    QString m_listingHost;
    int m_port;
    RequestTemplates m_requests;
    DayDatabase m_dayDatabase;

    int m_longestSeries = kLongestSeries;
    bool m_resume = false;
    // The names of the current character's text file, those it held when
    // the series began included: each is listed there once.
    NameSet m_listed;
    std::function<void(const QString &, const QString &)> m_storedName;
    std::function<void(const QString &, const QString &)> m_dayFinished;
    bool m_running = false;
    bool m_stopRequested = false;
    bool m_active = false;
    HarvestReport m_report;
    QString m_day; // the day being harvested
    QString m_lastDay;
    QString m_domainFileName;
    QString m_logFileName;
    QString m_nextUrl;
    QString m_pageLines; // the current page's text lines, or its found marks
};

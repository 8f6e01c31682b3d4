#pragma once

// Harvest flow: Download prepares the day database, then for each character
// sends the first-page request and, per page, waits for the page, hands the
// received text to ScanPageDomains (one stored record and one text line per
// domain anchor), folds the day database's log back, appends the page's
// lines to the text file and follows Fun_GetNextUrl until a page has no next
// page. The front end sees all of it through a HarvestView.

#include "output/DayDatabase.h"
#include "requests/ReadComm.h"

#include <QString>
#include <QStringList>

class Connection;
class HarvestView;

// The Download command: every day of the chosen range, every character from
// the chosen one, every page of each series, into the day databases and the
// domain text files.
class HarvestRun
{
public:
    HarvestRun(HarvestView &view, Connection &connection, QString programFolder,
               QString listingHost, int port);

    void CommSend2_Click();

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

    // How the last Download ended: whether it reached the end of its range
    // ("Finshed. Thank you."), and how many of its series ended early.
    bool lastRunCompleted() const { return m_completed; }
    int lastRunCutShortSeries() const { return m_cutShortCount; }

    DayDatabase &dayDatabase() { return m_dayDatabase; }
    const DayDatabase &dayDatabase() const { return m_dayDatabase; }

private:
    enum class Outcome { NextCharacter, EndCommand };

    bool offerToDelete(const QString &question, const QString &fileName);
    Outcome harvestPages(const QString &character);
    void fetchPage(const QString &character, const QString &request);
    bool prepareDay();
    // One warning naming every series of the run that ended early.
    void reportCutShortSeries();

    HarvestView &m_view;
    Connection &m_connection;
    QString m_programFolder;
    QString m_listingHost;
    int m_port;
    ReadComm m_requests;
    DayDatabase m_dayDatabase;

    bool m_running = false;
    bool m_stopRequested = false;
    bool m_active = false;
    bool m_completed = false;
    int m_cutShortCount = 0;
    QString m_day; // the day being harvested
    QString m_lastDay;
    QString m_domainFileName;
    QString m_logFileName;
    QString m_nextUrl;
    QString m_pageLines;    // the current page's text lines, or its found marks
    QStringList m_cutShort; // "K yyyy-mm-dd: why", one per series cut short
};

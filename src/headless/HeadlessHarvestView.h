#pragma once

#include "HeadlessPrompts.h"
#include "harvest/HarvestView.h"

class MonotonicClock;
class QIODevice;

// The Download command's front end on a terminal or in a log: the pickers
// are plain values, the display is always off, questions are answered by
// --yes, messages go to standard error, and each page done gives a progress
// line (rewritten in place on a terminal): the day, the character (n of 36),
// the page, the day's names, the time so far and, once a series is done, the
// time left at the pace so far.
class HeadlessHarvestView : public HarvestView
{
public:
    struct Settings {
        bool terminal = false;
        bool quiet = false;
        bool textOutput = false;
        bool yes = false;
    };

    HeadlessHarvestView(QIODevice &err, const MonotonicClock &clock, Settings settings);

    void setRange(const QString &first, const QString &last, const QString &startCharacter);
    // Ends a progress line left open on a terminal.
    void endProgress();

    QString startCharacter() const override { return m_character; }
    void setStartCharacter(const QString &character) override;
    QString firstDay() const override { return m_first; }
    QString lastDay() const override { return m_last; }
    void setFirstDay(const QString &day) override { m_first = day; }
    bool textOutputWanted() const override { return m_settings.textOutput; }
    bool displayWanted() const override { return false; }
    QString waitTimeText() const override { return QStringLiteral("200"); }
    void showConnectionTarget(const QString &, int) override {}
    void setStateText(const QString &) override {}
    void setProgressText(const QString &) override {}
    void setFoundCount(qint64 records) override;
    void seriesGoesOnFrom(int page) override;
    void showDayRecords(QAbstractItemModel *) override {}
    UserPrompts &prompts() override { return m_prompts; }

private:
    QIODevice &m_err;
    const MonotonicClock &m_clock;
    Settings m_settings;
    HeadlessPrompts m_prompts;
    QString m_character;
    QString m_first;
    QString m_last;
    int m_page = 0;
    int m_wentOnFrom = -1; // the page a resumed series went on from, until told
    qint64 m_startNs = 0;
    // The pace of this range: its series in all, those begun, and when the
    // range began.
    int m_seriesPlanned = 0;
    int m_seriesBegun = 0;
    QString m_series; // the day and character of the last page read
    qint64 m_rangeStartNs = 0;
    bool m_lineOpen = false;
};

#pragma once

#include "prompts/UserPrompts.h"

#include <QString>

class QAbstractItemModel;

// What the Download command reads from and shows to its front end. Every call
// is synchronous: the run reads the picker back after setting it and the
// output options again for every page, and other commands may run nested
// inside its waits.
class HarvestView
{
public:
    virtual ~HarvestView() = default;

    // The start-character picker; setting selects the item that equals the
    // text apart from letter case, reading gives the item's own text.
    virtual QString startCharacter() const = 0;
    virtual void setStartCharacter(const QString &character) = 0;
    // The first and last day pickers.
    virtual QString firstDay() const = 0;
    virtual QString lastDay() const = 0;
    virtual void setFirstDay(const QString &day) = 0;

    virtual bool textOutputWanted() const = 0; // one text file per character and day
    virtual bool displayWanted() const = 0;    // refresh the day's records after each page
    virtual QString waitTimeText() const = 0;  // shown in the progress line while sending

    virtual void showConnectionTarget(const QString &host, int port) = 0;
    virtual void setStateText(const QString &text) = 0;
    virtual void setProgressText(const QString &text) = 0;
    virtual void setFoundCount(qint64 records) = 0;
    // A resumed series goes on from this page of the listing (0: from a page
    // whose address gives no number).
    virtual void seriesGoesOnFrom(int page) { Q_UNUSED(page) }
    // The day database just bound; its records follow each refresh.
    virtual void showDayRecords(QAbstractItemModel *records) = 0;

    // Messages and questions for the user.
    virtual UserPrompts &prompts() = 0;

    void critical(const QString &text) { prompts().critical(text); }
    void warning(const QString &text) { prompts().warning(text); }
    void plain(const QString &text) { prompts().plain(text); }
    bool askOkCancel(const QString &text)
    {
        return prompts().askOkCancel(text) == UserPrompts::Answer::Ok;
    }
    bool askYesNo(const QString &text)
    {
        return prompts().askYesNo(text) == UserPrompts::Answer::Yes;
    }
};

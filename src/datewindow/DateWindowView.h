#pragma once

#include "prompts/UserPrompts.h"

#include <QString>
#include <QStringList>

// What the start-up fetch and the Initiate command read from and show to
// their front end; synchronous, like the commands' waits.
class DateWindowView
{
public:
    virtual ~DateWindowView() = default;

    virtual bool harvestRunning() const = 0;
    // The last-day picker's text; 10 characters once the window was read.
    virtual QString lastDay() const = 0;
    // Fills both day pickers with days and selects first and last.
    virtual void fillDayPickers(const QStringList &days, const QString &first,
                                const QString &last) = 0;
    virtual void EnableHarvestControls() = 0;

    virtual void showConnectionTarget(const QString &host, int port) = 0;
    virtual void setStateText(const QString &text) = 0;
    virtual void openWebAddress(const QString &address) = 0;

    virtual UserPrompts &prompts() = 0;

    void critical(const QString &text) { prompts().critical(text); }
    void warning(const QString &text) { prompts().warning(text); }
    void information(const QString &text) { prompts().information(text); }
};

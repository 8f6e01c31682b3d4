#pragma once

#include <QString>
#include <QStringList>

class form1;

// The Download command: every day of the chosen range, every character from
// the chosen one, every page of each series, into the day databases and the
// domain text files.
class HarvestRun
{
public:
    explicit HarvestRun(form1 &window) : m_window(window) {}

    void CommSend2_Click();

    // True while a Download handler is on the stack, including one that Stop
    // has already cleared ble_Run for and that is finishing its character.
    bool isActive() const { return m_active; }

private:
    enum class Outcome { NextCharacter, EndCommand };

    bool offerToDelete(const QString &question, const QString &fileName);
    Outcome harvestPages(const QString &character);
    void fetchPage(const QString &character);
    // One warning naming every series of the run that ended early.
    void reportCutShortSeries();

    form1 &m_window;
    bool m_active = false;
    QString str_ExpiredDate;
    QString str_LastExpDate;
    QString str_DomainFileName;
    QString str_LogFileName;
    QString str_NextUrl;
    QStringList m_cutShort; // "K yyyy-mm-dd: why", one per series cut short
};

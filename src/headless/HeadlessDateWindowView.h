#pragma once

#include "HeadlessPrompts.h"
#include "datewindow/DateWindowView.h"

class QIODevice;

// The date-window commands' front end without a window: it keeps the days
// that Initiate would put in the pickers and passes the service's messages
// to standard error.
class HeadlessDateWindowView : public DateWindowView
{
public:
    explicit HeadlessDateWindowView(QIODevice &err) : m_err(err), m_prompts(err, false) {}

    QString firstDay() const { return m_first; }

    bool harvestRunning() const override { return false; }
    QString lastDay() const override { return m_last; }
    void fillDayPickers(const QStringList &days, const QString &first,
                        const QString &last) override;
    void EnableHarvestControls() override {}
    void showConnectionTarget(const QString &, int) override {}
    void setStateText(const QString &text) override { m_state = text; }
    QString stateText() const { return m_state; }
    void openWebAddress(const QString &address) override;
    UserPrompts &prompts() override { return m_prompts; }

private:
    QIODevice &m_err;
    HeadlessPrompts m_prompts;
    QString m_first;
    QString m_last;
    QString m_state;
};

#pragma once

#include "WindowEnvironment.h"

#include <QHash>
#include <QObject>
#include <QString>

// Notifications through the freedesktop notification service on the session
// bus (or on the bus at busAddress, for tests). Sent without waiting for an
// answer: no service, no bus, no notification, and nothing is said. A
// notification with a click action hears of the click through the
// service's ActionInvoked signal.
class FreedesktopNotifier : public QObject, public DesktopNotifier
{
    Q_OBJECT

public:
    explicit FreedesktopNotifier(QString busAddress = QString());
    void notify(const QString &summary, const QString &body,
                std::function<void()> onClick) override;

private Q_SLOTS:
    void actionInvoked(uint id, const QString &action);

private:
    QString m_busAddress;
    // The click actions of the notifications shown, by the service's id.
    QHash<uint, std::function<void()>> m_clicks;
    bool m_listening = false;
};

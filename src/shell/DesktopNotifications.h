#pragma once

#include "WindowEnvironment.h"

#include <QString>

// Notifications through the freedesktop notification service on the session
// bus (or on the bus at busAddress, for tests). Sent without waiting for an
// answer: no service, no bus, no notification, and nothing is said.
class FreedesktopNotifier : public DesktopNotifier
{
public:
    explicit FreedesktopNotifier(QString busAddress = QString());
    void notify(const QString &summary, const QString &body) override;

private:
    QString m_busAddress;
};

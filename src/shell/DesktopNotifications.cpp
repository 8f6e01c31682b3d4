#include "DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

FreedesktopNotifier::FreedesktopNotifier(QString busAddress) : m_busAddress(std::move(busAddress))
{
}

void FreedesktopNotifier::notify(const QString &summary, const QString &body)
{
    // The bus is reached only when there is something to say, so a desktop
    // without one never hears of it.
    QDBusConnection bus =
        m_busAddress.isEmpty()
            ? QDBusConnection::sessionBus()
            : QDBusConnection::connectToBus(m_busAddress, QStringLiteral("tarnwick-notify"));
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Tarnwick") << 0U << QStringLiteral("example.tarnwick.Tarnwick")
         << summary << body << QStringList() << QVariantMap() << -1;
    call.setAutoStartService(false);
    bus.send(call);
}

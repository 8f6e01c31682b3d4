/*
 * Sends each notification as one D-Bus Notify call. When a click action comes with it, the action
 * is stored under the id the service answers with, and a later ActionInvoked signal carrying that
 * id runs it. Both the answer and the signal come through the event loop, so notify() returns
 * before either.
 */
#include "DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace
{
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FreedesktopNotifier::FreedesktopNotifier(QString busAddress) : m_busAddress(std::move(busAddress))
{
}

void FreedesktopNotifier::notify(const QString &summary, const QString &body,
                                 std::function<void()> onClick)
{
    // The bus is reached only when there is something to say, so a desktop
    // without one never hears of it.
    QDBusConnection bus =
        m_busAddress.isEmpty()
            ? QDBusConnection::sessionBus()
            : QDBusConnection::connectToBus(m_busAddress, QStringLiteral("tarnwick-notify"));
    if (!bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // Actions go as pairs of key and label; "default" is the key for a click on the notification
    // itself.
    const QStringList actions =
        onClick ? QStringList{QStringLiteral("default"), QStringLiteral("Show")} : QStringList();
    // The 0 replaces no earlier notification, and -1 leaves the display time to the service.
    call << QStringLiteral("Tarnwick") << 0U << QStringLiteral("example.tarnwick.Tarnwick")
         << summary << body << actions << QVariantMap() << -1;
    call.setAutoStartService(false);
    if (!onClick) {
        bus.send(call);
        return;
    }
    // A failed connect leaves this false, so the next notification with an action tries again.
    if (!m_listening) {
        // The bus delivers its signals to slots named by signature only.
        m_listening = bus.connect(QString(), kPath, kService, QStringLiteral("ActionInvoked"), this,
                                  SLOT(actionInvoked(uint, QString)));
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, onClick = std::move(onClick)](QDBusPendingCallWatcher *finished) {
                const QDBusPendingReply<uint> reply = *finished;
                // An error reply has no id, so its action is dropped.
                if (reply.isValid())
                    m_clicks.insert(reply.value(), onClick);
                finished->deleteLater();
            });
}

void FreedesktopNotifier::actionInvoked(uint id, const QString &action)
{
    const auto click = m_clicks.constFind(id);
    if (click == m_clicks.constEnd() || action != QStringLiteral("default"))
        return;
    // Runs a copy, since the action may itself lead to an insert into m_clicks, which would
    // invalidate the iterator.
    const std::function<void()> run = *click;
    run();
}

#include "Fate.h"

QString Fate::word() const
{
    switch (kind) {
    case Kind::PendingDelete:
        return QStringLiteral("pending delete");
    case Kind::Redemption:
        return QStringLiteral("redemption");
    case Kind::PendingRestore:
        return QStringLiteral("pending restore");
    case Kind::Renewed:
        return QStringLiteral("renewed");
    case Kind::Dropped:
        return QStringLiteral("dropped");
    case Kind::Caught:
        return QStringLiteral("caught");
    case Kind::NoService:
        return QStringLiteral("no RDAP service");
    case Kind::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString Fate::text() const
{
    switch (kind) {
    case Kind::PendingDelete:
        return dropDay.isValid()
                   ? QStringLiteral("pending delete, drops %1").arg(dropDay.toString(Qt::ISODate))
                   : word();
    case Kind::Redemption:
    case Kind::PendingRestore:
        return word() + QStringLiteral(" (it may come back)");
    case Kind::Caught:
        return QStringLiteral("caught %1%2")
            .arg(caughtAt.date().toString(Qt::ISODate),
                 registrar.isEmpty() ? QString() : QStringLiteral(" by ") + registrar);
    case Kind::Unknown:
        return reason.isEmpty() ? word() : QStringLiteral("unknown: ") + reason;
    default:
        return word();
    }
}

Fate fateOf(const RdapAnswer &answer, const QDate &listedDay, const QDateTime &seenLeaving)
{
    Fate fate;
    fate.dropDay = answer.deletion.isValid() ? answer.deletion.date() : listedDay;
    switch (answer.kind) {
    case RdapAnswer::Kind::NoService:
        fate.kind = Fate::Kind::NoService;
        return fate;
    case RdapAnswer::Kind::Unknown:
        fate.reason = answer.reason;
        return fate;
    case RdapAnswer::Kind::NotRegistered:
        fate.kind = Fate::Kind::Dropped;
        return fate;
    case RdapAnswer::Kind::Registered:
        break;
    }
    const QStringList &s = answer.statuses;
    if (s.contains(QStringLiteral("pending delete"))) {
        fate.kind = Fate::Kind::PendingDelete;
        return fate;
    }
    if (s.contains(QStringLiteral("redemption period"))) {
        fate.kind = Fate::Kind::Redemption;
        return fate;
    }
    if (s.contains(QStringLiteral("pending restore"))) {
        fate.kind = Fate::Kind::PendingRestore;
        return fate;
    }
    // Registered and no longer on its way out: registered anew on or after
    // the day it was to drop, or the same registration kept.
    const QDate dropDay = listedDay.isValid() ? listedDay : fate.dropDay;
    const bool anew = answer.registration.isValid() &&
                      ((dropDay.isValid() && answer.registration.date() >= dropDay) ||
                       (seenLeaving.isValid() && answer.registration > seenLeaving));
    if (anew) {
        fate.kind = Fate::Kind::Caught;
        fate.caughtAt = answer.registration;
        fate.registrar = answer.registrar;
        return fate;
    }
    fate.kind = Fate::Kind::Renewed;
    return fate;
}

/*
 * Judges what an RDAP answer means for a name that was due to drop, and puts such a judgement in
 * words. The judging goes from the plainest evidence to the weakest: the kind of answer, then the
 * statuses of a name on its way out, then the registration time against the listing day and what
 * was kept before. The first that holds decides, so the order of the tests is part of the result.
 */
#include "Fate.h"

#include "text/VisibleText.h"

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
                 registrar.isEmpty() ? QString() : QStringLiteral(" by ") + visibleText(registrar));
    case Kind::Registered:
        // Here caughtAt is only the registration time the server gave, which may be missing.
        return (caughtAt.isValid()
                    ? QStringLiteral("registered since ") + caughtAt.date().toString(Qt::ISODate)
                    : QStringLiteral("registered, with no registration date")) +
               (registrar.isEmpty() ? QString() : QStringLiteral(" by ") + visibleText(registrar));
    case Kind::Unknown:
        return reason.isEmpty() ? word() : QStringLiteral("unknown: ") + visibleText(reason);
    // fateOf never gives this fate or the two zone fates below; whoever sets them must fill
    // caughtAt, or dropDay for the last.
    case Kind::BackInZone:
        return QStringLiteral("back in the zone on %1 (registered again)")
            .arg(caughtAt.date().toString(Qt::ISODate));
    case Kind::RestoredInZone:
        return QStringLiteral("back in the zone on %1, before its drop day (restored)")
            .arg(caughtAt.date().toString(Qt::ISODate));
    case Kind::NotBackInZone:
        return QStringLiteral("not back in the zone since %1").arg(dropDay.toString(Qt::ISODate));
    default:
        return word();
    }
}

Fate fateOf(const RdapAnswer &answer, const QDate &listedDay, const KeptRegistration &kept)
{
    Fate fate;
    // This day is the one shown. The comparison further down prefers the listing day and falls
    // back on this one.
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
    // Statuses are compared exactly, in lower case with spaces. A name with both this one and
    // "redemption period" is pending delete, as this test comes first.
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
    const QDateTime &registration = answer.registration;
    // Listed for the 10th: a registration on the 10th or later is new. One on the 9th is new only
    // if the name had been seen leaving before that moment. Without a registration time nothing is
    // proved.
    const bool anew =
        registration.isValid() && ((dropDay.isValid() && registration.date() >= dropDay) ||
                                   (kept.seenLeaving.isValid() && registration > kept.seenLeaving));
    fate.caughtAt = registration;
    fate.registrar = answer.registrar;
    if (anew) {
        fate.kind = Fate::Kind::Caught;
        return fate;
    }
    // Only the listing day counts here, not the deletion event's: with no listing day, an older
    // registration must equal the kept one to be called the same.
    const bool same = registration.isValid() &&
                      ((listedDay.isValid() && registration.date() < listedDay) ||
                       (kept.registration.isValid() && registration == kept.registration));
    if (same) {
        fate.kind = Fate::Kind::Renewed;
        // Nobody caught a renewed name, so the time and registrar set above are taken back.
        fate.caughtAt = QDateTime();
        fate.registrar.clear();
        return fate;
    }
    // Nothing tells whether this registration is the one that was listed:
    // the answer says what it knows, no more.
    fate.kind = Fate::Kind::Registered;
    return fate;
}

/*
 * Cuts the service's reply into fields at fixed distances from a marker, and expands a pair of day
 * texts into the list of days between them.
 */
#include "DateWindowReply.h"

const QString kDateWindowMarker = QStringLiteral("expireddomaindate=");

namespace
{
const QString kTerminator = QStringLiteral("!!!");
// Each offset counts from the start of the marker, which is 18 characters long: two days of 10 and
// a status of 2 follow without separators. With the marker at 5, the fields start at 23, 33 and
// 43, and the message at 45.
constexpr int kFirstDateOffset = 18;
constexpr int kLastDateOffset = 28;
constexpr int kStatusOffset = 38;
constexpr int kMessageOffset = 40;
} // namespace

DateWindowReply readDateWindowReply(const QString &received)
{
    DateWindowReply reply;
    const qsizetype p = received.indexOf(kDateWindowMarker);
    if (p < 0)
        return reply;
    reply.markerFound = true;
    reply.firstDate = received.mid(p + kFirstDateOffset, 10);
    reply.lastDate = received.mid(p + kLastDateOffset, 10);
    reply.status = received.mid(p + kStatusOffset, 2);

    // The search starts at the beginning of the text, not at the marker. With the marker at 5 and
    // a terminator at 30, the length is 30 - 45 = -15.
    const qsizetype end = received.indexOf(kTerminator);
    if (end >= 0) {
        reply.terminatorFound = true;
        // A terminator before the message's start gives an empty message.
        const qsizetype length = end - (p + kMessageOffset);
        reply.message = length > 0 ? received.mid(p + kMessageOffset, length).toLower() : QString();
        reply.messageAt = p + kMessageOffset;
    }
    const QDate first = dayOf(reply.firstDate);
    const QDate last = dayOf(reply.lastDate);
    reply.datesValid = first.isValid() && last.isValid() && first <= last;
    return reply;
}

QStringList daysOfWindow(const QString &first, const QString &last)
{
    QStringList days;
    const QDate from = dayOf(first);
    const QDate to = dayOf(last);
    if (!from.isValid() || !to.isValid())
        return days;
    for (QDate day = from; day <= to; day = day.addDays(1))
        days.append(dayText(day));
    return days;
}

/*
 * Asks the date-window service one time and turns the outcome into a sentence for the user. The
 * request goes through exchangeOnce, the lower-cased page through readDateWindowReply, and the
 * checks then run from the outside in: exchange, marker, status, days. The first that fails gives
 * the text.
 */
#include "DateWindowCheck.h"

#include "DateWindowCommands.h"
#include "DateWindowReply.h"
#include "connection/OneExchange.h"

DateWindowCheck checkDateWindow(const ServiceEndpoints &endpoints, const MonotonicClock &clock,
                                int limitMs)
{
    const QString where =
        endpoints.dateWindowHost + QLatin1Char(':') + QString::number(endpoints.port);
    const QString request = DateWindowCommands::requestFor(DateWindowService{
        endpoints.dateWindowHost, endpoints.port, endpoints.keycode, endpoints.webAddress});
    const OneExchange exchange =
        exchangeOnce(endpoints, endpoints.dateWindowHost, request, clock, limitMs);
    if (!exchange.page)
        return {false, exchange.failure, {}};
    const DateWindowReply reply = readDateWindowReply(exchange.received);
    if (!reply.markerFound)
        return {false, QStringLiteral("%1 answered, but with no date window.").arg(where), {}};
    // The page was lower-cased on receipt, so "OK" from the service matches as well.
    if (reply.status != QStringLiteral("ok")) {
        // The service's own words, as it wrote them (a refused keycode, a
        // lapsed licence): the lower-cased copy is read at the same place.
        QString words;
        // Lower-casing keeps one character per byte, so an offset into received fits
        // receivedAsSent: a message of 15 characters at 120 is bytes 120 to 134 there.
        if (reply.terminatorFound && !reply.message.isEmpty())
            words = QString::fromLatin1(
                        exchange.receivedAsSent.mid(reply.messageAt, reply.message.size()))
                        .trimmed();
        return {false,
                QStringLiteral("%1 refused: status \"%2\"%3.")
                    .arg(where, reply.status,
                         words.isEmpty() ? QString() : QStringLiteral(": ") + words),
                {}};
    }
    // Checked after the status, so a refusal without usable days is still told as a refusal.
    if (!reply.datesValid)
        return {false,
                QStringLiteral("%1 answered the days \"%2\" and \"%3\", which are no range of "
                               "days.")
                    .arg(where, reply.firstDate, reply.lastDate),
                {}};
    return {true,
            QStringLiteral("%1 answered the days %2 to %3 (status \"%4\").")
                .arg(where, reply.firstDate, reply.lastDate, reply.status),
            reply.firstDate};
}

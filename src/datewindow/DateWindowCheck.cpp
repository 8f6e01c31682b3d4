#include "DateWindowCheck.h"

#include "DateWindowCommands.h"
#include "DateWindowReply.h"
#include "connection/ClientSocket.h"
#include "connection/Connection.h"

DateWindowCheck checkDateWindow(const ServiceEndpoints &endpoints, const MonotonicClock &clock,
                                int limitMs)
{
    constexpr int kStepMs = 100;
    const qint64 startNs = clock.nowNs();
    const auto remainingMs = [&] {
        return limitMs - static_cast<int>((clock.nowNs() - startNs) / 1000000);
    };
    const QString where =
        endpoints.dateWindowHost + QLatin1Char(':') + QString::number(endpoints.port);

    ClientSocket socket;
    socket.setTls(endpoints.tls);
    Connection connection(socket, Timings{limitMs, kStepMs, 1}, clock);
    connection.setHeaderForm(endpoints.headerForm);
    connection.setTarget(endpoints.dateWindowHost, endpoints.port);

    const QString request = DateWindowCommands::requestFor(DateWindowService{
        endpoints.dateWindowHost, endpoints.port, endpoints.keycode, endpoints.webAddress});

    for (int tries = 0; tries < 2; ++tries) {
        if (!connection.Fun_Winsock1Reconnect())
            return {false, QStringLiteral("No connection to %1: %2.")
                               .arg(where, connection.lastAttemptFailure())};
        connection.Fun_SendCommand(request);
        bool arrived = false;
        while (!arrived && remainingMs() > 0) {
            connection.WaitSeconds(qMin(kStepMs, remainingMs()) / 1000.0);
            arrived = connection.pageEnded();
        }
        if (!arrived)
            return {false, QStringLiteral("%1 sent no whole page within %2 s.")
                               .arg(where)
                               .arg(limitMs / 1000.0)};
        switch (connection.replyVerdict()) {
        case ReplyVerdict::Page: {
            const DateWindowReply reply = readDateWindowReply(connection.received().toString());
            if (!reply.markerFound)
                return {false, QStringLiteral("%1 answered, but with no date window.").arg(where)};
            if (!reply.datesValid)
                return {false, QStringLiteral("%1 answered the days \"%2\" and \"%3\", which are "
                                              "no range of days.")
                                   .arg(where, reply.firstDate, reply.lastDate)};
            return {true, QStringLiteral("%1 answered the days %2 to %3 (status \"%4\").")
                              .arg(where, reply.firstDate, reply.lastDate, reply.status)};
        }
        case ReplyVerdict::RetryStandardForm:
            continue;
        case ReplyVerdict::Broken:
            return {false, QStringLiteral("%1 sent a reply whose framing broke: %2.")
                               .arg(where, connection.reply().brokenReason())};
        case ReplyVerdict::RetryLater:
        case ReplyVerdict::Refused:
            return {false, QStringLiteral("%1 refused the request (HTTP status %2).")
                               .arg(where)
                               .arg(connection.reply().status())};
        }
    }
    return {false, QStringLiteral("%1 refused the request in both header forms.").arg(where)};
}

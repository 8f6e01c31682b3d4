#include "DateWindowCheck.h"

#include "DateWindowReply.h"
#include "connection/ClientSocket.h"
#include "connection/Connection.h"
#include "requests/ProgramVersion.h"
#include "requests/RequestTemplates.h"

DateWindowCheck checkDateWindow(const ServiceEndpoints &endpoints, const MonotonicClock &clock,
                                int limitMs)
{
    constexpr int kStepMs = 100;
    const qint64 startNs = clock.nowNs();
    const auto remainingMs = [&] {
        return limitMs - static_cast<int>((clock.nowNs() - startNs) / 1000000);
    };
    const QString where = endpoints.dateWindowHost + QLatin1Char(':') +
                          QString::number(endpoints.port);

    ClientSocket socket;
    socket.setTls(endpoints.tls);
    Connection connection(socket, Timings{limitMs, kStepMs, 1}, clock);
    connection.setHeaderForm(endpoints.headerForm);
    connection.setTarget(endpoints.dateWindowHost, endpoints.port);

    RequestTemplates templates(endpoints.dateWindowHost, QString());
    QString request = templates.Fun_ReadComm(TemplateKeys::dateWindow);
    replaceAll(request, Placeholders::keycode, endpoints.keycode);
    replaceAll(request, Placeholders::version, kProgramVersion);

    for (int tries = 0; tries < 2; ++tries) {
        if (!connection.Fun_Winsock1Reconnect()) {
            const QString reason = socket.state() == ClientSocket::Error
                                       ? socket.lastError()
                                       : QStringLiteral("no connection within %1 s")
                                             .arg(limitMs / 1000.0);
            return {false, QStringLiteral("No connection to %1: %2.").arg(where, reason)};
        }
        connection.Fun_SendCommand(request);
        bool arrived = false;
        while (!arrived && remainingMs() > 0) {
            connection.WaitSeconds(qMin(kStepMs, remainingMs()) / 1000.0);
            arrived = connection.received().contains(kPageEnd) ||
                      (connection.reply().headersComplete() &&
                       (connection.reply().status() < 200 || connection.reply().status() > 299));
        }
        if (!arrived)
            return {false, QStringLiteral("%1 sent no whole page within %2 s.")
                               .arg(where)
                               .arg(limitMs / 1000.0)};
        switch (connection.replyVerdict()) {
        case ReplyVerdict::Page: {
            const DateWindowReply reply = readDateWindowReply(connection.received().toString());
            if (!reply.markerFound)
                return {false,
                        QStringLiteral("%1 answered, but with no date window.").arg(where)};
            if (!reply.datesValid)
                return {false, QStringLiteral("%1 answered the days \"%2\" and \"%3\", which are "
                                              "no range of days.")
                                   .arg(where, reply.firstDate, reply.lastDate)};
            return {true, QStringLiteral("%1 answered the days %2 to %3 (status \"%4\").")
                              .arg(where, reply.firstDate, reply.lastDate, reply.status)};
        }
        case ReplyVerdict::RetryStandardForm:
            continue;
        case ReplyVerdict::RetryLater:
        case ReplyVerdict::Refused:
            return {false, QStringLiteral("%1 refused the request (HTTP status %2).")
                               .arg(where)
                               .arg(connection.reply().status())};
        }
    }
    return {false, QStringLiteral("%1 refused the request in both header forms.").arg(where)};
}

/*
 * Runs a single request from connect to verdict on a socket and Connection that live only for the
 * call. It connects, sends, then delivers events in short steps until pageEnded or the time is up,
 * and replyVerdict decides between a page, a failure text and one more round in the standard
 * header form.
 */
#include "OneExchange.h"

#include "ClientSocket.h"
#include "Connection.h"

OneExchange exchangeOnce(const ServiceEndpoints &endpoints, const QString &host,
                         const QString &request, const MonotonicClock &clock, int limitMs)
{
    constexpr int kStepMs = 100;
    const qint64 startNs = clock.nowNs();
    // Measured from before the first connect, so both tries draw on the same time. It can fall
    // below zero.
    const auto remainingMs = [&] {
        return limitMs - static_cast<int>((clock.nowNs() - startNs) / 1000000);
    };
    const QString where = host + QLatin1Char(':') + QString::number(endpoints.port);
    const auto failed = [](const QString &why) {
        OneExchange exchange;
        exchange.failure = why;
        return exchange;
    };

    // Declared before the connection, which keeps a reference to it, so it is destroyed after it.
    ClientSocket socket;
    socket.setTls(endpoints.tls);
    Connection connection(socket, Timings{limitMs, kStepMs, 1}, clock);
    connection.setHeaderForm(endpoints.headerForm);
    connection.setTarget(host, endpoints.port);

    // The second round reconnects and passes the same request; replyVerdict has by then switched
    // the host to the standard form.
    for (int tries = 0; tries < 2; ++tries) {
        if (!connection.Fun_Winsock1Reconnect())
            return failed(QStringLiteral("No connection to %1: %2.")
                              .arg(where, connection.lastAttemptFailure()));
        connection.Fun_SendCommand(request);
        bool arrived = false;
        while (!arrived && remainingMs() > 0) {
            // The last step is shortened to what is left: with 40 ms remaining it waits 0.04 s.
            connection.WaitSeconds(qMin(kStepMs, remainingMs()) / 1000.0);
            arrived = connection.pageEnded();
        }
        if (!arrived)
            return failed(QStringLiteral("%1 sent no whole page within %2 s.")
                              .arg(where)
                              .arg(limitMs / 1000.0));
        switch (connection.replyVerdict()) {
        case ReplyVerdict::Page: {
            OneExchange exchange;
            exchange.page = true;
            // Both texts are copied, since the connection's buffers end with this function.
            exchange.received = connection.received().toString();
            const QLatin1StringView asSent = connection.receivedAsSent();
            exchange.receivedAsSent = QByteArray(asSent.data(), asSent.size());
            return exchange;
        }
        case ReplyVerdict::RetryStandardForm:
            continue;
        case ReplyVerdict::Broken:
            return failed(QStringLiteral("%1 sent a reply whose framing broke: %2.")
                              .arg(where, connection.reply().brokenReason()));
        case ReplyVerdict::RetryLater:
        case ReplyVerdict::Refused:
            return failed(QStringLiteral("%1 refused the request (HTTP status %2).")
                              .arg(where)
                              .arg(connection.reply().status()));
        }
    }
    return failed(QStringLiteral("%1 refused the request in both header forms.").arg(where));
}

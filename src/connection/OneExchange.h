#pragma once

#include "ServiceEndpoints.h"

#include <QByteArray>
#include <QString>

class MonotonicClock;

// What one request on a connection of its own came to: a page (its text,
// lower-cased and as sent), or why not, in words naming host:port.
struct OneExchange {
    bool page = false;
    QString failure;
    QString received;
    QByteArray receivedAsSent;
};

// The settings' Check: connects to host on the endpoints' port (TLS and
// header form as they say), sends request (again in the standard form
// after a 400), and waits for the whole reply, within limitMs in all.
// Touches nothing of any running command.
OneExchange exchangeOnce(const ServiceEndpoints &endpoints, const QString &host,
                         const QString &request, const MonotonicClock &clock, int limitMs);

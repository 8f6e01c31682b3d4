#pragma once

#include "RdapBootstrap.h"
#include "RdapRecord.h"

#include <QElapsedTimer>
#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>

class QNetworkReply;

// Asks the RDAP servers of the bootstrap for names, politely: one request at
// a time per server and at most perServerPerSecond of them, different servers
// in parallel; 429 and 503 wait as Retry-After says (else a back-off that
// doubles), other server errors are asked again twice; redirects are
// followed up to 3; an answer is read up to 1 MB and must come whole within
// the request's time (a drip is cut off), redirects included; TLS is
// verified against the system's certificates and caFile. A server that has
// given no answer for giveUpAfterSeconds is given up: its names are unknown
// with that reason, and no request outlives that time.
class RdapClient : public QObject
{
    Q_OBJECT

public:
    struct Options {
        double perServerPerSecond = 1.0;
        int timeoutMs = 20000;
        qint64 replyLimitBytes = 1 << 20;
        int giveUpAfterSeconds = 600;
        QString caFile;
    };

    RdapClient(RdapBootstrap bootstrap, Options options, QObject *parent = nullptr);
    ~RdapClient() override;

    // Asks for every name (an A-label name each); answered for each, then
    // finished once all are.
    void ask(const QStringList &names);
    // Asks no more: the names not yet answered stay unanswered, and
    // finished follows.
    void cancel();
    // Whether some server was given up.
    bool gaveUp() const { return m_gaveUp; }
    // Whether any server answered at all.
    bool anyServerAnswered() const { return m_anyAnswered; }

Q_SIGNALS:
    void answered(const QString &name, const RdapAnswer &answer);
    void finished();

private:
    struct Server {
        QString base;
        std::deque<QString> names;
        QNetworkReply *inFlight = nullptr;
        QString inFlightName;
        int tries = 0; // of the name in flight
        qint64 nextAtMs = 0;
        qint64 troubleSinceMs = -1;
        qint64 sentAtMs = 0;   // of the request in flight
        qint64 exchangeMs = 0; // the time the name in flight has, redirects included
        int redirects = 0;     // followed for the name in flight
        std::unique_ptr<QTimer> timer;
    };

    void schedule(Server &server);
    void sendNext(Server &server);
    // Sends the GET of the name in flight to address.
    void get(Server &server, const QUrl &address, qint64 timeoutMs);
    void replied(Server &server, QNetworkReply *reply);
    void answer(const QString &name, RdapAnswer answer);
    void abandonServer(Server &server, const QString &why);
    void finishIfDone();

    RdapBootstrap m_bootstrap;
    Options m_options;
    QNetworkAccessManager m_network;
    QHash<QString, std::shared_ptr<Server>> m_servers;
    QElapsedTimer m_clock;
    qint64 m_pending = 0;
    bool m_gaveUp = false;
    bool m_anyAnswered = false;
};

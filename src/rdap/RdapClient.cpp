#include "RdapClient.h"

#include "connection/HttpFraming.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace
{
constexpr int kTriesAfterServerError = 3;
constexpr qint64 kFirstBackOffMs = 2000;
constexpr int kMostRedirects = 3;
// The longest a QTimer waits at once.
constexpr qint64 kLongestTimerMs = std::numeric_limits<int>::max();

// Errors of the exchange itself (the connection, its TLS, a timeout), as
// against what a server answered: asked again.
bool isBrokenExchange(QNetworkReply::NetworkError error)
{
    return error >= QNetworkReply::ConnectionRefusedError &&
           error < QNetworkReply::ProxyConnectionRefusedError;
}
} // namespace

RdapClient::RdapClient(RdapBootstrap bootstrap, Options options, QObject *parent)
    : QObject(parent), m_bootstrap(std::move(bootstrap)), m_options(std::move(options))
{
    m_clock.start();
}

RdapClient::~RdapClient()
{
    // A reply still on its way is dropped unheard: nobody waits for it now.
    for (const std::shared_ptr<Server> &server : std::as_const(m_servers)) {
        if (server->inFlight) {
            server->inFlight->disconnect(this);
            server->inFlight->abort();
            server->inFlight->deleteLater();
        }
    }
}

void RdapClient::ask(const QStringList &names)
{
    for (const QString &name : names) {
        ++m_pending;
        const QString base = m_bootstrap.serverFor(name);
        if (base.isEmpty()) {
            RdapAnswer none;
            none.kind = RdapAnswer::Kind::NoService;
            // A service the bootstrap names but that cannot be used safely
            // is no absence of a service: the name's fate is unknown.
            none.reason = m_bootstrap.refusalFor(name);
            if (!none.reason.isEmpty())
                none.kind = RdapAnswer::Kind::Unknown;
            none.checkedAt = QDateTime::currentDateTimeUtc();
            // Told after the caller has connected to answered.
            QMetaObject::invokeMethod(
                this, [this, name, none] { answer(name, none); }, Qt::QueuedConnection);
            continue;
        }
        std::shared_ptr<Server> &server = m_servers[base];
        if (!server) {
            server = std::make_shared<Server>();
            server->base = base;
            server->timer = std::make_unique<QTimer>();
            server->timer->setSingleShot(true);
            Server *raw = server.get();
            connect(server->timer.get(), &QTimer::timeout, this, [this, raw] { sendNext(*raw); });
        }
        server->names.push_back(name);
        schedule(*server);
    }
    if (m_pending == 0)
        QMetaObject::invokeMethod(this, &RdapClient::finished, Qt::QueuedConnection);
}

void RdapClient::schedule(Server &server)
{
    if (server.inFlight || server.names.empty() || server.timer->isActive())
        return;
    // In 64 bits: a Retry-After of weeks is a wait of weeks, never one that
    // wraps round to a moment. A wait longer than a timer takes is waited
    // in turns (sendNext looks at the time again).
    const qint64 waitMs = std::max<qint64>(0, server.nextAtMs - m_clock.elapsed());
    server.timer->start(static_cast<int>(std::min<qint64>(waitMs, kLongestTimerMs)));
}

void RdapClient::sendNext(Server &server)
{
    if (server.inFlight || server.names.empty())
        return;
    const qint64 now = m_clock.elapsed();
    if (now < server.nextAtMs) {
        schedule(server);
        return;
    }
    if (server.troubleSinceMs >= 0 && m_options.giveUpAfterSeconds > 0 &&
        now - server.troubleSinceMs >= qint64(m_options.giveUpAfterSeconds) * 1000) {
        abandonServer(server, QStringLiteral("no answer from %1 for %2 s")
                                  .arg(server.base)
                                  .arg(m_options.giveUpAfterSeconds));
        return;
    }
    const QString name = server.names.front();
    // No request waits past the give-up time: a server that takes requests
    // and never answers is given up on time.
    qint64 timeoutMs = m_options.timeoutMs;
    if (m_options.giveUpAfterSeconds > 0) {
        const qint64 troubleMs = server.troubleSinceMs >= 0 ? now - server.troubleSinceMs : 0;
        timeoutMs = std::clamp<qint64>(qint64(m_options.giveUpAfterSeconds) * 1000 - troubleMs, 1,
                                       timeoutMs);
    }
    server.sentAtMs = now;
    server.exchangeMs = timeoutMs;
    server.inFlightName = name;
    server.redirects = 0;
    // The pace: the next request of this server no sooner than this.
    server.nextAtMs = now + static_cast<qint64>(std::ceil(1000.0 / m_options.perServerPerSecond));
    get(server, QUrl(server.base + QStringLiteral("domain/") + name), timeoutMs);
}

void RdapClient::get(Server &server, const QUrl &address, qint64 timeoutMs)
{
    QNetworkRequest request = rdapRequest(address, m_options.caFile, timeoutMs);
    request.setRawHeader("Accept", "application/rdap+json");
    // Redirects are followed here, not by the network access: it may send
    // the request a redirect answers twice.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    server.inFlight = m_network.get(request);
    QNetworkReply *reply = server.inFlight;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply->bytesAvailable() > m_options.replyLimitBytes) {
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    // The transfer timeout ends an exchange that is idle; this ends one that
    // drips, whose whole answer takes longer than the time it has.
    QTimer::singleShot(std::chrono::milliseconds(timeoutMs), reply, [reply] {
        reply->setProperty("tooSlow", true);
        reply->abort();
    });
    Server *raw = &server;
    connect(reply, &QNetworkReply::finished, this, [this, raw, reply] { replied(*raw, reply); });
}

void RdapClient::replied(Server &server, QNetworkReply *reply)
{
    reply->deleteLater();
    server.inFlight = nullptr;
    const QString name = server.inFlightName;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool tooLarge = reply->property("tooLarge").toBool();
    const bool tooSlow = reply->property("tooSlow").toBool();
    const QNetworkReply::NetworkError error = reply->error();
    // A connection reset in the middle of the body may end the reply with no
    // error: a body shorter than its declared length broke all the same (Qt
    // drops the declared length where it unpacked the body).
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool cutShort = status == 200 && error == QNetworkReply::NoError && !tooLarge &&
                          declared.isValid() && reply->bytesAvailable() < declared.toLongLong();
    RdapAnswer result;
    bool again = false;
    qint64 waitMs = 0;
    if (status == 200 && !tooLarge && error == QNetworkReply::NoError && !cutShort) {
        const QByteArray body = reply->read(m_options.replyLimitBytes + 1);
        if (body.size() > m_options.replyLimitBytes)
            result.reason = QStringLiteral("the answer is larger than 1 MB");
        else {
            result = readRdapDomain(body, name);
            result.record = body;
        }
    } else if (tooLarge) {
        result.reason = QStringLiteral("the answer is larger than 1 MB");
    } else if (tooSlow || cutShort ||
               (error != QNetworkReply::NoError && isBrokenExchange(error))) {
        // The answer did not come whole: a reset, a close or a drip in the
        // middle of it. Asked again like any failed request.
        result.reason =
            tooSlow ? QStringLiteral("%1 sent no whole answer within %2 s")
                          .arg(server.base)
                          .arg(static_cast<double>(m_clock.elapsed() - server.sentAtMs) / 1000.0, 0,
                               'f', 1)
            : cutShort
                ? QStringLiteral("%1: the connection broke in the middle of the answer (%2 of %3 "
                                 "bytes came)")
                      .arg(server.base)
                      .arg(reply->bytesAvailable())
                      .arg(declared.toLongLong())
            : status != 0
                ? QStringLiteral("%1: the connection broke in the middle of the answer (%2)")
                      .arg(server.base, reply->errorString())
                : QStringLiteral("%1: %2").arg(server.base, reply->errorString());
        ++server.tries;
        waitMs = kFirstBackOffMs << std::min(server.tries - 1, 8);
        again = server.tries < kTriesAfterServerError;
    } else if (status == 200) {
        // Read, but not as an answer: a decompression that was aborted (a
        // body that unpacks past Qt's safety bound), or another fault.
        result.reason = QStringLiteral("%1: the answer could not be read (%2)")
                            .arg(server.base, reply->errorString());
    } else if (status == 404) {
        // The server serves the TLD and holds no such name.
        result.kind = RdapAnswer::Kind::NotRegistered;
    } else if (isPassingTrouble(status)) {
        const QByteArray retryAfter = reply->rawHeader("Retry-After");
        const std::optional<qint64> seconds =
            retryAfter.isEmpty() ? std::nullopt
                                 : retryAfterSeconds(retryAfter, QDateTime::currentDateTimeUtc());
        ++server.tries;
        waitMs = seconds ? *seconds * 1000 : kFirstBackOffMs << std::min(server.tries - 1, 8);
        again = server.tries < kTriesAfterServerError || status == 429;
        result.reason = QStringLiteral("%1 answered HTTP status %2").arg(server.base).arg(status);
    } else if (status >= 300 && status < 400) {
        // An RDAP redirector names the server that holds the name: followed
        // up to three times, never from TLS to plain HTTP.
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        const bool safe = target.isValid() && (target.scheme() == QLatin1String("https") ||
                                               (target.scheme() == QLatin1String("http") &&
                                                reply->url().scheme() == QLatin1String("http")));
        if (safe && server.redirects < kMostRedirects) {
            ++server.redirects;
            // The redirected request has what is left of the exchange's time.
            const qint64 left = server.exchangeMs - (m_clock.elapsed() - server.sentAtMs);
            get(server, target, std::max<qint64>(1, left));
            return;
        }
        result.reason = safe ? QStringLiteral("%1 redirected more than 3 times (last to %2)")
                                   .arg(server.base, target.toString())
                             : QStringLiteral("%1 redirected to %2, which is no safe address")
                                   .arg(server.base, target.toString());
    } else if (status != 0) {
        result.reason = QStringLiteral("%1 answered HTTP status %2").arg(server.base).arg(status);
    } else {
        result.reason = QStringLiteral("%1: %2").arg(server.base, reply->errorString());
        ++server.tries;
        waitMs = kFirstBackOffMs << std::min(server.tries - 1, 8);
        again = server.tries < kTriesAfterServerError;
    }
    result.server = server.base;
    result.httpStatus = status;
    result.checkedAt = QDateTime::currentDateTimeUtc();

    const bool good = (status == 200 || status == 404) && !again;
    if (good) {
        m_anyAnswered = true;
        server.troubleSinceMs = -1;
    } else if (server.troubleSinceMs < 0) {
        // The trouble began when the attempt that failed began.
        server.troubleSinceMs = server.sentAtMs;
    }
    if (again) {
        // The name is asked again once the wait is over; a wait past the
        // give-up time ends the server now.
        const qint64 now = m_clock.elapsed();
        if (m_options.giveUpAfterSeconds > 0 &&
            now - server.troubleSinceMs + waitMs >= qint64(m_options.giveUpAfterSeconds) * 1000) {
            abandonServer(server,
                          result.reason + QStringLiteral(", and the wait it asks is past the "
                                                         "give-up time"));
            return;
        }
        server.nextAtMs = std::max(server.nextAtMs, now + waitMs);
        schedule(server);
        return;
    }
    server.tries = 0;
    server.names.pop_front();
    answer(name, result);
    schedule(server);
}

void RdapClient::cancel()
{
    for (const std::shared_ptr<Server> &server : std::as_const(m_servers)) {
        server->timer->stop();
        m_pending -= static_cast<qint64>(server->names.size());
        server->names.clear();
        if (server->inFlight) {
            server->inFlight->disconnect(this);
            server->inFlight->abort();
            server->inFlight->deleteLater();
            server->inFlight = nullptr;
        }
    }
    // Names without a server are told from the event loop; they are told
    // still, and finish comes after them.
    if (m_pending == 0)
        QMetaObject::invokeMethod(this, &RdapClient::finished, Qt::QueuedConnection);
}

void RdapClient::abandonServer(Server &server, const QString &why)
{
    m_gaveUp = true;
    while (!server.names.empty()) {
        RdapAnswer unknown;
        unknown.server = server.base;
        unknown.reason = why;
        unknown.checkedAt = QDateTime::currentDateTimeUtc();
        const QString name = server.names.front();
        server.names.pop_front();
        answer(name, unknown);
    }
}

void RdapClient::answer(const QString &name, RdapAnswer result)
{
    --m_pending;
    Q_EMIT answered(name, result);
    finishIfDone();
}

void RdapClient::finishIfDone()
{
    if (m_pending == 0)
        Q_EMIT finished();
}

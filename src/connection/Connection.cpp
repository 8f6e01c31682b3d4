#include "Connection.h"

#include "ClientSocket.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr qint64 kNsPerMs = 1000000;
constexpr qint64 kChunkBytes = 64 * 1024;
} // namespace

Connection::Connection(ClientSocket &socket, Timings timings, const MonotonicClock &clock,
                       QObject *parent)
    : QObject(parent), m_socket(socket), m_timings(timings), m_clock(clock)
{
    connect(&m_socket, &ClientSocket::dataArrival, this, &Connection::onDataArrival);
}

void Connection::commConnect(const QString &hostText, const QString &portText)
{
    const QString host = hostText.trimmed();
    if (host.isEmpty() || portText.trimmed().isEmpty())
        return;
    bool ok = false;
    const double port = std::floor(portText.trimmed().toDouble(&ok));
    if (!ok || port < std::numeric_limits<qint32>::min() ||
        port > std::numeric_limits<qint32>::max())
        return;
    closeIfOpen();
    m_socket.setRemoteHost(host);
    m_socket.setRemotePort(static_cast<qint32>(port));
}

void Connection::setTarget(const QString &host, int port)
{
    commConnect(host, QString::number(port));
}

void Connection::closeIfOpen()
{
    if (m_socket.state() != ClientSocket::Closed)
        m_socket.close();
}

void Connection::close()
{
    m_socket.close();
}

void Connection::discardReceived(qsizetype chars)
{
    m_received.remove(0, chars);
    m_receivedAsSent.remove(0, chars);
}

bool Connection::Fun_Winsock1Reconnect()
{
    closeIfOpen();
    m_socket.connectToRemote();
    m_connectStartNs = m_clock.nowNs();
    // An unattended run's give-up time holds within the attempt too: it
    // waits no longer than the time left.
    qint64 limitNs = m_timings.connectLimitMs * kNsPerMs;
    if (m_giveUpAfterMs > 0) {
        const qint64 since = m_troubleSinceNs.value_or(m_connectStartNs);
        limitNs =
            std::clamp(since + m_giveUpAfterMs * kNsPerMs - m_connectStartNs, kNsPerMs, limitNs);
    }
    m_attemptLimitMs = limitNs / kNsPerMs;
    for (;;) {
        if (m_clock.nowNs() - m_connectStartNs >= limitNs)
            break;
        deliverEventsUntil(m_connectStartNs + limitNs);
        if (m_socket.state() == ClientSocket::Connected)
            break;
    }
    return m_socket.state() == ClientSocket::Connected;
}

bool Connection::Fun_KeepReconnecting()
{
    // Each failed attempt is told and counted; the loop ends only on a
    // connection from a first attempt, or when the give-up time has passed.
    const auto attempt = [this] {
        const qint64 startNs = m_clock.nowNs();
        if (Fun_Winsock1Reconnect()) {
            m_failedAttempts = 0;
            return true;
        }
        ++m_failedAttempts;
        // The trouble began when the failed attempt did.
        if (!m_troubleSinceNs)
            m_troubleSinceNs = startNs;
        Q_EMIT attemptFailed(m_socket.remoteHost(), m_socket.remotePort(), lastAttemptFailure(),
                             m_failedAttempts);
        return false;
    };
    while (!attempt()) {
        if (shouldGiveUp())
            return false;
        Q_EMIT reconnecting(QStringLiteral("正在再次连接....."));
        attempt();
        if (shouldGiveUp())
            return false;
    }
    return true;
}

QString Connection::lastAttemptFailure() const
{
    return m_socket.state() == ClientSocket::Error
               ? m_socket.lastError()
               : QStringLiteral("no connection within %1 s").arg(m_attemptLimitMs / 1000.0);
}

bool Connection::pageEnded() const
{
    // A reply that is no page ends the wait as soon as its headers are in;
    // its body is never read.
    return m_received.contains(kPageEnd) || m_reply.framingBroken() ||
           (m_reply.headersComplete() && (m_reply.status() < 200 || m_reply.status() > 299));
}

void Connection::Fun_SendCommand(const QString &request)
{
    Q_EMIT requestShown(request);
    if (request.isEmpty())
        return;
    clearReceived();
    m_reply.reset();
    m_lastSentExact = !sendsStandardFormTo(m_socket.remoteHost());
    m_socket.sendData(m_lastSentExact ? request : standardHeaderForm(request));
}

bool Connection::sendsStandardFormTo(const QString &host) const
{
    switch (m_headerForm) {
    case HeaderForm::Exact:
        return false;
    case HeaderForm::Standard:
        return true;
    case HeaderForm::Auto:
        break;
    }
    return m_standardFormHosts.contains(host.toLower());
}

QString requestFormSwitchedText(const QString &role, const QString &host, int port)
{
    return QStringLiteral("The %1 %2:%3 refused the request as the program writes it (400 Bad "
                          "Request); it is sent in the standard form from now on.")
        .arg(role, host)
        .arg(port);
}

void Connection::rememberStandardFormIn(const QString &file)
{
    m_standardFormFile = file;
    QFile kept(file);
    if (!kept.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = kept.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QString host = QString::fromUtf8(line.trimmed()).toLower();
        if (!host.isEmpty())
            m_standardFormHosts.insert(host);
    }
}

void Connection::keepStandardFormHosts()
{
    if (m_standardFormFile.isEmpty())
        return;
    QStringList hosts(m_standardFormHosts.cbegin(), m_standardFormHosts.cend());
    hosts.sort();
    // A file that cannot be written costs one more 400 next run, nothing else.
    QSaveFile kept(m_standardFormFile);
    if (kept.open(QIODevice::WriteOnly)) {
        kept.write((hosts.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        kept.commit();
    }
}

ReplyVerdict Connection::replyVerdict()
{
    if (m_reply.framingBroken())
        return ReplyVerdict::Broken;
    const int status = m_reply.status();
    if (!m_reply.isHttp() || (status >= 200 && status <= 299))
        return ReplyVerdict::Page;
    if (status == 400 && m_lastSentExact && m_headerForm == HeaderForm::Auto) {
        m_standardFormHosts.insert(m_socket.remoteHost().toLower());
        keepStandardFormHosts();
        return ReplyVerdict::RetryStandardForm;
    }
    if (isPassingTrouble(status))
        return ReplyVerdict::RetryLater;
    return ReplyVerdict::Refused;
}

void Connection::noteTrouble()
{
    if (!m_troubleSinceNs)
        m_troubleSinceNs = m_clock.nowNs();
}

void Connection::noteSuccess()
{
    m_troubleSinceNs.reset();
    m_failedAttempts = 0;
}

std::optional<qint64> Connection::retryAfterMs() const
{
    const int status = m_reply.status();
    if ((status != 429 && status != 503) || m_reply.retryAfter().isEmpty())
        return std::nullopt;
    const std::optional<qint64> seconds = retryAfterSeconds(m_reply.retryAfter(), m_clock.nowUtc());
    if (!seconds)
        return std::nullopt;
    // Ten years stand for "for ever" and keep every sum of times in range.
    constexpr qint64 kLongestSeconds = qint64(10) * 365 * 24 * 3600;
    return std::min(*seconds, kLongestSeconds) * 1000;
}

bool Connection::waitPassesGiveUp(qint64 waitMs) const
{
    if (m_giveUpAfterMs <= 0)
        return false;
    const qint64 since = m_troubleSinceNs.value_or(m_clock.nowNs());
    return m_clock.nowNs() - since + waitMs * kNsPerMs >= m_giveUpAfterMs * kNsPerMs;
}

bool Connection::shouldGiveUp() const
{
    return m_giveUpAfterMs > 0 && m_troubleSinceNs &&
           m_clock.nowNs() - *m_troubleSinceNs >= m_giveUpAfterMs * kNsPerMs;
}

void Connection::WaitSeconds(double seconds)
{
    const qint64 start = m_clock.nowNs();
    const qint64 deadline = start + static_cast<qint64>(std::ceil(seconds * 1e9));
    while (m_clock.nowNs() < deadline)
        deliverEventsUntil(deadline);
}

bool Connection::Fun_WaitPageEnd()
{
    const double step = m_timings.waitStepMs / 1000.0;
    // Unattended, no wait outlives the give-up time: a reply that drips a
    // byte now and then is given up when the time is over, counted from the
    // trouble before it or from the wait's own start.
    const qint64 startNs = m_clock.nowNs();
    const std::optional<qint64> endNs =
        givesUp()
            ? std::optional<qint64>(m_troubleSinceNs.value_or(startNs) + m_giveUpAfterMs * kNsPerMs)
            : std::nullopt;
    // One step of the wait; false once the give-up time is over.
    const auto waitStep = [&] {
        if (!endNs) {
            WaitSeconds(step);
            return true;
        }
        const qint64 leftNs = *endNs - m_clock.nowNs();
        if (leftNs <= 0)
            return false;
        WaitSeconds(std::min(step, static_cast<double>(leftNs) / 1e9));
        return true;
    };
    bool inTime = waitStep();
    for (int poll = 1; poll <= m_timings.pagePolls && inTime; ++poll) {
        if (pageEnded())
            return true;
        inTime = waitStep();
    }
    if (!endNs)
        return false;
    if (pageEnded())
        return true;
    if (!inTime && !m_troubleSinceNs)
        m_troubleSinceNs = startNs;
    return false;
}

void appendReceived(QString &text, QByteArrayView bytes)
{
    const qsizetype old = text.size();
    const qsizetype needed = old + bytes.size();
    if (text.capacity() < needed)
        text.reserve(std::max(needed, 2 * text.capacity()));
    text.resize(needed);
    char16_t *out = reinterpret_cast<char16_t *>(text.data()) + old;
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = in[i];
        out[i] = static_cast<char16_t>(c | (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0));
    }
}

void Connection::onDataArrival()
{
    QString &buffer = m_received;
    QByteArray &asSent = m_receivedAsSent;
    for (;;) {
        const qint64 available = m_socket.bytesAvailable();
        if (available <= 0)
            return;
        if (available > m_replyLimit - buffer.size()) {
            dropReply();
            return;
        }
        m_chunk.resize(static_cast<qsizetype>(std::min(available, kChunkBytes)));
        const qint64 got = m_socket.read(m_chunk.data(), m_chunk.size());
        if (got <= 0)
            return;
        m_reply.feed(QByteArrayView(m_chunk.constData(), static_cast<qsizetype>(got)),
                     [&buffer, &asSent](QByteArrayView bytes) {
                         appendReceived(buffer, bytes);
                         asSent.append(bytes);
                     });
    }
}

void Connection::dropReply()
{
    // A reply past the bound is lost as a whole: none of it may be scanned,
    // its memory goes back at once, and the closed connection stops the rest.
    // The page wait then times out and the page is asked for again.
    m_received = QString();
    m_receivedAsSent = QByteArray();
    m_socket.close();
}

void Connection::deliverEventsUntil(qint64 deadlineNs)
{
    // Every pass delivers what is pending; when nothing is, the thread sleeps
    // in the event loop until the next event or the deadline instead of
    // spinning on the clock.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(
        static_cast<int>(qBound(qint64(0), m_clock.sleepMsUntil(deadlineNs), qint64(1) << 30)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

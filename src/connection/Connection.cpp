#include "Connection.h"

#include "ProgramTexts.h"
#include "Winsock1.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>
#include <limits>

namespace
{
const QString kPageEnd = QStringLiteral("</html>");
constexpr qint64 kNsPerMs = 1000000;
} // namespace

Connection::Connection(Winsock1 &socket, ProgramTexts &texts, Timings timings,
                       const MonotonicClock &clock, QObject *parent)
    : QObject(parent), m_socket(socket), m_texts(texts), m_timings(timings), m_clock(clock)
{
    connect(&m_socket, &Winsock1::dataArrival, this, &Connection::onDataArrival);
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
    if (m_socket.state() != Winsock1::Closed)
        m_socket.close();
    m_socket.setRemoteHost(host);
    m_socket.setRemotePort(static_cast<qint32>(port));
}

bool Connection::Fun_Winsock1Reconnect()
{
    if (m_socket.state() != Winsock1::Closed)
        m_socket.close();
    m_socket.connectToRemote();
    m_connectStartNs = m_clock.nowNs();
    const qint64 limitNs = m_timings.connectLimitMs * kNsPerMs;
    for (;;) {
        if (m_clock.nowNs() - m_connectStartNs >= limitNs)
            break;
        deliverEventsUntil(m_connectStartNs + limitNs);
        if (m_socket.state() == Winsock1::Connected)
            break;
    }
    return m_socket.state() == Winsock1::Connected;
}

void Connection::Fun_KeepReconnecting()
{
    while (!Fun_Winsock1Reconnect()) {
        Q_EMIT reconnecting(QStringLiteral("正在再次连接....."));
        Fun_Winsock1Reconnect();
    }
}

void Connection::Fun_SendCommand(const QString &request)
{
    Q_EMIT requestShown(request);
    if (m_texts.Str_SendCommandTxt.isEmpty())
        return;
    m_texts.str_GetWebData.clear();
    m_socket.sendData(request);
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
    WaitSeconds(step);
    const int int_LoopTimes = m_timings.pagePolls;
    for (int int_i = 1; int_i <= int_LoopTimes; ++int_i) {
        if (m_texts.str_GetWebData.contains(kPageEnd))
            return true;
        WaitSeconds(step);
    }
    return false;
}

void Connection::onDataArrival()
{
    m_texts.str_GetWebData += m_socket.getData().toLower();
}

void Connection::deliverEventsUntil(qint64 deadlineNs)
{
    // Every pass delivers what is pending; when nothing is, the thread sleeps
    // in the event loop until the next event or the deadline instead of
    // spinning on the clock.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    const qint64 remainingNs = deadlineNs - m_clock.nowNs();
    wake.start(static_cast<int>(
        qBound(qint64(0), (remainingNs + kNsPerMs - 1) / kNsPerMs, qint64(1) << 30)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

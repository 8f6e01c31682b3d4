#pragma once

// Connection flow: a command sets the target (setTarget, or commConnect from
// the texts of the hidden panel), which only copies it to the socket.
// Fun_KeepReconnecting then opens a fresh connection, Fun_SendCommand empties
// the receive buffer and sends a request, and every piece that arrives is
// appended lower-cased to the receive buffer, which this class owns, while a
// wait (WaitSeconds, Fun_WaitPageEnd) delivers window events. Commands read
// the buffer through received(). Nested handlers run inside those waits and
// may change the socket and the buffer underneath.

#include "Timings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

class ClientSocket;

// Appends received bytes to text, one character per byte, with the ASCII
// letters lower-cased (bytes above 127 stay as they are). Grows text
// geometrically, so a reply that arrives in many pieces is copied once.
void appendReceived(QString &text, QByteArrayView bytes);

// The longest reply kept, in characters. Real listing pages run from
// kilobytes to a few megabytes; a reply sixteen times larger than the
// largest seen is no page, and the bound keeps the buffer's memory at
// 128 MB at most whatever a peer sends.
inline constexpr qsizetype kReplyLimitChars = qsizetype(64) * 1024 * 1024;

class Connection : public QObject
{
    Q_OBJECT

public:
    Connection(ClientSocket &socket, Timings timings, const MonotonicClock &clock,
               QObject *parent = nullptr);

    // Copies a target to the socket without connecting, closing an open
    // connection first. Blank texts leave the socket and its target untouched.
    void commConnect(const QString &hostText, const QString &portText);
    void setTarget(const QString &host, int port);

    ClientSocket &socket() { return m_socket; }
    // Closes the socket unless it is closed already.
    void closeIfOpen();

    // The text received since the last send, lower-cased.
    QStringView received() const { return m_received; }
    // Drops the first chars characters of the received text.
    void discardReceived(qsizetype chars);
    void clearReceived() { m_received.clear(); }

    // One connect attempt, ended by a connection or by the connect limit.
    bool Fun_Winsock1Reconnect();
    // Connect attempts until one stands; there is no limit.
    void Fun_KeepReconnecting();
    // Shows the request, empties the receive buffer and sends the request. An
    // empty request sends nothing and keeps the buffer. A socket that has
    // lost its connection sends nothing; the page wait that follows then
    // times out as for any lost reply.
    void Fun_SendCommand(const QString &request);

    // Delivers window events for the given time, sleeping in the event loop
    // while none are pending.
    void WaitSeconds(double seconds);
    // True once the receive buffer holds "</html>" at a poll; false after the
    // last poll failed.
    bool Fun_WaitPageEnd();

    const Timings &timings() const { return m_timings; }

    // Tests lower the reply bound; the program keeps kReplyLimitChars.
    void setReplyLimit(qsizetype chars) { m_replyLimit = chars; }

Q_SIGNALS:
    void reconnecting(const QString &text); // for the detailed progress line
    void requestShown(const QString &text); // for the hidden request box

private:
    void onDataArrival();
    void deliverEventsUntil(qint64 deadlineNs);
    void dropReply();

    ClientSocket &m_socket;
    QString m_received;
    Timings m_timings;
    const MonotonicClock &m_clock;
    // One value shared by every attempt, so a nested attempt restarts the
    // limit of the one it interrupted.
    qint64 m_connectStartNs = 0;
    qsizetype m_replyLimit = kReplyLimitChars;
    QByteArray m_chunk; // reused for every piece read from the socket
};

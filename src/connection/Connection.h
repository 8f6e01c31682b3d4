#pragma once

// Connection flow: a command sets the target (setTarget, or commConnect from
// the texts of the hidden panel), which only copies it to the socket.
// Fun_KeepReconnecting then opens a fresh connection, Fun_SendCommand empties
// the receive buffer and sends a request, and every piece that arrives is
// appended lower-cased to the receive buffer, which this class owns, while a
// wait (WaitSeconds, Fun_WaitPageEnd) delivers window events. Commands read
// the buffer through received(). Nested handlers run inside those waits and
// may change the socket and the buffer underneath.

#include "HttpFraming.h"
#include "ServiceEndpoints.h"
#include "Timings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class ClientSocket;

// The end marker of a page: a page wait ends once the buffer holds it.
inline const QString kPageEnd = QStringLiteral("</html>");

// What a reply that ended the page wait is.
enum class ReplyVerdict {
    Page,              // a 2xx reply, or no HTTP at all: scan it
    RetryStandardForm, // 400 to the exact form: the same request once more
    RetryLater,        // 429 or 5xx: ask again after the page wait
    Refused,           // any other status: no page will come
    Broken             // the reply's framing broke: none of it is a page
};

// Appends received bytes to text, one character per byte, with the ASCII
// letters lower-cased (bytes above 127 stay as they are). Grows text
// geometrically, so a reply that arrives in many pieces is copied once.
void appendReceived(QString &text, QByteArrayView bytes);

// The longest reply kept, in characters. Real listing pages run from
// kilobytes to a few megabytes; a reply sixteen times larger than the
// largest seen is no page, and the bound keeps the buffer's memory at
// 128 MB at most whatever a peer sends.
inline constexpr qsizetype kReplyLimitChars = qsizetype(64) * 1024 * 1024;

// What is told when a host (role: "listing site", "date-window service")
// refused the exact form and gets the standard one from now on.
QString requestFormSwitchedText(const QString &role, const QString &host, int port);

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
    // Closes the socket whatever its state.
    void close();

    // The text received since the last send, lower-cased.
    QStringView received() const { return m_received; }
    // The same text as the server wrote it, one byte a character of
    // received(): what a page's own addresses are read from.
    QLatin1StringView receivedAsSent() const
    {
        return QLatin1StringView(m_receivedAsSent.constData(), m_receivedAsSent.size());
    }
    // Drops the first chars characters of the received text.
    void discardReceived(qsizetype chars);
    void clearReceived()
    {
        m_received.clear();
        m_receivedAsSent.clear();
    }

    // One connect attempt, ended by a connection or by the connect limit.
    bool Fun_Winsock1Reconnect();
    // Connect attempts until one stands. Gives false only when a give-up time
    // is set and no exchange has gone well for that long.
    bool Fun_KeepReconnecting();
    // Shows the request, empties the receive buffer and sends the request. An
    // empty request sends nothing and keeps the buffer. A socket that has
    // lost its connection sends nothing; the page wait that follows then
    // times out as for any lost reply.
    void Fun_SendCommand(const QString &request);

    // Delivers window events for the given time, sleeping in the event loop
    // while none are pending.
    void WaitSeconds(double seconds);
    // True once the receive buffer holds "</html>" at a poll, or once the
    // headers of a reply that is no page (not 2xx) are in; false after the
    // last poll failed.
    bool Fun_WaitPageEnd();

    // Whether a page wait would end now: the buffer holds "</html>", or the
    // headers of a reply that is no page are in.
    bool pageEnded() const;
    // Why the last connect attempt failed, in words for the user.
    QString lastAttemptFailure() const;

    // The reply since the last send, as its framing says.
    const HttpReplyReader &reply() const { return m_reply; }
    // Judges the reply that ended a page wait. A 400 to a request sent in the
    // exact form, with the header form on Auto, switches the target host to
    // the standard form (kept: rememberStandardFormIn) and asks for the same
    // request once more.
    ReplyVerdict replyVerdict();
    void setHeaderForm(HeaderForm form) { m_headerForm = form; }
    bool sendsStandardFormTo(const QString &host) const;
    // The file (in the program folder) where the hosts that refused the
    // exact form are kept, one a line, so that a switch holds across runs
    // and is told once. The hosts it names are switched at once.
    void rememberStandardFormIn(const QString &file);

    // Trouble bookkeeping for unattended runs: a failed connect, a page wait
    // that timed out or a 429/5xx reply starts the clock, a page that arrives
    // stops it. With a give-up time of 0 (the window) nothing ever gives up.
    void setGiveUpAfterMs(qint64 ms) { m_giveUpAfterMs = ms; }
    void noteTrouble();
    void noteSuccess();
    bool shouldGiveUp() const;
    bool givesUp() const { return m_giveUpAfterMs > 0; }
    // How long a 429 or 503 reply asks to wait (its Retry-After), if it does.
    std::optional<qint64> retryAfterMs() const;
    // Whether waiting waitMs more would reach the give-up time.
    bool waitPassesGiveUp(qint64 waitMs) const;

    const Timings &timings() const { return m_timings; }

    // Tests lower the reply bound; the program keeps kReplyLimitChars.
    void setReplyLimit(qsizetype chars) { m_replyLimit = chars; }

Q_SIGNALS:
    void reconnecting(const QString &text); // for the detailed progress line
    void requestShown(const QString &text); // for the hidden request box
    // One connect attempt failed: where to, why, and how many in a row.
    void attemptFailed(const QString &host, int port, const QString &reason, int attempt);

private:
    void onDataArrival();
    void deliverEventsUntil(qint64 deadlineNs);
    void dropReply();
    void keepStandardFormHosts();

    ClientSocket &m_socket;
    QString m_received;
    QByteArray m_receivedAsSent;
    Timings m_timings;
    const MonotonicClock &m_clock;
    // One value shared by every attempt, so a nested attempt restarts the
    // limit of the one it interrupted.
    qint64 m_connectStartNs = 0;
    qint64 m_attemptLimitMs = 0; // how long the last attempt could take
    qsizetype m_replyLimit = kReplyLimitChars;
    QByteArray m_chunk; // reused for every piece read from the socket
    HttpReplyReader m_reply;
    HeaderForm m_headerForm = HeaderForm::Auto;
    QSet<QString> m_standardFormHosts;
    QString m_standardFormFile;
    bool m_lastSentExact = true;
    qint64 m_giveUpAfterMs = 0;
    std::optional<qint64> m_troubleSinceNs;
    int m_failedAttempts = 0;
};

/*
 * Drives one Connection over a ClientSocket against a scripted server on the loopback address,
 * checking targets, connection attempts, the receive buffer and the wait for a page's end. Most
 * tests share a fixture that builds the socket, clock and connection afresh and records what the
 * two text signals carry. The usual order is to set the server's handler, name the target,
 * reconnect, send, then wait, since naming a target only closes the socket and opens nothing.
 * Durations are read from the fixture's clock, so the bounds count in its time, except in one test
 * that uses a MonotonicClock.
 */
#include "connection/Connection.h"
#include "connection/ClientSocket.h"
#include "support/ScriptedServer.h"
#include "support/SteppingClock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

// Bounds one connection attempt. The next two shape the page wait: one step before the first poll
// and one after each poll, so a wait that finds nothing lasts (20 + 1) * 25 = 525 ms.
constexpr int kLimitMs = 400;
constexpr int kStepMs = 25;
constexpr int kPolls = 20;

class ConnectionTest : public ::testing::Test
{
protected:
    // Members are initialised in declaration order, not in the order written here, so clock and
    // socket must stay declared above connection, which receives both.
    ConnectionTest() : connection(socket, Timings{kLimitMs, kStepMs, kPolls}, clock)
    {
        QObject::connect(&connection, &Connection::reconnecting,
                         [this](const QString &text) { reconnectTexts.append(text); });
        QObject::connect(&connection, &Connection::requestShown,
                         [this](const QString &text) { shownRequests.append(text); });
    }

    void target(quint16 port)
    {
        connection.commConnect(QStringLiteral("127.0.0.1"), QString::number(port));
    }

    // The clock's time that work took, in milliseconds.
    double timed(const std::function<void()> &work)
    {
        // Nanoseconds are divided by a floating-point 1e6, so fractions of a millisecond survive
        // for the tight upper bounds in the tests.
        const qint64 before = clock.peekNs();
        work();
        return (clock.peekNs() - before) / 1e6;
    }

    // One whole exchange with server: its reply is in the buffer afterwards.
    void exchange(ScriptedServer &server, const QByteArray &reply)
    {
        // The reply is captured by value because the handler stays installed after this method
        // returns. A test that wants a different second reply has to replace it.
        server.onRequest = [reply](QTcpSocket *peer, const QByteArray &) {
            ScriptedServer::replyAndClose(peer, reply);
        };
        target(server.port());
        connection.Fun_KeepReconnecting();
        connection.Fun_SendCommand(kRequest);
        // Received text is lower-cased, so reply must already be lower case or this never matches.
        // A failed ASSERT here leaves only this helper; the calling test runs on.
        ASSERT_TRUE(waitUntil([&] { return connection.received() == QString::fromLatin1(reply); }));
    }

    const QString kRequest = QStringLiteral("GET / HTTP/1.1\r\n\r\n");
    SteppingClock clock;
    ClientSocket socket;
    Connection connection;
    QStringList reconnectTexts;
    QStringList shownRequests;
    // Set just before the request is sent and read later by a server-side timer, which measures
    // from it how far the page wait has come.
    qint64 sentAtNs = 0;
};

TEST_F(ConnectionTest, CommConnectCopiesTheTargetWithoutConnecting)
{
    // The host loses its surrounding blanks, and the port text "80.9" yields 80: the fraction is
    // cut off, not rounded up to 81.
    connection.commConnect(QStringLiteral("  example.test  "), QStringLiteral("80.9"));
    EXPECT_EQ(socket.remoteHost(), QStringLiteral("example.test"));
    EXPECT_EQ(socket.remotePort(), 80);
    EXPECT_EQ(socket.state(), ClientSocket::Closed);
}

TEST_F(ConnectionTest, BlankHostOrPortLeavesAnOpenSocketUntouched)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    target(server.port());
    ASSERT_TRUE(connection.Fun_Winsock1Reconnect());
    // Comparing the count as well as the state also catches a close that was followed by a new
    // connection, which would look Connected again.
    const int closes = socket.closeCount();
    for (const auto &[host, port] : {std::pair{"   ", "80"}, std::pair{"other.test", " "}}) {
        connection.commConnect(QString::fromLatin1(host), QString::fromLatin1(port));
        EXPECT_EQ(socket.state(), ClientSocket::Connected);
        EXPECT_EQ(socket.remoteHost(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(socket.remotePort(), server.port());
        EXPECT_EQ(socket.closeCount(), closes);
    }
    // A real target closes the open connection and makes no new one.
    target(server.port());
    EXPECT_EQ(socket.state(), ClientSocket::Closed);
}

TEST_F(ConnectionTest, AcceptingServerConnectsWithoutWaitingOutTheLimit)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    target(server.port());
    bool connected = false;
    const double elapsed = timed([&] { connected = connection.Fun_Winsock1Reconnect(); });
    EXPECT_TRUE(connected);
    // Success must return as soon as the connection stands; under 200 ms of the 400 ms limit shows
    // that the limit was not waited out.
    EXPECT_LT(elapsed, kLimitMs / 2);
    // A second attempt closes the first connection and makes a new one.
    EXPECT_TRUE(connection.Fun_Winsock1Reconnect());
    EXPECT_TRUE(waitUntil([&] { return server.accepted == 2; }));
}

TEST_F(ConnectionTest, RefusedAttemptFailsOnlyAtTheLimit)
{
    target(ScriptedServer::refusingPort());
    // Starts as the opposite of the expected result, so the check below cannot pass on an
    // unassigned value.
    bool connected = true;
    const double elapsed = timed([&] { connected = connection.Fun_Winsock1Reconnect(); });
    EXPECT_FALSE(connected);
    // A refusal is known early, yet the attempt still uses its whole limit: the result may come
    // between 400 and 405 ms.
    EXPECT_GE(elapsed, kLimitMs);
    EXPECT_LE(elapsed, kLimitMs + 5);
}

TEST_F(ConnectionTest, KeepReconnectingMakesThreeAttemptsAfterOneRefusal)
{
    const quint16 port = ScriptedServer::refusingPort();
    target(port);
    ScriptedServer server;
    int closedByClient = 0;
    server.onAccept = [&](QTcpSocket *peer) {
        QObject::connect(peer, &QTcpSocket::disconnected, [&] { ++closedByClient; });
    };
    // The first attempt is refused; once it has failed the port starts to accept.
    QObject::connect(&connection, &Connection::reconnecting, [&] { server.listen(port); });
    connection.Fun_KeepReconnecting();
    EXPECT_EQ(socket.state(), ClientSocket::Connected);
    EXPECT_EQ(reconnectTexts, QStringList{QStringLiteral("正在再次连接.....")});
    ASSERT_TRUE(waitUntil([&] { return server.accepted == 2; }));
    // The second attempt's connection was closed again by the third.
    EXPECT_TRUE(waitUntil([&] { return closedByClient == 1; }));
    EXPECT_EQ(server.sockets.at(1)->state(), QAbstractSocket::ConnectedState);
    // Reconnecting by itself sends no request, even over several attempts.
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(ConnectionTest, ReplyPiecesLandLowerCasedInOrder)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    // An earlier reply is in the buffer; the send empties it.
    exchange(server, "old reply");
    server.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        peer->write("HTTP/1.1 200 OK\r\nX-Case: MiXeD\r\n\r\n<HTML>Part ONE");
        peer->flush();
        // Using peer as the context drops the timer if the socket is destroyed first. The pieces
        // leave at about 0, 30 and 60 ms, and the closing tag is split between the last two.
        QTimer::singleShot(30, peer, [peer] { peer->write(" and Part TWO</HT"); });
        QTimer::singleShot(60, peer, [peer] { ScriptedServer::replyAndClose(peer, "ML>"); });
    };
    connection.Fun_KeepReconnecting();
    connection.Fun_SendCommand(kRequest);
    // Holds straight after the send: the old reply is gone, and no piece of the new one has been
    // taken in yet.
    EXPECT_TRUE(connection.received().isEmpty());
    EXPECT_TRUE(connection.Fun_WaitPageEnd());
    ASSERT_TRUE(waitUntil([&] { return connection.received().endsWith(QStringLiteral("ml>")); }));
    EXPECT_EQ(connection.received(),
              QStringLiteral("http/1.1 200 ok\r\nx-case: mixed\r\n\r\n<html>part one and part "
                             "two</html>"));
    EXPECT_EQ(server.requests, (QByteArrayList{kRequest.toLatin1(), kRequest.toLatin1()}));
    EXPECT_EQ(shownRequests, (QStringList{kRequest, kRequest}));
}

TEST(ReceivedText, OnlyAsciiLettersAreLowerCasedAndEveryByteIsKept)
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(static_cast<char>(b));
    QString text = QStringLiteral("kept:");
    appendReceived(text, bytes);
    ASSERT_EQ(text.size(), 5 + 256);
    for (int b = 0; b < 256; ++b) {
        // Byte 65 ('A') becomes 97, while byte 0xC0 stays U+00C0. A Unicode-aware lower-casing
        // would turn it into 0xE0 and fail here. Byte 0 must be kept too, or the size check fails.
        const char16_t expected =
            b >= 'A' && b <= 'Z' ? static_cast<char16_t>(b + 32) : static_cast<char16_t>(b);
        EXPECT_EQ(text.at(5 + b).unicode(), expected) << b;
    }
}

TEST_F(ConnectionTest, ReplyPastTheBoundIsDroppedWholeAndTheConnectionClosed)
{
    constexpr qsizetype kLimit = 1024 * 1024;
    connection.setReplyLimit(kLimit);
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    QByteArray huge(kLimit + 4096, 'x');
    // The marker sits past the bound, so a buffer that kept only the tail of the reply would
    // wrongly report a complete page.
    huge += "</html>";
    server.onRequest = [huge](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(peer, huge);
    };
    target(server.port());
    connection.Fun_KeepReconnecting();
    connection.Fun_SendCommand(kRequest);
    EXPECT_FALSE(connection.Fun_WaitPageEnd());
    EXPECT_TRUE(connection.received().isEmpty());
    EXPECT_EQ(socket.state(), ClientSocket::Closed);

    // A reply within the bound is taken whole afterwards.
    exchange(server, QByteArray(kLimit - 7, 'y') + "</html>");
    EXPECT_EQ(connection.received().size(), kLimit);
}

TEST_F(ConnectionTest, EmptyRequestSendsNothingAndKeepsTheBuffer)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    exchange(server, "kept reply</html>");
    // The server closed the first connection after its reply, so a new one is needed for an empty
    // send to have somewhere to go.
    ASSERT_TRUE(connection.Fun_Winsock1Reconnect());
    connection.Fun_SendCommand(QString());
    connection.WaitSeconds(0.1);
    EXPECT_EQ(shownRequests.last(), QString());
    EXPECT_EQ(connection.received(), QStringLiteral("kept reply</html>"));
    // One socket comes from the exchange and one from the reconnect above. The second must hold no
    // unread bytes, and the single recorded request is the exchange's.
    ASSERT_TRUE(waitUntil([&] { return server.sockets.size() == 2; }));
    EXPECT_EQ(server.sockets.at(1)->bytesAvailable(), 0);
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(ConnectionTest, SendAfterThePeerClosedDoesNotRaiseAndTheWaitTimesOut)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    server.onAccept = [](QTcpSocket *peer) { peer->abort(); };
    target(server.port());
    ASSERT_TRUE(connection.Fun_Winsock1Reconnect());
    connection.WaitSeconds(0.1); // the reset arrives
    connection.Fun_SendCommand(kRequest);
    EXPECT_FALSE(connection.Fun_WaitPageEnd());
    EXPECT_TRUE(connection.received().isEmpty());
}

TEST_F(ConnectionTest, PageWaitFindsACompletePageAtTheFirstPoll)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    exchange(server, "<html>done</html>");
    bool arrived = false;
    // The reply is already in the buffer when timing starts, so the measured time is purely that
    // of the wait.
    const double elapsed = timed([&] { arrived = connection.Fun_WaitPageEnd(); });
    EXPECT_TRUE(arrived);
    // One wait step before the first poll, and no more.
    EXPECT_GE(elapsed, kStepMs);
    EXPECT_LE(elapsed, kStepMs + 3);
}

TEST_F(ConnectionTest, PageWaitFindsAMarkerSplitAcrossTwoPieces)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    server.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        peer->write("<html>body</HT");
        peer->flush();
        // At 75 ms several polls have already seen the text ending in "</ht". The marker is found
        // only if each poll searches the accumulated buffer and not just the newest piece.
        QTimer::singleShot(3 * kStepMs, peer, [peer] { peer->write("ML>"); });
    };
    target(server.port());
    connection.Fun_KeepReconnecting();
    connection.Fun_SendCommand(kRequest);
    EXPECT_TRUE(connection.Fun_WaitPageEnd());
    EXPECT_EQ(connection.received(), QStringLiteral("<html>body</html>"));
}

TEST_F(ConnectionTest, PageWaitWithoutMarkerGivesUpAfterEveryPoll)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    exchange(server, "<html>never ends");
    bool arrived = true;
    const double elapsed = timed([&] { arrived = connection.Fun_WaitPageEnd(); });
    EXPECT_FALSE(arrived);
    // One wait before the first poll and one after each of the 20 polls.
    EXPECT_GE(elapsed, (kPolls + 1) * kStepMs);
    // Allows 3 ms of overshoot per step: the wait must take between 21 * 25 = 525 and 21 * 28 =
    // 588 ms.
    EXPECT_LE(elapsed, (kPolls + 1) * (kStepMs + 3));
}

TEST(PageWaitInRealTime, LastsOneStepBeforeThePollsAndOneAfterEach)
{
    // The one test on the real clock: the waits really sleep that long.
    MonotonicClock clock;
    ClientSocket socket;
    // No target is set and the buffer stays empty, so all 4 polls fail and the wait lasts at least
    // 5 * 25 = 125 ms.
    Connection connection(socket, Timings{kLimitMs, kStepMs, 4}, clock);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(connection.Fun_WaitPageEnd());
    EXPECT_GE(timer.elapsed(), 5 * kStepMs);
}

TEST_F(ConnectionTest, MarkerArrivingJustBeforeTheLastPollIsAnArrival)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    server.onRequest = [this](QTcpSocket *peer, const QByteArray &) {
        peer->write("<html>slow");
        // The end goes out once the clock stands between poll 19 and poll 20.
        auto *watch = new QTimer(peer);
        QObject::connect(watch, &QTimer::timeout, peer, [this, peer, watch] {
            // Poll n comes after n steps, so poll 19 falls at 475 ms and poll 20 at 500 ms. The
            // cast cuts 487.5 to 487 ms, which lies between them.
            if (clock.peekNs() - sentAtNs >= qint64(19.5 * kStepMs) * 1000000) {
                watch->stop();
                peer->write("</html>");
            }
        });
        // An interval of 0 fires on each pass of the event loop, so the clock is checked often
        // enough to hit the gap between two polls.
        watch->start(0);
    };
    target(server.port());
    connection.Fun_KeepReconnecting();
    sentAtNs = clock.peekNs();
    connection.Fun_SendCommand(kRequest);
    EXPECT_TRUE(connection.Fun_WaitPageEnd());
}

TEST_F(ConnectionTest, WaitSecondsOfZeroDeliversNothing)
{
    bool delivered = false;
    // A zero timer needs the event loop to run once, so the flag shows whether a wait processed
    // events. Zero and negative waits must return without doing so.
    QTimer::singleShot(0, [&] { delivered = true; });
    connection.WaitSeconds(0);
    connection.WaitSeconds(-1);
    EXPECT_FALSE(delivered);
    connection.WaitSeconds(0.01);
    EXPECT_TRUE(delivered);
}

TEST_F(ConnectionTest, NestedStopClosesTheSocketUnderAWaitingExchange)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    target(server.port());
    connection.Fun_KeepReconnecting();
    connection.Fun_SendCommand(kRequest);
    // A handler that runs inside the wait closes the socket; the late reply
    // cannot arrive and the wait times out.
    QTimer::singleShot(kStepMs / 2, [&] { socket.close(); });
    QTimer::singleShot(kStepMs, [&] {
        if (!server.sockets.isEmpty() && server.sockets.at(0))
            server.sockets.at(0)->write("<html></html>");
    });
    EXPECT_FALSE(connection.Fun_WaitPageEnd());
    EXPECT_EQ(socket.state(), ClientSocket::Closed);
}

} // namespace

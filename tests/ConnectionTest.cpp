/*
 * Drives a Connection with a real ClientSocket against scripted local servers, using limits short
 * enough to be measured. The tests follow an exchange in its order: copy the target, connect, send
 * the request, wait for the page's end marker. Replies gather in texts.str_GetWebData, which some
 * tests fill by hand to try the page wait without a server. Events are delivered during the waits,
 * so timers and server handlers set up beforehand do their part while the call under test is still
 * running.
 */
#include "connection/Connection.h"
#include "connection/ProgramTexts.h"
#include "connection/ClientSocket.h"
#include "support/ScriptedServer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

// The bounds in the tests follow from these three: an attempt may last 400 ms, and a page wait
// that finds nothing takes at least (20 + 1) * 25 = 525 ms.
constexpr int kLimitMs = 400;
constexpr int kStepMs = 25;
constexpr int kPolls = 20;

// Holds one Connection with the socket, texts and clock it works on, and records what its two
// signals say so that tests can compare whole lists.
class ConnectionTest : public ::testing::Test
{
protected:
    ConnectionTest()
        : texts(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")),
          connection(socket, texts, Timings{kLimitMs, kStepMs, kPolls}, clock)
    {
        QObject::connect(&connection, &Connection::reconnecting,
                         [this](const QString &text) { reconnectTexts.append(text); });
        QObject::connect(&connection, &Connection::requestShown,
                         [this](const QString &text) { shownRequests.append(text); });
    }

    // Sets the address only; the caller still has to connect.
    void target(quint16 port)
    {
        connection.commConnect(QStringLiteral("127.0.0.1"), QString::number(port));
    }

    qint64 timed(const std::function<void()> &work)
    {
        QElapsedTimer timer;
        timer.start();
        work();
        return timer.elapsed();
    }

    MonotonicClock clock;
    ClientSocket socket;
    ProgramTexts texts;
    // Members are built in the order they are declared, so this must stay below clock, socket and
    // texts, which its constructor receives.
    Connection connection;
    QStringList reconnectTexts;
    QStringList shownRequests;
};

TEST_F(ConnectionTest, CommConnectCopiesTheTargetWithoutConnecting)
{
    // The blanks around the host are trimmed, and the port's fraction is dropped rather than
    // rounded: "80.9" gives 80.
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
    // Taken after connecting, so that closes made by the attempt itself are not counted against
    // the blank targets.
    const int closes = socket.closeCount();
    // One half of each pair is usable and the other blank. Neither half may be taken: "other.test"
    // must not replace the host when its port is blank.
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
    const qint64 elapsed = timed([&] { connected = connection.Fun_Winsock1Reconnect(); });
    EXPECT_TRUE(connected);
    // Staying under the limit shows that the wait ends as soon as the connection stands.
    EXPECT_LT(elapsed, kLimitMs);
    // A second attempt closes the first connection and makes a new one.
    EXPECT_TRUE(connection.Fun_Winsock1Reconnect());
    // The client can be connected before the server has counted it, so the count is waited for.
    EXPECT_TRUE(waitUntil([&] { return server.accepted == 2; }));
}

// A refusal on the local machine comes back almost at once, yet the call must last the full 400
// ms. The extra 1000 ms in the upper bound is slack for a busy machine.
TEST_F(ConnectionTest, RefusedAttemptFailsOnlyAtTheLimit)
{
    target(ScriptedServer::refusingPort());
    // Starts as the opposite of what is expected, so a result that was never assigned fails the
    // test.
    bool connected = true;
    const qint64 elapsed = timed([&] { connected = connection.Fun_Winsock1Reconnect(); });
    EXPECT_FALSE(connected);
    EXPECT_GE(elapsed, kLimitMs);
    EXPECT_LT(elapsed, kLimitMs + 1000);
}

// Attempt 1 meets a closed port, the signal that follows opens it, and attempts 2 and 3 are both
// accepted. The server therefore counts two connections, of which the client has closed one.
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
    // The text is shown once, although two more attempts follow it.
    EXPECT_EQ(reconnectTexts, QStringList{QStringLiteral("正在再次连接.....")});
    ASSERT_TRUE(waitUntil([&] { return server.accepted == 2; }));
    // The second attempt's connection was closed again by the third.
    EXPECT_TRUE(waitUntil([&] { return closedByClient == 1; }));
    // Index 1 is the second accepted connection, made by the third attempt; it is the one left
    // open.
    EXPECT_EQ(server.sockets.at(1)->state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(ConnectionTest, ReplyPiecesLandLowerCasedInOrder)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    // The reply comes in three pieces with mixed case, and the cut falls inside the closing tag:
    // "</HT" and then "ML>".
    server.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        peer->write("HTTP/1.1 200 OK\r\nX-Case: MiXeD\r\n\r\n<HTML>Part ONE");
        // Sends this piece now, so that it is not joined with the next one.
        peer->flush();
        QTimer::singleShot(30, peer, [peer] { peer->write(" and Part TWO</HT"); });
        QTimer::singleShot(60, peer, [peer] { ScriptedServer::replyAndClose(peer, "ML>"); });
    };
    target(server.port());
    // Stale text that sending a request has to clear, as checked right after the send.
    texts.str_GetWebData = QStringLiteral("old reply");
    texts.Str_SendCommandTxt = QStringLiteral("GET / HTTP/1.1\r\n\r\n");
    connection.Fun_KeepReconnecting();
    connection.Fun_SendCommand(texts.Str_SendCommandTxt);
    EXPECT_TRUE(texts.str_GetWebData.isEmpty());
    EXPECT_TRUE(connection.Fun_WaitPageEnd());
    ASSERT_TRUE(waitUntil([&] { return texts.str_GetWebData.endsWith(QStringLiteral("ml>")); }));
    EXPECT_EQ(texts.str_GetWebData,
              QStringLiteral("http/1.1 200 ok\r\nx-case: mixed\r\n\r\n<html>part one and part "
                             "two</html>"));
    // The request goes out with its case unchanged; only the reply is lower-cased.
    EXPECT_EQ(server.requests, QByteArrayList{"GET / HTTP/1.1\r\n\r\n"});
    EXPECT_EQ(shownRequests, QStringList{texts.Str_SendCommandTxt});
}

TEST_F(ConnectionTest, EmptyRequestSendsNothingAndKeepsTheBuffer)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    target(server.port());
    ASSERT_TRUE(connection.Fun_Winsock1Reconnect());
    texts.str_GetWebData = QStringLiteral("kept reply</html>");
    texts.Str_SendCommandTxt.clear();
    connection.Fun_SendCommand(texts.Str_SendCommandTxt);
    // Gives wrongly sent bytes time to reach the server before it is found to have none.
    connection.WaitSeconds(0.1);
    // An empty request is still announced as an empty text, though nothing is sent.
    EXPECT_EQ(shownRequests, QStringList{QString()});
    EXPECT_EQ(texts.str_GetWebData, QStringLiteral("kept reply</html>"));
    ASSERT_EQ(server.sockets.size(), 1);
    // Looks for unread bytes as well as for requests, so a fragment too short to be a request
    // would be noticed too.
    EXPECT_EQ(server.sockets.at(0)->bytesAvailable(), 0);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(ConnectionTest, SendAfterThePeerClosedDoesNotRaiseAndTheWaitTimesOut)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    // abort drops the connection at once instead of closing it in order.
    server.onAccept = [](QTcpSocket *peer) { peer->abort(); };
    target(server.port());
    ASSERT_TRUE(connection.Fun_Winsock1Reconnect());
    connection.WaitSeconds(0.1); // the reset arrives
    texts.Str_SendCommandTxt = QStringLiteral("GET / HTTP/1.1\r\n\r\n");
    connection.Fun_SendCommand(texts.Str_SendCommandTxt);
    // The send returned without raising, and with no reply to come the wait runs through its polls
    // and gives false.
    EXPECT_FALSE(connection.Fun_WaitPageEnd());
    EXPECT_TRUE(texts.str_GetWebData.isEmpty());
}

TEST_F(ConnectionTest, PageWaitFindsACompletePageAtTheFirstPoll)
{
    texts.str_GetWebData = QStringLiteral("<html>done</html>");
    bool arrived = false;
    const qint64 elapsed = timed([&] { arrived = connection.Fun_WaitPageEnd(); });
    EXPECT_TRUE(arrived);
    // The marker is there from the start, but one 25 ms step passes before the first poll. The
    // upper bound is 2 * 25 + 100 = 150 ms.
    EXPECT_GE(elapsed, kStepMs);
    EXPECT_LT(elapsed, 2 * kStepMs + 100);
}

TEST_F(ConnectionTest, PageWaitFindsAMarkerSplitAcrossTwoPieces)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    server.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        peer->write("<html>body</HT");
        peer->flush();
        // The rest follows 75 ms later, so polls in between see only half the marker. It is found
        // only if the search covers the gathered text and not just the newest piece.
        QTimer::singleShot(3 * kStepMs, peer, [peer] { peer->write("ML>"); });
    };
    target(server.port());
    texts.Str_SendCommandTxt = QStringLiteral("GET / HTTP/1.1\r\n\r\n");
    connection.Fun_KeepReconnecting();
    connection.Fun_SendCommand(texts.Str_SendCommandTxt);
    EXPECT_TRUE(connection.Fun_WaitPageEnd());
    EXPECT_EQ(texts.str_GetWebData, QStringLiteral("<html>body</html>"));
}

TEST_F(ConnectionTest, PageWaitWithoutMarkerGivesUpAfterEveryPoll)
{
    texts.str_GetWebData = QStringLiteral("<html>never ends");
    bool arrived = true;
    const qint64 elapsed = timed([&] { arrived = connection.Fun_WaitPageEnd(); });
    EXPECT_FALSE(arrived);
    // One wait before the first poll and one after each of the 20 polls.
    EXPECT_GE(elapsed, (kPolls + 1) * kStepMs);
    EXPECT_LT(elapsed, (kPolls + 2) * kStepMs + 300);
}

TEST_F(ConnectionTest, MarkerArrivingJustBeforeTheLastPollIsAnArrival)
{
    texts.str_GetWebData = QStringLiteral("<html>slow");
    // Arrives between poll 19 and poll 20.
    QTimer::singleShot(static_cast<int>(19.5 * kStepMs),
                       [this] { texts.str_GetWebData += QStringLiteral("</html>"); });
    EXPECT_TRUE(connection.Fun_WaitPageEnd());
}

TEST_F(ConnectionTest, WaitSecondsOfZeroDeliversNothing)
{
    bool delivered = false;
    // A zero timer fires only when events are processed, so it shows whether a wait lets them
    // through. Zero and negative waits must not; a wait of 10 ms does.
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
    texts.Str_SendCommandTxt = QStringLiteral("GET / HTTP/1.1\r\n\r\n");
    connection.Fun_SendCommand(texts.Str_SendCommandTxt);
    // A handler that runs inside the wait closes the socket; the late reply
    // cannot arrive and the wait times out.
    QTimer::singleShot(kStepMs / 2, [&] { socket.close(); });
    // The socket closes after 12 ms (25 / 2 in whole numbers) and the server writes at 25 ms, so
    // the page is complete only after nobody can receive it.
    QTimer::singleShot(kStepMs, [&] {
        if (!server.sockets.isEmpty() && server.sockets.at(0))
            server.sockets.at(0)->write("<html></html>");
    });
    EXPECT_FALSE(connection.Fun_WaitPageEnd());
    EXPECT_EQ(socket.state(), ClientSocket::Closed);
}

} // namespace

// The start-up fetch and Initiate, driven through a recording view against
// scripted date-window services on 127.0.0.1.

#include "datewindow/DateWindowCommands.h"
#include "connection/ClientSocket.h"
#include "connection/Connection.h"
#include "support/HarvestFixture.h"
#include "support/RecordingViews.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

namespace
{

// Holds the scripted service, the recording view and the objects under test. The connection and
// commands are declared last and so are destroyed first, before the socket, clock and view they
// were built with.
class DateWindowCommandsTest : public ::testing::Test
{
protected:
    // Starts the shared server with one fixed reply for every request. The reply is captured by
    // value because the handler is called after this function has returned.
    void serveReply(const QByteArray &reply)
    {
        ASSERT_TRUE(server.listen());
        server.onRequest = [reply](QTcpSocket *peer, const QByteArray &) {
            ScriptedServer::replyAndClose(peer, reply);
        };
    }

    // The commands against 127.0.0.1 at port, with short timings.
    DateWindowCommands &commandsAt(quint16 port)
    {
        // Each call replaces both the connection and the commands, so a reference returned by an
        // earlier call must no longer be used, and no kept reply carries over.
        connection = std::make_unique<Connection>(socket, Timings{300, 15, 6}, clock);
        commands = std::make_unique<DateWindowCommands>(
            view, *connection,
            DateWindowService{QStringLiteral("127.0.0.1"), port, QStringLiteral("TEST-KEY"),
                              QStringLiteral("http://www.tarnwick.example/")});
        return *commands;
    }

    ScriptedServer server;
    MonotonicClock clock;
    ClientSocket socket;
    RecordingDateWindowView view;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<DateWindowCommands> commands;
};

// Follows one reply through its whole life: fetched at start-up, kept in the connection, used by
// the first Initiate, and not fetched again by the second.
TEST_F(DateWindowCommandsTest, StartupFetchLeavesTheReplyForInitiate)
{
    serveReply(dateWindowReply(QStringLiteral("2006-11-05"), QStringLiteral("2006-11-06")));
    DateWindowCommands &dateWindow = commandsAt(server.port());
    dateWindow.fetchAtStartup();
    EXPECT_TRUE(connection->received().contains(QStringLiteral("</html>")));
    ASSERT_EQ(server.requests.size(), 1);
    // Compared byte for byte, including the odd blanks in the header names and values, which
    // belong to the exact form of the request.
    EXPECT_EQ(server.requests.at(0),
              QByteArray("GET /domain/order/?keycode=TEST-KEY&version=1.63 HTTP/1.1\r\n"
                         "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                         "application/x-shockwave-flash, application/vnd.ms-powerpoint, "
                         "application/vnd.ms-excel, application/msword, */*\r\n"
                         "Accept -Language: zh -cn\r\n"
                         "Accept -Encoding: gzip , deflate\r\n"
                         "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; .NET CLR "
                         "1.1.4322)\r\n"
                         "Host: 127.0.0.1\r\n"
                         "Connection: Keep -Alive\r\n\r\n"));
    EXPECT_EQ(view.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(view.port, server.port());
    // The start-up fetch is silent: it fills in the host and port but reports no state.
    EXPECT_TRUE(view.states.isEmpty());

    dateWindow.initiate();
    EXPECT_EQ(server.requests.size(), 1); // the kept reply was used
    // The pickers list the days of the window, the first one preset to its start and the last one
    // to its end.
    EXPECT_EQ(view.firstPicker.items,
              (QStringList{QStringLiteral("2006-11-05"), QStringLiteral("2006-11-06")}));
    EXPECT_EQ(view.firstPicker.text, QStringLiteral("2006-11-05"));
    EXPECT_EQ(view.lastPicker.text, QStringLiteral("2006-11-06"));
    EXPECT_TRUE(view.harvestControlsEnabled);
    // The connect message appears although the kept reply made a new connection needless, so the
    // states read the same on either path.
    EXPECT_EQ(view.states, (QStringList{QStringLiteral("Beginning Initiate........."),
                                        QStringLiteral("Connect Success. running.....wait some "
                                                       "minutes."),
                                        QStringLiteral("Initiate OK, press Download Buttom to "
                                                       "start!")}));
    EXPECT_EQ(view.messages.texts("information"), QStringList{QStringLiteral("have fun")});

    // Once initiated, Initiate refuses without connecting.
    const int accepted = server.accepted;
    // The count of accepted connections is compared as well as the message, since a connection
    // could be opened without a request being sent.
    dateWindow.initiate();
    EXPECT_EQ(
        view.messages.texts("critical"),
        QStringList{QStringLiteral("You have been initiated! You could not initiate again!")});
    EXPECT_EQ(server.accepted, accepted);
}

TEST_F(DateWindowCommandsTest, CompletePageWithoutMarkerEmptiesTheBufferThenRefetches)
{
    // The start-up fetch gets a maintenance page: the first Initiate reads
    // it, finds no date window and empties the buffer; the next one asks again.
    ASSERT_TRUE(server.listen());
    const QByteArray window =
        dateWindowReply(QStringLiteral("2004-02-27"), QStringLiteral("2004-03-02"));
    server.onRequest = [this, window](QTcpSocket *peer, const QByteArray &) {
        // The current request is already counted, so a size of 1 means the start-up fetch; later
        // requests get the real window.
        ScriptedServer::replyAndClose(peer, server.requests.size() == 1
                                                ? QByteArray("HTTP/1.1 503 Busy\r\n\r\n"
                                                             "<html>maintenance</html>")
                                                : window);
    };
    DateWindowCommands &dateWindow = commandsAt(server.port());
    dateWindow.fetchAtStartup();
    ASSERT_TRUE(connection->received().contains(QStringLiteral("maintenance")));
    dateWindow.initiate();
    EXPECT_EQ(view.states.last(),
              QStringLiteral("Initiate Fail,Not found page information,please visit our web!."));
    // The empty buffer is what makes the next Initiate send a request. Had the maintenance page
    // stayed there, each further try would have read it again.
    EXPECT_TRUE(connection->received().isEmpty());
    EXPECT_EQ(server.requests.size(), 1);

    // The window crosses a month end and a leap day.
    dateWindow.initiate();
    EXPECT_EQ(server.requests.size(), 2);
    // 2004 is a leap year, so 27 February to 2 March is five days, with the 29th among them.
    const QStringList expected = {QStringLiteral("2004-02-27"), QStringLiteral("2004-02-28"),
                                  QStringLiteral("2004-02-29"), QStringLiteral("2004-03-01"),
                                  QStringLiteral("2004-03-02")};
    EXPECT_EQ(view.firstPicker.items, expected);
    EXPECT_EQ(view.lastPicker.items, expected);
    EXPECT_EQ(view.lastPicker.text, QStringLiteral("2004-03-02"));
}

// Neither status initiates: the pickers stay empty, yet the harvest controls are enabled and the
// service's message is shown. NO also reports a failure and opens the service's web page, while an
// unknown status leaves the connect message as the last state.
TEST_F(DateWindowCommandsTest, StatusesOtherThanOk)
{
    struct Case {
        const char *status;
        const char *message;
        QStringList lastState;
        QStringList opened;
    };
    const Case cases[] = {
        {"NO",
         "Please Update",
         {QStringLiteral("Initiate fail, Please contact us or update the product!")},
         {QStringLiteral("http://www.tarnwick.example/")}},
        {"xx", "hello", {QStringLiteral("Connect Success. running.....wait some minutes.")}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        // A server for each case, so its request count starts at zero and belongs to that case
        // alone.
        ScriptedServer local;
        ASSERT_TRUE(local.listen());
        const QByteArray reply =
            dateWindowReply(QStringLiteral("2006-11-05"), QStringLiteral("2006-11-06"),
                            QString::fromLatin1(c.status), QString::fromLatin1(c.message));
        local.onRequest = [reply](QTcpSocket *peer, const QByteArray &) {
            ScriptedServer::replyAndClose(peer, reply);
        };
        view = RecordingDateWindowView();
        DateWindowCommands &dateWindow = commandsAt(local.port());
        dateWindow.initiate();
        // Taken as a list of at most one entry, so a run that reported no state fails the
        // comparison instead of reading past the end.
        EXPECT_EQ(view.states.mid(view.states.size() - 1), c.lastState);
        EXPECT_EQ(view.opened, c.opened);
        EXPECT_TRUE(view.firstPicker.items.isEmpty());
        EXPECT_TRUE(view.harvestControlsEnabled);
        // The message is shown in lower case: "Please Update" arrives as "please update".
        EXPECT_EQ(view.messages.texts("information"),
                  QStringList{QString::fromLatin1(c.message).toLower()});
        // Not initiated: the same kept reply is read again without a request.
        dateWindow.initiate();
        EXPECT_EQ(local.requests.size(), 1);
        // Reading the kept reply again repeats its effects, so the page for NO is opened twice and
        // for xx not at all.
        EXPECT_EQ(view.opened.size(), 2 * c.opened.size());
    }
}

// The days are refused, but the steps after the status still run: the
// harvest controls and the service's message.
TEST_F(DateWindowCommandsTest, InvalidOrReversedDaysAreRefusedAndTheMessageStillShows)
{
    // A reversed pair, a day that does not exist, and two texts that are no dates. Each text has
    // ten characters, the same as a real date, so checking the length alone would not refuse them.
    for (const auto &[first, last] :
         {std::pair{"2006-11-06", "2006-11-05"}, std::pair{"2006-02-30", "2006-03-01"},
          std::pair{"../../../x", "2006-11-05"}, std::pair{"/etc/passw", "2006-11-05"}}) {
        SCOPED_TRACE(first);
        ScriptedServer local;
        ASSERT_TRUE(local.listen());
        const QByteArray reply =
            dateWindowReply(QString::fromLatin1(first), QString::fromLatin1(last));
        local.onRequest = [reply](QTcpSocket *peer, const QByteArray &) {
            ScriptedServer::replyAndClose(peer, reply);
        };
        view = RecordingDateWindowView();
        commandsAt(local.port()).initiate();
        EXPECT_TRUE(view.firstPicker.items.isEmpty());
        EXPECT_TRUE(view.lastPicker.items.isEmpty());
        EXPECT_TRUE(view.harvestControlsEnabled);
        const QStringList critical = view.messages.texts("critical");
        // One message for the pair as a whole, not one for each day.
        ASSERT_EQ(critical.size(), 1);
        EXPECT_TRUE(critical.at(0).startsWith(QStringLiteral("The date window could not be read")));
        EXPECT_EQ(view.messages.texts("information"), QStringList{QStringLiteral("have fun")});
        EXPECT_EQ(
            view.states.last(),
            QStringLiteral("Initiate Fail,Not found page information,please visit our web!."));
    }
}

TEST_F(DateWindowCommandsTest, RefusalsAndFailures)
{
    {
        // Nothing accepts connections at this port, so the same commands can show both the refusal
        // while running and, once the flag is cleared, the failed connection.
        DateWindowCommands &dateWindow = commandsAt(ScriptedServer::refusingPort());
        view.running = true;
        dateWindow.initiate();
        EXPECT_EQ(view.messages.texts("critical"),
                  QStringList{QStringLiteral("it is runnig.Press the Stop Button to stop.")});
        // The running check comes before the first state is reported, so a refused Initiate leaves
        // the view's state as it was.
        EXPECT_TRUE(view.states.isEmpty());
        view.running = false;
        dateWindow.initiate();
        EXPECT_EQ(view.states.last(), QStringLiteral("Connect Fail"));
    }
    {
        // A server that accepts and never answers: the page wait times out.
        ASSERT_TRUE(server.listen());
        // No handler is set, so the request is received but never answered. The view still holds
        // the states of the block above, which is why only the last one is checked.
        commandsAt(server.port()).initiate();
        EXPECT_EQ(view.states.last(), QStringLiteral("Time out.Please try again"));
        // A timed-out wait ends the attempt; the request is not sent again by itself.
        EXPECT_EQ(server.requests.size(), 1);
    }
}

} // namespace

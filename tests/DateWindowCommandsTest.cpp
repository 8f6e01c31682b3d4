/*
 * Tries the date window's Initiate command against a scripted server: what it requests, how it
 * reads the reply, and which pickers, state text and prompts result. Usually the server holds one
 * canned reply, a window is made on its port, and Cmd_Initiate_Click is called once or twice. The
 * reply buffer, texts().str_GetWebData, carries over between clicks, so the number of requests
 * tells whether a kept reply was read or a new one fetched.
 */
#include "datewindow/DateWindowCommands.h"
#include "shell/PickList.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace
{

class DateWindowCommandsTest : public WindowFixture
{
protected:
    // Must run before the window is made, because the port is known only once the server listens.
    // The handler keeps its own copy of the reply, as it runs after this function has returned.
    void serveReply(const QByteArray &reply)
    {
        ASSERT_TRUE(server.listen());
        server.onRequest = [reply](QTcpSocket *peer, const QByteArray &) {
            ScriptedServer::replyAndClose(peer, reply);
        };
    }

    // The entries in list order, so one comparison checks both the days and their sequence.
    QStringList items(PickList *list)
    {
        QStringList result;
        for (int i = 0; i < list->count(); ++i)
            result.append(list->itemText(i));
        return result;
    }

    ScriptedServer server;
};

TEST_F(DateWindowCommandsTest, StartupFetchLeavesTheReplyForInitiate)
{
    serveReply(dateWindowReply(QStringLiteral("2006-11-05"), QStringLiteral("2006-11-06")));
    // With true the window fetches on its own at startup; the other tests leave it out and see no
    // request before Initiate.
    auto window = makeWindow(server.port(), true);
    ASSERT_TRUE(waitUntil(
        [&] { return window->texts().str_GetWebData.contains(QStringLiteral("</html>")); }));
    ASSERT_EQ(server.requests.size(), 1);
    // Pins the request line up to its line end, so an added parameter or a changed order fails.
    EXPECT_TRUE(server.requests.at(0).startsWith(
        "GET /domain/order/?keycode=TEST-KEY&version=1.63 HTTP/1.1\r\n"));
    EXPECT_TRUE(server.requests.at(0).contains("\r\nHost: 127.0.0.1\r\n"));
    EXPECT_EQ(window->Lbl_State->text(),
              QStringLiteral("Ready - You can press Initiate to start."));

    window->dateWindow().Cmd_Initiate_Click();
    EXPECT_EQ(server.requests.size(), 1); // the kept reply was used
    EXPECT_EQ(items(window->Combo_ExpDate1),
              (QStringList{QStringLiteral("2006-11-05"), QStringLiteral("2006-11-06")}));
    // The first picker starts on the first day of the window and the second on the last.
    EXPECT_EQ(window->Combo_ExpDate1->text(), QStringLiteral("2006-11-05"));
    EXPECT_EQ(window->Combo_ExpDate2->text(), QStringLiteral("2006-11-06"));
    EXPECT_EQ(window->Combo_Char->text(), QStringLiteral("A"));
    EXPECT_EQ(window->Lbl_State->text(),
              QStringLiteral("Initiate OK, press Download Buttom to start!"));
    EXPECT_EQ(prompts->texts(QStringLiteral("information")),
              QStringList{QStringLiteral("have fun")});

    // Once initiated, Initiate refuses without connecting.
    const int accepted = server.accepted;
    window->dateWindow().Cmd_Initiate_Click();
    EXPECT_EQ(
        prompts->texts(QStringLiteral("critical")),
        QStringList{QStringLiteral("You have been initiated! You could not initiate again!")});
    EXPECT_EQ(server.accepted, accepted);
}

// The kept page has its closing tag but no date window in it. The first click uses it up: it
// fails, empties the buffer and sends nothing. Only the second click, finding the buffer empty,
// asks the server.
TEST_F(DateWindowCommandsTest, CompletePageWithoutMarkerEmptiesTheBufferThenRefetches)
{
    serveReply(dateWindowReply(QStringLiteral("2004-02-27"), QStringLiteral("2004-03-02")));
    auto window = makeWindow(server.port());
    window->texts().str_GetWebData = QStringLiteral("<html>maintenance</html>");
    window->dateWindow().Cmd_Initiate_Click();
    EXPECT_EQ(window->Lbl_State->text(),
              QStringLiteral("Initiate Fail,Not found page information,please visit our web!."));
    EXPECT_TRUE(window->texts().str_GetWebData.isEmpty());
    EXPECT_TRUE(server.requests.isEmpty());

    // The next Initiate asks again; the window crosses a month end and a leap day.
    window->dateWindow().Cmd_Initiate_Click();
    EXPECT_EQ(server.requests.size(), 1);
    // 2004 is a leap year, so 27 February to 2 March makes five days with the 29th among them.
    const QStringList expected = {QStringLiteral("2004-02-27"), QStringLiteral("2004-02-28"),
                                  QStringLiteral("2004-02-29"), QStringLiteral("2004-03-01"),
                                  QStringLiteral("2004-03-02")};
    EXPECT_EQ(items(window->Combo_ExpDate1), expected);
    EXPECT_EQ(items(window->Combo_ExpDate2), expected);
    EXPECT_EQ(window->Combo_ExpDate2->text(), QStringLiteral("2004-03-02"));
}

TEST_F(DateWindowCommandsTest, StatusNoOpensTheWebAddressAndLeavesThePickers)
{
    serveReply(dateWindowReply(QStringLiteral("2006-11-05"), QStringLiteral("2006-11-06"),
                               QStringLiteral("NO"), QStringLiteral("Please Update")));
    auto window = makeWindow(server.port());
    window->dateWindow().Cmd_Initiate_Click();
    EXPECT_EQ(window->Lbl_State->text(),
              QStringLiteral("Initiate fail, Please contact us or update the product!"));
    EXPECT_EQ(shell->opened, QStringList{QStringLiteral("http://www.tarnwick.example/")});
    EXPECT_EQ(window->Combo_ExpDate1->count(), 0);
    // The server sent "Please Update"; the message shows in lower case because replies are
    // lower-cased as they arrive.
    EXPECT_EQ(prompts->texts(QStringLiteral("information")),
              QStringList{QStringLiteral("please update")});
    // Not initiated: the same kept reply is read again without a request.
    window->dateWindow().Cmd_Initiate_Click();
    EXPECT_EQ(server.requests.size(), 1);
    // Reading the same reply again acts on it again, so the address is opened a second time.
    EXPECT_EQ(shell->opened.size(), 2);
}

// A status that is neither the usual one nor NO fills no days. The letter picker is still set and
// the message shown, while the state keeps the text from connecting.
TEST_F(DateWindowCommandsTest, OtherStatusOnlyEnablesControlsAndShowsTheMessage)
{
    serveReply(dateWindowReply(QStringLiteral("2006-11-05"), QStringLiteral("2006-11-06"),
                               QStringLiteral("xx"), QStringLiteral("hello")));
    auto window = makeWindow(server.port());
    window->dateWindow().Cmd_Initiate_Click();
    EXPECT_EQ(window->Lbl_State->text(),
              QStringLiteral("Connect Success. running.....wait some minutes."));
    EXPECT_EQ(window->Combo_ExpDate1->count(), 0);
    EXPECT_EQ(window->Combo_Char->text(), QStringLiteral("A"));
    EXPECT_EQ(prompts->texts(QStringLiteral("information")), QStringList{QStringLiteral("hello")});
}

TEST_F(DateWindowCommandsTest, InvalidOrReversedDaysAreRefused)
{
    // The pairs are a reversed window, a 30 February, and two paths in place of a first day. Each
    // path has ten characters like a real day, so a check of the length alone would let it
    // through.
    for (const auto &[first, last] :
         {std::pair{"2006-11-06", "2006-11-05"}, std::pair{"2006-02-30", "2006-03-01"},
          std::pair{"../../../x", "2006-11-05"}, std::pair{"/etc/passw", "2006-11-05"}}) {
        SCOPED_TRACE(first);
        // A server for each round gives every pair its own port and reply.
        ScriptedServer local;
        ASSERT_TRUE(local.listen());
        const QByteArray reply =
            dateWindowReply(QString::fromLatin1(first), QString::fromLatin1(last));
        local.onRequest = [reply](QTcpSocket *peer, const QByteArray &) {
            ScriptedServer::replyAndClose(peer, reply);
        };
        // The prompts are shared by all rounds, and the check below expects exactly one critical
        // text from this round.
        prompts->shown.clear();
        auto window = makeWindow(local.port());
        window->dateWindow().Cmd_Initiate_Click();
        EXPECT_EQ(window->Combo_ExpDate1->count(), 0);
        EXPECT_EQ(window->Combo_ExpDate2->count(), 0);
        const QStringList critical = prompts->texts(QStringLiteral("critical"));
        ASSERT_EQ(critical.size(), 1);
        EXPECT_TRUE(critical.at(0).startsWith(QStringLiteral("The date window could not be read")));
        // The reply's own message is not shown when its days are refused.
        EXPECT_TRUE(prompts->texts(QStringLiteral("information")).isEmpty());

        // Nothing can be harvested, so no file is made from the hostile days.
        window->CommSend2->click();
        EXPECT_EQ(prompts->texts(QStringLiteral("critical")).last(),
                  QStringLiteral("your Input is Invalid. Please Initiate first!"));
        // Hidden entries are counted too, so a file whose name begins with a dot would also fail
        // this.
        for (const char *folder : {"/domain/db", "/domain/txt"})
            EXPECT_TRUE(QDir(programFolder() + QString::fromLatin1(folder))
                            .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        // Works out where a file named after the day would land. For "../../../x" the first step
        // up cancels the folder "D-.." and the next leaves db, which gives domain/x.mdb, outside
        // the folder checked above.
        const QString wouldBe =
            QDir::cleanPath(programFolder() + QStringLiteral("/domain/db/D-") +
                            QString::fromLatin1(first) + QStringLiteral(".mdb"));
        EXPECT_FALSE(QFile::exists(wouldBe)) << wouldBe.toStdString();
    }
}

TEST_F(DateWindowCommandsTest, RefusalsAndFailures)
{
    {
        auto window = makeWindow(ScriptedServer::refusingPort());
        // The run flag alone makes Initiate refuse, before the closed port matters.
        window->ble_Run = true;
        window->dateWindow().Cmd_Initiate_Click();
        EXPECT_EQ(prompts->texts(QStringLiteral("critical")),
                  QStringList{QStringLiteral("it is runnig.Press the Stop Button to stop.")});
        window->ble_Run = false;
        // This is no complete page, so Initiate goes on to connect instead of reading it. The
        // failed connection must leave it in the buffer.
        window->texts().str_GetWebData = QStringLiteral("kept");
        window->dateWindow().Cmd_Initiate_Click();
        EXPECT_EQ(window->Lbl_State->text(), QStringLiteral("Connect Fail"));
        EXPECT_EQ(window->texts().str_GetWebData, QStringLiteral("kept"));
    }
    {
        // A server that accepts and never answers: the page wait times out.
        ASSERT_TRUE(server.listen());
        auto window = makeWindow(server.port());
        window->dateWindow().Cmd_Initiate_Click();
        EXPECT_EQ(window->Lbl_State->text(), QStringLiteral("Time out.Please try again"));
        // The request did reach the server, so the state comes from the missing answer and not
        // from a failed connection.
        EXPECT_EQ(server.requests.size(), 1);
    }
}

} // namespace

// The Download command through a recording view, against the sample site
// and scripted listing sites on 127.0.0.1.

#include "harvest/DayProgress.h"
#include "harvest/HarvestRange.h"
#include "support/HarvestFixture.h"

#include "SampleSite.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace
{

// Runs the Download command from start to end against servers on the local machine and checks what
// reached the network, the day database, the text files and the view. A test starts its server
// first, because the run needs the port, then gets a HarvestRun from runAt, sets the range in the
// view and calls download(), which returns only when the run has ended. Anything that must happen
// in mid-run is therefore hooked in with duringFirstRequest before that call. The later tests
// repeat download() on one day's database to check what a resumed run takes from the series
// records in it.
const QDate kFirstDay(2026, 12, 12);
// The order matters: a day is read from A to Z and then from 0 to 9. A range that starts at 9
// therefore reads a single character per day, and many tests use that to keep the run short.
const QString kAll = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

// Adds two helpers to the shared fixture: one works out the expected text file from the sample
// site's own data, the other sets the range. Neither starts a run.
class HarvestRunTest : public HarvestFixture
{
protected:
    // The text file the site's pages for one character and day should give.
    static QByteArray expectedText(QChar c, const QString &day)
    {
        // Each name gives one line of name, four spaces and day, and each page closes with an
        // empty line. A character with two pages of one name each thus gives line, blank, line,
        // blank. A page without names still adds its blank line.
        QByteArray text;
        for (int page = 1; page <= SampleSite::pageCount(c, day); ++page) {
            for (const QString &name : SampleSite::namesOnPage(c, day, page))
                text += name.toLatin1() + "    " + day.toLatin1() + "\r\n";
            text += "\r\n";
        }
        return text;
    }

    void pickRange(const QString &first, const QString &last, const QString &character)
    {
        // Only the view is changed here; the run reads these values when download() is called. The
        // dates are passed on as plain text, so a test can also pick a date that does not exist.
        view.first = first;
        view.last = last;
        view.setStartCharacter(character);
    }
};

TEST_F(HarvestRunTest, TwoDaysFromALateCharacterStoreEveryNameTheSiteServed)
{
    SampleSite site(kFirstDay, 3);
    ASSERT_TRUE(site.listen());
    HarvestRun &harvest = runAt(site.port());
    const QString day1 = site.firstDay();
    const QString day2 = kFirstDay.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    // The start character applies to the first day only. Day one is read from X to 9, which is 13
    // characters, while day two starts again at A and covers all 36. The lower-case x also checks
    // that the case of the picked character does not matter.
    pickRange(day1, day2, QStringLiteral("x"));
    view.textOutput = true;

    harvest.download();

    EXPECT_EQ(view.messages.texts("plain"), QStringList{QStringLiteral("Finshed. Thank you.")});
    EXPECT_EQ(view.messages.shown.size(), 1u);
    // The whole list is compared, so a state that is repeated, missing or out of order fails, as
    // does an additional one for the second day.
    EXPECT_EQ(view.states, (QStringList{QStringLiteral("Connect........."),
                                        QStringLiteral("Running .........wait some minutes"),
                                        QStringLiteral("Finished!")}));
    EXPECT_EQ(view.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(view.port, site.port());
    EXPECT_FALSE(harvest.isRunning());
    EXPECT_EQ(socket.state(), ClientSocket::Closed);
    // A run moves the view along with it: at the end the view shows the last character read and
    // the last day, not the range that was picked. A test that runs twice has to pick its range
    // again.
    EXPECT_EQ(view.character.text, QStringLiteral("9"));
    EXPECT_EQ(view.first, day2);

    const QString day1Chars = QStringLiteral("XYZ0123456789");
    EXPECT_EQ(storedRecords(QStringLiteral("D-") + day1 + QStringLiteral(".mdb")),
              sampleRecords(day1Chars, day1));
    const QStringList day2Records = sampleRecords(kAll, day2);
    EXPECT_EQ(storedRecords(QStringLiteral("D-") + day2 + QStringLiteral(".mdb")), day2Records);
    // The count starts afresh with each day, so after two days it equals the second day's records
    // and not the sum of both.
    EXPECT_EQ(view.found, day2Records.size());
    ASSERT_NE(view.records, nullptr);

    for (const QChar c : day1Chars) {
        QFile file(txtPath(QString(c) + QLatin1Char('-') + day1 + QStringLiteral(".txt")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.toLatin1();
        EXPECT_EQ(file.readAll(), expectedText(c, day1)) << c.toLatin1();
    }
    // W comes just before the start character, so it has no file on day one, while A on day two
    // has one. Together the two checks pin down where each day begins.
    EXPECT_FALSE(QFile::exists(txtPath(QStringLiteral("W-") + day1 + QStringLiteral(".txt"))));
    EXPECT_TRUE(QFile::exists(txtPath(QStringLiteral("A-") + day2 + QStringLiteral(".txt"))));

    // First pages carry the picker's upper-case character; next pages the
    // address as the lower-cased page gave it.
    const QStringList lines = site.requestLines();
    // Asserted rather than expected, because at(0) on an empty list would end the test program
    // instead of failing the test.
    ASSERT_GE(lines.size(), 1);
    EXPECT_EQ(lines.at(0), QStringLiteral("GET /browse/pending-delete/total/X/") + day1 +
                               QStringLiteral(" HTTP/1.1"));
    const QString secondPageOfY = QStringLiteral("GET /browse/pending-delete/total/y/") + day1 +
                                  QStringLiteral("?page=2 HTTP/1.1");
    // Compares two truth values, so it works in both directions: the request for page 2 must be
    // there when the site has more than one page for Y, and must be absent when it has just one.
    EXPECT_EQ(lines.contains(secondPageOfY), SampleSite::pageCount(QLatin1Char('Y'), day1) > 1);
    // The first send of a run has no next-page address yet.
    EXPECT_TRUE(view.progress.contains(QStringLiteral("Sending:X ->  (Max time waiting:200秒)")));
}

TEST_F(HarvestRunTest, StopDuringAPageWaitFinishesTheCharacterAndEndsSilently)
{
    SampleSite site(kFirstDay, 1);
    ASSERT_TRUE(site.listen());
    HarvestRun &harvest = runAt(site.port());
    pickRange(site.firstDay(), site.firstDay(), QStringLiteral("7"));
    // The hook runs inside the wait for character 8's page, while the outer download() is still on
    // the call stack. Closing the socket there takes away the connection the page was to arrive
    // on, yet the character must still be read to its end.
    duringFirstRequest(*connection, QStringLiteral("/total/8/"), [&] {
        harvest.requestStop();
        socket.close();
        // A Download pressed while the stopped run finishes its character is refused.
        harvest.download();
    });

    harvest.download();

    const QString day = site.firstDay();
    // Both 7 and 8 are complete although the stop came during 8: a stop takes effect between
    // characters, so a day never keeps half a character because of it.
    EXPECT_EQ(storedRecords(QStringLiteral("D-") + day + QStringLiteral(".mdb")),
              sampleRecords(QStringLiteral("78"), day));
    EXPECT_TRUE(view.messages.texts("plain").isEmpty());
    EXPECT_EQ(view.messages.texts("critical"),
              QStringList{QStringLiteral("it is runnig.Press the Stop Button to stop first.")});
    for (const QString &line : site.requestLines())
        EXPECT_FALSE(line.contains(QStringLiteral("/total/9/"))) << line.toStdString();
    // The run is over but the stop mark stays set after it. Code that asks whether a run is going
    // on must use isActive() and not the stop mark.
    EXPECT_FALSE(harvest.isActive());
    EXPECT_TRUE(harvest.stopRequested());
}

TEST_F(HarvestRunTest, StopDuringTheLastCharacterOfTheLastDayEndsWithTheFinalMessage)
{
    SampleSite site(kFirstDay, 1);
    ASSERT_TRUE(site.listen());
    HarvestRun &harvest = runAt(site.port());
    pickRange(site.firstDay(), site.firstDay(), QStringLiteral("9"));
    // With 9 on the only day there is no further character at which the stop could take effect.
    // The run reaches its natural end and reports it, unlike the stop during 8 in the test above,
    // which ends without the final message.
    duringFirstRequest(*connection, QStringLiteral("/total/9/"), [&] { harvest.requestStop(); });
    harvest.download();
    EXPECT_EQ(view.messages.texts("plain"), QStringList{QStringLiteral("Finshed. Thank you.")});
    EXPECT_EQ(view.states.last(), QStringLiteral("Finished!"));
    EXPECT_EQ(storedRecords(QStringLiteral("D-") + site.firstDay() + QStringLiteral(".mdb")),
              sampleRecords(QStringLiteral("9"), site.firstDay()));
}

TEST_F(HarvestRunTest, RefusesBeforeAnythingChanges)
{
    // No range has been picked yet, so the refusal must come from the empty input. The port
    // refuses connections, and the host that stays empty shows that the run did not get as far as
    // announcing one.
    HarvestRun &harvest = runAt(ScriptedServer::refusingPort());
    harvest.download();
    EXPECT_EQ(view.messages.texts("critical"),
              QStringList{QStringLiteral("your Input is Invalid. Please Initiate first!")});
    EXPECT_TRUE(view.host.isEmpty());

    const QDate start(2006, 1, 1);
    // Counts days from 2006-01-01, so day(5) is 2006-01-06 and day(255) is 2006-09-13.
    auto day = [&start](int i) { return start.addDays(i).toString(QStringLiteral("yyyy-MM-dd")); };
    struct Range {
        QString first, last;
    };
    // Three ways for a range to be refused: the last day lies before the first, the range spans
    // 256 days counting both ends, or the first day is not in the calendar. In the third case the
    // last day, 2006-03-12, is a real one, so only the first can be the cause.
    for (const Range &range : {Range{day(5), day(4)}, Range{day(0), day(255)},
                               Range{QStringLiteral("2006-02-30"), day(70)}}) {
        // Messages pile up in the view, so without this the check for exactly one critical message
        // would fail from the second range on.
        view.messages.shown.clear();
        pickRange(range.first, range.last, QStringLiteral("a"));
        harvest.download();
        const QStringList critical = view.messages.texts("critical");
        ASSERT_EQ(critical.size(), 1);
        EXPECT_TRUE(critical.at(0).startsWith(QStringLiteral("The range ")));
        EXPECT_FALSE(harvest.isRunning());
        EXPECT_TRUE(view.host.isEmpty());
        EXPECT_TRUE(view.states.isEmpty());
    }
}

TEST_F(HarvestRunTest, DownloadDuringARunIsRefused)
{
    SampleSite site(kFirstDay, 1);
    ASSERT_TRUE(site.listen());
    HarvestRun &harvest = runAt(site.port());
    pickRange(site.firstDay(), site.firstDay(), QStringLiteral("9"));
    // Starts as false and is set only in the hook, so the check after the run also fails if the
    // hook was never reached.
    bool runningInside = false;
    duringFirstRequest(*connection, QStringLiteral("/total/9/"), [&] {
        runningInside = harvest.isRunning();
        // Other days picked meanwhile do not reach the running Download.
        view.first = QStringLiteral("2026-12-20");
        view.last = QStringLiteral("2026-12-21");
        harvest.download();
    });
    harvest.download();
    EXPECT_TRUE(runningInside);
    EXPECT_EQ(storedRecords(QStringLiteral("D-") + site.firstDay() + QStringLiteral(".mdb")),
              sampleRecords(QStringLiteral("9"), site.firstDay()));
    // The refused Download must leave no trace: the run took its days when it started, and the
    // dates written to the view in the meantime must not turn up in a request.
    for (const QString &line : site.requestLines())
        EXPECT_FALSE(line.contains(QStringLiteral("2026-12-20"))) << line.toStdString();
    EXPECT_EQ(view.messages.texts("critical"),
              QStringList{QStringLiteral("it is runnig.Press the Stop Button to stop first.")});
    EXPECT_EQ(view.messages.texts("plain"), QStringList{QStringLiteral("Finshed. Thank you.")});
}

TEST_F(HarvestRunTest, DecliningAnExistingFileStopsTheRun)
{
    // Both blocks share this site and the same folders. The day database put in place by the first
    // block is still there in the second, which is why the second run has to answer the database
    // question as well.
    SampleSite site(kFirstDay, 1);
    ASSERT_TRUE(site.listen());
    const QString day = site.firstDay();
    {
        // An existing day database answered No: nothing is requested.
        HarvestRun &harvest = runAt(site.port());
        pickRange(day, day, QStringLiteral("a"));
        QFile::copy(programFolder() + QStringLiteral("/DomainB"),
                    dbPath(QStringLiteral("D-") + day + QStringLiteral(".mdb")));
        // One answer for the one question expected, whether to add to the existing database. A No
        // ends the run before the first request.
        view.messages.answers = {false};
        harvest.download();
        EXPECT_EQ(view.messages.texts("yesno"),
                  QStringList{QStringLiteral("The file D-") + day +
                              QStringLiteral(".mdb has already exist. If continue , it will add "
                                             "the records to this database. Continue?")});
        EXPECT_EQ(view.states.last(), QStringLiteral("Stop"));
        EXPECT_TRUE(harvest.stopRequested());
        EXPECT_TRUE(site.requestLines().isEmpty());
    }
    {
        // An existing text file answered Cancel: nothing requested for its character.
        view = RecordingHarvestView();
        HarvestRun &harvest = runAt(site.port());
        pickRange(day, day, QStringLiteral("8"));
        // The file belongs to character 9 while the run starts at 8, so the question about it
        // comes up only after 8 has been read. This shows that existing text files are asked about
        // character by character and not all at the start.
        QFile existing(txtPath(QStringLiteral("9-") + day + QStringLiteral(".txt")));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.close();
        QFile log(txtPath(QStringLiteral("log-8") + day + QStringLiteral(".txt")));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.close();
        // The answers are used up in the order of the questions: Yes to adding to the day
        // database, OK to deleting log-8, Cancel for the 9 file. A new question in the run would
        // shift the answers and make this test fail.
        view.messages.answers = {true, true, false};
        harvest.download();
        EXPECT_EQ(view.messages.texts("okcancel"),
                  (QStringList{QStringLiteral("has already exist the file:log-8") + day +
                                   QStringLiteral(".txt,Do you want to delete it?"),
                               QStringLiteral("Has already exist the file:9-") + day +
                                   QStringLiteral(".txt,Do you want to delete it?")}));
        // OK has removed the log file, while the file whose deletion was declined is still in
        // place.
        EXPECT_FALSE(QFile::exists(log.fileName()));
        EXPECT_TRUE(QFile::exists(existing.fileName()));
        EXPECT_EQ(view.states.last(), QStringLiteral("Stop"));
        // Requests for 8 are allowed here, since the refusal came later; only 9 must not have been
        // asked for.
        for (const QString &line : site.requestLines())
            EXPECT_FALSE(line.contains(QStringLiteral("/total/9/")));
    }
}

TEST_F(HarvestRunTest, TimedOutPageIsRequestedAgainWithTheSameText)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    server.onRequest = [&](QTcpSocket *peer, const QByteArray &) {
        // The request being handled is already in the list, so the size is 1 during the first one.
        // Returning without a reply leaves the peer waiting, and the run has to give up on the
        // page by itself.
        if (server.requests.size() == 1)
            return; // the first request gets no answer
        ScriptedServer::replyAndClose(peer, listingReply({QStringLiteral("late.com")}, QString()));
    };
    HarvestRun &harvest = runAt(server.port());
    pickRange(QStringLiteral("2006-11-05"), QStringLiteral("2006-11-05"), QStringLiteral("9"));
    harvest.download();
    ASSERT_EQ(server.requests.size(), 2);
    // The repeat must match byte for byte. The page is asked for again, and the series neither
    // moves on nor starts with a different address.
    EXPECT_EQ(server.requests.at(0), server.requests.at(1));
    EXPECT_TRUE(server.requests.at(0).startsWith("GET /browse/pending-delete/total/9/2006-11-05 "));
    EXPECT_EQ(server.accepted, 2); // the repeat ran on a fresh connection
    // The name is stored once, as only the second request was answered.
    EXPECT_EQ(storedRecords(QStringLiteral("D-2006-11-05.mdb")),
              QStringList{QStringLiteral("late.com|2006-11-05")});
}

TEST_F(HarvestRunTest, OutputOptionsAreReadAgainForEveryPage)
{
    // Text output switched on after the first page, display off from the
    // second: the file holds the later pages only, and the view's records
    // stay as they were at the first page's refresh.
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    server.onRequest = [&](QTcpSocket *peer, const QByteArray &request) {
        const QString path = requestPath(request);
        // The pages form a chain: any other address gives p1 and links to page 2, page 2 gives p2
        // and links to page 3, and page 3 has no link and ends the series.
        if (path.endsWith(QStringLiteral("?page=2")))
            ScriptedServer::replyAndClose(
                peer, listingReply({QStringLiteral("p2.com")}, QStringLiteral("/l?page=3")));
        else if (path.endsWith(QStringLiteral("?page=3")))
            ScriptedServer::replyAndClose(peer, listingReply({QStringLiteral("p3.com")}, {}));
        else
            ScriptedServer::replyAndClose(
                peer, listingReply({QStringLiteral("p1.com")}, QStringLiteral("/l?page=2")));
    };
    HarvestRun &harvest = runAt(server.port());
    pickRange(QStringLiteral("2006-11-05"), QStringLiteral("2006-11-05"), QStringLiteral("9"));
    // The options change while page 2 is being waited for, after page 1 has been dealt with under
    // the old ones. p1 is therefore missing from the file, and p2 is the first name in it.
    duringFirstRequest(*connection, QStringLiteral("?page=2"), [&] {
        view.textOutput = true;
        view.display = false;
    });
    harvest.download();
    QFile file(txtPath(QStringLiteral("9-2006-11-05.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("p2.com    2006-11-05\r\n\r\n"
                                         "p3.com    2006-11-05\r\n\r\n"));
    // Counting does not depend on the display option: all three names are counted, although the
    // view's records still show the one row from page 1.
    EXPECT_EQ(view.found, 3);
    ASSERT_NE(view.records, nullptr);
    EXPECT_EQ(view.records->rowCount(), 1);
}

TEST_F(HarvestRunTest, SeriesThatLoopOrLinkToAnUnusableAddressEndAndAreReported)
{
    // Character 8 links to an address with a blank; character 9 goes round:
    // page 3 links back to page 2.
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    server.onRequest = [](QTcpSocket *peer, const QByteArray &request) {
        const QString path = requestPath(request);
        QByteArray reply;
        if (path.contains(QStringLiteral("/total/8/")))
            reply = listingReply({QStringLiteral("e1.com")}, QStringLiteral("/p 2"));
        else if (path.contains(QStringLiteral("/total/9/")))
            reply = listingReply({QStringLiteral("n1.com")}, QStringLiteral("/loop?page=2"));
        else if (path == QStringLiteral("/loop?page=2"))
            reply = listingReply({QStringLiteral("n2.com")}, QStringLiteral("/loop?page=3"));
        else
            reply = listingReply({QStringLiteral("n3.com")}, QStringLiteral("/loop?page=2"));
        ScriptedServer::replyAndClose(peer, reply);
    };
    HarvestRun &harvest = runAt(server.port());
    pickRange(QStringLiteral("2026-12-12"), QStringLiteral("2026-12-12"), QStringLiteral("8"));

    harvest.download();

    // One request for 8, whose link is never sent, and three for 9: its first page, page 2 and
    // page 3. The link from page 3 back to page 2 is recognised before it is asked for, so there
    // is no fifth.
    EXPECT_EQ(server.requests.size(), 4);
    EXPECT_EQ(
        storedRecords(QStringLiteral("D-2026-12-12.mdb")),
        (QStringList{QStringLiteral("e1.com|2026-12-12"), QStringLiteral("n1.com|2026-12-12"),
                     QStringLiteral("n2.com|2026-12-12"), QStringLiteral("n3.com|2026-12-12")}));
    EXPECT_EQ(view.states.last(), QStringLiteral("Finished!"));
    // The usual end first, then one warning naming both series.
    ASSERT_EQ(view.messages.shown.size(), 2u);
    EXPECT_EQ(view.messages.shown.at(0).text, QStringLiteral("Finshed. Thank you."));
    EXPECT_EQ(view.messages.shown.at(1).kind, QStringLiteral("warning"));
    const QString warning = view.messages.shown.at(1).text;
    EXPECT_TRUE(warning.contains(QStringLiteral("8 2026-12-12: the next page's address /p 2 is not "
                                                "sent: it holds a blank, a control character or a "
                                                "character beyond ASCII.")))
        << warning.toStdString();
    EXPECT_TRUE(warning.contains(QStringLiteral(
        "9 2026-12-12: the next page /loop?page=2 was already read in this series.")))
        << warning.toStdString();
}

TEST_F(HarvestRunTest, ALinkBackToTheFirstPageEndsTheSeriesAtOnce)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    server.onRequest = [](QTcpSocket *peer, const QByteArray &request) {
        const QString path = requestPath(request);
        // The first page has the address the run builds itself, and the second page links to
        // exactly that text. The run must therefore note its own first address as read, not just
        // the addresses it took from links.
        if (path.startsWith(QStringLiteral("/browse/")))
            ScriptedServer::replyAndClose(
                peer, listingReply({QStringLiteral("first.com")}, QStringLiteral("/p2")));
        else
            ScriptedServer::replyAndClose(
                peer, listingReply({QStringLiteral("second.com")},
                                   QStringLiteral("/browse/pending-delete/total/9/2026-12-12")));
    };
    HarvestRun &harvest = runAt(server.port());
    pickRange(QStringLiteral("2026-12-12"), QStringLiteral("2026-12-12"), QStringLiteral("9"));
    harvest.download();
    // If the first address were not noted, page 1 would be requested a second time and the count
    // would be 3.
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_EQ(storedRecords(QStringLiteral("D-2026-12-12.mdb")),
              (QStringList{QStringLiteral("first.com|2026-12-12"),
                           QStringLiteral("second.com|2026-12-12")}));
    ASSERT_EQ(view.messages.texts("warning").size(), 1);
    EXPECT_TRUE(view.messages.texts("warning").first().contains(
        QStringLiteral("/browse/pending-delete/total/9/2026-12-12 was already read")));
}

TEST_F(HarvestRunTest, ASeriesThatNeverEndsIsCutShortAndStopStillTellsIt)
{
    // Every page links to a new one. Character 8 runs into the page bound;
    // a Stop during character 9's first page ends the run, and the warning
    // about character 8 is still shown.
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    // Names and links are numbered by the requests so far: request 4 gives n4.com and links to
    // /p5. No address ever comes back, so the check for loops cannot end these series and only the
    // page bound can. Since no name repeats either, the number of records equals the number of
    // requests.
    server.onRequest = [&server](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(
            peer, listingReply({QStringLiteral("n%1.com").arg(server.requests.size())},
                               QStringLiteral("/p%1").arg(server.requests.size() + 1)));
    };
    HarvestRun &harvest = runAt(server.port());
    // A small bound keeps the test short. The three characters 7, 8 and 9 then make 3 times 5
    // requests, which is the 15 expected below.
    harvest.setLongestSeries(5);
    pickRange(QStringLiteral("2026-12-12"), QStringLiteral("2026-12-12"), QStringLiteral("7"));
    duringFirstRequest(*connection, QStringLiteral("/total/9/"), [&] { harvest.StopRun(); });
    harvest.download();
    // 7 and 8 run to the bound; 9's series too, since Stop acts at the next
    // character, and then the run ends.
    EXPECT_EQ(server.requests.size(), 15);
    EXPECT_EQ(storedRecords(QStringLiteral("D-2026-12-12.mdb")).size(), 15);
    EXPECT_TRUE(view.messages.texts("plain").isEmpty() ||
                view.messages.texts("plain") == QStringList{QStringLiteral("Finshed. Thank you.")});
    ASSERT_EQ(view.messages.texts("warning").size(), 1);
    const QString warning = view.messages.texts("warning").first();
    for (const char *series : {"7 2026-12-12", "8 2026-12-12", "9 2026-12-12"})
        EXPECT_TRUE(warning.contains(QLatin1String(series) +
                                     QStringLiteral(": the series went on past 5 pages")))
            << warning.toStdString();
}

TEST_F(HarvestRunTest, TheCutShortWarningIsShownWhenStopEndsTheRun)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    server.onRequest = [](QTcpSocket *peer, const QByteArray &request) {
        const QString path = requestPath(request);
        // Only A links onward, to an address with a blank that is not sent. B has no link, so its
        // series ends normally and A is the only one to report.
        ScriptedServer::replyAndClose(
            peer, path.contains(QStringLiteral("/total/A/"))
                      ? listingReply({QStringLiteral("a.com")}, QStringLiteral("/bad path"))
                      : listingReply({QStringLiteral("b.com")}, QString()));
    };
    HarvestRun &harvest = runAt(server.port());
    pickRange(QStringLiteral("2026-12-12"), QStringLiteral("2026-12-12"), QStringLiteral("A"));
    duringFirstRequest(*connection, QStringLiteral("/total/B/"), [&] { harvest.requestStop(); });
    harvest.download();
    // One request for A and one for B. The stop came during B, so C is not asked for, and the
    // warning about A must still be shown although the final message is not.
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(view.messages.texts("plain").isEmpty());
    ASSERT_EQ(view.messages.texts("warning").size(), 1);
    EXPECT_TRUE(view.messages.texts("warning").first().contains(QStringLiteral("A 2026-12-12")));
}

} // namespace

namespace
{

TEST_F(HarvestRunTest, EachSeriesRecordsHowFarItGotAndAResumingRunGoesOnFromThere)
{
    // Character 7 is read to its end; 8's page 2 is refused (404); 9 has
    // two pages, and its first repeats a name of 7.
    int refusals = 0;
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    server.onRequest = [&](QTcpSocket *peer, const QByteArray &request) {
        const QString path = requestPath(request);
        if (path.contains(QStringLiteral("/total/7/")))
            ScriptedServer::replyAndClose(peer,
                                          listingReply({QStringLiteral("s1.com")}, QString()));
        else if (path.contains(QStringLiteral("/total/8/")))
            ScriptedServer::replyAndClose(
                peer, listingReply({QStringLiteral("e1.com")}, QStringLiteral("/Eight/P2")));
        else if (path == QStringLiteral("/Eight/P2")) {
            ++refusals;
            ScriptedServer::replyAndClose(peer,
                                          "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        } else if (path.contains(QStringLiteral("/total/9/")))
            ScriptedServer::replyAndClose(
                peer, listingReply({QStringLiteral("n1.com"), QStringLiteral("s1.com")},
                                   QStringLiteral("/Nine/P2")));
        else
            ScriptedServer::replyAndClose(peer,
                                          listingReply({QStringLiteral("n2.com")}, QString()));
    };
    HarvestRun &harvest = runAt(server.port());
    pickRange(QStringLiteral("2026-12-12"), QStringLiteral("2026-12-12"), QStringLiteral("7"));
    harvest.download();

    const QString path = dbPath(QStringLiteral("D-2026-12-12.mdb"));
    SeriesRecords records;
    QString error;
    ASSERT_TRUE(readSeriesRecords(path, &records, &error)) << error.toStdString();
    EXPECT_EQ(records.value(QStringLiteral("7")).state, SeriesRecord::State::Complete);
    const SeriesRecord eight = records.value(QStringLiteral("8"));
    // The record keeps what a later run needs: the address that failed, not that of the page
    // before it, and the number of runs that have tried it. The address keeps the capitals the
    // server wrote.
    EXPECT_EQ(eight.state, SeriesRecord::State::CutShort);
    EXPECT_EQ(eight.nextAddress, QStringLiteral("/Eight/P2"));
    EXPECT_EQ(eight.attempts, 1);
    EXPECT_TRUE(eight.reason.contains(QStringLiteral("404")));
    EXPECT_EQ(records.value(QStringLiteral("9")).state, SeriesRecord::State::Complete);
    // s1.com came twice (7 and 9): the day holds it once.
    EXPECT_EQ(
        storedRecords(QStringLiteral("D-2026-12-12.mdb")),
        (QStringList{QStringLiteral("s1.com|2026-12-12"), QStringLiteral("e1.com|2026-12-12"),
                     QStringLiteral("n1.com|2026-12-12"), QStringLiteral("n2.com|2026-12-12")}));

    // Resuming asks only for the refused page, twice more; then the series
    // is left alone and reported, and nothing more is asked for.
    harvest.setResume(true);
    // The round is the number of the run, the one above being the first. Rounds 2 and 3 each ask
    // for the refused page once and raise the attempts to 2 and 3; round 4 finds 3 attempts and
    // asks for nothing.
    for (int round = 2; round <= 4; ++round) {
        SCOPED_TRACE(round);
        const qsizetype before = server.requests.size();
        view.messages.shown.clear();
        pickRange(QStringLiteral("2026-12-12"), QStringLiteral("2026-12-12"), QStringLiteral("7"));
        harvest.download();
        EXPECT_TRUE(view.messages.texts("question").isEmpty());
        ASSERT_TRUE(readSeriesRecords(path, &records, &error));
        if (round < 4) {
            // Exactly one new request: 7 and 9 are complete and skipped, and 8 goes on at its
            // second page without reading the first again. The assertion also makes sure that
            // last() below is a request of this round.
            ASSERT_EQ(server.requests.size(), before + 1);
            EXPECT_EQ(requestPath(server.requests.last()), QStringLiteral("/Eight/P2"));
            EXPECT_EQ(records.value(QStringLiteral("8")).attempts, round);
        } else {
            EXPECT_EQ(server.requests.size(), before);
            EXPECT_TRUE(harvest.report()
                            .cutShort.join(QLatin1Char('\n'))
                            .contains(QStringLiteral("8 2026-12-12: left alone after 3 runs")))
                << harvest.report().cutShort.join(QLatin1Char('\n')).toStdString();
        }
    }
    // One refusal in the first run and one each in rounds 2 and 3.
    EXPECT_EQ(refusals, 3);
    DayProgress progress;
    ASSERT_TRUE(readDayProgress(programFolder(), QStringLiteral("2026-12-12"), &progress, &error));
    EXPECT_FALSE(progress.complete());
    // Settled is less than complete: from 7 onwards nothing is left to ask for, since 7 and 9 are
    // complete and 8 has used up its attempts. The day as a whole is still not complete.
    EXPECT_TRUE(progress.settled(startIndexOf(QStringLiteral("7"))));
    EXPECT_FALSE(progress.settled(0)); // A to 6 were never asked for
}

// A day database is a file anyone with the folder may change: the address
// its series record keeps passes the check a page's own address passes, or
// the series starts again from its first page, with a warning naming it.
// Nothing the record holds reaches the wire but whole requests for the
// listing site's own pages, and no name is stored twice.
TEST_F(HarvestRunTest, ATamperedNextAddressIsNeverSentAndTheSeriesStartsAgain)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    // The first run needs the refusal so that 8 is recorded as cut short with a next address.
    // After that it is switched off, so that a series that starts again can reach its end.
    bool refuseSecond = true;
    server.onRequest = [&](QTcpSocket *peer, const QByteArray &request) {
        const QString path = requestPath(request);
        if (path.contains(QStringLiteral("/total/8/")))
            ScriptedServer::replyAndClose(
                peer, listingReply({QStringLiteral("e1.com")}, QStringLiteral("/Eight/P2")));
        else if (path == QStringLiteral("/Eight/P2") && refuseSecond)
            ScriptedServer::replyAndClose(peer,
                                          "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        else
            ScriptedServer::replyAndClose(peer,
                                          listingReply({QStringLiteral("e2.com")}, QString()));
    };
    HarvestRun &harvest = runAt(server.port());
    pickRange(QStringLiteral("2026-12-12"), QStringLiteral("2026-12-12"), QStringLiteral("8"));
    harvest.download();
    const QString path = dbPath(QStringLiteral("D-2026-12-12.mdb"));
    SeriesRecords records;
    QString error;
    ASSERT_TRUE(readSeriesRecords(path, &records, &error)) << error.toStdString();
    ASSERT_EQ(records.value(QStringLiteral("8")).nextAddress, QStringLiteral("/Eight/P2"));
    refuseSecond = false;
    harvest.setResume(true);

    // Each address must be turned down for its own reason: line ends, a zero character, a blank, a
    // path of 100001 characters, a character beyond ASCII, a negative page number, one too large
    // for 32 bits, and two forms that name another host.
    const QString kept[] = {
        QStringLiteral("/p2\r\nX-Injected: yes"),
        QStringLiteral("/p2\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x"),
        QStringLiteral("/p2") + QChar(0) + QStringLiteral("x"),
        QStringLiteral("/p 2"),
        QStringLiteral("/") + QString(100000, QLatin1Char('a')),
        QStringLiteral("/p2") + QChar(0xe9),
        QStringLiteral("/Eight/P2?page=-1"),
        QStringLiteral("/Eight/P2?page=99999999999"),
        QStringLiteral("http://elsewhere.example/Eight/P2"),
        QStringLiteral("//elsewhere.example/Eight/P2"),
    };
    for (const QString &address : kept) {
        // Shortened so that a failure for the very long address stays readable.
        SCOPED_TRACE(address.left(40).toStdString());
        {
            const QString tamper = QStringLiteral("tamper");
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), tamper);
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery update(db);
            // The previous round left the series complete, so its state is set back to cut short,
            // or the resumed run would skip it. One attempt is below the limit of three, so the
            // series is not left alone either. Binding the address stores its quotes and line ends
            // as they are.
            ASSERT_TRUE(update.prepare(QStringLiteral(
                "UPDATE Series SET State = 'cut short', NextAddress = ?, Attempts = 1"
                " WHERE Character = '8'")));
            update.addBindValue(address);
            ASSERT_TRUE(update.exec());
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(tamper);
        }
        const qsizetype before = server.requests.size();
        view.messages.shown.clear();
        pickRange(QStringLiteral("2026-12-12"), QStringLiteral("2026-12-12"), QStringLiteral("8"));
        harvest.download();

        // The first page again, then its next page: whole requests only.
        ASSERT_GE(server.requests.size(), before + 1);
        // The first new request must be for the first page of 8, not for the address kept in the
        // record.
        EXPECT_TRUE(requestPath(server.requests.at(before)).contains(QStringLiteral("/total/8/")))
            << server.requests.at(before).toStdString();
        for (qsizetype i = before; i < server.requests.size(); ++i) {
            const QByteArray &request = server.requests.at(i);
            // A line end that got through could put a second request into the text of the first,
            // which would show here as a second GET.
            EXPECT_EQ(request.count("GET "), 1) << request.toStdString();
            EXPECT_FALSE(request.contains("X-Injected")) << request.toStdString();
            EXPECT_FALSE(request.contains("elsewhere")) << request.toStdString();
        }
        const QString warning = view.messages.texts("warning").join(QLatin1Char('\n'));
        EXPECT_TRUE(warning.contains(QStringLiteral("The series 8 2026-12-12 was to go on from")))
            << warning.toStdString();
        EXPECT_TRUE(warning.contains(QStringLiteral("It starts again from its first page.")));
        // A warning shows the address visibly, and never at length.
        EXPECT_FALSE(warning.contains(QLatin1Char('\r')));
        // The bound matters for the address of 100001 characters, which has to be shortened in the
        // message.
        EXPECT_LT(warning.size(), 2000);
        ASSERT_TRUE(readSeriesRecords(path, &records, &error));
        EXPECT_EQ(records.value(QStringLiteral("8")).state, SeriesRecord::State::Complete);
    }
    // Ten restarts have read both pages of 8 over and over, and 9 had already given e2.com in the
    // first run, yet the day holds each name once.
    EXPECT_EQ(
        storedRecords(QStringLiteral("D-2026-12-12.mdb")),
        (QStringList{QStringLiteral("e1.com|2026-12-12"), QStringLiteral("e2.com|2026-12-12")}));
}

} // namespace

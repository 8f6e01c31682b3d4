/*
 * Runs whole downloads through the window against a local test server, then compares what is left
 * behind: day databases, text files, labels, prompts and the request lines the server saw. A test
 * fills the date combos, from the server or by hand, picks the starting character and clicks
 * CommSend2. The checks stand directly after that click, so they rely on it returning only when
 * the run has ended or been refused; anything meant to happen in mid-run must be hooked up
 * beforehand. The prompts recorder is both an input (queued answers) and an output (what was
 * shown), and is cleared between steps where old entries would disturb a check.
 */
#include "harvest/HarvestRun.h"
#include "datewindow/DateWindowCommands.h"
#include "shell/PickList.h"
#include "support/WindowFixture.h"

#include "SampleSite.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace
{

// A fixed day keeps the file names and request paths built from it the same on each run, whatever
// today's date is.
const QDate kFirstDay(2026, 12, 12);

class HarvestRunTest : public WindowFixture
{
protected:
    // A window that has read the sample site's date window.
    std::unique_ptr<form1> initiatedWindow(SampleSite &site)
    {
        auto window = makeWindow(site.port());
        window->dateWindow().Cmd_Initiate_Click();
        // Ten characters is the length of a yyyy-MM-dd day, so an unread date window shows up
        // here. It has to be EXPECT: ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_EQ(window->Combo_ExpDate2->text().size(), 10);
        // Forgets what the initiate step may have shown, so that a test can count the prompts of
        // its own run.
        prompts->shown.clear();
        return window;
    }

    // The text file the site's pages for one character and day should give.
    static QByteArray expectedText(QChar c, const QString &day)
    {
        // Built as bytes, because the caller compares it with the raw file: four blanks between
        // name and day, and CR LF line ends whatever the platform.
        QByteArray text;
        for (int page = 1; page <= SampleSite::pageCount(c, day); ++page) {
            for (const QString &name : SampleSite::namesOnPage(c, day, page))
                text += name.toLatin1() + "    " + day.toLatin1() + "\r\n";
            // A blank line follows each page, the last one too: two pages of one name each give
            // name, blank, name, blank.
            text += "\r\n";
        }
        return text;
    }

    static const QString kAll;
};

// The order matters: a run goes through the letters and then the digits, so one that starts at X
// passes from Z to 0 and ends at 9.
const QString HarvestRunTest::kAll = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

// Day one runs from the chosen X to 9, which is 13 characters; day two must start again at A and
// cover all 36. The change of day and the reset of the character are what this test holds in
// place.
TEST_F(HarvestRunTest, TwoDaysFromALateCharacterStoreEveryNameTheSiteServed)
{
    SampleSite site(kFirstDay, 3);
    ASSERT_TRUE(site.listen());
    auto window = initiatedWindow(site);
    const QString day1 = site.firstDay();
    const QString day2 = kFirstDay.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    window->Combo_ExpDate2->setText(day2);
    // Typed in lower case, yet the first request and the text file names checked below carry the
    // upper-case X.
    window->Combo_Char->setText(QStringLiteral("x"));
    window->Chk_OutPutDomain->setChecked(true);

    window->CommSend2->click();

    EXPECT_EQ(prompts->texts(QStringLiteral("plain")),
              QStringList{QStringLiteral("Finshed. Thank you.")});
    // The line above looks at one kind of prompt only; this count shows that no other kind came up
    // either.
    EXPECT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(window->Lbl_State->text(), QStringLiteral("Finished!"));
    EXPECT_FALSE(window->ble_Run);
    EXPECT_EQ(window->winsock().state(), ClientSocket::Closed);
    // The combos move along with the run, so they end on the last character of the last day and no
    // longer show what was entered.
    EXPECT_EQ(window->Combo_Char->text(), QStringLiteral("9"));
    EXPECT_EQ(window->Combo_ExpDate1->text(), day2);

    const QString day1Chars = QStringLiteral("XYZ0123456789");
    EXPECT_EQ(storedRecords(QStringLiteral("D-") + day1 + QStringLiteral(".mdb")),
              sampleRecords(day1Chars, day1));
    const QStringList day2Records = sampleRecords(kAll, day2);
    EXPECT_EQ(storedRecords(QStringLiteral("D-") + day2 + QStringLiteral(".mdb")), day2Records);
    // The label counts the current day only: it equals day two's records, without those of day
    // one.
    EXPECT_EQ(window->Lbl_Found->text(),
              QStringLiteral("Found: %1 domains").arg(day2Records.size()));

    for (const QChar c : day1Chars) {
        QFile file(txtPath(QString(c) + QLatin1Char('-') + day1 + QStringLiteral(".txt")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.toLatin1();
        EXPECT_EQ(file.readAll(), expectedText(c, day1)) << c.toLatin1();
    }
    // W comes just before the starting character, so day one must have no file for it, while A on
    // day two shows that the start at X applied to the first day only.
    EXPECT_FALSE(QFile::exists(txtPath(QStringLiteral("W-") + day1 + QStringLiteral(".txt"))));
    EXPECT_TRUE(QFile::exists(txtPath(QStringLiteral("A-") + day2 + QStringLiteral(".txt"))));

    // First pages carry the picker's upper-case character; next pages the
    // address as the lower-cased page gave it.
    const QStringList lines = site.requestLines();
    // The request at index 0 is the one initiatedWindow caused by reading the date window; the
    // run's own requests start at index 1.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(1), QStringLiteral("GET /browse/pending-delete/total/X/") + day1 +
                               QStringLiteral(" HTTP/1.1"));
    const QString secondPageOfY = QStringLiteral("GET /browse/pending-delete/total/y/") + day1 +
                                  QStringLiteral("?page=2 HTTP/1.1");
    // The sample may give Y a single page. Comparing the two conditions covers both cases: a
    // second page has to be requested when there is one, and must not be when there is none.
    EXPECT_EQ(lines.contains(secondPageOfY), SampleSite::pageCount(QLatin1Char('Y'), day1) > 1);
}

// The run starts at 7 and is stopped while 8 is being fetched. 8 is still read to its end and
// stored, 9 is not requested, and the closing message stays away.
TEST_F(HarvestRunTest, StopDuringAPageWaitFinishesTheCharacterAndEndsSilently)
{
    SampleSite site(kFirstDay, 1);
    ASSERT_TRUE(site.listen());
    auto window = initiatedWindow(site);
    window->Combo_Char->setText(QStringLiteral("7"));
    // Set up before the click below, which does not come back until the run is over.
    duringFirstRequest(*window, QStringLiteral("/total/8/"), [&] {
        window->CommClose->click();
        // A Download pressed while the stopped run finishes its character is refused.
        window->CommSend2->click();
    });

    window->CommSend2->click();

    const QString day = site.firstDay();
    EXPECT_EQ(storedRecords(QStringLiteral("D-") + day + QStringLiteral(".mdb")),
              sampleRecords(QStringLiteral("78"), day));
    EXPECT_EQ(window->Lbl_State->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(prompts->texts(QStringLiteral("plain")).isEmpty());
    // Exactly one refusal, from the second press inside the hook. The first press started the run
    // and the refused one did not disturb it, as the records of 7 and 8 show.
    EXPECT_EQ(prompts->texts(QStringLiteral("critical")),
              QStringList{QStringLiteral("it is runnig.Press the Stop Button to stop first.")});
    for (const QString &line : site.requestLines())
        EXPECT_FALSE(line.contains(QStringLiteral("/total/9/"))) << line.toStdString();
    EXPECT_FALSE(window->harvest().isActive());
}

// Here the stop arrives when nothing follows the current character. The run then counts as
// complete, so it ends with Finished! and the closing message instead of Stop.
TEST_F(HarvestRunTest, StopDuringTheLastCharacterOfTheLastDayEndsWithTheFinalMessage)
{
    SampleSite site(kFirstDay, 1);
    ASSERT_TRUE(site.listen());
    auto window = initiatedWindow(site);
    window->Combo_Char->setText(QStringLiteral("9"));
    duringFirstRequest(*window, QStringLiteral("/total/9/"), [&] { window->CommClose->click(); });
    window->CommSend2->click();
    EXPECT_EQ(prompts->texts(QStringLiteral("plain")),
              QStringList{QStringLiteral("Finshed. Thank you.")});
    EXPECT_EQ(window->Lbl_State->text(), QStringLiteral("Finished!"));
    EXPECT_EQ(storedRecords(QStringLiteral("D-") + site.firstDay() + QStringLiteral(".mdb")),
              sampleRecords(QStringLiteral("9"), site.firstDay()));
}

// Three refusals in turn: no dates read yet, an unusable range, and a run already marked as going.
// TextHost staying empty is the sign that the first two turned back before the window was touched.
TEST_F(HarvestRunTest, RefusesBeforeAnythingChanges)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    window->CommSend2->click();
    EXPECT_EQ(prompts->texts(QStringLiteral("critical")),
              QStringList{QStringLiteral("your Input is Invalid. Please Initiate first!")});
    EXPECT_TRUE(window->TextHost->text().isEmpty());

    struct Range {
        QString first, last;
    };
    const QDate start(2006, 1, 1);
    QStringList days;
    // 300 days, so that the index 255 used below exists in the list.
    for (int i = 0; i < 300; ++i)
        days.append(start.addDays(i).toString(QStringLiteral("yyyy-MM-dd")));
    window->Combo_ExpDate1->addItems(days);
    window->Combo_ExpDate2->addItems(days);
    // The first range ends a day before it starts (6 January to 5 January). The second runs from 1
    // January to 13 September, 256 days with both ends counted. Both get a message that starts the
    // same way.
    for (const Range &range : {Range{days.at(5), days.at(4)}, Range{days.at(0), days.at(255)}}) {
        prompts->shown.clear();
        window->Combo_ExpDate1->setText(range.first);
        window->Combo_ExpDate2->setText(range.last);
        window->CommSend2->click();
        const QStringList critical = prompts->texts(QStringLiteral("critical"));
        ASSERT_EQ(critical.size(), 1);
        EXPECT_TRUE(critical.at(0).startsWith(QStringLiteral("The range ")));
        EXPECT_FALSE(window->ble_Run);
        EXPECT_TRUE(window->TextHost->text().isEmpty());
    }

    prompts->shown.clear();
    // Combo_ExpDate1 still holds days.at(0) from the loop's last pass, so this makes a valid range
    // of one day and leaves ble_Run as the only ground for refusal.
    window->Combo_ExpDate2->setText(days.at(0));
    window->ble_Run = true;
    window->CommSend2->click();
    EXPECT_EQ(prompts->texts(QStringLiteral("critical")),
              QStringList{QStringLiteral("it is runnig.Press the Stop Button to stop first.")});
}

TEST_F(HarvestRunTest, DecliningAnExistingFileStopsTheRun)
{
    SampleSite site(kFirstDay, 1);
    ASSERT_TRUE(site.listen());
    const QString day = site.firstDay();
    {
        // An existing day database answered No: nothing is requested.
        auto window = initiatedWindow(site);
        // Puts a database under the name the run will want, so that the run has to ask before it
        // goes on.
        QFile::copy(programFolder() + QStringLiteral("/DomainB"),
                    dbPath(QStringLiteral("D-") + day + QStringLiteral(".mdb")));
        // Counted after the initiate step, which sends a request of its own.
        const int before = site.requestLines().size();
        prompts->answers = {UserPrompts::Answer::No};
        window->CommSend2->click();
        EXPECT_EQ(window->Lbl_State->text(), QStringLiteral("Stop"));
        EXPECT_TRUE(window->ble_Stop);
        EXPECT_EQ(site.requestLines().size(), before);
    }
    {
        // An existing text file answered Cancel: nothing requested for its character.
        auto window = initiatedWindow(site);
        window->Combo_Char->setText(QStringLiteral("8"));
        QFile existing(txtPath(QStringLiteral("9-") + day + QStringLiteral(".txt")));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.close();
        QFile log(txtPath(QStringLiteral("log-8") + day + QStringLiteral(".txt")));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.close();
        // Answers are used in the order the questions come: Yes for the day database still there
        // from the block above, Ok for deleting the log of 8, Cancel for the text file of 9.
        // Adding a question to the run shifts the answers after it.
        prompts->answers = {UserPrompts::Answer::Yes, UserPrompts::Answer::Ok,
                            UserPrompts::Answer::Cancel};
        window->CommSend2->click();
        // The run starts at 8, so the log question comes first and the one about 9 only when the
        // run gets there. The texts are matched exactly, down to the small and capital first
        // letter.
        EXPECT_EQ(prompts->texts(QStringLiteral("okcancel")),
                  (QStringList{QStringLiteral("has already exist the file:log-8") + day +
                                   QStringLiteral(".txt,Do you want to delete it?"),
                               QStringLiteral("Has already exist the file:9-") + day +
                                   QStringLiteral(".txt,Do you want to delete it?")}));
        // Ok deleted the log, and Cancel left the text file of 9 where it was.
        EXPECT_FALSE(QFile::exists(log.fileName()));
        EXPECT_TRUE(QFile::exists(existing.fileName()));
        EXPECT_EQ(window->Lbl_State->text(), QStringLiteral("Stop"));
        for (const QString &line : site.requestLines())
            EXPECT_FALSE(line.contains(QStringLiteral("/total/9/")));
    }
}

TEST_F(HarvestRunTest, TimedOutPageIsRequestedAgainWithTheSameText)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    // The count includes the request being answered: the first is for the date window, the second
    // is the listing request left hanging, and the third is its repeat. The window is one day and
    // the start is 9, so the run has a single page to fetch.
    server.onRequest = [&](QTcpSocket *peer, const QByteArray &request) {
        if (request.startsWith("GET /domain/order/"))
            ScriptedServer::replyAndClose(
                peer, dateWindowReply(QStringLiteral("2006-11-05"), QStringLiteral("2006-11-05")));
        else if (server.requests.size() == 2)
            return; // the first listing request gets no answer
        else
            ScriptedServer::replyAndClose(
                peer, "<html><a href='/pool.php?domain=late.com&phpsessid=1'></html>");
    };
    auto window = makeWindow(server.port());
    window->dateWindow().Cmd_Initiate_Click();
    window->Combo_Char->setText(QStringLiteral("9"));
    // Taken after the initiate step, so that the difference below counts the run's connections
    // alone.
    const int acceptedBefore = server.accepted;
    window->CommSend2->click();
    ASSERT_EQ(server.requests.size(), 3);
    EXPECT_EQ(server.requests.at(1), server.requests.at(2));
    EXPECT_TRUE(server.requests.at(1).startsWith("GET /browse/pending-delete/total/9/2006-11-05 "));
    EXPECT_EQ(server.accepted - acceptedBefore, 2); // the repeat ran on a fresh connection
    EXPECT_EQ(storedRecords(QStringLiteral("D-2006-11-05.mdb")),
              QStringList{QStringLiteral("late.com|2006-11-05")});
}

} // namespace

namespace
{

TEST_F(HarvestRunTest, NoDisplayKeepsTheGridWhileTheCountGoesOn)
{
    SampleSite site(kFirstDay, 1);
    ASSERT_TRUE(site.listen());
    for (const bool noDisplay : {true, false}) {
        SCOPED_TRACE(noDisplay);
        // The first pass leaves this day's database behind; without the removal the second pass
        // would ask about it instead of simply making a new one.
        QFile::remove(dbPath(QStringLiteral("D-") + site.firstDay() + QStringLiteral(".mdb")));
        auto window = initiatedWindow(site);
        window->Combo_Char->setText(QStringLiteral("9"));
        window->Chk_NotDisp->setChecked(noDisplay);
        QStringList sendingTexts;
        // Reads the label at the moment a request is shown, because later requests of the run can
        // overwrite it before the click returns.
        QObject::connect(&window->connection(), &Connection::requestShown, window.get(),
                         [&] { sendingTexts.append(window->LabelZT->text()); });
        window->CommSend2->click();

        const int stored =
            static_cast<int>(SampleSite::allNames(QLatin1Char('9'), site.firstDay()).size());
        EXPECT_EQ(window->Lbl_Found->text(), QStringLiteral("Found: %1 domains").arg(stored));
        // With the box checked the grid gets no rows, although the label above still counts each
        // stored name. The column width below is the same in both cases.
        EXPECT_EQ(window->MSFlexGrid1->model()->rowCount(), noDisplay ? 0 : stored);
        EXPECT_EQ(window->MSFlexGrid1->columnWidth(1), window->twips(2200));
        ASSERT_FALSE(sendingTexts.isEmpty());
        // The first send of a run has no next-page address yet.
        EXPECT_EQ(sendingTexts.first(), QStringLiteral("Sending:9 ->  (Max time waiting:200秒)"));
    }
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
    auto window = makeWindow(server.port());
    const QString day = QStringLiteral("2026-12-12");
    window->Combo_ExpDate1->addItem(day);
    window->Combo_ExpDate2->addItem(day);
    window->Combo_Char->setText(QStringLiteral("8"));

    window->CommSend2->click();

    // One page for 8, whose link cannot be followed, and three for 9: its first page, page 2 and
    // page 3. The days were added by hand, so no date window request is in the count.
    EXPECT_EQ(server.requests.size(), 4);
    // Names read before a series broke off are kept, and n2.com appears once because page 2 was
    // not read again.
    EXPECT_EQ(
        storedRecords(QStringLiteral("D-2026-12-12.mdb")),
        (QStringList{QStringLiteral("e1.com|2026-12-12"), QStringLiteral("n1.com|2026-12-12"),
                     QStringLiteral("n2.com|2026-12-12"), QStringLiteral("n3.com|2026-12-12")}));
    EXPECT_EQ(window->Lbl_State->text(), QStringLiteral("Finished!"));
    // The usual end first, then one warning naming both series.
    ASSERT_EQ(prompts->shown.size(), 2u);
    EXPECT_EQ(prompts->shown.at(0).text, QStringLiteral("Finshed. Thank you."));
    EXPECT_EQ(prompts->shown.at(1).kind, QStringLiteral("warning"));
    const QString warning = prompts->shown.at(1).text;
    EXPECT_TRUE(warning.contains(QStringLiteral("8 2026-12-12: the next page's address holds a "
                                                "blank or a control character.")))
        << warning.toStdString();
    // The repeat is recognised by the address: page 3 links to /loop?page=2, which the first page
    // of 9 had already led to.
    EXPECT_TRUE(warning.contains(QStringLiteral(
        "9 2026-12-12: the next page /loop?page=2 was already read in this series.")))
        << warning.toStdString();
}

} // namespace

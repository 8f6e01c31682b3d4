// The commands wired to the window: the start-up fetch and Initiate fill the
// pickers, Download fills the grid and the found line, Stop ends a run.

#include "session/HarvestSession.h"
#include "shell/PickList.h"
#include "support/WindowFixture.h"

#include "SampleSite.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace
{

// Works the window through its named child widgets against a local SampleSite, then checks labels,
// grid, prompts and the day database against each other. A click on CommSend2 returns once the run
// is over, so results are read straight after it. What holds only during a run is caught from
// inside, by a slot on requestShown or by duringFirstRequest. The looping tests remove the day
// file, clear the prompts and make a new window on each pass, so no pass sees the last one's
// results.
const QDate kFirstDay(2026, 12, 12);

class HarvestWindowTest : public WindowFixture
{
};

TEST_F(HarvestWindowTest, StartupFetchAndInitiateFillThePickers)
{
    SampleSite site(kFirstDay, 2);
    ASSERT_TRUE(site.listen());
    auto window = makeWindow(site.port(), true);
    // The closing tag shows that the whole page has arrived. Initiate then works from this text:
    // the site still counts one request at the end of the test.
    ASSERT_TRUE(waitUntil([&] {
        return window->session().connection().received().contains(QStringLiteral("</html>"));
    }));
    EXPECT_EQ(child<QLineEdit>(*window, "TextHost")->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(child<QLineEdit>(*window, "TextPort")->text(), QString::number(site.port()));
    EXPECT_TRUE(
        child<QLineEdit>(*window, "Text1")
            ->text()
            .startsWith(QStringLiteral("GET /domain/order/?keycode=TEST-KEY&version=1.63")));

    child<QPushButton>(*window, "Cmd_Initiate")->click();
    auto *first = child<PickList>(*window, "Combo_ExpDate1");
    auto *last = child<PickList>(*window, "Combo_ExpDate2");
    // The site offers two days from 2026-12-12, so the pickers stand on the 12th and the 13th.
    ASSERT_EQ(first->count(), 2);
    EXPECT_EQ(first->text(), site.firstDay());
    EXPECT_EQ(last->text(), site.lastDay());
    EXPECT_EQ(child<PickList>(*window, "Combo_Char")->text(), QStringLiteral("A"));
    EXPECT_EQ(child<QLabel>(*window, "Lbl_State")->text(),
              QStringLiteral("Initiate OK, press Download Buttom to start!"));
    EXPECT_EQ(prompts->texts(QStringLiteral("information")), QStringList{site.message().toLower()});
    EXPECT_EQ(site.requestLines().size(), 1);
}

TEST_F(HarvestWindowTest, DownloadFillsTheGridUnlessDisplayIsOff)
{
    SampleSite site(kFirstDay, 1);
    ASSERT_TRUE(site.listen());
    for (const bool noDisplay : {true, false}) {
        SCOPED_TRACE(noDisplay);
        // A day file left by the first pass would be added to, and the found line counts the
        // records already there too.
        QFile::remove(dbPath(QStringLiteral("D-") + site.firstDay() + QStringLiteral(".mdb")));
        prompts->shown.clear();
        auto window = windowForDay(site.port(), site.firstDay(), QStringLiteral("9"));
        child<QCheckBox>(*window, "Chk_NotDisp")->setChecked(noDisplay);
        QStringList sendingTexts;
        // The label changes as the run goes on, so its text is taken at the moment each request is
        // shown.
        QObject::connect(&window->session().connection(), &Connection::requestShown, window.get(),
                         [&] { sendingTexts.append(child<QLabel>(*window, "LabelZT")->text()); });
        child<QPushButton>(*window, "CommSend2")->click();

        const int stored =
            static_cast<int>(SampleSite::allNames(QLatin1Char('9'), site.firstDay()).size());
        EXPECT_EQ(child<QLabel>(*window, "Lbl_Found")->text(),
                  QStringLiteral("Found: %1 domains").arg(stored));
        auto *grid = child<QTableView>(*window, "MSFlexGrid1");
        // Chk_NotDisp empties only the grid: the found line and the database must hold the full
        // number on both passes.
        EXPECT_EQ(grid->model()->rowCount(), noDisplay ? 0 : stored);
        EXPECT_EQ(grid->columnWidth(1), window->twips(2200));
        EXPECT_EQ(child<QLabel>(*window, "Lbl_State")->text(), QStringLiteral("Finished!"));
        EXPECT_EQ(prompts->texts(QStringLiteral("plain")),
                  QStringList{QStringLiteral("Finshed. Thank you.")});
        // Calling first() on an empty list is undefined, so the test has to end here if no request
        // was shown.
        ASSERT_FALSE(sendingTexts.isEmpty());
        EXPECT_EQ(sendingTexts.first(), QStringLiteral("Sending:9 ->  (Max time waiting:200秒)"));
        EXPECT_EQ(storedRecords(QStringLiteral("D-") + site.firstDay() + QStringLiteral(".mdb")),
                  sampleRecords(QStringLiteral("9"), site.firstDay()));
    }
}

TEST_F(HarvestWindowTest, StopButtonsDuringARun)
{
    // Stop ends the run at the next character and says so on both lines; the
    // hidden panel's stop only asks for the stop.
    SampleSite site(kFirstDay, 1);
    ASSERT_TRUE(site.listen());
    for (const char *button : {"CommClose", "CommStop"}) {
        SCOPED_TRACE(button);
        QFile::remove(dbPath(QStringLiteral("D-") + site.firstDay() + QStringLiteral(".mdb")));
        prompts->shown.clear();
        auto window = windowForDay(site.port(), site.firstDay(), QStringLiteral("7"));
        // Stays false if the hook never runs, so the check after the click also proves that the
        // expectations inside the lambda were reached.
        bool runningBefore = false;
        // The run starts at 7 and the button is pressed during the first request for 8. The run
        // counts as stopped at once, yet 8 is still stored in full and 9 is never begun, hence the
        // records of "78" below.
        duringFirstRequest(*window, QStringLiteral("/total/8/"), [&] {
            runningBefore = window->session().harvest().isRunning();
            child<QPushButton>(*window, button)->click();
            EXPECT_FALSE(window->session().harvest().isRunning());
            EXPECT_TRUE(window->session().harvest().stopRequested());
        });
        child<QPushButton>(*window, "CommSend2")->click();
        EXPECT_TRUE(runningBefore);
        // A stopped run must not show the closing thanks of a finished one.
        EXPECT_TRUE(prompts->texts(QStringLiteral("plain")).isEmpty());
        EXPECT_EQ(storedRecords(QStringLiteral("D-") + site.firstDay() + QStringLiteral(".mdb")),
                  sampleRecords(QStringLiteral("78"), site.firstDay()));
        // QLatin1String compares the letters, where == on the two char pointers would compare
        // addresses. The check works both ways: CommClose must leave "Stop" on the state line and
        // CommStop must not.
        const bool visibleStop = QLatin1String(button) == QLatin1String("CommClose");
        EXPECT_EQ(child<QLabel>(*window, "Lbl_State")->text() == QStringLiteral("Stop"),
                  visibleStop);
    }
}

} // namespace

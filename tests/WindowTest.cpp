/*
 * Checks the main window on its own, with a port that refuses connections: the state it shows
 * after loading, its pick lists, its fixed check boxes and its StopRun. The tests read and set the
 * window's public widgets and flags directly, not through clicks alone. Each test makes a window
 * of its own, so flags set by hand in one do not reach another.
 */
#include "shell/PickList.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace
{

class WindowTest : public WindowFixture
{
};

TEST_F(WindowTest, ShowsItsDesignStateAfterLoad)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarnwick"));
    EXPECT_EQ(window->Lbl_version->text(), QStringLiteral("Version:1.63"));
    EXPECT_EQ(window->texts().str_Version, QStringLiteral("1.63"));
    EXPECT_EQ(window->Lbl_State->text(),
              QStringLiteral("Ready - You can press Initiate to start."));
    EXPECT_TRUE(window->Lbl_Found->text().isEmpty());
    EXPECT_EQ(window->Combo_ExpDate1->count(), 0);
    EXPECT_EQ(window->Combo_ExpDate2->count(), 0);
    EXPECT_EQ(window->Combo_Char->count(), 36);
    EXPECT_TRUE(window->Combo_Char->text().isEmpty());
    EXPECT_EQ(window->LabelZT->text(), QStringLiteral("状态"));
    EXPECT_EQ(window->TextPort->text(), QStringLiteral("80"));
    EXPECT_EQ(window->txtWaitTime->text(), QStringLiteral("200"));
    EXPECT_FALSE(window->ble_Run);
    EXPECT_FALSE(window->ble_Stop);
    // isVisibleTo asks whether the box would show along with its window, so the answer does not
    // depend on the window being on screen.
    EXPECT_FALSE(window->TextHost->isVisibleTo(window.get()));
    EXPECT_EQ(window->MSFlexGrid1->model()->headerData(1, Qt::Horizontal).toString(),
              QStringLiteral("DomainName"));
    // The client area is 10845 x 6690 twips at the screen's DPI.
    EXPECT_EQ(window->centralWidget()->size(), QSize(window->twips(10845), window->twips(6690)));
    // A twip is 1/1440 inch, so at 96 DPI 15 twips make a pixel: the button is then at 88, 360 and
    // measures 65 x 25, in a client area of 723 x 446.
    EXPECT_EQ(window->CommSend2->geometry(), QRect(window->twips(1320), window->twips(5400),
                                                   window->twips(975), window->twips(375)));
}

TEST_F(WindowTest, PickListsSelectTheirOwnItemRegardlessOfCase)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    const std::pair<const char *, const char *> cases[] = {{"z", "Z"}, {"0", "0"}, {"a", "A"}};
    for (const auto &[set, read] : cases) {
        EXPECT_TRUE(window->Combo_Char->setText(QString::fromLatin1(set)));
        EXPECT_EQ(window->Combo_Char->text(), QString::fromLatin1(read));
    }
    // A text that is no item is refused and the selection stays, here the A left by the last case
    // above.
    EXPECT_FALSE(window->Combo_Char->setText(QStringLiteral("aa")));
    EXPECT_EQ(window->Combo_Char->text(), QStringLiteral("A"));
}

TEST_F(WindowTest, IncludeBoxesStayChecked)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    window->show();
    ASSERT_EQ(window->includeBoxes.size(), 7);
    for (QCheckBox *box : window->includeBoxes) {
        // A click and a call from code are both tried, since each could clear the box in its own
        // way.
        box->click();
        box->setChecked(false);
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
    }
}

TEST_F(WindowTest, StopRunLeavesAClosedSocketAloneAndKeepsTheProgressLine)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    window->LabelZT->setText(QStringLiteral("reading Comm...."));
    // The run is only pretended: the flag is set but no socket was opened. StopRun must clear the
    // flag, ask for the stop and write Stop, yet make no further close on the socket, which the
    // unchanged count shows. LabelZT keeps its text because that line is written elsewhere when a
    // connection is closed.
    window->ble_Run = true;
    const int closes = window->winsock().closeCount();
    window->StopRun();
    EXPECT_EQ(window->winsock().closeCount(), closes);
    EXPECT_FALSE(window->ble_Run);
    EXPECT_TRUE(window->ble_Stop);
    EXPECT_EQ(window->Lbl_State->text(), QStringLiteral("Stop"));
    EXPECT_EQ(window->LabelZT->text(), QStringLiteral("reading Comm...."));
}

} // namespace

/*
 * Checks the main window from outside: its state after loading, its pick list, its check boxes,
 * what StopRun changes, and how settings errors reach the user. The first four tests build the
 * window on a port that refuses connections, find widgets by object name and read run state
 * through session(). The last one goes through the real settings path first, then hands the
 * resulting errors to a window whose service is a ScriptedServer that accepts.
 */
#include "session/HarvestSession.h"
#include "settings/SettingsFile.h"
#include "shell/PickList.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace
{

// Adds nothing to the fixture; it exists because TEST_F takes the suite's name from the class it
// is given.
class WindowTest : public WindowFixture
{
};

TEST_F(WindowTest, ShowsItsDesignStateAfterLoad)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarnwick"));
    EXPECT_EQ(child<QLabel>(*window, "Lbl_version")->text(), QStringLiteral("Version:1.63"));
    EXPECT_EQ(child<QLabel>(*window, "Lbl_State")->text(),
              QStringLiteral("Ready - You can press Initiate to start."));
    EXPECT_TRUE(child<QLabel>(*window, "Lbl_Found")->text().isEmpty());
    EXPECT_EQ(child<PickList>(*window, "Combo_ExpDate1")->count(), 0);
    EXPECT_EQ(child<PickList>(*window, "Combo_ExpDate2")->count(), 0);
    EXPECT_EQ(child<PickList>(*window, "Combo_Char")->count(), 36);
    EXPECT_TRUE(child<PickList>(*window, "Combo_Char")->text().isEmpty());
    EXPECT_EQ(child<QLabel>(*window, "LabelZT")->text(), QStringLiteral("状态"));
    EXPECT_EQ(child<QLineEdit>(*window, "TextPort")->text(), QStringLiteral("80"));
    EXPECT_EQ(child<QLineEdit>(*window, "txtWaitTime")->text(), QStringLiteral("200"));
    EXPECT_FALSE(window->session().harvest().isRunning());
    EXPECT_FALSE(window->session().harvest().stopRequested());
    // isVisibleTo tells whether the field would show if the window did. The window isn't shown
    // here, so isVisible would be false for any child and prove nothing.
    EXPECT_FALSE(child<QLineEdit>(*window, "TextHost")->isVisibleTo(window.get()));
    EXPECT_EQ(child<QTableView>(*window, "MSFlexGrid1")
                  ->model()
                  ->headerData(1, Qt::Horizontal)
                  .toString(),
              QStringLiteral("DomainName"));
    // The client area is 10845 x 6690 twips at the screen's DPI.
    EXPECT_EQ(window->centralWidget()->size(), QSize(window->twips(10845), window->twips(6690)));
    // Each expected number goes through the window's own twips conversion, so the check holds at
    // any screen DPI instead of fixing pixel values.
    EXPECT_EQ(
        child<QPushButton>(*window, "CommSend2")->geometry(),
        QRect(window->twips(1320), window->twips(5400), window->twips(975), window->twips(375)));
}

TEST_F(WindowTest, PickListsSelectTheirOwnItemRegardlessOfCase)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    // The order matters: the last pair leaves "A" selected, and the check after the loop relies on
    // that.
    const std::pair<const char *, const char *> cases[] = {{"z", "Z"}, {"0", "0"}, {"a", "A"}};
    for (const auto &[set, read] : cases) {
        EXPECT_TRUE(child<PickList>(*window, "Combo_Char")->setText(QString::fromLatin1(set)));
        EXPECT_EQ(child<PickList>(*window, "Combo_Char")->text(), QString::fromLatin1(read));
    }
    // A text that matches no item is refused and must leave the selection as it was, so the list
    // still reads "A" and is not emptied.
    EXPECT_FALSE(child<PickList>(*window, "Combo_Char")->setText(QStringLiteral("aa")));
    EXPECT_EQ(child<PickList>(*window, "Combo_Char")->text(), QStringLiteral("A"));
}

TEST_F(WindowTest, IncludeBoxesStayChecked)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    window->show();
    const char *const names[] = {"Check1", "Check6", "Check5", "Check4",
                                 "Check7", "Check2", "Check3"};
    const char *const endings[] = {".com", ".net", ".org", ".biz", ".us", ".ca", ".info"};
    // Starts below zero so that a first box at x = 0 still passes the greater-than check.
    int previousLeft = -1;
    for (int i = 0; i < 7; ++i) {
        QCheckBox *box = child<QCheckBox>(*window, names[i]);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromLatin1(endings[i]));
        EXPECT_GT(box->x(), previousLeft); // left to right in this order
        previousLeft = box->x();
        // Tries both ways to clear the box, as a user and from code. One check afterwards is
        // enough: if the click left the box off, setChecked(false) would not turn it on again.
        box->click();
        box->setChecked(false);
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
    }
}

TEST_F(WindowTest, StopRunLeavesAClosedSocketAloneAndKeepsTheProgressLine)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    // Puts a known text in the progress label, so the last check can tell an untouched label from
    // one that StopRun cleared or rewrote.
    child<QLabel>(*window, "LabelZT")->setText(QStringLiteral("reading Comm...."));
    // Taken just before StopRun, so closes made while the window was being built don't count.
    const int closes = window->session().socket().closeCount();
    window->StopRun();
    EXPECT_EQ(window->session().socket().closeCount(), closes);
    EXPECT_FALSE(window->session().harvest().isRunning());
    // The stop request is recorded even though no run was going.
    EXPECT_TRUE(window->session().harvest().stopRequested());
    EXPECT_EQ(child<QLabel>(*window, "Lbl_State")->text(), QStringLiteral("Stop"));
    EXPECT_EQ(child<QLabel>(*window, "LabelZT")->text(), QStringLiteral("reading Comm...."));
}

TEST_F(WindowTest, TheSettingsFileIsReadAtStartAndABadValueIsToldOnceBeforeTheFetch)
{
    // The program's own environment reads the user's file (the tests' own
    // XDG_CONFIG_HOME); a bad key falls back to the build's value.
    const QString file =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Tarnwick/Tarnwick.conf");
    // Opening a file for writing doesn't create its parent folders, and the configuration home is
    // a fresh temporary folder.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    {
        // Two good keys surround the bad one: "%" is no port number, while Host and Keycode must
        // still be taken. One bad value thus costs only its own key.
        ASSERT_TRUE(writeTestFile(
            file, "[DateWindow]\nHost=127.0.0.1\n[Service]\nPort=%\nKeycode=MINE-1\n"));
    }
    const WindowEnvironment program = WindowEnvironment::forProgram();
    // Removed as soon as it has been read and before any check, so a failing assertion can't leave
    // the file behind for later tests in this process.
    QFile::remove(file);
    EXPECT_EQ(program.settings->path(), file);
    EXPECT_EQ(program.endpoints.dateWindowHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(program.endpoints.keycode, QStringLiteral("MINE-1"));
    EXPECT_EQ(program.endpoints.port, ServiceEndpoints::fromBuildSettings().port);
    // An assertion that ends the test, because first() on an empty list is not allowed.
    ASSERT_EQ(program.settingsErrors.size(), 1);
    EXPECT_TRUE(
        program.settingsErrors.first().contains(file + QStringLiteral(", key Service/Port")));

    // The window shows them in one message when its start-up fetch begins.
    ScriptedServer service;
    ASSERT_TRUE(service.listen());
    WindowEnvironment env =
        testEnvironment(programFolder(), service.port(), timings, prompts, shell);
    // Only the error texts are carried over; the endpoints stay those of the test environment, so
    // the window connects to the scripted service.
    env.settingsErrors = program.settingsErrors;
    form1 window(std::move(env));
    // An accepted connection means the fetch has begun, so the message must already be recorded by
    // then. Comparing whole lists also proves it was shown once.
    ASSERT_TRUE(waitUntil([&] { return service.accepted > 0; }));
    EXPECT_EQ(prompts->texts(QStringLiteral("warning")), program.settingsErrors);
}

} // namespace

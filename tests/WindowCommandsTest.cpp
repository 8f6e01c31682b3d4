/*
 * Drives the main window's buttons and menu entries and checks what each leaves behind: label
 * texts, the stop request, addresses handed to the shell, and ends of the program. The windows of
 * the fixture tests get a port that refuses connections, and the fixture records prompts, opened
 * addresses and program ends instead of acting on them. A real end of the process cannot be
 * checked from inside, so ExitFromAWait starts this same test binary again with an environment
 * variable set, and ExitChild does the work there. The parent then judges the child by its exit
 * code and by the words it printed.
 */
#include "harvest/HarvestRun.h"
#include "shell/PickList.h"
#include "shell/frmAbout.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace
{

class WindowCommandsTest : public WindowFixture
{
};

// CommClose writes both labels as well as asking for the stop; CommStop asks for the stop and
// leaves the labels alone. Neither starts a run.
TEST_F(WindowCommandsTest, StopWhileIdleWritesBothLinesAndTheHiddenStopOnlyAsks)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    child<QPushButton>(*window, "CommClose")->click();
    EXPECT_EQ(child<QLabel>(*window, "Lbl_State")->text(), QStringLiteral("Stop"));
    EXPECT_EQ(child<QLabel>(*window, "LabelZT")->text(), QStringLiteral("关闭连接"));
    EXPECT_TRUE(window->harvest().stopRequested());
    EXPECT_FALSE(window->harvest().isRunning());

    // A second window, because the first already has its stop request set. The text x is a mark
    // that shows LabelZT was not written.
    auto fresh = makeWindow(ScriptedServer::refusingPort());
    child<QLabel>(*fresh, "LabelZT")->setText(QStringLiteral("x"));
    child<QPushButton>(*fresh, "CommStop")->click();
    EXPECT_TRUE(fresh->harvest().stopRequested());
    EXPECT_FALSE(fresh->harvest().isRunning());
    EXPECT_EQ(child<QLabel>(*fresh, "LabelZT")->text(), QStringLiteral("x"));
    EXPECT_EQ(child<QLabel>(*fresh, "Lbl_State")->text(),
              QStringLiteral("Ready - You can press Initiate to start."));
}

TEST_F(WindowCommandsTest, ResultAndWebAddressesGoThroughTheShell)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    child<QPushButton>(*window, "cmd_result")->click();
    child<QAction>(*window, "lnk")->trigger();
    window->Lbl_web_Click();
    EXPECT_EQ(shell->opened, (QStringList{programFolder() + QStringLiteral("/domain/"),
                                          QStringLiteral("http://www.tarnwick.example/"),
                                          QStringLiteral("http://www.tarnwick.example/")}));
    EXPECT_TRUE(prompts->shown.empty());
}

TEST_F(WindowCommandsTest, AboutShowsItsOwnVersionModally)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    QString shownText;
    // The trigger below returns only when the dialog is closed. The timer is therefore set first
    // and fires inside the dialog's own event loop, where it reads the text and presses the
    // button.
    QTimer::singleShot(0, [&] {
        auto *about = qobject_cast<frmAbout *>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        shownText = child<QLabel>(*about, "Label1")->text();
        child<QPushButton>(*about, "Command1")->click();
    });
    child<QAction>(*window, "m_about")->trigger();
    EXPECT_EQ(shownText, QStringLiteral("Tarnwick Version 1.6"));
    EXPECT_EQ(child<QLabel>(*window, "Lbl_version")->text(), QStringLiteral("Version:1.63"));
}

TEST_F(WindowCommandsTest, ExitAndFrameCloseEndTheProgram)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    child<QAction>(*window, "m_exit")->trigger();
    child<QPushButton>(*window, "Command1")->click();
    window->close();
    // The fixture counts the ends instead of leaving the process, so the menu entry, the button
    // and the frame can be tried in turn, one count each.
    EXPECT_EQ(programEnds, 3);
}

// Runs in a child process: a real program end from inside a waiting command.
TEST(ExitChild, EndsFromInsideAWait)
{
    // The variable both marks the child and says which way out to take. An ordinary run of the
    // whole suite lacks it and skips.
    const QByteArray how = qgetenv("TARNWICK_EXIT_CHILD");
    if (how.isEmpty())
        GTEST_SKIP() << "runs only as the child of ExitFromAWait";
    ScriptedServer silent; // accepts and never answers
    ASSERT_TRUE(silent.listen());
    QTemporaryDir dir;
    WindowEnvironment env = WindowEnvironment::forProgram();
    env.programFolder = dir.path();
    env.endpoints.dateWindowHost = QStringLiteral("127.0.0.1");
    env.endpoints.port = silent.port();
    env.timings = Timings{300, 50, 40};
    form1 window(env);
    child<QTimer>(window, "Timer1")->stop();
    window.show();
    // Set before the click on Cmd_Initiate, which does not return while it waits; the timer fires
    // from within that wait.
    QTimer::singleShot(200, [&] {
        std::printf("EXITING\n");
        // Standard output to a pipe is buffered, and a sudden end of the process could lose the
        // line.
        std::fflush(stdout);
        if (how == "button")
            child<QPushButton>(window, "Command1")->click();
        else if (how == "menu")
            child<QAction>(window, "m_exit")->trigger();
        else
            window.close();
    });
    child<QPushButton>(window, "Cmd_Initiate")->click(); // waits for a reply that never comes
    // Reached only if the click returns, that is if the exit merely unwound the wait instead of
    // ending the process.
    std::printf("CONTINUED\n");
    std::fflush(stdout);
}

TEST(ExitFromAWait, EndsTheProcessAtOnce)
{
    for (const char *how : {"button", "menu", "frame"}) {
        SCOPED_TRACE(how);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWICK_EXIT_CHILD"), QString::fromLatin1(how));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // Only the one child test is run, in a fresh process and without a display.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ExitChild.EndsFromInsideAWait")});
        ASSERT_TRUE(child.waitForFinished(15000));
        const QByteArray out = child.readAllStandardOutput();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        // A skipped test also exits with 0, so the EXITING line is needed to show that the child
        // got as far as its exit.
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_TRUE(out.contains("EXITING")) << out.toStdString();
        EXPECT_FALSE(out.contains("CONTINUED")) << out.toStdString();
    }
}

} // namespace

/*
 * Drives the main window through its widgets, found by object name, and checks what each command
 * leaves behind: label texts, opened addresses, prompts, files and program ends. The fixture's
 * shell and prompts record instead of acting, and the network is a refusing port or a scripted
 * local server. A modal dialog blocks the call that opens it, so the code that works the dialog is
 * queued on a zero timer beforehand and has to close it. The last two tests form a pair:
 * ExitFromAWait starts this same test program again with an environment variable that switches
 * ExitChild on, because a real exit would end the whole test run.
 */
#include "harvest/HarvestRun.h"
#include "session/HarvestSession.h"
#include "shell/PickList.h"
#include "shell/SettingsDialog.h"
#include "shell/frmAbout.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <cstdio>

namespace
{

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class WindowCommandsTest : public WindowFixture
{
};

TEST_F(WindowCommandsTest, StopWhileIdleWritesBothLinesAndTheHiddenStopOnlyAsks)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    child<QPushButton>(*window, "CommClose")->click();
    EXPECT_EQ(child<QLabel>(*window, "Lbl_State")->text(), QStringLiteral("Stop"));
    EXPECT_EQ(child<QLabel>(*window, "LabelZT")->text(), QStringLiteral("关闭连接"));
    // The request is noted even though no harvest runs.
    EXPECT_TRUE(window->session().harvest().stopRequested());
    EXPECT_FALSE(window->session().harvest().isRunning());

    // A second window, because the first already has its stop request set and would prove nothing
    // about the other button.
    auto fresh = makeWindow(ScriptedServer::refusingPort());
    // A marker text: if CommStop wrote to this label, even the same words as before, the "x" would
    // be gone.
    child<QLabel>(*fresh, "LabelZT")->setText(QStringLiteral("x"));
    child<QPushButton>(*fresh, "CommStop")->click();
    EXPECT_TRUE(fresh->session().harvest().stopRequested());
    EXPECT_FALSE(fresh->session().harvest().isRunning());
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
    // In the order of the three commands: the result folder with its closing slash, then the web
    // address twice, once from the menu and once from the label.
    EXPECT_EQ(shell->opened, (QStringList{programFolder() + QStringLiteral("/domain/"),
                                          QStringLiteral("http://www.tarnwick.example/"),
                                          QStringLiteral("http://www.tarnwick.example/")}));
    EXPECT_TRUE(prompts->shown.empty());
}

TEST_F(WindowCommandsTest, ADesktopThatCannotOpenGetsOneMessageNamingTheTarget)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    // From here on the fixture's shell reports that it could not open anything.
    shell->canOpen = false;
    child<QPushButton>(*window, "cmd_result")->click();
    child<QAction>(*window, "lnk")->trigger();
    const QStringList critical = prompts->texts(QStringLiteral("critical"));
    // Two commands, one message each, in the order they were given.
    ASSERT_EQ(critical.size(), 2);
    EXPECT_TRUE(critical.at(0).contains(programFolder() + QStringLiteral("/domain/")));
    EXPECT_TRUE(critical.at(1).contains(QStringLiteral("http://www.tarnwick.example/")));
}

TEST_F(WindowCommandsTest, TheHiddenPanelCarriesItsCaptions)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    // Label9 is expected to exist with an empty caption.
    const std::pair<const char *, QString> captions[] = {
        {"Label1", QStringLiteral("HOST:")},
        {"Label2", QStringLiteral("P:")},
        {"Label3", QStringLiteral("C:")},
        {"Label4", QStringLiteral("R:")},
        {"Label6", QStringLiteral("COOK:")},
        {"Label12", QStringLiteral("5 X")},
        {"Label13", QStringLiteral("每次等待时间：")},
        {"Label14", QStringLiteral("秒")},
        {"Label9", QString()},
    };
    for (const auto &[name, text] : captions) {
        QLabel *caption = child<QLabel>(*window, name);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), text);
        // Asks whether the label would show if the window did. Plain isVisible() is false for
        // every child of a window that is not shown, so it could not tell a hidden label from a
        // visible one.
        EXPECT_FALSE(caption->isVisibleTo(window.get()));
    }
}

TEST_F(WindowCommandsTest, ADownloadWhileAnotherHarvestHoldsTheFolderWritesNothing)
{
    // The other harvest is played by this test itself, holding the folder's lock file.
    QLockFile held(programFolder() + QStringLiteral("/tarnwick-harvest.lock"));
    // A timeout of 0 tries once without waiting.
    ASSERT_TRUE(held.tryLock(0));
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    auto window = windowForDay(site.port(), QStringLiteral("2026-12-12"), QStringLiteral("9"));
    child<QPushButton>(*window, "CommSend2")->click();
    const QStringList critical = prompts->texts(QStringLiteral("critical"));
    ASSERT_EQ(critical.size(), 1);
    // The message names the process that holds the lock, which here is the test's own.
    EXPECT_TRUE(critical.first().contains(
        QStringLiteral("process %1").arg(QCoreApplication::applicationPid())))
        << critical.first().toStdString();
    // No connection at all, so the lock is tried before the site is contacted.
    EXPECT_EQ(site.accepted, 0);
    EXPECT_FALSE(QFile::exists(dbPath(QStringLiteral("D-2026-12-12.mdb"))));
    held.unlock();
}

TEST_F(WindowCommandsTest, SettingsDialogSavesCheckedValuesOrNamesTheBadField)
{
    const QString file = programFolder() + QStringLiteral("/config/Tarnwick.conf");
    auto window = makeWindow(ScriptedServer::refusingPort());
    // Opens the settings dialog and runs work on it. m_settings_Click() returns only when the
    // dialog has closed, so work has to end with a button that closes it, or the test hangs. For
    // the same reason the timer can capture by reference: the locals outlive it. A failed ASSERT
    // inside leaves only the lambda, not the test.
    const auto withDialog = [&](const std::function<void(SettingsDialog &)> &work) {
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<SettingsDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            work(*dialog);
        });
        window->m_settings_Click();
    };
    // A bad port: the dialog stays, names the field, and writes nothing.
    withDialog([&](SettingsDialog &dialog) {
        // An empty field shows the default as its placeholder.
        EXPECT_EQ(child<QLineEdit>(dialog, "portEdit")->placeholderText(), QStringLiteral("80"));
        // Above 65535, the highest port there is.
        child<QLineEdit>(dialog, "portEdit")->setText(QStringLiteral("99999"));
        child<QPushButton>(dialog, "okButton")->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(
            child<QLabel>(dialog, "errorLabel")->text().contains(QStringLiteral("Service/Port")));
        // The refused OK left the dialog open, so it is closed here by hand.
        child<QPushButton>(dialog, "cancelButton")->click();
    });
    EXPECT_FALSE(QFile::exists(file));
    // The RDAP settings are there too, checked by the same rules.
    withDialog([&](SettingsDialog &dialog) {
        // Not a number, so OK is refused as it was for the port.
        child<QLineEdit>(dialog, "rdapRecheckHoursEdit")->setText(QStringLiteral("soon"));
        child<QPushButton>(dialog, "okButton")->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(child<QLabel>(dialog, "errorLabel")
                        ->text()
                        .contains(QStringLiteral("Rdap/RecheckHours")))
            << child<QLabel>(dialog, "errorLabel")->text().toStdString();
        // The same dialog goes on after the refusal: with the field corrected, OK saves and
        // closes.
        child<QLineEdit>(dialog, "rdapRecheckHoursEdit")->setText(QStringLiteral("6"));
        child<QLineEdit>(dialog, "rdapPerServerPerSecondEdit")->setText(QStringLiteral("2"));
        child<QLineEdit>(dialog, "rdapBootstrapEdit")->setText(QStringLiteral("/srv/dns.json"));
        child<QPushButton>(dialog, "okButton")->click();
    });
    {
        // Read back from the disk by a separate QSettings, whose scope ends before the file is
        // removed.
        QSettings written(file, QSettings::IniFormat);
        EXPECT_EQ(written.value(QStringLiteral("Rdap/RecheckHours")).toString(), QStringLiteral("6"));
        EXPECT_EQ(written.value(QStringLiteral("Rdap/PerServerPerSecond")).toString(),
                  QStringLiteral("2"));
        EXPECT_EQ(written.value(QStringLiteral("Rdap/Bootstrap")).toString(),
                  QStringLiteral("/srv/dns.json"));
    }
    // Removed so that the next save has to create the file, and the mode checked below is that of
    // a new one.
    ASSERT_TRUE(QFile::remove(file));
    // Good values: written with mode 0600, and the window uses them.
    withDialog([&](SettingsDialog &dialog) {
        child<QLineEdit>(dialog, "listingHostEdit")
            ->setText(QStringLiteral("listing.mine.example"));
        child<QLineEdit>(dialog, "webAddressEdit")
            ->setText(QStringLiteral("https://mine.example/"));
        child<QPushButton>(dialog, "okButton")->click();
    });
    ASSERT_TRUE(QFile::exists(file));
    // Mode 0600 leaves neither bit of this mask set; 0644 would leave both.
    EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), 0);
    // The open window takes the new values at once, without a restart.
    EXPECT_EQ(child<QLabel>(*window, "Lbl_web")->text(), QStringLiteral("https://mine.example/"));
    EXPECT_EQ(window->session().endpoints().listingHost, QStringLiteral("listing.mine.example"));
    // Check asks the service, then the listing host for one page, each on a
    // connection of its own, and leaves the window be; a service that says
    // no is quoted in its own words.
    const int portBefore = window->session().endpoints().port;
    // The handler below holds this by reference, so changing it later changes the service's answer
    // without a new server.
    QString status = QStringLiteral("OK");
    ScriptedServer service;
    ASSERT_TRUE(service.listen());
    // One server plays both hosts and tells the two questions apart by their path.
    service.onRequest = [&status](QTcpSocket *peer, const QByteArray &request) {
        if (request.startsWith("GET /domain/order/"))
            ScriptedServer::replyAndClose(
                peer, dateWindowReply(QStringLiteral("2026-12-13"), QStringLiteral("2026-12-15"),
                                      status, QStringLiteral("Your Keycode Has Expired")));
        else
            ScriptedServer::replyAndClose(
                peer, listingReply({QStringLiteral("a.com"), QStringLiteral("b.net")}, QString()));
    };
    // Fills in the server's address, presses Check and returns the result text. The text is read
    // as soon as the click returns, and before Cancel, since the dialog is only at hand while it
    // is open. Cancel keeps the edited hosts and port out of the settings.
    const auto check = [&] {
        QString result;
        withDialog([&](SettingsDialog &dialog) {
            child<QLineEdit>(dialog, "dateWindowHostEdit")->setText(QStringLiteral("127.0.0.1"));
            child<QLineEdit>(dialog, "listingHostEdit")->setText(QStringLiteral("127.0.0.1"));
            child<QLineEdit>(dialog, "portEdit")->setText(QString::number(service.port()));
            child<QPushButton>(dialog, "checkButton")->click();
            result = child<QLabel>(dialog, "checkResult")->text();
            child<QPushButton>(dialog, "cancelButton")->click();
        });
        return result;
    };
    QString result = check();
    EXPECT_TRUE(result.contains(QStringLiteral("2026-12-13 to 2026-12-15")))
        << result.toStdString();
    // The day asked for is the first of the range the service gave, and the 2 names are a.com and
    // b.net from the listing reply.
    EXPECT_TRUE(result.contains(
        QStringLiteral("127.0.0.1:%1 answered page 1 of A for 2026-12-13 with 2 names.")
            .arg(service.port())))
        << result.toStdString();
    // One question to each host and no more.
    ASSERT_EQ(service.requests.size(), 2);
    EXPECT_TRUE(service.requests.at(1).startsWith(
        "GET /browse/pending-delete/total/A/2026-12-13 HTTP/1.1\r\n"))
        << service.requests.at(1).toStdString();
    status = QStringLiteral("ER");
    result = check();
    // The status was set to ER and is quoted as "er"; the service's own message follows it
    // unchanged.
    EXPECT_TRUE(result.contains(QStringLiteral("127.0.0.1:%1 refused: status \"er\": Your Keycode "
                                               "Has Expired.")
                                    .arg(service.port())))
        << result.toStdString();
    // Neither check left a trace: no day database, no dates in the window's list, and the port is
    // the one from before.
    EXPECT_FALSE(QFile::exists(dbPath(QStringLiteral("D-2026-12-13.mdb"))));
    EXPECT_EQ(child<PickList>(*window, "Combo_ExpDate2")->count(), 0);
    EXPECT_EQ(window->session().endpoints().port, portBefore);
}

TEST_F(WindowCommandsTest, AboutShowsItsOwnVersionModally)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    QString shownText;
    // Queued first, because the menu action below returns only when the About box has been closed
    // by its Command1.
    QTimer::singleShot(0, [&] {
        auto *about = qobject_cast<frmAbout *>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        shownText = child<QLabel>(*about, "Label1")->text();
        child<QPushButton>(*about, "Command1")->click();
    });
    child<QAction>(*window, "m_about")->trigger();
    // The About box and the main window carry different version texts, 1.6 and 1.63, and each is
    // checked as it stands.
    EXPECT_EQ(shownText, QStringLiteral("Tarnwick Version 1.6"));
    EXPECT_EQ(child<QLabel>(*window, "Lbl_version")->text(), QStringLiteral("Version:1.63"));
}

TEST_F(WindowCommandsTest, ExitAndFrameCloseEndTheProgram)
{
    auto window = makeWindow(ScriptedServer::refusingPort());
    child<QAction>(*window, "m_exit")->trigger();
    child<QPushButton>(*window, "Command1")->click();
    window->close();
    // Menu, button and frame each count once. The fixture counts the ends instead of carrying them
    // out, so the window can be used again after the first.
    EXPECT_EQ(programEnds, 3);
}

// Runs in a child process: a real program end from inside a waiting command.
TEST(ExitChild, EndsFromInsideAWait)
{
    // Says which way out to take. It is unset in an ordinary run, and the test then skips itself.
    const QByteArray how = qgetenv("TARNWICK_EXIT_CHILD");
    if (how.isEmpty())
        GTEST_SKIP() << "runs only as the child of ExitFromAWait";
    ScriptedServer silent; // accepts and never answers
    ASSERT_TRUE(silent.listen());
    QTemporaryDir dir;
    // The program's own environment rather than the fixture's, so that ending the program really
    // ends this process. Only the folder, the endpoints and the timings are replaced.
    WindowEnvironment env = WindowEnvironment::forProgram();
    env.programFolder = dir.path();
    env.endpoints.dateWindowHost = QStringLiteral("127.0.0.1");
    env.endpoints.port = silent.port();
    env.timings = Timings{300, 50, 40};
    form1 window(env);
    child<QTimer>(window, "Timer1")->stop();
    window.show();
    // Set before the click on Cmd_Initiate, so that it fires 200 ms later from inside that click's
    // wait.
    QTimer::singleShot(200, [&] {
        std::printf("EXITING\n");
        // Standard output is a pipe here and therefore buffered; flushing gets the line to the
        // parent however the process ends.
        std::fflush(stdout);
        if (how == "button")
            child<QPushButton>(window, "Command1")->click();
        else if (how == "menu")
            child<QAction>(window, "m_exit")->trigger();
        else
            window.close();
    });
    child<QPushButton>(window, "Cmd_Initiate")->click(); // waits for a reply that never comes
    // Reached only if the click came back, which means that the exit did not end the process at
    // once.
    std::printf("CONTINUED\n");
    std::fflush(stdout);
}

TEST(ExitFromAWait, EndsTheProcessAtOnce)
{
    // "frame" has no branch of its own in the child; it falls to the last one, which closes the
    // window.
    for (const char *how : {"button", "menu", "frame"}) {
        SCOPED_TRACE(how);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWICK_EXIT_CHILD"), QString::fromLatin1(how));
        // Lets the child show its window without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // This same program, with a filter that leaves one test to run.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ExitChild.EndsFromInsideAWait")});
        ASSERT_TRUE(child.waitForFinished(15000));
        const QByteArray out = child.readAllStandardOutput();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        // The exit code alone would not do, since a child that skipped its test also ends with 0.
        // This line shows that the timer got as far as the exit.
        EXPECT_TRUE(out.contains("EXITING")) << out.toStdString();
        EXPECT_FALSE(out.contains("CONTINUED")) << out.toStdString();
    }
}

} // namespace

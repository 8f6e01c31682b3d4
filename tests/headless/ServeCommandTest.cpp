// tarnwick-harvest serve in this process: what its command line takes and
// refuses, a token made for a person and read back by the desk's access
// rule, and the refusals before anything is served (an address others
// reach without tokens, a port another program listens on).

#include "HeadlessFixture.h"
#include "desk/DeskAccess.h"
#include "support/TestFiles.h"

#include <QRegularExpression>

namespace
{

// Runs the serve command inside the test process and checks what it prints and the status it ends
// with. serve() puts the given words behind the program's name and hands in a settings file, so
// the tests that use it go through the whole command, while the table test stops after readLine()
// and runs nothing. A printed token is taken through the settings reader to the access rule, which
// shows that the three agree. The last test depends on both serve runs being refused, since
// serve() returns once the command has ended.
CommandRan serve(const QStringList &words, const QString &settingsFile)
{
    HeadlessEnvironment environment;
    environment.settingsFile = settingsFile;
    return runCommandLine(QStringList{QStringLiteral("tarnwick-harvest"), QStringLiteral("serve")} +
                              words,
                          environment);
}

TEST(ServeCommand, TheCommandLineIsReadOrRefusedWithTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Kept in a named variable because the rows below take constData() from it; the bytes have to
    // be alive while the table is built.
    const QByteArray folder = dir.path().toUtf8();
    struct Case {
        QStringList arguments;
        int status; // -1: accepted (the command may run)
        const char *said;
    };
    // The rows sit on both sides of the limits: a port alone is enough, but 0 and 70000 (past
    // 65535) are refused, and --most-sorted takes 1000000 but not 1000001. A name for a token may
    // hold a dot and an at sign, but no blank and no colon.
    const Case cases[] = {
        {args({"serve", "--listen", "127.0.0.1:8750"}), -1, ""},
        {args({"serve", "--listen", "8751"}), -1, ""},
        {args({"serve", "--listen", "[::1]:8752"}), -1, ""},
        {args({"serve", "--folder", folder.constData()}), -1, ""},
        {args({"serve", "--most-sorted", "1000000"}), -1, ""},
        {args({"serve", "--new-token", "ann.lee@example"}), -1, ""},
        {args({"serve", "--listen", "127.0.0.1:70000"}), 2, "--listen takes HOST:PORT"},
        {args({"serve", "--listen", "127.0.0.1:"}), 2, "--listen takes HOST:PORT"},
        {args({"serve", "--listen", "0"}), 2, "--listen takes HOST:PORT"},
        {args({"serve", "--listen", "[::1]:x"}), 2, "--listen takes HOST:PORT"},
        {args({"serve", "--most-sorted", "0"}), 2, "--most-sorted takes a number from 1"},
        {args({"serve", "--most-sorted", "1000001"}), 2, "--most-sorted takes a number from 1"},
        {args({"serve", "--most-sorted", "many"}), 2, "--most-sorted takes a number from 1"},
        {args({"serve", "--new-token", "ann lee"}), 2, "--new-token takes a person's name"},
        {args({"serve", "--new-token", "ann:lee"}), 2, "--new-token takes a person's name"},
        {args({"serve", "--folder", folder.constData(), "--db", "dbname=x"}), 2,
         "a folder or an archive, not both"},
        {args({"serve", "--folder", "/no/such/folder"}), 2, "is no folder"},
        {args({"serve", "days.mdb"}), 2, "serve takes no file names"},
        {args({"serve", "--bogus"}), 2, "bogus"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const ReadLine line = readLine(c.arguments);
        ASSERT_TRUE(line.command);
        // An accepted line has nothing printed, so there is no status or text to compare and the
        // row ends here. Reading on would dereference an empty value.
        if (c.status < 0) {
            EXPECT_FALSE(line.printed) << line.printed->text.toStdString();
            continue;
        }
        ASSERT_TRUE(line.printed);
        EXPECT_EQ(line.printed->exitStatus, c.status);
        EXPECT_TRUE(line.printed->text.contains(QLatin1String(c.said)))
            << line.printed->text.toStdString();
    }
}

// A token is printed once with its entry; the entry, put in the settings,
// lets that token in as that person and no other token.
TEST(ServeCommand, ANewTokenIsPrintedWithTheEntryThatLetsItIn)
{
    const CommandRan ran =
        serve({QStringLiteral("--new-token"), QStringLiteral("ann.lee@example")}, QString());
    ASSERT_EQ(ran.status, 0) << ran.err.toStdString();
    // Both lines are matched from start to end, so extra output would fail the test as well. The
    // groups take the token and the entry as runs without blanks.
    const QRegularExpression form(QStringLiteral("^token: (\\S+)\\nDesk/Tokens entry: (\\S+)\\n$"));
    const QRegularExpressionMatch match = form.match(QString::fromUtf8(ran.out));
    ASSERT_TRUE(match.hasMatch()) << ran.out.toStdString();
    const QByteArray token = match.captured(1).toUtf8();
    const QString entry = match.captured(2);
    EXPECT_FALSE(entry.contains(QString::fromUtf8(token))) << "the entry holds the token's hash";
    QString error;
    const std::optional<std::vector<Settings::DeskToken>> tokens =
        Settings::readDeskTokens(entry, &error);
    ASSERT_TRUE(tokens) << error.toStdString();
    const DeskAccess access(*tokens);
    // One token in the settings is enough to close the desk; the two checks below then tell the
    // known token from a fresh one, which belongs to nobody and gives an empty name.
    EXPECT_FALSE(access.isOpen());
    EXPECT_EQ(access.personOf(token), QStringLiteral("ann.lee@example"));
    EXPECT_TRUE(access.personOf(DeskAccess::newToken()).isEmpty());
    // Each token is new.
    const CommandRan again =
        serve({QStringLiteral("--new-token"), QStringLiteral("ann.lee@example")}, QString());
    EXPECT_NE(again.out, ran.out);
}

// Before anything is served: an address others reach, without tokens, is
// refused (2); a port another program listens on is not shared (1).
TEST(ServeCommand, WhatCannotBeServedIsRefusedBeforeServing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = dir.filePath(QStringLiteral("tarnwick.conf"));
    ASSERT_TRUE(writeTestFile(settings, "[Desk]\n"));
    const CommandRan open = serve({QStringLiteral("--listen"), QStringLiteral("192.0.2.1:8750"),
                                   QStringLiteral("--folder"), dir.path()},
                                  settings);
    EXPECT_EQ(open.status, 2);
    EXPECT_TRUE(open.err.contains(QStringLiteral("only with access tokens")))
        << open.err.toStdString();

    // Listening without a port number lets the system choose a free one. The server has to stay in
    // scope until serve has returned, or the port would be free again.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    const CommandRan shared =
        serve({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(taken.serverPort()),
               QStringLiteral("--folder"), dir.path()},
              settings);
    EXPECT_EQ(shared.status, 1);
    EXPECT_TRUE(shared.err.contains(QString::number(taken.serverPort())))
        << shared.err.toStdString();
    EXPECT_FALSE(shared.err.contains(QStringLiteral("serving"))) << shared.err.toStdString();
}

} // namespace

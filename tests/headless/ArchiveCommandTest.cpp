// tarnwick-harvest archive in this process, before and without a server:
// what it needs and refuses, and how it tells a server it cannot reach.
// Archiving itself, against a real server, is ArchiveTest's.

#include "HeadlessFixture.h"
#include "support/TestFiles.h"

namespace
{

CommandRan archive(const QStringList &words)
{
    return runCommandLine(
        QStringList{QStringLiteral("tarnwick-harvest"), QStringLiteral("archive")} + words);
}

TEST(ArchiveCommand, WhatItNeedsAndRefusesIsSaidWithTheStatus)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty.conf"));
    ASSERT_TRUE(writeTestFile(empty, "[Archive]\n"));
    const QString withPassword = dir.filePath(QStringLiteral("password.conf"));
    ASSERT_TRUE(writeTestFile(withPassword,
                              "[Archive]\nDatabase=\"host=/tmp dbname=a password=Hidden-1\"\n"));
    const QString day = dir.filePath(QStringLiteral("D-2026-12-12.mdb"));
    writeDayDatabase(day, {QStringLiteral("one.com")}, kDayText);
    struct Case {
        QStringList words;
        int status;
        const char *said;
    };
    const Case cases[] = {
        {{day, QStringLiteral("--settings"), empty}, 2, "no archive: give --db URI"},
        {{day, QStringLiteral("--settings"), withPassword}, 2, "the password is not kept here"},
        {{}, 2, "archive needs at least one day database, or a --folder"},
        {{QStringLiteral("--folder"), dir.path(), QStringLiteral("--from"), kDayText},
         2,
         "--folder needs --from and --to"},
        {{QStringLiteral("--bogus")}, 2, "bogus"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.join(u' ').toStdString());
        const CommandRan ran = archive(c.words);
        EXPECT_EQ(ran.status, c.status) << ran.err.toStdString();
        EXPECT_TRUE(ran.err.contains(QLatin1String(c.said))) << ran.err.toStdString();
        EXPECT_FALSE(ran.err.contains(QStringLiteral("Hidden-1"))) << ran.err.toStdString();
    }
}

// A server nobody listens for: status 3, the server named, the password
// in the address never shown.
TEST(ArchiveCommand, AServerItCannotReachIsNamedWithoutThePassword)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString day = dir.filePath(QStringLiteral("D-2026-12-12.mdb"));
    writeDayDatabase(day, {QStringLiteral("one.com")}, kDayText);
    // A port just let go: nothing listens on it.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    const CommandRan ran =
        archive({day, QStringLiteral("--db"),
                 QStringLiteral("postgresql://loader:Hidden-2@127.0.0.1:%1/names?connect_timeout=5")
                     .arg(port)});
    EXPECT_EQ(ran.status, 3) << ran.err.toStdString();
    EXPECT_TRUE(ran.err.contains(QString::number(port))) << ran.err.toStdString();
    EXPECT_FALSE(ran.err.contains(QStringLiteral("Hidden-2"))) << ran.err.toStdString();
}

} // namespace

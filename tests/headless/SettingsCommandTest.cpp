// tarnwick-harvest settings: each value and where it comes from.

#include "HeadlessFixture.h"
#include "support/TestFiles.h"

namespace
{

// Runs the settings command as a real process twice, first with a file named on the command line
// and then with the one found under the user's configuration folder, and reads the values, their
// sources and the exit status.
TEST(HeadlessProgram, SettingsShowsEachValueAndItsSource)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("one.conf"));
    QFile conf(file);
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[Listing]\nHost=listing.mine.example\n[Service]\nKeycode=SECRET-9876\n");
    conf.close();
    QProcess program;
    program.start(QStringLiteral(TARNWICK_HARVEST_PROGRAM),
                  {QStringLiteral("settings"), QStringLiteral("--settings"), file});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("Listing/Host = listing.mine.example (file)")))
        << out.toStdString();
    // The key is masked down to its last four characters: SECRET-9876 is shown as 9876 behind an
    // ellipsis, and the next check makes sure the front part appears nowhere.
    EXPECT_TRUE(out.contains(QStringLiteral("Service/Keycode = …9876 (file)")));
    EXPECT_FALSE(out.contains(QStringLiteral("SECRET")));
    EXPECT_TRUE(out.contains(QStringLiteral("Service/Port = 80 (build)")));

    // The user's own file is the one under XDG_CONFIG_HOME; a bad value: 2.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The environment has to be set before the second start, as a running process keeps the one it
    // was given.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("Tarnwick"));
    ASSERT_TRUE(writeTestFile(dir.filePath(QStringLiteral("Tarnwick/Tarnwick.conf")),
                              "[Service]\nPort=x\n"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TARNWICK_HARVEST_PROGRAM), {QStringLiteral("settings")});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardError().contains("key Service/Port"));
}

} // namespace

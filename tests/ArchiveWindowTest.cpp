// The window archives each day a Download finishes, off its own thread, on
// a throwaway PostgreSQL cluster; an archive that cannot be reached is told
// once and the day database keeps every name.

#include "support/WindowFixture.h"

#include "PostgresCluster.h"
#include "SampleSite.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QLineEdit>

namespace
{

// Skips its tests where PostgreSQL is absent, and writes the archive settings. Both tests save
// them before they make the window.
class ArchiveWindowTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // A skip raised in SetUp keeps the test's body from running at all.
        if (!PostgresCluster::available())
            GTEST_SKIP() << "PostgreSQL is not installed (scripts/setup installs it)";
    }
    void archiveTo(const QString &database)
    {
        QString error;
        // A failed ASSERT leaves only this helper; the calling test is marked failed but goes on.
        ASSERT_TRUE(Settings::save(programFolder() + QStringLiteral("/config/Tarnwick.conf"),
                                   {{Settings::archiveDatabase, database},
                                    {Settings::archiveEachDay, QStringLiteral("true")}},
                                   &error))
            << error.toStdString();
    }
};

TEST_F(ArchiveWindowTest, EachFinishedDayGoesToTheArchive)
{
    PostgresCluster cluster;
    QString error;
    // The cluster must be running before its password and connection text are put to use below.
    ASSERT_TRUE(cluster.start(QStringLiteral("archive"), &error)) << error.toStdString();
    // libpq takes the password from the environment, as a desk would.
    qputenv("PGPASSWORD", cluster.password().toUtf8());
    archiveTo(cluster.connection());
    SampleSite site(QDate(2026, 12, 12), 1);
    ASSERT_TRUE(site.listen());
    auto window = windowForDay(site.port(), site.firstDay(), QStringLiteral("9"));
    window->CommSend2_Click();
    const QStringList stored = readRecords(dbPath(QStringLiteral("D-2026-12-12.mdb")));
    // Without this an empty day would let the count below match at 0 with nothing archived.
    ASSERT_FALSE(stored.isEmpty());
    // Asks the server itself through psql. Output that is no number reads as 0, so the wait simply
    // goes on.
    const auto archived = [&] {
        return cluster
            .psql(QStringLiteral("archive"),
                  QStringLiteral("SELECT count(*) FROM tarnwick_domains WHERE day = '2026-12-12'"))
            .toLongLong();
    };
    // The window archives off its own thread, so the count is polled for up to 20 seconds.
    EXPECT_TRUE(waitUntil([&] { return archived() == stored.size(); }, 20000)) << archived();
    EXPECT_TRUE(prompts->texts(QStringLiteral("warning")).isEmpty());
    // The variable belongs to the whole process, so it is removed before another test can inherit
    // it.
    qunsetenv("PGPASSWORD");
}

TEST_F(ArchiveWindowTest, AnArchiveOutOfReachIsToldOnceAndNothingIsLost)
{
    QTemporaryDir nowhere;
    // libpq takes a host that begins with a slash as the folder of a Unix socket. The new folder
    // is empty, so there is no socket to connect to.
    archiveTo(QStringLiteral("host=%1 port=1 dbname=archive user=tarnwick connect_timeout=2")
                  .arg(nowhere.path()));
    SampleSite site(QDate(2026, 12, 12), 1);
    ASSERT_TRUE(site.listen());
    auto window = windowForDay(site.port(), site.firstDay(), QStringLiteral("9"));
    window->CommSend2_Click();
    ASSERT_TRUE(
        waitUntil([&] { return !prompts->texts(QStringLiteral("warning")).isEmpty(); }, 20000));
    const QStringList warnings = prompts->texts(QStringLiteral("warning"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("could not be archived")));
    // The warning must name the place that failed, here the folder given as host.
    EXPECT_TRUE(warnings.first().contains(nowhere.path())) << warnings.first().toStdString();
    // The day database holds as many records as the sample site serves for that day, although the
    // archive failed.
    EXPECT_EQ(readRecords(dbPath(QStringLiteral("D-2026-12-12.mdb"))).size(),
              sampleRecords(QStringLiteral("9"), site.firstDay()).size());
}

} // namespace

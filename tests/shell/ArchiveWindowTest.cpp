// The window archives each day a Download finishes, off its own thread, on
// a throwaway PostgreSQL cluster; an archive that cannot be reached is told
// once and the day database keeps every name.

#include "support/WindowFixture.h"

#include "PostgresCluster.h"
#include "SampleSite.h"
#include "archive/PostgresArchive.h"
#include "finder/FinderModel.h"
#include "finder/FinderWindow.h"
#include "settings/Settings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace
{

// Runs the main window and its Finder against a real PostgreSQL server that a test starts for
// itself. The way out is a Download whose finished day is copied to the archive; the way back is
// the Finder listing and searching days held there. Each test writes the archive's connection into
// the settings file before it makes the window. The server's password travels in PGPASSWORD, which
// the whole process shares, so it is set before the first connection and unset at the end.
class ArchiveWindowTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // A skip in SetUp keeps the test body from running, but TearDown still follows, so the
        // base fixture is set up first.
        if (!PostgresCluster::available())
            GTEST_SKIP() << "PostgreSQL is not installed (scripts/setup installs it)";
    }
    // The switch spelt as people write it: every spelling the settings take
    // turns it on.
    void archiveTo(const QString &database, const QString &eachDay = QStringLiteral("yes"))
    {
        QString error;
        // ASSERT_TRUE returns from the function it stands in: a failure here ends this helper, not
        // the calling test.
        ASSERT_TRUE(Settings::save(
            programFolder() + QStringLiteral("/config/Tarnwick.conf"),
            {{Settings::archiveDatabase, database}, {Settings::archiveEachDay, eachDay}}, &error))
            << error.toStdString();
    }
};

TEST_F(ArchiveWindowTest, EachFinishedDayGoesToTheArchive)
{
    PostgresCluster cluster;
    QString error;
    ASSERT_TRUE(cluster.start(QStringLiteral("archive"), &error)) << error.toStdString();
    // libpq takes the password from the environment, as a desk would.
    qputenv("PGPASSWORD", cluster.password().toUtf8());
    archiveTo(cluster.connection());
    SampleSite site(QDate(2026, 12, 12), 1);
    ASSERT_TRUE(site.listen());
    auto window = windowForDay(site.port(), site.firstDay(), QStringLiteral("9"));
    window->CommSend2_Click();
    // Read as soon as the click returns: the day database must be filled by then, while the
    // archive may still be behind.
    const QStringList stored = readRecords(dbPath(QStringLiteral("D-2026-12-12.mdb")));
    // With no names stored, the wait below would compare 0 with 0 and pass before anything was
    // archived.
    ASSERT_FALSE(stored.isEmpty());
    // Asks the server afresh at each call; output that is not a number counts as 0, so the wait
    // simply goes on.
    const auto archived = [&] {
        return cluster
            .psql(QStringLiteral("archive"),
                  QStringLiteral("SELECT count(*) FROM tarnwick_domains WHERE day = '2026-12-12'"))
            .toLongLong();
    };
    EXPECT_TRUE(waitUntil([&] { return archived() == stored.size(); }, 20000)) << archived();
    EXPECT_TRUE(prompts->texts(QStringLiteral("warning")).isEmpty());
    qunsetenv("PGPASSWORD");
}

TEST_F(ArchiveWindowTest, AnArchiveOutOfReachIsToldOnceAndNothingIsLost)
{
    QTemporaryDir nowhere;
    // libpq takes a host that begins with a slash as the folder of a Unix socket. This one is
    // empty, so the connection fails without any network, and the folder's path can be looked for
    // in the warning.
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
    EXPECT_TRUE(warnings.first().contains(nowhere.path())) << warnings.first().toStdString();
    EXPECT_EQ(readRecords(dbPath(QStringLiteral("D-2026-12-12.mdb"))).size(),
              sampleRecords(QStringLiteral("9"), site.firstDay()).size());
}

TEST_F(ArchiveWindowTest, TheFinderOpensTheArchiveBesideTheFolder)
{
    PostgresCluster cluster;
    QString error;
    ASSERT_TRUE(cluster.start(QStringLiteral("archive"), &error)) << error.toStdString();
    qputenv("PGPASSWORD", cluster.password().toUtf8());
    const QString a = dbPath(QStringLiteral("D-2026-12-11.mdb"));
    const QString b = dbPath(QStringLiteral("D-2026-12-12.mdb"));
    writeDayDatabase(a, {QStringLiteral("apple.com"), QStringLiteral("bank-one.net")},
                     QStringLiteral("2026-12-11"));
    // Names beyond ASCII come back from the archive as the listing sent them.
    writeDayDatabase(b,
                     {QStringLiteral("toka.com"), QStringLiteral("bankers.com"),
                      QStringLiteral("xn--pypal-4ve.com"),
                      QString::fromLatin1("m\xc3\xbcnchen.de")},
                     QStringLiteral("2026-12-12"));
    // The names a zone gained that day.
    const QString gained = dbPath(QStringLiteral("Z-2026-12-12-added.mdb"));
    writeDayDatabase(gained, {QStringLiteral("fresh.com"), QStringLiteral("paypa1.com")},
                     QStringLiteral("2026-12-12"));
    {
        // The block ends this archive object before the window comes to read the same database.
        PostgresArchive archive(cluster.connection());
        qint64 added = 0;
        ASSERT_TRUE(archive.open(&error)) << error.toStdString();
        ASSERT_TRUE(archive.archiveDay(a, &added, &error)) << error.toStdString();
        ASSERT_TRUE(archive.archiveDay(b, &added, &error)) << error.toStdString();
        ASSERT_TRUE(archive.archiveDay(gained, &added, &error)) << error.toStdString();
    }
    // From here on fresh.com and paypa1.com can come only from the archive.
    QFile::remove(gained);
    // The folder now holds other days than the archive.
    QFile::remove(a);
    archiveTo(cluster.connection());
    auto window = makeWindow(ScriptedServer::refusingPort());
    child<QAction>(*window, "m_find")->trigger();
    FinderWindow *finder = window->finder();
    // The spy's wait sees only signals that arrive while it runs, so the days have to be shown
    // from the event loop, not within setCurrentIndex.
    QSignalSpy daysShown(finder, &FinderWindow::archiveDaysShown);
    child<QComboBox>(*finder, "sourceBox")->setCurrentIndex(1);
    ASSERT_TRUE(daysShown.wait(20000));
    // Three files were archived but they carry two dates: the added names share 2026-12-12 with
    // the listing.
    EXPECT_EQ(child<QComboBox>(*finder, "daysFrom")->count(), 2);
    QSignalSpy shown(finder, &FinderWindow::resultsShown);
    child<QCheckBox>(*finder, "allDays")->setChecked(true);
    child<QPushButton>(*finder, "openButton")->click();
    // Two names of the first day and four of the second; the two added names stay out while the
    // query has no zone: term.
    ASSERT_TRUE(waitUntil([&] { return finder->model().rowCount() == 6; }, 20000));
    QLineEdit *line = child<QLineEdit>(*finder, "queryLine");
    shown.clear();
    line->setText(QStringLiteral("contains:bank"));
    // setText raises textChanged but not textEdited, so the signal of a user's typing is sent by
    // hand.
    Q_EMIT line->textEdited(line->text());
    ASSERT_TRUE(shown.wait(20000));
    // The first row's day is no longer in the folder, which shows that the search reads the
    // archive.
    ASSERT_EQ(finder->model().rowCount(), 2);
    EXPECT_EQ(finder->model().nameAt(0), QStringLiteral("bank-one.net"));
    EXPECT_EQ(finder->model().index(0, FinderModel::Day).data().toString(),
              QStringLiteral("2026-12-11"));
    EXPECT_EQ(finder->model().nameAt(1), QStringLiteral("bankers.com"));

    struct Case {
        const char *query; // UTF-8
        QString stored;
        const char *shown; // UTF-8
    };
    // A row keeps the stored name apart from the text in its cell. The punycode name is shown
    // decoded, with a warning sign before it and a Cyrillic letter in it. The other is stored with
    // one character for each UTF-8 byte, so its ü is two characters there, yet a query with a
    // single ü must find it.
    const Case cases[] = {
        {"script:mixed", QStringLiteral("xn--pypal-4ve.com"), "\xe2\x9a\xa0 p\xd0\xb0ypal.com"},
        {"contains:\xc3\xbc", QString::fromLatin1("m\xc3\xbcnchen.de"), "m\xc3\xbcnchen.de"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        shown.clear();
        line->setText(QString::fromUtf8(c.query));
        Q_EMIT line->textEdited(line->text());
        ASSERT_TRUE(shown.wait(20000));
        ASSERT_EQ(finder->model().rowCount(), 1);
        EXPECT_EQ(finder->model().nameAt(0), c.stored);
        EXPECT_EQ(finder->model().index(0, FinderModel::Name).data().toString(),
                  QString::fromUtf8(c.shown));
    }
    // A zone: term reads the archive's days of that kind, never the listing's.
    const struct {
        const char *query;
        QStringList names;
    } zoneCases[] = {
        {"zone:added", {QStringLiteral("fresh.com"), QStringLiteral("paypa1.com")}},
        {"zone:added starts:p", {QStringLiteral("paypa1.com")}},
        {"zone:removed", {}},
        {"starts:b", {QStringLiteral("bank-one.net"), QStringLiteral("bankers.com")}},
    };
    // The added day holds two names and starts:p leaves one. No removed day was archived, so that
    // query must still report its results, with no rows. The last query drops the zone: term and
    // must be back on the listing's days.
    for (const auto &c : zoneCases) {
        SCOPED_TRACE(c.query);
        shown.clear();
        line->setText(QString::fromLatin1(c.query));
        Q_EMIT line->textEdited(line->text());
        ASSERT_TRUE(shown.wait(20000));
        QStringList names;
        for (int row = 0; row < finder->model().rowCount(); ++row)
            names.append(finder->model().nameAt(row));
        EXPECT_EQ(names, c.names);
    }
    qunsetenv("PGPASSWORD");
}

} // namespace

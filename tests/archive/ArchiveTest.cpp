// The archive on a real PostgreSQL server: a throwaway cluster made with
// initdb and started with pg_ctl for these tests, password authentication
// on a socket of its own. tarnwick-harvest runs as a real process against
// it: archiving, archiving again, a kill in the middle, odd bytes, the
// server stopped, a wrong password, and the same queries on the archive and
// on the day databases.

#include "archive/PostgresArchive.h"
#include "headless/HeadlessCommand.h"
#include "query/NameQuery.h"
#include "rdap/Fate.h"
#include "rdap/StatusStore.h"
#include "settings/Settings.h"
#include "support/HarvestFixture.h"
#include "support/LocalRun.h"
#include "support/TestFiles.h"
#include "text/ConnectionText.h"

#include "PostgresCluster.h"

#include "SampleSite.h"
#include <QSet>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace
{

// What a finished run leaves behind. The output is kept as raw bytes, so that names outside ASCII
// can be compared byte for byte.
struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Gives each test an empty archive on one server shared by the whole suite, and a folder of its
// own. The helpers write day databases, run the harvester against the cluster as a separate
// process, and ask the server directly what the run left there.
class ArchiveTest : public ::testing::Test
{
protected:
    // Runs once, before the first test. A failure is only stored here and reported by each test's
    // SetUp, so that it shows as a failed test with the server's own words.
    static void SetUpTestSuite()
    {
        if (!PostgresCluster::available())
            return;
        cluster = new PostgresCluster;
        QString error;
        // Back to null after a failed start, because SetUp takes a cluster that is not null for a
        // running one.
        if (!cluster->start(QStringLiteral("archive"), &error)) {
            startError = error;
            delete cluster;
            cluster = nullptr;
        }
    }
    // The suite owns the cluster through a bare pointer, so it is deleted here; deleting null,
    // when nothing was started, does nothing.
    static void TearDownTestSuite()
    {
        delete cluster;
        cluster = nullptr;
    }
    void SetUp() override
    {
        // Asked before the cluster is checked: without PostgreSQL the cluster is null too, and the
        // tests must then be skipped, not failed.
        if (!PostgresCluster::available())
            GTEST_SKIP() << "PostgreSQL is not installed (scripts/setup installs it)";
        ASSERT_NE(cluster, nullptr) << startError.toStdString();
        ASSERT_TRUE(dir.isValid());
        // Each test starts from an empty archive.
        bool ok = false;
        // IF EXISTS lets this pass before the first test as well, when no table has been made yet.
        // The tables themselves go, not only their rows, so each test also sees them being made.
        cluster->psql(QStringLiteral("archive"),
                      QStringLiteral("DROP TABLE IF EXISTS tarnwick_domains, tarnwick_schema, "
                                     "tarnwick_fates, tarnwick_day_names, tarnwick_zone_added, "
                                     "tarnwick_zone_removed"),
                      &ok);
        ASSERT_TRUE(ok);
    }

    // Writes a day database into the test's folder and returns its path. The path depends on the
    // day alone, so a test that needs two databases of one day must put the second elsewhere.
    QString day(const QString &text, const QStringList &names)
    {
        const QString path = dir.filePath(QStringLiteral("D-%1.mdb").arg(text));
        writeDayDatabase(path, names, text);
        return path;
    }

    // Runs the harvester to its end and returns what it left. A null password stands for the
    // cluster's own; a test gives another one to see it refused. The password goes by the
    // environment, so it is not on the command line.
    Outcome harvest(const QStringList &arguments, const QString &password = QString())
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSWORD"),
                           password.isNull() ? cluster->password() : password);
        // Points the settings lookup into the test's folder, away from the configuration of
        // whoever runs the tests.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           dir.filePath(QStringLiteral("config")));
        program.setProcessEnvironment(environment);
        // Only starts the program. The wait below allows five minutes, and a program still running
        // then fails the expectation but does not end the test.
        program.start(QStringLiteral(TARNWICK_HARVEST_PROGRAM), arguments);
        // The test's own servers answer meanwhile.
        EXPECT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 300000));
        return {program.exitCode(), program.readAllStandardOutput(),
                program.readAllStandardError()};
    }

    // Archives day databases as the cluster's own role, the owner of the tables it makes.
    Outcome archive(const QStringList &files)
    {
        return harvest(
            QStringList{QStringLiteral("archive"), QStringLiteral("--db"), cluster->connection()} +
            files);
    }

    // Exports the archive's days, both ends included; one day is given as from and to alike. The
    // further arguments follow at the end.
    Outcome exportArchive(const QString &from, const QString &to, const QStringList &more = {})
    {
        return harvest(QStringList{QStringLiteral("export"), QStringLiteral("--db"),
                                   cluster->connection(), QStringLiteral("--from"), from,
                                   QStringLiteral("--to"), to} +
                       more);
    }

    // watch over the archive's days from..to with the term paypal.
    Outcome watchArchive(const QString &from, const QString &to, const QStringList &more = {})
    {
        const QString terms = dir.filePath(QStringLiteral("terms.txt"));
        QFile file(terms);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("paypal\n");
        // Closed before the program starts, so that the buffered line is in the file when the
        // other process reads it.
        file.close();
        return harvest(QStringList{QStringLiteral("watch"), QStringLiteral("--db"),
                                   cluster->connection(), QStringLiteral("--from"), from,
                                   QStringLiteral("--to"), to, QStringLiteral("--terms"), terms} +
                       more);
    }

    // Counts the archived names that meet a condition, which is pasted into the SQL as it stands.
    // Without one it counts the whole table.
    qint64 rows(const QString &condition = QStringLiteral("TRUE"))
    {
        return cluster
            ->psql(QStringLiteral("archive"),
                   QStringLiteral("SELECT count(*) FROM tarnwick_domains WHERE ") + condition)
            .toLongLong();
    }

    // Static, because making and starting a cluster for each test would be slow; tests that stop
    // it must start it again for those that follow.
    static inline PostgresCluster *cluster = nullptr;
    // Why the cluster did not start, kept from SetUpTestSuite for the message in SetUp.
    static inline QString startError;
    QTemporaryDir dir;
};

// Makes names out of common syllables, so that queries such as contains:bank find many of them.
// The same seed gives the same list on each run. Repeats are to be expected, a single syllable
// being a possible label, so callers count distinct names.
QStringList generatedNames(int count, quint32 seed)
{
    static const char *const syllables[] = {"an",  "ber", "co",   "da",   "el",   "fin",
                                            "go",  "har", "in",   "jo",   "ka",   "shop",
                                            "web", "sun", "bank", "tech", "flow", "er"};
    static const char *const tlds[] = {"com", "net", "org", "co.uk", "com.cn", "biz"};
    // Each draw depends on the ones before it, so adding or moving a call to random below changes
    // the names of every seed in use.
    QRandomGenerator random(seed);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        QString label;
        // One to three syllables, as bounded(3) gives 0, 1 or 2.
        for (int p = 0, parts = 1 + random.bounded(3); p < parts; ++p)
            label += QLatin1String(syllables[random.bounded(18)]);
        if (random.bounded(5) == 0)
            label += QString::number(random.bounded(100));
        // The place is drawn from 0 to size - 1, so a hyphen may stand first but is never added at
        // the end.
        if (random.bounded(7) == 0)
            label.insert(random.bounded(static_cast<int>(label.size())), QLatin1Char('-'));
        names.append(label + QLatin1Char('.') + QLatin1String(tlds[random.bounded(6)]));
    }
    return names;
}

// Names the archive must carry byte for byte.
const QStringList kOddNames = {
    QStringLiteral("quote's.com"),     QStringLiteral("back\\slash.net"),
    QStringLiteral("tab\there.org"),   QStringLiteral("comma,name.com"),
    QString::fromLatin1("caf\xe9.fr"), QString::fromLatin1("\xc9LAN.com"),
    QStringLiteral("line\nbreak.com"), QStringLiteral("per%cent_und.com"),
    QStringLiteral("\"quoted\".net"),  QString::fromLatin1("\xff\xfe.biz"),
};

// Carries a big day through the archive and back: every distinct name is stored once, in its
// month's partition, and the exports equal those made straight from the day database.
TEST_F(ArchiveTest, ADayOf100000NamesComesBackAsItWent)
{
    QStringList names = generatedNames(100000, 1) + kOddNames;
    const QString path = day(QStringLiteral("2026-12-12"), names);
    const Outcome archived = archive({path});
    ASSERT_EQ(archived.status, 0) << archived.err.toStdString();
    EXPECT_TRUE(archived.err.contains("names added")) << archived.err.toStdString();
    // Only now, after the database was written with its repeats: the archive keeps a name once a
    // day, so it is the distinct names that must be found there.
    names.removeDuplicates();
    EXPECT_EQ(rows(), names.size());
    EXPECT_EQ(cluster->psql(QStringLiteral("archive"),
                            QStringLiteral("SELECT max(version) FROM tarnwick_schema")),
              QStringLiteral("2"));
    // The names lie in their month's partition.
    EXPECT_EQ(cluster->psql(QStringLiteral("archive"),
                            QStringLiteral("SELECT count(*) FROM tarnwick_domains_2026_12")),
              QString::number(names.size()));

    // The same bytes as the day database gives, in every format.
    for (const char *format : {"csv", "jsonl", "txt"}) {
        // Names the format in the message when an expectation in this round fails.
        SCOPED_TRACE(format);
        // With --unique on both sides, since the day database still holds the repeated names and
        // the archive does not.
        const Outcome fromArchive = exportArchive(
            QStringLiteral("2026-12-12"), QStringLiteral("2026-12-12"),
            {QStringLiteral("--format"), QString::fromLatin1(format), QStringLiteral("--unique")});
        ASSERT_EQ(fromArchive.status, 0) << fromArchive.err.toStdString();
        const Outcome fromDay =
            harvest({QStringLiteral("export"), QStringLiteral("--format"),
                     QString::fromLatin1(format), QStringLiteral("--unique"), path});
        ASSERT_EQ(fromDay.status, 0);
        // Sizes first, then a plain true or false: comparing the outputs with EXPECT_EQ would
        // print a hundred thousand names on a mismatch.
        EXPECT_EQ(fromArchive.out.size(), fromDay.out.size());
        EXPECT_TRUE(fromArchive.out == fromDay.out);
    }
    // The tld column holds the whole public suffix, so a name under co.uk is found by 'co.uk', not
    // by 'uk'.
    EXPECT_EQ(rows(QStringLiteral("tld = 'co.uk'")),
              names.filter(QRegularExpression(QStringLiteral("\\.co\\.uk$"))).size());
    // The odd name with the capital \xc9 is stored with a lower-case label. Its length is counted
    // in characters: four, though the label takes five bytes in UTF-8.
    EXPECT_EQ(rows(QStringLiteral("label = '\u00e9lan' AND label_length = 4")), 1);
}

// An archive of the first version, one plain table: its owner's first use
// moves the names into the table partitioned by month, in one transaction.
// A move that fails midway leaves every name where it was, and the next use
// moves them; whoever could read before reads after.
TEST_F(ArchiveTest, AnArchiveOfTheFirstVersionIsMovedIntoMonthsByItsOwnerAndNothingIsLost)
{
    bool ok = false;
    // Builds the old archive by hand. The days run over i % 45, so 3000 names fall on the 45 days
    // from 2026-11-01 to 2026-12-15, on both sides of a month's end. The role gets the cluster's
    // password, so that harvest can log in as it.
    cluster->psql(
        QStringLiteral("archive"),
        QStringLiteral(
            "CREATE EXTENSION IF NOT EXISTS pg_trgm;"
            "CREATE TABLE tarnwick_schema (version integer NOT NULL,"
            " updated_at timestamptz NOT NULL DEFAULT now());"
            "INSERT INTO tarnwick_schema (version) VALUES (1);"
            "CREATE TABLE tarnwick_domains (day date NOT NULL, name text NOT NULL,"
            " position bigint NOT NULL, tld_length smallint NOT NULL, label text NOT NULL,"
            " tld text GENERATED ALWAYS AS (lower(right(name, tld_length))) STORED,"
            " label_length integer GENERATED ALWAYS AS (char_length(label)) STORED,"
            " archived_at timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (day, name));"
            "CREATE INDEX tarnwick_domains_label_trgm ON tarnwick_domains"
            " USING gin (label gin_trgm_ops);"
            "INSERT INTO tarnwick_domains (day, name, position, tld_length, label)"
            " SELECT DATE '2026-11-01' + (i % 45), 'name' || i || '.com', i, 3, 'name' || i"
            " FROM generate_series(1, 3000) i;"
            "DROP ROLE IF EXISTS old_reader; CREATE ROLE old_reader LOGIN PASSWORD '%1';"
            "GRANT SELECT ON tarnwick_domains, tarnwick_schema TO old_reader;"
            // What stands in the way of the move: a table of the name it needs.
            "CREATE TABLE tarnwick_domains_default (x int);")
            .arg(cluster->password()),
        &ok);
    ASSERT_TRUE(ok);
    // A fingerprint of the table: the number of rows and a hash over them. The ORDER BY inside the
    // aggregate matters, since a move may change the order in which the rows lie.
    const auto names = [&] {
        return cluster->psql(QStringLiteral("archive"),
                             QStringLiteral("SELECT count(*) || ' ' || md5(string_agg(day || name"
                                            " || position || tld || label_length, ',' ORDER BY"
                                            " day, name)) FROM tarnwick_domains"));
    };
    const QString before = names();
    // Guards the later comparisons: a fingerprint of an empty table would also equal itself.
    ASSERT_TRUE(before.startsWith(QStringLiteral("3000 ")));
    const auto count = [&](const QString &condition) {
        return cluster->psql(QStringLiteral("archive"),
                             QStringLiteral("SELECT count(*) FROM tarnwick_domains WHERE ") +
                                 condition);
    };
    // Both counts are taken while the table is still the old one, so that they can be held against
    // the partition and the reader's export later.
    const QString november = count(QStringLiteral("day < '2026-12-01'"));
    const QString firstHalf = count(QStringLiteral("day BETWEEN '2026-12-01' AND '2026-12-15'"));

    // An export is enough to set off the move, because it runs as the owner. It fails here on the
    // table that already has the name the move needs.
    const Outcome failed =
        exportArchive(QStringLiteral("2026-11-01"), QStringLiteral("2026-12-31"));
    EXPECT_NE(failed.status, 0);
    EXPECT_TRUE(failed.err.contains("tarnwick_domains_default")) << failed.err.toStdString();
    EXPECT_EQ(names(), before);
    // relkind is 'r' for a plain table and 'p' for a partitioned one, so the failed move left the
    // old kind in place.
    EXPECT_EQ(cluster->psql(QStringLiteral("archive"),
                            QStringLiteral("SELECT relkind FROM pg_class WHERE oid ="
                                           " 'tarnwick_domains'::regclass")),
              QStringLiteral("r"));

    // With the obstacle gone, the next use has to do the move without any other help.
    cluster->psql(QStringLiteral("archive"), QStringLiteral("DROP TABLE tarnwick_domains_default"),
                  &ok);
    ASSERT_TRUE(ok);
    const Outcome moved = exportArchive(QStringLiteral("2026-11-01"), QStringLiteral("2026-12-31"));
    ASSERT_EQ(moved.status, 0) << moved.err.toStdString();
    EXPECT_EQ(moved.out.count('\n'), 3001); // the header and every name
    EXPECT_EQ(names(), before);
    // Now partitioned, and the schema's version has gone from 1 to 2 along with it.
    EXPECT_EQ(
        cluster->psql(QStringLiteral("archive"),
                      QStringLiteral("SELECT relkind::text || ' ' || (SELECT max(version) FROM"
                                     " tarnwick_schema) FROM pg_class WHERE oid ="
                                     " 'tarnwick_domains'::regclass")),
        QStringLiteral("p 2"));
    EXPECT_EQ(cluster->psql(QStringLiteral("archive"),
                            QStringLiteral("SELECT count(*) FROM tarnwick_domains_2026_11")),
              november);
    // The owner's first use counted each day's names once.
    const QString counted = QStringLiteral(
        "SELECT count(*) || ' ' || sum(names) || ' ' || bool_and(names = (SELECT count(*) FROM"
        " tarnwick_domains d WHERE d.day = c.day)) FROM tarnwick_day_names c");
    // 45 days, 3000 names in their sum, and true because each day's stored count equals a fresh
    // count of that day.
    EXPECT_EQ(cluster->psql(QStringLiteral("archive"), counted), QStringLiteral("45 3000 true"));

    // The reader let in to the old table reads the new one.
    QString asReader = cluster->connection();
    // Only the user changes; server, port and database stay as they are.
    asReader.replace(QStringLiteral("user=tarnwick"), QStringLiteral("user=old_reader"));
    const Outcome read = harvest({QStringLiteral("export"), QStringLiteral("--db"), asReader,
                                  QStringLiteral("--from"), QStringLiteral("2026-12-01"),
                                  QStringLiteral("--to"), QStringLiteral("2026-12-15")});
    EXPECT_EQ(read.status, 0) << read.err.toStdString();
    // One line for the header and one for each name of the first half of December, as counted
    // before the move.
    EXPECT_EQ(read.out.count('\n'), 1 + firstHalf.toInt());
    // A day archived now goes into its month.
    const Outcome added = archive({day(QStringLiteral("2026-12-20"), {QStringLiteral("new.com")})});
    EXPECT_EQ(added.status, 0) << added.err.toStdString();
    EXPECT_EQ(rows(QStringLiteral("name = 'new.com'")), 1);
    // One day and one name more than before, with each day's count still right.
    EXPECT_EQ(cluster->psql(QStringLiteral("archive"), counted), QStringLiteral("46 3001 true"));
    // The reader let in to the names may read their counts.
    cluster->psql(QStringLiteral("archive"),
                  QStringLiteral("SET ROLE old_reader; SELECT count(*) FROM tarnwick_day_names"),
                  &ok);
    EXPECT_TRUE(ok);
    cluster->psql(QStringLiteral("archive"), QStringLiteral("DROP TABLE tarnwick_domains;"
                                                            "DROP ROLE old_reader"));
}

// Each day's count of names and of changes follows its names however they
// come and go, so that a day whose count is as it was holds what it held.
TEST_F(ArchiveTest, EachDaysCountFollowsItsNamesAsTheyComeAndGo)
{
    // Lists each day as "day names changes" in the order of the days, so that one comparison
    // covers all of them.
    const auto counts = [&] {
        return cluster->psql(
            QStringLiteral("archive"),
            QStringLiteral("SELECT string_agg(day || ' ' || names || ' ' ||"
                           " changes, ', ' ORDER BY day) FROM tarnwick_day_names"));
    };
    const QString first = day(QStringLiteral("2026-12-11"), generatedNames(300, 5));
    const QString second =
        day(QStringLiteral("2026-12-12"), {QStringLiteral("a.com"), QStringLiteral("b.com")});
    ASSERT_EQ(archive({first, second}).status, 0);
    // Asked of the table instead of taken as 300, because generated names may repeat.
    const qint64 firstNames = rows(QStringLiteral("day = '2026-12-11'"));
    const QString firstCount = QStringLiteral("2026-12-11 %1 1").arg(firstNames);
    const auto with = [&](const char *rest) { return QString(firstCount + QLatin1String(rest)); };
    // Each day came in by one archiving that added names, hence one change each.
    EXPECT_EQ(counts(), with(", 2026-12-12 2 1"));
    // Again: nothing added, nothing changed.
    ASSERT_EQ(archive({first, second}).status, 0);
    EXPECT_EQ(counts(), with(", 2026-12-12 2 1"));
    // The day harvested further: one name more, one change more.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("later")));
    // In a folder of its own, because day() would write over the first database of the same date.
    const QString grown = dir.filePath(QStringLiteral("later/D-2026-12-12.mdb"));
    writeDayDatabase(grown,
                     {QStringLiteral("a.com"), QStringLiteral("b.com"), QStringLiteral("c.com")},
                     QStringLiteral("2026-12-12"));
    ASSERT_EQ(archive({grown}).status, 0);
    // a.com and b.com were there already; c.com brings the names from 2 to 3 and the changes from
    // 1 to 2.
    EXPECT_EQ(counts(), with(", 2026-12-12 3 2"));
    // A name taken out by hand and another put in: the same count, not the
    // same stamp.
    bool ok = false;
    // Goes past the program, straight to the table, so the counts must be kept by the database
    // itself.
    cluster->psql(QStringLiteral("archive"),
                  QStringLiteral("DELETE FROM tarnwick_domains WHERE name = 'b.com';"
                                 "INSERT INTO tarnwick_domains (day, name, position, tld_length,"
                                 " label) VALUES ('2026-12-12', 'd.com', 9, 3, 'd')"),
                  &ok);
    ASSERT_TRUE(ok);
    // One name out and one in leaves 3 names, while the two statements take the changes from 2 to
    // 4.
    EXPECT_EQ(counts(), with(", 2026-12-12 3 4"));
    cluster->psql(QStringLiteral("archive"), QStringLiteral("TRUNCATE tarnwick_domains"), &ok);
    ASSERT_TRUE(ok);
    // Emptied days keep their rows with 0 names, and the change count goes on, from 1 to 2 and
    // from 4 to 5, so an emptied day is not taken for an untouched one.
    EXPECT_EQ(counts(), QStringLiteral("2026-12-11 0 2, 2026-12-12 0 5"));
}

// A name the server's text cannot hold (a NUL byte) is left out and named;
// the day's other names are archived, so a daily archive does not fail on
// that day for ever.
TEST_F(ArchiveTest, ANameWithANulByteIsLeftOutAndNamedAndTheRestOfItsDayArchived)
{
    QStringList names = generatedNames(1000, 4);
    // The length is given because the text would otherwise end at the NUL: three letters, the NUL
    // and eight more characters make 12.
    names.insert(500, QString::fromLatin1("nul\0byte.com", 12));
    const QString path = day(QStringLiteral("2026-12-12"), names);
    const Outcome archived = archive({path});
    // A name left out is a notice, not a failure, so the status stays 0.
    EXPECT_EQ(archived.status, 0) << archived.err.toStdString();
    EXPECT_TRUE(archived.err.contains("1 name left out, holding a NUL byte"))
        << archived.err.toStdString();
    // The message shows the NUL as \x00, so the name can be read whole on a terminal.
    EXPECT_TRUE(archived.err.contains("nul\\x00byte.com")) << archived.err.toStdString();
    QSet<QString> distinct(names.begin(), names.end());
    // The set holds the NUL name too, and it is the one name that is missing from the table.
    EXPECT_EQ(rows(), distinct.size() - 1);
}

// Downloads read on along (day, position), text terms a day's A-label
// names along a partial index: an archive made before those indexes is
// given them by its owner's next use.
TEST_F(ArchiveTest, AnArchiveWithoutTheReadingIndexesIsGivenThemByItsOwner)
{
    const QString path = day(QStringLiteral("2026-12-12"), generatedNames(2000, 5));
    ASSERT_EQ(archive({path}).status, 0);
    // to_regclass gives NULL for a relation that does not exist, where a cast to regclass would
    // fail, so this answers t or f in both states.
    const QString lookUp =
        QStringLiteral("SELECT to_regclass('tarnwick_domains_day_position') IS NOT NULL AND "
                       "to_regclass('tarnwick_domains_idn') IS NOT NULL");
    EXPECT_EQ(cluster->psql(QStringLiteral("archive"), lookUp), QStringLiteral("t"));
    bool ok = false;
    // Puts the archive back into the state of one made before these indexes.
    cluster->psql(QStringLiteral("archive"),
                  QStringLiteral("DROP INDEX tarnwick_domains_day_position, tarnwick_domains_idn"),
                  &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(cluster->psql(QStringLiteral("archive"), lookUp), QStringLiteral("f"));
    // The day is in the archive already and brings no new name; the owner's use by itself is what
    // restores the indexes.
    ASSERT_EQ(archive({path}).status, 0);
    EXPECT_EQ(cluster->psql(QStringLiteral("archive"), lookUp), QStringLiteral("t"));
}

// Archives one day twice and checks that the second time neither adds a row nor rewrites one.
TEST_F(ArchiveTest, ArchivingADayAgainAddsNothing)
{
    const QString path = day(QStringLiteral("2026-12-12"), generatedNames(5000, 2));
    ASSERT_EQ(archive({path}).status, 0);
    const qint64 before = rows();
    // The newest time stamp in the table. A row written again with a fresh stamp would move it,
    // even if the number of rows stayed the same.
    const QString archivedAt = cluster->psql(
        QStringLiteral("archive"), QStringLiteral("SELECT max(archived_at) FROM tarnwick_domains"));
    const Outcome again = archive({path});
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("0 names added")) << again.err.toStdString();
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(cluster->psql(QStringLiteral("archive"),
                            QStringLiteral("SELECT max(archived_at) FROM tarnwick_domains")),
              archivedAt);
}

// Killed, or stopped by a signal, while a big day's names are on their way:
// the day before is in whole, the big day not at all, no statement of ours
// goes on at the server, and a rerun completes it.
TEST_F(ArchiveTest, AKillOrAStopInTheMiddleLeavesTheDayAbsentAndARerunCompletesIt)
{
    // So many names that the copy lasts long enough to be seen and interrupted.
    const QStringList names = generatedNames(600000, 3);
    QStringList smallNames = generatedNames(1000, 4);
    const QString small = day(QStringLiteral("2026-12-11"), smallNames);
    smallNames.removeDuplicates();
    const QString big = day(QStringLiteral("2026-12-12"), names);
    // A copy without repeats for the count at the end; the database itself was written with the
    // repeats.
    QStringList distinct = names;
    distinct.removeDuplicates();
    // SIGKILL ends the program with no chance to tidy up, SIGTERM lets it end by itself. The
    // archive must look the same after both.
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        bool dropped = false;
        // SetUp emptied the archive for the first signal only. Without this the second round would
        // find the big day already there from the first round's rerun.
        cluster->psql(QStringLiteral("archive"),
                      QStringLiteral("DROP TABLE IF EXISTS tarnwick_domains, tarnwick_schema, "
                                     "tarnwick_fates"),
                      &dropped);
        ASSERT_TRUE(dropped);
        // Not run by harvest(), which returns only when the program has ended; here its process id
        // is needed while it works.
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSWORD"), cluster->password());
        program.setProcessEnvironment(environment);
        program.start(
            QStringLiteral(TARNWICK_HARVEST_PROGRAM),
            {QStringLiteral("archive"), QStringLiteral("--db"), cluster->connection(), small, big});
        ASSERT_TRUE(program.waitForStarted());
        bool copying = false;
        QElapsedTimer waited;
        waited.start();
        // Polls until the right moment is seen, the program ends or a minute has passed. An answer
        // other than 1, whatever its cause, means not yet.
        while (!copying && waited.elapsed() < 60000 && program.state() == QProcess::Running) {
            // Another session sees only committed rows. So once a name of the 11th is visible, the
            // first day is in whole, and a copy running now belongs to the big day.
            copying = cluster->psql(QStringLiteral("archive"),
                                    QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE "
                                                   "query LIKE 'COPY tarnwick_load%' AND "
                                                   "EXISTS (SELECT 1 FROM tarnwick_domains WHERE "
                                                   "day = '2026-12-11')")) == QStringLiteral("1");
        }
        // Without this a signal that came too late, or to a program already ended, would test
        // nothing.
        ASSERT_TRUE(copying) << "the copy was never seen";
        ::kill(static_cast<pid_t>(program.processId()), signal);
        program.waitForFinished();
        // A program killed with SIGKILL cannot choose its exit code or write a last line, so this
        // is asked of the other signal alone.
        if (signal != SIGKILL) {
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            // 128 plus the signal's number, as shells report it: 143 for SIGTERM, which is 15.
            EXPECT_EQ(program.exitCode(), 128 + signal);
            EXPECT_TRUE(program.readAllStandardError().contains("stopped by a signal"));
        }
        // The server may need a moment to notice that its client is gone, so it gets up to five
        // seconds. The poll leaves out its own session, since its text contains tarnwick_load as
        // well.
        EXPECT_TRUE(waitUntil(
            [&] {
                return cluster->psql(QStringLiteral("archive"),
                                     QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE "
                                                    "query LIKE '%tarnwick_load%' AND state = "
                                                    "'active' AND pid <> pg_backend_pid()")) ==
                       QStringLiteral("0");
            },
            5000));
        EXPECT_EQ(rows(QStringLiteral("day = '2026-12-11'")), smallNames.size()); // whole
        // Not a part of the day: the interrupted load must leave no committed row behind.
        EXPECT_EQ(rows(QStringLiteral("day = '2026-12-12'")), 0);

        // The same command again, both days; the first is already there and the second starts from
        // nothing.
        const Outcome rerun = archive({small, big});
        ASSERT_EQ(rerun.status, 0) << rerun.err.toStdString();
        EXPECT_EQ(rows(QStringLiteral("day = '2026-12-12'")), distinct.size());
    }
}

// The roles of a team's archive: the owner makes the tables; a loader with
// INSERT adds days to tables that exist; a reader with SELECT reads and
// makes nothing. A refused privilege is named.
TEST_F(ArchiveTest, OwnerLoaderAndReaderRolesEachDoTheirPartAndARefusalNamesThePrivilege)
{
    bool ok = false;
    // Default privileges reach only tables made later by the role tarnwick. SetUp has dropped the
    // tables, so the grants take hold when the owner archives the first day. All roles share the
    // cluster's password, which harvest passes on.
    cluster->psql(QStringLiteral("archive"),
                  QStringLiteral("DROP ROLE IF EXISTS loader; DROP ROLE IF EXISTS reader;"
                                 "DROP ROLE IF EXISTS nobody;"
                                 "CREATE ROLE loader LOGIN PASSWORD '%1';"
                                 "CREATE ROLE reader LOGIN PASSWORD '%1';"
                                 "CREATE ROLE nobody LOGIN PASSWORD '%1';"
                                 "GRANT CONNECT ON DATABASE archive TO loader, reader, nobody;"
                                 "ALTER DEFAULT PRIVILEGES FOR ROLE tarnwick IN SCHEMA public "
                                 "GRANT SELECT ON TABLES TO reader, loader;"
                                 "ALTER DEFAULT PRIVILEGES FOR ROLE tarnwick IN SCHEMA public "
                                 "GRANT INSERT ON TABLES TO loader;")
                      .arg(cluster->password()),
                  &ok);
    ASSERT_TRUE(ok);
    // The cluster's connection with another user; the string is copied first because replace works
    // in place.
    const auto as = [&](const QString &role) {
        QString connection = cluster->connection();
        return connection.replace(QStringLiteral("user=tarnwick"), QStringLiteral("user=") + role);
    };
    const auto exportAs = [&](const QString &role) {
        return harvest({QStringLiteral("export"), QStringLiteral("--db"), as(role),
                        QStringLiteral("--from"), QStringLiteral("2026-12-01"),
                        QStringLiteral("--to"), QStringLiteral("2026-12-31")});
    };
    const QString first = day(QStringLiteral("2026-12-11"), {QStringLiteral("one.com")});
    const QString second = day(QStringLiteral("2026-12-12"), {QStringLiteral("two.com")});

    // Before anything is archived: a reader finds an empty archive, a loader
    // cannot make the tables and says so.
    const Outcome empty = exportAs(QStringLiteral("reader"));
    EXPECT_EQ(empty.status, 0) << empty.err.toStdString();
    // The header alone: a reader who finds no tables gets an empty export and no error.
    EXPECT_EQ(empty.out, QByteArray("name,day\r\n"));
    const Outcome noTables = harvest(
        {QStringLiteral("archive"), QStringLiteral("--db"), as(QStringLiteral("loader")), first});
    // The default privileges let the loader add rows, not make tables, so on an empty schema it
    // must stop.
    EXPECT_EQ(noTables.status, 1);
    EXPECT_TRUE(noTables.err.contains("this role lacks CREATE on the schema"))
        << noTables.err.toStdString();

    // The owner makes them with the first day; the loader adds the second.
    ASSERT_EQ(archive({first}).status, 0);
    const Outcome loaded = harvest(
        {QStringLiteral("archive"), QStringLiteral("--db"), as(QStringLiteral("loader")), second});
    EXPECT_EQ(loaded.status, 0) << loaded.err.toStdString();
    // Counted by the owner: one name from each of the two days.
    EXPECT_EQ(rows(), 2);

    const Outcome read = exportAs(QStringLiteral("reader"));
    EXPECT_EQ(read.status, 0) << read.err.toStdString();
    EXPECT_EQ(read.out, QByteArray("name,day\r\none.com,2026-12-11\r\ntwo.com,2026-12-12\r\n"));

    // One command that must be refused: the role, the command without its connection, the exit
    // status and the words that name the missing privilege.
    struct Refusal {
        const char *role;
        QStringList arguments;
        int status;
        const char *named;
    };
    // The reader can read the schema's version and fails at the INSERT; nobody fails at reading
    // the version. A refused archive ends with status 1, a refused export with 2.
    const Refusal refusals[] = {
        {"reader",
         {QStringLiteral("archive"), second},
         1,
         "this role lacks INSERT on tarnwick_domains"},
        {"nobody",
         {QStringLiteral("archive"), second},
         1,
         "this role lacks SELECT on tarnwick_schema"},
        {"nobody",
         {QStringLiteral("export"), QStringLiteral("--from"), QStringLiteral("2026-12-11"),
          QStringLiteral("--to"), QStringLiteral("2026-12-12")},
         2,
         "this role lacks SELECT on tarnwick_schema"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.role);
        QStringList arguments = r.arguments;
        // The connection goes in right behind the command's name: "archive FILE" becomes "archive
        // --db CONNECTION FILE".
        arguments.insert(1, QStringLiteral("--db"));
        arguments.insert(2, as(QString::fromLatin1(r.role)));
        const Outcome refused = harvest(arguments);
        EXPECT_EQ(refused.status, r.status) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(r.named)) << refused.err.toStdString();
        // The server's own words must stand beside the program's explanation.
        EXPECT_TRUE(refused.err.contains("permission denied")) << refused.err.toStdString();
    }
    // The refused commands added nothing to the two names from before.
    EXPECT_EQ(rows(), 2);
}

// Takes the server away under an archive and under an export; both must end with status 3 and say
// which server they meant.
TEST_F(ArchiveTest, AStoppedServerIsNamedAndEndsWithStatus3)
{
    const QString path = day(QStringLiteral("2026-12-12"), {QStringLiteral("a.com")});
    ASSERT_TRUE(cluster->stop());
    const Outcome stopped = archive({path});
    QString error;
    // Started again before the outcome is judged, because the cluster is shared and the tests
    // after this one need it.
    ASSERT_TRUE(cluster->restart(&error)) << error.toStdString();
    EXPECT_EQ(stopped.status, 3);
    // The message names the place by port and database, as in ":5432/archive" for a server on port
    // 5432.
    EXPECT_TRUE(stopped.err.contains(QStringLiteral(":%1/archive").arg(cluster->port()).toUtf8()))
        << stopped.err.toStdString();
    EXPECT_TRUE(QFile::exists(path));
    // Reading fails the same way.
    ASSERT_TRUE(cluster->stop());
    const Outcome reading =
        exportArchive(QStringLiteral("2026-12-12"), QStringLiteral("2026-12-12"));
    ASSERT_TRUE(cluster->restart(&error)) << error.toStdString();
    EXPECT_EQ(reading.status, 3);
    // Not even the header is written, so nobody can take the output for an empty archive.
    EXPECT_TRUE(reading.out.isEmpty());
}

// Gives a wrong password by the environment and inside a URI, then puts the same URI through the
// settings. It must not turn up in any message or listing.
TEST_F(ArchiveTest, AWrongPasswordIsRefusedAndNeverShown)
{
    const QString path = day(QStringLiteral("2026-12-12"), {QStringLiteral("a.com")});
    const Outcome fromEnvironment =
        harvest({QStringLiteral("archive"), QStringLiteral("--db"), cluster->connection(), path},
                QStringLiteral("Wrong-Pass-123"));
    EXPECT_EQ(fromEnvironment.status, 3);
    EXPECT_TRUE(fromEnvironment.err.contains("password authentication failed"))
        << fromEnvironment.err.toStdString();
    EXPECT_FALSE(fromEnvironment.err.contains("Wrong-Pass-123"));

    // The host between @ and / is left out and given as a parameter instead, which is how a URI
    // names the folder of a Unix socket.
    const QString uri =
        QStringLiteral("postgresql://tarnwick:Wrong-Pass-456@/archive?host=%1&port=%2")
            .arg(cluster->socketFolder())
            .arg(cluster->port());
    const Outcome fromUri =
        harvest({QStringLiteral("archive"), QStringLiteral("--db"), uri, path}, QStringLiteral(""));
    EXPECT_EQ(fromUri.status, 3);
    EXPECT_FALSE(fromUri.err.contains("Wrong-Pass-456")) << fromUri.err.toStdString();
    EXPECT_EQ(rows(), 0);

    // The settings file never keeps a password, and shows none.
    const QString settings = dir.filePath(QStringLiteral("tarnwick.conf"));
    QString error;
    // Saving is refused as a whole, and the message points to ~/.pgpass as the place for the
    // password without repeating it.
    EXPECT_FALSE(Settings::save(settings, {{Settings::archiveDatabase, uri}}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("~/.pgpass"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("Wrong-Pass-456")));
    // Written by hand, past Settings::save, as a user's editor could do it; showing the settings
    // must mask what saving would have refused.
    ASSERT_TRUE(writeTestFile(settings, "[Archive]\nDatabase=\"" + uri.toUtf8() + "\"\n"));
    const Outcome shown =
        harvest({QStringLiteral("settings"), QStringLiteral("--settings"), settings});
    EXPECT_FALSE(shown.out.contains("Wrong-Pass-456"));
    EXPECT_FALSE(shown.err.contains("Wrong-Pass-456"));
    EXPECT_EQ(maskedConnection(uri).count(QStringLiteral("***")), 1);
    // The quoted value holds a space and an escaped quote. Masking that ended at either of them
    // would leave the rest of the password in the text.
    EXPECT_EQ(maskedConnection(QStringLiteral("host=x password='a b\\'c' user=u")),
              QStringLiteral("host=x password=*** user=u"));
}

// Archives two days and runs each query twice, once on the server and once on the day databases.
// The two are evaluated in different places and must keep the same names in the same order.
TEST_F(ArchiveTest, TheSameQueryKeepsTheSameNamesOnTheArchiveAndTheDayDatabases)
{
    QStringList first = generatedNames(20000, 5) + kOddNames;
    first.append(QStringLiteral("sunflower.com"));
    first.append(QStringLiteral("bankers.net"));
    // Names as people read them: an A-label, and UTF-8 bytes as sent.
    first.append(QStringLiteral("xn--mnchen-3ya.de"));
    // fromLatin1 makes one character of each byte, so the name is stored as the two UTF-8 bytes of
    // its ü and not as the letter.
    first.append(QString::fromLatin1("m\xc3\xbcnchen-shop.de"));
    first.append(QStringLiteral("xn--pypal-4ve.com"));
    // Another seed, so the two days differ, though they may share some names.
    const QStringList second = generatedNames(20000, 6);
    const QString a = day(QStringLiteral("2026-12-11"), first);
    const QString b = day(QStringLiteral("2026-12-12"), second);
    ASSERT_EQ(archive({a, b}).status, 0);
    const char *queries[] = {
        "tld:com,co.uk len:4..8",
        "letters -contains:an",
        "contains:bank",
        "starts:sun ends:er",
        "digits",
        "nodigits nohyphens len:..5",
        "pattern:CVCV",
        "-pattern:CVC tld:net",
        "re:^(bank|shop)[a-z]*[0-9]+\\.",
        "re:\\bco",
        "-re:a",
        "word",
        "twowords tld:com",
        "contains:%",
        "contains:_und",
        "contains:\\",
        "contains:chen",
        "contains:m\xc3\xbcnchen",
        "starts:m\xc3\xbc",
        "-contains:chen tld:de",
        "script:mixed",
        "re:p\xd0\xb0y",
        // A label's length as people read it: the A-label's, the UTF-8's.
        "len:6 tld:com",
        "len:7 tld:de",
        "len:12..12 tld:de",
        "len:13 tld:de",
        "-len:..6 tld:com",
        "-len:7..12 tld:de",
    };
    // For each query the two outputs are compared first; the queries on a label's length are then
    // also held against names whose answer is known.
    for (const char *query : queries) {
        SCOPED_TRACE(query);
        const Outcome fromArchive = exportArchive(
            QStringLiteral("2026-12-11"), QStringLiteral("2026-12-12"),
            {QStringLiteral("--query"), QString::fromUtf8(query), QStringLiteral("--format"),
             QStringLiteral("txt"), QStringLiteral("--unique")});
        // An assertion, because comparing the output of a failed export would only hide the
        // reason.
        ASSERT_EQ(fromArchive.status, 0) << fromArchive.err.toStdString();
        const Outcome fromDays = harvest({QStringLiteral("export"), QStringLiteral("--query"),
                                          QString::fromUtf8(query), QStringLiteral("--format"),
                                          QStringLiteral("txt"), QStringLiteral("--unique"), a, b});
        ASSERT_EQ(fromDays.status, 0) << fromDays.err.toStdString();
        EXPECT_EQ(fromArchive.out, fromDays.out);
        // Equal outputs could both be wrong, so these rows fix the answer itself. The label
        // xn--pypal-4ve has 13 characters but reads as 6 letters; münchen-shop has 12 letters in
        // 13 bytes, so len:12..12 keeps it and len:13 does not.
        const struct {
            const char *query;
            const char *name;
            bool kept;
        } lengths[] = {{"len:6 tld:com", "xn--pypal-4ve.com", true},
                       {"-len:..6 tld:com", "xn--pypal-4ve.com", false},
                       {"len:7 tld:de", "xn--mnchen-3ya.de", true},
                       {"len:12..12 tld:de", "m\xc3\xbcnchen-shop.de", true},
                       {"len:13 tld:de", "m\xc3\xbcnchen-shop.de", false}};
        for (const auto &each : lengths) {
            // Each row belongs to one query of the list above and is passed over in the rounds of
            // the others.
            if (qstrcmp(query, each.query) != 0)
                continue;
            const QByteArray line = QByteArray(each.name) + '\n';
            EXPECT_EQ(fromDays.out.contains(line), each.kept) << each.name << "\n"
                                                              << fromDays.out.toStdString();
        }
    }
    // A pattern the server cannot read is refused, naming its term.
    const Outcome refused =
        exportArchive(QStringLiteral("2026-12-11"), QStringLiteral("2026-12-12"),
                      {QStringLiteral("--query"), QStringLiteral("re:a{300}")});
    // PostgreSQL's regular expressions allow at most 255 repeats, so 300 is a pattern the server
    // itself turns down.
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.contains("re:a{300}")) << refused.err.toStdString();
}

// A folder's fates go to the archive with its days, once, into a table made
// when missing; fate: and drops: then keep the same names on the archive as
// on the day databases.
TEST_F(ArchiveTest, AFoldersFatesGoWithItsDaysAndTheArchivesQueriesReadThem)
{
    // Laid out as the program's data folder: the day databases in domain/db, the status store
    // beside them at the top.
    const QString folder = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/domain/db")));
    writeDayDatabase(
        folder + QStringLiteral("/domain/db/D-2026-12-10.mdb"),
        {QStringLiteral("caught.com"), QStringLiteral("pending.com"), QStringLiteral("gone.com"),
         QStringLiteral("asked.com"), QStringLiteral("never.com"), QStringLiteral("noservice.zz"),
         QStringLiteral("redeem.com"), QStringLiteral("restore.com"), QStringLiteral("renewed.com"),
         QStringLiteral("registered.com"), QStringLiteral("Upper.COM")},
        QStringLiteral("2026-12-10"));
    {
        // In a block of its own, so that the store is closed before other processes open its file.
        StatusStore store;
        QString error;
        ASSERT_TRUE(store.open(folder + QStringLiteral("/rdap-status.db"), &error));
        // Gives each answer the same time and server, works out its fate from the day the name was
        // listed, and stores both. The assertion inside ends only this lambda; the test itself
        // goes on.
        const auto keep = [&](const char *name, RdapAnswer answer, const QDate &listed) {
            answer.checkedAt = QDateTime(QDate(2026, 12, 12), QTime(9, 0), Qt::UTC);
            answer.server = QStringLiteral("https://rdap.example/");
            ASSERT_TRUE(store.keep(QLatin1String(name), answer, fateOf(answer, listed), &error))
                << error.toStdString();
        };
        // Registered on the 11th, the day after it was listed: someone caught the name.
        RdapAnswer caught;
        caught.kind = RdapAnswer::Kind::Registered;
        caught.statuses = {QStringLiteral("active")};
        caught.registration = QDateTime(QDate(2026, 12, 11), QTime(8, 0), Qt::UTC);
        // Text the COPY format must carry as it is.
        caught.registrar = QStringLiteral("Tab\tand \\ Registrar, Zürich");
        keep("caught.com", caught, QDate(2026, 12, 10));
        // Still registered but waiting for deletion, with the day given; the drops: queries below
        // find it by 2026-12-20.
        RdapAnswer pending;
        pending.kind = RdapAnswer::Kind::Registered;
        pending.statuses = {QStringLiteral("pending delete")};
        pending.deletion = QDateTime(QDate(2026, 12, 20), QTime(18, 0), Qt::UTC);
        keep("pending.com", pending, QDate(2026, 12, 10));
        // Not registered any more, which becomes the fate "dropped".
        RdapAnswer gone;
        gone.kind = RdapAnswer::Kind::NotRegistered;
        keep("gone.com", gone, QDate(2026, 12, 10));
        // A name listed in capitals: its fate is kept by the lower-case name.
        keep("upper.com", gone, QDate(2026, 12, 10));
        RdapAnswer unknown; // an unknown fate, with its reason
        unknown.reason = QStringLiteral("a time-out");
        keep("asked.com", unknown, QDate(2026, 12, 10));
        // Every other kind of fate the store holds reaches the archive too.
        const auto registered = [](const char *status, const QDateTime &since) {
            RdapAnswer answer;
            answer.kind = RdapAnswer::Kind::Registered;
            answer.statuses = {QLatin1String(status)};
            answer.registration = since;
            return answer;
        };
        // Long before the listing, so an active name with this registration was kept by its
        // holder: "renewed", where a date after the listing means "caught".
        const QDateTime longAgo(QDate(2019, 3, 1), QTime(10, 0), Qt::UTC);
        keep("redeem.com", registered("redemption period", longAgo), QDate(2026, 12, 10));
        keep("restore.com", registered("pending restore", longAgo), QDate(2026, 12, 10));
        keep("renewed.com", registered("active", longAgo), QDate(2026, 12, 10));
        // The null day says that the name was in no listing, so there is nothing to be caught or
        // renewed from, and the fate is plain "registered".
        keep("registered.com",
             registered("active", QDateTime(QDate(2026, 12, 9), QTime(), Qt::UTC)), QDate());
        // A TLD without RDAP, kept as an older program kept it: no time.
        RdapAnswer noService;
        // Stored without the keep helper, because the helper would set a time.
        noService.kind = RdapAnswer::Kind::NoService;
        ASSERT_TRUE(store.keep(QStringLiteral("noservice.zz"), noService,
                               fateOf(noService, QDate(2026, 12, 10)), &error))
            << error.toStdString();
    }
    const QStringList archiveFolder = {QStringLiteral("archive"),
                                       QStringLiteral("--db"),
                                       cluster->connection(),
                                       QStringLiteral("--folder"),
                                       folder,
                                       QStringLiteral("--from"),
                                       QStringLiteral("2026-12-10"),
                                       QStringLiteral("--to"),
                                       QStringLiteral("2026-12-10")};
    const Outcome first = harvest(archiveFolder);
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    // Ten for eleven listed names, as never.com has no answer.
    EXPECT_TRUE(first.err.contains("10 fates added")) << first.err.toStdString();
    const Outcome again = harvest(archiveFolder);
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("0 fates added")) << again.err.toStdString();
    // The registrar comes back with its tab and backslash intact, and the drop day of a caught
    // name is the day it was listed.
    EXPECT_EQ(cluster->psql(QStringLiteral("archive"),
                            QStringLiteral("SELECT fate || '|' || registrar || '|' || "
                                           "coalesce(drop_day::text, '') FROM tarnwick_fates "
                                           "WHERE name = 'caught.com'")),
              QStringLiteral("caught|Tab\tand \\ Registrar, Zürich|2026-12-10"));

    // Nine kinds from ten answers, since gone.com and upper.com are both dropped.
    EXPECT_EQ(cluster->psql(QStringLiteral("archive"),
                            QStringLiteral("SELECT string_agg(DISTINCT fate, ',' ORDER BY fate) "
                                           "FROM tarnwick_fates")),
              QStringLiteral("caught,dropped,noservice,pending,redemption,registered,renewed,"
                             "restore,unknown"));
    // Each name's last fate is kept beside the answers: a later answer
    // replaces it, an earlier one does not.
    const auto lastFates = [&] {
        // Reads the table of last fates in the order of the names, as one text to compare.
        return cluster->psql(QStringLiteral("archive"),
                             QStringLiteral("SELECT string_agg(name || ':' || fate, ',' ORDER BY "
                                            "name) FROM tarnwick_fate_now"));
    };
    EXPECT_EQ(lastFates(), QStringLiteral("asked.com:unknown,caught.com:caught,gone.com:dropped,"
                                          "noservice.zz:noservice,pending.com:pending,"
                                          "redeem.com:redemption,registered.com:registered,"
                                          "renewed.com:renewed,restore.com:restore,"
                                          "upper.com:dropped"));
    // Runs SQL straight on the server and tells whether it worked, so that a test can assert on
    // it.
    const auto statements = [&](const char *sql) {
        bool done = false;
        cluster->psql(QStringLiteral("archive"), QString::fromUtf8(sql), &done);
        return done;
    };
    // The kept answers are from the 12th. The one of the 13th for renewed.com is later and must
    // win; the one of the 1st for restore.com is earlier and must not.
    ASSERT_TRUE(statements("INSERT INTO tarnwick_fates (name, checked_at, fate, fate_text,"
                           " registrar, statuses, server) VALUES"
                           " ('renewed.com', '2026-12-13', 'caught', 'caught', '', '', ''),"
                           " ('restore.com', '2026-12-01', 'dropped', 'dropped', '', '', '')"));
    EXPECT_TRUE(lastFates().contains(QStringLiteral("renewed.com:caught,restore.com:restore")))
        << lastFates().toStdString();
    // With the later answer gone, renewed.com must fall back to the answer that is left, so the
    // last fate has to be found again and not merely overwritten.
    ASSERT_TRUE(statements("DELETE FROM tarnwick_fates WHERE name = 'renewed.com' AND fate ="
                           " 'caught'; DELETE FROM tarnwick_fates WHERE name = 'restore.com'"
                           " AND fate = 'dropped'"));
    EXPECT_TRUE(lastFates().contains(QStringLiteral("renewed.com:renewed,restore.com:restore")))
        << lastFates().toStdString();
    // An archive whose owner has not kept them yet is given them at its
    // owner's next use; the queries below read them.
    ASSERT_TRUE(statements("DROP TABLE tarnwick_fate_now"));
    // Each query goes to the archive and to the folder; together they cover fates alone, in lists
    // and negated, and days with both, one or no bound.
    for (const char *query :
         {"fate:caught", "fate:noservice", "fate:registered,redemption,restore", "fate:renewed",
          "fate:pending,dropped", "-fate:dropped", "fate:unknown", "-fate:unknown,caught",
          "drops:2026-12-20", "drops:2026-12-01..2026-12-15 tld:com", "drops:..2026-12-15",
          "-drops:2026-12-20.."}) {
        SCOPED_TRACE(query);
        const Outcome fromArchive =
            exportArchive(QStringLiteral("2026-12-10"), QStringLiteral("2026-12-10"),
                          {QStringLiteral("--query"), QString::fromUtf8(query),
                           QStringLiteral("--format"), QStringLiteral("txt")});
        ASSERT_EQ(fromArchive.status, 0) << fromArchive.err.toStdString();
        const Outcome fromDays =
            harvest({QStringLiteral("export"), QStringLiteral("--folder"), folder,
                     QStringLiteral("--from"), QStringLiteral("2026-12-10"), QStringLiteral("--to"),
                     QStringLiteral("2026-12-10"), QStringLiteral("--query"),
                     QString::fromUtf8(query), QStringLiteral("--format"), QStringLiteral("txt")});
        ASSERT_EQ(fromDays.status, 0) << fromDays.err.toStdString();
        // Two empty outputs would also be equal, so each query must keep at least one name.
        EXPECT_FALSE(fromArchive.out.isEmpty());
        EXPECT_EQ(fromArchive.out, fromDays.out);
    }

    // status asks for the names the archive's days and fates give; a
    // bootstrap without com makes each "no RDAP service", with no server.
    const QString bootstrap = dir.filePath(QStringLiteral("dns.json"));
    {
        ASSERT_TRUE(writeTestFile(
            bootstrap, R"({"version": "1.0", "services": [[["zz"], ["http://127.0.0.1:9/"]]]})"));
    }
    // The names to ask about come from the archive. The folder is one without the store written
    // above, so what is printed cannot come from there.
    const Outcome asked =
        harvest({QStringLiteral("status"), QStringLiteral("--db"), cluster->connection(),
                 QStringLiteral("--from"), QStringLiteral("2026-12-10"), QStringLiteral("--to"),
                 QStringLiteral("2026-12-10"), QStringLiteral("--query"),
                 QStringLiteral("fate:pending,caught"), QStringLiteral("--bootstrap"), bootstrap,
                 QStringLiteral("--folder"), dir.filePath(QStringLiteral("elsewhere")),
                 QStringLiteral("--format"), QStringLiteral("txt")});
    ASSERT_EQ(asked.status, 0) << asked.err.toStdString();
    // The fate query alone chooses the names: the two with a matching fate are in, a dropped one
    // and one without a fate are out.
    EXPECT_TRUE(asked.out.contains("caught.com") && asked.out.contains("pending.com") &&
                !asked.out.contains("gone.com") && !asked.out.contains("never.com"))
        << asked.out.toStdString();

    // An archive made before fates were kept gets their table when a folder's
    // fates first come.
    bool ok = false;
    // The archive is now as one made before fates, while the days and their names stay.
    cluster->psql(QStringLiteral("archive"), QStringLiteral("DROP TABLE tarnwick_fates"), &ok);
    ASSERT_TRUE(ok);
    const Outcome none = exportArchive(QStringLiteral("2026-12-10"), QStringLiteral("2026-12-10"),
                                       {QStringLiteral("--query"), QStringLiteral("fate:caught"),
                                        QStringLiteral("--format"), QStringLiteral("txt")});
    EXPECT_EQ(none.status, 0) << none.err.toStdString();
    // Without the table no name has a fate, so the query keeps none and still succeeds; the txt
    // format has no header to print.
    EXPECT_EQ(none.out, QByteArray()) << none.err.toStdString();
    const Outcome remade = harvest(archiveFolder);
    ASSERT_EQ(remade.status, 0) << remade.err.toStdString();
    // All ten again, as a table made anew knows nothing of the fates archived before.
    EXPECT_TRUE(remade.err.contains("10 fates added")) << remade.err.toStdString();
    EXPECT_TRUE(lastFates().startsWith(QStringLiteral("asked.com:unknown,caught.com:caught,")))
        << lastFates().toStdString();

    // Each day's names with a fate follow the names and the fates: a name
    // listed again on another day, a name whose every answer is removed.
    const auto namesWithFates = [&] {
        // Reads the table that pairs each day's names with the fact that a fate is known for them.
        return cluster->psql(QStringLiteral("archive"),
                             QStringLiteral("SELECT string_agg(day || ' ' || name, ',' ORDER BY "
                                            "day, name) FROM tarnwick_day_fates"));
    };
    // Ten of the eleven names, never.com being absent. Upper.COM keeps the spelling of its
    // listing, though its fate is stored for upper.com.
    EXPECT_EQ(namesWithFates(),
              QStringLiteral("2026-12-10 Upper.COM,2026-12-10 asked.com,2026-12-10 caught.com,"
                             "2026-12-10 gone.com,2026-12-10 noservice.zz,2026-12-10 pending.com,"
                             "2026-12-10 redeem.com,2026-12-10 registered.com,"
                             "2026-12-10 renewed.com,2026-12-10 restore.com"));
    // Three changes at once: a name with a fate listed on another day in capitals, a name without
    // a fate, and the only answer of asked.com removed.
    ASSERT_TRUE(statements("INSERT INTO tarnwick_domains (day, name, position, tld_length,"
                           " label) VALUES ('2026-12-11', 'CAUGHT.com', 0, 3, 'caught'),"
                           " ('2026-12-11', 'other.com', 1, 3, 'other');"
                           "DELETE FROM tarnwick_fates WHERE name = 'asked.com'"));
    const QString now = namesWithFates();
    EXPECT_TRUE(!now.contains(QStringLiteral("asked.com")) &&
                now.contains(QStringLiteral("2026-12-11 CAUGHT.com")) &&
                !now.contains(QStringLiteral("other.com")))
        << now.toStdString();
    const Outcome caughtTwice =
        exportArchive(QStringLiteral("2026-12-10"), QStringLiteral("2026-12-11"),
                      {QStringLiteral("--query"), QStringLiteral("fate:caught"),
                       QStringLiteral("--format"), QStringLiteral("txt")});
    // The same name on two days is two lines, each in the spelling of its own day, with the
    // earlier day first.
    EXPECT_EQ(caughtTwice.out, QByteArray("caught.com\nCAUGHT.com\n"))
        << caughtTwice.err.toStdString();
}

// Lines of a .com zone: its SOA, then each label delegated.
QString writeZone(const QString &path, const QStringList &labels)
{
    // Gives back an empty path when the file cannot be opened; the import that receives it then
    // fails, and the test with it.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("com.\t900\tin\tsoa\ta.nic.com. h.nic.com. 1 2 3 4 5\n");
    for (const QString &label : labels)
        file.write(label.toUtf8() + ".com.\t172800\tin\tns\tns1.host.net.\n");
    return path;
}

// Imports one zone on two days, so that the names gained and lost between them reach the archive,
// and checks that the folder and the archive answer alike. It then reads the archive in slices and
// at last imports the second day again.
TEST_F(ArchiveTest, TheNamesZonesGainedAndLostAreArchivedAndReadAsTheFolderReadsThem)
{
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/domain/db")));
    QStringList yesterday;
    for (int i = 0; i < 3000; ++i)
        yesterday.append(QStringLiteral("kept%1").arg(i));
    // Drops kept0 to kept999 and leaves 2000. With the 2000 new names and the look-alike, today's
    // zone has 4001 names: 2001 gained and 1000 lost.
    QStringList today = yesterday.mid(1000); // 1000 removed
    for (int i = 0; i < 2000; ++i)
        today.append(QStringLiteral("new%1").arg(i));
    today.append(QStringLiteral("paypa1-login"));
    // Imports one zone file into the folder for a day, and into the archive too when asked.
    const auto import = [&](const QString &file, const char *day, bool archived) {
        QStringList arguments{QStringLiteral("zone"),
                              QStringLiteral("import"),
                              file,
                              QStringLiteral("--tld"),
                              QStringLiteral("com"),
                              QStringLiteral("--day"),
                              QLatin1String(day),
                              QStringLiteral("--folder"),
                              folder,
                              QStringLiteral("--accept-shrink")}; // a third of the names went
        // The first day is imported without the archive, so what the archive holds of zones comes
        // from the second import.
        if (archived)
            arguments << QStringLiteral("--db") << cluster->connection();
        return harvest(arguments);
    };
    ASSERT_EQ(
        import(writeZone(dir.filePath(QStringLiteral("1.zone")), yesterday), "2026-12-12", false)
            .status,
        0);
    const Outcome imported =
        import(writeZone(dir.filePath(QStringLiteral("2.zone")), today), "2026-12-13", true);
    ASSERT_EQ(imported.status, 0) << imported.err.toStdString();
    // 2000 names new0 to new1999 and paypa1-login.
    EXPECT_TRUE(imported.err.contains("Z-2026-12-13-added.mdb: 2001 names added to the archive"))
        << imported.err.toStdString();
    // The listing's day goes as it went; archive takes the folder's zone
    // days with it (again here: the same names, in place of their own).
    writeDayDatabase(folder + QStringLiteral("/domain/db/D-2026-12-12.mdb"),
                     {QStringLiteral("gone.org")}, QStringLiteral("2026-12-12"));
    // kept5.com is also one of the names the zone lost, so a name can stand in the listing and
    // among the removed names of one day.
    writeDayDatabase(folder + QStringLiteral("/domain/db/D-2026-12-13.mdb"),
                     {QStringLiteral("kept5.com"), QStringLiteral("listed.net")},
                     QStringLiteral("2026-12-13"));
    const Outcome archived = harvest({QStringLiteral("archive"), QStringLiteral("--db"),
                                      cluster->connection(), QStringLiteral("--folder"), folder,
                                      QStringLiteral("--from"), QStringLiteral("2026-12-12"),
                                      QStringLiteral("--to"), QStringLiteral("2026-12-13")});
    ASSERT_EQ(archived.status, 0) << archived.err.toStdString();
    // The zone days were archived with the import and hold the same names now, so the run has
    // nothing to say about them.
    EXPECT_FALSE(archived.err.contains("zone")) << archived.err.toStdString();

    // Exports the two days from whichever source the further arguments name, so both sides of the
    // comparison differ in that alone.
    const auto exported = [&](const QStringList &more) {
        return harvest(QStringList{QStringLiteral("export"), QStringLiteral("--from"),
                                   QStringLiteral("2026-12-12"), QStringLiteral("--to"),
                                   QStringLiteral("2026-12-13")} +
                       more);
    };
    // Both kinds of zone day, alone, together and negated, and with another term beside them;
    // zone:removed len:..5 leaves names like kept5, whose label has just five letters.
    for (const char *query : {"zone:added", "zone:removed", "zone:added,removed", "-zone:added",
                              "zone:removed len:..5", "zone:added starts:pay"}) {
        SCOPED_TRACE(query);
        const Outcome fromFolder = exported(
            {QStringLiteral("--folder"), folder, QStringLiteral("--query"), QLatin1String(query)});
        const Outcome fromArchive = exported({QStringLiteral("--db"), cluster->connection(),
                                              QStringLiteral("--query"), QLatin1String(query)});
        EXPECT_EQ(fromArchive.status, 0) << fromArchive.err.toStdString();
        // More than the header line, so that equal outputs are not equal for being empty.
        EXPECT_GT(fromFolder.out.count('\n'), 1);
        EXPECT_EQ(fromArchive.out, fromFolder.out);
    }
    // Look-alikes among the names registered yesterday, from the archive.
    const Outcome watched = watchArchive(QStringLiteral("2026-12-13"), QStringLiteral("2026-12-13"),
                                         {QStringLiteral("--query"), QStringLiteral("zone:added")});
    EXPECT_EQ(watched.status, 0) << watched.err.toStdString();
    // Of the 2001 names gained only this one resembles the term, by its 1 in place of an l.
    EXPECT_EQ(watched.out, QByteArray("name,day,term,how,mark\r\npaypa1-login.com,2026-12-13,"
                                      "paypal,lookalike,\r\n"));

    // A reading a slice at a time (the desk's downloads) gives what one
    // reading gives, across the kinds of day, whatever the slice's size.
    PostgresArchive reader(cluster->connection() + QStringLiteral(" password=") +
                           cluster->password());
    QString error;
    // The reader works in the test's own process, without harvest's environment, which is why the
    // password was added to its connection.
    ASSERT_TRUE(reader.open(&error)) << error.toStdString();
    for (const char *text : {"zone:added,removed", "-zone:added", "-zone:removed"}) {
        const std::optional<NameQuery> query = NameQuery::parse(QLatin1String(text), &error);
        ASSERT_TRUE(query);
        const QDate first(2026, 12, 12);
        const QDate last(2026, 12, 13);
        // The names of one uninterrupted reading, the measure for all the slices below.
        QStringList whole;
        ASSERT_TRUE(reader.read(
            first, last, *query,
            [&](std::string_view name, std::string_view) {
                // Copied with its length, since a string_view need not end in a NUL and is not
                // kept beyond the call.
                whole.append(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
                return true;
            },
            &error))
            << error.toStdString();
        // Enough names that slices of about a thousand have to split them.
        ASSERT_GT(whole.size(), 1000) << text;
        // 1 takes a slice for each name, 999 to 1001 lie about the 1000 removed names, and 5000 is
        // more than any of these readings holds.
        for (const int most : {1, 999, 1000, 1001, 5000}) {
            SCOPED_TRACE(std::string(text) + " " + std::to_string(most));
            QStringList sliced;
            // Begins at the start. Each readSlice takes it as the place to go on from and moves it
            // to where the slice ended.
            PostgresArchive::ReadPosition at;
            // The bound keeps a position that does not move on from looping for ever. It leaves
            // room enough: the 3001 names gained and lost take 3002 slices of one.
            for (int slices = 0; slices < 10000; ++slices) {
                int read = 0;
                ASSERT_TRUE(reader.readSlice(
                    first, last, *query, at, most,
                    [&](std::string_view name, std::string_view) {
                        sliced.append(
                            QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
                        return true;
                    },
                    &at, &read, &error))
                    << error.toStdString();
                // A slice that is not full is the last. When the names divide evenly, as they do
                // by 1, one more slice that reads nothing ends the loop.
                if (read < most)
                    break;
            }
            // The same names in the same order, so no slice skips a name at its edge or reads one
            // twice.
            EXPECT_EQ(sliced, whole);
        }
    }

    // A zone imported again for the day replaces its names in the archive.
    const Outcome again = import(writeZone(dir.filePath(QStringLiteral("2b.zone")),
                                           yesterday.mid(1) + QStringList{QStringLiteral("x")}),
                                 "2026-12-13", true);
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    // Against yesterday's zone this one gained only x, so the 2001 names archived for the day
    // before must all be gone.
    EXPECT_EQ(
        cluster->psql(QStringLiteral("archive"),
                      QStringLiteral("SELECT string_agg(name, ',') FROM tarnwick_zone_added")),
        QStringLiteral("x.com"));
    // mid(1) left out the first name only, so kept0 is the one loss and the 1000 names from before
    // have been replaced.
    EXPECT_EQ(
        cluster->psql(QStringLiteral("archive"),
                      QStringLiteral("SELECT string_agg(name, ',') FROM tarnwick_zone_removed")),
        QStringLiteral("kept0.com"));
}

// Runs the watch list on an archived day: the look-alike of paypal is reported, while apple.com is
// not, since the terms file has no word but paypal.
TEST_F(ArchiveTest, WatchReadsTheArchive)
{
    const QString path = day(QStringLiteral("2026-12-12"),
                             {QStringLiteral("paypa1-login.com"), QStringLiteral("apple.com")});
    ASSERT_EQ(archive({path}).status, 0);
    const Outcome watched =
        watchArchive(QStringLiteral("2026-12-12"), QStringLiteral("2026-12-12"));
    EXPECT_EQ(watched.status, 0) << watched.err.toStdString();
    EXPECT_EQ(watched.out,
              QByteArray("name,day,term,how,mark\r\npaypa1-login.com,2026-12-12,paypal,"
                         "lookalike,\r\n"));
}

// Harvests a day from a local sample site with --archive and checks that the day's names are on
// the server without a separate archive command.
TEST_F(ArchiveTest, ARunArchivesEachDayItFinishes)
{
    const QDate first(2026, 12, 12);
    SampleSite site(first, 1);
    ASSERT_TRUE(site.listen());
    QTemporaryDir folder;
    // The site is served by this test's own thread, which works because harvest keeps handling
    // events while it waits.
    const Outcome run = harvest(
        localRunArguments(folder.path(), site.firstDay(), site.lastDay(), site.port(),
                          {QStringLiteral("--date-window-host"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("-q"), QStringLiteral("-y"), QStringLiteral("--archive"),
                           QStringLiteral("--db"), cluster->connection()}));
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList stored = sampleRecords(QStringLiteral("9"), site.firstDay());
    // An empty list would make the count below agree with an archive that holds nothing.
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(rows(QStringLiteral("day = '%1'").arg(site.firstDay())), stored.size());
    EXPECT_TRUE(run.err.contains("names added to the archive")) << run.err.toStdString();
}

// The daily set-up, a run that checks its hits' status and archives: what
// the check learnt reaches the archive's fates with the day, not only after
// a hand-run archive --folder.
TEST_F(ArchiveTest, ARunThatChecksStatusArchivesTheFatesItLearnt)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    // Answers each request with the same page of two names: one that resembles the term and one
    // that does not.
    site.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(
            peer, listingReply({QStringLiteral("paypa1-help.com"), QStringLiteral("plain.net")},
                               QString()));
    };
    ScriptedServer rdap;
    ASSERT_TRUE(rdap.listen());
    rdap.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        // The registration on the 13th comes after the listed day, the 12th, so the fate worked
        // out from this answer is "caught".
        const QByteArray body =
            R"({"objectClassName": "domain", "status": ["active"], "events": [{"eventAction":
            "registration", "eventDate": "2026-12-13T08:00:00Z"}], "entities": [{"roles":
            ["registrar"], "vcardArray": ["vcard", [["fn", {}, "text", "Catcher LLC"]]]}]})";
        ScriptedServer::replyAndClose(
            peer, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\n\r\n" + body);
    };
    QTemporaryDir folder;
    const QString bootstrap = folder.filePath(QStringLiteral("dns.json"));
    const QString terms = folder.filePath(QStringLiteral("terms.txt"));
    const QString conf = folder.filePath(QStringLiteral("rdap.conf"));
    // The three files lead to one another: the settings name the bootstrap file, and that sends
    // the names under com to the local RDAP server. No request for a status leaves the machine.
    for (const auto &[path, content] :
         {std::pair{bootstrap,
                    QStringLiteral(R"({"services": [[["com"], ["http://127.0.0.1:%1/rdap/"]]]})")
                        .arg(rdap.port())},
          std::pair{terms, QStringLiteral("paypal\n")},
          std::pair{conf, QStringLiteral("[Rdap]\nBootstrap=%1\n").arg(bootstrap)}}) {
        ASSERT_TRUE(writeTestFile(path, content.toUtf8()));
    }
    const QString kDay = QStringLiteral("2026-12-12");
    const Outcome run = harvest(localRunArguments(
        folder.path(), kDay, kDay, site.port(),
        {QStringLiteral("-q"), QStringLiteral("-y"), QStringLiteral("--status"),
         QStringLiteral("--terms"), terms, QStringLiteral("--settings"), conf,
         QStringLiteral("--archive"), QStringLiteral("--db"), cluster->connection()}));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // One, not two: only the names that the watch list hits are checked, and plain.net is none.
    EXPECT_TRUE(run.err.contains("status: 1 fates added to the archive.")) << run.err.toStdString();
    EXPECT_EQ(cluster->psql(QStringLiteral("archive"),
                            QStringLiteral("SELECT name || ' ' || fate FROM tarnwick_fates")),
              QStringLiteral("paypa1-help.com caught"));
}

// Names beyond ASCII keep their forms from the listing page to the day
// database, the archive and back: the run stores an A-label as sent and a
// site's UTF-8 bytes as bytes; the export reads both as people read them,
// from the folder and the archive alike, and so do queries and the watch
// list.
TEST_F(ArchiveTest, IdnNamesKeepTheirFormsFromTheSiteToTheArchiveAndBack)
{
    // The UTF-8 bytes one by one, as a site would send them, and not the letter ü.
    const QString utf8Name = QString::fromLatin1("m\xc3\xbcnchen-shop.de");
    const QStringList sent{QStringLiteral("plain.com"), QStringLiteral("xn--pypal-4ve.com"),
                           QStringLiteral("xn--mnchen-3ya.de"), utf8Name,
                           QStringLiteral("xn--80ak6aa92e.com")};
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    // The same page for each request; the day database must still hold each name once, as the
    // comparison with the records shows.
    site.onRequest = [&sent](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(peer, listingReply(sent, QString()));
    };
    QTemporaryDir folder;
    const QString kDay = QStringLiteral("2026-12-12");
    const Outcome run = harvest(
        localRunArguments(folder.path(), kDay, kDay, site.port(),
                          {QStringLiteral("-q"), QStringLiteral("-y"), QStringLiteral("--archive"),
                           QStringLiteral("--db"), cluster->connection()}));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QStringList records;
    for (const QString &name : sent)
        records.append(name + QLatin1Char('|') + kDay);
    // The raw forms in the order of the page: nothing is decoded or converted on the way into the
    // day database.
    EXPECT_EQ(readRecords(folder.filePath(QStringLiteral("domain/db/D-2026-12-12.mdb"))), records);

    // The name field keeps the form that was sent, and the unicode field beside it gives the
    // reading. Names that look Latin there have Cyrillic letters, one in p\xd0\xb0ypal and all of
    // them in the last label.
    const QByteArray expected(
        "{\"name\":\"plain.com\",\"day\":\"2026-12-12\",\"unicode\":\"plain.com\"}\n"
        "{\"name\":\"xn--pypal-4ve.com\",\"day\":\"2026-12-12\",\"unicode\":\"p\xd0\xb0ypal.com\"}"
        "\n"
        "{\"name\":\"xn--mnchen-3ya.de\",\"day\":\"2026-12-12\",\"unicode\":\"m\xc3\xbcnchen.de\"}"
        "\n"
        "{\"name\":\"m\xc3\xbcnchen-shop.de\",\"day\":\"2026-12-12\",\"unicode\":"
        "\"m\xc3\xbcnchen-shop.de\"}\n"
        "{\"name\":\"xn--80ak6aa92e.com\",\"day\":\"2026-12-12\",\"unicode\":"
        "\"\xd0\xb0\xd1\x80\xd1\x80\xd3\x8f\xd0\xb5.com\"}\n");
    const QStringList jsonl{QStringLiteral("--format"), QStringLiteral("jsonl")};
    const Outcome fromFolder =
        harvest(QStringList{QStringLiteral("export"), QStringLiteral("--folder"), folder.path(),
                            QStringLiteral("--last"), QStringLiteral("1")} +
                jsonl);
    EXPECT_EQ(fromFolder.status, 0) << fromFolder.err.toStdString();
    EXPECT_EQ(fromFolder.out, expected);
    const Outcome fromArchive = exportArchive(kDay, kDay, jsonl);
    EXPECT_EQ(fromArchive.status, 0) << fromArchive.err.toStdString();
    EXPECT_EQ(fromArchive.out, expected);

    // Queries over the Unicode form: the same names from both sources.
    struct Case {
        QString query;
        QByteArray names;
    };
    // The name written wholly in Cyrillic is found by script:cyrillic and the one that mixes
    // scripts by script:mixed. A ü is found in an A-label as well as in UTF-8 bytes, since queries
    // look at the Unicode form.
    const Case cases[] = {
        {QStringLiteral("script:cyrillic"), "xn--80ak6aa92e.com\n"},
        {QStringLiteral("script:mixed"), "xn--pypal-4ve.com\n"},
        {QString::fromUtf8("contains:\xc3\xbc"), "xn--mnchen-3ya.de\nm\xc3\xbcnchen-shop.de\n"},
        {QString::fromUtf8("re:^\xd0\xb0\xd1\x80"), "xn--80ak6aa92e.com\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        const QStringList more{QStringLiteral("--format"), QStringLiteral("txt"),
                               QStringLiteral("--query"), c.query};
        const Outcome folderNames =
            harvest(QStringList{QStringLiteral("export"), QStringLiteral("--folder"), folder.path(),
                                QStringLiteral("--last"), QStringLiteral("1")} +
                    more);
        // Each source is compared with the expected names by itself, so a failure tells which of
        // the two went wrong.
        EXPECT_EQ(folderNames.out, c.names) << folderNames.err.toStdString();
        const Outcome archiveNames = exportArchive(kDay, kDay, more);
        EXPECT_EQ(archiveNames.out, c.names) << archiveNames.err.toStdString();
    }

    // The watch list, its terms in UTF-8, over the archive.
    const QString terms = dir.filePath(QStringLiteral("terms.txt"));
    // The third term is not ASCII and must match both forms in which its names were stored.
    ASSERT_TRUE(writeTestFile(terms, "paypal\napple\nm\xc3\xbcnchen\n"));
    const Outcome watched = harvest(
        {QStringLiteral("watch"), QStringLiteral("--db"), cluster->connection(),
         QStringLiteral("--from"), kDay, QStringLiteral("--to"), kDay, QStringLiteral("--terms"),
         terms, QStringLiteral("--format"), QStringLiteral("txt"), QStringLiteral("--unicode")});
    EXPECT_EQ(watched.status, 0) << watched.err.toStdString();
    const Outcome watchedFolder =
        harvest({QStringLiteral("watch"), QStringLiteral("--folder"), folder.path(),
                 QStringLiteral("--last"), QStringLiteral("1"), QStringLiteral("--terms"), terms,
                 QStringLiteral("--format"), QStringLiteral("txt"), QStringLiteral("--unicode")});
    // The folder gives the same hits in the same order as the archive.
    EXPECT_EQ(watchedFolder.out, watched.out);
    // Each line has the name as stored, the term, the kind of hit and the reading. The bare
    // münchen counts as contains and the one with -shop as combo; plain.com resembles no term and
    // is left out.
    EXPECT_EQ(watched.out,
              QByteArray("xn--pypal-4ve.com paypal homoglyph p\xd0\xb0ypal.com\n"
                         "xn--mnchen-3ya.de m\xc3\xbcnchen contains m\xc3\xbcnchen.de\n"
                         "m\xc3\xbcnchen-shop.de m\xc3\xbcnchen combo m\xc3\xbcnchen-shop.de\n"
                         "xn--80ak6aa92e.com apple homoglyph "
                         "\xd0\xb0\xd1\x80\xd1\x80\xd3\x8f\xd0\xb5.com\n"))
        << watched.out.toStdString();
}

} // namespace

// tarnwick-harvest zone import: a TLD's zone of a day kept, compared with
// the day before, and what changed read by export and watch as days of
// their own kind.

#include "HeadlessFixture.h"
#include "support/TestFiles.h"

#include <fstream>
#include <random>

namespace
{
// The fixture drives the program in process: a test writes a zone file, hands a command line to
// run, then checks the exit status, the text in out and err, and the files on disk. One folder
// serves every import of a test, so each step builds on the days kept by the steps before it and
// cannot be reordered.
class ZoneCommandTest : public HeadlessExportTest
{
protected:
    // A zone in the registries' form with these labels delegated.
    QString zoneFile(const QString &name, const QStringList &labels, const char *tld = "com")
    {
        const QString path = dir.filePath(name);
        std::ofstream file(path.toStdString(), std::ios::binary);
        file << tld << ".\t900\tin\tsoa\ta.nic." << tld << ". hostmaster.nic." << tld
             << ". 1 1800 900 604800 86400\n";
        // Each label gets two NS lines, as a name with two name servers does. 500 labels thus make
        // 1000 lines, and the import must still report 500 names, without counting the TLD's own
        // SOA line.
        for (const QString &label : labels)
            file << label.toStdString() << '.' << tld << ".\t172800\tin\tns\tns1.host.net.\n"
                 << label.toStdString() << '.' << tld << ".\t172800\tin\tns\tns2.host.net.\n";
        return path;
    }

    int run(const QString &command, const QStringList &arguments)
    {
        // Settings file and default folder both point below the test's own directory, so the run
        // is not given a path of the machine's user.
        HeadlessEnvironment environment;
        environment.settingsFile = dir.filePath(QStringLiteral("none.conf"));
        environment.defaultFolder = dir.filePath(QStringLiteral("program"));
        const ReadLine line = readLine(
            QStringList{QStringLiteral("tarnwick-harvest"), command} + arguments, environment);
        // readLine fills printed when it answers with a text itself, such as a refusal or the
        // help. No command may be used then, so run returns -1, which no caller here expects.
        EXPECT_FALSE(line.printed) << line.printed->text.toStdString();
        // Emptied just before the command executes, so out and err hold the last run only. A check
        // on them must come before the next run, and exported counts as one.
        emptyStreams();
        return line.printed ? -1 : line.command->execute(out, err);
    }

    int import(const QString &file, const char *day, const QStringList &more = {})
    {
        return run(QStringLiteral("zone"),
                   QStringList{QStringLiteral("import"), file, QStringLiteral("--tld"),
                               QStringLiteral("com"), QStringLiteral("--day"),
                               QString::fromLatin1(day), QStringLiteral("--folder"), folder()} +
                       more);
    }

    // The same path as the environment's defaultFolder above; keep the two alike.
    QString folder() const { return dir.filePath(QStringLiteral("program")); }

    // The names export prints for a query over the folder's last day.
    QStringList exported(const QString &query)
    {
        EXPECT_EQ(run(QStringLiteral("export"),
                      {QStringLiteral("--folder"), folder(), QStringLiteral("--last"),
                       QStringLiteral("1"), QStringLiteral("--format"), QStringLiteral("txt"),
                       QStringLiteral("--query"), query}),
                  0)
            << err.data().toStdString();
        // The names come one to a line, and skipping empty parts drops the one after the last
        // newline. They are sorted as text so that tests need not know the order of export:
        // name300.com comes before name7.com.
        QStringList names =
            QString::fromUtf8(out.data()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        names.sort();
        return names;
    }

    // A folder that does not exist gives an empty list, so this also holds before any change was
    // written.
    QStringList zoneFiles() const
    {
        return QDir(folder() + QStringLiteral("/domain/db"))
            .entryList({QStringLiteral("Z-*")}, QDir::Files, QDir::Name);
    }
};

TEST_F(ZoneCommandTest, TheNamesAZoneGainedAndLostAreDaysThatExportAndWatchRead)
{
    QStringList yesterday;
    for (int i = 0; i < 500; ++i)
        yesterday.append(QStringLiteral("name%1").arg(i));
    // Two names go and two come, so both days hold 500. The total says nothing of the change; only
    // comparing name by name finds 2 added and 2 removed.
    QStringList today = yesterday;
    today.removeAll(QStringLiteral("name7"));
    today.removeAll(QStringLiteral("name300"));
    today.append({QStringLiteral("paypa1"), QStringLiteral("fresh")});
    ASSERT_EQ(import(zoneFile(QStringLiteral("day1.zone"), yesterday), "2026-12-13"), 0)
        << err.data().toStdString();
    EXPECT_TRUE(out.data().startsWith("com 2026-12-13: 500 names, no day before kept to compare "
                                      "with ("))
        << out.data().toStdString();
    // The day's zone shuffled: a zone's order is not relied on.
    std::mt19937 random(7);
    std::shuffle(today.begin(), today.end(), random);
    ASSERT_EQ(import(zoneFile(QStringLiteral("day2.zone"), today), "2026-12-14"), 0)
        << err.data().toStdString();
    EXPECT_TRUE(
        out.data().startsWith("com 2026-12-14: 500 names, 2 added and 2 removed since 2026-12-13"))
        << out.data().toStdString();
    // Only the second day has files: the first had no day before it, so it wrote no changes.
    EXPECT_EQ(zoneFiles(), (QStringList{QStringLiteral("Z-2026-12-14-added.mdb"),
                                        QStringLiteral("Z-2026-12-14-removed.mdb")}));

    EXPECT_EQ(exported(QStringLiteral("zone:added")),
              (QStringList{QStringLiteral("fresh.com"), QStringLiteral("paypa1.com")}));
    EXPECT_EQ(exported(QStringLiteral("zone:removed")),
              (QStringList{QStringLiteral("name300.com"), QStringLiteral("name7.com")}));
    // The length is that of the label without its TLD: fresh and name7 have 5 characters and stay,
    // paypa1 with 6 and name300 with 7 fall out.
    EXPECT_EQ(exported(QStringLiteral("zone:added,removed len:..5")),
              (QStringList{QStringLiteral("fresh.com"), QStringLiteral("name7.com")}));
    EXPECT_EQ(exported(QStringLiteral("-zone:removed starts:p")),
              (QStringList{QStringLiteral("paypa1.com")}));

    // Yesterday's new registrations that look like a watched name.
    const QString terms = dir.filePath(QStringLiteral("terms.txt"));
    ASSERT_TRUE(writeTestFile(terms, "paypal\n"));
    EXPECT_EQ(run(QStringLiteral("watch"),
                  {QStringLiteral("--folder"), folder(), QStringLiteral("--last"),
                   QStringLiteral("1"), QStringLiteral("--terms"), terms, QStringLiteral("--query"),
                   QStringLiteral("zone:added")}),
              0)
        << err.data().toStdString();
    // paypa1 ends in the digit 1 where paypal has an l, hence lookalike. fresh was added the same
    // day but resembles no term, so it gets no row.
    EXPECT_EQ(out.data(), QByteArray("name,day,term,how,mark\r\n"
                                     "paypa1.com,2026-12-14,paypal,lookalike,\r\n"));
    // watch answers 1 when no name matches a term, as with name7 and name300 here.
    EXPECT_EQ(run(QStringLiteral("watch"),
                  {QStringLiteral("--folder"), folder(), QStringLiteral("--last"),
                   QStringLiteral("1"), QStringLiteral("--terms"), terms, QStringLiteral("--query"),
                   QStringLiteral("zone:removed")}),
              1);

    // The same day again: its names replaced, each once.
    ASSERT_EQ(import(zoneFile(QStringLiteral("day2b.zone"), today), "2026-12-14"), 0);
    EXPECT_EQ(exported(QStringLiteral("zone:added")),
              (QStringList{QStringLiteral("fresh.com"), QStringLiteral("paypa1.com")}));

    // A third day: the first is let go (two days are kept).
    ASSERT_EQ(import(zoneFile(QStringLiteral("day3.zone"), today), "2026-12-15"), 0);
    EXPECT_TRUE(err.data().contains("the names of 2026-12-13 were let go"))
        << err.data().toStdString();
    EXPECT_EQ(QDir(folder() + QStringLiteral("/zones/com"))
                  .entryList({QStringLiteral("*.zset")}, QDir::Files),
              (QStringList{QStringLiteral("2026-12-14.zset"), QStringLiteral("2026-12-15.zset")}));
    // The third day equals the second, so nothing was added. It still counts as the last day: were
    // 2026-12-14 taken instead, fresh and paypa1 would show. An empty result is a success for
    // export, unlike for watch.
    EXPECT_TRUE(exported(QStringLiteral("zone:added")).isEmpty());

    // A zone far smaller than the day before is held back as suspect:
    // nothing of it is kept until a person accepts it.
    const QString smaller = zoneFile(QStringLiteral("day4.zone"), today.mid(0, 100));
    EXPECT_EQ(import(smaller, "2026-12-16"), 1);
    EXPECT_TRUE(err.data().contains("held back as suspect: the zone lost 400 of the 500 names of "
                                    "2026-12-15"))
        << err.data().toStdString();
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/zones/com/2026-12-16.zset")));
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/domain/db/Z-2026-12-16-removed.mdb")));
    // Accepted, it is kept, and said loudly.
    ASSERT_EQ(import(smaller, "2026-12-16", {QStringLiteral("--accept-shrink")}), 0);
    EXPECT_TRUE(err.data().contains("WARNING: the com zone of 2026-12-16 holds 100 names, 500 "
                                    "the day before"))
        << err.data().toStdString();
    EXPECT_EQ(exported(QStringLiteral("zone:removed")).size(), 400);
}

// A zone cut short keeps nothing: not its names, not what changed.
TEST_F(ZoneCommandTest, AZoneCutShortChangesNothingKept)
{
    QStringList names;
    // So many names keep the packed file far longer than the 100 bytes cut off below, so a reader
    // gets through much of the zone before it finds the end missing.
    for (int i = 0; i < 20000; ++i)
        names.append(QStringLiteral("n%1").arg(i));
    ASSERT_EQ(import(zoneFile(QStringLiteral("day1.zone"), names), "2026-12-13"), 0);
    // Leaves out n0 to n4, the five names that the whole file must later show as removed.
    const QString plain = zoneFile(QStringLiteral("day2.zone"), names.mid(5));
    QProcess gzip;
    // gzip puts day2.zone.gz in place of the plain file, so only the packed one can be read from
    // here on. The test needs gzip on the path.
    gzip.start(QStringLiteral("gzip"), {plain});
    ASSERT_TRUE(gzip.waitForFinished(10000));
    QFile packed(plain + QStringLiteral(".gz"));
    ASSERT_TRUE(packed.open(QIODevice::ReadOnly));
    const QByteArray bytes = packed.readAll();
    packed.close();
    const QString cut = dir.filePath(QStringLiteral("cut.gz"));
    // The last 100 bytes include gzip's closing checksum and length as well as some of the packed
    // data.
    ASSERT_TRUE(writeTestFile(cut, bytes.left(bytes.size() - 100)));
    EXPECT_EQ(import(cut, "2026-12-14"), 1);
    EXPECT_TRUE(err.data().contains("is cut short or corrupt")) << err.data().toStdString();
    EXPECT_TRUE(err.data().contains("nothing of it is kept"));
    // All files are listed, not just the .zset ones, so a half-written file left under another
    // ending would fail this too.
    EXPECT_EQ(QDir(folder() + QStringLiteral("/zones/com")).entryList(QDir::Files),
              (QStringList{QStringLiteral("2026-12-13.info"), QStringLiteral("2026-12-13.zset")}));
    EXPECT_TRUE(zoneFiles().isEmpty());
    // Whole, it reads.
    EXPECT_EQ(import(plain + QStringLiteral(".gz"), "2026-12-14"), 0) << err.data().toStdString();
    EXPECT_EQ(exported(QStringLiteral("zone:removed")).size(), 5);
}

TEST(ZoneCommandLine, BadOptionsAndTermsAreRefusedWithTheReason)
{
    // Each case pairs the words after the program's name with a piece of the expected refusal. The
    // files named need not exist, as readLine refuses the line before a command runs. A TLD names
    // a folder below zones, so one with a slash, as in ../etc, must not pass. 2026-13-01 has the
    // form of a day but no such month, and a blank --db counts as no name.
    const struct {
        std::vector<const char *> words;
        const char *says;
    } cases[] = {
        {{"zone"}, "say what to do: import"},
        {{"zone", "fetch", "x"}, "fetch takes no file"},
        {{"zone", "transfer"}, "'transfer' is no zone action (import, fetch)"},
        {{"zone", "fetch", "--tld", "c/m"}, "is no TLD"},
        {{"zone", "import", "f.zone"}, "--tld names the zone's TLD"},
        {{"zone", "import", "f.zone", "--tld", "../etc"}, "is no TLD"},
        {{"zone", "import", "f.zone", "--tld", "com", "--day", "2026-13-01"}, "--day is a day"},
        {{"zone", "import", "a", "b", "--tld", "com"}, "import takes one zone file"},
        {{"export", "x.mdb", "--query", "zone:new"}, "names no change of a zone"},
        {{"watch", "x.mdb", "--query", "zone:"}, "names no change of a zone"},
        {{"zone", "import", "f.zone", "--tld", "com", "--db", " "}, "--db names the archive"},
    };
    for (const auto &each : cases) {
        QStringList arguments{QStringLiteral("tarnwick-harvest")};
        for (const char *word : each.words)
            arguments.append(QString::fromLatin1(word));
        // All cases share the same checks, so the trace tells which command line failed.
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ReadLine line = readLine(arguments);
        // Stops the test here, since printed is dereferenced next.
        ASSERT_TRUE(line.printed);
        EXPECT_EQ(line.printed->exitStatus, ExitStatus::usage);
        EXPECT_TRUE(line.printed->text.contains(QLatin1String(each.says)))
            << line.printed->text.toStdString();
    }
}

// The help tells both ways a zone comes: CZDS and zone transfers.
TEST(ZoneCommandLine, TheHelpTellsCzdsTransfersAndTheHold)
{
    const ReadLine line = readLine({QStringLiteral("tarnwick-harvest"), QStringLiteral("zone"),
                                    QStringLiteral("--help")});
    ASSERT_TRUE(line.printed);
    EXPECT_EQ(line.printed->exitStatus, ExitStatus::ok);
    // Runs of spaces and line breaks become single spaces, so a phrase is found even where the
    // help wraps it.
    const QString help = line.printed->text.simplified();
    for (const char *told : {"ICANN's CZDS", "Zones/Transfers (TLD@HOST[:PORT][/KEY])",
                             "zone transfer (AXFR)", "TSIG", "--accept-shrink",
                             "Zones/SuspectLoss"})
        EXPECT_TRUE(help.contains(QLatin1String(told))) << told << "\n" << help.toStdString();
}
} // namespace

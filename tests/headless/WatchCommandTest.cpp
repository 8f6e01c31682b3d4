// tarnwick-harvest watch: the names of day databases that hit the watch
// list.

#include "HeadlessFixture.h"

namespace
{

// A name listed on several days is printed once, with its first day, or
// once for each day with --each-day.
TEST_F(HeadlessExportTest, WatchPrintsANameOfSeveralDaysOnceOrForEachDay)
{
    // paypa1.com is in both days, and in the later one it follows a new name, so the rows show
    // whether the repeat was dropped and where it comes when it is kept.
    const QString first = dayDatabase(QStringLiteral("D-2026-12-12.mdb"),
                                      {QStringLiteral("paypa1.com"), QStringLiteral("plain.com")},
                                      QStringLiteral("2026-12-12"));
    const QString second =
        dayDatabase(QStringLiteral("D-2026-12-13.mdb"),
                    {QStringLiteral("paypal-shop.com"), QStringLiteral("paypa1.com")},
                    QStringLiteral("2026-12-13"));
    const QString termsFile = dir.filePath(QStringLiteral("terms.txt"));
    QFile terms(termsFile);
    ASSERT_TRUE(terms.open(QIODevice::WriteOnly));
    terms.write("paypal\n");
    // watch opens the file by its path, so the term must be out of QFile's buffer before the run.
    terms.close();
    EXPECT_EQ(watch({first, second, QStringLiteral("--terms"), termsFile}), 0);
    // paypa1 is paypal with 1 for l, a lookalike; paypal-shop holds the whole term and more, a
    // combo. The mark is empty, so each row ends in a comma.
    EXPECT_EQ(out.data(), QByteArray("name,day,term,how,mark\r\n"
                                     "paypa1.com,2026-12-12,paypal,lookalike,\r\n"
                                     "paypal-shop.com,2026-12-13,paypal,combo,\r\n"));
    EXPECT_EQ(
        watch({first, second, QStringLiteral("--terms"), termsFile, QStringLiteral("--each-day")}),
        0);
    // The repeat comes in its place within the second day, after paypal-shop.com, and carries that
    // day's date, not the first one's.
    EXPECT_EQ(out.data(), QByteArray("name,day,term,how,mark\r\n"
                                     "paypa1.com,2026-12-12,paypal,lookalike,\r\n"
                                     "paypal-shop.com,2026-12-13,paypal,combo,\r\n"
                                     "paypa1.com,2026-12-13,paypal,lookalike,\r\n"));
}

// A typo that is a word itself is a hit all the same, marked "word" in every
// format; a class word no class has is refused, naming the classes.
TEST_F(HeadlessExportTest, WatchMarksTyposThatAreWordsAndRefusesUnknownClasses)
{
    // The mark column depends on a word list. Where none can be had, noWords tells why and the
    // test is skipped, since stride could not be marked as a word.
    QString noWords;
    if (!WordList::get(&noWords))
        GTEST_SKIP() << noWords.toStdString();
    // stride is stripe with d for p, and a word; strpe is stripe without its i, and no word;
    // plain.com is there to give no row.
    const QString day = dayDatabase(
        QStringLiteral("D-2026-12-12.mdb"),
        {QStringLiteral("stride.com"), QStringLiteral("strpe.net"), QStringLiteral("plain.com")},
        kDayText);
    const QString termsFile = dir.filePath(QStringLiteral("terms.txt"));
    QFile terms(termsFile);
    ASSERT_TRUE(terms.open(QIODevice::WriteOnly));
    terms.write("stripe\n");
    terms.close();
    EXPECT_EQ(watch({day, QStringLiteral("--terms"), termsFile}), 0);
    EXPECT_EQ(out.data(), QByteArray("name,day,term,how,mark\r\n"
                                     "stride.com,2026-12-12,stripe,replacement,word\r\n"
                                     "strpe.net,2026-12-12,stripe,omission,\r\n"));
    EXPECT_EQ(watch({day, QStringLiteral("--terms"), termsFile, QStringLiteral("--format"),
                     QStringLiteral("txt")}),
              0);
    // The txt format has no header and no day, and leaves out an empty mark altogether, where CSV
    // keeps its comma.
    EXPECT_EQ(out.data(), QByteArray("stride.com stripe replacement word\n"
                                     "strpe.net stripe omission\n"));
    EXPECT_EQ(watch({day, QStringLiteral("--terms"), termsFile, QStringLiteral("--format"),
                     QStringLiteral("jsonl")}),
              0);
    // Only the first line is compared here, the one whose mark is filled.
    EXPECT_TRUE(out.data().startsWith("{\"name\":\"stride.com\",\"day\":\"2026-12-12\","
                                      "\"term\":\"stripe\",\"how\":\"replacement\","
                                      "\"mark\":\"word\"}\n"))
        << out.data().toStdString();

    // Opening with WriteOnly alone truncates the file, so the new line replaces "stripe" instead
    // of following it. The second word on a line is read as a class, and "typos" is not "typo".
    ASSERT_TRUE(terms.open(QIODevice::WriteOnly));
    terms.write("stripe typos\n");
    terms.close();
    EXPECT_EQ(watch({day, QStringLiteral("--terms"), termsFile}), 2);
    EXPECT_TRUE(err.data().contains("the watch list names no class \"typos\" (the classes: "
                                    "lookalike, typo,"))
        << err.data().toStdString();
}

// The exit status is part of what scripts get from watch: 0 when there are hits, 1 when there are
// none, 2 when the run could not be done. The steps below reach each of them with the same day
// database.
TEST_F(HeadlessExportTest, WatchPrintsEachHitOnceAndItsStatusTellsHitsFromNone)
{
    // Six names go in and four rows come out: paypal-login.com is listed twice and plain.com hits
    // nothing.
    const QString day =
        dayDatabase(QStringLiteral("D-2026-12-12.mdb"),
                    {QStringLiteral("paypal-login.com"), QStringLiteral("paypa1.net"),
                     QStringLiteral("gooogle.co.uk"), QStringLiteral("plain.com"),
                     QStringLiteral("paypal-login.com"), QStringLiteral("secure-paypai.org")},
                    kDayText);
    const QString termsFile = dir.filePath(QStringLiteral("terms.txt"));
    QFile terms(termsFile);
    ASSERT_TRUE(terms.open(QIODevice::WriteOnly));
    // The line with # gives no term; the other two are one term each.
    terms.write("# brands\npaypal\ngoogle\n");
    terms.close();
    EXPECT_EQ(watch({day, QStringLiteral("--terms"), termsFile}), 0);
    // Rows keep the database's order. gooogle is google with an o repeated, found before the
    // two-part ending co.uk; in secure-paypai the part after the hyphen is matched, with i for l.
    EXPECT_EQ(out.data(), QByteArray("name,day,term,how,mark\r\n"
                                     "paypal-login.com,2026-12-12,paypal,combo,\r\n"
                                     "paypa1.net,2026-12-12,paypal,lookalike,\r\n"
                                     "gooogle.co.uk,2026-12-12,google,repetition,\r\n"
                                     "secure-paypai.org,2026-12-12,paypal,replacement,\r\n"));
    EXPECT_EQ(watch({day, QStringLiteral("--terms"), termsFile, QStringLiteral("--format"),
                     QStringLiteral("jsonl")}),
              0);
    EXPECT_TRUE(out.data().startsWith(
        "{\"name\":\"paypal-login.com\",\"day\":\"2026-12-12\",\"term\":\"paypal\","
        "\"how\":\"combo\",\"mark\":\"\"}\n"))
        << out.data().toStdString();
    EXPECT_EQ(watch({day, QStringLiteral("--terms"), termsFile, QStringLiteral("--format"),
                     QStringLiteral("txt"), QStringLiteral("--unicode")}),
              0);
    // --unicode adds one more field at the end, which for a plain ASCII name is the name again.
    // The empty mark is left out before it.
    EXPECT_TRUE(out.data().startsWith("paypal-login.com paypal combo paypal-login.com\n"))
        << out.data().toStdString();

    // The settings file's Watch/Terms, and no hits: status 1.
    const QString settings = dir.filePath(QStringLiteral("watch.conf"));
    QFile conf(settings);
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // The quotes hold both terms in one value, split at the comma.
    conf.write("[Watch]\nTerms=\"ebay, amazon\"\n");
    conf.close();
    EXPECT_EQ(watch({day, QStringLiteral("--settings"), settings}), 1);
    // The header is printed even when no row follows.
    EXPECT_EQ(out.data(), QByteArray("name,day,term,how,mark\r\n"));
    conf.open(QIODevice::WriteOnly);
    conf.write("[Watch]\nTerms=\"ebay, goooogle\"\n");
    conf.close();
    EXPECT_EQ(watch({day, QStringLiteral("--settings"), settings, QStringLiteral("--format"),
                     QStringLiteral("txt")}),
              0);
    // The same name now hits the other way round: the term has four o's and the name three, so one
    // is missing, where against google it had one too many.
    EXPECT_EQ(out.data(), QByteArray("gooogle.co.uk goooogle omission\n"));

    // An empty watch list, or a day database that cannot be read: status 2.
    EXPECT_EQ(watch({day}), 2);
    EXPECT_TRUE(err.data().contains("the watch list is empty"));
    // The terms file is a good one here, so the status comes from the database, which was never
    // made.
    EXPECT_EQ(watch({dir.filePath(QStringLiteral("D-1999-01-01.mdb")), QStringLiteral("--terms"),
                     termsFile}),
              2);
}

} // namespace

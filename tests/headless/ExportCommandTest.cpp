// tarnwick-harvest export: day databases to CSV, JSON Lines or text.

#include "HeadlessFixture.h"
#include "support/TestFiles.h"

namespace
{

// Writes small day databases with known names, runs the export command on them and compares the
// bytes it puts out. The tests built on HeadlessExportTest make their files below dir, call
// exportWith with a full command line and then read the captured out and err. They compare out
// exactly after several calls in a row, so each call has to start with empty captures. Refused
// queries are checked through readLine alone, and unwritable output needs the real program with
// its standard output redirected.
TEST_F(HeadlessExportTest, FormatsAndQuoting)
{
    // Thirteen names go in and twelve come out, since the null name gives no record in any format.
    // fromLatin1 turns each byte into one character, which is how the stored form of a page's
    // bytes is imitated.
    const QString path = dayDatabase(
        QStringLiteral("D-2026-12-12.mdb"),
        {QStringLiteral("plain.com"), QString(), QStringLiteral("we,\"ird\".net"),
         QString::fromLatin1("caf\xe9.org"),
         // A page's UTF-8 bytes, one character each, as the day
         // database holds them: a character beyond the basic plane.
         QString::fromLatin1("\xf0\x9f\x98\x80.com"), QString::fromLatin1("two\nlines\x01\\.com"),
         // Values a spreadsheet would run as formulas.
         QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("+1.com"), QStringLiteral("-2.com"),
         QStringLiteral("@sum.com"), QStringLiteral("\tx.com"), QStringLiteral("\rx.com"),
         QStringLiteral("a-b.com")},
        kDayText);
    // expected is a QByteArray because the formats differ in encoding: a comparison as text would
    // hide whether the e-acute left as one byte or two.
    struct Case {
        const char *format;
        QByteArray expected;
    };
    // CSV quotes a field that holds a comma, quote, CR or LF and doubles its quotes. A leading =,
    // +, -, @, tab or CR first gets an apostrophe, so =HYPERLINK("x") becomes
    // "'=HYPERLINK(""x"")", while the hyphen inside a-b.com changes nothing. The tab row needs the
    // apostrophe but no quotes, the CR row both. JSON Lines and text carry no apostrophe. CSV and
    // text put out the stored bytes, so \xe9 stays one byte; JSON must be UTF-8, so it becomes
    // \xc3\xa9.
    const Case cases[] = {
        {"csv",
         QByteArray("name,day\r\nplain.com,2026-12-12\r\n\"we,\"\"ird\"\".net\",2026-12-12\r\n"
                    "caf\xe9.org,2026-12-12\r\n\xf0\x9f\x98\x80.com,2026-12-12\r\n"
                    "\"two\nlines\x01\\.com\",2026-12-12\r\n"
                    "\"'=HYPERLINK(\"\"x\"\")\",2026-12-12\r\n'+1.com,2026-12-12\r\n"
                    "'-2.com,2026-12-12\r\n'@sum.com,2026-12-12\r\n'\tx.com,2026-12-12\r\n"
                    "\"'\rx.com\",2026-12-12\r\na-b.com,2026-12-12\r\n")},
        // Valid UTF-8 bytes go out as that text, other bytes as their
        // Latin-1 characters; never a question mark. Every record carries
        // the name as people read it.
        {"jsonl",
         QByteArray(
             "{\"name\":\"plain.com\",\"day\":\"2026-12-12\",\"unicode\":\"plain.com\"}\n"
             "{\"name\":\"we,\\\"ird\\\".net\",\"day\":\"2026-12-12\",\"unicode\":\"we,\\\"ird\\\"."
             "net\"}\n"
             "{\"name\":\"caf\xc3\xa9.org\",\"day\":\"2026-12-12\",\"unicode\":\"caf\xc3\xa9.org\"}"
             "\n"
             "{\"name\":\"\xf0\x9f\x98\x80.com\",\"day\":\"2026-12-12\",\"unicode\":"
             "\"\xf0\x9f\x98\x80.com\"}\n"
             "{\"name\":\"two\\u000alines\\u0001\\\\.com\",\"day\":\"2026-12-12\",\"unicode\":"
             "\"two\\u000alines\\u0001\\\\.com\"}\n"
             "{\"name\":\"=HYPERLINK(\\\"x\\\")\",\"day\":\"2026-12-12\",\"unicode\":\"=HYPERLINK("
             "\\\"x\\\")\"}\n"
             "{\"name\":\"+1.com\",\"day\":\"2026-12-12\",\"unicode\":\"+1.com\"}\n"
             "{\"name\":\"-2.com\",\"day\":\"2026-12-12\",\"unicode\":\"-2.com\"}\n"
             "{\"name\":\"@sum.com\",\"day\":\"2026-12-12\",\"unicode\":\"@sum.com\"}\n"
             "{\"name\":\"\\u0009x.com\",\"day\":\"2026-12-12\",\"unicode\":\"\\u0009x.com\"}\n"
             "{\"name\":\"\\u000dx.com\",\"day\":\"2026-12-12\",\"unicode\":\"\\u000dx.com\"}\n"
             "{\"name\":\"a-b.com\",\"day\":\"2026-12-12\",\"unicode\":\"a-b.com\"}\n")},
        // One line per name: control characters and the backslash escaped.
        {"txt", QByteArray("plain.com\nwe,\"ird\".net\ncaf\xe9.org\n\xf0\x9f\x98\x80.com\n"
                           "two\\nlines\\x01\\\\.com\n=HYPERLINK(\"x\")\n+1.com\n-2.com\n"
                           "@sum.com\n\\tx.com\n\\rx.com\na-b.com\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(exportWith({QStringLiteral("tarnwick-harvest"), QStringLiteral("export"), path,
                              QStringLiteral("--format"), QString::fromLatin1(c.format)}),
                  0);
        // Exact bytes also pin the line ends: CRLF for CSV, a bare LF for the other two.
        EXPECT_EQ(out.data(), c.expected);
        EXPECT_TRUE(err.data().isEmpty());
    }
}

// Names as people read them: A-labels decoded (upper-case ones too), a
// site's UTF-8 bytes read as UTF-8, other bytes as their Latin-1 characters,
// a label that is no valid A-label left as it stands.
TEST_F(HeadlessExportTest, UnicodeForms)
{
    // XN--PYPAL-4VE hides a Cyrillic letter that looks like a Latin a, so its decoded form must
    // differ in bytes from paypal. xn--zz has the prefix but does not decode. The last name has
    // A-labels on both sides of the dot, so the ending has to be decoded too.
    const QString path = dayDatabase(
        QStringLiteral("D-2026-12-12.mdb"),
        {QStringLiteral("plain.com"), QStringLiteral("xn--mnchen-3ya.de"),
         QStringLiteral("XN--PYPAL-4VE.com"), QString::fromLatin1("m\xc3\xbcnchen-shop.de"),
         QString::fromLatin1("caf\xe9.org"), QStringLiteral("xn--zz.com"),
         QString::fromLatin1("xn--80ak6aa92e.xn--p1ai")},
        kDayText);
    // options holds just what follows the file name on the command line.
    struct Case {
        QStringList options;
        QByteArray expected;
    };
    // CSV gains a third column with --unicode, and text gains the readable form after a space.
    // JSON Lines carries it without the option. In the third row nchen occurs in the stored
    // A-label as well as in the decoded name, so both names match. The last row prints the stored
    // name alone, although the match was made on the decoded one, because --unicode is absent.
    const Case cases[] = {
        {{QStringLiteral("--unicode")},
         QByteArray("name,day,unicode\r\n"
                    "plain.com,2026-12-12,plain.com\r\n"
                    "xn--mnchen-3ya.de,2026-12-12,m\xc3\xbcnchen.de\r\n"
                    "XN--PYPAL-4VE.com,2026-12-12,p\xd0\xb0ypal.com\r\n"
                    "m\xc3\xbcnchen-shop.de,2026-12-12,m\xc3\xbcnchen-shop.de\r\n"
                    "caf\xe9.org,2026-12-12,caf\xc3\xa9.org\r\n"
                    "xn--zz.com,2026-12-12,xn--zz.com\r\n"
                    "xn--80ak6aa92e.xn--p1ai,2026-12-12,\xd0\xb0\xd1\x80\xd1\x80\xd3\x8f\xd0\xb5."
                    "\xd1\x80\xd1\x84\r\n")},
        {{QStringLiteral("--format"), QStringLiteral("jsonl")},
         QByteArray("{\"name\":\"plain.com\",\"day\":\"2026-12-12\",\"unicode\":\"plain.com\"}\n"
                    "{\"name\":\"xn--mnchen-3ya.de\",\"day\":\"2026-12-12\",\"unicode\":"
                    "\"m\xc3\xbcnchen.de\"}\n"
                    "{\"name\":\"XN--PYPAL-4VE.com\",\"day\":\"2026-12-12\",\"unicode\":"
                    "\"p\xd0\xb0ypal.com\"}\n"
                    "{\"name\":\"m\xc3\xbcnchen-shop.de\",\"day\":\"2026-12-12\",\"unicode\":"
                    "\"m\xc3\xbcnchen-shop.de\"}\n"
                    "{\"name\":\"caf\xc3\xa9.org\",\"day\":\"2026-12-12\",\"unicode\":"
                    "\"caf\xc3\xa9.org\"}\n"
                    "{\"name\":\"xn--zz.com\",\"day\":\"2026-12-12\",\"unicode\":\"xn--zz.com\"}\n"
                    "{\"name\":\"xn--80ak6aa92e.xn--p1ai\",\"day\":\"2026-12-12\",\"unicode\":"
                    "\"\xd0\xb0\xd1\x80\xd1\x80\xd3\x8f\xd0\xb5.\xd1\x80\xd1\x84\"}\n")},
        {{QStringLiteral("--format"), QStringLiteral("txt"), QStringLiteral("--unicode"),
          QStringLiteral("--contains"), QStringLiteral("nchen")},
         QByteArray("xn--mnchen-3ya.de m\xc3\xbcnchen.de\n"
                    "m\xc3\xbcnchen-shop.de m\xc3\xbcnchen-shop.de\n")},
        // The query reads the Unicode form as well: a Cyrillic "а" in
        // the term finds the A-label.
        {{QStringLiteral("--format"), QStringLiteral("txt"), QStringLiteral("--query"),
          QString::fromUtf8("contains:p\xd0\xb0y")},
         QByteArray("XN--PYPAL-4VE.com\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(exportWith(QStringList{QStringLiteral("tarnwick-harvest"),
                                         QStringLiteral("export"), path} +
                             c.options),
                  0);
        EXPECT_EQ(out.data(), c.expected);
        EXPECT_EQ(err.data(), QByteArray());
    }
}

TEST_F(HeadlessExportTest, EveryFilterOption)
{
    // ab.com stands twice here and once more in the second file, so --unique is tested within a
    // file and across files. nodot has no ending at all, and the capitals of zz.NET test that
    // endings match in either case.
    const QString first = dayDatabase(QStringLiteral("D-2026-12-12.mdb"),
                                      {QStringLiteral("ab.com"), QStringLiteral("abcdef.net"),
                                       QStringLiteral("x1y.org"), QStringLiteral("a-b.com"),
                                       QStringLiteral("sub.name.info"), QStringLiteral("nodot"),
                                       QStringLiteral("ab.com")},
                                      kDayText);
    const QString second = dayDatabase(QStringLiteral("D-2026-12-13.mdb"),
                                       {QStringLiteral("ab.com"), QStringLiteral("zz.NET")},
                                       QStringLiteral("2026-12-13"));
    // expected lists the names in output order, parted by spaces; no name here contains one.
    struct Case {
        QStringList options;
        const char *expected;
    };
    // Length leaves out the ending: ab.com counts as 2, so --min-length 3 drops it and
    // --max-length 2 keeps it, along with zz.NET. nodot passes the filters on digits and hyphens
    // but never a --tld list. In the last row --tld com leaves ab.com three times and a-b.com,
    // --no-hyphens removes the latter, and --unique folds the rest into one.
    const Case cases[] = {
        {{}, "ab.com abcdef.net x1y.org a-b.com sub.name.info nodot ab.com ab.com zz.NET"},
        {{QStringLiteral("--min-length"), QStringLiteral("3")},
         "abcdef.net x1y.org a-b.com sub.name.info nodot"},
        {{QStringLiteral("--max-length"), QStringLiteral("2")}, "ab.com ab.com ab.com zz.NET"},
        {{QStringLiteral("--tld"), QStringLiteral("net,INFO")}, "abcdef.net sub.name.info zz.NET"},
        {{QStringLiteral("--no-digits")},
         "ab.com abcdef.net a-b.com sub.name.info nodot ab.com ab.com zz.NET"},
        {{QStringLiteral("--no-hyphens")},
         "ab.com abcdef.net x1y.org sub.name.info nodot ab.com ab.com zz.NET"},
        {{QStringLiteral("--unique")},
         "ab.com abcdef.net x1y.org a-b.com sub.name.info nodot zz.NET"},
        {{QStringLiteral("--unique"), QStringLiteral("--tld"), QStringLiteral("com"),
          QStringLiteral("--no-hyphens")},
         "ab.com"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(exportWith(QStringList{QStringLiteral("tarnwick-harvest"),
                                         QStringLiteral("export"), first, second,
                                         QStringLiteral("--format"), QStringLiteral("txt")} +
                             c.options),
                  0);
        // The last line ends with a newline too, so splitting would leave an empty entry at the
        // end; SkipEmptyParts removes it. Lists are compared in order, so the first file's names
        // must precede the second's.
        EXPECT_EQ(QString::fromLatin1(out.data()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  QString::fromLatin1(c.expected).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
}

TEST_F(HeadlessExportTest, UniqueKeepsTheFirstOfEachNameAcrossManyNamesAndFiles)
{
    // Enough names that the table of seen names grows several times.
    QStringList first;
    // Holds 2000 names already seen in the first file, and one new one.
    QStringList second;
    // The 6001 different names in the order they first appear.
    QStringList expected;
    for (int i = 0; i < 6000; ++i) {
        // 7919 and 6007 share no factor and i stays below 6007, so no two values of i give the
        // same number. The results jump about (0, 1912, 3824, 5736, 1641), so output that was
        // sorted instead of kept in file order would fail. The largest product, about 47.5
        // million, fits an int.
        const QString name = QStringLiteral("n%1.com").arg(i * 7919 % 6007);
        first.append(name);
        // Every second name is doubled, which makes 9000 entries in the first file.
        if (i % 2 == 0)
            first.append(name); // twice in one file
        if (i % 3 == 0)
            second.append(name); // again in the next file
        expected.append(name);
    }
    // A name not seen before, after 2000 repeats, shows that the second file is read to its end
    // and not skipped as a whole.
    second.append(QStringLiteral("only-in-second.net"));
    expected.append(QStringLiteral("only-in-second.net"));
    // The order of a and b on the command line decides which occurrence counts as the first.
    const QString a = dayDatabase(QStringLiteral("D-2026-12-12.mdb"), first, kDayText);
    const QString b =
        dayDatabase(QStringLiteral("D-2026-12-13.mdb"), second, QStringLiteral("2026-12-13"));
    EXPECT_EQ(
        exportWith({QStringLiteral("tarnwick-harvest"), QStringLiteral("export"), a, b,
                    QStringLiteral("--unique"), QStringLiteral("--format"), QStringLiteral("txt")}),
        0);
    // A repeat that slipped through, a new name wrongly taken for a seen one, and a changed order
    // all fail this one comparison.
    EXPECT_EQ(QString::fromLatin1(out.data()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              expected);
}

TEST_F(HeadlessExportTest, QueriesAndTheirFlags)
{
    // abc.com.cn and abc.cn share a first label and a last label, so only a filter that knows
    // two-part endings can tell them apart.
    const QString day = dayDatabase(QStringLiteral("D-2026-12-12.mdb"),
                                    {QStringLiteral("shop.co.uk"), QStringLiteral("abc.com.cn"),
                                     QStringLiteral("abc.cn"), QStringLiteral("toka.biz"),
                                     QStringLiteral("bakery.com"), QStringLiteral("12345.org")},
                                    kDayText);
    struct Case {
        QStringList options;
        const char *expected;
    };
    // com.cn counts as one ending, so --tld cn finds abc.cn but not abc.com.cn, and with len:3 the
    // measured part is abc. Terms parted by a space must all hold. CVCV asks for consonant and
    // vowel in turn over the full length, which toka meets. --ends looks before the ending, so ery
    // finds bakery.com, whereas --regex sees the whole name, ending included. A leading minus
    // turns a term round: -letters leaves 12345.org.
    const Case cases[] = {
        {{QStringLiteral("--tld"), QStringLiteral("co.uk,cn")}, "shop.co.uk abc.cn"},
        {{QStringLiteral("--query"), QStringLiteral("tld:com.cn len:3")}, "abc.com.cn"},
        {{QStringLiteral("--pattern"), QStringLiteral("CVCV")}, "toka.biz"},
        {{QStringLiteral("--letters"), QStringLiteral("--starts"), QStringLiteral("ab")},
         "abc.com.cn abc.cn"},
        {{QStringLiteral("--ends"), QStringLiteral("ery")}, "bakery.com"},
        {{QStringLiteral("--contains"), QStringLiteral("ho")}, "shop.co.uk"},
        {{QStringLiteral("--digits")}, "12345.org"},
        {{QStringLiteral("--regex"), QStringLiteral("^[a-c].*\\.cn$")}, "abc.com.cn abc.cn"},
        {{QStringLiteral("--query"), QStringLiteral("-letters")}, "12345.org"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(
            exportWith(QStringList{QStringLiteral("tarnwick-harvest"), QStringLiteral("export"),
                                   day, QStringLiteral("--format"), QStringLiteral("txt")} +
                       c.options),
            0);
        EXPECT_EQ(QString::fromLatin1(out.data()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  QString::fromLatin1(c.expected).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    // A bad query: status 2, the message, nothing on standard output.
    for (const QStringList &bad :
         {QStringList{QStringLiteral("--query"), QStringLiteral("len:9..3")},
          QStringList{QStringLiteral("--regex"), QStringLiteral("(ab")},
          QStringList{QStringLiteral("--query"), QStringLiteral("colour:red")}}) {
        // A bad query is caught while the command line is read, so no export has begun. The three
        // are a range that runs backwards, an unclosed group and an unknown field.
        const ReadLine line = readLine(
            QStringList{QStringLiteral("tarnwick-harvest"), QStringLiteral("export"), day} + bad);
        ASSERT_TRUE(line.printed);
        EXPECT_EQ(line.printed->exitStatus, 2);
        EXPECT_TRUE(line.printed->toStandardError);
        // --regex gets the same wording as --query, since its value becomes a query term too.
        EXPECT_TRUE(line.printed->text.contains(QStringLiteral("The query term \"")))
            << line.printed->text.toStdString();
    }
}

TEST_F(HeadlessExportTest, ARangeOrTheLastDaysOfAFolder)
{
    // With --folder the day databases are looked for in domain/db below the given folder, not in
    // the folder itself.
    QDir(dir.path()).mkpath(QStringLiteral("domain/db"));
    // Makes a one-day database with dayDatabase and moves it to where --folder expects it. The
    // result of the move is not checked here; a failed one shows up as a name lacking in the
    // output.
    const auto put = [this](const QString &day, const QStringList &names) {
        const QString path = dayDatabase(QStringLiteral("D-%1.mdb").arg(day), names, day);
        QFile::rename(path, dir.path() + QStringLiteral("/domain/db/D-%1.mdb").arg(day));
    };
    // The 11th is left out on purpose, to give the range below a gap.
    put(QStringLiteral("2026-12-10"), {QStringLiteral("ten.com")});
    put(QStringLiteral("2026-12-12"), {QStringLiteral("twelve.com")});
    put(QStringLiteral("2026-12-13"), {QStringLiteral("thirteen.com")});
    // Both ends of the range are included, and the 13th lies outside it. A day without a database
    // is reported on standard error but does not spoil the status, unlike a missing file that was
    // named outright, which gives 1.
    EXPECT_EQ(exportWith({QStringLiteral("tarnwick-harvest"), QStringLiteral("export"),
                          QStringLiteral("--folder"), dir.path(), QStringLiteral("--from"),
                          QStringLiteral("2026-12-10"), QStringLiteral("--to"),
                          QStringLiteral("2026-12-12")}),
              0);
    EXPECT_EQ(out.data(),
              QByteArray("name,day\r\nten.com,2026-12-10\r\ntwelve.com,2026-12-12\r\n"));
    EXPECT_TRUE(err.data().contains("2026-12-11 has no day database")) << err.data().toStdString();
    // --last needs no dates: of the three databases it takes the 12th and 13th, and still writes
    // the older day first.
    EXPECT_EQ(exportWith({QStringLiteral("tarnwick-harvest"), QStringLiteral("export"),
                          QStringLiteral("--folder"), dir.path(), QStringLiteral("--last"),
                          QStringLiteral("2"), QStringLiteral("--format"), QStringLiteral("txt")}),
              0);
    EXPECT_EQ(out.data(), QByteArray("twelve.com\nthirteen.com\n"));
}

TEST_F(HeadlessExportTest, AReadOnlyFolderReadsLikeAnyOtherAndNothingIsLeftBeside)
{
    // A day database as the harvest leaves it: in WAL mode, the log folded.
    QDir(dir.path()).mkpath(QStringLiteral("ro"));
    // A folder of its own, so that it can be made unwritable and its contents listed without
    // touching the rest of dir.
    const QString path = dir.path() + QStringLiteral("/ro/D-2026-12-12.mdb");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARNWICK_TEMPLATE_DB), path));
    {
        // The inner block ends the life of db before removeDatabase is called, since Qt warns
        // about a connection that is still in use when it is removed.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ro-writer"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        // WAL mode is recorded in the database file itself, so it outlasts this connection and the
        // export meets it on opening.
        QSqlQuery(QStringLiteral("PRAGMA journal_mode=WAL"), db);
        QSqlQuery(QStringLiteral("INSERT INTO Domains (DomainName, Expires) VALUES "
                                 "('kept.com', '2026-12-12')"),
                  db);
        // Moves the logged record into the main file and cuts the log to zero length, so kept.com
        // can be read without the log.
        QSqlQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ro-writer"));
    // SQLite normally deletes both side files when the last connection closes. Removing them again
    // makes sure that the folder starts with the database alone; it does no harm if they are gone.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    // Taken before the export, so that any side file it adds shows as a difference.
    const QStringList before = QDir(dir.path() + QStringLiteral("/ro")).entryList(QDir::Files);
    // SQLite normally needs a shared-memory file beside a WAL database even to read it, and cannot
    // create one here, so a plain open would fail.
    ASSERT_TRUE(setUnwritable(dir.path() + QStringLiteral("/ro"), true));
    // The status is kept and checked later, so that no failed assertion can leave the test before
    // the folder is made writable again.
    const int status = exportWith({QStringLiteral("tarnwick-harvest"), QStringLiteral("export"),
                                   path, QStringLiteral("--format"), QStringLiteral("txt")});
    // Has to come before the checks, and before the temporary folder is cleared away, which needs
    // write access.
    setUnwritable(dir.path() + QStringLiteral("/ro"), false);
    EXPECT_EQ(status, 0) << err.data().toStdString();
    EXPECT_EQ(out.data(), QByteArray("kept.com\n"));
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/ro")).entryList(QDir::Files), before);
}

TEST_F(HeadlessExportTest, NothingIsWrittenForAFileThatFailsToOpen)
{
    // The default format is CSV, whose header would be the first thing written. With no readable
    // database not even that line may appear, so a caller can tell a failure from a day without
    // names.
    EXPECT_EQ(exportWith({QStringLiteral("tarnwick-harvest"), QStringLiteral("export"),
                          dir.path() + QStringLiteral("/D-1999-01-01.mdb")}),
              1);
    EXPECT_TRUE(out.data().isEmpty()) << out.data().toStdString();
}

// Output that cannot be written is a failure: 1 from export, 2 from watch,
// whose 1 means no hit.
TEST(HeadlessProgram, OutputThatCannotBeWrittenEndsTheCommandWithItsFailureStatus)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("D-2026-12-12.mdb"));
    QStringList names;
    for (int i = 0; i < 50000; ++i)
        names.append(QStringLiteral("name%1.com").arg(i));
    writeDayDatabase(path, names, kDayText);
    const QString terms = dir.filePath(QStringLiteral("terms.txt"));
    ASSERT_TRUE(writeTestFile(terms, "name\n"));
    const struct {
        QStringList arguments;
        int status;
    } cases[] = {
        {{QStringLiteral("export"), path}, 1},
        {{QStringLiteral("watch"), QStringLiteral("--terms"), terms, path}, 2},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess program;
        program.setStandardOutputFile(QStringLiteral("/dev/full"));
        program.start(QStringLiteral(TARNWICK_HARVEST_PROGRAM), each.arguments);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), each.status);
        const QByteArray errors = program.readAllStandardError();
        EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains("could not be written"));
    }
}

TEST_F(HeadlessExportTest, MissingOrForeignFilesAreNamedAndTheRestStillGoesOut)
{
    const QString good =
        dayDatabase(QStringLiteral("D-2026-12-12.mdb"), {QStringLiteral("ok.com")}, kDayText);
    const QString missing = dir.path() + QStringLiteral("/D-1999-01-01.mdb");
    // Has the right suffix, but its content is no database.
    const QString foreign = dir.path() + QStringLiteral("/notes.mdb");
    QFile notes(foreign);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    // A SQLite file begins with a fixed header text, which 4096 letters x cannot match, so the
    // file exists but cannot be read as a database.
    notes.write(QByteArray(4096, 'x'));
    notes.close();
    // The good file comes last, so its name gets out only if both failures before it are passed
    // over. The status is 1 all the same, to show that the output is incomplete.
    EXPECT_EQ(exportWith({QStringLiteral("tarnwick-harvest"), QStringLiteral("export"), missing,
                          foreign, good, QStringLiteral("--format"), QStringLiteral("txt")}),
              1);
    EXPECT_EQ(out.data(), QByteArray("ok.com\n"));
    const QString messages = QString::fromUtf8(err.data());
    // Both bad files must be named, not just the first one met.
    EXPECT_TRUE(messages.contains(QStringLiteral("D-1999-01-01.mdb"))) << messages.toStdString();
    EXPECT_TRUE(messages.contains(QStringLiteral("notes.mdb"))) << messages.toStdString();
    // By default SQLite creates a database that does not exist when it is opened for writing, so a
    // mistyped name could leave an empty file behind.
    EXPECT_FALSE(QFile::exists(missing)); // never made
}

TEST_F(HeadlessExportTest, ReadsALogLeftBesideTheFileWithoutChangingEither)
{
    // Starts without names, so every name exported below must have come from the log.
    const QString path = dayDatabase(QStringLiteral("D-2026-12-12.mdb"), {}, kDayText);
    // A writer that stored its records in the log and never folded it back,
    // as a killed run leaves it.
    QSqlDatabase writer =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("export-writer"));
    writer.setDatabaseName(path);
    ASSERT_TRUE(writer.open());
    QSqlQuery(QStringLiteral("PRAGMA journal_mode=WAL"), writer);
    // Turns off the automatic checkpoint, by which SQLite would otherwise fold the log into the
    // main file once it had grown long enough.
    QSqlQuery(QStringLiteral("PRAGMA wal_autocheckpoint=0"), writer);
    QSqlQuery insert(writer);
    insert.prepare(QStringLiteral("INSERT INTO Domains (DomainName, Expires) VALUES (?, ?)"));
    for (int i = 0; i < 500; ++i) {
        insert.bindValue(0, QStringLiteral("n%1.com").arg(i));
        insert.bindValue(1, kDayText);
        // Each insert is a transaction of its own and is committed to the log at once, so the
        // export can see all 500 while the writer stays open.
        ASSERT_TRUE(insert.exec());
    }
    // Gives an empty array when the file cannot be opened.
    auto bytesOf = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray mdbBefore = bytesOf(path);
    const QByteArray logBefore = bytesOf(path + QStringLiteral("-wal"));
    // Without a filled log the test would prove nothing, so it stops here if the records went
    // elsewhere.
    ASSERT_FALSE(logBefore.isEmpty());

    // The writer is still open on purpose: closing the last connection would fold the log into the
    // database and delete it, and there would be nothing left to test.
    EXPECT_EQ(exportWith({QStringLiteral("tarnwick-harvest"), QStringLiteral("export"), path,
                          QStringLiteral("--format"), QStringLiteral("txt")}),
              0);
    // One line per name, so records found only in the log are exported like any others.
    EXPECT_EQ(out.data().count('\n'), 500);
    // Compares content, not just size or time: the reader must not checkpoint the log on the
    // writer's behalf.
    EXPECT_EQ(bytesOf(path), mdbBefore);
    EXPECT_EQ(bytesOf(path + QStringLiteral("-wal")), logBefore);
    // The statement is ended before its connection closes, and only after the comparisons, because
    // closing changes both files.
    insert.finish();
    writer.close();
    // Lets go of the handle, so that writer no longer refers to the connection when its name is
    // removed.
    writer = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("export-writer"));
}

} // namespace

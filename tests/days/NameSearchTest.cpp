// Open days searched as one buffer against the query matched name by name,
// at a million names; reading days from day databases; the set of names
// gone out against a standard set.

#include "days/DayReader.h"
#include "days/OpenDays.h"
#include "output/NameSet.h"
#include "support/HarvestFixture.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <unordered_set>

namespace
{

// The fixed seed gives the same names on every run, so a failing row can be found again. Names may
// repeat; the tests tell them apart by row.
QStringList generatedNames(int count, const QString &alphabet, quint32 seed)
{
    QRandomGenerator random(seed);
    const QStringList tlds = {QStringLiteral("com"), QStringLiteral("net"), QStringLiteral("co.uk"),
                              QStringLiteral("com.cn"), QStringLiteral("zz")};
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString label;
        // Gives 0 to 13, so about one label in fourteen is empty and the name starts with its dot,
        // as in ".com".
        const int length = random.bounded(14); // some labels are empty
        for (int j = 0; j < length; ++j)
            label += alphabet.at(random.bounded(alphabet.size()));
        names.append(label + QLatin1Char('.') + tlds.at(random.bounded(tlds.size())));
    }
    return names;
}

// Puts the names into a single day, one byte a character. toLatin1 cannot represent characters
// above U+00FF, so callers pass names that stay below that.
OpenDays openNames(const QStringList &names)
{
    OpenDays days;
    days.beginDay(QStringLiteral("2026-12-13"));
    for (const QString &name : names) {
        const QByteArray bytes = name.toLatin1();
        EXPECT_TRUE(days.append(std::string_view(bytes.constData(), bytes.size())));
    }
    return days;
}

// Every query over the open days against the query matched name by name.
void expectSameAsOneByOne(const OpenDays &days, const QStringList &names,
                          std::initializer_list<const char *> queries)
{
    // A cancel flag that stays false, so each search runs to its end.
    const std::atomic_bool never(false);
    for (const char *text : queries) {
        QString error;
        const std::optional<NameQuery> query = NameQuery::parse(QString::fromUtf8(text), &error);
        ASSERT_TRUE(query) << text << ": " << error.toStdString();
        // The slow way serves as the reference: each name is matched alone, and its row number is
        // kept in ascending order.
        PublicSuffix suffixes;
        std::vector<std::uint32_t> expected;
        for (qsizetype row = 0; row < names.size(); ++row)
            if (query->matches(names.at(row), suffixes))
                expected.push_back(static_cast<std::uint32_t>(row));
        const std::vector<std::uint32_t> found = days.search(*query, never);
        // Compared first and fatally, so a wrong count ends the check before the row lists are
        // compared.
        ASSERT_EQ(found.size(), expected.size()) << text;
        EXPECT_EQ(found, expected) << text;
        // A query that finds nothing would agree trivially, so each must match at least one name.
        EXPECT_FALSE(expected.empty()) << text;
    }
}

// Several queries could go wrong only in a joined buffer. For "re:[^a-z.]q", a line break is
// neither a letter nor a dot, so a name starting with q would match through the break before it.
// "re:\\Aab" must hold at the start of each name and not just of the buffer.
TEST(NameSearch, AMillionOpenNamesGiveWhatEachNameGivesAlone)
{
    const QStringList names =
        generatedNames(1000000, QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789-"), 20261213);
    const OpenDays days = openNames(names);
    ASSERT_EQ(days.size(), names.size());
    EXPECT_EQ(days.name(123456), names.at(123456));
    // Regular expressions run over the buffer, lines at a time: anchors,
    // word edges, classes that would match the line break, matches that
    // would run on into the next name, and the forms that must be read name
    // by name.
    expectSameAsOneByOne(days, names,
                         {"re:^ab",
                          "re:[0-9]\\.c",
                          "re:\\bco",
                          "re:[^a-z.]q",
                          "re:a.*z",
                          "re:x|^q",
                          "re:\\.zz$",
                          "re:^.{3}\\.",
                          "re:^\\.",
                          "re:(?i)^AB",
                          "re:\\Aab",
                          "re:cn\\z",
                          "-re:^a",
                          "re:^ab tld:com",
                          "re:b len:3",
                          "tld:co.uk len:..4",
                          "letters contains:qu",
                          "starts:a ends:z nodigits",
                          "pattern:CVC",
                          "digits",
                          "len:0"});
}

TEST(NameSearch, NamesWithCapitalsOrLineBreaksAreSearchedOneByOne)
{
    // The alphabet includes a line break, so some names would look like two lines in a joined
    // buffer.
    QStringList names = generatedNames(20000, QStringLiteral("abcXYZ\n01-"), 7);
    // The alphabet above has no f, so only this name can satisfy the two "caf" queries, and only
    // if the capital É is matched by the small é.
    names.append(QStringLiteral("Caf\u00C9.COM"));
    // Guarantees a match for the query that looks for a line break followed by q.
    names.append(QStringLiteral("ab\nq.com"));
    const OpenDays days = openNames(names);
    expectSameAsOneByOne(days, names,
                         {"re:^ab", "re:[mz]$", "re:\\nq", "re:^a", "re:x.y", "tld:com len:..3",
                          "re:caf\u00e9", "contains:caf\u00e9"});
}

// Names with a Unicode form of their own among plain ones: the buffer's
// line-at-a-time search finds them as people read them too, in record
// order, and a block cut back forgets their forms.
TEST(NameSearch, NamesWithUnicodeFormsAreFoundAsPeopleReadThem)
{
    QStringList names = generatedNames(100000, QStringLiteral("abcmnu-"), 11);
    // Two ways of writing such names: the ASCII form starting with "xn--", and raw UTF-8. For the
    // latter, fromLatin1 makes one character of each byte, and toLatin1 in openNames turns them
    // back into the same bytes.
    const QStringList unicode = {
        QStringLiteral("xn--mnchen-3ya.de"), QString::fromLatin1("m\xc3\xbcnchen-shop.de"),
        QStringLiteral("xn--pypal-4ve.com"), QString::fromLatin1("\xd0\xbf\xd1\x80\xd0\xb8.com")};
    // Positions rise with i, so later insertions do not move earlier ones: entry i ends up at row
    // i * 250 + 17, the last at 99767, spread over the whole list.
    for (int i = 0; i < 400; ++i)
        names.insert(i * 250 + 17, unicode.at(i % unicode.size()));
    const OpenDays days = openNames(names);
    expectSameAsOneByOne(days, names,
                         {"re:^m.nchen", "re:nchen", "re:^\xd0\xbf\xd1\x80", "contains:\xc3\xbc",
                          "script:cyrillic", "starts:m\xc3\xbc", "re:^p.y"});

    OpenDays cut = openNames(names);
    // Keeps rows 0 to 999. The names appended next take rows 1000 to 1003, which held other names
    // before the cut.
    cut.truncate(1000, 1);
    for (const QString &name : unicode) {
        const QByteArray bytes = name.toLatin1();
        ASSERT_TRUE(cut.append(std::string_view(bytes.constData(), bytes.size())));
    }
    QString error;
    const std::optional<NameQuery> query =
        NameQuery::parse(QString::fromUtf8("re:^m.nchen"), &error);
    ASSERT_TRUE(query) << error.toStdString();
    const std::atomic_bool never(false);
    std::vector<std::uint32_t> expected;
    // The generated alphabet has no h or e, so only inserted names can contain "nchen": rows 17
    // and 267 within the first thousand.
    for (std::uint32_t row = 0; row < 1000; ++row)
        if (names.at(row).contains(QStringLiteral("nchen")))
            expected.push_back(row);
    // Of the four names appended after the cut, the first two match; the other two must not.
    expected.push_back(1000);
    expected.push_back(1001);
    EXPECT_EQ(cut.search(*query, never), expected);
}

// The watch list over open days reads each label with a Unicode form once:
// a second search, and another list, give what each name gives alone, and
// days cut back and grown again read their new names anew.
TEST(NameSearch, WatchHitsReadEachUnicodeLabelOnce)
{
    QStringList names = generatedNames(20000, QStringLiteral("paylmunch-"), 5);
    const QStringList unicode = {
        QStringLiteral("xn--pypal-4ve.com"), QString::fromLatin1("m\xc3\xbcnchen-shop.de"),
        QStringLiteral("xn--80ak6aa92e.com"), QStringLiteral("xn--mnchen-3ya.de")};
    // Four names in turn at rows 3, 93, 183 and so on, so each label comes back fifty times.
    for (int i = 0; i < 200; ++i)
        names.insert(i * 90 + 3, unicode.at(i % unicode.size()));
    OpenDays days = openNames(names);
    // Checks both ways of asking: the hit of each single row against the list applied to that name
    // alone, and the search over all rows against the rows collected on the way.
    const auto expectHits = [](const OpenDays &open, const QStringList &all,
                               const WatchList &list) {
        const std::atomic_bool never(false);
        PublicSuffix suffixes;
        std::vector<std::uint32_t> expected;
        for (qsizetype row = 0; row < all.size(); ++row) {
            const NameParts parts(all.at(row), suffixes);
            const std::optional<WatchList::Hit> alone =
                list.hit(parts.labelText(), parts.tldText());
            const std::optional<WatchList::Hit> kept = open.watchHit(list, row);
            // Fatal, because the lines below read both hits and may do so only when both exist.
            ASSERT_EQ(alone.has_value(), kept.has_value()) << all.at(row).toStdString();
            if (alone) {
                EXPECT_EQ(alone->term, kept->term);
                // A row must agree not just on being a hit but on the term and on how it was
                // matched.
                EXPECT_EQ(alone->how, kept->how) << all.at(row).toStdString();
                expected.push_back(static_cast<std::uint32_t>(row));
            }
        }
        EXPECT_EQ(open.searchWatch(list, never), expected);
        EXPECT_FALSE(expected.empty());
    };
    const WatchList brands({QStringLiteral("paypal"), QString::fromUtf8("m\xc3\xbcnchen")});
    expectHits(days, names, brands);
    // The same list again, now that the labels have been read once; the answers must not change.
    expectHits(days, names, brands);
    // A different list over the same days: hits worked out for the first list must not leak into
    // this one.
    expectHits(days, names, WatchList({QStringLiteral("apple")}));

    // The rows after 100 go, and other names with Unicode forms take them.
    days.truncate(100, 1);
    // Keeps the reference list in step with the cut. Rows 3 and 93 still hold names with Unicode
    // forms, while the appended ones land on rows 100 and 101, where plain names stood.
    names = names.mid(0, 100);
    for (const QString &name :
         {QStringLiteral("xn--80ak6aa92e.com"), QStringLiteral("xn--pypal-4ve.com")}) {
        const QByteArray bytes = name.toLatin1();
        ASSERT_TRUE(days.append(std::string_view(bytes.constData(), bytes.size())));
        names.append(name);
    }
    expectHits(days, names, WatchList({QStringLiteral("apple"), QStringLiteral("paypal")}));
}

TEST(NameSearch, SearchesFromARowOnAndStopsWhenCancelled)
{
    const QStringList names =
        generatedNames(100000, QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 3);
    const OpenDays days = openNames(names);
    // The result is dereferenced without a check, so the text must be a query that parses.
    const NameQuery query = *NameQuery::parse(QStringLiteral("re:^a"), nullptr);
    const std::atomic_bool never(false);
    const std::vector<std::uint32_t> all = days.search(query, never);
    // The third argument is the first row to search. Rows keep their numbers in the whole buffer
    // and do not start again from 0.
    const std::vector<std::uint32_t> tail = days.search(query, never, 50000);
    std::vector<std::uint32_t> expected;
    std::copy_if(all.begin(), all.end(), std::back_inserter(expected),
                 [](std::uint32_t row) { return row >= 50000; });
    EXPECT_EQ(tail, expected);
    // Set before the search begins, so nothing may be returned, by a regular expression or by the
    // plain query below.
    const std::atomic_bool cancelled(true);
    EXPECT_TRUE(days.search(query, cancelled).empty());
    EXPECT_TRUE(
        days.search(*NameQuery::parse(QStringLiteral("tld:com"), nullptr), cancelled).empty());
}

// Adds nothing to the base; it gives these tests a suite name of their own.
class DayReaderTest : public ProgramFolderFixture
{
};

TEST_F(DayReaderTest, OpensDaysInOrderAndReadsOnFromTheLastRecord)
{
    const QString first = dbPath(QStringLiteral("D-2026-12-12.mdb"));
    const QString second = dbPath(QStringLiteral("D-2026-12-13.mdb"));
    // Three records with ids 1 to 3, the second with an empty name.
    writeDayDatabase(first, {QStringLiteral("a.com"), QString(), QStringLiteral("caf\u00e9.fr")},
                     QStringLiteral("2026-12-12"));
    writeDayDatabase(second, {QStringLiteral("b.net")}, QStringLiteral("2026-12-13"));
    QStringList errors;
    QHash<QString, qint64> lastIds;
    // Never created, and placed between the two good files to show that one failure does not stop
    // the files after it.
    const QString missing = dbPath(QStringLiteral("D-2026-12-14.mdb"));
    OpenDays days = DayReader::open({first, missing, second}, &errors, &lastIds);
    ASSERT_EQ(days.size(), 3); // the empty name is no name
    EXPECT_EQ(days.name(1), QStringLiteral("caf\u00e9.fr"));
    EXPECT_EQ(days.bytes(1), std::string_view("caf\xe9.fr")); // one byte a character
    // Row 2 is b.net, the first name of the second file; the missing file adds no day in between.
    EXPECT_EQ(days.day(2), QStringLiteral("2026-12-13"));
    EXPECT_EQ(days.dayCount(), 2);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("D-2026-12-14.mdb")));
    // The last id counts the skipped empty record too: two names were taken from this file, but
    // reading on has to start after id 3.
    EXPECT_EQ(lastIds.value(first), 3);
    EXPECT_EQ(lastIds.value(second), 1);

    // More records of the second day: only they are read.
    {
        // The block closes the connection before its name is removed.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("more"));
        db.setDatabaseName(second);
        ASSERT_TRUE(db.open());
        QSqlQuery insert(db);
        ASSERT_TRUE(insert.exec(QStringLiteral(
            "INSERT INTO Domains (DomainName, Expires) VALUES ('c.org', '2026-12-13')")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("more"));
    qint64 lastId = 0;
    QString error;
    // Reading starts after id 1, the last one seen in this file, so b.net is not added a second
    // time.
    ASSERT_TRUE(DayReader::append(days, second, 1, &lastId, &error)) << error.toStdString();
    EXPECT_EQ(lastId, 2);
    ASSERT_EQ(days.size(), 4);
    EXPECT_EQ(days.name(3), QStringLiteral("c.org"));
    EXPECT_EQ(days.dayCount(), 2); // still the same day
    // A file that cannot be read leaves the days as they were.
    EXPECT_FALSE(DayReader::append(days, missing, 0, &lastId, &error));
    EXPECT_EQ(days.size(), 4);
    // The 2 from the earlier call is gone: the failed read reports 0, the id it was told to start
    // after.
    EXPECT_EQ(lastId, 0);
}

// Feeds the same names to both sets and compares what each insertion reports, through the single
// form of insert and the batch form in turn.
TEST(NameSet, AgreesWithAStandardSetOverAMillionNamesWithRepeats)
{
    QRandomGenerator random(11);
    NameSet set;
    std::unordered_set<std::string> standard;
    std::vector<std::string> batch;
    for (int i = 0; i < 1000000; ++i) {
        // About one name in three is a repeat; some are empty or long.
        const int length = random.bounded(100) == 0 ? 300 : random.bounded(6);
        // Short names use 0 to 5 of four letters, so at most 1 + 4 + 16 + 64 + 256 + 1024 = 1365
        // different ones exist and they come again often. About one name in a hundred has 300
        // letters.
        std::string name;
        for (int j = 0; j < length; ++j)
            name += static_cast<char>('a' + random.bounded(4));
        // Even turns insert at once; odd turns wait in the batch. Both sets receive a waiting name
        // at the same point, so their order of insertion stays equal.
        if (i % 2 == 0) {
            ASSERT_EQ(set.insert(name), standard.insert(name).second) << name;
            continue;
        }
        batch.push_back(std::move(name));
        // The 500000 odd turns fill 643 batches. The 389 names left over enter neither set, so the
        // final sizes can still be compared.
        if (batch.size() == 777) {
            // The views point into the strings of batch, which must stay unchanged until the
            // comparison below is done.
            std::vector<std::string_view> views(batch.begin(), batch.end());
            // Starts empty, so insert has to provide one flag for each view.
            std::vector<bool> added;
            set.insert(views, added);
            // The standard set takes the names one by one, so a name that comes twice within a
            // batch must be reported as added only the first time.
            for (size_t k = 0; k < batch.size(); ++k)
                ASSERT_EQ(added[k], standard.insert(batch[k]).second) << batch[k];
            batch.clear();
        }
    }
    EXPECT_EQ(set.size(), standard.size());
}

} // namespace

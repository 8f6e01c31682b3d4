// The query engine: every term on a hand-picked set of names, the refusals,
// and a million generated names against a straight loop of its own.

#include "query/NameQuery.h"
#include "query/FateIndex.h"
#include "query/PublicSuffix.h"
#include "query/WordList.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace
{

// The order matters: matching() keeps it, and the expected lists are compared in order. The names
// are chosen as near misses of each other, such as abc.com.cn beside abc.cn for the TLD, and
// Xyz9.info has a capital to show that letter case is ignored.
const QStringList kNames = {
    QStringLiteral("apple.com"),     QStringLiteral("bank-online.net"),
    QStringLiteral("abc.com.cn"),    QStringLiteral("abc.cn"),
    QStringLiteral("shop.co.uk"),    QStringLiteral("12345.org"),
    QStringLiteral("Xyz9.info"),     QStringLiteral("bakery.com"),
    QStringLiteral("sunflower.com"), QStringLiteral("noknown.zzzz"),
    QStringLiteral("toka.biz"),      QStringLiteral("a1-b2.us"),
};

// Runs one query over the names and returns those kept, spelled and ordered as given. A query that
// does not parse is recorded as a failure but does not stop the test. The check of parsed in the
// loop then keeps the empty optional from being read, and the result is an empty list.
QStringList matching(const QString &query, const QStringList &names = kNames)
{
    QString error;
    const std::optional<NameQuery> parsed = NameQuery::parse(query, &error);
    EXPECT_TRUE(parsed) << error.toStdString();
    PublicSuffix suffixes;
    QStringList result;
    for (const QString &name : names)
        if (parsed && parsed->matches(name, suffixes))
            result.append(name);
    return result;
}

// Names as people read them: an A-label as its Unicode form, bytes a site
// sent as UTF-8 as UTF-8 (names are held one character a byte).
TEST(NameQuery, TextTermsAndScriptsReadTheUnicodeForm)
{
    const QString idn = QStringLiteral("xn--mnchen-3ya.de");            // münchen.de
    const QString utf8 = QString::fromLatin1("m\xc3\xbcnchen-shop.de"); // as sent
    const QString mixed = QStringLiteral("xn--pypal-4ve.com");          // pаypal, Cyrillic а
    // toAce() builds the A-label from readable text, so this name reaches the query as an xn--
    // form, while cyrillicBytes below holds its letters as raw UTF-8.
    const QString cyrillic = QString::fromLatin1(
        QUrl::toAce(QStringLiteral("\u043f\u0440\u0438\u043c\u0435\u0440.com")));
    // Capitals sent as UTF-8 (MÜNCHEN), a whole name sent as UTF-8 in
    // Cyrillic, and a name of Latin-1 bytes that are no UTF-8 (CAFÉ).
    const QString upper = QString::fromLatin1("M\xc3\x9cNCHEN.de");
    const QString cyrillicBytes = QString::fromLatin1("\xd0\xbf\xd1\x80\xd0\xb8.com");
    // The byte C9 followed by a dot is no valid UTF-8 sequence, so the name has to be read as
    // Latin-1. The letter is a capital, and contains: with the small letter must still find it.
    const QString latin1 = QString::fromLatin1("CAF\xc9.fr");
    const QStringList names = {idn,   utf8,          mixed, cyrillic, QStringLiteral("plain.com"),
                               upper, cyrillicBytes, latin1};
    struct Case {
        const char *query; // UTF-8, as a command line gives it
        QStringList kept;
    };
    // Each list follows the order of names above. The two patterns for the same word differ by
    // their ends: the one anchored at .de drops utf8, where -shop stands between the word and the
    // TLD, while the one anchored only at the start keeps it.
    const Case cases[] = {
        {"contains:m\xc3\xbcnchen", {idn, utf8, upper}},
        {"contains:chen", {idn, utf8, upper}},
        {"starts:m\xc3\xbc", {idn, utf8, upper}},
        {"ends:-shop", {utf8}},
        {"-contains:chen", {mixed, cyrillic, QStringLiteral("plain.com"), cyrillicBytes, latin1}},
        {"contains:caf\xc3\xa9", {latin1}},
        {"script:latin", {idn, utf8, QStringLiteral("plain.com"), upper, latin1}},
        {"script:mixed", {mixed}},
        {"script:cyrillic", {cyrillic, cyrillicBytes}},
        // A pattern beyond Latin-1 reads the Unicode form, in UTF-8.
        {"re:^\xd0\xbf\xd1\x80", {cyrillic, cyrillicBytes}},
        {"re:p\xd0\xb0y", {mixed}},
        // One within it reads the bytes, and then the Unicode form: one
        // character where the bytes hold two.
        {"re:^m.nchen", {idn, utf8, upper}},
        {"re:m\xc3\xbcnchen\\.de$", {idn, upper}},
        {"re:^xn--", {idn, mixed, cyrillic}},
        {"re:caf.\\.fr", {latin1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(matching(QString::fromUtf8(c.query), names), c.kept) << c.query;
}

TEST(NameQuery, NamesTakeTheirTldFromThePublicSuffixList)
{
    PublicSuffix suffixes;
    // Each case gives a name, its label and its TLD. The label is everything before the public
    // suffix, so a.b.com keeps a.b. An ending the list does not know falls back to the last part,
    // as in zzzz, and a name without a dot is all label with an empty TLD. Both parts come back in
    // lower case.
    const std::tuple<QString, QString, QString> cases[] = {
        {QStringLiteral("abc.com.cn"), QStringLiteral("abc"), QStringLiteral("com.cn")},
        {QStringLiteral("shop.co.uk"), QStringLiteral("shop"), QStringLiteral("co.uk")},
        {QStringLiteral("a.b.com"), QStringLiteral("a.b"), QStringLiteral("com")},
        {QStringLiteral("noknown.zzzz"), QStringLiteral("noknown"), QStringLiteral("zzzz")},
        {QStringLiteral("Apple.COM"), QStringLiteral("apple"), QStringLiteral("com")},
        {QStringLiteral("nodot"), QStringLiteral("nodot"), QString()},
    };
    for (const auto &[name, label, tld] : cases) {
        const NameParts parts(name, suffixes);
        EXPECT_EQ(parts.labelText(), label) << name.toStdString();
        EXPECT_EQ(parts.tldText(), tld) << name.toStdString();
    }
}

TEST(NameQuery, EveryTermOnAHandPickedSet)
{
    struct Case {
        const char *query;
        QStringList names;
    };
    const auto l = [](std::initializer_list<const char *> names) {
        QStringList list;
        for (const char *n : names)
            list.append(QString::fromLatin1(n));
        return list;
    };
    // Lengths count the label alone, so shop.co.uk has four characters. A TLD is compared whole:
    // tld:cn keeps abc.cn but not abc.com.cn, whose TLD is com.cn. A pattern has to cover the
    // whole label: CVCV fits toka, but not bakery, although that begins with the same four kinds
    // of letters. A regular expression reads the full name and may match anywhere in it, which is
    // why re:COM also keeps abc.com.cn. A bare text such as ank is searched for inside the label.
    const Case cases[] = {
        {"tld:cn", l({"abc.cn"})},
        {"tld:com.cn,co.uk", l({"abc.com.cn", "shop.co.uk"})},
        {"tld:.COM", l({"apple.com", "bakery.com", "sunflower.com"})},
        {"len:4", l({"shop.co.uk", "xyz9.info", "toka.biz"})},
        {"len:4..5",
         l({"apple.com", "shop.co.uk", "12345.org", "xyz9.info", "toka.biz", "a1-b2.us"})},
        {"len:..3", l({"abc.com.cn", "abc.cn"})},
        {"len:9..", l({"bank-online.net", "sunflower.com"})},
        {"letters tld:com", l({"apple.com", "bakery.com", "sunflower.com"})},
        {"digits", l({"12345.org"})},
        {"nodigits nohyphens len:..4", l({"abc.com.cn", "abc.cn", "shop.co.uk", "toka.biz"})},
        {"-nohyphens", l({"bank-online.net", "a1-b2.us"})},
        {"contains:ak", l({"bakery.com"})},
        {"ank", l({"bank-online.net"})},
        {"starts:sun", l({"sunflower.com"})},
        {"ends:ery", l({"bakery.com"})},
        {"pattern:CVCV", l({"toka.biz"})},
        // Letter case is ignored, in a pattern too.
        {"pattern:cvcv", l({"toka.biz"})},
        {"pattern:lllN", l({"xyz9.info"})},
        {"pattern:LLLN", l({"xyz9.info"})},
        {"pattern:LN-LN", l({"a1-b2.us"})},
        {"re:^a.*\\.com$", l({"apple.com"})},
        {"re:COM", l({"apple.com", "abc.com.cn", "bakery.com", "sunflower.com"})},
        {"-tld:com -tld:cn len:4..", l({"bank-online.net", "shop.co.uk", "12345.org", "xyz9.info",
                                        "noknown.zzzz", "toka.biz", "a1-b2.us"})},
        {"", kNames},
    };
    for (const Case &c : cases) {
        // The table writes names in lower case while matching() returns them as kNames spells
        // them, so each is translated first: xyz9.info becomes Xyz9.info. The result follows the
        // order of the table, so a case must list its names in the order of kNames.
        QStringList expected;
        for (const QString &n : c.names)
            for (const QString &name : kNames)
                if (name.toLower() == n)
                    expected.append(name);
        // This case lists kNames itself, and the comparison above would lose Xyz9.info, whose
        // capital never equals a lower-cased name. The list is therefore taken whole.
        if (QLatin1String(c.query).isEmpty())
            expected = kNames;
        EXPECT_EQ(matching(QString::fromLatin1(c.query)), expected) << c.query;
    }
}

// A label is as long as people read it: an A-label's Unicode form, UTF-8
// bytes as characters.
TEST(NameQuery, ALabelIsAsLongAsPeopleReadIt)
{
    PublicSuffix suffixes;
    const struct {
        const char *query;
        const char *name;
        bool kept;
    } cases[] = {
        {"len:6", "xn--pypal-4ve.com", true}, // p\u0430ypal
        {"len:13", "xn--pypal-4ve.com", false},
        {"len:..6", "XN--PYPAL-4VE.COM", true},
        {"-len:6", "xn--pypal-4ve.com", false},
        {"len:7", "m\xc3\xbcnchen.de", true}, // UTF-8 as a site sent it
        {"len:8", "m\xc3\xbcnchen.de", false},
        {"len:6", "paypal.com", true},
        {"len:3", "xn--.com", false}, // no A-label: its bytes
        {"len:4", "xn--.com", true},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string(each.query) + " " + each.name);
        QString error;
        const std::optional<NameQuery> query =
            NameQuery::parse(QString::fromLatin1(each.query), &error);
        ASSERT_TRUE(query) << error.toStdString();
        EXPECT_EQ(query->matches(QString::fromLatin1(each.name), suffixes), each.kept);
    }
}

TEST(NameQuery, WordsFromTheGradedLists)
{
    QString error;
    // The installed word lists are needed for the first part, so a machine without them skips the
    // test instead of failing it.
    if (!WordList::get(&error))
        GTEST_SKIP() << error.toStdString();
    // SCOWL up to size 50: "abc" is no word there.
    EXPECT_EQ(matching(QStringLiteral("word")),
              (QStringList{QStringLiteral("apple.com"), QStringLiteral("shop.co.uk"),
                           QStringLiteral("bakery.com"), QStringLiteral("sunflower.com")}));
    // The most common words only: bakery and sunflower come at size 35.
    EXPECT_EQ(matching(QStringLiteral("word:20")),
              (QStringList{QStringLiteral("apple.com"), QStringLiteral("shop.co.uk")}));
    // Two words of the list, each of three letters or more: "sun"+"flower";
    // "no"+"known" has a part too short, and "xyz9" and "toka" are none.
    const QStringList two = matching(QStringLiteral("twowords"));
    // The names are checked one at a time, so another name of the set that happens to split into
    // two words does not fail the test.
    EXPECT_TRUE(two.contains(QStringLiteral("sunflower.com")));
    EXPECT_FALSE(two.contains(QStringLiteral("noknown.zzzz")));
    EXPECT_FALSE(two.contains(QStringLiteral("Xyz9.info")));
    EXPECT_FALSE(two.contains(QStringLiteral("toka.biz")));

    // A word list read from a file of the test's own: ASCII letters only,
    // two letters or more, lower-cased.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("words")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Sun\nflower\na\ncafé\nit's\nno\nah\njr\n");
    // Closing writes out the buffered text. The reader opens the file again by its name and could
    // otherwise find it empty.
    file.close();
    const WordList list = WordList::read(file.fileName(), &error);
    // Five of the eight lines stay: sun, flower, no, ah and jr. The single letter a is too short,
    // and the other two hold an accented letter and an apostrophe.
    EXPECT_EQ(list.size(), 5);
    EXPECT_TRUE(list.contains("sun"));
    EXPECT_TRUE(list.isTwoWords("sunflower"));
    EXPECT_FALSE(list.isTwoWords("sunflowera"));
    // Both ah and jr are in this list, so the refusal comes from the least length of three letters
    // for each part, not from an unknown word.
    EXPECT_FALSE(list.isTwoWords("ahjr"));
}

// Any blank separates terms, a tab or a line break pasted in as well as a
// space, so a query's own text reads back as the same terms.
TEST(NameQuery, AnyBlankSeparatesTermsAndTheTextReadsBackTheSame)
{
    PublicSuffix suffixes;
    for (const char *text : {"tld:com\tlen:..5", "tld:com\nlen:..5", "tld:com \f len:..5"}) {
        SCOPED_TRACE(text);
        QString error;
        const std::optional<NameQuery> query = NameQuery::parse(QString::fromLatin1(text), &error);
        ASSERT_TRUE(query) << error.toStdString();
        // text() joins the terms with one plain space, whatever separated them when typed, so the
        // three inputs give the same text.
        EXPECT_EQ(query->text(), QStringLiteral("tld:com len:..5"));
        // The three names show that both terms were read. The first satisfies both, abcdef.com
        // fails only on its six letters, and abc.net fails only on its TLD. Had the blank been
        // taken as part of a value, these answers would not come out together.
        EXPECT_TRUE(query->matches(QStringLiteral("abc.com"), suffixes));
        EXPECT_FALSE(query->matches(QStringLiteral("abcdef.com"), suffixes));
        EXPECT_FALSE(query->matches(QStringLiteral("abc.net"), suffixes));
    }
}

TEST(NameQuery, UnreadableQueriesAreRefusedNamingTheTerm)
{
    // Each message is a fragment that the error has to contain, so a case may give just its
    // beginning, as the klingon one does before the list of scripts. In a query of several terms
    // the message quotes the faulty one: "letters starts:" is refused for starts:. The stray byte
    // FF becomes the replacement character when read as UTF-8, and the three bytes in the expected
    // message are that character.
    const std::pair<const char *, const char *> cases[] = {
        {"colour:red", "\"colour:red\" is no term"},
        {"len:9..3", "\"len:9..3\" ends before it starts"},
        {"len:x", "\"len:x\" needs a length"},
        {"len:..", "\"len:..\" needs a length"},
        {"tld:", "\"tld:\" names no TLD"},
        {"tld:,", "\"tld:,\" names no TLD"},
        {"pattern:", "\"pattern:\" needs a pattern"},
        {"re:(ab", "\"re:(ab\" is no regular expression"},
        {"letters starts:", "\"starts:\" needs a text"},
        {"re:caf\xc3\xa9 re:x\xff", "\"re:x\xef\xbf\xbd\" holds bytes that are not UTF-8"},
        // A mistyped term would otherwise search for its text and find
        // nothing, saying nothing.
        {"len<=6", "\"len<=6\" is no term: a term is written key:value"},
        {"tld=com", "\"tld=com\" is no term: a term is written key:value"},
        {"twoword", "\"twoword\" looks like a mistyped term: did you mean \"twowords\"?"},
        {"letter", "\"letter\" looks like a mistyped term: did you mean \"letters\"?"},
        {"word:33", "\"word:33\" names no list size"},
        // A script no label has, and a mistyped key, get the nearest as a
        // hint rather than finding nothing.
        {"script:cyrilic", "\"script:cyrilic\" names no script: did you mean \"cyrillic\"?"},
        {"script:klingon", "\"script:klingon\" names no script (the scripts: "},
        {"lenght:4", "\"lenght:4\" is no term of a query: did you mean \"len:\"?"},
        {"tdl:com", "\"tdl:com\" is no term of a query: did you mean \"tld:\"?"},
    };
    for (const auto &[query, message] : cases) {
        QString error;
        // As a command line gives them: the bytes read as UTF-8.
        EXPECT_FALSE(NameQuery::parse(QString::fromUtf8(query), &error)) << query;
        EXPECT_TRUE(error.contains(QString::fromUtf8(message))) << error.toStdString();
    }
    // Every script a label can be told to have is a script: term.
    for (const char *script : {"latin", "cyrillic", "greek", "han", "arabic", "mixed"})
        EXPECT_TRUE(NameQuery::parse(QStringLiteral("script:") + QLatin1String(script), nullptr))
            << script;
    QString klingon;
    // Only the message matters here. No script is close enough to klingon for a hint, so the error
    // has to list the scripts, ending in "or mixed".
    NameQuery::parse(QStringLiteral("script:klingon"), &klingon);
    EXPECT_TRUE(klingon.contains(QStringLiteral("cyrillic")) &&
                klingon.contains(QStringLiteral("or mixed")))
        << klingon.toStdString();
    // Latin-1 letters stay welcome.
    QString error;
    // The letter é is valid UTF-8 here, unlike the stray byte in the table above, so a query is
    // not refused merely for going beyond ASCII.
    EXPECT_TRUE(NameQuery::parse(QString::fromUtf8("re:^caf\xc3\xa9"), &error))
        << error.toStdString();
}

// fate: and drops: read the fates the status store told; a name it does not
// hold has none, and without the fates no name has one.
TEST(NameQuery, FateTermsReadTheStatusStoresFates)
{
    // The index is filled by hand, keyed by the full name in lower case. The dates lie on both
    // sides of the new year, so the ranges below can part later.org from the other two, and
    // unseen.com is left out on purpose.
    auto fates = std::make_shared<FateIndex>();
    fates->byName["caught.com"] = {FateIndex::Fate::Caught, QDate(2026, 12, 18), QString()};
    fates->byName["pending.net"] = {FateKind::PendingDelete, QDate(2026, 12, 20), QString()};
    fates->byName["later.org"] = {FateKind::PendingDelete, QDate(2027, 1, 5), QString()};
    const QStringList names = {QStringLiteral("caught.com"), QStringLiteral("pending.net"),
                               QStringLiteral("later.org"), QStringLiteral("unseen.com")};
    // Commas inside a term mean any of the values, while separate terms must all hold:
    // fate:caught,pending tld:com leaves caught.com alone. A negated term also keeps a name
    // without a fate, such as unseen.com. drops: takes one day or a range open at either side, and
    // the first day of a range belongs to it, as caught.com on 2026-12-18 shows.
    const std::pair<const char *, const char *> cases[] = {
        {"fate:caught", "caught.com"},
        {"fate:pending", "pending.net later.org"},
        {"fate:caught,pending tld:com", "caught.com"},
        {"-fate:pending", "caught.com unseen.com"},
        {"drops:2026-12-20", "pending.net"},
        {"drops:2026-12-18..2026-12-31", "caught.com pending.net"},
        {"drops:2027-01-01..", "later.org"},
        {"drops:..2026-12-19", "caught.com"},
    };
    PublicSuffix suffixes;
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        QString error;
        std::optional<NameQuery> query = NameQuery::parse(QString::fromLatin1(text), &error);
        ASSERT_TRUE(query) << error.toStdString();
        // needsFates() lets a caller learn that the query depends on the index before matching.
        // The index has to be handed over with setFates() first, as without it a fate: term finds
        // nothing, which the end of this test checks.
        EXPECT_TRUE(query->needsFates());
        query->setFates(fates);
        QStringList kept;
        for (const QString &name : names)
            if (query->matches(name, suffixes))
                kept.append(name);
        EXPECT_EQ(kept.join(QLatin1Char(' ')), QString::fromLatin1(expected));
    }
    // Without the fates, no name has one.
    const std::optional<NameQuery> unread =
        NameQuery::parse(QStringLiteral("fate:caught"), nullptr);
    ASSERT_TRUE(unread);
    EXPECT_FALSE(unread->matches(QStringLiteral("caught.com"), suffixes));
    // The refused values are an unknown fate, no fate at all, a text that is no date, a range that
    // ends before it starts, and a range open at both sides, which would limit nothing. The error
    // has to quote the whole term.
    for (const char *bad :
         {"fate:lost", "fate:", "drops:soon", "drops:2026-12-20..2026-12-01", "drops:.."}) {
        QString error;
        EXPECT_FALSE(NameQuery::parse(QString::fromLatin1(bad), &error)) << bad;
        EXPECT_TRUE(error.contains(QString::fromLatin1(bad))) << error.toStdString();
    }
}

TEST(NameQuery, AMillionNamesAgreeWithAStraightLoop)
{
    // Generated names of every shape, and for each query an independent
    // check written out by hand.
    QRandomGenerator random(20261213);
    // The fixed seed above yields the same names on each run, so a disagreement can be repeated.
    // com.cn is among the TLDs but plain cn is not, which keeps labelOf() below simple.
    const QStringList tlds = {QStringLiteral("com"), QStringLiteral("net"), QStringLiteral("org"),
                              QStringLiteral("co.uk"), QStringLiteral("com.cn")};
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789-");
    QStringList names;
    names.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) {
        QString label;
        // bounded(14) gives 0 to 13, so labels have 1 to 14 characters and are never empty.
        // Hyphens may fall anywhere, also first or last, and duplicates are kept.
        const int length = 1 + random.bounded(14);
        for (int j = 0; j < length; ++j)
            label += alphabet.at(random.bounded(alphabet.size()));
        names.append(label + QLatin1Char('.') + tlds.at(random.bounded(tlds.size())));
    }
    // Finds the label without the suffix list, so the check stays independent of the code under
    // test. The two-part TLDs have to be tried first: cutting ab.co.uk at its last dot would leave
    // ab.co, whereas removing the six characters of .co.uk leaves ab.
    const auto labelOf = [&tlds](const QString &name) {
        for (const QString &tld : {QStringLiteral(".co.uk"), QStringLiteral(".com.cn")})
            if (name.endsWith(tld))
                return name.chopped(tld.size());
        return name.left(name.lastIndexOf(QLatin1Char('.')));
    };
    struct Case {
        QString query;
        std::function<bool(const QString &name, const QString &label)> straight;
    };
    const Case cases[] = {
        {QStringLiteral("tld:co.uk len:3..5 nodigits"),
         [](const QString &name, const QString &label) {
             if (!name.endsWith(QStringLiteral(".co.uk")) || label.size() < 3 || label.size() > 5)
                 return false;
             for (const QChar c : label)
                 if (c.isDigit())
                     return false;
             return true;
         }},
        {QStringLiteral("letters -contains:q tld:com"),
         [](const QString &name, const QString &label) {
             // The generated labels hold no dot, so everything after the first dot is the TLD. A
             // name under com.cn gives com.cn here and is rightly not taken for com.
             if (name.section(QLatin1Char('.'), 1) != QStringLiteral("com") || label.isEmpty() ||
                 label.contains(QLatin1Char('q')))
                 return false;
             for (const QChar c : label)
                 if (!(c >= QLatin1Char('a') && c <= QLatin1Char('z')))
                     return false;
             return true;
         }},
        {QStringLiteral("re:^[0-9]+-"),
         [](const QString &name, const QString &) {
             // Counts the leading digits by hand. The name matches when there is at least one and
             // a hyphen comes right after: 12-a.com stops at i = 2 on the hyphen and matches,
             // while -a.com stops at 0 and does not.
             qsizetype i = 0;
             while (i < name.size() && name.at(i).isDigit())
                 ++i;
             return i > 0 && i < name.size() && name.at(i) == QLatin1Char('-');
         }},
    };
    for (const Case &c : cases) {
        QString error;
        const std::optional<NameQuery> query = NameQuery::parse(c.query, &error);
        ASSERT_TRUE(query) << error.toStdString();
        PublicSuffix suffixes;
        qint64 hits = 0;
        for (const QString &name : names) {
            const bool expected = c.straight(name, labelOf(name));
            // An ASSERT ends the test at the first disagreement and prints the query and the name,
            // rather than reporting up to a million of them.
            ASSERT_EQ(query->matches(name, suffixes), expected)
                << c.query.toStdString() << " on " << name.toStdString();
            hits += expected;
        }
        // Two checks that both refuse everything would agree as well, so each query must keep a
        // fair number of names. The first one can expect about 12,500 of the million.
        EXPECT_GT(hits, 100) << c.query.toStdString();
    }
}

} // namespace

namespace
{

TEST(NameQuery, ControlsShowThePlainTermsAndKeepTheRestAsTyped)
{
    // Holds what the controls should show for a query. In least and most, 0 stands for no bound on
    // that side, and others takes the terms no control can show, in the order typed.
    struct Case {
        const char *query;
        const char *tlds;
        int least;
        int most;
        bool letters;
        const char *contains;
        QStringList others;
        const char *text; // written back
    };
    // Only the first contains: fills its control; the second stays in others, as do a bare text
    // and negated terms, so -letters leaves letters false. The key TLD is read in any case, but
    // its value keeps its spelling, Com. len:7 sets both bounds and is written back short.
    // len:100.. is left to others with both bounds at 0. nodigits appears in the text but not in
    // others, so it is kept apart from them.
    const Case cases[] = {
        {"tld:com,net len:4..6 letters bank -tld:org re:^a contains:x contains:y",
         "com,net",
         4,
         6,
         true,
         "x",
         {QStringLiteral("bank"), QStringLiteral("-tld:org"), QStringLiteral("re:^a"),
          QStringLiteral("contains:y")},
         "tld:com,net len:4..6 letters contains:x bank -tld:org re:^a contains:y"},
        {"len:..5 nodigits", "", 0, 5, false, "", {}, "len:..5 nodigits"},
        {"len:7", "", 7, 7, false, "", {}, "len:7"},
        {"len:100.. word",
         "",
         0,
         0,
         false,
         "",
         {QStringLiteral("len:100.."), QStringLiteral("word")},
         "len:100.. word"},
        {"-letters TLD:Com",
         "Com",
         0,
         0,
         false,
         "",
         {QStringLiteral("-letters")},
         "tld:Com -letters"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        const std::optional<NameQuery> query =
            NameQuery::parse(QString::fromLatin1(c.query), nullptr);
        ASSERT_TRUE(query);
        const NameQuery::Controls controls = query->controls();
        EXPECT_EQ(controls.tlds, QString::fromLatin1(c.tlds));
        EXPECT_EQ(controls.least, c.least);
        EXPECT_EQ(controls.most, c.most);
        EXPECT_EQ(controls.letters, c.letters);
        EXPECT_EQ(controls.contains, QString::fromLatin1(c.contains));
        EXPECT_EQ(controls.others, c.others);
        // Writing back puts the terms of the controls first and the others after them, so the text
        // can differ from the query as typed: contains:x moves ahead of bank in the first case.
        EXPECT_EQ(controls.text(), QString::fromLatin1(c.text));
        // The text written back keeps the same names.
        const std::optional<NameQuery> again = NameQuery::parse(controls.text(), nullptr);
        ASSERT_TRUE(again);
        PublicSuffix suffixes;
        // The order of terms does not matter to a match, since all must hold, so the reordered
        // text has to give the same answer for each name. This catches a term lost or changed on
        // the way through the controls, which comparing the fields alone could miss.
        for (const QString &name : kNames)
            EXPECT_EQ(again->matches(name, suffixes), query->matches(name, suffixes))
                << name.toStdString();
    }
}

} // namespace

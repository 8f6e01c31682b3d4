// The watch list: each class of look-alike on hand-picked names, the classes
// a term line names, and a million generated names against a straight
// edit-distance loop.

#include "query/WatchList.h"
#include "query/WordList.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(WatchList, EachClassOfLookAlikeIsNamed)
{
    const WatchList list({QStringLiteral("PayPal"), QStringLiteral("microsoft"),
                          QStringLiteral("google"), QStringLiteral("windows"),
                          QStringLiteral("amazon.com"), QStringLiteral("facebook"),
                          QStringLiteral("linkedin"), QStringLiteral("# a comment"),
                          QStringLiteral("  "), QStringLiteral("ibm")});
    EXPECT_EQ(list.terms(), (QStringList{QStringLiteral("paypal"), QStringLiteral("microsoft"),
                                         QStringLiteral("google"), QStringLiteral("windows"),
                                         QStringLiteral("amazon.com"), QStringLiteral("facebook"),
                                         QStringLiteral("linkedin"), QStringLiteral("ibm")}));
    struct Case {
        const char *label; // as stored: Latin-1 bytes, one a character
        const char *suffix;
        const char *term; // empty: no hit
        const char *how;
    };
    const Case cases[] = {
        {"paypal-account", "com", "paypal", "combo"},
        {"securepaypal", "com", "paypal", "combo"},
        {"secure-paypal-verify", "net", "paypal", "combo"}, // a word on each side
        {"paypalloginnow", "com", "paypal", "contains"},
        {"MyPayPalShop", "com", "paypal", "combo"}, // a word on each side, in capitals
        {"paypa1", "com", "paypal", "lookalike"},
        {"rnicrosoft-support", "com", "microsoft", "lookalike"},
        {"g00gle", "com", "google", "lookalike"},
        {"vvindows", "com", "windows", "lookalike"},
        {"pay-pal", "com", "paypal", "hyphenation"},
        {"pay.pal", "com", "paypal", "subdomain"},
        {"paypal.com-login", "net", "paypal", "subdomain"},
        {"amazon", "co", "amazon.com", "suffixswap"},
        {"amazon", "com", "amazon.com", "contains"},
        {"gooogle", "com", "google", "repetition"},
        {"gogle", "com", "google", "omission"},
        {"googel", "com", "google", "transposition"},
        {"apypal-login", "com", "paypal", "transposition"}, // inside a hyphen part
        {"paypel", "com", "paypal", "vowelswap"},
        {"paypsl", "com", "paypal", "keyboard"},
        {"paypql", "com", "paypal", "keyboard"},
        {"gzogle", "com", "google", "replacement"},
        {"gmogle", "com", "google", "bitflip"}, // m and o differ in one bit
        {"goofle", "com", "google", "keyboard"},
        {"goegle", "com", "google", "vowelswap"},
        {"googlw", "com", "google", "keyboard"},
        {"coogle", "com", "google", "bitflip"},   // g and c differ in one bit
        {"paypakl", "com", "paypal", "keyboard"}, // k beside l, put in
        {"paypaxl", "com", "paypal", "insertion"},
        // IDN: the Cyrillic a of "pаypal", and the whole name in Cyrillic.
        {"xn--pypal-4ve", "com", "paypal", "homoglyph"},
        {"xn--80aa0cbo65f", "com", "paypal", "homoglyph"},
        // UTF-8 bytes as a site sent them: "pаypal-shop" with a Cyrillic a.
        {"p\xd0\xb0ypal-shop", "com", "paypal", "homoglyph"},
        // Glyphs of several letters, within ASCII: b as d, k as lc.
        {"facedoolk", "com", "facebook", "homoglyph"},
        {"linlcedln", "com", "linkedin", "homoglyph"},
        {"gogole-paypal", "com", "paypal", "contains"}, // the first term that hits
        {"example", "com", "", ""},
        {"goooogle", "com", "", ""}, // two typos
        {"elgoog", "com", "", ""},
        {"gle-goo", "com", "", ""},
        // A short term hits exactly, as a part, or by look-alike only.
        {"ibm", "com", "ibm", "contains"},
        {"ibm-cloud", "com", "ibm", "contains"},
        {"i8m", "com", "", ""},
        {"ibmx", "com", "", ""},
        {"fibmaker", "com", "", ""},
    };
    for (const Case &c : cases) {
        const std::optional<WatchList::Hit> hit =
            list.hit(QString::fromLatin1(c.label), QString::fromLatin1(c.suffix));
        if (!*c.term) {
            EXPECT_FALSE(hit) << c.label << " hit " << hit->term.toStdString() << " as "
                              << WatchList::howText(hit->how).toStdString();
            continue;
        }
        ASSERT_TRUE(hit) << c.label;
        EXPECT_EQ(hit->term, QString::fromLatin1(c.term)) << c.label;
        EXPECT_EQ(WatchList::howText(hit->how), QString::fromLatin1(c.how)) << c.label;
    }
}

// A term beyond ASCII meets the label however the site wrote it: UTF-8
// bytes, an A-label, or Latin-1 bytes.
TEST(WatchList, ATermBeyondAsciiHitsTheLabelInEveryForm)
{
    // Other terms before it change nothing.
    const WatchList list(
        {QStringLiteral("paypal"), QStringLiteral("apple"), QString::fromUtf8("m\xc3\xbcnchen")},
        WordList::get(nullptr));
    struct Case {
        const char *label; // as stored: bytes, one a character
        const char *how;   // empty: no hit
    };
    const Case cases[] = {
        {"m\xc3\xbcnchen", "contains"},
        {"m\xc3\xbcnchen-shop", "combo"},
        {"xn--mnchen-shop-thb", "combo"},
        {"xn--mnchen-3ya", "contains"},
        {"m\xfcnchen", "contains"},
        {"munchen", "replacement"},
        {"hamburg", ""},
    };
    for (const Case &c : cases) {
        const std::optional<WatchList::Hit> hit =
            list.hit(QString::fromLatin1(c.label), QStringLiteral("de"));
        EXPECT_EQ(hit ? WatchList::howText(hit->how) : QString(), QString::fromLatin1(c.how))
            << c.label;
    }
}

TEST(WatchList, ATermLineNamesItsClasses)
{
    const WatchList list(
        {QStringLiteral("paypal.com typo homoglyph"), QStringLiteral("google keyboard typos")});
    EXPECT_EQ(list.unknownClasses(), QStringList{QStringLiteral("typos")});
    struct Case {
        const char *label;
        const char *suffix;
        const char *how; // empty: no hit
    };
    // The classes choose which names hit; a hit is named as it is under a
    // line that names every class.
    const Case cases[] = {
        {"paypal-login", "com", "combo"}, // contains always counts
        {"paypa1", "com", "lookalike"},   // a typo too, so it hits
        {"paypal", "net", ""},            // no suffix swaps asked for
        {"pay-pal", "com", "hyphenation"},
        {"paypel", "com", "vowelswap"},
        {"xn--pypal-4ve", "com", "homoglyph"},
        {"goofle", "com", "keyboard"},
        {"gooogle", "com", ""}, // typos were not asked for by their name
    };
    for (const Case &c : cases) {
        const std::optional<WatchList::Hit> hit =
            list.hit(QString::fromLatin1(c.label), QString::fromLatin1(c.suffix));
        if (!*c.how) {
            EXPECT_FALSE(hit) << c.label;
            continue;
        }
        ASSERT_TRUE(hit) << c.label;
        EXPECT_EQ(WatchList::howText(hit->how), QString::fromLatin1(c.how)) << c.label;
    }
}

// A name gets the same class whatever classes its line names, and the
// noise of ordinary words is kept out or marked.
TEST(WatchList, HitsAreWhatAPersonWouldCallLookAlikes)
{
    QString why;
    const WordList *words = WordList::get(&why);
    if (!words)
        GTEST_SKIP() << why.toStdString();
    struct Case {
        const char *label;
        const char *how; // empty: no hit
        bool word;       // a typo that is a word itself
    };
    const Case cases[] = {
        // Plain words of about the same length are no look-alikes.
        {"larboard", "", false},
        {"ironclad", "", false},
        {"leonard", "", false},
        {"parlays", "", false},
        {"barneys", "", false},
        {"clambers", "", false},
        {"resolute", "", false},
        {"devout", "", false},
        {"bartender", "", false},
        // Hyphens between whole parts only.
        {"junkiest-riper", "", false},
        {"bother-messing", "", false},
        {"st-ripe", "hyphenation", false},
        {"buy-her-mes", "hyphenation", false},
        // A typo that is a word itself is a hit, marked.
        {"strike", "replacement", true},
        {"stride", "replacement", true},
        {"strife", "replacement", true},
        {"heroes", "bitflip", true},
        {"heroes-garden", "bitflip", true},
        {"strpe", "omission", false},
        // Glyphs that render alike, and a typo besides.
        {"lornbard", "lookalike", false},
        {"lombarcl", "homoglyph", false},
        {"1onbard", "homoglyph", false},
        {"clropbox-login", "homoglyph", false},
        // Glyphs of one group, place by place.
        {"lonbarb", "homoglyph", false},
        {"hcrmcs", "homoglyph", false},
        {"sartarder", "homoglyph", false},
    };
    const QStringList lines = {QStringLiteral("lombard"), QStringLiteral("barclays"),
                               QStringLiteral("revolut"), QStringLiteral("santander"),
                               QStringLiteral("stripe"),  QStringLiteral("hermes"),
                               QStringLiteral("dropbox")};
    // The same line naming some classes: a hit there is named the same.
    QStringList narrowed;
    for (const QString &line : lines)
        narrowed.append(line + QStringLiteral(" typo homoglyph hyphenation"));
    for (const WatchList &list : {WatchList(lines, words), WatchList(narrowed, words)}) {
        for (const Case &c : cases) {
            const std::optional<WatchList::Hit> hit =
                list.hit(QString::fromLatin1(c.label), QStringLiteral("com"));
            EXPECT_EQ(hit ? WatchList::howText(hit->how) : QString(), QString::fromLatin1(c.how))
                << c.label << " under " << list.termEntries().front().text.toStdString();
            if (hit) {
                EXPECT_EQ(hit->word, c.word) << c.label;
            }
        }
    }
    // lonbard is a keyboard slip whether the line names keyboard or typo.
    for (const char *line : {"lombard", "lombard typo", "lombard keyboard"}) {
        const std::optional<WatchList::Hit> hit =
            WatchList({QString::fromLatin1(line)}, words).hit(QStringLiteral("lonbard"));
        ASSERT_TRUE(hit) << line;
        EXPECT_EQ(WatchList::howText(hit->how), QStringLiteral("keyboard")) << line;
    }
}

// Glyphs that read two at once (vv for w, cl for d, dl for b, rn for m)
// and two rounds of glyphs on one letter, as attackers' glyph tables make
// them; and a look-alike part joined to a word as the part alone hits.
TEST(WatchList, GlyphsThatReadTwoAtOnceAreHomoglyphs)
{
    QString why;
    const WordList *words = WordList::get(&why);
    if (!words)
        GTEST_SKIP() << why.toStdString();
    const WatchList list({QStringLiteral("wellsfargo"), QStringLiteral("binance"),
                          QStringLiteral("coinbase"), QStringLiteral("instagram"),
                          QStringLiteral("shopwise"), QStringLiteral("linkedin")},
                         words);
    const struct {
        const char *label;
        const char *term; // empty: no hit
    } cases[] = {
        {"vvcllsfargo", "wellsfargo"},
        {"wcl1sfargo", "wellsfargo"},
        {"coindlase", "coinbase"},
        {"dlinance", "binance"},
        {"imstagramm", "instagram"},
        {"sh0pw1se", "shopwise"},
        {"sh0pw1se-login", "shopwise"},
        {"login-sh0pw1se", "shopwise"},
        {"limkedlim", "linkedin"},
        {"linllcedin", "linkedin"},
        // Words are no look-alikes for a glyph and an edit.
        {"balance", ""},
        {"bilingual", ""},
        {"coinage", ""},
        {"instigate", ""},
        {"showcase", ""},
    };
    for (const auto &c : cases) {
        const std::optional<WatchList::Hit> hit =
            list.hit(QString::fromLatin1(c.label), QStringLiteral("com"));
        EXPECT_EQ(hit ? hit->term : QString(), QString::fromLatin1(c.term)) << c.label;
        if (hit && *c.term) {
            EXPECT_EQ(WatchList::classOf(hit->how), QStringLiteral("homoglyph")) << c.label;
        }
    }
}

// Restricted edit distance (one letter added, missing, changed, or two
// neighbours swapped), the long way.
int editDistance(const QString &a, const QString &b)
{
    const int n = static_cast<int>(a.size());
    const int m = static_cast<int>(b.size());
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (int i = 0; i <= n; ++i)
        d[i][0] = i;
    for (int j = 0; j <= m; ++j)
        d[0][j] = j;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= m; ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

// One pass from the left: the first of the glyphs that starts at each place.
QString readGlyphs(const QString &label,
                   const std::vector<std::pair<const char *, const char *>> &glyphs)
{
    QString read;
    for (int i = 0; i < label.size();) {
        bool matched = false;
        for (const auto &[glyph, letter] : glyphs) {
            if (QStringView(label).mid(i).startsWith(QLatin1String(glyph))) {
                read += QLatin1String(letter);
                i += static_cast<int>(qstrlen(glyph));
                matched = true;
                break;
            }
        }
        if (!matched)
            read += label.at(i++);
    }
    return read;
}

// ASCII glyphs: those that render alike (rn, nn, cl, vv, 0, 1) with one
// edit besides, or every letter the term's but glyphs of one group.
bool glyphsOf(const QString &label, const QString &term)
{
    const QString read = readGlyphs(
        label, {{"rn", "m"}, {"nn", "m"}, {"cl", "d"}, {"vv", "w"}, {"0", "o"}, {"1", "l"}});
    if (read != label) {
        if (read.contains(term) || editDistance(read, term) == 1)
            return true;
        const QStringList parts = read.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        for (const QString &part : parts)
            if (part.size() < read.size() && editDistance(part, term) == 1)
                return true;
    }
    const std::vector<std::pair<const char *, const char *>> groups = {
        {"rn", "n"}, {"rr", "n"}, {"nn", "n"}, {"vv", "w"}, {"cl", "b"}, {"lb", "b"}, {"lh", "h"},
        {"ik", "k"}, {"lk", "k"}, {"lc", "k"}, {"m", "n"},  {"r", "n"},  {"d", "b"},  {"e", "c"},
        {"q", "g"},  {"i", "l"},  {"1", "l"},  {"0", "o"},  {"8", "3"},  {"9", "6"}};
    return qAbs(label.size() - term.size()) <= 2 &&
           readGlyphs(label, groups) == readGlyphs(term, groups);
}

TEST(WatchList, AMillionLabelsAgreeWithAStraightLoop)
{
    const QStringList terms = {QStringLiteral("bankly"), QStringLiteral("paypal"),
                               QStringLiteral("tarnish")};
    const WatchList list(terms);
    QRandomGenerator random(1213);
    // Labels near the terms as well as random ones, so every way is met.
    const QString letters = QStringLiteral("abhiklnprsty015-");
    qint64 hits = 0;
    for (int i = 0; i < 1000000; ++i) {
        QString label;
        if (i % 3 == 0) {
            label = terms.at(random.bounded(3));
            const int at = random.bounded(static_cast<int>(label.size()));
            switch (random.bounded(4)) {
            case 0:
                label.insert(at, letters.at(random.bounded(letters.size())));
                break;
            case 1:
                label.remove(at, 1);
                break;
            case 2:
                label[at] = letters.at(random.bounded(letters.size()));
                break;
            default:
                if (at + 1 < label.size())
                    std::swap(label[at], label[at + 1]);
            }
        } else {
            const int length = 2 + random.bounded(8);
            for (int j = 0; j < length; ++j)
                label += letters.at(random.bounded(letters.size()));
        }
        // The straight reading, term by term in the list's order: the class
        // group each way belongs to.
        enum class Way { Contains, LookAlike, Hyphenation, Typo, Homoglyph };
        std::optional<std::pair<QString, Way>> expected;
        const QStringList hyphenParts = label.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        for (const QString &term : terms) {
            if (label.contains(term)) {
                expected = {term, Way::Contains};
            } else {
                QString read = label;
                read.replace(QStringLiteral("rn"), QStringLiteral("m"));
                read.replace(QStringLiteral("vv"), QStringLiteral("w"));
                read.replace(QLatin1Char('0'), QLatin1Char('o'));
                read.replace(QLatin1Char('1'), QLatin1Char('l'));
                read.replace(QLatin1Char('3'), QLatin1Char('e'));
                read.replace(QLatin1Char('5'), QLatin1Char('s'));
                bool hyphenated = false;
                for (int first = 0; first < hyphenParts.size(); ++first) {
                    QString joined = hyphenParts.at(first);
                    for (int last = first + 1; last < hyphenParts.size(); ++last) {
                        joined += hyphenParts.at(last);
                        hyphenated = hyphenated || joined == term;
                    }
                }
                bool typo = editDistance(label, term) == 1;
                for (const QString &part : label.split(QLatin1Char('-'), Qt::SkipEmptyParts))
                    typo = typo || editDistance(part, term) == 1;
                if (read.contains(term))
                    expected = {term, Way::LookAlike};
                else if (hyphenated)
                    expected = {term, Way::Hyphenation};
                else if (typo)
                    expected = {term, Way::Typo};
                else if (glyphsOf(label, term))
                    expected = {term, Way::Homoglyph};
            }
            if (expected)
                break;
        }
        const std::optional<WatchList::Hit> hit = list.hit(label);
        ASSERT_EQ(bool(hit), bool(expected)) << label.toStdString();
        if (hit) {
            ASSERT_EQ(hit->term, expected->first) << label.toStdString();
            const QString group = WatchList::classOf(hit->how);
            const QString wanted =
                expected->second == Way::Contains      ? QStringLiteral("contains")
                : expected->second == Way::LookAlike   ? QStringLiteral("lookalike")
                : expected->second == Way::Hyphenation ? QStringLiteral("hyphenation")
                : expected->second == Way::Homoglyph   ? QStringLiteral("homoglyph")
                                                       : QStringLiteral("typo");
            // Typos are named by their kind, some of which are classes of
            // their own; a contained term may be a combo.
            const QStringList accepted =
                wanted == QStringLiteral("typo")
                    ? QStringList{QStringLiteral("typo"), QStringLiteral("keyboard"),
                                  QStringLiteral("vowelswap"), QStringLiteral("bitflip")}
                : wanted == QStringLiteral("contains")
                    ? QStringList{QStringLiteral("contains"), QStringLiteral("combo")}
                    : QStringList{wanted};
            ASSERT_TRUE(accepted.contains(group))
                << label.toStdString() << " " << group.toStdString();
            ++hits;
        }
    }
    EXPECT_GT(hits, 200000);
}

} // namespace

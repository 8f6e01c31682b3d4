// The watch list: the three ways a name hits a term, on hand-picked names,
// and a million generated names against a straight edit-distance loop.

#include "query/WatchList.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(WatchList, TheThreeWaysToHit)
{
    // Terms come out in lower case and in the order given, which decides the hit when a label
    // matches several. The comment and the blank entry are dropped.
    const WatchList list({QStringLiteral("PayPal"), QStringLiteral("microsoft"),
                          QStringLiteral("google"), QStringLiteral("windows"),
                          QStringLiteral("# a comment"), QStringLiteral("  ")});
    EXPECT_EQ(list.terms(), (QStringList{QStringLiteral("paypal"), QStringLiteral("microsoft"),
                                         QStringLiteral("google"), QStringLiteral("windows")}));
    struct Case {
        const char *label;
        const char *term; // empty: no hit
        WatchList::How how;
    };
    using How = WatchList::How;
    // Within one term the ways are tried in the order Contains, LookAlike, Typo. So paypa1 is a
    // look-alike, its 1 read as l, although it is also one changed letter away from paypal. In
    // gogole-paypal the first part is one swap from google, but paypal stands earlier in the list
    // and wins.
    const Case cases[] = {
        {"paypal-login", "paypal", How::Contains},
        {"MyPayPalShop", "paypal", How::Contains},
        {"paypa1", "paypal", How::LookAlike},
        {"rnicrosoft-support", "microsoft", How::LookAlike},
        {"g00gle", "google", How::LookAlike},
        {"vvindows", "windows", How::LookAlike},
        {"gooogle", "google", How::Typo},           // a letter added
        {"gogle", "google", How::Typo},             // a letter missing
        {"goigle", "google", How::Typo},            // a letter changed
        {"googel", "google", How::Typo},            // two neighbours swapped
        {"secure-paypai", "paypal", How::Typo},     // one part, one typo
        {"gogole-paypal", "paypal", How::Contains}, // the first term that hits
        {"example", "", How::Contains},
        {"goooogle", "", How::Contains}, // two typos
        {"elgoog", "", How::Contains},
        {"go-ogle", "google", How::Typo}, // the hyphen is the added letter
        {"gle-goo", "", How::Contains},   // parts too far from the term
    };
    for (const Case &c : cases) {
        const std::optional<WatchList::Hit> hit = list.hit(QString::fromLatin1(c.label));
        if (!*c.term) {
            // The message is built only when the check fails, that is when there is a hit, so hit
            // is not read while empty.
            EXPECT_FALSE(hit) << c.label << " hit " << hit->term.toStdString();
            continue;
        }
        ASSERT_TRUE(hit) << c.label;
        EXPECT_EQ(hit->term, QString::fromLatin1(c.term)) << c.label;
        EXPECT_EQ(hit->how, c.how) << c.label;
    }
}

// Restricted edit distance (one letter added, missing, changed, or two
// neighbours swapped), the long way.
int editDistance(const QString &a, const QString &b)
{
    // d[i][j] holds the distance between the first i letters of a and the first j of b. Row 0 and
    // column 0 are the cost of adding or removing that many letters, and the answer is the last
    // cell.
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
            // The swap looks two letters back, hence i and j above 1. For googel and google,
            // d[6][6] becomes d[4][4] + 1 = 1, where changing both letters would cost 2.
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

TEST(WatchList, AMillionLabelsAgreeWithAStraightLoop)
{
    const QStringList terms = {QStringLiteral("bank"), QStringLiteral("paypal"),
                               QStringLiteral("tarn")};
    const WatchList list(terms);
    // A fixed seed gives the same labels on every run, so a label printed by a failure can be met
    // again.
    QRandomGenerator random(1213);
    // Labels near the terms as well as random ones, so every way is met.
    const QString letters = QStringLiteral("abklnprty015-");
    qint64 hits = 0;
    for (int i = 0; i < 1000000; ++i) {
        QString label;
        // Every third label, 333334 in all, is a term with at most one edit. The others are 2 to 9
        // random letters.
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
                // With at on the last letter there is no neighbour to swap; the label stays the
                // plain term and counts as Contains.
                if (at + 1 < label.size())
                    std::swap(label[at], label[at + 1]);
            }
        } else {
            const int length = 2 + random.bounded(8);
            for (int j = 0; j < length; ++j)
                label += letters.at(random.bounded(letters.size()));
        }
        // The straight reading, term by term in the list's order.
        std::optional<WatchList::Hit> expected;
        for (const QString &term : terms) {
            if (label.contains(term)) {
                expected = WatchList::Hit{term, WatchList::How::Contains};
            } else {
                QString read = label;
                // No "rn" is left in the label as read, so the term tarn cannot be found this way:
                // "tarn" itself reads "tam". Its hits are Contains or Typo.
                read.replace(QStringLiteral("rn"), QStringLiteral("m"));
                read.replace(QStringLiteral("vv"), QStringLiteral("w"));
                read.replace(QLatin1Char('0'), QLatin1Char('o'));
                read.replace(QLatin1Char('1'), QLatin1Char('l'));
                read.replace(QLatin1Char('3'), QLatin1Char('e'));
                read.replace(QLatin1Char('5'), QLatin1Char('s'));
                if (read.contains(term)) {
                    expected = WatchList::Hit{term, WatchList::How::LookAlike};
                } else {
                    // Typos are measured on the label as written, not as read. A distance of 0
                    // cannot occur here, since an equal label or part would already have been a
                    // Contains.
                    bool typo = editDistance(label, term) == 1;
                    for (const QString &part : label.split(QLatin1Char('-'), Qt::SkipEmptyParts))
                        typo = typo || editDistance(part, term) == 1;
                    if (typo)
                        expected = WatchList::Hit{term, WatchList::How::Typo};
                }
            }
            // The first term that hits decides, even if a later one would hit in a closer way.
            if (expected)
                break;
        }
        const std::optional<WatchList::Hit> hit = list.hit(label);
        // ASSERT ends the test at the first disagreement; going on could print a message for each
        // of a million labels.
        ASSERT_EQ(bool(hit), bool(expected)) << label.toStdString();
        if (hit) {
            ASSERT_EQ(hit->term, expected->term) << label.toStdString();
            ASSERT_EQ(hit->how, expected->how) << label.toStdString();
            ++hits;
        }
    }
    // Each of the 333334 edited terms is at distance 0 or 1 and so hits. The floor shows that the
    // comparison above was not mostly between empty results.
    EXPECT_GT(hits, 200000);
}

} // namespace

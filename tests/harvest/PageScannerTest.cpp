#include "harvest/PageScanner.h"
#include "StraightNextUrl.h"
#include "connection/Connection.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace
{

const QString kDay = QStringLiteral("2006-11-05");

// Navigation blocks of the listing pages, already lower-cased.
const QString kShortNav =
    QStringLiteral("<table><tr><td>&nbsp;&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</td><td><a "
                   "href='/page/2'>&gt;&gt;&nbsp;&nbsp;next</a></td></tr></table></html>");
const QString kLongNav = QStringLiteral(
    "<table><tr><td><a href='/page/1'>&nbsp;&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</a></td><td><a "
    "href='/page/3'>&gt;&gt;&nbsp;&nbsp;next</a></td></tr></table></html>");
const QString kLastNav = QStringLiteral(
    "<table><tr><td><a href='/page/2'>&nbsp;&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</a></td><td>"
    "&gt;&gt;&nbsp;&nbsp;next</td></tr></table></html>");

QString row(const QString &name)
{
    return QStringLiteral("<tr><td><a href='/pool.php?domain=") + name +
           QStringLiteral("&phpsessid=q1'>") + name + QStringLiteral("</a></td></tr>\n");
}

struct Scan {
    QStringList records;
    QString allDomains;
    bool stored = true;
};

Scan scan(QString &buffer, bool textOutput)
{
    Scan result;
    const PageScan page =
        ScanPageDomains(buffer, kDay, textOutput, result.allDomains, [&](const QString &name) {
            result.records.append(name);
            return NameTaken::Listed;
        });
    result.stored = page.stored;
    // What the run does with the receive buffer afterwards.
    buffer.remove(0, page.consumed);
    return result;
}

// Worked examples 1 and 2: three rows, the middle one with an empty name.
QString examplePage()
{
    return QStringLiteral("<html><table>\n") + row(QStringLiteral("alpha.example")) +
           QStringLiteral("<tr><td><a href='/pool.php?domain=&phpsessid=q1'>?</a></td></tr>\n") +
           row(QStringLiteral("beta.example")) + QStringLiteral("</table>") + kShortNav;
}

TEST(PageScanner, StoresEveryAnchorAndCollectsTextLines)
{
    QString buffer = examplePage();
    const Scan result = scan(buffer, true);
    EXPECT_TRUE(result.stored);
    EXPECT_EQ(result.records, (QStringList{QStringLiteral("alpha.example"), QString(),
                                           QStringLiteral("beta.example")}));
    EXPECT_EQ(result.allDomains, QStringLiteral("alpha.example    2006-11-05\r\n"
                                                "beta.example    2006-11-05\r\n"));
    EXPECT_TRUE(buffer.startsWith(QStringLiteral("&phpsessid=q1'>beta.example</a>")));
    EXPECT_TRUE(buffer.endsWith(kShortNav));
}

TEST(PageScanner, TextOutputOffGivesFoundMarks)
{
    QString buffer = examplePage();
    const Scan result = scan(buffer, false);
    EXPECT_EQ(result.records.size(), 3);
    EXPECT_EQ(result.allDomains, QStringLiteral("Found -Found -"));
}

TEST(PageScanner, PagesWithoutAnchorsOrWithOtherLinks)
{
    QString noAnchor = QStringLiteral("<html>nothing here &phpsessid=1 </html>");
    const QString before = noAnchor;
    Scan result = scan(noAnchor, true);
    EXPECT_TRUE(result.records.isEmpty());
    EXPECT_TRUE(result.allDomains.isEmpty());
    EXPECT_EQ(noAnchor, before);

    // Other links that carry the name-end marker are not counted and are cut
    // away in front of the next counted one.
    QString mixed = QStringLiteral("<a href='/whois.php?domain=x.com&phpsessid=1'>w</a>") +
                    row(QStringLiteral("one.com")) +
                    QStringLiteral("<a href='/whois.php?domain=one.com&phpsessid=2'>w</a>") +
                    row(QStringLiteral("two.com"));
    result = scan(mixed, true);
    EXPECT_EQ(result.records, (QStringList{QStringLiteral("one.com"), QStringLiteral("two.com")}));
    EXPECT_TRUE(mixed.startsWith(QStringLiteral("&phpsessid=q1'>two.com")));

    // An anchor without its own name-end marker runs to the next one.
    QString unclosed = QStringLiteral("a href='/pool.php?domain=lost.com'>x</a> ") +
                       row(QStringLiteral("next.com"));
    result = scan(unclosed, true);
    ASSERT_EQ(result.records.size(), 1);
    EXPECT_TRUE(result.records.at(0).startsWith(QStringLiteral("lost.com'>x</a> <tr>")));

    // An anchor with no name-end marker anywhere after it ends the scan.
    QString open = row(QStringLiteral("kept.com")) +
                   QStringLiteral("a href='/pool.php?domain=never-closed.com</html>");
    result = scan(open, true);
    EXPECT_EQ(result.records, QStringList{QStringLiteral("kept.com")});
    EXPECT_TRUE(open.startsWith(QStringLiteral("&phpsessid=q1'>kept.com")));
}

TEST(PageScanner, RefusedStoreStopsTheScan)
{
    QString buffer =
        row(QStringLiteral("a.com")) + row(QStringLiteral("b.com")) + row(QStringLiteral("c.com"));
    QStringList stored;
    QString lines;
    const PageScan page = ScanPageDomains(buffer, kDay, true, lines, [&](const QString &name) {
        if (name == QStringLiteral("b.com"))
            return NameTaken::Failed;
        stored.append(name);
        return NameTaken::Listed;
    });
    EXPECT_FALSE(page.stored);
    // The page goes on from the last stored name's end marker.
    EXPECT_TRUE(buffer.mid(page.consumed).startsWith(QStringLiteral("&phpsessid=q1'>a.com")));
    EXPECT_EQ(stored, QStringList{QStringLiteral("a.com")});
    EXPECT_EQ(lines, QStringLiteral("a.com    2006-11-05\r\n"));
}

TEST(PageScanner, NextPageAddressInBothNavigationForms)
{
    struct Case {
        QString page;
        std::optional<QString> next;
    };
    const Case cases[] = {
        {row(QStringLiteral("a.com")) + kShortNav, QStringLiteral("/page/2")},
        {row(QStringLiteral("a.com")) + kLongNav, QStringLiteral("/page/3")},
        {row(QStringLiteral("a.com")) + kLastNav, std::nullopt},
        {QStringLiteral("<html>no navigation</html>"), std::nullopt},
        // Two quotes with nothing between them: the empty address.
        {QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</td><td><a href=''>&gt;&gt;&nbsp;"
                        "&nbsp;next"),
         QString()},
        // A next marker that overlaps the navigation marker: no next page.
        {QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</td><td><a href='>&gt;&gt;&nbsp;"
                        "&nbsp;next"),
         std::nullopt},
        // Addresses that would rewrite the request are not followed.
        {QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</td><td><a href='/p HTTP/1.0\r\n"
                        "x:'>&gt;&gt;&nbsp;&nbsp;next"),
         std::nullopt},
        {QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</td><td><a href='/p\t2'>&gt;&gt;"
                        "&nbsp;&nbsp;next"),
         std::nullopt},
        {QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</td><td><a href='/p?x=1&y=2'>"
                        "&gt;&gt;&nbsp;&nbsp;next"),
         QStringLiteral("/p?x=1&y=2")},
        // A prev link in front of the long form: the address is read where
        // the marker stands once every prev link's "</a>" is gone, so it is
        // whole, not cut four characters late.
        {QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</a> | "
                        ";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</a></td><td><a href='/page/3'>"
                        "&gt;&gt;&nbsp;&nbsp;next"),
         QStringLiteral("/page/3")},
    };
    for (const Case &c : cases) {
        QString buffer = c.page;
        scan(buffer, true);
        EXPECT_EQ(Fun_GetNextUrl(buffer), c.next) << c.page.toStdString();
    }
}

TEST(PageScanner, NextPageAddressKeepsTheCaseTheServerWroteIt)
{
    // The page as sent; the scanner looks for its markers in the lower-cased
    // copy, as the connection keeps it, and reads the address from the page
    // as sent at the same place.
    struct Case {
        QString sent;
        std::optional<QString> next;
    };
    const Case cases[] = {
        {QStringLiteral("<TD>;&nbsp;&nbsp;PREV&nbsp;&nbsp;&lt;&lt;</TD><TD><A HREF='/browse/"
                        "pending-delete/total/B/2026-12-13?page=2'>&GT;&GT;&nbsp;&nbsp;NEXT"),
         QStringLiteral("/browse/pending-delete/total/B/2026-12-13?page=2")},
        {QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</td><td><a href='/List/"
                        "MixedCase/Q?Session=AbC'>&gt;&gt;&nbsp;&nbsp;next"),
         QStringLiteral("/List/MixedCase/Q?Session=AbC")},
        // The long form, with a prev link in front whose end is taken out:
        // the address is whole and keeps its capitals.
        {QStringLiteral(";&nbsp;&nbsp;Prev&nbsp;&nbsp;&lt;&lt;</A> | ;&nbsp;&nbsp;prev&nbsp;"
                        "&nbsp;&lt;&lt;</a></TD><td><a href='/Page/3?K=Z'>&gt;&gt;&nbsp;&nbsp;"
                        "next"),
         QStringLiteral("/Page/3?K=Z")},
        {row(QStringLiteral("A.COM")) +
             QStringLiteral(
                 ";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</a></td><td><a href='/P/Ab?x=Y'>&gt;&gt;"
                 "&nbsp;&nbsp;next"),
         QStringLiteral("/P/Ab?x=Y")},
    };
    for (const Case &c : cases) {
        const QByteArray asSent = c.sent.toLatin1();
        QString lowered;
        appendReceived(lowered, asSent);
        EXPECT_EQ(Fun_GetNextUrl(lowered, QLatin1StringView(asSent)), c.next)
            << c.sent.toStdString();
    }
}

TEST(PageScanner, NavigationInFrontOfTheLastAnchorIsCutAwayByTheScan)
{
    QString early = kShortNav + row(QStringLiteral("z.com"));
    scan(early, true);
    EXPECT_EQ(Fun_GetNextUrl(early), std::nullopt);
}

TEST(PageScanner, NextPageSearchAgreesWithTheReferenceOnPagesOfEveryShape)
{
    // Pages built from the pieces that matter, in every order, including the
    // prev text repeated before and after the navigation (positions shift).
    const QString pieces[] = {
        QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</a>"),
        QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;"),
        QStringLiteral("</td><td><a href="),
        QStringLiteral("</a></td><td><a href="),
        QStringLiteral("'/next/page?n=2'"),
        QStringLiteral(">&gt;&gt;&nbsp;&nbsp;next"),
        QStringLiteral("x"),
        QStringLiteral("</a>"),
        QStringLiteral(" "),
        // A next marker whose '>' only the prev link's end gives.
        QStringLiteral("&gt;&gt;&nbsp;&nbsp;next"),
        QStringLiteral("</a"),
        QStringLiteral(">"),
    };
    constexpr int kPieces = sizeof(pieces) / sizeof(pieces[0]);
    quint32 seed = 12345;
    auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int followed = 0;
    for (int trial = 0; trial < 50000; ++trial) {
        QString page;
        const int length = 1 + static_cast<int>(random() % 20);
        for (int i = 0; i < length; ++i)
            page += pieces[random() % kPieces];
        const std::optional<QString> expected = straightNextUrl(page);
        ASSERT_EQ(Fun_GetNextUrl(page), expected) << page.toStdString();
        followed += expected.has_value();
    }
    EXPECT_GT(followed, 100); // the shapes do reach addresses
}

TEST(PageScanner, HostilePageOfRepeatedPrevTextsGivesTheSmallPagesAnswer)
{
    const QString small = row(QStringLiteral("a.com")) + kLongNav;
    const QString repeated =
        QStringLiteral("<a href='/x'>&nbsp;&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</a>");
    QString large = small;
    large.reserve(small.size() + 8 * 1024 * 1024);
    while (large.size() < 8 * 1024 * 1024)
        large += repeated;
    const std::optional<QString> expected = Fun_GetNextUrl(small);
    ASSERT_EQ(expected, QStringLiteral("/page/3"));
    EXPECT_EQ(Fun_GetNextUrl(large), expected);
}

TEST(PageScanner, RefusedAddressIsGivenBack)
{
    QString buffer = QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</td><td><a href='/p 2'>"
                                    "&gt;&gt;&nbsp;&nbsp;next");
    QString refused;
    EXPECT_EQ(Fun_GetNextUrl(buffer, &refused), std::nullopt);
    EXPECT_EQ(refused, QStringLiteral("/p 2"));
    QString last = kLastNav;
    QString none;
    EXPECT_EQ(Fun_GetNextUrl(last, &none), std::nullopt);
    EXPECT_TRUE(none.isNull());
}

} // namespace

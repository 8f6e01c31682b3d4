#include "session/MorningNews.h"

#include <gtest/gtest.h>

// A name a registrant chose reaches the chat as a person reads it, and as
// nothing the chat acts on: no link, no mention, no markup.
TEST(MorningNews, ANameIsDefangedEscapedAndShownAsPeopleReadIt)
{
    const struct {
        const char *stored;
        const char *shown;
    } cases[] = {
        {"paypal-login.com", "paypal-login[.]com"},
        {"a.b.co.uk", "a[.]b[.]co[.]uk"},
        {"xn--pypal-4ve.com", "\u26a0 p\u0430ypal[.]com (xn--pypal-4ve[.]com)"},
        {"xn--bcher-kva.de", "b\u00fccher[.]de (xn--bcher-kva[.]de)"},
        {"@channel.com", "@\u2060channel[.]com"},
        {"<!here>.com", "&lt;\\!here&gt;[.]com"},
        {"*bold*_it_`code`.com", "\\*bold\\*\\_it\\_\\`code\\`[.]com"},
        {"a&b<c>.com", "a&amp;b&lt;c&gt;[.]com"},
        // A listed name in UTF-8, as stored: a byte a character.
        {"b\xc3\xbc" "cher.de", "b\u00fccher[.]de"},
        {"[x](https://evil.example).com", "\\[x\\]\\(https\\://evil[.]example\\)[.]com"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.stored);
        EXPECT_EQ(chatName(QString::fromLatin1(each.stored)).toStdString(), each.shown);
    }
}

TEST(MorningNews, TheNewsTellsEveryKindOfHitAndIsCutWithACount)
{
    MorningNews news;
    news.day = QStringLiteral("2026-12-14");
    news.zoneHits = {
        {QStringLiteral("paypa1.se"), QStringLiteral("paypal"), QStringLiteral("lookalike")}};
    news.caught = {QStringLiteral("gone.com")};
    news.dropped = {QStringLiteral("free.com")};
    news.zoneCounts = {{QStringLiteral("se"), 1200, 34}};
    news.deskAddress = QStringLiteral("https://desk.example.org/");
    const QString text = news.text();
    for (const char *line :
         {"1 look-alikes among the names the zones gained:\n- paypa1[.]se (paypal, lookalike)",
          "1 watched names caught:\n- gone[.]com",
          "1 watched names dropped (free to register):\n- free[.]com", "Zones: se +1,200 -34",
          "The desk: https://desk.example.org/"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();

    for (int i = 0; i < 2000; ++i)
        news.listedHits.append({QStringLiteral("name%1.com").arg(i), QStringLiteral("name"),
                                QStringLiteral("contains")});
    for (int i = 0; i < 400; ++i)
        news.zoneCounts.append({QStringLiteral("tld%1").arg(i), i, i});
    const QString cut = news.text();
    EXPECT_LE(cut.size(), MorningNews::kLongestText);
    EXPECT_TRUE(cut.contains(QStringLiteral("2000 watch-list hits among the listed names")));
    EXPECT_TRUE(cut.contains(QStringLiteral("- and 1990 more")));
    EXPECT_TRUE(cut.contains(QStringLiteral("more lines: see the desk"))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(QStringLiteral("The desk: https://desk.example.org/")));
}

/*
 * Checks how a received text is cut into fields and how two days become a list of days.
 * readDateWindowReply looks for the marker, then takes fields by character count: ten for the
 * first date, ten for the last, two for the status, and the rest up to "!!!" as the message. Its
 * result records separately whether the marker and the terminator were found and whether the dates
 * can be used, so a damaged reply still shows what was read. daysOfWindow takes two such dates and
 * gives each day from the first to the last.
 */
#include "datewindow/DateWindowReply.h"

#include <gtest/gtest.h>

namespace
{

TEST(DateWindowReply, ReadsEveryFieldAtItsOffset)
{
    // The text holds two complete markers; the fields must come from the first, so the 1999 dates
    // and the "no" after it are ignored.
    const DateWindowReply reply = readDateWindowReply(
        QStringLiteral("http/1.1 200 ok\r\n\r\n<html>x expireddomaindate=2006-11-052006-11-09ok"
                       "welcome back!!!</html> expireddomaindate=1999-01-011999-01-02no"));
    EXPECT_TRUE(reply.markerFound);
    EXPECT_EQ(reply.firstDate, QStringLiteral("2006-11-05"));
    EXPECT_EQ(reply.lastDate, QStringLiteral("2006-11-09"));
    EXPECT_EQ(reply.status, QStringLiteral("ok"));
    EXPECT_TRUE(reply.terminatorFound);
    EXPECT_EQ(reply.message, QStringLiteral("welcome back"));
    EXPECT_TRUE(reply.datesValid);
}

TEST(DateWindowReply, EdgeCases)
{
    // One row per text, with the value expected in each field. An empty literal stands for a field
    // that could not be read, since QString compares null and empty as equal.
    struct Case {
        const char *received;
        bool marker;
        const char *first, *last, *status;
        bool terminator;
        const char *message;
        bool valid;
    };
    // Fields are cut by position, not by separators: "2006-11!!!-052006-11-05ok" gives
    // "2006-11!!!", then "-052006-11", then "-0". Validity is judged on the dates alone: equal
    // days pass, a status of "no" does not spoil them, and "+006-11-05" fails although it is ten
    // characters long.
    const Case cases[] = {
        {"no marker here!!!</html>", false, "", "", "", false, "", false},
        // The text ends inside the fields: each holds what is there.
        {"expireddomaindate=2006-11-052006-1", true, "2006-11-05", "2006-1", "", false, "", false},
        {"expireddomaindate=2006-11-05", true, "2006-11-05", "", "", false, "", false},
        // Terminator right after the status: empty message.
        {"expireddomaindate=2006-11-052006-11-05ok!!!", true, "2006-11-05", "2006-11-05", "ok",
         true, "", true},
        // The first "!!!" counts from the start of the text, even before the marker.
        {"!!! expireddomaindate=2006-11-052006-11-05okhello!!!", true, "2006-11-05", "2006-11-05",
         "ok", true, "", true},
        // A terminator inside the date fields gives an empty message, not a negative length.
        {"expireddomaindate=2006-11!!!-052006-11-05ok", true, "2006-11!!!", "-052006-11", "-0",
         true, "", false},
        // Invalid and reversed days are read but refused.
        {"expireddomaindate=2006-02-302006-03-01okx!!!", true, "2006-02-30", "2006-03-01", "ok",
         true, "x", false},
        {"expireddomaindate=2006-11-092006-11-05okx!!!", true, "2006-11-09", "2006-11-05", "ok",
         true, "x", false},
        {"expireddomaindate=../../etc/2006-11-05okx!!!", true, "../../etc/", "2006-11-05", "ok",
         true, "x", false},
        {"expireddomaindate=+006-11-052006-11-05okx!!!", true, "+006-11-05", "2006-11-05", "ok",
         true, "x", false},
        {"expireddomaindate=2004-02-282004-03-01nothanks!!!", true, "2004-02-28", "2004-03-01",
         "no", true, "thanks", true},
    };
    for (const Case &c : cases) {
        const DateWindowReply reply = readDateWindowReply(QString::fromLatin1(c.received));
        // Adds the text to each failure message below, as all rows share the same checks.
        SCOPED_TRACE(c.received);
        EXPECT_EQ(reply.markerFound, c.marker);
        EXPECT_EQ(reply.firstDate, QString::fromLatin1(c.first));
        EXPECT_EQ(reply.lastDate, QString::fromLatin1(c.last));
        EXPECT_EQ(reply.status, QString::fromLatin1(c.status));
        EXPECT_EQ(reply.terminatorFound, c.terminator);
        EXPECT_EQ(reply.message, QString::fromLatin1(c.message));
        EXPECT_EQ(reply.datesValid, c.valid);
    }
}

TEST(DateWindowReply, UpperCaseRepliesMatchOnceLowerCased)
{
    // The receive buffer is lower-cased on arrival; the reader sees that text.
    const QString received =
        QStringLiteral("EXPIREDDOMAINDATE=2006-11-052006-11-06OKHave Fun!!!").toLower();
    const DateWindowReply reply = readDateWindowReply(received);
    EXPECT_TRUE(reply.markerFound);
    EXPECT_EQ(reply.status, QStringLiteral("ok"));
    // Lower-casing covers the whole text, so the message loses its capitals along with the marker
    // and the status.
    EXPECT_EQ(reply.message, QStringLiteral("have fun"));
}

TEST(DateWindowReply, DaysOfWindowCrossMonthsAndLeapDays)
{
    // Both ends belong to the window, and 2004 is a leap year, so 27 February to 2 March is five
    // days.
    EXPECT_EQ(daysOfWindow(QStringLiteral("2004-02-27"), QStringLiteral("2004-03-02")),
              (QStringList{QStringLiteral("2004-02-27"), QStringLiteral("2004-02-28"),
                           QStringLiteral("2004-02-29"), QStringLiteral("2004-03-01"),
                           QStringLiteral("2004-03-02")}));
    EXPECT_EQ(daysOfWindow(QStringLiteral("2006-12-31"), QStringLiteral("2007-01-01")).size(), 2);
    EXPECT_EQ(daysOfWindow(QStringLiteral("2006-11-05"), QStringLiteral("2006-11-05")),
              QStringList{QStringLiteral("2006-11-05")});
    // A reversed window gives no days instead of counting backwards.
    EXPECT_TRUE(daysOfWindow(QStringLiteral("2006-11-06"), QStringLiteral("2006-11-05")).isEmpty());
    // A day without its leading zero is refused even though the date could be understood.
    EXPECT_TRUE(daysOfWindow(QStringLiteral("2006-11-5"), QStringLiteral("2006-11-05")).isEmpty());
}

} // namespace

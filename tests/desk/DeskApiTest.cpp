// The desk's API as a function of a request's path and parameters over
// days held in memory: what each route answers, and what it refuses with
// the reason (the server around it is tested over HTTP in desk_http_test).

#include "desk/DeskApi.h"
#include "support/HeldDays.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace
{

// Takes one field from the rows under "names", in the order of the reply. A row without the field
// gives an empty string, so the list has as many items as there are rows.
QStringList namesOf(const QJsonObject &body, const char *field = "name")
{
    QStringList names;
    for (const QJsonValue &row : body.value(QStringLiteral("names")).toArray())
        names.append(row.toObject().value(QLatin1String(field)).toString());
    return names;
}

TEST(DeskApi, EachRequestIsAnsweredOrRefusedWithItsReason)
{
    HeldDays source;
    const DeskApi api(source, WatchList::fromLines({QStringLiteral("paypal")}, nullptr));
    // A row is one call of api.get. For status 200 the names must match whole and in order; for
    // the others "says" is looked for in the error, and an empty "says" leaves the status as the
    // sole check, as in the 404 row.
    const struct {
        const char *path;
        DeskApi::Parameters parameters;
        int status;
        QStringList names; // UTF-8, as people read them, in order (200 only)
        const char *says;  // a part of the error (not 200 only)
    } cases[] = {
        {"names",
         {{"from", "2026-12-12"}, {"to", "2026-12-13"}, {"sort", "name"}},
         200,
         {QStringLiteral("<b>x</b>.net"), QStringLiteral("alpha.com"),
          QStringLiteral("gamma.co.uk"), QString::fromUtf8("m\xc3\xbcnchen.de"),
          QStringLiteral("pay-pal.org"), QStringLiteral("paypa1.com")},
         ""},
        // Without days: the last day the source holds.
        {"names",
         {{"sort", "length"}, {"order", "desc"}},
         200,
         {QStringLiteral("<b>x</b>.net"), QStringLiteral("pay-pal.org"),
          QStringLiteral("gamma.co.uk")},
         ""},
        {"names",
         {{"from", "2026-12-12"}, {"to", "2026-12-13"}, {"q", "tld:com"}},
         200,
         {QStringLiteral("alpha.com"), QStringLiteral("paypa1.com")},
         ""},
        {"names",
         {{"from", "2026-12-12"}, {"to", "2026-12-13"}, {"limit", "1"}, {"offset", "1"}},
         200,
         {QStringLiteral("paypa1.com")},
         ""},
        // A held source has no zone days: a zone query finds nothing there.
        {"names", {{"from", "2026-12-12"}, {"to", "2026-12-13"}, {"q", "zone:added"}}, 200, {}, ""},
        {"names", {{"q", "re:("}}, 400, {}, "is no regular expression"},
        {"names", {{"q", "lenght:5"}}, 400, {}, "did you mean \"len:\"?"},
        {"names", {{"limit", "many"}}, 400, {}, "limit"},
        {"names", {{"from", "2026-12-13"}, {"to", "2026-12-12"}}, 400, {}, "comes after"},
        {"names", {{"colour", "red"}}, 400, {}, "There is no parameter \"colour\""},
        {"names", {{"sort", "size"}}, 400, {}, "sort"},
        {"download", {{"format", "txt"}}, 400, {}, "Downloads are csv or jsonl."},
        {"nothing", {}, 404, {}, ""},
    };
    for (const auto &c : cases) {
        // The first parameter is named too, since many rows share the path "names". The test for
        // empty keeps begin() from being read on the row without parameters.
        SCOPED_TRACE(std::string(c.path) + " " +
                     (c.parameters.empty()
                          ? std::string()
                          : c.parameters.begin()->first + "=" + c.parameters.begin()->second));
        const DeskReply reply = api.get(c.path, c.parameters);
        // A wrong status ends the whole test, as the body would then be of the other kind and the
        // checks below would mislead.
        ASSERT_EQ(reply.status, c.status) << reply.body.toStdString();
        const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
        if (c.status == 200) {
            EXPECT_EQ(namesOf(body), c.names);
            // total may exceed the names in the reply, because limit cuts the page: the row with
            // limit 1 and offset 1 gets a single name back.
            EXPECT_GE(body.value(QStringLiteral("total")).toInteger(), c.names.size());
        } else if (*c.says) {
            EXPECT_TRUE(
                body.value(QStringLiteral("error")).toString().contains(QString::fromUtf8(c.says)))
                << reply.body.toStdString();
        }
    }
}

TEST(DeskApi, ANameComesAsPeopleReadItBesideItsStoredForm)
{
    // The first name is the encoded form of p, the Cyrillic letter U+0430 and ypal; the bytes d0
    // b0 expected below are that letter in UTF-8.
    HeldDays source({{"xn--pypal-4ve.com", "2026-12-12"}, {"plain.com", "2026-12-12"}});
    const DeskApi api(source);
    const DeskReply reply = api.get("names", {{"sort", "name"}});
    ASSERT_EQ(reply.status, 200);
    const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
    EXPECT_EQ(namesOf(body),
              (QStringList{QStringLiteral("plain.com"), QString::fromUtf8("p\xd0\xb0ypal.com")}));
    // The encoded form is given for the name that reads differently from how it is held; for
    // plain.com the field reads as empty.
    EXPECT_EQ(namesOf(body, "stored"),
              (QStringList{QString(), QStringLiteral("xn--pypal-4ve.com")}));
    // The warning sign U+26A0 (bytes e2 9a a0) stands before the name that mixes alphabets, and
    // the plain one is left alone.
    EXPECT_EQ(namesOf(body, "shown"),
              (QStringList{QStringLiteral("plain.com"),
                           QString::fromUtf8("\xe2\x9a\xa0 p\xd0\xb0ypal.com")}));
}

TEST(DeskApi, ADownloadIsEveryNameTheQueryKeepsInTheFormatAsked)
{
    HeldDays source;
    const DeskApi api(source);
    const DeskReply reply = api.get(
        "download",
        {{"from", "2026-12-12"}, {"to", "2026-12-12"}, {"q", "tld:com"}, {"format", "jsonl"}});
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    // Has to hold before the loop below, which goes through this pointer.
    ASSERT_TRUE(reply.download);
    EXPECT_EQ(reply.contentType, QByteArray("application/jsonl; charset=utf-8"));
    QByteArray body;
    // The download hands over its bytes step by step into the same body. The loop ends on any step
    // other than More, so it is the comparison of the whole text that shows nothing was cut short.
    while (reply.download->next(body) == DeskDownload::Step::More) {
    }
    // A JSON line carries the name as people read it too.
    EXPECT_EQ(
        body.toStdString(),
        std::string("{\"name\":\"alpha.com\",\"day\":\"2026-12-12\",\"unicode\":\"alpha.com\"}\n"
                    "{\"name\":\"paypa1.com\",\"day\":\"2026-12-12\",\"unicode\":"
                    "\"paypa1.com\"}\n"));
}

} // namespace

/*
 * Checks request texts byte for byte, along with the rules for filling them in. A RequestTemplates
 * object gets two hosts, Fun_ReadComm turns a key into a request with those hosts already in it,
 * and replaceAll then puts the caller's values in place of the "{[...]}" marks. The object carries
 * state from call to call: a key it does not know gives back the template built last. Callers
 * therefore fill in a copy, and the order of their replaceAll calls can change the result.
 */
#include "requests/RequestTemplates.h"

#include <gtest/gtest.h>

namespace
{

const QString kDateHost = QStringLiteral("dates.test.example");
const QString kListHost = QStringLiteral("list.test.example");

struct TemplateCase {
    const char *key;
    const char *bytes;
};

// Spacing counts here: the blank in "Accept -Language" and the one after the host in the second
// entry are compared as they stand, so tidying them fails the test. The hosts are written out and
// must be kept equal to kDateHost and kListHost.
const TemplateCase kTemplates[] = {
    {"[0]-[1]",
     "GET /domain/order/?keycode={[keycode]}&version={[version]} HTTP/1.1\r\n"
     "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
     "application/vnd.ms-powerpoint, application/vnd.ms-excel, application/msword, */*\r\n"
     "Accept -Language: zh -cn\r\n"
     "Accept -Encoding: gzip , deflate\r\n"
     "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; .NET CLR 1.1.4322)\r\n"
     "Host: dates.test.example\r\n"
     "Connection: Keep -Alive\r\n"
     "\r\n"},
    {"[1]-[2]",
     "GET /browse/pending-delete/total/{[fromchar]}/{[expireddate]} HTTP/1.1\r\n"
     "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-powerpoint, "
     "application/vnd.ms-excel, application/msword, application/x-shockwave-flash, */*\r\n"
     "Referer: http://list.test.example/lists/overview?status=pending-delete&restrict="
     "{[expireddate]}\r\n"
     "Accept -Language: zh -cn\r\n"
     "Accept -Encoding: gzip , deflate\r\n"
     "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98; DigExt)\r\n"
     "Host: list.test.example \r\n"
     "Connection: Keep -Alive\r\n"
     "\r\n"},
    {"[2]-[3]",
     "GET {[nexturl]} HTTP/1.1\r\n"
     "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-powerpoint, "
     "application/vnd.ms-excel, application/msword, application/x-shockwave-flash, */*\r\n"
     "Accept -Language: zh -cn\r\n"
     "Accept -Encoding: gzip , deflate\r\n"
     "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98; DigExt)\r\n"
     "Host: list.test.example\r\n"
     "Connection: Keep -Alive\r\n"
     "\r\n"},
};

TEST(RequestTemplates, BuildsEachTemplateByteForByte)
{
    for (const TemplateCase &c : kTemplates) {
        // A new object for each key, so a template kept from the round before cannot pass for the
        // one asked for.
        RequestTemplates readComm(kDateHost, kListHost);
        EXPECT_EQ(readComm.Fun_ReadComm(QString::fromLatin1(c.key)).toStdString(),
                  std::string(c.bytes))
            << c.key;
    }
}

TEST(RequestTemplates, OtherKeysReturnTheLastTemplateBuilt)
{
    RequestTemplates readComm(kDateHost, kListHost);
    // Nothing has been built yet, so these keys have no earlier template to fall back on. "[0]-[1]
    // " shows that keys are compared exactly, without trimming.
    for (const char *key : {"", "[0]-[1] ", "[0]-[2]", "[1]-[2]x", "x"})
        EXPECT_TRUE(readComm.Fun_ReadComm(QString::fromLatin1(key)).isEmpty()) << key;

    const QString firstPage = readComm.Fun_ReadComm(QStringLiteral("[1]-[2]"));
    // The marks are filled in a copy. firstPage keeps its marks and stays the text to compare
    // with.
    QString caller = firstPage;
    replaceAll(caller, Placeholders::fromChar, QStringLiteral("K"));
    replaceAll(caller, Placeholders::expiredDate, QStringLiteral("2006-11-05"));
    for (const char *key : {" [1]-[2]", "[2]-[3] ", "[1]-[2]\n", "[0]-[1]x"})
        EXPECT_EQ(readComm.Fun_ReadComm(QString::fromLatin1(key)), firstPage) << key;
    // The mark is still there although the caller filled in its own copy, so the object's text was
    // not touched.
    EXPECT_TRUE(readComm.Fun_ReadComm(QStringLiteral("[9]")).contains(Placeholders::fromChar));
}

TEST(RequestTemplates, ReplaceAllFillsEveryPlaceAndFollowsTheOrder)
{
    RequestTemplates readComm(kDateHost, kListHost);
    QString request = readComm.Fun_ReadComm(TemplateKeys::firstPage);
    replaceAll(request, Placeholders::fromChar, QStringLiteral("K"));
    replaceAll(request, Placeholders::expiredDate, QStringLiteral("2006-11-05"));
    EXPECT_TRUE(request.startsWith(
        QStringLiteral("GET /browse/pending-delete/total/K/2006-11-05 HTTP/1.1\r\n")));
    // The date stands twice in this template, in the path and in the Referer line, and one call
    // has to fill both.
    EXPECT_TRUE(request.contains(QStringLiteral("restrict=2006-11-05\r\n")));
    EXPECT_FALSE(request.contains(QStringLiteral("{[")));

    // A value that holds a placeholder replaced later is filled in too.
    QString dateWindow = readComm.Fun_ReadComm(TemplateKeys::dateWindow);
    replaceAll(dateWindow, Placeholders::keycode, QStringLiteral("K-{[version]}"));
    // With the two calls swapped, the "{[version]}" brought in by the keycode would stay in the
    // request, as nothing would replace it afterwards.
    replaceAll(dateWindow, Placeholders::version, QStringLiteral("1.63"));
    EXPECT_TRUE(dateWindow.startsWith(
        QStringLiteral("GET /domain/order/?keycode=K-1.63&version=1.63 HTTP/1.1\r\n")));

    // Letter case matters, and a value is never rescanned for its own placeholder.
    QString text = QStringLiteral("{[NextUrl]} {[nexturl]}");
    replaceAll(text, Placeholders::nextUrl, QStringLiteral("{[nexturl]}/x"));
    EXPECT_EQ(text, QStringLiteral("{[NextUrl]} {[nexturl]}/x"));
}

} // namespace

// Replies as real web servers frame them: the reader on its own, fed in
// pieces of every size, and the Download against scripted servers that
// answer chunked, with errors, or only to the standard header form.

#include "connection/HttpFraming.h"
#include "support/HarvestFixture.h"

#include <QRandomGenerator>

namespace
{

// Feeds a reply to a fresh reader in pieces whose sizes cycle through pieceSizes, and returns all
// the bytes the reader passed on. An empty list feeds the whole reply at once. The sizes must be
// positive, as a list of zeros would never advance.
QByteArray readWhole(const QByteArray &reply, const QList<int> &pieceSizes,
                     HttpReplyReader *readerOut = nullptr)
{
    HttpReplyReader reader;
    QByteArray out;
    qsizetype at = 0;
    int i = 0;
    while (at < reply.size()) {
        // The index moves on only when there are sizes to cycle through. A 10-byte reply with
        // sizes 2 and 5 goes in as 2, 5, 2 and 1 bytes, the last piece cut to what is left.
        const qsizetype n =
            pieceSizes.isEmpty() ? reply.size() : pieceSizes.at(i++ % pieceSizes.size());
        reader.feed(QByteArrayView(reply).sliced(at, qMin(n, reply.size() - at)),
                    [&out](QByteArrayView bytes) { out.append(bytes); });
        at += n;
    }
    // Copied after the last piece, so the caller can check the state the reader ended in.
    if (readerOut)
        *readerOut = reader;
    return out;
}

// Encodes a body as chunks whose sizes cycle through chunkSizes, which must be non-empty and
// positive: a zero size would write the closing chunk early and never advance. "abcdefgh" with
// size 3 gives chunks of 3, 3 and 2 bytes, then the closing zero chunk. An empty body gives the
// closing chunk alone.
QByteArray chunked(const QByteArray &body, const QList<int> &chunkSizes)
{
    QByteArray out;
    qsizetype at = 0;
    int i = 0;
    while (at < body.size()) {
        const qsizetype n =
            qMin<qsizetype>(chunkSizes.at(i++ % chunkSizes.size()), body.size() - at);
        // Chunk sizes are hexadecimal, so 97 bytes are announced as 61. The index has already
        // moved on here, so the third, sixth and later third chunks carry an extension that the
        // reader has to skip.
        out += QByteArray::number(n, 16) + (i % 3 == 0 ? ";ext=1" : "") + "\r\n" + body.mid(at, n) +
               "\r\n";
        at += n;
    }
    return out + "0\r\n\r\n";
}

// A listing page of about 2 MB, as large as real ones run.
QByteArray largeListingBody(QStringList *names)
{
    // The second number only varies the names: for i = 1 it is 7919 % 1000 = 919, giving
    // name1-919.com. The largest product is about 158 million, which fits an int.
    for (int i = 0; i < 20000; ++i)
        names->append(QStringLiteral("name%1-%2.com").arg(i).arg(i * 7919 % 1000));
    QByteArray page = listingReply(*names, QStringLiteral("/next?p=2"));
    // The 4 skips the blank line itself, leaving the bare body, so that a test can put its own
    // header before it.
    return page.mid(page.indexOf("\r\n\r\n") + 4);
}

TEST(HttpReplyReader, ChunkedBodiesOfEverySizeAreDecodedExactlyAtFullPageSize)
{
    QStringList names;
    const QByteArray body = largeListingBody(&names);
    // Guards the premise of the test: with a small page the loops below would still pass without
    // trying a full-size reply.
    ASSERT_GT(body.size(), 1500000);
    const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    QList<int> randomSizes;
    for (int i = 0; i < 500; ++i)
        randomSizes.append(1 + QRandomGenerator::global()->bounded(4000));
    // The sizes give size lines of one, two and three hexadecimal digits: 7 is 7, 211 is d3, 4000
    // is fa0.
    const QList<QList<int>> chunkings = {{1}, {7}, {97}, {211}, randomSizes};
    // The empty list feeds the reply whole. Pieces of 3 bytes cut through size lines and line
    // ends, while 65536 puts many small chunks into one piece.
    const QList<QList<int>> piecings = {{}, {1460}, {3}, {65536}, {97, 1, 4096}};
    for (const QList<int> &chunks : chunkings) {
        const QByteArray reply = head + chunked(body, chunks);
        for (const QList<int> &pieces : piecings) {
            if (chunks == QList<int>{1} && pieces == QList<int>{3})
                continue; // 2 MB of 1-byte chunks in 3-byte pieces adds nothing
            SCOPED_TRACE(testing::Message()
                         << chunks.first() << " / " << (pieces.isEmpty() ? 0 : pieces.first()));
            HttpReplyReader reader;
            const QByteArray out = readWhole(reply, pieces, &reader);
            // The header comes through unchanged, Transfer-Encoding line included; only the chunk
            // framing is taken out of the body.
            ASSERT_EQ(out, head + body);
            EXPECT_TRUE(reader.complete());
            EXPECT_FALSE(reader.framingBroken());
            EXPECT_EQ(reader.status(), 200);
        }
    }
}

// Checks small replies whose expected bytes are written out in full, covering the ways a body may
// end and the ways its framing may break.
TEST(HttpReplyReader, FramingTable)
{
    struct Case {
        const char *what;
        QByteArray reply;
        QByteArray buffer; // what the receive buffer gets
        // Stays 0 when no valid status line was read.
        int status;
        // True only when the framing itself shows the end: the announced length reached, the
        // closing chunk read, or a status such as 204 that has no body. A reply without a length
        // is not complete, however much of it has arrived.
        bool complete;
        bool broken = false; // the reply is no page
    };
    // Once framing breaks, the remaining bytes go through undecoded. With "alpha" announced as 3
    // bytes, "alp" is decoded, "ha" stands where the line end belongs, and everything from there
    // on is passed as it came. The size 1000000000000000 is hexadecimal for 2 to the power 60; its
    // line is passed through like the unreadable "zz". After an interim 100 the reader goes on to
    // the next header, so the status reported is 204.
    const Case cases[] = {
        {"plain 200 without length passes whole",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html>x</html>",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html>x</html>", 200, false},
        {"content-length is honoured", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcdeEXTRA",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde", 200, true},
        {"no HTTP at all passes whole", "<html>expireddomaindate=</html>",
         "<html>expireddomaindate=</html>", 0, false},
        {"letter case of the status line", "http/1.0 404 Not Found\r\n\r\nx",
         "http/1.0 404 Not Found\r\n\r\nx", 404, false},
        {"bare line feeds", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n3\nabc\n0\n\n",
         "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\nabc", 200, true},
        {"interim 100 reply", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", 204, true},
        {"broken chunk size passes the rest through",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\nrest",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nabczz\r\nrest", 200, false, true},
        {"a chunk size that overflows",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\nab",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\nab", 200, false,
         true},
        {"chunk data longer than its size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nalpha\r\n0\r\n\r\n",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nalpha\r\n0\r\n\r\n", 200, false,
         true},
        {"two different lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\nabcdefgh",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\nabcdefgh", 200, false,
         true},
        {"the same length twice is one length",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabcdef",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 200, true},
        {"chunk trailers are not body",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nab\r\n0\r\nX: y\r\n\r\n",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\nab", 200, true},
        {"a status line without a three-digit code is broken", "HTTP/1.1 OK\r\n\r\nbody",
         "HTTP/1.1 OK\r\n\r\nbody", 0, false, true},
        {"a status of two digits is broken", "HTTP/1.1 20 OK\r\n\r\nbody",
         "HTTP/1.1 20 OK\r\n\r\nbody", 0, false, true},
    };
    for (const Case &c : cases) {
        // Whole, byte by byte, and in turns of 2 and 5 bytes: the result must not depend on where
        // the network splits the reply.
        for (const QList<int> &pieces : {QList<int>{}, QList<int>{1}, QList<int>{2, 5}}) {
            SCOPED_TRACE(c.what);
            HttpReplyReader reader;
            EXPECT_EQ(readWhole(c.reply, pieces, &reader), c.buffer);
            EXPECT_EQ(reader.status(), c.status);
            EXPECT_EQ(reader.complete(), c.complete);
            EXPECT_EQ(reader.framingBroken(), c.broken);
            // A reason is given exactly when the framing is broken, so callers can show it without
            // checking for an empty text.
            EXPECT_EQ(reader.brokenReason().isEmpty(), !c.broken);
        }
    }
}

TEST(HttpReplyReader, RetryAfterReadsSecondsAndEveryHttpDateForm)
{
    // A fixed time in UTC, so the date forms below yield exact differences whatever the clock and
    // time zone of the machine.
    const QDateTime now(QDate(2026, 12, 13), QTime(8, 0, 0), Qt::UTC);
    struct Case {
        const char *value;
        // No value means the header could not be used, which differs from 0, where the wait is
        // already over.
        std::optional<qint64> seconds;
    };
    // A date becomes its distance from now: 08:01:00 less 08:00:00 is 60 seconds. A date in the
    // past gives 0 rather than a negative wait, and a number too large to hold is capped instead
    // of being refused. A negative number is refused.
    const Case cases[] = {
        {"120", 120},
        {" 0 ", 0},
        {"Sun, 13 Dec 2026 08:00:30 GMT", 30},          // IMF-fixdate
        {"Sunday, 13-Dec-26 08:01:00 GMT", 60},         // RFC 850
        {"Sun Dec 13 08:02:00 2026", 120},              // asctime
        {"Sat, 12 Dec 2026 08:00:00 GMT", 0},           // already past
        {"99999999999999999999", qint64(999999999999)}, // as good as for ever
        {"soon", std::nullopt},
        {"-5", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(retryAfterSeconds(QByteArrayView(c.value), now), c.seconds);
    }
    HttpReplyReader reader;
    // The date has colons of its own, so the header line must be split at the first one only. The
    // reader keeps the text as sent; turning it into seconds is left to retryAfterSeconds.
    reader.feed("HTTP/1.1 429 Too Many\r\nRetry-After: Sun, 13 Dec 2026 08:00:30 GMT\r\n"
                "Content-Length: 0\r\n\r\n",
                [](QByteArrayView) {});
    EXPECT_EQ(reader.retryAfter(), QByteArray("Sun, 13 Dec 2026 08:00:30 GMT"));
}

TEST(HttpReplyReader, StandardHeaderFormChangesOnlyTheThreeLines)
{
    // The Host value ends in a blank that must survive: the function mends three known lines and
    // does not tidy blanks in general. The Accept-Encoding line is dropped whole rather than
    // mended, so the server is not invited to compress.
    const QString exact = QStringLiteral(
        "GET /x HTTP/1.1\r\nAccept: */*\r\nAccept -Language: zh -cn\r\nAccept -Encoding: gzip , "
        "deflate\r\nHost: h \r\nConnection: Keep -Alive\r\n\r\n");
    EXPECT_EQ(standardHeaderForm(exact),
              QStringLiteral("GET /x HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nHost: "
                             "h \r\nConnection: Keep-Alive\r\n\r\n"));
}

// The Download against a server that answers each request from a script.
class ReplyStatusTest : public HarvestFixture
{
protected:
    QByteArray page(const QStringList &names, const QString &next = QString())
    {
        return listingReply(names, next);
    }
    // The length is taken from the body, so an error reply is well framed even when its body is
    // empty, and a retry is then due to the status alone.
    QByteArray status(const char *line, const QByteArray &body = "<html>error</html>")
    {
        return QByteArray("HTTP/1.1 ") + line +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    // Harvests a single day from character 9, which leaves one series to read: a page without a
    // next link ends the run after one request, so the request counts below show retries directly.
    void runOneDay(quint16 port)
    {
        HarvestRun &harvest = runAt(port);
        view.first = QStringLiteral("2026-12-12");
        view.last = view.first;
        view.setStartCharacter(QStringLiteral("9"));
        harvest.download();
    }
};

TEST_F(ReplyStatusTest, EachStatusIsAPageARetryOrARefusal)
{
    struct Case {
        const char *what;
        QList<QByteArray> replies; // one per request, the last repeated
        QStringList stored;
        // The exact number, so both a missing retry and a needless one fail the case.
        int requests;
        const char *warning; // part of the end-of-run warning; empty: none
    };
    const QByteArray good = page({QStringLiteral("good.com"), QStringLiteral("fine.net")});
    const QStringList goodRecords = {QStringLiteral("good.com|2026-12-12"),
                                     QStringLiteral("fine.net|2026-12-12")};
    // Statuses 429, 500 and 503 are asked again, 404 and 403 are not, and a 403 stores nothing
    // even if its body holds names. In the short-chunk case, size 60 means 96 bytes but only 40
    // come before the next size line. The reader therefore counts on through that line and finds
    // no line end where one is due. The page is asked for three times and none of its names is
    // stored.
    const Case cases[] = {
        {"200", {good}, goodRecords, 1, ""},
        {"chunked 200",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
          chunked(good.mid(good.indexOf("\r\n\r\n") + 4), {7})},
         goodRecords,
         1,
         ""},
        {"503 then 200", {status("503 Busy"), good}, goodRecords, 2, ""},
        {"429 then 200", {status("429 Too Many"), good}, goodRecords, 2, ""},
        {"500 with an empty body, then 200", {status("500 Oops", ""), good}, goodRecords, 2, ""},
        {"404", {status("404 Not Found")}, {}, 1, "page 1 was refused (HTTP status 404)"},
        {"403 on a page with names", {status("403 Forbidden", good)}, {}, 1, "HTTP status 403"},
        // The fault a real server showed: a name would have been stored with
        // the chunk-size line inside it, and the next one lost.
        {"chunk data shorter than its size, every time",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n60\r\n" +
          good.mid(good.indexOf("\r\n\r\n") + 4, 40) + "\r\n40\r\n" +
          good.mid(good.indexOf("\r\n\r\n") + 44) + "\r\n0\r\n\r\n"},
         {},
         3,
         "9 2026-12-12: the reply to page 1 broke its framing"},
        {"two lengths, then a good page",
         {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 12\r\n\r\n" + good, good},
         goodRecords,
         2,
         ""},
        {"400 to the exact form",
         {status("400 Bad Request"), good},
         goodRecords,
         2,
         "sent in the standard form from now on"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case harvests the same day, so records left by the case before would be counted as
        // its own.
        QFile::remove(dbPath(QStringLiteral("D-2026-12-12.mdb")));
        view = RecordingHarvestView();
        ScriptedServer server;
        ASSERT_TRUE(server.listen());
        server.onRequest = [&server, &c](QTcpSocket *peer, const QByteArray &) {
            // The current request is already in the list, hence the -1. With two replies, requests
            // 1, 2 and 3 get replies 0, 1 and 1.
            const int i = qMin<int>(server.requests.size(), c.replies.size()) - 1;
            ScriptedServer::replyAndClose(peer, c.replies.at(i));
        };
        runOneDay(server.port());
        EXPECT_EQ(storedRecords(QStringLiteral("D-2026-12-12.mdb")), c.stored);
        EXPECT_EQ(server.requests.size(), c.requests);
        const QStringList warnings = view.messages.texts("warning");
        if (*c.warning) {
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_TRUE(warnings.first().contains(QLatin1String(c.warning)))
                << warnings.first().toStdString();
        } else {
            EXPECT_TRUE(warnings.isEmpty());
        }
        // A refused or broken page ends in a warning, but the run as a whole still counts as
        // completed.
        EXPECT_TRUE(run->report().completed);
    }
}

TEST_F(ReplyStatusTest, AfterA400TheHostGetsTheStandardFormAndTheSwitchIsToldOnce)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    // Like a real web server: a header name with a blank is a bad request.
    server.onRequest = [this](QTcpSocket *peer, const QByteArray &request) {
        // This test comes first so that a request in the exact form is refused whatever its path.
        // The sequence is then a 400, page one with its link to /p2, and page two.
        if (request.contains("Accept -Language"))
            ScriptedServer::replyAndClose(peer, status("400 Bad Request"));
        else if (request.contains("/total/9/"))
            ScriptedServer::replyAndClose(peer,
                                          page({QStringLiteral("a.com")}, QStringLiteral("/p2")));
        else
            ScriptedServer::replyAndClose(peer, page({QStringLiteral("b.com")}));
    };
    runOneDay(server.port());
    EXPECT_EQ(
        storedRecords(QStringLiteral("D-2026-12-12.mdb")),
        (QStringList{QStringLiteral("a.com|2026-12-12"), QStringLiteral("b.com|2026-12-12")}));
    ASSERT_EQ(server.requests.size(), 3);
    EXPECT_TRUE(server.requests.at(0).contains("Accept -Encoding: gzip , deflate\r\n"));
    // Both the repeated first page and the following page must use the standard form, which shows
    // that the switch lasts beyond the request that caused it.
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(server.requests.at(i).contains("\r\nAccept-Language: zh-cn\r\n"));
        EXPECT_TRUE(server.requests.at(i).contains("\r\nConnection: Keep-Alive\r\n"));
        EXPECT_FALSE(server.requests.at(i).contains("Accept-Encoding"));
        EXPECT_FALSE(server.requests.at(i).contains("Accept -Encoding"));
    }
    EXPECT_EQ(view.messages.texts("warning").size(), 1);

    // Pinned to the exact form, a 400 is a refusal like any other.
    QFile::remove(dbPath(QStringLiteral("D-2026-12-12.mdb")));
    view = RecordingHarvestView();
    server.requests.clear();
    // The steps of runOneDay are spelled out here because the header form has to be set after the
    // run is built and before the download starts.
    runAt(server.port());
    connection->setHeaderForm(HeaderForm::Exact);
    view.first = QStringLiteral("2026-12-12");
    view.last = view.first;
    view.setStartCharacter(QStringLiteral("9"));
    run->download();
    // One request only: with the form pinned, the 400 must not lead to a second try in the
    // standard form.
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(storedRecords(QStringLiteral("D-2026-12-12.mdb")).isEmpty());
    ASSERT_EQ(view.messages.texts("warning").size(), 1);
    EXPECT_TRUE(view.messages.texts("warning").first().contains(QStringLiteral("status 400")));
}

} // namespace

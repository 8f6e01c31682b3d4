#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <QDateTime>

#include <functional>
#include <optional>

// Reads one HTTP reply as its bytes arrive, in pieces of any size, and says
// what of it the receive buffer gets: the status line and the header block
// pass through unchanged, a body framed by Content-Length passes through up
// to its length, and a chunked body passes through decoded, so the page
// reaches the scanner without chunk-size lines. A reply that does not begin
// with "HTTP/" is no HTTP reply: it passes through whole. A reply whose
// framing breaks passes the rest through undecoded and says so; the
// connection then judges it no page. Pure: no socket, no clock.
class HttpReplyReader
{
public:
    using Sink = std::function<void(QByteArrayView)>;

    // Takes the next piece of the reply; everything the buffer should hold of
    // it goes to sink, in order.
    void feed(QByteArrayView bytes, const Sink &sink);
    // Ready for the next reply.
    void reset() { *this = HttpReplyReader(); }

    // True once the first line was seen to begin with "HTTP/".
    bool isHttp() const { return m_http; }
    // The status code of the status line; 0 until it has arrived, or when the
    // reply is no HTTP reply.
    int status() const { return m_status; }
    bool headersComplete() const { return m_headersDone; }
    // The body has ended as its framing says (length reached, last chunk).
    bool complete() const { return m_state == State::Done; }
    // The framing broke (a chunk or its size line not as framed, two
    // different lengths, a status line without a status); the rest passed
    // through undecoded. Such a reply is no page.
    bool framingBroken() const { return m_broken; }
    // How the framing broke, in words for the user.
    QString brokenReason() const { return m_brokenReason; }
    // The Retry-After header's value as sent, or empty.
    QByteArray retryAfter() const { return m_retryAfter; }

    // The longest status, header or chunk-size line read; a longer one ends
    // the reading, and the rest passes through as it came.
    static constexpr qsizetype kLongestLine = 64 * 1024;

private:
    enum class State {
        FirstLine,
        Headers,
        Body, // until the connection closes
        LengthBody,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        Done,
        PassThrough
    };

    // Feeds one line (without its line end) of the status line or headers.
    void takeHeaderLine(const QByteArray &line);
    void headersEnded();
    bool takeChunkSizeLine(const QByteArray &line);
    void breakFraming(const char *why);

    State m_state = State::FirstLine;
    QByteArray m_line;
    bool m_http = false;
    bool m_headersDone = false;
    bool m_chunked = false;
    bool m_broken = false;
    bool m_lengthsDiffer = false;
    QString m_brokenReason;
    QByteArray m_retryAfter;
    int m_status = 0;
    qint64 m_contentLength = -1;
    qint64 m_remaining = 0;
};

// Whether a status is one of those after which a page is asked for again:
// 429 (too many requests) and the server errors 5xx.
bool isPassingTrouble(int status);

// How many seconds a Retry-After value asks to wait: a number of seconds,
// or an HTTP date (IMF-fixdate, or the obsolete RFC 850 and asctime forms)
// measured from now; a date past gives 0. Nothing for a value that is
// neither.
std::optional<qint64> retryAfterSeconds(QByteArrayView value, const QDateTime &nowUtc);

// The request with its header lines written the standard way: the templates'
// "Accept -Language: zh -cn" and "Connection: Keep -Alive" become
// "Accept-Language: zh-cn" and "Connection: Keep-Alive", and the
// "Accept -Encoding" line goes, since no compression is decoded. Every other
// byte stays.
QString standardHeaderForm(const QString &request);

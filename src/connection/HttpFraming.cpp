/*
 * Cuts a reply into header lines and body bytes with a state machine that can pause at any byte.
 * While the status line and headers arrive, feed gathers each line in m_line and gives it to
 * takeHeaderLine; the blank line leads to headersEnded, which picks the body's framing. A chunked
 * body then cycles through size line, data and line end until a size of zero leads to the
 * trailers. m_state, m_line and m_remaining carry over from one piece to the next. The free
 * functions judge a status, rewrite request headers and read a Retry-After value without touching
 * the reader.
 */
#include "HttpFraming.h"


#include <QByteArrayList>

namespace
{

// The callers have already taken off the '\n', so only a '\r' can be left; lines that end in a
// bare '\n' are accepted too.
QByteArray withoutLineEnd(const QByteArray &line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

// "HTTP/" apart from letter case, as far as prefix goes.
bool couldBeStatusLine(const QByteArray &prefix)
{
    // Compares only as many characters as both have, so "ht" still passes while "<" fails at the
    // first byte. An empty prefix passes.
    static const QByteArray kHttp = QByteArrayLiteral("http/");
    const qsizetype n = qMin(prefix.size(), kHttp.size());
    return prefix.left(n).toLower() == kHttp.left(n);
}

// Gives 0 for anything but a status from 100 to 999, and callers take 0 as no status.
int statusOf(const QByteArray &line)
{
    // "HTTP/1.1 200 OK": three digits after the first blank.
    const qsizetype blank = line.indexOf(' ');
    if (blank < 0)
        return 0;
    const QByteArray code = line.mid(blank + 1, 3);
    // In "HTTP/1.1 200 OK" the blank is at 8, the code at 9 to 11, and position 12 must be a blank
    // or past the end, so "2000" is not read as 200.
    if (code.size() != 3 || (line.size() > blank + 4 && line.at(blank + 4) != ' '))
        return 0;
    int status = 0;
    for (const char c : code) {
        if (c < '0' || c > '9')
            return 0;
        status = status * 10 + (c - '0');
    }
    return status >= 100 ? status : 0;
}

} // namespace

bool isPassingTrouble(int status)
{
    return status == 429 || (status >= 500 && status <= 599);
}

// Each turn of the loop either consumes bytes, changes the state or returns, so one piece can hold
// the headers, several chunks and the trailers.
void HttpReplyReader::feed(QByteArrayView bytes, const Sink &sink)
{
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        switch (m_state) {
        case State::PassThrough:
        case State::Body:
            sink(bytes.sliced(i));
            return;
        case State::Done:
            return; // bytes past the framed end belong to no page
        case State::FirstLine:
        case State::Headers: {
            // The status line and headers reach the buffer as they came; they
            // are only read here.
            const qsizetype start = i;
            // The loop stops as soon as a line moves the state on to a body, so that the body
            // bytes in the same piece go through their own case. An interim reply leads back to
            // FirstLine and stays in the loop.
            while (i < n && (m_state == State::FirstLine || m_state == State::Headers)) {
                const char c = bytes[i++];
                if (c == '\n') {
                    const QByteArray line = withoutLineEnd(m_line);
                    m_line.clear();
                    takeHeaderLine(line);
                    continue;
                }
                m_line.append(c);
                if (m_state == State::FirstLine && !couldBeStatusLine(m_line))
                    m_state = State::PassThrough;
                else if (m_line.size() > kLongestLine)
                    m_state = State::PassThrough;
            }
            // One call passes on all that was read in this turn, line ends included, even when the
            // last byte showed that this is no HTTP reply.
            sink(bytes.sliced(start, i - start));
            break;
        }
        case State::LengthBody:
        case State::ChunkData: {
            // With 10 bytes remaining and 4 in the piece, 4 are taken and 6 wait for the next
            // piece. The minimum is taken in 64 bits because a framed length may be far larger
            // than a piece.
            const qsizetype take = static_cast<qsizetype>(qMin<qint64>(m_remaining, n - i));
            sink(bytes.sliced(i, take));
            i += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_state = m_state == State::LengthBody ? State::Done : State::ChunkDataEnd;
            break;
        }
        case State::ChunkDataEnd: {
            const char c = bytes[i];
            // A '\r' is parked in m_line because its '\n' may come only with the next piece; a
            // second '\r' counts as broken framing.
            if (c == '\r' && m_line.isEmpty()) {
                m_line.append(c);
                ++i;
            } else if (c == '\n') {
                m_line.clear();
                m_state = State::ChunkSize;
                ++i;
            } else {
                // No line end after the chunk: the framing is not what it
                // says, so nothing more is decoded.
                breakFraming("a chunk's data is longer than its size");
                m_line.clear();
                m_state = State::PassThrough;
            }
            break;
        }
        case State::ChunkSize:
        case State::Trailers: {
            const char c = bytes[i++];
            // The line is kept with its line end, so that a bad size line can be handed to the
            // sink exactly as it came. Good size lines and trailers never reach the sink.
            m_line.append(c);
            if (c != '\n') {
                if (m_line.size() > kLongestLine) {
                    breakFraming("a chunk-size line is too long");
                    sink(QByteArrayView(m_line));
                    m_line.clear();
                    m_state = State::PassThrough;
                }
                break;
            }
            const QByteArray line = withoutLineEnd(m_line.chopped(1));
            if (m_state == State::Trailers) {
                m_line.clear();
                if (line.isEmpty())
                    m_state = State::Done;
                break;
            }
            // On success takeChunkSizeLine has already set the next state, so only the failure
            // sets one here.
            if (!takeChunkSizeLine(line)) {
                breakFraming("a chunk size is not a hexadecimal number that fits");
                sink(QByteArrayView(m_line));
                m_state = State::PassThrough;
            }
            m_line.clear();
            break;
        }
        }
    }
}

// Runs with m_line already cleared, and moves m_state itself; feed's loop looks at the new state
// right after.
void HttpReplyReader::takeHeaderLine(const QByteArray &line)
{
    if (m_state == State::FirstLine) {
        m_status = statusOf(line);
        if (m_status == 0) {
            // A line that begins as a status line does but whose status is
            // no three digits is a broken reply, not a page without HTTP.
            if (line.size() >= 5 && couldBeStatusLine(line.left(5))) {
                m_http = true;
                breakFraming("the status line has no three-digit status");
            }
            m_state = State::PassThrough;
            return;
        }
        m_http = true;
        m_state = State::Headers;
        return;
    }
    if (line.isEmpty()) {
        headersEnded();
        return;
    }
    const qsizetype colon = line.indexOf(':');
    // A line with no colon, or with nothing before it, is skipped without breaking the reply.
    if (colon <= 0)
        return;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed().toLower();
    if (name == "retry-after") {
        // Taken from the line rather than from the lower-cased value, since retryAfterSeconds
        // looks for "GMT" in capitals.
        m_retryAfter = line.mid(colon + 1).trimmed();
    } else if (name == "transfer-encoding") {
        // Chunked when it is the last coding applied.
        m_chunked = value.split(',').constLast().trimmed() == "chunked";
    } else if (name == "content-length") {
        // A length that is negative or no number is ignored, as if the header had not been sent.
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        if (ok && length >= 0) {
            // Two lengths that differ leave the body's end unknown.
            if (m_contentLength >= 0 && m_contentLength != length)
                m_lengthsDiffer = true;
            m_contentLength = length;
        }
    }
}

void HttpReplyReader::headersEnded()
{
    if (m_status < 200) {
        // An interim reply (100 Continue): the real one follows.
        m_state = State::FirstLine;
        m_status = 0;
        m_chunked = false;
        m_contentLength = -1;
        return;
    }
    m_headersDone = true;
    // The order decides: differing lengths break the reply even if it is chunked, 204 and 304 have
    // no body whatever their headers say, and chunked wins over Content-Length.
    if (m_lengthsDiffer) {
        breakFraming("two different Content-Length headers");
        m_state = State::PassThrough;
    } else if (m_status == 204 || m_status == 304)
        m_state = State::Done;
    else if (m_chunked)
        m_state = State::ChunkSize;
    else if (m_contentLength == 0)
        m_state = State::Done;
    else if (m_contentLength > 0) {
        m_remaining = m_contentLength;
        m_state = State::LengthBody;
    } else {
        // With neither framing the end is unknown, so feed stays in this state and complete()
        // stays false.
        m_state = State::Body;
    }
}

// Sets the next state only when it gives true. For "1A;x" the extension is cut off and the size is
// 1 * 16 + 10 = 26.
bool HttpReplyReader::takeChunkSizeLine(const QByteArray &line)
{
    QByteArray digits = line;
    const qsizetype extension = digits.indexOf(';');
    if (extension >= 0)
        digits.truncate(extension);
    digits = digits.trimmed();
    // Fifteen hexadecimal digits are 60 bits, so the sum below cannot overflow a qint64.
    if (digits.isEmpty() || digits.size() > 15)
        return false;
    qint64 size = 0;
    for (const char c : digits) {
        int value = -1;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        if (value < 0)
            return false;
        size = size * 16 + value;
    }
    if (size == 0) {
        m_state = State::Trailers;
    } else {
        m_remaining = size;
        m_state = State::ChunkData;
    }
    return true;
}

void HttpReplyReader::breakFraming(const char *why)
{
    // The first reason is kept, as later ones may only follow from it. The state is left to the
    // caller.
    if (!m_broken)
        m_brokenReason = QString::fromLatin1(why);
    m_broken = true;
}

QString standardHeaderForm(const QString &request)
{
    // Each pattern includes the line ends on both sides, so only a whole line with exactly this
    // spelling is changed. Dropping the encoding line leaves one line end, which keeps its
    // neighbours apart.
    QString text = request;
    text.replace(QStringLiteral("\r\nAccept -Language: zh -cn\r\n"),
                 QStringLiteral("\r\nAccept-Language: zh-cn\r\n"));
    text.replace(QStringLiteral("\r\nAccept -Encoding: gzip , deflate\r\n"),
                 QStringLiteral("\r\n"));
    text.replace(QStringLiteral("\r\nConnection: Keep -Alive\r\n"),
                 QStringLiteral("\r\nConnection: Keep-Alive\r\n"));
    return text;
}

std::optional<qint64> retryAfterSeconds(QByteArrayView value, const QDateTime &nowUtc)
{
    const QByteArray text = value.toByteArray().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool digits = true;
    for (const char c : text)
        digits = digits && c >= '0' && c <= '9';
    // At most 12 digits reach toLongLong, so it cannot overflow.
    if (digits) {
        // A number too long to mean anything is as good as for ever.
        if (text.size() > 12)
            return qint64(999999999999);
        return text.toLongLong();
    }
    // The three date forms HTTP allows, read by hand: Qt's own readers take
    // neither "GMT" nor the two obsolete forms.
    QByteArrayList words = text.simplified().replace(',', ' ').simplified().split(' ');
    static const QByteArrayList months = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    const auto monthOf = [](const QByteArray &name) {
        // An unknown name gives -1 + 1 = 0, a month that makes the date invalid below; "Nov" gives
        // 10 + 1 = 11.
        return static_cast<int>(months.indexOf(name.toLower())) + 1;
    };
    int day = 0;
    int month = 0;
    int year = 0;
    QByteArray clock;
    bool ok = true;
    if (words.size() == 6 && words.at(5) == "GMT") { // Sun, 06 Nov 1994 08:49:37 GMT
        day = words.at(1).toInt(&ok);
        month = monthOf(words.at(2));
        // The year is converted only if the day was good, since a second toInt would overwrite the
        // failure in ok.
        year = ok ? words.at(3).toInt(&ok) : 0;
        clock = words.at(4);
    } else if (words.size() == 4 && words.at(3) == "GMT") { // Sunday, 06-Nov-94 08:49:37 GMT
        const QByteArrayList parts = words.at(1).split('-');
        if (parts.size() != 3)
            return std::nullopt;
        day = parts.at(0).toInt(&ok);
        month = monthOf(parts.at(1));
        year = ok ? parts.at(2).toInt(&ok) : 0;
        // Two digits: the century that puts it nearest to now.
        if (ok && parts.at(2).size() == 2)
            year += 2000 - (year + 2000 > nowUtc.date().year() + 50 ? 100 : 0);
        // In 2024, 94 becomes 2094, which is beyond 2074, so 1994 is taken; 30 stays 2030.
        clock = words.at(2);
    } else if (words.size() == 5) { // Sun Nov  6 08:49:37 1994
        // Simplifying has already merged the two blanks before a one-digit day, so this form has
        // five words as well.
        month = monthOf(words.at(1));
        day = words.at(2).toInt(&ok);
        year = ok ? words.at(4).toInt(&ok) : 0;
        clock = words.at(3);
    } else {
        return std::nullopt;
    }
    const QTime time = QTime::fromString(QString::fromLatin1(clock), QStringLiteral("HH:mm:ss"));
    const QDate date(year, month, day);
    if (!ok || !date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime when(date, time, Qt::UTC);
    return std::max<qint64>(0, nowUtc.secsTo(when));
}

// The reply reader over any bytes: the first byte chooses how the rest is cut
// into pieces, and the reader must give the same buffer and the same verdict
// whatever the cuts.

#include "FuzzCheck.h"
#include "connection/HttpFraming.h"

#include <QByteArray>

namespace
{
struct Reading {
    QByteArray buffer;
    int status = 0;
    bool complete = false;
    bool http = false;
};

Reading read(QByteArrayView reply, unsigned piece, unsigned seed)
{
    HttpReplyReader reader;
    Reading result;
    qsizetype at = 0;
    while (at < reply.size()) {
        // Pieces of 1 to piece bytes, varied by the seed.
        seed = seed * 1103515245u + 12345u;
        const qsizetype n = qMin<qsizetype>(1 + (seed >> 16) % piece, reply.size() - at);
        reader.feed(reply.sliced(at, n), [&](QByteArrayView bytes) { result.buffer += bytes; });
        at += n;
    }
    result.status = reader.status();
    result.complete = reader.complete();
    result.http = reader.isHttp();
    return result;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView reply(reinterpret_cast<const char *>(data) + 1,
                               static_cast<qsizetype>(size - 1));
    const Reading whole = read(reply, static_cast<unsigned>(reply.size()) + 1, 0);
    const Reading pieces = read(reply, 1 + data[0] % 16, data[0]);
    FUZZ_CHECK(whole.buffer == pieces.buffer);
    FUZZ_CHECK(whole.status == pieces.status);
    FUZZ_CHECK(whole.complete == pieces.complete);
    FUZZ_CHECK(whole.http == pieces.http);
    // Decoding never adds bytes, and a reply that is no HTTP passes whole.
    FUZZ_CHECK(whole.buffer.size() <= reply.size());
    if (!whole.http && whole.status == 0 && !reply.startsWith("HTTP/") &&
        !reply.startsWith("http/"))
        FUZZ_CHECK(whole.buffer == reply);
    return 0;
}

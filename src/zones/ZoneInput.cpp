/*
 * Hands out a zone's bytes piece by piece from a file, standard input or memory, inflating them
 * when they begin as gzip does. Plain input is read on the caller's thread; gzip input is read and
 * inflated on a second thread, which queues filled buffers and gets them back once they are read.
 * From its start until it has ended, that thread owns the input buffer, its offsets and m_failure.
 * A piece is valid only until the following call of next(), and a false from next() is a clean end
 * if m_failure is empty.
 */
#include "ZoneInput.h"

#include "text/VisibleText.h"

#include <isa-l/igzip_lib.h>

#include <QFile>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr std::size_t kInSize = 1 << 20;
constexpr std::size_t kOutSize = 1 << 20;

QString inflateFailure(int code)
{
    switch (code) {
    case ISAL_INVALID_BLOCK:
        return QStringLiteral("an invalid deflate block");
    case ISAL_INVALID_SYMBOL:
        return QStringLiteral("an invalid deflate symbol");
    case ISAL_INVALID_LOOKBACK:
        return QStringLiteral("an invalid lookback distance");
    case ISAL_INVALID_WRAPPER:
        return QStringLiteral("an invalid gzip header or trailer");
    case ISAL_UNSUPPORTED_METHOD:
        return QStringLiteral("a compression method gzip does not have");
    case ISAL_INCORRECT_CHECKSUM:
        return QStringLiteral("the CRC or length check failed");
    default:
        return QStringLiteral("inflating failed (%1)").arg(code);
    }
}
} // namespace

// Set up in next() before the thread starts; from then on only that thread uses it.
struct ZoneInput::Inflater {
    inflate_state state;
};

// The inflated pieces between the thread that makes them and the reader:
// a few buffers going round, so memory stays bounded.
struct ZoneInput::Pieces {
    static constexpr int kBuffers = 4;
    // Guards the lists and flags, not the bytes: a buffer belongs to whoever took it out of a
    // list, so it is filled and read without the lock.
    std::mutex mutex;
    std::condition_variable changed;
    // In input order, each buffer with the part of it that was filled.
    std::deque<std::pair<std::string *, std::string_view>> made;
    std::vector<std::string *> free;
    std::string buffers[kBuffers];
    std::string *held = nullptr; // the piece the reader reads now
    bool ended = false;          // the thread made its last piece
    bool stop = false;           // the reader went away
    // Copied from m_failure together with ended, so the reader need not touch m_failure while the
    // thread may write it.
    QString failure;
    std::thread thread;
};

ZoneInput::ZoneInput() = default;

ZoneInput::~ZoneInput()
{
    // The thread uses this object's buffers and descriptor, so it must be joined before they go.
    // It looks at stop only between pieces, so a read that blocks is waited out here.
    if (m_pieces && m_pieces->thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_pieces->mutex);
            m_pieces->stop = true;
        }
        m_pieces->changed.notify_all();
        m_pieces->thread.join();
    }
    if (m_ownsDescriptor && m_descriptor >= 0)
        ::close(m_descriptor);
}

void ZoneInput::startInflating()
{
    m_pieces = std::make_unique<Pieces>();
    for (std::string &buffer : m_pieces->buffers) {
        buffer.resize(kOutSize);
        m_pieces->free.push_back(&buffer);
    }
    // Started last, since the thread uses m_pieces and the free list at once. With one buffer held
    // by the reader, it can work at most three pieces ahead, then waits for one to come back.
    m_pieces->thread = std::thread([this]() {
        Pieces &pieces = *m_pieces;
        for (;;) {
            std::string *buffer = nullptr;
            {
                std::unique_lock<std::mutex> lock(pieces.mutex);
                pieces.changed.wait(lock, [&]() { return pieces.stop || !pieces.free.empty(); });
                if (pieces.stop)
                    return;
                buffer = pieces.free.back();
                pieces.free.pop_back();
            }
            std::string_view piece;
            // Done without the lock, so the reader can take finished pieces meanwhile.
            const bool made = inflateInto(*buffer, &piece);
            {
                std::lock_guard<std::mutex> lock(pieces.mutex);
                if (made) {
                    pieces.made.emplace_back(buffer, piece);
                } else {
                    pieces.ended = true;
                    pieces.failure = m_failure;
                }
            }
            pieces.changed.notify_all();
            if (!made)
                return;
        }
    });
}

std::unique_ptr<ZoneInput> ZoneInput::open(const QString &path, QString *error)
{
    const bool standardInput = path == QStringLiteral("-");
    const int descriptor =
        standardInput ? 0 : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        *error = QStringLiteral("%1 cannot be opened: %2")
                     .arg(visibleText(path), QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    std::unique_ptr<ZoneInput> input(new ZoneInput);
    input->m_descriptor = descriptor;
    // Standard input was not opened here, so the destructor leaves it open.
    input->m_ownsDescriptor = !standardInput;
#ifdef POSIX_FADV_SEQUENTIAL
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return input;
}

std::unique_ptr<ZoneInput> ZoneInput::ofBytes(std::string bytes)
{
    std::unique_ptr<ZoneInput> input(new ZoneInput);
    input->m_memory = std::move(bytes);
    return input;
}

// Moves what is left of the input to its front and reads more behind it;
// false when nothing more came (the end, or a failure said in m_failure).
bool ZoneInput::refill()
{
    if (m_ended)
        return false;
    // Bytes held in memory need a buffer no larger than they are.
    const std::size_t capacity =
        m_descriptor < 0 ? std::min(kInSize, std::max<std::size_t>(m_memory.size(), 2)) : kInSize;
    if (m_in.size() != capacity)
        m_in.resize(capacity);
    // The unread bytes must survive, as one byte of a two-byte gzip mark may be waiting for the
    // other. With m_inAt 999 and m_inEnd 1000, that byte moves to 0 and reading goes on at 1.
    // Views into the buffer are no longer valid after this.
    if (m_inAt > 0) {
        std::memmove(&m_in[0], m_in.data() + m_inAt, m_inEnd - m_inAt);
        m_inEnd -= m_inAt;
        m_inAt = 0;
    }
    std::size_t got = 0;
    if (m_descriptor < 0) {
        got = std::min(capacity - m_inEnd, m_memory.size() - m_memoryAt);
        std::memcpy(&m_in[m_inEnd], m_memory.data() + m_memoryAt, got);
        m_memoryAt += got;
    } else {
        ssize_t read = 0;
        do
            read = ::read(m_descriptor, &m_in[m_inEnd], capacity - m_inEnd);
        while (read < 0 && errno == EINTR);
        if (read < 0) {
            m_failure =
                QStringLiteral("reading failed: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            m_ended = true;
            return false;
        }
        got = static_cast<std::size_t>(read);
    }
    m_inEnd += got;
    // Zero bytes mean the end only because there was room to read into: the callers come here with
    // fewer than two bytes left, and the capacity is at least two.
    if (got == 0)
        m_ended = true;
    return got > 0;
}

bool ZoneInput::next(std::string_view *piece)
{
    // Once inflating, the failure is the thread's until it has ended.
    if (!m_compressed && !m_failure.isEmpty())
        return false;
    if (!m_started) {
        m_started = true;
        // A pipe may deliver a single byte at a time, so this goes on until both mark bytes are
        // there or the input ends. They are only looked at, not consumed: plain input still hands
        // them out. Input of one byte counts as plain.
        while (m_inEnd < 2 && refill()) {
        }
        if (!m_failure.isEmpty())
            return false;
        m_compressed = m_inEnd >= 2 && static_cast<unsigned char>(m_in[0]) == 0x1f &&
                       static_cast<unsigned char>(m_in[1]) == 0x8b;
        if (m_compressed) {
            m_inflater = std::make_unique<Inflater>();
            isal_inflate_init(&m_inflater->state);
            m_inflater->state.crc_flag = ISAL_GZIP;
            startInflating();
        }
    }
    if (m_compressed) {
        Pieces &pieces = *m_pieces;
        std::unique_lock<std::mutex> lock(pieces.mutex);
        // The reader is done with the piece of the previous call, so its buffer goes back and may
        // be overwritten from here on.
        if (pieces.held) {
            pieces.free.push_back(pieces.held);
            pieces.held = nullptr;
            pieces.changed.notify_all();
        }
        pieces.changed.wait(lock, [&]() { return pieces.ended || !pieces.made.empty(); });
        // Tested before any failure is taken over, so pieces made ahead of a failure are still
        // handed out first.
        if (pieces.made.empty()) {
            m_failure = pieces.failure;
            return false;
        }
        pieces.held = pieces.made.front().first;
        *piece = pieces.made.front().second;
        pieces.made.pop_front();
        return true;
    }
    if (m_inAt == m_inEnd) {
        m_inAt = m_inEnd = 0;
        if (!refill())
            return false;
    }
    *piece = std::string_view(m_in.data() + m_inAt, m_inEnd - m_inAt);
    m_inAt = m_inEnd;
    return true;
}

// On the inflating thread: the next piece into out.
bool ZoneInput::inflateInto(std::string &out, std::string_view *piece)
{
    // A member's CRC stands at its end, so pieces of it may already be with the reader when the
    // check fails: only the final false, with no failure, says that the whole input was sound.
    inflate_state &state = m_inflater->state;
    state.next_out = reinterpret_cast<uint8_t *>(&out[0]);
    state.avail_out = static_cast<uint32_t>(out.size());
    // Goes round until at least one byte is out, since a call may consume input and yield nothing,
    // as for a header or an empty member. A piece may thus be shorter than the buffer but is never
    // empty.
    while (state.avail_out == out.size()) {
        if (state.block_state == ISAL_BLOCK_FINISH) {
            // A member ends; another may follow (pigz, bgzip, cat a.gz b.gz).
            // The end after a whole member, or a read that failed (said).
            if (m_inAt == m_inEnd && !refill())
                return false;
            // A single byte is left, so the second mark byte is fetched. If the input ends cleanly
            // instead, the test below reports the lone byte as trailing data.
            if (m_inEnd - m_inAt < 2 && !refill() && !m_failure.isEmpty())
                return false;
            if (m_inEnd - m_inAt < 2 || static_cast<unsigned char>(m_in[m_inAt]) != 0x1f ||
                static_cast<unsigned char>(m_in[m_inAt + 1]) != 0x8b) {
                m_failure = QStringLiteral("bytes that are no gzip stream follow its end");
                return false;
            }
            isal_inflate_reset(&state);
            state.crc_flag = ISAL_GZIP;
            state.next_out = reinterpret_cast<uint8_t *>(&out[0]);
            state.avail_out = static_cast<uint32_t>(out.size());
        }
        if (m_inAt == m_inEnd) {
            m_inAt = m_inEnd = 0;
            if (!refill()) {
                // A read that failed has already given its own reason, which is kept.
                if (m_failure.isEmpty())
                    m_failure = QStringLiteral("the gzip stream ends before its end");
                return false;
            }
        }
        state.next_in = reinterpret_cast<uint8_t *>(&m_in[m_inAt]);
        state.avail_in = static_cast<uint32_t>(m_inEnd - m_inAt);
        const int code = isal_inflate(&state);
        // What the library left unread stays for the next round: with m_inEnd 1000 and 40 bytes
        // left over, m_inAt becomes 960. The next member may begin there.
        m_inAt = m_inEnd - state.avail_in;
        // Only negative codes are failures; after others the loop condition decides whether to go
        // on.
        if (code < 0) {
            m_failure = inflateFailure(code);
            return false;
        }
    }
    *piece = std::string_view(out.data(), out.size() - state.avail_out);
    return true;
}

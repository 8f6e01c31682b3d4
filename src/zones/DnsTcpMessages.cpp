/*
 * Frames DNS messages on a TCP stream: the public calls handle the two-byte length, and the loops
 * beneath them carry on through partial transfers, waiting for the socket before each system call
 * until the one deadline. A false return leaves its reason in m_failure and may leave the stream
 * in the middle of a message, so the next two bytes need not be a length.
 */
#include "DnsTcpMessages.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

DnsTcpMessages::DnsTcpMessages(int descriptor, std::chrono::steady_clock::time_point deadline)
    : m_descriptor(descriptor), m_deadline(deadline)
{
}

DnsTcpMessages::~DnsTcpMessages()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool DnsTcpMessages::send(const uint8_t *data, std::size_t size)
{
    // High byte first: 300 bytes are announced as 1 and 44. Two bytes count no further than 65535.
    uint8_t length[2] = {static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    return sendAll(length, 2) && sendAll(data, size);
}

bool DnsTcpMessages::next(std::vector<uint8_t> *message)
{
    uint8_t length[2];
    if (!readAll(length, 2))
        return false;
    // Bytes 1 and 44 give 1 << 8 | 44 = 300. A length of zero succeeds with an empty message.
    message->resize(static_cast<std::size_t>(length[0]) << 8 | length[1]);
    return readAll(message->data(), message->size());
}

int DnsTcpMessages::remainingMs() const
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_deadline - std::chrono::steady_clock::now());
    // A deadline already past gives 0, not a negative number, which poll would take as waiting
    // forever.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

bool DnsTcpMessages::wait(short events)
{
    pollfd waiting{m_descriptor, events, 0};
    for (;;) {
        // Counted anew each round, so signals do not lengthen the wait; a poll that timed out
        // comes back here and fails.
        const int left = remainingMs();
        if (left == 0) {
            m_failure = QStringLiteral("it did not end within the give-up time");
            return false;
        }
        const int ready = ::poll(&waiting, 1, left);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR) {
            m_failure = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
}

bool DnsTcpMessages::sendAll(const uint8_t *data, std::size_t size)
{
    while (size > 0) {
        if (!wait(POLLOUT))
            return false;
        // MSG_NOSIGNAL makes a closed connection an EPIPE error instead of a signal that would end
        // the process.
        const ssize_t sent = ::send(m_descriptor, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno != EINTR && errno != EAGAIN) {
            m_failure = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
    }
    return true;
}

bool DnsTcpMessages::readAll(uint8_t *data, std::size_t size)
{
    while (size > 0) {
        if (!wait(POLLIN))
            return false;
        const ssize_t got = ::recv(m_descriptor, data, size, 0);
        if (got == 0) {
            m_failure = QStringLiteral("the server closed the connection");
            return false;
        }
        if (got < 0 && errno != EINTR && errno != EAGAIN) {
            m_failure = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (got > 0) {
            data += got;
            size -= static_cast<std::size_t>(got);
        }
    }
    return true;
}

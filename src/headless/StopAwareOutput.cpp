/*
 * Writes to a descriptor piece by piece, each after a poll that also watches for a stop. The first
 * write to see the stop sets one deadline, which all later writes share; once it has passed they
 * fail or come back short.
 */
#include "StopAwareOutput.h"

#include <cerrno>

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr qint64 kAfterStopMs = 200;
} // namespace

StopAwareOutput::StopAwareOutput(int descriptor, int stopDescriptor)
    : m_descriptor(descriptor), m_stopDescriptor(stopDescriptor), m_chunk(1 << 20)
{
    // A pipe or socket said writable has room for PIPE_BUF bytes at least;
    // a blocking write of more could wait again, out of the poll's sight.
    struct stat status {
    };
    if (fstat(descriptor, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
        m_chunk = PIPE_BUF;
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 StopAwareOutput::writeData(const char *data, qint64 length)
{
    qint64 written = 0;
    while (written < length) {
        pollfd watched[2] = {{m_descriptor, POLLOUT, 0}, {m_stopDescriptor, POLLIN, 0}};
        // A stop descriptor stays readable while nobody reads it and would end every later poll at
        // once, so it is watched only until the stop is seen.
        const bool watchStop = m_stopDescriptor >= 0 && !stopped();
        if (m_afterStop.hasExpired())
            return written > 0 ? written : -1;
        const int timeoutMs = stopped() ? static_cast<int>(m_afterStop.remainingTime()) : -1;
        const int ready = poll(watched, watchStop ? 2 : 1, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return written > 0 ? written : -1;
        if (ready <= 0)
            continue;
        if (watchStop && (watched[1].revents & POLLIN)) {
            m_afterStop.setRemainingTime(kAfterStopMs);
            continue;
        }
        if (watched[0].revents & (POLLERR | POLLNVAL))
            return written > 0 ? written : -1;
        // With PIPE_BUF at 4096, 10000 bytes go to a pipe as 4096, 4096 and 1808, with a poll
        // before each.
        const ssize_t n = ::write(m_descriptor, data + written,
                                  static_cast<size_t>(std::min(length - written, m_chunk)));
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return written > 0 ? written : -1;
        if (n > 0)
            written += n;
    }
    return written;
}

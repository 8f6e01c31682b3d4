#include "StopSignals.h"

#include "connection/StopAsked.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
sigset_t stopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

StopSignals::StopSignals()
{
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_descriptor < 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    // The watcher lives as long as the process; it holds nothing but the
    // descriptor (never closed) and its share of the signal number.
    std::thread([received = m_signal, descriptor = m_descriptor, set] {
        int signal = 0;
        while (sigwait(&set, &signal) != 0) {
        }
        received->store(signal);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(descriptor, &one, sizeof one);
        std::this_thread::sleep_for(std::chrono::milliseconds(kGraceMs));
        // Still here: something could not be interrupted. The status says
        // the signal all the same; a folder lock of a process that is gone
        // is taken over by the next run.
        ::_exit(exitStatus(signal));
    }).detach();
}

StopSignals::~StopSignals() = default;

bool StopSignals::raised(int descriptor)
{
    return stopAsked(descriptor);
}

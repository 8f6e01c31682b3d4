#pragma once

#include <atomic>
#include <memory>

// SIGINT, SIGTERM and SIGHUP, for every command of tarnwick-harvest. They are
// blocked in every thread and taken by one watcher thread, which turns the
// stop descriptor readable: the run's event loop watches it, and so does
// every wait that could last (the archive's server, a pipe nobody reads).
// A command that has not ended a moment later is ended by the watcher, with
// the same status, so no wait of any kind can hold a stop.
class StopSignals
{
public:
    // Must come before any other thread starts, so that they all inherit
    // the blocked signals.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // Readable once a stop signal has arrived; -1 when none could be made
    // (the signals then keep their usual effect).
    int descriptor() const { return m_descriptor; }
    // The signal that asked for the stop, or 0.
    int signal() const { return m_signal->load(); }

    static int exitStatus(int signal) { return 128 + signal; }
    // Whether descriptor (-1: none) is readable: a stop was asked.
    static bool raised(int descriptor);
    // How long a command has to end on its own before the watcher ends it.
    static constexpr int kGraceMs = 800;

private:
    int m_descriptor = -1;
    // Shared with the watcher, which may outlive this object at exit.
    std::shared_ptr<std::atomic<int>> m_signal = std::make_shared<std::atomic<int>>(0);
};

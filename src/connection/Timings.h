#pragma once

#include <QDateTime>
#include <QElapsedTimer>

// The fixed timings of every exchange; tests shrink them.
struct Timings {
    int connectLimitMs = 20000;
    int waitStepMs = 3000;
    int pagePolls = 20;
    // How often `status` says how far it got where no terminal shows it.
    int statusProgressMs = 60000;
};

// Elapsed-time source for the waits. Monotonic, so a wait that spans
// midnight or a change of the wall clock lasts as long as it should.
class MonotonicClock
{
public:
    MonotonicClock() { m_timer.start(); }
    virtual ~MonotonicClock() = default;
    virtual qint64 nowNs() const { return m_timer.nsecsElapsed(); }
    // How long, in real milliseconds, a wait may sleep before the clock
    // reaches deadlineNs (rounded up, so a wait never wakes early).
    virtual qint64 sleepMsUntil(qint64 deadlineNs) const
    {
        return (deadlineNs - nowNs() + 999999) / 1000000;
    }
    // The wall clock, for the dates servers send (Retry-After).
    virtual QDateTime nowUtc() const { return QDateTime::currentDateTimeUtc(); }

private:
    QElapsedTimer m_timer;
};

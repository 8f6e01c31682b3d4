#pragma once

#include "connection/Timings.h"

// A clock for tests that assert how long a wait took: every reading moves it
// on by one tick, and a wait sleeps at most a millisecond of real time per
// pass. Elapsed times then follow from the waits' own logic, not from how
// busy the machine is.
class SteppingClock : public MonotonicClock
{
public:
    explicit SteppingClock(qint64 tickNs = 1000000) : m_tickNs(tickNs) {}

    qint64 nowNs() const override { return m_now += m_tickNs; }
    qint64 sleepMsUntil(qint64 deadlineNs) const override { return deadlineNs > m_now ? 1 : 0; }
    // The clock's reading without moving it.
    qint64 peekNs() const { return m_now; }

private:
    qint64 m_tickNs;
    mutable qint64 m_now = 0;
};

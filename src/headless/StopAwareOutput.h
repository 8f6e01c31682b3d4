#pragma once

#include <QDeadlineTimer>
#include <QIODevice>

// Standard output or error that a stop can interrupt: a write waits for the
// descriptor and for the stop descriptor together, so a pipe nobody reads
// cannot hold the program. Once a stop is asked, what is still written (the
// closing messages) gets a short while, then is dropped.
class StopAwareOutput : public QIODevice
{
public:
    StopAwareOutput(int descriptor, int stopDescriptor);

    bool isSequential() const override { return true; }
    // Whether a write was cut off by a stop.
    bool stopped() const { return !m_afterStop.isForever(); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override;

private:
    int m_descriptor;
    int m_stopDescriptor;
    qint64 m_chunk; // at most this much a write, so that a ready pipe takes it whole
    QDeadlineTimer m_afterStop{QDeadlineTimer::Forever}; // set once a stop is asked
};

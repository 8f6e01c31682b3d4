#pragma once

// DNS messages over TCP (RFC 1035 §4.2.2: a two-byte length, then the
// message) on a connected socket, each read and written within one
// deadline however slowly the peer sends: a transfer that drips is given
// up at the deadline, never held by a timeout that each byte renews.

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

class DnsTcpMessages
{
public:
    // Takes the socket (closed with this).
    DnsTcpMessages(int descriptor, std::chrono::steady_clock::time_point deadline);
    ~DnsTcpMessages();
    DnsTcpMessages(const DnsTcpMessages &) = delete;
    DnsTcpMessages &operator=(const DnsTcpMessages &) = delete;

    bool send(const uint8_t *data, std::size_t size);
    // The next message; false with failure() set.
    bool next(std::vector<uint8_t> *message);
    const QString &failure() const { return m_failure; }

private:
    int remainingMs() const;
    bool wait(short events);
    bool sendAll(const uint8_t *data, std::size_t size);
    bool readAll(uint8_t *data, std::size_t size);

    int m_descriptor;
    std::chrono::steady_clock::time_point m_deadline;
    QString m_failure;
};

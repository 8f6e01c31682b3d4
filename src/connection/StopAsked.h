#pragma once

#include <poll.h>

// Whether a stop was asked: the stop descriptor (the process's stop
// signals, -1 for none) has become readable. Looked at, never waited on.
inline bool stopAsked(int descriptor)
{
    if (descriptor < 0)
        return false;
    pollfd one{descriptor, POLLIN, 0};
    return poll(&one, 1, 0) > 0 && (one.revents & POLLIN) != 0;
}

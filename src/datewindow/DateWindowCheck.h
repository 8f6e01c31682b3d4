#pragma once

#include "connection/ServiceEndpoints.h"

#include <QString>

class MonotonicClock;

struct DateWindowCheck {
    bool answered = false; // the service sent a date window with real days
    QString text;          // the days it answered, or what went wrong
    QString firstDay;      // the window's first day, when answered
};

// Asks the date-window service once with the start-up request, on a
// connection of its own, and gives up after limitMs in all. A status other
// than "ok" is told with the service's own words. Touches nothing of any
// running command: no picker, no kept reply, no run state.
DateWindowCheck checkDateWindow(const ServiceEndpoints &endpoints, const MonotonicClock &clock,
                                int limitMs = 20000);

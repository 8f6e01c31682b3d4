#pragma once

#include "connection/ServiceEndpoints.h"

#include <QString>

class MonotonicClock;

struct ListingCheck {
    bool answered = false; // the listing host sent a page of names
    QString text;          // how many names page 1 held, or what went wrong
};

// The settings' Check of the listing host: asks it once for page 1 of the
// series of character on day, as a Download would, on a connection of its
// own, within limitMs in all. Nothing is stored.
ListingCheck checkListing(const ServiceEndpoints &endpoints, const QString &day,
                          const QString &character, const MonotonicClock &clock,
                          int limitMs = 20000);

#pragma once

#include "query/WatchHits.h"

#include <QByteArray>

#include <vector>

// The hits of a run's watch list as CSV, with its header
// (name,day,term,how,mark).
QByteArray watchHitsCsv(const std::vector<WatchHits::Record> &hits);

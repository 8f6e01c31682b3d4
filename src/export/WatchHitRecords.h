#pragma once

#include "query/WatchHits.h"

#include <QByteArray>

#include <optional>
#include <string_view>
#include <vector>

class RecordWriter;

// The fields of a hit's record, as watch, run --watch, the Finder's Export
// and the desk write them.
std::vector<const char *> watchHitFields();
// One hit's record: the name and day as stored, the hit's term, how and
// mark (empty fields without a hit).
void writeWatchHit(const RecordWriter &writer, QByteArray &out, std::string_view name,
                   std::string_view day, const std::optional<WatchList::Hit> &hit);

// The hits of a run's watch list as CSV, with its header
// (name,day,term,how,mark).
QByteArray watchHitsCsv(const std::vector<WatchHits::Record> &hits);

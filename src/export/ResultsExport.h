#pragma once

#include "export/RecordWriter.h"
#include "query/WatchList.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class OpenDays;

// Writes found names to a file through the export's writers, whole or not
// at all: each row's name and day (days holds them; null only when
// count is 0), and for watch-list hits the term, how
// and mark (hitAt gives the hit of the i-th row; empty for plain results).
// JSON Lines carry each name as people read it, as the export command's do.
struct ResultsExport {
    using HitAt = std::function<std::optional<WatchList::Hit>(int)>;
    static bool write(const QString &path, ExportFormat format, const OpenDays *days,
                      const std::vector<std::uint32_t> &rows, int count, const HitAt &hitAt,
                      QString *error);
};

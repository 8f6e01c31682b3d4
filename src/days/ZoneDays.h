#pragma once

#include "DayDatabase.h"

#include <QString>

#include <string>
#include <vector>

// The names a zone gained or lost on a day, kept as a day database of that
// kind (Z-DAY-added.mdb, Z-DAY-removed.mdb) so that every reader of days
// reads them. A day holds the changes of every TLD imported that day; a TLD
// imported again replaces its own names there, so each name is held once.
namespace ZoneDays
{
// Replaces the names of tld (lower-case, as the names end) in the day's
// database of that kind with names (each "label.tld", sorted, each once),
// making the file when it is missing. Whole or not at all.
bool replace(const QString &programFolder, const QString &day, DayDatabaseNames::DayKind kind,
             const QString &tld, const std::vector<std::string> &names, QString *error);
} // namespace ZoneDays

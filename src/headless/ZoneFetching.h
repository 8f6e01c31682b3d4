#pragma once

// The zones of a day, as the zone command and the daily run fetch them: each
// TLD from CZDS or by transfer, as the settings say, each once a day, then
// imported; what was kept is printed on out, the rest on err.

#include "zones/ZoneReader.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <string_view>
#include <vector>

class PostgresArchive;
class QIODevice;
class Settings;

struct ZoneJob {
    QString folder;
    QDate day;
    QStringList tlds; // empty: Zones/Tlds
    int giveUpAfterSeconds = 600;
    int stopDescriptor = -1;
    QString settingsFile;      // the file the settings came from (its permissions are checked)
    bool acceptShrink = false; // a person accepted a zone that lost many names
};

// What became of one TLD's zone.
struct ZoneOutcome {
    QString tld;
    QString day;
    bool kept = false;
    qint64 names = 0;
    qint64 added = 0;
    qint64 removed = 0;
    QString failure;
};

// Where a zone comes from instead of a file (a transfer).
using ZoneSource = std::function<ZoneReading(const std::function<void(std::string_view)> &)>;

// Imports a zone file (or what source reads); prints what it kept. An exit
// status.
int importZone(const ZoneJob &job, const Settings &settings, const QString &file,
               const QString &tld, QIODevice &out, QIODevice &err, const ZoneSource &source = {},
               ZoneOutcome *outcome = nullptr, const QDateTime &modified = {});
// Fetches and imports the job's zones. An exit status: 0; 1 when a zone
// failed; 2 for bad settings; 3 when CZDS could not be reached.
int fetchZones(const ZoneJob &job, const Settings &settings, QIODevice &out, QIODevice &err,
               std::vector<ZoneOutcome> *outcomes = nullptr);
// Archives the names the zones of day gained and lost, as folder keeps
// them (each kind's day replaces what the archive held of it); what was
// added is told on err. An exit status: 0 (also when the day has none); 1
// when a day could not be read or archived; 3 when the server is lost.
int archiveZoneDay(PostgresArchive &archive, const QString &folder, const QDate &day,
                   QIODevice &err);

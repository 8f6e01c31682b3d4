#pragma once

// Where a program folder keeps its zones: each TLD's names of a day as a
// set (zones/TLD/DAY.zset), the last few days of it. Importing a zone reads
// it into a new set beside the kept ones (nothing is kept of a zone
// refused), compares it with the last day kept before it in one ordered
// pass, and keeps what changed as the day's added and removed day
// databases. A day is one unit: imports take the folder's lock, the set
// becomes the day's last of all (after its lists, its fates and what the
// zone said of itself), so a day whose set is kept is whole, and one cut
// off midway has no set and is done again by the next import.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "ZoneReader.h"

#include <functional>
#include <string>
#include <string_view>

struct ZoneImportReport {
    QString tld;
    QString day;
    QString refusal;  // the import failed or the zone was refused: nothing kept
    qint64 names = 0; // delegated names kept, each once
    qint64 records = 0;
    quint32 serial = 0; // the zone's SOA serial
    qint64 unread = 0;
    QStringList firstUnread;
    QString comparedWith;   // the day before that was kept, or empty
    qint64 namesBefore = 0; // that day's names
    qint64 added = 0;
    qint64 removed = 0;
    bool shrunk = false; // far fewer names than the day before
    QString serialBack;  // the SOA serial went back since the day before: what it was and is
    QStringList dropped; // days whose sets were let go
    // The listed names' fates judged from the zone.
    qint64 listed = 0;
    qint64 back = 0;
    qint64 restored = 0;
    qint64 notBack = 0;
    QString fatesError; // the names were kept, but the fates could not be
    double seconds = 0;
};

struct ZoneImportRequest {
    QString path; // a file, or "-" for standard input
    // Where the zone comes from instead of a file (a transfer): reads it,
    // giving each delegated name to the sink.
    std::function<ZoneReading(const std::function<void(std::string_view)> &sink)> source;
    QString tld;
    QDate day;
    QString programFolder;
    int keepDays = 2;
    int shrinkWarningPercent = 50;
    int absentDays = 3; // a listed name out of the zone this long after its drop day
    // A zone that lost more than this share of the day before's names (per
    // cent) is held back as suspect, unless a person accepted it.
    int suspectLossPercent = 5;
    bool acceptLoss = false;
    QDateTime modified; // when the registry published the zone, where it said
};

// What a kept day's zone said of itself, beside its set.
struct ZoneDayInfo {
    bool known = false;
    quint32 serial = 0;
    QDateTime modified;
};

class ZoneStore
{
public:
    // The TLD as the store keeps it (lower-case, a dot between labels of
    // letters, digits and hyphens), or nothing when it is none.
    static QString tldOf(const QString &text, QString *error);
    static QString folderOf(const QString &programFolder, const QString &tld);
    static QString setPath(const QString &programFolder, const QString &tld, const QString &day);
    // The days kept of a TLD, in order.
    static QStringList daysKept(const QString &programFolder, const QString &tld);

    static ZoneDayInfo infoOf(const QString &programFolder, const QString &tld, const QString &day);

    // Imports under the folder's lock, waiting for another import to end.
    static ZoneImportReport import(const ZoneImportRequest &request);
};

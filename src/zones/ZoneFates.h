#pragma once

// The fate of every listed name of a TLD from its zones, judged at each
// import: a listed name the zone gained back on or after its drop day was
// registered again ("back in the zone"), one back before it was restored,
// and one still out of the zone some days after its drop day is "not back
// in the zone since" that day. The fates go to the folder's status store
// beside RDAP's, which asks only about the names back in the zone.

#include <QDate>
#include <QString>

#include <string>
#include <vector>

struct ZoneFatesReport {
    qint64 listed = 0;   // listed names of the TLD in the window
    qint64 back = 0;     // back in the zone on or after the drop day
    qint64 restored = 0; // back before it
    qint64 notBack = 0;  // out of the zone absentDays after it
    qint64 kept = 0;     // fates that changed in the status store
    QString error;
};

namespace ZoneFates
{
// Listed names whose drop day lies this many days around the zone's day
// are judged.
constexpr int kWindowDays = 30;

// setPath: the day's set of the TLD (names without the TLD); added and
// removed: the names the zone gained and lost since lastSeen (the day kept
// before), "label.tld". A listed name the zone lost gets "in the zone until
// lastSeen" in its history.
ZoneFatesReport judge(const QString &programFolder, const QString &tld, const QDate &day,
                      const QString &setPath, const std::vector<std::string> &added,
                      const std::vector<std::string> &removed, const QString &lastSeen,
                      int absentDays);
} // namespace ZoneFates

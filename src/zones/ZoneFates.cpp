/*
 * Works out what became of listed names by comparing the day databases around a day with that
 * day's zone. Listed names among the added ones are back or restored, those overdue and absent
 * from the zone set are not back, and those among the removed ones get a history line. Results are
 * gathered first and written to the StatusStore at the end, so a read error returns before
 * anything is stored.
 */
#include "ZoneFates.h"

#include "ZoneSet.h"
#include "days/DayDatabase.h"
#include "days/DayReader.h"
#include "query/NameQuery.h"
#include "rdap/StatusStore.h"
#include "text/DayText.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>

// The names in added and removed must be lower-case and carry the TLD, as they are looked up
// unchanged among the listed names.
ZoneFatesReport ZoneFates::judge(const QString &programFolder, const QString &tld, const QDate &day,
                                 const QString &setPath, const std::vector<std::string> &added,
                                 const std::vector<std::string> &removed, const QString &lastSeen,
                                 int absentDays)
{
    ZoneFatesReport report;
    // The listed names of the TLD, lower-case, with their (latest) drop day.
    const std::string dotTld = '.' + tld.toStdString();
    std::map<std::string, QDate> listed;
    // Runs from the oldest day to the newest, both ends included, so a name listed twice ends with
    // its later drop day. A day without a database is skipped.
    for (QDate listing = day.addDays(-kWindowDays); listing <= day.addDays(kWindowDays);
         listing = listing.addDays(1)) {
        const QString path =
            DayDatabaseNames::pathIn(programFolder, DayDatabaseNames::fileName(dayText(listing)));
        if (!QFileInfo::exists(path))
            continue;
        QString error;
        std::string lowered;
        const bool read = DayReader::read(
            path,
            [&](std::string_view name, std::string_view) {
                lowered.assign(name.data(), name.size());
                lowerNameBytes(lowered);
                if (lowered.size() > dotTld.size() &&
                    lowered.compare(lowered.size() - dotTld.size(), dotTld.size(), dotTld) == 0)
                    listed[lowered] = listing;
                return true;
            },
            &error, DayReader::Reading{0, nullptr, false, {}});
        if (!read) {
            report.error = error;
            return report;
        }
    }
    report.listed = static_cast<qint64>(listed.size());
    std::vector<std::pair<QString, Fate>> fates;
    // Stamped with midnight UTC of the judged day, not the current time, so judging a day again
    // gives the same stamp.
    const QDateTime seenAt(day, QTime(0, 0), Qt::UTC);
    const auto fateOf = [&](FateKind kind, const QDate &dropDay) {
        Fate fate;
        fate.kind = kind;
        fate.dropDay = dropDay;
        fate.caughtAt = seenAt;
        return fate;
    };
    for (const std::string &name : added) {
        const auto found = listed.find(name);
        if (found == listed.end())
            continue;
        // With a drop day of the 10th, a name added on the 10th or 12th is back; on the 8th it was
        // restored before dropping.
        const bool back = day >= found->second;
        ++(back ? report.back : report.restored);
        fates.emplace_back(
            QString::fromStdString(name),
            fateOf(back ? FateKind::BackInZone : FateKind::RestoredInZone, found->second));
    }
    // Names whose drop day is absentDays past and that the day's set lacks:
    // one ordered pass beside the set (names without the TLD, in order).
    std::vector<std::pair<std::string, QDate>> due;
    // With absentDays at 3, a drop day of the 10th is due from the 13th. An absentDays above
    // kWindowDays would leave nothing due.
    for (const auto &[name, dropDay] : listed)
        if (dropDay.addDays(absentDays) <= day)
            due.emplace_back(name.substr(0, name.size() - dotTld.size()), dropDay);
    // Cutting off the TLD changes the order: "a-b.com" sorts before "a.com", but "a" before "a-b".
    // The pass below needs both sides ascending.
    std::sort(due.begin(), due.end());
    ZoneSet::Reader set;
    QString error;
    if (!due.empty() && !set.open(setPath, &error)) {
        report.error = error;
        return report;
    }
    std::string_view inZone;
    bool more = !due.empty() && set.next(&inZone);
    for (const auto &[label, dropDay] : due) {
        // Skips zone names below the label; the set never moves back, so one reading serves all
        // due names.
        while (more && inZone < label)
            more = set.next(&inZone);
        if (more && inZone == label)
            continue;
        ++report.notBack;
        fates.emplace_back(QString::fromStdString(label + dotTld),
                           fateOf(FateKind::NotBackInZone, dropDay));
    }
    // If reading broke off, labels after that point may have been taken for absent, so the fates
    // are dropped here.
    if (!set.failure().isEmpty()) {
        report.error = set.failure();
        return report;
    }
    // The listed names the zone lost: when they were last in it.
    std::vector<std::pair<QString, QString>> left;
    for (const std::string &name : removed)
        if (listed.count(name))
            left.emplace_back(QString::fromStdString(name),
                              QStringLiteral("in the zone until %1").arg(lastSeen));
    if (fates.empty() && left.empty())
        return report;
    // History is written only once the fates were kept; a failure of either is reported beside the
    // counts.
    StatusStore store;
    if (!store.open(StatusStore::pathIn(programFolder), &error) ||
        !store.keepZoneFates(fates, seenAt, &error, &report.kept) ||
        !store.keepHistory(left, seenAt, &error))
        report.error = error;
    return report;
}

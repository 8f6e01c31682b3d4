/*
 * Imports one day's zone into a folder per TLD holding one set file a day, and works out what
 * changed since the nearest earlier day kept. Names stream from the reader into a set builder; the
 * finished set is compared with its predecessor, the differences go to ZoneDays and on to
 * ZoneFates, and the oldest sets are dropped last. A refusal ends the import at that step, so one
 * that comes after the set is finished leaves the new set on disk.
 */
#include "ZoneStore.h"

#include "ZoneFates.h"
#include "ZoneReader.h"
#include "ZoneSet.h"
#include "days/ZoneDays.h"
#include "text/DayText.h"
#include "text/VisibleText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <vector>

// Brings a TLD to the one form used in paths and names: " .CO.UK. " becomes "co.uk". folderOf()
// puts it into a path as it stands; the check per label lets no slash and no empty label through,
// so ".." is refused too. On refusal the result is empty and *error is set.
QString ZoneStore::tldOf(const QString &text, QString *error)
{
    QString tld = text.trimmed().toLower();
    if (tld.endsWith(QLatin1Char('.')))
        tld.chop(1);
    if (tld.startsWith(QLatin1Char('.')))
        tld.remove(0, 1);
    bool plain = !tld.isEmpty() && tld.size() <= 253;
    for (const QString &label : tld.split(QLatin1Char('.'))) {
        plain = plain && !label.isEmpty() && label.size() <= 63 &&
                !label.startsWith(QLatin1Char('-')) && !label.endsWith(QLatin1Char('-'));
        for (const QChar c : label)
            plain = plain &&
                    ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                     (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-'));
    }
    if (!plain) {
        *error = QStringLiteral("\"%1\" is no TLD (letters, digits and hyphens, as an A-label)")
                     .arg(visibleText(text.left(64)));
        return QString();
    }
    return tld;
}

QString ZoneStore::folderOf(const QString &programFolder, const QString &tld)
{
    return QDir(programFolder).filePath(QStringLiteral("zones/") + tld);
}

QString ZoneStore::setPath(const QString &programFolder, const QString &tld, const QString &day)
{
    return folderOf(programFolder, tld) + QLatin1Char('/') + day + QStringLiteral(".zset");
}

QStringList ZoneStore::daysKept(const QString &programFolder, const QString &tld)
{
    QStringList days;
    const QDir folder(folderOf(programFolder, tld));
    // Fifteen characters are a day of ten and ".zset". Sorting by name puts the days in the order
    // import() relies on: the one before is the predecessor, the first is dropped first.
    for (const QString &name :
         folder.entryList({QStringLiteral("*.zset")}, QDir::Files, QDir::Name))
        if (name.size() == 15 && isDayText(name.left(10)))
            days.append(name.left(10));
    return days;
}

ZoneImportReport ZoneStore::import(const ZoneImportRequest &request)
{
    QElapsedTimer timer;
    timer.start();
    ZoneImportReport report;
    report.tld = request.tld;
    report.day = dayText(request.day);
    const auto finished = [&]() -> ZoneImportReport & {
        report.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        return report;
    };
    const QString folder = folderOf(request.programFolder, request.tld);
    if (!QDir().mkpath(folder)) {
        report.refusal = QStringLiteral("%1 cannot be made").arg(visibleText(folder));
        return finished();
    }
    const QString path = setPath(request.programFolder, request.tld, report.day);
    // The TLD and its dot: for "com" that is 4, so "example.com" is kept as "example". This counts
    // on the names ending in the TLD, as those below the origin do.
    const std::size_t suffix = static_cast<std::size_t>(request.tld.size()) + 1;
    ZoneSetBuilder builder(path);
    if (!builder.start(&report.refusal))
        return finished();
    // The set keeps each name without its TLD, which the folder says.
    const ZoneReader::Sink keep = [&](std::string_view name) {
        builder.add(name.substr(0, name.size() - suffix));
    };
    const ZoneReading reading = request.source
                                    ? request.source(keep)
                                    : ZoneReader::readFile(request.path, request.tld, keep);
    report.records = reading.records;
    report.unread = reading.unread;
    report.firstUnread = reading.firstUnread;
    // Has to come before finish(): leaving here destroys the builder unfinished, which removes its
    // runs and leaves an earlier set of the same day as it was.
    if (!reading.refusal.isEmpty()) {
        report.refusal = reading.refusal;
        return finished();
    }
    if (!builder.finish(&report.names, &report.refusal))
        return finished();

    QStringList kept = daysKept(request.programFolder, request.tld);
    const qsizetype at = kept.indexOf(report.day);
    std::vector<std::string> added;
    std::vector<std::string> removed;
    // The list was read after finish(), so it includes the day just imported. At 0 no earlier day
    // is kept, and both lists of changes stay empty.
    if (at > 0) {
        report.comparedWith = kept.at(at - 1);
        ZoneSet::Reader before;
        ZoneSet::Reader after;
        const std::string dotTld = '.' + request.tld.toStdString();
        QString error;
        const bool compared =
            before.open(setPath(request.programFolder, request.tld, report.comparedWith), &error) &&
            after.open(path, &error) &&
            ZoneDiff::compare(
                before, after,
                [&](std::string_view name) { added.push_back(std::string(name) + dotTld); },
                [&](std::string_view name) { removed.push_back(std::string(name) + dotTld); },
                &error);
        if (!compared) {
            report.refusal = QStringLiteral("the names were kept, but not compared with %1's: %2")
                                 .arg(report.comparedWith, error);
            return finished();
        }
        // Reader::read() is the size of the whole earlier set only because compare() has run it to
        // its end.
        report.namesBefore = before.read();
        report.added = static_cast<qint64>(added.size());
        report.removed = static_cast<qint64>(removed.size());
        // Multiplied out rather than divided, so no fraction is lost: with 1000 names before and
        // 90 percent, 899 counts as shrunk and 900 does not.
        report.shrunk = report.names * 100 < report.namesBefore * request.shrinkWarningPercent;
        using Kind = DayDatabaseNames::DayKind;
        if (!ZoneDays::replace(request.programFolder, report.day, Kind::ZoneAdded, request.tld,
                               added, &error) ||
            !ZoneDays::replace(request.programFolder, report.day, Kind::ZoneRemoved, request.tld,
                               removed, &error)) {
            report.refusal =
                QStringLiteral("the names were kept, but not what changed: %1").arg(error);
            return finished();
        }
    }
    // Also called when there was nothing to compare with, then with empty lists and an empty
    // comparedWith. Its error goes into a field of its own and does not refuse the import.
    const ZoneFatesReport fates =
        ZoneFates::judge(request.programFolder, request.tld, request.day, path, added, removed,
                         report.comparedWith, request.absentDays);
    report.listed = fates.listed;
    report.back = fates.back;
    report.restored = fates.restored;
    report.notBack = fates.notBack;
    report.fatesError = fates.error;
    // The oldest days go once more are kept than the setting asks; the
    // day just imported stays.
    kept.removeAll(report.day);
    // The 1 stands for the day just imported, taken out of the list above. With keepDays 3 and
    // three other days, 3 + 1 is too many, so the oldest goes and 2 + 1 stays.
    while (kept.size() + 1 > request.keepDays) {
        const QString oldest = kept.takeFirst();
        QFile::remove(setPath(request.programFolder, request.tld, oldest));
        report.dropped.append(oldest);
    }
    return finished();
}

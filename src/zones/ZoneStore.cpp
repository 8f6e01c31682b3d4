/*
 * Turns one day's zone into a stored set and the lists of what changed since the last day kept
 * before it. The import stages the names as DAY.zset.part, compares them with the earlier set and
 * may refuse them; only then does it touch what is kept of the day. The old set goes first, the
 * change lists and fates follow, then the info file, and the rename to DAY.zset comes last. The
 * path helpers fix the file names on which listing, cleaning up and dropping old days rely.
 * Refusals come back as text in the report.
 */
#include "ZoneStore.h"

#include "ZoneFates.h"
#include "ZoneReader.h"
#include "ZoneSet.h"
#include "days/DayDatabase.h"
#include "days/ZoneDays.h"
#include "text/DayText.h"
#include "text/VisibleText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <vector>

// Takes off one dot at each end, so ".CO.UK." gives "co.uk". The result serves as a folder name:
// slashes and empty labels fail the test, so it stays a single name below zones/. An empty result
// means refusal, and error is set only then.
QString ZoneStore::tldOf(const QString &text, QString *error)
{
    QString tld = text.trimmed().toLower();
    if (tld.endsWith(QLatin1Char('.')))
        tld.chop(1);
    if (tld.startsWith(QLatin1Char('.')))
        tld.remove(0, 1);
    // 253 and 63 are the DNS limits for a whole name in text form and for one label.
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
    // Fifteen is ten characters of day and five of ".zset"; a set still being made ends in ".part"
    // and does not match. The import relies on the sorting: it compares with the last earlier day
    // and drops days from the front.
    for (const QString &name :
         folder.entryList({QStringLiteral("*.zset")}, QDir::Files, QDir::Name))
        if (name.size() == 15 && isDayText(name.left(10)))
            days.append(name.left(10));
    return days;
}

namespace
{
// A TLD this small may lose a share of its names in a day: a loss of
// fewer names is never held back.
constexpr qint64 kSuspectLossFloor = 100;

QString infoPath(const QString &setPath)
{
    return setPath.chopped(5) + QStringLiteral(".info"); // DAY.zset -> DAY.info
}

bool writeInfo(const QString &path, const ZoneDayInfo &info, QString *error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // The result needs no test of its own: QSaveFile remembers a failed write and commit()
        // then returns false. An invalid time is written as nothing after the equals sign, which
        // infoOf() reads back as invalid.
        file.write(QStringLiteral("serial=%1\nmodified=%2\n")
                       .arg(info.serial)
                       .arg(info.modified.isValid() ? info.modified.toUTC().toString(Qt::ISODate)
                                                    : QString())
                       .toLatin1());
        if (file.commit())
            return true;
    }
    *error = QStringLiteral("%1 cannot be written: %2").arg(visibleText(path), file.errorString());
    return false;
}

// Whether serial went back from before, in serial number arithmetic
// (RFC 1982): a serial half the number space ahead has wrapped around.
bool wentBack(quint32 before, quint32 serial)
{
    // From 10 to 5 the difference is 5, so the serial went back. From 4294967290 to 5 it is
    // 4294967285, more than half the range, so the serial wrapped and went forward.
    return serial != before && static_cast<quint32>(before - serial) < (quint32(1) << 31);
}

// What an import cut off midway left in the TLD's folder: a set being
// made (DAY.zset.part), its runs. No set of a day is among them.
void clearLeftovers(const QString &folder)
{
    // Both patterns want another dot after the ending, so DAY.zset and DAY.info themselves do not
    // match.
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList({QStringLiteral("*.zset.*"), QStringLiteral("*.info.*")}, QDir::Files))
        QFile::remove(dir.filePath(name));
}
} // namespace

// known stays false when the file cannot be opened or its serial is no number; the import then
// makes no statement about the serial going back.
ZoneDayInfo ZoneStore::infoOf(const QString &programFolder, const QString &tld, const QString &day)
{
    ZoneDayInfo info;
    QFile file(infoPath(setPath(programFolder, tld, day)));
    if (!file.open(QIODevice::ReadOnly))
        return info;
    for (const QByteArray &line : file.read(4096).split('\n')) {
        if (line.startsWith("serial="))
            info.serial = line.mid(7).toUInt(&info.known);
        else if (line.startsWith("modified="))
            info.modified = QDateTime::fromString(QString::fromLatin1(line.mid(9)), Qt::ISODate);
    }
    return info;
}

// Each way out passes through finished() or refused(), so the report carries the time taken;
// refused() also removes the staged set.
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
    // Made before the lock is taken, because this also creates zones/, where the lock file lies.
    const QString folder = folderOf(request.programFolder, request.tld);
    if (!QDir().mkpath(folder)) {
        report.refusal = QStringLiteral("%1 cannot be made").arg(visibleText(folder));
        return finished();
    }
    // One import at a time in a folder: two TLDs share the day's lists, and
    // two imports of one day would each keep half. A lock whose process
    // died is taken over.
    QLockFile lock(QDir(request.programFolder).filePath(QStringLiteral("zones/.import.lock")));
    lock.setStaleLockTime(0);
    if (!lock.lock()) {
        report.refusal = QStringLiteral("the zones' lock in %1 cannot be taken")
                             .arg(visibleText(request.programFolder));
        return finished();
    }
    // Has to wait for the lock: without it, this would delete the staged set and runs of an import
    // still at work.
    clearLeftovers(folder);
    const QString path = setPath(request.programFolder, request.tld, report.day);
    const QString staged = path + QStringLiteral(".part");
    // The dot counts too: for "com" this is 4, and "example.com" is kept as "example".
    const std::size_t suffix = static_cast<std::size_t>(request.tld.size()) + 1;
    const auto refused = [&](const QString &why) -> ZoneImportReport & {
        QFile::remove(staged);
        report.refusal = why;
        return finished();
    };
    {
        // The block ends the builder before the comparison starts, which gives back its arena and
        // index and removes its run files.
        ZoneSetBuilder builder(staged);
        if (!builder.start(&report.refusal))
            return finished();
        // The set keeps each name without its TLD, which the folder says.
        const ZoneReader::Sink keep = [&](std::string_view name) {
            builder.add(name.substr(0, name.size() - suffix));
        };
        const ZoneReading reading = request.source
                                        ? request.source(keep)
                                        : ZoneReader::readFile(request.path, request.tld, keep);
        // Copied before the tests below, so the report of a refused zone still carries these
        // figures.
        report.records = reading.records;
        report.unread = reading.unread;
        report.firstUnread = reading.firstUnread;
        report.serial = reading.serial;
        if (!reading.refusal.isEmpty())
            return refused(reading.refusal);
        // A zone of another TLD under this one's SOA delegates elsewhere.
        if (reading.foreignDelegations > reading.delegations)
            return refused(QStringLiteral("the zone delegates %1 names outside %2 and %3 below "
                                          "it: it is another zone's, not %2's; nothing of it is "
                                          "kept")
                               .arg(reading.foreignDelegations)
                               .arg(request.tld)
                               .arg(reading.delegations));
        if (!builder.finish(&report.names, &report.refusal))
            return refused(report.refusal);
    }

    QStringList kept = daysKept(request.programFolder, request.tld);
    // When a day is imported again, its own earlier set must not be compared with, nor be counted
    // twice against keepDays. With days 1, 2 and 4 kept, day 3 is compared with day 2.
    kept.removeAll(report.day);
    QStringList before;
    for (const QString &each : kept)
        if (each < report.day)
            before.append(each);
    std::vector<std::string> added;
    std::vector<std::string> removed;
    if (!before.isEmpty()) {
        report.comparedWith = before.last();
        ZoneSet::Reader previous;
        ZoneSet::Reader after;
        // The sets leave the TLD off, but the day's lists are shared between TLDs, so the ending
        // is put back. The callbacks build new strings because the views do not last.
        const std::string dotTld = '.' + request.tld.toStdString();
        QString error;
        const bool compared =
            previous.open(setPath(request.programFolder, request.tld, report.comparedWith),
                          &error) &&
            after.open(staged, &error) &&
            ZoneDiff::compare(
                previous, after,
                [&](std::string_view name) { added.push_back(std::string(name) + dotTld); },
                [&](std::string_view name) { removed.push_back(std::string(name) + dotTld); },
                &error);
        if (!compared)
            return refused(QStringLiteral("the names were not compared with %1's: %2; nothing "
                                          "of the zone is kept")
                               .arg(report.comparedWith, error));
        // This is the full number of names only because the comparison succeeded and so read both
        // sets to their ends.
        report.namesBefore = previous.read();
        report.added = static_cast<qint64>(added.size());
        report.removed = static_cast<qint64>(removed.size());
        // With 1000 names before and 50 per cent, 499 names set the flag and 500 do not. It is
        // only a remark in the report and refuses nothing.
        report.shrunk = report.names * 100 < report.namesBefore * request.shrinkWarningPercent;
        // Counts the names that went, not the net change, so a zone of the same size with other
        // names is held back too. At 5 per cent of 10000 names, 500 may go and 501 may not; of
        // 1000 names, 99 pass because of the floor and 100 do not. An earlier set of this day is
        // still in place at this point and outlives the refusal.
        if (!request.acceptLoss && report.removed >= kSuspectLossFloor &&
            report.removed * 100 > report.namesBefore * request.suspectLossPercent) {
            return refused(
                QStringLiteral("held back as suspect: the zone lost %1 of the %2 names of %3 "
                               "(more than Zones/SuspectLoss, %4 %): it may be cut short, empty "
                               "or another zone's. Nothing of it is kept; if the registry did "
                               "let them go, fetch or import it again with --accept-shrink")
                    .arg(report.removed)
                    .arg(report.namesBefore)
                    .arg(report.comparedWith)
                    .arg(request.suspectLossPercent));
        }
        const ZoneDayInfo previousInfo =
            infoOf(request.programFolder, request.tld, report.comparedWith);
        // A serial of 0 counts as none. Going back is reported but does not stop the import.
        if (previousInfo.known && report.serial != 0 &&
            wentBack(previousInfo.serial, report.serial))
            report.serialBack = QStringLiteral("%1 on %2, %3 now")
                                    .arg(previousInfo.serial)
                                    .arg(report.comparedWith)
                                    .arg(report.serial);
    }
    // From here the day is being replaced: without its set it is not kept,
    // and an import cut off here is done again.
    QFile::remove(path);
    QString error;
    using Kind = DayDatabaseNames::DayKind;
    // With a day before, both kinds are replaced even when a list is empty, so that names listed
    // by an earlier import of this day do not linger.
    for (const Kind kind : {Kind::ZoneAdded, Kind::ZoneRemoved}) {
        const std::vector<std::string> &names = kind == Kind::ZoneAdded ? added : removed;
        // With no day before, what an earlier import of the day listed is
        // cleared; no empty day is made for it.
        if (before.isEmpty() &&
            !QFileInfo::exists(DayDatabaseNames::pathIn(
                request.programFolder, DayDatabaseNames::fileName(report.day, kind))))
            continue;
        if (!ZoneDays::replace(request.programFolder, report.day, kind, request.tld, names, &error))
            return refused(QStringLiteral("what changed could not be kept: %1; nothing of the "
                                          "zone is kept")
                               .arg(error));
    }
    // Judged from the staged set, which has yet to take its final name. An error here goes into
    // the report only; the import carries on and keeps the names.
    const ZoneFatesReport fates =
        ZoneFates::judge(request.programFolder, request.tld, request.day, staged, added, removed,
                         report.comparedWith, request.absentDays);
    report.listed = fates.listed;
    report.back = fates.back;
    report.restored = fates.restored;
    report.notBack = fates.notBack;
    report.fatesError = fates.error;
    ZoneDayInfo info;
    info.known = true;
    info.serial = report.serial;
    info.modified = request.modified;
    // The set's name is what daysKept() looks for, so the rename must be the last step. If
    // writeInfo() fails, the rename is skipped and error holds the reason; an empty error
    // therefore means that the rename failed and errno says why.
    if (!writeInfo(infoPath(path), info, &error) ||
        std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData()) !=
            0)
        return refused(
            QStringLiteral("the day's set could not be kept: %1")
                .arg(error.isEmpty() ? QString::fromLocal8Bit(std::strerror(errno)) : error));
    // The oldest days go once more are kept than the setting asks; the day
    // just imported stays, and a later day is never let go for an older one.
    while (kept.size() + 1 > request.keepDays && !kept.isEmpty() && kept.first() < report.day) {
        // With keepDays at 2 and days 1 and 2 kept, importing day 3 drops day 1 and stops. With
        // days 4 and 5 kept, nothing goes, although three are then there. Only the set and its
        // info file are removed here, not the day's change lists.
        const QString oldest = kept.takeFirst();
        const QString oldPath = setPath(request.programFolder, request.tld, oldest);
        QFile::remove(oldPath);
        QFile::remove(infoPath(oldPath));
        report.dropped.append(oldest);
    }
    return finished();
}

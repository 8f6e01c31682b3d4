/*
 * Turns two day texts and a start character into a checked range, and lists the days and existing
 * files it covers. of() checks the days before anything walks them; days() and
 * firstCharacterIndex() then give the order that existingFiles() follows.
 */
#include "HarvestRange.h"

#include "StartCharacters.h"
#include "days/DayDatabase.h"
#include "output/DomainTextFiles.h"
#include "text/DayText.h"

#include <QFileInfo>

int startIndexOf(const QString &character)
{
    const QStringList &characters = startCharacters();
    const QString picked = character.trimmed();
    int index = 0;
    for (int i = 0; i < characters.size(); ++i) {
        if (picked.compare(characters.at(i), Qt::CaseInsensitive) == 0)
            index = i;
    }
    return index;
}

std::optional<HarvestRange> HarvestRange::of(const QString &firstDay, const QString &lastDay,
                                             const QString &startCharacter)
{
    const QDate first = dayOf(firstDay);
    const QDate last = dayOf(lastDay);
    if (!first.isValid() || !last.isValid())
        return std::nullopt;
    const qint64 span = first.daysTo(last);
    // The span is negative when the last day comes first, and 0 for a single day, which passes.
    // 254 passes too, 255 does not.
    if (span < 0 || span > kLongestSpanDays)
        return std::nullopt;
    HarvestRange range;
    range.m_first = first;
    range.m_last = last;
    range.m_startIndex = startIndexOf(startCharacter);
    return range;
}

QString HarvestRange::refusal(const QString &firstDay, const QString &lastDay)
{
    // The span counts steps between days, so the days themselves are one more: 254 steps make 255
    // days.
    return QStringLiteral("The range %1 to %2 cannot be harvested: the last day must not come "
                          "before the first, and a run covers at most %3 days.")
        .arg(firstDay, lastDay)
        .arg(kLongestSpanDays + 1);
}

QList<QDate> HarvestRange::days() const
{
    QList<QDate> result;
    for (QDate day = m_first; day <= m_last; day = day.addDays(1))
        result.append(day);
    return result;
}

int HarvestRange::firstCharacterIndex(const QDate &day) const
{
    // With start index 2, the first day skips characters 0 and 1, and the next day begins at 0
    // again.
    return day == m_first ? m_startIndex : 0;
}

QStringList HarvestRange::existingFiles(const QString &programFolder) const
{
    QStringList found;
    const QStringList &characters = startCharacters();
    for (const QDate &day : days()) {
        const QString text = dayText(day);
        const QString db =
            DayDatabaseNames::pathIn(programFolder, DayDatabaseNames::fileName(text));
        // One day database serves all characters, so it is listed once per day, ahead of the text
        // files and whatever the start character.
        if (QFileInfo::exists(db))
            found.append(db);
        for (int i = firstCharacterIndex(day); i < characters.size(); ++i) {
            for (const QString &name : {DomainTextFiles::domainFileName(characters.at(i), text),
                                        DomainTextFiles::logFileName(characters.at(i), text)}) {
                const QString path = DomainTextFiles::pathIn(programFolder, name);
                if (QFileInfo::exists(path))
                    found.append(path);
            }
        }
    }
    return found;
}

#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

// One range of a harvest: the days from first to last, and the characters of
// each day (from the start character on the first day, all 36 on later
// ones). The run walks it; the window's checks and the headless pre-checks
// ask it which files a run would touch.
class HarvestRange
{
public:
    // The longest span a run covers: the last day at most this many days
    // after the first.
    static constexpr int kLongestSpanDays = 254;

    // The range of two day texts and a start character (a picker's text;
    // one that is no item starts at "A"). Nothing when the days are not
    // real days in order, or further apart than kLongestSpanDays.
    static std::optional<HarvestRange> of(const QString &firstDay, const QString &lastDay,
                                          const QString &startCharacter);
    // Why of() refused the days, in the words the window shows.
    static QString refusal(const QString &firstDay, const QString &lastDay);

    QDate first() const { return m_first; }
    QDate last() const { return m_last; }
    qint64 span() const { return m_first.daysTo(m_last); }
    int startIndex() const { return m_startIndex; }
    QList<QDate> days() const;
    // The index into startCharacters() at which the day's characters begin.
    int firstCharacterIndex(const QDate &day) const;

    // The files below programFolder that a run would ask about before it
    // changes them: existing day databases, domain text and log files.
    QStringList existingFiles(const QString &programFolder) const;

private:
    QDate m_first;
    QDate m_last;
    int m_startIndex = 0;
};

// The index of a start character among startCharacters(), apart from letter
// case and surrounding blanks; 0 when it is none of them.
int startIndexOf(const QString &character);

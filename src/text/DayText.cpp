/*
 * Converts between dates and ten-character day texts, with isDayText as the gate a text passes
 * before dayOf parses it.
 */
#include "DayText.h"

namespace
{
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");
} // namespace

bool isDayText(const QString &text)
{
    if (text.size() != 10)
        return false;
    for (int i = 0; i < 10; ++i) {
        const QChar c = text.at(i);
        const bool dash = (i == 4 || i == 7);
        if (dash ? c != QLatin1Char('-') : (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
    }
    const QDate date = QDate::fromString(text, kDayFormat);
    // Writing the date back must give the same text; "2023-02-30" has the right shape but names no
    // day.
    return date.isValid() && dayText(date) == text;
}

QString dayText(const QDate &date)
{
    return date.toString(kDayFormat);
}

QDate dayOf(const QString &text)
{
    return isDayText(text) ? QDate::fromString(text, kDayFormat) : QDate();
}

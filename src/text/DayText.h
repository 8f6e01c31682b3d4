#pragma once

#include <QDate>
#include <QString>

// A day text as the program writes it in requests, file names and records:
// exactly "yyyy-mm-dd" of a real day.
bool isDayText(const QString &text);
QString dayText(const QDate &date);
// The day a day text names; an invalid date when it names none.
QDate dayOf(const QString &text);

#pragma once

// Date-window flow: the start-up fetch leaves the service's reply in the
// receive buffer; Initiate reads it (or fetches it again), hands the text to
// readDateWindowReply and, for an "ok" reply with valid dates, fills both day
// pickers with daysOfWindow.

#include "text/DayText.h"

#include <QDate>
#include <QString>
#include <QStringList>

struct DateWindowReply {
    bool markerFound = false;
    QString firstDate; // as received; shorter when the text ends sooner
    QString lastDate;
    QString status;
    bool terminatorFound = false;
    QString message;          // lower-cased; only meaningful when terminatorFound
    qsizetype messageAt = -1; // where the message starts in the text read
    // Both dates are real days written yyyy-mm-dd and the last is not before
    // the first; only then may they become picker items and file names.
    bool datesValid = false;
};

extern const QString kDateWindowMarker; // "expireddomaindate="

DateWindowReply readDateWindowReply(const QString &received);

// Every day from first to last inclusive, ascending; empty if either is not
// a day text or last comes before first.
QStringList daysOfWindow(const QString &first, const QString &last);

#pragma once

// Harvest flow: Download prepares the day database, then for each character
// sends the first-page request and, per page, waits for the page, hands the
// receive buffer to ScanPageDomains (one stored record and one text line per
// domain anchor), appends the page's lines to the text file and follows
// Fun_GetNextUrl until a page has no next page.

#include <QString>

#include <functional>
#include <optional>

// Stores one found name; gives false when it could not be stored.
using DomainSink = std::function<bool(const QString &name)>;

// Takes every domain anchor out of buffer, in page order. Each name goes to
// store; each non-empty name adds a text line ("name    day\r\n") to
// allDomains when textOutput is on, the mark "Found -" otherwise. Afterwards
// buffer begins at the last stored anchor's name-end marker. Gives false
// when store refused a name; the scan stops there.
bool ScanPageDomains(QString &buffer, const QString &day, bool textOutput, QString &allDomains,
                     const DomainSink &store);

// The next page's address as the page gives it, or nothing when the page
// has no next page. May rewrite buffer (the long navigation form). An
// address holding a blank or a control character is not followed: it is
// given in refused (when not null) and the result is nothing. Linear in the
// size of buffer.
std::optional<QString> Fun_GetNextUrl(QString &buffer, QString *refused = nullptr);

// Replaces every occurrence of from in text, in one pass over text.
void replaceEvery(QString &text, const QString &from, const QString &to);

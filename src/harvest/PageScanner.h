#pragma once

// The page scanner of the harvest (see HarvestRun.h for the whole flow): a
// pure reading of one received page, ScanPageDomains finding each domain
// anchor and handing its name on to be stored, and Fun_GetNextUrl the next
// page's address.

#include <QString>

#include <functional>
#include <optional>

// What became of a found name.
enum class NameTaken {
    Listed,        // taken; its text line goes out
    AlreadyListed, // taken before (the day or its text file holds it): no second line
    Failed         // could not be stored: the scan stops
};
using DomainSink = std::function<NameTaken(const QString &name)>;

struct PageScan {
    bool stored = true;  // false when store refused a name; the scan stopped there
    qsizetype names = 0; // non-empty names found, listed before or not
    // Characters of the page that the scan is done with: the page goes on
    // from the last stored anchor's name-end marker.
    qsizetype consumed = 0;
};

// Takes every domain anchor out of page, in page order. Each name goes to
// store; each non-empty name that store lists adds a text line
// ("name    day\r\n") to allDomains when textOutput is on, the mark
// "Found -" otherwise.
PageScan ScanPageDomains(QStringView page, const QString &day, bool textOutput, QString &allDomains,
                         const DomainSink &store);

// The next page's address as the rest of the page (after the scan) gives it,
// or nothing when the page has no next page. The markers are looked for in
// page (lower-cased as received); the address is read at the same place
// from asSent, the same text as the server wrote it, since a listing's
// paths may hold capitals that a case-sensitive server needs back. asSent
// holds one character per character of page. The long navigation form is
// read with its prev links shortened, as the listing site's pages need. An
// address that nextAddressRefusal refuses (a blank, a control character, a
// character beyond ASCII, a length or page number no listing has) is not
// followed: it is given in refused (when not null) and the result is
// nothing. Linear in the size of page.
std::optional<QString> Fun_GetNextUrl(QStringView page, QLatin1StringView asSent,
                                      QString *refused = nullptr);
// The same for a page whose own text is all there is.
inline std::optional<QString> Fun_GetNextUrl(QStringView page, QString *refused = nullptr)
{
    return Fun_GetNextUrl(page, QLatin1StringView(), refused);
}

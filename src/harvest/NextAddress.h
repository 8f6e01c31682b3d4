#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The one check of a next page's address before it goes on the wire as
// "GET address HTTP/1.1", whether a page gave it or a day database's series
// record kept it: empty when it may be sent, else why not, in words. An
// address may be sent when it is at most kLongestNextAddress characters of
// printable ASCII (no blank, no control character: nothing can end the
// request line early or add a line to the request), stays on the listing
// site (an absolute address names listingHost; an empty listingHost checks
// no host), and numbers its page from 1 to kHighestPageNumber.
inline constexpr qsizetype kLongestNextAddress = 8192;
inline constexpr qint64 kHighestPageNumber = 10000;

QString nextAddressRefusal(QStringView address, QStringView listingHost);

// The address as a message may show it: made visible, and cut to its first
// 200 characters.
QString shownAddress(QStringView address);

// The page number an address gives (its page= item), where it gives one.
std::optional<int> pageNumberOf(QStringView address);

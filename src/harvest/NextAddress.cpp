/*
 * Decides whether a next page's address may be requested, reads its page number and prepares it
 * for messages. nextAddressRefusal tests length, then characters, then host, then page number, and
 * returns the first reason it meets or an empty string. The functions keep no state, so they can
 * be called in any order, but pageNumberOf and shownAddress do not repeat the refusal test.
 */
#include "NextAddress.h"

#include "text/VisibleText.h"

#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace
{
// The host an absolute address ("http://host/…", "//host/…") names, or
// nothing for a path.
std::optional<QString> hostNamed(QStringView address)
{
    // Doubles as the offset behind the scheme and as the flag for a plain path: it stays -1 when
    // no prefix fits.
    qsizetype at = -1;
    for (const QLatin1StringView scheme :
         {QLatin1StringView("http://"), QLatin1StringView("https://"), QLatin1StringView("//")}) {
        if (address.startsWith(scheme, Qt::CaseInsensitive)) {
            at = scheme.size();
            break;
        }
    }
    if (at < 0)
        return std::nullopt;
    QStringView rest = address.mid(at);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != QLatin1Char('/') && rest[end] != QLatin1Char('?') &&
           rest[end] != QLatin1Char('#'))
        ++end;
    QStringView authority = rest.left(end);
    // A user name before the host is no part of the listing site's address.
    if (authority.contains(QLatin1Char('@')))
        return QStringLiteral("@");
    // The port takes no part in the comparison: "//Example.org:8080/a" gives "example.org".
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        authority = authority.left(colon);
    return authority.toString().toLower();
}
} // namespace

QString nextAddressRefusal(QStringView address, QStringView listingHost)
{
    if (address.size() > kLongestNextAddress)
        return QStringLiteral("it is longer than %1 characters").arg(kLongestNextAddress);
    for (const QChar c : address) {
        // Blank is 0x20 and DEL is 0x7f, so 0x21 to 0x7e pass. A carriage return (0x0d) or line
        // feed (0x0a) is refused here, which keeps the request line in one piece.
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7f)
            return QStringLiteral("it holds a blank, a control character or a character beyond "
                                  "ASCII");
    }
    if (!listingHost.isEmpty()) {
        // A path names no host and passes. Both sides are lower-cased, as host names do not depend
        // on case.
        if (const std::optional<QString> host = hostNamed(address);
            host && *host != listingHost.toString().toLower())
            return QStringLiteral("it leads away from the listing site %1").arg(listingHost);
    }
    // The page's number, where the address gives one.
    const qsizetype query = address.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        const QUrlQuery items(address.mid(query + 1).toString());
        // Each page item is tested, not just the first: "?page=2&page=0" is refused for its second
        // one.
        for (const auto &[key, value] : items.queryItems(QUrl::FullyDecoded)) {
            if (key.compare(QLatin1String("page"), Qt::CaseInsensitive) != 0)
                continue;
            bool number = false;
            const qlonglong page = value.toLongLong(&number);
            // Tells a bad number from a value that is no number. "12x" or a number too large for
            // qlonglong starts with a digit but fails to convert, and is refused; "abc" or an
            // empty value passes as giving no page number.
            const bool digits =
                !value.isEmpty() && (value.at(0).isDigit() || value.at(0) == QLatin1Char('-'));
            if (digits && (!number || page < 1 || page > kHighestPageNumber))
                return QStringLiteral("its page number %1 is no page of a listing").arg(value);
        }
    }
    return QString();
}

std::optional<int> pageNumberOf(QStringView address)
{
    const qsizetype query = address.indexOf(QLatin1Char('?'));
    if (query < 0)
        return std::nullopt;
    const QUrlQuery items(address.mid(query + 1).toString());
    for (const auto &[key, value] : items.queryItems(QUrl::FullyDecoded)) {
        if (key.compare(QLatin1String("page"), Qt::CaseInsensitive) != 0)
            continue;
        bool number = false;
        const int page = value.toInt(&number);
        // An item out of range is passed over and the search goes on, so "?page=0&page=3" gives 3.
        if (number && page >= 1 && page <= kHighestPageNumber)
            return page;
    }
    return std::nullopt;
}

QString shownAddress(QStringView address)
{
    // The cut comes before visibleText, so the limit counts the address's own characters: 200 are
    // shown whole, 201 lose the last one and gain the ellipsis.
    return address.size() > 200 ? visibleText(address.left(200)) + QStringLiteral("…")
                                : visibleText(address);
}

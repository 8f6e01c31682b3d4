#include "PageScanner.h"

#include <QStringMatcher>

namespace
{

const QString kAnchor = QStringLiteral("a href='/pool.php?domain=");
const QString kNameEnd = QStringLiteral("&phpsessid=");
const QString kShortNav = QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</td><td><a href=");
const QString kLongNav =
    QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</a></td><td><a href=");
const QString kPrevWithLinkEnd = QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</a>");
const QString kPrev = QStringLiteral(";&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;");
const QString kNext = QStringLiteral(">&gt;&gt;&nbsp;&nbsp;next");
const QString kLineGap = QStringLiteral("    ");
const QString kLineEnd = QStringLiteral("\r\n");
const QString kFoundMark = QStringLiteral("Found -");

// The address begins after the navigation marker and the quote that follows it.
constexpr qsizetype kAddressOffset = 55;

bool isSafeInRequestLine(QStringView address)
{
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || (u >= 0x7f && u <= 0x9f))
            return false;
    }
    return true;
}

} // namespace

PageScan ScanPageDomains(QStringView page, const QString &day, bool textOutput, QString &allDomains,
                         const DomainSink &store)
{
    static const QStringMatcher anchor(kAnchor);
    static const QStringMatcher nameEnd(kNameEnd);

    // Walk with an offset; the caller cuts the page once at the end, which
    // gives the same as shortening it after every anchor.
    const QStringView view = page;
    qsizetype from = 0;
    PageScan scan;
    for (;;) {
        const qsizetype k = anchor.indexIn(view, from);
        if (k < 0)
            break;
        const qsizetype p = nameEnd.indexIn(view, k + kAnchor.size());
        if (p < 0)
            break; // an anchor that is never closed ends the page
        const QStringView name = view.mid(k + kAnchor.size(), p - k - kAnchor.size());
        if (!store(name.toString())) {
            scan.stored = false;
            break;
        }
        scan.consumed = p;
        from = p;
        if (!name.isEmpty()) {
            if (textOutput) {
                allDomains.append(name);
                allDomains.append(kLineGap);
                allDomains.append(day);
                allDomains.append(kLineEnd);
            } else {
                allDomains.append(kFoundMark);
            }
        }
    }
    return scan;
}

// Replaces every occurrence of from in text in one pass. A page may repeat
// the marker millions of times, and an in-place replace would move the tail
// of the text again and again.
void replaceEvery(QString &text, const QString &from, const QString &to)
{
    const QStringMatcher matcher(from);
    qsizetype at = matcher.indexIn(text, 0);
    if (at < 0)
        return;
    QString result;
    result.reserve(text.size());
    qsizetype done = 0;
    const QStringView view(text);
    while (at >= 0) {
        result.append(view.mid(done, at - done));
        result.append(to);
        done = at + from.size();
        at = matcher.indexIn(view, done);
    }
    result.append(view.mid(done));
    text = std::move(result);
}

std::optional<QString> Fun_GetNextUrl(QStringView page, QString *refused)
{
    // The long form is searched in the page as it came, and the address is
    // then read from the page with its prev links shortened; the positions
    // are kept as found, as the listing site's pages need.
    QString shortened;
    QStringView buffer = page;
    qsizetype k = page.indexOf(kShortNav);
    if (k < 0) {
        k = page.indexOf(kLongNav);
        if (k >= 0) {
            shortened = page.toString();
            replaceEvery(shortened, kPrevWithLinkEnd, kPrev);
            buffer = shortened;
        }
    }
    if (k < 0)
        return std::nullopt;
    const qsizetype e = buffer.indexOf(kNext, k);
    if (e < 0)
        return std::nullopt;
    const qsizetype length = e - k - kAddressOffset - 1;
    if (length < 0)
        return std::nullopt; // the next marker overlaps the navigation marker
    const QString address = buffer.mid(k + kAddressOffset, length).toString();
    if (!isSafeInRequestLine(address)) {
        if (refused)
            *refused = address;
        return std::nullopt;
    }
    return address;
}

#include "PageScanner.h"

#include "NextAddress.h"

#include <QStringMatcher>

#include <algorithm>
#include <vector>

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
        const NameTaken taken = store(name.toString());
        if (taken == NameTaken::Failed) {
            scan.stored = false;
            break;
        }
        scan.consumed = p;
        from = p;
        if (!name.isEmpty())
            ++scan.names;
        if (!name.isEmpty() && taken == NameTaken::Listed) {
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

namespace
{

// The page as it reads with every prev link's "</a>" taken out, read
// forwards without being built: a hostile page may repeat the link millions
// of times, and a copy of it would cost more than the search. Positions are
// those of the shortened text.
class ShortenedPage
{
public:
    ShortenedPage(QStringView page, QLatin1StringView asSent)
        : m_page(page), m_asSent(asSent), m_link(kPrevWithLinkEnd)
    {
    }

    // Where the next marker first stands at or after from; -1 when nowhere.
    qsizetype indexOfNext(qsizetype from)
    {
        static const QStringMatcher next(kNext);
        qsizetype at = originalOf(from);
        for (;;) {
            const qsizetype m = next.indexIn(m_page, at);
            if (m < 0)
                return -1;
            // The marker's '>' may be the end of a link that is taken out.
            if (m >= kLinkLength - 1 &&
                m_page.mid(m - kLinkLength + 1, kLinkLength) == kPrevWithLinkEnd) {
                at = m + 1;
                continue;
            }
            discoverThrough(m);
            const auto before = std::upper_bound(m_starts.begin(), m_starts.end(), m - kLinkLength);
            return m - kRemoved * (before - m_starts.begin());
        }
    }

    // Where a position of the page stands in the shortened text: each link
    // that starts before it is four characters shorter.
    qsizetype shortenedOf(qsizetype original)
    {
        discoverThrough(original);
        const auto before = std::lower_bound(m_starts.begin(), m_starts.end(), original);
        return original - kRemoved * (before - m_starts.begin());
    }

    // The shortened text from position from, length characters long, read
    // from the text as sent.
    QString mid(qsizetype from, qsizetype length)
    {
        QString text;
        text.reserve(length);
        while (length > 0) {
            const qsizetype at = originalOf(from);
            if (at >= m_page.size())
                break;
            // The run of kept characters ends where the next "</a>" begins.
            const size_t i = linksEndingAtOrBefore(from);
            qsizetype run = m_page.size() - at;
            if (i < m_starts.size())
                run = m_starts[i] + kLinkLength - kRemoved - at;
            run = std::min(run, length);
            if (m_asSent.isNull())
                text.append(m_page.mid(at, run));
            else
                text.append(m_asSent.mid(at, run));
            from += run;
            length -= run;
        }
        return text;
    }

private:
    static constexpr qsizetype kRemoved = 4; // "</a>"
    static constexpr qsizetype kLinkLength = 41;

    // The page's position of a shortened position.
    qsizetype originalOf(qsizetype from)
    {
        return from + kRemoved * static_cast<qsizetype>(linksEndingAtOrBefore(from));
    }

    // How many links end, in the shortened text, at or before from.
    size_t linksEndingAtOrBefore(qsizetype from)
    {
        while (!m_done && (m_ends.empty() || m_ends.back() <= from))
            discoverOne();
        return static_cast<size_t>(std::upper_bound(m_ends.begin(), m_ends.end(), from) -
                                   m_ends.begin());
    }

    void discoverThrough(qsizetype position)
    {
        while (!m_done && (m_starts.empty() || m_starts.back() <= position))
            discoverOne();
    }

    void discoverOne()
    {
        const qsizetype at = m_link.indexIn(m_page, m_scanned);
        if (at < 0) {
            m_done = true;
            return;
        }
        m_ends.push_back(at - kRemoved * static_cast<qsizetype>(m_starts.size()) + kLinkLength -
                         kRemoved);
        m_starts.push_back(at);
        m_scanned = at + kLinkLength;
    }

    QStringView m_page;
    QLatin1StringView m_asSent; // null: read from m_page
    QStringMatcher m_link;
    std::vector<qsizetype> m_starts; // where each link stands in the page
    std::vector<qsizetype> m_ends;   // where each shortened link ends in the shortened text
    qsizetype m_scanned = 0;
    bool m_done = false;
};

std::optional<QString> followable(const QString &address, QString *refused)
{
    // The host is checked by the run, which knows it.
    if (nextAddressRefusal(address, {}).isEmpty())
        return address;
    if (refused)
        *refused = address;
    return std::nullopt;
}

} // namespace

std::optional<QString> Fun_GetNextUrl(QStringView page, QLatin1StringView asSent, QString *refused)
{
    Q_ASSERT(asSent.isNull() || asSent.size() == page.size());
    const qsizetype k = page.indexOf(kShortNav);
    if (k >= 0) {
        const qsizetype e = page.indexOf(kNext, k);
        const qsizetype length = e - k - kAddressOffset - 1;
        if (e < 0 || length < 0)
            return std::nullopt; // none, or it overlaps the navigation marker
        const qsizetype at = k + kAddressOffset;
        return followable(asSent.isNull() ? page.mid(at, length).toString()
                                          : QString(asSent.mid(at, length)),
                          refused);
    }
    // The long form is found in the page as it came; with the prev links'
    // "</a>" taken out it has become a short marker, and the address is read
    // from where that marker stands in the shortened page.
    const qsizetype found = page.indexOf(kLongNav);
    if (found < 0)
        return std::nullopt;
    ShortenedPage shortened(page, asSent);
    const qsizetype longAt = shortened.shortenedOf(found);
    const qsizetype e = shortened.indexOfNext(longAt);
    const qsizetype length = e - longAt - kAddressOffset - 1;
    if (e < 0 || length < 0)
        return std::nullopt;
    return followable(shortened.mid(longAt + kAddressOffset, length), refused);
}

// The page scanner and the next-page search over any received text.

#include "FuzzCheck.h"
#include "StraightNextUrl.h"
#include "connection/Connection.h"
#include "harvest/NextAddress.h"
#include "harvest/PageScanner.h"

#include <QString>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The receive buffer holds the bytes one character each, lower-cased.
    QString received;
    appendReceived(received, QByteArrayView(data, static_cast<qsizetype>(size)));
    const QString anchor = QStringLiteral("a href='/pool.php?domain=");
    const QString nameEnd = QStringLiteral("&phpsessid=");

    QString lines;
    QStringList names;
    const PageScan scan = ScanPageDomains(received, QStringLiteral("2006-11-05"), true, lines,
                                          [&names](const QString &name) {
                                              names.append(name);
                                              return NameTaken::Listed;
                                          });
    FUZZ_CHECK(scan.stored);
    const QStringView buffer = QStringView(received).mid(scan.consumed);
    // Every name stands between an anchor marker and a name-end marker.
    for (const QString &name : names)
        FUZZ_CHECK(received.contains(anchor + name + nameEnd));
    FUZZ_CHECK(names.size() <= received.count(anchor));
    // The buffer is what is left of the page, from the last name-end marker.
    FUZZ_CHECK(received.endsWith(buffer));
    if (!names.isEmpty())
        FUZZ_CHECK(buffer.startsWith(nameEnd));

    const std::optional<QString> next = Fun_GetNextUrl(buffer);
    // The straight search, then the one check every address passes before
    // the wire (printable ASCII, a page number of a listing).
    std::optional<QString> expected = straightNextUrl(buffer.toString());
    if (expected && !nextAddressRefusal(*expected, {}).isEmpty())
        expected.reset();
    FUZZ_CHECK(next == expected);
    if (next) {
        for (const QChar c : *next)
            FUZZ_CHECK(c.unicode() > 0x20 && !(c.unicode() >= 0x7f && c.unicode() <= 0x9f));
    }
    return 0;
}

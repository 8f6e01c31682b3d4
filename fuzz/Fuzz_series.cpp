// What a series record holds, as a tampered day database may hold it: its
// state text is one of three states, and an address the one check lets by
// makes exactly one whole request line for the listing site's own pages.

#include "FuzzCheck.h"
#include "FuzzText.h"
#include "days/SeriesRecord.h"
#include "harvest/NextAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = latin1Of(data, size);
    const SeriesRecord::State state = SeriesSchema::stateOf(text);
    FUZZ_CHECK(SeriesSchema::stateOf(SeriesSchema::stateText(state)) == state);
    const QString host = QStringLiteral("listing.example");
    const QString why = nextAddressRefusal(text, host);
    FUZZ_CHECK(!holdsControls(shownAddress(text)));
    if (!why.isEmpty())
        return 0;
    const QString line = QStringLiteral("GET ") + text + QStringLiteral(" HTTP/1.1\r\n");
    FUZZ_CHECK(line.count(QStringLiteral("\r\n")) == 1 && line.count(QLatin1Char(' ')) == 2);
    FUZZ_CHECK(text.size() <= kLongestNextAddress);
    for (const QChar c : text)
        FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() < 0x7f);
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        FUZZ_CHECK(text.mid(7)
                       .section(QLatin1Char('/'), 0, 0)
                       .section(QLatin1Char(':'), 0, 0)
                       .section(QLatin1Char('?'), 0, 0)
                       .section(QLatin1Char('#'), 0, 0)
                       .compare(host, Qt::CaseInsensitive) == 0);
    return 0;
}

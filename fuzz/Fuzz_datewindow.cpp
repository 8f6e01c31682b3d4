// The date-window reply reader over any received text.

#include "FuzzCheck.h"
#include "datewindow/DateWindowReply.h"

// Reads the input as one lower-cased reply and holds the result to its own rules: no dates without
// a marker, fields of bounded length, and valid dates that are real, in order and written back
// unchanged. Windows under 400 days apart are also expanded into their days and counted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString received =
        QString::fromLatin1(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size))
            .toLower();
    const DateWindowReply reply = readDateWindowReply(received);
    FUZZ_CHECK(reply.markerFound || (!reply.datesValid && reply.firstDate.isEmpty()));
    FUZZ_CHECK(reply.firstDate.size() <= 10 && reply.lastDate.size() <= 10);
    FUZZ_CHECK(reply.status.size() <= 2);
    if (reply.terminatorFound)
        FUZZ_CHECK(received.contains(reply.message));
    if (reply.datesValid) {
        const QString format = QStringLiteral("yyyy-MM-dd");
        const QDate first = QDate::fromString(reply.firstDate, format);
        const QDate last = QDate::fromString(reply.lastDate, format);
        FUZZ_CHECK(first.isValid() && last.isValid() && first <= last);
        FUZZ_CHECK(first.toString(format) == reply.firstDate);
        FUZZ_CHECK(last.toString(format) == reply.lastDate);
        for (const QChar c : QString(reply.firstDate + reply.lastDate))
            FUZZ_CHECK(c.isDigit() || c == QLatin1Char('-'));
        // The cap keeps a window of thousands of years from building a huge list for one input.
        // Both ends count: 2026-12-12 to 2026-12-13 is 1 day apart and must give 2 entries.
        if (first.daysTo(last) < 400) {
            const QStringList days = daysOfWindow(reply.firstDate, reply.lastDate);
            FUZZ_CHECK(days.size() == first.daysTo(last) + 1);
            FUZZ_CHECK(days.first() == reply.firstDate && days.last() == reply.lastDate);
        }
    }
    return 0;
}

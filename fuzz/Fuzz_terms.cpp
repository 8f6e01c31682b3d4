// The watch list's term lines: any text makes a list whose hits name one
// of its own terms; reading a label the list is asked about never faults.

#include "FuzzCheck.h"
#include "query/WatchList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A term file of a few lines; longer ones only repeat what these find.
    if (size > 512)
        return 0;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const WatchList list(lines);
    FUZZ_CHECK(list.terms().size() <= lines.size());
    // Each of the first lines is also a label the list may be asked about:
    // every label against every term is the list's own work, and a few
    // labels an input reach it as well as all of them.
    constexpr qsizetype kLabelsAsked = 8;
    for (const QString &line : lines.mid(0, kLabelsAsked)) {
        const QString label = line.section(QLatin1Char(' '), 0, 0).toLower();
        if (label.isEmpty() || label.size() > 63)
            continue;
        for (const QString &suffix : {QString(), QStringLiteral("com")}) {
            const std::optional<WatchList::Hit> hit = list.hit(label, suffix);
            if (hit)
                FUZZ_CHECK(list.terms().contains(hit->term));
        }
    }
    return 0;
}

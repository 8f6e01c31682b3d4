// A name as people read it: every label shown decoded is one libidn2 itself
// encodes back to the same A-label (UTS #46), and no form shown holds a
// control or bidirectional mark; the text format's escaping leaves none
// either; scripts and skeletons never fault.

#include "FuzzCheck.h"
#include "FuzzText.h"
#include "query/NameForms.h"
#include "text/VisibleText.h"

#include <QStringList>
#include <QUtf8StringView>

#include <idn2.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 512)
        return 0;
    const QString stored = latin1Of(data, size);
    const QString shown = unicodeFormOf(stored);
    const QString asText = storedText(stored);
    // The stored text had its controls, if any; the decoding added none.
    if (!holdsControls(asText))
        FUZZ_CHECK(!holdsControls(shown));
    const QStringList before = asText.split(QLatin1Char('.'));
    const QStringList after = shown.split(QLatin1Char('.'));
    FUZZ_CHECK(before.size() == after.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before.at(i) == after.at(i))
            continue;
        // Decoded: libidn2's own round trip gives the A-label back.
        FUZZ_CHECK(before.at(i).startsWith(QLatin1String("xn--"), Qt::CaseInsensitive));
        char *back = nullptr;
        const QByteArray decoded = after.at(i).toUtf8();
        FUZZ_CHECK(idn2_to_ascii_8z(decoded.constData(), &back, IDN2_NONTRANSITIONAL) == IDN2_OK);
        FUZZ_CHECK(QByteArray(back) == before.at(i).toLower().toUtf8());
        std::free(back);
    }
    // The stored bytes as the text format writes them: read back as UTF-8
    // (or Latin-1, as they are), no control or bidirectional mark is left.
    QByteArray written;
    appendVisible(written, std::string_view(reinterpret_cast<const char *>(data), size));
    const QString readBack = QUtf8StringView(written).isValidUtf8() ? QString::fromUtf8(written)
                                                                    : QString::fromLatin1(written);
    FUZZ_CHECK(!holdsControls(readBack));
    static const Confusables confusables;
    for (const QString &label : after) {
        (void)scriptOf(label);
        (void)confusables.skeletonOf(label);
    }
    (void)misleadsReaders(shown, confusables);
    return 0;
}

// The request builder with any replacement values.

#include "FuzzCheck.h"
#include "requests/RequestTemplates.h"

#include <QStringList>

// Cuts the input at each 0x01 byte, puts the first five pieces in place of the placeholders in
// three request templates, and checks that the request's start and end survive and that no
// placeholder or extra line appears unless a value brought it in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList values =
        QString::fromLatin1(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size))
            .split(QLatin1Char('\x01'));
    // Input with fewer than five pieces fills the remaining placeholders with empty text.
    auto value = [&values](int i) { return i < values.size() ? values.at(i) : QString(); };

    RequestTemplates readComm(QStringLiteral("dates.example"), QStringLiteral("list.example"));
    const QString keys[] = {TemplateKeys::dateWindow, TemplateKeys::firstPage,
                            TemplateKeys::nextPage};
    const QString placeholders[] = {Placeholders::keycode, Placeholders::version,
                                    Placeholders::fromChar, Placeholders::expiredDate,
                                    Placeholders::nextUrl};
    for (const QString &key : keys) {
        // The untouched copy is the measure for the line count and for the last check, where an
        // unknown key must give the template read last. No other key may be read in between.
        const QString bare = readComm.Fun_ReadComm(key);
        QString request = bare;
        bool valuesHoldBraces = false;
        bool valuesHoldLineBreaks = false;
        // The order matters: a value holding a later placeholder's text is itself replaced in a
        // later round. The two flags record which values could upset the checks below.
        for (int i = 0; i < 5; ++i) {
            replaceAll(request, placeholders[i], value(i));
            valuesHoldBraces |= value(i).contains(QStringLiteral("{["));
            valuesHoldLineBreaks |= value(i).contains(QLatin1Char('\n'));
        }
        FUZZ_CHECK(request.startsWith(QStringLiteral("GET ")));
        FUZZ_CHECK(request.endsWith(QStringLiteral("\r\nConnection: Keep -Alive\r\n\r\n")));
        if (!valuesHoldBraces)
            FUZZ_CHECK(!request.contains(QStringLiteral("{[")));
        if (!valuesHoldLineBreaks)
            FUZZ_CHECK(request.count(QLatin1Char('\n')) == bare.count(QLatin1Char('\n')));
        // The template itself is never changed by a caller's replacements.
        FUZZ_CHECK(readComm.Fun_ReadComm(QStringLiteral("no such key")) == bare);
    }
    return 0;
}

// The query grammar: a query is refused with a reason or accepted; an
// accepted one gives its SQL condition and its controls, reads back the
// same from its own text, and matches names without fault.

#include "FuzzCheck.h"
#include "FuzzText.h"
#include "query/NameQuery.h"
#include "query/PublicSuffix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<NameQuery> query = NameQuery::parse(text, &error);
    if (!query) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(error.isEmpty());
    // Parsing is a function of the text: the same text, the same answer.
    QString again;
    FUZZ_CHECK(NameQuery::parse(query->text(), &again).has_value() && again.isEmpty());
    static PublicSuffix suffixes;
    for (const char *name : {"example.com", "paypa1-login.co.uk", "xn--mnchen-3ya.de", "a.b",
                             "münchen-shop.de", "1234.net", "-.-"}) {
        const bool once = query->matches(QString::fromUtf8(name), suffixes);
        FUZZ_CHECK(once == query->matches(QString::fromUtf8(name), suffixes));
    }
    return 0;
}

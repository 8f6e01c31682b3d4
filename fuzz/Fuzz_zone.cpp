// A zone's text: any bytes read without a fault, and the fast path for the
// registries' form reads exactly as the DNS library does on the same text
// (the same names in the same order, the same lines unread and why).

#include "FuzzCheck.h"
#include "zones/ZoneReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const ZoneReading fast = ZoneReader::readText(text, QStringLiteral("com"), true);
    const ZoneReading library = ZoneReader::readText(text, QStringLiteral("com"), false);
    FUZZ_CHECK(fast.names == library.names);
    FUZZ_CHECK(fast.unread == library.unread);
    FUZZ_CHECK(fast.firstUnread == library.firstUnread);
    FUZZ_CHECK(fast.refusal == library.refusal);
    FUZZ_CHECK(fast.foreignDelegations == library.foreignDelegations);
    return 0;
}

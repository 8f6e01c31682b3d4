// A name as every front end shows it: the Finder, the desk and export read
// one answer, so one table holds what each kind of stored name becomes.

#include "query/NameForms.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(NameForms, EachKindOfStoredNameIsShownByOneRule)
{
    const Confusables confusables;
    const struct {
        const char *bytes;  // as the site sent them
        const char *read;   // UTF-8
        const char *stored; // UTF-8; empty where it reads as read
        bool misleads;
        const char *forPerson; // UTF-8
    } cases[] = {
        {"plain.com", "plain.com", "", false, "plain.com"},
        // Sent as UTF-8: it reads the same, nothing beside it.
        {"m\xc3\xbcnchen-shop.de", "m\xc3\xbcnchen-shop.de", "", false, "m\xc3\xbcnchen-shop.de"},
        // Bytes that are no UTF-8 stay one character a byte.
        {"caf\xe9.fr", "caf\xc3\xa9.fr", "", false, "caf\xc3\xa9.fr"},
        // An A-label mixing scripts: marked, its stored form beside it.
        {"xn--pypal-4ve.com", "p\xd0\xb0ypal.com", "xn--pypal-4ve.com", true,
         "\xe2\x9a\xa0 p\xd0\xb0ypal.com"},
        // Wholly Cyrillic, every letter read as ASCII: marked too.
        {"xn--80ak6aa92e.com", "\xd0\xb0\xd1\x80\xd1\x80\xd3\x8f\xd0\xb5.com", "xn--80ak6aa92e.com",
         true, "\xe2\x9a\xa0 \xd0\xb0\xd1\x80\xd1\x80\xd3\x8f\xd0\xb5.com"},
        // A right-to-left label: read as its letters, no mark, nothing hidden.
        {"xn--4dbrk0ce.com", "\xd7\x99\xd7\xa9\xd7\xa8\xd7\x90\xd7\x9c.com", "xn--4dbrk0ce.com",
         false, "\xd7\x99\xd7\xa9\xd7\xa8\xd7\x90\xd7\x9c.com"},
        // A control a site sent is shown as an escape, never as itself.
        {"evil\x1b[2J.com", "evil\x1b[2J.com", "", false, "evil\\x1b[2J.com"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        const ShownName shown = shownNameOf(c.bytes, &confusables);
        EXPECT_EQ(shown.read, QString::fromUtf8(c.read));
        EXPECT_EQ(shown.stored, QString::fromUtf8(c.stored));
        EXPECT_EQ(shown.misleads, c.misleads);
        EXPECT_EQ(shown.forPerson(), QString::fromUtf8(c.forPerson));
        // Without a spoof checker, the same forms and no mark.
        const ShownName plain = shownNameOf(c.bytes, nullptr);
        EXPECT_EQ(plain.read, shown.read);
        EXPECT_FALSE(plain.misleads);
    }
}

} // namespace

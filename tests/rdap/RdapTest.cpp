// RDAP read as its RFCs write it: the bootstrap file's longest match, a
// domain object's statuses, events, registrar and nameservers, and the fate
// that follows from them.

#include "rdap/Fate.h"
#include "rdap/RdapBootstrap.h"
#include "rdap/RdapRecord.h"
#include "rdap/StatusStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

const QByteArray kBootstrap = R"({
  "version": "1.0", "publication": "2026-12-01T00:00:00Z",
  "services": [
    [["com", "net"], ["http://rdap.example/com/", "https://rdap.example/com/v1"]],
    [["uk"], ["https://rdap.nic.uk/"]],
    [["co.uk"], ["https://rdap.co-uk.example/rdap/"]],
    [["org"], ["http://rdap.org.example/"]]
  ]})";

TEST(RdapBootstrap, TheLongestSuffixWinsAndHttpsComesFirst)
{
    QString error;
    const std::optional<RdapBootstrap> bootstrap = RdapBootstrap::read(kBootstrap, &error);
    ASSERT_TRUE(bootstrap) << error.toStdString();
    const std::pair<const char *, const char *> cases[] = {
        {"example.com", "https://rdap.example/com/v1/"},
        {"EXAMPLE.NET.", "https://rdap.example/com/v1/"},
        {"shop.co.uk", "https://rdap.co-uk.example/rdap/"},
        {"shop.org.uk", "https://rdap.nic.uk/"},
        {"plain.org", "http://rdap.org.example/"},
        {"name.zz", ""}, // no entry: no service, never "available"
        {"com", "https://rdap.example/com/v1/"},
    };
    for (const auto &[name, base] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(bootstrap->serverFor(QString::fromLatin1(name)), QString::fromLatin1(base));
    }
    for (const QByteArray &bad :
         {QByteArray("[]"), QByteArray("{\"services\": []}"), QByteArray("not json")})
        EXPECT_FALSE(RdapBootstrap::read(bad, &error)) << bad.constData();
}

TEST(RdapRecord, StatusesAreReadWhateverTheSpelling)
{
    const std::pair<const char *, const char *> cases[] = {
        {"pendingDelete", "pending delete"},
        {"pending delete", "pending delete"},
        {"PENDING_DELETE", "pending delete"},
        {"Pending Delete", "pending delete"},
        {"pendingDelete https://icann.org/epp#pendingDelete", "pending delete"},
        {"redemptionPeriod", "redemption period"},
        {"client transfer prohibited", "client transfer prohibited"},
        {"serverHold", "server hold"},
    };
    for (const auto &[status, normal] : cases)
        EXPECT_EQ(normalisedStatus(QString::fromLatin1(status)), QString::fromLatin1(normal))
            << status;
}

TEST(RdapRecord, ADomainObjectGivesItsEventsRegistrarAndNameservers)
{
    const RdapAnswer answer = readRdapDomain(R"({
      "objectClassName": "domain", "ldhName": "EXAMPLE.COM",
      "status": ["client transfer prohibited", "pendingDelete", "PENDING DELETE"],
      "events": [
        {"eventAction": "registration", "eventDate": "2026-12-20T08:15:00Z"},
        {"eventAction": "expiration", "eventDate": "2027-12-20T08:15:00.000Z"},
        {"eventAction": "last changed", "eventDate": "2026-12-20T08:15:00+02:00"},
        {"eventAction": "deletion", "eventDate": "2026-12-18T18:00:00Z"}],
      "entities": [
        {"objectClassName": "entity", "roles": ["technical"], "entities": []},
        {"objectClassName": "entity", "roles": ["Registrar"],
         "publicIds": [{"type": "IANA Registrar ID", "identifier": "292"}],
         "vcardArray": ["vcard", [["version", {}, "text", "4.0"],
                                  ["fn", {}, "text", "Catch Registrar, Inc."]]]}],
      "nameservers": [{"objectClassName": "nameserver", "ldhName": "NS1.EXAMPLE.NET"}]
    })",
                                             QStringLiteral("example.com"));
    ASSERT_EQ(answer.kind, RdapAnswer::Kind::Registered) << answer.reason.toStdString();
    EXPECT_EQ(answer.statuses, (QStringList{QStringLiteral("client transfer prohibited"),
                                            QStringLiteral("pending delete")}));
    EXPECT_EQ(answer.registration, QDateTime(QDate(2026, 12, 20), QTime(8, 15), Qt::UTC));
    EXPECT_EQ(answer.expiration.date(), QDate(2027, 12, 20));
    EXPECT_EQ(answer.lastChanged, QDateTime(QDate(2026, 12, 20), QTime(6, 15), Qt::UTC));
    EXPECT_EQ(answer.deletion.date(), QDate(2026, 12, 18));
    EXPECT_EQ(answer.registrar, QStringLiteral("Catch Registrar, Inc."));
    EXPECT_EQ(answer.registrarId, QStringLiteral("292"));
    EXPECT_EQ(answer.nameservers, QStringList{QStringLiteral("ns1.example.net")});

    for (const QByteArray &bad : {QByteArray("{\"objectClassName\": \"entity\"}"),
                                  QByteArray("{\"errorCode\": 404}"), QByteArray("<html>")}) {
        const RdapAnswer unknown = readRdapDomain(bad, QStringLiteral("example.com"));
        EXPECT_EQ(unknown.kind, RdapAnswer::Kind::Unknown) << bad.constData();
        EXPECT_FALSE(unknown.reason.isEmpty());
    }
}

TEST(Fate, EachAnswerHasItsFateInWords)
{
    const QDate listed(2026, 12, 18);
    const auto registered = [](QStringList statuses, QDateTime registration = {},
                               QDateTime deletion = {}) {
        RdapAnswer answer;
        answer.kind = RdapAnswer::Kind::Registered;
        answer.statuses = std::move(statuses);
        answer.registration = registration;
        answer.deletion = deletion;
        answer.registrar = QStringLiteral("Catch Registrar");
        return answer;
    };
    const QDateTime longAgo(QDate(2019, 3, 1), QTime(10, 0), Qt::UTC);
    const QDateTime afterDrop(QDate(2026, 12, 18), QTime(19, 0), Qt::UTC);
    RdapAnswer notRegistered;
    notRegistered.kind = RdapAnswer::Kind::NotRegistered;
    RdapAnswer noService;
    noService.kind = RdapAnswer::Kind::NoService;
    RdapAnswer unknown;
    unknown.reason = QStringLiteral("HTTP status 503");
    struct Case {
        const char *what;
        RdapAnswer answer;
        const char *text;
    };
    const Case cases[] = {
        {"pending delete, the listing's day",
         registered({QStringLiteral("pending delete")}, longAgo),
         "pending delete, drops 2026-12-18"},
        {"pending delete, the deletion event's day",
         registered({QStringLiteral("pending delete")}, longAgo,
                    QDateTime(QDate(2026, 12, 19), QTime(2, 0), Qt::UTC)),
         "pending delete, drops 2026-12-19"},
        {"redemption", registered({QStringLiteral("redemption period")}, longAgo),
         "redemption (it may come back)"},
        {"pending restore", registered({QStringLiteral("pending restore")}, longAgo),
         "pending restore (it may come back)"},
        {"renewed", registered({QStringLiteral("client transfer prohibited")}, longAgo), "renewed"},
        {"caught", registered({QStringLiteral("active")}, afterDrop),
         "caught 2026-12-18 by Catch Registrar"},
        {"dropped", notRegistered, "dropped"},
        {"no RDAP service", noService, "no RDAP service"},
        {"unknown", unknown, "unknown: HTTP status 503"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fateOf(c.answer, listed).text(), QString::fromLatin1(c.text));
    }
}

// A name checked once a day, each answer kept in a real status store the
// way a check keeps it: the fates it goes through, day by day. The clock
// steps a day at each answer.
TEST(Fate, SuccessiveAnswersGiveTheFatesANameGoesThrough)
{
    const QDateTime firstDay(QDate(2026, 12, 17), QTime(9, 0), Qt::UTC);
    const QDateTime longAgo(QDate(2019, 3, 1), QTime(10, 0), Qt::UTC);
    const auto registered = [](const char *status, const QDateTime &registration,
                               const char *registrar = "Old Registrar") {
        RdapAnswer answer;
        answer.kind = RdapAnswer::Kind::Registered;
        answer.statuses = {QLatin1String(status)};
        answer.registration = registration;
        answer.registrar = QLatin1String(registrar);
        return answer;
    };
    RdapAnswer gone;
    gone.kind = RdapAnswer::Kind::NotRegistered;
    const QDateTime dayThree(QDate(2026, 12, 19), QTime(7, 0), Qt::UTC);
    struct Sequence {
        const char *what;
        QDate listed; // invalid: asked by name, no listing
        std::vector<RdapAnswer> days;
        QStringList fates;
    };
    const Sequence sequences[] = {
        {"dropped, then caught",
         QDate(2026, 12, 18),
         {registered("pending delete", longAgo), gone,
          registered("active", dayThree, "Catch & Co")},
         {QStringLiteral("pending delete, drops 2026-12-18"), QStringLiteral("dropped"),
          QStringLiteral("caught 2026-12-19 by Catch & Co")}},
        {"redeemed by its holder",
         QDate(2026, 12, 18),
         {registered("redemption period", longAgo), registered("pending restore", longAgo),
          registered("client transfer prohibited", longAgo)},
         {QStringLiteral("redemption (it may come back)"),
          QStringLiteral("pending restore (it may come back)"), QStringLiteral("renewed")}},
        {"asked by name: caught after it was seen pending delete",
         QDate(),
         {registered("pending delete", longAgo), gone, registered("active", dayThree, "Catcher")},
         {QStringLiteral("pending delete"), QStringLiteral("dropped"),
          QStringLiteral("caught 2026-12-19 by Catcher")}},
        {"asked by name: caught stays caught at the next check",
         QDate(),
         {registered("pending delete", longAgo), gone, registered("active", dayThree, "Catcher"),
          registered("active", dayThree, "Catcher")},
         {QStringLiteral("pending delete"), QStringLiteral("dropped"),
          QStringLiteral("caught 2026-12-19 by Catcher")}},
        {"asked by name: the same registration kept",
         QDate(),
         {registered("pending delete", longAgo), registered("active", longAgo)},
         {QStringLiteral("pending delete"), QStringLiteral("renewed")}},
    };
    for (const Sequence &sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        QTemporaryDir dir;
        StatusStore store;
        QString error;
        ASSERT_TRUE(store.open(dir.filePath(QStringLiteral("rdap-status.db")), &error));
        const QString name = QStringLiteral("name.com");
        QDateTime now = firstDay;
        for (RdapAnswer answer : sequence.days) {
            answer.checkedAt = now;
            const StatusStore::Kept kept = store.keptOf(name);
            const QDate listed = sequence.listed.isValid() ? sequence.listed : kept.dropDay;
            ASSERT_TRUE(
                store.keep(name, answer, fateOf(answer, listed, kept.registration), &error));
            now = now.addDays(1);
        }
        QStringList fates;
        for (const StatusStore::Change &change : store.history(name))
            fates.append(change.fate);
        EXPECT_EQ(fates, sequence.fates);
    }
}

// Only a well-formed answer for the asked name is judged: a member of the
// wrong type, or the object of another name, tells nothing, with the reason.
TEST(RdapRecord, AMalformedAnswerOrOneForAnotherNameTellsNothing)
{
    const auto answerWith = [](const QByteArray &members) {
        return readRdapDomain(R"({"objectClassName": "domain", "ldhName": "foo.com", )" + members +
                                  "}",
                              QStringLiteral("foo.com"));
    };
    const QByteArray events =
        R"("events": [{"eventAction": "registration", "eventDate": "2019-03-01T10:00:00Z"}])";
    struct Case {
        const char *what;
        QByteArray json;
        const char *reason; // empty: well formed
    };
    const Case cases[] = {
        {"status as a string", R"("status": "pending delete")",
         "\"status\" member is not an array"},
        {"status as an object", R"("status": {"pending": "delete"})", "\"status\""},
        {"statuses as numbers", R"("status": [1, 2])", "\"status\" member is not a string"},
        {"events as an object", R"("events": {"eventAction": "registration"})", "\"events\""},
        {"an event that is a string", R"("events": ["registration"])", "\"events\""},
        {"eventAction a number", R"("events": [{"eventAction": 1, "eventDate": "2019-03-01"}])",
         "\"eventAction\""},
        {"eventDate a number",
         R"("events": [{"eventAction": "registration", "eventDate": 20190301}])", "\"eventDate\""},
        {"eventDate no date",
         R"("events": [{"eventAction": "expiration", "eventDate": "next spring"}])",
         "\"eventDate\""},
        {"entities as an object", R"("entities": {"roles": ["registrar"]})", "\"entities\""},
        {"roles as a string", R"("entities": [{"roles": "registrar"}])", "\"roles\""},
        {"vcardArray as a string", R"("entities": [{"roles": ["registrar"], "vcardArray": "x"}])",
         "\"vcardArray\""},
        {"fn as a number",
         R"("entities": [{"roles": ["registrar"], "vcardArray": ["vcard", [["fn", {}, "text", 7]]]}])",
         "fn\""},
        {"well formed", QByteArray(R"("status": ["active"], )") + events, ""},
        {"an event the fate does not read", R"("events": [{"eventAction": "x", "eventDate": 5}])",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const RdapAnswer answer = answerWith(c.json);
        if (*c.reason == 0) {
            EXPECT_EQ(answer.kind, RdapAnswer::Kind::Registered) << answer.reason.toStdString();
            continue;
        }
        EXPECT_EQ(answer.kind, RdapAnswer::Kind::Unknown);
        EXPECT_TRUE(answer.reason.contains(QLatin1String(c.reason))) << answer.reason.toStdString();
        // Never a verdict from it.
        EXPECT_EQ(fateOf(answer, QDate(2026, 12, 18)).kind, Fate::Kind::Unknown);
    }

    // The name: ldhName, else unicodeName, as A-labels without case.
    struct Named {
        QByteArray members;
        QString asked;
        bool same;
    };
    const Named named[] = {
        {R"("ldhName": "OTHER-NAME.NET")", QStringLiteral("foo.com"), false},
        {R"("ldhName": "FOO.COM.")", QStringLiteral("foo.com"), true},
        {R"("ldhName": "xn--mnchen-3ya.de")", QStringLiteral("xn--mnchen-3ya.de"), true},
        {R"("unicodeName": "MÜNCHEN.de")", QStringLiteral("xn--mnchen-3ya.de"), true},
        {R"("unicodeName": "muenchen.de")", QStringLiteral("xn--mnchen-3ya.de"), false},
        {R"("ldhName": 5)", QStringLiteral("foo.com"), false},
        {R"("ldhName": " ")", QStringLiteral("foo.com"), false},
    };
    for (const Named &n : named) {
        SCOPED_TRACE(n.members.constData());
        const RdapAnswer answer = readRdapDomain(
            R"({"objectClassName": "domain", )" + n.members + ", " + events + "}", n.asked);
        EXPECT_EQ(answer.kind == RdapAnswer::Kind::Registered, n.same)
            << answer.reason.toStdString();
    }
    const RdapAnswer other = readRdapDomain(
        R"({"objectClassName": "domain", "ldhName": "other-name.net", "status": ["active"]})",
        QStringLiteral("foo.com"));
    EXPECT_EQ(fateOf(other, QDate()).text(),
              QStringLiteral("unknown: the server answered for another name (other-name.net)"));
}

// 100,000 distinct statuses in one answer: read in linear time, the first
// 64 kept and the rest counted.
TEST(RdapRecord, ManyStatusesAreKeptUpToABoundAndTheRestCounted)
{
    QByteArray json = R"({"objectClassName": "domain", "ldhName": "foo.com", "status": [)";
    for (int i = 0; i < 100000; ++i)
        json += (i ? ",\"s" : "\"s") + QByteArray::number(i) + "\"";
    json += R"(, "s1", "pendingDelete"]})";
    ASSERT_LT(json.size(), 1 << 20);
    const RdapAnswer answer = readRdapDomain(json, QStringLiteral("foo.com"));
    ASSERT_EQ(answer.kind, RdapAnswer::Kind::Registered);
    EXPECT_EQ(answer.statuses.size(), 64);
    EXPECT_EQ(answer.statuses.first(), QStringLiteral("s0"));
    EXPECT_EQ(answer.statusesNotKept, 100000 - 64 + 1);
}

// Renewed only on evidence: a registration before the listing day, or the
// one kept before; otherwise the answer says what it knows.
TEST(Fate, RenewedNeedsEvidenceOtherwiseTheRegistrationIsTold)
{
    const QDate listed(2026, 12, 18);
    const QDateTime longAgo(QDate(2019, 3, 1), QTime(10, 0), Qt::UTC);
    const QDateTime yesterday(QDate(2026, 12, 12), QTime(9, 0), Qt::UTC);
    const QDateTime afterListing(QDate(2026, 12, 20), QTime(9, 0), Qt::UTC);
    const auto registered = [](const QDateTime &since, const char *registrar = "New Owner") {
        RdapAnswer answer;
        answer.kind = RdapAnswer::Kind::Registered;
        answer.statuses = {QStringLiteral("active")};
        answer.registration = since;
        answer.registrar = QLatin1String(registrar);
        return answer;
    };
    struct Case {
        const char *what;
        RdapAnswer answer;
        QDate listed;
        KeptRegistration kept;
        const char *text;
    };
    const Case cases[] = {
        {"listed, registered long before", registered(longAgo), listed, {}, "renewed"},
        {"listed, registered after the listing",
         registered(afterListing),
         listed,
         {},
         "caught 2026-12-20 by New Owner"},
        {"asked by name, no history, registered after",
         registered(afterListing),
         QDate(),
         {},
         "registered since 2026-12-20 by New Owner"},
        {"asked by name, the registration kept before",
         registered(yesterday),
         QDate(),
         {QDateTime(), yesterday},
         "renewed"},
        {"asked by name, another registration than the one kept",
         registered(yesterday),
         QDate(),
         {QDateTime(), longAgo},
         "registered since 2026-12-12 by New Owner"},
        {"asked by name, registered after it was seen leaving",
         registered(afterListing),
         QDate(),
         {yesterday, longAgo},
         "caught 2026-12-20 by New Owner"},
        {"no registration date at all",
         registered(QDateTime(), ""),
         QDate(),
         {},
         "registered, with no registration date"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fateOf(c.answer, c.listed, c.kept).text(), QString::fromLatin1(c.text));
    }
}

// An address with a user name is refused for its TLDs, named without the
// password; the other TLDs are served as before.
TEST(RdapBootstrap, AnAddressWithAUserNameIsRefusedForItsTlds)
{
    QString error;
    const std::optional<RdapBootstrap> bootstrap = RdapBootstrap::read(R"({"services": [
        [["com"], ["https://rdap.example/com/"]],
        [["evil"], ["https://user:secret@rdap.evil.example/"]],
        [["mixed"], ["https://user@rdap.mixed.example/", "http://rdap.mixed.example/"]],
        [["uk"], ["https://rdap.uk.example/"]],
        [["co.uk"], ["https://me:pw@rdap.co-uk.example/"]],
        [["bad"], ["https://me:pw@r;dap.bad.example/"]],
        [["bad"], ["https://rdap.bad.example/"]]]})",
                                                                       &error);
    ASSERT_TRUE(bootstrap) << error.toStdString();
    EXPECT_EQ(bootstrap->serverFor(QStringLiteral("a.com")),
              QStringLiteral("https://rdap.example/com/"));
    EXPECT_TRUE(bootstrap->serverFor(QStringLiteral("a.evil")).isEmpty());
    const QString refusal = bootstrap->refusalFor(QStringLiteral("a.evil"));
    EXPECT_TRUE(refusal.contains(QLatin1String("user@rdap.evil.example"))) << refusal.toStdString();
    EXPECT_FALSE(refusal.contains(QLatin1String("secret")));
    // Another address of the same entry serves.
    EXPECT_EQ(bootstrap->serverFor(QStringLiteral("a.mixed")),
              QStringLiteral("http://rdap.mixed.example/"));
    EXPECT_TRUE(bootstrap->refusalFor(QStringLiteral("a.com")).isEmpty());
    // The longest suffix's service is refused: no shorter suffix's server
    // is asked in its place.
    EXPECT_TRUE(bootstrap->serverFor(QStringLiteral("shop.co.uk")).isEmpty());
    EXPECT_FALSE(bootstrap->refusalFor(QStringLiteral("shop.co.uk")).isEmpty());
    EXPECT_EQ(bootstrap->serverFor(QStringLiteral("shop.uk")),
              QStringLiteral("https://rdap.uk.example/"));
    // An address with a user name that is no valid URL is refused as well,
    // and not shown at all; the suffix's first entry holds.
    EXPECT_TRUE(bootstrap->serverFor(QStringLiteral("a.bad")).isEmpty());
    const QString bad = bootstrap->refusalFor(QStringLiteral("a.bad"));
    EXPECT_FALSE(bad.isEmpty());
    EXPECT_FALSE(bad.contains(QLatin1String("pw")));
}

} // namespace

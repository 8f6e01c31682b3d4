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

// The entries are shaped for the rules checked below: com lists http before https and its https
// address lacks the final slash, co.uk lies inside uk, and org has an http address only.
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
    // Case and a final dot do not matter, and the address comes back with a slash at its end.
    // shop.co.uk fits both uk and co.uk and gets the longer one; shop.org.uk gets uk, because org
    // counts only at the end of a name. A bare suffix such as com finds its own service.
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
    // Three ways to be unusable: valid JSON that is not an object, an object whose service list is
    // empty, and text that is not JSON. The empty list is refused too, since it could not answer
    // for a single name.
    for (const QByteArray &bad :
         {QByteArray("[]"), QByteArray("{\"services\": []}"), QByteArray("not json")})
        EXPECT_FALSE(RdapBootstrap::read(bad, &error)) << bad.constData();
}

TEST(RdapRecord, StatusesAreReadWhateverTheSpelling)
{
    // Small letters with single blanks are the common form. A capital after a small letter starts
    // a new word, so serverHold becomes two words, but the run of capitals in PENDING_DELETE
    // splits only at the underscore. An address after the status is dropped.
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
    // The sample mixes spellings and order on purpose: one status written in two ways, times with
    // milliseconds and with an offset, a technical contact ahead of the registrar, and a role with
    // a capital letter.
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
    })");
    ASSERT_EQ(answer.kind, RdapAnswer::Kind::Registered) << answer.reason.toStdString();
    // Three statuses go in and two come out: pendingDelete and PENDING DELETE are the same once
    // normalised, and the first one's place is kept.
    EXPECT_EQ(answer.statuses, (QStringList{QStringLiteral("client transfer prohibited"),
                                            QStringLiteral("pending delete")}));
    EXPECT_EQ(answer.registration, QDateTime(QDate(2026, 12, 20), QTime(8, 15), Qt::UTC));
    EXPECT_EQ(answer.expiration.date(), QDate(2027, 12, 20));
    // 08:15 at +02:00 is 06:15 in UTC. Ignoring the offset would give the same time as the
    // registration above.
    EXPECT_EQ(answer.lastChanged, QDateTime(QDate(2026, 12, 20), QTime(6, 15), Qt::UTC));
    EXPECT_EQ(answer.deletion.date(), QDate(2026, 12, 18));
    // Found by role and not by position, as the technical entity comes first; the name is the fn
    // entry of the vCard, which follows the version entry.
    EXPECT_EQ(answer.registrar, QStringLiteral("Catch Registrar, Inc."));
    EXPECT_EQ(answer.registrarId, QStringLiteral("292"));
    EXPECT_EQ(answer.nameservers, QStringList{QStringLiteral("ns1.example.net")});

    // Another object class, an error body and a page that is not JSON all read as Unknown with a
    // reason. None of them may pass for a name that is not registered, which would be reported as
    // dropped.
    for (const QByteArray &bad : {QByteArray("{\"objectClassName\": \"entity\"}"),
                                  QByteArray("{\"errorCode\": 404}"), QByteArray("<html>")}) {
        const RdapAnswer unknown = readRdapDomain(bad);
        EXPECT_EQ(unknown.kind, RdapAnswer::Kind::Unknown) << bad.constData();
        EXPECT_FALSE(unknown.reason.isEmpty());
    }
}

TEST(Fate, EachAnswerHasItsFateInWords)
{
    const QDate listed(2026, 12, 18);
    // The registrar is filled in for each registered answer, so the cases also show that only the
    // caught text names it.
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
    // An hour into the evening of the listed day itself: a registration on that day already counts
    // as new, while longAgo lies years before it.
    const QDateTime afterDrop(QDate(2026, 12, 18), QTime(19, 0), Qt::UTC);
    RdapAnswer notRegistered;
    notRegistered.kind = RdapAnswer::Kind::NotRegistered;
    RdapAnswer noService;
    noService.kind = RdapAnswer::Kind::NoService;
    // The kind is left at its default, and the last case expects that to read as unknown, with the
    // reason behind it.
    RdapAnswer unknown;
    unknown.reason = QStringLiteral("HTTP status 503");
    struct Case {
        const char *what;
        RdapAnswer answer;
        const char *text;
    };
    // For pending delete the day comes from the listing unless the answer has a deletion event,
    // which wins: 19 December over the listed 18. For a name with no leaving status the
    // registration date decides: 2019 means the holder renewed it, 18 December 2026 means someone
    // caught it.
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
        // No third argument here, so these fates rest on the answer and the listed day alone; the
        // next test adds what the store has seen before.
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
    // The checks fall at 09:00 on 17, 18 and 19 December, so this registration is two hours old
    // when the third check finds it.
    const QDateTime dayThree(QDate(2026, 12, 19), QTime(7, 0), Qt::UTC);
    struct Sequence {
        const char *what;
        QDate listed; // invalid: asked by name, no listing
        // One answer for each daily check. The fates below can be fewer, because an answer that
        // leaves the fate as it was adds none.
        std::vector<RdapAnswer> days;
        QStringList fates;
    };
    // Without a listing there is no day to show, so pending delete stands alone, and caught or
    // renewed must follow from what earlier checks stored. The fourth sequence has four answers
    // but three fates: the repeated check neither adds a line nor turns caught into renewed. In
    // the last one the registration is still that of 2019, so the name was kept.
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
        // A new folder and store for each sequence, as they all use the same name and would
        // otherwise see each other's history. The folder is declared first so that it is destroyed
        // last, after the store inside it.
        QTemporaryDir dir;
        StatusStore store;
        QString error;
        ASSERT_TRUE(store.open(dir.filePath(QStringLiteral("rdap-status.db")), &error));
        const QString name = QStringLiteral("name.com");
        QDateTime now = firstDay;
        // Taken by value, because the time of the check is written into the answer while the table
        // is const.
        for (RdapAnswer answer : sequence.days) {
            answer.checkedAt = now;
            // Read before keep, so that the fate is worked out from the earlier checks and not
            // from the answer being judged.
            const auto [keptDay, seenLeaving] = store.leavingOf(name);
            // The listed day goes first; a name asked for without one falls back to the day the
            // store kept, which may itself be invalid.
            const QDate listed = sequence.listed.isValid() ? sequence.listed : keptDay;
            ASSERT_TRUE(store.keep(name, answer, fateOf(answer, listed, seenLeaving), &error));
            now = now.addDays(1);
        }
        QStringList fates;
        // The history holds changes of fate, oldest first, so comparing the whole list checks
        // their order and that none was recorded twice.
        for (const StatusStore::Change &change : store.history(name))
            fates.append(change.fate);
        EXPECT_EQ(fates, sequence.fates);
    }
}

} // namespace

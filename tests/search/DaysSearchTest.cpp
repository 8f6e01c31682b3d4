// The Finder's engine without a window: the days of a folder opened off the
// caller's thread, a query and the watch list searched over them, a search
// overtaken by a newer one never reported.

#include "search/DaysSearch.h"
#include "days/DayDatabase.h"
#include "rdap/Fate.h"
#include "rdap/StatusStore.h"
#include "support/HarvestFixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace
{

// One report of the engine. The rows are positions in these very days, so the two are kept
// together, and the shared pointer keeps the days alive for as long as the report is looked at.
struct Reported {
    std::shared_ptr<const OpenDays> days;
    std::vector<std::uint32_t> rows;
};

// Gives the names in the order of the rows. The length is passed along with the bytes, so a name
// needs no zero at its end.
QStringList namesOf(const Reported &reported)
{
    QStringList names;
    for (const std::uint32_t row : reported.rows)
        names.append(QString::fromLatin1(reported.days->bytes(row).data(),
                                         static_cast<qsizetype>(reported.days->bytes(row).size())));
    return names;
}

TEST(DaysSearch, OpensTheChosenDaysAndReportsOnlyTheNewestSearch)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(DayDatabaseNames::dbFolder));
    const auto day = [&](const QString &text, const QStringList &names) {
        writeDayDatabase(DayDatabaseNames::pathIn(folder.path(), DayDatabaseNames::fileName(text)),
                         names, text);
    };
    day(QStringLiteral("2026-12-11"),
        {QStringLiteral("bank-one.com"), QStringLiteral("apple.net")});
    day(QStringLiteral("2026-12-12"),
        {QStringLiteral("bankers.org"), QStringLiteral("paypa1.com")});
    day(QStringLiteral("2026-12-13"), {QStringLiteral("banking.com")});

    DaysSearch search(folder.path(), [] { return QString(); });
    EXPECT_EQ(search.folderDays(),
              (QStringList{QStringLiteral("2026-12-11"), QStringLiteral("2026-12-12"),
                           QStringLiteral("2026-12-13")}));
    std::vector<Reported> reports;
    // Connected before the days are opened, so that the first report cannot be missed.
    QObject::connect(
        &search, &DaysSearch::resultsReady,
        [&](std::shared_ptr<const OpenDays> days, std::vector<std::uint32_t> rows, qint64) {
            reports.push_back({std::move(days), std::move(rows)});
        });

    // Two days of three; the query given before they are open.
    search.useQuery(QStringLiteral("contains:bank"));
    // Both ends of the range count. banking.com of the 13th would match contains:bank as well, so
    // its absence shows that the third day stayed out. There is no call of search() here: opening
    // the days runs the query given before.
    search.openDays(DaysSearch::Source::Folder, QStringLiteral("2026-12-11"),
                    QStringLiteral("2026-12-12"), false);
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 1; }));
    EXPECT_EQ(namesOf(reports.back()),
              (QStringList{QStringLiteral("bank-one.com"), QStringLiteral("bankers.org")}));

    // Three searches at once: only the last one is reported.
    reports.clear();
    // The three searches have different answers, which tells them apart: apple.net for the first,
    // bank-one.com and paypa1.com for the second, paypa1.com alone for the third.
    search.useQuery(QStringLiteral("tld:net"));
    search.search();
    search.useQuery(QStringLiteral("tld:com"));
    search.search();
    // The watch list's hits, narrowed by the query.
    search.useWatchList(WatchList({QStringLiteral("paypal")}), QStringLiteral("paypal"));
    // The query is still tld:com. paypa1.com counts as a hit for the term "paypal" although a 1
    // stands where the l would be, while bank-one.com is no hit and drops out.
    search.search();
    ASSERT_TRUE(waitUntil([&] { return !reports.empty(); }));
    // The condition never comes true, so this waits out its whole time and gives a late report of
    // an overtaken search the chance to be counted below.
    waitUntil([] { return false; }, 200);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(namesOf(reports.back()), QStringList{QStringLiteral("paypa1.com")});
    EXPECT_TRUE(search.usesWatchList());
    reports.clear();
    // bankers.org is the one .org name in the open days and no hit for "paypal". The empty result
    // thus shows that a new query leaves the watch list in use, and that a search without hits is
    // reported too.
    search.useQuery(QStringLiteral("tld:org"));
    search.search();
    ASSERT_TRUE(waitUntil([&] { return !reports.empty(); }));
    EXPECT_TRUE(namesOf(reports.back()).isEmpty());
    EXPECT_TRUE(search.usesWatchList());
    // Needed before the fates are asked for: with the list in use, bankers.org would be filtered
    // out below.
    search.stopUsingWatchList();

    // The fates the folder's status store last told reach the query.
    reports.clear();
    search.useQuery(QStringLiteral("fate:caught"));
    search.search();
    ASSERT_TRUE(waitUntil([&] { return !reports.empty(); }));
    EXPECT_TRUE(namesOf(reports.back()).isEmpty());
    {
        // The store lives only in this block and is never handed to the search, which knows
        // nothing but the folder it lies in.
        StatusStore store;
        QString error;
        ASSERT_TRUE(store.open(folder.filePath(QLatin1String(StatusStore::kFileName)), &error))
            << error.toStdString();
        RdapAnswer answer;
        answer.kind = RdapAnswer::Kind::Registered;
        // The registration falls on the same day that is given to fateOf below, and the query then
        // finds the name as caught.
        answer.registration = QDateTime(QDate(2026, 12, 12), QTime(9, 0), Qt::UTC);
        answer.checkedAt = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(store.keep(QStringLiteral("bankers.org"), answer,
                               fateOf(answer, QDate(2026, 12, 12)), &error))
            << error.toStdString();
    }
    reports.clear();
    // The same query over days that are already open. The name turns up only if the fates are read
    // again after the first, empty search.
    search.search();
    ASSERT_TRUE(waitUntil([&] { return !reports.empty(); }));
    EXPECT_EQ(namesOf(reports.back()), QStringList{QStringLiteral("bankers.org")});
}

} // namespace

// The Finder's search reads the zones' days for zone:added and zone:removed
// (opening them when the query first asks), the listing's without; the
// archive, which holds none, finds nothing for such a query.
TEST(DaysSearch, AZoneTermReadsTheZonesDaysOfTheFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(DayDatabaseNames::dbFolder));
    using Kind = DayDatabaseNames::DayKind;
    const auto day = [&](const QString &text, Kind kind, const QStringList &names) {
        writeDayDatabase(
            DayDatabaseNames::pathIn(folder.path(), DayDatabaseNames::fileName(text, kind)), names,
            text);
    };
    const QString when = QStringLiteral("2026-12-12");
    day(when, Kind::Listed, {QStringLiteral("listed.com"), QStringLiteral("paypa1-x.com")});
    // paypa1.com here and paypa1-x.com in the listing both start with p, so starts:p shows which
    // of the days a query has read.
    day(when, Kind::ZoneAdded, {QStringLiteral("fresh.com"), QStringLiteral("paypa1.com")});
    day(when, Kind::ZoneRemoved, {QStringLiteral("gone.com")});

    DaysSearch search(folder.path(), [] { return QStringLiteral("dbname=none"); });
    std::vector<Reported> reports;
    QObject::connect(
        &search, &DaysSearch::resultsReady,
        [&](std::shared_ptr<const OpenDays> days, std::vector<std::uint32_t> rows, qint64) {
            reports.push_back({std::move(days), std::move(rows)});
        });
    search.openDays(DaysSearch::Source::Folder, when, when, false);
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 1; }));
    // No query has been set, so every name of the listing is reported and none from the zones' two
    // days.
    EXPECT_EQ(namesOf(reports.back()),
              (QStringList{QStringLiteral("listed.com"), QStringLiteral("paypa1-x.com")}));
    // The order matters, as all cases run on one engine. The last one comes after the zones' days
    // have been read and must still find the listing's name alone. "-zone:added" shows that a
    // negated term brings the zones in too: gone.com is found beside the listed names.
    const struct {
        const char *query;
        QStringList names;
    } cases[] = {
        {"zone:added", {QStringLiteral("fresh.com"), QStringLiteral("paypa1.com")}},
        {"zone:added starts:p", {QStringLiteral("paypa1.com")}},
        {"zone:removed", {QStringLiteral("gone.com")}},
        {"-zone:added",
         {QStringLiteral("listed.com"), QStringLiteral("paypa1-x.com"),
          QStringLiteral("gone.com")}},
        {"starts:p", {QStringLiteral("paypa1-x.com")}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.query);
        reports.clear();
        search.useQuery(QString::fromLatin1(each.query));
        search.search();
        ASSERT_TRUE(waitUntil([&] { return !reports.empty(); }));
        // Leaves time for a further report. The last one is compared, so a second report with
        // other names would fail the case.
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(namesOf(reports.back()), each.names);
    }
}

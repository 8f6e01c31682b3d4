// tarnwick-harvest status as a real process: a real nginx serving RDAP
// domain objects as files (a missing one answers 404), a scripted server
// for what nginx will not do (429 with Retry-After, broken JSON, an answer
// past 1 MB, server errors), and a server that cannot be reached.

#include "headless/StatusCommand.h"
#include "headless/HeadlessCommand.h"
#include "rdap/StatusStore.h"
#include "support/HarvestFixture.h"
#include "support/NginxServer.h"
#include "support/ScriptedServer.h"
#include "support/TestFiles.h"
#include "support/TlsServer.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

namespace
{

// Runs the status command against servers the tests control and compares its exit status, its
// output and the requests those servers saw. A test builds RDAP answers with domainObject(), which
// pastes its arguments into JSON unescaped (statuses come ready quoted), and writes a bootstrap
// file that leads TLDs to its server. status() adds a store folder and harvest() runs the program
// as a child process. Scripted servers answer from the test's own event loop, so waiting for the
// child must let events through. Runs within one test share settings, cache and usually the store,
// so their order matters.
QByteArray domainObject(const char *name, const char *statuses, const char *registration,
                        const char *registrar)
{
    return QByteArray(R"({"objectClassName": "domain", "ldhName": ")") + name +
           R"(", "status": [)" + statuses +
           R"(], "events": [{"eventAction": "registration", "eventDate": ")" + registration +
           R"("}], "entities": [{"objectClassName": "entity", "roles": ["registrar"],
             "vcardArray": ["vcard", [["version", {}, "text", "4.0"],
             ["fn", {}, "text", ")" +
           registrar + R"("]]]}]})";
}

// A whole answer, as a real server frames it: its length, then the
// connection closed.
QByteArray okReply(const QByteArray &body)
{
    // The length is counted from the same bytes that follow, so a body of any size is framed
    // correctly and the client can tell a whole answer from one that was cut off.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/rdap+json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// What one run of the program left behind. ms is wall-clock time and includes starting the
// process, so tests compare it with generous bounds. The -1 is no status the program is expected
// to end with.
struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
    qint64 ms = 0;
};

// GoogleTest makes a new fixture object for each test, so every test begins with an empty folder,
// without cache or status store. Within a test the folder stays, and a second run finds what the
// first one kept.
class StatusTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test goes on with paths in a
    // folder that was not made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString bootstrapFor(quint16 port, const QString &path = QStringLiteral("/rdap/"))
    {
        const QString file = dir.filePath(QStringLiteral("dns.json"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QStringLiteral(R"({"version": "1.0", "services": [[["com", "net"],
                  ["http://127.0.0.1:%1%2"]]]})")
                      .arg(port)
                      .arg(path)
                      .toUtf8());
        return file;
    }

    Outcome status(const QStringList &arguments)
    {
        // Every run keeps its status store in the test's own folder.
        QStringList all = QStringList{QStringLiteral("status")} + arguments;
        // A test that names its own folder keeps it, for instance to read the store afterwards or
        // to check names from its day databases. Without one the runs of a test share the folder
        // "data", and so one store.
        if (!all.contains(QStringLiteral("--folder")))
            all += {QStringLiteral("--folder"), dir.filePath(QStringLiteral("data"))};
        return harvest(all);
    }

    // tarnwick-harvest with these arguments, the user's settings and cache
    // the test's own.
    Outcome harvest(const QStringList &all)
    {
        QProcess program;
        // Starting from the system's environment keeps what the program needs to run, such as
        // PATH; just the two folders below are moved, so the user's own settings and cache neither
        // affect the test nor are changed by it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        program.setProcessEnvironment(environment);
        QElapsedTimer took;
        took.start();
        program.start(QStringLiteral(TARNWICK_HARVEST_PROGRAM), all);
        // Polled instead of blocked on, because a scripted server answers in this same thread: a
        // wait that held up its events would leave the child without replies. A run longer than 60
        // seconds is reported as a failure, and the values gathered below are then not those of a
        // finished run.
        EXPECT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 60000));
        return {program.exitCode(), program.readAllStandardOutput(), program.readAllStandardError(),
                took.elapsed()};
    }

    QTemporaryDir dir;
};

TEST_F(StatusTest, EachNameGetsItsFateFromARealServer)
{
    if (!NginxServer::available())
        GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
    NginxServer nginx(false);
    ASSERT_TRUE(nginx.put(QStringLiteral("/rdap/domain/pending.com"),
                          domainObject("PENDING.COM", R"("pendingDelete", "clientHold")",
                                       "2016-03-01T10:00:00Z", "Old Registrar")));
    ASSERT_TRUE(nginx.put(QStringLiteral("/rdap/domain/restore.net"),
                          domainObject("RESTORE.NET", R"("redemption period")",
                                       "2016-03-01T10:00:00Z", "Old Registrar")));
    QString error;
    ASSERT_TRUE(nginx.start(&error)) << error.toStdString();
    // Four names for four outcomes: one pending delete, one with no file behind it and so a 404,
    // one in redemption, and one whose TLD zz the bootstrap file does not list.
    const Outcome outcome = status({QStringLiteral("pending.com"), QStringLiteral("gone.com"),
                                    QStringLiteral("restore.net"), QStringLiteral("name.zz"),
                                    QStringLiteral("--bootstrap"), bootstrapFor(nginx.port()),
                                    QStringLiteral("--format"), QStringLiteral("csv")});
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    const QString server = QStringLiteral("http://127.0.0.1:%1/rdap/").arg(nginx.port());
    const QStringList lines =
        QString::fromUtf8(outcome.out).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One header line and four rows. The lines end in CR LF, and the empty piece after the last
    // one is dropped by the split.
    ASSERT_EQ(lines.size(), 5) << outcome.out.toStdString();
    EXPECT_EQ(lines.at(0),
              QStringLiteral("name,tld,server,statuses,drop_day,registrar,fate,checked_at"));
    // The comma belongs to the search, so a name matches as the whole first field. If no row fits,
    // the empty string fails the check that called, without relying on the order of the rows.
    const auto rowOf = [&](const QString &name) {
        for (const QString &line : lines)
            if (line.startsWith(name + QLatin1Char(',')))
                return line;
        return QString();
    };
    // The server's pendingDelete and clientHold come out as words, joined by a semicolon. The
    // field after them, the drop day, is empty because the name came from the command line and not
    // from a listed day.
    EXPECT_TRUE(rowOf(QStringLiteral("pending.com"))
                    .startsWith(QStringLiteral("pending.com,com,%1,pending delete; client hold,,"
                                               "Old Registrar,pending delete,")
                                    .arg(server)))
        << rowOf(QStringLiteral("pending.com")).toStdString();
    EXPECT_TRUE(rowOf(QStringLiteral("gone.com")).contains(QStringLiteral(",dropped,")))
        << rowOf(QStringLiteral("gone.com")).toStdString();
    EXPECT_TRUE(rowOf(QStringLiteral("restore.net"))
                    .contains(QStringLiteral(",redemption (it may come back),")));
    // No server for the TLD: said so, never "available".
    EXPECT_TRUE(rowOf(QStringLiteral("name.zz"))
                    .startsWith(QStringLiteral("name.zz,zz,,,,,no RDAP service,")))
        << rowOf(QStringLiteral("name.zz")).toStdString();
}

// Names read from a folder's days carry the day they were listed to drop on:
// a name registered again on or after it was caught, and by whom.
TEST_F(StatusTest, TheNamesOfAFoldersDaysKnowTheirDropDay)
{
    if (!NginxServer::available())
        GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
    NginxServer nginx(false);
    ASSERT_TRUE(nginx.put(QStringLiteral("/rdap/domain/caught.com"),
                          domainObject("CAUGHT.COM", R"("client transfer prohibited")",
                                       "2026-12-14T06:00:00Z", "Catch Registrar")));
    ASSERT_TRUE(nginx.put(
        QStringLiteral("/rdap/domain/kept.com"),
        domainObject("KEPT.COM", R"("active")", "2015-01-01T00:00:00Z", "Old Registrar")));
    ASSERT_TRUE(nginx.put(QStringLiteral("/rdap/domain/pending.com"),
                          domainObject("PENDING.COM", R"("pending delete")", "2016-03-01T10:00:00Z",
                                       "Old Registrar")));
    QString error;
    ASSERT_TRUE(nginx.start(&error)) << error.toStdString();
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/domain/db")));
    // The four com names are listed to drop on 2026-12-12, and the answers above are dated around
    // that day. other.net is there to show that the query leaves it out: its fate would be a fifth
    // entry and break the comparison below.
    writeDayDatabase(folder + QStringLiteral("/domain/db/D-2026-12-12.mdb"),
                     {QStringLiteral("caught.com"), QStringLiteral("kept.com"),
                      QStringLiteral("pending.com"), QStringLiteral("gone.com"),
                      QStringLiteral("other.net")},
                     QStringLiteral("2026-12-12"));
    const Outcome outcome =
        status({QStringLiteral("--folder"), folder, QStringLiteral("--last"), QStringLiteral("1"),
                QStringLiteral("--query"), QStringLiteral("tld:com"), QStringLiteral("--bootstrap"),
                bootstrapFor(nginx.port()), QStringLiteral("--format"), QStringLiteral("jsonl")});
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    QMap<QString, QString> fates;
    QMap<QString, QString> dropDays;
    // JSON Lines end with a line feed, so the last piece of the split is empty and skipped.
    for (const QByteArray &line : outcome.out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        fates.insert(row.value(QStringLiteral("name")).toString(),
                     row.value(QStringLiteral("fate")).toString());
        dropDays.insert(row.value(QStringLiteral("name")).toString(),
                        row.value(QStringLiteral("drop_day")).toString());
    }
    // Registration on 2026-12-14 is after the drop day, so caught.com went to a new holder.
    // kept.com still has its 2015 registration and is active, hence renewed. pending.com is still
    // on its way and gets the listed day, and gone.com has no file, so its 404 reads as dropped.
    const QMap<QString, QString> expected = {
        {QStringLiteral("caught.com"), QStringLiteral("caught 2026-12-14 by Catch Registrar")},
        {QStringLiteral("kept.com"), QStringLiteral("renewed")},
        {QStringLiteral("pending.com"), QStringLiteral("pending delete, drops 2026-12-12")},
        {QStringLiteral("gone.com"), QStringLiteral("dropped")},
    };
    // Comparing the whole maps finds a missing or an extra name as well as a wrong fate.
    EXPECT_EQ(fates, expected) << outcome.out.toStdString();
    EXPECT_EQ(dropDays.value(QStringLiteral("gone.com")), QStringLiteral("2026-12-12"));
}

TEST_F(StatusTest, TroubleIsWaitedOutOrToldAsUnknownWithItsReason)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    QMap<QString, int> asked;
    // The handler runs in this process while status() waits for the child, so it can count
    // requests by name and change its answer with the count. The last part of the path is the
    // name.
    site.onRequest = [&](QTcpSocket *peer, const QByteArray &request) {
        const QString path = requestPath(request);
        const QString name = path.section(QLatin1Char('/'), -1);
        const int times = ++asked[name];
        QByteArray reply;
        // Just the first request for busy.com is put off. The second falls through to the last
        // branch and gets a good answer, so the name ends with a known fate.
        if (name == QStringLiteral("busy.com") && times == 1)
            reply = "HTTP/1.1 429 Too Many\r\nRetry-After: 2\r\nContent-Length: 0\r\n\r\n";
        else if (name == QStringLiteral("broken.com"))
            reply = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{\"object\"";
        else if (name == QStringLiteral("huge.com"))
            reply = "HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n" + QByteArray(2000000, ' ');
        else if (name == QStringLiteral("failing.com"))
            reply = "HTTP/1.1 500 Oops\r\nRetry-After: 0\r\nContent-Length: 0\r\n\r\n";
        else
            reply = okReply(domainObject("BUSY.COM", R"("active")", "2016-03-01T10:00:00Z", "R"));
        ScriptedServer::replyAndClose(peer, reply);
    };
    // Every name of one server, one at a time, at most one a second.
    const Outcome outcome = status({QStringLiteral("busy.com"), QStringLiteral("broken.com"),
                                    QStringLiteral("huge.com"), QStringLiteral("failing.com"),
                                    QStringLiteral("--bootstrap"), bootstrapFor(site.port()),
                                    QStringLiteral("--format"), QStringLiteral("txt")});
    // One name is known and three are not. That ends with 1, which differs from the 3 further
    // down, where no server could be reached.
    EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
    EXPECT_EQ(asked.value(QStringLiteral("busy.com")), 2);
    EXPECT_EQ(asked.value(QStringLiteral("failing.com")), 3);
    // The text format has no header, so four names make four lines.
    EXPECT_EQ(outcome.out.count('\n'), 4);
    const QString err = QString::fromUtf8(outcome.err);
    EXPECT_TRUE(err.contains(QStringLiteral("4 names, 3 of them unknown"))) << err.toStdString();
    // One second apart at least, and the 429's two seconds waited out.
    EXPECT_GE(outcome.ms, 5000);

    QStringList csvArguments = {QStringLiteral("broken.com"), QStringLiteral("huge.com"),
                                QStringLiteral("failing.com"), QStringLiteral("--bootstrap"),
                                bootstrapFor(site.port())};
    // The counts start afresh for the second run, which leaves out busy.com and looks at the
    // reasons written for the three failing names.
    asked.clear();
    const Outcome csv = status(csvArguments);
    const QString text = QString::fromUtf8(csv.out);
    EXPECT_TRUE(text.contains(QStringLiteral("unknown: the answer is no JSON object")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("unknown: the answer is larger than 1 MB")));
    EXPECT_TRUE(text.contains(QStringLiteral("answered HTTP status 500")));

    // Nothing listens: every name unknown, and the status says no server
    // could be reached.
    const Outcome unreachable =
        status({QStringLiteral("a.com"), QStringLiteral("--give-up-after"), QStringLiteral("1"),
                QStringLiteral("--bootstrap"), bootstrapFor(ScriptedServer::refusingPort())});
    EXPECT_EQ(unreachable.status, 3) << unreachable.err.toStdString();
}

// Three registries on a real nginx, each under its own base path, one over
// TLS, a redirector answering 302 to one of them, and the trouble nginx can
// make (503, a 5 MB answer, a name it holds nothing for). The access log
// shows that no server was asked faster than its rate.
TEST_F(StatusTest, ThreeRegistriesARedirectorAndTheRateAsTheServersLogTellsIt)
{
    if (!NginxServer::available())
        GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
    ThrowawayCertificates certificates;
    ASSERT_TRUE(certificates.ok()) << certificates.error().toStdString();
    NginxServer nginx(false);
    nginx.useTls(certificates.certificatePath(true), certificates.keyPath(true));
    QStringList comNames;
    // Six names on one registry give the rate limit something to hold back; with four requests or
    // fewer, the check on the log at the end would compare nothing.
    for (int i = 0; i < 6; ++i) {
        const QByteArray name = "pending" + QByteArray::number(i) + ".com";
        comNames.append(QString::fromLatin1(name));
        // Each registry spells its statuses its own way.
        ASSERT_TRUE(nginx.put(QStringLiteral("/rdap/domain/") + QString::fromLatin1(name),
                              domainObject(name.toUpper().constData(), R"("pendingDelete")",
                                           "2016-03-01T10:00:00Z", "Com Registrar")));
    }
    ASSERT_TRUE(nginx.put(QStringLiteral("/registry/v1/domain/shop.net"),
                          domainObject("SHOP.NET", R"("PENDING DELETE", "client hold")",
                                       "2015-01-01T00:00:00Z", "Net Registrar")));
    // This status carries a web address behind its words, as registries often send it. The fate
    // must be read from the words in front.
    ASSERT_TRUE(nginx.put(
        QStringLiteral("/whois/rdap/domain/brand.org"),
        domainObject("BRAND.ORG", R"("redemption period https://icann.org/epp#redemptionPeriod")",
                     "2015-01-01T00:00:00Z", "Org Registrar")));
    // 5 << 20 is 5242880 bytes, well over the 1 MB the client takes, in an otherwise well-formed
    // object.
    ASSERT_TRUE(nginx.put(QStringLiteral("/rdap/domain/huge.com"),
                          "{\"objectClassName\": \"domain\", \"remarks\": \"" +
                              QByteArray(5 << 20, 'x') + "\"}"));
    // The exact match for down.com wins over the files, so it answers 503. In the rewrite,
    // redirect means a 302: /redirect/domain/brand.org is sent on to /whois/rdap/domain/brand.org,
    // where the file was put above.
    nginx.addServerLines(QStringLiteral(
        "    location = /rdap/domain/down.com { return 503; }\n"
        "    location /redirect/ { rewrite ^/redirect/(.*)$ /whois/rdap/$1 redirect; }\n"));
    QString error;
    ASSERT_TRUE(nginx.start(&error)) << error.toStdString();
    const QString bootstrap = dir.filePath(QStringLiteral("three.json"));
    {
        // arg() replaces each place that holds the lowest number left, so the plain port fills
        // both %1 marks, for com and for org, and the TLS port then fills %2.
        ASSERT_TRUE(writeTestFile(bootstrap, QStringLiteral(R"({"version": "1.0", "services": [
                  [["com"], ["http://127.0.0.1:%1/rdap/"]],
                  [["net"], ["https://127.0.0.1:%2/registry/v1/"]],
                  [["org"], ["http://127.0.0.1:%1/redirect/"]]]})")
                                                 .arg(nginx.port())
                                                 .arg(nginx.tlsPort())
                                                 .toUtf8()));
    }
    const QString settings = dir.filePath(QStringLiteral("rdap.conf"));
    {
        // The CA file lets the client accept the net registry's throwaway certificate. Four
        // requests a second are allowed per server, and the spacing check at the end is worked out
        // from that number, so the two must be changed together.
        ASSERT_TRUE(writeTestFile(settings, "[Rdap]\nCaFile=" + certificates.caPath().toUtf8() +
                                                "\nPerServerPerSecond=4\n"));
    }
    const Outcome outcome =
        status(comNames + QStringList{QStringLiteral("shop.net"), QStringLiteral("brand.org"),
                                      QStringLiteral("gone.com"), QStringLiteral("huge.com"),
                                      QStringLiteral("down.com"), QStringLiteral("--bootstrap"),
                                      bootstrap, QStringLiteral("--settings"), settings,
                                      QStringLiteral("--format"), QStringLiteral("txt")});
    // huge.com and down.com stay unknown, which is enough for status 1 although the other names
    // have a fate.
    EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
    const QString text = QString::fromUtf8(outcome.out);
    // The tab belongs to the search, so the name must be the whole first field. A name without a
    // line gives an empty string, and the check that asked fails.
    const auto lineOf = [&](const QString &name) {
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (line.startsWith(name + QLatin1Char('\t')))
                return line;
        return QString();
    };
    for (const QString &name : std::as_const(comNames))
        EXPECT_TRUE(lineOf(name).contains(QStringLiteral("Com Registrar\tpending delete")))
            << lineOf(name).toStdString();
    EXPECT_TRUE(lineOf(QStringLiteral("shop.net")).contains(QStringLiteral("pending delete")))
        << lineOf(QStringLiteral("shop.net")).toStdString();
    EXPECT_TRUE(lineOf(QStringLiteral("brand.org"))
                    .contains(QStringLiteral("redemption (it may come back)")))
        << lineOf(QStringLiteral("brand.org")).toStdString();
    EXPECT_TRUE(lineOf(QStringLiteral("gone.com")).contains(QStringLiteral("dropped")));
    EXPECT_TRUE(lineOf(QStringLiteral("huge.com")).contains(QStringLiteral("larger than 1 MB")));
    EXPECT_TRUE(lineOf(QStringLiteral("down.com")).contains(QStringLiteral("HTTP status 503")));

    // By the servers' own log: the com registry was asked 6 + 3 + 3 times
    // (down.com three times), never more than 4 in a second: any five
    // requests span a second, less what the log's times shift by (they are
    // taken when an answer is out, and a busy machine delays some answers
    // more than others); a client twice as fast would span half a second.
    // The redirector and its registry are asked once each.
    QList<double> comTimes;
    int redirects = 0;
    QString log;
    // The log is also written into a string, so that a failed check on the numbers shows when each
    // request came and how it was answered.
    for (const NginxServer::Served &request : nginx.served()) {
        log += QStringLiteral("%1 %2 %3\n")
                   .arg(request.at, 0, 'f', 3)
                   .arg(request.path)
                   .arg(request.status);
        if (request.path.startsWith(QStringLiteral("/rdap/")))
            comTimes.append(request.at);
        redirects += request.path.startsWith(QStringLiteral("/redirect/")) ? 1 : 0;
    }
    // Six pending names, gone.com and huge.com once each, and down.com three times make 11
    // requests under /rdap/.
    EXPECT_EQ(comTimes.size(), 11) << log.toStdString();
    EXPECT_EQ(redirects, 1) << log.toStdString();
    // The log need not be in order of time, as an entry is written when its answer is out; the
    // comparison below needs rising times.
    std::sort(comTimes.begin(), comTimes.end());
    // Each request is compared with the one four places before it. Four gaps of a quarter second
    // make one second, and 0.85 leaves room for entries logged late. A client at eight a second
    // would show about half a second and fail.
    for (qsizetype i = 4; i < comTimes.size(); ++i)
        EXPECT_GE(comTimes.at(i) - comTimes.at(i - 4), 0.85) << "request " << i << "\n"
                                                             << log.toStdString();
}

// A server that takes the request and never answers is given up within the
// give-up time, not the request's own time-out.
TEST_F(StatusTest, AServerThatNeverAnswersIsGivenUpOnTime)
{
    ScriptedServer silent;
    ASSERT_TRUE(silent.listen());
    // The empty handler takes the request and leaves the connection open: no refusal, no error and
    // no end of stream that would tell the client to stop.
    silent.onRequest = [](QTcpSocket *, const QByteArray &) {};
    const Outcome outcome =
        status({QStringLiteral("quiet.com"), QStringLiteral("--give-up-after"), QStringLiteral("2"),
                QStringLiteral("--bootstrap"), bootstrapFor(silent.port())});
    // The connection was made, yet the run ends with 3, as when nothing listens, because no name
    // got an answer. Ten seconds against a give-up time of two leave room for starting the process
    // on a busy machine.
    EXPECT_EQ(outcome.status, 3) << outcome.err.toStdString();
    EXPECT_LT(outcome.ms, 10000);
    EXPECT_TRUE(outcome.out.contains("unknown: ")) << outcome.out.toStdString();
}

// A name checked within Rdap/RecheckHours is answered from the status store
// without a request; --force asks again, and a changed fate is kept in the
// name's history.
TEST_F(StatusTest, TheStoreAnswersRecentNamesAndKeepsEachChangeOfFate)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    bool caught = false;
    // Registered anew after it was seen pending delete (with no deletion
    // event and no listing day): caught all the same.
    const QByteArray tomorrow =
        QDate::currentDate().addDays(1).toString(Qt::ISODate).toLatin1() + "T06:00:00Z";
    // The flag is captured by reference, so setting it between two runs changes what the same
    // server says about the name.
    site.onRequest = [&](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(
            peer, okReply(caught ? domainObject("WATCHED.COM", R"("active")", tomorrow.constData(),
                                                "Catch Registrar")
                                 : domainObject("WATCHED.COM", R"("pendingDelete")",
                                                "2016-03-01T10:00:00Z", "Old Registrar")));
    };
    const QString folder = dir.filePath(QStringLiteral("data"));
    const QStringList arguments = {QStringLiteral("watched.com"),
                                   QStringLiteral("--bootstrap"),
                                   bootstrapFor(site.port()),
                                   QStringLiteral("--format"),
                                   QStringLiteral("txt"),
                                   QStringLiteral("--folder"),
                                   folder};
    // The first run finds an empty store and has to ask. The second uses the same arguments and
    // the same folder, so the count of requests stays at one.
    const Outcome first = status(arguments);
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_EQ(site.requests.size(), 1);
    const Outcome again = status(arguments);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(site.requests.size(), 1); // from the store
    // Byte for byte the same, so the stored answer is told as it was kept, with nothing added by
    // the second run.
    EXPECT_EQ(again.out, first.out);

    caught = true;
    // --force is needed here: the stored answer is minutes old at most, and without it the changed
    // reply would not be asked for.
    const Outcome forced = status(arguments + QStringList{QStringLiteral("--force")});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(site.requests.size(), 2);
    StatusStore store;
    QString error;
    ASSERT_TRUE(
        store.open(folder + QStringLiteral("/") + QLatin1String(StatusStore::kFileName), &error))
        << error.toStdString();
    // The history comes oldest first. Three runs give two entries, as the run answered from the
    // store changed nothing.
    const QList<StatusStore::Change> history = store.history(QStringLiteral("watched.com"));
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history.at(0).fate, QStringLiteral("pending delete"));
    EXPECT_EQ(history.at(1).fate, QStringLiteral("caught %1 by Catch Registrar")
                                      .arg(QDate::currentDate().addDays(1).toString(Qt::ISODate)));
    // The given time is the oldest check still accepted. An hour back covers the forced run, so
    // its answer is returned, with the new registrar and status.
    const std::optional<RdapAnswer> last =
        store.recent(QStringLiteral("watched.com"), QDateTime::currentDateTimeUtc().addSecs(-3600));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->registrar, QStringLiteral("Catch Registrar"));
    EXPECT_EQ(last->statuses, QStringList{QStringLiteral("active")});
}

// Over TLS, verified against Rdap/CaFile, following the redirects an RDAP
// redirector answers (up to 3); without the CA the server is not trusted.
TEST_F(StatusTest, TlsIsVerifiedAndRedirectsAreFollowedUpToThree)
{
    ThrowawayCertificates certificates;
    ASSERT_TRUE(certificates.ok()) << certificates.error().toStdString();
    TlsServer server(certificates.certificatePath(true), certificates.keyPath(true));
    ASSERT_TRUE(server.listen());
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
    // tls.com is sent on once and then reaches the answer at the end, because its new path under
    // /registry/ matches neither condition. loop.com is sent to its own address again and again,
    // so the client's limit is what ends it.
    server.respond = [&](const QByteArray &request) -> QByteArray {
        const QString path = requestPath(request);
        if (path == QStringLiteral("/rdap/domain/tls.com"))
            return "HTTP/1.1 302 Found\r\nLocation: " + base.toUtf8() +
                   "/registry/domain/tls.com\r\nContent-Length: 0\r\n\r\n";
        if (path == QStringLiteral("/rdap/domain/loop.com"))
            return "HTTP/1.1 302 Found\r\nLocation: " + base.toUtf8() +
                   "/rdap/domain/loop.com\r\nContent-Length: 0\r\n\r\n";
        const QByteArray body =
            domainObject("TLS.COM", R"("pending delete")", "2016-03-01T10:00:00Z", "R");
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\n\r\n" + body;
    };
    const QString bootstrap = dir.filePath(QStringLiteral("tls.json"));
    {
        ASSERT_TRUE(writeTestFile(
            bootstrap,
            QStringLiteral(R"({"services": [[["com"], ["%1/rdap/"]]]})").arg(base).toUtf8()));
    }
    const QString settings = dir.filePath(QStringLiteral("rdap.conf"));
    {
        // A high rate keeps the redirects from being spread over several seconds.
        ASSERT_TRUE(writeTestFile(settings, "[Rdap]\nCaFile=" + certificates.caPath().toUtf8() +
                                                "\nPerServerPerSecond=20\n"));
    }
    const Outcome trusted =
        status({QStringLiteral("tls.com"), QStringLiteral("loop.com"),
                QStringLiteral("--bootstrap"), bootstrap, QStringLiteral("--settings"), settings,
                QStringLiteral("--format"), QStringLiteral("txt")});
    const QString text = QString::fromUtf8(trusted.out);
    EXPECT_TRUE(text.contains(QStringLiteral("pending delete"))) << text.toStdString();
    // loop.com has to be unknown for a reason that speaks of redirects. The case is ignored, since
    // the wording may come from the network library.
    EXPECT_TRUE(text.contains(QStringLiteral("unknown: ")) &&
                text.contains(QStringLiteral("redirect"), Qt::CaseInsensitive))
        << text.toStdString();
    EXPECT_EQ(trusted.status, 1) << trusted.err.toStdString();

    // Without the CA: nothing is believed, and no server could be reached.
    const Outcome untrusted =
        status({QStringLiteral("tls.com"), QStringLiteral("--bootstrap"), bootstrap,
                QStringLiteral("--give-up-after"), QStringLiteral("1"), QStringLiteral("--force"),
                QStringLiteral("--folder"), dir.filePath(QStringLiteral("other"))});
    EXPECT_EQ(untrusted.status, 3) << untrusted.err.toStdString();
    EXPECT_TRUE(untrusted.out.contains("unknown: ")) << untrusted.out.toStdString();
}

// A TLD's zones tell every listed name's fate at once: back in the zone on
// or after its drop day, back before it, or not back; RDAP is then asked
// about the names back in the zone only, to learn who holds them.
TEST_F(StatusTest, ZonesTellTheListedNamesFatesAndRdapIsAskedOnlyAboutThoseBack)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    site.onRequest = [&](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(
            peer, okReply(domainObject("BACK.COM", R"("active")", "2020-01-13T06:00:00Z",
                                       "Catch Registrar")));
    };
    const QString folder = dir.filePath(QStringLiteral("zoned"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/domain/db")));
    // Two drop days, 10 and 20 January, with the zone files below dated between and around them,
    // so that coming back on 14 January is late for one name and early for another. Gone.com is
    // listed with a capital to show that names are matched whatever their case.
    writeDayDatabase(
        folder + QStringLiteral("/domain/db/D-2020-01-10.mdb"),
        {QStringLiteral("back.com"), QStringLiteral("Gone.com"), QStringLiteral("other.net")},
        QStringLiteral("2020-01-10"));
    writeDayDatabase(folder + QStringLiteral("/domain/db/D-2020-01-20.mdb"),
                     {QStringLiteral("early.com"), QStringLiteral("still.com")},
                     QStringLiteral("2020-01-20"));
    // Writes a small com zone, a start-of-authority record and one name server line per label, and
    // imports it under the given day. The file is closed before the import, so the child process
    // reads it whole.
    const auto zone = [&](const char *day, std::initializer_list<const char *> labels) {
        const QString path = dir.filePath(QStringLiteral("com-%1.zone").arg(QLatin1String(day)));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("com.\t900\tin\tsoa\ta.nic.com. h.nic.com. 1 2 3 4 5\n");
        for (const char *label : labels)
            file.write(QByteArray(label) + ".com.\t172800\tin\tns\tns1.host.net.\n");
        file.close();
        return harvest({QStringLiteral("zone"), QStringLiteral("import"), path,
                        QStringLiteral("--tld"), QStringLiteral("com"), QStringLiteral("--day"),
                        QString::fromLatin1(day), QStringLiteral("--folder"), folder});
    };
    // In the zone before the drop, out of it on hold, then some back.
    ASSERT_EQ(zone("2020-01-08", {"back", "gone", "early", "still", "x"}).status, 0);
    ASSERT_EQ(zone("2020-01-11", {"still", "x"}).status, 0);
    const Outcome last = zone("2020-01-14", {"back", "early", "still", "x"});
    ASSERT_EQ(last.status, 0) << last.err.toStdString();
    // The four listed names are those of com, as other.net lies outside this zone. The three
    // counts add up to three because still.com never left the zone.
    EXPECT_TRUE(last.out.contains("of 4 listed names, 1 back in the zone (registered again; "
                                  "status --due asks RDAP who holds them), 1 back before their "
                                  "drop day (restored), 1 not back in the zone."))
        << last.out.toStdString();

    // The span takes in both listed days, so the query on the fate alone decides which names come
    // out.
    const auto exported = [&](const char *query) {
        const Outcome out = harvest({QStringLiteral("export"), QStringLiteral("--folder"), folder,
                                     QStringLiteral("--from"), QStringLiteral("2020-01-10"),
                                     QStringLiteral("--to"), QStringLiteral("2020-01-20"),
                                     QStringLiteral("--query"), QString::fromLatin1(query),
                                     QStringLiteral("--format"), QStringLiteral("txt")});
        EXPECT_EQ(out.status, 0) << out.err.toStdString();
        return out.out;
    };
    EXPECT_EQ(exported("fate:inzone"), "back.com\n");
    EXPECT_EQ(exported("fate:zonerestored"), "early.com\n");
    EXPECT_EQ(exported("fate:notinzone"), "Gone.com\n");
    // A name's page tells its zone history: in the zone until, back on.
    {
        // The store is opened in a block of its own, so that it is closed again before the next
        // run of the program uses the same file. The history is read before RDAP is asked, while
        // it still holds just what the zones told.
        StatusStore store;
        QString error;
        ASSERT_TRUE(store.open(StatusStore::pathIn(folder), &error)) << error.toStdString();
        QStringList told;
        for (const StatusStore::Change &change : store.history(QStringLiteral("back.com")))
            told.append(change.fate);
        EXPECT_EQ(told, (QStringList{QStringLiteral("in the zone until 2020-01-08"),
                                     QStringLiteral("back in the zone on 2020-01-14 "
                                                    "(registered again)")}));
    }

    // RDAP is asked about the name back in the zone, and only about it.
    const Outcome due = status({QStringLiteral("--due"), QStringLiteral("--folder"), folder,
                                QStringLiteral("--bootstrap"), bootstrapFor(site.port()),
                                QStringLiteral("--format"), QStringLiteral("txt")});
    EXPECT_EQ(due.status, 0) << due.err.toStdString();
    ASSERT_EQ(site.requests.size(), 1);
    EXPECT_TRUE(site.requests.first().contains("/rdap/domain/back.com"))
        << site.requests.first().toStdString();
    EXPECT_TRUE(due.out.contains("caught 2020-01-13 by Catch Registrar")) << due.out.toStdString();
    // RDAP's word stands: a later zone does not replace it.
    ASSERT_EQ(zone("2020-01-15", {"early", "still", "x"}).status, 0);
    EXPECT_EQ(exported("fate:caught"), "back.com\n");
    EXPECT_EQ(exported("fate:notinzone"), "Gone.com\n");
}

// The watch list's hits among a folder's days are checked, and later the
// due ones (their drop day passed, their fate still open) are checked again
// from the store: a watched name caught by someone is known.
TEST_F(StatusTest, WatchHitsAreCheckedAndTheDueOnesAgainLater)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    bool caught = false;
    // The answer does not look at the name asked for, so the number of requests is what shows that
    // the other listed names were left alone.
    site.onRequest = [&](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(
            peer, okReply(caught ? domainObject("PAYPA1-LOGIN.COM", R"("active")",
                                                "2020-01-03T06:00:00Z", "Catch Registrar")
                                 : domainObject("PAYPA1-LOGIN.COM", R"("pendingDelete")",
                                                "2016-03-01T10:00:00Z", "Old Registrar")));
    };
    const QString folder = dir.filePath(QStringLiteral("watched"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/domain/db")));
    writeDayDatabase(folder + QStringLiteral("/domain/db/D-2020-01-01.mdb"),
                     {QStringLiteral("paypa1-login.com"), QStringLiteral("plain.com"),
                      QStringLiteral("flowers.com")},
                     QStringLiteral("2020-01-01"));
    const QString terms = dir.filePath(QStringLiteral("terms.txt"));
    {
        // The term differs from the listed name by one character, a digit 1 where the term has an
        // l, so the hit depends on the watch list recognising look-alikes. plain.com and
        // flowers.com match nothing.
        ASSERT_TRUE(writeTestFile(terms, "paypal\n"));
    }
    const QString bootstrap = bootstrapFor(site.port());
    const Outcome hits = status({QStringLiteral("--folder"), folder, QStringLiteral("--last"),
                                 QStringLiteral("1"), QStringLiteral("--watch-hits"),
                                 QStringLiteral("--terms"), terms, QStringLiteral("--bootstrap"),
                                 bootstrap, QStringLiteral("--format"), QStringLiteral("txt")});
    EXPECT_EQ(hits.status, 0) << hits.err.toStdString();
    // One request for three listed names: the others are no hits and are not asked about.
    EXPECT_EQ(site.requests.size(), 1);
    EXPECT_TRUE(hits.out.contains("paypa1-login.com")) << hits.out.toStdString();
    EXPECT_TRUE(hits.out.contains("pending delete, drops 2020-01-01"));

    caught = true;
    // The name is due because its drop day, 2020-01-01, is past and pending delete leaves its fate
    // open. It comes from the store, so neither the terms nor the days are given again.
    const Outcome due = status({QStringLiteral("--due"), QStringLiteral("--folder"), folder,
                                QStringLiteral("--bootstrap"), bootstrap,
                                QStringLiteral("--format"), QStringLiteral("txt")});
    EXPECT_EQ(due.status, 0) << due.err.toStdString();
    EXPECT_EQ(site.requests.size(), 2);
    EXPECT_TRUE(due.out.contains("caught 2020-01-03 by Catch Registrar")) << due.out.toStdString();
    // Caught is no open fate: nothing is due any more.
    const Outcome none = status({QStringLiteral("--due"), QStringLiteral("--folder"), folder,
                                 QStringLiteral("--bootstrap"), bootstrap});
    EXPECT_EQ(none.status, 0) << none.err.toStdString();
    EXPECT_EQ(site.requests.size(), 2);

    // The fates reach the queries: the folder's caught names, from its
    // store, without asking anyone.
    QProcess exportProgram;
    exportProgram.start(QStringLiteral(TARNWICK_HARVEST_PROGRAM),
                        {QStringLiteral("export"), QStringLiteral("--folder"), folder,
                         QStringLiteral("--last"), QStringLiteral("1"), QStringLiteral("--query"),
                         QStringLiteral("fate:caught drops:2020-01-01"), QStringLiteral("--format"),
                         QStringLiteral("txt")});
    ASSERT_TRUE(waitUntil([&] { return exportProgram.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(exportProgram.exitCode(), 0) << exportProgram.readAllStandardError().toStdString();
    EXPECT_EQ(exportProgram.readAllStandardOutput(), QByteArray("paypa1-login.com\n"));
    // The count has not moved, so the export found the fate in the store without a request of its
    // own.
    EXPECT_EQ(site.requests.size(), 2);
}

// The bootstrap file named by an address is fetched once and kept in the
// cache folder; a day later it is fetched again, and when its address is
// down the kept copy serves with a warning.
TEST_F(StatusTest, TheBootstrapFileIsFetchedOnceADayAndKept)
{
    if (!NginxServer::available())
        GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
    ScriptedServer rdap;
    ASSERT_TRUE(rdap.listen());
    // A 404 is a clear answer and gives the fate dropped, so these runs can end with 0 and any
    // trouble seen comes from the bootstrap file.
    rdap.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(peer, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    };
    QByteArray json;
    {
        // bootstrapFor() is used for its text alone: the bytes are read back and put on nginx, so
        // the program gets the file by address and not by path.
        QFile local(bootstrapFor(rdap.port()));
        ASSERT_TRUE(local.open(QIODevice::ReadOnly));
        json = local.readAll();
    }
    QString error;
    // Held by a pointer so that the server can be stopped in the middle of the test, while the
    // RDAP server goes on.
    auto nginx = std::make_unique<NginxServer>(false);
    ASSERT_TRUE(nginx->put(QStringLiteral("/rdap/dns.json"), json));
    ASSERT_TRUE(nginx->start(&error)) << error.toStdString();
    const QString address = QStringLiteral("http://127.0.0.1:%1/rdap/dns.json").arg(nginx->port());
    // With --force the name is asked about in every run. Otherwise the store could answer it, and
    // the later runs would prove nothing about the bootstrap file.
    const QStringList arguments = {QStringLiteral("gone.com"), QStringLiteral("--bootstrap"),
                                   address, QStringLiteral("--force")};
    const Outcome first = status(arguments);
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(",dropped,")) << first.out.toStdString();
    // harvest() points XDG_CACHE_HOME at this folder, and the program keeps its files under its
    // own name below it. One file must be there after one address was fetched.
    const QDir cache(dir.filePath(QStringLiteral("cache/Tarnwick")));
    const QStringList kept =
        cache.entryList({QStringLiteral("rdap-bootstrap-*.json")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);

    // The address down: the copy of today serves without a word.
    nginx.reset();
    const Outcome cached = status(arguments);
    EXPECT_EQ(cached.status, 0) << cached.err.toStdString();
    EXPECT_FALSE(cached.err.contains("bootstrap")) << cached.err.toStdString();

    // A day old and the address down: it serves, and says so.
    QFile copy(cache.filePath(kept.first()));
    // setFileTime() works on an open file, and opening for reading and writing leaves the content
    // as it is. Two days back is clearly past the day a copy counts as fresh.
    ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
    ASSERT_TRUE(copy.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                 QFileDevice::FileModificationTime));
    copy.close();
    const Outcome stale = status(arguments);
    EXPECT_EQ(stale.status, 0) << stale.err.toStdString();
    EXPECT_TRUE(stale.err.contains("could not be fetched again")) << stale.err.toStdString();
    EXPECT_TRUE(stale.out.contains(",dropped,"));
}

TEST_F(StatusTest, BadNamesAndAMissingBootstrapAreUsageErrors)
{
    // A name without a dot has no TLD to find a server by, so the line is refused with 2, the same
    // status as for a bootstrap file that does not exist.
    EXPECT_EQ(status({QStringLiteral("nodot")}).status, 2);
    const Outcome missing = status({QStringLiteral("a.com"), QStringLiteral("--bootstrap"),
                                    dir.filePath(QStringLiteral("none.json"))});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains("cannot be read")) << missing.err.toStdString();
}

// A server that sends its headers and then one byte a second: the answer is
// given up within the give-up time, and so is a bootstrap file that drips.
TEST_F(StatusTest, AnAnswerThatDripsIsGivenUpWithinTheGiveUpTime)
{
    ScriptedServer dripping;
    ASSERT_TRUE(dripping.listen());
    QTimer drip;
    // The program hangs up when it gives up, and its socket may then be deleted while the timer
    // goes on. QPointer turns null in that case, so the timer skips it.
    QList<QPointer<QTcpSocket>> peers;
    dripping.onRequest = [&](QTcpSocket *peer, const QByteArray &) {
        // At one byte a second the promised million would take over eleven days, while data keeps
        // arriving all the time. A limit on silence alone would not end this, so the limit has to
        // cover the whole answer.
        peer->write("HTTP/1.1 200 OK\r\nContent-Type: application/rdap+json\r\n"
                    "Content-Length: 1000000\r\n\r\n{");
        peers.append(peer);
    };
    QObject::connect(&drip, &QTimer::timeout, [&] {
        for (const QPointer<QTcpSocket> &peer : std::as_const(peers))
            if (peer)
                peer->write(" ");
    });
    drip.start(1000);

    const Outcome answer =
        status({QStringLiteral("drip.com"), QStringLiteral("--give-up-after"), QStringLiteral("4"),
                QStringLiteral("--bootstrap"), bootstrapFor(dripping.port())});
    EXPECT_EQ(answer.status, 3) << answer.err.toStdString();
    EXPECT_LT(answer.ms, 20000);
    EXPECT_TRUE(answer.out.contains("no whole answer within")) << answer.out.toStdString();

    // The same server now plays the bootstrap address. The run ends with 2 and not 3, because
    // without that file there is no server to ask at all.
    const Outcome bootstrap =
        status({QStringLiteral("drip.com"), QStringLiteral("--give-up-after"), QStringLiteral("3"),
                QStringLiteral("--bootstrap"),
                QStringLiteral("http://127.0.0.1:%1/dns.json").arg(dripping.port())});
    EXPECT_EQ(bootstrap.status, 2) << bootstrap.err.toStdString();
    EXPECT_LT(bootstrap.ms, 20000);
    EXPECT_TRUE(bootstrap.err.contains("no whole file within")) << bootstrap.err.toStdString();
}

// A registrar name that would steer the terminal and forge a line is
// written visibly, in the text format and in the fate's words alike.
TEST_F(StatusTest, ServerChosenTextReachesTheTerminalVisibly)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    site.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(
            peer, okReply(domainObject(
                      "evil.com", R"("active", "client\u001b[31mhold")", "2026-12-20T10:00:00Z",
                      R"(Evil\u001b]0;pwned\u0007\u001b[31mRed\nforged: line\u202e)")));
    };
    // CSV keeps its own rule (a quoted field holds what it holds).
    {
        const Outcome outcome = status({QStringLiteral("evil.com"), QStringLiteral("--force"),
                                        QStringLiteral("--format"), QStringLiteral("txt"),
                                        QStringLiteral("--bootstrap"), bootstrapFor(site.port())});
        // One line for one name shows that the line feed inside the registrar did not start a
        // second, forged one.
        EXPECT_EQ(outcome.out.count('\n'), 1) << outcome.out.toStdString();
        for (const QByteArray &written : {outcome.out, outcome.err}) {
            EXPECT_FALSE(written.contains('\x1b')) << written.toStdString();
            EXPECT_FALSE(written.contains('\x07'));
            // These three bytes are U+202E in UTF-8. It is no control byte like the two above, so
            // it needs a check of its own.
            EXPECT_FALSE(written.contains("\xe2\x80\xae"));
        }
        EXPECT_TRUE(outcome.out.contains("Evil\\x1b]0;pwned\\x07\\x1b[31mRed\\nforged: "
                                         "line\\u202e"))
            << outcome.out.toStdString();
    }
}

// A connection reset in the middle of an answer is asked again, like any
// failed request; the third try's answer is the fate.
TEST_F(StatusTest, AResetInTheMiddleOfAnAnswerIsAskedAgain)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    int asked = 0;
    site.onRequest = [&](QTcpSocket *peer, const QByteArray &) {
        if (++asked < 3) {
            // 5000 bytes are promised and a few sent, then flushed, so that they are on their way
            // before the reset. The timer has the socket as its context and is dropped if the
            // socket goes first.
            peer->write("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n{\"objectClassName\"");
            peer->flush();
            QTimer::singleShot(200, peer, [peer] { peer->abort(); });
            return;
        }
        ScriptedServer::replyAndClose(peer, okReply(domainObject("reset.com", R"("pending delete")",
                                                                 "2016-03-01T10:00:00Z", "R")));
    };
    const Outcome outcome =
        status({QStringLiteral("reset.com"), QStringLiteral("--format"), QStringLiteral("txt"),
                QStringLiteral("--bootstrap"), bootstrapFor(site.port())});
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.contains("pending delete")) << outcome.out.toStdString();

    // Reset every time: the reason says what happened.
    asked = -100;
    const Outcome always = status({QStringLiteral("reset.com"), QStringLiteral("--force"),
                                   QStringLiteral("--bootstrap"), bootstrapFor(site.port())});
    EXPECT_EQ(always.status, 1);
    EXPECT_TRUE(always.out.contains("the connection broke in the middle of the answer"))
        << always.out.toStdString();
}

// The remote bootstrap file is read up to 4 MB; a larger one is refused with
// its size. A cached copy that no longer reads is fetched again, and when
// that fails too the message names the cached file.
TEST_F(StatusTest, TheBootstrapIsBoundedAndABrokenCopyIsFetchedAgain)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    QByteArray bootstrapBody;
    // One server plays both parts: the bootstrap file at its own path and the RDAP answers at the
    // others. The body is captured by reference, so the test can change the file between runs.
    site.onRequest = [&](QTcpSocket *peer, const QByteArray &request) {
        const QString path = requestPath(request);
        if (path == QStringLiteral("/dns.json"))
            ScriptedServer::replyAndClose(peer, okReply(bootstrapBody));
        else
            ScriptedServer::replyAndClose(peer, okReply(domainObject("kept.com", R"("active")",
                                                                     "2016-03-01T10:00:00Z", "R")));
    };
    const QString address = QStringLiteral("http://127.0.0.1:%1/dns.json").arg(site.port());
    const QByteArray good = QStringLiteral(R"({"version": "1.0", "services": [[["com"],
        ["http://127.0.0.1:%1/rdap/"]]]})")
                                .arg(site.port())
                                .toUtf8();

    // Blanks in front of JSON are allowed, so the file would be read if it were smaller; its size
    // alone is the reason to refuse it. 5 * 1024 * 1024 is 5242880, and the real text adds too few
    // bytes to change the first four digits the next check looks for.
    bootstrapBody = QByteArray(5 * 1024 * 1024, ' ') + good;
    const Outcome large =
        status({QStringLiteral("kept.com"), QStringLiteral("--bootstrap"), address});
    EXPECT_EQ(large.status, 2);
    EXPECT_TRUE(large.err.contains("larger than 4 MB (5242")) << large.err.toStdString();

    bootstrapBody = good;
    const Outcome first =
        status({QStringLiteral("kept.com"), QStringLiteral("--bootstrap"), address});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    const QDir cache(dir.filePath(QStringLiteral("cache/Tarnwick")));
    const QStringList copies = cache.entryList({QStringLiteral("rdap-bootstrap-*.json")});
    ASSERT_EQ(copies.size(), 1);
    const QString copy = cache.filePath(copies.first());
    {
        // The copy is new, so its age gives no reason to fetch again. That it breaks off in the
        // middle has to be noticed by reading it.
        ASSERT_TRUE(writeTestFile(copy, "{\"services\": [[[\"com\"], [\"http://trunc"));
    }
    const Outcome refetched = status({QStringLiteral("kept.com"), QStringLiteral("--force"),
                                      QStringLiteral("--bootstrap"), address});
    EXPECT_EQ(refetched.status, 0) << refetched.err.toStdString();
    QFile mended(copy);
    ASSERT_TRUE(mended.open(QIODevice::ReadOnly));
    // The fetched file has replaced the broken copy, so a later run does not meet the same
    // trouble.
    EXPECT_EQ(mended.readAll(), good);
    mended.close();

    ASSERT_TRUE(mended.open(QIODevice::WriteOnly));
    mended.write("not json");
    mended.close();
    // Closing the server makes the fetch fail as well, so neither the copy nor the address can
    // serve and the run has to be refused.
    site.close();
    const Outcome neither = status({QStringLiteral("kept.com"), QStringLiteral("--force"),
                                    QStringLiteral("--bootstrap"), address});
    EXPECT_EQ(neither.status, 2);
    EXPECT_TRUE(QString::fromUtf8(neither.err).contains(copy)) << neither.err.toStdString();
}

// Answers that could not be kept make status end with 1, the summary naming
// the store and how many: here another program holds the store's write lock
// past the give-up time.
TEST_F(StatusTest, AnswersThatCouldNotBeKeptEndWithOne)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    site.onRequest = [](QTcpSocket *peer, const QByteArray &request) {
        const QString name = requestPath(request).section(QLatin1Char('/'), -1);
        ScriptedServer::replyAndClose(
            peer, okReply(domainObject(name.toLatin1().constData(), R"("active")",
                                       "2016-03-01T10:00:00Z", "R")));
    };
    const QString bootstrap = bootstrapFor(site.port());
    const QStringList names = {QStringLiteral("one.com"), QStringLiteral("two.com")};
    // This run makes the store, with an answer for both names in it. The lock below needs the file
    // and its table to exist.
    ASSERT_EQ(status(names + QStringList{QStringLiteral("--bootstrap"), bootstrap}).status, 0);

    const QString store = dir.filePath(QStringLiteral("data/rdap-status.db"));
    {
        // The block ends before the connection is removed: Qt wants no database object or query to
        // be left on a connection when removeDatabase() is called.
        QSqlDatabase holder =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(store);
        ASSERT_TRUE(holder.open());
        QSqlQuery lock(holder);
        // BEGIN IMMEDIATE takes SQLite's write lock at once. The update sets a column to itself,
        // so the content stays the same, and the rollback lets the lock go.
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        ASSERT_TRUE(lock.exec(QStringLiteral("UPDATE answers SET server = server")));
        // --force makes the program ask again and so have two new answers to write. The give-up
        // time of two seconds runs out while the lock is still held, because this process lets it
        // go after the run.
        const Outcome locked = status(
            names + QStringList{QStringLiteral("--force"), QStringLiteral("--give-up-after"),
                                QStringLiteral("2"), QStringLiteral("--bootstrap"), bootstrap});
        EXPECT_EQ(locked.status, 1) << locked.err.toStdString();
        EXPECT_TRUE(QString::fromUtf8(locked.err)
                        .contains(QStringLiteral("2 of the answers could not be kept in the "
                                                 "status store ") +
                                  store))
            << locked.err.toStdString();
        lock.exec(QStringLiteral("ROLLBACK"));
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
}

// A Retry-After of 49.7 days is a wait of 49.7 days, never one that wraps
// round to less than a second: the name is asked once.
TEST_F(StatusTest, AWeeksLongRetryAfterIsWaitedNotWrappedRound)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    int asked = 0;
    site.onRequest = [&](QTcpSocket *peer, const QByteArray &) {
        // 4294968 seconds are 4294968000 milliseconds, just 704 more than 32 bits can count. A
        // wait that wrapped round would be over in under a second and bring a second request.
        ++asked;
        ScriptedServer::replyAndClose(
            peer, "HTTP/1.1 429 Too Many\r\nRetry-After: 4294968\r\nContent-Length: 0\r\n\r\n");
    };
    // Started by hand instead of through harvest(), which waits for the program to end: here it
    // has to be still running when it is looked at.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TARNWICK_HARVEST_PROGRAM),
                  {QStringLiteral("status"), QStringLiteral("wait.com"),
                   QStringLiteral("--give-up-after"), QStringLiteral("0"),
                   QStringLiteral("--folder"), dir.filePath(QStringLiteral("data")),
                   QStringLiteral("--bootstrap"), bootstrapFor(site.port())});
    ASSERT_TRUE(program.waitForStarted());
    // The wait is meant to run out, so its result is not checked. Four seconds are several times
    // the 704 milliseconds of a wrapped wait, and the loop lets the server take a second request
    // if one came.
    waitUntil([&] { return program.state() == QProcess::NotRunning; }, 4000);
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(asked, 1);
    // The program would go on waiting for weeks, so it is ended here; waiting for it afterwards
    // leaves no process behind.
    program.kill();
    program.waitForFinished();
}

// A compressed answer that unpacks far past its size is refused with what
// happened, never told as an answer of status 200.
TEST_F(StatusTest, ADecompressionBombIsRefusedSayingSo)
{
    // qCompress() puts four bytes with the unpacked length in front of a zlib stream. Without them
    // it is what HTTP calls deflate. 64 MB of one character pack to well under a tenth of a
    // megabyte, so the size sent stays below the limit and the unpacked size is what has to be
    // caught.
    const QByteArray bomb = qCompress(QByteArray(64 * 1024 * 1024, '0'), 9).mid(4);
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    site.onRequest = [&](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(peer,
                                      "HTTP/1.1 200 OK\r\nContent-Type: application/rdap+json\r\n"
                                      "Content-Encoding: deflate\r\nContent-Length: " +
                                          QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb);
    };
    const Outcome outcome =
        status({QStringLiteral("bomb.com"), QStringLiteral("--format"), QStringLiteral("txt"),
                QStringLiteral("--bootstrap"), bootstrapFor(site.port())});
    EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
    EXPECT_FALSE(outcome.out.contains("HTTP status 200")) << outcome.out.toStdString();
    // Either reason will do: the answer may be stopped at the program's own size limit, or fail
    // earlier while it is being unpacked.
    EXPECT_TRUE(outcome.out.contains("larger than 1 MB") ||
                outcome.out.contains("could not be read"))
        << outcome.out.toStdString();
}

// Each answer goes out as it comes; where no terminal shows the count, a
// line now and then says how far the check got; the text format keeps a
// registrar's blanks apart from its fields with tabs, and --unicode adds
// each name as people read it.
TEST_F(StatusTest, AnswersGoOutAsTheyComeWithAProgressLineAndTabs)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    // The command runs in this process and writes to buffers, so the server's handler can look at
    // the output while the command is still at work. A child process would not allow that.
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    QBuffer err;
    err.open(QIODevice::ReadWrite);
    QByteArray writtenBeforeSecond;
    site.onRequest = [&](QTcpSocket *peer, const QByteArray &request) {
        if (request.contains("/domain/xn--mnchen-3ya.com")) {
            ScriptedServer::replyAndClose(
                peer, okReply(domainObject("xn--mnchen-3ya.com", R"("active")",
                                           "2026-12-20T10:00:00Z", "Big Name Registrar, Inc.")));
            return;
        }
        // The second name is answered after a second and a half: the first
        // is out by then, and the progress line has come.
        writtenBeforeSecond = out.data();
        // The reply comes later, when the socket may be gone; QPointer turns null then and the
        // reply is left out.
        QPointer<QTcpSocket> later(peer);
        QTimer::singleShot(1500, [later] {
            if (later)
                ScriptedServer::replyAndClose(
                    later, okReply(domainObject("slow.com", R"("active")", "2026-12-20T10:00:00Z",
                                                "Slow Registrar")));
        });
    };
    HeadlessEnvironment environment;
    environment.settingsFile = dir.filePath(QStringLiteral("none.conf"));
    // Half a second against an answer held back for one and a half leaves time for a progress line
    // while one of the two names is done.
    environment.timings.statusProgressMs = 500;
    StatusCommand command(environment);
    // An accepted line gives nothing back to print, hence the check for false. The first name is
    // given with its umlaut and has to be asked for in its ASCII form, which the handler above
    // looks for.
    ASSERT_FALSE(command.parse({QStringLiteral("tarnwick-harvest"), QStringLiteral("status"),
                                QString::fromUtf8("m\u00fcnchen.com"), QStringLiteral("slow.com"),
                                QStringLiteral("--format"), QStringLiteral("txt"),
                                QStringLiteral("--unicode"), QStringLiteral("--force"),
                                QStringLiteral("--folder"), dir.filePath(QStringLiteral("data")),
                                QStringLiteral("--bootstrap"), bootstrapFor(site.port())}));
    EXPECT_EQ(command.execute(out, err), 0) << err.data().toStdString();
    const QList<QByteArray> lines = out.data().split('\n');
    // Two lines and the empty piece after the last line feed.
    ASSERT_EQ(lines.size(), 3) << out.data().toStdString();
    EXPECT_EQ(writtenBeforeSecond, lines.at(0) + '\n');
    const QList<QByteArray> fields = lines.at(0).split('\t');
    // The eight columns that the CSV header names, and a ninth that --unicode adds at the end. The
    // registrar keeps its blanks and its comma within one field, since the fields are parted by
    // tabs.
    ASSERT_EQ(fields.size(), 9) << lines.at(0).toStdString();
    EXPECT_EQ(fields.at(0), QByteArray("xn--mnchen-3ya.com"));
    EXPECT_EQ(fields.at(1), QByteArray("com"));
    EXPECT_EQ(fields.at(3), QByteArray("active"));
    EXPECT_EQ(fields.at(5), QByteArray("Big Name Registrar, Inc."));
    EXPECT_EQ(fields.at(8), QByteArray("m\xc3\xbcnchen.com"));
    EXPECT_TRUE(err.data().contains("status: 1 of 2 names\n")) << err.data().toStdString();
}

} // namespace

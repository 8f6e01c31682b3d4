// The window and tarnwick-harvest are two front ends on one engine: against
// the same site they send the same bytes and leave the same files.

#include "finder/FinderModel.h"
#include "finder/FinderWindow.h"
#include "headless/HeadlessCommand.h"
#include "headless/HeadlessRun.h"
#include "query/WordList.h"
#include "session/HarvestSession.h"
#include "settings/Settings.h"
#include "shell/PickList.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"

#include "SampleSite.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace
{

// Every file below a folder, by its path there, with its bytes; day
// databases by their records, since SQLite's pages may differ.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    const QDir root(folder);
    for (const QString &sub : {QStringLiteral("domain/txt"), QStringLiteral("domain/db")}) {
        const QDir dir(root.filePath(sub));
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            const QString path = dir.filePath(name);
            if (name.endsWith(QStringLiteral(".mdb"))) {
                files.insert(sub + QLatin1Char('/') + name,
                             readRecords(path).join(QLatin1Char('\n')).toLatin1());
            } else if (!name.endsWith(QStringLiteral("-wal")) &&
                       !name.endsWith(QStringLiteral("-shm"))) {
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                files.insert(sub + QLatin1Char('/') + name, file.readAll());
            }
        }
    }
    return files;
}

class WindowAndHeadlessTest : public WindowFixture
{
protected:
    // The window's start-up fetch, Initiate, "Do not display" (and text
    // output) ticked, and a Download from the site at port.
    std::unique_ptr<form1> downloadInWindow(quint16 port, bool textOutput)
    {
        auto window = makeWindow(port, true);
        EXPECT_TRUE(waitUntil([&] {
            return window->session().connection().received().contains(QStringLiteral("</html>"));
        }));
        child<QPushButton>(*window, "Cmd_Initiate")->click();
        child<QCheckBox>(*window, "Chk_NotDisp")->setChecked(true);
        child<QCheckBox>(*window, "Chk_OutPutDomain")->setChecked(textOutput);
        child<QPushButton>(*window, "CommSend2")->click();
        return window;
    }

    // tarnwick-harvest's surroundings for the same site.
    HeadlessEnvironment headlessEnvironment(quint16 port) const
    {
        HeadlessEnvironment environment;
        environment.templatePath = programFolder() + QStringLiteral("/DomainB");
        environment.endpoints.dateWindowHost = QStringLiteral("127.0.0.1");
        environment.endpoints.listingHost = QStringLiteral("127.0.0.1");
        environment.endpoints.port = port;
        environment.endpoints.keycode = QStringLiteral("TEST-KEY");
        environment.timings = timings;
        return environment;
    }
};

TEST_F(WindowAndHeadlessTest, SameRequestsAndSameFilesFromTheSameSite)
{
    // The site's whole window of one day, every character from A, with a
    // series that goes round for the character Q.
    const QDate day(2026, 12, 12);
    SampleSite pages(day, 1);
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    site.onRequest = [&pages](QTcpSocket *peer, const QByteArray &request) {
        if (requestPath(request).startsWith(QStringLiteral("/browse/pending-delete/total/Q/")))
            ScriptedServer::replyAndClose(
                peer, listingReply({QStringLiteral("q1.com")}, QStringLiteral("/q?again")));
        else if (requestPath(request) == QStringLiteral("/q?again"))
            ScriptedServer::replyAndClose(
                peer, listingReply({QStringLiteral("q2.com")}, QStringLiteral("/q?again")));
        else
            ScriptedServer::replyAndClose(peer, pages.replyFor(request));
    };

    // The window: start-up fetch, Initiate, "Do not display" and text output
    // ticked, Download.
    auto window = downloadInWindow(site.port(), true);
    ASSERT_EQ(prompts->texts(QStringLiteral("plain")),
              QStringList{QStringLiteral("Finshed. Thank you.")});
    window.reset();
    const QByteArrayList windowRequests = site.requests;
    site.requests.clear();

    // The headless harvester: no range given, so it asks the service too.
    QTemporaryDir headlessFolder;
    RunOptions options;
    options.folder = headlessFolder.path();
    options.text = true;
    HeadlessEnvironment environment = headlessEnvironment(site.port());
    QBuffer err;
    err.open(QIODevice::WriteOnly);
    HeadlessRun run(options, environment, err);
    EXPECT_EQ(run.exec(), 4) << err.data().toStdString(); // the Q series went round

    ASSERT_GT(windowRequests.size(), 36);
    EXPECT_EQ(site.requests, windowRequests);
    const QMap<QString, QByteArray> windowFiles = filesBelow(programFolder());
    EXPECT_EQ(windowFiles.size(), 37); // 36 text files and the day database
    EXPECT_EQ(filesBelow(headlessFolder.path()), windowFiles);
    EXPECT_EQ(prompts->texts(QStringLiteral("warning")).size(), 1);
    EXPECT_TRUE(err.data().contains("Q 2026-12-12: the next page /q?again was already read"));
}

// One watch list, one day of names, five ways to its hits: the window's
// Download, the Finder it opens on them, run --watch, watch over the day,
// and status --watch-hits. Each gives the same names, terms and hows.
TEST_F(WindowAndHeadlessTest, TheSameWatchListGivesTheSameHitsEverywhere)
{
    QString noWords;
    if (!WordList::get(&noWords))
        GTEST_SKIP() << noWords.toStdString();
    struct Case {
        const char *name;
        const char *term; // empty: no hit
        const char *how;
    };
    const Case cases[] = {
        {"paypal-login.com", "paypal", "combo"},
        {"paypa1.net", "paypal", "lookalike"},
        {"xn--pypal-4ve.com", "paypal", "homoglyph"},
        {"lonbard.com", "lombard", "keyboard"}, // under "lombard typo" as under "lombard"
        {"stride.org", "stripe", "replacement (word)"},
        {"junkiest-riper.com", "", ""},
        {"flowers.org", "", ""},
    };
    QStringList dayNames;
    QStringList expected; // "name term how"
    for (const Case &c : cases) {
        dayNames.append(QLatin1String(c.name));
        if (*c.term)
            expected.append(
                QStringLiteral("%1 %2 %3")
                    .arg(QLatin1String(c.name), QLatin1String(c.term), QLatin1String(c.how)));
    }
    const QStringList terms = {QStringLiteral("paypal"), QStringLiteral("lombard typo"),
                               QStringLiteral("stripe")};
    QString error;
    ASSERT_TRUE(Settings::save(programFolder() + QStringLiteral("/config/Tarnwick.conf"),
                               {{Settings::watchTerms, terms.join(QLatin1Char(','))}}, &error))
        << error.toStdString();
    QTemporaryDir work;
    const QString termsFile = work.filePath(QStringLiteral("terms.txt"));
    {
        ASSERT_TRUE(writeTestFile(termsFile, terms.join(QLatin1Char('\n')).toUtf8()));
    }
    // The day's names in series A; every other series is empty.
    const QDate day(2026, 12, 12);
    SampleSite pages(day, 1);
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    site.onRequest = [&](QTcpSocket *peer, const QByteArray &request) {
        const QString path = requestPath(request);
        if (path.startsWith(QStringLiteral("/browse/pending-delete/total/A/")))
            ScriptedServer::replyAndClose(peer, listingReply(dayNames, QString()));
        else if (path.startsWith(QStringLiteral("/browse/pending-delete/total/")))
            ScriptedServer::replyAndClose(peer, listingReply({}, QString()));
        else
            ScriptedServer::replyAndClose(peer, pages.replyFor(request));
    };

    // The window's Download, and the Finder it opens on the hits.
    auto window = downloadInWindow(site.port(), false);
    EXPECT_EQ(child<QAction>(*window, "m_watchHits")->text(),
              QStringLiteral("%1 watch-list hits").arg(expected.size()));
    child<QAction>(*window, "m_watchHits")->trigger();
    FinderWindow *finder = window->finder();
    ASSERT_NE(finder, nullptr);
    QSignalSpy shown(finder, &FinderWindow::resultsShown);
    ASSERT_TRUE(shown.wait(10000));
    QStringList inFinder;
    for (int row = 0; row < finder->model().rowCount(); ++row)
        inFinder.append(QStringLiteral("%1 %2 %3")
                            .arg(finder->model().nameAt(row),
                                 finder->model().index(row, FinderModel::Term).data().toString(),
                                 finder->model().index(row, FinderModel::How).data().toString()));
    EXPECT_EQ(inFinder, expected);
    const QString windowDay = programFolder() + QStringLiteral("/domain/db/D-2026-12-12.mdb");
    window.reset();

    // CSV lines of name,day,term,how,mark as "name term how".
    const auto hitsOf = [](const QByteArray &csv) {
        QStringList hits;
        for (const QByteArray &line : csv.split('\n').mid(1)) {
            const QList<QByteArray> fields = line.trimmed().split(',');
            if (fields.size() >= 5)
                hits.append(
                    QStringLiteral("%1 %2 %3%4")
                        .arg(QString::fromLatin1(fields.at(0)), QString::fromUtf8(fields.at(2)),
                             QString::fromLatin1(fields.at(3)),
                             fields.at(4).isEmpty() ? QString() : QStringLiteral(" (word)")));
        }
        return hits;
    };

    // run --watch, over the same site.
    QTemporaryDir headlessFolder;
    RunOptions options;
    options.folder = headlessFolder.path();
    options.firstDay = QStringLiteral("2026-12-12");
    options.lastDay = QStringLiteral("2026-12-12");
    options.watch = true;
    options.watchTerms = termsFile;
    HeadlessEnvironment environment = headlessEnvironment(site.port());
    environment.settingsFile = work.filePath(QStringLiteral("none.conf"));
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    QBuffer err;
    err.open(QIODevice::ReadWrite);
    {
        HeadlessRun run(options, environment, err);
        run.setOutput(out);
        EXPECT_EQ(run.exec(), 0) << err.data().toStdString();
    }
    EXPECT_EQ(hitsOf(out.data()), expected);

    // watch over the window's day database.
    const auto command = [&](const QStringList &arguments) {
        std::unique_ptr<HeadlessCommand> line = commandNamed(arguments.value(1), environment);
        EXPECT_FALSE(line->parse(arguments));
        out.buffer().clear();
        out.seek(0);
        return line->execute(out, err);
    };
    EXPECT_EQ(command({QStringLiteral("tarnwick-harvest"), QStringLiteral("watch"), windowDay,
                       QStringLiteral("--terms"), termsFile}),
              0);
    EXPECT_EQ(hitsOf(out.data()), expected);

    // status --watch-hits asks for exactly the hits (no server serves these
    // suffixes: each is told without a question on the wire).
    const QString bootstrap = work.filePath(QStringLiteral("dns.json"));
    {
        ASSERT_TRUE(writeTestFile(
            bootstrap, R"({"version": "1.0", "services": [[["zz"], ["http://127.0.0.1:1/"]]]})"));
    }
    EXPECT_EQ(
        command({QStringLiteral("tarnwick-harvest"), QStringLiteral("status"),
                 QStringLiteral("--folder"), headlessFolder.path(), QStringLiteral("--from"),
                 QStringLiteral("2026-12-12"), QStringLiteral("--to"), QStringLiteral("2026-12-12"),
                 QStringLiteral("--watch-hits"), QStringLiteral("--terms"), termsFile,
                 QStringLiteral("--bootstrap"), bootstrap}),
        0)
        << err.data().toStdString();
    QStringList asked;
    for (const QByteArray &line : out.data().split('\n').mid(1))
        if (!line.isEmpty())
            asked.append(QString::fromLatin1(line.split(',').at(0)));
    QStringList hitNames;
    for (const QString &hit : std::as_const(expected))
        hitNames.append(hit.section(QLatin1Char(' '), 0, 0));
    EXPECT_EQ(asked, hitNames);
}

} // namespace

// The window and tarnwick-harvest are two front ends on one engine: against
// the same site they send the same bytes and leave the same files.

#include "headless/HeadlessRun.h"
#include "session/HarvestSession.h"
#include "shell/PickList.h"
#include "support/WindowFixture.h"

#include "SampleSite.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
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
    auto window = makeWindow(site.port(), true);
    ASSERT_TRUE(waitUntil([&] {
        return window->session().connection().received().contains(QStringLiteral("</html>"));
    }));
    child<QPushButton>(*window, "Cmd_Initiate")->click();
    child<QCheckBox>(*window, "Chk_NotDisp")->setChecked(true);
    child<QCheckBox>(*window, "Chk_OutPutDomain")->setChecked(true);
    child<QPushButton>(*window, "CommSend2")->click();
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
    HeadlessEnvironment environment;
    environment.templatePath = programFolder() + QStringLiteral("/DomainB");
    environment.endpoints.dateWindowHost = QStringLiteral("127.0.0.1");
    environment.endpoints.listingHost = QStringLiteral("127.0.0.1");
    environment.endpoints.port = site.port();
    environment.endpoints.keycode = QStringLiteral("TEST-KEY");
    environment.timings = timings;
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

} // namespace

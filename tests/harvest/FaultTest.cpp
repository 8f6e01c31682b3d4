// Hostile peers and failing disks during real harvests: nothing may crash,
// hang beyond the program's own waits, or lose what was stored.

#include "harvest/HarvestRun.h"
#include "session/HarvestSession.h"
#include "shell/PickList.h"
#include "support/WindowFixture.h"

#include "SampleSite.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{

// The sample sites, the selected expiry day, the expected records and the database file name all
// use this one date, so the three constants must change together.
const QDate kDay(2026, 12, 12);
const QString kDayText = QStringLiteral("2026-12-12");
const QString kDbName = QStringLiteral("D-2026-12-12.mdb");

QStringList expectedRecords(const QString &characters)
{
    return sampleRecords(characters, kDayText);
}

// What a test does to one listing exchange instead of answering it; gives
// false to let the site answer normally.
using Fault = std::function<bool(int listingRequest, QTcpSocket *peer, const QByteArray &reply)>;

// The sample site's pages behind a server whose misbehaviour each test scripts.
class FaultySite
{
public:
    // The handler captures this, so the object must stay where it was built; the tests keep it as
    // a local that outlives the click.
    FaultySite() : m_pages(kDay, 1)
    {
        server.onRequest = [this](QTcpSocket *peer, const QByteArray &request) {
            // The genuine reply is worked out before the fault runs, so a fault can cut it short,
            // slow it down or ignore it.
            const QByteArray reply = m_pages.replyFor(request);
            // Numbers start at 0 and count repeats too. A fault that acts on number 1 therefore
            // hits the second request, and the repeat of that request arrives as number 2 and is
            // answered normally.
            const int index = listingRequests++;
            if (!(fault && fault(index, peer, reply)))
                ScriptedServer::replyAndClose(peer, reply);
        };
    }

    ScriptedServer server;
    // Left empty, every request gets its normal reply. A fault that returns true has taken over
    // the peer, and nothing more is sent for that request here.
    Fault fault;
    int listingRequests = 0;

private:
    SampleSite m_pages;
};

// The rows and the integrity result come from one reading of the file, so a test can show both
// that the database is sound and that it holds the right records.
struct Opened {
    QStringList rows;
    QString integrity;
};

Opened openAndCount(const QString &path)
{
    Opened result;
    result.rows = readRecords(path, &result.integrity);
    return result;
}

class FaultTest : public WindowFixture
{
protected:
    std::unique_ptr<form1> windowFor(quint16 port, const QString &startCharacter)
    {
        return windowForDay(port, kDayText, startCharacter);
    }
};

TEST_F(FaultTest, MisbehavingListingSiteLosesNoPageAndStoresNoneTwice)
{
    // A null fault leaves the misbehaviour to closeOnFirstAccept. The polls value goes into
    // timings.pagePolls before the window is built.
    struct Case {
        const char *what;
        Fault fault;
        bool closeOnFirstAccept;
        int polls;
    };
    const Case cases[] = {
        {"closes right after accepting", nullptr, true, 6},
        {"resets in the middle of a page",
         [](int i, QTcpSocket *peer, const QByteArray &reply) {
             if (i != 1)
                 return false;
             // Half the page is flushed out first and the abort follows 5 ms later, because
             // abort() drops whatever is still unsent. Having peer as the timer's context cancels
             // the abort if the socket is destroyed earlier.
             peer->write(reply.left(reply.size() / 2));
             peer->flush();
             QTimer::singleShot(5, peer, [peer] { peer->abort(); });
             return true;
         },
         false, 6},
        {"sends a page a few bytes at a time",
         [](int i, QTcpSocket *peer, const QByteArray &reply) {
             if (i != 1)
                 return false;
             // The timer is a child of the socket and dies with it. The offset sits in a shared
             // pointer because the lambda has to keep it from tick to tick after this function has
             // returned.
             auto *trickle = new QTimer(peer);
             auto sent = std::make_shared<qsizetype>(0);
             QObject::connect(trickle, &QTimer::timeout, peer, [peer, reply, sent, trickle] {
                 // mid() shortens the last piece by itself. With a reply of 1000 bytes, tick 42
                 // starts at offset 984 and sends 16 bytes; the offset then becomes 1008, which is
                 // past the end, so the timer stops and the connection closes.
                 peer->write(reply.mid(*sent, 24));
                 *sent += 24;
                 if (*sent >= reply.size()) {
                     trickle->stop();
                     peer->disconnectFromHost();
                 }
             });
             trickle->start(1);
             return true;
         },
         false, 120},
        {"never sends the page end",
         [](int i, QTcpSocket *peer, const QByteArray &reply) {
             if (i != 1)
                 return false;
             QByteArray cut = reply;
             cut.replace("</HTML>", "");
             // The connection is left open after the write, so the client gets no close to tell it
             // that the reply is over.
             peer->write(cut);
             return true;
         },
         false, 6},
        {"sends 50 MB of junk",
         [](int i, QTcpSocket *peer, const QByteArray &) {
             if (i != 1)
                 return false;
             QByteArray junk(50 * 1024 * 1024, 'J');
             for (qsizetype k = 0; k < junk.size(); k += 4093)
                 junk[k] = static_cast<char>(k % 251);
             // The replacement has the same length as the text it replaces, so the junk stays at
             // 50 MB whether or not anything matched.
             junk.replace("</html>", "</htm!>");
             ScriptedServer::replyAndClose(peer, junk);
             return true;
         },
         false, 6},
        {"sends a reply past the bound, with a page of other names at its end",
         [](int i, QTcpSocket *peer, const QByteArray &) {
             if (i != 1)
                 return false;
             // Nothing of an oversized reply may be scanned: were it kept,
             // bogus.com would be stored.
             QByteArray reply(kReplyLimitChars + 6 * 1024 * 1024, 'J');
             reply += listingReply({QStringLiteral("bogus.com")}, QString());
             ScriptedServer::replyAndClose(peer, reply);
             return true;
         },
         false, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own site, so request numbers start again at 0, and the prompts and
        // the day database are cleared below. Without that, records left by one case could hide a
        // loss in the next.
        FaultySite site;
        ASSERT_TRUE(site.server.listen());
        site.fault = c.fault;
        if (c.closeOnFirstAccept)
            site.server.onAccept = [&site](QTcpSocket *peer) {
                // Only the first connection is dropped; later ones are served, so the run can
                // recover.
                if (site.server.accepted == 1)
                    peer->abort();
            };
        timings.pagePolls = c.polls;
        prompts->shown.clear();
        QFile::remove(dbPath(kDbName));
        auto window = windowFor(site.server.port(), QStringLiteral("8"));
        // The click returns only once the run has ended, which is why the prompts can be checked
        // straight after it.
        child<QPushButton>(*window, "CommSend2")->click();
        EXPECT_EQ(prompts->texts(QStringLiteral("plain")),
                  QStringList{QStringLiteral("Finshed. Thank you.")});
        // The window is destroyed before the records are read, so they come from the file after
        // the run has let go of it.
        window.reset();
        // A run started at 8 goes on to 9 and ends there. Comparing the whole list catches a lost
        // page, a page stored twice and a wrong order alike.
        EXPECT_EQ(storedRecords(kDbName), expectedRecords(QStringLiteral("89")));
    }
}

TEST_F(FaultTest, BytesAbove127AndNulsAreStoredAndWrittenAsReceived)
{
    ScriptedServer server;
    ASSERT_TRUE(server.listen());
    // The length 12 has to be given: without it the array would end at the NUL and hold just the
    // three bytes of "nul".
    const QByteArray names[] = {QByteArray("CaF\xC9.com"), QByteArray("nul\0byte.com", 12),
                                QByteArray("\xFF\x80\x01.net")};
    QByteArray page("HTTP/1.1 200 OK\r\n\r\n<html>\x00\xFE");
    for (const QByteArray &name : names)
        page += "<a href='/pool.php?domain=" + name + "&phpsessid=1'>x</a>\n";
    // The nine bytes are two NULs and the seven characters of the closing tag; the explicit length
    // keeps the NULs from ending the array at once.
    page += QByteArray("\x00\x00</html>", 9);
    server.onRequest = [page](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(peer, page);
    };
    auto window = windowFor(server.port(), QStringLiteral("9"));
    child<QCheckBox>(*window, "Chk_OutPutDomain")->setChecked(true);
    child<QPushButton>(*window, "CommSend2")->click();
    window.reset();
    // Only ASCII letters are lower-cased; every other byte stays as it came,
    // in the record and, one byte per character, in the text file.
    const QByteArray lowered[] = {QByteArray("caf\xC9.com"), QByteArray("nul\0byte.com", 12),
                                  QByteArray("\xFF\x80\x01.net")};
    QStringList expected;
    QByteArray expectedText;
    for (const QByteArray &name : lowered) {
        // Latin-1 maps each byte to the character with the same code, so byte FF is expected as
        // U+00FF in the record.
        expected.append(QString::fromLatin1(name) + QLatin1Char('|') + kDayText);
        expectedText += name + "    " + kDayText.toLatin1() + "\r\n";
    }
    // One empty line follows the last name in the text file.
    expectedText += "\r\n";
    EXPECT_EQ(storedRecords(kDbName), expected);
    QFile text(txtPath(QStringLiteral("9-") + kDayText + QStringLiteral(".txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), expectedText);
}

TEST_F(FaultTest, SiteThatGoesAwayAndComesBackIsResumedAtTheSamePage)
{
    FaultySite site;
    ASSERT_TRUE(site.server.listen());
    // The port is noted while the server is listening, because the same number is needed to bring
    // it back after the close.
    const quint16 port = site.server.port();
    site.fault = [&site, port](int i, QTcpSocket *, const QByteArray &) {
        // Number 2 is the third request. It gets no reply, so the next one to arrive, number 3,
        // has to be its repeat.
        if (i != 2)
            return false;
        // Closing the server stops new connections but leaves accepted ones open, so those are
        // aborted one by one. The QPointer check skips sockets that have already been deleted.
        site.server.close();
        for (const QPointer<QTcpSocket> &socket : site.server.sockets)
            if (socket)
                socket->abort();
        // The site stays away for a second. Using the server as context drops the timer if the
        // test ends first.
        QTimer::singleShot(1000, &site.server, [&site, port] { site.server.listen(port); });
        return true;
    };
    auto window = windowFor(port, QStringLiteral("8"));
    child<QPushButton>(*window, "CommSend2")->click();
    EXPECT_EQ(prompts->texts(QStringLiteral("plain")),
              QStringList{QStringLiteral("Finshed. Thank you.")});
    // The request that went unanswered was sent again once the site was back.
    ASSERT_GE(site.server.requests.size(), 4);
    // Equal requests show that the run took up the same page again, neither skipping it nor
    // starting over from the first.
    EXPECT_EQ(site.server.requests.at(2), site.server.requests.at(3));
    window.reset();
    EXPECT_EQ(storedRecords(kDbName), expectedRecords(QStringLiteral("89")));
}

// Runs in a child process: holds the write lock of a database until killed.
TEST(FaultChild, HoldsTheWriteLock)
{
    const QString path = qEnvironmentVariable("TARNWICK_LOCK_DB");
    // In an ordinary run of the whole suite the variable is unset and this test skips itself.
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of the locked-database test";
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery lock(db);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, where a plain BEGIN would wait for the
    // first write. The message below is therefore printed only when the lock is really held.
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
    std::printf("LOCKED\n");
    // Standard output to a pipe is buffered in blocks; without the flush the parent would wait for
    // the word until its time ran out. The sleep after it limits how long a forgotten child can
    // hold the lock.
    std::fflush(stdout);
    ::sleep(60);
}

TEST_F(FaultTest, DatabaseLockedByAnotherProcessEndsTheRunAndKeepsTheRecords)
{
    SampleSite site(kDay, 1);
    ASSERT_TRUE(site.listen());
    auto window = windowFor(site.port(), QStringLiteral("8"));
    QProcess locker;
    // The lock is taken when 9 is first asked for. By then the records of 8 are stored, and those
    // are the ones expected at the end.
    duringFirstRequest(*window, QStringLiteral("/total/9/"), [&] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWICK_LOCK_DB"), dbPath(kDbName));
        locker.setProcessEnvironment(env);
        locker.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=FaultChild.HoldsTheWriteLock")});
        // The child's test banner comes first: wait for the lock itself.
        QByteArray said;
        // Output may arrive in pieces, so it is gathered until the word is complete. The loop also
        // ends if the child exits or stays silent for 10 seconds, and the assertion then shows
        // what it did say.
        while (!said.contains("LOCKED") && locker.waitForReadyRead(10000))
            said += locker.readAllStandardOutput();
        ASSERT_TRUE(said.contains("LOCKED")) << said.toStdString();
    });
    child<QPushButton>(*window, "CommSend2")->click();
    // The child must be gone before the database is read below, as its end releases the lock. It
    // wrote nothing in its transaction, so nothing of it remains in the file.
    locker.kill();
    locker.waitForFinished();

    const QStringList critical = prompts->texts(QStringLiteral("critical"));
    ASSERT_EQ(critical.size(), 1);
    EXPECT_TRUE(critical.at(0).contains(kDbName)) << critical.at(0).toStdString();
    EXPECT_EQ(child<QLabel>(*window, "Lbl_State")->text(), QStringLiteral("Stop"));
    // A run that ended on an error must not also show the closing message of a finished one.
    EXPECT_TRUE(prompts->texts(QStringLiteral("plain")).isEmpty());
    window.reset();
    const Opened opened = openAndCount(dbPath(kDbName));
    EXPECT_EQ(opened.integrity, QStringLiteral("ok"));
    EXPECT_EQ(opened.rows, expectedRecords(QStringLiteral("8")));
}

TEST_F(FaultTest, ReadOnlyDatabaseOrTextFolderIsReportedAndKeepsTheRecords)
{
    SampleSite site(kDay, 1);
    ASSERT_TRUE(site.listen());
    {
        // A day database from an earlier run that can no longer be written.
        {
            // The inner block destroys this window before the file is read and made read-only. Its
            // closing message is cleared below, so that the later check for no plain prompt
            // concerns the second run alone.
            auto earlier = windowFor(site.port(), QStringLiteral("9"));
            child<QPushButton>(*earlier, "CommSend2")->click();
        }
        const QStringList before = storedRecords(kDbName);
        ASSERT_EQ(before, expectedRecords(QStringLiteral("9")));
        ASSERT_TRUE(setUnwritable(dbPath(kDbName), true));
        prompts->shown.clear();
        auto window = windowFor(site.port(), QStringLiteral("9"));
        child<QPushButton>(*window, "CommSend2")->click();
        window.reset();
        // Write access comes back before any assertion can leave the test, so the file can be
        // opened and removed afterwards.
        setUnwritable(dbPath(kDbName), false);
        const QStringList critical = prompts->texts(QStringLiteral("critical"));
        ASSERT_EQ(critical.size(), 1);
        EXPECT_TRUE(critical.at(0).contains(kDbName)) << critical.at(0).toStdString();
        EXPECT_TRUE(prompts->texts(QStringLiteral("plain")).isEmpty());
        const Opened opened = openAndCount(dbPath(kDbName));
        EXPECT_EQ(opened.integrity, QStringLiteral("ok"));
        EXPECT_EQ(opened.rows, before);
        // The next part expects just the first page of 9, so it has to start without the records
        // stored here.
        QFile::remove(dbPath(kDbName));
    }
    {
        const QString txtFolder = programFolder() + QStringLiteral("/domain/txt");
        ASSERT_TRUE(setUnwritable(txtFolder, true));
        prompts->shown.clear();
        auto window = windowFor(site.port(), QStringLiteral("9"));
        child<QCheckBox>(*window, "Chk_OutPutDomain")->setChecked(true);
        child<QPushButton>(*window, "CommSend2")->click();
        EXPECT_EQ(child<QLabel>(*window, "Lbl_State")->text(), QStringLiteral("Stop"));
        window.reset();
        setUnwritable(txtFolder, false);
        const QStringList critical = prompts->texts(QStringLiteral("critical"));
        ASSERT_EQ(critical.size(), 1);
        EXPECT_TRUE(critical.at(0).contains(QStringLiteral("9-2026-12-12.txt")))
            << critical.at(0).toStdString();
        // The first page's records were stored before its text failed.
        const QStringList firstPage = [] {
            QStringList rows;
            for (const QString &name : SampleSite::namesOnPage(QLatin1Char('9'), kDayText, 1))
                rows.append(name + QLatin1Char('|') + kDayText);
            return rows;
        }();
        // A single page is expected: its records went into the database, then the text file failed
        // and the run stopped before another page was stored.
        EXPECT_EQ(openAndCount(dbPath(kDbName)).rows, firstPage);
    }
}

TEST_F(FaultTest, FullDiskEndsTheRunWithAnIntactDatabase)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    const QString mount = mountPoint.path();
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=512k"), QStringLiteral("tmpfs"), mount}) != 0)
        GTEST_SKIP() << "this machine cannot mount a tmpfs";
    // Declared after mountPoint, so it is destroyed first and the file system is detached before
    // the temporary folder is removed. This also holds when an assertion leaves the test early.
    // The -l option detaches it even if a file there is still open.
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path}); }
    } unmount{mount};

    // The mounted file system starts empty, so the folders and the template database that a window
    // works with have to be put there first.
    QDir(mount).mkpath(QStringLiteral("domain/db"));
    QDir(mount).mkpath(QStringLiteral("domain/txt"));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(TARNWICK_TEMPLATE_DB), mount + QStringLiteral("/DomainB")));

    SampleSite site(kDay, 1);
    ASSERT_TRUE(site.listen());
    {
        // This window is set up by hand because its program folder is the small mount and not the
        // fixture's own folder.
        const WindowEnvironment mounted =
            testEnvironment(mount, site.port(), timings, prompts, shell);
        form1 onMount(mounted);
        child<QTimer>(onMount, "Timer1")->stop();
        child<PickList>(onMount, "Combo_ExpDate1")->addItem(kDayText);
        child<PickList>(onMount, "Combo_ExpDate2")->addItem(kDayText);
        child<PickList>(onMount, "Combo_Char")->setText(QStringLiteral("7"));
        child<QCheckBox>(onMount, "Chk_OutPutDomain")->setChecked(true);
        // The disk fills up when 8 is first requested, after the records of 7 have been stored.
        duringFirstRequest(onMount, QStringLiteral("/total/8/"), [&] {
            QFile filler(mount + QStringLiteral("/filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            // The flush pushes each block out of QFile's buffer, so a full disk shows up here as a
            // failure. The size of 512 KB allows at most 128 blocks of 4096 bytes, so the loop
            // soon ends.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        });
        child<QPushButton>(onMount, "CommSend2")->click();
        EXPECT_EQ(child<QLabel>(onMount, "Lbl_State")->text(), QStringLiteral("Stop"));
    }
    const QStringList critical = prompts->texts(QStringLiteral("critical"));
    ASSERT_EQ(critical.size(), 1);
    // Either the database or the text file may be the first to find no room, so a message naming
    // either one is accepted.
    EXPECT_TRUE(critical.at(0).contains(kDbName) || critical.at(0).contains(QStringLiteral(".txt")))
        << critical.at(0).toStdString();
    // Room is freed before the database is opened again, so that reading it does not meet the full
    // disk.
    QFile::remove(mount + QStringLiteral("/filler"));
    const Opened opened = openAndCount(mount + QStringLiteral("/domain/db/") + kDbName);
    EXPECT_EQ(opened.integrity, QStringLiteral("ok"));
    const QStringList all = expectedRecords(QStringLiteral("789"));
    const QStringList before = expectedRecords(QStringLiteral("7"));
    ASSERT_GE(opened.rows.size(), before.size());
    // How much was stored after 7 depends on what still fitted. Whatever is there must be an
    // unbroken start of the full list; a gap, a repeat or a surplus row makes the comparison fail.
    EXPECT_EQ(opened.rows, all.mid(0, opened.rows.size()));
}

// Runs in a child process: a harvest that reports its record count as it goes.
TEST(FaultChild, HarvestsUntilKilled)
{
    const QString folder = qEnvironmentVariable("TARNWICK_KILL_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of the kill test";
    SampleSite site(kDay, 1);
    ASSERT_TRUE(site.listen());
    const WindowEnvironment env =
        testEnvironment(folder, site.port(), Timings{300, 5, 6}, std::make_shared<TestPrompts>(),
                        std::make_shared<RecordingShell>());
    form1 window(env);
    child<QTimer>(window, "Timer1")->stop();
    child<PickList>(window, "Combo_ExpDate1")->addItem(kDayText);
    child<PickList>(window, "Combo_ExpDate2")->addItem(kDayText);
    child<PickList>(window, "Combo_Char")->setText(QStringLiteral("a"));
    // The count is read from the day database each time the signal fires, so a printed number
    // covers records already stored. It is flushed at once because a killed process loses what is
    // still in its buffer.
    QObject::connect(&window.session().connection(), &Connection::requestShown, [&window] {
        std::printf("STORED %lld\n", window.session().harvest().dayDatabase().recordCount());
        std::fflush(stdout);
    });
    child<QPushButton>(window, "CommSend2")->click();
}

TEST_F(FaultTest, KilledProcessLeavesEveryStoredRecordIntact)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child works in this fixture's folder, so the database it leaves behind can be found
    // through dbPath() after the kill.
    env.insert(QStringLiteral("TARNWICK_KILL_FOLDER"), programFolder());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=FaultChild.HarvestsUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());
    qint64 reported = 0;
    QByteArray pending;
    // Waiting for 40 records makes sure that the kill lands on a run that has stored something.
    // The loop gives up when the child exits or prints nothing for 10 seconds.
    while (reported < 40 && child.waitForReadyRead(10000)) {
        pending += child.readAllStandardOutput();
        qsizetype end;
        // Only complete lines are taken; a part such as "STORED 4" stays in pending until its line
        // end arrives, or 41 could be read as 4.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            // The prefix is seven characters long, so "STORED 41" leaves "41". Other lines, such
            // as the test banner, are passed over.
            if (line.startsWith("STORED "))
                reported = qMax(reported, line.mid(7).toLongLong());
        }
    }
    ASSERT_GE(reported, 40);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished();
    // This tells a process ended by the signal from one that had already finished its harvest by
    // itself.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const Opened opened = openAndCount(dbPath(kDbName));
    EXPECT_EQ(opened.integrity, QStringLiteral("ok"));
    // The child may have stored more between its last line read here and the kill, so the file can
    // hold more than was reported but never less.
    EXPECT_GE(opened.rows.size(), reported);
    // The run starts at a and goes through the letters before the digits. The stored rows must
    // match the start of that sequence, however far the child got.
    const QStringList all = expectedRecords(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"));
    EXPECT_EQ(opened.rows, all.mid(0, opened.rows.size()));
}

} // namespace

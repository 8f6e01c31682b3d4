// tarnwick-harvest run: its runs in the process and as a real process (exit
// statuses, signals, the folder lock, resuming, the watch list and the
// status check at its end).

#include "HeadlessFixture.h"
#include "support/LocalRun.h"
#include "support/TestFiles.h"

namespace
{

// Three runs share one folder and one site: plain progress lines, then a terminal's rewritten
// line, then --quiet. Each starts without the previous run's files for its series, because a run
// without yes stops with status 1 when its day database or text file is already there.
TEST_F(HeadlessRunTest, HarvestsTheRangeAndReportsEachPage)
{
    SampleSite site(kDay, 1);
    ASSERT_TRUE(site.listen());
    // The series go A to Z and then 0 to 9, so 8 is number 26 + 9 = 35 and 9 is number 36.
    // Starting at 8 therefore harvests just the two last series, which keeps the expected page
    // lines few.
    RunOptions options = oneDay(QStringLiteral("8"));
    options.text = true;
    EXPECT_EQ(runHeadless(options, site.port()), 0);
    EXPECT_EQ(storedRecords(QStringLiteral("D-2026-12-12.mdb")),
              sampleRecords(QStringLiteral("89"), kDayText));
    EXPECT_TRUE(QFile::exists(txtPath(QStringLiteral("8-2026-12-12.txt"))));
    const QStringList lines = errText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int pages = SampleSite::pageCount(QLatin1Char('8'), kDayText) +
                      SampleSite::pageCount(QLatin1Char('9'), kDayText);
    // Besides the page lines there are the opening line, the closing message and the summary. With
    // 5 pages that makes 8 lines: the opening at index 0, pages at 1 to 5, the message at 6 and
    // the summary at 7. The check is an ASSERT because the at() calls below must not go past the
    // end.
    ASSERT_EQ(lines.size(), pages + 3) << errText().toStdString();
    // One line says what the run does, then one a page: the character's
    // place among the 36, and once a series is done, the time left.
    EXPECT_EQ(lines.first(),
              QStringLiteral("tarnwick-harvest: run: 2026-12-12 to 2026-12-12 from character 8, "
                             "listing site 127.0.0.1:%1, folder %2")
                  .arg(site.port())
                  .arg(programFolder()));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("2026-12-12 8 (35 of 36) page 1: ")))
        << lines.at(1).toStdString();
    EXPECT_FALSE(lines.at(1).contains(QStringLiteral("left")));
    const QString last = lines.at(pages);
    EXPECT_TRUE(last.startsWith(QStringLiteral("2026-12-12 9 (36 of 36) page ")))
        << last.toStdString();
    // The count in a page line runs on through the whole run. On the last page of series 9 it is
    // therefore the sum of series 8 and 9, not the names of that page.
    EXPECT_TRUE(last.contains(QStringLiteral(": %1 names, 00:00:")
                                  .arg(sampleRecords(QStringLiteral("89"), kDayText).size())))
        << last.toStdString();
    EXPECT_TRUE(last.contains(QStringLiteral(", about 00:00:")) &&
                last.endsWith(QStringLiteral(" left")))
        << last.toStdString();
    EXPECT_EQ(lines.at(pages + 1), QStringLiteral("Finshed. Thank you."));
    // QString::arg fills every place that carries the lowest number left, so the first call puts
    // the same count into both the run's total and the day's total, and the second call fills in
    // the pages.
    EXPECT_TRUE(lines.last().startsWith(
        QStringLiteral("tarnwick-harvest: summary: %1 names (2026-12-12: %1), %2 pages, 0 series "
                       "cut short, 00:00:")
            .arg(sampleRecords(QStringLiteral("89"), kDayText).size())
            .arg(pages)))
        << lines.last().toStdString();

    // On a terminal, one line rewritten in place; --quiet, none at all. The
    // summary line ends every run.
    QFile::remove(dbPath(QStringLiteral("D-2026-12-12.mdb")));
    // The first run wrote text files, so the one of series 9 has to go along with the day
    // database. The one of series 8 can stay, since this run starts at 9 and never comes to it.
    QFile::remove(txtPath(QStringLiteral("9-2026-12-12.txt")));
    EXPECT_EQ(runHeadless(oneDay(QStringLiteral("9")), site.port(), true), 0);
    // The line feed ends the opening line; the carriage return after it is how the progress line
    // takes the cursor back to the start of the line before it is written.
    EXPECT_TRUE(errText().contains(QStringLiteral("\n\r2026-12-12 9 (36 of 36) page 1: ")));
    // The opening line, the progress line's end, the message, the summary.
    EXPECT_EQ(errText().count(QLatin1Char('\n')), 4);
    // This is the terminal sequence that erases from the cursor to the end of the line. Without it
    // a shorter progress text would leave the tail of a longer one standing.
    EXPECT_TRUE(errText().contains(QStringLiteral("\033[K")));
    // Only the day database is in the way now, as the run before did not ask for a text file.
    QFile::remove(dbPath(QStringLiteral("D-2026-12-12.mdb")));
    RunOptions quiet = oneDay(QStringLiteral("9"));
    quiet.quiet = true;
    EXPECT_EQ(runHeadless(quiet, site.port()), 0);
    // Quiet drops the opening line and the page lines alike, so standard error begins with the
    // closing message. The two line feeds counted below are those of the message and the summary.
    EXPECT_TRUE(errText().startsWith(QStringLiteral("Finshed. Thank you.\ntarnwick-harvest: "
                                                    "summary: ")));
    EXPECT_EQ(errText().count(QLatin1Char('\n')), 2);
}

// Leaving out both days makes the run ask the date-window service which days to harvest. The
// range, the service's message and its refusal are all checked from what the run then does.
TEST_F(HeadlessRunTest, AsksTheDateWindowServiceWithoutARange)
{
    SampleSite site(kDay, 1);
    ASSERT_TRUE(site.listen());
    RunOptions options;
    options.startCharacter = QStringLiteral("9");
    options.quiet = true;
    EXPECT_EQ(runHeadless(options, site.port()), 0);
    const QStringList requests = site.requestLines();
    ASSERT_FALSE(requests.isEmpty());
    // The request line is compared whole, so its path, the keycode, the version and the order of
    // the parameters are all fixed here. The count after it shows that the service is asked once
    // in a run, not once for each series or page.
    EXPECT_EQ(requests.first(),
              QStringLiteral("GET /domain/order/?keycode=TEST-KEY&version=1.63 HTTP/1.1"));
    EXPECT_EQ(requests.count(requests.first()), 1);
    EXPECT_EQ(storedRecords(QStringLiteral("D-2026-12-12.mdb")),
              sampleRecords(QStringLiteral("9"), kDayText));
    // The service's message is printed in lower case and comes before anything else, and it is
    // printed although the run is quiet.
    EXPECT_TRUE(errText().startsWith(site.message().toLower()));

    // A service that says no: its message on standard error, status 1.
    ScriptedServer refusing;
    ASSERT_TRUE(refusing.listen());
    // The dates in this reply are a usable range, so only the NO can be what stops the run.
    refusing.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(
            peer, dateWindowReply(QStringLiteral("2026-12-12"), QStringLiteral("2026-12-12"),
                                  QStringLiteral("NO"), QStringLiteral("Please Update")));
    };
    // Status 1 alone would prove little: the day database of the run above is still in the folder,
    // and an existing file also ends a run with 1. The message and the single request show that it
    // was the service's answer that ended this one.
    EXPECT_EQ(runHeadless(options, refusing.port()), 1);
    EXPECT_TRUE(errText().contains(QStringLiteral("please update"))) << errText().toStdString();
    EXPECT_EQ(refusing.requests.size(), 1);
}

// Each case is a run that cannot cover its range, told apart by exit status: 1 for a range that is
// refused, 4 for a series that was cut short. The message is checked too, because several causes
// share status 1.
TEST_F(HeadlessRunTest, ExitStatusSaysWhetherTheWholeRangeWasHarvested)
{
    struct Case {
        const char *what;
        RunOptions options;
        int status;
        const char *message;
    };
    RunOptions reversed = oneDay(QStringLiteral("9"));
    reversed.lastDay = QStringLiteral("2026-12-11");
    RunOptions tooLong = oneDay(QStringLiteral("9"));
    // From 12 December there are 19 days to the end of the month, 212 more to the end of July and
    // 24 in August, 255 in all. Counting both end days the range covers 256, one more than a run
    // takes, so this is the smallest range that is refused.
    tooLong.lastDay = QStringLiteral("2027-08-24"); // 255 days
    const Case cases[] = {
        {"reversed range", reversed, 1, "The range 2026-12-12 to 2026-12-11 cannot be harvested"},
        {"255 days", tooLong, 1, "a run covers at most 255 days"},
        {"a series that goes round", oneDay(QStringLiteral("9")), 4,
         "the next page /loop was already read"},
    };
    ScriptedServer looping;
    ASSERT_TRUE(looping.listen());
    // Every request gets this same page. The first page leads to /loop, and the page at /loop
    // names /loop again, which the run must notice as already read; otherwise it would go on
    // asking for ever.
    looping.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(
            peer, listingReply({QStringLiteral("n.com")}, QStringLiteral("/loop")));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runHeadless(c.options, looping.port()), c.status);
        EXPECT_TRUE(errText().contains(QLatin1String(c.message))) << errText().toStdString();
    }
}

// The first run makes the day database; the text file is then written by hand, with content no
// harvest would write, so that a later look at it shows whether a run has touched it.
TEST_F(HeadlessRunTest, FilesTheWindowWouldAskAboutNeedYes)
{
    SampleSite site(kDay, 1);
    ASSERT_TRUE(site.listen());
    ASSERT_EQ(runHeadless(oneDay(QStringLiteral("9")), site.port()), 0);
    QFile text(txtPath(QStringLiteral("9-2026-12-12.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("kept");
    text.close();
    const QStringList before = storedRecords(QStringLiteral("D-2026-12-12.mdb"));
    const int requestsBefore = static_cast<int>(site.requestLines().size());

    // Without --yes: both files named, nothing changed, nothing asked for.
    EXPECT_EQ(runHeadless(oneDay(QStringLiteral("9")), site.port()), 1);
    EXPECT_TRUE(errText().contains(QStringLiteral("D-2026-12-12.mdb already exists")));
    EXPECT_TRUE(errText().contains(QStringLiteral("9-2026-12-12.txt already exists")));
    // An equal count means that the refusal came before any traffic, the date-window service
    // included.
    EXPECT_EQ(site.requestLines().size(), requestsBefore);
    EXPECT_EQ(storedRecords(QStringLiteral("D-2026-12-12.mdb")), before);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), QByteArray("kept"));
    text.close();

    // With --yes: added to the day database, which keeps each name once,
    // and the text file made anew with every name of the series.
    RunOptions yes = oneDay(QStringLiteral("9"));
    yes.yes = true;
    yes.text = true;
    EXPECT_EQ(runHeadless(yes, site.port()), 0);
    // The second run reads the same pages again, yet the records are the same in number and order.
    // Names that are already in the day database are not added a second time.
    EXPECT_EQ(storedRecords(QStringLiteral("D-2026-12-12.mdb")), before);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray lines = text.readAll();
    EXPECT_FALSE(lines.startsWith("kept"));
    QStringList listed;
    for (const QByteArray &line : lines.split('\n')) {
        // A name line is the name, four blanks and the day, as in "one.com    2026-12-12". The
        // empty lines between pages hold no four blanks and are passed over, and cutting at the
        // blanks leaves "one.com".
        if (line.contains("    "))
            listed.append(QString::fromLatin1(line.left(line.indexOf("    "))));
    }
    QStringList names;
    // A stored record reads "name|day", so the first section is the name alone.
    for (const QString &record : before)
        names.append(record.section(QLatin1Char('|'), 0, 0));
    // None of these names was new to the day database, but the text file lists them all. Comparing
    // the lists also fixes their order and that no name is repeated.
    EXPECT_EQ(listed, names);
}

// The test holds the lock itself, so the holder that the message names is this test program. Only
// the beginning of that name is compared.
TEST_F(HeadlessRunTest, SecondHarvestOnTheSameFolderIsRefused)
{
    QLockFile held(programFolder() + QLatin1Char('/') + QLatin1String(FolderLock::kFileName));
    // A timeout of 0 makes one attempt without waiting; if the lock cannot be had here, the rest
    // of the test would prove nothing.
    ASSERT_TRUE(held.tryLock(0));
    // No server is needed, as the lock is to stop the run first. Status 1 also tells this apart
    // from the 3 with which a run gives up on a site it cannot reach.
    EXPECT_EQ(runHeadless(oneDay(QStringLiteral("9")), ScriptedServer::refusingPort()), 1);
    EXPECT_TRUE(errText().contains(QStringLiteral("Another harvest (tarnwick_headle")))
        << errText().toStdString();
    EXPECT_TRUE(errText().contains(QDir::toNativeSeparators(programFolder())));
    held.unlock();
}

// Status 2 is kept for settings that cannot be used. A single server stands in for both the
// listing site and the date-window service, so its count of accepted connections shows whether the
// run reached out to either.
TEST_F(HeadlessRunTest, BadSettingsEndTheRunBeforeAnythingIsSent)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    const QString file = programFolder() + QStringLiteral("/bad.conf");
    struct Case {
        QByteArray text;
        const char *message;
    };
    // Each text holds one bad value, and the message must name the key as section and key,
    // followed by the reason. The same file is written anew for each case.
    const Case cases[] = {
        {"[Service]\nKeycode=K Y\n", "key Service/Keycode: a keycode holds printable ASCII"},
        {"[Service]\nKeycode=K%26Y\n", "key Service/Keycode: a keycode holds no \"%\""},
        {"[Listing]\nHost=a b\n", "key Listing/Host: a host name holds no blank"},
        {"[Service]\nPort=70000\n", "key Service/Port: a port is a number"},
        {"[Web]\nAddress=ftp://x\n", "key Web/Address: the web address must be an http"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_TRUE(writeTestFile(file, c.text));
        RunOptions options = oneDay(QStringLiteral("9"));
        options.settingsFile = file;
        EXPECT_EQ(runHeadless(options, site.port()), 2);
        EXPECT_TRUE(errText().contains(QStringLiteral("Settings file ") + file +
                                       QStringLiteral(", ") + QLatin1String(c.message)))
            << errText().toStdString();
        // It says what happens: nothing, not the program's own value.
        EXPECT_TRUE(errText().contains(QStringLiteral("; tarnwick-harvest stops.")))
            << errText().toStdString();
        EXPECT_EQ(site.accepted, 0);
    }
    // A file named on purpose that is not there is an error too, and the
    // summary says so in place of what an earlier run left there.
    const QString summaryPath = programFolder() + QStringLiteral("/summary.json");
    // An old summary with status 0 is put there first. If the failed run left it alone, whoever
    // reads the file would take the earlier success for the result of this run.
    QFile stale(summaryPath);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("{\"exit_status\":0}\n");
    stale.close();
    RunOptions missing = oneDay(QStringLiteral("9"));
    missing.settingsFile = file + QStringLiteral(".none");
    missing.summaryJson = summaryPath;
    EXPECT_EQ(runHeadless(missing, site.port()), 2);
    EXPECT_TRUE(errText().contains(QStringLiteral("there is no such file")));
    EXPECT_EQ(site.accepted, 0);
    ASSERT_TRUE(stale.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(stale.readAll())
                  .object()
                  .value(QStringLiteral("exit_status"))
                  .toInt(),
              2);
    stale.close();

    // A good file points the run at its listing host.
    ASSERT_TRUE(writeTestFile(file, "[Listing]\nHost=localhost\n"));
    // The server gets its answer only now, because no run before this point may send it a request.
    site.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(peer, listingReply({QStringLiteral("s.com")}, QString()));
    };
    RunOptions options = oneDay(QStringLiteral("9"));
    options.settingsFile = file;
    // The run has no yes, so it can succeed only if none of the failed runs above left a day
    // database behind.
    EXPECT_EQ(runHeadless(options, site.port()), 0) << errText().toStdString();
    ASSERT_EQ(site.requests.size(), 1);
    // The blank between the host name and the line end belongs to the header as the program sends
    // it. The line ends on both sides are part of the comparison, so a header without that blank
    // would not match.
    EXPECT_TRUE(site.requests.first().contains("\r\nHost: localhost \r\n"));
}

// 429 and 503 with Retry-After: the next request waits at least that long,
// whether it is given in seconds or as a date; a wait past the give-up time
// ends the run at once with 3, saying so.
TEST_F(HeadlessRunTest, RetryAfterIsHonouredAndAWaitPastTheGiveUpTimeEndsTheRunAtOnce)
{
    // The server answers the first request with a Retry-After and the second with a page. The time
    // between the two requests is measured at the server, so it covers the whole wait as the site
    // sees it.
    struct Case {
        const char *what;
        int status;
        QByteArray retryAfter;
        qint64 atLeastMs;
    };
    // An HTTP date has whole seconds only. A time 3 s ahead that is taken at 10.9 s is written as
    // 13, which is just 2.1 s away, and starting the run uses up a little more. That is why the
    // case asks for no more than 1000 ms.
    const auto inTwoSeconds = [] {
        return QLocale::c()
            .toString(QDateTime::currentDateTimeUtc().addSecs(3),
                      QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
            .toLatin1();
    };
    // The date is worked out when this array is built, not when its case runs. It has to stay the
    // first case: after the 2 s wait of the other one it would be nearly or wholly past.
    const Case cases[] = {
        {"503 with a date", 503, inTwoSeconds(), 1000},
        {"429 with seconds", 429, "2", 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dbPath(QStringLiteral("D-2026-12-12.mdb")));
        ScriptedServer site;
        ASSERT_TRUE(site.listen());
        QList<qint64> askedAtMs;
        QElapsedTimer clock;
        clock.start();
        site.onRequest = [&](QTcpSocket *peer, const QByteArray &) {
            askedAtMs.append(clock.elapsed());
            if (askedAtMs.size() == 1) {
                ScriptedServer::replyAndClose(peer, "HTTP/1.1 " + QByteArray::number(c.status) +
                                                        " Wait\r\nRetry-After: " + c.retryAfter +
                                                        "\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            ScriptedServer::replyAndClose(peer,
                                          listingReply({QStringLiteral("one.com")}, QString()));
        };
        RunOptions options = oneDay(QStringLiteral("9"));
        // The give-up time must be well above both waits, or the run would end with 3 instead of
        // waiting, as the second half of the test shows.
        options.giveUpAfterSeconds = 60;
        EXPECT_EQ(runHeadless(options, site.port()), 0) << errText().toStdString();
        // The one page names no next page, so a run that waits and then succeeds makes exactly two
        // requests. A third would mean that it asked again too early.
        ASSERT_EQ(askedAtMs.size(), 2);
        EXPECT_GE(askedAtMs.at(1) - askedAtMs.at(0), c.atLeastMs);
    }

    QFile::remove(dbPath(QStringLiteral("D-2026-12-12.mdb")));
    ScriptedServer busy;
    ASSERT_TRUE(busy.listen());
    busy.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(
            peer, "HTTP/1.1 429 Too Many\r\nRetry-After: 3600\r\nContent-Length: 0\r\n\r\n");
    };
    RunOptions options = oneDay(QStringLiteral("9"));
    // 3600 s is far beyond these 30 s, so waiting even for a part of it could not help. The run is
    // to end on the first reply, which the single request below confirms.
    options.giveUpAfterSeconds = 30;
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(runHeadless(options, busy.port()), 3);
    EXPECT_LT(took.elapsed(), 20000); // not the half hour, nor the give-up time
    EXPECT_EQ(busy.requests.size(), 1);
    EXPECT_TRUE(errText().contains(
        QStringLiteral(
            "gave up: 127.0.0.1:%1 asked to wait 3600 s (Retry-After), past the give-up time (day "
            "2026-12-12, character 9, page 1)")
            .arg(busy.port())))
        << errText().toStdString();
}

// A connect attempt that the peer never answers waits no longer than the
// give-up time left (the attempt's own limit is 20 s).
TEST_F(HeadlessRunTest, TheGiveUpTimeHoldsWithinAConnectAttempt)
{
    // A listener whose backlog is full: further connects are never answered.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address was cleared, so its port is 0 and the system picks a free one. getsockname then
    // writes the chosen port back into the same structure, from where the fillers and the run take
    // it.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // With a backlog of 0 Linux still completes one connection that nobody accepts, and leaves
    // later ones without an answer. Nothing here ever calls accept, so the place stays taken once
    // a filler has it.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        // The fillers must not block: the ones that find the backlog full would otherwise hold up
        // the test itself in connect. Their results are of no interest, only that they stand in
        // the queue.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        fillers.push_back(filler);
    }
    // Gives the fillers' handshakes time to finish, so that the backlog is full before the run
    // tries to connect.
    QThread::msleep(100);

    HeadlessEnvironment environment;
    environment.defaultFolder = programFolder();
    environment.templatePath = QStringLiteral(TARNWICK_TEMPLATE_DB);
    environment.endpoints.listingHost = QStringLiteral("127.0.0.1");
    environment.endpoints.dateWindowHost = QStringLiteral("127.0.0.1");
    environment.endpoints.port = ntohs(address.sin_port);
    environment.endpoints.keycode = QStringLiteral("TEST-KEY");
    // The three values are the limit of a connect attempt in ms, the time between two polls for a
    // page in ms, and the number of polls. The 300 ms of runHeadless would end the attempt before
    // the give-up time, so the environment is built here with 20 s.
    environment.timings = Timings{20000, 15, 6};
    RunOptions options = oneDay(QStringLiteral("9"));
    options.giveUpAfterSeconds = 2;
    err.open(QIODevice::WriteOnly);
    QElapsedTimer took;
    took.start();
    HeadlessRun run(std::move(options), environment, err);
    EXPECT_EQ(run.exec(), 3);
    EXPECT_LT(took.elapsed(), 12000); // 20 s and more before
    // The message gives 2 s, which is the give-up time, and not the 20 s of the attempt. That
    // shows that the shorter of the two limits was handed to the attempt.
    EXPECT_TRUE(errText().contains(QStringLiteral("(no connection within 2 s), attempt 1")))
        << errText().toStdString();
    for (const int filler : fillers)
        ::close(filler);
    ::close(listener);
}

// A host that refused the exact form gets the standard one in later runs of
// the folder too, and the switch is told once, the first time.
TEST_F(HeadlessRunTest, TheSwitchToTheStandardFormIsRememberedAcrossRunsAndToldOnce)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    // The blank inside "Accept -Language" marks the exact form. This host answers it with 400 and
    // serves anything else, so the run gets its page only after changing the form.
    site.onRequest = [](QTcpSocket *peer, const QByteArray &request) {
        if (request.contains("Accept -Language"))
            ScriptedServer::replyAndClose(peer,
                                          "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        else
            ScriptedServer::replyAndClose(peer,
                                          listingReply({QStringLiteral("one.com")}, QString()));
    };
    RunOptions options = oneDay(QStringLiteral("9"));
    // The second run finds the day database of the first, and without yes it would stop there and
    // send nothing.
    options.yes = true;
    ASSERT_EQ(runHeadless(options, site.port()), 0) << errText().toStdString();
    EXPECT_EQ(errText().count(QStringLiteral("sent in the standard form from now on")), 1);
    // One request in the exact form, which is refused, and the same page asked for again in the
    // standard form.
    ASSERT_EQ(site.requests.size(), 2);
    EXPECT_TRUE(site.requests.at(0).contains("Accept -Language"));

    // Emptied so that the counts and positions below are those of the second run alone. Its first
    // request must already have the standard form.
    site.requests.clear();
    ASSERT_EQ(runHeadless(options, site.port()), 0) << errText().toStdString();
    EXPECT_FALSE(errText().contains(QStringLiteral("standard form"))) << errText().toStdString();
    ASSERT_EQ(site.requests.size(), 1);
    EXPECT_TRUE(site.requests.at(0).contains("\r\nAccept-Language: zh-cn\r\n"));
    // Kept in the folder, not in the user's settings.
    QFile kept(programFolder() + QStringLiteral("/standard-form-hosts.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The file has one host to a line, without the port. A run on another port of the same host
    // would therefore find it here as well.
    EXPECT_EQ(kept.readAll(), QByteArray("127.0.0.1\n"));
}

// A section or key no setting has (a slip of the pen) is named, and the run
// goes on with what it could read.
TEST_F(HeadlessRunTest, UnknownSettingsAreNamedAndTheRunGoesOn)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    site.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(peer, listingReply({QStringLiteral("one.com")}, QString()));
    };
    const QString file = programFolder() + QStringLiteral("/typos.conf");
    // Two entries that no setting has stand before a good one, so the run must read on past them
    // to reach the host.
    ASSERT_TRUE(writeTestFile(
        file, "[Servise]\nKeycode=K-1\n[Archive]\nEachday=true\n[Listing]\nHost=127.0.0.1\n"));
    RunOptions options = oneDay(QStringLiteral("9"));
    options.settingsFile = file;
    EXPECT_EQ(runHeadless(options, site.port()), 0) << errText().toStdString();
    // Both are named in one run, as section and key. The path and the key are filled in by a
    // single arg call, so a percent sign in the path would not be taken for a place to fill.
    for (const char *key : {"Servise/Keycode", "Archive/Eachday"})
        EXPECT_TRUE(errText().contains(QStringLiteral("Settings file %1: there is no setting "
                                                      "\"%2\"; it is left alone.")
                                           .arg(file, QLatin1String(key))))
            << errText().toStdString();
    EXPECT_EQ(site.requests.size(), 1);
}

// Nothing listens on the port, so every attempt is refused quickly and the 1 s of give-up time has
// room for several. The run must then leave a sound day database, a summary and the command that
// takes it up again.
TEST_F(HeadlessRunTest, AnUnreachableSiteIsGivenUpWithTheCommandThatGoesOn)
{
    RunOptions options = oneDay(QStringLiteral("K"));
    // The range has a second day that the run never gets to. The printed command must still end at
    // 2026-12-13, or going on from it would lose that day.
    options.lastDay = QStringLiteral("2026-12-13");
    options.giveUpAfterSeconds = 1;
    options.summaryJson = programFolder() + QStringLiteral("/summary.json");
    const quint16 port = ScriptedServer::refusingPort();
    EXPECT_EQ(runHeadless(options, port), 3);
    const QString text = errText();
    EXPECT_TRUE(text.contains(QStringLiteral("no connection to 127.0.0.1:%1 (").arg(port)))
        << text.toStdString();
    // A second attempt shows that a refused connection is tried again within the give-up time, not
    // taken as final.
    EXPECT_TRUE(text.contains(QStringLiteral("), attempt 2")));
    EXPECT_TRUE(text.contains(QStringLiteral("gave up: no exchange with 127.0.0.1:%1 went well "
                                             "for 1 s (day 2026-12-12, character K, page 1)")
                                  .arg(port)));
    EXPECT_TRUE(text.contains(
        QStringLiteral("tarnwick-harvest run --from 2026-12-12 --to 2026-12-13 --start K")));
    // The day database is whole on its own, and the summary says what happened.
    QString integrity;
    // The day database is there before the first page has come in, so a run that stores nothing
    // still leaves the file. The integrity text tells that it was closed in order.
    readRecords(dbPath(QStringLiteral("D-2026-12-12.mdb")), &integrity);
    EXPECT_EQ(integrity, QStringLiteral("ok"));
    QFile summary(options.summaryJson);
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(summary.readAll()).object();
    EXPECT_EQ(json.value(QStringLiteral("exit_status")).toInt(), 3);
    EXPECT_EQ(json.value(QStringLiteral("names")).toInt(), 0);

    // A date-window service that is down ends a scheduled run the same way.
    RunOptions scheduled;
    scheduled.giveUpAfterSeconds = 1;
    EXPECT_EQ(runHeadless(scheduled, port), 3);
    EXPECT_TRUE(errText().contains(
        QStringLiteral("gave up: no connection to the date-window service 127.0.0.1:%1 for 1 s.")
            .arg(port)))
        << errText().toStdString();
}

// The folder starts with one day that has only its last series. The run must fill that day up,
// harvest the days around it in full, and on a second go find nothing left to do.
TEST_F(HeadlessRunTest, NewDaysOnlyHarvestsTheDaysThatAreNotComplete)
{
    SampleSite site(kDay, 3);
    ASSERT_TRUE(site.listen());
    // The middle day's series 9 was harvested before, its others never.
    RunOptions middle;
    middle.firstDay = kDay.addDays(1).toString(Qt::ISODate);
    middle.lastDay = middle.firstDay;
    middle.startCharacter = QStringLiteral("9");
    ASSERT_EQ(runHeadless(middle, site.port()), 0);
    const QStringList middleRecords =
        storedRecords(QStringLiteral("D-%1.mdb").arg(middle.firstDay));

    // No range is given, so the three days come from the date-window service. There is no yes
    // either: with newDaysOnly the middle day's existing database is added to without it.
    RunOptions options;
    options.newDaysOnly = true;
    options.summaryJson = programFolder() + QStringLiteral("/summary.json");
    const int requestsBefore = site.requestLines().size();
    EXPECT_EQ(runHeadless(options, site.port()), 0) << errText().toStdString();
    // The middle day gets its missing series; series 9 is not asked again.
    EXPECT_EQ(storedRecords(QStringLiteral("D-%1.mdb").arg(middle.firstDay)),
              middleRecords + sampleRecords(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678"),
                                            middle.firstDay));
    // Only the requests made since the count was taken are looked at, because the run before did
    // ask for series 9 of this day.
    for (int i = requestsBefore; i < site.requestLines().size(); ++i)
        EXPECT_FALSE(site.requestLines().at(i).contains(QStringLiteral("/9/") + middle.firstDay));
    const QString first = kDay.toString(Qt::ISODate);
    const QString last = kDay.addDays(2).toString(Qt::ISODate);
    EXPECT_EQ(storedRecords(QStringLiteral("D-%1.mdb").arg(first)),
              sampleRecords(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), first));
    EXPECT_EQ(storedRecords(QStringLiteral("D-%1.mdb").arg(last)),
              sampleRecords(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), last));
    QFile summary(options.summaryJson);
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(summary.readAll()).object();
    EXPECT_EQ(json.value(QStringLiteral("exit_status")).toInt(), 0);
    const QJsonObject days = json.value(QStringLiteral("days")).toObject();
    // QJsonObject gives its keys in sorted order, and ISO dates sorted as text are in calendar
    // order. The brackets around the list keep the macro from splitting it at its commas.
    EXPECT_EQ(days.keys(), (QStringList{first, middle.firstDay, last}));
    EXPECT_EQ(days.value(first).toInt(),
              storedRecords(QStringLiteral("D-%1.mdb").arg(first)).size());
    // A day's figure in the summary is what this run added, not what the day holds. For the middle
    // day the names of series 9 are therefore taken off again.
    EXPECT_EQ(days.value(middle.firstDay).toInt(),
              storedRecords(QStringLiteral("D-%1.mdb").arg(middle.firstDay)).size() -
                  middleRecords.size());
    EXPECT_EQ(json.value(QStringLiteral("names")).toInt(), days.value(first).toInt() +
                                                               days.value(middle.firstDay).toInt() +
                                                               days.value(last).toInt());
    // The run has 36 + 35 + 36 = 107 series to read, each with at least one page. 72 is two days
    // of 36 series, a low bound that does not depend on how many pages the sample site gives a
    // series.
    EXPECT_GT(json.value(QStringLiteral("pages")).toInt(), 72);
    EXPECT_EQ(json.value(QStringLiteral("cut_short_series")).toInt(), 0);

    // Run again: every day is complete, nothing is asked for.
    const int requests = site.requestLines().size();
    EXPECT_EQ(runHeadless(options, site.port()), 0);
    EXPECT_TRUE(errText().contains(QStringLiteral("nothing to harvest")));
    EXPECT_EQ(site.requestLines().size(), requests + 1); // the date window only
}

// The hits go to the output set with setOutput, while progress and counts go to standard error.
// The environment is built here because runHeadless sets no output that the test could read.
TEST_F(HeadlessRunTest, WatchPrintsTheRunsHitsAtItsEnd)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    // One name matches the term only as a lookalike, with the digit 1 in place of the l, and it is
    // listed twice. One does not match at all. The result must be a single hit.
    site.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(
            peer, listingReply({QStringLiteral("paypa1-help.com"), QStringLiteral("plain.net"),
                                QStringLiteral("paypa1-help.com")},
                               QString()));
    };
    const QString terms = programFolder() + QStringLiteral("/terms.txt");
    ASSERT_TRUE(writeTestFile(terms, "paypal\n"));
    // With a webhook, the hits are the news, zones or no zones.
    ScriptedServer hook;
    ASSERT_TRUE(hook.listen());
    QByteArray posted;
    hook.onRequest = [&posted](QTcpSocket *peer, const QByteArray &request) {
        posted = request;
        // The body follows the head: read once it is in.
        QTimer::singleShot(300, peer, [&posted, peer] {
            // What the server had read beyond the head comes first and what still waits in the
            // socket second, which keeps the bytes of the body in order.
            posted += peer->property("pending").toByteArray() + peer->readAll();
            ScriptedServer::replyAndClose(peer, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        });
    };
    RunOptions options = oneDay(QStringLiteral("9"));
    options.watch = true;
    options.watchTerms = terms;
    // A setting can be given with the options, under its section and key, without a settings file.
    // The port is known only now, when the hook is listening.
    options.settings.insert(QStringLiteral("Notify/Webhook"),
                            QStringLiteral("http://127.0.0.1:%1/hook").arg(hook.port()));
    HeadlessEnvironment environment;
    environment.defaultFolder = programFolder();
    environment.templatePath = QStringLiteral(TARNWICK_TEMPLATE_DB);
    environment.endpoints.listingHost = QStringLiteral("127.0.0.1");
    environment.endpoints.port = site.port();
    environment.timings = Timings{300, 15, 6};
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    HeadlessRun run(options, environment, err);
    run.setOutput(out);
    EXPECT_EQ(run.exec(), 0) << errText().toStdString();
    // The last column, mark, is empty for this name, which leaves the comma at the end of the row.
    // Both lines end in CR LF.
    EXPECT_EQ(out.data(), QByteArray("name,day,term,how,mark\r\n"
                                     "paypa1-help.com,2026-12-12,paypal,lookalike,\r\n"));
    EXPECT_TRUE(errText().contains(QStringLiteral("watch list: 1 names hit.")));
    EXPECT_TRUE(errText().contains(QStringLiteral("news: posted to the webhook.")))
        << errText().toStdString();
    EXPECT_TRUE(posted.startsWith("POST /hook ")) << posted.toStdString();
    // The news writes the dot of the name as [.], the common way to keep a suspicious name from
    // turning into a link where the message is read.
    EXPECT_TRUE(posted.contains("paypa1-help[.]com (paypal, lookalike)")) << posted.toStdString();
}

// run --status checks the run's watch-list hits over RDAP at its end: their
// fates go to standard error and into the summary, and nothing to standard
// output without --watch.
TEST_F(HeadlessRunTest, StatusChecksTheRunsWatchHitsAtItsEnd)
{
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    site.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(
            peer, listingReply({QStringLiteral("paypa1-help.com"), QStringLiteral("plain.net")},
                               QString()));
    };
    ScriptedServer rdap;
    ASSERT_TRUE(rdap.listen());
    // The request is checked here in the server: only the hit may be asked about, under the base
    // address from the bootstrap file followed by domain/ and the name. A question about plain.net
    // would fail this line.
    rdap.onRequest = [](QTcpSocket *peer, const QByteArray &request) {
        EXPECT_TRUE(request.startsWith("GET /rdap/domain/paypa1-help.com ")) << request.constData();
        // Caught, by a registrar whose name would steer the terminal and
        // forge a line of the journal.
        const QByteArray body =
            R"({"objectClassName": "domain", "status": ["active"], "events": [{"eventAction":
            "registration", "eventDate": "2026-12-13T08:00:00Z"}], "entities": [{"roles":
            ["registrar"], "vcardArray": ["vcard", [["fn", {}, "text",
            "Evil\u001b]0;x\u0007\u001b[31m\ntarnwick-harvest: forged"]]]}]})";
        ScriptedServer::replyAndClose(
            peer, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\n\r\n" + body);
    };
    const QString bootstrap = programFolder() + QStringLiteral("/dns.json");
    const QString terms = programFolder() + QStringLiteral("/terms.txt");
    const QString conf = programFolder() + QStringLiteral("/rdap.conf");
    // The three files form a chain: the settings name the bootstrap file, and that one sends names
    // under com to the local RDAP server. Without the chain the check would not come to this
    // server.
    for (const auto &[path, content] :
         {std::pair{bootstrap,
                    QStringLiteral(R"({"services": [[["com"], ["http://127.0.0.1:%1/rdap/"]]]})")
                        .arg(rdap.port())},
          std::pair{terms, QStringLiteral("paypal\n")},
          std::pair{conf, QStringLiteral("[Rdap]\nBootstrap=%1\n").arg(bootstrap)}}) {
        ASSERT_TRUE(writeTestFile(path, content.toUtf8()));
    }
    RunOptions options = oneDay(QStringLiteral("9"));
    // Status is set without watch. The terms are still used to find the hits to check, but the
    // hits themselves are not printed, so the output must stay empty.
    options.status = true;
    options.watchTerms = terms;
    options.settingsFile = conf;
    options.summaryJson = programFolder() + QStringLiteral("/summary.json");
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    err.close();
    // QBuffer ignores setData while it is open, which is why it is closed before it is emptied and
    // opened again after that.
    err.setData(QByteArray());
    err.open(QIODevice::WriteOnly);
    HeadlessEnvironment environment;
    environment.defaultFolder = programFolder();
    environment.templatePath = QStringLiteral(TARNWICK_TEMPLATE_DB);
    environment.endpoints.listingHost = QStringLiteral("127.0.0.1");
    environment.endpoints.port = site.port();
    environment.timings = Timings{300, 15, 6};
    HeadlessRun run(options, environment, err);
    run.setOutput(out);
    EXPECT_EQ(run.exec(), 0) << errText().toStdString();
    EXPECT_TRUE(out.data().isEmpty());
    // The doubled backslashes stand for visible text: the escape character comes out as the four
    // characters \x1b and the line feed as \n. The date is that of the registration event in the
    // reply, not the day of the listing.
    const QString caught = QStringLiteral(
        "caught 2026-12-13 by Evil\\x1b]0;x\\x07\\x1b[31m\\ntarnwick-harvest: forged");
    EXPECT_TRUE(errText().contains(QStringLiteral("status: paypa1-help.com: ") + caught))
        << errText().toStdString();
    EXPECT_FALSE(errText().contains(QLatin1Char('\x1b')));
    // The forged words may appear, as part of the registrar's name, but not at the start of a
    // line, where they would pass for a message of the program.
    EXPECT_FALSE(errText().contains(QStringLiteral("\ntarnwick-harvest: forged")));
    EXPECT_EQ(rdap.requests.size(), 1);
    QFile summary(options.summaryJson);
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    // The summary holds the same escaped text as standard error, so a program that prints it from
    // there is given no control characters either.
    EXPECT_EQ(QJsonDocument::fromJson(summary.readAll())
                  .object()
                  .value(QStringLiteral("fates"))
                  .toObject()
                  .value(QStringLiteral("paypa1-help.com"))
                  .toString(),
              caught);
}

// The real program: a signal in the middle of a run.
TEST_F(HeadlessRunTest, SignalsStopTheRunAtOnceWithEverythingStored)
{
    // Both signals run through the same steps in one folder, so the files of the first round are
    // removed at the start of the second; otherwise the program would stop at the files that
    // exist.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QFile::remove(dbPath(QStringLiteral("D-2026-12-12.mdb")));
        QFile::remove(txtPath(QStringLiteral("9-2026-12-12.txt")));
        // Page 1 is served; page 2 never is, so the run waits for it.
        ScriptedServer site;
        ASSERT_TRUE(site.listen());
        site.onRequest = [](QTcpSocket *peer, const QByteArray &request) {
            // Leaving without a reply keeps the connection open and the run waiting. As the link
            // to page 2 stands in page 1, a request for page 2 also proves that page 1 has been
            // read.
            if (requestPath(request).endsWith(QStringLiteral("page=2")))
                return;
            ScriptedServer::replyAndClose(
                peer, listingReply({QStringLiteral("one.com"), QStringLiteral("two.com")},
                                   QStringLiteral("/l?page=2")));
        };
        QProcess program;
        program.start(QStringLiteral(TARNWICK_HARVEST_PROGRAM),
                      localRunArguments(programFolder(), kDayText, kDayText, site.port(),
                                        {QStringLiteral("--text")}));
        ASSERT_TRUE(program.waitForStarted());
        // waitUntil keeps this thread's events going while it waits, which the server needs to
        // answer at all. The second request is the sign that the run now hangs on page 2.
        ASSERT_TRUE(waitUntil([&] { return site.requests.size() == 2; }, 20000));
        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        // The usual shell form: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143. NormalExit
        // above means that the program caught the signal and ended by itself, where a process
        // killed by it would count as crashed.
        EXPECT_EQ(program.exitCode(), 128 + signal);

        // The .mdb by itself holds page 1, and so does the text file.
        QTemporaryDir elsewhere;
        // Only the .mdb is copied, to a folder without anything beside it. Records that were still
        // in a journal file next to the database would be missing from the copy.
        const QString copy = elsewhere.path() + QStringLiteral("/copy.mdb");
        ASSERT_TRUE(QFile::copy(dbPath(QStringLiteral("D-2026-12-12.mdb")), copy));
        EXPECT_EQ(readRecords(copy), (QStringList{QStringLiteral("one.com|2026-12-12"),
                                                  QStringLiteral("two.com|2026-12-12")}));
        QFile text(txtPath(QStringLiteral("9-2026-12-12.txt")));
        ASSERT_TRUE(text.open(QIODevice::ReadOnly));
        // The empty line at the end closes the page, so the text file too was left at the end of a
        // whole page.
        EXPECT_EQ(text.readAll(),
                  QByteArray("one.com    2026-12-12\r\ntwo.com    2026-12-12\r\n\r\n"));
        // The lock file must be gone after a signal, so that the next run in this folder is not
        // held up by it.
        EXPECT_FALSE(QFile::exists(programFolder() + QLatin1Char('/') +
                                   QLatin1String(FolderLock::kFileName)));
    }
}

// Every command ends on SIGINT, SIGTERM and SIGHUP at its worst moment: its
// output going to a pipe nobody reads, or an archive server that takes the
// connection and never answers. The closing words show that the command
// itself put things away, not the last-resort exit.
TEST_F(HeadlessRunTest, EveryCommandStopsOnASignalAtItsWorstMoment)
{
    // Each name has at least 18 characters, so the list comes to well over 1.8 million bytes. That
    // is far more than a pipe holds, and export has to block long before its end.
    QStringList names;
    for (int i = 0; i < 100000; ++i)
        names.append(QStringLiteral("watched-name-%1.com").arg(i));
    const QString bigDay = dbPath(QStringLiteral("D-2026-12-11.mdb"));
    writeDayDatabase(bigDay, names, QStringLiteral("2026-12-11"));
    const QString terms = programFolder() + QStringLiteral("/terms.txt");
    {
        // The term stands in each of the names, so watch has as much to write as export and blocks
        // in the same way.
        ASSERT_TRUE(writeTestFile(terms, "watched\n"));
    }
    // A server that takes every connection and never says a word.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    std::vector<QTcpSocket *> held;
    // The connections are taken and kept in held. They stay open and silent, so the client neither
    // sees an end nor gets an answer, and the size of held tells when a new client has arrived.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *peer = silent.nextPendingConnection())
            held.push_back(peer);
    });
    const QString silentDb = QStringLiteral("host=127.0.0.1 port=%1 dbname=tarnwick user=tarnwick")
                                 .arg(silent.serverPort());
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    site.onRequest = [](QTcpSocket *peer, const QByteArray &) {
        ScriptedServer::replyAndClose(peer, listingReply({QStringLiteral("one.com")}, QString()));
    };
    const QString summary = programFolder() + QStringLiteral("/summary.json");

    enum class Moment { PipeFull, ServerSilent };
    struct Case {
        const char *what;
        QStringList arguments;
        Moment moment;
        int signal;
    };
    const QString from = QStringLiteral("2026-12-11");
    const Case cases[] = {
        {"export into a full pipe", {QStringLiteral("export"), bigDay}, Moment::PipeFull, SIGTERM},
        {"watch into a full pipe",
         {QStringLiteral("watch"), QStringLiteral("--terms"), terms, bigDay},
         Moment::PipeFull,
         SIGINT},
        {"export from a silent archive",
         {QStringLiteral("export"), QStringLiteral("--db"), silentDb, QStringLiteral("--from"),
          from, QStringLiteral("--to"), from},
         Moment::ServerSilent,
         SIGHUP},
        {"watch on a silent archive",
         {QStringLiteral("watch"), QStringLiteral("--terms"), terms, QStringLiteral("--db"),
          silentDb, QStringLiteral("--from"), from, QStringLiteral("--to"), from},
         Moment::ServerSilent,
         SIGTERM},
        {"archive into a silent server",
         {QStringLiteral("archive"), QStringLiteral("--db"), silentDb, bigDay},
         Moment::ServerSilent,
         SIGINT},
        {"run archiving its day into a silent server",
         localRunArguments(programFolder(), kDayText, kDayText, site.port(),
                           {QStringLiteral("--archive"), QStringLiteral("--db"), silentDb,
                            QStringLiteral("--summary-json"), summary}),
         Moment::ServerSilent, SIGHUP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The summary is removed for each case, so the status read at the end can only have been
        // written by this one.
        QFile::remove(summary);
        const qsizetype connectionsBefore = static_cast<qsizetype>(held.size());
        int unread[2] = {-1, -1};
        ASSERT_EQ(::pipe(unread), 0);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the program at a configuration folder inside the test's own, so the settings of
        // the user who runs the tests have no part in it.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           programFolder() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("x"));
        program.setProcessEnvironment(environment);
        if (c.moment == Moment::PipeFull) {
            // The child's side of the process start puts the pipe in place of its standard output.
            // The descriptor is copied into the lambda by value, as it must still be right at the
            // moment the child runs it.
            const int writeEnd = unread[1];
            program.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
        }
        program.start(QStringLiteral(TARNWICK_HARVEST_PROGRAM), c.arguments);
        ASSERT_TRUE(program.waitForStarted());
        ::close(unread[1]);
        if (c.moment == Moment::PipeFull) {
            ASSERT_TRUE(waitUntil(
                [&] {
                    // FIONREAD gives the number of bytes waiting to be read. 65536 is the usual
                    // size of a pipe on Linux, so at that count the pipe is full and the program's
                    // next write blocks.
                    int queued = 0;
                    return ::ioctl(unread[0], FIONREAD, &queued) == 0 && queued >= 65536;
                },
                30000));
        } else {
            // The count is compared with the one from before the start, since held also keeps the
            // connections of the earlier cases.
            ASSERT_TRUE(waitUntil(
                [&] { return static_cast<qsizetype>(held.size()) > connectionsBefore; }, 30000));
        }
        // Still waiting a moment later: the worst moment has come.
        waitUntil([] { return false; }, 200);
        ASSERT_EQ(program.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(program.processId()), c.signal);
        // The read end of the pipe stays open until the program has ended. If it were closed
        // earlier, the blocked write would fail with a broken pipe, and the program could end for
        // that reason rather than because of the signal.
        EXPECT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 5000));
        ::close(unread[0]);
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 128 + c.signal);
        const QString said = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(said.contains(QStringLiteral("stopped by signal %1").arg(c.signal)))
            << said.toStdString();
        // Only run holds the folder lock and writes a summary, so these checks are for it alone.
        // With SIGHUP, which is 1, the status in the file must be 129, the same as the exit code.
        if (c.arguments.first() == QStringLiteral("run")) {
            EXPECT_FALSE(QFile::exists(programFolder() + QLatin1Char('/') +
                                       QLatin1String(FolderLock::kFileName)));
            QFile written(summary);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_EQ(QJsonDocument::fromJson(written.readAll())
                          .object()
                          .value(QStringLiteral("exit_status"))
                          .toInt(),
                      128 + c.signal);
        }
    }
    qDeleteAll(held);
}

// The test follows what a user does: a first run gives up, the command it prints is taken from
// standard error and run as it stands, and afterwards the files must look as if the harvest had
// never been broken off.
TEST_F(HeadlessRunTest, ThePrintedResumeCommandGoesOnFromThePageWhereTheRunGaveUp)
{
    // Series 9 has three pages, with capitals in their paths; page 2 is at
    // first answered 503 until the run gives up, then served.
    const QStringList pages[] = {
        {QStringLiteral("one.com"), QStringLiteral("two.com")},
        {QStringLiteral("three.com"), QStringLiteral("one.com"), QStringLiteral("four.com")},
        {QStringLiteral("five.com")},
    };
    // The server reads this by reference, so clearing it between the two runs brings page 2 back
    // on the same port.
    bool pageTwoDown = true;
    ScriptedServer site;
    ASSERT_TRUE(site.listen());
    site.onRequest = [&](QTcpSocket *peer, const QByteArray &request) {
        const QString path = requestPath(request);
        // endsWith heeds capitals. If the program changed the path to small letters on its way
        // through the stored state or the command, the request would count as page 1 and the
        // checks below would fail.
        int page = 1;
        if (path.endsWith(QStringLiteral("?Page=2")))
            page = 2;
        else if (path.endsWith(QStringLiteral("?Page=3")))
            page = 3;
        if (page == 2 && pageTwoDown) {
            ScriptedServer::replyAndClose(peer, "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        ScriptedServer::replyAndClose(
            peer,
            listingReply(pages[page - 1],
                         page < 3 ? QStringLiteral("/L/Nine?Page=%1").arg(page + 1) : QString()));
    };
    // An empty configuration folder for all the runs of the program, so that settings of the user
    // cannot change the hosts or the form of the requests.
    QTemporaryDir config;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    const auto harvest = [&](const QStringList &arguments, QByteArray *errors) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TARNWICK_HARVEST_PROGRAM), arguments);
        // The site answers from this thread's event loop.
        EXPECT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 120000));
        *errors = program.readAllStandardError();
        return program.exitCode();
    };
    QByteArray errors;
    EXPECT_EQ(harvest({QStringLiteral("run"),
                       QStringLiteral("--folder"),
                       programFolder(),
                       QStringLiteral("--from"),
                       kDayText,
                       QStringLiteral("--to"),
                       kDayText,
                       QStringLiteral("--start"),
                       QStringLiteral("9"),
                       QStringLiteral("--text"),
                       QStringLiteral("--give-up-after"),
                       QStringLiteral("1"),
                       QStringLiteral("--date-window-host"),
                       QStringLiteral("127.0.0.1"),
                       QStringLiteral("--listing-host"),
                       QStringLiteral("127.0.0.1"),
                       QStringLiteral("--port"),
                       QString::number(site.port()),
                       QStringLiteral("--keycode"),
                       QStringLiteral("SECRET-KEY-1")},
                      &errors),
              3)
        << errors.toStdString();
    const QString said = QString::fromUtf8(errors);
    // The key was given on the command line, so the printed command must not repeat it where it
    // would end up in a terminal or a log. The hint in brackets takes its place.
    EXPECT_FALSE(said.contains(QStringLiteral("SECRET-KEY-1")));
    const qsizetype at = said.indexOf(QStringLiteral("To go on from there: "));
    ASSERT_GE(at, 0) << errors.toStdString();
    // 21 is the length of "To go on from there: " with its last blank; what is left is cut at the
    // end of the line.
    QString line = said.mid(at + 21).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(line.endsWith(QStringLiteral(" (add --keycode with your key)")));
    line = line.section(QStringLiteral(" (add"), 0, 0);
    // Splitting at blanks is enough as long as no word of the command holds one, which goes for
    // the temporary folder's path too. The first word is taken off because the program is started
    // by its own path.
    QStringList words = line.split(QLatin1Char(' '));
    ASSERT_EQ(words.takeFirst(), QStringLiteral("tarnwick-harvest"));

    pageTwoDown = false;
    const qsizetype before = site.requests.size();
    // The command is run without adding the key back. It gives the range itself, so the
    // date-window service, which is what the key is for, is not asked.
    EXPECT_EQ(harvest(words, &errors), 0) << line.toStdString() << "\n" << errors.toStdString();
    // It went on at page 2, without a question, and every name is there once.
    ASSERT_GT(site.requests.size(), before);
    EXPECT_TRUE(requestPath(site.requests.at(before)).endsWith(QStringLiteral("/L/Nine?Page=2")));
    // Its progress counts the listing's pages, and its summary tells the
    // day's whole beside what it added.
    const QString resumed = QString::fromUtf8(errors);
    EXPECT_TRUE(resumed.contains(QStringLiteral("2026-12-12 9 (36 of 36) page 2: ")) &&
                resumed.contains(QStringLiteral(", went on from page 2\n")))
        << resumed.toStdString();
    EXPECT_TRUE(resumed.contains(QStringLiteral("2026-12-12 9 (36 of 36) page 3: ")))
        << resumed.toStdString();
    // Pages 2 and 3 hold four names, but one.com was stored from page 1 already, so 3 are added.
    // With the 2 from the first run the day has 5.
    EXPECT_TRUE(resumed.contains(
        QStringLiteral("summary: 3 names (2026-12-12: 3 added, 5 in the day), 2 pages")))
        << resumed.toStdString();
    EXPECT_EQ(
        storedRecords(QStringLiteral("D-2026-12-12.mdb")),
        (QStringList{QStringLiteral("one.com|2026-12-12"), QStringLiteral("two.com|2026-12-12"),
                     QStringLiteral("three.com|2026-12-12"), QStringLiteral("four.com|2026-12-12"),
                     QStringLiteral("five.com|2026-12-12")}));
    QFile text(txtPath(QStringLiteral("9-2026-12-12.txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // The resumed run adds to the text file rather than making it anew, and each page ends with an
    // empty line. one.com is missing from the second block because the day already had it.
    EXPECT_EQ(text.readAll(), QByteArray("one.com    2026-12-12\r\ntwo.com    2026-12-12\r\n\r\n"
                                         "three.com    2026-12-12\r\nfour.com    2026-12-12\r\n\r\n"
                                         "five.com    2026-12-12\r\n\r\n"));
    // The day is complete now: asked again, it asks for nothing.
    const qsizetype after = site.requests.size();
    // The same words are used again, so even a command that names a page to go on from must first
    // see whether the day is complete.
    EXPECT_EQ(harvest(words, &errors), 0);
    EXPECT_TRUE(errors.contains("is complete; nothing to harvest")) << errors.toStdString();
    EXPECT_EQ(site.requests.size(), after);
}

// A listing site or a date-window service that sends its headers and then a
// byte a second: the page wait ends by the give-up time, not after a minute
// of polls, and the run gives up on time.
TEST_F(HeadlessRunTest, AReplyThatDripsIsGivenUpWithinTheGiveUpTime)
{
    ScriptedServer dripping;
    ASSERT_TRUE(dripping.listen());
    // The run may close a connection at any time, and its socket may then be deleted. QPointer
    // turns null in that case, and the timer skips it.
    QList<QPointer<QTcpSocket>> peers;
    dripping.onRequest = [&](QTcpSocket *peer, const QByteArray &) {
        // The reply promises a million bytes and gets one a second, so it never ends within the
        // test. As something keeps arriving, a limit that started again with each byte would never
        // be reached.
        peer->write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n<html>");
        peers.append(peer);
    };
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        for (const QPointer<QTcpSocket> &peer : std::as_const(peers))
            if (peer)
                peer->write(" ");
    });
    drip.start(1000);
    for (const bool dateWindow : {false, true}) {
        SCOPED_TRACE(dateWindow ? "date-window service" : "listing site");
        // Built here and not through runHeadless, whose 6 polls 15 ms apart end a page wait after
        // 90 ms, long before the give-up time could have any say.
        HeadlessEnvironment environment;
        environment.defaultFolder = programFolder();
        environment.templatePath = QStringLiteral(TARNWICK_TEMPLATE_DB);
        environment.endpoints.listingHost = QStringLiteral("127.0.0.1");
        environment.endpoints.dateWindowHost = QStringLiteral("127.0.0.1");
        environment.endpoints.port = dripping.port();
        environment.endpoints.keycode = QStringLiteral("TEST-KEY");
        // The program's own page wait: 20 polls 3 s apart.
        environment.timings = Timings{20000, 3000, 20};
        RunOptions options = dateWindow ? RunOptions() : oneDay(QStringLiteral("9"));
        options.giveUpAfterSeconds = 3;
        err.close();
        err.setData(QByteArray());
        err.open(QIODevice::WriteOnly);
        QElapsedTimer took;
        took.start();
        HeadlessRun run(std::move(options), environment, err);
        // The listing site is given up (3); the date window times out as
        // its service's exchange does, with its own text (1).
        EXPECT_EQ(run.exec(), dateWindow ? 1 : 3) << errText().toStdString();
        // 20 polls of 3 s make a page wait of 60 s. An end before 20 s can therefore only come
        // from the 3 s give-up time, with plenty of room for a slow machine.
        EXPECT_LT(took.elapsed(), 20000) << errText().toStdString();
        if (dateWindow) {
            EXPECT_TRUE(errText().contains(QStringLiteral("Time out"))) << errText().toStdString();
        }
    }
}

} // namespace

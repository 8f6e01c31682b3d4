// Prints the figures that show the program's speed and CPU goals, one line
// each as "name: value unit".

#include "archive/PostgresArchive.h"
#include "connection/ClientSocket.h"
#include "connection/Connection.h"
#include "connection/HttpFraming.h"
#include "days/DayDatabase.h"
#include "days/DayReader.h"
#include "days/OpenDays.h"
#include "export/DayExporter.h"
#include "harvest/PageScanner.h"
#include "output/DomainTextFiles.h"
#include "query/NameForms.h"
#include "query/NameQuery.h"
#include "query/PublicSuffix.h"
#include "query/WatchList.h"
#include "query/WordList.h"
#include "rdap/Fate.h"
#include "rdap/RdapClient.h"
#include "rdap/RdapRecord.h"
#include "rdap/StatusStore.h"

#include "DayDatabaseFill.h"
#include "PostgresCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringMatcher>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <unistd.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// Prepares fileName in folder as a run does, taking an existing file.
void prepareDay(DayDatabase &db, const QString &folder, const QString &fileName)
{
    // A failure is only printed and the caller goes on, so a figure that follows such a line on
    // stderr was taken without a prepared day.
    QString error;
    if (!db.Fun_PrepareDayDatabase(
            folder, fileName, [](const QString &) { return true; }, &error))
        std::fprintf(stderr, "bench: %s\n", qPrintable(error));
}

// Counts any result but Failed as success, so a result other than a plain insert still gives true.
// pageMs turns the answer into Listed or Failed for the scanner; benchStore and benchLogSize
// ignore it and rely on the printed line.
bool store(DayDatabase &db, const QString &name, const QString &day)
{
    QString error;
    if (db.AddDomainRecord(name, day, &error) != DayDatabase::StoreResult::Failed)
        return true;
    std::fprintf(stderr, "bench: %s\n", qPrintable(error));
    return false;
}

// Also handed to benchZone as a function pointer, so its signature must stay the same as in that
// declaration. The flush brings each figure out at once even into a pipe, where stdout is
// block-buffered, so a long or failing benchmark later on does not hold back or lose earlier ones.
void report(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

// User plus system time of the whole process, all threads together. Child processes are not in
// RUSAGE_SELF, so this cannot measure the commands that sideBySide starts. Only the difference of
// two calls is meaningful.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Lays out what the day databases need: domain/db for the files and the template under the name
// DomainB, which fillInOneTransaction copies from. The folder belongs to dir and is deleted with
// it, so dir must outlive each database opened there.
QString makeProgramFolder(const QTemporaryDir &dir)
{
    QDir(dir.path()).mkpath(QStringLiteral("domain/db"));
    QFile::copy(QStringLiteral(TARNWICK_TEMPLATE_DB), dir.path() + QStringLiteral("/DomainB"));
    return dir.path();
}

// Copies the template to fileName and stores count names in one transaction;
// gives the seconds that the transaction took.
double fillInOneTransaction(const QString &folder, const QString &fileName, int count)
{
    const QString path = folder + QStringLiteral("/domain/db/") + fileName;
    // QFile::copy does not overwrite, so fileName must be new in this folder; with an existing
    // file the rows would be added to the old ones.
    QFile::copy(folder + QStringLiteral("/DomainB"), path);
    // The copy takes over the template's permissions, which may be read-only, and SQLite must be
    // able to write here.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    double seconds = 0;
    {
        // The connection and the query live in this inner block because removeDatabase below needs
        // them gone; otherwise Qt warns that the connection is still in use.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        db.open();
        // Set before the transaction starts, since SQLite cannot switch into WAL mode inside one.
        QSqlQuery(QStringLiteral("PRAGMA journal_mode=WAL"), db);
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO Domains (DomainName, Expires) VALUES (?, ?)"));
        // Started after the copy, the opening and the prepare, so that the result holds only the
        // inserts and their commit.
        QElapsedTimer timer;
        timer.start();
        db.transaction();
        for (int i = 0; i < count; ++i) {
            // The names are numbered from 0 and so distinct: name0.com to name999999.com for a
            // count of 1,000,000. They can't collide with the names of listingPage, which have the
            // form Page3Name5.com.
            insert.bindValue(0, QStringLiteral("name%1.com").arg(i));
            insert.bindValue(1, QStringLiteral("2006-11-05"));
            insert.exec();
        }
        db.commit();
        seconds = timer.nsecsElapsed() / 1e9;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return seconds;
}

// A page wait of 30 seconds (one step before the polls and one after each)
// on a connection where nothing arrives.
void benchWaitCpu()
{
    QTcpServer silent;
    // Port 0 lets the system choose a free port. Nothing here writes to a connection, so the wait
    // below can end only by running out.
    silent.listen(QHostAddress::LocalHost, 0);
    MonotonicClock clock;
    ClientSocket socket;
    // The wait described above, in numbers: 1500 ms for the step before the polls and for each of
    // 19 polls gives 1500 * 20 = 30000 ms.
    Connection connection(socket, Timings{20000, 1500, 19}, clock);
    connection.commConnect(QStringLiteral("127.0.0.1"), QString::number(silent.serverPort()));
    connection.Fun_KeepReconnecting();
    connection.Fun_SendCommand(QStringLiteral("GET / HTTP/1.1\r\n\r\n"));
    // Read after connecting and sending, so that the difference covers the wait alone.
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const bool arrived = connection.Fun_WaitPageEnd();
    const double cpu = cpuSeconds() - before;
    if (arrived)
        std::fprintf(stderr, "bench: a page arrived from a silent server\n");
    // Wall time is given beside CPU time because a low CPU figure means something only if the wait
    // lasted its full length.
    report("wait_wall_seconds", wall.elapsed() / 1000.0, "s");
    report("wait_cpu_seconds", cpu, "s");
}

// Pages of 100 names stored as a run stores them, the log folded back into
// the file after each page; the mean over the whole pages.
void benchStore()
{
    constexpr int kPages = 100;
    constexpr int kPerPage = 100;
    QTemporaryDir dir;
    const QString folder = makeProgramFolder(dir);
    {
        DayDatabase db;
        prepareDay(db, folder, QStringLiteral("D-2006-11-05.mdb"));
        QElapsedTimer timer;
        timer.start();
        for (int page = 0; page < kPages; ++page) {
            // The name number runs on over the pages: page 3, i 7 gives 307. No name comes twice,
            // so the count checked below must be exactly 100 * 100.
            for (int i = 0; i < kPerPage; ++i)
                store(db, QStringLiteral("name%1.com").arg(page * kPerPage + i),
                      QStringLiteral("2006-11-05"));
            // Inside the timed part on purpose: the figure is the cost of a record including its
            // share of the fold, one fold for 100 records.
            db.flushToFile();
        }
        report("store_us_per_record_with_folds", timer.nsecsElapsed() / 1e3 / (kPages * kPerPage),
               "us");
        if (db.recordCount() != kPages * kPerPage)
            std::fprintf(stderr, "bench: stored %lld of %d\n", db.recordCount(), kPages * kPerPage);
    }
    // The comparison figure: the same number of rows through plain SQL with a single commit and no
    // folds. It goes into a file of its own, so the rows stored above play no part in it.
    const double seconds =
        fillInOneTransaction(folder, QStringLiteral("batched.mdb"), kPages * kPerPage);
    report("store_us_per_record_batched", seconds * 1e6 / (kPages * kPerPage), "us");
}

// Times a refresh and the count after it as one step, twenty times on a day of 100,000 rows, and
// reports the median, which a single disturbed round does not move.
void benchRefresh()
{
    constexpr int kRecords = 100000;
    QTemporaryDir dir;
    const QString folder = makeProgramFolder(dir);
    // Filled before prepareDay, under the same file name, so that the day is opened as an existing
    // file with its rows in place.
    fillInOneTransaction(folder, QStringLiteral("D-2006-11-05.mdb"), kRecords);

    DayDatabase db;
    prepareDay(db, folder, QStringLiteral("D-2006-11-05.mdb"));
    std::vector<double> millis;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer timer;
        timer.start();
        db.refresh();
        const qint64 count = db.recordCount();
        millis.push_back(timer.nsecsElapsed() / 1e6);
        if (count != kRecords)
            std::fprintf(stderr, "bench: counted %lld\n", count);
    }
    // Only the middle element needs to be in its sorted place, so no full sort is made. With 20
    // rounds index 10 is the 11th smallest, the upper of the two middle values.
    std::nth_element(millis.begin(), millis.begin() + millis.size() / 2, millis.end());
    report("refresh_count_ms_100k", millis[millis.size() / 2], "ms");
}

// Times the page scanner on 2 MB of text held in memory and sets it against a bare search for the
// same markers. No database is involved, so the figure shows the cost of the scan itself.
void benchScan()
{
    constexpr int kAnchors = 10000;
    QString page = QStringLiteral("http/1.1 200 ok\r\ncontent-type: text/html\r\n\r\n<html><body>");
    // A row is about 183 characters, so the 10,000 anchors take some 1.83 million of the 2,097,152
    // and all fit; filler without anchors makes up the rest. Longer rows would need a larger page,
    // or the name check below would complain.
    for (int i = 0; page.size() < 2 * 1024 * 1024; ++i) {
        if (i < kAnchors) {
            page += QStringLiteral("<tr><td><a href='/pool.php?domain=name%1.com&phpsessid=8f3a'>"
                                   "name%1.com</a></td><td>2006-11-05</td><td><a href='/whois.php?"
                                   "domain=name%1.com&phpsessid=8f3a'>whois</a></td></tr>\n")
                        .arg(i);
        } else {
            page +=
                QStringLiteral("<p>footer text with no anchors in it at all, line %1</p>\n").arg(i);
        }
    }
    // Counts characters, not the 16-bit units' memory: the page is plain ASCII, so one character
    // stands for one received byte.
    const double megabytes = page.size() / (1024.0 * 1024.0);

    // The best of the rounds is kept, since other work on the machine can only make a round
    // slower. The start value is larger than any real time.
    double bestScan = 1e9;
    int names = 0;
    for (int round = 0; round < 15; ++round) {
        QString buffer = page;
        QString lines;
        std::vector<QString> sink;
        // Reserved before the timer starts, so that growing the vector is not charged to the
        // scanner.
        sink.reserve(kAnchors);
        QElapsedTimer timer;
        timer.start();
        const PageScan scan = ScanPageDomains(buffer, QStringLiteral("2006-11-05"), true, lines,
                                              [&sink](const QString &name) {
                                                  sink.push_back(name);
                                                  return NameTaken::Listed;
                                              });
        // The search for the next page's address belongs to the cost of a page, so it is timed
        // too. It begins at scan.consumed, behind what the scan has used up, and its result is not
        // needed.
        Fun_GetNextUrl(QStringView(buffer).mid(scan.consumed));
        bestScan = std::min(bestScan, timer.nsecsElapsed() / 1e9);
        names = static_cast<int>(sink.size());
    }
    if (names != kAnchors)
        std::fprintf(stderr, "bench: scanned %d names\n", names);

    // The floor: the two searches the scanner makes, for each anchor and
    // for the end of its name, over the same 16-bit text, and nothing else.
    const QStringMatcher anchor(QStringLiteral("a href='/pool.php?domain="));
    // Both matchers are built once outside the timed loop; preparing their skip tables would
    // otherwise add to the floor.
    const QStringMatcher nameEnd(QStringLiteral("&phpsessid="));
    double bestFind = 1e9;
    size_t found = 0;
    for (int round = 0; round < 15; ++round) {
        QElapsedTimer timer;
        timer.start();
        size_t count = 0;
        // Each search goes on from the end of the last name, so an anchor is counted once. The
        // whois link of a row has another path and does not match, which leaves exactly one hit
        // per row.
        for (qsizetype at = anchor.indexIn(page, 0); at >= 0; at = anchor.indexIn(page, at)) {
            const qsizetype end = nameEnd.indexIn(page, at);
            if (end < 0)
                break;
            ++count;
            at = end;
        }
        bestFind = std::min(bestFind, timer.nsecsElapsed() / 1e9);
        found = count;
    }
    if (found != kAnchors)
        std::fprintf(stderr, "bench: found %zu anchors\n", found);
    report("scan_mb_per_s", megabytes / bestScan, "MB/s");
    // The floor's time over the scanner's: 1 would mean the scan costs no more than the two
    // searches, 0.5 that it takes twice as long. Higher is better, unlike the other ratios here.
    report("scan_vs_two_marker_search_ratio", bestFind / bestScan, "x");
}

// Takes the values by copy because nth_element reorders them. An empty list gives 0; an even
// number of values gives the upper of the middle two, index 30 of 60.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// A listing page of about 64 KB with 247 names, as the site sends it.
QByteArray listingPage(int page)
{
    // The page number goes into the names, so different pages never share one: page 3 gives
    // Page3Name0.com to Page3Name246.com. Capitals are mixed in on purpose, since lower-casing is
    // part of the receive path being timed.
    QByteArray html = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<HTML><BODY><TABLE>\n";
    for (int i = 0; i < 247; ++i)
        html += "<TR><TD><A HREF='/pool.php?domain=Page" + QByteArray::number(page) + "Name" +
                QByteArray::number(i) +
                ".com&PHPSESSID=8f3a2c'>name.com</A></TD><TD>2006-11-05</TD><TD><a "
                "href='/whois.php?domain=name.com&phpsessid=8f3a2c'>whois</a></TD><TD>"
                "pending delete, listed by the registry for release on the day shown</TD></TR>\n";
    // Stops 200 bytes short of 64 KB to leave room for the closing markup, which holds the prev
    // and next links that Fun_GetNextUrl searches for.
    while (html.size() < 64 * 1024 - 200)
        html += "<!-- padding of the page's footer -->\n";
    html += "</TABLE><TABLE><TR><TD>&nbsp;&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</TD><TD><A HREF='"
            "/browse/next?page=2'>&gt;&gt;&nbsp;&nbsp;next</A></TD></TR></TABLE></BODY></HTML>\n";
    return html;
}

// The receive path: a reply arriving in 1,460-byte pieces, read by the reply
// reader and appended to the buffer as the connection does.
void receiveInPieces(QString &buffer, const QByteArray &page)
{
    // One reader for each reply: it carries its state from piece to piece, so headers or chunk
    // marks may be cut anywhere by the 1,460-byte steps.
    HttpReplyReader reader;
    // The last piece is cut to what is left, since sliced must not reach past the end: 3,000 bytes
    // arrive as 1,460, 1,460 and 80. An empty page feeds nothing.
    for (qsizetype at = 0; at < page.size(); at += 1460)
        reader.feed(QByteArrayView(page).sliced(at, std::min<qsizetype>(1460, page.size() - at)),
                    [&buffer](QByteArrayView bytes) { appendReceived(buffer, bytes); });
}

// Everything a page costs outside the wait: it arrives in 1,460-byte pieces,
// is scanned into durable records and text lines, the day is folded back into
// its file, refreshed and counted, and the lines are appended to the text file.
double pageMs(DayDatabase &db, const QString &folder, const QByteArray &page)
{
    // The same date whichever database is passed, matching the date in listingPage. Two days
    // compared by alternatePages thus get identical rows and differ only in what they held before.
    const QString day = QStringLiteral("2006-11-05");
    QElapsedTimer timer;
    timer.start();
    QString buffer;
    receiveInPieces(buffer, page);
    QString lines;
    // The callback runs for the names as the scan finds them, so the database writes happen inside
    // the scan. A failed store is handed back as Failed, and the scanner decides what that means
    // for the lines.
    const PageScan scan =
        ScanPageDomains(buffer, day, true, lines, [&db, &day](const QString &name) {
            return store(db, name, day) ? NameTaken::Listed : NameTaken::Failed;
        });
    // The fold comes before refresh and count, so these read the day with the new page already in
    // its file.
    db.flushToFile();
    db.refresh();
    const qint64 count = db.recordCount();
    QString error;
    // The text file is one and the same for both databases of a comparison, so its growth weighs
    // on both sides. The folder domain/txt must exist; benchPageCost makes it.
    DomainTextFiles::SaveLog(folder, QStringLiteral("/domain/txt/P-2006-11-05.txt"), lines, &error);
    Fun_GetNextUrl(QStringView(buffer).mid(scan.consumed));
    // Taken before the check below, so that a printed complaint does not enter the time.
    const double ms = timer.nsecsElapsed() / 1e6;
    if (count <= 0)
        std::fprintf(stderr, "bench: nothing counted\n");
    return ms;
}

// Pages on two days, one after the other in turn, so that whatever else the
// machine does falls on both alike; gives the median page of each.
std::pair<double, double> alternatePages(DayDatabase &first, DayDatabase &second,
                                         const QString &folder,
                                         const std::vector<QByteArray> &pages)
{
    std::vector<double> firstMs;
    std::vector<double> secondMs;
    // Both databases get the very same page back to back. A page must be new to both, or one side
    // would be timed on duplicates instead of inserts.
    for (const QByteArray &page : pages) {
        firstMs.push_back(pageMs(first, folder, page));
        secondMs.push_back(pageMs(second, folder, page));
    }
    return {median(firstMs), median(secondMs)};
}

// Checks that the cost of a page does not grow with the day: a day with 199 pages and a day with
// 1,000,000 rows are each set against a new one. A ratio near 1 means the size makes no
// difference.
void benchPageCost()
{
    constexpr int kSamples = 60;
    std::vector<QByteArray> pages;
    for (int i = 0; i < kSamples; ++i)
        pages.push_back(listingPage(i));
    QTemporaryDir dir;
    const QString folder = makeProgramFolder(dir);
    // makeProgramFolder creates only domain/db, and pageMs appends to a file in domain/txt.
    QDir(folder).mkpath(QStringLiteral("domain/txt"));

    // Page 200 onwards of one day against pages 1 onwards of a new one.
    DayDatabase grown;
    prepareDay(grown, folder, QStringLiteral("D-2006-11-05.mdb"));
    // Numbers 1000 to 1198 stay clear of the sample pages 0 to 59, so those still bring new names.
    // The day holds 199 * 247 = 49,153 records when the first sample arrives as page 200.
    for (int i = 0; i < 199; ++i)
        pageMs(grown, folder, listingPage(1000 + i));
    DayDatabase fresh;
    prepareDay(fresh, folder, QStringLiteral("D-2006-11-06.mdb"));
    const auto [lateMs, newDayMs] = alternatePages(grown, fresh, folder, pages);
    report("page_ms_new_day", newDayMs, "ms");
    report("page_cost_ratio_after_200_pages", lateMs / newDayMs, "x");

    // A day bound with 1,000,000 rows against another new day.
    fillInOneTransaction(folder, QStringLiteral("D-2006-11-07.mdb"), 1000000);
    // Opens the file just filled. Its name0.com style names do not occur in the sample pages, so
    // those add rows here as they do on the new day.
    DayDatabase million;
    prepareDay(million, folder, QStringLiteral("D-2006-11-07.mdb"));
    DayDatabase another;
    prepareDay(another, folder, QStringLiteral("D-2006-11-08.mdb"));
    const auto [millionMs, anotherMs] = alternatePages(million, another, folder, pages);
    report("page_cost_ratio_1m", millionMs / anotherMs, "x");
    // All 60 sample pages must have been stored whole: 1,000,000 + 60 * 247 = 1,014,820. The cast
    // keeps the product in 64 bits.
    if (million.recordCount() != 1000000 + qint64(kSamples) * 247)
        std::fprintf(stderr, "bench: stored %lld\n", million.recordCount());
}

// The largest size of the log beside the day database while 100,000 records
// are stored, a page of 250 at a time, as the run stores them.
void benchLogSize()
{
    QTemporaryDir dir;
    const QString folder = makeProgramFolder(dir);
    DayDatabase db;
    prepareDay(db, folder, QStringLiteral("D-2006-11-05.mdb"));
    // SQLite keeps the write-ahead log beside the database under the same name with -wal added.
    const QString log = folder + QStringLiteral("/domain/db/D-2006-11-05.mdb-wal");
    qint64 largest = 0;
    for (int i = 0; i < 100000; ++i) {
        store(db, QStringLiteral("name%1.com").arg(i), QStringLiteral("2006-11-05"));
        if ((i + 1) % 250 == 0) {
            // Measured just before the fold, when the log has taken in the whole page. The first
            // reading comes at i = 249 and there are 400 in all. A new QFileInfo each time is
            // needed, since one object caches the size it has read; a log that does not exist
            // counts as 0.
            largest = std::max(largest, QFileInfo(log).size());
            db.flushToFile();
            db.refresh();
        }
    }
    report("wal_max_mb_100k", largest / (1024.0 * 1024.0), "MB");
}

// Shows that the search for the next address stays linear on a page built to make it work hard. It
// compares the time per character at 64 KB and at 8 MB: linear work gives about 1, while quadratic
// work would give about 128, the ratio of the two sizes.
void benchHostileNextUrl()
{
    const QString repeated =
        QStringLiteral("<a href='/x'>&nbsp;&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</a>");
    auto nsPerChar = [&repeated](qsizetype size) {
        // The text begins with a prev link and a next link whose closing tag never comes. The
        // repeats after it are further prev links with no next link behind them, so many places
        // look like a beginning and none completes.
        QString page = QStringLiteral("<a href='/1'>&nbsp;&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</a>"
                                      "</td><td><a href='/page/3'>&gt;&gt;&nbsp;&nbsp;next");
        while (page.size() < size)
            page += repeated;
        double best = 1e18;
        for (int round = 0; round < 5; ++round) {
            QString buffer = page;
            QElapsedTimer timer;
            timer.start();
            Fun_GetNextUrl(buffer);
            // Divided by the real length, which can exceed the asked size by up to one repeat.
            best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / page.size());
        }
        return best;
    };
    const double small = nsPerChar(64 * 1024);
    const double large = nsPerChar(8 * 1024 * 1024);
    report("next_url_hostile_ratio", large / small, "x");
}

// Received bytes to lower-cased text: a 1 MB page in 1,460-byte pieces, once
// as it comes from a server that sends it whole, once chunked as nginx does
// for generated pages (8 KB chunks).
void benchReceive()
{
    QByteArray body;
    // The growing size serves as the page number, which makes the joined pages differ. Only the
    // first page's header is a reply header to the reader; those of the later pages are plain
    // content.
    while (body.size() < 1024 * 1024)
        body += listingPage(body.size());
    body.truncate(1024 * 1024);
    QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // In chunked coding a chunk is its length in hexadecimal, a line end, the data and a line end:
    // 8,192 bytes go out under the length 2000. The 1 MB makes 128 such chunks, and the empty
    // chunk after the loop ends the reply.
    for (qsizetype at = 0; at < body.size(); at += 8192) {
        const QByteArray piece = body.mid(at, 8192);
        chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const std::pair<const char *, const QByteArray *> replies[] = {
        {"receive_ns_per_byte", &body}, {"receive_chunked_ns_per_byte", &chunked}};
    for (const auto &[name, reply] : replies) {
        double best = 1e18;
        for (int round = 0; round < 20; ++round) {
            QString buffer;
            QElapsedTimer timer;
            timer.start();
            receiveInPieces(buffer, *reply);
            // Divides by the size of the reply as sent, so the chunked figure also counts the
            // bytes of the chunk marks.
            best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / reply->size());
            // Compares characters with bytes, which works because the text is ASCII. The chunked
            // reply has its own header on top of the body, so a complete result is never shorter
            // than the body in either case.
            if (buffer.size() < body.size())
                std::fprintf(stderr, "bench: received %lld\n",
                             static_cast<long long>(buffer.size()));
        }
        report(name, best, "ns");
    }
}

// The best of three exports of one day into memory, in seconds.
double exportSeconds(const QString &path, ExportFilter filter, qint64 *rows,
                     ExportFormat format = ExportFormat::Text, bool unicode = false)
{
    double best = 1e18;
    for (int round = 0; round < 3; ++round) {
        // The sink accepts and drops the bytes, so neither a disk nor a pipe is measured. Each
        // round has an exporter of its own, because rowsWritten is read as the count of that
        // round.
        DayExporter exporter(
            format, filter, [](const QByteArray &) { return true; }, unicode);
        QElapsedTimer timer;
        timer.start();
        QString error;
        // A failed export is printed but its time still enters the minimum, so callers check the
        // row count as well. The pointer rows must not be null; it ends with the count of the last
        // round.
        if (!exporter.exportFile(path, &error))
            std::fprintf(stderr, "bench: %s\n", qPrintable(error));
        best = std::min(best, timer.nsecsElapsed() / 1e9);
        *rows = exporter.rowsWritten();
    }
    return best;
}

// A day database of 1,000,000 rows exported to CSV, as
// `tarnwick-harvest export --format csv` does, into memory.
void benchExport()
{
    constexpr int kRows = 1000000;
    QTemporaryDir dir;
    const QString folder = makeProgramFolder(dir);
    fillInOneTransaction(folder, QStringLiteral("D-2006-11-05.mdb"), kRows);
    qint64 rows = 0;
    // The number of rows is checked against kRows before the speed is reported, because an export
    // that ended early would look fast.
    const double best = exportSeconds(folder + QStringLiteral("/domain/db/D-2006-11-05.mdb"),
                                      ExportFilter{}, &rows, ExportFormat::Csv);
    if (rows != kRows)
        std::fprintf(stderr, "bench: exported %lld rows\n", rows);
    report("export_rows_per_s", kRows / best, "rows/s");
    // The same as JSON Lines, each name with its Unicode form.
    const double json = exportSeconds(folder + QStringLiteral("/domain/db/D-2006-11-05.mdb"),
                                      ExportFilter{}, &rows, ExportFormat::JsonLines, true);
    report("export_jsonl_unicode_rows_per_s", kRows / json, "rows/s");
}

// Realistic names: words, compounds, random letters, digits and hyphens
// under several TLDs, as a real day holds them.
QStringList realisticNames(int count, quint32 seed = 42)
{
    // The sizes of these two tables are repeated as 30 and 7 in the calls of bounded below. An
    // entry added without changing the number would never be drawn; one removed would let the
    // index run past the end.
    static const char *const syllables[] = {
        "an", "ber", "co",  "da", "el", "fin", "go",   "har",  "in",   "jo",
        "ka", "lu",  "mar", "no", "or", "pe",  "qui",  "ra",   "so",   "ta",
        "un", "ve",  "wo",  "xi", "yo", "zen", "shop", "bank", "tech", "web"};
    static const char *const tlds[] = {"com", "net", "org", "info", "co.uk", "com.cn", "biz"};
    // A fixed seed gives the same list on each run and for each call with the same arguments,
    // which keeps figures comparable. Callers that need different days pass different seeds.
    QRandomGenerator random(seed);
    QStringList names;
    names.reserve(count);
    // The names are not distinct: one syllable with nothing added allows only 30 * 7 = 210 names,
    // so a long list repeats them. Checks against a table with unique names must allow for that.
    for (int i = 0; i < count; ++i) {
        QString label;
        // One to four syllables, since bounded(4) gives 0 to 3.
        const int parts = 1 + random.bounded(4);
        for (int p = 0; p < parts; ++p)
            label += QLatin1String(syllables[random.bounded(30)]);
        // One label in six gets a number of up to three digits at its end, one in six a hyphen,
        // and the other four stay as they are.
        switch (random.bounded(6)) {
        case 0:
            label += QString::number(random.bounded(1000));
            break;
        case 1:
            // The position is below the size, so the hyphen may come first but never last.
            // benchFinder relies on a label of at least two characters when it replaces the last
            // one.
            label.insert(random.bounded(static_cast<int>(label.size())), QLatin1Char('-'));
            break;
        default:
            break;
        }
        names.append(label + QLatin1Char('.') + QLatin1String(tlds[random.bounded(7)]));
    }
    return names;
}

// A day database of the names at path, filled in one transaction.
QString realisticDayAt(const QString &path, const QStringList &names, const QString &day)
{
    // The path comes back even when filling failed; the failure is then seen as the printed line
    // and in the counts the benchmarks check.
    QString error;
    if (!fillDayDatabase(QStringLiteral(TARNWICK_TEMPLATE_DB), path, names, day, &error))
        std::fprintf(stderr, "bench: %s\n", qPrintable(error));
    return path;
}

// The file name and the stored date are the same day. benchArchive writes that date into its
// pipeline command as text, so the three must be changed together.
QString realisticDay(const QString &folder, const QStringList &names)
{
    return realisticDayAt(folder + QStringLiteral("/domain/db/D-2026-12-13.mdb"), names,
                          QStringLiteral("2026-12-13"));
}

// The best of rounds runs of work, in seconds.
template <typename Work> double bestSeconds(int rounds, Work work)
{
    // Returned unchanged if rounds is 0. The work runs several times, so it has to set back
    // whatever it counts, as the query in benchArchive does with found.
    double best = 1e18;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

// The seconds each shell command takes, the best of the rounds, the commands
// taking turns so that whatever else the machine does falls on both alike;
// empty when one fails.
std::vector<double> sideBySide(const QStringList &commands, int rounds = 5)
{
    // One best time for each command, in the order of commands, so callers may index the result by
    // position once they know it is not empty.
    std::vector<double> best(static_cast<size_t>(commands.size()), 1e18);
    QProcess shell;
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype i = 0; i < commands.size(); ++i) {
            QElapsedTimer timer;
            timer.start();
            // Run through bash because the commands hold pipes, quotes and redirections. The start
            // of the shell is part of each time, for all the commands alike.
            shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), commands.at(i)});
            // Waits without a time limit, as the default of 30 seconds could cut off a long
            // command. The process must have ended before the same QProcess can start the next
            // one.
            shell.waitForFinished(-1);
            // A pipe reports the status of its last command, and grep exits with 1 when no line
            // matches. A pattern that finds nothing is therefore treated as a failure too.
            if (shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0) {
                std::fprintf(stderr, "bench: %s failed: %s\n", qPrintable(commands.at(i)),
                             shell.readAllStandardError().constData());
                // One failure discards the times of all commands, since a comparison with one side
                // missing says nothing. Callers must test for empty before they index.
                return {};
            }
            best[static_cast<size_t>(i)] =
                std::min(best[static_cast<size_t>(i)], timer.nsecsElapsed() / 1e9);
        }
    }
    return best;
}

// export --unique against plain export, and tarnwick-harvest export --query
// re:... against sqlite3 piped into grep -E, on one day of 1,000,000
// realistic names.
void benchQueries()
{
    constexpr int kNames = 1000000;
    QTemporaryDir dir;
    const QString folder = makeProgramFolder(dir);
    const QString path = realisticDay(folder, realisticNames(kNames));
    // Measured once the new day is on disk, taking turns.
    QProcess::execute(QStringLiteral("sync"), {});
    qint64 rows = 0;
    // Differs from the plain filter in this one flag, so the ratio below shows what removing
    // repeated names costs.
    ExportFilter unique;
    unique.unique = true;
    double plain = 1e18;
    double withUnique = 1e18;
    // The two exports alternate within a round, so that a slow spell of the machine or a warmer
    // file cache does not favour one of them.
    for (int round = 0; round < 3; ++round) {
        plain = std::min(plain, exportSeconds(path, ExportFilter{}, &rows));
        withUnique = std::min(withUnique, exportSeconds(path, unique, &rows));
    }
    report("export_unique_1m_ratio", withUnique / plain, "x");

    // Both on one core, as every figure here is.
    const QString pattern = QStringLiteral("^(bank|shop)[a-z]*[0-9]+\\.");
    // The inner bash under taskset puts sqlite3 and grep on the same core, which makes the pipe
    // pay for the work of both. The strings are filled in by a single arg call each, so nothing in
    // a path or pattern is taken for a further place marker. Inside the double quotes bash leaves
    // the pattern's backslash before the dot as it is.
    const std::vector<double> seconds = sideBySide(
        {QStringLiteral("taskset -c 0 '%1' export --format txt --query 're:%2' '%3' > /dev/null")
             .arg(QStringLiteral(TARNWICK_HARVEST), pattern, path),
         QStringLiteral("taskset -c 0 bash -c \"sqlite3 '%1' 'SELECT DomainName FROM Domains "
                        "ORDER BY DomainID' | grep -E '%2' > /dev/null\"")
             .arg(path, pattern)});
    if (!seconds.empty()) {
        report("find_export_regex_1m_ms", seconds[0] * 1000, "ms");
        report("find_grep_regex_1m_ms", seconds[1] * 1000, "ms");
        // Below 1 means that the program's own search is faster than the pipe: 400 ms against 800
        // ms gives 0.5.
        report("find_vs_grep_ratio", seconds[0] / seconds[1], "x");
    }
}

// Heap in use, in bytes.
qint64 heapBytes()
{
    return static_cast<qint64>(mallinfo2().uordblks);
}

// A watch list of 50 terms, five brands and their numbered variants, every
// class applying, with the dictionary's words for combos.
WatchList fiftyBrandTerms()
{
    // The first five terms are the bare brands; the others append their index, so i = 7 gives
    // amazon7. All 50 are distinct.
    const QStringList brands = {QStringLiteral("paypal"), QStringLiteral("google"),
                                QStringLiteral("amazon"), QStringLiteral("microsoft"),
                                QStringLiteral("netflix")};
    QStringList terms;
    for (int i = 0; i < 50; ++i)
        terms.append(brands.at(i % brands.size()) + (i < 5 ? QString() : QString::number(i)));
    QString noWords;
    return WatchList(terms, WordList::get(&noWords));
}

// The Finder's work without its window: opening days into memory and
// searching them, on one core.
void benchFinder()
{
    constexpr int kNames = 1000000;
    QTemporaryDir dir;
    const QString folder = makeProgramFolder(dir);
    const QString path = realisticDay(folder, realisticNames(kNames));
    // The stop flag that the searches take. It is constant and false, so no search here is asked
    // to stop early.
    const std::atomic_bool never(false);
    NameQuery everything = *NameQuery::parse(QString(), nullptr);

    // Opening a day and showing its first results: every name kept.
    std::vector<std::uint32_t> shown;
    // The opened day is local to the work, so releasing it is timed as well. The result is kept
    // outside to let the count be checked afterwards.
    const double open = bestSeconds(3, [&] {
        const OpenDays days = DayReader::open({path}, nullptr);
        shown = days.search(everything, never);
    });
    report("find_open_1m_ms", open * 1000, "ms");
    // Repeated names must be there too: the expected number is that of the rows filled in, not of
    // distinct names.
    if (shown.size() != kNames)
        std::fprintf(stderr, "bench: opened %zu names\n", shown.size());
    shown = {};

    // The same with one name in fifty an IDN name: their Unicode forms are
    // worked out as the day opens, once.
    QStringList withIdn = realisticNames(kNames);
    // Puts a Cyrillic letter in place of the last character before the first dot, then takes the
    // ASCII form: bank7.com loses the 7 and becomes an xn-- name. The label itself holds no dot,
    // so this works for co.uk as well.
    for (int i = 0; i < kNames; i += 50)
        withIdn[i] = QString::fromLatin1(QUrl::toAce(withIdn[i].replace(
            withIdn[i].indexOf(QLatin1Char('.')) - 1, 1, QStringLiteral("\u0430"))));
    const QString idnPath = realisticDayAt(folder + QStringLiteral("/domain/db/D-2026-10-01.mdb"),
                                           withIdn, QStringLiteral("2026-10-01"));
    // The two bytes are the UTF-8 form of U+0430, the letter put into every fiftieth name. It
    // occurs only in the Unicode form, so the search finds nothing unless the names were decoded.
    const NameQuery unicodeText =
        *NameQuery::parse(QString::fromUtf8("contains:\xd0\xb0"), nullptr);
    size_t idnKept = 0;
    report("find_open_1m_idn_ms",
           bestSeconds(3,
                       [&] {
                           const OpenDays days = DayReader::open({idnPath}, nullptr);
                           idnKept = days.search(unicodeText, never).size();
                       }) *
               1000,
           "ms");
    // Exactly the changed names must be kept: 1,000,000 / 50 = 20,000. All others are pure ASCII.
    if (idnKept != kNames / 50)
        std::fprintf(stderr, "bench: the Unicode text kept %zu names\n", idnKept);

    // The watch list over that day as the Finder searches it: the first
    // search reads each IDN label (its form and skeleton), later ones find
    // them read.
    {
        // Opened anew so that no label has been read yet. The first search is timed once only,
        // because a second run would already find the labels read.
        const OpenDays idnDays = DayReader::open({idnPath}, nullptr);
        const WatchList list = fiftyBrandTerms();
        QElapsedTimer watchTimer;
        watchTimer.start();
        const size_t firstHits = idnDays.searchWatch(list, never).size();
        report("find_watch_1m_first_ms", watchTimer.nsecsElapsed() / 1e6, "ms");
        size_t againHits = 0;
        report("find_watch_1m_again_ms",
               bestSeconds(3, [&] { againHits = idnDays.searchWatch(list, never).size(); }) * 1000,
               "ms");
        // Reusing what the first search worked out must not change the result, so both counts have
        // to agree.
        if (firstHits != againHits)
            std::fprintf(stderr, "bench: the watch list hit %zu, then %zu\n", firstHits, againHits);
    }

    // What the open names and a full result hold, on the heap.
    const qint64 before = heapBytes();
    // Held by a pointer so that it can be released before the 30 days are opened further down.
    auto days = std::make_unique<OpenDays>(DayReader::open({path}, nullptr));
    // Must still be alive when the heap is read on the next line, since the figure covers the
    // names and a full result together.
    std::vector<std::uint32_t> all = days->search(everything, never);
    report("find_bytes_per_open_name", double(heapBytes() - before) / kNames, "B");

    // Queries changed over the names already open: the slowest of them.
    double slowest = 0;
    for (const char *text : {"tld:com", "len:4..8", "letters", "contains:bank",
                             "tld:com,net len:..10 letters contains:an"}) {
        // Parsed outside the timed work: the figure is for filtering names already in memory.
        const NameQuery query = *NameQuery::parse(QString::fromLatin1(text), nullptr);
        size_t kept = 0;
        const double seconds = bestSeconds(5, [&] { kept = days->search(query, never).size(); });
        // Keeps the worst of the queries, so the one figure reported holds as a bound for all
        // five.
        slowest = std::max(slowest, seconds);
        if (kept == 0)
            std::fprintf(stderr, "bench: %s kept nothing\n", text);
    }
    report("find_refilter_1m_ms", slowest * 1000, "ms");
    // The same pattern as in benchQueries, here over names already open. It is reported apart from
    // the plain filters and not taken into their maximum.
    const NameQuery regex =
        *NameQuery::parse(QStringLiteral("re:^(bank|shop)[a-z]*[0-9]+\\."), nullptr);
    size_t kept = 0;
    report("find_regex_1m_ms",
           bestSeconds(5, [&] { kept = days->search(regex, never).size(); }) * 1000, "ms");
    if (kept == 0)
        std::fprintf(stderr, "bench: the regular expression kept nothing\n");
    // Frees the million names first, so that the 30 days are not opened beside them.
    days.reset();
    all = {};

    // 30 days of 100,000 names, opened and filtered.
    QStringList files;
    // Padded to two digits, day 1 gives 2026-11-01, and November has exactly 30 days. The day
    // number is also the seed, so each day gets a list of its own.
    for (int day = 1; day <= 30; ++day) {
        const QString text = QStringLiteral("2026-11-%1").arg(day, 2, 10, QLatin1Char('0'));
        files.append(
            realisticDayAt(folder + QStringLiteral("/domain/db/D-") + text + QStringLiteral(".mdb"),
                           realisticNames(100000, static_cast<quint32>(day)), text));
    }
    const NameQuery filter = *NameQuery::parse(QStringLiteral("tld:com letters len:..8"), nullptr);
    size_t found = 0;
    const double thirty = bestSeconds(3, [&] {
        // Opening all the files and filtering them are timed together, as one step.
        const OpenDays month = DayReader::open(files, nullptr);
        found = month.search(filter, never).size();
    });
    report("find_30_days_ms", thirty * 1000, "ms");
    if (found == 0)
        std::fprintf(stderr, "bench: 30 days kept nothing\n");
}

// 50 watch terms over the labels of 1,000,000 realistic names.
void benchWatch()
{
    const QStringList names = realisticNames(1000000);
    // Every class, with the dictionary's words for combos; one name in
    // fifty an IDN name.
    const WatchList list = fiftyBrandTerms();
    PublicSuffix suffixes;
    std::vector<std::pair<QString, QString>> labels;
    // The names are split and coded before the timer starts, so the first figure covers only the
    // matching of labels against the list.
    labels.reserve(names.size());
    QRandomGenerator idn(9);
    for (const QString &name : names) {
        const NameParts parts(name, suffixes);
        // About one label in fifty gets a Cyrillic letter added at its end, where benchFinder
        // replaces the last one. The choice is random but seeded, so it is the same on each run.
        labels.emplace_back(
            idn.bounded(50) == 0
                ? QString::fromLatin1(QUrl::toAce(parts.labelText() + QStringLiteral("\u0430")))
                : parts.labelText(),
            parts.tldText());
    }
    QElapsedTimer timer;
    timer.start();
    qint64 hits = 0;
    for (const auto &[label, suffix] : labels)
        hits += list.hit(label, suffix).has_value();
    report("watch_all_classes_1m_50_terms_ms", timer.nsecsElapsed() / 1e6, "ms");
    if (hits < 0)
        std::fprintf(stderr, "bench: %lld\n", hits);

    // The Unicode form of every name of a day, as reading it for the
    // Finder and the watch list does once per opened day.
    timer.restart();
    // Counts the labels whose Unicode form differs from the stored one, which is so only for the
    // coded names. It shows that decoding took place during the timed loop.
    qint64 changed = 0;
    for (const auto &[label, suffix] : labels)
        changed += unicodeFormOf(label) != label ? 1 : 0;
    report("idn_decode_1m_ms", timer.nsecsElapsed() / 1e6, "ms");
    if (changed == 0)
        std::fprintf(stderr, "bench: no IDN name was read\n");
}

// The archive on a throwaway cluster: a day of 1,000,000 names into a new
// archive against the obvious pipeline, the same day again, and a contains:
// query over 30 days of 100,000 names.
void benchArchive()
{
    PostgresCluster cluster;
    QString error;
    // Without a cluster the figures are left out and the function just returns, so the benchmarks
    // after it still run.
    if (!cluster.start(QStringLiteral("bench"), &error)) {
        std::fprintf(stderr, "bench: no cluster: %s\n", qPrintable(error));
        return;
    }
    // Child processes inherit the environment and psql reads the password from it, which keeps it
    // out of the command line. It stays set for the rest of the process.
    qputenv("PGPASSWORD", cluster.password().toUtf8());
    QTemporaryDir dir;
    const QString folder = makeProgramFolder(dir);
    const QString path = realisticDay(folder, realisticNames(1000000));
    QProcess::execute(QStringLiteral("sync"), {});
    // Names the tables of both sides, so that one call puts each of them back to an empty start.
    const QString drop =
        QStringLiteral("DROP TABLE IF EXISTS tarnwick_domains, tarnwick_schema, pipe_domains");
    const QString pipelineScript = dir.filePath(QStringLiteral("pipeline.sql"));
    {
        // The block closes the file, and with that writes it out, before psql is started to read
        // it.
        QFile script(pipelineScript);
        script.open(QIODevice::WriteOnly);
        // pstdin means the standard input of psql itself; with -f, plain stdin would be read from
        // the script. The load goes through a temporary table because COPY cannot skip conflicts,
        // and the generated day repeats names that the primary key allows once.
        script.write("CREATE EXTENSION IF NOT EXISTS pg_trgm;\n"
                     "CREATE TABLE IF NOT EXISTS pipe_domains (day date, name text, "
                     "PRIMARY KEY (day, name));\n"
                     "CREATE INDEX IF NOT EXISTS pipe_trgm ON pipe_domains USING gin "
                     "(name gin_trgm_ops);\n"
                     "BEGIN;\n"
                     "CREATE TEMP TABLE load (day date, name text) ON COMMIT DROP;\n"
                     "\\copy load FROM pstdin CSV\n"
                     "INSERT INTO pipe_domains SELECT day, name FROM load ON CONFLICT DO "
                     "NOTHING;\n"
                     "COMMIT;\n");
    }
    const QString ours = QStringLiteral("taskset -c 0 '%1' archive --db '%2' '%3' 2>/dev/null")
                             .arg(QStringLiteral(TARNWICK_HARVEST), cluster.connection(), path);
    // ON_ERROR_STOP makes psql exit with an error when a statement fails; without it the script
    // would run on and sideBySide would take a broken load for a fast one. The first arg call
    // fills %1 and %2, and the next two fill the lowest marker left, so their order matters.
    const QString pipeline =
        QStringLiteral("taskset -c 0 bash -c \"sqlite3 -csv '%1' \\\"SELECT '2026-12-13', "
                       "DomainName FROM Domains ORDER BY DomainID\\\" | psql -X -q "
                       "-v ON_ERROR_STOP=1 -h '%2' -p %3 -U tarnwick -d bench -f '%4'\"")
            .arg(path, cluster.socketFolder())
            .arg(cluster.port())
            .arg(pipelineScript);
    // Each round into a new archive, the two taking turns.
    double first = 1e18;
    double piped = 1e18;
    for (int round = 0; round < 3; ++round) {
        cluster.psql(QStringLiteral("bench"), drop);
        // One round at a time, since the tables have to be dropped between rounds. The best over
        // the rounds is kept here instead.
        const std::vector<double> seconds = sideBySide({ours, pipeline}, 1);
        if (seconds.empty())
            return;
        first = std::min(first, seconds[0]);
        piped = std::min(piped, seconds[1]);
    }
    const qint64 stored =
        cluster
            .psql(QStringLiteral("bench"), QStringLiteral("SELECT count(*) FROM tarnwick_domains"))
            .toLongLong();
    // A lower bound and not an equality: the million generated names hold repeats, so the number
    // of distinct ones is smaller.
    if (stored < 500000)
        std::fprintf(stderr, "bench: the archive holds %lld names\n", stored);
    report("archive_1m_s", first, "s");
    report("archive_pipeline_1m_s", piped, "s");
    report("archive_vs_pipeline_ratio", first / piped, "x");
    // The last round's table was not dropped, so all the names of the day are already there. This
    // times an archive run that has nothing new to add.
    const std::vector<double> again = sideBySide({ours}, 3);
    if (!again.empty())
        report("archive_again_1m_s", again[0], "s");

    // 30 days of 100,000 names, then one query.
    cluster.psql(QStringLiteral("bench"), drop);
    QStringList days;
    // The seeds 101 to 130 differ from those of the days in benchFinder.
    for (int day = 1; day <= 30; ++day) {
        const QString text = QStringLiteral("2026-11-%1").arg(day, 2, 10, QLatin1Char('0'));
        days.append(
            realisticDayAt(folder + QStringLiteral("/domain/db/D-") + text + QStringLiteral(".mdb"),
                           realisticNames(100000, static_cast<quint32>(day + 100)), text));
    }
    // Only fills the archive and is not timed, so it is not tied to one core. Joining with quote,
    // space, quote inside an outer pair gives every path its own quotes.
    if (sideBySide({QStringLiteral("'%1' archive --db '%2' %3 2>/dev/null")
                        .arg(QStringLiteral(TARNWICK_HARVEST), cluster.connection(),
                             QStringLiteral("'") + days.join(QStringLiteral("' '")) +
                                 QStringLiteral("'"))},
                   1)
            .empty())
        return;
    // Gives the planner current statistics after the large load, so that the query is not timed on
    // a plan chosen from outdated ones.
    cluster.psql(QStringLiteral("bench"), QStringLiteral("VACUUM ANALYZE tarnwick_domains"));
    PostgresArchive archive(cluster.connection());
    if (!archive.open(&error)) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(error));
        return;
    }
    // A brand-like text, as a watch desk would look for.
    const NameQuery query = *NameQuery::parse(QStringLiteral("contains:bankshop"), nullptr);
    qint64 found = 0;
    // The count starts again from 0 in each of the five runs, so afterwards it is that of the last
    // run and not a sum.
    const double seconds = bestSeconds(5, [&] {
        found = 0;
        archive.read(
            QDate(2026, 11, 1), QDate(2026, 11, 30), query,
            [&found](std::string_view, std::string_view) {
                ++found;
                return true;
            },
            &error);
    });
    if (found == 0)
        std::fprintf(stderr, "bench: the query found nothing: %s\n", qPrintable(error));
    report("archive_query_3m_ms", seconds * 1000, "ms");
}

// Resident memory now, in bytes.
qint64 residentBytes()
{
    // The second field of statm is the resident size in pages, hence the page size as factor. A
    // file that cannot be opened gives 0, and so does a missing field.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// A domain object of about 20 kB as registries send them: statuses,
// events, a registrar with its contacts, nameservers, notices and remarks.
QByteArray rdapRecordOf20kB()
{
    // The text stops inside the open nameservers list; the loops below add the entries and close
    // it. The three statuses are what benchRdap expects from each parse, so a change here needs
    // one there.
    QByteArray json = R"({"objectClassName": "domain", "ldhName": "EXAMPLE-NAME.COM",
      "status": ["client delete prohibited", "pendingDelete", "redemptionPeriod"],
      "events": [{"eventAction": "registration", "eventDate": "2011-04-02T10:00:00Z"},
                 {"eventAction": "expiration", "eventDate": "2026-04-02T10:00:00Z"},
                 {"eventAction": "last changed", "eventDate": "2026-11-20T08:12:00Z"},
                 {"eventAction": "deletion", "eventDate": "2026-12-20T18:00:00Z"}],
      "entities": [{"objectClassName": "entity", "roles": ["registrar"], "handle": "1234",
        "publicIds": [{"type": "IANA Registrar ID", "identifier": "1234"}],
        "vcardArray": ["vcard", [["version", {}, "text", "4.0"], ["fn", {}, "text", "Some Registrar, Inc."]]],
        "entities": [{"objectClassName": "entity", "roles": ["abuse"], "vcardArray": ["vcard",
          [["version", {}, "text", "4.0"], ["fn", {}, "text", "Abuse"], ["tel", {"type": "voice"}, "uri", "tel:+1.5555555555"],
           ["email", {}, "text", "abuse@example.net"]]]}]}],
      "nameservers": [)";
    for (int i = 0; i < 12; ++i)
        json += QByteArray(i ? "," : "") + R"({"objectClassName": "nameserver", "ldhName": "NS)" +
                QByteArray::number(i) + R"(.EXAMPLE-DNS.NET", "status": ["active"]})";
    json += R"(], "notices": [)";
    // Notices are added until 19,500 bytes are reached, which leaves the closing part to bring the
    // record to about 20 kB.
    for (int i = 0; json.size() < 19500; ++i)
        json +=
            QByteArray(i ? "," : "") +
            R"({"title": "Terms of Use", "description": ["Service subject to the terms of use of the registry, which the user accepts by asking; the data is given for information only and may not be used for any other purpose whatever."], "links": [{"value": "https://rdap.example/", "rel": "self", "href": "https://www.example/terms", "type": "text/html"}]})";
    json +=
        R"(], "rdapConformance": ["rdap_level_0", "icann_rdap_response_profile_0", "icann_rdap_technical_implementation_guide_0"]})";
    return json;
}

// An RDAP server on 127.0.0.1 that answers 404 to each request at once,
// keeping the connection open; it counts what it was asked.
class NotFoundServer : public QObject
{
public:
    NotFoundServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    // A request may arrive in several pieces, so the bytes are collected for each
                    // connection until the blank line that ends its header is there.
                    m_pending[socket] += socket->readAll();
                    QByteArray &bytes = m_pending[socket];
                    // One read can also bring several requests. Each is cut off with its four end
                    // bytes and answered in turn; what remains is the start of the next. This is
                    // enough for requests without a body.
                    for (qsizetype end; (end = bytes.indexOf("\r\n\r\n")) >= 0;) {
                        bytes.remove(0, end + 4);
                        ++asked;
                        // The length of 0 tells the client that the answer is complete; without it
                        // the client would wait for the connection to close.
                        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                    }
                });
            }
        });
        // No port is given, so the system picks a free one and several of these servers can run
        // side by side. The number is read through port.
        m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }
    int asked = 0;

private:
    QTcpServer m_server;
    // The bytes of each connection that do not yet make a whole request.
    QHash<QTcpSocket *, QByteArray> m_pending;
};

// Runs five measurements, each in a block of its own so that its servers, stores and data are gone
// before the next begins. If the store cannot be opened or the first server list cannot be read,
// the function returns and the figures after that point are left out.
void benchRdap()
{
    {
        const QByteArray record = rdapRecordOf20kB();
        constexpr int kRounds = 3000;
        qint64 statuses = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kRounds; ++i)
            statuses += readRdapDomain(record, QStringLiteral("example-name.com")).statuses.size();
        const double us = timer.nsecsElapsed() / 1e3 / kRounds;
        // The record holds three statuses, so 3,000 parses must give 9,000. This also makes use of
        // the result of each parse.
        if (statuses != 3LL * kRounds)
            std::fprintf(stderr, "bench: the record read %lld statuses\n", statuses);
        // Goes to stderr, as the complaints do, so that stdout holds nothing but figures.
        std::fprintf(stderr, "bench: the record has %lld bytes\n",
                     static_cast<long long>(record.size()));
        report("rdap_parse_us", us, "us");
    }
    {
        // An answer under the 1 MB bound holding 100,000 distinct statuses.
        QByteArray json = R"({"objectClassName": "domain", "ldhName": "foo.com", "status": [)";
        // Gives s0 to s99999, at most nine bytes each with quotes and comma, so the list stays
        // under 900,000 bytes.
        for (int i = 0; i < 100000; ++i)
            json += (i ? ",\"s" : "\"s") + QByteArray::number(i) + "\"";
        json += "]}";
        QElapsedTimer timer;
        timer.start();
        const RdapAnswer answer = readRdapDomain(json, QStringLiteral("foo.com"));
        report("rdap_parse_100k_statuses_ms", timer.nsecsElapsed() / 1e6, "ms");
        // The parser need not keep all the statuses, but those kept and those only counted must
        // add up to the full number.
        if (answer.statuses.size() + answer.statusesNotKept != 100000)
            std::fprintf(stderr, "bench: the statuses were not all read\n");
    }
    {
        QTemporaryDir dir;
        // Declared after dir and so closed before it, which lets the folder be removed with no
        // database open in it.
        StatusStore store;
        QString error;
        if (!store.open(dir.filePath(QStringLiteral("rdap-status.db")), &error)) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(error));
            return;
        }
        constexpr int kNames = 20000;
        RdapAnswer answer;
        answer.kind = RdapAnswer::Kind::Registered;
        answer.server = QStringLiteral("https://rdap.example/");
        answer.httpStatus = 200;
        answer.statuses = {QStringLiteral("pending delete")};
        answer.registrar = QStringLiteral("Some Registrar, Inc.");
        answer.checkedAt = QDateTime::currentDateTimeUtc();
        const Fate fate = fateOf(answer, QDate(2026, 12, 20));
        for (int i = 0; i < kNames; ++i)
            store.keep(QStringLiteral("name%1.com").arg(i), answer, fate, &error);
        // An hour before the moment the answers carry, so each stored name counts as recent. A
        // look-up that finds nothing is then a real miss.
        const QDateTime notBefore = answer.checkedAt.addSecs(-3600);
        constexpr int kLookups = 50000;
        // Seeded, so each run looks up the same names in the same scattered order and not in the
        // order they were stored.
        QRandomGenerator random(7);
        int found = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kLookups; ++i)
            found +=
                store.recent(QStringLiteral("name%1.com").arg(random.bounded(kNames)), notBefore)
                    ? 1
                    : 0;
        const double us = timer.nsecsElapsed() / 1e3 / kLookups;
        if (found != kLookups)
            std::fprintf(stderr, "bench: the store found %d of %d\n", found, kLookups);
        report("status_store_lookup_us", us, "us");
    }
    {
        // 300 names over three servers, 150, 100 and 50, each allowed 20 a
        // second: at best the largest share takes 150 / 20 s.
        NotFoundServer servers[3];
        QTemporaryDir dir;
        const char *tlds[3] = {"com", "net", "org"};
        // Builds one service entry for each server, pairing a TLD with its address, so that names
        // under com, net and org go to three different ports.
        QByteArray bootstrap = R"({"version": "1.0", "services": [)";
        for (int i = 0; i < 3; ++i)
            bootstrap += QByteArray(i ? "," : "") + R"([[")" + tlds[i] +
                         R"("], ["http://127.0.0.1:)" + QByteArray::number(servers[i].port()) +
                         R"(/rdap/"]])";
        bootstrap += "]}";
        QString error;
        std::optional<RdapBootstrap> read = RdapBootstrap::read(bootstrap, &error);
        if (!read) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(error));
            return;
        }
        QStringList names;
        const int shares[3] = {150, 100, 50};
        for (int i = 0; i < 3; ++i)
            for (int n = 0; n < shares[i]; ++n)
                names.append(QStringLiteral("name%1.%2").arg(n).arg(QLatin1String(tlds[i])));
        RdapClient::Options options;
        options.perServerPerSecond = 20;
        RdapClient client(*read, options);
        QEventLoop loop;
        // Client and servers live in this one thread, so it is the event loop below that lets both
        // of them work; it ends when the client has finished.
        QObject::connect(&client, &RdapClient::finished, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        client.ask(names);
        loop.exec();
        const double ideal = 150.0 / 20.0;
        // One request for each name, 150 + 100 + 50. More would mean repeated questions, fewer
        // that some names were never asked.
        if (servers[0].asked + servers[1].asked + servers[2].asked != 300)
            std::fprintf(stderr, "bench: the servers were asked %d times\n",
                         servers[0].asked + servers[1].asked + servers[2].asked);
        // The real time over the 7.5 s the largest share needs: 8.25 s gives 1.1. A client that
        // served the three one after the other would need about 15 s and give 2.
        report("rdap_schedule_ratio", timer.nsecsElapsed() / 1e9 / ideal, "x");
    }
    {
        // 100,000 names queued for a server that has not answered yet.
        QTcpServer silent;
        silent.listen(QHostAddress::LocalHost);
        QString error;
        std::optional<RdapBootstrap> read = RdapBootstrap::read(
            QStringLiteral(
                R"({"version": "1.0", "services": [[["com"], ["http://127.0.0.1:%1/"]]]})")
                .arg(silent.serverPort())
                .toUtf8(),
            &error);
        // Built before the first memory reading, so that the list itself is not counted, only what
        // the client adds to it.
        QStringList names;
        for (int i = 0; i < 100000; ++i)
            names.append(QStringLiteral("queued-name-%1.com").arg(i));
        // Hands free heap pages back to the system. Otherwise the client could fill memory left
        // resident by the earlier blocks, and the growth would look too small.
        malloc_trim(0);
        const qint64 before = residentBytes();
        {
            RdapClient client(*read, RdapClient::Options());
            client.ask(names);
            // Read while the client still holds its queue. No event loop has run since the names
            // were handed over, so no answer can have shortened it.
            report("rdap_queue_100k_names_mb", (residentBytes() - before) / 1048576.0, "MB");
            client.cancel();
        }
    }
}
} // namespace

// Stands outside the unnamed namespace because a declaration in there would have internal linkage.
// For the same reason report is passed along as a pointer: its name cannot be reached from another
// source file.
void benchZone(const QString &harvest, void (*report)(const char *, double, const char *));

int main(int argc, char **argv)
{
    // Must exist before the first benchmark, since the event loop, the sockets and the database
    // drivers depend on it.
    QCoreApplication app(argc, argv);
    // The arguments name the benchmarks to run. They run in the order below whatever the order
    // given, and a name that matches none is passed over silently.
    const QStringList only = QCoreApplication::arguments().mid(1);
    auto wanted = [&only](const char *name) {
        return only.isEmpty() || only.contains(QString::fromLatin1(name));
    };
    if (wanted("scan"))
        benchScan();
    if (wanted("store"))
        benchStore();
    if (wanted("refresh"))
        benchRefresh();
    if (wanted("page"))
        benchPageCost();
    if (wanted("log"))
        benchLogSize();
    if (wanted("nexturl"))
        benchHostileNextUrl();
    if (wanted("receive"))
        benchReceive();
    if (wanted("export"))
        benchExport();
    if (wanted("wait"))
        benchWaitCpu();
    if (wanted("queries"))
        benchQueries();
    if (wanted("watch"))
        benchWatch();
    if (wanted("finder"))
        benchFinder();
    if (wanted("archive"))
        benchArchive();
    if (wanted("rdap"))
        benchRdap();
    // A zone of the largest TLD's size takes long: asked for by name only.
    if (only.contains(QStringLiteral("zone")))
        benchZone(QStringLiteral(TARNWICK_HARVEST), &report);
    // The exit status is 0 even when a benchmark has complained, so a caller has to look at stderr
    // to know whether the figures hold.
    return 0;
}

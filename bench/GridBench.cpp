// Prints the figures of the main window's grid on a day of 1,000,000 rows,
// one line each as "name: value unit": the time from a jump to the end to
// the last row painted, and the process's resident memory after it. The day
// is made by the sqlite3 program, so nothing of its making stays in this
// process.

#include "days/DayDatabase.h"
#include "settings/SettingsFile.h"
#include "shell/WindowEnvironment.h"
#include "shell/form1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace
{

// Stands in for the person at the screen: both questions are answered at once, so no dialog can
// hold up the run, and messages go to stderr, which leaves stdout to the figures.
class NoPrompts : public UserPrompts
{
public:
    void critical(const QString &text) override { say(text); }
    void information(const QString &text) override { say(text); }
    void warning(const QString &text) override { say(text); }
    void plain(const QString &text) override { say(text); }
    Answer askOkCancel(const QString &) override { return Answer::Ok; }
    Answer askYesNo(const QString &) override { return Answer::Yes; }

private:
    static void say(const QString &text) { std::fprintf(stderr, "bench: %s\n", qPrintable(text)); }
};

class NoShell : public DesktopShell
{
public:
    bool open(const QString &) override { return false; }
};

// The kernel gives VmRSS in kB after a six-character tag, so "VmRSS: 204800 kB" is cut to 204800
// and gives 200. A result of -1 means the file could not be opened or has no such line.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void report(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    // Flushed line by line, so a figure already measured still gets out through a pipe if the
    // process dies later.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    // With it the bench needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kRows = 1000000;
    QTemporaryDir dir;
    const QString folder = dir.path();
    QDir(folder).mkpath(QStringLiteral("domain/db"));
    QFile::copy(QStringLiteral(TARNWICK_TEMPLATE_DB), folder + QStringLiteral("/DomainB"));
    const QString fileName = QStringLiteral("D-2006-11-05.mdb");
    const QString path = folder + QStringLiteral("/domain/db/") + fileName;
    QFile::copy(folder + QStringLiteral("/DomainB"), path);
    // QFile::copy carries the source's permissions over, so a read-only template would give a day
    // that sqlite3 cannot write.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QProcess fill;
    // The arguments go to sqlite3 as a list with no shell between, so the quotes in the SQL need
    // no escaping. The recursion stops at i = kRows, which makes the names name1.com to
    // name1000000.com.
    fill.start(QStringLiteral("sqlite3"),
               {path, QStringLiteral("INSERT INTO Domains (DomainName, Expires) "
                                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                     "FROM n WHERE i < %1) "
                                     "SELECT 'name' || i || '.com', '2006-11-05' FROM n;")
                          .arg(kRows)});
    if (!fill.waitForFinished(-1) || fill.exitCode() != 0) {
        std::fprintf(stderr, "bench: sqlite3 could not fill the day (is sqlite3 installed?)\n");
        return 1;
    }

    WindowEnvironment env;
    env.programFolder = folder;
    // Both hosts are the loopback address, so a connection made to them stays on this machine.
    env.endpoints.dateWindowHost = QStringLiteral("127.0.0.1");
    env.endpoints.listingHost = QStringLiteral("127.0.0.1");
    env.endpoints.port = 9;
    env.prompts = std::make_shared<NoPrompts>();
    env.shell = std::make_shared<NoShell>();
    env.clock = std::make_shared<MonotonicClock>();
    env.endProgram = [] {};
    env.settings = std::make_shared<SettingsFile>(folder + QStringLiteral("/Tarnwick.conf"),
                                                  ServiceEndpoints());
    form1 window(std::move(env));
    // Stopped before the first events are processed, so its timeout cannot add work to the timed
    // part.
    window.findChild<QTimer *>(QStringLiteral("Timer1"))->stop();
    window.show();
    QApplication::processEvents();

    // The day bound as a Download binds it, and shown in the grid.
    DayDatabase day;
    QString error;
    if (!day.Fun_PrepareDayDatabase(
            folder, fileName, [](const QString &) { return true; }, &error)) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(error));
        return 1;
    }
    window.showDayRecords(day.model());
    auto *grid = window.findChild<QTableView *>(QStringLiteral("MSFlexGrid1"));
    // The first paint is done here, before the timer starts, so that only the jump is measured.
    grid->viewport()->repaint();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    grid->scrollToBottom();
    // repaint() paints before it returns, where update() would only queue the work and leave it
    // out of the time.
    grid->viewport()->repaint();
    const double ms = timer.nsecsElapsed() / 1e6;
    const QModelIndex last = grid->model()->index(grid->model()->rowCount() - 1, 1);
    // The time counts only if the jump truly reached the end: the model holds all rows, the last
    // cell lies in the viewport, and its text is name1000000.com.
    const bool lastShown = grid->model()->rowCount() == kRows &&
                           grid->viewport()->rect().intersects(grid->visualRect(last)) &&
                           last.data().toString() == QStringLiteral("name%1.com").arg(kRows);
    if (!lastShown) {
        std::fprintf(stderr, "bench: the last row is not shown\n");
        return 1;
    }
    // Work the scroll left in the event queue is done before memory is read, so the figure
    // includes it.
    QApplication::processEvents();
    report("grid_last_row_1m_ms", ms, "ms");
    report("grid_rss_after_end_1m_mb", residentMegabytes(), "MB");
    return 0;
}

// Days of the size users harvest: thousands of records, a grid that must
// follow them all, and a day database that must be whole on its own.

#include "shell/PickList.h"
#include "support/WindowFixture.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

namespace
{

const QString kDay = QStringLiteral("2026-12-12");
const QString kDbName = QStringLiteral("D-2026-12-12.mdb");
constexpr int kNamesPerPage = 250;

// A listing of pages of 250 names each for the character 9 of kDay; page n
// links to page n + 1 until the last.
class LargeListing
{
public:
    explicit LargeListing(int pages) : m_pages(pages)
    {
        server.onRequest = [this](QTcpSocket *peer, const QByteArray &request) {
            const QString path = requestPath(request);
            const int page = path.contains(QStringLiteral("?page="))
                                 ? path.section(QStringLiteral("?page="), 1).toInt()
                                 : 1;
            ScriptedServer::replyAndClose(peer, listingReply(names(page), nextUrl(page)));
        };
    }

    static QStringList names(int page)
    {
        QStringList result;
        for (int i = 0; i < kNamesPerPage; ++i)
            result.append(QStringLiteral("n%1x%2.com").arg(page).arg(i));
        return result;
    }

    QString nextUrl(int page) const
    {
        return page < m_pages ? QStringLiteral("/list/9?page=%1").arg(page + 1) : QString();
    }

    ScriptedServer server;

private:
    int m_pages;
};

struct TableFacts {
    qint64 count = 0;
    qint64 lastId = 0;
};

// Count and last DomainID of a day database, read with a connection of the
// test's own; readOnly opens the file without its log.
TableFacts tableFacts(const QString &path, bool readOnly = false)
{
    TableFacts facts;
    const QString name = QStringLiteral("large-day-check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (readOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(QStringLiteral("SELECT COUNT(*), MAX(DomainID) FROM Domains"), db);
            if (query.next()) {
                facts.count = query.value(0).toLongLong();
                facts.lastId = query.value(1).toLongLong();
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return facts;
}

void fillDay(const QString &path, int rows)
{
    const QString name = QStringLiteral("large-day-fill");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO Domains (DomainName, Expires) VALUES (?, ?)"));
        for (int i = 0; i < rows; ++i) {
            insert.bindValue(0, QStringLiteral("old%1.com").arg(i));
            insert.bindValue(1, kDay);
            ASSERT_TRUE(insert.exec());
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(name);
}

// Scrolls the grid to its end as a user would, letting it fetch as it goes;
// gives the DomainID in its last row.
qint64 scrollToEnd(QTableView &grid)
{
    QAbstractItemModel *model = grid.model();
    for (int pass = 0; pass < 100000 && model->canFetchMore({}); ++pass) {
        grid.scrollToBottom();
        QCoreApplication::processEvents();
        if (model->canFetchMore({}))
            model->fetchMore({}); // what the view does when its end comes into sight
    }
    const int last = model->rowCount() - 1;
    return last < 0 ? 0 : model->index(last, 0).data().toLongLong();
}

class LargeDayTest : public WindowFixture
{
};

TEST_F(LargeDayTest, GridAndCountFollowEveryRecordOfALargeDay)
{
    struct Case {
        const char *what;
        int existingRows;
    };
    for (const Case c : {Case{"a new day", 0}, Case{"a reused day of 1,000 records", 1000}}) {
        SCOPED_TRACE(c.what);
        QFile::remove(dbPath(kDbName));
        if (c.existingRows > 0) {
            ASSERT_TRUE(QFile::copy(programFolder() + QStringLiteral("/DomainB"), dbPath(kDbName)));
            QFile::setPermissions(dbPath(kDbName), QFile::ReadOwner | QFile::WriteOwner);
            fillDay(dbPath(kDbName), c.existingRows);
        }
        LargeListing listing(9);
        ASSERT_TRUE(listing.server.listen());
        auto window = windowForDay(listing.server.port(), kDay, QStringLiteral("9"));
        child<QPushButton>(*window, "CommSend2")->click();
        ASSERT_EQ(prompts->texts(QStringLiteral("plain")).size(), 1);
        prompts->shown.clear();

        const TableFacts facts = tableFacts(dbPath(kDbName));
        ASSERT_EQ(facts.count, c.existingRows + 9 * kNamesPerPage);
        EXPECT_EQ(child<QLabel>(*window, "Lbl_Found")->text(),
                  QStringLiteral("Found: %1 domains").arg(facts.count));
        EXPECT_EQ(scrollToEnd(*child<QTableView>(*window, "MSFlexGrid1")), facts.lastId);
        EXPECT_EQ(child<QTableView>(*window, "MSFlexGrid1")->model()->rowCount(), facts.count);
        EXPECT_EQ(child<QTableView>(*window, "MSFlexGrid1")
                      ->model()
                      ->index(child<QTableView>(*window, "MSFlexGrid1")->model()->rowCount() - 1, 1)
                      .data()
                      .toString(),
                  QStringLiteral("n9x249.com"));
    }
}

TEST_F(LargeDayTest, GridColumnsTakeTheirDesignWidthsAndTheNameColumnItsOwn)
{
    LargeListing listing(1);
    ASSERT_TRUE(listing.server.listen());
    auto window = windowForDay(listing.server.port(), kDay, QStringLiteral("9"));
    QTableView &grid = *child<QTableView>(*window, "MSFlexGrid1");
    const QFontMetrics metrics = grid.fontMetrics();
    // Each column as wide as its title with the blanks after it, and the
    // cells' margins of 60 twips on either side (or the style's, if wider);
    // the dates' column as wide as its widest date needs.
    const int textMargin =
        2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1);
    const int margins = std::max(window->twips(120), textMargin + 1);
    const int designWidths[] = {metrics.horizontalAdvance(QStringLiteral("DomainID  ")) + margins,
                                metrics.horizontalAdvance(QStringLiteral("DomainName         ")) +
                                    margins};
    for (int column = 0; column < 2; ++column)
        EXPECT_EQ(grid.columnWidth(column), designWidths[column]) << "before, column " << column;
    EXPECT_GE(grid.columnWidth(2),
              metrics.horizontalAdvance(QStringLiteral("Expires   ")) + window->twips(120));

    child<QPushButton>(*window, "CommSend2")->click();
    EXPECT_EQ(grid.columnWidth(0), designWidths[0]);
    EXPECT_EQ(grid.columnWidth(1), window->twips(2200));
    window->show();
    EXPECT_LE(grid.columnWidth(0) + grid.columnWidth(1) + grid.columnWidth(2),
              grid.viewport()->width());
    // No date cell is cut short: every one fits with the view's own text
    // margins, as the delegate draws it.
    QAbstractItemModel &model = *grid.model();
    ASSERT_GT(model.rowCount(), 0);
    for (int row = 0; row < std::min(model.rowCount(), 50); ++row) {
        const QString date = model.index(row, 2).data().toString();
        ASSERT_EQ(date.size(), 10);
        EXPECT_LE(metrics.horizontalAdvance(date) + textMargin, grid.columnWidth(2)) << row;
    }
}

// Runs in a child process: harvests the large listing and ends the program
// the way TARNWICK_END names, through the real end of the process.
TEST(LargeDayChild, HarvestsAndEnds)
{
    const QString folder = qEnvironmentVariable("TARNWICK_LARGE_FOLDER");
    const QString end = qEnvironmentVariable("TARNWICK_END");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of the program end test";
    LargeListing listing(8);
    ASSERT_TRUE(listing.server.listen());
    WindowEnvironment env =
        testEnvironment(folder, listing.server.port(), Timings{300, 5, 6},
                        std::make_shared<TestPrompts>(), std::make_shared<RecordingShell>());
    env.endProgram = [] { ::_exit(0); };
    form1 window(std::move(env));
    window.show();
    child<QTimer>(window, "Timer1")->stop();
    child<PickList>(window, "Combo_ExpDate1")->addItem(kDay);
    child<PickList>(window, "Combo_ExpDate2")->addItem(kDay);
    child<PickList>(window, "Combo_Char")->setText(QStringLiteral("9"));
    if (end == QStringLiteral("exit-button-in-a-wait"))
        duringFirstRequest(window, QStringLiteral("?page=5"),
                           [&window] { child<QPushButton>(window, "Command1")->click(); });
    child<QPushButton>(window, "CommSend2")->click();
    if (end == QStringLiteral("file-exit"))
        child<QAction>(window, "m_exit")->trigger();
    else if (end == QStringLiteral("frame-close"))
        window.close();
    ADD_FAILURE() << "the program did not end";
}

TEST_F(LargeDayTest, DayDatabaseIsWholeOnItsOwnAtEveryProgramEnd)
{
    struct Case {
        const char *end;
        qint64 records;
    };
    const Case cases[] = {{"exit-button-in-a-wait", 4 * kNamesPerPage},
                          {"file-exit", 8 * kNamesPerPage},
                          {"frame-close", 8 * kNamesPerPage}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.end);
        QFile::remove(dbPath(kDbName));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWICK_LARGE_FOLDER"), programFolder());
        env.insert(QStringLiteral("TARNWICK_END"), QString::fromLatin1(c.end));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LargeDayChild.HarvestsAndEnds")});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();

        // Users copy the .mdb by itself: the copy must hold every record.
        QTemporaryDir elsewhere;
        const QString copy = elsewhere.path() + QStringLiteral("/copy.mdb");
        ASSERT_TRUE(QFile::copy(dbPath(kDbName), copy));
        EXPECT_EQ(tableFacts(copy, true).count, c.records);
        const QFileInfo log(dbPath(kDbName) + QStringLiteral("-wal"));
        EXPECT_LE(log.exists() ? log.size() : 0, 1024 * 1024);
    }
}

} // namespace

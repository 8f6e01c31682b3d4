// The grid's model on real day databases: every row counted up front, any
// row read at once by block, a bounded cache, rows added by a page shown
// without a reset, and a table with gaps read in DomainID order.

#include "days/DayDatabase.h"
#include "days/DayTableModel.h"
#include "support/HarvestFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace
{

// Builds day files with plain SQL, outside DayDatabase, and then binds them, so the model meets
// rows it did not see being added.
class LazyModelTest : public ProgramFolderFixture
{
protected:
    // A day of count rows "nameN.com" (N from 1), made by SQLite in one
    // statement.
    void makeDay(const QString &fileName, int count)
    {
        const QString path = dbPath(fileName);
        ASSERT_TRUE(QFile::copy(programFolder() + QStringLiteral("/DomainB"), path));
        // QFile::copy carries over the permissions, so a read-only template would give a copy that
        // the insert below could not write to.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        // The recursive part counts i from 1 up to count. The starting row is produced before the
        // limit is tested, so count must be at least 1; 0 would still give one row.
        run(path, QStringLiteral("INSERT INTO Domains (DomainName, Expires) "
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                 "WHERE i < %1) SELECT 'name' || i || '.com', '2006-11-05' FROM n")
                      .arg(count));
    }
    void run(const QString &path, const QString &sql)
    {
        {
            // The block destroys the query and connection before the name "maker" is removed,
            // which lets run be called several times in one test.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("maker"));
    }
    // Answers yes to reuse, since the file usually exists by now. The reference is to the model
    // reached through db, so db has to outlive it.
    DayTableModel &bind(DayDatabase &db, const QString &fileName)
    {
        QString error;
        EXPECT_TRUE(db.Fun_PrepareDayDatabase(
            programFolder(), fileName, [](const QString &) { return true; }, &error))
            << error.toStdString();
        return *static_cast<DayTableModel *>(db.model());
    }
};

TEST_F(LazyModelTest, AMillionRowsAreCountedAtOnceAndTheLastIsOneBlockAway)
{
    constexpr int kRows = 1000000;
    makeDay(QStringLiteral("D-2006-11-05.mdb"), kRows);
    DayDatabase db;
    DayTableModel &model = bind(db, QStringLiteral("D-2006-11-05.mdb"));
    EXPECT_EQ(model.rowCount(), kRows);
    // Rows count from 0 and ids from 1, so row 999999 holds id 1000000.
    EXPECT_EQ(model.index(kRows - 1, 0).data().toLongLong(), kRows);
    EXPECT_EQ(model.index(kRows - 1, 1).data().toString(), QStringLiteral("name1000000.com"));
    EXPECT_EQ(model.index(kRows - 1, 2).data().toString(), QStringLiteral("2006-11-05"));
    // Counting the rows read no block, and the three columns of the last row shared one.
    EXPECT_EQ(model.blocksRead(), 1);
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("name1.com"));
    EXPECT_EQ(model.index(500000, 1).data().toString(), QStringLiteral("name500001.com"));

    // A walk over the whole day holds a bounded number of blocks.
    for (int row = 0; row < kRows; row += LazyTableModel::kBlockRows * 7)
        ASSERT_EQ(model.index(row, 0).data().toLongLong(), row + 1);
    // The walk touches every seventh block, so the bound is tested by blocks being dropped along
    // the way.
    EXPECT_LE(model.blocksHeld(), LazyTableModel::kMaxBlocks);
    // The last row must read correctly whether its block is still held or has to be fetched again.
    EXPECT_EQ(model.index(kRows - 1, 1).data().toString(), QStringLiteral("name1000000.com"));
}

TEST_F(LazyModelTest, APageAddsRowsBelowWithoutAResetAndTheModelStaysSound)
{
    makeDay(QStringLiteral("D-2006-11-05.mdb"), 1000);
    DayDatabase db;
    DayTableModel &model = bind(db, QStringLiteral("D-2006-11-05.mdb"));
    // Checks the model's consistency whenever it signals a change, and aborts the run on a
    // violation.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The last block, read short before the page.
    EXPECT_EQ(model.index(999, 1).data().toString(), QStringLiteral("name1000.com"));
    // The spies start only now, so they count what the refresh emits and nothing from binding.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 300; ++i) {
        QString error;
        ASSERT_EQ(db.AddDomainRecord(QStringLiteral("page%1.net").arg(i),
                                     QStringLiteral("2006-11-05"), &error),
                  DayDatabase::StoreResult::Stored);
    }
    EXPECT_EQ(model.rowCount(), 1000); // as it stood at the last refresh
    db.refresh();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    // rowsInserted carries the parent, the first row and the last row: 300 rows after the first
    // 1000 are rows 1000 to 1299, announced in one signal.
    EXPECT_EQ(inserted.first().at(1).toInt(), 1000);
    EXPECT_EQ(inserted.first().at(2).toInt(), 1299);
    EXPECT_EQ(model.rowCount(), 1300);
    // The block cached before the page ended at row 999. Taking it as complete would leave the
    // first new rows blank.
    EXPECT_EQ(model.index(1000, 1).data().toString(), QStringLiteral("page0.net"));
    EXPECT_EQ(model.index(1299, 1).data().toString(), QStringLiteral("page299.net"));
    EXPECT_EQ(model.index(999, 1).data().toString(), QStringLiteral("name1000.com"));
}

TEST_F(LazyModelTest, ATableWithGapsIsReadInDomainIdOrder)
{
    makeDay(QStringLiteral("D-2006-11-05.mdb"), 2000);
    // Rows taken out by hand: the ids no longer run without a gap.
    run(dbPath(QStringLiteral("D-2006-11-05.mdb")),
        QStringLiteral("DELETE FROM Domains WHERE DomainID % 3 = 0"));
    DayDatabase db;
    DayTableModel &model = bind(db, QStringLiteral("D-2006-11-05.mdb"));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // 666 of the ids from 1 to 2000 are divisible by 3, leaving 1334 rows.
    ASSERT_EQ(model.rowCount(), 2000 - 666);
    QList<qint64> expected;
    for (qint64 id = 1; id <= 2000; ++id)
        if (id % 3 != 0)
            expected.append(id);
    // Read from the bottom up, so a row's place cannot be worked out from blocks already seen.
    // Taking the id as row + 1 fails at row 2, which holds id 4; the last row, 1333, holds id
    // 2000.
    for (int row = model.rowCount() - 1; row >= 0; --row) {
        ASSERT_EQ(model.index(row, 0).data().toLongLong(), expected.at(row)) << row;
        ASSERT_EQ(model.index(row, 1).data().toString(),
                  QStringLiteral("name%1.com").arg(expected.at(row)));
    }
}

TEST_F(LazyModelTest, AnEmptyDayShowsNoRowsAndThenItsFirstPage)
{
    DayDatabase db;
    // No file was made beforehand, so binding creates the day from the template.
    DayTableModel &model = bind(db, QStringLiteral("D-2006-11-05.mdb"));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    // An index into an empty model is invalid, and its data is an invalid variant, not an empty
    // string.
    EXPECT_FALSE(model.index(0, 0).data().isValid());
    QString error;
    ASSERT_EQ(db.AddDomainRecord(QStringLiteral("first.com"), QStringLiteral("2006-11-05"), &error),
              DayDatabase::StoreResult::Stored);
    db.refresh();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("first.com"));
}

} // namespace

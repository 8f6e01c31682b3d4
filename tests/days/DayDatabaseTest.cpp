/*
 * Runs DayDatabase against real SQLite files in a temporary folder that holds a template named
 * DomainB at the top and the day files in domain/db. A test prepares a day through the fixture,
 * which scripts the answer to the reuse question, adds records, and closes the database before
 * reading its file back over a second connection. Failures are provoked by damaging the folder
 * first. The last test fills a file in bulk beforehand and then offers the same names again, to
 * prove that repeats are recognised in a large day.
 */
#include "days/DayDatabase.h"
#include "DayDatabaseFill.h"
#include "support/TestFiles.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <deque>

#include <gtest/gtest.h>

namespace
{

class DayDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override { freshFolder(); }

    // Replacing dir deletes the previous temporary folder and what it holds, so a test can call
    // this again for a fresh start. folder changes with it, and paths taken from dbPath earlier
    // are then stale.
    void freshFolder()
    {
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        folder = dir->path();
        ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("domain/db")));
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(TARNWICK_TEMPLATE_DB), folder + QStringLiteral("/DomainB")));
    }

    QString dbPath(const QString &name) const
    {
        return folder + QStringLiteral("/domain/db/") + name;
    }

    // Reads the stored names with a connection of the test's own.
    QStringList storedNames(const QString &name)
    {
        QStringList names;
        {
            // The connection and its query live in this inner block because Qt wants no object
            // still using a connection when removeDatabase drops its name. A row is returned as
            // name|expires, so an empty name gives "|2006-11-05".
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(dbPath(name));
            EXPECT_TRUE(db.open());
            QSqlQuery query(QStringLiteral("SELECT DomainName, Expires FROM Domains ORDER BY "
                                           "DomainID"),
                            db);
            while (query.next())
                names.append(query.value(0).toString() + QLatin1Char('|') +
                             query.value(1).toString());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return names;
    }

    // Prepares name, answering the reuse question from answers (yes once
    // they are used up) and recording what was asked.
    bool prepare(DayDatabase &db, const QString &name, QString *error = nullptr)
    {
        QString ignored;
        return db.Fun_PrepareDayDatabase(
            folder, name,
            [this](const QString &fileName) {
                asked.append(fileName);
                if (answers.empty())
                    return true;
                const bool answer = answers.front();
                answers.pop_front();
                return answer;
            },
            error ? error : &ignored);
    }

    // True for a repeat as well as for a new record, since just Failed counts against it; a test
    // that must tell the two apart calls AddDomainRecord itself. It also checks that the error
    // text is empty exactly when the call did not fail.
    bool add(DayDatabase &db, const QString &name)
    {
        QString error;
        const bool stored = db.AddDomainRecord(name, QStringLiteral("2006-11-05"), &error) !=
                            DayDatabase::StoreResult::Failed;
        EXPECT_EQ(stored, error.isEmpty()) << error.toStdString();
        return stored;
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString folder;
    std::deque<bool> answers;
    QStringList asked;
};

TEST_F(DayDatabaseTest, NewDayCopiesTheTemplateWithoutAQuestion)
{
    DayDatabase db;
    ASSERT_TRUE(prepare(db, QStringLiteral("D-2006-11-05.mdb")));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(QFile::exists(dbPath(QStringLiteral("D-2006-11-05.mdb"))));
    EXPECT_EQ(db.recordCount(), 0);
    ASSERT_NE(db.model(), nullptr);
    EXPECT_EQ(db.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("DomainID"));
    EXPECT_EQ(db.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("DomainName"));
    EXPECT_EQ(db.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Expires"));

    // Names reach the file as values, whatever they hold; a repeat is not
    // stored again.
    const QString hostile = QStringLiteral("x'); DROP TABLE Domains; --");
    // Four adds leave three records: the second a.com is the repeat, while the null QString is
    // stored as a name of its own and reads back as empty text.
    for (const QString &name :
         {QStringLiteral("a.com"), QStringLiteral("a.com"), QString(), hostile})
        ASSERT_TRUE(add(db, name));
    EXPECT_EQ(db.recordCount(), 3);
    EXPECT_EQ(db.model()->rowCount(), 0); // the grid shows records after a refresh
    db.refresh();
    EXPECT_EQ(db.model()->rowCount(), 3);
    db.close();
    EXPECT_EQ(storedNames(QStringLiteral("D-2006-11-05.mdb")),
              (QStringList{QStringLiteral("a.com|2006-11-05"), QStringLiteral("|2006-11-05"),
                           hostile + QStringLiteral("|2006-11-05")}));
}

TEST_F(DayDatabaseTest, ExistingFileIsReusedOnYesAndKeptBoundOnNo)
{
    DayDatabase db;
    ASSERT_TRUE(prepare(db, QStringLiteral("D-2006-11-05.mdb")));
    ASSERT_TRUE(add(db, QStringLiteral("old.com")));
    // Moving on to the 6th leaves both files on disk with the 5th no longer bound, so the next two
    // calls each meet an existing file.
    ASSERT_TRUE(prepare(db, QStringLiteral("D-2006-11-06.mdb")));

    answers = {true};
    ASSERT_TRUE(prepare(db, QStringLiteral("D-2006-11-05.mdb")));
    // One question in all: creating the two new files asked nothing.
    ASSERT_EQ(asked, QStringList{QStringLiteral("D-2006-11-05.mdb")});
    EXPECT_EQ(db.recordCount(), 1);
    ASSERT_TRUE(add(db, QStringLiteral("new.com")));
    EXPECT_EQ(db.recordCount(), 2);

    answers = {false};
    // Filled beforehand, so the empty text checked below must come from the call itself.
    QString error = QStringLiteral("not cleared");
    EXPECT_FALSE(prepare(db, QStringLiteral("D-2006-11-06.mdb"), &error));
    EXPECT_TRUE(error.isEmpty()); // a declined reuse is no failure
    EXPECT_EQ(db.boundPath(), dbPath(QStringLiteral("D-2006-11-05.mdb")));
    EXPECT_EQ(db.recordCount(), 2);
    db.close();
    EXPECT_EQ(
        storedNames(QStringLiteral("D-2006-11-05.mdb")),
        (QStringList{QStringLiteral("old.com|2006-11-05"), QStringLiteral("new.com|2006-11-05")}));
}

TEST_F(DayDatabaseTest, MissingTemplateFolderOrBrokenFileIsReportedNotCrashed)
{
    // breakIt runs on a fresh folder before the database is prepared; messagePart is text the
    // error must hold, so that it tells which file or folder was at fault.
    struct Case {
        const char *what;
        std::function<void()> breakIt;
        const char *messagePart;
    };
    // The lambdas look up folder when they run, not when the table is built, so they damage the
    // folder that freshFolder has just made.
    const Case cases[] = {
        {"template", [&] { QFile::remove(folder + QStringLiteral("/DomainB")); }, "DomainB"},
        {"folder", [&] { QDir(folder + QStringLiteral("/domain/db")).removeRecursively(); },
         "domain"},
        {"not a database",
         [&] {
             // 4096 bytes of x carry no SQLite header, so the file cannot be read as a database.
             ASSERT_TRUE(
                 writeTestFile(dbPath(QStringLiteral("D-2006-11-05.mdb")), QByteArray(4096, 'x')));
         },
         "D-2006-11-05.mdb"},
        {"no table",
         [&] {
             // Opening for writing creates a file of zero bytes, which SQLite accepts as an empty
             // database; the trouble here is the missing Domains table.
             QFile f(dbPath(QStringLiteral("D-2006-11-05.mdb")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         "D-2006-11-05.mdb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        freshFolder();
        c.breakIt();
        // Empty when the case leaves no day file, as with the missing template or folder.
        const QByteArray before = [&] {
            QFile f(dbPath(QStringLiteral("D-2006-11-05.mdb")));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        DayDatabase db;
        QString error;
        // answers is empty here, so a question about reusing the broken file gets a yes and the
        // failure has to come from the file itself.
        EXPECT_FALSE(prepare(db, QStringLiteral("D-2006-11-05.mdb"), &error));
        EXPECT_FALSE(db.isBound());
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.messagePart))) << error.toStdString();
        // A file that was there is left as it was.
        QFile after(dbPath(QStringLiteral("D-2006-11-05.mdb")));
        if (after.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(after.readAll(), before);
        }
    }
}

TEST_F(DayDatabaseTest, RecordWithoutABoundDatabaseIsRefused)
{
    DayDatabase db;
    QString error;
    EXPECT_EQ(db.AddDomainRecord(QStringLiteral("a.com"), QStringLiteral("2006-11-05"), &error),
              DayDatabase::StoreResult::Failed);
    // The message names the domain that was not stored, since there is no file to name.
    EXPECT_TRUE(error.contains(QStringLiteral("a.com"))) << error.toStdString();
}

} // namespace

namespace
{

TEST_F(DayDatabaseTest, ADayOfAHundredThousandNamesTakesEachOnceWhenItsPagesComeAgain)
{
    // A day a killed run left at 100,000 names; the resumed run is given
    // every one of them again, in another order, with 1,000 new ones.
    constexpr int kHeld = 100000;
    QStringList held;
    held.reserve(kHeld);
    // i alone makes a name unique; the second number varies its ending. For i = 2 it is 2 * 7919 %
    // 1000 = 838, giving held2-838.com. The largest product, 99999 * 7919 = 791,892,081, still
    // fits an int.
    for (int i = 0; i < kHeld; ++i)
        held.append(QStringLiteral("held%1-%2.com").arg(i).arg(i * 7919 % 1000));
    QString error;
    ASSERT_TRUE(fillDayDatabase(QStringLiteral(TARNWICK_TEMPLATE_DB),
                                dbPath(QStringLiteral("D-2006-11-05.mdb")), held,
                                QStringLiteral("2006-11-05"), &error))
        << error.toStdString();
    DayDatabase db;
    ASSERT_TRUE(prepare(db, QStringLiteral("D-2006-11-05.mdb")));
    ASSERT_EQ(db.recordCount(), kHeld);
    int stored = 0;
    // Walks backwards, so the names come in another order than they were given to the file. i %
    // 100 == 0 holds for 99900, 99800 and so on down to 0, which spreads 1,000 new names among the
    // repeats.
    for (int i = kHeld - 1; i >= 0; --i) {
        if (i % 100 == 0) {
            ASSERT_EQ(db.AddDomainRecord(QStringLiteral("new%1.net").arg(i),
                                         QStringLiteral("2006-11-05"), &error),
                      DayDatabase::StoreResult::Stored);
            ++stored;
        }
        ASSERT_EQ(db.AddDomainRecord(held.at(i), QStringLiteral("2006-11-05"), &error),
                  DayDatabase::StoreResult::AlreadyHeld);
    }
    EXPECT_EQ(stored, 1000);
    EXPECT_EQ(db.recordCount(), kHeld + 1000);
    db.close();
    const QStringList records = storedNames(QStringLiteral("D-2006-11-05.mdb"));
    EXPECT_EQ(records.size(), kHeld + 1000);
    // The records share one expiry date, so a set as large as the list means that no name is
    // stored twice.
    EXPECT_EQ(QSet<QString>(records.begin(), records.end()).size(), records.size());
}

} // namespace

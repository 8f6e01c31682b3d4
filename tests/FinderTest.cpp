// The Finder on the offscreen platform, driven by object name: open days,
// type a query, wait for the count, read the model; the controls and the
// query line follow each other; copy and export.

#include "finder/FinderModel.h"
#include "finder/FinderWindow.h"
#include "support/WindowFixture.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace
{

// Writes day databases into the program folder, types queries and reads the results back from the
// model.
class FinderTest : public WindowFixture
{
protected:
    // The day goes into both the file's name and its records, so the two agree.
    void putDay(const QString &day, const QStringList &names)
    {
        writeDayDatabase(dbPath(QStringLiteral("D-%1.mdb").arg(day)), names, day);
    }

    // Types text into the query line as a person would, and waits for the
    // results it gives.
    bool typeQuery(FinderWindow &finder, const QString &text)
    {
        // The spy is set up before the first key, so that results cannot be shown before anyone
        // listens.
        QSignalSpy shown(&finder, &FinderWindow::resultsShown);
        QLineEdit *line = child<QLineEdit>(finder, "queryLine");
        // With everything selected, the first key typed replaces the old query.
        line->selectAll();
        QTest::keyClicks(line, text);
        // Empty text sends no key at all, so Backspace deletes the selected query instead.
        if (text.isEmpty())
            QTest::keyClick(line, Qt::Key_Backspace);
        // False means that no results were shown within ten seconds.
        return shown.wait(10000);
    }

    // Read in row order, so the result also shows how the model is sorted.
    QStringList names(FinderWindow &finder)
    {
        QStringList result;
        for (int row = 0; row < finder.model().rowCount(); ++row)
            result.append(finder.model().nameAt(row));
        return result;
    }
};

TEST_F(FinderTest, OpensTheFoldersDaysAndFollowsTheQuery)
{
    // Five names over two days, with a hyphen, a digit and a two-part TLD among them, so that each
    // filter below has something to leave out.
    putDay(QStringLiteral("2026-12-12"),
           {QStringLiteral("apple.com"), QStringLiteral("shop.co.uk"), QStringLiteral("x-9.net")});
    putDay(QStringLiteral("2026-12-13"),
           {QStringLiteral("toka.com"), QStringLiteral("bank-online.com")});
    auto window = makeWindow(ScriptedServer::refusingPort());
    child<QAction>(*window, "m_find")->trigger();
    FinderWindow *finder = window->finder();
    ASSERT_NE(finder, nullptr);
    ASSERT_TRUE(finder->isVisible());
    // Watches the model through the rest of the test and aborts it when a change breaks the rules
    // of Qt's item models.
    QAbstractItemModelTester tester(&finder->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(finder->folderDays(),
              (QStringList{QStringLiteral("2026-12-12"), QStringLiteral("2026-12-13")}));

    QSignalSpy shown(finder, &FinderWindow::resultsShown);
    // Both days are chosen, which gives 3 + 2 = 5 names.
    child<QCheckBox>(*finder, "allDays")->setChecked(true);
    child<QPushButton>(*finder, "openButton")->click();
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_EQ(finder->model().rowCount(), 5);
    EXPECT_TRUE(child<QLabel>(*finder, "statusLine")
                    ->text()
                    .startsWith(QStringLiteral("5 of 5 names in 2 days, ")));

    // Three names end in .com, and letters drops bank-online.com for its hyphen. The controls must
    // then show the same two conditions.
    ASSERT_TRUE(typeQuery(*finder, QStringLiteral("tld:com letters")));
    EXPECT_EQ(names(*finder),
              (QStringList{QStringLiteral("apple.com"), QStringLiteral("toka.com")}));
    EXPECT_EQ(child<QLineEdit>(*finder, "tldEdit")->text(), QStringLiteral("com"));
    EXPECT_TRUE(child<QCheckBox>(*finder, "lettersBox")->isChecked());
    // Row 1 is toka.com, which comes from the second day's database.
    EXPECT_EQ(finder->model().index(1, FinderModel::Day).data().toString(),
              QStringLiteral("2026-12-13"));
    EXPECT_EQ(finder->model().index(0, FinderModel::Tld).data().toString(), QStringLiteral("com"));
    // The length leaves out the TLD: apple.com counts 5, not 9.
    EXPECT_EQ(finder->model().index(0, FinderModel::Length).data().toInt(), 5);

    // A control writes the query line, and the results follow.
    shown.clear();
    // Clearing the box takes letters out of the query line, and bank-online.com comes back as the
    // third row.
    child<QCheckBox>(*finder, "lettersBox")->setChecked(false);
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_EQ(child<QLineEdit>(*finder, "queryLine")->text(), QStringLiteral("tld:com"));
    EXPECT_EQ(finder->model().rowCount(), 3);

    // A bad query is told beside the line; the last results stay.
    QLineEdit *line = child<QLineEdit>(*finder, "queryLine");
    line->selectAll();
    // The range runs backwards, from 9 down to 3. The keys are sent directly because typeQuery
    // waits for results, and a refused query gives none.
    QTest::keyClicks(line, QStringLiteral("len:9..3"));
    EXPECT_TRUE(child<QLabel>(*finder, "queryError")->text().contains(QStringLiteral("len:9..3")));
    EXPECT_EQ(finder->model().rowCount(), 3);

    // Sorting by length, copying the selection, exporting the results.
    ASSERT_TRUE(typeQuery(*finder, QStringLiteral("tld:com")));
    // Longest first: bank-online has 11 characters, apple 5 and toka 4.
    finder->model().sort(FinderModel::Length, Qt::DescendingOrder);
    EXPECT_EQ(finder->model().nameAt(0), QStringLiteral("bank-online.com"));
    QTableView *results = child<QTableView>(*finder, "results");
    // Row 0 is counted in the sorted order, so this selects bank-online.com.
    results->selectRow(0);
    finder->copySelection();
    // Only the name is copied, without its day or a line end.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("bank-online.com"));
    const QString out = programFolder() + QStringLiteral("/found.csv");
    QString error;
    ASSERT_TRUE(finder->exportTo(out, ExportFormat::Csv, &error)) << error.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The export keeps the order set by the sort. The file is opened without text mode, so the
    // CRLF line ends are compared as they were written.
    EXPECT_EQ(file.readAll(), QByteArray("name,day\r\nbank-online.com,2026-12-13\r\n"
                                         "apple.com,2026-12-12\r\ntoka.com,2026-12-13\r\n"));
}

} // namespace

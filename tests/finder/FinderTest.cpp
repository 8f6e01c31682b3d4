// The Finder on the offscreen platform, driven by object name: open days,
// type a query, wait for the count, read the model; the controls and the
// query line follow each other; copy and export.

#include "finder/FinderModel.h"
#include "finder/FinderWindow.h"
#include "search/DaysSearch.h"
#include "support/WindowFixture.h"

#include "SampleSite.h"
#include "settings/SettingsFile.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>

namespace
{

// Puts small day files in the program's folder, drives the Finder's controls over them and
// compares the rows, labels, settings file and exports that result. A search ends later, through
// the event loop, so a test sets a signal spy first, acts, and then waits for resultsShown.
// Narrowing hits by term or class is immediate and is read without a wait. The helpers write a
// day, type a query and read back the names or an export, and rows are expected in the order of
// the days and of the names within them unless a test sorts them.
class FinderTest : public WindowFixture
{
protected:
    // The day goes into both the file's name and its records, so the two agree. The names keep
    // their order, which the tests rely on when they compare rows.
    void putDay(const QString &day, const QStringList &names)
    {
        writeDayDatabase(dbPath(QStringLiteral("D-%1.mdb").arg(day)), names, day);
    }

    // Types text into the query line as a person would, and waits for the
    // results it gives.
    bool typeQuery(FinderWindow &finder, const QString &text)
    {
        // The wait below counts only signals that come after it begins, so the results must arrive
        // through the event loop once the last key is typed. A query that is in error should not
        // be typed through here; the tests type those by hand.
        QSignalSpy shown(&finder, &FinderWindow::resultsShown);
        QLineEdit *line = child<QLineEdit>(finder, "queryLine");
        line->selectAll();
        QTest::keyClicks(line, text);
        // With no text keyClicks types nothing and the old query stays selected, so Backspace is
        // what empties the line.
        if (text.isEmpty())
            QTest::keyClick(line, Qt::Key_Backspace);
        return shown.wait(10000);
    }

    // What the Finder's Export writes of its results, in the format.
    QByteArray exported(FinderWindow &finder, ExportFormat format)
    {
        const QString out = programFolder() + QStringLiteral("/exported");
        QString error;
        EXPECT_TRUE(finder.exportTo(out, format, &error)) << error.toStdString();
        QFile file(out);
        // A file that cannot be opened gives an empty array, which the caller's comparison then
        // reports.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The names in the order shown, after query, filters and sorting. They are the stored names,
    // not the form the Name column displays.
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
    putDay(QStringLiteral("2026-12-12"),
           {QStringLiteral("apple.com"), QStringLiteral("shop.co.uk"), QStringLiteral("x-9.net")});
    putDay(QStringLiteral("2026-12-13"),
           {QStringLiteral("toka.com"), QStringLiteral("bank-online.com")});
    // Made after the day files are written, so that the folder already holds both when the Finder
    // opens.
    auto window = makeWindow(ScriptedServer::refusingPort());
    child<QAction>(*window, "m_find")->trigger();
    FinderWindow *finder = window->finder();
    ASSERT_NE(finder, nullptr);
    ASSERT_TRUE(finder->isVisible());
    // Checks the model's rows, indexes and signals at every change from here on, and in Fatal mode
    // stops the test run at the first inconsistency.
    QAbstractItemModelTester tester(&finder->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(finder->folderDays(),
              (QStringList{QStringLiteral("2026-12-12"), QStringLiteral("2026-12-13")}));

    QSignalSpy shown(finder, &FinderWindow::resultsShown);
    child<QCheckBox>(*finder, "allDays")->setChecked(true);
    child<QPushButton>(*finder, "openButton")->click();
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_EQ(finder->model().rowCount(), 5);
    // Only the start is compared, up to the comma; what follows it is left open.
    EXPECT_TRUE(child<QLabel>(*finder, "statusLine")
                    ->text()
                    .startsWith(QStringLiteral("5 of 5 names in 2 days, ")));

    ASSERT_TRUE(typeQuery(*finder, QStringLiteral("tld:com letters")));
    // Of the three .com names bank-online.com is left out, as its hyphen is not a letter.
    EXPECT_EQ(names(*finder),
              (QStringList{QStringLiteral("apple.com"), QStringLiteral("toka.com")}));
    EXPECT_EQ(child<QLineEdit>(*finder, "tldEdit")->text(), QStringLiteral("com"));
    EXPECT_TRUE(child<QCheckBox>(*finder, "lettersBox")->isChecked());
    // Row 1 of the results is toka.com from the second file, so a filtered row must still find the
    // day it came from.
    EXPECT_EQ(finder->model().index(1, FinderModel::Day).data().toString(),
              QStringLiteral("2026-12-13"));
    EXPECT_EQ(finder->model().index(0, FinderModel::Tld).data().toString(), QStringLiteral("com"));
    // The length is that of the name without its TLD: apple has 5 letters.
    EXPECT_EQ(finder->model().index(0, FinderModel::Length).data().toInt(), 5);

    // A control writes the query line, and the results follow.
    shown.clear();
    // Unchecking takes just its own word out of the query. tld:com stays, and bank-online.com
    // comes back as the third row.
    child<QCheckBox>(*finder, "lettersBox")->setChecked(false);
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_EQ(child<QLineEdit>(*finder, "queryLine")->text(), QStringLiteral("tld:com"));
    EXPECT_EQ(finder->model().rowCount(), 3);

    // A bad query is told beside the line, and no names of a query typed
    // half-way stay under it.
    QLineEdit *line = child<QLineEdit>(*finder, "queryLine");
    line->selectAll();
    // Typed without typeQuery, because the error and the emptied results are expected at once,
    // with no search to wait for.
    QTest::keyClicks(line, QStringLiteral("len:9..3"));
    EXPECT_TRUE(child<QLabel>(*finder, "queryError")->text().contains(QStringLiteral("len:9..3")));
    EXPECT_EQ(finder->model().rowCount(), 0);

    // Sorting by length, copying the selection, exporting the results.
    ASSERT_TRUE(typeQuery(*finder, QStringLiteral("tld:com")));
    // By length the names are bank-online with 11, apple with 5 and toka with 4, an order none of
    // the files gives.
    finder->model().sort(FinderModel::Length, Qt::DescendingOrder);
    EXPECT_EQ(finder->model().nameAt(0), QStringLiteral("bank-online.com"));
    QTableView *results = child<QTableView>(*finder, "results");
    results->selectRow(0);
    finder->copySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("bank-online.com"));
    // The export follows the order sorted above and takes all results, not just the selected row.
    // With no hits shown it has only the columns name and day.
    EXPECT_EQ(exported(*finder, ExportFormat::Csv),
              QByteArray("name,day\r\nbank-online.com,2026-12-13\r\n"
                         "apple.com,2026-12-12\r\ntoka.com,2026-12-13\r\n"));
}

// With "All days", a day another program harvests into the folder (a
// scheduled tarnwick-harvest run) comes into the results and the pickers.
TEST_F(FinderTest, AllDaysFollowsTheDaysAnotherProgramHarvests)
{
    putDay(QStringLiteral("2026-12-12"), {QStringLiteral("apple.com")});
    auto window = makeWindow(ScriptedServer::refusingPort());
    child<QAction>(*window, "m_find")->trigger();
    FinderWindow *finder = window->finder();
    // The folder is looked at ten times a second here, so that a new day is noticed well within
    // the wait below.
    finder->search().setFolderLookEveryMs(100);
    QSignalSpy shown(finder, &FinderWindow::resultsShown);
    ASSERT_TRUE(shown.wait(10000));
    child<QCheckBox>(*finder, "allDays")->setChecked(true);
    shown.clear();
    child<QPushButton>(*finder, "openButton")->click();
    ASSERT_TRUE(shown.wait(10000));
    ASSERT_EQ(finder->model().rowCount(), 1);

    // Written straight into the folder. Nothing tells the Finder of it, so it has to find the file
    // by looking.
    putDay(QStringLiteral("2026-12-14"),
           {QStringLiteral("banana.com"), QStringLiteral("cherry.net")});
    // One row from the first day and two from the new one, with Open not clicked again.
    EXPECT_TRUE(waitUntil([&] { return finder->model().rowCount() == 3; }, 10000))
        << finder->model().rowCount();
    EXPECT_EQ(names(*finder),
              (QStringList{QStringLiteral("apple.com"), QStringLiteral("banana.com"),
                           QStringLiteral("cherry.net")}));
    auto *to = child<QComboBox>(*finder, "daysTo");
    EXPECT_GE(to->findText(QStringLiteral("2026-12-14")), 0);
}

TEST_F(FinderTest, FollowsARunningDownloadPageByPage)
{
    // An earlier day gives the Finder one row to begin with, so the downloaded names can be seen
    // to be added after it.
    putDay(QStringLiteral("2026-12-11"), {QStringLiteral("old.com")});
    const QDate day(2026, 12, 12);
    SampleSite site(day, 1);
    ASSERT_TRUE(site.listen());
    auto window = windowForDay(site.port(), site.firstDay(), QStringLiteral("8"));
    child<QAction>(*window, "m_find")->trigger();
    FinderWindow *finder = window->finder();
    QAbstractItemModelTester tester(&finder->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy shown(finder, &FinderWindow::resultsShown);
    child<QCheckBox>(*finder, "allDays")->setChecked(true);
    child<QPushButton>(*finder, "openButton")->click();
    ASSERT_TRUE(shown.wait(10000));
    ASSERT_EQ(finder->model().rowCount(), 1);

    // From here on the Finder only adds rows: no reset, one insertion a page.
    QSignalSpy resets(&finder->model(), &QAbstractItemModel::modelReset);
    // Watched only from here, after the first results, since opening the days may reset the model.
    QSignalSpy inserted(&finder->model(), &QAbstractItemModel::rowsInserted);
    // Returns when the download is done, which is why the day's file can be read on the next line
    // without a wait.
    window->CommSend2_Click();
    const QStringList stored = readRecords(dbPath(QStringLiteral("D-2026-12-12.mdb")));
    ASSERT_FALSE(stored.isEmpty());
    // One more than the stored records, for old.com. The Finder may still be catching up when the
    // download has ended, so this is awaited.
    ASSERT_TRUE(waitUntil([&] { return finder->model().rowCount() == stored.size() + 1; }, 10000))
        << finder->model().rowCount() << " of " << stored.size() + 1;
    QStringList expected = {QStringLiteral("old.com")};
    // A record's fields are parted by bars, and the name is the first of them.
    for (const QString &record : stored)
        expected.append(record.section(QLatin1Char('|'), 0, 0));
    EXPECT_EQ(names(*finder), expected);
    EXPECT_EQ(resets.count(), 0);
    const int pages = SampleSite::pageCount(QLatin1Char('8'), site.firstDay()) +
                      SampleSite::pageCount(QLatin1Char('9'), site.firstDay());
    // At least two insertions show that the rows came in while the download ran and not in one
    // lump at its end. There may be fewer than pages, as several pages can arrive together.
    EXPECT_GE(inserted.count(), 2);
    EXPECT_LE(inserted.count(), pages);
    // One argument fills both places of %1, so shown and total must be the same number.
    EXPECT_TRUE(child<QLabel>(*finder, "statusLine")
                    ->text()
                    .startsWith(QStringLiteral("%1 of %1 names in 2 days").arg(expected.size())));

    // A query typed later reads the followed names like any others.
    ASSERT_TRUE(typeQuery(*finder, QStringLiteral("-tld:com")));
    // The minus turns the term round, so the expected count is that of the names not ending in
    // .com, worked out here from the file and not from the Finder.
    EXPECT_EQ(finder->model().rowCount(),
              std::count_if(expected.begin(), expected.end(),
                            [](const QString &n) { return !n.endsWith(QStringLiteral(".com")); }));
}

TEST_F(FinderTest, SavedSearchesAreKeptInTheSettingsFileAndChosenFromTheList)
{
    putDay(QStringLiteral("2026-12-12"),
           {QStringLiteral("apple.com"), QStringLiteral("shop.co.uk"), QStringLiteral("x-9.net")});
    auto window = makeWindow(ScriptedServer::refusingPort());
    child<QAction>(*window, "m_find")->trigger();
    FinderWindow *finder = window->finder();
    QSignalSpy shown(finder, &FinderWindow::resultsShown);
    // Opening the Finder already shows the folder's one day, so queries can be typed without
    // clicking Open.
    ASSERT_TRUE(shown.wait(10000));

    ASSERT_TRUE(typeQuery(*finder, QStringLiteral("tld:co.uk")));
    // A search is saved under the name in this field with the query that stands in the line, so
    // the query has to be typed first.
    child<QLineEdit>(*finder, "searchName")->setText(QStringLiteral("british"));
    child<QPushButton>(*finder, "saveSearchButton")->click();
    ASSERT_TRUE(typeQuery(*finder, QStringLiteral("contains:-")));
    child<QLineEdit>(*finder, "searchName")->setText(QStringLiteral("hyphens"));
    child<QPushButton>(*finder, "saveSearchButton")->click();
    EXPECT_TRUE(child<QLabel>(*finder, "queryError")->text().isEmpty());

    // In the file, beside what the file held before.
    Settings settings{ServiceEndpoints()};
    // Read by a separate Settings object, so what is compared is the file on disk and not what the
    // Finder remembers.
    settings.load(window->environment().settings->path(), nullptr);
    const QList<Settings::SavedSearch> saved =
        Settings::savedSearchesOf(settings.value(Settings::savedSearches));
    ASSERT_EQ(saved.size(), 2);
    // Saved searches keep the order they were saved in, and the list box uses the same order, so
    // index 0 below is british.
    EXPECT_EQ(saved.at(0).name, QStringLiteral("british"));
    EXPECT_EQ(saved.at(0).query, QStringLiteral("tld:co.uk"));

    // Chosen from the list: the query line, the controls and the results.
    QComboBox *list = child<QComboBox>(*finder, "savedSearches");
    ASSERT_EQ(list->count(), 2);
    shown.clear();
    list->setCurrentIndex(0);
    // Setting the index in code does not emit activated, which Qt keeps for a choice made by the
    // user. It is emitted here by hand in place of that choice.
    Q_EMIT list->activated(0);
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_EQ(child<QLineEdit>(*finder, "queryLine")->text(), QStringLiteral("tld:co.uk"));
    // A suffix of two parts is one TLD, so shop.co.uk is found by co.uk as a whole.
    EXPECT_EQ(child<QLineEdit>(*finder, "tldEdit")->text(), QStringLiteral("co.uk"));
    EXPECT_EQ(names(*finder), QStringList{QStringLiteral("shop.co.uk")});

    // A bad query is not saved; a deleted search is gone from the file.
    QLineEdit *line = child<QLineEdit>(*finder, "queryLine");
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("len:x"));
    // Typing the bad query has already filled the label. It is emptied so that the text found
    // after the click must come from the attempt to save.
    child<QLabel>(*finder, "queryError")->clear();
    child<QLineEdit>(*finder, "searchName")->setText(QStringLiteral("bad"));
    child<QPushButton>(*finder, "saveSearchButton")->click();
    EXPECT_TRUE(child<QLabel>(*finder, "queryError")->text().contains(QStringLiteral("len:x")));
    list->setCurrentIndex(0);
    child<QPushButton>(*finder, "deleteSearchButton")->click();
    // A fresh object, so that nothing from the earlier load can stand in for what the file now
    // holds.
    settings = Settings{ServiceEndpoints()};
    settings.load(window->environment().settings->path(), nullptr);
    // Two were saved and british was deleted. One left also shows that the bad query was never
    // added.
    EXPECT_EQ(Settings::savedSearchesOf(settings.value(Settings::savedSearches)).size(), 1);
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->itemText(0), QStringLiteral("hyphens"));
}

TEST_F(FinderTest, TheWatchListIsEditedSavedAndItsHitsShownAtOneClick)
{
    putDay(QStringLiteral("2026-12-12"),
           {QStringLiteral("paypa1-login.com"), QStringLiteral("apple.com"),
            QStringLiteral("gooogle.net"), QStringLiteral("flowers.org")});
    auto window = makeWindow(ScriptedServer::refusingPort());
    child<QAction>(*window, "m_find")->trigger();
    FinderWindow *finder = window->finder();
    QSignalSpy shown(finder, &FinderWindow::resultsShown);
    ASSERT_TRUE(shown.wait(10000));

    // A term line stays one line, its classes beside it, however long.
    EXPECT_EQ(child<QPlainTextEdit>(*finder, "watchTerms")->lineWrapMode(), QPlainTextEdit::NoWrap);
    // The empty line between the terms is there on purpose: it must not become a term of its own.
    child<QPlainTextEdit>(*finder, "watchTerms")
        ->setPlainText(QStringLiteral("paypal\n\ngoogle\n"));
    child<QPushButton>(*finder, "saveWatchButton")->click();
    Settings settings{ServiceEndpoints()};
    settings.load(window->environment().settings->path(), nullptr);
    // The editor has one term to a line, while the file joins them with commas and leaves the
    // empty line out.
    EXPECT_EQ(settings.value(Settings::watchTerms), QStringLiteral("paypal,google"));

    shown.clear();
    child<QPushButton>(*finder, "watchHitsButton")->click();
    ASSERT_TRUE(shown.wait(10000));
    // paypa1-login.com has a digit 1 for the l of paypal, and gooogle.net an o too many. The other
    // two names resemble neither term.
    EXPECT_EQ(names(*finder),
              (QStringList{QStringLiteral("paypa1-login.com"), QStringLiteral("gooogle.net")}));
    // The hits are counted against all 4 names of the day, and a single day is written without the
    // s.
    EXPECT_TRUE(child<QLabel>(*finder, "statusLine")
                    ->text()
                    .startsWith(QStringLiteral("2 watch-list hits of 4 names in 1 day, ")))
        << child<QLabel>(*finder, "statusLine")->text().toStdString();
}

// Names as people read them: the Name column shows the Unicode form (an
// A-label decoded, a site's UTF-8 bytes read as UTF-8), Stored the name as
// the listing wrote it where that reads otherwise, and a label mixing scripts,
// or written wholly in another script that reads as ASCII, is marked;
// script: finds them, and the JSON Lines export carries the form.
TEST_F(FinderTest, NamesAreShownAsPeopleReadThemBesideTheStoredForm)
{
    // fromLatin1 makes one character of each byte, as a listing's raw bytes would be held. The
    // third name thus has two characters for its one umlaut, while the last has a single byte that
    // is not valid UTF-8.
    putDay(QStringLiteral("2026-12-12"),
           {QStringLiteral("plain.com"), QStringLiteral("xn--pypal-4ve.com"),
            QString::fromLatin1("m\xc3\xbcnchen-shop.de"), QStringLiteral("xn--80ak6aa92e.com"),
            QString::fromLatin1("caf\xe9.fr")});
    auto window = makeWindow(ScriptedServer::refusingPort());
    child<QAction>(*window, "m_find")->trigger();
    FinderWindow *finder = window->finder();
    QSignalSpy shown(finder, &FinderWindow::resultsShown);
    ASSERT_TRUE(shown.wait(10000));
    ASSERT_EQ(finder->model().rowCount(), 5);
    const auto cell = [&](int row, int column) {
        return finder->model().index(row, column).data().toString();
    };
    // What one row should show, in the order of the names above. An empty stored text means that
    // the stored name reads the same as the shown one.
    struct Case {
        const char *name;   // the Name column, UTF-8
        const char *stored; // the Stored column, UTF-8
    };
    const Case cases[] = {
        {"plain.com", ""},
        {"\xe2\x9a\xa0 p\xd0\xb0ypal.com", "xn--pypal-4ve.com"},
        {"m\xc3\xbcnchen-shop.de", ""}, // sent as UTF-8: it reads the same
        // Wholly Cyrillic, yet every letter reads as ASCII: marked too.
        {"\xe2\x9a\xa0 \xd0\xb0\xd1\x80\xd1\x80\xd3\x8f\xd0\xb5.com", "xn--80ak6aa92e.com"},
        {"caf\xc3\xa9.fr", ""},
    };
    // The index serves both the rows and the cases, so the two must stay equal in number and
    // order; the row count of 5 was asserted above for that reason.
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cell(row, FinderModel::Name), QString::fromUtf8(cases[row].name));
        EXPECT_EQ(cell(row, FinderModel::Stored), QString::fromUtf8(cases[row].stored));
    }
    // Copy and the fate checks take the name as stored.
    EXPECT_EQ(finder->model().nameAt(1), QStringLiteral("xn--pypal-4ve.com"));

    ASSERT_TRUE(typeQuery(*finder, QStringLiteral("script:mixed")));
    EXPECT_EQ(names(*finder), QStringList{QStringLiteral("xn--pypal-4ve.com")});
    ASSERT_TRUE(typeQuery(*finder, QStringLiteral("script:cyrillic")));
    // The name mixing two scripts is not found here, though it holds a Cyrillic letter: it belongs
    // to script:mixed alone.
    EXPECT_EQ(names(*finder), QStringList{QStringLiteral("xn--80ak6aa92e.com")});
    // A term beyond ASCII, pasted.
    QLineEdit *line = child<QLineEdit>(*finder, "queryLine");
    shown.clear();
    line->setText(QString::fromUtf8("contains:\xc3\xbc"));
    // setText does not emit textEdited, which Qt sends only for edits by the user, so it is
    // emitted here to start the search.
    Q_EMIT line->textEdited(line->text());
    ASSERT_TRUE(shown.wait(10000));
    // The term was given as the letter itself and the name is stored as two raw bytes, so the
    // match must be made on the form people read. The helper returns the stored one.
    EXPECT_EQ(names(*finder), QStringList{QString::fromLatin1("m\xc3\xbcnchen-shop.de")});

    // The query above is still in force, so the export holds that one name. It is written as
    // proper UTF-8, the two stored characters having become one letter again.
    EXPECT_EQ(exported(*finder, ExportFormat::JsonLines),
              QByteArray("{\"name\":\"m\xc3\xbcnchen-shop.de\",\"day\":"
                         "\"2026-12-12\",\"unicode\":\"m\xc3\xbcnchen-shop.de\"}\n"));
}

// Each hit says its term and class; the watch list counts the hits of each
// term by class, and a term or class chosen there (or in the counts)
// narrows the results and their export.
TEST_F(FinderTest, WatchHitsAreCountedAndNarrowedByTermAndClass)
{
    // Three names meant for each term and flowers.org for none, so 6 of the 7 are hits.
    putDay(QStringLiteral("2026-12-12"),
           {QStringLiteral("paypal-login.com"), QStringLiteral("paypa1.com"),
            QStringLiteral("xn--pypal-4ve.com"), QStringLiteral("appel.com"),
            QStringLiteral("aple.net"), QStringLiteral("xn--80ak6aa92e.com"),
            QStringLiteral("flowers.org")});
    auto window = makeWindow(ScriptedServer::refusingPort());
    child<QAction>(*window, "m_find")->trigger();
    FinderWindow *finder = window->finder();
    QSignalSpy shown(finder, &FinderWindow::resultsShown);
    ASSERT_TRUE(shown.wait(10000));
    child<QPlainTextEdit>(*finder, "watchTerms")->setPlainText(QStringLiteral("paypal\napple\n"));
    shown.clear();
    child<QPushButton>(*finder, "watchHitsButton")->click();
    ASSERT_TRUE(shown.wait(10000));
    ASSERT_EQ(finder->model().rowCount(), 6);
    const auto column = [&](int which) {
        QStringList values;
        for (int row = 0; row < finder->model().rowCount(); ++row)
            values.append(finder->model().index(row, which).data().toString());
        return values;
    };
    // The classes follow the order of the names in the day file, not that of the terms.
    EXPECT_EQ(column(FinderModel::Class),
              (QStringList{QStringLiteral("combo"), QStringLiteral("lookalike"),
                           QStringLiteral("homoglyph"), QStringLiteral("typo"),
                           QStringLiteral("typo"), QStringLiteral("homoglyph")}));
    // How says more than Class: rows 3 and 4 are both typos, appel.com with two letters swapped
    // and aple.net with one left out.
    EXPECT_EQ(column(FinderModel::How).at(3), QStringLiteral("transposition"));

    EXPECT_EQ(column(FinderModel::How).at(4), QStringLiteral("omission"));
    EXPECT_FALSE(child<QTableView>(*finder, "results")->isColumnHidden(FinderModel::Class));

    // The counts: each term, its hits, and its hits by class.
    auto *counts = child<QTreeWidget>(*finder, "watchCounts");
    // The tree is flattened to one line a term, such as "apple 3: homoglyph 1, typo 2", so that a
    // single comparison covers the texts, the counts and their order.
    QStringList told;
    for (int i = 0; i < counts->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *term = counts->topLevelItem(i);
        QStringList classes;
        for (int j = 0; j < term->childCount(); ++j)
            classes.append(term->child(j)->text(0) + QLatin1Char(' ') + term->child(j)->text(1));
        told.append(term->text(0) + QLatin1Char(' ') + term->text(1) + QStringLiteral(": ") +
                    classes.join(QStringLiteral(", ")));
    }
    // apple comes first though paypal was typed first, and the classes too are in alphabetical
    // order. The numbers by class add up to the term's own: 1 and 2 make 3.
    EXPECT_EQ(told, (QStringList{QStringLiteral("apple 3: homoglyph 1, typo 2"),
                                 QStringLiteral("paypal 3: combo 1, homoglyph 1, lookalike 1")}));

    auto *terms = child<QComboBox>(*finder, "hitTermFilter");
    auto *classes = child<QComboBox>(*finder, "hitClassFilter");
    struct Case {
        const char *term; // empty: any
        const char *word;
        QStringList names;
    };
    // Each case sets both boxes, so none depends on the one before. They cover a class alone, a
    // term alone, both together, a pair without hits, and neither, which brings all six back.
    const Case cases[] = {
        {"", "typo", {QStringLiteral("appel.com"), QStringLiteral("aple.net")}},
        {"paypal",
         "",
         {QStringLiteral("paypal-login.com"), QStringLiteral("paypa1.com"),
          QStringLiteral("xn--pypal-4ve.com")}},
        {"apple", "homoglyph", {QStringLiteral("xn--80ak6aa92e.com")}},
        {"apple", "combo", {}},
        {"",
         "",
         {QStringLiteral("paypal-login.com"), QStringLiteral("paypa1.com"),
          QStringLiteral("xn--pypal-4ve.com"), QStringLiteral("appel.com"),
          QStringLiteral("aple.net"), QStringLiteral("xn--80ak6aa92e.com")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + c.word);
        terms->setCurrentIndex(terms->findData(QString::fromLatin1(c.term)));
        classes->setCurrentIndex(classes->findData(QString::fromLatin1(c.word)));
        // Read with no wait: choosing a term or class narrows the hits already found and starts no
        // new search.
        EXPECT_EQ(names(*finder), c.names);
    }
    // A class picked in the counts narrows to that term and class.
    QTreeWidgetItem *appleTypos = counts->topLevelItem(0)->child(1);
    // Emitted by hand in place of a mouse click. By the order checked above, the first term is
    // apple and its second class typo, and both boxes are expected to follow.
    Q_EMIT counts->itemClicked(appleTypos, 0);
    EXPECT_EQ(terms->currentData().toString(), QStringLiteral("apple"));
    EXPECT_EQ(classes->currentData().toString(), QStringLiteral("typo"));
    EXPECT_EQ(names(*finder),
              (QStringList{QStringLiteral("appel.com"), QStringLiteral("aple.net")}));

    // Narrowing lowers the number of hits but not the number of names they are counted against.
    EXPECT_TRUE(child<QLabel>(*finder, "statusLine")
                    ->text()
                    .startsWith(QStringLiteral("2 watch-list hits of 7 names")))
        << child<QLabel>(*finder, "statusLine")->text().toStdString();
    // The export takes the narrowed rows, 2 of the 6 hits, and not every hit of the watch list.
    EXPECT_EQ(exported(*finder, ExportFormat::Csv),
              QByteArray("name,day,term,how,mark\r\n"
                         "appel.com,2026-12-12,apple,transposition,\r\n"
                         "aple.net,2026-12-12,apple,omission,\r\n"));

    // The query and the Fate narrow the hits: the hits stay what is shown
    // until Show All leaves them.
    ASSERT_TRUE(typeQuery(*finder, QStringLiteral("tld:com")));
    // The term and class chosen before still hold, so the query works on the two typos and leaves
    // out aple.net.
    EXPECT_EQ(names(*finder), QStringList{QStringLiteral("appel.com")});
    QTableView *results = child<QTableView>(*finder, "results");
    EXPECT_FALSE(results->isColumnHidden(FinderModel::Class));
    auto *fate = child<QComboBox>(*finder, "fateBox");
    shown.clear();
    fate->setCurrentIndex(fate->findText(QStringLiteral("dropped")));
    ASSERT_TRUE(shown.wait(10000));
    // No status was checked in this test, so no name is known as dropped. Even an empty result
    // must not leave the hits' view, which the Class column shows.
    EXPECT_EQ(finder->model().rowCount(), 0);
    EXPECT_FALSE(results->isColumnHidden(FinderModel::Class));
    shown.clear();
    fate->setCurrentIndex(0);
    ASSERT_TRUE(shown.wait(10000));
    terms->setCurrentIndex(0);
    classes->setCurrentIndex(0);
    // Term and class are free again but tld:com is still typed: six hits less aple.net make five.
    EXPECT_EQ(finder->model().rowCount(), 5);
    ASSERT_TRUE(typeQuery(*finder, QString()));
    EXPECT_EQ(finder->model().rowCount(), 6);
    shown.clear();
    child<QPushButton>(*finder, "leaveHitsButton")->click();
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_TRUE(results->isColumnHidden(FinderModel::Class));
    EXPECT_EQ(finder->model().rowCount(), 7); // every name, hit or not
    EXPECT_FALSE(child<QPushButton>(*finder, "leaveHitsButton")->isEnabled());
}

// One owner of the settings per process: a change of the file made by
// another program after the Finder was opened reaches the archive source,
// the watch list and the saved searches, and one saved here reaches the
// window's next Download.
TEST_F(FinderTest, TheFinderFollowsTheSettingsFileWhenItChangesOnDisk)
{
    putDay(QStringLiteral("2026-12-12"), {QStringLiteral("apple.com")});
    auto window = makeWindow(ScriptedServer::refusingPort());
    child<QAction>(*window, "m_find")->trigger();
    FinderWindow *finder = window->finder();
    // Looks the entry up anew at each call, since it is also the condition waited on below. The
    // archive is the second entry of the box, and it can be chosen only while it is enabled.
    const auto archiveOffered = [&] {
        return qobject_cast<QStandardItemModel *>(child<QComboBox>(*finder, "sourceBox")->model())
            ->item(1)
            ->isEnabled();
    };
    EXPECT_FALSE(archiveOffered());

    // Another program (the command line, an editor) writes the file.
    const QString file = window->environment().settings->path();
    QString error;
    // Written by path and not through the window's settings object, so the Finder can learn of it
    // only from the file.
    ASSERT_TRUE(Settings::save(
        file,
        {{Settings::archiveDatabase, QStringLiteral("dbname=tarnwick")},
         {Settings::watchTerms, QStringLiteral("paypal,bank")},
         {Settings::savedSearches, QStringLiteral("[{\"name\":\"short\",\"query\":\"len:..5\"}]")}},
        &error))
        << error.toStdString();
    EXPECT_TRUE(waitUntil(archiveOffered, 10000));
    // Read without a further wait, as one reload is to bring the archive, the terms and the
    // searches together. The comma in the file becomes a line break in the editor.
    EXPECT_EQ(child<QPlainTextEdit>(*finder, "watchTerms")->toPlainText(),
              QStringLiteral("paypal\nbank"));
    ASSERT_EQ(child<QComboBox>(*finder, "savedSearches")->count(), 1);
    EXPECT_EQ(child<QComboBox>(*finder, "savedSearches")->itemText(0), QStringLiteral("short"));

    // The archive named no more: no longer offered.
    ASSERT_TRUE(Settings::update(file, {{Settings::archiveDatabase, QString()}}, &error));
    // An empty value takes the archive away again, so the entry must follow the file in both
    // directions and not just when a database is first named.
    EXPECT_TRUE(waitUntil([&] { return !archiveOffered(); }, 10000));
}

TEST_F(FinderTest, AfterADownloadTheWindowTellsTheWatchListHitsAndOpensTheFinderOnThem)
{
    const QDate day(2026, 12, 12);
    SampleSite site(day, 1);
    ASSERT_TRUE(site.listen());
    // Terms that some of the day's names hold.
    const QStringList all = SampleSite::allNames(QLatin1Char('9'), site.firstDay());
    ASSERT_GE(all.size(), 3);
    // The first label of the day's second name is the watch term, so at least that name must be a
    // hit whatever the sample site makes up.
    const QString term = all.at(1).section(QLatin1Char('.'), 0, 0);
    QString error;
    // Written before the window is made, so that the window starts with the term already in its
    // settings.
    ASSERT_TRUE(Settings::save(programFolder() + QStringLiteral("/config/Tarnwick.conf"),
                               {{Settings::watchTerms, term}}, &error))
        << error.toStdString();
    auto window = windowForDay(site.port(), site.firstDay(), QStringLiteral("9"));
    QAction *hits = child<QAction>(*window, "m_watchHits");
    EXPECT_FALSE(hits->isVisible());
    window->CommSend2_Click();
    // Asserted without a wait: when the download call returns, the hits have been counted and the
    // action is shown.
    ASSERT_TRUE(hits->isVisible());
    // How many names hold the term depends on the sample names, so both the singular and the
    // plural are accepted.
    EXPECT_TRUE(hits->text().endsWith(QStringLiteral("watch-list hit")) ||
                hits->text().endsWith(QStringLiteral("watch-list hits")))
        << hits->text().toStdString();
    // The number is the first word of the action's text. Text that is no number would give 0,
    // which the next check rejects.
    const int count = hits->text().section(QLatin1Char(' '), 0, 0).toInt();
    EXPECT_GE(count, 1);

    hits->trigger();
    FinderWindow *finder = window->finder();
    ASSERT_NE(finder, nullptr);
    QSignalSpy shown(finder, &FinderWindow::resultsShown);
    ASSERT_TRUE(shown.wait(10000));
    // The window counted the hits after the download and the Finder searches for them itself, so
    // the two must come to the same number.
    EXPECT_EQ(finder->model().rowCount(), count);
    EXPECT_TRUE(names(*finder).join(QLatin1Char(' ')).contains(all.at(1)));
}

} // namespace

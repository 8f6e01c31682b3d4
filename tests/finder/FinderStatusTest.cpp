// The Finder's fates: Check Status over chosen rows on a thread of its own
// against a real RDAP server on 127.0.0.1, the Status column and the fate
// filter, the record as the server sent it, Cancel, and watch-list hits
// with their term and how, in the view and in the export.

#include "finder/FinderModel.h"
#include "finder/FinderWindow.h"
#include "rdap/Fate.h"
#include "rdap/StatusStore.h"
#include "settings/SettingsFile.h"
#include "support/RdapServer.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Supplies a main window with its Finder open over the day files a test has written. Day files
// have to be written before openFinder, which waits until their names are shown. The RDAP server
// is local to a test and so is gone before the window is.
class FinderStatusTest : public WindowFixture
{
protected:
    // The main window with the Finder open on every day, its settings
    // naming the bootstrap and a rate.
    FinderWindow *openFinder(const QString &bootstrap, const QString &perSecond)
    {
        window = makeWindow(ScriptedServer::refusingPort());
        QString error;
        // The settings are stored before the Finder is opened, so it finds the test's own
        // bootstrap and rate in them from the start.
        EXPECT_TRUE(window->environment().settings->update(
            {{Settings::rdapBootstrap, bootstrap}, {Settings::rdapPerServerPerSecond, perSecond}},
            &error))
            << error.toStdString();
        child<QAction>(*window, "m_find")->trigger();
        FinderWindow *finder = window->finder();
        QSignalSpy shown(finder, &FinderWindow::resultsShown);
        // Opening the Finder shows a first set of results by itself. Waiting for it here keeps it
        // from being taken for the answer to the click on openButton below.
        EXPECT_TRUE(shown.wait(10000));
        shown.clear();
        child<QCheckBox>(*finder, "allDays")->setChecked(true);
        child<QPushButton>(*finder, "openButton")->click();
        EXPECT_TRUE(shown.wait(10000));
        // No row chosen: a check takes every result.
        child<QTableView>(*finder, "results")->clearSelection();
        return finder;
    }
    // Searches by name because the row of a name depends on the order and filter in force. Gives
    // -1 when the name is not among the results.
    int rowOf(FinderWindow &finder, const QString &name)
    {
        for (int row = 0; row < finder.model().rowCount(); ++row)
            if (finder.model().nameAt(row) == name)
                return row;
        return -1;
    }
    QString statusLine(FinderWindow &finder) { return child<QLabel>(finder, "statusLine")->text(); }
    // The documentation's pictures of the Finder are taken here, when asked
    // for (TARNWICK_SCREENSHOTS: the folder they go to).
    static void saveScreenshot(QWidget &widget, const QString &fileName)
    {
        // With the variable unset no picture is taken, so an ordinary run writes no image files.
        const QString folder = qEnvironmentVariable("TARNWICK_SCREENSHOTS");
        if (!folder.isEmpty())
            widget.grab().save(QDir(folder).filePath(fileName));
    }

    // Holds the bootstrap and the exported file. Declared before window, it is destroyed after it,
    // so the folder is still there while the window closes.
    QTemporaryDir dir;
    // Owned here so that a test can destroy the window in the middle of a check.
    std::unique_ptr<form1> window;
};

TEST_F(FinderStatusTest, CheckStatusFillsTheStatusColumnFromTheServersAndThenFromTheStore)
{
    // Four names for four outcomes: one pending delete, one the server has no record of, one
    // registered again, and one under an ending that no RDAP service covers.
    writeDayDatabase(dbPath(QStringLiteral("D-2026-12-10.mdb")),
                     {QStringLiteral("pending.com"), QStringLiteral("gone.com"),
                      QStringLiteral("caught.com"), QStringLiteral("name.zz")},
                     QStringLiteral("2026-12-10"));
    // caught.com is registered on 2026-12-11, a day after the list's 2026-12-10, and so reads as
    // caught on that day. pending.com keeps its 2015 registration and is still waiting to drop.
    RdapServer rdap({{"pending.com", domainObject("pending.com", "pendingDelete",
                                                  "2015-01-01T00:00:00Z", "Old Registrar")},
                     {"caught.com", domainObject("caught.com", "client transfer prohibited",
                                                 "2026-12-11T08:00:00Z", "Quick Catch Ltd")}});
    ASSERT_TRUE(rdap.start());
    FinderWindow *finder = openFinder(rdap.bootstrapIn(dir), QStringLiteral("20"));
    ASSERT_EQ(finder->model().rowCount(), 4);
    // Before a check the fate is blank, so the texts compared below must come from the check.
    EXPECT_EQ(finder->model().fateAt(0), QString());

    // The spy is in place before the click, so the end of the check cannot be missed however fast
    // it comes.
    QSignalSpy ended(finder, &FinderWindow::checkEnded);
    child<QPushButton>(*finder, "checkStatusButton")->click();
    EXPECT_TRUE(finder->isChecking());
    ASSERT_TRUE(ended.wait(20000));
    // name.zz has no service to ask, yet it is not counted as unknown: that is an answer in
    // itself.
    EXPECT_EQ(statusLine(*finder), QStringLiteral("Status checked: 4 names, 0 of them unknown."));
    const auto fateOf = [&](const char *name) {
        const int row = rowOf(*finder, QLatin1String(name));
        return finder->model().index(row, FinderModel::Status).data().toString();
    };
    EXPECT_EQ(fateOf("pending.com"), QStringLiteral("pending delete, drops 2026-12-10"));
    EXPECT_EQ(fateOf("gone.com"), QStringLiteral("dropped"));
    EXPECT_EQ(fateOf("caught.com"), QStringLiteral("caught 2026-12-11 by Quick Catch Ltd"));
    EXPECT_EQ(fateOf("name.zz"), QStringLiteral("no RDAP service"));
    // Its whole words are its tooltip, and the column is as wide as they are
    // in the hits' view too, beside the term, class and how.
    const int caught = rowOf(*finder, QStringLiteral("caught.com"));
    EXPECT_EQ(finder->model().index(caught, FinderModel::Status).data(Qt::ToolTipRole).toString(),
              QStringLiteral("caught 2026-12-11 by Quick Catch Ltd"));
    {
        // A single watch term that matches caught.com brings the longest of the four fates into
        // the hits' view, where it competes for width with the extra columns.
        child<QPlainTextEdit>(*finder, "watchTerms")->setPlainText(QStringLiteral("caught\n"));
        QSignalSpy hits(finder, &FinderWindow::resultsShown);
        child<QPushButton>(*finder, "watchHitsButton")->click();
        ASSERT_TRUE(hits.wait(10000));
        QTableView *view = child<QTableView>(*finder, "results");
        saveScreenshot(*finder, QStringLiteral("finder-watch-hits.png"));
        // Measured in the view's own font, so the comparison holds whatever font the machine uses.
        const int words = view->fontMetrics().horizontalAdvance(
            QStringLiteral("caught 2026-12-11 by Quick Catch Ltd"));
        EXPECT_GE(view->columnWidth(FinderModel::Status), words);
        hits.clear();
        // Back to the full results, which the fate filter below starts from.
        child<QPushButton>(*finder, "leaveHitsButton")->click();
        ASSERT_TRUE(hits.wait(10000));
    }
    // One request for the name, although its row has since been shown in the hits' view and again
    // in the full list.
    EXPECT_EQ(rdap.asked.value("pending.com"), 1);
    // Without a service for its ending there is no server to send the name to.
    EXPECT_FALSE(rdap.asked.contains("name.zz"));

    // The fate filter writes its term, and the results follow the store.
    QSignalSpy shown(finder, &FinderWindow::resultsShown);
    // Choosing an entry is enough: the box writes fate:caught into the query line and the results
    // are shown anew, with no further click.
    child<QComboBox>(*finder, "fateBox")->setCurrentText(QStringLiteral("caught"));
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_EQ(child<QLineEdit>(*finder, "queryLine")->text(), QStringLiteral("fate:caught"));
    ASSERT_EQ(finder->model().rowCount(), 1);
    EXPECT_EQ(finder->model().nameAt(0), QStringLiteral("caught.com"));

    // The record as its server sent it, formatted and read-only.
    QTableView *results = child<QTableView>(*finder, "results");
    saveScreenshot(*finder, QStringLiteral("finder-fate-caught.png"));
    // The record action works on the current row, so one has to be set first.
    results->setCurrentIndex(finder->model().index(0, 0));
    child<QAction>(*finder, "showRecordAction")->trigger();
    auto *record = finder->findChild<QPlainTextEdit *>(QStringLiteral("rdapRecordText"));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isReadOnly());
    // The line break and four spaces show that the JSON was laid out for reading, while the
    // upper-case name shows that the record's own spelling is kept and not the list's.
    EXPECT_TRUE(record->toPlainText().contains(QStringLiteral("\n    \"ldhName\": \"CAUGHT.COM\"")))
        << record->toPlainText().toStdString();
    // Above it what a person looks for first; Escape closes it, as does its
    // Close button.
    const QString summary =
        finder->findChild<QLabel *>(QStringLiteral("rdapRecordSummary"))->text();
    for (const QString &part : {QStringLiteral("Fate: caught 2026-12-11 by Quick Catch Ltd"),
                                QStringLiteral("Registrar: Quick Catch Ltd"),
                                QStringLiteral("Statuses: client transfer prohibited"),
                                QStringLiteral("Registered: 2026-12-11")})
        EXPECT_TRUE(summary.contains(part)) << summary.toStdString();
    // A QPointer turns null when its object is deleted. Waiting for that proves the dialog is
    // destroyed and not just hidden, and that the findChild after the second opening cannot return
    // the old one.
    QPointer<QDialog> dialog = finder->findChild<QDialog *>(QStringLiteral("rdapRecordDialog"));
    ASSERT_TRUE(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }, 5000));
    child<QAction>(*finder, "showRecordAction")->trigger();
    dialog = finder->findChild<QDialog *>(QStringLiteral("rdapRecordDialog"));
    ASSERT_TRUE(dialog);
    dialog->findChild<QPushButton *>(QStringLiteral("closeRecordButton"))->click();
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }, 5000));
    child<QAction>(*finder, "openInBrowserAction")->trigger();
    // The address goes to the fixture's shell object, which notes what it was asked to open.
    EXPECT_EQ(shell->opened, QStringList{QStringLiteral("http://caught.com/")});

    // Checked again within the recheck hours: the store answers, the server
    // is not asked.
    shown.clear();
    child<QComboBox>(*finder, "fateBox")->setCurrentText(QStringLiteral("any"));
    ASSERT_TRUE(shown.wait(10000));
    ended.clear();
    // With one row chosen the check covers that name alone, unlike the first check, which ran with
    // no selection and took all four.
    results->selectionModel()->select(
        finder->model().index(rowOf(*finder, QStringLiteral("pending.com")), 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(finder->checkStatus());
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(statusLine(*finder), QStringLiteral("Status checked: 1 names, 0 of them unknown."));
    // Still 1, the count after the first check, so the fate came from the store.
    EXPECT_EQ(rdap.asked.value("pending.com"), 1);
}

TEST_F(FinderStatusTest, ANamesPageShowsWhatTheZonesShowedWithoutAnyRecord)
{
    writeDayDatabase(dbPath(QStringLiteral("D-2026-12-10.mdb")),
                     {QStringLiteral("zoned.com"), QStringLiteral("quiet.com")},
                     QStringLiteral("2026-12-10"));
    {
        // The block ends this store's life before the window is opened on the same folder, so the
        // Finder finds the entries already written.
        StatusStore store;
        QString error;
        ASSERT_TRUE(store.open(StatusStore::pathIn(programFolder()), &error))
            << error.toStdString();
        const QDateTime left(QDate(2026, 12, 9), QTime(6, 0), Qt::UTC);
        ASSERT_TRUE(store.keepHistory(
            {{QStringLiteral("zoned.com"), QStringLiteral("in the zone until 2026-12-08")}}, left,
            &error));
        Fate back;
        back.kind = FateKind::BackInZone;
        back.dropDay = QDate(2026, 12, 10);
        // Six days after 2026-12-09 06:00 is 2026-12-15 06:00, the time and day in the second
        // history line expected below.
        back.caughtAt = left.addDays(6);
        ASSERT_TRUE(
            store.keepZoneFates({{QStringLiteral("zoned.com"), back}}, back.caughtAt, &error))
            << error.toStdString();
    }
    // The server holds no records and no check is run, so what the page shows can come from the
    // store alone.
    RdapServer rdap({});
    ASSERT_TRUE(rdap.start());
    FinderWindow *finder = openFinder(rdap.bootstrapIn(dir), QStringLiteral("20"));
    QTableView *results = child<QTableView>(*finder, "results");
    // A name nothing was told of: the status line says so, no page opens.
    results->setCurrentIndex(finder->model().index(rowOf(*finder, QStringLiteral("quiet.com")), 0));
    // quiet.com goes first on purpose: no dialog has been opened yet, so finding none proves that
    // this action opened none.
    child<QAction>(*finder, "showRecordAction")->trigger();
    EXPECT_EQ(finder->findChild<QDialog *>(QStringLiteral("rdapRecordDialog")), nullptr);
    EXPECT_TRUE(statusLine(*finder).startsWith(QStringLiteral("No RDAP record is kept")));
    // The name the zones told of: its history, and no record.
    results->setCurrentIndex(finder->model().index(rowOf(*finder, QStringLiteral("zoned.com")), 0));
    child<QAction>(*finder, "showRecordAction")->trigger();
    QPointer<QDialog> dialog = finder->findChild<QDialog *>(QStringLiteral("rdapRecordDialog"));
    ASSERT_TRUE(dialog);
    const QString history =
        dialog->findChild<QLabel *>(QStringLiteral("rdapRecordHistory"))->text();
    EXPECT_EQ(history, QStringLiteral("History:\n2026-12-09 06:00  in the zone until 2026-12-08\n"
                                      "2026-12-15 06:00  back in the zone on 2026-12-15 "
                                      "(registered again)"));
    EXPECT_TRUE(dialog->findChild<QLabel *>(QStringLiteral("rdapRecordSummary"))
                    ->text()
                    .contains(QStringLiteral("No RDAP record is kept")));
    // isVisibleTo asks whether the text would show once the dialog does, so the answer does not
    // depend on the dialog being on screen already.
    EXPECT_FALSE(
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("rdapRecordText"))->isVisibleTo(dialog));
    saveScreenshot(*dialog, QStringLiteral("finder-zone-history.png"));
    dialog->close();
}

TEST_F(FinderStatusTest, CancelStopsTheCheckAndKeepsWhatCameIn)
{
    QStringList names;
    // Sixty names at two a second need about thirty seconds, which leaves plenty of the check
    // undone when it is cancelled.
    for (int i = 0; i < 60; ++i)
        names.append(QStringLiteral("name%1.com").arg(i));
    writeDayDatabase(dbPath(QStringLiteral("D-2026-12-12.mdb")), names,
                     QStringLiteral("2026-12-12"));
    RdapServer rdap({});
    ASSERT_TRUE(rdap.start());
    // Two a second: the whole check would take half a minute.
    FinderWindow *finder = openFinder(rdap.bootstrapIn(dir), QStringLiteral("2"));
    QSignalSpy ended(finder, &FinderWindow::checkEnded);
    ASSERT_TRUE(finder->checkStatus());
    EXPECT_FALSE(finder->checkStatus()); // one check at a time
    // Waits for a fate in the second row, so the cancel falls in the middle of a running check
    // with some answers already in.
    ASSERT_TRUE(
        waitUntil([&] { return finder->model().fateAt(1) == QStringLiteral("dropped"); }, 10000));
    child<QPushButton>(*finder, "cancelCheckButton")->click();
    // Three seconds is far less than the remaining names would need, so the end has to come from
    // the cancel.
    ASSERT_TRUE(ended.wait(3000));
    EXPECT_FALSE(finder->isChecking());
    const QString said = statusLine(*finder);
    EXPECT_TRUE(said.startsWith(QStringLiteral("Status check cancelled: ")) &&
                said.endsWith(QStringLiteral(" of 60 names checked.")))
        << said.toStdString();
    qsizetype asked = rdap.asked.size();
    EXPECT_LT(asked, 20);
    // What came in is kept; nothing is asked after the cancel.
    StatusStore store;
    QString error;
    ASSERT_TRUE(store.open(programFolder() + QStringLiteral("/rdap-status.db"), &error));
    // Read through a store of the test's own while the window is still open: the answer was
    // already written when the check was cancelled.
    EXPECT_EQ(store.history(QStringLiteral("name0.com")).size(), 1);
    // The condition is never true, so this lets 1.5 seconds pass. At two a second about three more
    // names would have been asked by then if the check were still running.
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(rdap.asked.size(), asked);

    // A server that never answers: closing the Finder's window mid-check
    // returns at once.
    rdap.silent = true;
    ASSERT_TRUE(finder->checkStatus());
    ASSERT_TRUE(waitUntil(
        [&] { return !rdap.asked.isEmpty() && rdap.server.requests.size() > asked; }, 10000));
    // Times the destruction of the window alone. The worker is then waiting on a server that will
    // not reply, and closing must not wait for that reply. finder is not used after this, as its
    // window is gone.
    QElapsedTimer took;
    took.start();
    window.reset();
    EXPECT_LT(took.elapsed(), 3000);
}

TEST_F(FinderStatusTest, WatchHitsShowTheirTermAndHowInTheViewAndTheExport)
{
    // apple.com matches none of the terms set below, so three of the four names are hits.
    writeDayDatabase(dbPath(QStringLiteral("D-2026-12-12.mdb")),
                     {QStringLiteral("paypa1-login.com"), QStringLiteral("apple.com"),
                      QStringLiteral("gooogle.net"), QStringLiteral("mybrand-shop.org")},
                     QStringLiteral("2026-12-12"));
    RdapServer rdap({});
    ASSERT_TRUE(rdap.start());
    FinderWindow *finder = openFinder(rdap.bootstrapIn(dir), QStringLiteral("20"));
    QTableView *results = child<QTableView>(*finder, "results");
    // The term column stays hidden in ordinary results and appears once the hits are shown.
    EXPECT_TRUE(results->isColumnHidden(FinderModel::Term));

    child<QPlainTextEdit>(*finder, "watchTerms")
        ->setPlainText(QStringLiteral("paypal\ngoogle\nmybrand\n"));
    QSignalSpy shown(finder, &FinderWindow::resultsShown);
    child<QPushButton>(*finder, "watchHitsButton")->click();
    ASSERT_TRUE(shown.wait(10000));
    ASSERT_EQ(finder->model().rowCount(), 3);
    EXPECT_FALSE(results->isColumnHidden(FinderModel::Term));
    const auto cell = [&](int row, int column) {
        return finder->model().index(row, column).data().toString();
    };
    // The digit 1 in paypa1 stands for an l, gooogle has one o too many, and mybrand-shop joins
    // the term to another word; these give lookalike, repetition and combo.
    EXPECT_EQ(cell(0, FinderModel::Term), QStringLiteral("paypal"));
    EXPECT_EQ(cell(0, FinderModel::How), QStringLiteral("lookalike"));
    EXPECT_EQ(cell(1, FinderModel::Term), QStringLiteral("google"));
    EXPECT_EQ(cell(1, FinderModel::How), QStringLiteral("repetition"));
    EXPECT_EQ(cell(2, FinderModel::How), QStringLiteral("combo"));

    const QString path = dir.filePath(QStringLiteral("hits.csv"));
    QString error;
    ASSERT_TRUE(finder->exportTo(path, ExportFormat::Csv, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The export follows the view: the hits are written with their term and how. None of these
    // three carries a mark, so their lines end in a comma.
    EXPECT_EQ(file.readAll(), QByteArray("name,day,term,how,mark\r\n"
                                         "paypa1-login.com,2026-12-12,paypal,lookalike,\r\n"
                                         "gooogle.net,2026-12-12,google,repetition,\r\n"
                                         "mybrand-shop.org,2026-12-12,mybrand,combo,\r\n"));
}

// What a server chose is shown visibly in the Finder's cells: a registrar
// that would steer a terminal, and an A-label whose Unicode form holds a
// right-to-left override (shown as the A-label it is).
TEST_F(FinderStatusTest, ServerChosenTextIsShownVisibly)
{
    writeDayDatabase(dbPath(QStringLiteral("D-2026-12-10.mdb")),
                     {QStringLiteral("forged.com"), QStringLiteral("xn--google-9l0c.com")},
                     QStringLiteral("2026-12-10"));
    // The doubled backslashes put JSON escapes into the record, so the registrar's name, once
    // parsed, holds a real escape character, a right-to-left override and a line break.
    RdapServer rdap({{"forged.com", domainObject("forged.com", "active", "2026-12-11T08:00:00Z",
                                                 "Evil\\u001b[31m\\u202eRed\\nLine")}});
    ASSERT_TRUE(rdap.start());
    FinderWindow *finder = openFinder(rdap.bootstrapIn(dir), QStringLiteral("20"));
    ASSERT_EQ(finder->model().rowCount(), 2);
    QSignalSpy ended(finder, &FinderWindow::checkEnded);
    child<QPushButton>(*finder, "checkStatusButton")->click();
    ASSERT_TRUE(ended.wait(20000));
    const int forged = rowOf(*finder, QStringLiteral("forged.com"));
    // rowOf gives -1 for a missing name; stopping here keeps the comparison below from running on
    // a row that does not exist.
    ASSERT_GE(forged, 0);
    EXPECT_EQ(finder->model().index(forged, FinderModel::Status).data().toString(),
              QStringLiteral("caught 2026-12-11 by Evil\\x1b[31m\\u202eRed\\nLine"));
    const int idn = rowOf(*finder, QStringLiteral("xn--google-9l0c.com"));
    ASSERT_GE(idn, 0);
    EXPECT_EQ(finder->model().index(idn, FinderModel::Name).data().toString(),
              QStringLiteral("xn--google-9l0c.com"));
}

} // namespace

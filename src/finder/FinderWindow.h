#pragma once

// Finder flow: the days panel names the days of a source (the folder's day
// databases, or the archive's); the window hands the chosen ones and every
// query the query panel makes to DaysSearch, which opens and searches them
// off the window's thread, and shows the results it reports in a lazy
// table. A Download's pages reach the search through followDay. Check
// Status hands the chosen names to the StatusCheckController; their fates
// reach the model's Status column as they come and the status store for
// good. Export writes the results through ResultsExport.

#include "export/RecordWriter.h"
#include "query/NameQuery.h"

#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class DaysPanel;
class DaysSearch;
class DesktopNotifier;
class DesktopShell;
class FinderModel;
class QLabel;
class QPushButton;
class QTableView;
class QueryPanel;
class SettingsFile;
class StatusCheckController;
class UserPrompts;
class WatchListPanel;

class FinderWindow : public QWidget
{
    Q_OBJECT

public:
    FinderWindow(QString programFolder, SettingsFile &settings, QWidget *parent = nullptr);
    ~FinderWindow() override;

    // At most this many results are checked when no row is selected.
    static constexpr int kCheckBound = 1000;

    // The desktop's facilities: opening a web address, messages and
    // notifications. Until given, Open in Browser and the notifications do
    // nothing.
    void useDesktop(std::shared_ptr<DesktopShell> shell, std::shared_ptr<UserPrompts> prompts,
                    std::shared_ptr<DesktopNotifier> notifier);

    // Opens the days the pickers name (every day when "All days" is ticked).
    void openDays();
    // Opens the days from first to last and shows the watch list's hits.
    void showWatchHitsOf(const QString &first, const QString &last);
    // Shows the watch list's hits among the open days.
    void showWatchHits();
    // A Download stored a page in the day database at path: its new names
    // are read and searched, when the Finder shows that day.
    void followDay(const QString &path);
    // Writes the results through the export's writers; false with the reason.
    bool exportTo(const QString &path, ExportFormat format, QString *error) const;
    // Copies the selected names, one a line.
    void copySelection() const;
    // Asks the RDAP servers for the fates of the selected names (or of the
    // first kCheckBound results when none is selected), off the window's
    // thread; false when a check is already running or there is no name.
    bool checkStatus();
    // Stops the check in flight; the answers already in are kept.
    void cancelCheck();
    bool isChecking() const;
    // Opens the current row's name in the browser.
    void openInBrowser();
    // Shows the RDAP record the status store keeps for the current row's
    // name, formatted and read-only.
    void showRecord();
    FinderModel &model() const { return *m_model; }
    DaysSearch &search() const { return *m_search; }
    // The days of the folder that have a day database, in order.
    QStringList folderDays() const;

Q_SIGNALS:
    // A search finished and its results are shown.
    void resultsShown();
    // The archive's days are in the pickers.
    void archiveDaysShown();
    // A status check ended; the status line says how.
    void checkEnded();

private:
    // The pickers hold the days of the source chosen: the folder's, or the
    // archive's.
    void sourceChosen();
    QString archiveDatabase() const;
    // The watch list becomes what is searched; false, and told, when it is
    // empty.
    bool useWatchList();
    // The Term, Class and How columns, shown for watch-list hits only.
    void showHitColumns(bool shown);
    void showStatus(qint64 found, qint64 ms);
    // Widens the Status column to the words of the rows in view.
    void fitStatusColumn();
    static constexpr int kStatusWidth = 240;
    void askExport();
    // The chosen rows: the selected ones in order, else the first up to
    // bound.
    std::vector<int> chosenRows(int bound) const;
    void checkFinished(const QString &text);

    QString m_programFolder;
    SettingsFile &m_settings;
    DaysSearch *m_search = nullptr;

    DaysPanel *m_days = nullptr;
    QueryPanel *m_queryPanel = nullptr;
    WatchListPanel *m_watchList = nullptr;
    QTableView *m_results = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_checkButton = nullptr;
    QPushButton *m_cancelCheck = nullptr;
    FinderModel *m_model = nullptr;

    std::shared_ptr<DesktopShell> m_shell;
    std::shared_ptr<UserPrompts> m_prompts;
    StatusCheckController *m_checks = nullptr;
};

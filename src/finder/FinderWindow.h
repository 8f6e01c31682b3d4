#pragma once

// Finder flow: the window lists the day databases of the program folder (or
// the days of the archive),
// opens the chosen days once (DayReader::open into OpenDays, off the
// window's thread), and runs every query over them off the window's thread;
// a new query cancels the one in flight and stale results are dropped. The
// term controls and the query line always show the same query: each writes
// the other. While a Download runs, the day it stores is read again from its
// last record on after each page, and only the new names are searched and
// added below the results.

#include "export/RecordWriter.h"
#include "query/NameSearch.h"

#include <QHash>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <memory>

class FinderModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class SettingsFile;
class WatchListPanel;

class FinderWindow : public QWidget
{
    Q_OBJECT

public:
    FinderWindow(QString programFolder, SettingsFile &settings, QWidget *parent = nullptr);
    ~FinderWindow() override;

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
    FinderModel &model() const { return *m_model; }
    // The days of the folder that have a day database, in order.
    QStringList folderDays() const;

Q_SIGNALS:
    // A search finished and its results are shown.
    void resultsShown();
    // The archive's days are in the pickers.
    void archiveDaysShown();

private:
    enum class Mode { Query, WatchHits };
    // The days open, and how far each file was read.
    struct Opened {
        std::shared_ptr<const OpenDays> days;
        QHash<QString, qint64> lastIds;
    };

    void openFiles(const QStringList &files, Mode mode);
    // The pickers hold the days of the source chosen: the folder's, or the
    // archive's.
    void sourceChosen();
    void openArchive();
    QString archiveDatabase() const;
    void queryEdited();
    void controlsChanged();
    void showQueryInControls();
    void search();
    void showResults(quint64 generation, std::shared_ptr<const OpenDays> days,
                     std::vector<std::uint32_t> rows, qint64 ms);
    void showStatus(qint64 found, qint64 ms);
    void followNext();
    void askExport();

    QString m_programFolder;
    SettingsFile &m_settings;
    // The thread that opens days and searches them, one task at a time, so a
    // search never runs beside the opening of the days it reads.
    QThreadPool m_worker;
    Opened m_opened;
    Mode m_mode = Mode::Query;
    std::shared_ptr<std::atomic_bool> m_cancel;
    quint64 m_generation = 0;
    // What the shown results are: the query text (or the watch list) they
    // were searched with.
    QString m_shownSearch;
    // Day databases a Download stored pages in, still to be read; one is
    // read at a time.
    QStringList m_toFollow;
    bool m_following = false;
    bool m_syncing = false;
    // What the controls show, of the last query that could be read.
    NameQuery::Controls m_shownControls;

    QComboBox *m_source = nullptr;
    QComboBox *m_from = nullptr;
    QComboBox *m_to = nullptr;
    QCheckBox *m_allDays = nullptr;
    QLineEdit *m_query = nullptr;
    QLabel *m_queryError = nullptr;
    QLineEdit *m_tld = nullptr;
    QSpinBox *m_minLength = nullptr;
    QSpinBox *m_maxLength = nullptr;
    QCheckBox *m_letters = nullptr;
    QCheckBox *m_noDigits = nullptr;
    QCheckBox *m_noHyphens = nullptr;
    QLineEdit *m_contains = nullptr;
    WatchListPanel *m_watchList = nullptr;
    QTableView *m_results = nullptr;
    QLabel *m_status = nullptr;
    FinderModel *m_model = nullptr;
};

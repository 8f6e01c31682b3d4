#pragma once

// Finder flow: the window lists the day databases of the program folder,
// opens the chosen days once (OpenDays, off the window's thread), and runs
// every query over them off the window's thread; a new query cancels the one
// in flight and stale results are dropped. The term controls and the query
// line always show the same query: each writes the other.

#include "output/DayExport.h"
#include "output/NameSearch.h"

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

class FinderWindow : public QWidget
{
    Q_OBJECT

public:
    explicit FinderWindow(QString programFolder, QWidget *parent = nullptr);
    ~FinderWindow() override;

    // Opens the days the pickers name (every day when "All days" is ticked).
    void openDays();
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

private:
    void queryEdited();
    void controlsChanged();
    void search();
    void showResults(quint64 generation, std::vector<qsizetype> rows, qint64 ms);
    void askExport();

    QString m_programFolder;
    // The thread that opens days and searches them, one task at a time, so a
    // search never runs beside the opening of the days it reads.
    QThreadPool m_worker;
    std::shared_ptr<const OpenDays> m_days;
    std::shared_ptr<std::atomic_bool> m_cancel;
    quint64 m_generation = 0;
    bool m_syncing = false;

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
    QTableView *m_results = nullptr;
    QLabel *m_status = nullptr;
    FinderModel *m_model = nullptr;
};

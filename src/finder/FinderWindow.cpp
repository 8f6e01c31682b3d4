/*
 * Joins the panels, the background search, the results table and the status checks into one
 * window. Panels send signals, the window passes the wish to DaysSearch, and its answers come back
 * as signals that fill the model, the columns and the status line. Query and watch list are two
 * ways to choose names from the same opened days, and usesWatchList decides which one the display,
 * the export and the end of a check go by. Fates flow apart from this: a check sends them to the
 * model as they arrive, and its end reads the store's again.
 */
#include "FinderWindow.h"

#include "DaysPanel.h"
#include "FinderModel.h"
#include "QueryPanel.h"
#include "RdapRecordDialog.h"
#include "SavedSearches.h"
#include "StatusCheckController.h"
#include "WatchListPanel.h"
#include "export/ResultsExport.h"
#include "prompts/DesktopSeams.h"
#include "query/NameForms.h"
#include "rdap/FateCheck.h"
#include "rdap/RdapRecord.h"
#include "rdap/StatusStore.h"
#include "search/DaysSearch.h"
#include "settings/SettingsFile.h"
#include "text/VisibleText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

FinderWindow::FinderWindow(QString programFolder, SettingsFile &settings, QWidget *parent)
    : QWidget(parent, Qt::Window), m_programFolder(std::move(programFolder)), m_settings(settings),
      m_model(new FinderModel(this))
{
    // Made before the pickers are filled, because folderDays asks it. The archive's name is handed
    // over as a function, so a later change of the settings is seen.
    m_search = new DaysSearch(
        m_programFolder, [this] { return archiveDatabase(); }, this);
    setObjectName(QStringLiteral("FinderWindow"));
    setWindowTitle(QStringLiteral("Find Names"));
    auto *layout = new QVBoxLayout(this);

    m_days = new DaysPanel(this);
    m_days->showDays(folderDays());
    layout->addWidget(m_days);

    auto *searchRow = new QHBoxLayout;
    m_queryPanel = new QueryPanel(m_settings, this);
    searchRow->addWidget(m_queryPanel, 3);
    m_watchList = new WatchListPanel(m_settings, this);
    searchRow->addWidget(m_watchList, 2);
    layout->addLayout(searchRow);

    m_results = new QTableView(this);
    m_results->setObjectName(QStringLiteral("results"));
    m_results->setModel(m_model);
    m_results->setSortingEnabled(true);
    // setSortingEnabled sorts at once by the header's current column; column -1 brings the model
    // back to record order.
    m_results->sortByColumn(-1, Qt::AscendingOrder);
    m_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->verticalHeader()->setVisible(false);
    // Every row is as high as the first: the view never measures a row it
    // does not show, so a million rows cost what a screenful does.
    m_results->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_results->verticalHeader()->setDefaultSectionSize(m_results->fontMetrics().height() + 6);
    // The fate in words is the longest text of a row: it is as wide as its
    // words in view, in every view, and the last column takes the room left.
    QHeaderView *header = m_results->horizontalHeader();
    header->setStretchLastSection(true);
    // Widths that leave a watch hit's term, class and how in view.
    for (const auto &[column, width] :
         {std::pair{FinderModel::Name, 180}, std::pair{FinderModel::Stored, 130},
          std::pair{FinderModel::Tld, 52}, std::pair{FinderModel::Length, 56},
          std::pair{FinderModel::Day, 84}, std::pair{FinderModel::Status, kStatusWidth},
          std::pair{FinderModel::Term, 80}, std::pair{FinderModel::Class, 86},
          std::pair{FinderModel::How, 96}})
        header->resizeSection(column, width);
    showHitColumns(false);
    m_results->setContextMenuPolicy(Qt::ActionsContextMenu);
    // With the ActionsContextMenu policy, adding an action to the table is all it takes to put it
    // in the context menu, in the order of the calls below.
    const auto addAction = [this](const char *name, const QString &text, auto handler) {
        auto *action = new QAction(text, m_results);
        action->setObjectName(QLatin1String(name));
        m_results->addAction(action);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    addAction("copyAction", QStringLiteral("Copy"), &FinderWindow::copySelection);
    addAction("openInBrowserAction", QStringLiteral("Open in Browser"),
              &FinderWindow::openInBrowser);
    addAction("checkStatusAction", QStringLiteral("Check Status"), &FinderWindow::checkStatus);
    addAction("showRecordAction", QStringLiteral("Show RDAP Record"), &FinderWindow::showRecord);
    layout->addWidget(m_results, 1);

    auto *bottom = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLine"));
    auto *exportButton = new QPushButton(QStringLiteral("Export…"), this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    m_checkButton = new QPushButton(QStringLiteral("Check Status"), this);
    m_checkButton->setObjectName(QStringLiteral("checkStatusButton"));
    m_checkButton->setToolTip(
        QStringLiteral(
            "Asks the RDAP servers for the fates of the selected names (or of the first %1 "
            "results)")
            .arg(kCheckBound));
    m_cancelCheck = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelCheck->setObjectName(QStringLiteral("cancelCheckButton"));
    m_cancelCheck->setEnabled(false);
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_checkButton);
    bottom->addWidget(m_cancelCheck);
    bottom->addWidget(exportButton);
    layout->addLayout(bottom);
    resize(860, 640);

    connect(m_days, &DaysPanel::openWanted, this, &FinderWindow::openDays);
    connect(m_days, &DaysPanel::sourceChanged, this, &FinderWindow::sourceChosen);
    // The archive is a source once it is named in the settings, and from
    // the moment it is.
    const auto offerArchive = [this] {
        // A setting of blanks alone counts as no archive named.
        m_days->offerArchive(!archiveDatabase().trimmed().isEmpty());
    };
    // Called once by hand, since the changed signal tells only of later changes.
    offerArchive();
    connect(&m_settings, &SettingsFile::changed, this, offerArchive);
    connect(m_queryPanel, &QueryPanel::changed, this, [this](const QString &query) {
        m_search->useQuery(query);
        m_search->search();
    });
    connect(m_watchList, &WatchListPanel::told, m_queryPanel, &QueryPanel::tell);
    connect(m_watchList, &WatchListPanel::hitsWanted, this, &FinderWindow::showWatchHits);
    // The watch list has to be left before searching, so that the search goes by the query again.
    connect(m_watchList, &WatchListPanel::hitsLeft, this, [this] {
        m_search->stopUsingWatchList();
        m_search->search();
    });
    connect(m_watchList, &WatchListPanel::hitFilterChanged, this,
            [this](const QString &term, const QString &classWord, bool hideWords) {
                // The filter narrows rows the model already has, so no search runs and the status
                // line gets 0 ms.
                m_model->setHitFilter(term, classWord, hideWords);
                showStatus(m_model->rowCount(), 0);
            });
    connect(exportButton, &QPushButton::clicked, this, &FinderWindow::askExport);
    connect(m_checkButton, &QPushButton::clicked, this, &FinderWindow::checkStatus);
    connect(m_cancelCheck, &QPushButton::clicked, this, &FinderWindow::cancelCheck);
    // The controller fetches the watch list through this function when it needs it, so it sees the
    // panel's present text. The reason for a list that cannot be read is not passed on.
    m_checks = new StatusCheckController(
        [this] {
            QString why;
            return m_watchList->list(&why);
        },
        this);
    connect(m_checks, &StatusCheckController::progress, m_status, &QLabel::setText);
    connect(m_checks, &StatusCheckController::warned, m_queryPanel, &QueryPanel::tell);
    connect(m_checks, &StatusCheckController::fatesArrived, this,
            [this](const std::vector<std::pair<std::string, QString>> &fates) {
                // Fates show while the check still runs; no search is started for them before
                // checkFinished.
                m_model->addFates(fates);
                fitStatusColumn();
            });
    connect(m_checks, &StatusCheckController::finished, this, &FinderWindow::checkFinished);
    auto *copy = new QShortcut(QKeySequence::Copy, m_results);
    // Fires only while the table or a child of it has the focus, so the copy key in the query and
    // watch-list fields still copies their own text.
    copy->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, &FinderWindow::copySelection);

    connect(m_search, &DaysSearch::opened, this, [this](const QStringList &errors) {
        // The archive's days clear the last message; a folder's tell only
        // the files they could not read.
        if (!errors.isEmpty() || m_days->archiveChosen())
            m_queryPanel->tell(errors.join(QLatin1Char('\n')));
    });
    connect(m_search, &DaysSearch::archiveDaysListed, this,
            [this](bool read, const QStringList &archiveDays, const QString &error) {
                // The answer comes later, and by then the person may have gone back to the folder;
                // its days must not be replaced by the archive's.
                if (!m_days->archiveChosen())
                    return;
                // The pickers stay empty after a failure, as sourceChosen left them, and openDays
                // then does nothing for the archive.
                if (!read) {
                    m_status->setText(error);
                    return;
                }
                m_status->setText(
                    QStringLiteral("The archive holds %1 days.").arg(archiveDays.size()));
                m_days->showDays(archiveDays);
                Q_EMIT archiveDaysShown();
            });
    connect(
        m_search, &DaysSearch::resultsReady, this,
        [this](std::shared_ptr<const OpenDays> shown, std::vector<std::uint32_t> rows, qint64 ms) {
            // Counted before rows is moved into the model below.
            const auto found = static_cast<qint64>(rows.size());
            // The model sorts them as the view last asked.
            m_model->setFates(m_search->fates());
            m_model->show(std::move(shown), std::move(rows), m_search->watchList());
            showHitColumns(m_search->usesWatchList());
            m_watchList->showingHits(m_search->usesWatchList());
            m_watchList->showHitCounts(m_model->hitCounts());
            fitStatusColumn();
            // Has to follow show, since the line takes its days and their total from the model.
            showStatus(found, ms);
            Q_EMIT resultsShown();
        });
    // Days another program harvested come into the pickers; the chosen
    // ones stay chosen.
    connect(m_search, &DaysSearch::folderDaysChanged, this, [this](const QStringList &nowInFolder) {
        // Only the folder's pickers follow the folder; while the archive is chosen they hold its
        // days.
        if (!m_days->archiveChosen())
            m_days->keepChoiceAmong(nowInFolder);
    });
    connect(m_search, &DaysSearch::resultsGrown, this,
            [this](std::shared_ptr<const OpenDays> grown, std::vector<std::uint32_t> rows) {
                m_model->grow(std::move(grown), rows);
                // grow has just learnt the hits among the new rows, so the counts by term and
                // class are taken again.
                if (m_search->usesWatchList())
                    m_watchList->showHitCounts(m_model->hitCounts());
                showStatus(m_model->rowCount(), 0);
                Q_EMIT resultsShown();
            });
    // Hands over the text the panel started with, because the panel was filled before its changed
    // signal was connected.
    m_search->useQuery(m_queryPanel->text());
}

// Both objects are children that the QWidget destructor would delete only after this class's
// members are gone. Deleting them here lets them end while the members they use still exist; a
// deleted child leaves its parent's list, so it is not deleted twice.
FinderWindow::~FinderWindow()
{
    // The check stops where it is; what it kept stays kept.
    delete m_checks;
    // A search in flight still reads the open days: the search stops it and
    // waits before the model that shows them goes.
    delete m_search;
}

QStringList FinderWindow::folderDays() const
{
    return m_search->folderDays();
}

void FinderWindow::openDays()
{
    const bool all = m_days->allDays();
    if (m_days->archiveChosen()) {
        // The pickers are empty until the archive has answered with its days, so there is no range
        // to ask for yet.
        if (m_days->isEmpty())
            return;
        m_status->setText(QStringLiteral("Opening the archive's days…"));
        // For "All days" the range is the earliest and latest day in the pickers, whatever is
        // chosen in them.
        m_search->openDays(DaysSearch::Source::Archive, all ? m_days->earliest() : m_days->first(),
                           all ? m_days->latest() : m_days->last(), all);
        return;
    }
    const QString first = m_days->first();
    const QString last = m_days->last();
    qsizetype count = 0;
    // Counts for the message alone; the search is given the range itself. Days are ISO text, which
    // sorts as the dates do, so both ends are compared as strings and both are included. With five
    // days in the folder and the second to fourth chosen this gives 3, with "All days" 5.
    for (const QString &day : folderDays())
        count += all || (day >= first && day <= last) ? 1 : 0;
    m_status->setText(QStringLiteral("Opening %1 days…").arg(count));
    m_search->openDays(DaysSearch::Source::Folder, first, last, all);
}

void FinderWindow::showWatchHitsOf(const QString &first, const QString &last)
{
    const QStringList days = folderDays();
    // The pickers move only if both days are in the folder; otherwise the hits are shown for the
    // days already chosen.
    if (days.contains(first) && days.contains(last)) {
        // While "All days" is set, openDays pays no heed to the chosen range, so it is switched
        // off first.
        m_days->setAllDays(false);
        m_days->choose(first, last);
    }
    if (useWatchList())
        openDays();
}

void FinderWindow::sourceChosen()
{
    if (!m_days->archiveChosen()) {
        m_days->showDays(folderDays());
        return;
    }
    // Emptied at once, so that a folder day cannot be opened as an archive day while the list is
    // on its way.
    m_days->showDays({});
    // The archive's days come from its server, off the window's thread.
    m_status->setText(QStringLiteral("Asking the archive for its days…"));
    m_search->listArchiveDays();
}

QString FinderWindow::archiveDatabase() const
{
    // Read from the settings at each call and kept nowhere, so there is no copy to bring up to
    // date.
    return m_settings.settings().value(Settings::archiveDatabase);
}

void FinderWindow::showHitColumns(bool shown)
{
    // The columns are hidden, not removed: the model has them in every case, with empty cells for
    // rows without a hit.
    for (const int column : {FinderModel::Term, FinderModel::Class, FinderModel::How})
        m_results->setColumnHidden(column, !shown);
}

bool FinderWindow::useWatchList()
{
    QString why;
    const std::optional<WatchList> list = m_watchList->list(&why);
    if (!list) {
        // The reason starts in lower case when it is part of a longer sentence; here it stands
        // alone, so its first letter is raised. left and mid also accept an empty text.
        m_queryPanel->tell(why.left(1).toUpper() + why.mid(1));
        return false;
    }
    // Reached only with a list that could be read. On failure the search keeps what it used
    // before, and callers stop at the false.
    m_search->useWatchList(*list, m_watchList->text());
    return true;
}

void FinderWindow::showWatchHits()
{
    if (!useWatchList())
        return;
    // Days already open are searched again as they are; the pickers count only when nothing is
    // open yet.
    if (m_search->isOpen())
        m_search->search();
    else
        openDays();
}

void FinderWindow::showStatus(qint64 found, qint64 ms)
{
    const OpenDays *days = m_model->days();
    if (!days)
        return;
    const QLocale english(QLocale::English);
    const QStringList dayList = days->days();
    // The list can name a day more than once, so the set counts each day once. Both iterators have
    // to come from one list, hence the local dayList.
    const auto dayCount = QSet<QString>(dayList.begin(), dayList.end()).size();
    // The first arg call fills %1 to %3 in one go, the following ones %4, %5 and %6 in turn. A
    // result reads "1,200 watch-list hits of 45,000 names in 1 day, 35 ms".
    m_status->setText(
        QStringLiteral("%1%2 of %3 names in %4 %5, %6 ms")
            .arg(english.toString(found),
                 m_search->usesWatchList() ? QStringLiteral(" watch-list hits") : QString(),
                 english.toString(days->size()))
            .arg(dayCount)
            .arg(dayCount == 1 ? QStringLiteral("day") : QStringLiteral("days"))
            .arg(ms));
}

void FinderWindow::followDay(const QString &path)
{
    m_search->followDay(path);
}

void FinderWindow::copySelection() const
{
    QStringList names;
    // The bound of 0 switches off the fallback to the first results, so only selected names are
    // copied.
    for (const int row : chosenRows(0))
        names.append(m_model->nameAt(row));
    QApplication::clipboard()->setText(names.join(QLatin1Char('\n')));
}

// Gives the selected rows, or the first ones up to bound when none is selected. The bound does not
// cut a selection. With 20 results, no selection and a bound of 50, it gives rows 0 to 19. The
// table shows the model directly, so view rows and model rows are the same.
std::vector<int> FinderWindow::chosenRows(int bound) const
{
    std::vector<int> rows;
    for (const QModelIndex &index : m_results->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection model promises no order; sorting gives the order on screen.
    std::sort(rows.begin(), rows.end());
    if (rows.empty())
        for (int row = 0; row < std::min(bound, m_model->rowCount()); ++row)
            rows.push_back(row);
    return rows;
}

// Until this is called, openInBrowser does nothing, as it needs both the shell and the prompts.
void FinderWindow::useDesktop(std::shared_ptr<DesktopShell> shell,
                              std::shared_ptr<UserPrompts> prompts,
                              std::shared_ptr<DesktopNotifier> notifier)
{
    m_shell = std::move(shell);
    m_prompts = std::move(prompts);
    m_checks->useNotifier(std::move(notifier));
}

bool FinderWindow::checkStatus()
{
    // One check runs at a time, and false tells the caller that none was started.
    if (m_checks->isChecking())
        return false;
    FateCheck::Request request = FateCheck::fromSettings(m_settings.settings());
    for (const int row : chosenRows(kCheckBound)) {
        // Names are asked for by their A-label, the form in which the store keys them, whichever
        // form the table shows.
        const QString name = aLabelsOf(m_model->nameAt(row));
        if (name.isEmpty())
            continue;
        // The map of days also serves to find repeats, so a name listed on several days is asked
        // for once.
        if (!request.listed.contains(name))
            request.names.append(name);
        // A name listed on several days drops on the last of them.
        const QDate day = QDate::fromString(m_model->dayAt(row), Qt::ISODate);
        // An absent name yields a null date, which sorts before every valid one, so the first
        // valid day goes in and later days replace it. A name listed on the third and the fifth
        // day ends with the fifth.
        if (day > request.listed.value(name))
            request.listed.insert(name, day);
    }
    request.storePath = StatusStore::pathIn(m_programFolder);
    // The buttons change only once the check has really started; a refused start leaves them ready
    // for another try.
    if (!m_checks->start(std::move(request)))
        return false;
    m_checkButton->setEnabled(false);
    m_cancelCheck->setEnabled(true);
    return true;
}

void FinderWindow::cancelCheck()
{
    // The buttons are left alone here, because checkFinished sets them back when the check has
    // ended.
    m_checks->cancel();
}

bool FinderWindow::isChecking() const
{
    return m_checks->isChecking();
}

void FinderWindow::fitStatusColumn()
{
    // The rows in view set the width; a column is never narrowed under
    // what a person widened it to.
    const int before = std::max(kStatusWidth, m_results->columnWidth(FinderModel::Status));
    m_results->resizeColumnToContents(FinderModel::Status);
    // So the column grows but does not shrink: at 200 wide, texts needing 150 leave it at 200, and
    // texts needing 260 widen it to 260.
    if (m_results->columnWidth(FinderModel::Status) < before)
        m_results->setColumnWidth(FinderModel::Status, before);
}

void FinderWindow::checkFinished(const QString &text)
{
    m_checkButton->setEnabled(true);
    m_cancelCheck->setEnabled(false);
    m_status->setText(text);
    // Fates the query asks for have changed: the results follow them.
    std::optional<NameQuery> query = NameQuery::parse(m_queryPanel->text(), nullptr);
    // Such a query may now keep other names, so the search runs again and its results bring the
    // fates along. In the other cases, an unreadable query included, the same rows stay and only
    // their fates are replaced.
    if (!m_search->usesWatchList() && query && query->needsFates())
        m_search->search();
    else
        m_model->setFates(m_search->fates());
    Q_EMIT checkEnded();
}

void FinderWindow::openInBrowser()
{
    // Works on the current row, not on the selection. With no current row the index gives -1, for
    // which nameAt returns an empty text.
    const QString name = m_model->nameAt(m_results->currentIndex().row());
    if (name.isEmpty() || !m_shell || !m_prompts)
        return;
    openOrTell(*m_shell, *m_prompts, QStringLiteral("http://%1/").arg(name.toLower()));
}

void FinderWindow::showRecord()
{
    const QString name = m_model->nameAt(m_results->currentIndex().row());
    if (name.isEmpty())
        return;
    const QString path = StatusStore::pathIn(m_programFolder);
    QByteArray record;
    QStringList history;
    StatusStore store;
    QString error;
    // With no store on disk, or one that does not open, record and history stay empty and the
    // message below is shown instead of an error.
    if (QFileInfo::exists(path) && store.open(path, &error)) {
        record = store.record(aLabelsOf(name));
        // What RDAP told and what the zones showed, oldest first.
        for (const StatusStore::Change &change : store.history(aLabelsOf(name)))
            history.append(QStringLiteral("%1  %2").arg(
                change.checkedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                visibleText(change.fate)));
    }
    // Either one is enough for the dialog: a name may have a history of fates without a kept
    // record.
    if (record.isEmpty() && history.isEmpty()) {
        m_status->setText(
            QStringLiteral("No RDAP record is kept for %1: Check Status asks its server.")
                .arg(name));
        return;
    }
    auto *dialog = new RdapRecordDialog(
        name, record, m_model->fateAt(m_results->currentIndex().row()), history, this);
    // show returns at once and the local pointer is lost, so the dialog frees itself when closed.
    // As a child of the window it goes with it if still open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

bool FinderWindow::exportTo(const QString &path, ExportFormat format, QString *error) const
{
    // Watch-list hits say which term they hit and how.
    ResultsExport::HitAt hitAt;
    // Left empty for a query's results, which makes the export write plain name records without
    // the hit fields.
    if (m_search->usesWatchList())
        hitAt = [this](int row) { return m_model->hitAt(row); };
    // Exports what the table shows, filtered and in its present order. rows() and hitAt count by
    // the same view rows, so name and hit belong together.
    return ResultsExport::write(path, format, m_model->days(), m_model->rows(), m_model->rowCount(),
                                hitAt, error);
}

void FinderWindow::askExport()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export the results"), m_programFolder,
        QStringLiteral("CSV (*.csv);;JSON Lines (*.jsonl);;Names (*.txt)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // The name's ending decides, not the filter picked in the dialog, and the case of its letters
    // matters. "found.jsonl" becomes JSON Lines, "found.txt" plain names, and "found" without an
    // ending CSV.
    const ExportFormat format = path.endsWith(QStringLiteral(".jsonl")) ? ExportFormat::JsonLines
                                : path.endsWith(QStringLiteral(".txt")) ? ExportFormat::Text
                                                                        : ExportFormat::Csv;
    QString error;
    if (!exportTo(path, format, &error))
        m_status->setText(QStringLiteral("Not exported: ") + error);
}

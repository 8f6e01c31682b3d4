#include "FinderWindow.h"

#include "FinderModel.h"
#include "SavedSearches.h"
#include "WatchListPanel.h"
#include "query/NameForms.h"
#include "rdap/FateCheck.h"
#include "rdap/RdapRecord.h"
#include "rdap/StatusStore.h"
#include "search/DaysSearch.h"
#include "settings/SettingsFile.h"
#include "shell/WindowEnvironment.h"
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
    m_search = new DaysSearch(
        m_programFolder, [this] { return archiveDatabase(); }, this);
    setObjectName(QStringLiteral("FinderWindow"));
    setWindowTitle(QStringLiteral("Find Names"));
    auto *layout = new QVBoxLayout(this);

    auto *daysRow = new QHBoxLayout;
    m_from = new QComboBox(this);
    m_from->setObjectName(QStringLiteral("daysFrom"));
    m_to = new QComboBox(this);
    m_to->setObjectName(QStringLiteral("daysTo"));
    const QStringList days = folderDays();
    m_from->addItems(days);
    m_to->addItems(days);
    m_from->setCurrentIndex(static_cast<int>(days.size()) - 1);
    m_to->setCurrentIndex(static_cast<int>(days.size()) - 1);
    m_allDays = new QCheckBox(QStringLiteral("All days"), this);
    m_allDays->setObjectName(QStringLiteral("allDays"));
    auto *open = new QPushButton(QStringLiteral("Open"), this);
    open->setObjectName(QStringLiteral("openButton"));
    m_source = new QComboBox(this);
    m_source->setObjectName(QStringLiteral("sourceBox"));
    m_source->addItems({QStringLiteral("Day databases"), QStringLiteral("Archive")});
    daysRow->addWidget(m_source);
    daysRow->addWidget(new QLabel(QStringLiteral("Days:"), this));
    daysRow->addWidget(m_from);
    daysRow->addWidget(new QLabel(QStringLiteral("to"), this));
    daysRow->addWidget(m_to);
    daysRow->addWidget(m_allDays);
    daysRow->addWidget(open);
    daysRow->addStretch(1);
    layout->addLayout(daysRow);

    auto *searchRow = new QHBoxLayout;
    auto *terms = new QFormLayout;
    m_tld = new QLineEdit(this);
    m_tld->setObjectName(QStringLiteral("tldEdit"));
    m_tld->setPlaceholderText(QStringLiteral("com,net,co.uk"));
    terms->addRow(QStringLiteral("TLD:"), m_tld);
    auto *lengths = new QHBoxLayout;
    m_minLength = new QSpinBox(this);
    m_minLength->setObjectName(QStringLiteral("minLength"));
    m_maxLength = new QSpinBox(this);
    m_maxLength->setObjectName(QStringLiteral("maxLength"));
    for (QSpinBox *spin : {m_minLength, m_maxLength}) {
        spin->setRange(0, 63);
        spin->setSpecialValueText(QStringLiteral("any"));
        lengths->addWidget(spin);
    }
    terms->addRow(QStringLiteral("Length:"), lengths);
    auto *kinds = new QHBoxLayout;
    m_letters = new QCheckBox(QStringLiteral("Letters only"), this);
    m_letters->setObjectName(QStringLiteral("lettersBox"));
    m_noDigits = new QCheckBox(QStringLiteral("No digits"), this);
    m_noDigits->setObjectName(QStringLiteral("noDigitsBox"));
    m_noHyphens = new QCheckBox(QStringLiteral("No hyphens"), this);
    m_noHyphens->setObjectName(QStringLiteral("noHyphensBox"));
    for (QCheckBox *box : {m_letters, m_noDigits, m_noHyphens})
        kinds->addWidget(box);
    terms->addRow(QStringLiteral("Label:"), kinds);
    m_contains = new QLineEdit(this);
    m_contains->setObjectName(QStringLiteral("containsEdit"));
    terms->addRow(QStringLiteral("Contains:"), m_contains);
    m_fate = new QComboBox(this);
    m_fate->setObjectName(QStringLiteral("fateBox"));
    // The fate: terms, "any" for none.
    m_fate->addItem(QStringLiteral("any"));
    for (const FateWords &words : kFateWords)
        m_fate->addItem(QLatin1String(words.queryWord));
    terms->addRow(QStringLiteral("Fate:"), m_fate);
    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("queryLine"));
    m_query->setPlaceholderText(QStringLiteral("tld:com len:..6 letters pattern:CVCV re:^a word"));
    terms->addRow(QStringLiteral("Query:"), m_query);
    m_queryError = new QLabel(this);
    m_queryError->setObjectName(QStringLiteral("queryError"));
    m_queryError->setWordWrap(true);
    QPalette red = m_queryError->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_queryError->setPalette(red);
    terms->addRow(QString(), m_queryError);
    auto *saved = new SavedSearches(
        m_settings, [this] { return m_query->text(); }, this);
    terms->addRow(QStringLiteral("Saved:"), saved);
    searchRow->addLayout(terms, 3);
    m_watchList = new WatchListPanel(m_settings, this);
    searchRow->addWidget(m_watchList, 2);
    layout->addLayout(searchRow);

    m_results = new QTableView(this);
    m_results->setObjectName(QStringLiteral("results"));
    m_results->setModel(m_model);
    m_results->setSortingEnabled(true);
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

    connect(open, &QPushButton::clicked, this, &FinderWindow::openDays);
    connect(m_source, &QComboBox::currentIndexChanged, this, &FinderWindow::sourceChosen);
    // The archive is a source once it is named in the settings, and from
    // the moment it is.
    const auto offerArchive = [this] {
        qobject_cast<QStandardItemModel *>(m_source->model())
            ->item(1)
            ->setEnabled(!archiveDatabase().trimmed().isEmpty());
    };
    offerArchive();
    connect(&m_settings, &SettingsFile::changed, this, offerArchive);
    connect(m_query, &QLineEdit::textEdited, this, &FinderWindow::queryEdited);
    for (QLineEdit *edit : {m_tld, m_contains})
        connect(edit, &QLineEdit::textChanged, this, &FinderWindow::controlsChanged);
    for (QSpinBox *spin : {m_minLength, m_maxLength})
        connect(spin, &QSpinBox::valueChanged, this, &FinderWindow::controlsChanged);
    for (QCheckBox *box : {m_letters, m_noDigits, m_noHyphens})
        connect(box, &QCheckBox::toggled, this, &FinderWindow::controlsChanged);
    connect(saved, &SavedSearches::chosen, this, [this](const QString &query) {
        m_query->setText(query);
        queryEdited();
    });
    connect(saved, &SavedSearches::told, m_queryError, &QLabel::setText);
    connect(m_watchList, &WatchListPanel::told, m_queryError, &QLabel::setText);
    connect(m_watchList, &WatchListPanel::hitsWanted, this, &FinderWindow::showWatchHits);
    connect(m_watchList, &WatchListPanel::hitsLeft, this, [this] {
        m_search->stopUsingWatchList();
        m_search->search();
    });
    connect(m_watchList, &WatchListPanel::hitFilterChanged, this,
            [this](const QString &term, const QString &classWord, bool hideWords) {
                m_model->setHitFilter(term, classWord, hideWords);
                showStatus(m_model->rowCount(), 0);
            });
    connect(exportButton, &QPushButton::clicked, this, &FinderWindow::askExport);
    connect(m_fate, &QComboBox::currentIndexChanged, this, &FinderWindow::controlsChanged);
    connect(m_checkButton, &QPushButton::clicked, this, &FinderWindow::checkStatus);
    connect(m_cancelCheck, &QPushButton::clicked, this, &FinderWindow::cancelCheck);
    // Answers come in bursts (the store's at once): shown a few times a
    // second, not one by one.
    m_showFates = new QTimer(this);
    m_showFates->setInterval(200);
    connect(m_showFates, &QTimer::timeout, this, &FinderWindow::showNewFates);
    auto *copy = new QShortcut(QKeySequence::Copy, m_results);
    copy->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, &FinderWindow::copySelection);

    connect(m_search, &DaysSearch::opened, this, [this](const QStringList &errors) {
        // The archive's days clear the last message; a folder's tell only
        // the files they could not read.
        if (!errors.isEmpty() || m_source->currentIndex() == 1)
            m_queryError->setText(errors.join(QLatin1Char('\n')));
    });
    connect(m_search, &DaysSearch::archiveDaysListed, this,
            [this](bool read, const QStringList &archiveDays, const QString &error) {
                if (m_source->currentIndex() != 1)
                    return;
                if (!read) {
                    m_status->setText(error);
                    return;
                }
                m_status->setText(
                    QStringLiteral("The archive holds %1 days.").arg(archiveDays.size()));
                m_from->addItems(archiveDays);
                m_to->addItems(archiveDays);
                m_from->setCurrentIndex(static_cast<int>(archiveDays.size()) - 1);
                m_to->setCurrentIndex(static_cast<int>(archiveDays.size()) - 1);
                Q_EMIT archiveDaysShown();
            });
    connect(
        m_search, &DaysSearch::resultsReady, this,
        [this](std::shared_ptr<const OpenDays> shown, std::vector<std::uint32_t> rows, qint64 ms) {
            const auto found = static_cast<qint64>(rows.size());
            // The model sorts them as the view last asked.
            m_model->setFates(m_search->fates());
            m_model->show(std::move(shown), std::move(rows), m_search->watchList());
            showHitColumns(m_search->usesWatchList());
            m_watchList->showingHits(m_search->usesWatchList());
            m_watchList->showHitCounts(m_model->hitCounts());
            fitStatusColumn();
            showStatus(found, ms);
            Q_EMIT resultsShown();
        });
    // Days another program harvested come into the pickers; the chosen
    // ones stay chosen.
    connect(m_search, &DaysSearch::folderDaysChanged, this, [this](const QStringList &nowInFolder) {
        if (m_source->currentIndex() != 0)
            return;
        const QString first = m_from->currentText();
        const QString last = m_to->currentText();
        m_from->clear();
        m_to->clear();
        m_from->addItems(nowInFolder);
        m_to->addItems(nowInFolder);
        m_from->setCurrentText(first);
        m_to->setCurrentText(last);
    });
    connect(m_search, &DaysSearch::resultsGrown, this,
            [this](std::shared_ptr<const OpenDays> grown, std::vector<std::uint32_t> rows) {
                m_model->grow(std::move(grown), rows);
                if (m_search->usesWatchList())
                    m_watchList->showHitCounts(m_model->hitCounts());
                showStatus(m_model->rowCount(), 0);
                Q_EMIT resultsShown();
            });
    m_search->useQuery(m_query->text());
}

FinderWindow::~FinderWindow()
{
    if (m_check) {
        // The check stops where it is; what it kept stays kept.
        QMetaObject::invokeMethod(m_check, &FateCheck::cancel, Qt::QueuedConnection);
        m_checkThread->quit();
        m_checkThread->wait();
    }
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
    const bool all = m_allDays->isChecked();
    if (m_source->currentIndex() == 1) {
        if (m_from->count() == 0)
            return;
        m_status->setText(QStringLiteral("Opening the archive's days…"));
        m_search->openDays(DaysSearch::Source::Archive,
                           all ? m_from->itemText(0) : m_from->currentText(),
                           all ? m_to->itemText(m_to->count() - 1) : m_to->currentText(), all);
        return;
    }
    const QString first = m_from->currentText();
    const QString last = m_to->currentText();
    qsizetype count = 0;
    for (const QString &day : folderDays())
        count += all || (day >= first && day <= last) ? 1 : 0;
    m_status->setText(QStringLiteral("Opening %1 days…").arg(count));
    m_search->openDays(DaysSearch::Source::Folder, first, last, all);
}

void FinderWindow::showWatchHitsOf(const QString &first, const QString &last)
{
    const QStringList days = folderDays();
    if (days.contains(first) && days.contains(last)) {
        m_allDays->setChecked(false);
        m_from->setCurrentText(first);
        m_to->setCurrentText(last);
    }
    if (useWatchList())
        openDays();
}

void FinderWindow::sourceChosen()
{
    m_from->clear();
    m_to->clear();
    if (m_source->currentIndex() == 0) {
        const QStringList days = folderDays();
        m_from->addItems(days);
        m_to->addItems(days);
        m_from->setCurrentIndex(static_cast<int>(days.size()) - 1);
        m_to->setCurrentIndex(static_cast<int>(days.size()) - 1);
        return;
    }
    // The archive's days come from its server, off the window's thread.
    m_status->setText(QStringLiteral("Asking the archive for its days…"));
    m_search->listArchiveDays();
}

QString FinderWindow::archiveDatabase() const
{
    return m_settings.settings().value(Settings::archiveDatabase);
}

void FinderWindow::queryEdited()
{
    m_search->useQuery(m_query->text());
    QString error;
    const std::optional<NameQuery> query = NameQuery::parse(m_query->text(), &error);
    if (!query) {
        // Nothing is found by a query that cannot be read; the message says
        // what to mend.
        m_queryError->setText(error);
        m_search->search();
        return;
    }
    m_queryError->clear();
    showQueryInControls();
    m_search->search();
}

void FinderWindow::showQueryInControls()
{
    const std::optional<NameQuery> query = NameQuery::parse(m_query->text(), nullptr);
    if (!query)
        return;
    m_shownControls = query->controls();
    m_syncing = true;
    m_tld->setText(m_shownControls.tlds);
    m_minLength->setValue(m_shownControls.least);
    m_maxLength->setValue(m_shownControls.most);
    m_letters->setChecked(m_shownControls.letters);
    m_noDigits->setChecked(m_shownControls.noDigits);
    m_noHyphens->setChecked(m_shownControls.noHyphens);
    m_contains->setText(m_shownControls.contains);
    m_fate->setCurrentIndex(std::max(0, m_fate->findText(m_shownControls.fate)));
    m_syncing = false;
}

void FinderWindow::controlsChanged()
{
    if (m_syncing)
        return;
    // Terms that no control shows stay as the last good query had them.
    NameQuery::Controls controls = m_shownControls;
    controls.tlds = m_tld->text();
    controls.least = m_minLength->value();
    controls.most = m_maxLength->value();
    controls.letters = m_letters->isChecked();
    controls.noDigits = m_noDigits->isChecked();
    controls.noHyphens = m_noHyphens->isChecked();
    controls.contains = m_contains->text();
    controls.fate = m_fate->currentIndex() > 0 ? m_fate->currentText() : QString();
    m_query->setText(controls.text());
    QString error;
    if (NameQuery::parse(m_query->text(), &error)) {
        m_queryError->clear();
        m_shownControls = controls;
    } else {
        m_queryError->setText(error);
    }
    m_search->useQuery(m_query->text());
    m_search->search();
}

void FinderWindow::showHitColumns(bool shown)
{
    for (const int column : {FinderModel::Term, FinderModel::Class, FinderModel::How})
        m_results->setColumnHidden(column, !shown);
}

bool FinderWindow::useWatchList()
{
    QString why;
    const std::optional<WatchList> list = m_watchList->list(&why);
    if (!list) {
        m_queryError->setText(why.left(1).toUpper() + why.mid(1));
        return false;
    }
    m_search->useWatchList(*list, m_watchList->text());
    return true;
}

void FinderWindow::showWatchHits()
{
    if (!useWatchList())
        return;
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
    const auto dayCount = QSet<QString>(dayList.begin(), dayList.end()).size();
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
    for (const int row : chosenRows(0))
        names.append(m_model->nameAt(row));
    QApplication::clipboard()->setText(names.join(QLatin1Char('\n')));
}

std::vector<int> FinderWindow::chosenRows(int bound) const
{
    std::vector<int> rows;
    for (const QModelIndex &index : m_results->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    if (rows.empty())
        for (int row = 0; row < std::min(bound, m_model->rowCount()); ++row)
            rows.push_back(row);
    return rows;
}

void FinderWindow::useDesktop(std::shared_ptr<DesktopShell> shell,
                              std::shared_ptr<UserPrompts> prompts,
                              std::shared_ptr<DesktopNotifier> notifier)
{
    m_shell = std::move(shell);
    m_prompts = std::move(prompts);
    m_notifier = std::move(notifier);
}

bool FinderWindow::checkStatus()
{
    if (m_check)
        return false;
    FateCheck::Request request = FateCheck::fromSettings(m_settings.settings());
    for (const int row : chosenRows(kCheckBound)) {
        const QString name = aLabelsOf(m_model->nameAt(row));
        if (name.isEmpty())
            continue;
        if (!request.listed.contains(name))
            request.names.append(name);
        // A name listed on several days drops on the last of them.
        const QDate day = QDate::fromString(m_model->dayAt(row), Qt::ISODate);
        if (day > request.listed.value(name))
            request.listed.insert(name, day);
    }
    if (request.names.isEmpty())
        return false;
    request.storePath = StatusStore::pathIn(m_programFolder);
    m_checkTotal = request.names.size();
    m_checkDone = 0;
    m_checkUnknown = 0;
    m_status->setText(QStringLiteral("Checking the status of %1 names…").arg(m_checkTotal));
    m_checkThread = new QThread(this);
    m_check = new FateCheck(std::move(request));
    m_check->moveToThread(m_checkThread);
    connect(m_checkThread, &QThread::finished, m_check, &QObject::deleteLater);
    connect(m_check, &FateCheck::counted, this, [this](qint64 names) { m_checkTotal = names; });
    connect(m_check, &FateCheck::checked, this, &FinderWindow::checked);
    connect(m_check, &FateCheck::warned, m_queryError, &QLabel::setText);
    connect(m_check, &FateCheck::finished, this,
            [this](FateCheck::Outcome outcome, const QString &why) {
                checkFinished(static_cast<int>(outcome), why);
            });
    m_checkThread->start();
    QMetaObject::invokeMethod(m_check, &FateCheck::start, Qt::QueuedConnection);
    m_checkButton->setEnabled(false);
    m_cancelCheck->setEnabled(true);
    m_showFates->start();
    return true;
}

void FinderWindow::cancelCheck()
{
    if (m_check)
        QMetaObject::invokeMethod(m_check, &FateCheck::cancel, Qt::QueuedConnection);
}

void FinderWindow::checked(const QString &name, const RdapAnswer &, const Fate &fate,
                           bool fateChanged)
{
    ++m_checkDone;
    m_checkUnknown += fate.kind == Fate::Kind::Unknown ? 1 : 0;
    m_newFates.emplace_back(name.toStdString(), fate.text());
    m_status->setText(
        QStringLiteral("Checking the status: %1 of %2 names…").arg(m_checkDone).arg(m_checkTotal));
    // A watched name someone has registered again is the news a watch list
    // is kept for.
    if (fate.kind != Fate::Kind::Caught || !fateChanged || !m_notifier)
        return;
    QString why;
    const std::optional<WatchList> list = m_watchList->list(&why);
    const QString shown = unicodeFormOf(name);
    PublicSuffix suffixes;
    const NameParts parts(shown, suffixes);
    const std::optional<WatchList::Hit> hit =
        list ? list->hit(parts.labelText(), parts.tldText()) : std::nullopt;
    if (!hit)
        return;
    // The body is read as markup by the notification service.
    const QString body =
        visibleText(QStringLiteral("%1 was caught by %2 on %3 (watch-list term \"%4\", %5).")
                        .arg(shown,
                             fate.registrar.isEmpty() ? QStringLiteral("an unnamed registrar")
                                                      : fate.registrar,
                             fate.caughtAt.date().toString(Qt::ISODate), hit->term,
                             WatchList::howText(hit->how)))
            .toHtmlEscaped();
    m_notifier->notify(QStringLiteral("Tarnwick: a watched name was caught"), body, {});
}

void FinderWindow::showNewFates()
{
    if (m_newFates.empty())
        return;
    m_model->addFates(m_newFates);
    m_newFates.clear();
    fitStatusColumn();
}

void FinderWindow::fitStatusColumn()
{
    // The rows in view set the width; a column is never narrowed under
    // what a person widened it to.
    const int before = std::max(kStatusWidth, m_results->columnWidth(FinderModel::Status));
    m_results->resizeColumnToContents(FinderModel::Status);
    if (m_results->columnWidth(FinderModel::Status) < before)
        m_results->setColumnWidth(FinderModel::Status, before);
}

void FinderWindow::checkFinished(int outcome, const QString &why)
{
    showNewFates();
    m_showFates->stop();
    m_checkThread->quit();
    m_checkThread->wait();
    m_checkThread->deleteLater();
    m_checkThread = nullptr;
    m_check = nullptr;
    m_checkButton->setEnabled(true);
    m_cancelCheck->setEnabled(false);
    switch (static_cast<FateCheck::Outcome>(outcome)) {
    case FateCheck::Outcome::NoBootstrap:
    case FateCheck::Outcome::NoStore:
        m_status->setText(QStringLiteral("Status not checked: ") + why);
        break;
    case FateCheck::Outcome::Cancelled:
        m_status->setText(QStringLiteral("Status check cancelled: %1 of %2 names checked.")
                              .arg(m_checkDone)
                              .arg(m_checkTotal));
        break;
    case FateCheck::Outcome::NoServerReached:
        m_status->setText(
            QStringLiteral("Status unknown: no RDAP server could be reached for %1 names.")
                .arg(m_checkTotal));
        break;
    case FateCheck::Outcome::Checked:
        m_status->setText(QStringLiteral("Status checked: %1 names, %2 of them unknown.")
                              .arg(m_checkDone)
                              .arg(m_checkUnknown));
        break;
    }
    // Fates the query asks for have changed: the results follow them.
    std::optional<NameQuery> query = NameQuery::parse(m_query->text(), nullptr);
    if (!m_search->usesWatchList() && query && query->needsFates())
        m_search->search();
    else
        m_model->setFates(m_search->fates());
    Q_EMIT checkEnded();
}

void FinderWindow::openInBrowser()
{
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
    StatusStore store;
    QString error;
    if (QFileInfo::exists(path) && store.open(path, &error))
        record = store.record(aLabelsOf(name));
    if (record.isEmpty()) {
        m_status->setText(
            QStringLiteral("No RDAP record is kept for %1: Check Status asks its server.")
                .arg(name));
        return;
    }
    const QJsonDocument json = QJsonDocument::fromJson(record);
    // Escape closes it, as any dialog.
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("rdapRecordDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("RDAP record of %1").arg(name));
    // What a person looks for first, above what the server sent.
    const RdapAnswer answer = readRdapDomain(record, aLabelsOf(name));
    const auto day = [](const QDateTime &when) {
        return when.isValid() ? when.date().toString(Qt::ISODate) : QStringLiteral("not given");
    };
    const QString fate = m_model->fateAt(m_results->currentIndex().row());
    QStringList summary = {
        QStringLiteral("Fate: %1").arg(fate.isEmpty() ? QStringLiteral("not checked") : fate),
        QStringLiteral("Registrar: %1")
            .arg(answer.registrar.isEmpty() ? QStringLiteral("not given")
                                            : visibleText(answer.registrar)),
        QStringLiteral("Statuses: %1")
            .arg(answer.statuses.isEmpty()
                     ? QStringLiteral("none")
                     : visibleText(answer.statuses.join(QStringLiteral(", ")))),
        QStringLiteral("Registered: %1   Expires: %2   Last changed: %3   Deletion: %4")
            .arg(day(answer.registration), day(answer.expiration), day(answer.lastChanged),
                 day(answer.deletion))};
    if (answer.kind == RdapAnswer::Kind::Unknown && !answer.reason.isEmpty())
        summary.append(
            QStringLiteral("The record does not read: %1").arg(visibleText(answer.reason)));
    auto *heading = new QLabel(summary.join(QLatin1Char('\n')), dialog);
    heading->setObjectName(QStringLiteral("rdapRecordSummary"));
    heading->setTextFormat(Qt::PlainText);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *text = new QPlainTextEdit(dialog);
    text->setObjectName(QStringLiteral("rdapRecordText"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A record that is no JSON object is shown as the server sent it.
    text->setPlainText(json.isNull() ? QString::fromUtf8(record)
                                     : QString::fromUtf8(json.toJson(QJsonDocument::Indented)));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("closeRecordButton"));
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto *box = new QVBoxLayout(dialog);
    box->addWidget(heading);
    box->addWidget(text, 1);
    box->addWidget(buttons);
    dialog->resize(640, 560);
    dialog->show();
}

bool FinderWindow::exportTo(const QString &path, ExportFormat format, QString *error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // Watch-list hits say which term they hit and how.
    const bool hits = m_search->usesWatchList();
    // JSON Lines carry each name as people read it, as the export's do.
    const bool unicode = format == ExportFormat::JsonLines;
    const std::unique_ptr<RecordWriter> writer =
        hits ? RecordWriter::make(format, {"name", "day", "term", "how", "mark"}, unicode)
             : RecordWriter::make(format, {"name", "day"}, unicode);
    RecordBuffer out(
        [&file](const QByteArray &bytes) { return file.write(bytes) == bytes.size(); });
    writer->begin(out.bytes());
    const OpenDays *days = m_model->days();
    const int count = m_model->rowCount();
    for (int i = 0; i < count; ++i) {
        const std::uint32_t row = m_model->rows()[static_cast<size_t>(i)];
        const QByteArray day = days->day(row).toLatin1();
        const std::string_view dayBytes(day.constData(), static_cast<size_t>(day.size()));
        if (hits) {
            const std::optional<WatchList::Hit> hit = m_model->hitAt(i);
            const QByteArray term = hit ? hit->term.toUtf8() : QByteArray();
            const QByteArray how = hit ? WatchList::howText(hit->how).toUtf8() : QByteArray();
            const QByteArray mark = hit ? WatchList::markText(*hit).toUtf8() : QByteArray();
            writer->write(out.bytes(), {days->bytes(row), dayBytes,
                                        std::string_view(term.constData(), term.size()),
                                        std::string_view(how.constData(), how.size()),
                                        std::string_view(mark.constData(), mark.size())});
        } else {
            writer->write(out.bytes(), {days->bytes(row), dayBytes});
        }
        if (!out.sendWhenFull())
            break;
    }
    writer->finish(out.bytes());
    if (!out.send() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void FinderWindow::askExport()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export the results"), m_programFolder,
        QStringLiteral("CSV (*.csv);;JSON Lines (*.jsonl);;Names (*.txt)"));
    if (path.isEmpty())
        return;
    const ExportFormat format = path.endsWith(QStringLiteral(".jsonl")) ? ExportFormat::JsonLines
                                : path.endsWith(QStringLiteral(".txt")) ? ExportFormat::Text
                                                                        : ExportFormat::Csv;
    QString error;
    if (!exportTo(path, format, &error))
        m_status->setText(QStringLiteral("Not exported: ") + error);
}

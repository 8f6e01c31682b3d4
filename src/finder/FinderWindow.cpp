#include "FinderWindow.h"

#include "FinderModel.h"
#include "SavedSearches.h"
#include "WatchListPanel.h"
#include "search/FinderSearch.h"
#include "settings/SettingsFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>

FinderWindow::FinderWindow(QString programFolder, SettingsFile &settings, QWidget *parent)
    : QWidget(parent, Qt::Window), m_programFolder(std::move(programFolder)), m_settings(settings),
      m_model(new FinderModel(this))
{
    m_search = new FinderSearch(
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
    m_results->horizontalHeader()->setSectionResizeMode(FinderModel::Name, QHeaderView::Stretch);
    layout->addWidget(m_results, 1);

    auto *bottom = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLine"));
    auto *exportButton = new QPushButton(QStringLiteral("Export…"), this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    bottom->addWidget(m_status, 1);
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
    connect(exportButton, &QPushButton::clicked, this, &FinderWindow::askExport);
    auto *copy = new QShortcut(QKeySequence::Copy, m_results);
    copy->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, &FinderWindow::copySelection);

    connect(m_search, &FinderSearch::opened, this, [this](const QStringList &errors) {
        // The archive's days clear the last message; a folder's tell only
        // the files they could not read.
        if (!errors.isEmpty() || m_source->currentIndex() == 1)
            m_queryError->setText(errors.join(QLatin1Char('\n')));
    });
    connect(m_search, &FinderSearch::archiveDaysListed, this,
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
        m_search, &FinderSearch::resultsReady, this,
        [this](std::shared_ptr<const OpenDays> shown, std::vector<std::uint32_t> rows, qint64 ms) {
            const auto found = static_cast<qint64>(rows.size());
            // The model sorts them as the view last asked.
            m_model->show(std::move(shown), std::move(rows));
            showStatus(found, ms);
            Q_EMIT resultsShown();
        });
    connect(m_search, &FinderSearch::resultsGrown, this,
            [this](std::shared_ptr<const OpenDays> grown, std::vector<std::uint32_t> rows) {
                m_model->grow(std::move(grown), rows);
                showStatus(m_model->rowCount(), 0);
                Q_EMIT resultsShown();
            });
    m_search->useQuery(m_query->text());
}

FinderWindow::~FinderWindow()
{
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
        m_search->openDays(FinderSearch::Source::Archive,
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
    m_search->openDays(FinderSearch::Source::Folder, first, last, all);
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
        // The last results stay; the message says what to mend.
        m_queryError->setText(error);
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

bool FinderWindow::useWatchList()
{
    const std::optional<WatchList> list = m_watchList->list();
    if (!list) {
        m_queryError->setText(QStringLiteral("The watch list is empty."));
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
    QModelIndexList rows = m_results->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex &index : rows)
        names.append(m_model->nameAt(index.row()));
    QApplication::clipboard()->setText(names.join(QLatin1Char('\n')));
}

bool FinderWindow::exportTo(const QString &path, ExportFormat format, QString *error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const std::unique_ptr<RecordWriter> writer = RecordWriter::make(format, {"name", "day"});
    RecordBuffer out(
        [&file](const QByteArray &bytes) { return file.write(bytes) == bytes.size(); });
    writer->begin(out.bytes());
    const OpenDays *days = m_model->days();
    for (const std::uint32_t row : m_model->rows()) {
        const QByteArray day = days->day(row).toLatin1();
        writer->write(out.bytes(),
                      {days->bytes(row), std::string_view(day.constData(), day.size())});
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

#include "FinderWindow.h"

#include "FinderModel.h"
#include "SavedSearches.h"
#include "WatchListPanel.h"
#include "archive/PostgresArchive.h"
#include "export/DayReader.h"
#include "output/DayDatabase.h"
#include "requests/DayText.h"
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
      m_cancel(std::make_shared<std::atomic_bool>(false)), m_model(new FinderModel(this))
{
    m_worker.setMaxThreadCount(1);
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
}

FinderWindow::~FinderWindow()
{
    // A search in flight still reads these days: it is told to stop, and
    // the window goes only once it has.
    m_cancel->store(true);
    m_worker.waitForDone();
}

QStringList FinderWindow::folderDays() const
{
    return DayDatabaseNames::daysIn(m_programFolder);
}

void FinderWindow::openDays()
{
    if (m_source->currentIndex() == 1) {
        openArchive();
        return;
    }
    QStringList files;
    const QDir db(QDir(m_programFolder).filePath(DayDatabaseNames::dbFolder));
    for (const QString &day : folderDays()) {
        if (m_allDays->isChecked() || (day >= m_from->currentText() && day <= m_to->currentText()))
            files.append(db.filePath(DayDatabaseNames::fileName(day)));
    }
    openFiles(files, m_mode);
}

void FinderWindow::showWatchHitsOf(const QString &first, const QString &last)
{
    const QStringList days = folderDays();
    if (days.contains(first) && days.contains(last)) {
        m_allDays->setChecked(false);
        m_from->setCurrentText(first);
        m_to->setCurrentText(last);
    }
    m_mode = Mode::WatchHits;
    openDays();
}

void FinderWindow::openFiles(const QStringList &files, Mode mode)
{
    m_mode = mode;
    m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic_bool>(false);
    const quint64 generation = ++m_generation;
    m_toFollow.clear();
    m_status->setText(QStringLiteral("Opening %1 days…").arg(files.size()));
    m_worker.start([this, files, generation] {
        Opened opened;
        QStringList errors;
        QHash<QString, qint64> lastIds;
        opened.days = std::make_shared<const OpenDays>(DayReader::open(files, &errors, &lastIds));
        opened.lastIds = std::move(lastIds);
        QMetaObject::invokeMethod(
            this,
            [this, opened = std::move(opened), errors, generation]() mutable {
                if (generation != m_generation)
                    return;
                m_opened = std::move(opened);
                if (!errors.isEmpty())
                    m_queryError->setText(errors.join(QLatin1Char('\n')));
                search();
            },
            Qt::QueuedConnection);
    });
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
    const quint64 generation = ++m_generation;
    m_worker.start([this, database = archiveDatabase(), generation] {
        PostgresArchive archive(database);
        QStringList days;
        QString error;
        const bool read = archive.days(&days, &error);
        QMetaObject::invokeMethod(
            this,
            [this, read, days, error, generation] {
                if (generation != m_generation || m_source->currentIndex() != 1)
                    return;
                if (!read) {
                    m_status->setText(error);
                    return;
                }
                m_status->setText(QStringLiteral("The archive holds %1 days.").arg(days.size()));
                m_from->addItems(days);
                m_to->addItems(days);
                m_from->setCurrentIndex(static_cast<int>(days.size()) - 1);
                m_to->setCurrentIndex(static_cast<int>(days.size()) - 1);
                Q_EMIT archiveDaysShown();
            },
            Qt::QueuedConnection);
    });
}

QString FinderWindow::archiveDatabase() const
{
    return m_settings.settings().value(Settings::archiveDatabase);
}

void FinderWindow::openArchive()
{
    if (m_from->count() == 0)
        return;
    const QString first = m_allDays->isChecked() ? m_from->itemText(0) : m_from->currentText();
    const QString last =
        m_allDays->isChecked() ? m_to->itemText(m_to->count() - 1) : m_to->currentText();
    m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic_bool>(false);
    const quint64 generation = ++m_generation;
    m_toFollow.clear();
    m_status->setText(QStringLiteral("Opening the archive's days…"));
    m_worker.start([this, database = archiveDatabase(), first, last, generation] {
        // Every name of the days; the queries then run here, as on the
        // folder's days.
        auto days = std::make_shared<OpenDays>();
        PostgresArchive archive(database);
        QString error;
        QString currentDay;
        const bool read = archive.read(
            dayOf(first), dayOf(last), NameQuery(),
            [&](std::string_view name, std::string_view day) {
                const QString dayText =
                    QString::fromLatin1(day.data(), static_cast<qsizetype>(day.size()));
                if (days->dayCount() == 0 || dayText != currentDay) {
                    currentDay = dayText;
                    days->beginDay(dayText);
                }
                return days->append(name);
            },
            &error);
        Opened opened;
        opened.days = std::move(days);
        QMetaObject::invokeMethod(
            this,
            [this, opened = std::move(opened), read, error, generation]() mutable {
                if (generation != m_generation)
                    return;
                m_opened = std::move(opened);
                m_queryError->setText(read ? QString() : error);
                search();
            },
            Qt::QueuedConnection);
    });
}

void FinderWindow::queryEdited()
{
    m_mode = Mode::Query;
    QString error;
    const std::optional<NameQuery> query = NameQuery::parse(m_query->text(), &error);
    if (!query) {
        // The last results stay; the message says what to mend.
        m_queryError->setText(error);
        return;
    }
    m_queryError->clear();
    showQueryInControls();
    search();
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
    m_mode = Mode::Query;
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
    search();
}

void FinderWindow::showWatchHits()
{
    m_mode = Mode::WatchHits;
    if (m_opened.days)
        search();
    else
        openDays();
}

void FinderWindow::search()
{
    const std::shared_ptr<const OpenDays> days = m_opened.days;
    if (!days)
        return;
    std::optional<NameQuery> query;
    std::optional<WatchList> watch;
    if (m_mode == Mode::WatchHits) {
        watch = m_watchList->list();
        if (!watch) {
            m_queryError->setText(QStringLiteral("The watch list is empty."));
            return;
        }
    } else {
        query = NameQuery::parse(m_query->text(), nullptr);
        if (!query)
            return;
    }
    m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic_bool>(false);
    const quint64 generation = ++m_generation;
    m_worker.start([this, days, query = std::move(query), watch = std::move(watch),
                    cancel = m_cancel, generation] {
        QElapsedTimer timer;
        timer.start();
        std::vector<std::uint32_t> rows =
            watch ? days->searchWatch(*watch, *cancel) : days->search(*query, *cancel);
        const qint64 ms = timer.elapsed();
        if (cancel->load())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, days, rows = std::move(rows), ms, generation]() mutable {
                showResults(generation, days, std::move(rows), ms);
            },
            Qt::QueuedConnection);
    });
}

void FinderWindow::showResults(quint64 generation, std::shared_ptr<const OpenDays> days,
                               std::vector<std::uint32_t> rows, qint64 ms)
{
    if (generation != m_generation)
        return; // a newer query or newer days are on their way
    const auto found = static_cast<qint64>(rows.size());
    // The model sorts them as the view last asked.
    m_model->show(std::move(days), std::move(rows));
    m_shownSearch =
        m_mode == Mode::WatchHits ? QStringLiteral("\n") + m_watchList->text() : m_query->text();
    showStatus(found, ms);
    Q_EMIT resultsShown();
    followNext();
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
                 m_mode == Mode::WatchHits ? QStringLiteral(" watch-list hits") : QString(),
                 english.toString(days->size()))
            .arg(dayCount)
            .arg(dayCount == 1 ? QStringLiteral("day") : QStringLiteral("days"))
            .arg(ms));
}

void FinderWindow::followDay(const QString &path)
{
    // The archive's days are read from the archive alone.
    if (m_source->currentIndex() == 1)
        return;
    if (!m_toFollow.contains(path))
        m_toFollow.append(path);
    followNext();
}

// The day a Download stores in is read again from its last record on, into
// a copy of the open days (the search and the view keep reading the old
// ones meanwhile); only the new names are searched. A day the Finder does
// not show is not read.
void FinderWindow::followNext()
{
    if (m_following || m_toFollow.isEmpty() || !m_opened.days)
        return;
    const QString path = m_toFollow.takeFirst();
    const QString day = QFileInfo(path).fileName().mid(2, 10);
    const bool shown = m_opened.lastIds.contains(path) || m_allDays->isChecked() ||
                       (day >= m_from->currentText() && day <= m_to->currentText());
    if (!shown || m_model->days() != m_opened.days.get()) {
        followNext();
        return;
    }
    std::optional<NameQuery> query;
    std::optional<WatchList> watch;
    if (m_mode == Mode::WatchHits)
        watch = m_watchList->list();
    else
        query = NameQuery::parse(m_query->text(), nullptr);
    if (!query && !watch)
        return;
    m_following = true;
    const std::shared_ptr<const OpenDays> before = m_opened.days;
    const qint64 afterId = m_opened.lastIds.value(path, 0);
    const QString search = m_shownSearch;
    const quint64 generation = m_generation;
    m_worker.start([this, before, path, afterId, query = std::move(query), watch = std::move(watch),
                    search, generation] {
        auto grown = std::make_shared<OpenDays>(*before);
        qint64 lastId = afterId;
        QString error;
        std::vector<std::uint32_t> rows;
        const bool read = DayReader::append(*grown, path, afterId, &lastId, &error);
        if (read) {
            const std::atomic_bool never(false);
            rows = watch ? grown->searchWatch(*watch, never, before->size())
                         : grown->search(*query, never, before->size());
        }
        QMetaObject::invokeMethod(
            this,
            [this, read, grown = std::shared_ptr<const OpenDays>(std::move(grown)), before, path,
             lastId, rows = std::move(rows), search, generation] {
                m_following = false;
                // Results searched since, or other days, make the grown
                // days of no use: they are read again when next asked.
                if (read && generation == m_generation && m_opened.days == before &&
                    m_model->days() == before.get() && search == m_shownSearch) {
                    m_opened.days = grown;
                    m_opened.lastIds.insert(path, lastId);
                    m_model->grow(grown, rows);
                    showStatus(m_model->rowCount(), 0);
                    Q_EMIT resultsShown();
                }
                followNext();
            },
            Qt::QueuedConnection);
    });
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

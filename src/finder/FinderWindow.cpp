#include "FinderWindow.h"

#include "FinderModel.h"
#include "output/DayDatabase.h"
#include "requests/DayText.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSpinBox>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>

#include <set>

namespace
{
bool isControlTerm(const QString &term)
{
    return term.startsWith(QStringLiteral("tld:")) || term.startsWith(QStringLiteral("len:")) ||
           term == QStringLiteral("letters") || term == QStringLiteral("nodigits") ||
           term == QStringLiteral("nohyphens") || term.startsWith(QStringLiteral("contains:"));
}
} // namespace

FinderWindow::FinderWindow(QString programFolder, QWidget *parent)
    : QWidget(parent, Qt::Window), m_programFolder(std::move(programFolder)),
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
    daysRow->addWidget(new QLabel(QStringLiteral("Days:"), this));
    daysRow->addWidget(m_from);
    daysRow->addWidget(new QLabel(QStringLiteral("to"), this));
    daysRow->addWidget(m_to);
    daysRow->addWidget(m_allDays);
    daysRow->addWidget(open);
    layout->addLayout(daysRow);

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
    QPalette red = m_queryError->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_queryError->setPalette(red);
    terms->addRow(QString(), m_queryError);
    layout->addLayout(terms);

    m_results = new QTableView(this);
    m_results->setObjectName(QStringLiteral("results"));
    m_results->setModel(m_model);
    m_results->setSortingEnabled(true);
    m_results->sortByColumn(-1, Qt::AscendingOrder);
    m_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->verticalHeader()->setVisible(false);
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
    resize(720, 560);

    connect(open, &QPushButton::clicked, this, &FinderWindow::openDays);
    connect(m_query, &QLineEdit::textEdited, this, &FinderWindow::queryEdited);
    for (QLineEdit *edit : {m_tld, m_contains})
        connect(edit, &QLineEdit::textChanged, this, &FinderWindow::controlsChanged);
    for (QSpinBox *spin : {m_minLength, m_maxLength})
        connect(spin, &QSpinBox::valueChanged, this, &FinderWindow::controlsChanged);
    for (QCheckBox *box : {m_letters, m_noDigits, m_noHyphens})
        connect(box, &QCheckBox::toggled, this, &FinderWindow::controlsChanged);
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
    QStringList days;
    const QDir db(QDir(m_programFolder).filePath(DayDatabaseNames::dbFolder));
    for (const QString &name : db.entryList({QStringLiteral("D-*.mdb")}, QDir::Files, QDir::Name)) {
        if (name.size() == 16 && isDayText(name.mid(2, 10)))
            days.append(name.mid(2, 10));
    }
    return days;
}

void FinderWindow::openDays()
{
    QStringList files;
    const QDir db(QDir(m_programFolder).filePath(DayDatabaseNames::dbFolder));
    const QStringList days = folderDays();
    for (const QString &day : days) {
        if (m_allDays->isChecked() || (day >= m_from->currentText() && day <= m_to->currentText()))
            files.append(db.filePath(DayDatabaseNames::fileName(day)));
    }
    m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic_bool>(false);
    const quint64 generation = ++m_generation;
    m_status->setText(QStringLiteral("Opening %1 days…").arg(files.size()));
    m_worker.start([this, files, generation] {
        auto opened = std::make_shared<const OpenDays>(OpenDays::read(files, nullptr));
        QMetaObject::invokeMethod(
            this,
            [this, opened, generation] {
                if (generation != m_generation)
                    return;
                m_days = opened;
                search();
            },
            Qt::QueuedConnection);
    });
}

void FinderWindow::queryEdited()
{
    QString error;
    const std::optional<NameQuery> query = NameQuery::parse(m_query->text(), &error);
    if (!query) {
        // The last results stay; the message says what to mend.
        m_queryError->setText(error);
        return;
    }
    m_queryError->clear();
    m_syncing = true;
    m_tld->clear();
    m_contains->clear();
    m_minLength->setValue(0);
    m_maxLength->setValue(0);
    m_letters->setChecked(false);
    m_noDigits->setChecked(false);
    m_noHyphens->setChecked(false);
    for (const QString &term : m_query->text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString t = term.toLower();
        if (t.startsWith(QStringLiteral("tld:")))
            m_tld->setText(term.mid(4));
        else if (t.startsWith(QStringLiteral("contains:")))
            m_contains->setText(term.mid(9));
        else if (t == QStringLiteral("letters"))
            m_letters->setChecked(true);
        else if (t == QStringLiteral("nodigits"))
            m_noDigits->setChecked(true);
        else if (t == QStringLiteral("nohyphens"))
            m_noHyphens->setChecked(true);
        else if (t.startsWith(QStringLiteral("len:"))) {
            const QString range = t.mid(4);
            const qsizetype dots = range.indexOf(QStringLiteral(".."));
            const QString least = dots < 0 ? range : range.left(dots);
            const QString most = dots < 0 ? range : range.mid(dots + 2);
            m_minLength->setValue(least.toInt());
            m_maxLength->setValue(most.toInt());
        }
    }
    m_syncing = false;
    search();
}

void FinderWindow::controlsChanged()
{
    if (m_syncing)
        return;
    QStringList terms;
    if (!m_tld->text().trimmed().isEmpty())
        terms.append(QStringLiteral("tld:") + m_tld->text().remove(QLatin1Char(' ')));
    if (m_minLength->value() > 0 || m_maxLength->value() > 0)
        terms.append(
            QStringLiteral("len:%1..%2")
                .arg(m_minLength->value() > 0 ? QString::number(m_minLength->value()) : QString(),
                     m_maxLength->value() > 0 ? QString::number(m_maxLength->value()) : QString()));
    if (m_letters->isChecked())
        terms.append(QStringLiteral("letters"));
    if (m_noDigits->isChecked())
        terms.append(QStringLiteral("nodigits"));
    if (m_noHyphens->isChecked())
        terms.append(QStringLiteral("nohyphens"));
    if (!m_contains->text().trimmed().isEmpty())
        terms.append(QStringLiteral("contains:") + m_contains->text().remove(QLatin1Char(' ')));
    // Terms that no control shows stay as they were typed.
    for (const QString &term : m_query->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!isControlTerm(term.toLower()))
            terms.append(term);
    m_query->setText(terms.join(QLatin1Char(' ')));
    QString error;
    if (NameQuery::parse(m_query->text(), &error))
        m_queryError->clear();
    else
        m_queryError->setText(error);
    search();
}

void FinderWindow::search()
{
    if (!m_days)
        return;
    std::optional<NameQuery> query = NameQuery::parse(m_query->text(), nullptr);
    if (!query)
        return;
    m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic_bool>(false);
    const quint64 generation = ++m_generation;
    m_worker.start([this, days = m_days, query = std::move(*query), cancel = m_cancel, generation] {
        QElapsedTimer timer;
        timer.start();
        std::vector<qsizetype> rows = searchNames(*days, query, *cancel);
        const qint64 ms = timer.elapsed();
        if (cancel->load())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, rows = std::move(rows), ms, generation]() mutable {
                showResults(generation, std::move(rows), ms);
            },
            Qt::QueuedConnection);
    });
}

void FinderWindow::showResults(quint64 generation, std::vector<qsizetype> rows, qint64 ms)
{
    if (generation != m_generation)
        return; // a newer query or newer days are on their way
    const QLocale english(QLocale::English);
    const qsizetype found = static_cast<qsizetype>(rows.size());
    m_model->show(m_days, std::move(rows));
    const int column = m_results->horizontalHeader()->sortIndicatorSection();
    if (column >= 0 && column < FinderModel::ColumnCount)
        m_model->sort(column, m_results->horizontalHeader()->sortIndicatorOrder());
    m_status->setText(QStringLiteral("%1 of %2 names in %3 days, %4 ms")
                          .arg(english.toString(found), english.toString(m_days->size()))
                          .arg(m_days->dayCount())
                          .arg(ms));
    Q_EMIT resultsShown();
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
    QByteArray out = format == ExportFormat::Csv ? QByteArrayLiteral("name,day\r\n") : QByteArray();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        appendExportLine(out, format, m_model->index(row, FinderModel::Name).data().toString(),
                         m_model->index(row, FinderModel::Day).data().toString());
        if (out.size() > (1 << 20)) {
            if (file.write(out) != out.size())
                break;
            out.clear();
        }
    }
    if (file.write(out) != out.size() || !file.commit()) {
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

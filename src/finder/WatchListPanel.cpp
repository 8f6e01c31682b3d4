/*
 * Edits the watch-list terms, shows how many hits they have and lets the user narrow the hits. The
 * terms go from the text box to the settings file through save and come back through
 * showSavedTerms, at the start and on a settings change; m_shown holds the text last put in from
 * the file, which tells unsaved typing from an untouched box. showHitCounts fills the tree and the
 * term filter. Clicks in the tree and changes of the filters meet in filterChosen, which stays
 * silent while m_filling is set.
 */
#include "WatchListPanel.h"

#include "settings/SettingsFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

WatchListPanel::WatchListPanel(SettingsFile &settings, QWidget *parent)
    : QWidget(parent), m_settings(settings)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Watch list (one term a line):"), this));
    // The terms, and beside them their hits per term and per class.
    auto *lists = new QHBoxLayout;
    m_terms = new QPlainTextEdit(this);
    // A term line is one line however long: its classes stay beside it.
    m_terms->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_terms->setObjectName(QStringLiteral("watchTerms"));
    // Tab moves on to the next widget instead of putting a tab character into a term.
    m_terms->setTabChangesFocus(true);
    m_counts = new QTreeWidget(this);
    m_counts->setObjectName(QStringLiteral("watchCounts"));
    m_counts->setColumnCount(2);
    m_counts->setHeaderLabels({QStringLiteral("Hits by class"), QStringLiteral("")});
    m_counts->setRootIsDecorated(false);
    m_counts->setIndentation(12);
    m_counts->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_counts->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // A tree stretches its last column by default, which would widen the numbers; here the first
    // column takes the spare room.
    m_counts->header()->setStretchLastSection(false);
    // As high as the form beside the panel: the results keep the room.
    for (QWidget *list : std::initializer_list<QWidget *>{m_terms, m_counts})
        list->setMaximumHeight(170);
    lists->addWidget(m_terms, 3);
    lists->addWidget(m_counts, 2);
    layout->addLayout(lists, 1);
    auto *buttons = new QHBoxLayout;
    auto *saveButton = new QPushButton(QStringLiteral("Save List"), this);
    saveButton->setObjectName(QStringLiteral("saveWatchButton"));
    auto *hits = new QPushButton(QStringLiteral("Show Hits"), this);
    hits->setObjectName(QStringLiteral("watchHitsButton"));
    // The hits stay what is shown, narrowed by the query and the Fate,
    // until this leaves them.
    m_leaveHits = new QPushButton(QStringLiteral("Show All"), this);
    m_leaveHits->setObjectName(QStringLiteral("leaveHitsButton"));
    m_leaveHits->setToolTip(QStringLiteral("Shows every name the query keeps, not only the hits"));
    // Nothing is narrowed to the hits at the start; showingHits turns the button on.
    m_leaveHits->setEnabled(false);
    buttons->addWidget(saveButton);
    buttons->addWidget(hits);
    buttons->addWidget(m_leaveHits);
    layout->addLayout(buttons);

    auto *filters = new QHBoxLayout;
    m_termFilter = new QComboBox(this);
    m_termFilter->setObjectName(QStringLiteral("hitTermFilter"));
    m_classFilter = new QComboBox(this);
    m_classFilter->setObjectName(QStringLiteral("hitClassFilter"));
    // The data, not the shown text, goes out in hitFilterChanged: an empty string there stands for
    // no narrowing, here and in the term box below.
    m_classFilter->addItem(QStringLiteral("any class"), QString());
    // Text and data are the same word, so a click on a class in the counts can find its entry by
    // data.
    for (const QString &word : QStringList{QStringLiteral("contains")} + WatchList::classWords())
        m_classFilter->addItem(word, word);
    m_termFilter->addItem(QStringLiteral("any term"), QString());
    filters->addWidget(new QLabel(QStringLiteral("Show:"), this));
    filters->addWidget(m_termFilter, 1);
    filters->addWidget(m_classFilter, 1);
    m_hideWords = new QCheckBox(QStringLiteral("Hide words"), this);
    m_hideWords->setObjectName(QStringLiteral("hideWordHits"));
    m_hideWords->setToolTip(
        QStringLiteral("Hides the typos that are dictionary words themselves (stride for stripe)"));
    filters->addWidget(m_hideWords);
    layout->addLayout(filters);

    showSavedTerms();
    connect(&m_settings, &SettingsFile::changed, this, &WatchListPanel::showSavedTerms);
    connect(saveButton, &QPushButton::clicked, this, &WatchListPanel::save);
    connect(hits, &QPushButton::clicked, this, &WatchListPanel::hitsWanted);
    connect(m_leaveHits, &QPushButton::clicked, this, &WatchListPanel::hitsLeft);
    // Connected after both boxes have their first entry, since adding it moves the index from -1
    // to 0 and would send a filter change out of the constructor.
    for (QComboBox *box : {m_termFilter, m_classFilter})
        connect(box, &QComboBox::currentIndexChanged, this, &WatchListPanel::filterChosen);
    connect(m_hideWords, &QCheckBox::toggled, this, &WatchListPanel::filterChosen);
    // A term or a class of it picked in the counts shows those hits.
    connect(m_counts, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        // The tree has two levels: a top item is a term, its children are classes. A click on a
        // term therefore shows all its classes, a click on a class narrows to both.
        QTreeWidgetItem *termItem = item->parent() ? item->parent() : item;
        // Both boxes may change here. Without the flag the first change would send the new term
        // with the old class; now one signal goes out with both set.
        m_filling = true;
        m_termFilter->setCurrentIndex(std::max(0, m_termFilter->findData(termItem->text(0))));
        m_classFilter->setCurrentIndex(
            item->parent() ? std::max(0, m_classFilter->findData(item->text(0))) : 0);
        m_filling = false;
        filterChosen();
    });
}

// counts maps a term to its classes and their numbers of hits. QMap runs in key order, so the
// terms appear sorted and not as they were typed.
void WatchListPanel::showHitCounts(const QMap<QString, QMap<QString, qint64>> &counts)
{
    m_counts->clear();
    for (auto term = counts.cbegin(); term != counts.cend(); ++term) {
        qint64 total = 0;
        auto *termItem = new QTreeWidgetItem(m_counts, {term.key(), QString()});
        for (auto word = term.value().cbegin(); word != term.value().cend(); ++word) {
            new QTreeWidgetItem(termItem, {word.key(), QString::number(word.value())});
            // The term's own row shows the sum: 3 hits in one class and 2 in another give 5.
            total += word.value();
        }
        termItem->setText(1, QString::number(total));
        termItem->setExpanded(true);
    }
    // The terms to narrow to: those with hits; the one chosen stays while
    // it has any.
    const QString chosen = m_termFilter->currentData().toString();
    m_filling = true;
    m_termFilter->clear();
    m_termFilter->addItem(QStringLiteral("any term"), QString());
    for (auto term = counts.cbegin(); term != counts.cend(); ++term)
        m_termFilter->addItem(term.key(), term.key());
    // A term without hits is no longer found, and -1 becomes 0, "any term".
    m_termFilter->setCurrentIndex(std::max(0, m_termFilter->findData(chosen)));
    m_filling = false;
    // The filter is reported only when the choice was lost: with "stripe" chosen and gone from
    // counts, the box falls back to "any term" and the receivers must hear of it. m_filling has to
    // be off by now, or filterChosen would return without a signal.
    if (m_termFilter->currentData().toString() != chosen)
        filterChosen();
}

void WatchListPanel::showingHits(bool shown)
{
    m_leaveHits->setEnabled(shown);
}

// Sends the whole filter whichever part changed, so a receiver need not remember the other two.
void WatchListPanel::filterChosen()
{
    if (m_filling)
        return;
    Q_EMIT hitFilterChanged(m_termFilter->currentData().toString(),
                            m_classFilter->currentData().toString(), m_hideWords->isChecked());
}

QString WatchListPanel::text() const
{
    return m_terms->toPlainText();
}

// Reads the box and not the settings file, so terms not yet saved count. error must point to a
// string, as an empty list writes to it directly.
std::optional<WatchList> WatchListPanel::list(QString *error) const
{
    std::optional<WatchList> list = WatchList::fromLines(text().split(QLatin1Char('\n')), error);
    // Lines that parse but give no terms are treated as a failure too, so a returned list has at
    // least one term.
    if (list && list->terms().isEmpty()) {
        *error = QStringLiteral("The watch list is empty.");
        return std::nullopt;
    }
    return list;
}

void WatchListPanel::save()
{
    // The settings file keeps the terms separated by commas.
    QStringList terms;
    // Blank lines are skipped. A single term with a comma stops the whole save before anything is
    // written, because "foo,bar" would come back from the file as two terms.
    for (const QString &line : text().split(QLatin1Char('\n'))) {
        const QString term = line.trimmed();
        if (term.isEmpty())
            continue;
        if (term.contains(QLatin1Char(','))) {
            Q_EMIT told(
                QStringLiteral("Not saved: the watch term \"%1\" holds a comma.").arg(term));
            return;
        }
        terms.append(term);
    }
    QString error;
    if (!m_settings.update({{Settings::watchTerms, terms.join(QLatin1Char(','))}}, &error)) {
        Q_EMIT told(QStringLiteral("Not saved: ") + error);
        return;
    }
    // An empty message takes away an earlier complaint.
    Q_EMIT told(QString());
}

// The box is refilled in two cases: its text is still what was last put in, so nobody has typed,
// or it already equals the saved terms, as after Save. With "a" shown, "a" and "b" typed and "c"
// saved elsewhere, neither holds and the typing stays.
void WatchListPanel::showSavedTerms()
{
    // A term a line, without the blanks the file may hold after its commas.
    QStringList terms;
    for (const QString &term :
         m_settings.settings().value(Settings::watchTerms).split(QLatin1Char(',')))
        if (!term.trimmed().isEmpty())
            terms.append(term.trimmed());
    const QString saved = terms.join(QLatin1Char('\n'));
    // Terms being typed are not overwritten by a change made elsewhere.
    if (m_terms->toPlainText() != m_shown && m_terms->toPlainText() != saved)
        return;
    // Has to follow the box: were it left at the old text, the next change of the file would be
    // taken for one that meets unsaved typing, and be ignored.
    m_shown = saved;
    m_terms->setPlainText(saved);
}

/*
 * Lets a query be set by form controls or typed as a line, and keeps the two in step. A change in
 * a control runs controlsChanged, which rewrites the line; typing in the line or choosing a saved
 * search runs queryEdited, which parses the text and fills the controls through
 * showQueryInControls. m_syncing stops the second path from setting off the first, and
 * m_shownControls carries the terms of the last readable query between them. Both paths end in the
 * changed signal, whether the query reads or not.
 */
#include "QueryPanel.h"

#include "SavedSearches.h"
#include "query/FateWords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

QueryPanel::QueryPanel(SettingsFile &settings, QWidget *parent) : QWidget(parent)
{
    auto *terms = new QFormLayout(this);
    terms->setContentsMargins(0, 0, 0, 0);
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
        // Qt shows the special text in place of the minimum, so 0 reads as "any" and a real limit
        // runs from 1 to 63.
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
    // "any" holds index 0, so the fate words start at 1; controlsChanged relies on this.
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
    // The query is fetched when Save is pressed, so the line is read as it stands then, not as it
    // was here.
    auto *saved = new SavedSearches(
        settings, [this] { return m_query->text(); }, this);
    terms->addRow(QStringLiteral("Saved:"), saved);
    for (QLineEdit *edit : {m_tld, m_contains})
        connect(edit, &QLineEdit::textChanged, this, &QueryPanel::controlsChanged);
    for (QSpinBox *spin : {m_minLength, m_maxLength})
        connect(spin, &QSpinBox::valueChanged, this, &QueryPanel::controlsChanged);
    for (QCheckBox *box : {m_letters, m_noDigits, m_noHyphens})
        connect(box, &QCheckBox::toggled, this, &QueryPanel::controlsChanged);
    // Connected only after the box is filled: adding its first item moves the index from -1 to 0,
    // which would run controlsChanged while m_query is still null.
    connect(m_fate, &QComboBox::currentIndexChanged, this, &QueryPanel::controlsChanged);
    // textEdited comes from the user's typing and not from setText, so the line written by
    // controlsChanged does not come back here. For the same reason the saved search below has to
    // call queryEdited itself.
    connect(m_query, &QLineEdit::textEdited, this, &QueryPanel::queryEdited);
    connect(saved, &SavedSearches::chosen, this, [this](const QString &query) {
        m_query->setText(query);
        queryEdited();
    });
    connect(saved, &SavedSearches::told, this, &QueryPanel::tell);
}

QString QueryPanel::text() const
{
    return m_query->text();
}

// The label is shared with the parse errors, so the next change of the query replaces or clears
// this text.
void QueryPanel::tell(const QString &text)
{
    m_queryError->setText(text);
}

// A text that does not parse leaves the controls and m_shownControls at the last readable query,
// so a half-typed term does not wipe the form.
void QueryPanel::queryEdited()
{
    QString error;
    if (NameQuery::parse(m_query->text(), &error)) {
        m_queryError->clear();
        showQueryInControls();
    } else {
        // Nothing is found by a query that cannot be read; the message says
        // what to mend.
        m_queryError->setText(error);
    }
    Q_EMIT changed(m_query->text());
}

void QueryPanel::showQueryInControls()
{
    const std::optional<NameQuery> query = NameQuery::parse(m_query->text(), nullptr);
    if (!query)
        return;
    m_shownControls = query->controls();
    // The setters below send their change signals at once. Without the flag the first one that
    // changes a value would run controlsChanged with one new value and the rest old, and overwrite
    // the line being typed.
    m_syncing = true;
    m_tld->setText(m_shownControls.tlds);
    m_minLength->setValue(m_shownControls.least);
    m_maxLength->setValue(m_shownControls.most);
    m_letters->setChecked(m_shownControls.letters);
    m_noDigits->setChecked(m_shownControls.noDigits);
    m_noHyphens->setChecked(m_shownControls.noHyphens);
    m_contains->setText(m_shownControls.contains);
    // findText gives -1 for a fate the box does not list; that becomes 0, "any".
    m_fate->setCurrentIndex(std::max(0, m_fate->findText(m_shownControls.fate)));
    m_syncing = false;
}

void QueryPanel::controlsChanged()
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
    // Index 0 is the word "any", which is no fate, so it goes into the query as an empty one.
    controls.fate = m_fate->currentIndex() > 0 ? m_fate->currentText() : QString();
    m_query->setText(controls.text());
    QString error;
    if (NameQuery::parse(m_query->text(), &error)) {
        m_queryError->clear();
        // Taken over only when the new line reads, so after a bad entry in a control the next
        // change still starts from the terms of a good query.
        m_shownControls = controls;
    } else {
        m_queryError->setText(error);
    }
    Q_EMIT changed(m_query->text());
}

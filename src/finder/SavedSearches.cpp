/*
 * Keeps named queries in one entry of the settings file and offers them in a combo box. The box is
 * also the working copy, with the name as an item's text and the query as its data: save and
 * remove rebuild the whole list from it and hand it to write. fill reads the entry back after a
 * write and whenever the settings report a change. A chosen query leaves by chosen, a message by
 * told.
 */
#include "SavedSearches.h"

#include "query/NameQuery.h"
#include "settings/SettingsFile.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

SavedSearches::SavedSearches(SettingsFile &settings, std::function<QString()> currentQuery,
                             QWidget *parent)
    : QWidget(parent), m_settings(settings), m_currentQuery(std::move(currentQuery))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_list = new QComboBox(this);
    m_list->setObjectName(QStringLiteral("savedSearches"));
    m_list->setMinimumContentsLength(16);
    m_list->setPlaceholderText(QStringLiteral("saved searches"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("searchName"));
    m_name->setPlaceholderText(QStringLiteral("name of this search"));
    auto *saveButton = new QPushButton(QStringLiteral("Save"), this);
    saveButton->setObjectName(QStringLiteral("saveSearchButton"));
    auto *deleteButton = new QPushButton(QStringLiteral("Delete"), this);
    deleteButton->setObjectName(QStringLiteral("deleteSearchButton"));
    row->addWidget(m_list, 1);
    row->addWidget(m_name, 1);
    row->addWidget(saveButton);
    row->addWidget(deleteButton);
    fill();
    connect(&m_settings, &SettingsFile::changed, this, &SavedSearches::fill);
    // activated is sent for the user's choice only, so the index changes made by fill and save do
    // not load a query into the line.
    connect(m_list, &QComboBox::activated, this, &SavedSearches::choose);
    connect(saveButton, &QPushButton::clicked, this, &SavedSearches::save);
    connect(deleteButton, &QPushButton::clicked, this, &SavedSearches::remove);
}

void SavedSearches::fill()
{
    m_list->clear();
    for (const Settings::SavedSearch &search :
         Settings::savedSearchesOf(m_settings.settings().value(Settings::savedSearches)))
        m_list->addItem(search.name, search.query);
    // The first item added becomes the current one. Going back to -1 shows the placeholder again
    // and keeps Delete from removing a search nobody picked.
    m_list->setCurrentIndex(-1);
}

void SavedSearches::choose(int index)
{
    if (index < 0)
        return;
    // With the name filled in, an edited query can be saved over the chosen search by pressing
    // Save alone.
    m_name->setText(m_list->itemText(index));
    Q_EMIT chosen(m_list->itemData(index).toString());
}

// Name and query are checked before the list is built, so a refused save leaves both file and list
// as they were.
void SavedSearches::save()
{
    const QString name = m_name->text().trimmed();
    const QString query = m_currentQuery();
    QString error;
    if (name.isEmpty()) {
        Q_EMIT told(QStringLiteral("Give the search a name to save it by."));
        return;
    }
    if (!NameQuery::parse(query, &error)) {
        Q_EMIT told(error);
        return;
    }
    // A search of the same name is replaced where it stands.
    QList<Settings::SavedSearch> searches;
    bool replaced = false;
    for (int i = 0; i < m_list->count(); ++i) {
        // The names are compared exactly, case included: saving "Short" beside "short" appends a
        // second entry.
        const bool same = m_list->itemText(i) == name;
        replaced = replaced || same;
        searches.append({m_list->itemText(i), same ? query : m_list->itemData(i).toString()});
    }
    if (!replaced)
        searches.append({name, query});
    // write has refilled the box and left nothing selected, so the saved search is selected again
    // by its name.
    if (write(searches))
        m_list->setCurrentText(name);
}

// Stores the whole list, not one entry. On failure fill is not run, so the box keeps the searches
// it had.
bool SavedSearches::write(const QList<Settings::SavedSearch> &searches)
{
    QString error;
    if (!m_settings.update({{Settings::savedSearches, Settings::savedSearchesText(searches)}},
                           &error)) {
        Q_EMIT told(QStringLiteral("Not saved: ") + error);
        return false;
    }
    Q_EMIT told(QString());
    fill();
    return true;
}

// Goes by position, not by name: of two entries with one name only the selected one is dropped.
void SavedSearches::remove()
{
    const int index = m_list->currentIndex();
    if (index < 0)
        return;
    QList<Settings::SavedSearch> searches;
    for (int i = 0; i < m_list->count(); ++i)
        if (i != index)
            searches.append({m_list->itemText(i), m_list->itemData(i).toString()});
    write(searches);
}

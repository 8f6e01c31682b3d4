#pragma once

#include "settings/Settings.h"

#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class SettingsFile;
class QLineEdit;

// The Finder's saved searches: a drop-down of named queries kept in the
// settings file, a name to save the current query by, Save and Delete.
class SavedSearches : public QWidget
{
    Q_OBJECT

public:
    // currentQuery gives the query that Save keeps.
    SavedSearches(SettingsFile &settings, std::function<QString()> currentQuery,
                  QWidget *parent = nullptr);

Q_SIGNALS:
    // A saved search was chosen from the list.
    void chosen(const QString &query);
    // What went wrong, or an empty text once all is well again.
    void told(const QString &message);

private:
    void fill();
    void choose(int index);
    void save();
    void remove();
    // Keeps searches in the settings file and shows them; false when the
    // file could not be written (and told why).
    bool write(const QList<Settings::SavedSearch> &searches);

    SettingsFile &m_settings;
    std::function<QString()> m_currentQuery;
    QComboBox *m_list = nullptr;
    QLineEdit *m_name = nullptr;
};

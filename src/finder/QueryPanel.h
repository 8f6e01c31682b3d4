#pragma once

#include "query/NameQuery.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class SettingsFile;

// The Finder's query: the term controls and the query line always show the
// same query, each writing the other; the line below says what is wrong
// with a query (or whatever else the Finder has to tell); saved searches
// fill the line.
class QueryPanel : public QWidget
{
    Q_OBJECT

public:
    QueryPanel(SettingsFile &settings, QWidget *parent = nullptr);

    QString text() const;
    // Shows text below the query; empty clears it.
    void tell(const QString &text);

Q_SIGNALS:
    // The query is another (it may not read: the line below says why).
    void changed(const QString &query);

private:
    void queryEdited();
    void controlsChanged();
    void showQueryInControls();

    bool m_syncing = false;
    // What the controls show, of the last query that could be read.
    NameQuery::Controls m_shownControls;
    QLineEdit *m_query = nullptr;
    QLabel *m_queryError = nullptr;
    QLineEdit *m_tld = nullptr;
    QSpinBox *m_minLength = nullptr;
    QSpinBox *m_maxLength = nullptr;
    QCheckBox *m_letters = nullptr;
    QCheckBox *m_noDigits = nullptr;
    QCheckBox *m_noHyphens = nullptr;
    QLineEdit *m_contains = nullptr;
    QComboBox *m_fate = nullptr;
};

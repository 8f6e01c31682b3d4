#pragma once

#include "query/WatchList.h"

#include <QString>
#include <QWidget>

#include <optional>

class QPlainTextEdit;
class SettingsFile;

// The Finder's watch list: its terms, one a line, as the settings file
// keeps them (Watch/Terms); Save List writes them back, Show Hits asks for
// the hits among the open days.
class WatchListPanel : public QWidget
{
    Q_OBJECT

public:
    explicit WatchListPanel(SettingsFile &settings, QWidget *parent = nullptr);

    // The terms as they stand in the panel; nothing when there are none.
    std::optional<WatchList> list() const;
    QString text() const;

Q_SIGNALS:
    void hitsWanted();
    // What went wrong, or an empty text once all is well again.
    void told(const QString &message);

private:
    void save();
    // Shows the terms the settings hold, unless the panel holds edits.
    void showSavedTerms();

    SettingsFile &m_settings;
    QString m_shown; // the terms last shown from the settings
    QPlainTextEdit *m_terms = nullptr;
};

#pragma once

#include "query/WatchList.h"

#include <QMap>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class SettingsFile;

// The Finder's watch list: its terms, one a line, as the settings file
// keeps them (Watch/Terms); Save List writes them back, Show Hits asks for
// the hits among the open days. Once hits are shown, the panel counts them
// per term and class, and narrows the results to one term or class.
class WatchListPanel : public QWidget
{
    Q_OBJECT

public:
    explicit WatchListPanel(SettingsFile &settings, QWidget *parent = nullptr);

    // The terms as they stand in the panel; nothing when there are none.
    // The list written in the editor; nothing, with the reason, when it is
    // empty or names a class no class has.
    std::optional<WatchList> list(QString *error) const;
    QString text() const;
    // The hits shown, counted per term and class word; empty counts when
    // no hits are shown.
    void showHitCounts(const QMap<QString, QMap<QString, qint64>> &counts);
    // Whether the results are the hits: Show All leaves them.
    void showingHits(bool shown);

Q_SIGNALS:
    void hitsWanted();
    void hitsLeft();
    // What went wrong, or an empty text once all is well again.
    void told(const QString &message);
    // Only the hits of term and class are to be shown (empty: any).
    void hitFilterChanged(const QString &term, const QString &classWord, bool hideWords);

private:
    void save();
    // Shows the terms the settings hold, unless the panel holds edits.
    void showSavedTerms();
    void filterChosen();

    SettingsFile &m_settings;
    QString m_shown; // the terms last shown from the settings
    QPlainTextEdit *m_terms = nullptr;
    QTreeWidget *m_counts = nullptr;
    QComboBox *m_termFilter = nullptr;
    QComboBox *m_classFilter = nullptr;
    QCheckBox *m_hideWords = nullptr;
    QPushButton *m_leaveHits = nullptr;
    bool m_filling = false;
};

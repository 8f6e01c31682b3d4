#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;

// The Finder's days: the source (the folder's day databases or the
// archive), the first and last day, "All days" and Open.
class DaysPanel : public QWidget
{
    Q_OBJECT

public:
    explicit DaysPanel(QWidget *parent = nullptr);

    bool archiveChosen() const;
    // Whether the archive can be chosen (it is named in the settings).
    void offerArchive(bool offered);
    bool allDays() const;
    void setAllDays(bool all);
    QString first() const;
    QString last() const;
    // The earliest and latest day the pickers hold.
    QString earliest() const;
    QString latest() const;
    bool isEmpty() const;
    // The pickers hold days, the last chosen.
    void showDays(const QStringList &days);
    // The pickers hold days, the chosen ones staying chosen.
    void keepChoiceAmong(const QStringList &days);
    void choose(const QString &first, const QString &last);

Q_SIGNALS:
    void openWanted();
    void sourceChanged();

private:
    QComboBox *m_source = nullptr;
    QComboBox *m_from = nullptr;
    QComboBox *m_to = nullptr;
    QCheckBox *m_allDays = nullptr;
};

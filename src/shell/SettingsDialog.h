#pragma once

#include "WindowEnvironment.h"
#include "settings/Settings.h"

#include <QDialog>
#include <QMap>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// File > Settings…: the five service values and the archive, each showing
// the build's value
// (or what to write) as its placeholder. OK writes the settings file through Settings::save
// (which refuses a bad value and names it); Cancel changes nothing; Check
// asks the date-window service once with the values as they stand.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(const WindowEnvironment &environment, bool downloadRunning,
                   QWidget *parent = nullptr);

    // The endpoints of the file as written by OK.
    ServiceEndpoints savedEndpoints() const { return m_saved; }

    void accept() override;
    void restoreDefaults();
    void check();

private:
    // The values of the fields (an empty field stands for the build's
    // value), and for the keys the dialog does not show, what the file says.
    QMap<QString, QString> chosenValues() const;

    QString m_file;
    Settings m_current;
    QMap<QString, QLineEdit *> m_fields;
    QCheckBox *m_archiveEachDay = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_checkResult = nullptr;
    QPushButton *m_check = nullptr;
    ServiceEndpoints m_saved;
};

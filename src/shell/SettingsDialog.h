#pragma once

#include "settings/Settings.h"

#include <QDialog>
#include <QMap>

class QCheckBox;
class SettingsFile;
class QLabel;
class QLineEdit;
class QPushButton;

// File > Settings…: the five service values and the archive, each showing
// the build's value (or what to write) as its placeholder. OK writes the
// settings file through its owner (which refuses a bad value and names it,
// and tells every reader); Cancel changes nothing; Check asks the
// date-window service once, and the listing host for one page, with the
// values as they stand.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(SettingsFile &settings, bool downloadRunning, QWidget *parent = nullptr);

    void accept() override;
    void restoreDefaults();
    void check();

private:
    // The values of the fields (an empty field stands for the build's
    // value), and for the keys the dialog does not show, what the file says.
    QMap<QString, QString> chosenValues() const;

    SettingsFile &m_file;
    const Settings &m_current;
    QMap<QString, QLineEdit *> m_fields;
    QCheckBox *m_archiveEachDay = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_checkResult = nullptr;
    QPushButton *m_check = nullptr;
};

#pragma once

#include <QDialog>

class DesktopShell;
class UserPrompts;
class QLabel;
class QPushButton;

// The About window; its controls carry their names as object names.
class frmAbout : public QDialog
{
    Q_OBJECT

public:
    frmAbout(DesktopShell &shell, UserPrompts &prompts, const QString &webAddress,
             QWidget *parent = nullptr);

private:
    QLabel *Label1 = nullptr;
    QPushButton *Command1 = nullptr;
    QLabel *Lbl_web = nullptr;
};

#pragma once

#include <QDialog>

class DesktopShell;
class QLabel;
class QPushButton;

class frmAbout : public QDialog
{
    Q_OBJECT

public:
    frmAbout(DesktopShell &shell, const QString &webAddress, QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QPushButton *Command1 = nullptr;
    QLabel *Lbl_web = nullptr;
};

/*
 * Builds the About window from positions given in twips, 1440 to the inch, scaled to the screen's
 * DPI; no layout manager moves the controls afterwards. OK accepts the dialog, and a click on the
 * web address goes to openOrTell.
 */
#include "frmAbout.h"

#include "ClickableLabel.h"
#include "WindowEnvironment.h"

#include <QPushButton>

namespace
{
// Adding 720, half the divisor, rounds to the nearest pixel: 5385 twips at 120 dpi are 448.75 and
// give 449.
int twipsAt(int value, int dpi)
{
    return (value * dpi + 720) / 1440;
}
} // namespace

frmAbout::frmAbout(DesktopShell &shell, UserPrompts &prompts, const QString &webAddress,
                   QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Tarnwick"));
    setModal(true);
    // A DPI of 0 would shrink every control to nothing.
    const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    auto place = [dpi](QWidget *w, int left, int top, int width, int height) {
        w->setGeometry(twipsAt(left, dpi), twipsAt(top, dpi), twipsAt(width, dpi),
                       twipsAt(height, dpi));
    };
    resize(twipsAt(5385, dpi), twipsAt(1530, dpi));

    QFont arial(QStringLiteral("Arial"));
    arial.setPointSizeF(9.75);
    Label1 = new QLabel(QStringLiteral("Tarnwick Version 1.6"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(arial);
    place(Label1, 480, 360, 3255, 375);

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    place(Command1, 4080, 240, 1095, 375);
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);

    auto *web = new ClickableLabel(webAddress, this);
    web->setObjectName(QStringLiteral("Lbl_web"));
    web->setFont(arial);
    QPalette palette = web->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    web->setPalette(palette);
    web->setCursor(Qt::PointingHandCursor);
    place(web, 2400, 1080, 2895, 375);
    // shell and prompts are held by reference and must outlive the dialog; webAddress is copied
    // because the parameter ends with the constructor.
    connect(web, &ClickableLabel::clicked, this,
            [&shell, &prompts, webAddress] { openOrTell(shell, prompts, webAddress); });
    Lbl_web = web;
}

/*
 * Starts the windowed program: QApplication is built first, as widgets need it, then form1 is
 * shown and the event loop's result becomes the exit status.
 */
#include "requests/ProgramVersion.h"
#include "shell/form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(kProgramVersion);
    QGuiApplication::setDesktopFileName(QStringLiteral("example.tarnwick.Tarnwick"));
    form1 window(WindowEnvironment::forProgram());
    window.show();
    return QApplication::exec();
}

#pragma once

// Command-line flow: main hands the arguments to parseHeadlessCommand, which
// gives either what to run (a harvest or an export) or the text to print and
// the exit status; HeadlessRun and HeadlessExport then carry the command out.

#include "output/DayExport.h"

#include <QString>
#include <QStringList>

#include <optional>

struct HeadlessRunOptions {
    QString folder;   // empty: the window's own rule
    QString firstDay; // both empty: ask the date-window service
    QString lastDay;
    QString startCharacter = QStringLiteral("A");
    bool text = false;
    bool yes = false;
    bool quiet = false;
    std::optional<QString> dateWindowHost;
    std::optional<QString> listingHost;
    std::optional<int> port;
    std::optional<QString> keycode;
};

struct HeadlessExportOptions {
    QStringList files;
    ExportFormat format = ExportFormat::Csv;
    ExportFilter filter;
};

struct HeadlessCommand {
    enum class Kind { Run, Export, Done };
    Kind kind = Kind::Done;
    HeadlessRunOptions run;
    HeadlessExportOptions exportOptions;
    // For Done: what to print (help, version or an error) and the status.
    QString output;
    bool toStandardError = false;
    int exitStatus = 0;
};

// Reads the arguments, the program's name first.
HeadlessCommand parseHeadlessCommand(const QStringList &arguments);

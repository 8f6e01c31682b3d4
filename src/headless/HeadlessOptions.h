#pragma once

// Command-line flow: main hands the arguments to parseHeadlessCommand, which
// gives either what to run (a harvest or an export) or the text to print and
// the exit status; HeadlessRun and HeadlessExport then carry the command out.

#include "export/DayExport.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The options that stand for settings, key -> value as given; checked
// against the same rules as the settings file.
using SettingOptions = QMap<QString, QString>;

struct HeadlessRunOptions {
    QString folder;   // empty: the window's own rule
    QString firstDay; // both empty: ask the date-window service
    QString lastDay;
    QString startCharacter = QStringLiteral("A");
    bool text = false;
    bool yes = false;
    bool quiet = false;
    bool newDaysOnly = false;
    int giveUpAfterSeconds = 600; // 0: retry for ever
    QString summaryJson;          // empty: none
    QString settingsFile;         // empty: the user's own
    SettingOptions settings;
    bool watch = false;   // print the watch list's hits among the stored names
    QString watchTerms;   // the watch list's file; empty: Watch/Terms
    bool archive = false; // archive each day the run finishes
    QString database;     // the archive; empty: Archive/Database
};

struct HeadlessSettingsOptions {
    QString settingsFile; // empty: the user's own
};

// Which day databases a command reads: the files named, or a range of days
// of a program folder (DIR/domain/db/), from..to or the last N days there;
// or, for export and watch, the days from..to of the archive database.
struct DaySource {
    QStringList files;
    QString folder;
    QString from;
    QString to;
    int last = 0;
    QString database;
};

struct HeadlessArchiveOptions : DaySource {
    QString settingsFile; // empty: the user's own
};

struct HeadlessExportOptions : DaySource {
    ExportFormat format = ExportFormat::Csv;
    ExportFilter filter;
};

struct HeadlessWatchOptions : DaySource {
    ExportFormat format = ExportFormat::Csv;
    QString termsFile;    // empty: Watch/Terms of the settings file
    QString settingsFile; // empty: the user's own
};

struct HeadlessCommand {
    enum class Kind { Run, Export, Watch, Archive, Settings, Done };
    Kind kind = Kind::Done;
    HeadlessRunOptions run;
    HeadlessArchiveOptions archive;
    HeadlessWatchOptions watch;
    HeadlessSettingsOptions settings;
    HeadlessExportOptions exportOptions;
    // For Done: what to print (help, version or an error) and the status.
    QString output;
    bool toStandardError = false;
    int exitStatus = 0;
};

// Exit statuses of tarnwick-harvest.
namespace ExitStatus
{
constexpr int ok = 0;
constexpr int failed = 1;   // refused, failed or ended early
constexpr int usage = 2;    // a bad option or setting
constexpr int gaveUp = 3;   // no connection stood for the give-up time; the archive's
                            // server could not be reached, refused the login or was lost
constexpr int cutShort = 4; // finished, but some series ended early
} // namespace ExitStatus

// Reads the arguments, the program's name first.
HeadlessCommand parseHeadlessCommand(const QStringList &arguments);

#pragma once

#include "HeadlessCommand.h"

#include <QMap>

class HeadlessRun;

// The options that stand for settings, key -> value as given; checked
// against the same rules as the settings file.
using SettingOptions = QMap<QString, QString>;

struct RunOptions {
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
    bool status = false;  // check the RDAP status of those hits at the end
    QString watchTerms;   // the watch list's file; empty: Watch/Terms
    bool archive = false; // archive each day the run finishes
    QString database;     // the archive; empty: Archive/Database
    bool zones = false;   // fetch and import the day's zones of Zones/Tlds at the end
};

// `tarnwick-harvest run`: the window's Download, with "Do not display"
// ticked, for servers and schedules (HeadlessRun carries it out).
class RunCommand : public HeadlessCommand
{
public:
    explicit RunCommand(HeadlessEnvironment environment);
    ~RunCommand() override;
    QString name() const override { return QStringLiteral("run"); }
    std::optional<Printed> parse(const QStringList &arguments) override;
    int execute(QIODevice &out, QIODevice &err) override;
    int stopForSignal(int signal) override;

    const RunOptions &options() const { return m_options; }

private:
    RunOptions m_options;
    std::unique_ptr<HeadlessRun> m_run;
};

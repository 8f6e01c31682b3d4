#pragma once

// Command-line flow: main finds the command by its name (commandNamed), the
// command reads its own options (parse gives its help, or a usage error, or
// nothing when it may run), then carries itself out (execute) on standard
// output and error. Every command sees the same surroundings and the same
// stop signals.

#include "connection/ServiceEndpoints.h"
#include "connection/Timings.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QCommandLineOption;
class Settings;
class QCommandLineParser;
class QIODevice;
class StopSignals;

// Exit statuses of tarnwick-harvest.
namespace ExitStatus
{
constexpr int ok = 0;
constexpr int failed = 1;   // refused, failed or ended early
constexpr int usage = 2;    // a bad option or setting
constexpr int gaveUp = 3;   // no connection stood for the give-up time; the archive's
                            // server could not be reached, refused the login or was lost
constexpr int cutShort = 4; // finished, but some series ended early
// Output that could not be written (a full disk, a closed pipe) is a failure.
constexpr int outputBroken = failed;
// A command that saw a stop ends its work with this; the program then ends
// with 128 + the signal's number, whatever the command returned
// (StopSignals::exitStatus), for every command alike.
constexpr int stopped = failed;

// A command that searches (watch) answers as grep does, so a scheduler tells
// hits, no hits and trouble apart: 0 some hit, 1 none, and every failure of
// the work, which is 1 elsewhere, is 2; the statuses above 2 stay.
constexpr int noHit = 1;
constexpr int ofSearch(int status)
{
    return status == failed ? usage : status;
}
} // namespace ExitStatus

// What the commands take from their surroundings; tests shrink the timings
// and point the endpoints and files at their own.
struct HeadlessEnvironment {
    QString defaultFolder;      // the window's own program folder
    QString templatePath;       // copied into a --folder that has none
    ServiceEndpoints endpoints; // the build's values, under the settings file
    QString settingsFile;       // the user's own; --settings replaces it
    Timings timings;
    std::shared_ptr<MonotonicClock> clock = std::make_shared<MonotonicClock>();
    bool terminal = false;             // standard error is a terminal
    const StopSignals *stop = nullptr; // the process's stop signals, if watched

    // Readable once a stop was asked; -1 without stop signals.
    int stopDescriptor() const;
};

// Text a command prints instead of running: its help, the version, or a
// usage error, with the exit status.
struct Printed {
    QString text;
    bool toStandardError = false;
    int exitStatus = ExitStatus::ok;
};

class HeadlessCommand
{
public:
    explicit HeadlessCommand(HeadlessEnvironment environment) : m_env(std::move(environment)) {}
    virtual ~HeadlessCommand() = default;
    HeadlessCommand(const HeadlessCommand &) = delete;
    HeadlessCommand &operator=(const HeadlessCommand &) = delete;

    virtual QString name() const = 0;
    // Reads the whole command line (the program's name, the command's name,
    // its options); nothing when execute() may run.
    virtual std::optional<Printed> parse(const QStringList &arguments) = 0;
    // Carries the command out; gives the exit status.
    virtual int execute(QIODevice &out, QIODevice &err) = 0;
    // A stop signal came while the command waited in the event loop: what
    // it puts away first; gives the exit status (128 + signal).
    virtual int stopForSignal(int signal);

    const HeadlessEnvironment &environment() const { return m_env; }

protected:
    Printed usageError(const QString &message) const;
    // Help that names the program, not the path it was started by.
    Printed help(QCommandLineParser &parser, const QString &synopsis) const;
    // --settings FILE, the same for every command that reads the file.
    static const QCommandLineOption &settingsFileOption();
    // The settings file (named, or the user's own) as a command reads it: a
    // bad value stops the command. Nothing, with the file's problems said on
    // err, when it cannot be read whole; its warnings are said either way.
    std::optional<Settings> readSettings(const QString &namedFile, QIODevice &err) const;
    // One value of it.
    std::optional<QString> settingValue(const QString &key, const QString &namedFile,
                                        QIODevice &err) const;

    HeadlessEnvironment m_env;
};

// The command of that name, as the one table of commands lists them, or null.
std::unique_ptr<HeadlessCommand> commandNamed(const QString &name,
                                              const HeadlessEnvironment &environment);
// What the program prints for a command line that names no command: its
// usage, its version, or why the name is no command's.
Printed programLevel(const QStringList &arguments);

// The one way the commands read their settings: the build's values, under
// the settings file named (else the user's own). With stopOnBadValue a bad
// value is an error, else it is told and its default used.
Settings loadSettings(const HeadlessEnvironment &environment, const QString &namedFile,
                      bool stopOnBadValue, QStringList *errors, QStringList *warnings);

// A whole number from lowest to highest, or nothing.
std::optional<int> wholeNumber(const QString &text, int lowest, int highest);
// "tarnwick-harvest: " + text + a line end, to err.
void say(QIODevice &err, const QString &text);

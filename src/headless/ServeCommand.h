#pragma once

#include "HeadlessCommand.h"
#include "desk/DeskAccess.h"
#include "query/WatchList.h"

#include <QHostAddress>

#include <optional>

struct ServeOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8750;
    QString folder;    // empty: the program's own folder
    QString database;  // an archive instead of the folder
    QString termsFile; // the watch list; empty: Watch/Terms of the settings
    // The most names the desk sorts and counts itself.
    qint64 mostSorted = 1000000;
    QString settingsFile; // empty: the user's own
    QString newTokenFor;  // make a token for this person, serve nothing
};

// `tarnwick-harvest serve`: the desk, a read-only web page and JSON API over
// a program folder's days or an archive's, until a stop signal. One line a request on
// standard error. Ends as every command does at a stop (128 + the signal);
// 2 for a bad option, 1 for an address it cannot listen on (a port in use).
class ServeCommand : public HeadlessCommand
{
public:
    using HeadlessCommand::HeadlessCommand;
    QString name() const override { return QStringLiteral("serve"); }
    std::optional<Printed> parse(const QStringList &arguments) override;
    int execute(QIODevice &out, QIODevice &err) override;

    const ServeOptions &options() const { return m_options; }

private:
    // The tokens and the watch list as settings give them (and the terms
    // file named); false with the reason.
    bool readAccess(const Settings &settings, DeskAccess *access,
                    std::optional<WatchList> *watchList, QString *error) const;

    ServeOptions m_options;
};

#pragma once

#include "HeadlessCommand.h"

#include <QHostAddress>

struct ServeOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8750;
    QString folder;       // empty: the program's own folder
    QString database;     // an archive instead of the folder
    QString termsFile;    // the watch list; empty: Watch/Terms of the settings
    QString settingsFile; // empty: the user's own
    QString newTokenFor;  // make a token for this person, serve nothing
};

// `tarnwick-harvest serve`: the desk, a read-only web page and JSON API over
// a program folder's days or an archive's, until a stop signal. One line a request on
// standard error. Ends as every command does at a stop (128 + the signal);
// 2 for a bad option or an address it cannot listen on.
class ServeCommand : public HeadlessCommand
{
public:
    using HeadlessCommand::HeadlessCommand;
    QString name() const override { return QStringLiteral("serve"); }
    std::optional<Printed> parse(const QStringList &arguments) override;
    int execute(QIODevice &out, QIODevice &err) override;

    const ServeOptions &options() const { return m_options; }

private:
    ServeOptions m_options;
};

#pragma once

#include "DaySource.h"
#include "HeadlessCommand.h"

struct ArchiveOptions : DaySource {
    QString settingsFile; // empty: the user's own
};

// `tarnwick-harvest archive`: each day database into the archive (--db, or
// Archive/Database of the settings file). 0; 1 when a file could not be
// archived; 2 for a bad setting or no archive named; 3 when the server
// cannot be reached, refuses the login or is lost.
class ArchiveCommand : public HeadlessCommand
{
public:
    using HeadlessCommand::HeadlessCommand;
    QString name() const override { return QStringLiteral("archive"); }
    std::optional<Printed> parse(const QStringList &arguments) override;
    int execute(QIODevice &out, QIODevice &err) override;

    const ArchiveOptions &options() const { return m_options; }

private:
    ArchiveOptions m_options;
};

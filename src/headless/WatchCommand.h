#pragma once

#include "DaySource.h"
#include "HeadlessCommand.h"
#include "export/DayExporter.h"
#include "query/WatchHits.h"

struct WatchOptions : DaySource {
    ExportFormat format = ExportFormat::Csv;
    bool unicode = false; // each hit's Unicode form as a last field
    bool eachDay = false; // a line for each day a name was listed on
    QString termsFile;    // empty: Watch/Terms of the settings file
    NameQuery query;      // only the names it keeps are watched (--query)
    QString settingsFile; // empty: the user's own
};

// `tarnwick-harvest watch`: the names of day databases (or the archive) that
// hit the watch list, each once with the term and how, to standard output.
// 0 when a name hit, 1 when none did, 2 for an error, 3 when the archive's
// server fails.
class WatchCommand : public HeadlessCommand
{
public:
    using HeadlessCommand::HeadlessCommand;
    QString name() const override { return QStringLiteral("watch"); }
    std::optional<Printed> parse(const QStringList &arguments) override;
    int execute(QIODevice &out, QIODevice &err) override;

    const WatchOptions &options() const { return m_options; }

private:
    WatchOptions m_options;
};

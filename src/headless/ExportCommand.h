#pragma once

#include "DaySource.h"
#include "HeadlessCommand.h"
#include "export/DayExporter.h"

struct ExportOptions : DaySource {
    ExportFormat format = ExportFormat::Csv;
    // Whether each record carries the name's Unicode form (JSON Lines
    // always do).
    bool unicode = false;
    ExportFilter filter;
};

// `tarnwick-harvest export`: the records of day databases (or the archive)
// that a query keeps, to standard output. 0; 1 when a file is missing or no
// day database, or the output could not be written; 2 for a bad option or
// query; 3 when the archive's server fails.
class ExportCommand : public HeadlessCommand
{
public:
    using HeadlessCommand::HeadlessCommand;
    QString name() const override { return QStringLiteral("export"); }
    std::optional<Printed> parse(const QStringList &arguments) override;
    int execute(QIODevice &out, QIODevice &err) override;

    const ExportOptions &options() const { return m_options; }

private:
    ExportOptions m_options;
};

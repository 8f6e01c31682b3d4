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

// The watch list of termsFile (one term a line) when one is named, else of
// the settings file's Watch/Terms (terms separated by commas). Nothing, with
// the reason, when the file cannot be read or the list is empty.
std::optional<WatchList> readWatchList(const QString &termsFile, const QString &settingsTerms,
                                       QString *error);

// The hits of a run's watch list as CSV, with its header.
QByteArray watchHitsCsv(const std::vector<WatchHits::Record> &hits);

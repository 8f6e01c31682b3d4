#pragma once

// Export flow: each day database is read (DayReader, read-only), its
// records kept or dropped by a NameQuery (and, with unique, by a NameSet of
// the names gone out), and written through a RecordWriter to a sink: CSV,
// JSON Lines or plain names. Nothing is ever written to a day database or
// beside it.

#include "RecordWriter.h"
#include "days/DayReader.h"
#include "query/NameQuery.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <string_view>

// Which names go out: those the query keeps, and with unique only the first
// of equal names across all files. Empty names never go out.
struct ExportFilter {
    NameQuery query;
    bool unique = false;
};

class DayExporter
{
public:
    using Sink = std::function<bool(const QByteArray &bytes)>;
    // Writes a record through the writer; false when the record gives none.
    using Line = std::function<bool(QByteArray &out, const RecordWriter &writer,
                                    std::string_view name, std::string_view day)>;

    // The export: the records the filter keeps, as name and day (and the
    // name's Unicode form with unicode).
    DayExporter(ExportFormat format, ExportFilter filter, Sink sink, bool unicode = false);
    // Any other writing of day records: the writer's beginning comes with
    // the first file that opens, then what line makes of each record.
    DayExporter(std::unique_ptr<RecordWriter> writer, Line line, Sink sink);

    // Writes the kept records of one day database. A file that is missing,
    // cannot be opened or holds no day table gives false with a message
    // naming it, before anything of it (or the writer's beginning) is
    // written. Output that cannot be written gives false and sets
    // outputFailed().
    bool exportFile(const QString &path, QString *error);
    bool outputFailed() const { return m_outputFailed; }
    qint64 rowsWritten() const { return m_rows; }

private:
    struct Kept;
    bool exportInBlocks(const QString &path, QString *error);
    DayReader::Reading reading() const;
    // What is left of a file's output goes out; false, with the message,
    // when the output failed, else whether the file was read whole.
    bool finishFile(bool read, RecordBuffer &out, QString *error);

    std::unique_ptr<RecordWriter> m_writer;
    // The export's own filter, when it was made from one.
    std::shared_ptr<Kept> m_kept;
    Line m_line;
    Sink m_sink;
    qint64 m_rows = 0;
    bool m_begun = false;
    bool m_outputFailed = false;
};

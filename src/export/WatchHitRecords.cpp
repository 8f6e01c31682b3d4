#include "WatchHitRecords.h"

#include "RecordWriter.h"

#include <memory>
#include <string>

namespace
{
// A text as the bytes of a name: one per character where it can be.
std::string latin1Bytes(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return text.toStdString();
    return text.toLatin1().toStdString();
}
} // namespace

QByteArray watchHitsCsv(const std::vector<WatchHits::Record> &hits)
{
    const std::unique_ptr<RecordWriter> writer =
        RecordWriter::make(ExportFormat::Csv, {"name", "day", "term", "how", "mark"});
    QByteArray out;
    writer->begin(out);
    for (const WatchHits::Record &hit : hits)
        writer->write(out, {latin1Bytes(hit.name), latin1Bytes(hit.day), hit.term.toStdString(),
                            latin1Bytes(WatchList::howText(hit.how)),
                            hit.word ? std::string("word") : std::string()});
    writer->finish(out);
    return out;
}

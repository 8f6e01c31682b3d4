/*
 * Builds watch-hit records by adding term, how and mark to the plain name record, for one hit at a
 * time or for a whole list as CSV text in memory.
 */
#include "WatchHitRecords.h"

#include "RecordWriter.h"

#include <memory>
#include <string>

namespace
{
// A text as the bytes of a name: one per character where it can be.
std::string latin1Bytes(const QString &text)
{
    // One character above 0xff turns the whole text to UTF-8; otherwise é, say, becomes the single
    // byte 0xe9.
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return text.toStdString();
    return text.toLatin1().toStdString();
}
} // namespace

std::vector<const char *> watchHitFields()
{
    std::vector<const char *> fields = nameRecordFields();
    // Same order as the values writeWatchHit passes, since fields and values pair by position.
    fields.insert(fields.end(), {"term", "how", "mark"});
    return fields;
}

void writeWatchHit(const RecordWriter &writer, QByteArray &out, std::string_view name,
                   std::string_view day, const std::optional<WatchList::Hit> &hit)
{
    // These arrays must outlive the write call, because its string views point into them.
    const QByteArray term = hit ? hit->term.toUtf8() : QByteArray();
    const QByteArray how = hit ? WatchList::howText(hit->how).toUtf8() : QByteArray();
    const QByteArray mark = hit ? WatchList::markText(*hit).toUtf8() : QByteArray();
    writer.write(out, {name, day, std::string_view(term.constData(), term.size()),
                       std::string_view(how.constData(), how.size()),
                       std::string_view(mark.constData(), mark.size())});
}

QByteArray watchHitsCsv(const std::vector<WatchHits::Record> &hits)
{
    const std::unique_ptr<RecordWriter> writer =
        RecordWriter::make(ExportFormat::Csv, watchHitFields());
    QByteArray out;
    writer->begin(out);
    for (const WatchHits::Record &hit : hits)
        writeWatchHit(*writer, out, latin1Bytes(hit.name), latin1Bytes(hit.day), hit.hit());
    writer->finish(out);
    return out;
}

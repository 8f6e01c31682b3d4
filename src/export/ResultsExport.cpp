/*
 * Streams result rows through a RecordWriter into a QSaveFile, so the target path changes only
 * when commit succeeds. Records collect in a RecordBuffer that passes its bytes on to the file,
 * and a failed write ends the loop early. The error text is set on failure alone.
 */
#include "ResultsExport.h"

#include "WatchHitRecords.h"
#include "days/OpenDays.h"

#include <QSaveFile>

bool ResultsExport::write(const QString &path, ExportFormat format, const OpenDays *days,
                          const std::vector<std::uint32_t> &rows, int count, const HitAt &hitAt,
                          QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // Decided once for the whole file: the header and the records must agree on having the three
    // hit fields.
    const bool hits = static_cast<bool>(hitAt);
    const bool unicode = format == ExportFormat::JsonLines;
    const std::unique_ptr<RecordWriter> writer =
        hits ? RecordWriter::make(format, watchHitFields(), unicode)
             : RecordWriter::make(format, nameRecordFields(), unicode);
    RecordBuffer out(
        [&file](const QByteArray &bytes) { return file.write(bytes) == bytes.size(); });
    writer->begin(out.bytes());
    for (int i = 0; i < count; ++i) {
        const std::uint32_t row = rows[static_cast<size_t>(i)];
        // A named local, because dayBytes points into it until the record is written.
        const QByteArray day = days->day(row).toLatin1();
        const std::string_view dayBytes(day.constData(), static_cast<size_t>(day.size()));
        if (hits) {
            writeWatchHit(*writer, out.bytes(), days->bytes(row), dayBytes, hitAt(i));
        } else {
            writer->write(out.bytes(), {days->bytes(row), dayBytes});
        }
        if (!out.sendWhenFull())
            break;
    }
    writer->finish(out.bytes());
    if (!out.send() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

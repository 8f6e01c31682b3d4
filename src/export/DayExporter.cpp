/*
 * Turns day databases into one output, a file for each call of exportFile(). Records go from
 * DayReader through the filter or the caller's line to the writer, then by way of a RecordBuffer
 * to the sink. Filters with a regular expression or unique take exportInBlocks(), which gathers
 * names and searches them together; both ways end in finishFile(). The writer's beginning, the row
 * count and the names seen last across calls, so several files share one header and one set of
 * unique names, while the buffer belongs to a single file.
 */
#include "DayExporter.h"

#include "days/DayReader.h"
#include "days/OpenDays.h"
#include "output/NameSet.h"
#include "query/PublicSuffix.h"

#include <atomic>

// Shared by pointer because the lambdas made in the constructor and in reading() hold it too: they
// depend on this and not on the exporter's own address.
struct DayExporter::Kept {
    ExportFilter filter;
    PublicSuffix suffixes;
    NameSet seen;
    std::string lowered;
};

DayExporter::DayExporter(ExportFormat format, ExportFilter filter, Sink sink, bool unicode)
    : m_writer(RecordWriter::make(format, nameRecordFields(), unicode)),
      m_kept(std::make_shared<Kept>(Kept{std::move(filter), PublicSuffix(), {}, {}})),
      m_sink(std::move(sink))
{
    m_line = [kept = m_kept](QByteArray &out, const RecordWriter &writer, std::string_view name,
                             std::string_view day) {
        if (name.empty() || !kept->filter.query.matches(name, kept->suffixes, kept->lowered))
            return false;
        if (kept->filter.unique && !kept->seen.insert(name))
            return false;
        writer.write(out, {name, day});
        return true;
    };
}

// Leaves m_kept null, so exportFile() goes record by record and line alone decides what is
// written.
DayExporter::DayExporter(std::unique_ptr<RecordWriter> writer, Line line, Sink sink)
    : m_writer(std::move(writer)), m_line(std::move(line)), m_sink(std::move(sink))
{
}

DayReader::Reading DayExporter::reading() const
{
    DayReader::Reading reading;
    // A writer that leaves days out, as the text writer does, spares the reader from supplying
    // them.
    reading.days = m_writer->writesDays();
    // The names gone out are kept for --unique: room for a whole day is made
    // at once, as a day's names average well under 32 bytes.
    if (m_kept && m_kept->filter.unique)
        reading.sized = [kept = m_kept](qint64 records) {
            kept->seen.reserve(static_cast<size_t>(records), static_cast<size_t>(records) * 32);
        };
    return reading;
}

bool DayExporter::exportFile(const QString &path, QString *error)
{
    // m_kept is tested first because it is null for an exporter made with its own line.
    if (m_kept && (m_kept->filter.query.lineRegex() || m_kept->filter.unique))
        return exportInBlocks(path, error);
    RecordBuffer out(m_sink);
    const auto begin = [&] {
        if (!m_begun)
            m_writer->begin(out.bytes());
        m_begun = true;
    };
    const bool read = DayReader::read(
        path,
        [&](std::string_view name, std::string_view day) {
            // Comes before the filter decides, so a file whose records are all dropped still gets
            // the header.
            begin();
            if (!m_line(out.bytes(), *m_writer, name, day))
                return true;
            ++m_rows;
            return out.sendWhenFull();
        },
        error, reading());
    // Covers a file that was read but held no records. A file that failed before its first record
    // leaves the beginning to the next one.
    if (read)
        begin();
    return finishFile(read, out, error);
}

// A query with a regular expression runs over blocks of names at once, as
// grep runs over a file, instead of once for each name, and the names gone
// out are looked up a block at a time; the kept names go out in record
// order as before.
bool DayExporter::exportInBlocks(const QString &path, QString *error)
{
    constexpr qsizetype kBlockNames = 16384;
    const NameQuery &query = m_kept->filter.query;
    RecordBuffer out(m_sink);
    const auto begin = [&] {
        if (!m_begun)
            m_writer->begin(out.bytes());
        m_begun = true;
    };
    OpenDays block(query.needsParts());
    std::string currentDay;
    // These views point into the block and hold only until block.clear(); each flush fills the
    // list afresh.
    std::vector<std::string_view> names;
    std::vector<bool> added;
    const std::atomic_bool never(false);
    const auto flush = [&] {
        if (block.size() == 0)
            return true;
        QByteArray day;
        int dayIndex = -1;
        const std::vector<std::uint32_t> rows = block.search(query, never);
        if (m_kept->filter.unique) {
            names.clear();
            for (const std::uint32_t row : rows)
                names.push_back(block.bytes(row));
            m_kept->seen.insert(names, added);
        }
        // added runs parallel to rows, since names was filled in their order. If rows 3, 7 and 9
        // match and 9 repeats the name of 3, added is true, true, false and row 9 is skipped.
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::uint32_t row = rows[i];
            const std::string_view name = block.bytes(row);
            if (m_kept->filter.unique && !added[i])
                continue;
            if (block.dayIndex(row) != dayIndex) {
                dayIndex = block.dayIndex(row);
                day = block.days().at(dayIndex).toLatin1();
            }
            m_writer->write(out.bytes(), {name, std::string_view(day.constData(), day.size())});
            ++m_rows;
            if (!out.sendWhenFull())
                return false;
        }
        // Only now may the block be emptied, as the names written above were views into it.
        block.clear();
        currentDay.clear();
        return true;
    };
    const bool read = DayReader::read(
        path,
        [&](std::string_view name, std::string_view day) {
            begin();
            if (name.empty())
                return true;
            // The count is needed beside the comparison: an empty day equals the fresh currentDay,
            // and the block would take names without any day begun.
            if (block.dayCount() == 0 || day != currentDay) {
                currentDay.assign(day);
                block.beginDay(QString::fromLatin1(day.data(), static_cast<qsizetype>(day.size())));
            }
            // A block that cannot take the name is full: it goes out first.
            if (block.size() >= kBlockNames || !block.append(name)) {
                if (!flush())
                    return false;
                // The flush dropped the block's days along with its names, even one begun just
                // above, so the day is begun again before the waiting name goes in.
                currentDay.assign(day);
                block.beginDay(QString::fromLatin1(day.data(), static_cast<qsizetype>(day.size())));
                block.append(name);
            }
            return true;
        },
        error, reading());
    if (read)
        begin();
    // Sends out the last, partly filled block, also after a read that broke off midway, as the
    // names before the break count. A failed sink makes it pointless.
    if (!out.failed())
        flush();
    return finishFile(read, out, error);
}

bool DayExporter::finishFile(bool read, RecordBuffer &out, QString *error)
{
    // send() also reports a sink failure from earlier in the file. It outranks the result of the
    // read and replaces its message.
    if (!out.send()) {
        m_outputFailed = true;
        *error = QStringLiteral("The output could not be written.");
        return false;
    }
    return read;
}

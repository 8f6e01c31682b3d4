/*
 * Writes the records m_line keeps from a day database into a buffer, which goes to m_sink at 1 MiB
 * and once more at the end. m_begun, m_rows and the names seen outlast a call of exportFile, so
 * several files can make one output with one beginning.
 */
#include "DayExport.h"

#include "DayReader.h"
#include "NameSet.h"
#include "query/PublicSuffix.h"

namespace
{
constexpr qsizetype kFlushBytes = 1 << 20;
} // namespace

DayExporter::DayExporter(ExportFormat format, ExportFilter filter, Sink sink)
    : m_writer(RecordWriter::make(format, {"name", "day"})), m_sink(std::move(sink))
{
    struct Kept {
        ExportFilter filter;
        PublicSuffix suffixes;
        NameSet seen;
        std::string lowered;
    };
    // Shared because std::function copies its lambda: all copies then use the same set of seen
    // names.
    auto kept = std::make_shared<Kept>(Kept{std::move(filter), PublicSuffix(), {}, {}});
    m_line = [kept](QByteArray &out, const RecordWriter &writer, std::string_view name,
                    std::string_view day) {
        if (name.empty() || !kept->filter.query.matches(name, kept->suffixes, kept->lowered))
            return false;
        // Comes after the query, so that only names it keeps enter the set.
        if (kept->filter.unique && !kept->seen.insert(name))
            return false;
        writer.write(out, {name, day});
        return true;
    };
}

DayExporter::DayExporter(std::unique_ptr<RecordWriter> writer, Line line, Sink sink)
    : m_writer(std::move(writer)), m_line(std::move(line)), m_sink(std::move(sink))
{
}

bool DayExporter::exportFile(const QString &path, QString *error)
{
    QByteArray out;
    out.reserve(kFlushBytes + 4096);
    const auto begin = [&] {
        if (!m_begun)
            m_writer->begin(out);
        m_begun = true;
    };
    bool sinkFailed = false;
    const bool read = DayReader::read(
        path,
        [&](std::string_view name, std::string_view day) {
            begin();
            if (!m_line(out, *m_writer, name, day))
                return true;
            ++m_rows;
            if (out.size() >= kFlushBytes) {
                if (!m_sink(out)) {
                    sinkFailed = true;
                    return false;
                }
                out.clear();
            }
            return true;
        },
        error);
    // A file read without any record still gets the output's beginning; a reading that failed
    // before its first record does not.
    if (read)
        begin();
    // Rows gathered before a failed reading are sent too.
    if (!sinkFailed && !out.isEmpty())
        sinkFailed = !m_sink(out);
    if (sinkFailed) {
        m_outputFailed = true;
        *error = QStringLiteral("The output could not be written.");
        return false;
    }
    return read;
}

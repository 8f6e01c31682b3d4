#pragma once

// Export flow: each day database is opened read-only, its records are read in
// DomainID order, kept or dropped by a NameQuery, and written through a sink
// as CSV, JSON Lines or plain names. Nothing is ever written to a day
// database or beside it.

#include "query/NameQuery.h"
#include "query/PublicSuffix.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

enum class ExportFormat { Csv, JsonLines, Text };

// Which names go out: those the query keeps, and with unique only the first
// of equal names across all files. Empty names never go out.
struct ExportFilter {
    NameQuery query;
    bool unique = false;
};

// One output line for a record; text is written one byte per character as
// the day database holds it, JSON as UTF-8.
void appendExportLine(QByteArray &out, ExportFormat format, const QString &name,
                      const QString &day);

// The lines of a watch hit: name, day, the term it hit and how.
void appendWatchLine(QByteArray &out, ExportFormat format, const QString &name, const QString &day,
                     const QString &term, const QString &how);

class DayExporter
{
public:
    using Sink = std::function<bool(const QByteArray &bytes)>;
    // Appends a record's line(s) to out; false when the record gives none.
    using LineMaker = std::function<bool(QByteArray &out, const QString &name, const QString &day)>;

    // The export: the records the filter keeps, one line each.
    DayExporter(ExportFormat format, ExportFilter filter, Sink sink);
    // Any other writer over day databases: header first (with the first
    // file that opens), then what line makes of each record.
    DayExporter(QByteArray header, LineMaker line, Sink sink);

    // Writes the kept records of one day database, after the CSV header when
    // it is the first file that opens. A file that is missing, cannot be
    // opened or holds no day table gives false with a message naming it,
    // before anything of it (or the header) is written. Output that cannot be
    // written gives false and sets outputFailed().
    bool exportFile(const QString &path, QString *error);
    bool outputFailed() const { return m_outputFailed; }

    qint64 rowsWritten() const { return m_rows; }

private:
    QByteArray m_header;
    LineMaker m_line;
    Sink m_sink;
    qint64 m_rows = 0;
    bool m_begun = false;
    bool m_outputFailed = false;
};

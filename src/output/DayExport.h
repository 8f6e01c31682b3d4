#pragma once

// Export flow: each day database is opened read-only, its records are read in
// DomainID order, kept or dropped by an ExportFilter, and written through a
// sink as CSV, JSON Lines or plain names. Nothing is ever written to a day
// database or beside it.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

enum class ExportFormat { Csv, JsonLines, Text };

// Which names go out. Length and the character rules apply to the name
// without its top-level domain (its last label).
struct ExportFilter {
    int minLength = 0;
    int maxLength = -1; // no upper bound
    QStringList tlds;   // lower-case last labels to keep; empty keeps any
    bool noDigits = false;
    bool noHyphens = false;
    bool unique = false; // the first of equal names across all files
};

// Whether a (non-empty) name passes the filter's rules, uniqueness aside.
bool exportKeeps(const ExportFilter &filter, const QString &name);

// One output line for a record; text is written one byte per character as
// the day database holds it, JSON as UTF-8.
void appendExportLine(QByteArray &out, ExportFormat format, const QString &name,
                      const QString &day);

class DayExporter
{
public:
    using Sink = std::function<bool(const QByteArray &bytes)>;

    DayExporter(ExportFormat format, ExportFilter filter, Sink sink);

    // The CSV header; nothing for the other formats.
    bool begin();
    // Writes the kept records of one day database. A file that is missing,
    // cannot be opened or holds no day table gives false with a message
    // naming it, before anything of it is written.
    bool exportFile(const QString &path, QString *error);

    qint64 rowsWritten() const { return m_rows; }

private:
    ExportFormat m_format;
    ExportFilter m_filter;
    Sink m_sink;
    QSet<QString> m_seen;
    qint64 m_rows = 0;
};

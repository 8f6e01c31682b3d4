#include "DayExport.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace
{

constexpr qsizetype kFlushBytes = 1 << 20;

QStringView withoutTopLevel(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringView(name) : QStringView(name).left(dot);
}

void appendLatin1(QByteArray &out, const QString &text)
{
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char *to = out.data() + at;
    for (const QChar c : text)
        *to++ = c.unicode() <= 0xff ? static_cast<char>(c.unicode()) : '?';
}

void appendCsvField(QByteArray &out, const QString &field)
{
    bool quote = false;
    for (const QChar c : field) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'"' || u == u'\r' || u == u'\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        appendLatin1(out, field);
        return;
    }
    out += '"';
    QString doubled = field;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    appendLatin1(out, doubled);
    out += '"';
}

void appendJsonString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u < 0x20 || u == 0x7f) {
            out += "\\u00";
            out += hex[(u >> 4) & 0xf];
            out += hex[u & 0xf];
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += QString(c).toUtf8();
        }
    }
    out += '"';
}

} // namespace

bool exportKeeps(const ExportFilter &filter, const QString &name)
{
    if (name.isEmpty())
        return false;
    const QStringView label = withoutTopLevel(name);
    if (label.size() < filter.minLength)
        return false;
    if (filter.maxLength >= 0 && label.size() > filter.maxLength)
        return false;
    if (!filter.tlds.isEmpty()) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            return false;
        const QString tld = name.mid(dot + 1).toLower();
        if (!filter.tlds.contains(tld))
            return false;
    }
    for (const QChar c : label) {
        if (filter.noDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return false;
        if (filter.noHyphens && c == QLatin1Char('-'))
            return false;
    }
    return true;
}

void appendExportLine(QByteArray &out, ExportFormat format, const QString &name, const QString &day)
{
    switch (format) {
    case ExportFormat::Csv:
        appendCsvField(out, name);
        out += ',';
        appendCsvField(out, day);
        out += "\r\n";
        break;
    case ExportFormat::JsonLines:
        out += "{\"name\":";
        appendJsonString(out, name);
        out += ",\"day\":";
        appendJsonString(out, day);
        out += "}\n";
        break;
    case ExportFormat::Text:
        appendLatin1(out, name);
        out += '\n';
        break;
    }
}

DayExporter::DayExporter(ExportFormat format, ExportFilter filter, Sink sink)
    : m_format(format), m_filter(std::move(filter)), m_sink(std::move(sink))
{
}

bool DayExporter::begin()
{
    return m_format != ExportFormat::Csv || m_sink(QByteArrayLiteral("name,day\r\n"));
}

bool DayExporter::exportFile(const QString &path, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("%1: no such day database.").arg(shown);
        return false;
    }
    const QString connectionName = QStringLiteral("tarnwick-export");
    bool exported = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        // Read-only, and never created: a log left beside the file by a
        // killed run is read, not folded back.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        db.setDatabaseName(
            QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
            QStringLiteral("?mode=ro"));
        QSqlQuery rows(db);
        rows.setForwardOnly(true);
        if (!db.open()) {
            *error = QStringLiteral("%1: cannot be opened as a day database: %2")
                         .arg(shown, db.lastError().text());
        } else if (!rows.exec(QStringLiteral(
                       "SELECT DomainName, Expires FROM Domains ORDER BY DomainID"))) {
            *error =
                QStringLiteral("%1: is not a day database: %2").arg(shown, rows.lastError().text());
        } else {
            exported = true;
            QByteArray out;
            out.reserve(kFlushBytes + 4096);
            while (rows.next()) {
                const QString name = rows.value(0).toString();
                if (!exportKeeps(m_filter, name))
                    continue;
                if (m_filter.unique) {
                    if (m_seen.contains(name))
                        continue;
                    m_seen.insert(name);
                }
                appendExportLine(out, m_format, name, rows.value(1).toString());
                ++m_rows;
                if (out.size() >= kFlushBytes) {
                    if (!m_sink(out)) {
                        *error = QStringLiteral("The output could not be written.");
                        exported = false;
                        break;
                    }
                    out.clear();
                }
            }
            if (exported && rows.lastError().isValid()) {
                *error =
                    QStringLiteral("%1: reading stopped: %2").arg(shown, rows.lastError().text());
                exported = false;
            }
            if (!out.isEmpty() && !m_sink(out) && exported) {
                *error = QStringLiteral("The output could not be written.");
                exported = false;
            }
        }
        rows.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return exported;
}

#include "DayExport.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <memory>

namespace
{

constexpr qsizetype kFlushBytes = 1 << 20;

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

// The bytes a name stands for: a day database holds the page's bytes, one
// per character. A text with characters beyond one byte (no day database
// of this program's) is taken as the UTF-8 it is.
QByteArray bytesOf(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return text.toUtf8();
    return text.toLatin1();
}

void appendJsonString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    // UTF-8 text where the bytes are valid UTF-8, their Latin-1 characters
    // otherwise; never a replacement character.
    QByteArray utf8 = bytesOf(text);
    if (!QUtf8StringView(utf8).isValidUtf8())
        utf8 = QString::fromLatin1(utf8).toUtf8();
    out += '"';
    for (const char byte : std::as_const(utf8)) {
        const auto u = static_cast<unsigned char>(byte);
        if (u == '"' || u == '\\') {
            out += '\\';
            out += byte;
        } else if (u < 0x20 || u == 0x7f) {
            out += "\\u00";
            out += hex[(u >> 4) & 0xf];
            out += hex[u & 0xf];
        } else {
            out += byte;
        }
    }
    out += '"';
}

// One name a line: a line break or another control character is written as
// its C escape, and so is the backslash, so every line is one whole name.
void appendTextLine(QByteArray &out, const QString &name)
{
    static const char hex[] = "0123456789abcdef";
    for (const char byte : bytesOf(name)) {
        const auto u = static_cast<unsigned char>(byte);
        if (u == '\n')
            out += "\\n";
        else if (u == '\r')
            out += "\\r";
        else if (u == '\t')
            out += "\\t";
        else if (u == '\\')
            out += "\\\\";
        else if (u < 0x20 || u == 0x7f) {
            out += "\\x";
            out += hex[(u >> 4) & 0xf];
            out += hex[u & 0xf];
        } else {
            out += byte;
        }
    }
    out += '\n';
}

} // namespace

namespace
{
struct Field {
    const char *key;
    const QString &value;
};

// One record as a CSV row or a JSON object of its fields; text lines are
// the callers' own.
void appendFields(QByteArray &out, ExportFormat format, std::initializer_list<Field> fields)
{
    const char *separator = "";
    out += format == ExportFormat::JsonLines ? "{" : "";
    for (const Field &field : fields) {
        out += separator;
        if (format == ExportFormat::JsonLines) {
            out += '"';
            out += field.key;
            out += "\":";
            appendJsonString(out, field.value);
        } else {
            appendCsvField(out, field.value);
        }
        separator = ",";
    }
    out += format == ExportFormat::JsonLines ? "}\n" : "\r\n";
}
} // namespace

void appendExportLine(QByteArray &out, ExportFormat format, const QString &name, const QString &day)
{
    if (format == ExportFormat::Text)
        appendTextLine(out, name);
    else
        appendFields(out, format, {{"name", name}, {"day", day}});
}

void appendWatchLine(QByteArray &out, ExportFormat format, const QString &name, const QString &day,
                     const QString &term, const QString &how)
{
    if (format != ExportFormat::Text) {
        appendFields(out, format, {{"name", name}, {"day", day}, {"term", term}, {"how", how}});
        return;
    }
    // name, term and how, one blank apart: the name escaped as in the
    // export, so the line stays one hit.
    appendTextLine(out, name);
    out.chop(1);
    out += ' ' + bytesOf(term) + ' ' + how.toLatin1() + '\n';
}

DayExporter::DayExporter(ExportFormat format, ExportFilter filter, Sink sink)
    : m_header(format == ExportFormat::Csv ? QByteArrayLiteral("name,day\r\n") : QByteArray()),
      m_sink(std::move(sink))
{
    struct Kept {
        ExportFilter filter;
        PublicSuffix suffixes;
        QSet<QString> seen;
    };
    auto kept = std::make_shared<Kept>(Kept{std::move(filter), PublicSuffix(), {}});
    m_line = [kept, format](QByteArray &out, const QString &name, const QString &day) {
        if (name.isEmpty() || !kept->filter.query.matches(name, kept->suffixes))
            return false;
        if (kept->filter.unique) {
            if (kept->seen.contains(name))
                return false;
            kept->seen.insert(name);
        }
        appendExportLine(out, format, name, day);
        return true;
    };
}

DayExporter::DayExporter(QByteArray header, LineMaker line, Sink sink)
    : m_header(std::move(header)), m_line(std::move(line)), m_sink(std::move(sink))
{
}

namespace
{

struct CloseDatabase {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8 ? utf8 : "");
}

QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(bytes, bytes ? sqlite3_column_bytes(statement, column) : 0);
}

} // namespace

bool DayExporter::exportFile(const QString &path, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("%1: no such day database.").arg(shown);
        return false;
    }
    // SQLite itself rather than Qt's driver: a day runs to a million rows,
    // and the driver's per-value wrapping would cost more than the rest of
    // the export. Read-only and never created; a log left beside the file by
    // a killed run is read, not folded back.
    // Without a log beside it the file is all there is: read it as
    // immutable, so no -shm or -wal is made beside it and a read-only folder
    // reads like any other (day databases are left in WAL mode).
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const bool logBeside = QFileInfo::exists(absolute + QStringLiteral("-wal"));
    const QByteArray uri =
        QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded).toUtf8() +
        (logBeside ? QByteArrayLiteral("?mode=ro") : QByteArrayLiteral("?mode=ro&immutable=1"));
    sqlite3 *opened = nullptr;
    const int openResult =
        sqlite3_open_v2(uri.constData(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    const std::unique_ptr<sqlite3, CloseDatabase> db(opened);
    if (openResult != SQLITE_OK) {
        *error = QStringLiteral("%1: cannot be opened as a day database: %2")
                     .arg(shown, text(sqlite3_errmsg(db.get())));
        return false;
    }
    sqlite3_busy_timeout(db.get(), 2000);
    sqlite3_stmt *prepared = nullptr;
    sqlite3_prepare_v2(db.get(), "SELECT DomainName, Expires FROM Domains ORDER BY DomainID", -1,
                       &prepared, nullptr);
    const std::unique_ptr<sqlite3_stmt, FinalizeStatement> rows(prepared);
    if (!rows) {
        *error = QStringLiteral("%1: is not a day database: %2")
                     .arg(shown, text(sqlite3_errmsg(db.get())));
        return false;
    }

    QByteArray out;
    out.reserve(kFlushBytes + 4096);
    if (!m_begun)
        out += m_header;
    m_begun = true;
    const auto fail = [&] {
        m_outputFailed = true;
        *error = QStringLiteral("The output could not be written.");
        return false;
    };
    int step;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
        if (!m_line(out, columnText(rows.get(), 0), columnText(rows.get(), 1)))
            continue;
        ++m_rows;
        if (out.size() >= kFlushBytes) {
            if (!m_sink(out))
                return fail();
            out.clear();
        }
    }
    if (step != SQLITE_DONE) {
        *error =
            QStringLiteral("%1: reading stopped: %2").arg(shown, text(sqlite3_errmsg(db.get())));
        if (!m_sink(out))
            m_outputFailed = true;
        return false;
    }
    if (!out.isEmpty() && !m_sink(out))
        return fail();
    return true;
}

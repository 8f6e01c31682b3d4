#include "RecordWriter.h"

#include "query/NameForms.h"
#include "text/VisibleText.h"

#include <QUtf8StringView>

#include <algorithm>

namespace
{

constexpr char kHex[] = "0123456789abcdef";

// A record's values, for a range-for.
struct Values {
    const std::string_view *first;
    size_t count;
    const std::string_view *begin() const { return first; }
    const std::string_view *end() const { return first + count; }
};

void append(QByteArray &out, std::string_view bytes)
{
    out.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Fields separated by commas, quoted where they hold a comma, a quote or a
// line break; the bytes as the day holds them; CRLF line ends. A field that
// a spreadsheet would run as a formula (one beginning with =, +, -, @, a
// tab or a carriage return) gets a leading apostrophe; no valid domain name
// begins so, so only hostile or broken values change.
class CsvWriter : public RecordWriter
{
public:
    using RecordWriter::RecordWriter;

    void begin(QByteArray &out) const override
    {
        const char *separator = "";
        for (const char *field : m_fields) {
            out += separator;
            out += field;
            separator = ",";
        }
        out += "\r\n";
    }

    void writeValues(QByteArray &out, const std::string_view *values, size_t count) const override
    {
        const char *separator = "";
        for (const std::string_view value : Values{values, count}) {
            out += separator;
            separator = ",";
            const bool formula =
                !value.empty() &&
                std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos;
            if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
                if (formula)
                    out += '\'';
                append(out, value);
                continue;
            }
            out += '"';
            if (formula)
                out += '\'';
            for (const char c : value) {
                if (c == '"')
                    out += '"';
                out += c;
            }
            out += '"';
        }
        out += "\r\n";
    }
};

// One JSON object a line: UTF-8 text where the bytes are valid UTF-8, their
// Latin-1 characters otherwise; never a replacement character.
class JsonLinesWriter : public RecordWriter
{
public:
    using RecordWriter::RecordWriter;

    void writeValues(QByteArray &out, const std::string_view *values, size_t count) const override
    {
        out += '{';
        size_t i = 0;
        for (const std::string_view value : Values{values, count}) {
            if (i > 0)
                out += ',';
            out += '"';
            out += m_fields[i++];
            out += "\":";
            appendString(out, value);
        }
        out += "}\n";
    }

private:
    static void appendString(QByteArray &out, std::string_view bytes)
    {
        out += '"';
        const bool utf8 =
            QUtf8StringView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8();
        for (const char byte : bytes) {
            const auto u = static_cast<unsigned char>(byte);
            if (u == '"' || u == '\\') {
                out += '\\';
                out += byte;
            } else if (u < 0x20 || u == 0x7f) {
                out += "\\u00";
                out += kHex[(u >> 4) & 0xf];
                out += kHex[u & 0xf];
            } else if (u >= 0x80 && !utf8) {
                out += static_cast<char>(0xc0 | (u >> 6));
                out += static_cast<char>(0x80 | (u & 0x3f));
            } else {
                out += byte;
            }
        }
        out += '"';
    }
};

// The name a line, every value escaped by the one rule for outside text (a
// line break as \n, a control or a bidirectional mark visibly, and so the
// backslash), so every line is one whole record; what the
// record says of the name (a watch hit's term and how, its Unicode form)
// follows one blank apart. The day is not written: a text of names is read day by day.
class TextWriter : public RecordWriter
{
public:
    using RecordWriter::RecordWriter;

    void writeValues(QByteArray &out, const std::string_view *values, size_t count) const override
    {
        for (size_t i = 0; i < count; ++i) {
            const std::string_view field = i < m_fields.size() ? m_fields[i] : "";
            // A mark says something only when there is one.
            if (field == "day" || (field == "mark" && values[i].empty()))
                continue;
            if (i > 0)
                out += m_textSeparator;
            // Every value as a person reads it: no value can start a line of
            // its own or steer the terminal.
            appendVisible(out, values[i]);
        }
        out += '\n';
    }

    bool writesDays() const override { return false; }
};

} // namespace

std::unique_ptr<RecordWriter> RecordWriter::make(ExportFormat format,
                                                 std::vector<const char *> fields, bool unicode,
                                                 char textSeparator)
{
    if (unicode)
        fields.push_back("unicode");
    std::unique_ptr<RecordWriter> writer;
    switch (format) {
    case ExportFormat::Csv:
        writer.reset(new CsvWriter(std::move(fields)));
        break;
    case ExportFormat::JsonLines:
        writer.reset(new JsonLinesWriter(std::move(fields)));
        break;
    case ExportFormat::Text:
        writer.reset(new TextWriter(std::move(fields)));
        break;
    }
    writer->m_unicode = unicode;
    writer->m_textSeparator = textSeparator;
    return writer;
}

void RecordWriter::write(QByteArray &out, std::initializer_list<std::string_view> values) const
{
    if (!m_unicode || values.size() == 0) {
        writeValues(out, values.begin(), values.size());
        return;
    }
    // The values and the Unicode form after them: on the stack for records
    // of the usual few fields.
    constexpr size_t kOnStack = 16;
    std::string_view onStack[kOnStack];
    std::vector<std::string_view> onHeap;
    std::string_view *all = onStack;
    if (values.size() >= kOnStack) {
        onHeap.resize(values.size() + 1);
        all = onHeap.data();
    }
    std::copy(values.begin(), values.end(), all);
    // Most names are plain ASCII, their own Unicode form: nothing is made
    // for them.
    const std::string_view name = all[0];
    QByteArray unicode;
    if (mayHaveUnicodeForm(name)) {
        unicode = shownNameOf(name, nullptr).read.toUtf8();
        all[values.size()] =
            std::string_view(unicode.constData(), static_cast<size_t>(unicode.size()));
    } else {
        all[values.size()] = name;
    }
    writeValues(out, all, values.size() + 1);
}

void RecordWriter::begin(QByteArray &) const {}

void RecordWriter::finish(QByteArray &) const {}

std::optional<ExportFormat> exportFormatNamed(const QString &word)
{
    for (const ExportFormat format :
         {ExportFormat::Csv, ExportFormat::JsonLines, ExportFormat::Text})
        if (word == exportFormatWord(format))
            return format;
    return std::nullopt;
}

QString exportFormatWord(ExportFormat format)
{
    switch (format) {
    case ExportFormat::JsonLines:
        return QStringLiteral("jsonl");
    case ExportFormat::Text:
        return QStringLiteral("txt");
    case ExportFormat::Csv:
        break;
    }
    return QStringLiteral("csv");
}

#include "RecordWriter.h"

#include <QUtf8StringView>

namespace
{

constexpr char kHex[] = "0123456789abcdef";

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

    void write(QByteArray &out, std::initializer_list<std::string_view> values) const override
    {
        const char *separator = "";
        for (const std::string_view value : values) {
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

    void write(QByteArray &out, std::initializer_list<std::string_view> values) const override
    {
        out += '{';
        size_t i = 0;
        for (const std::string_view value : values) {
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

// The name a line, a line break or another control character written as its
// C escape (and so the backslash), so every line is one whole name; what the
// record says of the name (a watch hit's term and how) follows one blank
// apart. The day is not written: a text of names is read day by day.
class TextWriter : public RecordWriter
{
public:
    using RecordWriter::RecordWriter;

    void write(QByteArray &out, std::initializer_list<std::string_view> values) const override
    {
        size_t i = 0;
        for (const std::string_view value : values) {
            const char *field = i < m_fields.size() ? m_fields[i] : "";
            if (i++ == 0) {
                appendEscaped(out, value);
            } else if (std::string_view(field) != "day") {
                out += ' ';
                append(out, value);
            }
        }
        out += '\n';
    }

    bool writesDays() const override { return false; }

private:
    static void appendEscaped(QByteArray &out, std::string_view bytes)
    {
        for (const char byte : bytes) {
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
                out += kHex[(u >> 4) & 0xf];
                out += kHex[u & 0xf];
            } else {
                out += byte;
            }
        }
    }
};

} // namespace

std::unique_ptr<RecordWriter> RecordWriter::make(ExportFormat format,
                                                 std::vector<const char *> fields)
{
    switch (format) {
    case ExportFormat::Csv:
        return std::unique_ptr<RecordWriter>(new CsvWriter(std::move(fields)));
    case ExportFormat::JsonLines:
        return std::unique_ptr<RecordWriter>(new JsonLinesWriter(std::move(fields)));
    case ExportFormat::Text:
        break;
    }
    return std::unique_ptr<RecordWriter>(new TextWriter(std::move(fields)));
}

void RecordWriter::begin(QByteArray &) const {}

void RecordWriter::finish(QByteArray &) const {}

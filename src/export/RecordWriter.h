#pragma once

// Writing flow: a writer of one format turns records (fields of bytes, one
// per character, as a day database holds them) into lines appended to a
// buffer: begin once, write each record, finish once. The export, watch and
// the Finder's Export all write through here, so every output follows one
// byte rule.

#include <QByteArray>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

enum class ExportFormat { Csv, JsonLines, Text };
// The fields of a found name's record: its name and day as stored (a
// watch hit's record adds its term, how and mark: watchHitFields).
inline std::vector<const char *> nameRecordFields()
{
    return {"name", "day"};
}
// The format a word names ("csv", "jsonl", "txt"), and the word of a
// format: the one vocabulary of --format and of the desk's downloads.
std::optional<ExportFormat> exportFormatNamed(const QString &word);
QString exportFormatWord(ExportFormat format);

class RecordWriter
{
public:
    // The records' fields by name ("name", "day", ...); the first is the
    // name that a text line begins with. With unicode, a last field
    // "unicode" holds the name as people read it (its A-labels decoded,
    // UTF-8 bytes read as UTF-8), written in UTF-8.
    // textSeparator: what stands between the fields of a text line (a tab
    // where a field may hold blanks).
    static std::unique_ptr<RecordWriter> make(ExportFormat format, std::vector<const char *> fields,
                                              bool unicode = false, char textSeparator = ' ');
    virtual ~RecordWriter() = default;

    // What comes before the first record (the CSV header).
    virtual void begin(QByteArray &out) const;
    // One record, its values in the order of the fields (without the
    // Unicode form, which is worked out of the first).
    void write(QByteArray &out, std::initializer_list<std::string_view> values) const;
    // What comes after the last record.
    virtual void finish(QByteArray &out) const;
    // Whether the records' days are written at all.
    virtual bool writesDays() const { return true; }

protected:
    explicit RecordWriter(std::vector<const char *> fields) : m_fields(std::move(fields)) {}
    virtual void writeValues(QByteArray &out, const std::string_view *values,
                             size_t count) const = 0;
    std::vector<const char *> m_fields;
    bool m_unicode = false;
    char m_textSeparator = ' ';
};

// Records on their way out: gathered in one buffer that goes to the sink each
// time it holds a mebibyte, and at the end, so that a million records cost a
// few writes and never a million.
class RecordBuffer
{
public:
    static constexpr qsizetype kFlushBytes = 1 << 20;
    using Sink = std::function<bool(const QByteArray &bytes)>;

    explicit RecordBuffer(Sink sink) : m_sink(std::move(sink))
    {
        m_bytes.reserve(kFlushBytes + 4096);
    }

    // Where the writer puts the next record.
    QByteArray &bytes() { return m_bytes; }
    // After a record: what is gathered goes out once it is full. False once
    // the sink has failed.
    bool sendWhenFull() { return m_bytes.size() < kFlushBytes ? !m_failed : send(); }
    // What is gathered goes out now.
    bool send()
    {
        if (!m_failed && !m_bytes.isEmpty() && !m_sink(m_bytes))
            m_failed = true;
        m_bytes.clear();
        return !m_failed;
    }
    bool failed() const { return m_failed; }

private:
    Sink m_sink;
    QByteArray m_bytes;
    bool m_failed = false;
};

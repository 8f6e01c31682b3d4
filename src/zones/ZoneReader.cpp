#include "ZoneReader.h"

#include "text/VisibleText.h"

#include <ldns/ldns.h>
#include <zlib.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// A name in presentation form: lower-case, without the final dot.
std::string nameText(const ldns_rdf *name)
{
    ldns_rdf *lowered = ldns_rdf_clone(name);
    ldns_dname2canonical(lowered);
    char *text = ldns_rdf2str(lowered);
    std::string made = text ? text : "";
    free(text);
    ldns_rdf_deep_free(lowered);
    if (made.size() > 1 && made.back() == '.')
        made.pop_back();
    return made;
}

struct RdfFree {
    void operator()(ldns_rdf *rdf) const { ldns_rdf_deep_free(rdf); }
};
using Rdf = std::unique_ptr<ldns_rdf, RdfFree>;
} // namespace

namespace
{
// The logical records of a zone's text, as RFC 1035 §5.1 reads it: lines
// joined inside parentheses, comments (outside quotes) left out, the
// leading blank of a record whose owner is the last one's kept.
class LogicalRecords
{
public:
    explicit LogicalRecords(std::FILE *file) : m_file(file) {}
    ~LogicalRecords() { free(m_line); }
    LogicalRecords(const LogicalRecords &) = delete;
    LogicalRecords &operator=(const LogicalRecords &) = delete;

    // The next record and the line it starts on; false at the end.
    // unbalanced turns true for a record whose parentheses or quotes do
    // not close.
    bool next(std::string *record, int *startLine, bool *unbalanced)
    {
        record->clear();
        *unbalanced = false;
        int depth = 0;
        bool quoted = false;
        bool begun = false;
        while (getline(&m_line, &m_capacity, m_file) >= 0) {
            ++m_lineNumber;
            if (!begun)
                *startLine = m_lineNumber;
            begun = true;
            for (const char *c = m_line; *c && *c != '\n' && *c != '\r'; ++c) {
                if (*c == '\\' && c[1] && c[1] != '\n') {
                    record->push_back(*c++);
                    record->push_back(*c);
                } else if (*c == '"') {
                    quoted = !quoted;
                    record->push_back(*c);
                } else if (quoted) {
                    record->push_back(*c);
                } else if (*c == ';') {
                    break;
                } else if (*c == '(') {
                    ++depth;
                    record->push_back(' ');
                } else if (*c == ')') {
                    depth = std::max(0, depth - 1);
                    record->push_back(' ');
                } else {
                    record->push_back(*c);
                }
            }
            if (depth == 0 && !quoted) {
                if (record->find_first_not_of(" \t") == std::string::npos) {
                    record->clear();
                    begun = false;
                    continue;
                }
                return true;
            }
            record->push_back(' ');
        }
        *unbalanced = begun && (depth > 0 || quoted);
        return begun && !record->empty() && record->find_first_not_of(" \t") != std::string::npos;
    }

private:
    std::FILE *m_file;
    char *m_line = nullptr;
    size_t m_capacity = 0;
    int m_lineNumber = 0;
};

std::vector<std::string> tokensOf(const std::string &text, std::size_t most)
{
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (tokens.size() < most) {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            break;
        const std::size_t end = text.find_first_of(" \t", at);
        tokens.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end;
    }
    return tokens;
}

bool isClass(const std::string &token)
{
    return ldns_get_rr_class_by_name(token.c_str()) != 0 && token.find_first_of("0123456789") != 0;
}

bool isTtl(const std::string &token)
{
    if (token.empty() || token[0] < '0' || token[0] > '9')
        return false;
    const char *end = nullptr;
    ldns_str2period(token.c_str(), &end);
    return end && *end == '\0';
}

// The record with its TTL before its class, the one order the library
// reads (the RFC allows both).
std::string withTtlFirst(const std::string &record)
{
    const bool blankOwner = record[0] == ' ' || record[0] == '\t';
    std::vector<std::string> head = tokensOf(record, blankOwner ? 2 : 3);
    const std::size_t classAt = blankOwner ? 0 : 1;
    if (head.size() < classAt + 2 || !isClass(head[classAt]) || !isTtl(head[classAt + 1]))
        return record;
    // Rebuilt from the tokens: the owner (or the blank), TTL, class, rest.
    std::size_t at = 0;
    for (std::size_t i = 0; i < head.size(); ++i)
        at = record.find(head[i], at) + head[i].size();
    return (blankOwner ? std::string(" ") : head[0] + ' ') + head[classAt + 1] + ' ' +
           head[classAt] + record.substr(at);
}
} // namespace

ZoneReading ZoneReader::read(std::FILE *file, const QString &origin)
{
    ZoneReading reading;
    if (!file) {
        reading.refusal = QStringLiteral("the zone's file cannot be read");
        return reading;
    }
    const QByteArray absolute = origin.toLower().toUtf8() + '.';
    Rdf apex(ldns_dname_new_frm_str(absolute.constData()));
    if (!apex) {
        reading.refusal = QStringLiteral("\"%1\" is no zone name").arg(visibleText(origin));
        return reading;
    }
    Rdf current(ldns_rdf_clone(apex.get()));
    ldns_rdf *previous = nullptr;
    uint32_t defaultTtl = 3600;
    LogicalRecords records(file);
    std::string record;
    int at = 0;
    bool unbalanced = false;
    const auto unread = [&](const QString &why) {
        ++reading.unread;
        if (reading.firstUnread.size() < kUnreadNamed)
            reading.firstUnread.append(QStringLiteral("line %1: %2").arg(at).arg(visibleText(why)));
    };
    while (records.next(&record, &at, &unbalanced)) {
        if (unbalanced) {
            unread(QStringLiteral("a parenthesis or a quote that does not close"));
            break;
        }
        if (record[0] == '$') {
            const std::vector<std::string> words = tokensOf(record, 3);
            if (words[0] == "$INCLUDE") {
                reading.refusal = QStringLiteral("line %1: $INCLUDE names another file, which a "
                                                 "zone import does not follow")
                                      .arg(at);
                break;
            }
            if (words[0] == "$ORIGIN" && words.size() >= 2) {
                ldns_rdf *named = nullptr;
                if (words[1].back() == '.') {
                    named = ldns_dname_new_frm_str(words[1].c_str());
                } else if (ldns_rdf *relative = ldns_dname_new_frm_str(words[1].c_str())) {
                    named = ldns_dname_cat_clone(relative, current.get());
                    ldns_rdf_deep_free(relative);
                }
                if (named)
                    current.reset(named);
                else
                    unread(QStringLiteral("$ORIGIN names no domain"));
                continue;
            }
            if (words[0] == "$TTL" && words.size() >= 2 && isTtl(words[1])) {
                const char *end = nullptr; // the library writes where the period ends
                defaultTtl = ldns_str2period(words[1].c_str(), &end);
                continue;
            }
            unread(QStringLiteral("a directive this reader does not know"));
            continue;
        }
        ldns_rr *rr = nullptr;
        const ldns_status status = ldns_rr_new_frm_str(&rr, withTtlFirst(record).c_str(),
                                                       defaultTtl, current.get(), &previous);
        if (status != LDNS_STATUS_OK) {
            unread(QString::fromUtf8(ldns_get_errorstr_by_id(status)));
            continue;
        }
        ++reading.records;
        const ldns_rr_type type = ldns_rr_get_type(rr);
        const ldns_rdf *owner = ldns_rr_owner(rr);
        if (type == LDNS_RR_TYPE_SOA && ldns_dname_compare(owner, apex.get()) == 0)
            reading.hasSoa = true;
        if (type == LDNS_RR_TYPE_NS && ldns_dname_is_subdomain(owner, apex.get()))
            reading.names.push_back(nameText(owner));
        ldns_rr_free(rr);
    }
    if (previous)
        ldns_rdf_deep_free(previous);
    // A read that failed (a compressed stream cut short or corrupt) keeps
    // nothing: a day never quietly misses names.
    if (reading.refusal.isEmpty() && std::ferror(file))
        reading.refusal = QStringLiteral("the zone could not be read whole");
    reading.origin = QString::fromStdString(nameText(apex.get()));
    if (reading.refusal.isEmpty() && !reading.hasSoa)
        reading.refusal = QStringLiteral("the zone has no SOA record for %1: it is not whole")
                              .arg(visibleText(reading.origin));
    return reading;
}

ZoneReading ZoneReader::readText(const std::string &text, const QString &origin)
{
    // An empty text is an empty file (which memory cannot be opened as).
    if (text.empty()) {
        std::FILE *empty = std::tmpfile();
        ZoneReading reading = read(empty, origin);
        if (empty)
            std::fclose(empty);
        return reading;
    }
    std::FILE *file = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    if (!file) {
        ZoneReading reading;
        reading.refusal = QStringLiteral("the zone's text cannot be read");
        return reading;
    }
    ZoneReading reading = read(file, origin);
    std::fclose(file);
    return reading;
}

namespace
{
// A gzip stream read through a FILE, so that one reader serves both; the
// first error is kept for the message.
struct Gzip {
    gzFile file = nullptr;
    QString error;
};

ssize_t readGzip(void *cookie, char *buffer, size_t size)
{
    auto *gzip = static_cast<Gzip *>(cookie);
    const int read =
        gzread(gzip->file, buffer, static_cast<unsigned>(std::min<size_t>(size, 1 << 20)));
    if (read < 0 || (read == 0 && !gzeof(gzip->file))) {
        int code = Z_OK;
        const char *message = gzerror(gzip->file, &code);
        gzip->error = QString::fromUtf8(message ? message : "a read failed");
        return -1;
    }
    // A stream that stops before its end (no trailer) ends early.
    if (read == 0) {
        int code = Z_OK;
        gzerror(gzip->file, &code);
        if (code != Z_OK) {
            gzip->error = QString::fromUtf8(gzerror(gzip->file, &code));
            return -1;
        }
    }
    return read;
}
} // namespace

ZoneReading ZoneReader::readFile(const QString &path, const QString &origin)
{
    const int descriptor = path == QStringLiteral("-")
                               ? dup(0)
                               : ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (descriptor < 0) {
        ZoneReading reading;
        reading.refusal = QStringLiteral("%1 cannot be opened: %2")
                              .arg(visibleText(path), QString::fromLocal8Bit(strerror(errno)));
        return reading;
    }
    // gzip reads a plain file as it is, so one way serves both.
    Gzip gzip;
    gzip.file = gzdopen(descriptor, "rb");
    if (!gzip.file) {
        ::close(descriptor);
        ZoneReading reading;
        reading.refusal = QStringLiteral("%1 cannot be read").arg(visibleText(path));
        return reading;
    }
    gzbuffer(gzip.file, 1 << 20);
    cookie_io_functions_t functions{readGzip, nullptr, nullptr, nullptr};
    std::FILE *file = fopencookie(&gzip, "r", functions);
    ZoneReading reading = read(file, origin);
    if (file)
        std::fclose(file);
    gzclose(gzip.file);
    if (!gzip.error.isEmpty())
        reading.refusal = QStringLiteral("%1 is cut short or corrupt (%2): nothing of it is kept")
                              .arg(visibleText(path), visibleText(gzip.error));
    return reading;
}

#include "ZoneReader.h"

#include "text/VisibleText.h"

#include "ZoneInput.h"
#include <ldns/ldns.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <memory>
#include <string>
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
// leading blank of a record whose owner is the last one's kept. Lines are
// given one at a time; a record is whole when its parentheses and quotes
// close.
class LogicalRecords
{
public:
    bool pending() const { return m_begun; }
    int startLine() const { return m_startLine; }
    const std::string &record() const { return m_record; }

    // Adds a line (without its end); true when it closes a record that is
    // not blank.
    bool add(std::string_view line, int lineNumber)
    {
        if (!m_begun) {
            m_record.clear();
            m_startLine = lineNumber;
            m_begun = true;
        }
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '\\' && i + 1 < line.size()) {
                m_record.push_back(c);
                m_record.push_back(line[++i]);
            } else if (c == '"') {
                m_quoted = !m_quoted;
                m_record.push_back(c);
            } else if (m_quoted) {
                m_record.push_back(c);
            } else if (c == ';') {
                break;
            } else if (c == '(') {
                ++m_depth;
                m_record.push_back(' ');
            } else if (c == ')') {
                m_depth = std::max(0, m_depth - 1);
                m_record.push_back(' ');
            } else if (c != '\r') {
                m_record.push_back(c);
            }
        }
        if (m_depth > 0 || m_quoted) {
            m_record.push_back(' ');
            return false;
        }
        m_begun = false;
        return m_record.find_first_not_of(" \t") != std::string::npos;
    }
    // At the end of the text: whether a record was left open.
    bool unbalanced() const { return m_begun && (m_depth > 0 || m_quoted); }

private:
    std::string m_record;
    int m_startLine = 0;
    int m_depth = 0;
    bool m_quoted = false;
    bool m_begun = false;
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

namespace
{
bool isPlainNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           (c >= 'A' && c <= 'Z');
}

// Whether token is an absolute name of plain labels (letters, digits,
// hyphens, underscores; each 1 to 63 long; 255 octets at most), as ldns
// reads it with nothing to escape.
bool isPlainAbsoluteName(std::string_view token)
{
    if (token.size() < 2 || token.size() > 254 || token.back() != '.')
        return false;
    std::size_t label = 0;
    for (std::size_t i = 0; i + 1 < token.size(); ++i) {
        const char c = token[i];
        if (c == '.') {
            if (label == 0)
                return false;
            label = 0;
        } else if (isPlainNameByte(c)) {
            if (++label > 63)
                return false;
        } else {
            return false;
        }
    }
    return label > 0;
}

bool equalsLowered(std::string_view token, const char *lower)
{
    std::size_t i = 0;
    for (; i < token.size() && lower[i]; ++i)
        if ((token[i] | 0x20) != lower[i])
            return false;
    return i == token.size() && !lower[i];
}

// The registries' own form of a record, read without the library: one
// line, an absolute owner, TTL and class (IN) in either order or absent,
// type NS with one absolute name. Anything else, even a form the library
// reads the same, is left to the library.
class FastLine
{
public:
    explicit FastLine(std::string apexSuffix) : m_apexSuffix(std::move(apexSuffix)) {}

    enum class Outcome { NotPlain, Delegation, OtherNs };
    // owner: the owner lower-cased, without its final dot, when the
    // outcome is a delegation.
    Outcome read(std::string_view line, std::string *owner)
    {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == ' ' || line[0] == '\t' || line[0] == '$')
            return Outcome::NotPlain;
        std::string_view tokens[6];
        int count = 0;
        std::size_t at = 0;
        while (at < line.size()) {
            const char c = line[at];
            if (c == ' ' || c == '\t') {
                ++at;
                continue;
            }
            if (count == 6)
                return Outcome::NotPlain;
            const std::size_t begin = at;
            while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
                const char d = line[at];
                if (d == '(' || d == ')' || d == '"' || d == ';' || d == '\\' || d == '\r')
                    return Outcome::NotPlain;
                ++at;
            }
            tokens[count++] = line.substr(begin, at - begin);
        }
        if (count < 3 || !isPlainAbsoluteName(tokens[0]))
            return Outcome::NotPlain;
        int next = 1;
        bool ttl = false;
        bool klass = false;
        while (next < count - 1) {
            const std::string_view token = tokens[next];
            if (!ttl && token.size() <= 9 && std::all_of(token.begin(), token.end(), [](char c) {
                    return c >= '0' && c <= '9';
                })) {
                ttl = true;
            } else if (!klass && equalsLowered(token, "in")) {
                klass = true;
            } else {
                break;
            }
            ++next;
        }
        if (next != count - 2 || !equalsLowered(tokens[next], "ns") ||
            !isPlainAbsoluteName(tokens[count - 1]))
            return Outcome::NotPlain;
        owner->assign(tokens[0].data(), tokens[0].size() - 1);
        for (char &c : *owner)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 0x20);
        if (owner->size() + 1 <= m_apexSuffix.size() ||
            owner->compare(owner->size() + 1 - m_apexSuffix.size(), std::string::npos, m_apexSuffix,
                           0, m_apexSuffix.size() - 1) != 0 ||
            (*owner)[owner->size() - m_apexSuffix.size() + 1] != '.')
            return Outcome::OtherNs;
        return Outcome::Delegation;
    }
    const std::string_view lastOwner() const { return m_lastOwner; }

private:
    std::string m_apexSuffix; // "." + the origin + "."
    std::string m_lastOwner;
};

ZoneReading readZone(ZoneInput &input, const QString &origin, const ZoneReader::Sink &sink,
                     bool fastPath, const QString &shownName)
{
    ZoneReading reading;
    const QByteArray absolute = origin.toLower().toUtf8() + '.';
    Rdf apex(ldns_dname_new_frm_str(absolute.constData()));
    if (!apex || origin.isEmpty()) {
        reading.refusal = QStringLiteral("\"%1\" is no zone name").arg(visibleText(origin));
        return reading;
    }
    reading.origin = QString::fromStdString(nameText(apex.get()));
    const auto delegated = [&](std::string_view name) {
        ++reading.delegations;
        if (sink)
            sink(name);
        else
            reading.names.emplace_back(name);
    };
    FastLine fast('.' + reading.origin.toStdString() + '.');
    Rdf current(ldns_rdf_clone(apex.get()));
    ldns_rdf *previous = nullptr;
    std::string fastOwner; // the owner of the last record read by the fast path
    bool previousFromFast = false;
    uint32_t defaultTtl = 3600;
    LogicalRecords records;
    int lineNumber = 0;
    const auto unread = [&](int at, const QString &why) {
        ++reading.unread;
        if (reading.firstUnread.size() < ZoneReader::kUnreadNamed)
            reading.firstUnread.append(QStringLiteral("line %1: %2").arg(at).arg(visibleText(why)));
    };
    const auto general = [&](const std::string &record, int at) {
        if (record[0] == '$') {
            const std::vector<std::string> words = tokensOf(record, 3);
            if (words[0] == "$INCLUDE") {
                reading.refusal = QStringLiteral("line %1: $INCLUDE names another file, which a "
                                                 "zone import does not follow")
                                      .arg(at);
                return;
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
                    unread(at, QStringLiteral("$ORIGIN names no domain"));
                return;
            }
            if (words[0] == "$TTL" && words.size() >= 2 && isTtl(words[1])) {
                const char *end = nullptr; // the library writes where the period ends
                defaultTtl = ldns_str2period(words[1].c_str(), &end);
                return;
            }
            unread(at, QStringLiteral("a directive this reader does not know"));
            return;
        }
        if (previousFromFast && (record[0] == ' ' || record[0] == '\t')) {
            if (previous)
                ldns_rdf_deep_free(previous);
            previous = ldns_dname_new_frm_str(fastOwner.c_str());
        }
        previousFromFast = false;
        ldns_rr *rr = nullptr;
        const ldns_status status = ldns_rr_new_frm_str(&rr, withTtlFirst(record).c_str(),
                                                       defaultTtl, current.get(), &previous);
        if (status != LDNS_STATUS_OK) {
            unread(at, QString::fromUtf8(ldns_get_errorstr_by_id(status)));
            return;
        }
        ++reading.records;
        const ldns_rr_type type = ldns_rr_get_type(rr);
        const ldns_rdf *owner = ldns_rr_owner(rr);
        if (type == LDNS_RR_TYPE_SOA && ldns_dname_compare(owner, apex.get()) == 0)
            reading.hasSoa = true;
        if (type == LDNS_RR_TYPE_NS && ldns_dname_is_subdomain(owner, apex.get()))
            delegated(nameText(owner));
        ldns_rr_free(rr);
    };
    std::string owner;
    const auto line = [&](std::string_view text) {
        ++lineNumber;
        if (fastPath && !records.pending()) {
            const FastLine::Outcome outcome = fast.read(text, &owner);
            if (outcome != FastLine::Outcome::NotPlain) {
                ++reading.records;
                ++reading.fastRecords;
                if (outcome == FastLine::Outcome::Delegation)
                    delegated(owner);
                const std::size_t end = text.find_first_of(" \t");
                fastOwner.assign(text.data(), end);
                previousFromFast = true;
                return;
            }
        }
        if (records.add(text, lineNumber))
            general(records.record(), records.startLine());
        else if (records.pending() && records.record().size() > ZoneReader::kLongestRecord) {
            unread(records.startLine(), QStringLiteral("a record longer than a mebibyte"));
            records = LogicalRecords();
        }
    };
    std::string carry;
    bool tooLong = false;
    std::string_view piece;
    while (reading.refusal.isEmpty() && input.next(&piece)) {
        std::size_t at = 0;
        while (reading.refusal.isEmpty()) {
            const void *found = std::memchr(piece.data() + at, '\n', piece.size() - at);
            if (!found) {
                if (!tooLong && carry.size() + piece.size() - at > ZoneReader::kLongestRecord)
                    tooLong = true;
                if (!tooLong)
                    carry.append(piece.data() + at, piece.size() - at);
                break;
            }
            const std::size_t end =
                static_cast<std::size_t>(static_cast<const char *>(found) - piece.data());
            if (tooLong) {
                ++lineNumber;
                unread(lineNumber, QStringLiteral("a line longer than a mebibyte"));
                tooLong = false;
                carry.clear();
            } else if (!carry.empty()) {
                carry.append(piece.data() + at, end - at);
                line(carry);
                carry.clear();
            } else {
                line(piece.substr(at, end - at));
            }
            at = end + 1;
        }
    }
    if (reading.refusal.isEmpty() && input.failure().isEmpty()) {
        if (tooLong)
            unread(lineNumber + 1, QStringLiteral("a line longer than a mebibyte"));
        else if (!carry.empty())
            line(carry);
        if (records.unbalanced())
            unread(records.startLine(),
                   QStringLiteral("a parenthesis or a quote that does not close"));
    }
    if (previous)
        ldns_rdf_deep_free(previous);
    // A read that failed (a compressed stream cut short or corrupt) keeps
    // nothing: a day never quietly misses names.
    if (reading.refusal.isEmpty() && !input.failure().isEmpty())
        reading.refusal = QStringLiteral("%1 is cut short or corrupt (%2): nothing of it is kept")
                              .arg(shownName, visibleText(input.failure()));
    if (reading.refusal.isEmpty() && !reading.hasSoa)
        reading.refusal = QStringLiteral("the zone has no SOA record for %1: it is not whole")
                              .arg(visibleText(reading.origin));
    return reading;
}
} // namespace

ZoneReading ZoneReader::read(ZoneInput &input, const QString &origin, const Sink &sink,
                             bool fastPath)
{
    return readZone(input, origin, sink, fastPath, QStringLiteral("the zone"));
}

ZoneReading ZoneReader::readText(const std::string &text, const QString &origin, bool fastPath)
{
    std::unique_ptr<ZoneInput> input = ZoneInput::ofBytes(text);
    return read(*input, origin, {}, fastPath);
}

ZoneReading ZoneReader::readFile(const QString &path, const QString &origin, const Sink &sink)
{
    QString error;
    std::unique_ptr<ZoneInput> input = ZoneInput::open(path, &error);
    if (!input) {
        ZoneReading reading;
        reading.refusal = error;
        return reading;
    }
    return readZone(*input, origin, sink, true, visibleText(path));
}

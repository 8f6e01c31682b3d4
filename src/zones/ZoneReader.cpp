#include "ZoneReader.h"

#include "LdnsNames.h"
#include "ZoneInput.h"
#include "text/VisibleText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include <arpa/inet.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using LdnsNames::Rdf;
const auto nameText = LdnsNames::textOf;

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
            } else if (c != '\r' || i + 1 < line.size()) {
                // Only the CR of a CRLF line end is dropped: one inside a
                // record is the record's, for the library to refuse.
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
    return static_cast<std::uint32_t>(ldns_get_rr_class_by_name(token.c_str())) != 0 &&
           token.find_first_of("0123456789") != 0;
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
// What each byte can be in the registries' form; one table lookup a byte
// is what makes the fast path fast.
enum ByteClass : std::uint8_t {
    Blank = 1,   // space, tab
    Special = 2, // what only the library reads: ( ) " ; and backslash
    Plain = 4,   // a letter, digit, hyphen or underscore: a name's byte
    Dot = 8,
    Digit = 16,
    Upper = 32,
    LineEnd = 64, // LF, and CR (only before an LF)
    Other = 128,  // every other byte: no name of the fast path's holds one
};

struct ByteClasses {
    std::uint8_t of[256] = {};
    constexpr ByteClasses()
    {
        for (std::uint8_t &each : of)
            each = Other;
        of[static_cast<unsigned char>(' ')] = Blank;
        of[static_cast<unsigned char>('\t')] = Blank;
        for (const char c : {'(', ')', '"', ';', '\\'})
            of[static_cast<unsigned char>(c)] = Special;
        of[static_cast<unsigned char>('\n')] = LineEnd;
        of[static_cast<unsigned char>('\r')] = LineEnd;
        for (int c = 'a'; c <= 'z'; ++c)
            of[c] = Plain;
        for (int c = 'A'; c <= 'Z'; ++c)
            of[c] = Plain | Upper;
        for (int c = '0'; c <= '9'; ++c)
            of[c] = Plain | Digit;
        of[static_cast<unsigned char>('-')] = Plain;
        of[static_cast<unsigned char>('_')] = Plain;
        of[static_cast<unsigned char>('.')] = Dot;
    }
};
constexpr ByteClasses kByteClasses;

// A token and what its bytes are: every class any byte has (any), and the
// classes all bytes share (all).
struct Token {
    std::string_view text;
    std::uint8_t any = 0;
    std::uint8_t all = 0;
    bool labelsFit = false; // no label empty or longer than 63 before a dot
};

// Whether token is an absolute name of plain labels (letters, digits,
// hyphens, underscores; each 1 to 63 long; 255 octets at most), as ldns
// reads it with nothing to escape.
bool isPlainAbsoluteName(const Token &token)
{
    const std::string_view text = token.text;
    return !(token.any & ~(Plain | Digit | Dot | Upper)) && token.labelsFit && text.size() >= 2 &&
           text.size() <= 254 && text.back() == '.';
}

// A number of digits only, at most most.
bool isNumberUpTo(const Token &token, unsigned most)
{
    if (!(token.all & Digit) || token.text.size() > 5)
        return false;
    unsigned value = 0;
    for (const char c : token.text)
        value = value * 10 + static_cast<unsigned>(c - '0');
    return value <= most;
}

bool isHexDigits(std::string_view text)
{
    if (text.empty() || text.size() % 2)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')))
            return false;
    return true;
}

bool isAddress(const Token &token, int family)
{
    if (token.text.size() > 45)
        return false;
    char text[46];
    std::memcpy(text, token.text.data(), token.text.size());
    text[token.text.size()] = '\0';
    unsigned char address[16];
    return inet_pton(family, text, address) == 1;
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

    // Other: a record of the form that delegates nothing (NS at the apex,
    // DS, glue); Foreign: an NS record whose owner is outside the zone.
    enum class Outcome { NotPlain, Delegation, Other, Foreign };
    // Reads the line from p: lineEnd is set to its '\n' (its "\r\n"'s
    // CR), or to end when the text ends first. The line is one of the
    // form only when the outcome is not NotPlain. owner: for a delegation,
    // the owner, lower-case, without its final dot: a view of the line, or
    // of lowered when it needed lowering.
    Outcome scan(const char *from, const char *end, std::string_view *owner, std::string *lowered,
                 const char **lineEnd)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(from);
        const auto *const last = reinterpret_cast<const unsigned char *>(end);
        const auto notPlain = [&]() {
            const void *found = std::memchr(p, '\n', static_cast<std::size_t>(last - p));
            *lineEnd = found ? static_cast<const char *>(found) : end;
            return Outcome::NotPlain;
        };
        *lineEnd = end;
        if (p == last || (kByteClasses.of[*p] & (Blank | LineEnd)) || *p == '$')
            return notPlain();
        constexpr int kMostTokens = 8; // a DS record's
        Token tokens[kMostTokens];
        int count = 0;
        while (p < last) {
            std::uint8_t cls = kByteClasses.of[*p];
            if (cls & Blank) {
                ++p;
                continue;
            }
            if (cls & LineEnd) {
                if (*p == '\r' && (p + 1 == last || p[1] != '\n'))
                    return notPlain(); // a CR inside a line: the library's
                break;
            }
            if (count == kMostTokens)
                return notPlain();
            const unsigned char *begin = p;
            const unsigned char *label = p;
            std::uint8_t any = 0;
            std::uint8_t all = 0xff;
            bool labelsFit = true;
            for (; p < last; ++p) {
                cls = kByteClasses.of[*p];
                if (cls & (Blank | LineEnd))
                    break;
                if (cls & Dot) {
                    labelsFit = labelsFit && p > label && p - label <= 63;
                    label = p + 1;
                }
                any |= cls;
                all &= cls;
            }
            if (any & Special)
                return notPlain();
            tokens[count++] = {std::string_view(reinterpret_cast<const char *>(begin),
                                                static_cast<std::size_t>(p - begin)),
                               any, all, labelsFit};
        }
        if (p < last && *p == '\r')
            ++p;
        *lineEnd = reinterpret_cast<const char *>(p);
        if (p == last)
            return Outcome::NotPlain; // not whole yet: read again with the rest
        if (count < 3 || !isPlainAbsoluteName(tokens[0]))
            return Outcome::NotPlain;
        int next = 1;
        bool ttl = false;
        bool klass = false;
        while (next < count - 1) {
            const Token &token = tokens[next];
            if (!ttl && token.text.size() <= 9 && (token.all & Digit)) {
                ttl = true;
            } else if (!klass && equalsLowered(token.text, "in")) {
                klass = true;
            } else {
                break;
            }
            ++next;
        }
        const Token &type = tokens[next];
        const Token *rdata = tokens + next + 1;
        const int rdataCount = count - next - 1;
        if (rdataCount < 1)
            return Outcome::NotPlain;
        // The records beside a delegation, read as the library reads them.
        if (equalsLowered(type.text, "ds"))
            return rdataCount == 4 && isNumberUpTo(rdata[0], 65535) &&
                           isNumberUpTo(rdata[1], 255) && isNumberUpTo(rdata[2], 255) &&
                           isHexDigits(rdata[3].text)
                       ? Outcome::Other
                       : Outcome::NotPlain;
        if (equalsLowered(type.text, "a"))
            return rdataCount == 1 && isAddress(rdata[0], AF_INET) ? Outcome::Other
                                                                   : Outcome::NotPlain;
        if (equalsLowered(type.text, "aaaa"))
            return rdataCount == 1 && isAddress(rdata[0], AF_INET6) ? Outcome::Other
                                                                    : Outcome::NotPlain;
        if (!equalsLowered(type.text, "ns") || rdataCount != 1 || !isPlainAbsoluteName(rdata[0]))
            return Outcome::NotPlain;
        *owner = tokens[0].text.substr(0, tokens[0].text.size() - 1);
        if (tokens[0].any & Upper) {
            lowered->assign(owner->data(), owner->size());
            for (char &c : *lowered)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c + 0x20);
            *owner = *lowered;
        }
        const std::size_t suffix = m_apexSuffix.size() - 1; // "." + the origin
        if (owner->size() == suffix - 1 &&
            std::memcmp(owner->data(), m_apexSuffix.data() + 1, suffix - 1) == 0)
            return Outcome::Other; // the apex's own NS
        if (owner->size() <= suffix ||
            std::memcmp(owner->data() + owner->size() - suffix, m_apexSuffix.data(), suffix) != 0)
            return Outcome::Foreign;
        return Outcome::Delegation;
    }

private:
    std::string m_apexSuffix; // "." + the origin + "."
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
    // The owner of the last line the fast path read, as a view of its piece
    // until the piece is let go (then copied to fastOwner).
    std::string fastOwner;
    std::string_view fastOwnerView;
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
            // Directives are read without regard to case, as BIND reads them.
            std::string directive = words[0];
            for (char &c : directive)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (directive == "$INCLUDE") {
                reading.refusal = QStringLiteral("line %1: $INCLUDE names another file, which a "
                                                 "zone import does not follow")
                                      .arg(at);
                return;
            }
            if (directive == "$ORIGIN" && words.size() >= 2) {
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
            if (directive == "$TTL" && words.size() >= 2 && isTtl(words[1])) {
                const char *end = nullptr; // the library writes where the period ends
                defaultTtl = ldns_str2period(words[1].c_str(), &end);
                return;
            }
            unread(at, QStringLiteral("a directive this reader does not know"));
            return;
        }
        // The library's last owner is the fast path's last one, as if the
        // library had read that line itself: a record it then refuses
        // leaves the owner as it was, for the blank-owner lines after it.
        if (previousFromFast) {
            if (previous)
                ldns_rdf_deep_free(previous);
            previous = ldns_dname_new_frm_str(std::string(fastOwnerView).c_str());
        }
        previousFromFast = false;
        ldns_rr *rr = nullptr;
        const ldns_status status = ldns_rr_new_frm_str(&rr, withTtlFirst(record).c_str(),
                                                       defaultTtl, current.get(), &previous);
        if (status != LDNS_STATUS_OK) {
            unread(at, QString::fromUtf8(ldns_get_errorstr_by_id(status)));
            return;
        }
        // The library reads TYPEnnn and CLASSnnn with no bound, so its enums
        // may hold numbers no record can carry: taken as numbers, never
        // kept in the enum, and such a record is no record.
        const auto type = static_cast<std::uint32_t>(ldns_rr_get_type(rr));
        const auto recordClass = static_cast<std::uint32_t>(ldns_rr_get_class(rr));
        if (type > 0xFFFF || recordClass > 0xFFFF) {
            ldns_rr_free(rr);
            unread(at, QStringLiteral("a type or class beyond 65535"));
            return;
        }
        ++reading.records;
        const ldns_rdf *owner = ldns_rr_owner(rr);
        if (type == LDNS_RR_TYPE_SOA && ldns_dname_compare(owner, apex.get()) == 0 &&
            !reading.hasSoa) {
            reading.hasSoa = true;
            reading.serial = LdnsNames::serialOf(rr);
        }
        if (type == LDNS_RR_TYPE_NS) {
            if (LdnsNames::isDelegatedBelow(owner, apex.get()))
                delegated(nameText(owner));
            else if (!LdnsNames::isApex(owner, apex.get()))
                ++reading.foreignDelegations;
        }
        ldns_rr_free(rr);
    };
    std::string_view owner;
    std::string lowered;
    // A line the fast path read (outcome not NotPlain).
    const auto fastRead = [&](FastLine::Outcome outcome, std::string_view text) {
        ++reading.records;
        ++reading.fastRecords;
        if (outcome == FastLine::Outcome::Delegation)
            delegated(owner);
        else if (outcome == FastLine::Outcome::Foreign)
            ++reading.foreignDelegations;
        std::size_t ownerEnd = 0;
        while (text[ownerEnd] != ' ' && text[ownerEnd] != '\t')
            ++ownerEnd;
        fastOwnerView = text.substr(0, ownerEnd);
        previousFromFast = true;
    };
    const auto keepFastOwner = [&]() {
        if (previousFromFast && fastOwnerView.data() != fastOwner.data()) {
            fastOwner.assign(fastOwnerView.data(), fastOwnerView.size());
            fastOwnerView = fastOwner;
        }
    };
    const auto slowLine = [&](std::string_view text) {
        if (records.add(text, lineNumber))
            general(records.record(), records.startLine());
        else if (records.pending() && records.record().size() > ZoneReader::kLongestRecord) {
            unread(records.startLine(), QStringLiteral("a record longer than a mebibyte"));
            records = LogicalRecords();
        }
    };
    // A whole line, not yet tried by the fast path.
    const auto line = [&](std::string_view text) {
        ++lineNumber;
        if (fastPath && !records.pending()) {
            const std::string withEnd = std::string(text) + '\n';
            const char *lineEnd = nullptr;
            const FastLine::Outcome outcome = fast.scan(
                withEnd.data(), withEnd.data() + withEnd.size(), &owner, &lowered, &lineEnd);
            if (outcome != FastLine::Outcome::NotPlain) {
                fastRead(outcome, withEnd);
                keepFastOwner();
                return;
            }
        }
        slowLine(text);
    };
    std::string carry;
    bool tooLong = false;
    std::string_view piece;
    while (reading.refusal.isEmpty() && input.next(&piece)) {
        const char *const end = piece.data() + piece.size();
        const char *at = piece.data();
        while (reading.refusal.isEmpty() && at < end) {
            if (carry.empty() && !tooLong && fastPath && !records.pending()) {
                const char *lineEnd = nullptr;
                const FastLine::Outcome outcome = fast.scan(at, end, &owner, &lowered, &lineEnd);
                if (lineEnd == end)
                    break; // the line goes on in the next piece
                ++lineNumber;
                const std::string_view text(at, static_cast<std::size_t>(lineEnd - at));
                if (outcome != FastLine::Outcome::NotPlain)
                    fastRead(outcome, text);
                else
                    slowLine(text); // a CR before the line end is dropped there
                at = lineEnd + 1;
                continue;
            }
            const void *found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
            if (!found)
                break;
            const char *lineEnd = static_cast<const char *>(found);
            if (tooLong) {
                ++lineNumber;
                unread(lineNumber, QStringLiteral("a line longer than a mebibyte"));
                tooLong = false;
                carry.clear();
            } else if (!carry.empty()) {
                carry.append(at, static_cast<std::size_t>(lineEnd - at));
                line(carry);
                carry.clear();
            } else {
                line(std::string_view(at, static_cast<std::size_t>(lineEnd - at)));
            }
            at = lineEnd + 1;
        }
        keepFastOwner(); // the piece is let go
        // What is left is the start of a line the next piece ends.
        if (at < end) {
            if (!tooLong &&
                carry.size() + static_cast<std::size_t>(end - at) > ZoneReader::kLongestRecord)
                tooLong = true;
            if (!tooLong)
                carry.append(at, static_cast<std::size_t>(end - at));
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

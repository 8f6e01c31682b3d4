#pragma once

// Zone flow: a registry's zone file (DNS master-file text, RFC 1035 §5)
// comes in pieces from ZoneInput (plain or gzip); ZoneReader cuts it into
// lines and keeps the owner names of the NS records below the zone's
// origin: the names the TLD delegated that day. A line in the registries'
// own form (one record, absolute names, no quotes, escapes or parentheses)
// is read by a fast path here; every other record goes to ldns, the
// reference the fast path is tested against. Lines that do not read are
// counted and the first few named; a zone without its SOA, or whose input
// fails, is refused whole. The names go to a sink (ZoneSetBuilder) as they
// come, so no zone is held in memory.

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class ZoneInput;

struct ZoneReading {
    QString origin;                 // lower-case, without the final dot
    std::vector<std::string> names; // without a sink: delegated, lower-case, no final dot
    qint64 delegations = 0;         // NS records below the origin
    qint64 records = 0;
    qint64 fastRecords = 0;  // of those, read by the fast path
    qint64 unread = 0;       // lines that do not read as a record
    QStringList firstUnread; // "line N: why", made visible, the first few
    bool hasSoa = false;
    quint32 serial = 0;            // the apex SOA's, with hasSoa
    qint64 foreignDelegations = 0; // NS records outside the origin: another zone's data
    QString refusal;               // why the zone is refused whole; empty when it is not
};

class ZoneReader
{
public:
    // Each delegated name, as read (the same name once per NS record).
    using Sink = std::function<void(std::string_view name)>;

    // Reads the zone from input; origin: the zone's name (the TLD) for
    // relative names until a $ORIGIN says otherwise. Without a sink the
    // names are kept in the reading. fastPath false sends every record to
    // ldns (for tests that hold the two against each other).
    static ZoneReading read(ZoneInput &input, const QString &origin, const Sink &sink = {},
                            bool fastPath = true);
    // The same of text in memory.
    static ZoneReading readText(const std::string &text, const QString &origin,
                                bool fastPath = true);
    // The zone in the file at path ("-": standard input), gzip-compressed
    // or not (told by its first bytes). A stream that ends early or fails
    // its check is refused whole, naming why.
    static ZoneReading readFile(const QString &path, const QString &origin, const Sink &sink = {});

    static constexpr int kUnreadNamed = 5;
    // A record longer than this is not read (no record of a zone comes near).
    static constexpr std::size_t kLongestRecord = 1 << 20;
};

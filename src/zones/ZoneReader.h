#pragma once

// Zone flow: a registry's zone file (DNS master-file text, RFC 1035 §5)
// goes through ZoneReader, which hands every record to ldns and keeps the
// owner names of the NS records below the zone's origin: the names the TLD
// delegated that day. Lines that do not read are counted and the first few
// named; a zone without its SOA is refused whole.

#include <QString>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

struct ZoneReading {
    QString origin;                 // lower-case, without the final dot
    std::vector<std::string> names; // delegated, lower-case, without the final dot, as read
    qint64 records = 0;
    qint64 unread = 0;       // lines that do not read as a record
    QStringList firstUnread; // "line N: why", made visible, the first few
    bool hasSoa = false;
    QString refusal; // why the zone is refused whole; empty when it is not
};

class ZoneReader
{
public:
    // Reads the zone text from file; origin: the zone's name (the TLD) for
    // relative names until a $ORIGIN says otherwise.
    static ZoneReading read(std::FILE *file, const QString &origin);
    // The same of text in memory.
    static ZoneReading readText(const std::string &text, const QString &origin);
    // The zone in the file at path ("-": standard input), gzip-compressed
    // or not (told by its first bytes). A stream that ends early or fails
    // its check is refused whole, naming why.
    static ZoneReading readFile(const QString &path, const QString &origin);

    static constexpr int kUnreadNamed = 5;
};

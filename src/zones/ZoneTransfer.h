#pragma once

// A zone by transfer (AXFR over TCP, RFC 5936), for the TLDs that publish
// theirs so: the request goes out signed with TSIG where the operator gave
// a key, each message of the answer is read within the give-up time, its
// signature verified (RFC 8945, every message, chained), and its records
// read with ldns; the owner names of the NS records below the zone go to
// the sink as the file reader gives them. A transfer that does not open and
// close with the zone's SOA, or whose any message is unsigned or signed
// otherwise, is refused whole.

#include "ZoneReader.h"

#include <QString>

#include <optional>

struct TransferSource {
    QString host; // an address, or a name looked up first
    quint16 port = 53;
    QString keyName; // TSIG: empty for none
    QString keyAlgorithm = QStringLiteral("hmac-sha256");
    QString keySecret;            // base64
    int timeoutSeconds = 30;      // to connect
    int giveUpAfterSeconds = 600; // the whole transfer
};

namespace ZoneTransfer
{
ZoneReading transfer(const TransferSource &source, const QString &tld,
                     const ZoneReader::Sink &sink);

// The settings' entries: "TLD@HOST[:PORT][/KEYNAME]" and, for the keys,
// "KEYNAME:ALGORITHM:SECRET"; the source of tld, when one is set.
std::optional<TransferSource> sourceOf(const QString &tld, const QString &transfers,
                                       const QString &keys, QString *error);
} // namespace ZoneTransfer

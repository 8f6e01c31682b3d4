#pragma once

// A zone by transfer (AXFR over TCP, RFC 5936), for the TLDs that publish
// theirs so: ldns asks the server (signing the request with TSIG where the
// operator gave a key) and hands over its records one at a time; the owner
// names of the NS records below the zone go to the sink as the file reader
// gives them. A transfer that ends before its closing SOA is refused whole.

#include "ZoneReader.h"

#include <QString>

#include <optional>

struct TransferSource {
    QString host; // an address, or a name looked up first
    quint16 port = 53;
    QString keyName; // TSIG: empty for none
    QString keyAlgorithm = QStringLiteral("hmac-sha256");
    QString keySecret; // base64
    int timeoutSeconds = 30;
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

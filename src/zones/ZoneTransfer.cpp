/*
 * Asks a name server for a whole zone over TCP and hands the delegated names to a sink or, without
 * one, to a list. sourceOf turns the settings' text into a TransferSource; transfer connects to
 * it, sends one request and walks the answer's messages until the apex SOA has been seen twice.
 * The walk carries the SOA count, the opening serial and, with a key, the MAC of the message
 * before, so messages must be taken in order. A failure sets the reading's refusal and returns at
 * once, by which time the sink may already hold names from earlier messages.
 */
#include "ZoneTransfer.h"

#include "DnsTcpMessages.h"
#include "LdnsNames.h"
#include "text/VisibleText.h"

#include <QHostAddress>
#include <QHostInfo>

#include <QDateTime>

#include <ldns/ldns.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace
{
// Frees a packet with all the records in it, so a pointer taken from a packet, such as its TSIG
// record, ends with the packet.
struct PacketFree {
    void operator()(ldns_pkt *packet) const { ldns_pkt_free(packet); }
};
using Packet = std::unique_ptr<ldns_pkt, PacketFree>;
struct BufferFree {
    void operator()(ldns_buffer *buffer) const { ldns_buffer_free(buffer); }
};
// What the library allocates with malloc.
struct Free {
    void operator()(void *made) const { std::free(made); }
};

QString rcodeText(ldns_pkt_rcode code)
{
    // RFC 8945 §5.3.2: NOTAUTH to a signed request is the key refused.
    if (code == LDNS_RCODE_NOTAUTH)
        return QStringLiteral("the server refused the key (NOTAUTH)");
    // The lookup gives null for a code its table does not list; the text then says "an error".
    ldns_lookup_table *named = ldns_lookup_by_id(ldns_rcodes, code);
    return QStringLiteral("the server answered %1")
        .arg(QString::fromLatin1(named ? named->name : "an error"));
}

// The seconds since 1970 a TSIG record says it was signed (48 bits).
qint64 signedAt(const ldns_rr *tsig)
{
    // Field 1 of a TSIG record's data is the time signed; transfer reads field 2, the fudge, and
    // field 3, the MAC.
    const ldns_rdf *time = ldns_rr_rdf(tsig, 1);
    if (!time || ldns_rdf_size(time) != 6)
        return -1;
    // The six bytes come with the highest first: 0, 0, 0, 0, 1, 44 gives 1 * 256 + 44 = 300. The
    // failure value -1 lies so far from the present that transfer's clock check refuses the
    // message.
    qint64 seconds = 0;
    for (std::size_t i = 0; i < 6; ++i)
        seconds = seconds << 8 | ldns_rdf_data(time)[i];
    return seconds;
}
} // namespace

// Prepares the signed request and the socket address before it connects, so a bad name or key
// costs no connection. The one way to a reading without a refusal is to leave the message loop
// with both SOAs seen.
ZoneReading ZoneTransfer::transfer(const TransferSource &source, const QString &tld,
                                   const ZoneReader::Sink &sink)
{
    ZoneReading reading;
    reading.origin = tld;
    // Text that is an address is used as it stands. Anything else is looked up, which blocks, and
    // the first address found is the one tried.
    QHostAddress address(source.host);
    if (address.isNull()) {
        const QHostInfo found = QHostInfo::fromName(source.host);
        if (found.addresses().isEmpty()) {
            reading.refusal = QStringLiteral("%1 cannot be found: %2")
                                  .arg(visibleText(source.host), found.errorString());
            return reading;
        }
        address = found.addresses().first();
    }
    const QString from = QStringLiteral("%1 port %2").arg(address.toString()).arg(source.port);
    // For failures after the connection is made; the earlier ones word their own refusal. It
    // returns a copy of the reading with the counts reached so far.
    const auto refuse = [&](const QString &why) {
        reading.refusal =
            QStringLiteral("the transfer of %1 from %2 is not whole (%3): nothing of it is kept")
                .arg(tld, from, why);
        return reading;
    };
    // The dot makes the name absolute, "se" becoming "se.". A name the library cannot read leaves
    // apex null, and then there is no query either.
    LdnsNames::Rdf apex(ldns_dname_new_frm_str(QByteArray(tld.toLatin1() + '.').constData()));
    // The query takes ownership of the name it is given, so it gets a clone; apex is needed to the
    // end to compare owners with.
    Packet query(apex ? ldns_pkt_query_new(ldns_rdf_clone(apex.get()), LDNS_RR_TYPE_AXFR,
                                           LDNS_RR_CLASS_IN, 0)
                      : nullptr);
    if (!query) {
        reading.refusal = QStringLiteral("the transfer cannot be asked for");
        return reading;
    }
    // Set before signing, because the signature covers the message. Each answer's id is later held
    // against this one.
    ldns_pkt_set_random_id(query.get());
    // Named variables, since the signing here and the verifying of each message both take bare
    // pointers into these bytes.
    const QByteArray keyName = source.keyName.toLatin1();
    const QByteArray keyAlgorithm = source.keyAlgorithm.toLatin1();
    const QByteArray keySecret = source.keySecret.toLatin1();
    const bool signedTransfer = !source.keyName.isEmpty();
    // The 300 is the fudge: the seconds by which the server's clock may lie away from the time
    // signed.
    if (signedTransfer &&
        ldns_pkt_tsig_sign(query.get(), keyName.constData(), keySecret.constData(), 300,
                           keyAlgorithm.constData(), nullptr) != LDNS_STATUS_OK) {
        reading.refusal = QStringLiteral("the request cannot be signed with %1 (%2)")
                              .arg(visibleText(source.keyName), visibleText(source.keyAlgorithm));
        return reading;
    }
    // Written after signing so that the TSIG record is among the bytes. The buffer's position is
    // then the number of bytes written, which is the length given to send.
    std::unique_ptr<ldns_buffer, BufferFree> wire(ldns_buffer_new(LDNS_MAX_PACKETLEN));
    if (!wire || ldns_pkt2buffer_wire(wire.get(), query.get()) != LDNS_STATUS_OK) {
        reading.refusal = QStringLiteral("the transfer cannot be asked for");
        return reading;
    }
    // The address as the library's resolver would give it (an A or AAAA
    // record's data), then as a socket address.
    const bool six = address.protocol() == QAbstractSocket::IPv6Protocol;
    LdnsNames::Rdf server(ldns_rdf_new_frm_str(six ? LDNS_RDF_TYPE_AAAA : LDNS_RDF_TYPE_A,
                                               address.toString().toLatin1().constData()));
    std::size_t toLength = 0;
    const std::unique_ptr<sockaddr_storage, Free> to(
        server ? ldns_rdf2native_sockaddr_storage(server.get(), source.port, &toLength) : nullptr);
    if (!to) {
        reading.refusal = QStringLiteral("the transfer cannot be asked for");
        return reading;
    }
    // The shorter limit holds: 30 and 600 seconds give the connection 30, while a give-up time of
    // 10 would give it 10. The deadline for the messages is counted from after this call.
    const int descriptor =
        ldns_tcp_connect2(to.get(), static_cast<socklen_t>(toLength),
                          timeval{std::min(source.timeoutSeconds, source.giveUpAfterSeconds), 0});
    if (descriptor < 0) {
        reading.refusal =
            QStringLiteral("the transfer from %1 did not start: no connection").arg(from);
        return reading;
    }
    // The whole transfer, however the server sends it, within the give-up
    // time.
    DnsTcpMessages messages(descriptor, std::chrono::steady_clock::now() +
                                            std::chrono::seconds(source.giveUpAfterSeconds));
    if (!messages.send(ldns_buffer_begin(wire.get()), ldns_buffer_position(wire.get())))
        return refuse(messages.failure());
    // RFC 8945 §5.3.1: each message is signed, the first over the request's
    // MAC and all its variables, each later one over the MAC before it and
    // the timers only.
    LdnsNames::Rdf mac(signedTransfer ? ldns_rdf_clone(ldns_rr_rdf(ldns_pkt_tsig(query.get()), 3))
                                      : nullptr);
    // The raw bytes are kept beside the parsed packet because the signature is verified over them.
    std::vector<uint8_t> message;
    int soas = 0;
    quint32 openingSerial = 0;
    // Counted from 1 for the error texts and because the first message is verified differently.
    // The closing SOA ends the loop, not the end of the stream; a message without answers just
    // leads to the next.
    for (int number = 1; soas < 2; ++number) {
        if (!messages.next(&message))
            return refuse(soas == 0 && number == 1 ? messages.failure()
                                                   : QStringLiteral("it ended before its closing "
                                                                    "SOA: ") +
                                                         messages.failure());
        ldns_pkt *parsed = nullptr;
        if (ldns_wire2pkt(&parsed, message.data(), message.size()) != LDNS_STATUS_OK)
            return refuse(QStringLiteral("message %1 is no DNS message").arg(number));
        Packet packet(parsed);
        if (ldns_pkt_id(packet.get()) != ldns_pkt_id(query.get()) || !ldns_pkt_qr(packet.get()))
            return refuse(QStringLiteral("message %1 answers another question").arg(number));
        // Looked at before the signature, so that an unsigned error is reported as the server's
        // error and not as a missing signature.
        if (ldns_pkt_get_rcode(packet.get()) != LDNS_RCODE_NOERROR)
            return refuse(rcodeText(ldns_pkt_get_rcode(packet.get())));
        if (signedTransfer) {
            const ldns_rr *tsig = ldns_pkt_tsig(packet.get());
            if (!tsig)
                return refuse(QStringLiteral("message %1 is not signed with %2")
                                  .arg(number)
                                  .arg(visibleText(source.keyName)));
            if (!ldns_pkt_tsig_verify_next(packet.get(), message.data(), message.size(),
                                           keyName.constData(), keySecret.constData(), mac.get(),
                                           number > 1 ? 1 : 0))
                return refuse(QStringLiteral("the signature of message %1 is not %2's")
                                  .arg(number)
                                  .arg(visibleText(source.keyName)));
            // Read after the signature held, since the MAC covers both the time and the fudge.
            // Signed at 1000 with a fudge of 300, a message passes from 700 to 1300, both
            // included.
            const ldns_rdf *fudge = ldns_rr_rdf(tsig, 2);
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            const qint64 window = fudge ? ldns_rdf2native_int16(fudge) : 0;
            if (std::llabs(now - signedAt(tsig)) > window)
                return refuse(QStringLiteral("message %1 was signed at another time than now "
                                             "(the clocks differ by more than %2 s)")
                                  .arg(number)
                                  .arg(window));
            // Cloned because the packet is freed at the end of this round, while the next message
            // is verified against this MAC.
            mac.reset(ldns_rdf_clone(ldns_rr_rdf(tsig, 3)));
        }
        const ldns_rr_list *answers = ldns_pkt_answer(packet.get());
        // Records behind the closing SOA in the same message are neither counted nor read.
        for (std::size_t i = 0; answers && i < ldns_rr_list_rr_count(answers) && soas < 2; ++i) {
            const ldns_rr *record = ldns_rr_list_rr(answers, i);
            ++reading.records;
            const ldns_rr_type type = ldns_rr_get_type(record);
            const ldns_rdf *owner = ldns_rr_owner(record);
            const bool apexSoa = type == LDNS_RR_TYPE_SOA && LdnsNames::isApex(owner, apex.get());
            // RFC 5936 §2.2: the zone's SOA opens the transfer and closes it.
            if (soas == 0 && !apexSoa)
                return refuse(QStringLiteral("it does not begin with the SOA of %1: it is "
                                             "another zone's")
                                  .arg(tld));
            if (apexSoa) {
                ++soas;
                if (soas == 1) {
                    reading.hasSoa = true;
                    reading.serial = openingSerial = LdnsNames::serialOf(record);
                } else if (LdnsNames::serialOf(record) != openingSerial) {
                    return refuse(QStringLiteral("its closing SOA's serial is not its opening "
                                                 "one's: an incremental answer, not a zone"));
                }
                continue;
            }
            // Goes by records, not names: a name with three NS records reaches the sink three
            // times and adds three to the delegations. The apex's own NS records are passed over.
            if (type == LDNS_RR_TYPE_NS) {
                if (LdnsNames::isDelegatedBelow(owner, apex.get())) {
                    ++reading.delegations;
                    const std::string name = LdnsNames::textOf(owner);
                    if (sink)
                        sink(name);
                    else
                        reading.names.push_back(name);
                } else if (!LdnsNames::isApex(owner, apex.get())) {
                    ++reading.foreignDelegations;
                }
            }
        }
    }
    return reading;
}

// Takes the first entry for tld; entries after it are not looked at, but a malformed one before it
// is an error. An empty result with error untouched means that no transfer is set for tld. error
// must not be null.
std::optional<TransferSource> ZoneTransfer::sourceOf(const QString &tld, const QString &transfers,
                                                     const QString &keys, QString *error)
{
    for (const QString &entry : transfers.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = entry.trimmed();
        const qsizetype at = trimmed.indexOf(QLatin1Char('@'));
        // Covers an entry without an @ (-1) and one with nothing before it (0).
        if (at <= 0) {
            *error = QStringLiteral("a zone transfer is TLD@HOST[:PORT][/KEY], not \"%1\"")
                         .arg(visibleText(trimmed.left(80)));
            return std::nullopt;
        }
        // Only the entry's side is lower-cased, so tld must come in lower case.
        if (trimmed.left(at).toLower() != tld)
            continue;
        TransferSource source;
        QString where = trimmed.mid(at + 1);
        // The key is cut off before the port is looked for: "se@host:5353/k1" gives the key k1,
        // then port 5353, then the host.
        const qsizetype slash = where.indexOf(QLatin1Char('/'));
        if (slash >= 0) {
            source.keyName = where.mid(slash + 1);
            where = where.left(slash);
        }
        const qsizetype colon = where.lastIndexOf(QLatin1Char(':'));
        if (colon > 0 && !where.startsWith(QLatin1Char('['))) {
            bool number = false;
            const int port = where.mid(colon + 1).toInt(&number);
            if (!number || port < 1 || port > 65535) {
                *error = QStringLiteral("the port of \"%1\" is no port").arg(visibleText(trimmed));
                return std::nullopt;
            }
            source.port = static_cast<quint16>(port);
            where = where.left(colon);
        }
        source.host = where;
        if (!source.keyName.isEmpty()) {
            bool found = false;
            // A key entry that has not exactly three parts is passed over. The loop goes on after
            // a match, so the last of several keys with one name holds.
            for (const QString &key : keys.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QStringList parts = key.trimmed().split(QLatin1Char(':'));
                if (parts.size() == 3 && parts[0] == source.keyName) {
                    source.keyAlgorithm = parts[1];
                    source.keySecret = parts[2];
                    found = true;
                }
            }
            if (!found) {
                *error = QStringLiteral("the key %1 of the transfer of %2 is not among "
                                        "Zones/TsigKeys (NAME:ALGORITHM:SECRET)")
                             .arg(visibleText(source.keyName), tld);
                return std::nullopt;
            }
        }
        return source;
    }
    return std::nullopt;
}

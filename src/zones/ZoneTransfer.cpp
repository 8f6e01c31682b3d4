#include "ZoneTransfer.h"

#include "LdnsNames.h"
#include "text/VisibleText.h"

#include <QHostAddress>
#include <QHostInfo>

#include <ldns/ldns.h>

#include <memory>
#include <optional>

namespace
{
struct ResolverFree {
    void operator()(ldns_resolver *resolver) const { ldns_resolver_deep_free(resolver); }
};
} // namespace

ZoneReading ZoneTransfer::transfer(const TransferSource &source, const QString &tld,
                                   const ZoneReader::Sink &sink)
{
    ZoneReading reading;
    reading.origin = tld;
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
    const bool six = address.protocol() == QAbstractSocket::IPv6Protocol;
    LdnsNames::Rdf server(ldns_rdf_new_frm_str(six ? LDNS_RDF_TYPE_AAAA : LDNS_RDF_TYPE_A,
                                               address.toString().toLatin1().constData()));
    LdnsNames::Rdf apex(ldns_dname_new_frm_str(QByteArray(tld.toLatin1() + '.').constData()));
    std::unique_ptr<ldns_resolver, ResolverFree> resolver(ldns_resolver_new());
    if (!server || !apex || !resolver) {
        reading.refusal = QStringLiteral("the transfer cannot be asked for");
        return reading;
    }
    ldns_resolver_push_nameserver(resolver.get(), server.get());
    ldns_resolver_set_port(resolver.get(), source.port);
    ldns_resolver_set_timeout(resolver.get(), timeval{source.timeoutSeconds, 0});
    const QByteArray keyName = source.keyName.toLatin1();
    const QByteArray keyAlgorithm = source.keyAlgorithm.toLatin1();
    const QByteArray keySecret = source.keySecret.toLatin1();
    if (!source.keyName.isEmpty()) {
        ldns_resolver_set_tsig_keyname(resolver.get(), keyName.constData());
        ldns_resolver_set_tsig_algorithm(resolver.get(), keyAlgorithm.constData());
        ldns_resolver_set_tsig_keydata(resolver.get(), keySecret.constData());
    }
    const QString from = QStringLiteral("%1 port %2").arg(address.toString()).arg(source.port);
    const ldns_status started = ldns_axfr_start(resolver.get(), apex.get(), LDNS_RR_CLASS_IN);
    if (started != LDNS_STATUS_OK) {
        reading.refusal = QStringLiteral("the transfer from %1 did not start: %2")
                              .arg(from, QString::fromUtf8(ldns_get_errorstr_by_id(started)));
        return reading;
    }
    while (ldns_rr *record = ldns_axfr_next(resolver.get())) {
        ++reading.records;
        const ldns_rr_type type = ldns_rr_get_type(record);
        const ldns_rdf *owner = ldns_rr_owner(record);
        if (type == LDNS_RR_TYPE_SOA && ldns_dname_compare(owner, apex.get()) == 0)
            reading.hasSoa = true;
        if (type == LDNS_RR_TYPE_NS && LdnsNames::isDelegatedBelow(owner, apex.get())) {
            ++reading.delegations;
            const std::string name = LdnsNames::textOf(owner);
            if (sink)
                sink(name);
            else
                reading.names.push_back(name);
        }
        ldns_rr_free(record);
        if (ldns_axfr_complete(resolver.get()))
            break;
    }
    if (!ldns_axfr_complete(resolver.get())) {
        const ldns_pkt *last = ldns_axfr_last_pkt(resolver.get());
        const ldns_pkt_rcode code = last ? ldns_pkt_get_rcode(last) : LDNS_RCODE_NOERROR;
        QString why = QStringLiteral("it ended before its closing SOA");
        if (code != LDNS_RCODE_NOERROR) {
            ldns_lookup_table *named = ldns_lookup_by_id(ldns_rcodes, code);
            why = QStringLiteral("the server answered %1")
                      .arg(QString::fromLatin1(named ? named->name : "an error"));
        }
        reading.refusal =
            QStringLiteral("the transfer of %1 from %2 is not whole (%3): nothing of it is kept")
                .arg(tld, from, why);
        ldns_axfr_abort(resolver.get());
    }
    return reading;
}

std::optional<TransferSource> ZoneTransfer::sourceOf(const QString &tld, const QString &transfers,
                                                     const QString &keys, QString *error)
{
    for (const QString &entry : transfers.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = entry.trimmed();
        const qsizetype at = trimmed.indexOf(QLatin1Char('@'));
        if (at <= 0) {
            *error = QStringLiteral("a zone transfer is TLD@HOST[:PORT][/KEY], not \"%1\"")
                         .arg(visibleText(trimmed.left(80)));
            return std::nullopt;
        }
        if (trimmed.left(at).toLower() != tld)
            continue;
        TransferSource source;
        QString where = trimmed.mid(at + 1);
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

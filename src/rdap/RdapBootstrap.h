#pragma once

// RDAP flow: the bootstrap file (RFC 9224) says which RDAP server serves a
// TLD; the client asks that server for a name (RdapClient), the answer is
// read into an RdapAnswer (RdapRecord), kept in the status store, and turned
// into the name's fate (Fate) in words. Nothing here is guessed: a TLD
// without an entry has no RDAP service, never an available name.

#include <QByteArray>
#include <QHash>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>

#include <optional>

class RdapBootstrap
{
public:
    // Reads the IANA DNS bootstrap file; nothing, with the reason, when it is
    // no such file.
    static std::optional<RdapBootstrap> read(const QByteArray &json, QString *error);

    // The base address of the server for name (an A-label name), HTTPS
    // first, ending in '/'; empty when no entry serves any of its suffixes.
    // The longest suffix that has an entry wins (co.uk before uk).
    QString serverFor(const QString &name) const;

    QString publication() const { return m_publication; }
    qsizetype entries() const { return m_bases.size(); }

private:
    // Suffix (lower-case labels, no leading dot) -> base address.
    QHash<QString, QString> m_bases;
    QString m_publication;
};

// The bootstrap file where the settings say (Rdap/Bootstrap): a local file is
// read as it is; an address is fetched at most once a day into cacheFolder
// and read from there, the cached copy serving (with a warning) when the
// address cannot be reached. Nothing, with the reason, when there is none.
std::optional<RdapBootstrap> loadRdapBootstrap(const QString &where, const QString &cacheFolder,
                                               const QString &caFile, QString *warning,
                                               QString *error);

// A GET as every RDAP exchange makes it: redirects followed up to 3, the
// whole exchange within timeoutMs, TLS verified against the system's
// certificates and caFile (when named).
QNetworkRequest rdapRequest(const QUrl &address, const QString &caFile, int timeoutMs);

// The IANA's own file, where the settings name none.
inline const QString kIanaRdapBootstrap = QStringLiteral("https://data.iana.org/rdap/dns.json");

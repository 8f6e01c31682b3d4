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
    // Why the service the file names for name is not used (an address that
    // carries a user name or password), or empty.
    QString refusalFor(const QString &name) const;

    QString publication() const { return m_publication; }
    qsizetype entries() const { return m_services.size(); }

private:
    // What the file names for a suffix: the base address, or why none is
    // used.
    struct Service {
        QString base;
        QString refusal;
    };
    // The service of name's longest suffix that has one, or none.
    const Service *longestMatch(const QString &name) const;

    // Suffix (lower-case labels, no leading dot) -> its service.
    QHash<QString, Service> m_services;
    QString m_publication;
};

// The largest bootstrap file read: the IANA's is about 30 kB.
inline constexpr qint64 kRdapBootstrapLimitBytes = 4 * 1024 * 1024;

// The bootstrap file where the settings say (Rdap/Bootstrap): a local file is
// read as it is; an address is fetched at most once a day into cacheFolder
// and read from there, the cached copy serving (with a warning) when the
// address cannot be reached; a cached copy that no longer reads is fetched
// again. A file larger than kRdapBootstrapLimitBytes is refused with its
// size. Nothing, with the reason, when there is none.
// A fetch takes limitMs at most, whole.
std::optional<RdapBootstrap> loadRdapBootstrap(const QString &where, const QString &cacheFolder,
                                               const QString &caFile, QString *warning,
                                               QString *error, qint64 limitMs = 30000);

// A GET as every RDAP exchange makes it: redirects followed up to 3, given
// up when idle for timeoutMs, TLS verified against the system's
// certificates and caFile (when named). The caller bounds the whole
// exchange too.
QNetworkRequest rdapRequest(const QUrl &address, const QString &caFile, qint64 timeoutMs);

// The IANA's own file, where the settings name none.
inline const QString kIanaRdapBootstrap = QStringLiteral("https://data.iana.org/rdap/dns.json");

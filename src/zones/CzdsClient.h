#pragma once

// Zone fetching flow: CzdsClient speaks ICANN's CZDS REST API: the
// account's user name and password buy a bearer token (a day long); the
// token lists the links to the zones the account may download; each link
// is checked to point at CZDS's download host (the token goes nowhere
// else), then downloaded to disk as it comes, and checked whole (its
// length) before ZoneStore imports it. A download whose Last-Modified says
// the day's zone is not yet published is broken off at its head. Every
// exchange keeps RDAP's manners: 429 and 503 wait as Retry-After says (else
// a back-off that doubles), other server errors are asked again twice, an
// idle exchange is cut off, and one that stays slower than a real server
// ever is for the give-up time (a server silent, or sending a byte at a
// time) is given up. A token that expires midway is renewed once.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;

struct CzdsOptions {
    QUrl authAddress;     // https://account-api.icann.org
    QUrl czdsAddress;     // https://czds-api.icann.org
    QUrl downloadAddress; // https://czds-download-api.icann.org: where the links point
    QString user;
    QString password;
    int idleTimeoutMs = 60000;
    int giveUpAfterSeconds = 600;
    QString caFile;
    int stopDescriptor = -1;
};

class CzdsClient
{
public:
    explicit CzdsClient(CzdsOptions options);
    ~CzdsClient();
    CzdsClient(const CzdsClient &) = delete;
    CzdsClient &operator=(const CzdsClient &) = delete;

    // A token for the account; false with the reason (a wrong password is
    // said as such).
    bool authenticate(QString *error);
    // The links to the zones the account may download, each checked to be
    // on CZDS's download host (the others named in refused); nothing with
    // the reason.
    std::optional<QList<QUrl>> links(QString *error, QStringList *refused = nullptr);
    // The TLD a link downloads (".../TLD.zone"), or empty.
    static QString tldOfLink(const QUrl &link);

    enum class Outcome { Downloaded, Refused, Failed, NotYetPublished };
    // Whether a zone last modified then is the day's (an invalid time: the
    // server did not say).
    using Freshness = std::function<bool(const QDateTime &modified)>;
    // Downloads link to path (written whole under another name, renamed at
    // the end). Refused: the server said no (no access, not found) and why.
    // NotYetPublished: fresh said the zone is not the day's; nothing is
    // written. modified: the zone's Last-Modified, where it said.
    Outcome download(const QUrl &link, const QString &path, qint64 *bytes, QString *error,
                     const Freshness &fresh = {}, QDateTime *modified = nullptr);

    // Whether the server was given up or could not be reached.
    bool gaveUp() const { return m_gaveUp; }

private:
    struct Exchange;
    // One request, asked again as the manners say; the body up to limit
    // bytes (or written to sink).
    Exchange exchange(const QUrl &address, const QByteArray *postBody, QIODevice *sink,
                      qint64 limit, const Freshness &fresh = {});
    bool stopped() const;

    CzdsOptions m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QByteArray m_token;
    bool m_gaveUp = false;
};

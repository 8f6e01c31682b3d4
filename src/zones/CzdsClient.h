#pragma once

// Zone fetching flow: CzdsClient speaks ICANN's CZDS REST API: the
// account's user name and password buy a bearer token (a day long); the
// token lists the links to the zones the account may download; each link
// is checked to point at the CZDS server itself (the token goes nowhere
// else), then downloaded to disk as it comes, and checked whole (its
// length) before ZoneStore imports it. Every exchange keeps RDAP's manners:
// 429 and 503 wait as Retry-After says (else a back-off that doubles),
// other server errors are asked again twice, an idle exchange is cut off,
// and a server silent for the give-up time is given up. A token that
// expires midway is renewed once.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QIODevice;
class QNetworkAccessManager;

struct CzdsOptions {
    QUrl authAddress; // https://account-api.icann.org
    QUrl czdsAddress; // https://czds-api.icann.org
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
    // the CZDS server's own; nothing with the reason.
    std::optional<QList<QUrl>> links(QString *error);
    // The TLD a link downloads (".../TLD.zone"), or empty.
    static QString tldOfLink(const QUrl &link);

    enum class Outcome { Downloaded, Refused, Failed };
    // Downloads link to path (written whole under another name, renamed at
    // the end). Refused: the server said no (no access, not found) and why.
    Outcome download(const QUrl &link, const QString &path, qint64 *bytes, QString *error);

    // Whether the server was given up or could not be reached.
    bool gaveUp() const { return m_gaveUp; }

private:
    struct Exchange;
    // One request, asked again as the manners say; the body up to limit
    // bytes (or written to sink).
    Exchange exchange(const QUrl &address, const QByteArray *postBody, QIODevice *sink,
                      qint64 limit);
    bool stopped() const;

    CzdsOptions m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QByteArray m_token;
    bool m_gaveUp = false;
};

#include "CzdsClient.h"

#include "connection/HttpFraming.h"
#include "connection/StopAsked.h"
#include "rdap/RdapBootstrap.h"
#include "text/VisibleText.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

namespace
{
constexpr qint64 kSmallReplyBytes = 1 << 20;
// The links of an account approved for every TLD fill about 100 KB.
constexpr qint64 kLinksReplyBytes = qint64(16) << 20;
constexpr int kLinksNamed = 5; // links passed over named one by one; the rest counted
// No zone comes near this; a server that sends more is not sending a zone.
constexpr qint64 kLargestZoneBytes = qint64(200) << 30;
constexpr int kServerErrorRetries = 2;
constexpr qint64 kLongestWaitSeconds = 3600;
// No server that is answering sends slower than this for the give-up time:
// a download dripping below it is given up, whatever its idle timeout.
constexpr qint64 kSlowestBytesPerSecond = 4096;
} // namespace

struct CzdsClient::Exchange {
    int status = 0;      // the HTTP status; 0 when none came
    QByteArray body;     // without a sink
    qint64 bytes = 0;    // of the body
    qint64 sunk = 0;     // of those, written to the sink
    QString failure;     // why no whole answer came
    bool gaveUp = false; // the server stayed silent for the give-up time
    bool stale = false;  // the zone is not the day's (Last-Modified)
    QDateTime modified;  // Last-Modified
};

CzdsClient::CzdsClient(CzdsOptions options)
    : m_options(std::move(options)), m_network(std::make_unique<QNetworkAccessManager>())
{
}

CzdsClient::~CzdsClient() = default;

bool CzdsClient::stopped() const
{
    return stopAsked(m_options.stopDescriptor);
}

CzdsClient::Exchange CzdsClient::exchange(const QUrl &address, const QByteArray *postBody,
                                          QIODevice *sink, qint64 limit, const Freshness &fresh)
{
    QElapsedTimer sinceTrouble;
    int serverErrors = 0;
    qint64 backOffSeconds = 1;
    for (;;) {
        Exchange result;
        QNetworkRequest request = rdapRequest(address, m_options.caFile, m_options.idleTimeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("Accept", "application/json");
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("tarnwick"));
        if (!m_token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + m_token);
        QNetworkReply *reply = nullptr;
        if (postBody) {
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("application/json"));
            reply = m_network->post(request, *postBody);
        } else {
            reply = m_network->get(request);
        }
        QEventLoop loop;
        bool tooLarge = false;
        bool sinkFailed = false;
        bool tooSlow = false;
        // A zone that is not the day's is known by its head: broken off
        // before a byte of it is read.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&]() {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 200 || !fresh)
                return;
            const QDateTime modified =
                reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
            if (!fresh(modified)) {
                result.stale = true;
                result.modified = modified;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&]() {
            if (result.stale)
                return;
            const QByteArray piece = reply->readAll();
            result.bytes += piece.size();
            if (result.bytes > limit) {
                tooLarge = true;
                reply->abort();
                return;
            }
            // Only a whole 200 goes to the sink; any other answer is read.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (sink && status == 200) {
                result.sunk += piece.size();
                if (sink->write(piece) != piece.size()) {
                    sinkFailed = true;
                    reply->abort();
                }
            } else {
                const qint64 kept = sink ? kSmallReplyBytes : limit;
                if (result.body.size() < kept)
                    result.body += piece.left(kept - result.body.size());
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer stopCheck;
        QElapsedTimer sinceMark;
        sinceMark.start();
        qint64 bytesAtMark = 0;
        QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&]() {
            if (stopped())
                reply->abort();
            // The bytes of each give-up period: a server that drips them
            // is no better than a silent one.
            if (sinceMark.elapsed() >= qint64(m_options.giveUpAfterSeconds) * 1000) {
                if (result.bytes - bytesAtMark <
                    qint64(m_options.giveUpAfterSeconds) * kSlowestBytesPerSecond) {
                    tooSlow = true;
                    reply->abort();
                }
                sinceMark.restart();
                bytesAtMark = result.bytes;
            }
        });
        stopCheck.start(200);
        loop.exec();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray retryAfter = reply->rawHeader("Retry-After");
        if (!result.stale)
            result.modified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
        const QByteArray length = reply->rawHeader("Content-Length");
        const QNetworkReply::NetworkError networkError = reply->error();
        const QString networkText = reply->errorString();
        reply->deleteLater();
        if (stopped()) {
            result.failure = QStringLiteral("stopped");
            return result;
        }
        if (result.stale) {
            result.status = 0;
            return result;
        }
        if (tooSlow) {
            result.status = 0;
            result.gaveUp = true;
            m_gaveUp = true;
            result.failure =
                QStringLiteral("%1 sent %2 bytes in %3 s, slower than any server that is "
                               "answering: given up")
                    .arg(visibleText(address.host()))
                    .arg(result.bytes - bytesAtMark)
                    .arg(m_options.giveUpAfterSeconds);
            return result;
        }
        if (tooLarge) {
            result.failure = QStringLiteral("the answer is larger than %1 bytes").arg(limit);
            return result;
        }
        if (sinkFailed) {
            result.failure = QStringLiteral("the download could not be written to disk");
            return result;
        }
        const bool answered = result.status != 0 && networkError != QNetworkReply::TimeoutError &&
                              networkError != QNetworkReply::OperationCanceledError &&
                              (networkError == QNetworkReply::NoError || result.status >= 400);
        if (!answered)
            result.status = 0; // no whole answer, whatever its head said
        if (answered && result.status == 200 && !length.isEmpty() &&
            length.toLongLong() != result.bytes) {
            result.status = 0;
            result.failure = QStringLiteral("the answer ended after %1 of its %2 bytes")
                                 .arg(result.bytes)
                                 .arg(QString::fromLatin1(length));
        } else if (answered && (!isPassingTrouble(result.status) ||
                                (result.status != 429 && result.status != 503 &&
                                 serverErrors >= kServerErrorRetries))) {
            return result;
        }
        // Asked again: after Retry-After (429, 503), a back-off that doubles
        // (other server errors, a cut answer, no answer), within the give-up
        // time since the trouble began.
        if (!sinceTrouble.isValid())
            sinceTrouble.start();
        if (result.status >= 500 && result.status != 503)
            ++serverErrors;
        if (result.failure.isEmpty())
            result.failure =
                result.status != 0
                    ? QStringLiteral("the server answered %1%2")
                          .arg(result.status)
                          .arg(
                              retryAfter.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" (Retry-After: %1)")
                                        .arg(visibleText(QString::fromLatin1(retryAfter.left(64)))))
                    : visibleText(networkText);
        qint64 waitSeconds = backOffSeconds;
        if (const std::optional<qint64> said =
                retryAfterSeconds(retryAfter, QDateTime::currentDateTimeUtc());
            said && (result.status == 429 || result.status == 503))
            waitSeconds = std::min(*said, kLongestWaitSeconds);
        backOffSeconds = std::min<qint64>(backOffSeconds * 2, 300);
        if (sinceTrouble.elapsed() / 1000 + waitSeconds > m_options.giveUpAfterSeconds) {
            result.gaveUp = true;
            m_gaveUp = true;
            return result;
        }
        // What went to disk cannot be taken back here: the caller starts the
        // file again.
        if (sink && result.sunk > 0)
            return result;
        QEventLoop wait;
        QTimer::singleShot(std::chrono::seconds(waitSeconds), &wait, &QEventLoop::quit);
        wait.exec();
        if (stopped()) {
            result.failure = QStringLiteral("stopped");
            return result;
        }
    }
}

// Clearing the token first keeps an expired one out of the sign-in request, and a failed sign-in
// leaves the client without a token.
bool CzdsClient::authenticate(QString *error)
{
    m_token.clear();
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("username"), m_options.user},
                                  {QStringLiteral("password"), m_options.password}})
            .toJson(QJsonDocument::Compact);
    // Appending to the path lets the configured address carry a prefix of its own.
    QUrl address = m_options.authAddress;
    address.setPath(address.path() + QStringLiteral("/api/authenticate"));
    const Exchange answer = exchange(address, &body, nullptr, kSmallReplyBytes);
    // exchange does not repeat these two, so a wrong password is reported after one request.
    if (answer.status == 401 || answer.status == 403) {
        *error = QStringLiteral("CZDS refused the user name or password (%1)").arg(answer.status);
        return false;
    }
    if (answer.status != 200) {
        *error =
            QStringLiteral("CZDS's sign-in at %1 failed: %2")
                .arg(visibleText(m_options.authAddress.toString()),
                     answer.failure.isEmpty() ? QStringLiteral("it answered %1").arg(answer.status)
                                              : answer.failure);
        return false;
    }
    const QJsonValue token =
        QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("accessToken"));
    const QByteArray text = token.toString().toLatin1();
    // A token is sent in a header: printable, no line break, bounded.
    const bool plain =
        !text.isEmpty() && text.size() <= 8192 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
    if (!plain) {
        *error = QStringLiteral("CZDS's sign-in answered no token");
        return false;
    }
    m_token = text;
    return true;
}

QString CzdsClient::tldOfLink(const QUrl &link)
{
    const QString path = link.path();
    if (!path.endsWith(QStringLiteral(".zone")))
        return QString();
    const QString file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // Drops the five characters of ".zone": "/czds/downloads/COM.zone" gives "com". A bare
    // "/.zone" gives an empty text, which links refuses.
    return file.chopped(5).toLower();
}

std::optional<QList<QUrl>> CzdsClient::links(QString *error, QStringList *refused)
{
    QUrl address = m_options.czdsAddress;
    address.setPath(address.path() + QStringLiteral("/czds/downloads/links"));
    Exchange answer = exchange(address, nullptr, nullptr, kLinksReplyBytes);
    if (answer.status == 401) {
        // The token expired: a new one, once.
        if (!authenticate(error))
            return std::nullopt;
        answer = exchange(address, nullptr, nullptr, kLinksReplyBytes);
    }
    if (answer.status != 200) {
        *error =
            QStringLiteral("CZDS did not list the zones: %1")
                .arg(answer.failure.isEmpty() ? QStringLiteral("it answered %1").arg(answer.status)
                                              : answer.failure);
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    if (!document.isArray()) {
        *error = QStringLiteral("CZDS listed the zones in no form it has (a JSON array)");
        return std::nullopt;
    }
    QList<QUrl> links;
    int passedOver = 0;
    for (const QJsonValue &value : document.array()) {
        const QUrl link(value.toString(), QUrl::StrictMode);
        // The token goes to CZDS's download host only; a link elsewhere,
        // or one that is no link, is named and passed over, and the
        // others are fetched.
        const QUrl &host = m_options.downloadAddress;
        if (!link.isValid() || link.scheme() != host.scheme() ||
            link.host().compare(host.host(), Qt::CaseInsensitive) != 0 ||
            link.port(-1) != host.port(-1) || !link.userInfo().isEmpty() ||
            tldOfLink(link).isEmpty()) {
            if (refused && ++passedOver <= kLinksNamed)
                refused->append(
                    QStringLiteral("CZDS listed a link that is not its own zone's (on %1): %2")
                        .arg(visibleText(host.toString()),
                             visibleText(value.toString().left(200))));
            continue;
        }
        links.append(link);
    }
    if (refused && passedOver > kLinksNamed)
        refused->append(QStringLiteral("CZDS listed %1 more links that are not its own zones'")
                            .arg(passedOver - kLinksNamed));
    return links;
}

CzdsClient::Outcome CzdsClient::download(const QUrl &link, const QString &path, qint64 *bytes,
                                         QString *error, const Freshness &fresh,
                                         QDateTime *modified)
{
    bool renewed = false;
    int cut = 0;
    for (;;) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("%1 cannot be written: %2")
                         .arg(visibleText(path), file.errorString());
            return Outcome::Failed;
        }
        const Exchange answer = exchange(link, nullptr, &file, kLargestZoneBytes, fresh);
        if (modified)
            *modified = answer.modified;
        if (answer.stale) {
            file.cancelWriting();
            *error = QStringLiteral("CZDS has not yet published the day's zone (the one it has "
                                    "was last modified %1)")
                         .arg(answer.modified.toUTC().toString(Qt::ISODate));
            return Outcome::NotYetPublished;
        }
        if (answer.status == 401 && !renewed) {
            file.cancelWriting();
            // The token expired midway: a new one, and the zone again.
            renewed = true;
            if (!authenticate(error))
                return Outcome::Failed;
            continue;
        }
        // A download cut off midway starts again, twice at most.
        if (answer.status == 0 && answer.bytes > 0 && !answer.gaveUp &&
            answer.failure != QStringLiteral("stopped") && cut++ < kServerErrorRetries) {
            file.cancelWriting();
            continue;
        }
        if (answer.status == 200 && answer.failure.isEmpty()) {
            if (!file.commit()) {
                *error = QStringLiteral("%1 cannot be written: %2")
                             .arg(visibleText(path), file.errorString());
                return Outcome::Failed;
            }
            *bytes = answer.bytes;
            return Outcome::Downloaded;
        }
        file.cancelWriting();
        const QString said = QString::fromUtf8(answer.body.left(300)).simplified();
        if (answer.status == 403 || answer.status == 404 || answer.status == 401) {
            *error =
                QStringLiteral("CZDS refused the zone (%1%2)")
                    .arg(answer.status)
                    .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + visibleText(said));
            return Outcome::Refused;
        }
        *error = answer.failure.isEmpty() ? QStringLiteral("CZDS answered %1").arg(answer.status)
                                          : answer.failure;
        return Outcome::Failed;
    }
}

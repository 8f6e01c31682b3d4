/*
 * Signs in to CZDS, lists the zone links of the account and downloads zones to disk. Every request
 * goes through exchange, which blocks in a local event loop and decides whether to ask again, give
 * up or return the answer. authenticate leaves the token in m_token and exchange adds it to later
 * requests, so it has to succeed before links or download can expect access. Both of these sign in
 * again when a 401 comes back. A stop request is polled while a request runs and ends it with the
 * failure "stopped".
 */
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
// Bounds the sign-in and link list answers, and how much of an error answer is kept in memory
// during a download.
constexpr qint64 kSmallReplyBytes = 1 << 20;
// No zone comes near this; a server that sends more is not sending a zone.
constexpr qint64 kLargestZoneBytes = qint64(200) << 30;
// Used twice: for server errors within exchange and for cut downloads within download. Two retries
// make three attempts.
constexpr int kServerErrorRetries = 2;
constexpr qint64 kLongestWaitSeconds = 3600;
} // namespace

// An empty failure means the server gave a final answer, whatever its status; callers then word
// the message from the status.
struct CzdsClient::Exchange {
    int status = 0;      // the HTTP status; 0 when none came
    QByteArray body;     // without a sink
    qint64 bytes = 0;    // of the body
    QString failure;     // why no whole answer came
    bool gaveUp = false; // the server stayed silent for the give-up time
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

// Each pass sends one request with a fresh Exchange, so bytes and failure never add up over
// retries. The loop ends with a final answer, a local failure, a stop, the give-up time, or a sink
// that can no longer be reused.
CzdsClient::Exchange CzdsClient::exchange(const QUrl &address, const QByteArray *postBody,
                                          QIODevice *sink, qint64 limit)
{
    // Started at the first trouble and not at the request, so a long healthy download does not use
    // up the give-up time.
    QElapsedTimer sinceTrouble;
    int serverErrors = 0;
    qint64 backOffSeconds = 1;
    for (;;) {
        Exchange result;
        QNetworkRequest request = rdapRequest(address, m_options.caFile, m_options.idleTimeoutMs);
        // A redirect is not followed, so the bearer token goes to the given address alone; the 3xx
        // status returns to the caller, which treats it as a failure.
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
        // Running a local loop makes the asynchronous request blocking. The handlers use it as
        // their context, so they are disconnected when it is destroyed at the end of the pass,
        // before their references to locals could dangle in a reply that is deleted later.
        QEventLoop loop;
        bool tooLarge = false;
        bool sinkFailed = false;
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&]() {
            const QByteArray piece = reply->readAll();
            result.bytes += piece.size();
            // Checked before the piece is stored, so neither the sink nor the body receives more
            // than limit bytes.
            if (result.bytes > limit) {
                tooLarge = true;
                reply->abort();
                return;
            }
            // Only a whole 200 goes to the sink; any other answer is read.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (sink && status == 200) {
                if (sink->write(piece) != piece.size()) {
                    sinkFailed = true;
                    reply->abort();
                }
            } else if (result.body.size() < kSmallReplyBytes) {
                result.body += piece.left(kSmallReplyBytes - result.body.size());
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The stop descriptor gives no signal to this loop, so it is polled five times a second.
        QTimer stopCheck;
        QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&]() {
            if (stopped())
                reply->abort();
        });
        stopCheck.start(200);
        loop.exec();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray retryAfter = reply->rawHeader("Retry-After");
        const QByteArray length = reply->rawHeader("Content-Length");
        const QNetworkReply::NetworkError networkError = reply->error();
        const QString networkText = reply->errorString();
        reply->deleteLater();
        // These three cases come before the network error is judged: each aborts the reply, and
        // the abort would otherwise look like a lost connection and be asked again.
        if (stopped()) {
            result.failure = QStringLiteral("stopped");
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
        // A status alone is not enough, since the head may arrive before a timeout or a break. Qt
        // also reports 4xx and 5xx as errors, yet these are real answers, hence the test for 400
        // and above.
        const bool answered = result.status != 0 && networkError != QNetworkReply::TimeoutError &&
                              networkError != QNetworkReply::OperationCanceledError &&
                              (networkError == QNetworkReply::NoError || result.status >= 400);
        if (!answered)
            result.status = 0; // no whole answer, whatever its head said
        // With a Content-Length of 1000 and 900 bytes counted, the answer becomes status 0 and is
        // treated as cut. Without that header this check is skipped.
        if (answered && result.status == 200 && !length.isEmpty() &&
            length.toLongLong() != result.bytes) {
            result.status = 0;
            result.failure = QStringLiteral("the answer ended after %1 of its %2 bytes")
                                 .arg(result.bytes)
                                 .arg(QString::fromLatin1(length));
        } else if (answered && result.status != 429 && result.status != 503 &&
                   (result.status < 500 || serverErrors >= kServerErrorRetries)) {
            return result;
        }
        // Asked again: after Retry-After (429, 503), a back-off that doubles
        // (other server errors, a cut answer, no answer), within the give-up
        // time since the trouble began.
        if (!sinceTrouble.isValid())
            sinceTrouble.start();
        // 503 is left out because it asks for patience and is bounded by the give-up time instead.
        // Other server errors are returned as the final answer on the third one.
        if (result.status >= 500 && result.status != 503)
            ++serverErrors;
        if (result.failure.isEmpty())
            result.failure = result.status != 0
                                 ? QStringLiteral("the server answered %1").arg(result.status)
                                 : visibleText(networkText);
        // Retry-After replaces the back-off for 429 and 503 only, capped at an hour.
        qint64 waitSeconds = backOffSeconds;
        if (const std::optional<qint64> said =
                retryAfterSeconds(retryAfter, QDateTime::currentDateTimeUtc());
            said && (result.status == 429 || result.status == 503))
            waitSeconds = std::min(*said, kLongestWaitSeconds);
        // The waits run 1, 2, 4 and so on to 256 seconds, then stay at 300.
        backOffSeconds = std::min<qint64>(backOffSeconds * 2, 300);
        // The coming wait is counted in, so no wait begins that would pass the limit. With 600
        // seconds and quick failures, the nine waits up to 256 add up to 511; the next 300 would
        // make 811, so it gives up there. m_gaveUp is not reset afterwards.
        if (sinceTrouble.elapsed() / 1000 + waitSeconds > m_options.giveUpAfterSeconds) {
            result.gaveUp = true;
            m_gaveUp = true;
            return result;
        }
        // What went to disk cannot be taken back here: the caller starts the
        // file again.
        if (sink && result.bytes > 0)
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

// One unacceptable link fails the whole list rather than being skipped. Scheme, host and port must
// all match czdsAddress, with ports compared as written, so an explicit 443 differs from none.
std::optional<QList<QUrl>> CzdsClient::links(QString *error)
{
    QUrl address = m_options.czdsAddress;
    address.setPath(address.path() + QStringLiteral("/czds/downloads/links"));
    Exchange answer = exchange(address, nullptr, nullptr, kSmallReplyBytes);
    if (answer.status == 401) {
        // The token expired: a new one, once.
        if (!authenticate(error))
            return std::nullopt;
        // A second 401 is not renewed again and ends as an ordinary failure below.
        answer = exchange(address, nullptr, nullptr, kSmallReplyBytes);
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
    for (const QJsonValue &value : document.array()) {
        const QUrl link(value.toString(), QUrl::StrictMode);
        // The token goes to the CZDS server only.
        if (!link.isValid() || link.scheme() != m_options.czdsAddress.scheme() ||
            link.host() != m_options.czdsAddress.host() ||
            link.port(-1) != m_options.czdsAddress.port(-1) || tldOfLink(link).isEmpty()) {
            *error = QStringLiteral("CZDS listed a link that is not its own zone's: %1")
                         .arg(visibleText(value.toString().left(200)));
            return std::nullopt;
        }
        links.append(link);
    }
    return links;
}

// Each attempt opens a new QSaveFile, so the bytes of an earlier attempt are discarded and a file
// already at path stays untouched until commit. bytes is set only when the outcome is Downloaded.
CzdsClient::Outcome CzdsClient::download(const QUrl &link, const QString &path, qint64 *bytes,
                                         QString *error)
{
    // Both limits live outside the loop; reset on each attempt, they would let a server that keeps
    // answering 401 or cutting off hold the caller forever.
    bool renewed = false;
    int cut = 0;
    for (;;) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("%1 cannot be written: %2")
                         .arg(visibleText(path), file.errorString());
            return Outcome::Failed;
        }
        const Exchange answer = exchange(link, nullptr, &file, kLargestZoneBytes);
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
        // Both tests are needed: a download that was stopped, too large or not writable can still
        // carry status 200 from its head, and committing it would put a partial zone at path.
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
        // For a status other than 200 the sink stays empty and the server's words are in body; the
        // first 300 bytes are folded to one line for the message.
        const QString said = QString::fromUtf8(answer.body.left(300)).simplified();
        // A 401 gets here only after a renewed token was turned down too, so it counts as a
        // refusal of this zone.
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

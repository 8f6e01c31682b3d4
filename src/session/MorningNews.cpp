#include "MorningNews.h"

#include "connection/HttpFraming.h"
#include "connection/StopAsked.h"
#include "text/VisibleText.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

namespace
{
constexpr int kNamesShown = 10;
constexpr int kAttempts = 3;
constexpr qint64 kLongestWaitSeconds = 30;

// A name as chat text shows it: visible, and nothing the chat's markup
// would read as its own (links, emphasis, mentions).
QString plain(const QString &text)
{
    QString shown = visibleText(text);
    for (const QChar c : {QLatin1Char('\\'), QLatin1Char('*'), QLatin1Char('_'), QLatin1Char('`'),
                          QLatin1Char('['), QLatin1Char(']'), QLatin1Char('<'), QLatin1Char('>'),
                          QLatin1Char('@'), QLatin1Char('#'), QLatin1Char('~'), QLatin1Char('|')})
        shown.replace(c, QStringLiteral("\\") + c);
    return shown;
}

QString listed(const QStringList &names)
{
    QStringList shown;
    for (const QString &name : names.mid(0, kNamesShown))
        shown.append(plain(name));
    QString text = shown.join(QStringLiteral(", "));
    if (names.size() > kNamesShown)
        text += QStringLiteral(" and %1 more").arg(names.size() - kNamesShown);
    return text;
}

} // namespace

QString MorningNews::text() const
{
    QStringList lines{QStringLiteral("Tarnwick, %1:").arg(day)};
    if (!listedHits.isEmpty())
        lines.append(QStringLiteral("%1 watch-list hits among the listed names: %2")
                         .arg(listedHits.size())
                         .arg(listed(listedHits)));
    if (!zoneHits.isEmpty())
        lines.append(QStringLiteral("%1 look-alikes among the names the zones gained: %2")
                         .arg(zoneHits.size())
                         .arg(listed(zoneHits)));
    if (!caught.isEmpty())
        lines.append(
            QStringLiteral("%1 watched names caught: %2").arg(caught.size()).arg(listed(caught)));
    if (!deskAddress.isEmpty())
        lines.append(QStringLiteral("The desk: %1").arg(visibleText(deskAddress)));
    return lines.join(QLatin1Char('\n'));
}

Webhook::Posted Webhook::post(const QUrl &address, const QString &text, int timeoutMs,
                              int stopDescriptor)
{
    Posted posted;
    QNetworkAccessManager network;
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact);
    qint64 backOff = 1;
    while (posted.attempts < kAttempts && !stopAsked(stopDescriptor)) {
        ++posted.attempts;
        QNetworkRequest request(address);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        request.setTransferTimeout(timeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = network.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // What the receiver answers is not needed beyond its status.
        QObject::connect(reply, &QNetworkReply::readyRead, reply,
                         [reply] { reply->read(64 * 1024); });
        loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray retryAfter = reply->rawHeader("Retry-After");
        const QString networkText = reply->errorString();
        reply->deleteLater();
        if (status >= 200 && status < 300) {
            posted.ok = true;
            posted.failure.clear();
            return posted;
        }
        posted.failure =
            status != 0 ? QStringLiteral("it answered %1").arg(status) : visibleText(networkText);
        // A refusal other than a wait or a server's trouble is final.
        if (status != 0 && status != 429 && status < 500)
            return posted;
        qint64 wait = backOff;
        if (const std::optional<qint64> said =
                retryAfterSeconds(retryAfter, QDateTime::currentDateTimeUtc());
            said && (status == 429 || status == 503))
            wait = std::min(*said, kLongestWaitSeconds);
        backOff *= 2;
        if (posted.attempts < kAttempts) {
            QEventLoop pause;
            QTimer::singleShot(std::chrono::seconds(wait), &pause, &QEventLoop::quit);
            pause.exec();
        }
    }
    return posted;
}

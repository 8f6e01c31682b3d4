/*
 * Turns a morning's hits, caught and dropped names and zone counts into one chat message, and
 * posts such a text to a webhook as JSON. Names and terms pass through the escaping functions
 * first, so the chat shows them as plain text instead of reading markup, links or mentions in
 * them. The message is kept within a length limit by leaving out whole lines. Posting blocks its
 * caller in a local event loop and tries again after passing trouble, up to a fixed number of
 * attempts.
 */
#include "MorningNews.h"

#include "connection/HttpFraming.h"
#include "connection/StopAsked.h"
#include "query/NameForms.h"
#include "text/VisibleText.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

namespace
{
constexpr int kAttempts = 3;
// Caps the wait a server may ask for, so a large Retry-After cannot hold the caller for long.
constexpr qint64 kLongestWaitSeconds = 30;

// A hit as the chat shows it.
QString hitText(const MorningNews::Hit &hit)
{
    // The three values go into one arg call, which fills all places in a single pass; chained
    // calls would also replace a %2 that stood inside a name.
    return QStringLiteral("%1 (%2, %3)")
        .arg(chatName(hit.name), chatText(hit.term), chatText(hit.how));
}
} // namespace

// Each character is looked at once, so the ampersands and brackets added here are not escaped
// again. For example, a_b.com becomes a\_b[.]com.
QString chatText(const QString &text)
{
    QString shown;
    const QString visible = visibleText(text);
    shown.reserve(visible.size() + 8);
    for (const QChar c : visible) {
        // Slack's own escapes for the three it reads as markup; a
        // backslash before every character Markdown or a mention reads.
        if (c == QLatin1Char('&'))
            shown += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            shown += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            shown += QStringLiteral("&gt;");
        else if (QStringLiteral("\\*_`[]()#~|!:").contains(c))
            shown += QLatin1Char('\\') + c;
        else if (c == QLatin1Char('@'))
            shown += QStringLiteral("@\u2060"); // a word joiner: no mention can form
        else if (c == QLatin1Char('.'))
            shown += QStringLiteral("[.]");
        else
            shown += c;
    }
    return shown;
}

QString chatName(const QString &stored)
{
    const QByteArray bytes = stored.toLatin1(); // a stored name holds a byte a character
    const ShownName shown =
        shownNameOf(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                    Confusables::shared().get());
    // The warning mark is joined outside chatText and so keeps its own characters. When a separate
    // stored form exists it follows in brackets, so the reader sees both.
    QString text = (shown.misleads ? kMisleadingMark : QString()) + chatText(shown.read);
    if (!shown.stored.isEmpty())
        text += QStringLiteral(" (%1)").arg(chatText(shown.stored));
    return text;
}

QString MorningNews::text() const
{
    QStringList lines{QStringLiteral("Tarnwick, %1:").arg(day)};
    // The first few of each group, the rest counted: only those shown are
    // read as people read them.
    const auto group = [&](const QString &heading, const auto &each, const auto &shown) {
        // An empty group leaves no heading behind. The heading gives the full count, not the
        // number shown: with four names over kNamesShown, the group ends in "and 4 more".
        if (each.isEmpty())
            return;
        lines.append(heading.arg(each.size()));
        for (qsizetype i = 0; i < std::min<qsizetype>(each.size(), kNamesShown); ++i)
            lines.append(QStringLiteral("- ") + shown(each.at(i)));
        if (each.size() > kNamesShown)
            lines.append(QStringLiteral("- and %1 more").arg(each.size() - kNamesShown));
    };
    group(QStringLiteral("%1 watch-list hits among the listed names:"), listedHits, hitText);
    group(QStringLiteral("%1 look-alikes among the names the zones gained:"), zoneHits, hitText);
    group(QStringLiteral("%1 watched names caught:"), caught, chatName);
    group(QStringLiteral("%1 watched names dropped (free to register):"), dropped, chatName);
    if (!zoneCounts.isEmpty()) {
        // A fixed locale groups digits the same way on every machine: 12345 is written 12,345.
        const QLocale grouped(QLocale::English);
        QStringList counts;
        for (const ZoneCount &zone : zoneCounts)
            counts.append(QStringLiteral("%1 +%2 -%3")
                              .arg(chatText(zone.tld), grouped.toString(zone.added),
                                   grouped.toString(zone.removed)));
        lines.append(QStringLiteral("Zones: ") + counts.join(QStringLiteral(", ")));
    }
    // The desk's address is the team's own setting: linked, not defanged.
    const QString desk = deskAddress.isEmpty()
                             ? QString()
                             : QStringLiteral("The desk: %1").arg(visibleText(deskAddress));
    QString text;
    int shownLines = 0;
    for (const QString &line : lines) {
        // Room for the desk line is kept from the start, and the 80 covers the line breaks and the
        // closing "more lines" sentence. The loop stops at the first line that does not fit and
        // cuts none, so no escape is split. With 12 lines of which 9 fit, the text says 3 more.
        if (text.size() + line.size() + desk.size() + 80 > kLongestText)
            break;
        text += (shownLines ? QStringLiteral("\n") : QString()) + line;
        ++shownLines;
    }
    if (shownLines < lines.size())
        text +=
            QStringLiteral("\n… and %1 more lines: see the desk").arg(lines.size() - shownLines);
    if (!desk.isEmpty())
        text += QLatin1Char('\n') + desk;
    return text;
}

// Returns only when the post has succeeded, been refused for good, run out of attempts or been
// stopped. A stop is looked for before each attempt, not during an exchange or a pause.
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
        // A redirect is not followed, so the text goes to no address but the one given.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = network.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // What the receiver answers is not needed beyond its status.
        QObject::connect(reply, &QNetworkReply::readyRead, reply,
                         [reply] { reply->read(64 * 1024); });
        loop.exec();
        // Without any HTTP answer the attribute is empty and this gives 0, which below counts as
        // network trouble and is tried again.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray retryAfter = reply->rawHeader("Retry-After");
        const QString networkText = reply->errorString();
        reply->deleteLater();
        if (status >= 200 && status < 300) {
            posted.ok = true;
            // An earlier attempt may have left its reason here.
            posted.failure.clear();
            return posted;
        }
        posted.failure =
            status != 0 ? QStringLiteral("it answered %1").arg(status) : visibleText(networkText);
        // A refusal other than a wait or a server's trouble is final.
        if (status != 0 && !isPassingTrouble(status))
            return posted;
        // Without a usable Retry-After the waits are 1 s after the first attempt and 2 s after the
        // second. With status 429 or 503 the server's own figure counts, up to the cap: 120
        // becomes 30.
        qint64 wait = backOff;
        if (const std::optional<qint64> said =
                retryAfterSeconds(retryAfter, QDateTime::currentDateTimeUtc());
            said && (status == 429 || status == 503))
            wait = std::min(*said, kLongestWaitSeconds);
        backOff *= 2;
        // No pause follows the last attempt, as nothing is left to wait for.
        if (posted.attempts < kAttempts) {
            QEventLoop pause;
            QTimer::singleShot(std::chrono::seconds(wait), &pause, &QEventLoop::quit);
            pause.exec();
        }
    }
    // Reached when the attempts are used up or a stop was asked; failure then holds the reason of
    // the latest attempt made.
    return posted;
}

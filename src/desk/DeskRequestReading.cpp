#include "DeskRequestReading.h"

#include "DeskAccess.h"

#include <QHostAddress>
#include <QUrl>
#include <QUrlQuery>

namespace DeskRequestReading
{

QByteArray sessionInCookies(const QByteArray &cookies)
{
    const QByteArray name = QByteArray(DeskAccess::kCookie) + '=';
    for (const QByteArray &cookie : cookies.split(';')) {
        const QByteArray trimmed = cookie.trimmed();
        if (trimmed.startsWith(name))
            return trimmed.mid(name.size());
    }
    return QByteArray();
}

QByteArray bearerIn(const std::string &authorization)
{
    static const std::string bearer = "Bearer ";
    if (authorization.compare(0, bearer.size(), bearer) == 0)
        return QByteArray::fromStdString(authorization.substr(bearer.size())).trimmed();
    return QByteArray();
}

bool tokenInAddress(const DeskApi::Parameters &parameters)
{
    for (const auto &parameter : parameters) {
        const QString key = QString::fromStdString(parameter.first).toLower();
        if (key == QStringLiteral("token") || key == QStringLiteral("access_token"))
            return true;
    }
    return false;
}

QByteArray signInToken(const QByteArray &body)
{
    return QUrlQuery(QString::fromUtf8(body).replace(QLatin1Char('+'), QLatin1Char(' ')))
        .queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded)
        .trimmed()
        .toUtf8();
}

bool fromOwnPage(const std::string &fetchSite, const std::string &origin, const std::string &host)
{
    // A browser that tells the site (Sec-Fetch-Site) is taken at its word:
    // the desk's pages go without a referrer, and such a browser then sends
    // "Origin: null" even from the desk's own form. Without either header
    // the client is no browser (a script), which no other site can send.
    if (!fetchSite.empty())
        return fetchSite == "same-origin" || fetchSite == "none";
    if (origin.empty())
        return true;
    const QUrl from(QString::fromStdString(origin));
    const QUrl own(QStringLiteral("http://") + QString::fromStdString(host));
    return from.isValid() && !from.host().isEmpty() &&
           from.host().compare(own.host(), Qt::CaseInsensitive) == 0;
}

QString forwardedClient(const QByteArray &forwardedFor)
{
    const QHostAddress proxied(QString::fromLatin1(forwardedFor.split(',').last().trimmed()));
    return forwardedFor.isEmpty() || proxied.isNull() ? QString() : proxied.toString();
}

} // namespace DeskRequestReading

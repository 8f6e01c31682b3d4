#include "RdapBootstrap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

std::optional<RdapBootstrap> RdapBootstrap::read(const QByteArray &json, QString *error)
{
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("the RDAP bootstrap file is no JSON object (%1)")
                     .arg(parsed.errorString());
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    const QJsonValue services = root.value(QStringLiteral("services"));
    if (!services.isArray()) {
        *error = QStringLiteral("the RDAP bootstrap file has no \"services\"");
        return std::nullopt;
    }
    RdapBootstrap bootstrap;
    bootstrap.m_publication = root.value(QStringLiteral("publication")).toString();
    for (const QJsonValue &service : services.toArray()) {
        const QJsonArray pair = service.toArray();
        if (pair.size() < 2)
            continue;
        // HTTPS before HTTP, as RFC 9224 asks of clients that can.
        QString base;
        for (const QJsonValue &url : pair.at(1).toArray()) {
            const QString text = url.toString().trimmed();
            if (text.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
                base = text;
                break;
            }
            if (base.isEmpty() && text.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive))
                base = text;
        }
        if (base.isEmpty())
            continue;
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
        for (const QJsonValue &suffix : pair.at(0).toArray()) {
            QString label = suffix.toString().trimmed().toLower();
            while (label.startsWith(QLatin1Char('.')))
                label.remove(0, 1);
            if (!label.isEmpty() && !bootstrap.m_bases.contains(label))
                bootstrap.m_bases.insert(label, base);
        }
    }
    if (bootstrap.m_bases.isEmpty()) {
        *error = QStringLiteral("the RDAP bootstrap file names no server");
        return std::nullopt;
    }
    return bootstrap;
}

QString RdapBootstrap::serverFor(const QString &name) const
{
    QString rest = name.trimmed().toLower();
    while (rest.endsWith(QLatin1Char('.')))
        rest.chop(1);
    // The suffixes from the longest (the name itself) to the last label.
    while (!rest.isEmpty()) {
        const auto found = m_bases.constFind(rest);
        if (found != m_bases.constEnd())
            return found.value();
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        if (dot < 0)
            break;
        rest = rest.mid(dot + 1);
    }
    return QString();
}

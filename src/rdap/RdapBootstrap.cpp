#include "RdapBootstrap.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>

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

QNetworkRequest rdapRequest(const QUrl &address, const QString &caFile, int timeoutMs)
{
    QNetworkRequest request(address);
    request.setMaximumRedirectsAllowed(3);
    request.setTransferTimeout(timeoutMs);
    if (!caFile.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(caFile));
        request.setSslConfiguration(tls);
    }
    return request;
}

namespace
{
// One GET within timeoutMs, on an event loop of its own; the body, or
// nothing with the reason.
std::optional<QByteArray> fetch(const QString &address, const QString &caFile, QString *error)
{
    QNetworkAccessManager network;
    network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network.get(rdapRequest(QUrl(address), caFile, 30000));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        *error = QStringLiteral("%1: %2").arg(
            address, status != 0 && status != 200 ? QStringLiteral("HTTP status %1").arg(status)
                                                  : reply->errorString());
        return std::nullopt;
    }
    return reply->readAll();
}
} // namespace

std::optional<RdapBootstrap> loadRdapBootstrap(const QString &where, const QString &cacheFolder,
                                               const QString &caFile, QString *warning,
                                               QString *error)
{
    const QString address = where.trimmed().isEmpty() ? kIanaRdapBootstrap : where.trimmed();
    const bool remote = address.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
                        address.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
    if (!remote) {
        QFile file(address);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("the RDAP bootstrap file %1 cannot be read: %2")
                         .arg(address, file.errorString());
            return std::nullopt;
        }
        return RdapBootstrap::read(file.readAll(), error);
    }
    // One cached copy per address.
    const QString cached =
        QDir(cacheFolder)
            .filePath(QStringLiteral("rdap-bootstrap-%1.json")
                          .arg(QString::fromLatin1(
                              QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1)
                                  .toHex()
                                  .left(12))));
    const QFileInfo info(cached);
    const bool fresh =
        info.exists() && info.lastModified().secsTo(QDateTime::currentDateTime()) < 24 * 3600;
    if (!fresh) {
        QString fetchError;
        if (const std::optional<QByteArray> body = fetch(address, caFile, &fetchError)) {
            QString readError;
            if (std::optional<RdapBootstrap> read = RdapBootstrap::read(*body, &readError)) {
                QDir().mkpath(cacheFolder);
                QSaveFile file(cached);
                if (file.open(QIODevice::WriteOnly) && file.write(*body) == body->size())
                    file.commit();
                return read;
            }
            fetchError = readError;
        }
        if (!info.exists()) {
            *error = QStringLiteral("the RDAP bootstrap file could not be had: %1").arg(fetchError);
            return std::nullopt;
        }
        *warning = QStringLiteral("the RDAP bootstrap file could not be fetched again (%1); the "
                                  "copy of %2 serves")
                       .arg(fetchError, info.lastModified().toString(Qt::ISODate));
    }
    QFile file(cached);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(cached, file.errorString());
        return std::nullopt;
    }
    return RdapBootstrap::read(file.readAll(), error);
}

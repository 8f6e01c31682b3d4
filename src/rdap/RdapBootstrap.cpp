/*
 * Turns the RDAP bootstrap's JSON into a map from suffix to server and finds the server for a name
 * by its longest listed suffix. Loading takes a local file as it is, while an address goes through
 * a cached copy: a copy under a day old serves at once, else the file is fetched, parsed and only
 * then saved. An older copy stands in, with a warning, when the fetch fails. Both file and
 * download are held to the same size bound, and failures come back as an empty optional with a
 * reason.
 */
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
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <limits>

// error must not be null: it is written without a test on each failure.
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
        // Each service is a pair, suffixes first and addresses second. A value that is no array
        // reads as an empty one and is passed over here.
        const QJsonArray pair = service.toArray();
        if (pair.size() < 2)
            continue;
        // HTTPS before HTTP, as RFC 9224 asks of clients that can. An
        // address with a user name or password is never used: it would be
        // sent to the server and written wherever the server is named.
        QString base;
        QString refused;
        for (const QJsonValue &url : pair.at(1).toArray()) {
            const QString text = url.toString().trimmed();
            const QUrl address(text);
            if (!address.userInfo().isEmpty()) {
                // Named without its password; an address that is no valid
                // URL is not named at all (it would be shown whole).
                refused = address.toString(QUrl::RemovePassword);
                if (refused.isEmpty())
                    refused = QStringLiteral("(no valid address)");
                continue;
            }
            // The first HTTPS address ends the search, even after an HTTP one was noted. Of
            // several HTTP addresses the first stays, as base is then no longer empty.
            if (text.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
                base = text;
                break;
            }
            if (base.isEmpty() && text.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive))
                base = text;
        }
        // An entry with neither a usable nor a refused address leaves no trace, so its names may
        // still match a shorter suffix.
        if (base.isEmpty() && refused.isEmpty())
            continue;
        Service served;
        if (!base.isEmpty()) {
            // Each base that is kept ends in a slash, so a path can be joined to it directly.
            served.base = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
        }
        for (const QJsonValue &suffix : pair.at(0).toArray()) {
            QString label = suffix.toString().trimmed().toLower();
            // Keys carry no leading dot, since the lookup cuts names just after one: ".co.uk" is
            // kept as "co.uk".
            while (label.startsWith(QLatin1Char('.')))
                label.remove(0, 1);
            // When a suffix is listed twice the first entry stands.
            if (label.isEmpty() || bootstrap.m_services.contains(label))
                continue;
            // A suffix whose only service is refused still has a service:
            // its names are unknown, never asked of a server for a shorter
            // suffix (which would answer that it holds no such name).
            if (served.base.isEmpty())
                served.refusal = QStringLiteral("the RDAP bootstrap names for %1 the address %2, "
                                                "which carries a user name; it is not used")
                                     .arg(label, refused);
            bootstrap.m_services.insert(label, served);
        }
    }
    // Refused services count as entries, so a file with nothing else still reads; its names then
    // get a refusal in place of a server.
    if (bootstrap.m_services.isEmpty()) {
        *error = QStringLiteral("the RDAP bootstrap file names no server");
        return std::nullopt;
    }
    return bootstrap;
}

const RdapBootstrap::Service *RdapBootstrap::longestMatch(const QString &name) const
{
    // Brought to the same form as the keys. "Example.co.uk." is tried as "example.co.uk", "co.uk"
    // and "uk", so with both "co.uk" and "uk" listed the former wins.
    QString rest = name.trimmed().toLower();
    while (rest.endsWith(QLatin1Char('.')))
        rest.chop(1);
    // The suffixes from the longest (the name itself) to the last label.
    while (!rest.isEmpty()) {
        // Whole labels are compared, never bare endings: "notuk" does not match "uk". The pointer
        // given back points into the map and holds only while the map is unchanged.
        const auto found = m_services.constFind(rest);
        if (found != m_services.constEnd())
            return &found.value();
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        if (dot < 0)
            break;
        rest = rest.mid(dot + 1);
    }
    return nullptr;
}

// Empty in two cases, no listed suffix or a refused service; refusalFor tells them apart, as its
// text is set only in the second.
QString RdapBootstrap::serverFor(const QString &name) const
{
    const Service *found = longestMatch(name);
    return found ? found->base : QString();
}

QString RdapBootstrap::refusalFor(const QString &name) const
{
    const Service *found = longestMatch(name);
    return found ? found->refusal : QString();
}

QNetworkRequest rdapRequest(const QUrl &address, const QString &caFile, qint64 timeoutMs)
{
    QNetworkRequest request(address);
    request.setMaximumRedirectsAllowed(3);
    // Qt takes an int and reads zero as "no timeout", so a spent or negative limit becomes 1 ms
    // and a huge one is cut to the largest int.
    request.setTransferTimeout(
        static_cast<int>(std::clamp<qint64>(timeoutMs, 1, std::numeric_limits<int>::max())));
    if (!caFile.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The file's certificates are added to the system's own, so public servers are still
        // accepted.
        tls.addCaCertificates(QSslCertificate::fromPath(caFile));
        request.setSslConfiguration(tls);
    }
    return request;
}

namespace
{
QString sizeText(qint64 bytes)
{
    return QStringLiteral("%1 bytes").arg(bytes);
}

// One GET within limitMs in all, on an event loop of its own; the body, or
// nothing with the reason. A body past the bound is refused as it comes,
// with its size.
std::optional<QByteArray> fetch(const QString &address, const QString &caFile, qint64 limitMs,
                                QString *error)
{
    // The nested loop makes the call wait for its result, but other events of this thread are
    // still delivered meanwhile, so callers can be re-entered.
    QNetworkAccessManager network;
    // Redirects are followed, but not from HTTPS down to HTTP.
    network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network.get(rdapRequest(QUrl(address), caFile, limitMs));
    QEventLoop loop;
    qint64 tooLarge = 0;
    bool tooSlow = false;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        // A reply that declares no length gives 0 here and passes; the check on arriving data
        // below bounds it.
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (declared > kRdapBootstrapLimitBytes) {
            tooLarge = declared;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        // Nothing is read from the reply before the end, so bytesAvailable() is the whole body so
        // far.
        if (reply->bytesAvailable() > kRdapBootstrapLimitBytes) {
            tooLarge = reply->bytesAvailable();
            reply->abort();
        }
    });
    // The request's own timeout starts over whenever bytes move, so a server sending a few at a
    // time could hold it open for long. This timer bounds the whole exchange.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        tooSlow = true;
        reply->abort();
    });
    deadline.start(std::chrono::milliseconds(limitMs));
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply had already finished, quit() would have come before exec() and the loop would
    // never end.
    if (!reply->isFinished())
        loop.exec();
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // abort() also leaves an error in the reply, so the two reasons for aborting are tested first;
    // otherwise the user would only read that the operation was cancelled.
    if (tooLarge > 0) {
        *error = QStringLiteral("%1: the file is larger than 4 MB (%2 or more), which no "
                                "bootstrap file is")
                     .arg(address, sizeText(tooLarge));
        return std::nullopt;
    }
    if (tooSlow) {
        *error = QStringLiteral("%1: no whole file within %2 s")
                     .arg(address)
                     .arg(static_cast<double>(limitMs) / 1000.0);
        return std::nullopt;
    }
    // Status is 0 when no HTTP answer came, and may be 200 when the connection broke within the
    // body; both are told in the network's words. Any other status, such as 404 or 204, is told by
    // its number.
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        *error = QStringLiteral("%1: %2").arg(
            address, status != 0 && status != 200 ? QStringLiteral("HTTP status %1").arg(status)
                                                  : reply->errorString());
        return std::nullopt;
    }
    return reply->readAll();
}

// The file's text, within the bound; nothing with the reason.
std::optional<QByteArray> readBounded(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the RDAP bootstrap file %1 cannot be read: %2")
                     .arg(path, file.errorString());
        return std::nullopt;
    }
    // One byte past the bound is enough to know that the file is too large, without loading it all
    // or relying on its stated size. The message gives the larger of the two sizes, as size() can
    // be short for a special file.
    const QByteArray text = file.read(kRdapBootstrapLimitBytes + 1);
    if (text.size() > kRdapBootstrapLimitBytes) {
        *error = QStringLiteral("the RDAP bootstrap file %1 is larger than 4 MB (%2), which no "
                                "bootstrap file is")
                     .arg(path, sizeText(std::max(file.size(), qint64(text.size()))));
        return std::nullopt;
    }
    return text;
}
} // namespace

std::optional<RdapBootstrap> loadRdapBootstrap(const QString &where, const QString &cacheFolder,
                                               const QString &caFile, QString *warning,
                                               QString *error, qint64 limitMs)
{
    // Blank means the public IANA file, and surrounding spaces do not matter.
    const QString address = where.trimmed().isEmpty() ? kIanaRdapBootstrap : where.trimmed();
    const bool remote = address.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
                        address.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
    // A local file is read anew at each call, with no cached copy and no warning.
    if (!remote) {
        const std::optional<QByteArray> text = readBounded(address, error);
        return text ? RdapBootstrap::read(*text, error) : std::nullopt;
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
    // The cached copy, read; why it does not read when it does not.
    QString cachedError;
    // Leaves its reason in cachedError and not in *error, because an unreadable copy is no failure
    // as long as the fetch succeeds.
    const auto readCached = [&]() -> std::optional<RdapBootstrap> {
        if (!info.exists()) {
            cachedError = QStringLiteral("no copy is kept");
            return std::nullopt;
        }
        const std::optional<QByteArray> text = readBounded(cached, &cachedError);
        return text ? RdapBootstrap::read(*text, &cachedError) : std::nullopt;
    };
    // A copy 23 hours old serves with no network use; at 24 hours it is fetched again.
    const bool fresh =
        info.exists() && info.lastModified().secsTo(QDateTime::currentDateTime()) < 24 * 3600;
    if (fresh) {
        if (std::optional<RdapBootstrap> kept = readCached())
            return kept;
        // A copy that no longer reads is fetched anew, not served for a day.
    }
    QString fetchError;
    if (const std::optional<QByteArray> body = fetch(address, caFile, limitMs, &fetchError)) {
        QString readError;
        // Parsed before anything is written, so a body that does not read, such as an error page
        // sent with status 200, never replaces a good copy.
        if (std::optional<RdapBootstrap> read = RdapBootstrap::read(*body, &readError)) {
            QDir().mkpath(cacheFolder);
            // QSaveFile writes beside the target and puts the file in place at commit(), so a
            // short write leaves the old copy whole. A failed save is not reported: the parsed
            // result is in hand, and the next call simply fetches again.
            QSaveFile file(cached);
            if (file.open(QIODevice::WriteOnly) && file.write(*body) == body->size())
                file.commit();
            return read;
        }
        // A body that does not parse counts as a failed fetch and falls through to the kept copy.
        fetchError = QStringLiteral("%1: %2").arg(address, readError);
    }
    if (!info.exists()) {
        *error = QStringLiteral("the RDAP bootstrap file could not be had: %1").arg(fetchError);
        return std::nullopt;
    }
    // A fresh copy gets this far only if reading it failed above, so it is not tried twice and its
    // reason is still in cachedError. An older copy has not been read yet and is read here.
    std::optional<RdapBootstrap> kept =
        fresh && !cachedError.isEmpty() ? std::nullopt : readCached();
    if (!kept) {
        *error = QStringLiteral("the RDAP bootstrap file could not be had: %1; the copy kept in %2 "
                                "does not read either (%3)")
                     .arg(fetchError, cached, cachedError);
        return std::nullopt;
    }
    *warning = QStringLiteral("the RDAP bootstrap file could not be fetched again (%1); the "
                              "copy of %2 serves")
                   .arg(fetchError, info.lastModified().toString(Qt::ISODate));
    // The old copy's time is left as it was, so the next call tries the network again.
    return kept;
}

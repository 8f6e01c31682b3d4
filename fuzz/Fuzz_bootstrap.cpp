// The RDAP bootstrap reader: the server it gives a name is the one a
// straight scan of the file finds (the longest suffix, its first entry,
// HTTPS before HTTP; an entry with only addresses that carry a user name
// gives no server, and no shorter suffix's either).

#include "FuzzCheck.h"
#include "rdap/RdapBootstrap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace
{
QString normalSuffix(const QJsonValue &value)
{
    QString label = value.toString().trimmed().toLower();
    while (label.startsWith(QLatin1Char('.')))
        label.remove(0, 1);
    return label;
}

// The base a straight scan gives name: every service, every suffix.
QString straightServerFor(const QJsonArray &services, const QString &name)
{
    QString best;
    qsizetype bestLength = -1;
    for (const QJsonValue &service : services) {
        const QJsonArray pair = service.toArray();
        if (pair.size() < 2)
            continue;
        QString base;
        bool refused = false;
        for (const QJsonValue &url : pair.at(1).toArray()) {
            const QString text = url.toString().trimmed();
            if (!QUrl(text).userInfo().isEmpty()) {
                refused = true;
                continue;
            }
            if (text.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
                base = text;
                break;
            }
            if (base.isEmpty() && text.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive))
                base = text;
        }
        if (base.isEmpty() && !refused)
            continue;
        // A refused service serves no one: its suffixes give no server.
        if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
        for (const QJsonValue &suffix : pair.at(0).toArray()) {
            const QString label = normalSuffix(suffix);
            if (label.isEmpty() || label.size() <= bestLength)
                continue;
            if (name == label || name.endsWith(QLatin1Char('.') + label)) {
                best = base;
                bestLength = label.size();
            }
        }
    }
    return best;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<RdapBootstrap> bootstrap = RdapBootstrap::read(json, &error);
    if (!bootstrap) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    const QJsonArray services =
        QJsonDocument::fromJson(json).object().value(QStringLiteral("services")).toArray();
    // Names under every suffix the file names, and a few of its own.
    QStringList names = {QStringLiteral("a.com"), QStringLiteral("x.y.z"), QStringLiteral("uk")};
    for (const QJsonValue &service : services)
        for (const QJsonValue &suffix : service.toArray().at(0).toArray()) {
            const QString label = normalSuffix(suffix);
            if (label.isEmpty() || label.contains(QLatin1Char('.')) == false)
                names += {QStringLiteral("name.") + label, label};
            else
                names += {QStringLiteral("w.") + label, label.section(QLatin1Char('.'), 1)};
        }
    for (const QString &name : std::as_const(names)) {
        const QString given = bootstrap->serverFor(name);
        // Names whose labels hold blanks or dots at the ends are no names
        // the program asks for.
        if (name != name.trimmed() || name.endsWith(QLatin1Char('.')))
            continue;
        FUZZ_CHECK(given == straightServerFor(services, name));
        FUZZ_CHECK(QUrl(given).userInfo().isEmpty());
    }
    return 0;
}

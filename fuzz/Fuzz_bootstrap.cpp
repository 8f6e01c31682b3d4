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

#include <vector>

namespace
{
QString normalSuffix(const QJsonValue &value)
{
    QString label = value.toString().trimmed().toLower();
    while (label.startsWith(QLatin1Char('.')))
        label.remove(0, 1);
    return label;
}

// The file's services as a straight scan reads them: each service's base
// (HTTPS before HTTP), whether an address with a user name refused it, and
// its suffixes as given. Read once an input; every name is then asked of
// every service.
struct StraightService {
    QString base;
    bool refused = false;
    QStringList suffixes;
};

std::vector<StraightService> straightServicesOf(const QJsonArray &services)
{
    std::vector<StraightService> read;
    for (const QJsonValue &service : services) {
        const QJsonArray pair = service.toArray();
        if (pair.size() < 2)
            continue;
        StraightService each;
        for (const QJsonValue &url : pair.at(1).toArray()) {
            const QString text = url.toString().trimmed();
            if (!QUrl(text).userInfo().isEmpty()) {
                each.refused = true;
                continue;
            }
            if (text.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
                each.base = text;
                break;
            }
            if (each.base.isEmpty() &&
                text.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive))
                each.base = text;
        }
        if (each.base.isEmpty() && !each.refused)
            continue;
        // A refused service serves no one: its suffixes give no server.
        if (!each.base.isEmpty() && !each.base.endsWith(QLatin1Char('/')))
            each.base += QLatin1Char('/');
        for (const QJsonValue &suffix : pair.at(0).toArray())
            each.suffixes.append(normalSuffix(suffix));
        read.push_back(std::move(each));
    }
    return read;
}

// The base a straight scan gives name: every service, every suffix.
QString straightServerFor(const std::vector<StraightService> &services, const QString &name)
{
    QString best;
    qsizetype bestLength = -1;
    for (const StraightService &service : services) {
        for (const QString &label : service.suffixes) {
            if (label.isEmpty() || label.size() <= bestLength)
                continue;
            const bool below = name.size() > label.size() && name.endsWith(label) &&
                               name.at(name.size() - label.size() - 1) == QLatin1Char('.');
            if (name == label || below) {
                best = service.base;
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
    const std::vector<StraightService> straight = straightServicesOf(services);
    for (const QString &name : std::as_const(names)) {
        const QString given = bootstrap->serverFor(name);
        // Names whose labels hold blanks or dots at the ends are no names
        // the program asks for.
        if (name != name.trimmed() || name.endsWith(QLatin1Char('.')))
            continue;
        FUZZ_CHECK(given == straightServerFor(straight, name));
        FUZZ_CHECK(QUrl(given).userInfo().isEmpty());
    }
    return 0;
}

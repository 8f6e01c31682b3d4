#include "RdapRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString normalisedStatus(const QString &status)
{
    QString text = status.trimmed();
    // A URL appended (some servers add the EPP status's address).
    const qsizetype url = text.indexOf(QStringLiteral("http"), 0, Qt::CaseInsensitive);
    if (url > 0)
        text.truncate(url);
    QString words;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('_') || c == QLatin1Char('-') || c.isSpace()) {
            words += QLatin1Char(' ');
            continue;
        }
        // camelCase: a capital after a lower-case letter starts a word.
        if (c.isUpper() && i > 0 && text.at(i - 1).isLower())
            words += QLatin1Char(' ');
        words += c.toLower();
    }
    return words.simplified();
}

namespace
{
QDateTime dateOf(const QJsonValue &value)
{
    QDateTime when = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(value.toString(), Qt::ISODate);
    return when.isValid() ? when.toUTC() : QDateTime();
}

// The vCard's formatted name ("fn") of an entity.
QString vcardName(const QJsonObject &entity)
{
    const QJsonArray vcard = entity.value(QStringLiteral("vcardArray")).toArray();
    if (vcard.size() < 2)
        return QString();
    for (const QJsonValue &property : vcard.at(1).toArray()) {
        const QJsonArray p = property.toArray();
        if (p.size() >= 4 &&
            p.at(0).toString().compare(QStringLiteral("fn"), Qt::CaseInsensitive) == 0)
            return p.at(3).toString().trimmed();
    }
    return QString();
}

// The entity with the role registrar, among entities and theirs.
std::optional<QJsonObject> registrarOf(const QJsonArray &entities, int depth = 0)
{
    if (depth > 4)
        return std::nullopt;
    for (const QJsonValue &value : entities) {
        const QJsonObject entity = value.toObject();
        for (const QJsonValue &role : entity.value(QStringLiteral("roles")).toArray())
            if (role.toString().compare(QStringLiteral("registrar"), Qt::CaseInsensitive) == 0)
                return entity;
    }
    for (const QJsonValue &value : entities)
        if (const auto nested = registrarOf(
                value.toObject().value(QStringLiteral("entities")).toArray(), depth + 1))
            return nested;
    return std::nullopt;
}
} // namespace

RdapAnswer readRdapDomain(const QByteArray &json)
{
    RdapAnswer answer;
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
        answer.reason =
            QStringLiteral("the answer is no JSON object (%1)").arg(parsed.errorString());
        return answer;
    }
    const QJsonObject domain = document.object();
    const QString objectClass = domain.value(QStringLiteral("objectClassName")).toString();
    if (objectClass.compare(QStringLiteral("domain"), Qt::CaseInsensitive) != 0) {
        answer.reason =
            objectClass.isEmpty()
                ? QStringLiteral("the answer is no domain object")
                : QStringLiteral("the answer is a %1 object, not a domain").arg(objectClass);
        return answer;
    }
    answer.kind = RdapAnswer::Kind::Registered;
    for (const QJsonValue &status : domain.value(QStringLiteral("status")).toArray()) {
        const QString normal = normalisedStatus(status.toString());
        if (!normal.isEmpty() && !answer.statuses.contains(normal))
            answer.statuses.append(normal);
    }
    for (const QJsonValue &value : domain.value(QStringLiteral("events")).toArray()) {
        const QJsonObject event = value.toObject();
        const QString action =
            normalisedStatus(event.value(QStringLiteral("eventAction")).toString());
        const QDateTime when = dateOf(event.value(QStringLiteral("eventDate")));
        if (action == QStringLiteral("registration"))
            answer.registration = when;
        else if (action == QStringLiteral("expiration"))
            answer.expiration = when;
        else if (action == QStringLiteral("last changed"))
            answer.lastChanged = when;
        else if (action == QStringLiteral("deletion"))
            answer.deletion = when;
    }
    if (const auto registrar = registrarOf(domain.value(QStringLiteral("entities")).toArray())) {
        answer.registrar = vcardName(*registrar);
        for (const QJsonValue &id : registrar->value(QStringLiteral("publicIds")).toArray()) {
            const QJsonObject publicId = id.toObject();
            if (publicId.value(QStringLiteral("type"))
                    .toString()
                    .contains(QStringLiteral("IANA"), Qt::CaseInsensitive))
                answer.registrarId = publicId.value(QStringLiteral("identifier")).toString();
        }
    }
    for (const QJsonValue &value : domain.value(QStringLiteral("nameservers")).toArray()) {
        const QString name = value.toObject().value(QStringLiteral("ldhName")).toString().toLower();
        if (!name.isEmpty())
            answer.nameservers.append(name);
    }
    return answer;
}

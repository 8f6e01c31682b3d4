/*
 * Turns the body of an RDAP domain answer into an RdapAnswer. readRdapDomain checks that the body
 * is a JSON object of class domain and then hands it to readDomain, which fills the answer member
 * by member. The helpers below it throw Malformed at the first member of a wrong type, and
 * readRdapDomain catches that and returns a fresh answer holding only the reason. RdapClient calls
 * it for a whole HTTP 200 body and adds the server, HTTP status, time and raw record itself.
 */
#include "RdapRecord.h"

#include "query/NameForms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <optional>

// Brings the spellings servers use to one form, so that statuses and event actions can be compared
// as plain text: "clientTransferProhibited", "client_transfer_prohibited" and "Client
// Transfer-Prohibited" all become "client transfer prohibited".
QString normalisedStatus(const QString &status)
{
    QString text = status.trimmed();
    // A URL appended (some servers add the EPP status's address).
    const qsizetype url = text.indexOf(QStringLiteral("http"), 0, Qt::CaseInsensitive);
    // An index of 0 is left alone: cutting there would leave an empty status, which readDomain
    // skips.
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
    // Separators next to each other have each added a space; simplified folds them into one and
    // trims the ends.
    return words.simplified();
}

namespace
{
// More statuses than any registry sets (RFC 8056 names under twenty); the
// rest of a longer list is counted, not kept.
constexpr qsizetype kMostStatuses = 64;

// The result is in UTC, so an offset may move the day: 2024-05-01T00:30:00+02:00 becomes
// 2024-04-30T22:30:00Z. Text that fits neither format gives an invalid QDateTime, which the caller
// has to check.
QDateTime dateOf(const QString &text)
{
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    return when.isValid() ? when.toUTC() : QDateTime();
}

// A member of the wrong type makes the answer tell nothing: the reason
// names the member and what it should have been.
struct Malformed {
    QString reason;
};

// shouldBe lands right after "is not" in the sentence, so it has to carry its own article, as in
// "an array".
Malformed wrongType(const QString &member, const char *shouldBe)
{
    return {QStringLiteral("the answer's \"%1\" member is not %2")
                .arg(member, QLatin1String(shouldBe))};
}

// The member's array: empty when it is absent, Malformed when it is there
// and no array.
QJsonArray arrayMember(const QJsonObject &object, const QString &member)
{
    const QJsonValue value = object.value(member);
    // Only an absent member counts as empty; a JSON null is present and is refused below.
    if (value.isUndefined())
        return {};
    if (!value.isArray())
        throw wrongType(member, "an array");
    return value.toArray();
}

QJsonObject objectIn(const QJsonValue &value, const QString &member)
{
    if (!value.isObject())
        throw wrongType(member, "an array of objects");
    return value.toObject();
}

QString stringIn(const QJsonValue &value, const QString &member)
{
    if (!value.isString())
        throw wrongType(member, "a string");
    return value.toString();
}

// The vCard's formatted name ("fn") of an entity.
QString vcardName(const QJsonObject &entity)
{
    const QString member = QStringLiteral("vcardArray");
    const QJsonArray vcard = arrayMember(entity, member);
    if (vcard.isEmpty())
        return QString();
    // The first element is the word "vcard", the second the array of properties.
    if (vcard.size() < 2 || !vcard.at(1).isArray())
        throw wrongType(member, "a vCard (\"vcard\" and its properties)");
    for (const QJsonValue &property : vcard.at(1).toArray()) {
        if (!property.isArray())
            throw wrongType(member, "a vCard (\"vcard\" and its properties)");
        const QJsonArray p = property.toArray();
        // A property is an array of name, parameters, type and value, so the text of "fn" is at
        // index 3. A shorter property is passed over.
        if (p.size() >= 4 &&
            p.at(0).toString().compare(QStringLiteral("fn"), Qt::CaseInsensitive) == 0)
            return stringIn(p.at(3), QStringLiteral("vcardArray's fn")).trimmed();
    }
    return QString();
}

// The entity with the role registrar, among entities and theirs.
std::optional<QJsonObject> registrarOf(const QJsonArray &entities, int depth = 0)
{
    // Bounds the recursion on deeply nested input: depths 0 to 4 are searched, five levels in all.
    if (depth > 4)
        return std::nullopt;
    const QString entitiesMember = QStringLiteral("entities");
    const QString rolesMember = QStringLiteral("roles");
    // The whole level is looked through before any nested one, so a registrar named directly wins
    // over one inside an earlier entity.
    for (const QJsonValue &value : entities) {
        const QJsonObject entity = objectIn(value, entitiesMember);
        for (const QJsonValue &role : arrayMember(entity, rolesMember))
            if (stringIn(role, rolesMember)
                    .compare(QStringLiteral("registrar"), Qt::CaseInsensitive) == 0)
                return entity;
    }
    // Reached only when the loop above found each value to be an object, so toObject loses nothing
    // here.
    for (const QJsonValue &value : entities)
        if (const auto nested =
                registrarOf(arrayMember(value.toObject(), entitiesMember), depth + 1))
            return nested;
    return std::nullopt;
}

// A name as A-labels, lower-case and without a final dot, to compare.
QString comparable(const QString &name)
{
    QString text = name.trimmed();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // Where no A-label form comes back, the lower-cased text is compared instead.
    const QString ace = aLabelsOf(text);
    return ace.isEmpty() ? text.toLower() : ace;
}

// The name the domain object is of, when it gives one.
QString nameOf(const QJsonObject &domain)
{
    // ldhName comes first; unicodeName is looked at only when ldhName is absent, not when it is
    // malformed.
    for (const QString &member : {QStringLiteral("ldhName"), QStringLiteral("unicodeName")}) {
        const QJsonValue value = domain.value(member);
        if (value.isUndefined())
            continue;
        const QString name = stringIn(value, member);
        if (name.trimmed().isEmpty())
            throw wrongType(member, "a domain name");
        return name;
    }
    return QString();
}

void readDomain(const QJsonObject &domain, const QString &asked, RdapAnswer &answer)
{
    const QString named = nameOf(domain);
    // The check needs both names: an object that gives none is accepted as the answer to asked.
    if (!asked.isEmpty() && !named.isEmpty() && comparable(named) != comparable(asked))
        throw Malformed{QStringLiteral("the server answered for another name (%1)").arg(named)};
    const QString statusMember = QStringLiteral("status");
    QSet<QString> seen;
    for (const QJsonValue &status : arrayMember(domain, statusMember)) {
        const QString normal = normalisedStatus(stringIn(status, statusMember));
        if (normal.isEmpty() || seen.contains(normal))
            continue;
        seen.insert(normal);
        // seen also holds the statuses past the limit, so the count is of distinct ones: 70
        // different statuses give 64 kept and 6 counted.
        if (answer.statuses.size() < kMostStatuses)
            answer.statuses.append(normal);
        else
            ++answer.statusesNotKept;
    }
    const QString eventsMember = QStringLiteral("events");
    for (const QJsonValue &value : arrayMember(domain, eventsMember)) {
        const QJsonObject event = objectIn(value, eventsMember);
        const QString action = normalisedStatus(
            stringIn(event.value(QStringLiteral("eventAction")), QStringLiteral("eventAction")));
        // When an action occurs twice, the later event in the array overwrites the earlier.
        QDateTime *when = action == QStringLiteral("registration")   ? &answer.registration
                          : action == QStringLiteral("expiration")   ? &answer.expiration
                          : action == QStringLiteral("last changed") ? &answer.lastChanged
                          : action == QStringLiteral("deletion")     ? &answer.deletion
                                                                     : nullptr;
        // Other actions are skipped before their date is read, so a bad date there does not spoil
        // the answer.
        if (!when)
            continue;
        const QString date =
            stringIn(event.value(QStringLiteral("eventDate")), QStringLiteral("eventDate"));
        *when = dateOf(date);
        if (!when->isValid())
            throw wrongType(QStringLiteral("eventDate"), "a date (RFC 3339)");
    }
    if (const auto registrar = registrarOf(arrayMember(domain, QStringLiteral("entities")))) {
        answer.registrar = vcardName(*registrar);
        // Read leniently, unlike the members above: a wrong type yields an empty value instead of
        // Malformed, so a bad id costs only the id. The last matching id wins.
        for (const QJsonValue &id : registrar->value(QStringLiteral("publicIds")).toArray()) {
            const QJsonObject publicId = id.toObject();
            if (publicId.value(QStringLiteral("type"))
                    .toString()
                    .contains(QStringLiteral("IANA"), Qt::CaseInsensitive))
                answer.registrarId = publicId.value(QStringLiteral("identifier")).toString();
        }
    }
    // Lenient as well: entries without a usable ldhName are left out.
    for (const QJsonValue &value : domain.value(QStringLiteral("nameservers")).toArray()) {
        const QString name = value.toObject().value(QStringLiteral("ldhName")).toString().toLower();
        if (!name.isEmpty())
            answer.nameservers.append(name);
    }
}
} // namespace

RdapAnswer readRdapDomain(const QByteArray &json, const QString &asked)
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
    try {
        readDomain(domain, asked, answer);
    } catch (const Malformed &malformed) {
        // Nothing of a malformed answer is judged: only a well-formed one
        // yields a fate.
        RdapAnswer unknown;
        // A new object, because readDomain may have filled part of answer before it threw, such as
        // the statuses ahead of a bad date.
        unknown.reason = malformed.reason;
        return unknown;
    }
    // Set only once readDomain has returned, so each earlier exit leaves the kind an RdapAnswer
    // starts with.
    answer.kind = RdapAnswer::Kind::Registered;
    return answer;
}

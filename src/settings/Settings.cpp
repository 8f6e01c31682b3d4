/*
 * Holds the program's settings as text under fixed keys, each value with the source it came from.
 * One table, keyRules, ties a key to its build value and its check. The constructor fills in the
 * build values, load lays a file's values over them and setOption lays options over those, so the
 * calls go in that order and the last write wins. A refused value leaves the one in place
 * untouched. endpoints turns the texts into typed values for the service; update and save write a
 * file by way of a temporary one renamed into place.
 */
#include "Settings.h"

#include "text/ConnectionText.h"
#include "text/VisibleText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <cstdio>

namespace
{

// Both words are ones boolOf reads back, so a build value written here passes its own key's check.
QString boolText(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Case and outer blanks do not count, so " Yes " is true. Other text, the empty one included,
// gives nullopt, which the checks refuse and isOn takes as false.
std::optional<bool> boolOf(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QStringLiteral("true") || t == QStringLiteral("1") || t == QStringLiteral("on") ||
        t == QStringLiteral("yes"))
        return true;
    if (t == QStringLiteral("false") || t == QStringLiteral("0") || t == QStringLiteral("off") ||
        t == QStringLiteral("no"))
        return false;
    return std::nullopt;
}

// Gives the reason why a host is refused, or an empty string when it is accepted; the other check
// functions answer the same way.
QString checkHost(const QString &host)
{
    if (host.isEmpty())
        return QStringLiteral("a host name is needed");
    if (host.size() > 253)
        return QStringLiteral("a host name has at most 253 characters");
    // Nothing outside printable ASCII gets past this loop, so isLetterOrNumber below, which knows
    // all of Unicode, lets only ASCII letters and digits through. An IDN has to be given as its
    // A-label.
    for (const QChar c : host) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == QLatin1Char('/'))
            return QStringLiteral("a host name holds no blank, control character, '/' or "
                                  "character outside ASCII");
    }
    // An IPv6 address may stand in brackets: "[::1]" is tested as "::1". This comes before the
    // labels, where the colons would be refused.
    QString literal = host;
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    if (!QHostAddress(literal).isNull())
        return QString();
    // split keeps empty parts, so "a..b" and a closing dot as in "example.com." both give an empty
    // label and are refused.
    for (const QString &label : host.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63)
            return QStringLiteral("\"%1\" is no DNS name (each part 1 to 63 characters)").arg(host);
        for (const QChar c : label) {
            if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')))
                return QStringLiteral("\"%1\" is neither a DNS name nor an IP address").arg(host);
        }
    }
    return QString();
}

} // namespace

// The words are those checkHeaders accepts and endpoints reads back, so a new form has to be added
// in all three places. Auto leaves the switch for the last return.
QString headerFormText(HeaderForm form)
{
    switch (form) {
    case HeaderForm::Exact:
        return QStringLiteral("exact");
    case HeaderForm::Standard:
        return QStringLiteral("standard");
    case HeaderForm::Auto:
        break;
    }
    return QStringLiteral("auto");
}

namespace
{
QString checkPort(const QString &value)
{
    bool ok = false;
    // toInt clears ok for text that is no number or does not fit an int: "99999999999" fails by
    // ok, "65536" by the range.
    const int number = value.trimmed().toInt(&ok);
    return ok && number >= 1 && number <= 65535
               ? QString()
               : QStringLiteral("a port is a number from 1 to 65535");
}

QString checkKeycode(const QString &value)
{
    // It is sent inside the request line, as a query parameter's value:
    // these characters would end it, add another or be decoded.
    for (const QChar c : value) {
        // The character is named by at least four hex digits: "é" is e9, then E9, then U+00E9.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return QStringLiteral("a keycode holds printable ASCII characters only, no blanks "
                                  "(U+%1 is not one)")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
        if (QStringView(u"&#?%+").contains(c))
            return QStringLiteral("a keycode holds no \"%1\", which would change the request's "
                                  "meaning")
                .arg(c);
    }
    return QString();
}

QString checkWebAddress(const QString &value)
{
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return QStringLiteral("the web address must be an http or https URL");
    return QString();
}

QString checkHeaders(const QString &value)
{
    const QString t = value.trimmed().toLower();
    return t == QStringLiteral("auto") || t == QStringLiteral("exact") ||
                   t == QStringLiteral("standard")
               ? QString()
               : QStringLiteral("the header form is auto, exact or standard");
}

// what is the start of the sentence with its verb, such as "TSIG keys hold", and the reason reads
// on from it. Tabs and line breaks count as control characters; characters from 0x80 up pass.
QString checkNoControls(const QString &value, const QString &what)
{
    for (const QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return what + QStringLiteral(" no control characters");
    return QString();
}

// A string with a password in it is refused whole, so save cannot write one to the file under this
// key.
QString checkDatabase(const QString &value)
{
    const QString controls = checkNoControls(value, QStringLiteral("a connection string holds"));
    if (!controls.isEmpty())
        return controls;
    if (holdsPassword(value))
        return QStringLiteral("the password is not kept here: put it in ~/.pgpass or PGPASSWORD");
    return QString();
}

// Tests the form only: each entry needs two strings. An empty array passes, and so does an empty
// name, which savedSearchesOf later leaves out.
QString checkSavedSearches(const QString &value)
{
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8(), &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isArray())
        return QStringLiteral("saved searches are a JSON array");
    for (const QJsonValue &entry : document.array()) {
        if (!entry.isObject() || !entry.toObject().value(QStringLiteral("name")).isString() ||
            !entry.toObject().value(QStringLiteral("query")).isString())
            return QStringLiteral("each saved search has a name and a query");
    }
    return QString();
}

// A service's address: https, or http to this machine only (a test's own
// server); no user, path beyond "/", query or fragment.
QString checkServiceAddress(const QString &value)
{
    const QUrl url(value.trimmed(), QUrl::StrictMode);
    const bool loopback = url.host() == QStringLiteral("127.0.0.1") ||
                          url.host() == QStringLiteral("localhost") ||
                          url.host() == QStringLiteral("::1");
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment() || (url.path() != QString() && url.path() != QStringLiteral("/")) ||
        !(url.scheme() == QStringLiteral("https") ||
          (url.scheme() == QStringLiteral("http") && loopback)))
        return QStringLiteral("a service address is https://HOST[:PORT] (http only to this "
                              "machine)");
    return QString();
}

// A webhook or a link: https (or http to this machine), no user in it.
QString checkWebLink(const QString &value)
{
    // Empty is accepted, unlike for a service address, because the keys under this rule are
    // optional and have no build value.
    if (value.trimmed().isEmpty())
        return QString();
    const QUrl url(value.trimmed(), QUrl::StrictMode);
    const bool loopback = url.host() == QStringLiteral("127.0.0.1") ||
                          url.host() == QStringLiteral("localhost") ||
                          url.host() == QStringLiteral("::1");
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        !(url.scheme() == QStringLiteral("https") ||
          (url.scheme() == QStringLiteral("http") && loopback)))
        return QStringLiteral("an address is https://HOST/PATH (http only to this machine)");
    return QString();
}

// The reader itself is the check, so the two cannot disagree. It leaves error alone on success,
// and an empty error therefore means a good value.
QString checkDeskTokens(const QString &value)
{
    QString error;
    Settings::readDeskTokens(value, &error);
    return error;
}

// A whole number from lowest to highest; what: the value's words.
QString wholeNumberIn(const QString &value, int lowest, int highest, const char *what)
{
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    return ok && number >= lowest && number <= highest
               ? QString()
               : QStringLiteral("%1 are a whole number from %2 to %3")
                     .arg(QLatin1String(what))
                     .arg(lowest)
                     .arg(highest);
}

// Every key the file may hold: its build value and its rule, in the order
// the dialog and `tarnwick-harvest settings` show them.
struct KeyRule {
    // key is a reference and has to name a string that outlives the table, as the static keys of
    // Settings do. The two members after it are plain function pointers, so the lambdas in the
    // table can capture nothing.
    const QString &key;
    QString (*buildValue)(const ServiceEndpoints &);
    QString (*check)(const QString &);
};

// Built at the first call and kept from then on. A new key needs its row here: the constructor,
// check and keys walk this table, and load and save walk keys. Build values go into the settings
// without passing the check.
const std::vector<KeyRule> &keyRules()
{
    static const std::vector<KeyRule> rules = {
        {Settings::dateWindowHost, [](const ServiceEndpoints &e) { return e.dateWindowHost; },
         checkHost},
        {Settings::listingHost, [](const ServiceEndpoints &e) { return e.listingHost; }, checkHost},
        {Settings::port, [](const ServiceEndpoints &e) { return QString::number(e.port); },
         checkPort},
        {Settings::keycode, [](const ServiceEndpoints &e) { return e.keycode; }, checkKeycode},
        {Settings::webAddress, [](const ServiceEndpoints &e) { return e.webAddress; },
         checkWebAddress},
        {Settings::headers, [](const ServiceEndpoints &e) { return headerFormText(e.headerForm); },
         checkHeaders},
        {Settings::tls, [](const ServiceEndpoints &e) { return boolText(e.tls); },
         [](const QString &v) {
             return boolOf(v) ? QString() : QStringLiteral("TLS is true or false");
         }},
        {Settings::watchTerms, [](const ServiceEndpoints &) { return QString(); },
         [](const QString &v) { return checkNoControls(v, QStringLiteral("watch terms hold")); }},
        {Settings::archiveDatabase, [](const ServiceEndpoints &) { return QString(); },
         checkDatabase},
        {Settings::archiveEachDay, [](const ServiceEndpoints &) { return boolText(false); },
         [](const QString &v) {
             return boolOf(v) ? QString() : QStringLiteral("Archive/EachDay is true or false");
         }},
        {Settings::savedSearches, [](const ServiceEndpoints &) { return QString(); },
         checkSavedSearches},
        {Settings::rdapBootstrap, [](const ServiceEndpoints &) { return QString(); },
         [](const QString &v) {
             return checkNoControls(v, QStringLiteral("the RDAP bootstrap address holds"));
         }},
        {Settings::rdapCaFile, [](const ServiceEndpoints &) { return QString(); },
         [](const QString &v) {
             return checkNoControls(v, QStringLiteral("a CA file name holds"));
         }},
        {Settings::rdapPerServerPerSecond,
         [](const ServiceEndpoints &) { return QStringLiteral("1"); },
         [](const QString &v) {
             bool ok = false;
             const double rate = v.trimmed().toDouble(&ok);
             return ok && rate > 0 && rate <= 100
                        ? QString()
                        : QStringLiteral("requests a second are a number above 0, at most 100");
         }},
        {Settings::rdapRecheckHours, [](const ServiceEndpoints &) { return QStringLiteral("12"); },
         [](const QString &v) { return wholeNumberIn(v, 0, 24 * 365, "hours"); }},
        {Settings::deskTokens, [](const ServiceEndpoints &) { return QString(); }, checkDeskTokens},
        {Settings::zonesKeepDays, [](const ServiceEndpoints &) { return QStringLiteral("2"); },
         [](const QString &v) { return wholeNumberIn(v, 2, 3660, "days kept"); }},
        {Settings::zonesUser, [](const ServiceEndpoints &) { return QString(); },
         [](const QString &v) { return checkNoControls(v, QStringLiteral("a user name holds")); }},
        {Settings::zonesPassword, [](const ServiceEndpoints &) { return QString(); },
         [](const QString &v) { return checkNoControls(v, QStringLiteral("a password holds")); }},
        {Settings::zonesTlds, [](const ServiceEndpoints &) { return QString(); },
         [](const QString &v) { return checkNoControls(v, QStringLiteral("TLDs hold")); }},
        {Settings::zonesAuthAddress,
         [](const ServiceEndpoints &) { return QStringLiteral("https://account-api.icann.org"); },
         checkServiceAddress},
        {Settings::zonesCzdsAddress,
         [](const ServiceEndpoints &) { return QStringLiteral("https://czds-api.icann.org"); },
         checkServiceAddress},
        {Settings::zonesDownloadAddress,
         [](const ServiceEndpoints &) {
             return QStringLiteral("https://czds-download-api.icann.org");
         },
         checkServiceAddress},
        {Settings::zonesTransfers, [](const ServiceEndpoints &) { return QString(); },
         [](const QString &v) {
             return checkNoControls(v, QStringLiteral("zone transfers hold"));
         }},
        {Settings::zonesTsigKeys, [](const ServiceEndpoints &) { return QString(); },
         [](const QString &v) { return checkNoControls(v, QStringLiteral("TSIG keys hold")); }},
        {Settings::notifyWebhook, [](const ServiceEndpoints &) { return QString(); }, checkWebLink},
        {Settings::notifyDeskAddress, [](const ServiceEndpoints &) { return QString(); },
         checkWebLink},
        {Settings::zonesAbsentDays, [](const ServiceEndpoints &) { return QStringLiteral("3"); },
         [](const QString &v) { return wholeNumberIn(v, 0, 30, "days"); }},
        {Settings::zonesShrinkWarning,
         [](const ServiceEndpoints &) { return QStringLiteral("50"); },
         [](const QString &v) { return wholeNumberIn(v, 0, 100, "per cents"); }},
        {Settings::zonesSuspectLoss, [](const ServiceEndpoints &) { return QStringLiteral("5"); },
         [](const QString &v) { return wholeNumberIn(v, 0, 100, "per cents"); }},
    };
    return rules;
}
} // namespace

// Reads entries parted by commas. One bad entry voids the whole list with nullopt, so part of a
// wrong list is never used. An empty text is a good list of no tokens. error may be null and is
// written only on failure.
std::optional<std::vector<Settings::DeskToken>> Settings::readDeskTokens(const QString &value,
                                                                         QString *error)
{
    std::vector<DeskToken> tokens;
    for (const QString &entry : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = entry.trimmed();
        // The first colon parts the entry, as a person's name cannot hold one. Without a colon the
        // index is -1, left(-1) and mid(0) both give the whole entry, and the test colon > 0
        // refuses it.
        const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
        const QString person = trimmed.left(colon);
        const QString hash = trimmed.mid(colon + 1);
        const bool named = colon > 0 && isDeskPerson(person);
        // 64 hex digits are the 32 bytes of a SHA-256. Only lower case passes, which is what toHex
        // writes in deskTokenEntry.
        bool hex = hash.size() == 64;
        for (const QChar c : hash)
            hex = hex && ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                          (c >= QLatin1Char('a') && c <= QLatin1Char('f')));
        if (!named || !hex) {
            // At most 24 characters of the entry are quoted, so a full hash does not end up in the
            // message.
            if (error)
                *error = QStringLiteral("a desk token is \"person:SHA256\" (64 hex digits, "
                                        "as serve --new-token writes it), not \"%1\"")
                             .arg(trimmed.left(24) +
                                  (trimmed.size() > 24 ? QStringLiteral("…") : QString()));
            return std::nullopt;
        }
        tokens.push_back({person, QByteArray::fromHex(hash.toLatin1())});
    }
    return tokens;
}

// Comma and colon are left out because readDeskTokens splits on them; with either allowed, an
// entry from deskTokenEntry would not read back. Letters of any script pass, and the length is
// counted in UTF-16 units.
bool Settings::isDeskPerson(const QString &person)
{
    bool named = !person.isEmpty() && person.size() <= 64;
    for (const QChar c : person)
        named = named && (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
                          c == QLatin1Char('_') || c == QLatin1Char('@'));
    return named;
}

// Writes what readDeskTokens reads, but checks nothing: the entry reads back only if person passes
// isDeskPerson and sha256 holds 32 bytes.
QString Settings::deskTokenEntry(const DeskToken &token)
{
    return token.person + QLatin1Char(':') + QString::fromLatin1(token.sha256.toHex());
}

const QStringList &Settings::keys()
{
    // The lambda runs once, at the first call. The list keeps the table's order, in which load
    // reads and save writes.
    static const QStringList all = [] {
        QStringList keys;
        for (const KeyRule &rule : keyRules())
            keys.append(rule.key);
        return keys;
    }();
    return all;
}

// The table does not mark secrets, so a new key that holds one has to be added here too, or
// exposedSecrets will pass over it.
const QStringList &Settings::secretKeys()
{
    static const QStringList secrets{zonesPassword, zonesTsigKeys, notifyWebhook};
    return secrets;
}

// Looks only at the keys the caller gives, and among them only at the secret ones that have a
// value now, whatever its source. An empty result means there is nothing to report.
QString Settings::exposedSecrets(const QString &file, const QStringList &keys) const
{
    QStringList held;
    for (const QString &key : keys)
        if (secretKeys().contains(key) && !value(key).trimmed().isEmpty())
            held.append(key);
    const QFileDevice::Permissions permissions = QFileInfo(file).permissions();
    // One group or other bit is enough: mode 0640 has ReadGroup and is reported, 0600 has none of
    // the four and is not.
    if (held.isEmpty() || !(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                           QFileDevice::WriteGroup | QFileDevice::WriteOther)))
        return QString();
    return QStringLiteral("the settings file %1 holds %2 and others may read it: make it its "
                          "owner's alone (chmod 600 %1).")
        .arg(visibleText(file), held.join(QStringLiteral(" and ")));
}

QString Settings::defaultFilePath()
{
    // A relative XDG_CONFIG_HOME is ignored like an empty one; otherwise the file would depend on
    // the folder the program was started in.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Tarnwick/Tarnwick.conf");
}

Settings::Settings(const ServiceEndpoints &buildDefaults)
{
    for (const KeyRule &rule : keyRules()) {
        m_build.insert(rule.key, rule.buildValue(buildDefaults));
        m_sources.insert(rule.key, Source::Build);
    }
    // m_build stays as it is while load and setOption change m_values, so buildValue can still
    // give the program's own value.
    m_values = m_build;
}

// An unknown key is refused whatever its value, so setOption cannot store one.
QString Settings::check(const QString &key, const QString &value)
{
    for (const KeyRule &rule : keyRules())
        if (rule.key == key)
            return rule.check(value);
    return QStringLiteral("there is no such setting");
}

// Broken JSON gives a null document, whose array is empty, so the answer is then an empty list and
// no error. Run check first where the difference matters.
QList<Settings::SavedSearch> Settings::savedSearchesOf(const QString &value)
{
    QList<SavedSearch> searches;
    for (const QJsonValue &entry : QJsonDocument::fromJson(value.toUtf8()).array()) {
        const QJsonObject object = entry.toObject();
        const QString name = object.value(QStringLiteral("name")).toString().trimmed();
        if (!name.isEmpty())
            searches.append({name, object.value(QStringLiteral("query")).toString()});
    }
    return searches;
}

// No searches give an empty text rather than "[]". save leaves empty values out, so deleting the
// last search takes the key out of the file.
QString Settings::savedSearchesText(const QList<SavedSearch> &searches)
{
    if (searches.isEmpty())
        return QString();
    QJsonArray array;
    for (const SavedSearch &search : searches)
        array.append(QJsonObject{{QStringLiteral("name"), search.name},
                                 {QStringLiteral("query"), search.query}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

bool Settings::update(const QString &file, const QMap<QString, QString> &changes, QString *error)
{
    // A fresh Settings reads the file, so options given to a running program do not slip into what
    // is written.
    Settings current{ServiceEndpoints()};
    QStringList errors;
    current.load(file, &errors);
    // A value that load refused stays at its build value and would be missing from the rewritten
    // file, so one bad key stops the update before anything is written.
    if (!errors.isEmpty()) {
        if (error)
            *error = errors.join(QLatin1Char('\n'));
        return false;
    }
    QMap<QString, QString> values;
    // Build values are left out: a key the file did not set stays unset there and goes on
    // following the build.
    for (const QString &key : keys())
        if (current.source(key) == Source::File)
            values.insert(key, current.value(key));
    // A change to an empty value replaces the file's value here and is then skipped by save, which
    // is how a key is removed.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        values.insert(it.key(), it.value());
    return save(file, values, error);
}

// A missing file changes nothing and is no error. One bad key does not stop the rest: it keeps the
// value it had, and its reason is added to errors. Both lists may be null.
void Settings::load(const QString &file, QStringList *errors, QStringList *warnings)
{
    const QFileInfo info(file);
    if (!info.exists())
        return;
    // This alters only the words of the message. load goes on in either case, so a caller that is
    // to stop has to act on errors.
    const bool stops = m_onBadValue == OnBadValue::Stop;
    const auto fail = [&](const QString &key, const QString &reason) {
        if (!errors)
            return;
        if (key.isEmpty())
            errors->append(QStringLiteral("Settings file %1: %2; %3.")
                               .arg(QDir::toNativeSeparators(file), reason,
                                    stops ? QStringLiteral("tarnwick-harvest stops")
                                          : QStringLiteral("the program's own values are used")));
        else
            errors->append(QStringLiteral("Settings file %1, key %2: %3; %4.")
                               .arg(QDir::toNativeSeparators(file), key, reason,
                                    stops ? QStringLiteral("tarnwick-harvest stops")
                                          : QStringLiteral("the program's own value is used")));
    };
    // The file is opened by hand first because errorString gives the system's reason, which
    // QSettings::status does not.
    QFile probe(file);
    if (!info.isFile() || !probe.open(QIODevice::ReadOnly)) {
        fail(QString(), QStringLiteral("it cannot be read (%1)").arg(probe.errorString()));
        return;
    }
    probe.close();
    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        fail(QString(), QStringLiteral("it is no settings file"));
        return;
    }
    // A key this program does not know is named (a typing slip, or one of
    // a newer version) and left alone.
    if (warnings) {
        for (const QString &key : settings.allKeys())
            if (!keys().contains(key))
                warnings->append(QStringLiteral("Settings file %1: there is no setting \"%2\"; "
                                                "it is left alone.")
                                     .arg(QDir::toNativeSeparators(file), key));
    }
    for (const QString &key : keys()) {
        if (!settings.contains(key))
            continue;
        const QVariant raw = settings.value(key);
        // A value with a comma reads as a list; it is no value of these keys.
        const QString value = raw.typeId() == QMetaType::QStringList
                                  ? raw.toStringList().join(QLatin1Char(','))
                                  : raw.toString();
        // The check sees the value as read, and trimming comes after it, so a rule that allows no
        // blanks refuses outer ones too.
        const QString reason = check(key, value);
        if (!reason.isEmpty()) {
            fail(key, reason);
            continue;
        }
        m_values.insert(key, value.trimmed());
        m_sources.insert(key, Source::File);
    }
}

// A named file takes the place of the user's file; the two are not merged. Only a named one has to
// exist, as load passes over a missing file in silence.
void Settings::loadChosen(const QString &named, const QString &userFile, QStringList *errors,
                          QStringList *warnings)
{
    if (named.isEmpty()) {
        load(userFile, errors, warnings);
        return;
    }
    const QString &file = named;
    if (!QFileInfo::exists(file)) {
        if (errors)
            errors->append(QStringLiteral("Settings file %1: there is no such file.")
                               .arg(QDir::toNativeSeparators(file)));
        return;
    }
    load(file, errors, warnings);
}

// Has to come after load, which would otherwise overwrite the option. A refused value changes
// neither the value nor its source.
QString Settings::setOption(const QString &key, const QString &value)
{
    const QString reason = check(key, value);
    if (!reason.isEmpty())
        return reason;
    m_values.insert(key, value.trimmed());
    m_sources.insert(key, Source::Option);
    return QString();
}

QString Settings::value(const QString &key) const
{
    return m_values.value(key);
}

// A key whose text is no truth value counts as off.
bool Settings::isOn(const QString &key) const
{
    return boolOf(value(key)).value_or(false);
}

QString Settings::buildValue(const QString &key) const
{
    return m_build.value(key);
}

Settings::Source Settings::source(const QString &key) const
{
    return m_sources.value(key, Source::Build);
}

ServiceEndpoints Settings::endpoints() const
{
    ServiceEndpoints e;
    e.dateWindowHost = value(dateWindowHost);
    e.listingHost = value(listingHost);
    e.keycode = value(keycode);
    e.webAddress = value(webAddress);
    // checkHeaders accepts any case, so "Exact" from a file has to be lowered before it is
    // compared.
    const QString form = value(headers).toLower();
    e.headerForm = form == QStringLiteral("exact")      ? HeaderForm::Exact
                   : form == QStringLiteral("standard") ? HeaderForm::Standard
                                                        : HeaderForm::Auto;
    e.tls = isOn(tls);
    e.port = value(port).toInt();
    // With TLS on, the port becomes 443 only while no file or option has set one. The source
    // decides, not the number: a file that sets the build's own port keeps it under TLS.
    if (e.tls && source(port) == Source::Build)
        e.port = 443;
    return e;
}

// All values are checked before the disk is touched, so a refused one leaves the old file as it
// was. An empty value means the key is not written and needs no check.
bool Settings::save(const QString &file, const QMap<QString, QString> &values, QString *error)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().isEmpty())
            continue;
        const QString reason = check(it.key(), it.value());
        if (!reason.isEmpty()) {
            if (error)
                *error = QStringLiteral("%1: %2.").arg(it.key(), reason);
            return false;
        }
    }
    const QFileInfo info(file);
    // The folder is the owner's alone: the file holds the keycode.
    if (!QDir().mkpath(info.absolutePath())) {
        if (error)
            *error = QStringLiteral("The folder %1 cannot be made.").arg(info.absolutePath());
        return false;
    }
    // The temporary file lies in the target's own folder so that the rename stays within one file
    // system; across two it would fail.
    QTemporaryFile temporary(info.absolutePath() + QStringLiteral("/.Tarnwick.conf.XXXXXX"));
    if (!temporary.open()) {
        if (error)
            *error = QStringLiteral("%1 cannot be written: %2")
                         .arg(QDir::toNativeSeparators(file), temporary.errorString());
        return false;
    }
    const QString temporaryPath = temporary.fileName();
    temporary.close();
    {
        // The inner scope ends the QSettings before the rename, so its destructor cannot write to
        // the temporary path afterwards. sync forces the write now, as status would otherwise not
        // yet show a failed one.
        QSettings settings(temporaryPath, QSettings::IniFormat);
        settings.clear();
        for (const QString &key : keys()) {
            const QString v = values.value(key).trimmed();
            if (!v.isEmpty())
                settings.setValue(key, v);
        }
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            if (error)
                *error =
                    QStringLiteral("%1 cannot be written.").arg(QDir::toNativeSeparators(file));
            return false;
        }
    }
    // QSettings writes through a file of its own: the mode is set again before
    // the file takes the place of the old one.
    QFile::setPermissions(temporaryPath, QFile::ReadOwner | QFile::WriteOwner);
    // On POSIX the rename replaces the old file in one step: a reader finds either the old
    // settings or the whole new ones, and a failure leaves the old ones in place.
    if (std::rename(QFile::encodeName(temporaryPath).constData(),
                    QFile::encodeName(file).constData()) != 0) {
        QFile::remove(temporaryPath);
        if (error)
            *error = QStringLiteral("%1 cannot be written.").arg(QDir::toNativeSeparators(file));
        return false;
    }
    // The temporary name is free again after the rename. Without this the destructor would still
    // try to remove a file of that name.
    temporary.setAutoRemove(false);
    return true;
}

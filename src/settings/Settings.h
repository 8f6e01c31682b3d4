#pragma once

#include <optional>
#include <vector>

// Settings flow: one Settings per process reads the settings file
// (Settings::load; the window's SettingsFile reads it again whenever it
// changes on disk), each key falling back to the build's value when it is
// missing or bad; tarnwick-harvest lays its options over it (setOption);
// endpoints() turns the effective values into what the session connects to.
// The window's dialog hands edited values to save(), which checks them all
// before it writes anything.

#include "connection/ServiceEndpoints.h"

#include <QMap>
#include <QString>
#include <QStringList>

class Settings
{
public:
    enum class Source { Build, File, Option };

    // The keys, in the order the dialog and `tarnwick-harvest settings` show.
    static const QStringList &keys();
    static inline const QString dateWindowHost = QStringLiteral("DateWindow/Host");
    static inline const QString listingHost = QStringLiteral("Listing/Host");
    static inline const QString port = QStringLiteral("Service/Port");
    static inline const QString keycode = QStringLiteral("Service/Keycode");
    static inline const QString webAddress = QStringLiteral("Web/Address");
    static inline const QString headers = QStringLiteral("Service/Headers");
    static inline const QString tls = QStringLiteral("Service/Tls");
    // The watch list: terms separated by commas.
    static inline const QString watchTerms = QStringLiteral("Watch/Terms");
    // The archive: a libpq connection string or postgresql:// URI (never
    // with a password: that stays with libpq, in ~/.pgpass or PGPASSWORD),
    // and whether the window archives each day a Download finishes.
    static inline const QString archiveDatabase = QStringLiteral("Archive/Database");
    static inline const QString archiveEachDay = QStringLiteral("Archive/EachDay");
    // The Finder's saved searches: a JSON array of {"name", "query"}.
    static inline const QString savedSearches = QStringLiteral("Finder/Searches");
    // RDAP: where the bootstrap file comes from (an address or a local
    // file; empty: the IANA's), a CA file added to the system's, how many
    // requests a server gets each second, and after how many hours a
    // name's status is asked again.
    static inline const QString rdapBootstrap = QStringLiteral("Rdap/Bootstrap");
    static inline const QString rdapCaFile = QStringLiteral("Rdap/CaFile");
    static inline const QString rdapPerServerPerSecond = QStringLiteral("Rdap/PerServerPerSecond");
    static inline const QString rdapRecheckHours = QStringLiteral("Rdap/RecheckHours");
    // Who may use the desk from elsewhere: entries "person:SHA256" (the
    // token's SHA-256 in hex; the token itself is never stored), separated
    // by commas.
    static inline const QString deskTokens = QStringLiteral("Desk/Tokens");
    // Zones: how many days of each TLD's names are kept (two: enough to
    // compare), and the share of the day before (in per cent) below which a
    // zone is said loudly to have shrunk.
    static inline const QString zonesKeepDays = QStringLiteral("Zones/KeepDays");
    static inline const QString zonesShrinkWarning = QStringLiteral("Zones/ShrinkWarning");
    // The share of the day before's names (per cent) a zone may lose before
    // it is held back as suspect (the largest TLDs lose well under one).
    static inline const QString zonesSuspectLoss = QStringLiteral("Zones/SuspectLoss");
    // CZDS: the account (its password only in a settings file no one else
    // may read, never printed), the TLDs fetched (separated by commas), and
    // where its three servers are: the sign-in, the API, and the host its
    // links download the zones from.
    static inline const QString zonesUser = QStringLiteral("Zones/User");
    static inline const QString zonesPassword = QStringLiteral("Zones/Password");
    static inline const QString zonesTlds = QStringLiteral("Zones/Tlds");
    static inline const QString zonesAuthAddress = QStringLiteral("Zones/AuthAddress");
    static inline const QString zonesCzdsAddress = QStringLiteral("Zones/CzdsAddress");
    static inline const QString zonesDownloadAddress = QStringLiteral("Zones/DownloadAddress");
    // The TLDs read by zone transfer instead: "TLD@HOST[:PORT][/KEY]",
    // separated by commas; their TSIG keys "KEY:ALGORITHM:SECRET" (secret
    // like the password).
    static inline const QString zonesTransfers = QStringLiteral("Zones/Transfers");
    static inline const QString zonesTsigKeys = QStringLiteral("Zones/TsigKeys");
    // The morning's news: a chat webhook (JSON {"text"}) a run posts what is
    // new to, and the desk's address its message links to.
    static inline const QString notifyWebhook = QStringLiteral("Notify/Webhook");
    static inline const QString notifyDeskAddress = QStringLiteral("Notify/DeskAddress");
    // The days after its drop day a listed name may stay out of its zone
    // before its fate is "not back in the zone since" that day.
    static inline const QString zonesAbsentDays = QStringLiteral("Zones/AbsentDays");
    struct DeskToken {
        QString person;
        QByteArray sha256; // 32 bytes
    };
    // The entries of a Desk/Tokens value; nothing, with the reason, when
    // one is not "person:SHA256". The one home of the entry's form: the
    // desk writes an entry through deskTokenEntry.
    static std::optional<std::vector<DeskToken>> readDeskTokens(const QString &value,
                                                                QString *error);
    static QString deskTokenEntry(const DeskToken &token);
    // Whether a person may be named in an entry (letters, digits, . - _ @;
    // at most 64).
    static bool isDeskPerson(const QString &person);

    // $XDG_CONFIG_HOME/Tarnwick/Tarnwick.conf, ~/.config/... without it.
    static QString defaultFilePath();

    // The keys whose values are secrets (whoever holds one may sign in or
    // post as the user): never printed, and used only from a settings file
    // its owner alone may read.
    static const QStringList &secretKeys();
    // Why the secrets among keys set here may not be used from file (others
    // may read or write it), naming them; empty when they may, or none is
    // set.
    QString exposedSecrets(const QString &file, const QStringList &keys) const;

    // The build's values for every key.
    explicit Settings(const ServiceEndpoints &buildDefaults);

    // What a bad value leads to, as its message says: the window keeps the
    // program's own value; tarnwick-harvest does nothing.
    enum class OnBadValue { KeepOwnValue, Stop };
    void setOnBadValue(OnBadValue onBadValue) { m_onBadValue = onBadValue; }

    // Reads file. A missing file or key keeps the build's value; a bad value
    // or an unreadable file adds one line to errors (naming the file, the key
    // and the reason) and keeps the build's value for that key. A key no
    // setting has is named in warnings and left alone.
    void load(const QString &file, QStringList *errors, QStringList *warnings = nullptr);
    // The file named on purpose (--settings), where a missing file is an
    // error too; the user's own file when none was named.
    void loadChosen(const QString &named, const QString &userFile, QStringList *errors,
                    QStringList *warnings = nullptr);
    // A value given on the command line; gives the reason when it is bad.
    QString setOption(const QString &key, const QString &value);

    QString value(const QString &key) const;
    // A switch's value, whatever spelling the file uses (true/yes/on/1).
    bool isOn(const QString &key) const;
    QString buildValue(const QString &key) const;
    Source source(const QString &key) const;

    // The effective values as endpoints; the port is 443 with TLS on unless
    // a port was set.
    ServiceEndpoints endpoints() const;

    // Why value cannot stand for key; empty when it can.
    static QString check(const QString &key, const QString &value);
    // Writes values (key -> text; an empty text removes the key, so the build
    // value holds) to file atomically, readable by its owner only, after
    // checking every one. Gives false with the reason, naming the key of a
    // bad value, and writes nothing then.
    static bool save(const QString &file, const QMap<QString, QString> &values, QString *error);
    // Changes some keys of file and keeps the others as the file has them.
    // A file that cannot be read whole is left as it is: false with the
    // reason.
    static bool update(const QString &file, const QMap<QString, QString> &changes, QString *error);

    struct SavedSearch {
        QString name;
        QString query;
    };
    static QList<SavedSearch> savedSearchesOf(const QString &value);
    static QString savedSearchesText(const QList<SavedSearch> &searches);

private:
    OnBadValue m_onBadValue = OnBadValue::KeepOwnValue;
    QMap<QString, QString> m_build;
    QMap<QString, QString> m_values;
    QMap<QString, Source> m_sources;
};

QString headerFormText(HeaderForm form);

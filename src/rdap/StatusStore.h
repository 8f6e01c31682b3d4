#pragma once

#include "Fate.h"
#include "RdapRecord.h"
#include "query/FateIndex.h"

#include <QDateTime>
#include <QString>

class QSqlQuery;

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The one keeper of RDAP answers: a SQLite database in the data folder
// holding, per name, the last answer read (time, server, HTTP status,
// statuses, events, registrar, fate) and the history of its fate's changes.
// An answer that told nothing (unknown) is kept too, but never served again.
class StatusStore
{
public:
    static constexpr const char *kFileName = "rdap-status.db";
    // The store of the data folder: the one place its path is made.
    static QString pathIn(const QString &folder);

    StatusStore();
    ~StatusStore();
    StatusStore(const StatusStore &) = delete;
    StatusStore &operator=(const StatusStore &) = delete;

    // Opens (or makes) the store at path. A store another program is
    // writing is waited for up to busyTimeoutMs at each step.
    bool open(const QString &path, QString *error, int busyTimeoutMs = 5000);

    // The last fates of the status store in folder, for fate: and drops:;
    // none when the folder has no store yet. Nothing, with the reason, when
    // its store cannot be read.
    static std::optional<std::shared_ptr<const FateIndex>> fatesIn(const QString &folder,
                                                                   QString *error);

    // The last answer for name, when it was read at notBefore or later and
    // said something.
    std::optional<RdapAnswer> recent(const QString &name, const QDateTime &notBefore);
    // Keeps answer as name's last, with its fate and drop day, and the fate
    // in its history when it changed (fateChanged tells whether it did: a
    // name not held before changes).
    bool keep(const QString &name, const RdapAnswer &answer, const Fate &fate, QString *error,
              bool *fateChanged = nullptr);
    // What is kept of name: its drop day (its listing's, or its deletion
    // event's), when it was last seen on its way out (pending delete,
    // redemption, pending restore) or gone, and the registration of its
    // last answer; each invalid when not kept.
    struct Kept {
        QDate dropDay;
        KeptRegistration registration;
    };
    Kept keptOf(const QString &name) const;
    // The domain object of name's last 200 answer, as its server sent it;
    // empty when none is kept.
    QByteArray record(const QString &name) const;
    // Keeps what a zone showed of each name (fate: BackInZone,
    // RestoredInZone or NotBackInZone, its drop day, and for the first two
    // caughtAt the day it came back) as its fate, beside its last RDAP
    // answer, which stays; in one transaction. A zone's evidence is weaker
    // than RDAP's word: it does not replace a fate RDAP closed (renewed,
    // dropped, caught, registered). kept counts the fates that changed.
    bool keepZoneFates(const std::vector<std::pair<QString, Fate>> &fates, const QDateTime &seenAt,
                       QString *error, qint64 *kept = nullptr);
    // Adds lines to names' histories (name, text), its fate left as it is:
    // what a zone showed that is no fate (when a name left it).
    bool keepHistory(const std::vector<std::pair<QString, QString>> &lines, const QDateTime &at,
                     QString *error);
    // The names whose drop day is before today and whose fate is still
    // open (pending delete, redemption, pending restore), or that a zone
    // showed back (RDAP then tells who holds them), with that day.
    QList<std::pair<QString, QDate>> due(const QDate &today) const;
    // Every name's last fate and drop day, for the query terms fate: and
    // drops:.
    std::shared_ptr<const FateIndex> fateIndex() const;

    // A name's last answer, as the archive takes it:
    // times as ISO 8601 UTC, the drop day as ISO (or empty).
    struct KeptFate {
        QString name;
        QString checkedAt;
        FateIndex::Fate fate;
        QString text;
        QString dropDay;
        QString registrar;
        QString statuses; // one a line
        QString server;
    };
    // Gives each name's last answer; fate gives false to
    // stop. False, with the reason, when the store cannot be read.
    bool forEachFate(const std::function<bool(const KeptFate &)> &fate, QString *error) const;

    struct Change {
        QDateTime checkedAt;
        QString fate;
        QString registrar; // the answer's registrar, as its server named it
    };
    QList<Change> history(const QString &name) const;

private:
    QString m_connection;
    // Prepared once: a lookup is most of a check that the store answers.
    std::unique_ptr<QSqlQuery> m_recent;
};

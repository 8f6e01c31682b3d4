#pragma once

#include "Fate.h"
#include "RdapRecord.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>

class RdapClient;
class Settings;
class StatusStore;

// One check of names' fates, for the command line and the window alike: the
// bootstrap is read (fetched at most daily), names the status store
// answered within the recheck hours are told from it, the rest are asked
// of their servers through one RdapClient, and every answer is judged,
// kept in the store and told. It runs on the thread it lives in, which
// needs an event loop; the window moves it to a thread of its own.
class FateCheck : public QObject
{
    Q_OBJECT

public:
    struct Request {
        QStringList names;            // A-labels, lower-case
        QHash<QString, QDate> listed; // the day each was listed to drop on
        QString bootstrap;            // an address or a file; empty: the IANA's
        QString caFile;
        QString cacheFolder; // where a fetched bootstrap is kept
        double perServerPerSecond = 1.0;
        int recheckHours = 12;
        int giveUpAfterSeconds = 600;
        QString storePath;  // empty: no store
        bool force = false; // ask even what the store answers
        bool due = false;   // add the store's names that are due
    };
    enum class Outcome {
        Checked,        // every name has an answer
        NoBootstrap,    // no bootstrap could be read: nothing was asked
        NoStore,        // due names were wanted, and the store cannot be opened
        Cancelled,      // stopped before every name had an answer
        NoServerReached // servers were given up and none answered at all
    };
    Q_ENUM(Outcome)

    // The request as the settings make it: bootstrap, CA file, rate and
    // recheck hours; the cache under $XDG_CACHE_HOME.
    static Request fromSettings(const Settings &settings);
    // $XDG_CACHE_HOME/Tarnwick (or ~/.cache/Tarnwick).
    static QString cacheFolder();

    explicit FateCheck(Request request, QObject *parent = nullptr);
    ~FateCheck() override;

    // Starts the check; finished comes at its end, also when it cannot
    // start.
    Q_INVOKABLE void start();
    // Stops asking: finished follows with Cancelled unless every answer is
    // already in.
    Q_INVOKABLE void cancel();
    // How many answers the status store could not keep (each was warned
    // of).
    qint64 notKept() const { return m_notKept; }

Q_SIGNALS:
    // Something the user should know that does not stop the check.
    void warned(const QString &text);
    // The number of names, with the due ones once they are known.
    void counted(qint64 names);
    // fateChanged: the store held another fate for the name, or none.
    void checked(const QString &name, const RdapAnswer &answer, const Fate &fate, bool fateChanged);
    // why: what went wrong, for NoBootstrap and NoStore.
    void finished(FateCheck::Outcome outcome, const QString &why);

private:
    void end(Outcome outcome, const QString &why = QString());

    Request m_request;
    // What the store kept of each name: when it was seen on its way out,
    // its registration.
    QHash<QString, KeptRegistration> m_kept;
    std::unique_ptr<StatusStore> m_store;
    std::unique_ptr<RdapClient> m_client;
    qint64 m_notKept = 0;
    bool m_cancelled = false;
    bool m_ended = false;
};

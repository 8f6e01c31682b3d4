/*
 * Runs one check from request to outcome: it loads the bootstrap, opens the store, completes the
 * names and their days from it, tells what the store can answer and asks servers for the rest. Up
 * to the asking, everything happens inside start(); later answers come through the client's
 * signals, where each is judged, kept and told. Every way out goes through end(), which lets
 * finished out once.
 */
#include "FateCheck.h"

#include "RdapBootstrap.h"
#include "RdapClient.h"
#include "StatusStore.h"
#include "settings/Settings.h"

#include <QDir>

#include <algorithm>

FateCheck::Request FateCheck::fromSettings(const Settings &settings)
{
    Request request;
    request.bootstrap = settings.value(Settings::rdapBootstrap);
    request.caFile = settings.value(Settings::rdapCaFile);
    request.cacheFolder = cacheFolder();
    request.perServerPerSecond = settings.value(Settings::rdapPerServerPerSecond).toDouble();
    request.recheckHours = settings.value(Settings::rdapRecheckHours).toInt();
    return request;
}

QString FateCheck::cacheFolder()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative path counts as unset, as the XDG rules for base folders have it.
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/Tarnwick");
}

FateCheck::FateCheck(Request request, QObject *parent)
    : QObject(parent), m_request(std::move(request))
{
}

// Defined here, where StatusStore and RdapClient are complete types: the header only declares
// them, and unique_ptr cannot delete an incomplete type.
FateCheck::~FateCheck() = default;

void FateCheck::start()
{
    QString warning;
    QString error;
    // The bootstrap's fetch, like every exchange, ends by the give-up time;
    // a store another program holds is waited for as long.
    const auto withinGiveUp = [this](qint64 mostMs) {
        // With 600 s the fetch keeps its 30 s and the store's hour is cut to 600 s; with 10 s both
        // get 10 s. Zero or less sets no cap.
        return m_request.giveUpAfterSeconds > 0
                   ? std::min<qint64>(mostMs, qint64(m_request.giveUpAfterSeconds) * 1000)
                   : mostMs;
    };
    const qint64 fetchLimitMs = withinGiveUp(30000);
    std::optional<RdapBootstrap> bootstrap =
        loadRdapBootstrap(m_request.bootstrap, m_request.cacheFolder, m_request.caFile, &warning,
                          &error, fetchLimitMs);
    if (!warning.isEmpty())
        Q_EMIT warned(warning);
    if (!bootstrap) {
        end(Outcome::NoBootstrap, error);
        return;
    }
    if (!m_request.storePath.isEmpty()) {
        m_store = std::make_unique<StatusStore>();
        const int busyMs = static_cast<int>(withinGiveUp(3600 * 1000));
        if (!QDir().mkpath(QFileInfo(m_request.storePath).absolutePath()) ||
            !m_store->open(m_request.storePath, &error, busyMs)) {
            // From here on a null m_store means "no store". Only a check of due names cannot go on
            // without one.
            m_store.reset();
            if (m_request.due) {
                end(Outcome::NoStore, error);
                return;
            }
            Q_EMIT warned(error + QStringLiteral("; every name is asked, and nothing is kept"));
        }
    } else if (m_request.due) {
        end(Outcome::NoStore, QStringLiteral("no status store is named"));
        return;
    }
    if (m_request.due) {
        for (const auto &[name, day] : m_store->due(QDate::currentDate())) {
            if (!m_request.listed.contains(name))
                m_request.names.append(name);
            // The store's day replaces one that came with the request.
            m_request.listed.insert(name, day);
        }
    }
    // A name given without its listing day drops on the day kept for it;
    // one seen on its way out and registered after that was caught, day or
    // no day.
    if (m_store) {
        for (const QString &name : std::as_const(m_request.names)) {
            // Read before any answer is kept, so that m_kept holds the state from before this
            // check; a day given with the name is not overridden.
            const StatusStore::Kept kept = m_store->keptOf(name);
            if (!m_request.listed.contains(name) && kept.dropDay.isValid())
                m_request.listed.insert(name, kept.dropDay);
            m_kept.insert(name, kept.registration);
        }
    }
    // Told before the first checked signal, so a listener has the total in hand when results
    // begin.
    Q_EMIT counted(m_request.names.size());

    const QDateTime notBefore =
        QDateTime::currentDateTimeUtc().addSecs(-qint64(m_request.recheckHours) * 3600);
    QStringList toAsk;
    for (const QString &name : std::as_const(m_request.names)) {
        // Due names are asked whatever the store says: they are due.
        const std::optional<RdapAnswer> kept = m_store && !m_request.force && !m_request.due
                                                   ? m_store->recent(name, notBefore)
                                                   : std::nullopt;
        // The kept answer is judged as it was: its own registration is no
        // evidence of itself.
        if (kept)
            Q_EMIT checked(name, *kept,
                           fateOf(*kept, m_request.listed.value(name),
                                  {m_kept.value(name).seenLeaving, QDateTime()}),
                           false);
        else
            toAsk.append(name);
    }
    // With every name told from the store, no client is made and finished comes before start()
    // returns.
    if (toAsk.isEmpty()) {
        end(Outcome::Checked);
        return;
    }
    RdapClient::Options options;
    options.perServerPerSecond = m_request.perServerPerSecond;
    options.caFile = m_request.caFile;
    options.giveUpAfterSeconds = m_request.giveUpAfterSeconds;
    m_client = std::make_unique<RdapClient>(std::move(*bootstrap), options);
    // Both signals are connected before ask(), so no answer can come unheard.
    connect(m_client.get(), &RdapClient::answered, this,
            [this](const QString &name, const RdapAnswer &answer) {
                // m_kept still has the registration from before this answer, even once keep() has
                // stored the new one; this is what a renewal is proved by.
                const Fate fate = fateOf(answer, m_request.listed.value(name), m_kept.value(name));
                QString keepError;
                // Without a store nothing earlier is known, so each answer is told as a change.
                bool changed = true;
                // An answer that cannot be kept is counted and warned of, yet still told.
                if (m_store && !m_store->keep(name, answer, fate, &keepError, &changed)) {
                    ++m_notKept;
                    Q_EMIT warned(keepError);
                }
                Q_EMIT checked(name, answer, fate, changed);
            });
    // A cancel outranks the rest. When the client gave up, one server that answered is enough for
    // Checked.
    connect(m_client.get(), &RdapClient::finished, this, [this] {
        if (m_cancelled)
            end(Outcome::Cancelled);
        else if (m_client->gaveUp() && !m_client->anyServerAnswered())
            end(Outcome::NoServerReached);
        else
            end(Outcome::Checked);
    });
    m_client->ask(toAsk);
}

void FateCheck::cancel()
{
    if (m_ended || m_cancelled)
        return;
    // The flag makes the client's finished signal end as Cancelled; stopping the client alone
    // would not tell the two apart.
    m_cancelled = true;
    if (m_client)
        m_client->cancel();
}

void FateCheck::end(Outcome outcome, const QString &why)
{
    if (m_ended)
        return;
    // Set before the signal, so a listener that calls cancel() from its handler finds the check
    // ended.
    m_ended = true;
    Q_EMIT finished(outcome, why);
}

/*
 * Runs a FateCheck on a thread made for it and turns its signals into progress texts, batches of
 * fates and desktop notifications. A non-null m_check marks a check as running: start sets it
 * together with the thread, and ended clears both. Calls to the worker are queued to its thread
 * and its signals are queued back to this object's, so the counters and gathered fates are touched
 * on one thread and need no lock.
 */
#include "StatusCheckController.h"

#include "prompts/DesktopSeams.h"
#include "query/NameForms.h"
#include "query/WatchHits.h"
#include "rdap/RdapRecord.h"
#include "text/VisibleText.h"

#include <QThread>
#include <QTimer>

StatusCheckController::StatusCheckController(WatchListNow watchList, QObject *parent)
    : QObject(parent), m_watchList(std::move(watchList)), m_handOn(new QTimer(this))
{
    // In milliseconds: at most about five batches a second. The timer runs only between start and
    // ended.
    m_handOn->setInterval(200);
    connect(m_handOn, &QTimer::timeout, this, &StatusCheckController::handOnFates);
}

StatusCheckController::~StatusCheckController()
{
    if (m_check) {
        // The check stops where it is; what it kept stays kept.
        QMetaObject::invokeMethod(m_check, &FateCheck::cancel, Qt::QueuedConnection);
        m_thread->quit();
        // The thread is a child of this object, and destroying a QThread that still runs aborts
        // the program, so it must have ended first.
        m_thread->wait();
    }
}

bool StatusCheckController::start(FateCheck::Request request)
{
    if (m_check || request.names.isEmpty())
        return false;
    // Taken before request is moved into the FateCheck below.
    m_total = request.names.size();
    m_done = 0;
    m_unknown = 0;
    Q_EMIT progress(QStringLiteral("Checking the status of %1 names…").arg(m_total));
    m_thread = new QThread(this);
    // Made without a parent, since an object that has one cannot be moved to another thread.
    m_check = new FateCheck(std::move(request));
    m_check->moveToThread(m_thread);
    // Qt still carries out deferred deletions as a thread finishes, so the worker is deleted on
    // the thread it lives on.
    connect(m_thread, &QThread::finished, m_check, &QObject::deleteLater);
    // The total starts as the length of the request and gives way to the count the worker reports.
    connect(m_check, &FateCheck::counted, this, [this](qint64 names) { m_total = names; });
    connect(m_check, &FateCheck::checked, this, &StatusCheckController::checked);
    connect(m_check, &FateCheck::warned, this, &StatusCheckController::warned);
    connect(m_check, &FateCheck::finished, this, &StatusCheckController::ended);
    m_thread->start();
    // Queued so that the work runs on the worker's thread; a direct call would run it on this one.
    QMetaObject::invokeMethod(m_check, &FateCheck::start, Qt::QueuedConnection);
    m_handOn->start();
    return true;
}

void StatusCheckController::cancel()
{
    // This only asks: m_check stays set until ended runs, so start goes on refusing until then.
    if (m_check)
        QMetaObject::invokeMethod(m_check, &FateCheck::cancel, Qt::QueuedConnection);
}

void StatusCheckController::checked(const QString &name, const RdapAnswer &, const Fate &fate,
                                    bool fateChanged)
{
    ++m_done;
    // Unknown fates count as done too: ten answers with three unknown end as "10 names, 3 of them
    // unknown".
    m_unknown += fate.kind == Fate::Kind::Unknown ? 1 : 0;
    m_newFates.emplace_back(name.toStdString(), fate.text());
    Q_EMIT progress(
        QStringLiteral("Checking the status: %1 of %2 names…").arg(m_done).arg(m_total));
    // A watched name someone has registered again is the news a watch list
    // is kept for.
    if (fate.kind != Fate::Kind::Caught || !fateChanged || !m_notifier)
        return;
    // Asked for at each catch, not kept from the start of the check.
    std::optional<WatchList> list = m_watchList();
    if (!list)
        return;
    // A hit as every other part of the program finds it, from the name as
    // stored.
    const std::optional<WatchList::Hit> hit = WatchHits(std::move(*list)).hitOf(name);
    if (!hit)
        return;
    const QString shown = unicodeFormOf(name);
    // The body is read as markup by the notification service.
    const QString body =
        visibleText(QStringLiteral("%1 was caught by %2 on %3 (watch-list term \"%4\", %5).")
                        .arg(shown,
                             fate.registrar.isEmpty() ? QStringLiteral("an unnamed registrar")
                                                      : fate.registrar,
                             fate.caughtAt.date().toString(Qt::ISODate), hit->term,
                             WatchList::howText(hit->how)))
            .toHtmlEscaped();
    m_notifier->notify(QStringLiteral("Tarnwick: a watched name was caught"), body, {});
}

void StatusCheckController::handOnFates()
{
    if (m_newFates.empty())
        return;
    std::vector<std::pair<std::string, QString>> fates;
    // The member is emptied before the signal goes out, so a slot that leads back here cannot hand
    // on the same fates twice.
    fates.swap(m_newFates);
    Q_EMIT fatesArrived(fates);
}

void StatusCheckController::ended(FateCheck::Outcome outcome, const QString &why)
{
    // Fates gathered since the last tick go out first, so listeners have them before finished.
    handOnFates();
    m_handOn->stop();
    m_thread->quit();
    m_thread->wait();
    m_thread->deleteLater();
    m_thread = nullptr;
    // Cleared before finished is emitted, so a slot connected to it finds no check running and can
    // start the next.
    m_check = nullptr;
    QString text;
    switch (outcome) {
    case FateCheck::Outcome::NoBootstrap:
    case FateCheck::Outcome::NoStore:
        text = QStringLiteral("Status not checked: ") + why;
        break;
    case FateCheck::Outcome::Cancelled:
        text = QStringLiteral("Status check cancelled: %1 of %2 names checked.")
                   .arg(m_done)
                   .arg(m_total);
        break;
    case FateCheck::Outcome::NoServerReached:
        text = QStringLiteral("Status unknown: no RDAP server could be reached for %1 names.")
                   .arg(m_total);
        break;
    case FateCheck::Outcome::Checked:
        text = QStringLiteral("Status checked: %1 names, %2 of them unknown.")
                   .arg(m_done)
                   .arg(m_unknown);
        break;
    }
    Q_EMIT finished(text);
}

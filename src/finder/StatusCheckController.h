#pragma once

#include "query/WatchList.h"
#include "rdap/FateCheck.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class DesktopNotifier;
class QThread;
class QTimer;

// Runs one status check at a time for the Finder: the FateCheck works on a
// thread of its own; its answers are gathered and handed on a few times a
// second (they come in bursts, the store's at once), the progress and the
// outcome in words. A watched name caught again is told to the desktop.
class StatusCheckController : public QObject
{
    Q_OBJECT

public:
    using WatchListNow = std::function<std::optional<WatchList>()>;
    StatusCheckController(WatchListNow watchList, QObject *parent = nullptr);
    ~StatusCheckController() override;

    void useNotifier(std::shared_ptr<DesktopNotifier> notifier)
    {
        m_notifier = std::move(notifier);
    }

    // Starts checking request's names; false when a check runs already.
    bool start(FateCheck::Request request);
    // Stops the check in flight; the answers already in are kept.
    void cancel();
    bool isChecking() const { return m_check != nullptr; }

Q_SIGNALS:
    // Names with their fates in words, as they came.
    void fatesArrived(const std::vector<std::pair<std::string, QString>> &fates);
    void progress(const QString &text);
    void warned(const QString &text);
    // The check ended; text says how.
    void finished(const QString &text);

private:
    void checked(const QString &name, const RdapAnswer &answer, const Fate &fate, bool fateChanged);
    void handOnFates();
    void ended(FateCheck::Outcome outcome, const QString &why);

    WatchListNow m_watchList;
    std::shared_ptr<DesktopNotifier> m_notifier;
    QThread *m_thread = nullptr;
    FateCheck *m_check = nullptr;
    QTimer *m_handOn = nullptr;
    std::vector<std::pair<std::string, QString>> m_newFates;
    qint64 m_total = 0;
    qint64 m_done = 0;
    qint64 m_unknown = 0;
};

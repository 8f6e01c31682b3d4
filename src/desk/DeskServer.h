#pragma once

#include "DeskAccess.h"
#include "query/WatchList.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DeskSource;

// The desk's HTTP side, on libmicrohttpd: the page and its files from the
// program's resources, the JSON API below /api/, signing in and out, and
// nothing else. One event loop holds every connection, so a client that is
// slow to ask or to read costs a socket and its buffer, never a thread; the
// API's work (reading days or an archive, sorting) is handed to a bounded
// pool and the connection waits, suspended, until its answer is made; a
// download is made a slice at a time as its client takes it; a wrong
// sign-in's delay is a timer, not a sleeping thread. Every reply carries a
// Content-Security-Policy that lets in only the desk's own script and
// style; every request is told in one line (outside text made visible).
class DeskServer
{
public:
    using Log = std::function<void(const QString &line)>;
    // access: who may use the desk (open to all when it holds no tokens).
    // mostSorted: the most names a page is sorted and counted over here.
    DeskServer(DeskSource &source, std::optional<WatchList> watchList, DeskAccess access,
               qint64 mostSorted, Log log);
    ~DeskServer();
    DeskServer(const DeskServer &) = delete;
    DeskServer &operator=(const DeskServer &) = delete;

    // Reads the tokens and the watch list again; false with the reason.
    using Reread = std::function<bool(DeskAccess *access, std::optional<WatchList> *watchList,
                                      QString *error)>;
    // The files the tokens and the watch list come from, read just before:
    // when one changes, reread is asked and the desk goes on with what it
    // gives (sessions of tokens no longer listed end), checked every
    // kRereadEvery. Settings without tokens never open a desk that listens
    // beyond loopback: it keeps the tokens it had.
    void rereadWhenChanged(const QStringList &files, Reread reread);

    // Binds to address and port (0: any free one); false with the reason.
    // A port another program listens on is refused, never shared.
    bool bind(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;
    // Serves until stop() is called (from another thread).
    void serve();
    // Returns once serve() has begun to take connections.
    void waitUntilRunning() const;
    void stop();

    // The days whose watch-list hits are worked out when the desk starts,
    // newest first, and again every kPrepareEvery (a day that did not
    // change costs a look at its stamp; hits the source kept are read, not
    // worked out): every day of ten years, so a range asked for later finds
    // them made.
    static constexpr int kPreparedDays = 3660;
    static constexpr std::chrono::seconds kPrepareEvery{60};
    static constexpr std::chrono::seconds kRereadEvery{5};
    // The threads that do the API's work.
    static constexpr int kWorkers = 8;
    // How long a connection may be silent, and how long a wrong sign-in's
    // answer is held back.
    static constexpr unsigned kIdleSeconds = 8;
    static constexpr std::chrono::milliseconds kRefusalDelay{250};

    // The headers every reply carries.
    static const char *const kContentSecurityPolicy;

private:
    struct Private;
    [[maybe_unused]] bool m_fewArenas;
    std::unique_ptr<Private> m_private;
};

#pragma once

#include "DeskAccess.h"
#include "query/WatchList.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DeskAccess;
class DeskSource;

// The desk's HTTP side, on cpp-httplib: the page and its two files from the
// program's resources, the JSON API below /api/, and nothing else. Every
// reply carries a Content-Security-Policy that lets in only the desk's own
// script and style; every request is told in one line (outside text made
// visible). Requests are served by a pool of threads; a request is bounded
// in its size and in the time each read and write may take.
class DeskServer
{
public:
    using Log = std::function<void(const QString &line)>;
    // access: who may use the desk (open to all when it holds no tokens).
    DeskServer(DeskSource &source, std::optional<WatchList> watchList, DeskAccess access, Log log);
    ~DeskServer();
    DeskServer(const DeskServer &) = delete;
    DeskServer &operator=(const DeskServer &) = delete;

    // Binds to address and port (0: any free one); false with the reason.
    bool bind(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;
    // Serves until stop() is called (from another thread).
    void serve();
    // Returns once serve() has begun to take connections.
    void waitUntilRunning() const;
    void stop();

    // The days whose watch-list hits are worked out when the desk starts,
    // and again every kPrepareEvery (a day that did not change costs a
    // look at its stamp).
    static constexpr int kPreparedDays = 31;
    static constexpr std::chrono::seconds kPrepareEvery{60};

    // The headers every reply carries.
    static const char *const kContentSecurityPolicy;

private:
    struct Private;
    std::unique_ptr<Private> m_private;
};

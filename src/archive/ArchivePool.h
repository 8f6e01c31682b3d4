#pragma once

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class PostgresArchive;

// Connections to one archive for callers on many threads. A connection
// serves one statement at a time, so each call borrows one of its own: a
// connection left sound goes back to the idle ones for the next call
// (connecting, signing in and a new server process's first look at the
// tables cost more than most queries), one that failed or was left in a
// transaction is closed. At most `most` are open, never more: a burst of
// calls waits for them rather than making the server start a process for
// each.
class ArchivePool
{
public:
    ArchivePool(QString connection, std::size_t most);
    ~ArchivePool();
    ArchivePool(const ArchivePool &) = delete;
    ArchivePool &operator=(const ArchivePool &) = delete;

    // One connection for one call: an idle one when there is one (its
    // tables read again), else a new one while fewer than `most` are open,
    // else the first given back; given back when the lease ends, if sound.
    class Lease
    {
    public:
        explicit Lease(ArchivePool &pool);
        ~Lease();
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

        PostgresArchive &operator*() const { return *m_archive; }
        PostgresArchive *operator->() const { return m_archive.get(); }

    private:
        ArchivePool &m_pool;
        std::unique_ptr<PostgresArchive> m_archive;
    };

private:
    QString m_connection;
    std::size_t m_most;
    std::mutex m_idleLock;
    std::condition_variable m_givenBack;
    std::vector<std::unique_ptr<PostgresArchive>> m_idle;
    std::size_t m_open = 0; // idle or leased
};

#include "ArchivePool.h"

#include "PostgresArchive.h"

ArchivePool::ArchivePool(QString connection, std::size_t most)
    : m_connection(std::move(connection)), m_most(most)
{
}

ArchivePool::~ArchivePool() = default;

ArchivePool::Lease::Lease(ArchivePool &pool) : m_pool(pool)
{
    {
        std::unique_lock<std::mutex> lock(pool.m_idleLock);
        // None is held long (a download takes one a slice at a time), so
        // the line moves.
        pool.m_givenBack.wait(
            lock, [&pool] { return !pool.m_idle.empty() || pool.m_open < pool.m_most; });
        if (!pool.m_idle.empty()) {
            m_archive = std::move(pool.m_idle.back());
            pool.m_idle.pop_back();
        } else {
            ++pool.m_open;
        }
    }
    if (m_archive) {
        QString error;
        // A connection the server has dropped meanwhile is opened anew.
        if (m_archive->reread(&error))
            return;
    }
    m_archive = std::make_unique<PostgresArchive>(pool.m_connection);
}

ArchivePool::Lease::~Lease()
{
    std::unique_ptr<PostgresArchive> closing;
    {
        const std::lock_guard<std::mutex> lock(m_pool.m_idleLock);
        if (m_archive->idle() && m_pool.m_idle.size() < m_pool.m_most) {
            m_pool.m_idle.push_back(std::move(m_archive));
        } else {
            closing = std::move(m_archive);
            --m_pool.m_open;
        }
    }
    m_pool.m_givenBack.notify_one();
}

/*
 * Runs work in the order given, on threads that loop in serve. run queues and wakes one thread;
 * finish sets m_finishing, wakes all and joins them. m_lock is let go before work runs, so work
 * may itself call run.
 */
#include "WorkPool.h"

WorkPool::WorkPool(int threads)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { serve(); });
}

WorkPool::~WorkPool()
{
    finish();
}

void WorkPool::run(std::function<void()> work)
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_work.push_back(std::move(work));
    }
    m_given.notify_one();
}

void WorkPool::finish()
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_finishing = true;
    }
    m_given.notify_all();
    // The destructor calls finish again after an earlier call; threads already joined are passed
    // over.
    for (std::thread &thread : m_threads)
        if (thread.joinable())
            thread.join();
}

std::size_t WorkPool::waiting() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_work.size();
}

void WorkPool::serve()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_given.wait(lock, [this] { return m_finishing || !m_work.empty(); });
            // Empty here means finishing; work still in line is taken first.
            if (m_work.empty())
                return;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
    }
}

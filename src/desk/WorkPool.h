#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed number of threads for the desk's blocking work (a query of the
// archive, sorting a day, a slice of a download): the connections wait in
// the server's event loop, never in a thread, and work waits here in line.
class WorkPool
{
public:
    explicit WorkPool(int threads);
    ~WorkPool();
    WorkPool(const WorkPool &) = delete;
    WorkPool &operator=(const WorkPool &) = delete;

    // Runs work on one of the threads, after the work given before it.
    void run(std::function<void()> work);
    // Lets the work in line and at hand finish, then ends the threads.
    void finish();
    // How much work waits for a thread.
    std::size_t waiting() const;

private:
    void serve();

    mutable std::mutex m_lock;
    std::condition_variable m_given;
    std::deque<std::function<void()>> m_work;
    bool m_finishing = false;
    std::vector<std::thread> m_threads;
};

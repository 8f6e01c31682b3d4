#include "desk/DeskCache.h"
#include "desk/DeskApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Number = DeskCacheValue<int>;

DeskCache::Make making(int value, std::size_t weight, std::atomic_int *made)
{
    return [=]() -> std::shared_ptr<const DeskCache::Entry> {
        ++*made;
        auto entry = std::make_shared<Number>();
        entry->value = value;
        entry->heavy = weight;
        return entry;
    };
}

int valueOf(const std::shared_ptr<const DeskCache::Entry> &entry)
{
    return entry ? static_cast<const Number &>(*entry).value : -1;
}
} // namespace

// Fifty requests for the same work at once: it is done once, and all get it.
TEST(DeskCache, WorkAskedForByManyAtOnceIsDoneOnce)
{
    DeskCache cache(100);
    std::atomic_int made{0};
    std::atomic_int started{0};
    const DeskCache::Make slow = [&]() -> std::shared_ptr<const DeskCache::Entry> {
        // Long enough that every thread is waiting before it ends.
        while (started < 50)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return making(7, 1, &made)();
    };
    std::vector<int> got(50, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 50; ++i)
        threads.emplace_back([&, i] {
            ++started;
            got[static_cast<std::size_t>(i)] = valueOf(cache.get("day", slow));
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(got, std::vector<int>(50, 7));
}

// A failure is kept for no one: the next request does the work again.
TEST(DeskCache, FailedWorkIsNotKept)
{
    DeskCache cache(100);
    std::atomic_int tries{0};
    const DeskCache::Make failing = [&]() -> std::shared_ptr<const DeskCache::Entry> {
        ++tries;
        return nullptr;
    };
    EXPECT_EQ(cache.get("day", failing), nullptr);
    EXPECT_EQ(cache.get("day", failing), nullptr);
    EXPECT_EQ(tries, 2);
    EXPECT_THROW(cache.get("day",
                           [&]() -> std::shared_ptr<const DeskCache::Entry> {
                               throw std::runtime_error("no");
                           }),
                 std::runtime_error);
    std::atomic_int made{0};
    EXPECT_EQ(valueOf(cache.get("day", making(3, 1, &made))), 3);
    EXPECT_EQ(cache.weight(), 1u);
}

// Held up to its weight, the least recently used going first; an entry
// heavier than all is given but not kept.
TEST(DeskCache, TheLeastRecentlyUsedGoFirstAndTheWeightStaysBounded)
{
    DeskCache cache(10);
    std::atomic_int made{0};
    cache.get("a", making(1, 4, &made));
    cache.get("b", making(2, 4, &made));
    cache.get("a", making(0, 4, &made)); // used again: b is now the oldest
    cache.get("c", making(3, 4, &made)); // 12 > 10: b goes
    EXPECT_EQ(made, 3);
    EXPECT_EQ(valueOf(cache.find("a")), 1);
    EXPECT_EQ(cache.find("b"), nullptr);
    EXPECT_EQ(valueOf(cache.find("c")), 3);
    EXPECT_EQ(cache.weight(), 8u);
    EXPECT_EQ(valueOf(cache.get("huge", making(9, 11, &made))), 9);
    EXPECT_EQ(cache.find("huge"), nullptr);
    EXPECT_EQ(cache.weight(), 8u);
}

// Entries that weigh little (work that found nothing) are bounded by their
// number too: a client asking ever new questions cannot fill the memory
// with their keys.
TEST(DeskCache, LightEntriesAreBoundedByTheirNumber)
{
    DeskCache cache(1000000, 100);
    std::atomic_int made{0};
    for (int i = 0; i < 5000; ++i)
        cache.get("question " + std::to_string(i), making(i, 1, &made));
    EXPECT_EQ(made, 5000);
    EXPECT_EQ(cache.entries(), 100u);
    EXPECT_EQ(cache.weight(), 100u);
    EXPECT_EQ(cache.find("question 0"), nullptr);
    EXPECT_EQ(valueOf(cache.find("question 4999")), 4999);

    // At the desk's own bounds: a million names' weight, twice the entries
    // it keeps asked with questions a kilobyte long.
    DeskCache desk(DeskApi::kMostCached);
    const std::string longQuestion(1000, 'q');
    for (std::size_t i = 0; i < 2 * DeskCache::kMostEntries; ++i)
        desk.get(longQuestion + std::to_string(i), making(0, 1, &made));
    EXPECT_EQ(desk.entries(), DeskCache::kMostEntries);
    EXPECT_EQ(desk.weight(), DeskCache::kMostEntries);
}

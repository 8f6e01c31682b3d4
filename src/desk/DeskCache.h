#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// What the desk worked out once and gives again while the days it came
// from are unchanged: a key names the work and the stamps of its days
// (DeskSource::dayStamps), so a day that changed makes a new key and its
// old entry is never met again; it ages out. Held up to a weight (names
// kept, say) and a number of entries, the least recently used going first:
// the weight alone would let a client that asks a million different
// questions finding nothing fill the memory with their keys. Work asked for
// by many requests at once is done once: the others wait for it.
class DeskCache
{
public:
    struct Entry {
        virtual ~Entry() = default;
        // What the entry costs to keep (the names it holds).
        virtual std::size_t weight() const = 0;
    };
    // Does the work: null when it failed (nothing is kept; each request
    // waiting for it then does it itself, and meets its own failure).
    using Make = std::function<std::shared_ptr<const Entry>()>;

    static constexpr std::size_t kMostEntries = 10000;

    explicit DeskCache(std::size_t mostWeight, std::size_t mostEntries = kMostEntries)
        : m_mostWeight(mostWeight), m_mostEntries(mostEntries)
    {
    }

    std::shared_ptr<const Entry> get(const std::string &key, const Make &make);

    // The entry of key when it is held, without doing the work.
    std::shared_ptr<const Entry> find(const std::string &key);

    std::size_t weight() const;
    std::size_t entries() const;

private:
    struct Slot {
        std::shared_ptr<const Entry> entry;
        bool making = false;
        std::list<std::string>::iterator use;
    };
    void keep(const std::string &key, Slot &slot, std::shared_ptr<const Entry> entry);

    const std::size_t m_mostWeight;
    const std::size_t m_mostEntries;
    mutable std::mutex m_lock;
    std::condition_variable m_made;
    std::unordered_map<std::string, Slot> m_slots;
    std::list<std::string> m_uses; // most recent first, entries held only
    std::size_t m_weight = 0;
};

// An entry of one value.
template <typename Value> struct DeskCacheValue : DeskCache::Entry {
    Value value;
    std::size_t heavy = 1;
    std::size_t weight() const override { return heavy; }
};

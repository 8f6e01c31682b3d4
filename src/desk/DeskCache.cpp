#include "DeskCache.h"

std::shared_ptr<const DeskCache::Entry> DeskCache::find(const std::string &key)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_slots.find(key);
    if (found == m_slots.end() || !found->second.entry)
        return nullptr;
    m_uses.splice(m_uses.begin(), m_uses, found->second.use);
    return found->second.entry;
}

std::shared_ptr<const DeskCache::Entry> DeskCache::get(const std::string &key, const Make &make)
{
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            Slot &slot = m_slots[key];
            if (slot.entry) {
                m_uses.splice(m_uses.begin(), m_uses, slot.use);
                return slot.entry;
            }
            if (!slot.making) {
                slot.making = true;
                break;
            }
            // Another request does this work: its result serves this one.
            // The slot may be gone when it wakes (the work failed, or the
            // entry was let go): then it looks again.
            m_made.wait(lock);
        }
    }
    std::shared_ptr<const Entry> made;
    try {
        made = make();
    } catch (...) {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_slots.erase(key);
        m_made.notify_all();
        throw;
    }
    const std::lock_guard<std::mutex> lock(m_lock);
    const auto slot = m_slots.find(key);
    if (!made) {
        m_slots.erase(slot);
    } else {
        slot->second.making = false;
        keep(key, slot->second, made);
    }
    m_made.notify_all();
    return made;
}

void DeskCache::keep(const std::string &key, Slot &slot, std::shared_ptr<const Entry> entry)
{
    const std::size_t weight = entry->weight();
    // Too heavy to keep at all: given to the requests that waited, not kept.
    if (weight > m_mostWeight) {
        m_slots.erase(key);
        return;
    }
    slot.entry = std::move(entry);
    m_uses.push_front(key);
    slot.use = m_uses.begin();
    m_weight += weight;
    while (m_weight > m_mostWeight || m_uses.size() > m_mostEntries) {
        const auto oldest = m_slots.find(m_uses.back());
        m_weight -= oldest->second.entry->weight();
        m_slots.erase(oldest);
        m_uses.pop_back();
    }
}

std::size_t DeskCache::weight() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_weight;
}

std::size_t DeskCache::entries() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_uses.size();
}

/*
 * Keeps every name in one growing buffer and finds it again through a linear-probing table of
 * hashes and positions, comparing bytes only where the 32-bit hashes agree. Nothing is ever
 * removed, so a probe may stop at the first empty slot. An insert grows the table first, since
 * growing moves the slots, then probes, then appends.
 */
#include "NameSet.h"

#include <cstring>
#include <functional>

namespace
{
std::uint32_t hashOf(std::string_view name)
{
    const auto hash = static_cast<std::uint64_t>(std::hash<std::string_view>{}(name));
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}
} // namespace

// Takes the one-based position of a used slot, never 0. The length may stand unaligned, hence
// memcpy. The view holds only until m_names next grows.
std::string_view NameSet::nameAt(std::uint64_t at) const
{
    std::uint32_t length;
    std::memcpy(&length, m_names.data() + at - 1, sizeof length);
    return std::string_view(m_names).substr(at - 1 + sizeof length, length);
}

void NameSet::grow()
{
    // Starting at 1024 and doubling keeps the size a power of two, so that hash & mask is a valid
    // index.
    std::vector<Slot> old(m_slots.empty() ? 1024 : m_slots.size() * 2);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Slot &slot : old) {
        if (slot.at == 0)
            continue;
        size_t i = slot.hash & mask;
        while (m_slots[i].at != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

bool NameSet::insert(std::string_view name)
{
    // Kept under half full, so a probe seldom passes more than one slot.
    if ((m_size + 1) * 2 > m_slots.size())
        grow();
    const std::uint32_t hash = hashOf(name);
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].at != 0) {
        if (m_slots[i].hash == hash && nameAt(m_slots[i].at) == name)
            return false;
        i = (i + 1) & mask;
    }
    const auto length = static_cast<std::uint32_t>(name.size());
    // The position is taken before the appends: the first name gets 1, and after three bytes of
    // name the next gets 8.
    m_slots[i] = {hash, static_cast<std::uint64_t>(m_names.size()) + 1};
    m_names.append(reinterpret_cast<const char *>(&length), sizeof length);
    m_names.append(name);
    ++m_size;
    return true;
}

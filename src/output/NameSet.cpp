/*
 * Keeps a set of names as one growing byte buffer plus a hash table of places in it, searched by
 * linear probing. An insert hashes the name, walks the slots from there until it meets the same
 * name or an empty slot, and appends the bytes only if the name is new. Table sizes must be powers
 * of two, since masks stand in for division, and nothing is ever removed, so an empty slot
 * reliably ends a probe.
 */
#include "NameSet.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace
{
std::uint64_t hashOf(std::string_view name)
{
    return static_cast<std::uint64_t>(std::hash<std::string_view>{}(name));
}
} // namespace

NameSet::Table::Table(size_t count) : size(count)
{
    constexpr size_t kLargePage = 2 * 1024 * 1024;
    // Rounded up to whole large pages, as aligned_alloc wants a multiple of the alignment: 1024
    // slots need 8192 bytes and get 2 MiB.
    const size_t bytes = (count * sizeof(std::uint64_t) + kLargePage - 1) / kLargePage * kLargePage;
    void *memory = std::aligned_alloc(kLargePage, bytes);
    if (!memory)
        throw std::bad_alloc();
    // Only advice, so its result is ignored; it must come before memset, which is the first to
    // touch the pages.
    madvise(memory, bytes, MADV_HUGEPAGE);
    std::memset(memory, 0, count * sizeof(std::uint64_t));
    slots = static_cast<std::uint64_t *>(memory);
}

NameSet::Table::Table(Table &&other) noexcept : slots(other.slots), size(other.size)
{
    other.slots = nullptr;
    other.size = 0;
}

NameSet::Table &NameSet::Table::operator=(Table &&other) noexcept
{
    std::swap(slots, other.slots);
    std::swap(size, other.size);
    return *this;
}

NameSet::Table::~Table()
{
    std::free(slots);
}

// The place counts from one: place 1 has its length at offset 0 and its bytes from offset 4. The
// view holds only until m_names next grows.
std::string_view NameSet::nameAt(std::uint64_t place) const
{
    std::uint32_t length;
    std::memcpy(&length, m_names.data() + place - 1, sizeof length);
    return std::string_view(m_names).substr(place - 1 + sizeof length, length);
}

void NameSet::rehash(size_t slots)
{
    Table old(slots);
    std::swap(old, m_slots);
    const size_t mask = m_slots.size - 1;
    for (size_t at = 0; at < old.size; ++at) {
        const std::uint64_t slot = old.slots[at];
        if ((slot & kPlaceMask) == 0)
            continue;
        // The slot keeps just the top 24 bits of the hash, so the starting slot is worked out
        // again from the name's bytes. The names are known to differ, so finding an empty slot is
        // enough.
        size_t i = hashOf(nameAt(slot & kPlaceMask)) & mask;
        while (m_slots.slots[i] != 0)
            i = (i + 1) & mask;
        m_slots.slots[i] = slot;
    }
}

void NameSet::reserve(size_t names, size_t bytes)
{
    m_names.reserve(m_names.size() + bytes + names * sizeof(std::uint32_t));
    size_t slots = m_slots.empty() ? 1024 : m_slots.size;
    // Doubles until the names fit in half the slots: 600 names in an empty set need 1200, so 1024
    // becomes 2048.
    while ((m_size + names) * 2 > slots)
        slots *= 2;
    if (slots != m_slots.size)
        rehash(slots);
}

bool NameSet::insert(std::string_view name)
{
    return insertHashed(name, hashOf(name));
}

void NameSet::insert(const std::vector<std::string_view> &names, std::vector<bool> &added)
{
    constexpr size_t kAhead = 12;
    // Room first, so the table does not move while slots are fetched ahead.
    reserve(names.size(), 0);
    std::vector<std::uint64_t> hashes(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        hashes[i] = hashOf(names[i]);
    added.assign(names.size(), false);
    const size_t mask = m_slots.size - 1;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i + kAhead < names.size())
            __builtin_prefetch(&m_slots.slots[hashes[i + kAhead] & mask]);
        // Names go in one by one, so a name repeated within the list is reported new only the
        // first time.
        added[i] = insertHashed(names[i], hashes[i]);
    }
}

bool NameSet::insertHashed(std::string_view name, std::uint64_t hash)
{
    // Kept under half full, so a probe seldom passes more than one slot.
    if ((m_size + 1) * 2 > m_slots.size)
        rehash(m_slots.empty() ? 1024 : m_slots.size * 2);
    const std::uint64_t tag = hash >> kPlaceBits << kPlaceBits;
    const size_t mask = m_slots.size - 1;
    size_t i = hash & mask;
    while (m_slots.slots[i] != 0) {
        const std::uint64_t slot = m_slots.slots[i];
        if ((slot & ~kPlaceMask) == tag && nameAt(slot & kPlaceMask) == name)
            return false;
        i = (i + 1) & mask;
    }
    const std::uint64_t place = static_cast<std::uint64_t>(m_names.size()) + 1;
    if (place > kPlaceMask)
        return true; // a terabyte of names: beyond what the set can place, so never equal
    const auto length = static_cast<std::uint32_t>(name.size());
    m_slots.slots[i] = tag | place;
    m_names.append(reinterpret_cast<const char *>(&length), sizeof length);
    m_names.append(name);
    ++m_size;
    return true;
}

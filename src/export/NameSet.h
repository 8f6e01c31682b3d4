#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A set of names that holds each name's bytes once, in one buffer, and an
// open table of where they stand: about the name's length and 36 bytes a
// name, against nearly a hundred for a set of strings.
class NameSet
{
public:
    // Adds the name; false when it was in the set already.
    bool insert(std::string_view name);
    size_t size() const { return m_size; }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint64_t at = 0; // where the name's length stands in m_names, plus one; 0: empty
    };
    std::string_view nameAt(std::uint64_t at) const;
    void grow();

    std::string m_names; // each name as its length (4 bytes) and its bytes
    std::vector<Slot> m_slots;
    size_t m_size = 0;
};

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A set of names that holds each name's bytes once, in one buffer, and an
// open table of where they stand: about the name's length and 20 bytes a
// name, against nearly a hundred for a set of strings.
class NameSet
{
public:
    // Adds the name; false when it was in the set already.
    bool insert(std::string_view name);
    // Adds the names in order; added gets, for each, whether it was new.
    // Faster than one insert each: the table's memory is asked for ahead of
    // its use.
    void insert(const std::vector<std::string_view> &names, std::vector<bool> &added);
    size_t size() const { return m_size; }
    // Room for names more names of bytes bytes in all, made at once rather
    // than by growing step by step.
    void reserve(size_t names, size_t bytes);

private:
    // A slot: where the name's length stands in m_names, plus one, in the
    // low 40 bits (0: empty); the top 24 bits of its hash above them, so
    // most slots of other names are passed without reading their bytes.
    static constexpr int kPlaceBits = 40;
    static constexpr std::uint64_t kPlaceMask = (std::uint64_t(1) << kPlaceBits) - 1;

    std::string_view nameAt(std::uint64_t place) const;
    bool insertHashed(std::string_view name, std::uint64_t hash);
    void rehash(size_t slots);

    // Memory for the table in large pages where the system gives them: a
    // table of millions of slots is touched all over at once, and a fault
    // for every small page would cost more than the look-ups.
    struct Table {
        std::uint64_t *slots = nullptr;
        size_t size = 0;
        Table() = default;
        explicit Table(size_t count);
        Table(Table &&other) noexcept;
        Table &operator=(Table &&other) noexcept;
        ~Table();
        bool empty() const { return size == 0; }
    };

    std::string m_names; // each name as its length (4 bytes) and its bytes
    Table m_slots;
    size_t m_size = 0;
};

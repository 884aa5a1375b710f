#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::css {

// The ids of the names one parse has interned, so that a name met again skips the
// table's lock and ordered search. Interning is idempotent and ids never change, so the
// ids are the table's own. Holds at most `max_names` names; later names go to the table.
// Used by one thread at a time (the parse's).
// OPTIMIZATION: an open-addressing table with an inline hash; a parse asks it once for
// every name it meets.
class InternedNames {
public:
    static constexpr std::size_t max_names = 4096;
    // Longer names always go to the table, so the kept bytes stay small.
    static constexpr std::size_t max_kept_length = 1024;

    explicit InternedNames(string_id::DocumentNames& table);

    std::uint32_t intern(std::string_view name)
    {
        // OPTIMIZATION: the empty name (no namespace prefix) comes with every compound selector.
        if (name.empty()) {
            return m_has_empty_id ? m_empty_id : intern_empty();
        }
        auto hash = hash_of(name);
        auto mask = m_slots.size() - 1;
        for (auto i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
            auto const& slot = m_slots[i];
            if (slot.length == empty_slot) {
                return intern_new(name, hash);
            }
            if (slot.hash == static_cast<std::uint32_t>(hash) && slot.length == name.size()
                && same_bytes(m_names.data() + slot.offset, name.data(), name.size())) {
                return slot.id;
            }
        }
    }
    string_id::DocumentNames& table() const { return m_table; }

private:
    static constexpr std::uint32_t empty_slot = 0xFFFFFFFF;

    struct Slot {
        std::uint32_t hash { 0 };
        std::uint32_t id { 0 };
        std::uint32_t offset { 0 };
        std::uint32_t length { empty_slot };
    };

    static std::uint64_t mix(std::uint64_t value)
    {
        value *= 0xBF58476D1CE4E5B9ULL;
        return value ^ (value >> 31);
    }
    static std::uint64_t load8(char const* bytes)
    {
        std::uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    }
    static std::uint32_t load4(char const* bytes)
    {
        std::uint32_t word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    }
    // Whether `size` (at least 1) bytes at `a` and `b` are equal.
    // OPTIMIZATION: names up to 16 bytes are compared as two overlapping words (like the
    // hash reads them), without a call.
    static bool same_bytes(char const* a, char const* b, std::size_t size)
    {
        if (size >= 8) {
            if (size > 16) {
                return std::memcmp(a, b, size) == 0;
            }
            return load8(a) == load8(b) && load8(a + size - 8) == load8(b + size - 8);
        }
        if (size >= 4) {
            return load4(a) == load4(b) && load4(a + size - 4) == load4(b + size - 4);
        }
        // Bytes 0, size / 2 and size - 1 are every byte of a name of one to three bytes.
        return a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1];
    }
    // Seeded per table, so that page content cannot pick names that collide.
    std::uint64_t hash_of(std::string_view name) const
    {
        auto const* bytes = name.data();
        auto size = name.size();
        auto hash = m_seed ^ (size * 0x9E3779B97F4A7C15ULL);
        if (size >= 8) {
            std::size_t i = 0;
            for (; i + 8 < size; i += 8) {
                hash = mix(hash ^ load8(bytes + i));
            }
            // The last eight bytes, overlapping the word before when the size is no multiple of 8.
            hash = mix(hash ^ load8(bytes + size - 8));
        } else if (size >= 4) {
            hash = mix(hash ^ ((std::uint64_t { load4(bytes) } << 32) | load4(bytes + size - 4)));
        } else if (size > 0) {
            auto a = static_cast<unsigned char>(bytes[0]);
            auto b = static_cast<unsigned char>(bytes[size / 2]);
            auto c = static_cast<unsigned char>(bytes[size - 1]);
            hash = mix(hash ^ ((std::uint64_t { a } << 16) | (std::uint64_t { b } << 8) | c));
        }
        return mix(hash);
    }
    std::uint32_t intern_new(std::string_view name, std::uint64_t hash);
    std::uint32_t intern_empty();
    void grow();

    string_id::DocumentNames& m_table;
    std::uint64_t m_seed;
    std::vector<Slot> m_slots;
    std::size_t m_count { 0 };
    // The names' bytes, one after the other.
    std::string m_names;
    std::uint32_t m_empty_id { 0 };
    bool m_has_empty_id { false };
};

}

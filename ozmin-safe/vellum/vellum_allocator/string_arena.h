#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vellum {

// Owns the texts that the syntax tree borrows but that do not occur verbatim in the source
// (decoded identifiers and strings, cooked template texts). Stored texts keep their address
// until the arena is destroyed. Slots live in 40 lazily allocated buckets; bucket k holds
// 64 * 2^k slots, so storing never moves earlier strings. One parse, one thread.
class StringArena {
public:
    StringArena() = default;
    ~StringArena();
    StringArena(StringArena const&) = delete;
    StringArena& operator=(StringArena const&) = delete;

    // Copies `text` into a buffer of exactly its length and returns the stable view.
    // An empty text costs nothing and gives the empty view.
    std::string_view store(std::string_view text);

    std::uint64_t strings_stored() const { return m_strings_stored; }
    std::uint64_t bytes_stored() const { return m_bytes_stored; }
    // How many slots the bucket `index` holds (0 while not allocated).
    std::uint64_t bucket_slot_count_for_testing(std::size_t index) const { return m_buckets[index].slot_count; }

private:
    struct Slot {
        char* pointer;
        std::uint64_t length;
    };
    struct Bucket {
        Slot* slots { nullptr };
        std::uint64_t slot_count { 0 };
    };
    static constexpr std::size_t bucket_count = 40;

    std::string_view push(char* pointer, std::uint64_t length);

    std::array<Bucket, bucket_count> m_buckets {};
    std::uint64_t m_strings_stored { 0 };
    std::uint64_t m_bytes_stored { 0 };
};

}

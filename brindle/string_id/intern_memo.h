#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/text_bytes.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::string_id {

// The ids one piece of work (a page build) has had from a `StringIdTable`, by text: `intern`
// gives what `table().intern` gives. A table never renumbers or drops an id, so a kept id
// stays right for as long as the table lives; the memo must not outlive it.
// OPTIMIZATION: a page's class names repeat from element to element; a name found here
// takes neither the shared table's lock nor its hash. Only texts of 1 to 16 bytes are kept,
// each as two words, and at most `max_kept` of them; the others always ask the table.
// Belongs to one thread.
class InternMemo {
public:
    static constexpr std::size_t max_kept = 2048;

    // `table` must outlive the memo.
    explicit InternMemo(StringIdTable& table)
        : m_table(table)
        , m_entries(first_slots)
    {
    }
    InternMemo(InternMemo const&) = delete;
    InternMemo& operator=(InternMemo const&) = delete;

    StringIdTable& table() const { return m_table; }

    // `table().intern(text)`.
    std::uint32_t intern(std::string_view text)
    {
        std::size_t const size = text.size();
        // The empty text, with no byte to read, and a long one go to the table.
        if (size - 1 >= kept_bytes) {
            return m_table.intern(text);
        }
        // A text of up to 16 bytes is its first eight and its last eight (zero-filled
        // under eight), which overlap below 16: with its size, they tell it from any other.
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        if (size >= 8) {
            std::memcpy(&head, text.data(), 8);
            std::memcpy(&tail, text.data() + size - 8, 8);
        } else {
            head = base::detail::load_up_to_8(text.data(), size);
        }
        std::size_t const mask = m_entries.size() - 1;
        for (std::size_t slot = first_slot(head, tail, size) & mask;; slot = (slot + 1) & mask) {
            Entry const& entry = m_entries[slot];
            if (entry.size == 0) {
                return intern_and_keep(text, head, tail, slot);
            }
            if (entry.size == size && entry.head == head && entry.tail == tail) {
                return entry.id;
            }
        }
    }

private:
    static constexpr std::size_t kept_bytes = 16;
    static constexpr std::size_t first_slots = 256;

    // Where a text's search starts, before the cut to the table's size.
    static std::size_t first_slot(std::uint64_t head, std::uint64_t tail, std::size_t size)
    {
        return static_cast<std::size_t>(((head ^ std::rotl(tail, 29) ^ size) * 0x9e3779b97f4a7c15ULL) >> 40);
    }
    // A kept text (`size` 0 for a free slot).
    struct Entry {
        std::uint64_t head { 0 };
        std::uint64_t tail { 0 };
        std::uint32_t id { 0 };
        std::uint32_t size { 0 };
    };

    // Asks the table for `text`, whose free slot is `slot`, and keeps the answer while
    // there is room.
    std::uint32_t intern_and_keep(std::string_view text, std::uint64_t head, std::uint64_t tail, std::size_t slot);

    StringIdTable& m_table;
    // Open addressing, a power of two in size, at most half full.
    std::vector<Entry> m_entries;
    std::size_t m_kept { 0 };
};

}

/*
 * Finds the TagId of a name by hashing its length and three of its bytes into a table of one-byte
 * ids, then walking on slot by slot until a name matches or a slot is empty. The table and the
 * padded names are built at compile time from tag_names, so lookups share constants only. The
 * lookup of written names lowers ASCII letters first, tag_id_of takes the name as it is, and both
 * end in tag_id_of_padded.
 */
#include "brindle/tamsin/tag_id.h"

#include <cstring>

namespace brindle::tamsin {

namespace {

// OPTIMIZATION: a perfect hash over (length, first, second, last byte) into a small
// table, built at compile time; the candidate is confirmed by comparing the bytes.
constexpr std::size_t slot_count = 1024;

// Needs a non-empty name, since it reads the first and last byte. For "a" the sum is 7 + 3007 + 0
// + 1649 = 4663, which gives slot 567.
constexpr std::uint32_t tag_key(std::string_view name)
{
    auto n = static_cast<std::uint32_t>(name.size());
    auto first = static_cast<unsigned char>(name[0]);
    auto second = n > 1 ? static_cast<unsigned char>(name[1]) : 0u;
    auto last = static_cast<unsigned char>(name[n - 1]);
    return (n * 7u + first * 31u + second * 3u + last * 17u) % slot_count;
}

struct TagSlots {
    std::array<std::uint8_t, slot_count> ids {};
};

constexpr TagSlots build_slots()
{
    TagSlots slots;
    for (auto& id : slots.ids) {
        id = 0xFF;
    }
    for (TagId i = 0; i < tag_names.size(); ++i) {
        auto key = tag_key(tag_names[i]);
        // Names that share a slot move on to the next free one, wrapping at the end. With 153
        // names in 1024 slots some stay 0xFF, which also ends the walk of a failed lookup.
        while (slots.ids[key] != 0xFF) {
            key = (key + 1) % slot_count;
        }
        slots.ids[key] = static_cast<std::uint8_t>(i);
    }
    return slots;
}

constexpr TagSlots slots = build_slots();

// Every name in sixteen bytes padded with zero bytes, so that a candidate compares in
// two word loads.
constexpr auto padded_names = [] {
    std::array<std::array<char, 16>, tag_names.size()> names {};
    for (std::size_t i = 0; i < tag_names.size(); ++i) {
        for (std::size_t k = 0; k < tag_names[i].size(); ++k) {
            names[i][k] = tag_names[i][k];
        }
    }
    return names;
}();

bool same_padded(std::array<char, 16> const& a, std::array<char, 16> const& b)
{
    std::uint64_t a0 = 0;
    std::uint64_t a1 = 0;
    std::uint64_t b0 = 0;
    std::uint64_t b1 = 0;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&a1, a.data() + 8, 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&b1, b.data() + 8, 8);
    return a0 == b0 && a1 == b1;
}

}

TagId tag_id_of_written_slow(unsigned char const* data, std::size_t length)
{
    // 14 is the length of the longest known name, "annotation-xml"; the limit also keeps the copy
    // below inside its sixteen bytes.
    if (length == 0 || length > 14) {
        return tag_unknown;
    }
    std::array<char, 16> lowered {};
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<char>(data[i]);
        lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return tag_id_of_padded(lowered, length);
}

TagId tag_id_of_padded(std::array<char, 16> const& name, std::size_t length)
{
    if (length == 0 || length > 14) {
        return tag_unknown;
    }
    auto key = tag_key(std::string_view(name.data(), length));
    while (true) {
        auto id = slots.ids[key];
        if (id == 0xFF) {
            return tag_unknown;
        }
        // The length has to match too, because padding hides a trailing NUL: "p" and "p" followed
        // by a NUL byte fill the sixteen bytes alike.
        if (tag_names[id].size() == length && same_padded(padded_names[id], name)) {
            return id;
        }
        key = (key + 1) % slot_count;
    }
}

TagId tag_id_of(std::string_view name)
{
    if (name.empty() || name.size() > 14) {
        return tag_unknown;
    }
    std::array<char, 16> padded {};
    for (std::size_t i = 0; i < name.size(); ++i) {
        padded[i] = name[i];
    }
    return tag_id_of_padded(padded, name.size());
}

}

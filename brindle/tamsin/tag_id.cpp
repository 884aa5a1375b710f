#include "brindle/tamsin/tag_id.h"

namespace brindle::tamsin {

namespace {

// OPTIMIZATION: a perfect hash over (length, first, second, last byte) into a small
// table, built at compile time; the candidate is confirmed by comparing the bytes.
constexpr std::size_t slot_count = 1024;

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
        while (slots.ids[key] != 0xFF) {
            key = (key + 1) % slot_count;
        }
        slots.ids[key] = static_cast<std::uint8_t>(i);
    }
    return slots;
}

constexpr TagSlots slots = build_slots();

}

TagId tag_id_of(std::string_view name)
{
    if (name.empty() || name.size() > 14) {
        return tag_unknown;
    }
    auto key = tag_key(name);
    while (true) {
        auto id = slots.ids[key];
        if (id == 0xFF) {
            return tag_unknown;
        }
        auto candidate = tag_names[id];
        // A byte loop: the names are short, and a library call costs more than them.
        if (candidate.size() == name.size()) {
            std::size_t i = 0;
            while (i < name.size() && candidate[i] == name[i]) {
                ++i;
            }
            if (i == name.size()) {
                return id;
            }
        }
        key = (key + 1) % slot_count;
    }
}

}

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Slots of the compiler's open-addressed tables (constants, name strings, lookup caches).

namespace ozmin::vm::bytecode {

// A seed that differs between processes (address layout), so that a script cannot aim its
// constants or names at one probe chain.
inline uint64_t probe_slot_seed()
{
    static char const anchor = 0;
    return uint64_t(reinterpret_cast<uintptr_t>(&anchor));
}

// The slot of value bits or of a hash. The high half is folded in first: inline strings that
// differ in their last byte, names that differ in one byte of their first word and heap values
// differ only in their high half, which the multiplication alone keeps out of the slot.
inline uint32_t probe_slot(uint64_t bits)
{
    uint64_t const seeded = bits ^ probe_slot_seed();
    return uint32_t(((seeded ^ (seeded >> 32)) * 0x9E3779B97F4A7C15u) >> 32);
}

// Doubles a table of entries with a `used` flag (64 slots at least) and places the used ones
// again, each by linear probing from the slot of `key_of(entry)`.
template<typename Entry, typename KeyOf> void regrow_probe_table(std::vector<Entry>& table, KeyOf key_of)
{
    std::vector<Entry> old = std::move(table);
    table.assign(std::max<size_t>(64, 2 * old.size()), Entry {});
    size_t const mask = table.size() - 1;
    for (Entry const& entry : old) {
        if (!entry.used) {
            continue;
        }
        size_t at = probe_slot(key_of(entry)) & mask;
        while (table[at].used) {
            at = (at + 1) & mask;
        }
        table[at] = entry;
    }
}

}

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/name_strings.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/probe_slots.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache_keys.h"

namespace ozmin::vm::bytecode {

namespace {

// The texts are at least eight bytes long, so both words lie inside them.
uint64_t text_hash(std::string_view text)
{
    uint64_t first = 0;
    uint64_t last = 0;
    std::memcpy(&first, text.data(), 8);
    std::memcpy(&last, text.data() + text.size() - 8, 8);
    return (first * 0x9E3779B97F4A7C15u) ^ std::rotl(last * 0xC2B2AE3D27D4EB4Fu, 29) ^ text.size();
}

// Whether two texts of eight bytes or more are equal. OPTIMIZATION: up to sixteen bytes, as
// most names are, the first and last eight bytes of each cover them all, compared in place of a
// call of memcmp.
bool same_long_text(std::string_view held, std::string_view text)
{
    if (held.size() != text.size()) {
        return false;
    }
    if (text.size() > 16) {
        return held == text;
    }
    uint64_t held_first = 0;
    uint64_t held_last = 0;
    uint64_t first = 0;
    uint64_t last = 0;
    std::memcpy(&held_first, held.data(), 8);
    std::memcpy(&held_last, held.data() + held.size() - 8, 8);
    std::memcpy(&first, text.data(), 8);
    std::memcpy(&last, text.data() + text.size() - 8, 8);
    return ((held_first ^ first) | (held_last ^ last)) == 0;
}

}

Value NameStrings::long_string(std::string_view text)
{
    if (2 * (m_strings.size() + 1) > m_positions.size()) {
        grow_positions();
    }
    uint32_t const slot_hash = probe_slot(text_hash(text));
    size_t const mask = m_positions.size() - 1;
    size_t at = slot_hash & mask;
    for (; m_positions[at].position_plus_one != 0; at = (at + 1) & mask) {
        if (m_positions[at].slot_hash == slot_hash) {
            Value const held = m_strings.data()[m_positions[at].position_plus_one - 1];
            if (same_long_text(string_bytes(m_heap, held), text)) {
                return held;
            }
        }
    }
    // The slot is taken before the string is made: making it may collect, which renumbers the
    // held strings in place but leaves this table as it is.
    m_positions[at] = { slot_hash, uint32_t(m_strings.size() + 1) };
    Value const made = m_heap.string_from_str(text);
    m_strings.push_back(made);
    return made;
}

void NameStrings::grow_positions()
{
    std::vector<PositionEntry> old = std::move(m_positions);
    m_positions.assign(std::max<size_t>(64, 2 * old.size()), PositionEntry {});
    size_t const mask = m_positions.size() - 1;
    for (PositionEntry const& entry : old) {
        if (entry.position_plus_one == 0) {
            continue;
        }
        size_t at = entry.slot_hash & mask;
        while (m_positions[at].position_plus_one != 0) {
            at = (at + 1) & mask;
        }
        m_positions[at] = entry;
    }
}

std::optional<uint32_t> NameStrings::lookup_cache_of(Value value)
{
    if (m_caches_at_collection != m_heap.collection_count) {
        m_lookup_caches.clear();
        m_lookup_cache_count = 0;
        m_caches_at_collection = m_heap.collection_count;
    }
    if (2 * (m_lookup_cache_count + 1) > m_lookup_caches.size()) {
        grow_lookup_caches();
    }
    uint64_t const bits = value.bits();
    size_t const mask = m_lookup_caches.size() - 1;
    size_t at = probe_slot(bits) & mask;
    while (m_lookup_caches[at].used && m_lookup_caches[at].bits != bits) {
        at = (at + 1) & mask;
    }
    CacheEntry& entry = m_lookup_caches[at];
    if (!entry.used) {
        // Handles are never 0: the first record is number 1.
        auto const key = property_key_from_primitive(m_heap, value);
        uint32_t const handle = key ? lookup_cache_insert(m_heap, *key) : 0;
        // Should the insertion have collected, the next search empties the table first.
        m_lookup_caches[at] = { bits, handle, true };
        ++m_lookup_cache_count;
        if (handle == 0) {
            return std::nullopt;
        }
        return handle;
    }
    if (entry.handle == 0) {
        return std::nullopt;
    }
    return entry.handle;
}

void NameStrings::grow_lookup_caches()
{
    regrow_probe_table(m_lookup_caches, [](CacheEntry const& entry) { return entry.bits; });
}

}

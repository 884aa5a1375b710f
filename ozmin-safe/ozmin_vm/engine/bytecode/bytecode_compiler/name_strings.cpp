#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/name_strings.h"

#include <bit>
#include <cstring>

#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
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

}

Value NameStrings::long_string(std::string_view text)
{
    auto const [slot, inserted] = m_positions.try_emplace(text_hash(text), uint32_t(m_strings.size()));
    if (!inserted) {
        Value const held = m_strings.data()[slot->second];
        if (string_bytes(m_heap, held) == text) {
            return held;
        }
        return m_heap.string_from_str(text);
    }
    Value const made = m_heap.string_from_str(text);
    m_strings.push_back(made);
    return made;
}

std::optional<uint32_t> NameStrings::lookup_cache_of(Value value)
{
    if (m_caches_at_collection != m_heap.collection_count) {
        m_lookup_caches.clear();
        m_caches_at_collection = m_heap.collection_count;
    }
    auto const [slot, inserted] = m_lookup_caches.try_emplace(value.bits(), 0);
    if (inserted) {
        // Handles are never 0: the first record is number 1.
        auto const key = property_key_from_primitive(m_heap, value);
        slot->second = key ? lookup_cache_insert(m_heap, *key) : 0;
    }
    if (slot->second == 0) {
        return std::nullopt;
    }
    return slot->second;
}

}

#include "ozmin-safe/ozmin_vm/heap/lookup_cache_keys.h"

#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm {

namespace {

uint32_t recent_entry(PropertyKey key)
{
    uint64_t bits = key.bits();
    uint8_t tag = key.tag();
    uint64_t w;
    if (tag == uint8_t(ValueTag::String) || tag == uint8_t(ValueTag::Symbol)) {
        w = (bits >> 32) - 1;
    } else if (tag == uint8_t(ValueTag::SmallString) || tag == uint8_t(ValueTag::Integer)) {
        w = bits >> 8;
    } else {
        w = bits >> 32;
    }
    return uint32_t(((w | (uint64_t(tag) << 56)) * 0x9E3779B97F4A7C15) >> 58);
}

}

uint64_t property_key_hash(Heap& heap, PropertyKey key)
{
    auto keys = process_hash_keys();
    SipHasher13 hasher(keys.k0, keys.k1);
    switch (ValueTag(key.tag())) {
    case ValueTag::String:
        // DEVIATION: always the content hash (computed on first use), so that a key hashes the
        // same before and after its string's hash is cached.
        hasher.write_u64(string_text_hash(heap, key.as_value()));
        break;
    case ValueTag::SmallString: {
        Value string = key.as_value();
        auto text = string.small_string_text();
        hasher.write(text.data(), text.size());
        hasher.write_u8(0xFE);
        break;
    }
    case ValueTag::Symbol:
        hasher.write_u8(uint8_t(ValueTag::Symbol));
        hasher.write_u32(uint32_t(key.bits() >> 32));
        break;
    case ValueTag::Integer:
        hasher.write_u64(uint64_t(key.integer_value()));
        break;
    case ValueTag::Number:
        engine_stop(texts::unreachable);
    default:
        hasher.write_u8(PropertyKey::private_name_tag);
        hasher.write_u32(uint32_t(key.bits() >> 32));
        break;
    }
    return hasher.finish();
}

uint32_t property_key_table_lookup(Heap& heap, PropertyKey key)
{
    auto& keys = heap.lookup_cache_keys;
    if (keys.table.group_count() == 0) {
        return 0;
    }
    auto position
        = keys.table.find(property_key_hash(heap, key), [&](KeyNumberSlot const& slot) { return slot.key == key; });
    return position ? keys.table.slot(*position).number : 0;
}

uint32_t lookup_cache_insert(Heap& heap, PropertyKey key)
{
    auto& keys = heap.lookup_cache_keys;
    // The recent-key pair.
    // DEVIATION: the newest key always goes to the pair's even entry and the older one to the
    // odd entry; copying entry e over e XOR 1 for a key that hashes to the odd entry would drop
    // the pair's other key although the pair had room for both.
    uint32_t e = recent_entry(key) & ~uint32_t(1);
    if (keys.recent[e].key == key) {
        return keys.recent[e].number;
    }
    if (keys.recent[e ^ 1].key == key) {
        return keys.recent[e ^ 1].number;
    }
    auto remember = [&](uint32_t number) {
        keys.recent[e ^ 1] = keys.recent[e];
        keys.recent[e] = { key, number };
        return number;
    };
    // The key table.
    uint64_t hash = property_key_hash(heap, key);
    if (keys.table.group_count() != 0) {
        auto position = keys.table.find(hash, [&](KeyNumberSlot const& slot) { return slot.key == key; });
        if (position) {
            return remember(keys.table.slot(*position).number);
        }
    }
    // A new empty cache.
    if (keys.table.growth_left() == 0) {
        keys.table.make_room([&](KeyNumberSlot const& slot) { return property_key_hash(heap, slot.key); });
    }
    keys.records.emplace_back();
    keys.holders.emplace_back();
    if (keys.records.size() > UINT32_MAX) {
        engine_stop(texts::slice_out_of_buffer);
    }
    uint32_t number = uint32_t(keys.records.size());
    keys.table.insert_no_grow(hash, KeyNumberSlot { key, number });
    return remember(number);
}

}

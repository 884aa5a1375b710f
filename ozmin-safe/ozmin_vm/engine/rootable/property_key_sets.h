#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"
#include "ozmin-safe/ozmin_vm/hashing/hashing.h"
#include "ozmin-safe/ozmin_vm/table/table.h"

namespace ozmin::vm {

// A key's hash in a key set: its 8 bytes (kind and index, or kind and inline payload) under
// the set's own seeds.
inline uint64_t property_key_set_hash(SeedPair seeds, uint64_t bits)
{
    return folded_multiply(bits ^ seeds.s0, seeds.s1);
}

// A set of property keys that lives inside one operation where no collection can run: it
// keeps the keys' 8 bytes, which a moving collection would renumber behind its back. Each set
// draws its own seeds from the thread's sequence, so no two sets share them.
class PropertyKeyHashSet {
public:
    PropertyKeyHashSet()
        : m_seeds(draw_seed_pair())
    {
    }

    static PropertyKeyHashSet from_keys(std::span<PropertyKey const> keys)
    {
        PropertyKeyHashSet set;
        set.m_table.reserve(keys.size(), [&set](uint64_t bits) { return set.hash(bits); });
        for (PropertyKey key : keys) {
            (void)set.insert(key);
        }
        return set;
    }

    // True when the key was already present; otherwise adds it and answers false.
    bool insert(PropertyKey key)
    {
        uint64_t const bits = key.bits();
        uint64_t const h = hash(bits);
        if (m_table.find(h, [bits](uint64_t slot) { return slot == bits; })) {
            return true;
        }
        if (m_table.growth_left() == 0) {
            m_table.make_room([this](uint64_t slot) { return hash(slot); });
        }
        m_table.insert_no_grow(h, bits);
        return false;
    }

    bool contains(PropertyKey key) const
    {
        uint64_t const bits = key.bits();
        return m_table.find(hash(bits), [bits](uint64_t slot) { return slot == bits; }).has_value();
    }

    // Removes the key when present.
    void remove(PropertyKey key)
    {
        uint64_t const bits = key.bits();
        if (auto found = m_table.find(hash(bits), [bits](uint64_t slot) { return slot == bits; })) {
            m_table.erase(*found);
        }
    }

    uint32_t size() const { return m_table.items(); }
    bool empty() const { return m_table.items() == 0; }

private:
    // The empty slot is the word no key has (`PropertyKey::vacant`).
    struct SlotTraits {
        static uint64_t absent() { return uint64_t(uint8_t(ValueTag::SmallF64)); }
        static bool is_present(uint64_t slot) { return slot != absent(); }
    };
    uint64_t hash(uint64_t bits) const { return property_key_set_hash(m_seeds, bits); }

    SeedPair m_seeds;
    Table<uint64_t, SlotTraits> m_table;
};

// The key set of a scoped collection (`ScopedPropertyKeySet`): its keys are roots, which a
// moving collection renumbers in place (`for_each_key`), so the index by hash is rebuilt
// before the next use after such a walk. Keys keep the order they were first added in.
class PropertyKeySet {
public:
    PropertyKeySet()
        : m_seeds(draw_seed_pair())
    {
    }

    // Adds the key; nothing when it is present.
    void insert(PropertyKey key)
    {
        repair_if_needed();
        uint64_t const bits = key.bits();
        uint64_t const h = hash(bits);
        if (find(h, bits)) {
            return;
        }
        if (m_keys.size() >= UINT32_MAX - 1) [[unlikely]] {
            engine_stop(texts::collections_overflowed);
        }
        m_keys.push_back(key);
        if (m_index.growth_left() == 0) {
            m_index.make_room([this](uint32_t number) { return hash(m_keys[number - 1].bits()); });
        }
        m_index.insert_no_grow(h, uint32_t(m_keys.size()));
    }

    bool contains(PropertyKey key)
    {
        repair_if_needed();
        uint64_t const bits = key.bits();
        return find(hash(bits), bits);
    }

    size_t size() const { return m_keys.size(); }
    // Set by a collection that renumbered the keys; the next insert or look-up rebuilds the index.
    void mark_for_repair() { m_needs_repair = true; }
    // Passes every key by reference (the collector's walk).
    template<typename Visit> void for_each_key(Visit&& visit)
    {
        for (PropertyKey& key : m_keys) {
            visit(key);
        }
    }

private:
    bool find(uint64_t h, uint64_t bits) const
    {
        return m_index.find(h, [this, bits](uint32_t number) { return m_keys[number - 1].bits() == bits; }).has_value();
    }
    uint64_t hash(uint64_t bits) const { return property_key_set_hash(m_seeds, bits); }
    void repair_if_needed()
    {
        if (!m_needs_repair) {
            return;
        }
        Table<uint32_t, IndexSlotTraits> index;
        index.reserve(m_keys.size(), [this](uint32_t number) { return hash(m_keys[number - 1].bits()); });
        for (size_t position = 0; position < m_keys.size(); ++position) {
            index.insert_no_grow(hash(m_keys[position].bits()), uint32_t(position + 1));
        }
        m_index = std::move(index);
        m_needs_repair = false;
    }

    SeedPair m_seeds;
    // Traced storage: the collector renumbers these keys where they are.
    std::vector<PropertyKey, TracedAllocator<PropertyKey>> m_keys;
    Table<uint32_t, IndexSlotTraits> m_index; // Key number (1-based) by hash.
    bool m_needs_repair { false };
};

}

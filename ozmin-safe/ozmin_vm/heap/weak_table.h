#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm {

// One entry of a weak table: the key (an object, or a symbol that Symbol.for did not make)
// and what it holds; a table of members leaves `value` empty.
struct WeakEntry {
    Value key;
    Value value;
};

// The entries of a WeakMap, a WeakSet or a FinalizationRegistry, in no order, with an index
// from each key's identity (its kind tag and heap index) to its position. Keys compare by
// identity only. The collector empties the keys (or values) that died and rewrites the rest
// through `visit_weak_edges`; `drop_cleared` then removes the emptied entries and indexes the
// survivors under their new identities.
class WeakTable {
public:
    static uint64_t identity(Value key) { return (uint64_t(key.index()) << 8) | key.raw_tag(); }

    size_t size() const { return m_entries.size(); }
    std::vector<WeakEntry>& entries() { return m_entries; }
    std::vector<WeakEntry> const& entries() const { return m_entries; }

    // The entry of `key`, or null.
    WeakEntry* find(Value key)
    {
        auto found = m_index.find(identity(key));
        return found == m_index.end() ? nullptr : &m_entries[found->second];
    }
    // Adds the entry, or gives the key's entry its new value.
    void insert_or_assign(Value key, Value value)
    {
        auto [slot, added] = m_index.try_emplace(identity(key), uint32_t(m_entries.size()));
        if (added) {
            m_entries.push_back({ key, value });
        } else {
            m_entries[slot->second].value = value;
        }
    }
    // Removes the key's entry; the last entry takes its place. Gives whether there was one.
    bool erase(Value key)
    {
        auto found = m_index.find(identity(key));
        if (found == m_index.end()) {
            return false;
        }
        uint32_t position = found->second;
        m_index.erase(found);
        if (position + 1 != m_entries.size()) {
            m_entries[position] = m_entries.back();
            m_index[identity(m_entries[position].key)] = position;
        }
        m_entries.pop_back();
        return true;
    }
    // Removes every entry whose key, or (with `values_weak`) whose value, is empty, and
    // indexes the rest anew.
    void drop_cleared(bool values_weak)
    {
        std::erase_if(m_entries,
            [&](WeakEntry const& entry) { return entry.key.is_empty() || (values_weak && entry.value.is_empty()); });
        m_index.clear();
        for (uint32_t i = 0; i < m_entries.size(); ++i) {
            m_index.emplace(identity(m_entries[i].key), i);
        }
    }

private:
    std::vector<WeakEntry> m_entries;
    absl::flat_hash_map<uint64_t, uint32_t> m_index;
};

}

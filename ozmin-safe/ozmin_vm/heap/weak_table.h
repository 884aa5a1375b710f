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

// One cell of a FinalizationRegistry (ECMA-262 [[Cells]]): its target (weak, empty once the
// collector found it dead: the cell is then cleared and waits for the cleanup callback), its
// held value (strong) and its unregister token (weak, empty when none was given or it died).
struct FinalizationCell {
    Value target;
    Value held;
    Value token;
};

// The cells of a FinalizationRegistry: one per register call, in no order, with an index from
// each token's identity to the cells it unregisters. A removed cell stays, with every field
// empty, until the next collection compacts the list (so the positions the index and the
// cleared list hold stay valid between collections).
class FinalizationCells {
public:
    // Cells whose target is alive or whose callback has not run yet.
    size_t size() const { return m_cells.size() - m_removed; }
    // Every cell, removed ones among them: the collector's edge visits walk this.
    std::vector<FinalizationCell>& cells() { return m_cells; }
    // Cells whose target died and whose callback has not run yet.
    size_t cleared_count() const { return m_cleared_count; }

    // ECMA-262 FinalizationRegistry.prototype.register: a new cell; `token` may be empty.
    void add(Value target, Value held, Value token)
    {
        if (!token.is_empty()) {
            m_by_token[WeakTable::identity(token)].push_back(uint32_t(m_cells.size()));
        }
        m_cells.push_back({ target, held, token });
    }
    // ECMA-262 FinalizationRegistry.prototype.unregister: removes every cell of `token`,
    // cleared ones too (their callback then never runs). Gives whether one was removed.
    bool unregister(Value token)
    {
        auto found = m_by_token.find(WeakTable::identity(token));
        if (found == m_by_token.end()) {
            return false;
        }
        bool removed = false;
        for (uint32_t position : found->second) {
            FinalizationCell& cell = m_cells[position];
            if (!cell.held.is_empty()) {
                m_cleared_count -= cell.target.is_empty() ? 1 : 0;
                remove(cell);
                removed = true;
            }
        }
        m_by_token.erase(found);
        return removed;
    }
    // Takes one cleared cell out and gives its held value; none when no cleared cell is left.
    std::optional<Value> take_cleared()
    {
        while (!m_cleared.empty()) {
            FinalizationCell& cell = m_cells[m_cleared.back()];
            m_cleared.pop_back();
            if (!cell.held.is_empty()) {
                Value held = cell.held;
                m_cleared_count -= 1;
                remove(cell);
                return held;
            }
        }
        return std::nullopt;
    }
    // After the collector emptied the targets and tokens that died and renumbered the rest:
    // the removed cells go, and the token index and the cleared list are built anew. Gives
    // the number of cells cleared by this collection.
    size_t after_collection()
    {
        std::erase_if(m_cells, [](FinalizationCell const& cell) { return cell.held.is_empty(); });
        m_removed = 0;
        m_by_token.clear();
        m_cleared.clear();
        for (uint32_t position = 0; position < m_cells.size(); ++position) {
            FinalizationCell const& cell = m_cells[position];
            if (!cell.token.is_empty()) {
                m_by_token[WeakTable::identity(cell.token)].push_back(position);
            }
            if (cell.target.is_empty()) {
                m_cleared.push_back(position);
            }
        }
        size_t newly = m_cleared.size() - m_cleared_count;
        m_cleared_count = m_cleared.size();
        return newly;
    }

private:
    void remove(FinalizationCell& cell)
    {
        cell = {};
        m_removed += 1;
    }

    std::vector<FinalizationCell> m_cells;
    absl::flat_hash_map<uint64_t, std::vector<uint32_t>> m_by_token;
    // Positions of cleared cells (some may have been removed since).
    std::vector<uint32_t> m_cleared;
    size_t m_cleared_count { 0 };
    size_t m_removed { 0 };
};

}

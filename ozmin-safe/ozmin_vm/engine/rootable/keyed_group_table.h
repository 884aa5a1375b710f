#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/table/table.h"

namespace ozmin::vm {

// One group of GroupBy: its key and its members in the order they were added.
struct KeyedGroup {
    Value key;
    std::vector<Value> members;
    uint64_t hash { 0 };
};

// The groups of GroupBy in first-seen order, indexed by the keys' value hash. The caller
// hashes the key and says when two keys are the same value.
class KeyedGroupTable {
public:
    // Appends `member` to the group whose key `same` reports equal, or to a new group.
    template<typename Same> void add(uint64_t hash, Value key, Value member, Same&& same)
    {
        auto found = m_index.find(hash, [&](uint32_t number) { return same(m_groups[number - 1].key); });
        if (found) {
            m_groups[m_index.slot(*found) - 1].members.push_back(member);
            return;
        }
        if (m_groups.size() >= UINT32_MAX - 1) [[unlikely]] {
            engine_stop(texts::keyed_group_overflowed);
        }
        m_groups.push_back(KeyedGroup { key, { member }, hash });
        if (m_index.growth_left() == 0) {
            m_index.make_room([this](uint32_t number) { return m_groups[number - 1].hash; });
        }
        m_index.insert_no_grow(hash, uint32_t(m_groups.size()));
    }

    std::vector<KeyedGroup> const& groups() const { return m_groups; }
    // Set by a collection that may have renumbered keys; `add`'s caller repairs the table first.
    bool needs_repair() const { return m_needs_repair; }
    void mark_for_repair() { m_needs_repair = true; }
    std::vector<KeyedGroup> release() { return std::move(m_groups); }
    // After a collection renumbered keys (through `for_each_edge`): every group's hash is
    // taken anew from its key and the index rebuilt, the groups keeping their order.
    template<typename Hash> void repair(Hash&& hash)
    {
        for (KeyedGroup& group : m_groups) {
            group.hash = hash(group.key);
        }
        Table<uint32_t, IndexSlotTraits> index;
        index.reserve(m_groups.size(), [this](uint32_t number) { return m_groups[number - 1].hash; });
        for (size_t position = 0; position < m_groups.size(); ++position) {
            index.insert_no_grow(m_groups[position].hash, uint32_t(position + 1));
        }
        m_index = std::move(index);
        m_needs_repair = false;
    }

    // Passes every group's key and members, by reference (the collector's walk); a walk that
    // renumbers a key is followed by `repair`, since the key's hash may follow its number.
    template<typename Visit> void for_each_edge(Visit&& visit)
    {
        for (KeyedGroup& group : m_groups) {
            visit(group.key);
            for (Value& member : group.members) {
                visit(member);
            }
        }
    }

private:
    std::vector<KeyedGroup> m_groups;
    Table<uint32_t, IndexSlotTraits> m_index; // Group number (1-based) by key hash.
    bool m_needs_repair { false };
};

}

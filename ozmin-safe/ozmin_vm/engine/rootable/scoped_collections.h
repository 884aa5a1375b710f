#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/keyed_group_table.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/property_key_sets.h"
#include "ozmin-safe/ozmin_vm/heap/root_slot.h"

namespace ozmin::vm {

// The agent's stack of rooted collections: whole vectors of keys or values parked while
// script code runs for each element, named by their position.
class ScopedCollections {
public:
    // Each entry of the stack's capacity is counted as this many bytes of root storage.
    static constexpr uint64_t entry_bytes = 40;

    uint32_t push_keys(std::vector<PropertyKey> keys);
    uint32_t push_values(std::vector<Value> values);

    // ScopedPropertyKeyVec operations.
    void key_push(uint32_t collection, PropertyKey key);
    uint32_t key_len(uint32_t collection);
    struct KeyIterator {
        uint32_t position;
        uint32_t end;
        uint32_t collection;
    };
    KeyIterator key_iter(uint32_t collection);
    std::vector<PropertyKey> key_collect(KeyIterator iterator);
    std::vector<PropertyKey> take_keys(uint32_t collection);
    // ScopedPropertyKey::get: the key at `position` of a key vector; a vector taken or shorter
    // than that stops the engine ("ScopedPropertyKey read after its collection was dropped").
    PropertyKey key_get(uint32_t collection, uint32_t position);

    // ScopedPropertyKeySet operations: a key set parked while script runs, its keys roots.
    uint32_t push_key_set(PropertyKeySet set);
    void key_set_insert(uint32_t collection, PropertyKey key);
    bool key_set_contains(uint32_t collection, PropertyKey key);
    PropertyKeySet take_key_set(uint32_t collection);

    void values_push(uint32_t collection, Value value);
    // The values of a value collection, valid until the next change of the stack.
    std::span<Value const> values_at(uint32_t collection);
    std::vector<Value> release_values(uint32_t collection);

    // The boxed group table of GroupBy while script runs for each item.
    uint32_t push_group_table(std::unique_ptr<KeyedGroupTable> table);
    KeyedGroupTable& group_table(uint32_t collection);
    std::unique_ptr<KeyedGroupTable> take_group_table(uint32_t collection);

    size_t length() const { return m_entries.size(); }
    size_t capacity() const { return m_entries.capacity(); }
    bool is_exclusively_borrowed() const { return m_flag.is_exclusive(); }
    // Passes every value and key the stack holds, by reference (the collector's walk): the
    // values and keys of the lists, and each group's key and members.
    template<typename VisitValue, typename VisitKey> void for_each_edge(VisitValue&& value, VisitKey&& key)
    {
        for (Entry& entry : m_entries) {
            if (auto* values = std::get_if<std::vector<Value>>(&entry)) {
                for (Value& element : *values) {
                    value(element);
                }
            } else if (auto* keys = std::get_if<std::vector<PropertyKey>>(&entry)) {
                for (PropertyKey& element : *keys) {
                    key(element);
                }
            } else if (auto* table = std::get_if<std::unique_ptr<KeyedGroupTable>>(&entry)) {
                if (*table != nullptr) {
                    (*table)->for_each_edge(value);
                }
            } else if (auto* set = std::get_if<std::unique_ptr<PropertyKeySet>>(&entry)) {
                if (*set != nullptr) {
                    (*set)->for_each_key(key);
                }
            }
        }
    }

    // After a collection that renumbered records: every group table and key set repairs its
    // index before its next use (its keys' hashes may follow their numbers).
    void mark_group_tables_for_repair()
    {
        for (Entry& entry : m_entries) {
            if (auto* table = std::get_if<std::unique_ptr<KeyedGroupTable>>(&entry); table != nullptr && *table) {
                (*table)->mark_for_repair();
            } else if (auto* set = std::get_if<std::unique_ptr<PropertyKeySet>>(&entry); set != nullptr && *set) {
                (*set)->mark_for_repair();
            }
        }
    }

private:
    using Entry = std::variant<std::monostate, std::vector<Value>, std::vector<PropertyKey>,
        std::unique_ptr<KeyedGroupTable>, std::unique_ptr<PropertyKeySet>>;
    uint32_t push(Entry entry);
    Entry take(uint32_t collection);
    std::vector<PropertyKey>& keys_at(uint32_t collection);
    PropertyKeySet* key_set_at(uint32_t collection);

    BorrowFlag m_flag;
    std::vector<Entry> m_entries;
};

// A key set on the agent's scoped collections, named by its position: the keys it holds are
// roots and survive a moving collection. Taken off the stack exactly once.
class ScopedPropertyKeySet {
public:
    explicit ScopedPropertyKeySet(uint32_t collection)
        : m_collection(collection)
    {
    }
    void insert(ScopedCollections& collections, PropertyKey key) const
    {
        collections.key_set_insert(m_collection, key);
    }
    bool contains(ScopedCollections& collections, PropertyKey key) const
    {
        return collections.key_set_contains(m_collection, key);
    }
    PropertyKeySet take(ScopedCollections& collections) const { return collections.take_key_set(m_collection); }
    uint32_t collection() const { return m_collection; }

private:
    uint32_t m_collection;
};

// Moves `set` onto the scoped collections stack.
inline ScopedPropertyKeySet scoped_collection_push_key_set(ScopedCollections& collections, PropertyKeySet set)
{
    return ScopedPropertyKeySet(collections.push_key_set(std::move(set)));
}

}

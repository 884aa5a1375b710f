#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/keyed_group_table.h"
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
            }
        }
    }

    // After a collection that renumbered records: every group table repairs its index before
    // its next addition (its keys' hashes may follow their numbers).
    void mark_group_tables_for_repair()
    {
        for (Entry& entry : m_entries) {
            if (auto* table = std::get_if<std::unique_ptr<KeyedGroupTable>>(&entry); table != nullptr && *table) {
                (*table)->mark_for_repair();
            }
        }
    }

private:
    using Entry
        = std::variant<std::monostate, std::vector<Value>, std::vector<PropertyKey>, std::unique_ptr<KeyedGroupTable>>;
    uint32_t push(Entry entry);
    Entry take(uint32_t collection);
    std::vector<PropertyKey>& keys_at(uint32_t collection);

    BorrowFlag m_flag;
    std::vector<Entry> m_entries;
};

}

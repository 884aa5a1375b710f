#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {
class Heap;
}

namespace ozmin::vm::bytecode {

// A table of constant values with a map from value to index: adding an equal value answers the
// existing index. Values are equal when they are the same value, and heap numbers when their
// numbers are equal (every heap string but a source text is made through the string table, so
// equal texts are one value; a second string of equal text would only cost a second entry).
// Past a few entries, an open-addressing index keyed on the value's bits finds an entry, checked
// against the rooted entry itself; the collector renumbers the values, so a search after a
// collection first files the entries again under their new bits.
class ConstantTable {
public:
    explicit ConstantTable(ScopedRoots& roots)
        : m_values(roots)
    {
    }
    ConstantTable(ConstantTable const&) = delete;
    ConstantTable& operator=(ConstantTable const&) = delete;

    // The index of a value equal to `value`, none when the table holds none.
    std::optional<uint32_t> find(Heap& heap, Value value) const;
    // In a table small enough to be searched in order: the index of the string whose text is
    // `text`; none when it holds none or is larger (the caller then makes the string and adds
    // it). Saves making the string of a name the unit already holds.
    std::optional<uint32_t> find_text(Heap& heap, std::string_view text) const;
    // The index of `value`, appended when new; `added` tells which.
    uint32_t add(Heap& heap, Value value, bool* added = nullptr)
    {
        size_t const count = m_values.size();
        if (count < linear_limit && value.tag() != ValueTag::Number) {
            // OPTIMIZATION: the small tables of most units are searched and grown inline, with
            // no index to keep (a heap number is matched by its number, out of line).
            Value const* values = m_values.data();
            for (uint32_t index = 0; index < count; ++index) {
                if (values[index] == value) {
                    if (added) {
                        *added = false;
                    }
                    return index;
                }
            }
            if (added) {
                *added = true;
            }
            m_values.push_back(value);
            return uint32_t(count);
        }
        return add_to_larger_table(heap, value, added);
    }

    // The growable storage of a table: its values and its index.
    struct Storage {
        RootedVector<Value>::Storage values;
        std::vector<uint32_t> slots;
    };
    // Takes `storage` (emptied, its capacity kept) for an empty table.
    void adopt_storage(Storage&& storage);
    // Gives the storage up, emptied with its capacity kept; the table is left empty.
    Storage release_storage();

    size_t size() const { return m_values.size(); }
    void reserve(size_t count) { m_values.reserve(count); }
    Value get(uint32_t index) const { return m_values.data()[index]; }
    // Valid until the next `add`.
    std::span<Value const> values() const { return m_values.elements(); }

private:
    // Up to this many entries are searched in order; larger tables are indexed.
    static constexpr size_t linear_limit = 16;
    // Up to this many entries are searched in order by their text.
    static constexpr size_t text_search_limit = 8;
    // `add` for a table of `linear_limit` entries or more, or of a heap number.
    uint32_t add_to_larger_table(Heap& heap, Value value, bool* added);
    // (Re)builds the index for the current entries with room for at least `count` of them.
    void rebuild_index(Heap& heap, size_t count) const;
    // Enters the entry at `index` into the index.
    void index_entry(Heap& heap, uint32_t index) const;

    // Rooted: the collector marks and renumbers the values while the compilation runs.
    RootedVector<Value> m_values;
    // From the linear limit on: slots of entry index + 1 (0 free) at the hash of the entry's bits,
    // probed in order, at most half full; heap numbers are kept apart by their number.
    // Rebuilt by a search that finds the heap's collection count changed since the last build.
    mutable std::vector<uint32_t> m_slots;
    mutable absl::flat_hash_map<uint64_t, uint32_t> m_numbers;
    mutable uint64_t m_indexed_at_collection { 0 };
};

}

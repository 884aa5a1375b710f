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
// existing index. Values are equal when they are the same value, and strings and heap numbers
// when their contents are equal. The map keys on the contents' hash and keeps indexes only, never
// values, so it stays right when the collector renumbers the values in the table.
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
    uint32_t add(Heap& heap, Value value, bool* added = nullptr);

    size_t size() const { return m_values.size(); }
    void reserve(size_t count) { m_values.reserve(count); }
    Value get(uint32_t index) const { return m_values.data()[index]; }
    // Valid until the next `add`.
    std::span<Value const> values() const { return m_values.elements(); }

private:
    // Up to this many entries are searched in order; the map holds the entries of larger tables.
    static constexpr size_t linear_limit = 24;
    uint64_t content_hash(Heap& heap, Value value) const;
    // Enters the entry at `index` into the map.
    void index_contents(Heap& heap, uint32_t index);
    bool same_contents(Heap& heap, Value a, Value b) const;

    // Rooted: the collector marks and renumbers the values while the compilation runs.
    RootedVector<Value> m_values;
    // Past the linear limit: the newest index of each contents hash, and for each index the
    // older one of the same hash.
    absl::flat_hash_map<uint64_t, uint32_t> m_newest;
    std::vector<uint32_t> m_older;
};

}

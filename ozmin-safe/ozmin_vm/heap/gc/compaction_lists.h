#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/heap/gc/compaction_list.h"
#include "ozmin-safe/ozmin_vm/heap/gc/gc_kind.h"
#include "ozmin-safe/ozmin_vm/heap/gc/gc_texts.h"
#include "ozmin-safe/ozmin_vm/heap/gc/heap_bits.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm::gc {

// Whether the sweep compacts a kind. The others keep every record in place (their list is the
// identity) until the storage that names them by number is rewritten too.
enum class Compacted : uint8_t { No, Yes };

// One compaction list per kind, built from one collection's mark bits; read-only once built.
class CompactionLists {
public:
    // `compacted` says, per kind, whether its list renumbers; the others get the identity.
    CompactionLists(HeapBits const& bits, std::span<Compacted const, gc_kind_count> compacted);

    CompactionList const& operator[](GcKind kind) const { return m_lists[size_t(kind)]; }

    // Rewrites a value naming a record to the record's new index; inline values are left.
    void shift_value(Value& value) const
    {
        uint8_t tag = value.raw_tag();
        if (!tag_names_record(tag)) {
            return;
        }
        uint32_t index = value.index();
        CompactionList const& list = m_lists[size_t(kind_of_tag(tag))];
        if (index != 0 && !list.is_identity()) {
            value = Value::heap(ValueTag(tag), list.shifted_index(index));
        }
    }
    template<typename Kind> void shift(BaseIndex<Kind>& handle) const
    {
        m_lists[size_t(GcKindOf<Kind>::value)].shift(handle);
    }

    // The new form of a weak key (a symbol or an object), or the empty value when its record
    // was removed. A key of a function kind that has no records keeps its tag with index 0.
    // Any other key stops the engine: strings, numbers and primitives are never weak keys.
    Value shift_weak_key(Value key) const;

    // Frees every list.
    void release();

private:
    std::array<CompactionList, gc_kind_count> m_lists;
};

// The edge visitor that rewrites every value and handle it is given.
struct ShiftEdges {
    CompactionLists const& lists;

    void operator()(Value& value) const { lists.shift_value(value); }
    template<typename Kind> void operator()(BaseIndex<Kind>& handle) const { lists.shift(handle); }
};

// The generic compaction of one record vector: every marked record, in increasing order, has
// its edges rewritten by `rewrite(record)` and moves down to the next free position; the
// unmarked records end past the kept ones and are dropped (each frees what it owns). Nothing
// is copied into a second vector. The vector's length must equal its kind's bit range.
template<typename Vector, typename Rewrite>
void compact_vector(Vector& vector, HeapBits const& bits, GcKind kind, Rewrite&& rewrite)
{
    using Index = typename Vector::Index;
    size_t length = vector.size();
    if (length == 0) {
        return;
    }
    BitRange range = bits.range(size_t(kind));
    engine_check(range.length() == length, texts::length_mismatch);
    uint32_t next = 0;
    for (uint64_t first = 0; first < length; first += 64) {
        uint32_t count = uint32_t(length - first < 64 ? length - first : 64);
        uint64_t word = read_mark_bits(bits.bytes(), range.start, first, count);
        while (word != 0) {
            uint32_t position = uint32_t(first) + uint32_t(std::countr_zero(word));
            word &= word - 1;
            auto handle = Index::from_position(position);
            rewrite(vector[handle]);
            if (position > next) {
                std::swap(vector[handle], vector[Index::from_position(next)]);
            }
            next += 1;
        }
    }
    vector.truncate(next);
}

}

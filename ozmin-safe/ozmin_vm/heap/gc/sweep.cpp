#include "ozmin-safe/ozmin_vm/heap/gc/sweep.h"

#include <algorithm>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/gc/marker.h"
#include "ozmin-safe/ozmin_vm/heap/record_edges.h"

namespace ozmin::vm::gc {

namespace {

constexpr std::array swept = { GcKind::HeapNumber, GcKind::HeapBigInt, GcKind::Executable, GcKind::SourceCode };

bool keeps_records(GcKind kind) { return std::find(swept.begin(), swept.end(), kind) == swept.end(); }

// The values a weak record keeps while their keys live (a WeakMap's values). The keys are
// objects and symbols, which keep their records, so the tables' identities stay.
template<typename Kind, typename Record>
void rewrite_weak_values_of(RecordVector<Kind, Record>& vector, RewriteEdges const& rewrite)
{
    for (size_t position = 0; position < vector.size(); ++position) {
        visit_weak_edges(vector[BaseIndex<Kind>::from_position(uint32_t(position))], [&](Value&, Value* value) {
            if (value != nullptr) {
                rewrite(*value);
            }
        });
    }
}

// Every value of every element vector, live or not: a flat store's free places and a dead
// object's values are rewritten too, so no place of the storage names freed space. Accessor
// pairs in the descriptor maps are functions, whose records stay.
void rewrite_element_stores(ElementArrays& arrays, RewriteEdges const& rewrite)
{
    for (uint8_t cls = uint8_t(CapacityClass::E1); cls <= uint8_t(CapacityClass::E32); ++cls) {
        ElementStore& store = arrays.elements(CapacityClass(cls));
        for (Value& value : store.flat) {
            rewrite(value);
        }
        for (std::vector<Value>& buffer : store.buffers) {
            for (Value& value : buffer) {
                rewrite(value);
            }
        }
    }
}

// Every record of every kind that keeps its records: its edges through its kind's visit.
void rewrite_kept_kinds(Heap& heap, RewriteEdges const& rewrite)
{
    std::array<uint64_t, gc_kind_count> counts = record_counts(heap);
#define OZMIN_VM_GC_REWRITE_KIND(suffix, Kind, printed, TagName, tag, storage, member, ...)                            \
    if (keeps_records(GcKind::Kind)) {                                                                                 \
        for (uint64_t index = 1; index <= counts[size_t(GcKind::Kind)]; ++index) {                                     \
            visit_record_edges(heap, Kind##Index::from_u32(uint32_t(index)), rewrite);                                 \
        }                                                                                                              \
    }
#define OZMIN_VM_GC_REWRITE_VECTOR(suffix, Kind, printed, TagName, tag, storage, member, ...)                          \
    OZMIN_VM_STORAGE_##storage(OZMIN_VM_GC_REWRITE_KIND(suffix, Kind, printed, TagName, tag, storage, member))
#define OZMIN_VM_GC_REWRITE_ENVIRONMENT(suffix, Kind, printed, TagName, tag, storage, member, ...)                     \
    OZMIN_VM_ENVIRONMENT_STORAGE_##storage(                                                                            \
        OZMIN_VM_GC_REWRITE_KIND(suffix, Kind, printed, TagName, tag, storage, member))
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_REWRITE_VECTOR)
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_REWRITE_ENVIRONMENT)
#undef OZMIN_VM_GC_REWRITE_ENVIRONMENT
#undef OZMIN_VM_GC_REWRITE_VECTOR
#undef OZMIN_VM_GC_REWRITE_KIND
    for (uint64_t index = 1; index <= counts[size_t(GcKind::Array)]; ++index) {
        visit_record_edges(heap, ArrayIndex::from_u32(uint32_t(index)), rewrite);
    }
    rewrite_weak_values_of(heap.weak_maps, rewrite);
    rewrite_element_stores(heap.element_arrays, rewrite);
    // Shapes hold prototypes (objects) and keys (strings and symbols): no swept kind.
}

template<typename Kind, typename Record>
void compact_swept(RecordVector<Kind, Record>& vector, HeapBits const& bits, RewriteEdges const& rewrite)
{
    compact_vector(vector, bits, GcKindOf<Kind>::value, [&](Record& record) { visit_edges(record, rewrite); });
    vector.shrink_capacity(capacity_after_sweep(vector.size(), vector.capacity(), sizeof(Record)));
}

}

std::array<Compacted, gc_kind_count> swept_kinds()
{
    std::array<Compacted, gc_kind_count> kinds {};
    kinds.fill(Compacted::No);
    for (GcKind kind : swept) {
        kinds[size_t(kind)] = Compacted::Yes;
    }
    return kinds;
}

size_t capacity_after_sweep(size_t length, size_t capacity, size_t record_size)
{
    if (capacity <= length) {
        return capacity;
    }
    uint64_t free = capacity - length;
    if (uint64_t(length) >= 2 * free || free * record_size < 4096) {
        return capacity;
    }
    size_t lowered = length + length / 4;
    return lowered < capacity ? lowered : capacity;
}

SweepFigures sweep(Heap& heap, HeapBits const& bits, absl::FunctionRef<void(RewriteEdges const&)> rewrite_roots)
{
    std::array<Compacted, gc_kind_count> kinds = swept_kinds();
    CompactionLists lists(bits, kinds);
    SweepFigures figures;
    for (GcKind kind : swept) {
        figures.removed_records += lists[kind].removed();
    }
    if (figures.removed_records == 0) {
        return figures;
    }
    RewriteEdges rewrite { lists };
    rewrite_kept_kinds(heap, rewrite);
    rewrite_roots(rewrite);
    compact_swept(heap.numbers, bits, rewrite);
    compact_swept(heap.bigints, bits, rewrite);
    compact_swept(heap.executables, bits, rewrite);
    compact_swept(heap.source_codes, bits, rewrite);
    return figures;
}

void check_swept_kinds_reached(Heap& heap, HeapBits const& bits)
{
    std::array<uint64_t, gc_kind_count> counts = record_counts(heap);
    for (GcKind kind : swept) {
        BitRange range = bits.range(size_t(kind));
        engine_check(range.length() == counts[size_t(kind)], texts::length_mismatch);
        for (uint64_t index = 1; index <= range.length(); ++index) {
            engine_check(bits.is_marked(size_t(kind), uint32_t(index)), vm::texts::unreachable);
        }
    }
}

}

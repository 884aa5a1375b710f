#include "ozmin-safe/ozmin_vm/heap/gc/marker.h"

#include <bit>
#include <cstring>
#include <span>
#include <utility>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/record_edges.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"

namespace ozmin::vm::gc {

namespace {

// Hands every edge of a record to the marker.
struct PushEdges {
    Marker& marker;

    void operator()(Value& value) const { marker.push(value); }
    template<typename Kind> void operator()(BaseIndex<Kind>& handle) const { marker.push(handle); }
};

// The weak edges of the weak records. A WeakMap's value waits on its key. A WeakRef's target
// is traced by the marker's rule (`push_weak_target`).
template<typename Record> void trace_weak_edges(Marker&, Record&) { }
void trace_weak_edges(Marker& marker, WeakMapHeapData& record)
{
    visit_weak_edges(record, [&](Value& key, Value* value) { marker.push_weak_entry(key, *value); });
}
// A registry's targets and tokens are weak, as WeakRef targets are: the sweep clears the cells
// of dead targets, which then wait for their callback.
void trace_weak_edges(Marker& marker, FinalizationRegistryHeapData& record)
{
    visit_weak_edges(record, [&](Value& key, Value*) { marker.push_weak_target(key); });
}
// Not weak, but outside the value edges: the shapes an executable's object literals are made
// with exist before any object has them, and their keys and prototypes stay while that code
// may still run.
void trace_weak_edges(Marker& marker, ExecutableRecord& record)
{
    for (uint32_t word : record.object_shapes) {
        marker.push(GcKind::ObjectShape, word & ~shape_word_flag);
    }
}

[[noreturn]] void stop_invalid_index(GcKind kind, uint32_t index)
{
    switch (kind) {
#define OZMIN_VM_GC_INVALID(suffix, Kind, ...)                                                                         \
    case GcKind::Kind:                                                                                                 \
        invalid_handle_##suffix(index);
        OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_INVALID)
#undef OZMIN_VM_GC_INVALID
    case GcKind::ObjectShape:
        // The shape store's own stop for a shape index past its records.
        engine_stop(texts::unreachable);
    }
    engine_stop(texts::unreachable);
}

}

std::array<uint64_t, gc_kind_count> record_counts(Heap& heap)
{
    std::array<uint64_t, gc_kind_count> counts {};
#define OZMIN_VM_GC_COUNT_VECTOR(suffix, Kind, printed, TagName, tag, storage, member, ...)                            \
    OZMIN_VM_STORAGE_##storage(counts[size_t(GcKind::Kind)] = heap.member.size();)
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_COUNT_VECTOR)
#undef OZMIN_VM_GC_COUNT_VECTOR
#define OZMIN_VM_GC_COUNT_ENVIRONMENTS(suffix, Kind, printed, TagName, tag, storage, member, ...)                      \
    OZMIN_VM_ENVIRONMENT_STORAGE_##storage(counts[size_t(GcKind::Kind)] = heap.environments.member.size();)
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_COUNT_ENVIRONMENTS)
#undef OZMIN_VM_GC_COUNT_ENVIRONMENTS
    counts[size_t(GcKind::Array)] = heap.arrays.size();
    counts[size_t(GcKind::ObjectShape)] = heap.shapes.count();
    return counts;
}

Marker::Marker(Heap& heap)
    : m_heap(heap)
    , m_counts(record_counts(heap))
    , m_bits(m_counts)
{
    for (size_t kind = 0; kind < gc_kind_count; ++kind) {
        // A leaf kind's records are marked where they are pushed (`push`): its queue holds only
        // an index out of range, which stops the engine.
        if (!is_leaf_kind(GcKind(kind))) {
            m_queues[kind].reserve(size_t(m_counts[kind] / 4));
        }
    }
    for (uint8_t cls = uint8_t(CapacityClass::E1); cls <= uint8_t(CapacityClass::E32); ++cls) {
        m_key_prefixes[cls].assign(size_t(heap.element_arrays.keys(CapacityClass(cls)).vector_count() + 1), 0);
    }
}

void Marker::enqueue_growing(GcKind kind, uint32_t index)
{
    std::vector<uint32_t>& queue = m_queues[size_t(kind)];
    if (queue.size() == UINT32_MAX) [[unlikely]] {
        engine_stop(texts::arithmetic_overflow);
    }
    queue.push_back(index);
}

void Marker::invalid_index(GcKind kind, uint32_t index) { stop_invalid_index(kind, index); }

uint32_t& Marker::pushed_key_prefix(KeyVector keys)
{
    // OPTIMIZATION: a table look-up instead of a hash for the vectors made before this marking.
    if (size_t cls = size_t(keys.cls); cls < m_key_prefixes.size() && keys.index < m_key_prefixes[cls].size()) {
        return m_key_prefixes[cls][keys.index];
    }
    return m_pushed_key_prefixes[(uint64_t(keys.cls) << 32) | keys.index];
}

bool Marker::is_key_marked(Value key) const
{
    uint8_t tag = key.raw_tag();
    if (tag != uint8_t(ValueTag::Symbol) && !is_object_tag(tag)) [[unlikely]] {
        engine_stop(texts::unreachable);
    }
    GcKind kind = kind_of_tag(tag);
    uint32_t index = key.index();
    check_index(kind, index);
    return m_bits.is_marked(size_t(kind), index);
}

void Marker::push_weak_entry(Value key, Value value)
{
    if (is_key_marked(key) || (m_sweep_kinds_set && !m_weak_targets[size_t(kind_of_tag(key.raw_tag()))])) {
        push(value);
        return;
    }
    m_pending[key_of(kind_of_tag(key.raw_tag()), key.index())].push_back(value);
    m_pending_values += 1;
}

size_t Marker::pending_weak_entry_count() const { return m_pending_values; }

void Marker::run()
{
    drain();
    // A prototype's root shape lives while the prototype does, object or not: the lookup
    // caches name the objects of a kind without own properties by it, and a lookup may not
    // make it. Its marking can reach nothing but keys, so one more round settles it.
    while (m_sweep_kinds_set && push_root_shapes_of_marked_prototypes()) {
        drain();
    }
}

bool Marker::push_root_shapes_of_marked_prototypes()
{
    bool pushed = false;
    m_heap.shapes.for_each_root_shape([&](uint64_t key, uint32_t shape) {
        uint8_t tag = uint8_t(key >> 32);
        uint32_t index = uint32_t(key);
        if (!tag_names_record(tag) || index == 0 || m_bits.is_marked(size_t(GcKind::ObjectShape), shape)) {
            return;
        }
        GcKind kind = kind_of_tag(tag);
        check_index(kind, index);
        if (m_bits.is_marked(size_t(kind), index)) {
            push(GcKind::ObjectShape, shape);
            pushed = true;
        }
    });
    return pushed;
}

void Marker::drain()
{
    bool queued = true;
    while (queued) {
        queued = false;
        for (size_t k = 0; k < gc_kind_count; ++k) {
            GcKind kind = GcKind(k);
            std::vector<uint32_t>& queue = m_queues[k];
            // Last entry first; tracing may push onto this queue again, which this loop drains too.
            while (!queue.empty()) {
                uint32_t index = queue.back();
                queue.pop_back();
                check_index(kind, index);
                if (m_bits.set_in_range(k, index)) {
                    continue;
                }
                queued = true;
                if (!m_pending.empty()) {
                    auto found = m_pending.find(key_of(kind, index));
                    if (found != m_pending.end()) {
                        std::vector<Value> values = std::move(found->second);
                        m_pending.erase(found);
                        m_pending_values -= values.size();
                        for (Value value : values) {
                            push(value);
                        }
                    }
                }
                trace(kind, index);
            }
        }
    }
}

void Marker::push_weak_target(Value target)
{
    uint8_t tag = target.raw_tag();
    if (tag_names_record(tag) && m_weak_targets[size_t(kind_of_tag(tag))]) {
        // Checked like any key; left unmarked, the sweep clears the reference.
        static_cast<void>(is_key_marked(target));
        return;
    }
    push(target);
}

void Marker::push_elements(ElementsVector const& vector)
{
    ElementsRead read = m_heap.element_arrays.elements_vector_get_with_descriptors(vector);
    // Most elements of a long vector are numbers or holes: their tag is tested here, and only a
    // value that names a record takes the call.
    std::span<Value const> const entries = read.entries;
    size_t k = 0;
    // OPTIMIZATION: eight tags at a time. Every kind number has a zero bit that `no_kind`
    // (all ones) lacks, so the AND of eight table entries is `no_kind` exactly when none of the
    // eight names a record; a run of numbers and holes then costs two loads a value and no
    // branch of its own.
    for (; k + 8 <= entries.size(); k += 8) {
        uint8_t all = detail::no_kind;
        for (size_t j = k; j < k + 8; ++j) {
            all &= detail::kind_of_tag[entries[j].raw_tag()];
        }
        if (all == detail::no_kind) {
            continue;
        }
        for (size_t j = k; j < k + 8; ++j) {
            if (tag_names_record(entries[j].raw_tag())) {
                push(entries[j]);
            }
        }
    }
    for (; k < entries.size(); ++k) {
        if (tag_names_record(entries[k].raw_tag())) {
            push(entries[k]);
        }
    }
    if (read.descriptors != nullptr) {
        read.descriptors->visit_functions([&](Value const& function) { push(function); });
    }
}

void Marker::trace(GcKind kind, uint32_t index)
{
    PushEdges visit { *this };
    if (kind == GcKind::WeakRef) {
        WeakRefHeapData& record = m_heap.weak_refs[WeakRefIndex::from_u32(index)];
        visit_record_edges(m_heap, WeakRefIndex::from_u32(index), visit);
        visit_weak_edges(record, [&](Value& target, Value*) { push_weak_target(target); });
        return;
    }
    if (kind == GcKind::OrdinaryObject) {
        // The record holds no value itself: its properties are its shape's and its values
        // vector's.
        OrdinaryObjectIndex object = OrdinaryObjectIndex::from_u32(index);
        push(GcKind::ObjectShape, m_heap.objects[object].shape_word & ~shape_word_flag);
        push_elements(ordinary_object_values(m_heap, object));
        return;
    }
    switch (kind) {
#define OZMIN_VM_GC_TRACE(suffix, Kind, printed, TagName, tag, storage, member, ...)                                   \
    OZMIN_VM_STORAGE_##storage(case GcKind::Kind                                                                       \
                               : visit_record_edges(m_heap, Kind##Index::from_u32(index), visit);                      \
                               trace_weak_edges(*this, m_heap.member[Kind##Index::from_u32(index)]); return;)
        OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_TRACE)
#undef OZMIN_VM_GC_TRACE
#define OZMIN_VM_GC_TRACE_ENVIRONMENT(suffix, Kind, printed, TagName, tag, storage, member, ...)                       \
    OZMIN_VM_ENVIRONMENT_STORAGE_##storage(case GcKind::Kind                                                           \
                                           : visit_record_edges(m_heap, Kind##Index::from_u32(index), visit);          \
                                           return;)
        OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_TRACE_ENVIRONMENT)
#undef OZMIN_VM_GC_TRACE_ENVIRONMENT
    case GcKind::Array: {
        ArrayIndex array = ArrayIndex::from_u32(index);
        visit_record_edges(m_heap, array, visit);
        push_elements(m_heap.arrays.elements(array));
        return;
    }
    case GcKind::ObjectShape: {
        ObjectShapeRecord const& shape = m_heap.shapes.shape(index);
        push(shape.prototype);
        // The parent stays while a child does (deletion walks back to it). The children are
        // weak, and so are the keys they are reached by: a kept child holds its key as the
        // last of its own keys, and the sweep erases the transitions to removed ones.
        uint32_t parent = m_heap.shapes.transitions(index).parent;
        if (parent != 0) {
            push(GcKind::ObjectShape, parent);
        }
        // Shapes of one line of transitions share their key vector, each using a prefix:
        // only the keys past the longest prefix pushed so far are pushed, so every key of a
        // shared vector is pushed once.
        uint32_t& pushed = pushed_key_prefix(shape.keys);
        if (shape.len > pushed) {
            auto keys = m_heap.element_arrays.property_key_vector_get(shape.keys, shape.len);
            for (size_t i = pushed; i < keys.size(); ++i) {
                push(Value::from_bits(keys[i].bits()));
            }
            pushed = shape.len;
        }
        return;
    }
    default:
        // A kind without records has an empty range: `check_index` has stopped already.
        engine_stop(texts::unreachable);
    }
}

}

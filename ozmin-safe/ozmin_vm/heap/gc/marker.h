#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/heap/gc/gc_kind.h"
#include "ozmin-safe/ozmin_vm/heap/gc/heap_bits.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm::gc {

// The record count of each kind, in `GcKind` order: the mark-bit ranges of a collection.
std::array<uint64_t, gc_kind_count> record_counts(Heap& heap);

// The marking half of a collection: one work queue of record indexes per kind, drained until
// no queue holds anything. A record is traced through its kind's edge visit alone, so marking
// knows no record's fields; what the heap keeps for records in storage of its own (an object's
// shape and values, an array's elements, a shape's prototype and keys) is walked here. The
// work lives in the queues, never on the native stack, so a graph of any depth is marked in
// constant stack.
//
// The agent's roots come from the caller (the agent's root visitor); the lookup caches are
// not traced: a cache keeps nothing alive.
//
// Weak entries (an ephemeron: a value kept alive only while its key is) wait in a table by
// key; marking a key releases its values into the queues at once, so chains across weak
// tables reach their fixed point in linear time.
//
// An index past its kind's records stops the engine with the kind's invalid-handle stop
// before any bit is set: a corrupt reference never marks a record of another kind.
class Marker {
public:
    explicit Marker(Heap& heap);

    // The kinds whose WeakRef targets marking leaves to the sweep (by default none: every
    // target is kept, as a collection that removes nothing needs). A sweep passes the kinds it
    // removes, so that a reference it keeps never names a dead record whose edges it emptied.
    // From then on a weak entry whose key is of a kind the sweep keeps whole holds its value
    // strongly: the key's record stays, so its entry does, and must not name a removed record.
    void set_weak_ref_target_kinds(std::array<bool, gc_kind_count> const& kinds)
    {
        m_weak_targets = kinds;
        m_sweep_kinds_set = true;
    }

    // Pushes the record a value names; inline values and a heap tag with index 0 (the markers
    // that name no record, such as a revoked proxy's target) push nothing. The value is read
    // where it lies, past the rooting check: the records and roots it comes from hold current
    // handles, and that check's bookkeeping of every copy and read costs the checking builds
    // more than the marking itself.
    void push(Value const& value)
    {
        // The value's two words as they lie: the tag in the low byte, the index in the high word.
        static_assert(std::endian::native == std::endian::little && sizeof(Value) == sizeof(uint64_t));
        uint64_t bits = 0;
        std::memcpy(&bits, static_cast<void const*>(&value), sizeof bits);
        uint8_t tag = uint8_t(bits);
        if (!tag_names_record(tag)) {
            return;
        }
        uint32_t index = uint32_t(bits >> 32);
        if (index != 0) {
            push(kind_of_tag(tag), index);
        }
    }
    template<typename Kind> void push(BaseIndex<Kind> const& handle)
    {
        static_assert(sizeof(BaseIndex<Kind>) == sizeof(uint32_t));
        uint32_t index = 0;
        std::memcpy(&index, static_cast<void const*>(&handle), sizeof index);
        if (index != 0) {
            push(GcKindOf<Kind>::value, index);
        }
    }
    void push(GcKind kind, uint32_t index)
    {
        // OPTIMIZATION: most edges reach a record already marked (a realm's intrinsics name each
        // other many times over), which the drain would pop and drop: that test is inline, and
        // only an edge that queues takes the call. An index out of range still goes to the
        // queue, where the drain's check stops the engine as before.
        if (index != 0 && index <= m_counts[size_t(kind)]) {
            // OPTIMIZATION: a record that holds no edges and keys no weak entry is marked here
            // instead of queued: its drain would set the bit and trace nothing.
            if (is_leaf_kind(kind)) {
                m_bits.set_in_range(size_t(kind), index);
                return;
            }
            if (m_bits.is_marked_in_range(size_t(kind), index)) {
                return;
            }
        }
        enqueue(kind, index);
    }

    // An entry whose `value` lives only while `key` (a symbol or an object) does.
    void push_weak_entry(Value key, Value value);
    // A weak target (a WeakRef's, or a finalization registry's target or token): left
    // unmarked, for the sweep to clear, when its kind is one the sweep removes; otherwise
    // pushed, since its record stays and must name nothing removed.
    void push_weak_target(Value target);

    // Drains every queue until none holds anything; afterwards every record reachable from
    // what was pushed is marked. Once the sweep's kinds are set, the root shape of every marked
    // prototype is marked too.
    void run();

    HeapBits const& bits() const { return m_bits; }
    HeapBits& bits() { return m_bits; }
    bool is_marked(GcKind kind, uint32_t index) const { return m_bits.is_marked(size_t(kind), index); }
    // Whether a weak key's record is marked (the key is a symbol or object value).
    bool is_key_marked(Value key) const;
    // The number of weak entries whose key is still unmarked.
    size_t pending_weak_entry_count() const;

private:
    // The kinds whose records hold no value or handle (their edge visits are empty) and are never
    // weak keys: heap strings, heap numbers and heap big integers.
    static constexpr bool is_leaf_kind(GcKind kind)
    {
        return kind == GcKind::HeapString || kind == GcKind::HeapNumber || kind == GcKind::HeapBigInt;
    }
    static uint64_t key_of(GcKind kind, uint32_t index) { return (uint64_t(kind) << 32) | index; }
    void check_index(GcKind kind, uint32_t index) const
    {
        if (index == 0 || index > m_counts[size_t(kind)]) [[unlikely]] {
            invalid_index(kind, index);
        }
    }
    [[noreturn]] static void invalid_index(GcKind kind, uint32_t index);
    // Queues `index` on its kind's queue, unchecked: the drain checks it. Inline while the queue
    // has room; `enqueue_growing` grows it.
    void enqueue(GcKind kind, uint32_t index)
    {
        std::vector<uint32_t>& queue = m_queues[size_t(kind)];
        if (queue.size() == queue.capacity() || queue.size() == UINT32_MAX) [[unlikely]] {
            enqueue_growing(kind, index);
            return;
        }
        queue.push_back(index);
    }
    [[gnu::noinline]] void enqueue_growing(GcKind kind, uint32_t index);
    void trace(GcKind kind, uint32_t index);
    void drain();
    // Pushes the unmarked root shapes of marked prototypes; whether it pushed any.
    bool push_root_shapes_of_marked_prototypes();
    // The values of an element vector and the accessor functions of its descriptors.
    void push_elements(ElementsVector const& vector);

    Heap& m_heap;
    // Per kind, whether a WeakRef target of it is left to the sweep.
    std::array<bool, gc_kind_count> m_weak_targets {};
    bool m_sweep_kinds_set { false };
    std::array<uint64_t, gc_kind_count> m_counts;
    HeapBits m_bits;
    std::array<std::vector<uint32_t>, gc_kind_count> m_queues;
    absl::flat_hash_map<uint64_t, std::vector<Value>> m_pending;
    // The length of the prefix of key vector `keys` whose keys were pushed (0 at first).
    uint32_t& pushed_key_prefix(KeyVector keys);
    // Per shared key vector (class and index), the length of the prefix whose keys were pushed:
    // by class and index for the vectors that existed when marking began, in the map otherwise.
    std::array<std::vector<uint32_t>, uint8_t(CapacityClass::E32) + 1> m_key_prefixes;
    absl::flat_hash_map<uint64_t, uint32_t> m_pushed_key_prefixes;
    size_t m_pending_values { 0 };
};

}

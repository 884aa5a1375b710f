#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/functional/function_ref.h>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/hashing/hashing.h"
#include "ozmin-safe/ozmin_vm/heap/element_array.h"
#include "ozmin-safe/ozmin_vm/heap/root_slot.h"
#include "ozmin-safe/ozmin_vm/table/table.h"

namespace ozmin::vm {

// A shape: the prototype (an object value; empty for a null prototype), the key count,
// the key vector and the class of the values of every object of this shape.
struct ObjectShapeRecord {
    Value prototype;
    uint32_t len { 0 };
    KeyVector keys;
    CapacityClass values_class { CapacityClass::Empty };
};

// A {key, 32-bit number} slot of the engine tables keyed by property keys; kind byte 9 is free.
struct KeyNumberSlot {
    PropertyKey key { PropertyKey::vacant() };
    uint32_t number { 0 };
};
static_assert(sizeof(KeyNumberSlot) == 12);
struct KeyNumberSlotTraits {
    static KeyNumberSlot absent() { return {}; }
    static bool is_present(KeyNumberSlot const& slot) { return !slot.key.is_vacant(); }
};
using KeyNumberTable = Table<KeyNumberSlot, KeyNumberSlotTraits>;

// The parallel transition record: the children by added key, and the parent (0 = none).
struct ObjectShapeTransitions {
    KeyNumberTable transitions;
    uint32_t parent { 0 };
};

inline constexpr uint32_t shape_word_flag = 0x80000000;

// The heap's shapes and what the shape operations keep beside them.
class Shapes {
public:
    explicit Shapes(SeedPair seeds);

    // The record of a 1-based shape index (the shape word's low 31 bits).
    ObjectShapeRecord& shape(uint32_t index);
    ObjectShapeTransitions& transitions(uint32_t index);
    size_t count() const { return m_shapes.size(); }

    // Appends a shape with an empty transition table; registers root shapes by prototype.
    uint32_t shape_push(ObjectShapeRecord record, uint32_t parent, uint64_t& alloc_counter);
    // The root shape registered for a prototype, or 0.
    uint32_t root_shape_of(Value prototype) const;
    // The key a root shape is registered under: its prototype's tag above its index.
    static uint64_t root_key(Value prototype) { return (uint64_t(prototype.raw_tag()) << 32) | prototype.index(); }

    // The collector's rewrite after a sweep: every shape's prototype is passed to
    // `rewrite(Value&)`, then every root shape is registered again under `rekey(key)`, which
    // gives the key of its prototype's new number, or none to drop it (its prototype was
    // removed). Every old key leaves before any new one enters, so prototypes moving onto each
    // other's old numbers never meet.
    template<typename Rewrite, typename Rekey> void rewrite_prototypes(Rewrite&& rewrite, Rekey&& rekey)
    {
        for (ObjectShapeRecord& shape : m_shapes) {
            rewrite(shape.prototype);
        }
        absl::flat_hash_map<uint64_t, uint32_t> roots;
        roots.reserve(m_root_shapes.size());
        for (auto const& [key, index] : m_root_shapes) {
            std::optional<uint64_t> moved = rekey(key);
            if (moved && !roots.try_emplace(*moved, index).second) [[unlikely]] {
                engine_stop(texts::rekeyed_key_exists);
            }
        }
        m_root_shapes.swap(roots);
        root_shape_cache = {};
    }

    // Calls `visit(key, shape)` for every registered root shape (the key as `root_key` makes it).
    template<typename Visit> void for_each_root_shape(Visit&& visit) const
    {
        for (auto const& [key, index] : m_root_shapes) {
            visit(key, index);
        }
    }

    // The collector's compaction: `renumber(index)` gives each shape's new 1-based index, or 0
    // for a removed one; the kept shapes move down in order with their transition records. A
    // kept shape's parent is kept too (the marking holds parents strongly); a transition to a
    // removed child is erased, leaving the table's other slots where they are; a root shape
    // that was removed leaves the prototype map; the transition cache is emptied. Then each
    // vector's room becomes `room(length, capacity, record size)`.
    void compact(
        absl::FunctionRef<uint32_t(uint32_t)> renumber, absl::FunctionRef<size_t(size_t, size_t, size_t)> room);
    // The collector's stress mode: a dead shape below each new one, so that every collection
    // moves the shapes it keeps.
    void set_filler(bool on) { m_filler = on; }

    uint32_t shape_transition_lookup(uint32_t shape_word, PropertyKey key) const;
    void shape_add_transition(uint32_t parent_word, PropertyKey key, uint32_t child);
    // The folded-multiply hash of a key under the heap's transition seeds.
    uint64_t key_hash(PropertyKey key) const;

    // The 8-entry transition cache, valid for one collection count.
    struct TransitionCacheEntry {
        PropertyKey key { PropertyKey::vacant() };
        uint32_t shape_word { 0 };
        uint32_t child { 0 };
    };
    std::array<TransitionCacheEntry, 8> transition_cache;
    uint64_t transition_cache_collection_count { 0 };

    // The last root shape found for an ordinary-object prototype, valid for one collection
    // count (the collector renumbers objects and shapes); filled only on a map hit.
    struct RootShapeCacheEntry {
        uint32_t prototype { 0 };
        uint32_t shape { 0 };
        uint64_t collection_count { UINT64_MAX };
    };
    RootShapeCacheEntry root_shape_cache;

    // Key positions of long key vectors: (class, storage index) to key index.
    struct KeyIndex {
        KeyNumberTable positions;
        uint32_t indexed { 0 };
    };
    absl::flat_hash_map<uint64_t, KeyIndex> key_index_cache;
    BorrowFlag key_index_flag;
    SeedPair key_index_seeds;

private:
    std::vector<ObjectShapeRecord> m_shapes;
    std::vector<ObjectShapeTransitions> m_transitions;
    absl::flat_hash_map<uint64_t, uint32_t> m_root_shapes;
    SeedPair m_seeds;
    // The size of `m_shapes`, kept beside it so that the check of `shape` is one compare (the
    // vector's size divides by the record size).
    uint32_t m_count { 0 };
    bool m_filler { false };
};

// Inline: every property access reads the shape of its object.
inline ObjectShapeRecord& Shapes::shape(uint32_t index)
{
    uint32_t position = (index & ~shape_word_flag) - 1;
    if (position >= m_count) [[unlikely]] {
        engine_stop(texts::unreachable);
    }
    return m_shapes[position];
}

class Heap;

// The shape word reached by adding `key` to the shape of `shape_word` (transition, cache,
// or a new child; an own shape grows in place).
// The root shape registered for a prototype, or 0: the one-entry cache first for an ordinary
// object, then the map. Object creation asks this for the same prototype again and again.
uint32_t root_shape_lookup(Heap& heap, Value prototype);
Reserved<uint32_t> shape_with_added_key(Heap& heap, uint32_t shape_word, PropertyKey key);
// Adds `key` to an own shape in place.
Reserved<Unit> shape_append_key_in_place(Heap& heap, uint32_t shape_word, PropertyKey key);
// A new key vector: the first `count` keys of `vector` and then `key`.
Reserved<KeyVector> property_key_vector_copy_with_key(
    ElementArrays& arrays, KeyVector vector, uint32_t count, PropertyKey key);
// The position of `key` among the first `count` keys of a key vector.
std::optional<uint32_t> property_key_vector_find(Heap& heap, KeyVector vector, uint32_t count, PropertyKey key);

}

/*
 * Keeps the heap's object shapes as a tree: each shape has a record and, at the same position of a
 * second vector, a parent number and a table of children by added key. Shape numbers are 1-based,
 * so 0 can mean "none". Adding a key follows a recorded transition or pushes a child shape that
 * may share its parent's key vector, while a shape that stands outside the tree grows in place.
 * Small caches sit in front of the tables and hold only for one collection count, and compacting
 * renumbers the tree and empties them.
 */
#include "ozmin-safe/ozmin_vm/heap/shapes.h"

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm {

namespace {

// Lengths are uint32_t, so one more key on top of this count would wrap to 0.
constexpr uint32_t max_key_count = 4294967295u;

// The key's hash input: the payload (0-based index for strings and symbols, the 56 inline
// bits for small strings and integers, the 32-bit number otherwise) with the tag on top.
uint64_t key_word(PropertyKey key)
{
    uint64_t bits = key.bits();
    uint8_t tag = key.tag();
    uint64_t payload;
    if (tag == uint8_t(ValueTag::String) || tag == uint8_t(ValueTag::Symbol)) {
        // The upper half holds a 1-based index: index 5 gives payload 4.
        payload = (bits >> 32) - 1;
    } else if (tag == uint8_t(ValueTag::SmallString) || tag == uint8_t(ValueTag::Integer)) {
        payload = bits >> 8;
    } else {
        payload = bits >> 32;
    }
    // The tag keeps kinds with equal payloads apart: the string and the symbol at index 1 both
    // have payload 0 but give different words.
    return payload | (uint64_t(tag) << 56);
}

uint64_t prototype_key(Value prototype) { return Shapes::root_key(prototype); }

// A shape that owns its key vector outside the tree: a root has key class Empty, and a child has a
// parent.
bool is_own_shape(ObjectShapeRecord const& shape, ObjectShapeTransitions const& transitions)
{
    return shape.keys.cls != CapacityClass::Empty && transitions.parent == 0;
}

}

// The two seed pairs serve different tables: `key_index_seeds` hashes the key indexes of
// `property_key_vector_find`, `m_seeds` the transition tables.
Shapes::Shapes(SeedPair seeds)
    : key_index_seeds(draw_seed_pair())
    , m_seeds(seeds)
{
    // Shape 1: the root of objects without prototype, appended without a charge.
    m_shapes.push_back(ObjectShapeRecord {});
    m_transitions.emplace_back();
    m_count = uint32_t(m_shapes.size());
}

ObjectShapeTransitions& Shapes::transitions(uint32_t index)
{
    // The flag is masked off, so flagged and plain words reach the same entry: number 3 gives
    // position 2. Number 0 wraps to the largest uint32_t and ends at the bounds check.
    uint32_t position = (index & ~shape_word_flag) - 1;
    if (position >= m_transitions.size()) {
        engine_stop(texts::unreachable);
    }
    return m_transitions[position];
}

// Appends a shape and returns its number. It does not enter the child in the parent's table; the
// caller does that with `shape_add_transition`. Both vectors may reallocate here, so references
// into them do not survive the call.
uint32_t Shapes::shape_push(ObjectShapeRecord record, uint32_t parent, uint64_t& alloc_counter)
{
    OZMIN_VM_ALLOCATION_POINT();
    bool is_root = !record.prototype.is_empty() && record.keys.cls == CapacityClass::Empty;
    Value prototype = record.prototype;
    // With the filler on, an unused entry goes in first: with 4 shapes stored, the filler becomes
    // 5 and the new shape 6. The bound leaves room for both below the count limit, so the filler
    // alone cannot cause the stop.
    if (m_filler && m_shapes.size() + 2 < (uint64_t(1) << 31)) [[unlikely]] {
        m_shapes.emplace_back();
        m_transitions.emplace_back();
    }
    m_shapes.push_back(record);
    m_count = uint32_t(m_shapes.size());
    // Grows in step with `m_shapes`, since one position addresses both vectors.
    m_transitions.emplace_back();
    m_transitions.back().parent = parent;
    alloc_counter += 60;
    uint64_t count = m_shapes.size();
    if (count == 0 || count > UINT32_MAX) {
        engine_stop(texts::shapes_fit_u32);
    }
    if (count >= (uint64_t(1) << 31)) {
        engine_stop(texts::shape_count_overflow);
    }
    uint32_t index = uint32_t(count);
    if (is_root) {
        // One root per prototype: a second one stops the engine, so look the prototype up before
        // pushing a root.
        auto [it, inserted] = m_root_shapes.try_emplace(prototype_key(prototype), index);
        if (!inserted) {
            engine_stop(texts::reset_root_shape);
        }
    }
    return index;
}

// Drops shapes and closes the gaps in place. `renumber` maps an old number to its new one, or to 0
// for a dropped shape: if 2 of 4 goes, 1, 3 and 4 become 1, 2 and 3. `room` gives the capacity to
// keep for a size, a capacity and an element size.
void Shapes::compact(
    absl::FunctionRef<uint32_t(uint32_t)> renumber, absl::FunctionRef<size_t(size_t, size_t, size_t)> room)
{
    if (m_shapes.size() != m_transitions.size()) [[unlikely]] {
        engine_stop(texts::unreachable);
    }
    size_t next = 0;
    for (size_t position = 0; position < m_shapes.size(); ++position) {
        uint32_t moved = renumber(uint32_t(position + 1));
        if (moved == 0) {
            continue;
        }
        // Kept shapes keep their order: the next free place is the only one a shape can take.
        engine_check(moved == next + 1, texts::unreachable);
        ObjectShapeTransitions& transitions = m_transitions[position];
        if (transitions.parent != 0) {
            // A kept shape must have a kept parent, otherwise its parent number would name another
            // shape.
            transitions.parent = renumber(transitions.parent);
            engine_check(transitions.parent != 0, texts::unreachable);
        }
        KeyNumberTable& table = transitions.transitions;
        for (uint64_t slot = 0; table.items() != 0 && slot < 8 * table.group_count(); ++slot) {
            KeyNumberSlot& entry = table.slot(slot);
            if (!KeyNumberSlotTraits::is_present(entry)) {
                continue;
            }
            uint32_t child = renumber(entry.number);
            if (child == 0) {
                // The transition goes with its child, so adding that key again makes a new shape
                // instead of reaching a reused number.
                table.erase(slot);
            } else {
                entry.number = child;
            }
        }
        // Until the first gap both positions are equal, and the entry must not be moved onto
        // itself.
        if (position != next) {
            m_shapes[next] = m_shapes[position];
            m_transitions[next] = std::move(transitions);
        }
        next += 1;
    }
    m_shapes.resize(next);
    m_count = uint32_t(next);
    m_transitions.resize(next);
    // The map is rebuilt with its prototype keys unchanged; just the shape numbers are new, and
    // dropped roots fall out.
    absl::flat_hash_map<uint64_t, uint32_t> roots;
    roots.reserve(m_root_shapes.size());
    for (auto const& [key, index] : m_root_shapes) {
        if (uint32_t moved = renumber(index); moved != 0) {
            roots.emplace(key, moved);
        }
    }
    m_root_shapes.swap(roots);
    // Both caches hold old shape numbers, which may now name other shapes.
    transition_cache.fill({});
    root_shape_cache = {};
    size_t shape_room = room(m_shapes.size(), m_shapes.capacity(), sizeof(ObjectShapeRecord));
    if (shape_room < m_shapes.capacity()) {
        std::vector<ObjectShapeRecord> kept;
        kept.reserve(shape_room);
        kept.assign(m_shapes.begin(), m_shapes.end());
        m_shapes.swap(kept);
    }
    size_t transition_room = room(m_transitions.size(), m_transitions.capacity(), sizeof(ObjectShapeTransitions));
    if (transition_room < m_transitions.capacity()) {
        std::vector<ObjectShapeTransitions> kept;
        kept.reserve(transition_room);
        for (ObjectShapeTransitions& transitions : m_transitions) {
            // Moving hands over each transition table instead of copying it.
            kept.push_back(std::move(transitions));
        }
        m_transitions.swap(kept);
    }
}

// Returns 0 when the prototype has no root shape yet.
uint32_t Shapes::root_shape_of(Value prototype) const
{
    auto it = m_root_shapes.find(prototype_key(prototype));
    return it == m_root_shapes.end() ? 0 : it->second;
}

uint64_t Shapes::key_hash(PropertyKey key) const { return folded_multiply(key_word(key) ^ m_seeds.s0, m_seeds.s1); }

// Returns the child's plain number, or 0 if there is none; a caller with a flagged word puts the
// flag back itself.
uint32_t Shapes::shape_transition_lookup(uint32_t shape_word, PropertyKey key) const
{
    // The cast just reaches the non-const accessor with its bounds check; the table is not changed
    // here.
    auto const& table = const_cast<Shapes*>(this)->transitions(shape_word).transitions;
    if (table.group_count() == 0) {
        return 0;
    }
    auto position = table.find(key_hash(key), [&](KeyNumberSlot const& slot) { return slot.key == key; });
    return position ? table.slot(*position).number : 0;
}

// The key must not have a transition yet: a second child for it stops the engine.
void Shapes::shape_add_transition(uint32_t parent_word, PropertyKey key, uint32_t child)
{
    if (shape_transition_lookup(parent_word, key) != 0) {
        engine_stop(texts::overwrite_transition);
    }
    auto& table = transitions(parent_word).transitions;
    if (table.growth_left() == 0) {
        // The insertion below does not grow the table, so room is made first, rehashing the stored
        // keys with the same function that lookups use.
        table.make_room([this](KeyNumberSlot const& slot) { return key_hash(slot.key); });
    }
    table.insert_no_grow(key_hash(key), KeyNumberSlot { key, child });
}

// Makes a vector with room for `count + 1` keys, carries over the first `count` and puts the new
// key behind them: with 4 keys, the new one lands in place 4. The caller must store the returned
// vector; on an allocation error no key is written.
Reserved<KeyVector> property_key_vector_copy_with_key(
    ElementArrays& arrays, KeyVector vector, uint32_t count, PropertyKey key)
{
    if (count == max_key_count) {
        engine_stop(texts::ridiculous_keys);
    }
    // The key is carried across the vector's allocation as its bits: a reserved allocation
    // never collects, so the record the key names stays where it is.
    uint64_t const key_bits = key.bits();
    auto copied = arrays.property_key_vector_realloc(count + 1, vector, count);
    if (!copied.has_value()) {
        return copied.error();
    }
    auto places = arrays.property_key_vector_get_any_mut(copied.value());
    if (places.size() <= count) {
        engine_stop(texts::no_key_vector);
    }
    places[count] = PropertyKey::from_bits(key_bits);
    return copied.value();
}

// Adds a key without changing the shape's number, so whatever holds that number sees the longer
// shape. The key goes into its place without a check that the place is free, which requires a
// vector no other shape extends.
Reserved<Unit> shape_append_key_in_place(Heap& heap, uint32_t shape_word, PropertyKey key)
{
    auto& shapes = heap.shapes;
    auto& arrays = heap.element_arrays;
    if (key.is_integer()) {
        heap.integer_key_flag = 1;
    }
    // This is a working copy: an allocation error below returns before it is stored, leaving the
    // shape's record as it was.
    ObjectShapeRecord shape = shapes.shape(shape_word);
    uint32_t c = shape.len;
    if (c == max_key_count) {
        engine_stop(texts::ridiculous_keys);
    }
    // The need is the full size of the class that fits c + 1 keys, capped at the largest uint32_t.
    uint64_t need = class_vector_size(class_for_length(uint64_t(c) + 1));
    if (need > 4294967295u) {
        need = 4294967295u;
    }
    if (class_capacity_table[uint8_t(shape.keys.cls)] < need) {
        auto copied = property_key_vector_copy_with_key(arrays, shape.keys, c, key);
        if (!copied.has_value()) {
            return copied.error();
        }
        shape.keys = copied.value();
    } else {
        // These two classes must have storage reserved up to the new length before the write. The
        // call takes a 0-based index, hence the `- 1`.
        if (shape.keys.cls == CapacityClass::E24 || shape.keys.cls == CapacityClass::E32) {
            auto reserved
                = arrays.property_key_vector_reserve_boxed(shape.keys.cls, shape.keys.index - 1, uint64_t(c) + 1);
            if (!reserved.has_value()) {
                return reserved.error();
            }
        }
        auto places = arrays.property_key_vector_get_any_mut(shape.keys);
        if (places.size() <= c) {
            engine_stop(texts::no_key_vector);
        }
        places[c] = key;
    }
    CapacityClass values_class = class_for_length(uint64_t(c) + 1);
    bool values_class_changed = values_class != shape.values_class;
    shape.len = c + 1;
    shape.values_class = values_class;
    shapes.shape(shape_word) = shape;
    heap.note_private_shape_change();
    if (values_class_changed) {
        heap.raise_binding_cache_epoch(); // Empties the agent's global binding cache.
    }
    return Unit {};
}

// A one-entry cache in front of the root map. It stores the prototype's index without its tag, so
// it serves just the `Object` tag. A missing root is not cached, so one made later is found.
uint32_t root_shape_lookup(Heap& heap, Value prototype)
{
    auto& cache = heap.shapes.root_shape_cache;
    bool const ordinary = prototype.tag() == ValueTag::Object;
    if (ordinary && cache.collection_count == heap.collection_count && cache.prototype == prototype.index()) {
        return cache.shape;
    }
    uint32_t const root = heap.shapes.root_shape_of(prototype);
    if (ordinary && root != 0) {
        cache = { prototype.index(), root, heap.collection_count };
    }
    return root;
}

// Returns the word of the shape with `key` added, keeping the flag of `shape_word`. The key is
// expected to be absent from the shape, as no step here looks for it among the existing keys.
Reserved<uint32_t> shape_with_added_key(Heap& heap, uint32_t shape_word, PropertyKey key)
{
    auto& shapes = heap.shapes;
    auto& arrays = heap.element_arrays;
    uint32_t flag = shape_word & shape_word_flag;
    // An own shape grows in place.
    if (is_own_shape(shapes.shape(shape_word), shapes.transitions(shape_word))) {
        auto appended = shape_append_key_in_place(heap, shape_word, key);
        if (!appended.has_value()) {
            return appended.error();
        }
        return shape_word;
    }
    uint32_t index = shape_word & ~shape_word_flag;
    // Shapes 1 and 9 share entry 0, so a hit must also match the full word and the key.
    auto& entry = shapes.transition_cache[(index - 1) % 8];
    if (flag == 0 && shapes.transition_cache_collection_count == heap.collection_count && !entry.key.is_vacant()
        && entry.shape_word == shape_word && entry.key == key) {
        return entry.child;
    }
    if (uint32_t child = shapes.shape_transition_lookup(shape_word, key); child != 0) {
        if (flag == 0) {
            if (shapes.transition_cache_collection_count != heap.collection_count) {
                // One collection count covers the whole cache, so old entries must be cleared
                // before it is raised, or they would pass as current.
                shapes.transition_cache.fill({});
                shapes.transition_cache_collection_count = heap.collection_count;
            }
            entry = { key, shape_word, child };
        }
        return child | flag;
    }
    // Make the child. The key is carried across the allocations below as its bits: a reserved
    // allocation never collects, so the record the key names stays where it is.
    uint64_t const key_bits = key.bits();
    ObjectShapeRecord parent = shapes.shape(shape_word);
    uint32_t d = parent.len;
    KeyVector keys = parent.keys;
    bool shared = false;
    if (keys.cls != CapacityClass::Empty && keys.cls != CapacityClass::EmptyIntrinsic) {
        if (keys.cls == CapacityClass::E24 || keys.cls == CapacityClass::E32) {
            auto reserved = arrays.property_key_vector_reserve_boxed(keys.cls, keys.index - 1, uint64_t(d) + 1);
            if (!reserved.has_value()) {
                return reserved.error();
            }
        }
        auto places = arrays.property_key_vector_get_any_mut(keys);
        // A parent with keys a and b has d = 2. If place 2 is still filler, the first child writes
        // its key there and shares the vector, which the parent reads just up to its own length. A
        // second child with another key finds the place taken and gets a copy.
        if (d < places.size() && places[d] == PropertyKey::filler()) {
            places[d] = PropertyKey::from_bits(key_bits);
            shared = true;
        }
    }
    if (!shared) {
        auto copied = property_key_vector_copy_with_key(arrays, keys, d, PropertyKey::from_bits(key_bits));
        if (!copied.has_value()) {
            return copied.error();
        }
        keys = copied.value();
    }
    if (d == max_key_count) {
        engine_stop(texts::unreasonable_size);
    }
    // The prototype is read again: the key vector's copy above is an allocation.
    uint32_t child = shapes.shape_push(
        ObjectShapeRecord { shapes.shape(shape_word).prototype, d + 1, keys, class_for_length(uint64_t(d) + 1) }, index,
        heap.alloc_counter);
    // Recorded last, once the child exists, so a failed allocation above leaves no transition
    // behind.
    shapes.shape_add_transition(shape_word, PropertyKey::from_bits(key_bits), child);
    return child | flag;
}

// Finds a key's position among the first `count` places; the vector may hold further keys that
// belong to longer shapes.
std::optional<uint32_t> property_key_vector_find(Heap& heap, KeyVector vector, uint32_t count, PropertyKey key)
{
    auto places = heap.element_arrays.property_key_vector_get_any(vector);
    // Short vectors are searched in order.
    if (count < 32) {
        for (uint32_t i = 0; i < count && i < places.size(); ++i) {
            if (places[i] == key) {
                return i;
            }
        }
        return std::nullopt;
    }
    // Long ones through a key index built once and extended as longer shapes appear.
    auto& shapes = heap.shapes;
    // Nested use of the index cache stops the engine, since the code below holds a reference into
    // it while changing it.
    shapes.key_index_flag.take_exclusive();
    auto seeds = shapes.key_index_seeds;
    auto hash = [&](PropertyKey k) { return folded_multiply(key_word(k) ^ seeds.s0, seeds.s1); };
    // The class goes in the upper half and the 0-based index in the lower, so equal indexes of
    // different classes get separate entries. Shapes sharing a vector share its index.
    auto& entry = shapes.key_index_cache[(uint64_t(uint8_t(vector.cls)) << 32) | (vector.index - 1)];
    // Resumes where the last call stopped: after a search with count 40, one with count 45 adds
    // places 40 to 44.
    for (; entry.indexed < count && entry.indexed < places.size(); ++entry.indexed) {
        PropertyKey k = places[entry.indexed];
        if (k == PropertyKey::filler()) {
            continue;
        }
        // A repeated key keeps its first position, as the ordered search would return.
        if (entry.positions.find(hash(k), [&](KeyNumberSlot const& slot) { return slot.key == k; })) {
            continue;
        }
        if (entry.positions.growth_left() == 0) {
            entry.positions.make_room([&](KeyNumberSlot const& slot) { return hash(slot.key); });
        }
        entry.positions.insert_no_grow(hash(k), KeyNumberSlot { k, entry.indexed });
    }
    std::optional<uint32_t> found;
    auto position = entry.positions.find(hash(key), [&](KeyNumberSlot const& slot) { return slot.key == key; });
    if (position) {
        uint32_t p = entry.positions.slot(*position).number;
        // The index may reach past this shape: with 40 places indexed and a count of 35, a key at
        // 37 belongs to a longer shape and is not found.
        if (p < count) {
            found = p;
        }
    }
    shapes.key_index_flag.release_exclusive();
    return found;
}

}

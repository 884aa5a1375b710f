// Property-key vectors: the keys of shapes in capacity classes.

#include <algorithm>
#include <cstring>
#include <string>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/class_store.h"
#include "ozmin-safe/ozmin_vm/heap/element_array.h"

namespace ozmin::vm {

using namespace class_store;

// Answers only the first `count` places, so filler past the live keys is not exposed. An empty
// class returns before its index is used: `{ Empty, 1 }` names no stored vector.
std::span<PropertyKey const> ElementArrays::property_key_vector_get(KeyVector vector, uint32_t count)
{
    if (is_empty_class(vector.cls)) {
        return {};
    }
    return first_places(store_places<PropertyKey>(keys(vector.cls), vector.index, texts::no_key_vector), count);
}

std::span<PropertyKey const> ElementArrays::property_key_vector_get_any(KeyVector vector)
{
    return property_key_vector_get_any_mut(vector);
}

// Spans the whole vector, filler places included. The span points into the class's storage, so a
// push or copy into the same class can leave it dangling; take it again afterwards.
std::span<PropertyKey> ElementArrays::property_key_vector_get_any_mut(KeyVector vector)
{
    if (is_empty_class(vector.cls)) {
        return {};
    }
    return store_places<PropertyKey>(keys(vector.cls), vector.index, texts::no_key_vector);
}

// The new vector goes last, so the count after the push doubles as its 1-based index.
Reserved<uint32_t> ElementArrays::property_key_vector_push(CapacityClass cls, std::span<PropertyKey const> source)
{
    auto count = store_push<PropertyKey>(keys(cls), source);
    if (!count.has_value()) {
        return count.error();
    }
    return count_to_index(count.value(), key_index_type);
}

// Appends a copy of one vector to its own class, keeping the first `length` keys and turning the
// rest into filler. `storage` and the result are 0-based, unlike `KeyVector::index`, so callers
// subtract 1 going in and derive the index from the vector count afterwards.
Reserved<uint32_t> ElementArrays::property_key_vector_copy_prefix(CapacityClass cls, uint32_t storage, uint64_t length)
{
    auto& store = keys(cls);
    if (cls != CapacityClass::E32 && length > store.n) {
        engine_stop(texts::length_over_n);
    }
    if (!store.boxed) {
        // Vector `storage` ends at `(storage + 1) * n`, widened to 64 bits so the product cannot
        // wrap. With n = 4 and 8 places stored, storage 1 fits exactly and storage 2 stops.
        if ((uint64_t(storage) + 1) * store.n > store.flat.size()) {
            engine_stop(texts::invalid_storage_index);
        }
        // Room for the whole vector is reserved before the first key is appended, so a failed
        // reservation leaves no partial vector that would break the division by `n` below.
        if (auto failure = reserve_more(store.flat, store.n)) {
            return *failure;
        }
        size_t before = store.flat.size();
        for (uint64_t k = 0; k < length; ++k) {
            store.flat.push_back(store.flat[uint64_t(storage) * store.n + k]);
        }
        // With n = 4, storage 1 and length 2, places 4 and 5 of an 8-place store are appended as 8
        // and 9, filler takes 10 and 11, and the result is 8 / 4 = 2.
        store.flat.resize(before + store.n, PropertyKey::filler());
        return uint32_t(before / store.n);
    }
    if (storage >= store.buffers.size()) {
        engine_stop(texts::invalid_storage_index);
    }
    auto const& old = store.buffers[storage];
    uint64_t stored = old.size();
    // The copy is completed in a local vector because `old` refers into `buffers`, which may move
    // when it grows. An empty source stays an empty buffer without an allocation.
    std::vector<PropertyKey> copy;
    if (stored != 0) {
        if (auto failure = try_reserve(copy, std::max<uint64_t>(stored, 4))) {
            return *failure;
        }
        // The copy has as many places as the source whatever `length` says: a longer prefix is cut
        // to `stored`, a shorter one is padded with filler.
        uint64_t kept = std::min(length, stored);
        copy.assign(old.begin(), old.begin() + std::ptrdiff_t(kept));
        copy.resize(stored, PropertyKey::filler());
    }
    if (auto failure = grow_buffer_array(store)) {
        return *failure;
    }
    store.buffers.push_back(std::move(copy));
    return uint32_t(store.buffers.size() - 1);
}

// Grows a boxed vector to at least `wanted` places and never shrinks it; classes stored flat have
// a fixed size and return at once. `storage` is 0-based.
Reserved<Unit> ElementArrays::property_key_vector_reserve_boxed(CapacityClass cls, uint32_t storage, uint64_t wanted)
{
    auto& store = keys(cls);
    if (!store.boxed) {
        return Unit {};
    }
    if (storage >= store.buffers.size()) {
        engine_stop(texts::invalid_storage_index);
    }
    // An E24 buffer is capped at 2^24 places, so a larger request is cut down here rather than
    // refused.
    uint64_t c = cls == CapacityClass::E24 ? std::min<uint64_t>(wanted, uint64_t(1) << 24) : wanted;
    auto& buffer = store.buffers[storage];
    if (buffer.size() >= c) {
        return Unit {};
    }
    if (buffer.capacity() - buffer.size() < c - buffer.size()) {
        // Doubling keeps repeated one-key growth from reallocating each time: a full buffer of 10
        // asked for 11 places reserves 20.
        uint64_t capacity = std::max<uint64_t>({ 2 * uint64_t(buffer.capacity()), c, 4 });
        if (auto failure = try_reserve(buffer, capacity)) {
            return *failure;
        }
    }
    buffer.resize(c, PropertyKey::filler());
    return Unit {};
}

// Pushes the first `count` keys into a class with a higher number; an equal or lower one stops.
// The old vector stays in place, so shapes still naming it keep their keys.
Reserved<uint32_t> ElementArrays::property_key_vector_move(CapacityClass target, KeyVector old, uint32_t count)
{
    if (is_empty_class(old.cls)) {
        return property_key_vector_push(target, {});
    }
    if (uint8_t(old.cls) >= uint8_t(target)) {
        engine_stop(texts::unreachable);
    }
    auto source = property_key_vector_get(old, count);
    std::vector<PropertyKey> copy(source.begin(), source.end());
    return property_key_vector_push(target, copy);
}

// Always yields a fresh vector for a non-zero `wanted`, even when the class stays the same, so the
// caller can change the result without touching `old`. `make_shape_private` uses this to get its
// own copy of a shape's keys.
Reserved<KeyVector> ElementArrays::property_key_vector_realloc(uint32_t wanted, KeyVector old, uint32_t count)
{
    if (wanted == 0) {
        return KeyVector { CapacityClass::Empty, 1 };
    }
    CapacityClass target = class_for_length(wanted);
    uint32_t index;
    if (target == old.cls) {
        auto copied = property_key_vector_copy_prefix(target, old.index - 1, count);
        if (!copied.has_value()) {
            return copied.error();
        }
        // The copy was appended last, so the store's vector count is its 1-based index.
        index = count_to_index(keys(target).vector_count(), key_index_type);
    } else if (!is_empty_class(old.cls)
        && class_capacity_table[uint8_t(target)] < class_capacity_table[uint8_t(old.cls)]) {
        auto source = property_key_vector_get(old, count);
        std::vector<PropertyKey> copy(source.begin(), source.end());
        auto pushed = property_key_vector_push(target, copy);
        if (!pushed.has_value()) {
            return pushed.error();
        }
        index = pushed.value();
    } else {
        auto moved = property_key_vector_move(target, old, count);
        if (!moved.has_value()) {
            return moved.error();
        }
        index = moved.value();
    }
    // A boxed copy is only as long as its source, and a pushed one starts from the source keys, so
    // the buffer may still be short of `wanted` places.
    if (target == CapacityClass::E24 || target == CapacityClass::E32) {
        auto reserved = property_key_vector_reserve_boxed(target, index - 1, wanted);
        if (!reserved.has_value()) {
            return reserved.error();
        }
    }
    return KeyVector { target, index };
}

// Builds a new vector holding the first `length` keys except the one at `position`; the source
// vector is not changed. Removing the only key gives the Empty class.
Reserved<KeyVector> ElementArrays::property_key_vector_copy_without(
    KeyVector vector, uint32_t length, uint32_t position)
{
    if (length < 2) {
        return KeyVector { CapacityClass::Empty, 1 };
    }
    CapacityClass target = class_for_length(length - 1);
    auto& store = keys(vector.cls);
    if (target == vector.cls) {
        // Copy the whole vector, then close the gap.
        auto copied = property_key_vector_copy_prefix(vector.cls, vector.index - 1, store.n);
        if (!copied.has_value()) {
            return copied.error();
        }
        uint32_t index = count_to_index(store.vector_count(), key_index_type);
        // Places are taken after the copy, since appending can move the class's storage.
        auto places = store_places<PropertyKey>(store, index, texts::no_key_vector);
        if (places.size() < length || uint64_t(position) + 1 > length) {
            slice_range_stop(std::max<uint64_t>(length, uint64_t(position) + 1), places.size());
        }
        // With length 5 and position 1, places 2 to 4 slide down to 1 to 3 and place 4 becomes
        // filler. Copying forward is right for this overlap because the destination starts before
        // the source.
        std::copy(places.begin() + position + 1, places.begin() + length, places.begin() + position);
        places[length - 1] = PropertyKey::filler();
        return KeyVector { vector.cls, index };
    }
    // A smaller class.
    if (uint8_t(vector.cls) <= uint8_t(target)) {
        engine_stop(texts::unreachable);
    }
    auto source_places = store_places<PropertyKey>(store, vector.index, texts::no_key_vector);
    auto source = first_places(source_places, length);
    if (position >= source.size()) {
        engine_stop(texts::removal_index);
    }
    if (source.size() - 1 > class_vector_size(target)) {
        engine_stop(texts::target_length);
    }
    // The kept keys are gathered around the gap first, so the smaller class receives one
    // contiguous run with the removed key already gone.
    std::vector<PropertyKey> kept;
    kept.reserve(source.size() - 1);
    kept.insert(kept.end(), source.begin(), source.begin() + position);
    kept.insert(kept.end(), source.begin() + position + 1, source.end());
    auto pushed = property_key_vector_push(target, kept);
    if (!pushed.has_value()) {
        return pushed.error();
    }
    return KeyVector { target, pushed.value() };
}

}

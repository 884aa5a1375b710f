#pragma once

// The operations on the per-class stores that element vectors and key vectors share.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_meter/meter.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/element_array.h"

namespace ozmin::vm::class_store {

inline constexpr std::string_view element_index_type = "BaseIndex<ElementsVectorSlice>";
inline constexpr std::string_view key_index_type = "BaseIndex<PropertyKeySlice>";

[[noreturn]] inline void slice_range_stop(uint64_t end, uint64_t length)
{
    engine_stop(base::fill_text(texts::slice_range, end, length));
}

// A vector count as the 1-based index of the vector just added.
inline uint32_t count_to_index(uint64_t count, std::string_view type_name)
{
    if (count == 0) {
        engine_stop(texts::not_empty);
    }
    if (count > (uint64_t(1) << 32)) {
        engine_stop_index_out_of_bounds(type_name);
    }
    if (count == (uint64_t(1) << 32)) {
        engine_stop(texts::index_max);
    }
    return uint32_t(count);
}

inline Value normalised(Value v) { return v.is_empty() ? Value() : v; }

template<typename Entry> Entry filler();
template<> inline PropertyKey filler<PropertyKey>() { return PropertyKey::filler(); }
template<> inline Value filler<Value>() { return Value(); }

// Reserves room for `capacity` entries. The meter is asked first: a block past the largest
// size it grants is refused here and reported. Within that size an exhausted heap ends the
// process inside the allocator, so no failed allocation comes back here to be handled.
template<typename Container> std::optional<ReservationFailure> try_reserve(Container& entries, uint64_t capacity)
{
    using Entry = typename Container::value_type;
    if (capacity > entries.max_size() || capacity > meter::max_block_size / sizeof(Entry)) {
        return ReservationFailure { ReservationFailure::Reason::AllocationFailed, alignof(Entry),
            size_t(capacity * sizeof(Entry)) };
    }
    entries.reserve(capacity);
    return std::nullopt;
}

// Moves `buffer` to new storage of `capacity` entries, more than it holds.
// OPTIMIZATION: values that copy as bytes (every build but the rooting check's, whose handles
// keep books on each copy) go over as one block into storage first filled with empty places:
// the vector's own move takes a value at a time, six instructions each, and a large boxed
// buffer holds up to millions of them.
template<typename Entry> std::optional<ReservationFailure> move_to_larger(std::vector<Entry>& buffer, uint64_t capacity)
{
    if constexpr (std::is_trivially_copyable_v<Entry> && std::is_default_constructible_v<Entry>) {
        std::vector<Entry> grown;
        if (auto failure = try_reserve(grown, capacity)) {
            return *failure;
        }
        // Into the reserved storage at once (a copy of bytes), with no fill of empty places first.
        grown.assign(buffer.begin(), buffer.end());
        buffer.swap(grown);
        return std::nullopt;
    } else {
        return try_reserve(buffer, capacity);
    }
}

// Makes room for `extra` more entries with the amortised rule: max(2 x capacity, size +
// extra) and at least 4.
template<typename Entry> std::optional<ReservationFailure> reserve_more(std::vector<Entry>& entries, uint64_t extra)
{
    if (entries.capacity() - entries.size() >= extra) {
        return std::nullopt;
    }
    uint64_t wanted = entries.size() + extra;
    if (wanted < entries.size() || wanted > entries.max_size()) {
        return ReservationFailure { ReservationFailure::Reason::CapacityOverflow };
    }
    uint64_t capacity = std::max<uint64_t>({ 2 * uint64_t(entries.capacity()), wanted, 4 });
    capacity = std::min<uint64_t>(capacity, entries.max_size());
    // A flat class store holds every vector of its class back to back (65,536 places each in
    // the largest flat class): it moves as one block.
    return move_to_larger(entries, capacity);
}

// A boxed buffer holding `source`: 4 entries to start, doubling, never past N.
template<typename Entry> Reserved<std::vector<Entry>> build_buffer(std::span<Entry const> source, uint64_t n)
{
    std::vector<Entry> buffer;
    if (source.empty()) {
        return buffer;
    }
    uint64_t capacity = std::min<uint64_t>(4, n);
    while (capacity < source.size()) {
        capacity = std::min<uint64_t>(2 * capacity, n);
    }
    if (auto failure = try_reserve(buffer, capacity)) {
        return *failure;
    }
    buffer.assign(source.begin(), source.end());
    return buffer;
}

template<typename Entry> std::optional<ReservationFailure> grow_buffer_array(ClassStore<Entry>& store)
{
    if (store.buffers.size() < store.buffers.capacity()) {
        return std::nullopt;
    }
    size_t capacity = std::max<size_t>(2 * store.buffers.capacity(), 4);
    if (auto failure = try_reserve(store.buffers, capacity)) {
        return *failure;
    }
    return std::nullopt;
}

// Pushes `source` as a new vector of the store; returns the new vector count.
template<typename Entry> Reserved<uint64_t> store_push(ClassStore<Entry>& store, std::span<Entry const> source)
{
    OZMIN_VM_ALLOCATION_POINT();
    if (source.size() > store.n) {
        engine_stop(texts::source_too_long);
    }
    if (store.boxed) {
        if (auto failure = grow_buffer_array(store)) {
            return *failure;
        }
        auto built = build_buffer(source, store.n);
        if (built.is_error()) {
            return built.error();
        }
        store.buffers.push_back(std::move(built).value());
        return uint64_t(store.buffers.size());
    }
    if (auto failure = reserve_more(store.flat, store.n)) {
        return *failure;
    }
    for (auto const& entry : source) {
        if constexpr (std::is_same_v<Entry, Value>) {
            store.flat.push_back(normalised(entry));
        } else {
            store.flat.push_back(entry);
        }
    }
    // OPTIMIZATION: the room is there; the filler goes in entry by entry, which costs less
    // than the general fill for the few places of a small class. The places of a large class
    // (65,536 for an array of 4,097) are filled as one block: entry by entry they cost a
    // dozen instructions each.
    uint64_t rest = store.n - source.size();
    if constexpr (std::is_same_v<Entry, Value>) {
        if (rest >= 64) {
            // The filler is the empty value, which value-initialising makes.
            store.flat.resize(store.flat.size() + size_t(rest));
            return store.vector_count();
        }
    }
    for (uint64_t k = 0; k < rest; ++k) {
        store.flat.push_back(filler<Entry>());
    }
    return store.vector_count();
}

// The places of vector `index` (1-based): pointer and stored length.
template<typename Entry>
std::span<Entry> store_places(ClassStore<Entry>& store, uint32_t index, std::string_view missing)
{
    uint32_t i = index - 1;
    if (store.boxed) {
        if (i >= store.buffers.size()) {
            engine_stop(missing);
        }
        return std::span<Entry>(store.buffers[i]);
    }
    if ((uint64_t(i) + 1) * store.n > store.flat.size()) {
        engine_stop(missing);
    }
    return std::span<Entry>(store.flat.data() + uint64_t(i) * store.n, store.n);
}

template<typename Entry> std::span<Entry> first_places(std::span<Entry> places, uint64_t count)
{
    if (count > places.size()) {
        slice_range_stop(count, places.size());
    }
    return places.subspan(0, count);
}

inline bool is_empty_class(CapacityClass cls)
{
    return cls == CapacityClass::Empty || cls == CapacityClass::EmptyIntrinsic;
}

}

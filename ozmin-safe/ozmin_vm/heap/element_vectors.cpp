// Element vectors: the values of objects and arrays in capacity classes, with their
// descriptor side tables.

#include <algorithm>
#include <cstring>
#include <string>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/class_store.h"
#include "ozmin-safe/ozmin_vm/heap/element_array.h"

namespace ozmin::vm {

using namespace class_store;

// Indexes are 1-based and share a word in groups of 64: index 65 is bit 0 of word 1. The words
// grow only when a flag is written, so a word past the end means not shared. Widening before the
// subtraction sends index 0 to a huge word number, which also answers false.
bool ElementStore::shares_kept(uint32_t index) const
{
    uint64_t word = (uint64_t(index) - 1) / 64;
    return word < flag_words.size() && ((flag_words[word][1] >> ((index - 1) % 64)) & 1) != 0;
}

std::pair<std::array<uint64_t, 2>*, uint64_t> ElementStore::descriptor_flag_word(uint32_t index)
{
    // Every flag is written through here, so a class whose words are handed out never answers
    // `has_descriptors` from `some_descriptors` alone until the element sweep works it out.
    some_descriptors = true;
    // The counter stops at its largest value instead of wrapping round to numbers it has already
    // had.
    if (descriptor_changes != UINT32_MAX) {
        descriptor_changes += 1;
    }
    uint64_t word = (uint64_t(index) - 1) / 64;
    if (word >= flag_words.size()) {
        // Grows at least to double, with the new words zeroed: with four words and word 4 wanted,
        // the result is eight.
        flag_words.resize(std::max<uint64_t>(word + 1, 2 * flag_words.size()), { 0, 0 });
    }
    // The pointer holds only until the words grow again, which a later call for another index can
    // cause.
    return { &flag_words[word], uint64_t(1) << ((index - 1) % 64) };
}

// Finds the map without looking at the descriptor flag, so callers test has_descriptors first. The
// sharing flag decides where to look: the kept map if it is set, otherwise the side table. Null
// means that no map was found there.
DescriptorMap const* ElementStore::descriptor_map_lookup(uint32_t index) const
{
    if (shares_kept(index)) {
        return shared_kept ? &*shared_kept : nullptr;
    }
    if (side_table.empty()) {
        return nullptr;
    }
    auto it = side_table.find(index);
    return it == side_table.end() ? nullptr : &it->second;
}

// Gives the vector its own copy of the kept map before something changes it, since other vectors
// may read the same one. The descriptor flag is left alone. Does nothing when the vector does not
// share.
void ElementStore::descriptor_unshare(uint32_t index)
{
    if (!shares_kept(index)) {
        return;
    }
    auto [word, bit] = descriptor_flag_word(index);
    (*word)[1] &= ~bit;
    // A sharing flag promises that a kept map exists; without one there is nothing to copy, so the
    // engine stops.
    if (!shared_kept) {
        engine_stop(texts::shares_kept);
    }
    side_table.insert_or_assign(index, *shared_kept);
}

void ElementStore::attach_descriptors(uint32_t index, DescriptorMap map)
{
    // The cached pair skips the descriptor check in elements_vector_try_write_in_place, so it must
    // go whenever descriptors change. 0 matches no vector, as indexes start at 1.
    writable_cache_index = 0;
    // Clears the sharing flag, without which lookups would go on answering with the kept map. The
    // copy this makes is replaced a few steps later.
    descriptor_unshare(index);
    auto [word, bit] = descriptor_flag_word(index);
    (*word)[0] |= bit;
    side_table.insert_or_assign(index, std::move(map));
}

void ElementStore::detach_descriptors(uint32_t index)
{
    writable_cache_index = 0;
    // Unsharing comes first because it puts an entry in the side table, which the erase at the end
    // then takes out.
    descriptor_unshare(index);
    auto [word, bit] = descriptor_flag_word(index);
    (*word)[0] &= ~bit;
    side_table.erase(index);
}

// One class keeps a single shared map. A vector may join if none is kept yet or if its own entries
// are the same.
bool ElementStore::can_share_kept(DescriptorMap const& map) const
{
    return !shared_kept || shared_kept->has_same_entries(map);
}

// The first map shared becomes the kept one; later callers must pass can_share_kept, which is
// checked here only in debug builds. Both flags are set, as the first lets reads look for
// descriptors and the second sends them to the kept map. The vector's own entry is dropped because
// it would no longer be read.
void ElementStore::share_kept_descriptors(uint32_t index, DescriptorMap const& map)
{
#ifndef NDEBUG
    if (!can_share_kept(map)) {
        engine_stop(texts::shares_kept);
    }
#endif
    if (!shared_kept) {
        shared_kept = map;
    }
    writable_cache_index = 0;
    auto [word, bit] = descriptor_flag_word(index);
    (*word)[0] |= bit;
    (*word)[1] |= bit;
    side_table.erase(index);
}

std::span<Value const> ElementArrays::elements_vector_get(ElementsVector const& vector)
{
    return elements_vector_get_mut(vector);
}

// The span points straight into the store and is cut to vector.len, so it goes stale when the
// store's places move. Empty classes have no store and give an empty span.
std::span<Value> ElementArrays::elements_vector_get_mut(ElementsVector const& vector)
{
    if (is_empty_class(vector.cls)) {
        return {};
    }
    auto& store = elements(vector.cls);
    return first_places(store_places<Value>(store, vector.index, texts::no_elements_vector), vector.len);
}

ElementsRead ElementArrays::elements_vector_get_with_descriptors(ElementsVector const& vector)
{
    if (is_empty_class(vector.cls)) {
        return { {}, nullptr };
    }
    auto& store = elements(vector.cls);
    auto entries = first_places(store_places<Value>(store, vector.index, texts::no_elements_vector), vector.len);
    // The descriptor flag is tested first because the lookup would follow a sharing flag on its
    // own. The result can be the kept map itself, so it is handed out as const.
    DescriptorMap const* map
        = store.has_descriptors(vector.index) ? store.descriptor_map_lookup(vector.index) : nullptr;
    return { entries, map };
}

// Locates places and descriptors for writing. The caller may change the map it gets, so the cached
// pair is dropped and a shared map is first copied to the side table. The map is null when the
// vector has no descriptors.
ElementsWrite ElementArrays::elements_storage_locate(ElementsVector const& vector)
{
    if (is_empty_class(vector.cls)) {
        engine_stop(texts::unreachable);
    }
    auto& store = elements(vector.cls);
    auto entries = first_places(store_places<Value>(store, vector.index, texts::no_elements_vector), vector.len);
    store.writable_cache_index = 0;
    DescriptorMap* map = nullptr;
    if (store.has_descriptors(vector.index)) {
        store.descriptor_unshare(vector.index);
        auto it = store.side_table.find(vector.index);
        if (it != store.side_table.end()) {
            map = &it->second;
        }
    }
    return { entries, map, vector.index };
}

Reserved<uint32_t> ElementArrays::elements_vector_push(
    CapacityClass cls, std::span<Value const> source, std::optional<DescriptorMap> descriptors)
{
    // One allocation as a whole: the descriptors' values stay current until they are attached.
    OZMIN_VM_ALLOCATION_POINT();
    auto& store = elements(cls);
    if (source.size() > store.n) {
        engine_stop(texts::source_too_long);
    }
    // Room in the side table is made before the places are pushed, so a failure here returns with
    // no vector added.
    if (descriptors) {
        if (auto failure = try_reserve(store.side_table, store.side_table.size() + 1)) {
            return *failure;
        }
    }
    Value const* before = store.flat.data();
    auto count = store_push<Value>(store, source);
    // The address is compared before the result is tested, so a move is announced even if the push
    // reports a failure.
    if (store.flat.data() != before) {
        raise_place_epoch();
    }
    if (!count.has_value()) {
        return count.error();
    }
    // The count after the push is the index of the newest vector, which is what makes indexes
    // 1-based.
    uint32_t index = count_to_index(count.value(), element_index_type);
    if (descriptors) {
        store.attach_descriptors(index, std::move(*descriptors));
    }
    return index;
}

Reserved<Unit> ElementArrays::elements_vector_reserve_boxed(CapacityClass cls, uint32_t index, uint64_t length)
{
    if (is_empty_class(cls)) {
        return Unit {};
    }
    auto& store = elements(cls);
    // Vectors in flat classes already have all their places, so only boxed buffers can need
    // lengthening.
    if (!store.boxed) {
        return Unit {};
    }
    uint64_t wanted = std::min<uint64_t>(length, class_vector_size(cls));
    // Index 0 wraps to the largest 32-bit number and ends in the bounds stop below.
    uint32_t i = index - 1;
    if (i >= store.buffers.size()) {
        engine_stop(texts::invalid_storage_index);
    }
    auto& buffer = store.buffers[i];
    // A buffer is never shortened here.
    if (buffer.size() >= wanted) {
        return Unit {};
    }
    if (buffer.capacity() < wanted) {
        // Doubling keeps repeated growth cheap: room for 16 with 17 wanted becomes 32, and an
        // empty buffer with 1 wanted gets 4.
        uint64_t capacity = std::max<uint64_t>({ 2 * uint64_t(buffer.capacity()), wanted, 4 });
        if (auto failure = move_to_larger(buffer, capacity)) {
            return *failure;
        }
        // The buffer moved: a remembered holder place may name it.
        raise_place_epoch();
    }
    // Value-initialized fillers (the empty Value), stored in wide blocks.
    buffer.resize(wanted);
    return Unit {};
}

Reserved<uint32_t> ElementArrays::allocate(
    CapacityClass cls, std::span<Value const> source, std::optional<DescriptorMap> descriptors)
{
    // Empty classes have no store to push to; values or descriptors given for one would be lost,
    // so they stop the engine.
    if (is_empty_class(cls)) {
        if (!source.empty() || descriptors) {
            engine_stop(texts::allocate_empty);
        }
        return uint32_t(1);
    }
    return elements_vector_push(cls, source, std::move(descriptors));
}

// Overwrites an existing value, or returns false with nothing written. Empty classes, classes
// above 12, offsets past the length and holes are refused, as are places whose descriptor kind is
// above 3.
bool ElementArrays::elements_vector_try_write_in_place(ElementsVector const& vector, uint32_t offset, Value value)
{
    if (is_empty_class(vector.cls) || uint8_t(vector.cls) > 12) {
        return false;
    }
    auto& store = elements(vector.cls);
    auto entries = first_places(store_places<Value>(store, vector.index, texts::no_elements_vector), vector.len);
    if (offset >= entries.size() || entries[offset].is_empty()) {
        return false;
    }
    // The store remembers one accepted place. A hit skips the lookup; a vector without descriptors
    // needs neither the lookup nor the cache.
    if (store.has_descriptors(vector.index)
        && !(store.writable_cache_index == vector.index && store.writable_cache_offset == offset)) {
        auto const* map = store.descriptor_map_lookup(vector.index);
        auto const* descriptor = map != nullptr ? map->find(offset) : nullptr;
        if (descriptor != nullptr && descriptor->kind > 3) {
            return false;
        }
        // Recorded only after the kind has passed, so a refusal leaves the earlier pair standing.
        store.writable_cache_index = vector.index;
        store.writable_cache_offset = offset;
    }
    entries[offset] = value;
    return true;
}

// Copies the places into a new vector of the same class. Descriptors are not carried over: neither
// the flags nor the side table are touched.
ElementsVector ElementArrays::elements_vector_clone(ElementsVector const& vector)
{
    if (is_empty_class(vector.cls)) {
        return { vector.len, 1, vector.cls, true };
    }
    auto& store = elements(vector.cls);
    uint64_t count;
    if (store.boxed) {
        uint32_t i = vector.index - 1;
        if (i >= store.buffers.size()) {
            engine_stop(texts::invalid_storage_index);
        }
        std::vector<Value> copy = store.buffers[i];
        store.buffers.push_back(std::move(copy));
        count = store.buffers.size();
    } else {
        auto places = store_places<Value>(store, vector.index, texts::no_elements_vector);
        // The source is remembered as a distance from the start, because the reserve below can
        // move the store and leave the span dangling.
        uint64_t start = uint64_t(places.data() - store.flat.data());
        Value const* before = store.flat.data();
        store.flat.reserve(std::max<uint64_t>(store.flat.size() + store.n, 2 * store.flat.capacity()));
        if (store.flat.data() != before) {
            raise_place_epoch();
        }
        // Copies all n places, not just vector.len, which keeps the flat store a whole number of
        // vectors. The room was reserved above, so pushing cannot move the storage being read.
        for (uint64_t k = 0; k < store.n; ++k) {
            store.flat.push_back(store.flat[start + k]);
        }
        count = store.vector_count();
    }
    return { vector.len, count_to_index(count, element_index_type), vector.cls, true };
}

Reserved<Unit> ElementArrays::elements_vector_grow_or_move(ElementsVector& vector, uint32_t wanted)
{
    // In place when the class holds the wanted length.
    bool fits = is_empty_class(vector.cls) ? wanted == 0
        : vector.cls == CapacityClass::E32 ? true
                                           : wanted <= class_vector_size(vector.cls);
    // E32 holds 2^32 places, more than a 32-bit length can ask for, so it always fits.
    if (fits) {
        return elements_vector_reserve_boxed(vector.cls, vector.index, wanted);
    }
    // Move with a copy of the descriptors, as one allocation: the copy's values stay current.
    OZMIN_VM_ALLOCATION_POINT();
    CapacityClass target = class_for_length(wanted);
    std::vector<Value> places;
    std::optional<DescriptorMap> copied;
    if (!is_empty_class(vector.cls)) {
        auto read = elements_vector_get_with_descriptors(vector);
        // Only the vector.len places in use are carried over; the rest of the new vector starts as
        // holes.
        places.assign(read.entries.begin(), read.entries.end());
        if (read.descriptors != nullptr) {
            copied = *read.descriptors;
        }
    }
    auto pushed = elements_vector_push(target, places, std::move(copied));
    if (!pushed.has_value()) {
        return pushed.error();
    }
    // Changed only once the push has succeeded, so after a failed push the vector still names its
    // old place. Its length is left as it was.
    vector.index = pushed.value();
    vector.cls = target;
    // A boxed push stores just the places copied, so the buffer still has to reach the wanted
    // length; for a flat target this does nothing.
    return elements_vector_reserve_boxed(target, vector.index, wanted);
}

Reserved<uint32_t> ElementArrays::elements_vector_realloc_without(
    CapacityClass source_class, uint32_t source_index, CapacityClass target, uint32_t length, uint32_t position)
{
    if (is_empty_class(target)) {
        return uint32_t(1);
    }
    if (target == source_class) {
        engine_stop(texts::same_capacity);
    }
    if (is_empty_class(source_class) || uint8_t(source_class) > 12) {
        engine_stop(texts::unreachable);
    }
    auto read = elements_vector_get_with_descriptors({ length, source_index, source_class, true });
    uint64_t source_length = read.entries.size();
    // Stops before source_length - 1 below could wrap round.
    if (source_length == 0) {
        engine_stop(texts::subtract_overflow);
    }
    if (position >= source_length) {
        engine_stop(texts::removal_index_cast);
    }
    // The remaining values must fit the target: six less one makes five, which is too many for the
    // four places of E2.
    if (source_length - 1 > class_vector_size(target)) {
        engine_stop(texts::target_length);
    }
    // The values without the removed one; the descriptors shifted down past it.
    std::vector<Value> kept;
    kept.reserve(source_length - 1);
    kept.insert(kept.end(), read.entries.begin(), read.entries.begin() + position);
    kept.insert(kept.end(), read.entries.begin() + position + 1, read.entries.end());
    std::optional<DescriptorMap> rebuilt;
    if (read.descriptors != nullptr) {
        // The map exists from here on even if the removed place had the only descriptor; the new
        // vector then gets an empty map and its descriptor flag.
        rebuilt.emplace();
        for (auto const& [offset, descriptor] : read.descriptors->entries()) {
            if (offset == position) {
                continue;
            }
            // Offsets past the removed place follow their values down by one, those before it
            // stay.
            rebuilt->insert(offset > position ? offset - 1 : offset, descriptor);
        }
    }
    // The source was only read, so its vector and descriptors are still there afterwards.
    return elements_vector_push(target, kept, std::move(rebuilt));
}

}

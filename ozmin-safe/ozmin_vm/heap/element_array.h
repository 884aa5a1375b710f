#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "base/result.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/descriptor_map.h"

namespace ozmin::vm {

// The capacity classes of element and key vectors; `En` holds 2^n places.
enum class CapacityClass : uint8_t {
    Empty = 0,
    EmptyIntrinsic = 1,
    E1 = 2,
    E2 = 3,
    E3 = 4,
    E4 = 5,
    E6 = 6,
    E8 = 7,
    E10 = 8,
    E12 = 9,
    E16 = 10,
    E24 = 11,
    E32 = 12,
};

inline constexpr uint32_t class_capacity_table[13]
    = { 0, 0, 2, 4, 8, 16, 64, 256, 1024, 4096, 65536, 16777216, 4294967295 };
// The vector size N the per-class operations compute with (2^32 for `E32`).
uint64_t class_vector_size(CapacityClass cls);
// The smallest class whose vector size is at least `length` (`Empty` for 0).
CapacityClass class_for_length(uint64_t length);
std::string_view class_name(CapacityClass cls);

// What a growing operation reports instead of a result.
struct ReservationFailure {
    enum class Reason : uint8_t { CapacityOverflow, AllocationFailed };
    Reason reason;
    size_t alignment { 0 };
    size_t size { 0 };
};

// A result or the reservation failure that prevented it.
template<typename T> using Reserved = base::Result<T, ReservationFailure>;
struct Unit {
    bool operator==(Unit const&) const = default;
};

// The per-class storage of one kind of entry: flat (every vector N entries back to back)
// or boxed (one buffer per vector with its own stored length).
template<typename Entry> struct ClassStore {
    uint64_t n { 0 };
    bool boxed { false };
    // Element stores only (`ElementStore`): whether some vector of the class may have its
    // has-descriptors flag set, raised by `attach_descriptors` and `share_kept_descriptors`
    // and worked out again by the element sweep. Clear, it answers `has_descriptors` without
    // the flag words: most classes never see a descriptor, and every element read and store
    // of the interpreter asks. Kept here, beside `boxed`, where it fills padding: a larger
    // store makes the in-line roads' address of a class's store cost more.
    bool some_descriptors { false };
    // Element stores only: raised whenever a flag word is handed out (`descriptor_flag_word`,
    // the one writer of the flags outside the element sweep), and held at `UINT32_MAX` once
    // there, so that it never comes back to a count it had: while it stands still, no vector of
    // the class has gained a descriptor, which the interpreter's element read memos
    // (`Heap::ArrayElementMemo`) rely on; they are not taken at `UINT32_MAX`. Also in padding:
    // a 400-byte store costs the in-line roads three steps for its address instead of one.
    uint32_t descriptor_changes { 0 };
    std::vector<Entry> flat;
    std::vector<std::vector<Entry>> buffers;

    uint64_t vector_count() const { return boxed ? buffers.size() : (n == 0 ? 0 : flat.size() / n); }
    // Whether buffer `i` (0-based) exists, by the buffers' byte length: `buffers.size()` divides
    // by the 24-byte vector, and every boxed element read and push asks this.
    bool has_buffer(uint64_t i) const
    {
        auto const* const begin = reinterpret_cast<char const*>(buffers.data());
        auto const* const end = reinterpret_cast<char const*>(std::to_address(buffers.end()));
        return i < (uint64_t(1) << 32) && i * sizeof(std::vector<Entry>) < uint64_t(end - begin);
    }
    // Buffer `i` (0-based), or null when `has_buffer` says there is none.
    std::vector<Entry>* buffer_if_any(uint64_t i) { return has_buffer(i) ? buffers.data() + i : nullptr; }
};

struct KeyStore : ClassStore<PropertyKey> { };

struct ElementStore : ClassStore<Value> {
    absl::flat_hash_map<uint32_t, DescriptorMap> side_table;
    // Per vector index v: bit (v-1) % 64 of word (v-1) / 64; [0] has-descriptors, [1] shared-kept.
    std::vector<std::array<uint64_t, 2>> flag_words;
    std::optional<DescriptorMap> shared_kept;
    uint32_t writable_cache_index { 0 };
    uint32_t writable_cache_offset { 0 };

    // Inline: every element read and store of the interpreter asks it.
    [[gnu::always_inline]] bool has_descriptors(uint32_t index) const
    {
        if (!some_descriptors) {
            return false;
        }
        uint64_t word = (uint64_t(index) - 1) / 64;
        return word < flag_words.size() && ((flag_words[word][0] >> ((index - 1) % 64)) & 1) != 0;
    }
    bool shares_kept(uint32_t index) const;
    // The flag word of `index` (grown first when past the end) and the bit of the index.
    std::pair<std::array<uint64_t, 2>*, uint64_t> descriptor_flag_word(uint32_t index);
    DescriptorMap const* descriptor_map_lookup(uint32_t index) const;
    void descriptor_unshare(uint32_t index);
    // Attaches `map` to `index` (the push rule: cache emptied, un-shared, flag set).
    void attach_descriptors(uint32_t index, DescriptorMap map);
    // Drops the descriptors of `index`: its values become plain data properties.
    void detach_descriptors(uint32_t index);
    // Whether `map` can serve as the class's shared kept map: the class keeps none yet, or
    // one with the same entries.
    bool can_share_kept(DescriptorMap const& map) const;
    // Makes `index` read the shared kept map (both its flags set, nothing in the side table),
    // `map` becoming that map when the class keeps none; the caller asked `can_share_kept`
    // (debug builds ask again).
    // The map must name no accessor functions, so that it holds no edge of its own.
    void share_kept_descriptors(uint32_t index, DescriptorMap const& map);
};
static_assert(sizeof(ElementStore) == 392);

// A handle of a run of element values: length in use, 1-based index in its class, class.
struct ElementsVector {
    uint32_t len { 0 };
    uint32_t index { 1 };
    CapacityClass cls { CapacityClass::Empty };
    bool len_writable { true };
};
static_assert(sizeof(ElementsVector) == 12);

// A key vector handle: class and 1-based index in that class's key store.
struct KeyVector {
    CapacityClass cls { CapacityClass::Empty };
    uint32_t index { 1 };
    bool operator==(KeyVector const&) const = default;
};

// The read access of an element vector: its first entries and its descriptors.
struct ElementsRead {
    std::span<Value const> entries;
    DescriptorMap const* descriptors;
};
// The write access: writable entries, and the vector's own map when it has one.
struct ElementsWrite {
    std::span<Value> entries;
    DescriptorMap* descriptors; // Occupied entry; null for a vacant one.
    uint32_t index;
};

// The heap's element and key storage by capacity class.
class ElementArrays {
public:
    ElementArrays();

    KeyStore& keys(CapacityClass cls);
    ElementStore& elements(CapacityClass cls);

    // The store of a class that holds vectors, or null for the two empty classes (and any byte
    // outside the classes): the in-line element roads' one check of a handle's class.
    [[gnu::always_inline]] ElementStore* stored_elements(CapacityClass cls)
    {
        uint8_t const k = uint8_t(uint8_t(cls) - uint8_t(CapacityClass::E1));
        return k < m_elements.size() ? &m_elements[k] : nullptr;
    }
    // Element vector access by class.
    std::span<Value const> elements_vector_get(ElementsVector const& vector);
    std::span<Value> elements_vector_get_mut(ElementsVector const& vector);
    ElementsRead elements_vector_get_with_descriptors(ElementsVector const& vector);
    ElementsWrite elements_storage_locate(ElementsVector const& vector);
    // Copies `source` (at most N entries) into a new vector of `cls`; a given map is attached.
    Reserved<uint32_t> elements_vector_push(
        CapacityClass cls, std::span<Value const> source, std::optional<DescriptorMap> descriptors);
    // For `E24` and `E32`: lengthens the vector's buffer to hold `length` entries (holes).
    Reserved<Unit> elements_vector_reserve_boxed(CapacityClass cls, uint32_t index, uint64_t length);
    // ElementArrays::allocate: empty classes give index 1 for an empty source.
    Reserved<uint32_t> allocate(
        CapacityClass cls, std::span<Value const> source, std::optional<DescriptorMap> descriptors);
    // Overwrites an existing entry when its descriptor allows a plain value write.
    bool elements_vector_try_write_in_place(ElementsVector const& vector, uint32_t offset, Value value);
    // A new vector of the same class and length with a copy of the places (no descriptors).
    ElementsVector elements_vector_clone(ElementsVector const& vector);
    // Makes room for `wanted` entries, moving the vector to a larger class when needed.
    Reserved<Unit> elements_vector_grow_or_move(ElementsVector& vector, uint32_t wanted);

    // Key vector access by class.
    std::span<PropertyKey const> property_key_vector_get(KeyVector vector, uint32_t count);
    std::span<PropertyKey const> property_key_vector_get_any(KeyVector vector);
    std::span<PropertyKey> property_key_vector_get_any_mut(KeyVector vector);
    Reserved<uint32_t> property_key_vector_push(CapacityClass cls, std::span<PropertyKey const> source);
    // A new vector in the same class holding the first `length` keys of storage index `storage`.
    Reserved<uint32_t> property_key_vector_copy_prefix(CapacityClass cls, uint32_t storage, uint64_t length);
    Reserved<Unit> property_key_vector_reserve_boxed(CapacityClass cls, uint32_t storage, uint64_t wanted);
    // A new key vector with room for `wanted` keys holding the first `count` keys of `old`.
    Reserved<KeyVector> property_key_vector_realloc(uint32_t wanted, KeyVector old, uint32_t count);
    Reserved<uint32_t> property_key_vector_move(CapacityClass target, KeyVector old, uint32_t count);

    // Property removal: a new key vector without the key at `position`.
    Reserved<KeyVector> property_key_vector_copy_without(KeyVector vector, uint32_t length, uint32_t position);
    // A new element vector of class `target` without the value at `position`.
    Reserved<uint32_t> elements_vector_realloc_without(
        CapacityClass source_class, uint32_t source_index, CapacityClass target, uint32_t length, uint32_t position);

    // The place epoch: raised whenever the flat storage of an element class may have moved
    // or shrunk (a reallocation, a collection's compaction), so that a remembered place of a
    // flat class (`OwnPlaceMemo`) holds exactly while the epoch it was taken under is current.
    uint64_t place_epoch() const { return m_place_epoch; }
    void raise_place_epoch() { ++m_place_epoch; }

private:
    std::array<KeyStore, 11> m_keys;
    std::array<ElementStore, 11> m_elements;
    uint64_t m_place_epoch { 0 };
};

// Inline: every property access reads the store of its values.
inline ElementStore& ElementArrays::elements(CapacityClass cls)
{
    if (uint8_t(cls) < 2 || uint8_t(cls) > 12) [[unlikely]] {
        engine_stop(texts::unreachable);
    }
    return m_elements[uint8_t(cls) - 2];
}

}

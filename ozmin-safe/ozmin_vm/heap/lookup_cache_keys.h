#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"

namespace ozmin::vm {

class Heap;

// OPTIMIZATION: the place of a key's own data value for every object of one shared shape,
// so that a warm own read is the shape check and one load, and a warm own write the shape
// check, the check that the object's values carry no descriptor, and one store. A shared
// shape never changes, and its values live in one flat class (`values_class`): the value of
// the object whose values vector is v is at `base + ((v - 1) << shift)` (`base` is the key's
// offset in vector 1) while `epoch` is the element arrays' place epoch and v - 1 is below
// `limit`, the class's vector count when it was taken (vectors are only appended between two
// raises of the epoch). Independent of the record's four slots: it says nothing they do not
// say for good.
struct OwnPlaceMemo {
    Value* base { nullptr };
    uint64_t epoch { UINT64_MAX };
    uint32_t shape_word { 0 };
    uint32_t limit { 0 };
    uint32_t shift { 0 };
    CapacityClass values_class { CapacityClass::Empty };
};

// One record of a key's property lookup cache chain: per slot the holder's values class,
// the shape word (0 = free) and the result; then the next record of the chain (0 = end),
// and the own-place memo of the chain's first record.
struct PropertyLookupCacheRecord {
    std::array<uint8_t, 4> classes {};
    std::array<uint32_t, 4> shapes {};
    std::array<uint16_t, 4> results {};
    uint32_t next { 0 };
    OwnPlaceMemo own_place;
};
static_assert(sizeof(PropertyLookupCacheRecord) == 64);

// OPTIMIZATION: the place of the data value that the first slot of a chain finds on an
// ordinary holder for receivers of `shape_word` (or on the one object of the private shape
// `shape_word` itself), so that a warm prototype hit is the shape check and one load. It holds while the slot is
// unchanged (every change of a record's slots forgets it), while `epoch` is the element arrays' place epoch (the flat
// storage stayed put) and while `holder_epoch` is the lookup caches' holder epoch (no object's values moved).
struct HolderPlaceMemo {
    Value const* place { nullptr };
    uint64_t epoch { UINT64_MAX };
    uint64_t holder_epoch { UINT64_MAX };
    uint32_t shape_word { 0 };
};

// OPTIMIZATION: the arguments of the last fused method call that a warm method memo answered,
// as the interpreter decoded them from the call's bytes (`FrameRunner::fused_method_argument`):
// `forms[i]` says which instructions make argument form i, from which operands. The forms are
// a function of the bytes alone, so the site that took them is named by its bytes and no
// address: `head` holds the 8 bytes at the run's start and `tail` the 8 at `tail_at` past it
// (the run's last 8 bytes; for a run of at most 8 bytes, its start again), and any run of
// `length` bytes with the same words decodes the same way, whatever code it lies in. Slots,
// constants and sites are read again where the run is, so nothing here goes stale.
struct FusedArgumentForms {
    uint64_t head { 0 };
    uint64_t tail { 0 };
    // 0: no run kept.
    uint8_t length { 0 };
    uint8_t tail_at { 0 };
    // The call's argument count, and the forms that make them (a pair of slots makes two).
    uint8_t count { 0 };
    uint8_t form_count { 0 };
    // 1: the run is one argument of the first form, a slot (`a.push(i)`), which the warm road
    // reads at once; 0: any other run.
    uint8_t one_slot { 0 };
    std::array<uint8_t, 2> forms {};
    std::array<std::array<uint16_t, 3>, 2> operands {};
};

// OPTIMIZATION: what a warm method call site on an Array (`a.push(x)`) found for the key of
// chain `chain` on an Array that owns no property: the method's place on Array.prototype of
// the realm `realm` and the value there, a built-in of that realm with the fast id `fast_id`.
// It holds while `stamp` is the heap's method-site stamp: then no shape, no object's values,
// no attribute and no flat storage changed and no collection ran since, so the same read finds
// the same place, and a value written there without a shape change (`Array.prototype.push =
// f`) shows in the place itself. With push's id the chain of the realm's Arrays was plain then
// as well (`has_plain_prototype_chain`), which holds on for the same reasons but for elements
// given to `array_prototype`, which the site reads again. Raw handles and bits, never visited:
// a collection raises the stamp before any of them can be read again. `arguments` is not under
// the stamp: each of its two ways (two sites of one key in a loop), the newer first, names its
// run by the run's bytes.
struct WarmMethodMemo {
    uint64_t stamp { UINT64_MAX };
    Value const* place { nullptr };
    uint64_t method_bits { 0 };
    uint32_t chain { 0 };
    uint32_t realm { 0 };
    uint32_t array_prototype { 0 };
    uint8_t fast_id { 0 };
    std::array<FusedArgumentForms, 2> arguments {};
};

// The holders of a record's four slots (empty = none), parallel to the records, and the
// holder-place memo of the record's first slot.
struct PropertyLookupCacheHolders {
    std::array<Value, 4> holders {};
    HolderPlaceMemo holder_place;
};

// The heap's table from property keys to the first record of their cache chain, with the
// 64-entry recent-key cache in front of it.
struct LookupCacheKeys {
    KeyNumberTable table;
    struct RecentKey {
        PropertyKey key { PropertyKey::vacant() };
        uint32_t number { 0 };
    };
    std::array<RecentKey, 64> recent {};
    std::vector<PropertyLookupCacheRecord> records;
    std::vector<PropertyLookupCacheHolders> holders;
    // The pending fill: armed by a cached lookup that missed (an empty receiver = none) and
    // completed by the first read that resolves the same key.
    struct PendingFill {
        Value receiver;
        PropertyKey key { PropertyKey::vacant() };
        uint32_t cache { 0 };
        uint32_t shape { 0 };
    };
    PendingFill pending;
    // Raised whenever a key is added to a private shape.
    uint64_t key_epoch { 0 };
    // Raised whenever the values of an existing ordinary object move to another vector or
    // shift within theirs (a property added past the class, a deletion).
    uint64_t holder_epoch { 0 };
    // The one-entry cache of typed-array "length" reads: valid while the stamps equal the
    // heap's collection count, key epoch and descriptor epoch, for one realm and kind.
    struct TypedArrayLengthCache {
        bool filled { false };
        uint64_t collection_count { 0 };
        uint64_t key_epoch { 0 };
        uint64_t descriptor_epoch { 0 };
        RealmIndex realm;
        uint8_t kind { 0 };
    };
    TypedArrayLengthCache typed_array_length;
    // The one-entry caches of an accessor's getter and of its setter: the function of the
    // accessor at `offset` of the ordinary object `holder` (0 = empty), valid while the stamps
    // equal the heap's collection count (collections renumber records) and descriptor epoch
    // (raised by every change of a property's attributes and by every deletion).
    struct AccessorFunctionCache {
        uint32_t holder { 0 };
        uint32_t offset { 0 };
        uint64_t collection_count { 0 };
        uint64_t descriptor_epoch { 0 };
        Value function;
    };
    AccessorFunctionCache getter;
    AccessorFunctionCache setter;
};

// The SipHash-1-3 hash of a property key under the process key. A string key feeds its
// content hash, computed on first use.
uint64_t property_key_hash(Heap& heap, PropertyKey key);
// The cache number of a key's lookup cache, created empty on first use.
uint32_t lookup_cache_insert(Heap& heap, PropertyKey key);
// The read-only lookup: the key's first record, or 0.
uint32_t property_key_table_lookup(Heap& heap, PropertyKey key);

}

#pragma once

// What the files of the object dispatch share: the groups of kinds its switches name, and the
// lookup-cache step of the property walks.

#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"

// Case labels of the kinds whose records keep their properties only in a backing object (the
// `backing_only` rows of `kinds.h`).
#define OZMIN_VM_BACKING_ONLY_CASE(suffix, Kind, printed, TagName, tag, storage, member, Record, charge, backing, ...) \
    OZMIN_VM_BACKING_ONLY_##backing(case ValueTag::TagName:)
#define OZMIN_BACKING_ONLY_KINDS OZMIN_VM_VALUE_KINDS(OZMIN_VM_BACKING_ONLY_CASE)

namespace ozmin::vm {

// Whether `tag` names a kind whose records keep their properties only in a backing object.
constexpr bool is_backing_only_kind(ValueTag tag)
{
    switch (tag) {
        OZMIN_BACKING_ONLY_KINDS
        return true;
    default:
        return false;
    }
}
// The case labels cover every `backing_only` row and no other.
#define OZMIN_VM_CHECK_BACKING_ONLY(                                                                                   \
    suffix, Kind, printed, TagName, tag, storage, member, Record, charge, backing, ...)                                \
    static_assert(is_backing_only_kind(ValueTag::TagName) == OZMIN_VM_BACKING_ONLY_##backing(true ||) false);
OZMIN_VM_VALUE_KINDS(OZMIN_VM_CHECK_BACKING_ONLY)
#undef OZMIN_VM_CHECK_BACKING_ONLY

// The stop of an object kind the engine names but never makes: the proxy revoker (no
// `Proxy.revocable` makes one) and the embedder object. Every made kind has its own case in
// the dispatch switches, so reaching this is a broken invariant.
[[noreturn]] void kind_never_made();

// The ordinary record that holds `object`'s stored properties in a form the lookup caches
// can name: the object itself, or the backing object of a kind whose every own property
// lives there once it exists. String wrappers answer their indexes before the backing
// object, and kinds without a backing object answer from their records: none for those.
std::optional<OrdinaryObjectIndex> cacheable_record(Heap& heap, Object object);

// The receiver half of OrdinarySetWithOwnDescriptor for a writable data property found on
// another object, without running script (ECMA-262 OrdinarySetWithOwnDescriptor steps 2.c to
// 2.e): CreateDataProperty when the receiver has no such own property, else the
// {[[Value]]: V} redefinition. `Proxy` gives up for a proxy receiver.
TrySetResult ordinary_set_on_receiver(Agent& agent, Value receiver, PropertyKey key, Value value);

// [[Set]] through a cached slot: what a cached [[HasProperty]] of `key` on `receiver` found,
// the lookup result word `result` (an own or holder offset below 8,192, or absent) on
// `holder` (the receiver itself for an absent key), whose ordinary record is `backing` (none
// when it has none yet). Answers as `Object::try_set`; an absent key on the receiver itself
// is added through `define_new_data_property_cached`.
TrySetResult ordinary_set_at_offset(Agent& agent, Value receiver, Value value, PropertyKey key, uint32_t cache,
    Object holder, OrdinaryObjectIndex backing, uint16_t result);

// The shape word that stands for `object` in the caches when it has no record they can name
// and never holds `key` itself (a typed array's non-numeric keys, the keys of a kind whose
// properties live only in a backing object it does not have yet, a function's keys other
// than "length" and "name"): the root shape of its prototype. 0 when there is none.
uint32_t stand_in_shape_word(Agent& agent, Object object, PropertyKey key);

// The cached lookup of one [[Get]] or [[HasProperty]]: the hit, or on a miss the pending fill
// it arms, which the walk completes and which is disarmed when the lookup ends.
class CachedLookup {
public:
    CachedLookup(Agent& agent, Object receiver, PropertyKey key, uint32_t cache)
        : m_heap(agent.heap)
        , m_key(key)
    {
        if (cache == 0 || cache > m_heap.lookup_cache_keys.records.size()) {
            return;
        }
        auto record = cacheable_record(m_heap, receiver);
        uint32_t shape = 0;
        if (record) {
            m_record = *record;
            shape = m_heap.objects[*record].shape_word;
        } else {
            // An object without a record the caches can name, for a key it never holds itself:
            // its prototype's root shape stands for it, as for the reads of `Object::get_cached`.
            shape = stand_in_shape_word(agent, receiver, key);
            if (shape == 0) {
                return;
            }
            m_stand_in = true;
        }
        m_hit = PropertyLookupCache::lookup(m_heap, cache, shape);
        if (m_hit.code == PropertyLookupCache::Hit::Code::Miss) {
            PropertyLookupCache::arm_fill(m_heap, receiver.value(), key, cache, shape);
            m_armed = true;
        }
    }
    ~CachedLookup()
    {
        if (m_armed && PropertyLookupCache::fill_armed_for(m_heap, m_key)) {
            PropertyLookupCache::disarm_fill(m_heap);
        }
    }
    CachedLookup(CachedLookup const&) = delete;
    CachedLookup& operator=(CachedLookup const&) = delete;

    PropertyLookupCache::Hit const& hit() const { return m_hit; }
    // The record a hit reads: the receiver's for own hits, the holder's otherwise.
    std::optional<OrdinaryObjectIndex> hit_record() const
    {
        if (m_hit.code == PropertyLookupCache::Hit::Code::Own) {
            return m_stand_in ? std::nullopt : std::optional<OrdinaryObjectIndex>(m_record);
        }
        return cacheable_record(m_heap, *Object::try_from(m_hit.holder));
    }

    // Called for each object of the walk after the receiver: entries that name a holder or
    // absence stay true only while every such object changes its shape in place.
    void passed(Object object)
    {
        auto record = cacheable_record(m_heap, object);
        if (!record || !shape_is_private(m_heap, m_heap.objects[*record].shape_word)) {
            m_sound = false;
        }
    }
    // The walk found the key on `holder`.
    void found(Object holder)
    {
        if (!PropertyLookupCache::fill_armed_for(m_heap, m_key)) {
            return;
        }
        auto pending = m_heap.lookup_cache_keys.pending;
        PropertyLookupCache::disarm_fill(m_heap);
        auto record = cacheable_record(m_heap, holder);
        bool own = object_identical(*Object::try_from(pending.receiver), holder);
        if (!record || (!own && !m_sound) || (own && m_stand_in)) {
            return;
        }
        ElementsVector values = ordinary_object_values(m_heap, *record);
        auto const& shape = m_heap.shapes.shape(m_heap.objects[*record].shape_word & ~shape_word_flag);
        auto slot = property_key_vector_find(m_heap, shape.keys, values.len, m_key);
        if (!slot) {
            return;
        }
        if (own) {
            PropertyLookupCache::insert_own(m_heap, pending.cache, pending.shape, *slot);
        } else {
            PropertyLookupCache::insert_prototype(m_heap, pending.cache, pending.shape, *slot, holder.value());
        }
    }
    // The walk reached the end of the chain.
    void absent()
    {
        if (!PropertyLookupCache::fill_armed_for(m_heap, m_key)) {
            return;
        }
        auto pending = m_heap.lookup_cache_keys.pending;
        PropertyLookupCache::disarm_fill(m_heap);
        if (m_sound) {
            PropertyLookupCache::insert_absent(m_heap, pending.cache, pending.shape);
        }
    }

private:
    Heap& m_heap;
    PropertyKey m_key;
    PropertyLookupCache::Hit m_hit;
    OrdinaryObjectIndex m_record;
    bool m_armed { false };
    bool m_sound { true };
    // The receiver is named by a stand-in shape: a hit can never be its own property.
    bool m_stand_in { false };
};

}

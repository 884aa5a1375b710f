// The lookup caches' side of the object dispatch: which record a cache names, the cached
// lookup of a walk, and the cached [[Get]] of the interpreter.

#include <algorithm>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object_dispatch.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_elements.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_set.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

namespace ozmin::vm {

namespace texts {
inline constexpr std::string_view set_at_offset_without_backing_object
    = "OrdinarySet at offset with valid offset but no backing object";
inline constexpr std::string_view accessor_without_descriptor = "an accessor property has a descriptor";
}

// Finds the ordinary record that stores an object's named properties, which is what a lookup cache
// can describe. Plain objects and arguments objects are their own record, so the index carries
// over. The other listed kinds have one only once a backing object exists. None means the cached
// paths based on a record do not apply.
std::optional<OrdinaryObjectIndex> cacheable_record(Heap& heap, Object object)
{
    switch (object.kind()) {
    case ValueTag::Object:
    case ValueTag::Arguments:
        return OrdinaryObjectIndex::from_u32(object.index());
    case ValueTag::BoundFunction:
    case ValueTag::ECMAScriptFunction:
    case ValueTag::BuiltinConstructorFunction:
    case ValueTag::BuiltinFunction:
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction:
    case ValueTag::Error:
        // The macro supplies further case labels, so the kinds it names share this branch with
        // those above.
        OZMIN_BACKING_ONLY_KINDS
        if (OrdinaryObjectIndex backing = backing_object_of(heap, object); !backing.is_none()) {
            return backing;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

namespace {

// The lookup cache's reader of holders of every kind: the record their properties live in.
std::optional<uint32_t> holder_record(Heap& heap, Value holder)
{
    // Gives none for a holder that is a primitive or has no record, which lets the cache treat it
    // as unusable rather than read a wrong index.
    auto object = Object::try_from(holder);
    auto record = object ? cacheable_record(heap, *object) : std::nullopt;
    return record ? std::optional<uint32_t>(record->value()) : std::nullopt;
}

// A cached result read on its holder: only a plain data value answers.
std::optional<Value> read_cached_plain(Heap& heap, PropertyLookupCache::Hit const& hit)
{
    auto holder = Object::try_from(hit.holder);
    auto record = holder ? cacheable_record(heap, *holder) : std::nullopt;
    if (!record) {
        return std::nullopt;
    }
    // The cache remembers where a property lives, not its value, so the slot is read afresh. An
    // accessor gives none because running a getter needs the receiver and may run script.
    auto read = ordinary_read_slot(heap, *record, hit.offset);
    if (!read || read->is_accessor) {
        return std::nullopt;
    }
    return read->value;
}

// The shape word that stands for an exotic object without backing object: the root shape
// of its kind's default prototype (0 when none exists yet).
uint32_t default_shape_word(Agent& agent, Object object)
{
    // Both a walk that gives up and a null prototype end as 0. Callers have to treat 0 as no shape
    // and not as a shape to look up.
    auto prototype = object.try_get_prototype_of(agent);
    if (!prototype || prototype->is_empty()) {
        return 0;
    }
    return agent.heap.shapes.root_shape_of(*prototype);
}

// The kinds without backing object that answer no key of their own from their record.
bool answers_no_own_keys(ValueTag kind)
{
    switch (kind) {
        OZMIN_BACKING_ONLY_KINDS
        return true;
    default:
        return false;
    }
}

// Whether the typed-array length cache answers for this kind in the running realm.
bool typed_array_length_cache_matches(Agent& agent, ValueTag kind)
{
    Heap& heap = agent.heap;
    auto const& cache = heap.lookup_cache_keys.typed_array_length;
    // Each stored field must still match the present state: a collection, a change of either
    // epoch, another realm or another typed array kind makes the memo useless. The fields are
    // those written by get_cached when it fills the memo.
    return cache.filled && cache.collection_count == heap.collection_count
        && cache.key_epoch == heap.lookup_cache_keys.key_epoch && cache.descriptor_epoch == heap.binding_cache_epoch
        && cache.realm == agent.running_realm_index() && cache.kind == uint8_t(kind);
}

}

// Finishes a [[Set]] whose lookup the cache has already done. The result word carries either the
// absent flag or, under the offset mask, the slot on the holder. The answer is a store, a refusal,
// a setter for the caller to call, or Break. The receiver may differ from the holder, and then the
// write is handed to the receiver's own path.
TrySetResult ordinary_set_at_offset(Agent& agent, Value receiver, Value value, PropertyKey key, uint32_t cache,
    Object holder, OrdinaryObjectIndex backing, uint16_t result)
{
    Heap& heap = agent.heap;
    // 1.
    bool same = value_identical(receiver, holder.value());
    // 2. Absent on the holder and its chain.
    if ((result & lookup_result_absent) != 0) {
        if (!backing.is_none() && !ordinary_is_extensible(heap, backing)) {
            return { TrySetResult::Code::Refused, Value() };
        }
        if (!same) {
            return ordinary_set_on_receiver(agent, receiver, key, value);
        }
        RootScope scope(agent.scoped_roots);
        // Obtaining the backing object may allocate, so the value and the key are held in roots
        // and read back through them afterwards.
        Rooted<Value> rooted_value(agent.scoped_roots, value);
        Rooted<PropertyKey> rooted_key(agent.scoped_roots, key);
        // An object that had no record of its own gets one now, since the new property needs a
        // place to live.
        OrdinaryObjectIndex record = get_or_create_backing_object(agent, holder);
        auto added = define_new_data_property_cached(agent, record, rooted_key.get(), rooted_value.get(), cache);
        // A failure to add becomes a Break carrying an error to throw, unlike the Break further
        // down with an empty payload, which only asks for the general way. A plain false from the
        // definition is a refusal.
        if (!added.has_value()) {
            return { TrySetResult::Code::Break, alloc_error_message(agent, added.error()) };
        }
        return { added.value() ? TrySetResult::Code::Done : TrySetResult::Code::Refused, Value() };
    }
    // 3. An own slot of the holder.
    if (backing.is_none()) {
        // A slot number has no meaning without a record, so this combination means the caller
        // passed values that do not belong together.
        engine_stop(texts::set_at_offset_without_backing_object);
    }
    uint32_t slot = result & lookup_max_offset;
    ElementsVector values = ordinary_object_values(heap, backing);
    // Slots run from 0 to len - 1: with len 4, slot 3 is accepted and slot 4 gives up. The check
    // has to come before the entry is read.
    if (slot >= values.len) {
        return { TrySetResult::Code::Break, Value() }; // Not the holder the cache saw: the general way.
    }
    auto read = heap.element_arrays.elements_vector_get_with_descriptors(values);
    ElementDescriptor const* descriptor = read.descriptors != nullptr ? read.descriptors->find(slot) : nullptr;
    // An empty entry marks an accessor, whose functions are kept in the descriptor. Finding no
    // accessor descriptor for it breaks that rule and stops the engine.
    if (read.entries[slot].is_empty()) {
        if (descriptor == nullptr || !descriptor->is_accessor()) {
            engine_stop(texts::accessor_without_descriptor);
        }
        // With a setter alone, it is in the first field; with a getter as well, the setter moves
        // to the second. Taking the wrong field would hand back the getter.
        if (descriptor->is_setter_only()) {
            return { TrySetResult::Code::Set, descriptor->first };
        }
        if (descriptor->has_getter_and_setter()) {
            return { TrySetResult::Code::Set, descriptor->second };
        }
        // Only a getter is left at this point, and a property without a setter refuses the write.
        return { TrySetResult::Code::Refused, Value() };
    }
    // Writability is tested before the receiver is compared, because a read-only property found on
    // the holder refuses the write whichever object receives it.
    if (descriptor != nullptr && !descriptor->is_accessor()
        && (descriptor->kind & ElementDescriptor::not_writable) != 0) {
        return { TrySetResult::Code::Refused, Value() };
    }
    // A writable property found on the holder permits the write but does not take it: the value
    // belongs on the receiver.
    if (!same) {
        return ordinary_set_on_receiver(agent, receiver, key, value);
    }
    heap.element_arrays.elements_storage_locate(values).entries[slot] = value;
    return { TrySetResult::Code::Done, Value() };
}

// Gives a shape word for an object without a record, so that a cache can be keyed for it by its
// prototype's root shape. That is sound only when the object itself cannot answer the key;
// otherwise the result is 0 and the cache is not used.
uint32_t stand_in_shape_word(Agent& agent, Object object, PropertyKey key)
{
    Heap& heap = agent.heap;
    ValueTag kind = object.kind();
    if (is_typed_array_tag(kind)) {
        // A numeric key is answered by the array's elements, and a backing object may hold any
        // other key, so either one rules out the shape.
        if (!heap.typed_arrays[TypedArrayIndex::from_u32(object.index())].backing_object.is_none()
            || typed_array_numeric_key(heap, key).has_value()) {
            return 0;
        }
    } else if (kind != ValueTag::BuiltinProxyRevokerFunction && object.value().is_function()) {
        // Functions answer "length" and "name" themselves even without a backing object. Their
        // other keys can use the prototype's shape.
        if (key == well_known_keys::length || key == well_known_keys::name
            || !backing_object_of(heap, object).is_none()) {
            return 0;
        }
    } else if (!answers_no_own_keys(kind) || !backing_object_of(heap, object).is_none()) {
        return 0;
    }
    auto prototype = object.try_get_prototype_of(agent);
    // Narrower than default_shape_word, which accepts a prototype of any object kind; here it must
    // be a plain object.
    if (!prototype || prototype->tag() != ValueTag::Object) {
        return 0;
    }
    // Realm creation gives every intrinsic prototype its root shape.
    return heap.shapes.root_shape_of(*prototype);
}

// Answers from the cache without running script. Plain objects are tried through the quickest
// routes first, then come objects with a record, then typed array "length", and last the kinds
// known only by their prototype's shape. None means undecided, whereas a returned undefined is a
// real answer, so callers must not confuse the two.
std::optional<Value> Object::get_cached(Agent& agent, PropertyKey key, uint32_t cache) const
{
    Heap& heap = agent.heap;
    // Cache indices start at 1: with 3 records, 1 to 3 are valid, while 0 means no cache.
    if (cache == 0 || cache > heap.lookup_cache_keys.records.size()) {
        return std::nullopt;
    }
    using Code = PropertyLookupCache::Hit::Code;
    // An object whose every own property is stored: the cache names it by its shape.
    if (kind() == ValueTag::Object) {
        auto const ordinary = OrdinaryObjectIndex::from_u32(index());
        // The memos are tried before the fuller cached_read because they can answer with a place
        // directly.
        if (Value const* place = cached_place_by_memos(heap, ordinary, cache)) {
            // The address of memo_absent_place is a marker for a known absence, so it is compared
            // as a pointer and its content is not read.
            return place == &memo_absent_place ? Value::undefined() : Value::from_bits(place->bits());
        }
        CachedRead read = cached_read(heap, ordinary, cache);
        if (read.code == CachedRead::Code::Value) {
            return Value::from_bits(read.place->bits());
        }
        if (read.code == CachedRead::Code::Absent) {
            return Value::undefined();
        }
    }
    // Plain objects end here at the latest, since they are their own record. Everything below
    // deals with objects that have none.
    if (auto record = cacheable_record(heap, *this)) {
        uint32_t const receiver
            = kind() == ValueTag::Object || kind() == ValueTag::Arguments ? index() : record->value();
        return PropertyLookupCache::find(heap, receiver, cache, holder_record);
    }
    // "length" of a typed array without backing object: computed directly once the cache
    //    has seen that it leads to the %TypedArray%.prototype.length getter.
    bool is_typed_array = is_typed_array_tag(kind());
    if (is_typed_array && key == well_known_keys::length
        && heap.typed_arrays[TypedArrayIndex::from_u32(index())].backing_object.is_none()) {
        // A valid memo skips the shape and the getter lookup, leaving just the length computation.
        if (typed_array_length_cache_matches(agent, kind())) {
            return typed_array_length(agent, kind(), TypedArrayIndex::from_u32(index()));
        }
        uint32_t shape = default_shape_word(agent, *this);
        auto hit = PropertyLookupCache::lookup(heap, cache, shape);
        // The getter must have been found on a plain object up the chain. Shape 0 is rejected here
        // too, whatever the lookup returned for it.
        if (shape == 0 || hit.code != Code::OnHolder || hit.holder.tag() != ValueTag::Object) {
            return std::nullopt;
        }
        auto read = ordinary_read_slot(heap, OrdinaryObjectIndex::from_u32(hit.holder.index()), hit.offset);
        // The behaviour pointer is compared so that the shortcut applies only to the built-in
        // getter. If a script has put another getter in its place, that one must run, so the
        // answer is none.
        if (!read || !read->is_getter || read->value.tag() != ValueTag::BuiltinFunction
            || heap.builtin_functions[BaseIndex<kinds::BuiltinFunction>::from_u32(read->value.index())].behaviour
                != &typed_array_prototype_length) {
            return std::nullopt;
        }
        // Remembers that the getter was verified, not the length itself, which is computed again
        // on each read and may change. The epochs and the realm are stored with it so that a later
        // change is noticed.
        heap.lookup_cache_keys.typed_array_length = { true, heap.collection_count, heap.lookup_cache_keys.key_epoch,
            heap.binding_cache_epoch, agent.running_realm_index(), uint8_t(kind()) };
        return typed_array_length(agent, kind(), TypedArrayIndex::from_u32(index()));
    }
    // Without a backing object the kind's shape is the root shape of its default
    //    prototype; keys the record answers itself are never read from the cache.
    bool is_function_kind = kind() != ValueTag::BuiltinProxyRevokerFunction && value().is_function();
    // Decides whether the object answers the key itself, in which case the prototype's shape would
    // give a wrong result. Functions do so for two names; other kinds are assumed to do so unless
    // they are known to have no keys of their own.
    bool own_keys_answered = is_function_kind ? (key == well_known_keys::length || key == well_known_keys::name)
                                              : !answers_no_own_keys(kind());
    if (is_typed_array) {
        // Works on a copy because the conversion may rewrite its argument, and the cache must keep
        // the original key. This result replaces the general rule above for typed arrays.
        PropertyKey numeric = key;
        canonical_numeric_index_string(heap, numeric);
        own_keys_answered = numeric.is_integer();
    }
    if (own_keys_answered) {
        return std::nullopt;
    }
    uint32_t shape = default_shape_word(agent, *this);
    // The lookup below is only meaningful with a real shape, so 0 leaves first.
    if (shape == 0) {
        return std::nullopt;
    }
    auto hit = PropertyLookupCache::lookup(heap, cache, shape);
    // The shape is shared with ordinary objects that have the same prototype. A hit on a holder or
    // a known absence therefore holds here too, but an own hit names a slot in a record this
    // object does not have, so it counts as a miss.
    switch (hit.code) {
    case Code::Absent:
        return Value::undefined();
    case Code::OnHolder:
        return read_cached_plain(heap, hit);
    case Code::Own:
    case Code::Miss:
        break;
    }
    return std::nullopt;
}

}

// The property walks of [[Get]], [[HasProperty]], [[Set]], [[GetOwnProperty]] and
// [[DefineOwnProperty]] over the prototype chain, dispatched over the object kind tag.

#include <algorithm>
#include <optional>
#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_element_definitions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/module_namespace.h"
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

namespace {

// The place of an existing data element of an Array, or null: past the length, a hole (no own
// property: the walk reads the prototypes) or an accessor (whose place is empty). For `Write`
// also null when the elements carry descriptors: each is a writable data property without.
Value* array_element_place(Heap& heap, ArrayIndex array, int64_t index, OwnPlaceUse use)
{
    ElementsVector const& elements = heap.arrays.elements(array);
    if (index < 0 || index >= int64_t(elements.len) || uint8_t(elements.cls) < uint8_t(CapacityClass::E1)) {
        return nullptr;
    }
    if (use == OwnPlaceUse::Write && heap.element_arrays.elements(elements.cls).has_descriptors(elements.index)) {
        return nullptr;
    }
    std::span<Value> entries = heap.element_arrays.elements_vector_get_mut(elements);
    if (uint64_t(index) >= entries.size() || entries[size_t(index)].is_empty()) {
        return nullptr;
    }
    return &entries[size_t(index)];
}

TryOwnProperty own_property(Agent& agent, Object object, PropertyKey key)
{
    return object.try_get_own_property(agent, key);
}

// Whether a property walk ends at `object` without its prototype: ECMA-262's typed-array
// [[Get]], [[HasProperty]] and [[Set]] never consult the prototype for a canonical numeric key.
bool ends_at_typed_array(Heap& heap, Object object, PropertyKey key)
{
    return is_typed_array_tag(object.kind()) && typed_array_numeric_key(heap, key).has_value();
}

TryGetResult get_result_of(PropertyDescriptor const& descriptor)
{
    if (!descriptor.is_accessor_descriptor()) {
        return { TryGetResult::Code::Value, descriptor.value };
    }
    if (!descriptor.get.is_function()) {
        return { TryGetResult::Code::Value, Value::undefined() };
    }
    return { TryGetResult::Code::Get, descriptor.get };
}

// The general [[Get]] walk of `Object::try_get`, out of line so that the fast step stays a
// leaf function that answers in registers.
[[gnu::noinline]] TryGetResult try_get_walk(Agent& agent, Object object, PropertyKey key, uint32_t lookup_cache)
{
    // ordinary_get_cached: the cache first; on a miss the walk below fills it.
    CachedLookup cached(agent, object, key, lookup_cache);
    switch (cached.hit().code) {
    case PropertyLookupCache::Hit::Code::Absent:
        return { TryGetResult::Code::Unset, Value() };
    case PropertyLookupCache::Hit::Code::Own:
    case PropertyLookupCache::Hit::Code::OnHolder:
        if (auto record = cached.hit_record()) {
            if (auto read = ordinary_read_slot(agent.heap, *record, cached.hit().offset)) {
                if (read->is_getter) {
                    return { TryGetResult::Code::Get, read->value };
                }
                return { TryGetResult::Code::Value, read->value };
            }
        }
        break;
    case PropertyLookupCache::Hit::Code::Miss:
        break;
    }
    // The chain is walked in a loop: a prototype chain is acyclic, and its length is not
    // bounded by anything but the heap.
    Object current = object;
    for (;;) {
        if (current.kind() == ValueTag::Module) {
            // The end of the chain. Reading an export may throw: the collecting [[Get]] reads it.
            if (!module_namespace_has_property(agent.heap, ModuleIndex::from_u32(current.index()), key)) {
                return { TryGetResult::Code::Unset, Value() };
            }
            return { TryGetResult::Code::Break, Value() };
        }
        TryOwnProperty own = own_property(agent, current, key);
        if (own.code == TryOwnProperty::Code::Proxy) {
            return { TryGetResult::Code::Proxy, current.value() };
        }
        if (own.code == TryOwnProperty::Code::Found) {
            cached.found(current);
            return get_result_of(own.descriptor);
        }
        if (ends_at_typed_array(agent.heap, current, key)) {
            return { TryGetResult::Code::Unset, Value() };
        }
        auto prototype = current.try_get_prototype_of(agent);
        if (!prototype) {
            return { TryGetResult::Code::Proxy, current.value() };
        }
        if (prototype->is_empty()) {
            cached.absent();
            return { TryGetResult::Code::Unset, Value() };
        }
        current = *Object::try_from(*prototype);
        cached.passed(current);
    }
}

// The absent answer out of line: a second answer built in `Object::try_get` itself would
// make the compiler merge the two through memory on the hot path.
[[gnu::noinline]] TryGetResult unset_answer() { return { TryGetResult::Code::Unset, Value() }; }

}

namespace {

// Everything but the own hit of the first cache slot: the other warm reads of an ordinary
// object, a typed array's element, then the walk. Out of line, so that `Object::try_get`
// keeps few registers.
[[gnu::noinline]] TryGetResult try_get_beyond_own_hit(
    Agent& agent, Object object, PropertyKey key, uint32_t lookup_cache)
{
    if (object.kind() == ValueTag::Object) {
        CachedRead read = cached_read(agent.heap, OrdinaryObjectIndex::from_u32(object.index()), lookup_cache);
        if (read.code == CachedRead::Code::Value) {
            return { TryGetResult::Code::Value, Value::from_bits(read.place->bits()) };
        }
        if (read.code == CachedRead::Code::Absent) {
            return unset_answer();
        }
        // A getter from the one-entry getter cache, else the accessor's descriptor.
        Value getter = cached_accessor_function(
            agent.heap, OrdinaryObjectIndex::from_u32(object.index()), lookup_cache, AccessorHalf::Getter);
        if (!getter.is_empty()) {
            return { TryGetResult::Code::Get, getter };
        }
        if (auto accessor
            = cached_accessor_read(agent.heap, OrdinaryObjectIndex::from_u32(object.index()), lookup_cache)) {
            if (accessor->is_getter) {
                return { TryGetResult::Code::Get, accessor->value };
            }
            return { TryGetResult::Code::Value, Value::undefined() };
        }
    } else if (key.is_integer() && is_typed_array_tag(object.kind())) {
        // ECMA-262 TypedArray [[Get]]: an integer key is a canonical numeric one; it reads the
        // element or is undefined, and never reaches the prototype.
        if (auto element = typed_array_read_element(
                agent.heap, object.kind(), TypedArrayIndex::from_u32(object.index()), key.integer_value())) {
            return { TryGetResult::Code::Value, Value::from_bits(element->bits()) };
        }
        return unset_answer();
    } else if (key.is_integer() && object.kind() == ValueTag::Array) {
        // OPTIMIZATION: an element of an Array read in place.
        if (Value const* place = array_element_place(
                agent.heap, ArrayIndex::from_u32(object.index()), key.integer_value(), OwnPlaceUse::Read)) {
            return { TryGetResult::Code::Value, Value::from_bits(place->bits()) };
        }
    }
    return try_get_walk(agent, object, key, lookup_cache);
}

}

namespace {

// The prototype hit of the first cache slot and the own hit that the memos did not answer,
// before the rest: small and out of line, so that it
// neither weighs on the memo's own hit nor pays the frame of the general reads.
[[gnu::noinline]] TryGetResult try_get_after_own_miss(
    Agent& agent, Object object, PropertyKey key, uint32_t lookup_cache)
{
    auto const ordinary = OrdinaryObjectIndex::from_u32(object.index());
    CachedRead const read = cached_first_slot_beyond_own(agent.heap, ordinary, lookup_cache);
    if (read.code == CachedRead::Code::Value) {
        return { TryGetResult::Code::Value, Value::from_bits(read.place->bits()) };
    }
    if (read.code == CachedRead::Code::Absent) {
        return unset_answer();
    }
    if (Value const* place = cached_own_data_place_by_slot(agent.heap, ordinary, lookup_cache, OwnPlaceUse::Read)) {
        return { TryGetResult::Code::Value, Value::from_bits(place->bits()) };
    }
    return try_get_beyond_own_hit(agent, object, key, lookup_cache);
}

}

TryGetResult Object::try_get(Agent& agent, PropertyKey key, uint32_t lookup_cache) const
{
    if (kind() == ValueTag::Object) {
        if (Value const* place
            = cached_place_by_memos(agent.heap, OrdinaryObjectIndex::from_u32(index()), lookup_cache)) {
            if (place != &memo_absent_place) [[likely]] {
                return { TryGetResult::Code::Value, Value::from_bits(place->bits()) };
            }
            return unset_answer();
        }
        return try_get_after_own_miss(agent, *this, key, lookup_cache);
    }
    return try_get_beyond_own_hit(agent, *this, key, lookup_cache);
}

JsResult<Value> Object::internal_get(Agent& agent, PropertyKey key, Value receiver) const
{
    if (kind() == ValueTag::Module) {
        return module_namespace_get(agent, ModuleIndex::from_u32(index()), key);
    }
    TryGetResult attempt = try_get(agent, key, 0);
    switch (attempt.code) {
    case TryGetResult::Code::Unset:
        return Value::undefined();
    case TryGetResult::Code::Value:
        return attempt.payload;
    case TryGetResult::Code::Get:
        return call(agent, attempt.payload, receiver, {});
    case TryGetResult::Code::Break:
        if (!attempt.payload.is_empty()) {
            return Thrown { attempt.payload };
        }
        engine_stop(texts::unreachable);
    case TryGetResult::Code::Proxy: {
        // The chain reached a proxy with no property on the way: its trap answers, with
        // the same receiver.
        RootScope scope(agent.scoped_roots);
        return Proxy::internal_get(agent, ProxyIndex::from_u32(attempt.payload.index()), key, receiver);
    }
    }
    engine_stop(texts::unreachable);
}

JsResult<std::optional<bool>> Object::try_has_property(Agent& agent, PropertyKey key, uint32_t lookup_cache) const
{
    // OrdinaryHasProperty with a property lookup cache.
    CachedLookup cached(agent, *this, key, lookup_cache);
    switch (cached.hit().code) {
    case PropertyLookupCache::Hit::Code::Absent:
        return std::optional<bool>(false);
    case PropertyLookupCache::Hit::Code::Own:
    case PropertyLookupCache::Hit::Code::OnHolder:
        return std::optional<bool>(true);
    case PropertyLookupCache::Hit::Code::Miss:
        break;
    }
    Object current = *this;
    for (;;) {
        if (current.kind() == ValueTag::Module) {
            // The end of the chain: a module namespace has no prototype.
            return std::optional<bool>(
                module_namespace_has_property(agent.heap, ModuleIndex::from_u32(current.index()), key));
        }
        TryOwnProperty own = own_property(agent, current, key);
        if (own.code == TryOwnProperty::Code::Proxy) {
            return std::optional<bool>();
        }
        if (own.code == TryOwnProperty::Code::Found) {
            cached.found(current);
            return std::optional<bool>(true);
        }
        if (ends_at_typed_array(agent.heap, current, key)) {
            return std::optional<bool>(false);
        }
        auto prototype = current.try_get_prototype_of(agent);
        if (!prototype) {
            return std::optional<bool>();
        }
        if (prototype->is_empty()) {
            cached.absent();
            return std::optional<bool>(false);
        }
        current = *Object::try_from(*prototype);
        cached.passed(current);
    }
}

JsResult<bool> Object::internal_has_property(Agent& agent, PropertyKey key) const
{
    // The own-property walk of `try_has_property`, continuing at a proxy with its trap.
    Object current = *this;
    for (;;) {
        if (current.kind() == ValueTag::Module) {
            return module_namespace_has_property(agent.heap, ModuleIndex::from_u32(current.index()), key);
        }
        TryOwnProperty own = own_property(agent, current, key);
        if (own.code == TryOwnProperty::Code::Proxy) {
            RootScope scope(agent.scoped_roots);
            return Proxy::internal_has_property(agent, ProxyIndex::from_u32(current.index()), key);
        }
        if (own.code == TryOwnProperty::Code::Found) {
            return true;
        }
        if (ends_at_typed_array(agent.heap, current, key)) {
            return false;
        }
        auto prototype = current.try_get_prototype_of(agent);
        if (!prototype) {
            engine_stop(texts::unreachable); // Only proxies give up, and they were answered above.
        }
        if (prototype->is_empty()) {
            return false;
        }
        current = *Object::try_from(*prototype);
    }
}

namespace {

// The object kinds whose properties this dispatch can hold (itself or a backing object).
bool has_backing_storage(ValueTag kind)
{
    switch (kind) {
    case ValueTag::Object:
    case ValueTag::Arguments:
    case ValueTag::BoundFunction:
    case ValueTag::ECMAScriptFunction:
    case ValueTag::BuiltinConstructorFunction:
    case ValueTag::BuiltinFunction:
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction:
    case ValueTag::PrimitiveObject:
    case ValueTag::Error:
    case ValueTag::Array:
    case ValueTag::RegExp:
        OZMIN_BACKING_ONLY_KINDS
        return true;
    default:
        return is_typed_array_tag(kind);
    }
}

// What the own-property walk of [[Set]] found: the own descriptor of the first object of
// the chain that has the key (`holder`), the default descriptor at the chain's end (no
// holder), a proxy whose trap must run, or a typed array that takes the write of a numeric
// key naming none of its elements by doing nothing.
// A typed array met on the chain that is the receiver itself (`TypedArrayReceiver`) takes a
// numeric key's write as its own element write.
struct SetWalk {
    enum class Code : uint8_t { Found, End, Proxy, Ignored, TypedArrayReceiver };
    Code code;
    Object holder;
    PropertyDescriptor descriptor;
};

// `cached` (may be null) learns where the walk found the key, as a [[Get]] walk teaches it.
SetWalk set_walk(Agent& agent, Object start, PropertyKey key, Value receiver, CachedLookup* cached)
{
    // ECMA-262 OrdinarySetWithOwnDescriptor steps 1 and 2, with the prototype walk as a
    // loop: a chain is acyclic but not otherwise bounded.
    Object current = start;
    for (;;) {
        // ECMA-262 TypedArray [[Set]] step 1.b.i for a typed array reached on the chain.
        if (is_typed_array_tag(current.kind()) && value_identical(receiver, current.value())
            && typed_array_numeric_key(agent.heap, key)) {
            return { SetWalk::Code::TypedArrayReceiver, current, {} };
        }
        if (current.kind() == ValueTag::Module) {
            // A module namespace's [[Set]] answers false whatever the key, also as a prototype:
            // what a read-only own property gives, without reading the export's binding.
            return { SetWalk::Code::Found, current, PropertyDescriptor::data(Value::undefined(), false, true, false) };
        }
        TryOwnProperty own = own_property(agent, current, key);
        if (own.code == TryOwnProperty::Code::Proxy) {
            return { SetWalk::Code::Proxy, current, {} };
        }
        if (own.code == TryOwnProperty::Code::Found) {
            if (cached != nullptr) {
                cached->found(current);
            }
            return { SetWalk::Code::Found, current, own.descriptor };
        }
        // ECMA-262 TypedArray [[Set]] step 1.b.ii: an invalid index answers true unwritten,
        // and a numeric key never reaches the typed array's prototype.
        if (ends_at_typed_array(agent.heap, current, key)) {
            return { SetWalk::Code::Ignored, current, {} };
        }
        auto prototype = current.try_get_prototype_of(agent);
        if (!prototype) {
            return { SetWalk::Code::Proxy, current, {} };
        }
        if (prototype->is_empty()) {
            if (cached != nullptr) {
                cached->absent();
            }
            // 1.c.ii. No property anywhere: a new writable, enumerable, configurable data property.
            return { SetWalk::Code::End, current, PropertyDescriptor::data(Value::undefined(), true, true, true) };
        }
        current = *Object::try_from(*prototype);
        if (cached != nullptr) {
            cached->passed(current);
        }
    }
}

PropertyKey last_index_key(Heap& heap) { return property_key_from_str(heap, "lastIndex"); }

bool is_array_index_key(PropertyKey key)
{
    return key.is_integer() && key.integer_value() >= 0 && key.integer_value() <= 4294967294;
}

// The receiver's part of a [[Set]] of an element of an Array: a writable element takes the
// value in place (keeping its attributes); a new element needs an extensible array, and past
// the length a writable length, which grows with holes.
TrySetResult array_write_element(
    Agent& agent, Object array, PropertyKey key, Value value, std::optional<PropertyDescriptor> const& existing)
{
    Heap& heap = agent.heap;
    uint32_t index = uint32_t(key.integer_value());
    ElementsVector elements = heap.arrays.elements(ArrayIndex::from_u32(array.index()));
    if (existing) {
        if (existing->is_accessor_descriptor() || existing->writable != 1) {
            return { TrySetResult::Code::Refused, Value() };
        }
        heap.element_arrays.elements_storage_locate(elements).entries[index] = value;
        return { TrySetResult::Code::Done, Value() };
    }
    OrdinaryObjectIndex backing = heap.arrays.backing_object(ArrayIndex::from_u32(array.index()));
    if (!backing.is_none() && !ordinary_is_extensible(heap, backing)) {
        return { TrySetResult::Code::Refused, Value() };
    }
    if (index >= elements.len) {
        if (!elements.len_writable) {
            return { TrySetResult::Code::Refused, Value() };
        }
        // The elements are stored densely: the holes up to the index count against the heap
        // limit. The check and the growth allocate, so the array and the value stay rooted and
        // the element vector is read again afterwards.
        RootScope scope(agent.scoped_roots);
        Rooted<Value> rooted_array(agent.scoped_roots, array.value());
        Rooted<Value> rooted_value(agent.scoped_roots, value);
        auto checked = agent.check_heap_allocation((uint64_t(index) + 1 - elements.len) * sizeof(Value));
        if (checked.is_error()) {
            return { TrySetResult::Code::Break, checked.error().value };
        }
        ArrayIndex grown_array = ArrayIndex::from_u32(rooted_array.get().index());
        elements = heap.arrays.elements(grown_array);
        auto grown = heap.element_arrays.elements_vector_grow_or_move(elements, index + 1);
        if (!grown.has_value()) {
            return { TrySetResult::Code::Break, alloc_error_message(agent, grown.error()) };
        }
        grown_array = ArrayIndex::from_u32(rooted_array.get().index());
        uint32_t old_length = elements.len;
        elements.len = index + 1;
        auto entries = heap.element_arrays.elements_storage_locate(elements).entries;
        std::fill(entries.begin() + old_length, entries.end(), Value());
        entries[index] = rooted_value.get();
        heap.arrays.elements_for_change(grown_array) = elements;
        return { TrySetResult::Code::Done, Value() };
    }
    heap.element_arrays.elements_storage_locate(elements).entries[index] = value;
    return { TrySetResult::Code::Done, Value() };
}

// The receiver's part of a data-property [[Set]] on a receiver that is not a proxy, without
// running script: CreateDataProperty when it has no such own property, else the
// {[[Value]]: V} redefinition. Done, Refused, or Break with an allocation error.
// An ordinary receiver that gains the key records it in `cache` (0: none), the key's lookup
// cache, so that the next read or write of the new shape is a warm hit.
TrySetResult write_receiver(Agent& agent, Object receiver, PropertyKey key, Value value,
    std::optional<PropertyDescriptor> const& existing, uint32_t cache = 0)
{
    Heap& heap = agent.heap;
    if (ends_at_typed_array(heap, receiver, key)) {
        // A typed array receiver: CreateDataProperty of an element it lacks is refused, and
        // the {[[Value]]: V} redefinition of one it has writes the converted value.
        if (!existing) {
            return create_data_property_try(agent, receiver, key, value);
        }
        auto converted = typed_array_try_convert(agent, receiver.kind(), value);
        if (converted.is_error()) {
            return { TrySetResult::Code::Break, converted.error().value };
        }
        if (!converted.value()) {
            return { TrySetResult::Code::Break, Value() };
        }
        int64_t index = *typed_array_numeric_key(heap, key);
        typed_array_write_element(
            heap, receiver.kind(), TypedArrayIndex::from_u32(receiver.index()), index, *converted.value());
        return { TrySetResult::Code::Done, Value() };
    }
    if (receiver.kind() == ValueTag::Module) {
        return { TrySetResult::Code::Refused, Value() }; // A module namespace takes no write.
    }
    if (!has_backing_storage(receiver.kind())) {
        kind_never_made();
    }
    if (receiver.kind() == ValueTag::Array) {
        if (is_array_index_key(key)) {
            return array_write_element(agent, receiver, key, value, existing);
        }
        if (key == well_known_keys::length && existing && existing->writable == 1) {
            // ArraySetLength of {[[Value]]: V}; a value that needs converting takes the full way.
            auto defined = array_try_define_length(agent, ArrayIndex::from_u32(receiver.index()), value);
            if (!defined) {
                return { TrySetResult::Code::Break, Value() };
            }
            if (defined->is_error()) {
                return { TrySetResult::Code::Break, defined->error().value };
            }
            return { defined->value() ? TrySetResult::Code::Done : TrySetResult::Code::Refused, Value() };
        }
    }
    bool is_ordinary = receiver.kind() == ValueTag::Object || receiver.kind() == ValueTag::Arguments;
    OrdinaryObjectIndex backing
        = is_ordinary ? OrdinaryObjectIndex::from_u32(receiver.index()) : backing_object_of(heap, receiver);
    if (!existing) {
        // CreateDataProperty: refused by a non-extensible record.
        if (!backing.is_none() && !ordinary_is_extensible(heap, backing)) {
            return { TrySetResult::Code::Refused, Value() };
        }
        // The key and the value stay rooted while the backing object is made.
        RootScope scope(agent.scoped_roots);
        Rooted<Value> rooted_value(agent.scoped_roots, value);
        Rooted<PropertyKey> rooted_key(agent.scoped_roots, key);
        auto record = get_or_create_backing_object(agent, receiver);
        auto added = define_new_data_property_cached(
            agent, record, rooted_key.get(), rooted_value.get(), receiver.kind() == ValueTag::Object ? cache : 0);
        if (!added.has_value()) {
            return { TrySetResult::Code::Break, alloc_error_message(agent, added.error()) };
        }
        return { TrySetResult::Code::Done, Value() };
    }
    if (existing->is_accessor_descriptor() || existing->writable != 1) {
        return { TrySetResult::Code::Refused, Value() };
    }
    // OPTIMIZATION: an error keeps a new String message and any cause in its record as long
    // as it has no backing object.
    if (receiver.kind() == ValueTag::Error && backing.is_none()) {
        auto& record = heap.errors[ErrorIndex::from_u32(receiver.index())];
        if (key == well_known_keys::message && value.is_string()) {
            record.message = value;
            return { TrySetResult::Code::Done, Value() };
        }
        if (key == well_known_keys::cause) {
            record.cause = value;
            return { TrySetResult::Code::Done, Value() };
        }
    }
    if (receiver.kind() == ValueTag::RegExp && key == last_index_key(heap)) {
        // The record keeps "lastIndex" while it is an index, and mirrors it once the backing
        // object holds it.
        auto& regexp = heap.regexps[RegExpIndex::from_u32(receiver.index())];
        bool fits = value.is_integer() && value.inline_integer() >= 0 && value.inline_integer() <= 4294967294;
        regexp.last_index = fits ? uint32_t(value.inline_integer()) : UINT32_MAX;
        if (regexp.backing_object.is_none() && (fits || value.is_undefined())) {
            return { TrySetResult::Code::Done, Value() };
        }
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_value(agent.scoped_roots, value);
    Rooted<PropertyKey> rooted_key(agent.scoped_roots, key);
    auto record = get_or_create_backing_object(agent, receiver);
    ElementsVector values = ordinary_object_values(heap, record);
    auto const& shape = heap.shapes.shape(heap.objects[record].shape_word & ~shape_word_flag);
    auto position = property_key_vector_find(heap, shape.keys, values.len, rooted_key.get());
    if (!position || !heap.element_arrays.elements_vector_try_write_in_place(values, *position, rooted_value.get())) {
        engine_stop(texts::unreachable); // The property was just found as a writable data property.
    }
    return { TrySetResult::Code::Done, Value() };
}

}

namespace {

// ECMA-262 TypedArraySetElement without running script: a value that is an object breaks
// off to the collecting layer, which converts it there.
TrySetResult try_typed_array_set_element(Agent& agent, Object typed_array, PropertyKey key, Value value)
{
    int64_t index = *typed_array_numeric_key(agent.heap, key);
    auto converted = typed_array_try_convert(agent, typed_array.kind(), value);
    if (converted.is_error()) {
        return { TrySetResult::Code::Break, converted.error().value };
    }
    if (!converted.value()) {
        return { TrySetResult::Code::Break, Value() }; // An object converts by running script.
    }
    typed_array_write_element(
        agent.heap, typed_array.kind(), TypedArrayIndex::from_u32(typed_array.index()), index, *converted.value());
    return { TrySetResult::Code::Done, Value() };
}

// ECMA-262 TypedArraySetElement in the collecting layer: the typed array stays rooted while
// the value converts, and the write tests the index again.
JsResult<bool> typed_array_set_element_collecting(Agent& agent, Object typed_array, PropertyKey key, Value value)
{
    int64_t index = *typed_array_numeric_key(agent.heap, key);
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_array(agent.scoped_roots, typed_array.value());
    Value converted = OZMIN_TRY(typed_array_convert(agent, typed_array.kind(), value));
    Value array = rooted_array.get();
    typed_array_write_element(agent.heap, array.tag(), TypedArrayIndex::from_u32(array.index()), index, converted);
    return true;
}

// ECMA-262 OrdinarySet ( O, P, V, Receiver ) without running script: the general walk of
// `Object::try_set`, out of line for the same reason as `try_get_walk`.
[[gnu::noinline]] TrySetResult try_set_walk(
    Agent& agent, Object object, PropertyKey key, Value value, Value receiver, uint32_t lookup_cache)
{
    if (object.kind() == ValueTag::Module) {
        return { TrySetResult::Code::Refused, Value() }; // ECMA-262: a module namespace's [[Set]] is false.
    }
    // ECMA-262 TypedArray [[Set]] step 1.b.i: the typed array itself as receiver converts and
    // writes, and an invalid index writes nothing.
    if (is_typed_array_tag(object.kind()) && value_identical(receiver, object.value())
        && typed_array_numeric_key(agent.heap, key)) {
        return try_typed_array_set_element(agent, object, key, value);
    }
    // The walk fills the cache for a receiver that is the object itself, so that the next
    // write of the same key takes the fast step above.
    std::optional<CachedLookup> cached;
    if (lookup_cache != 0 && receiver == object.value()) {
        cached.emplace(agent, object, key, lookup_cache);
    }
    SetWalk walk = set_walk(agent, object, key, receiver, cached ? &*cached : nullptr);
    cached.reset();
    if (walk.code == SetWalk::Code::TypedArrayReceiver) {
        return try_typed_array_set_element(agent, walk.holder, key, value);
    }
    if (walk.code == SetWalk::Code::Proxy) {
        return { TrySetResult::Code::Proxy, walk.holder.value() };
    }
    if (walk.code == SetWalk::Code::Ignored) {
        return { TrySetResult::Code::Done, Value() };
    }
    PropertyDescriptor const& own_descriptor = walk.descriptor;
    // 3. Accessors call their setter; one without a setter refuses.
    if (own_descriptor.is_accessor_descriptor()) {
        if (!own_descriptor.set.is_function()) {
            return { TrySetResult::Code::Refused, Value() };
        }
        return { TrySetResult::Code::Set, own_descriptor.set };
    }
    // 2.a. and 2.b.
    if (own_descriptor.writable != 1 || !receiver.is_object()) {
        return { TrySetResult::Code::Refused, Value() };
    }
    Object target = *Object::try_from(receiver);
    // 2.c. The receiver's own property: the one just found when the receiver holds it.
    std::optional<PropertyDescriptor> existing;
    if (walk.code == SetWalk::Code::Found && object_identical(walk.holder, target)) {
        existing = own_descriptor;
    } else {
        TryOwnProperty own = own_property(agent, target, key);
        if (own.code == TryOwnProperty::Code::Proxy) {
            return { TrySetResult::Code::Break, Value() }; // The receiver's traps must run.
        }
        if (own.code == TryOwnProperty::Code::Found) {
            existing = own.descriptor;
        }
    }
    // 2.d. and 2.e.
    return write_receiver(agent, target, key, value, existing, receiver == object.value() ? lookup_cache : 0);
}

}

TrySetResult ordinary_set_on_receiver(Agent& agent, Value receiver, PropertyKey key, Value value)
{
    if (!receiver.is_object()) {
        return { TrySetResult::Code::Refused, Value() };
    }
    Object target = *Object::try_from(receiver);
    TryOwnProperty own = own_property(agent, target, key);
    if (own.code == TryOwnProperty::Code::Proxy) {
        return { TrySetResult::Code::Proxy, target.value() }; // The receiver's traps must run.
    }
    std::optional<PropertyDescriptor> existing;
    if (own.code == TryOwnProperty::Code::Found) {
        existing = own.descriptor;
    }
    return write_receiver(agent, target, key, value, existing);
}

TrySetResult Object::try_set(Agent& agent, PropertyKey key, Value value, Value receiver, uint32_t lookup_cache) const
{
    // OPTIMIZATION: an own writable data property of an ordinary receiver that the cache
    // knows takes the value in place, as OrdinarySetWithOwnDescriptor's redefinition of
    // [[Value]] alone would.
    if (kind() == ValueTag::Object) {
        if (receiver == this->value()) {
            if (Value* place = cached_own_data_place(
                    agent.heap, OrdinaryObjectIndex::from_u32(index()), lookup_cache, OwnPlaceUse::Write)) {
                *place = value;
                return { TrySetResult::Code::Done, Value() };
            }
            // The same write checked against the descriptors that the values carry.
            if (cached_own_store_checked(agent.heap, OrdinaryObjectIndex::from_u32(index()), lookup_cache, value)) {
                return { TrySetResult::Code::Done, Value() };
            }
        }
        // An accessor that the cache knows on the chain: its setter, whatever the receiver.
        Value setter = cached_accessor_function(
            agent.heap, OrdinaryObjectIndex::from_u32(index()), lookup_cache, AccessorHalf::Setter);
        if (!setter.is_empty()) {
            return { TrySetResult::Code::Set, setter };
        }
    } else if (kind() == ValueTag::Array && key.is_integer() && receiver == this->value()) {
        // OPTIMIZATION: an existing element of an Array of plain elements takes the value in
        // place, as the redefinition of [[Value]] alone would.
        if (Value* place
            = array_element_place(agent.heap, ArrayIndex::from_u32(index()), key.integer_value(), OwnPlaceUse::Write)) {
            *place = value;
            return { TrySetResult::Code::Done, Value() };
        }
    }
    return try_set_walk(agent, *this, key, value, receiver, lookup_cache);
}

JsResult<std::optional<PropertyDescriptor>> Object::internal_get_own_property(Agent& agent, PropertyKey key) const
{
    if (kind() == ValueTag::Module) {
        return module_namespace_get_own_property(agent, ModuleIndex::from_u32(index()), key);
    }
    TryOwnProperty own = own_property(agent, *this, key);
    switch (own.code) {
    case TryOwnProperty::Code::Found:
        return std::optional<PropertyDescriptor>(own.descriptor);
    case TryOwnProperty::Code::Absent:
        return std::optional<PropertyDescriptor>();
    case TryOwnProperty::Code::Proxy:
        break;
    }
    RootScope scope(agent.scoped_roots);
    return Proxy::internal_get_own_property(agent, ProxyIndex::from_u32(index()), key);
}

// ECMA-262 OrdinarySet ( O, P, V, Receiver ) and the [[Set]] of the kinds built on it, with
// the prototype walk as a loop.
JsResult<bool> Object::internal_set(Agent& agent, PropertyKey key, Value value, Value receiver) const
{
    if (kind() == ValueTag::Module) {
        return module_namespace_set();
    }
    RootScope scope(agent.scoped_roots);
    // ECMA-262 TypedArray [[Set]] step 1.b.i with the collecting conversion.
    if (is_typed_array_tag(kind()) && value_identical(receiver, this->value())
        && typed_array_numeric_key(agent.heap, key)) {
        return typed_array_set_element_collecting(agent, *this, key, value);
    }
    // 1. and 2. The first own property along the chain; a proxy on the way runs its trap.
    SetWalk walk = set_walk(agent, *this, key, receiver, nullptr);
    if (walk.code == SetWalk::Code::TypedArrayReceiver) {
        return typed_array_set_element_collecting(agent, walk.holder, key, value);
    }
    if (walk.code == SetWalk::Code::Proxy) {
        return Proxy::internal_set(agent, ProxyIndex::from_u32(walk.holder.index()), key, value, receiver);
    }
    if (walk.code == SetWalk::Code::Ignored) {
        return true;
    }
    PropertyDescriptor const& own_descriptor = walk.descriptor;
    // 3. Accessors call their setter with the receiver as this.
    if (own_descriptor.is_accessor_descriptor()) {
        if (!own_descriptor.set.is_function()) {
            return false;
        }
        Value arguments[1] = { value };
        OZMIN_TRY_VOID(call(agent, own_descriptor.set, receiver, ArgumentsList(arguments, 1)));
        return true;
    }
    // 4.
    if (own_descriptor.writable != 1 || !receiver.is_object()) {
        return false;
    }
    Object target = *Object::try_from(receiver);
    // 5. The receiver's own property, with traps when it is a proxy.
    std::optional<PropertyDescriptor> existing;
    if (walk.code == SetWalk::Code::Found && object_identical(walk.holder, target)) {
        existing = own_descriptor;
    } else {
        // The receiver, the value and the key stay rooted while the receiver's traps run.
        Rooted<Value> rooted_target(agent.scoped_roots, target.value());
        Rooted<Value> rooted_value(agent.scoped_roots, value);
        Rooted<PropertyKey> rooted_key(agent.scoped_roots, key);
        existing = OZMIN_TRY(target.internal_get_own_property(agent, key));
        target = *Object::try_from(rooted_target.get());
        value = rooted_value.get();
        key = rooted_key.get();
    }
    if (target.kind() == ValueTag::Proxy) {
        // 6. to 8. through the receiver's "defineProperty" trap.
        if (!existing) {
            return target.internal_define_own_property(agent, key, PropertyDescriptor::data(value, true, true, true));
        }
        if (existing->is_accessor_descriptor() || existing->writable != 1) {
            return false;
        }
        PropertyDescriptor value_only;
        value_only.value = value;
        return target.internal_define_own_property(agent, key, value_only);
    }
    if (existing && ends_at_typed_array(agent.heap, target, key) && !existing->is_accessor_descriptor()) {
        // A typed array receiver converts in the collecting layer, then writes the element.
        Rooted<Value> rooted_target(agent.scoped_roots, target.value());
        Rooted<PropertyKey> rooted_key(agent.scoped_roots, key);
        Value converted = OZMIN_TRY(typed_array_convert(agent, target.kind(), value));
        Value array = rooted_target.get();
        int64_t index = *typed_array_numeric_key(agent.heap, rooted_key.get());
        typed_array_write_element(agent.heap, array.tag(), TypedArrayIndex::from_u32(array.index()), index, converted);
        return true;
    }
    if (target.kind() == ValueTag::Array && key == well_known_keys::length && existing && existing->writable == 1) {
        // ArraySetLength of {[[Value]]: V}, whose conversions may run script.
        PropertyDescriptor value_only;
        value_only.value = value;
        return array_define_length(agent, ArrayIndex::from_u32(target.index()), value_only);
    }
    TrySetResult written = write_receiver(agent, target, key, value, existing);
    if (written.code == TrySetResult::Code::Break) {
        if (written.payload.is_empty()) {
            engine_stop(texts::unreachable); // Only typed arrays give up, and they converted above.
        }
        return Thrown { written.payload };
    }
    return written.code == TrySetResult::Code::Done;
}

namespace {

// ECMA-262 TypedArray [[DefineOwnProperty]] for a numeric key: only a valid index with a
// writable, enumerable and configurable data property is taken; its value converts (which
// may run script, detach or shrink the buffer), and the write looks the element up again.
JsResult<bool> typed_array_define_element(
    Agent& agent, Object typed_array, int64_t index, PropertyDescriptor const& descriptor)
{
    if (!typed_array_is_valid_integer_index(agent, typed_array, index)) {
        return false;
    }
    if (descriptor.configurable == 0 || descriptor.enumerable == 0 || descriptor.is_accessor_descriptor()
        || descriptor.writable == 0) {
        return false;
    }
    if (descriptor.has_value()) {
        RootScope scope(agent.scoped_roots);
        Rooted<Value> rooted_array(agent.scoped_roots, typed_array.value());
        Value converted = OZMIN_TRY(typed_array_convert(agent, typed_array.kind(), descriptor.value));
        Value array = rooted_array.get();
        typed_array_write_element(agent.heap, array.tag(), TypedArrayIndex::from_u32(array.index()), index, converted);
    }
    return true;
}

// OrdinaryDefineOwnProperty on the backing object, made first when there is none: the key and
// the descriptor's values wait in roots while it is made.
JsResult<bool> define_in_backing_object(
    Agent& agent, Object object, PropertyKey key, PropertyDescriptor const& descriptor)
{
    RootScope scope(agent.scoped_roots);
    Rooted<PropertyKey> rooted_key(agent.scoped_roots, key);
    Rooted<Value> value(agent.scoped_roots, descriptor.value);
    Rooted<Value> getter(agent.scoped_roots, descriptor.get);
    Rooted<Value> setter(agent.scoped_roots, descriptor.set);
    OrdinaryObjectIndex backing = get_or_create_backing_object(agent, object);
    PropertyDescriptor rooted { value.get(), getter.get(), setter.get(), descriptor.writable, descriptor.enumerable,
        descriptor.configurable };
    return ordinary_define_own_property(agent, backing, rooted_key.get(), rooted);
}

}

JsResult<bool> Object::internal_define_own_property(
    Agent& agent, PropertyKey key, PropertyDescriptor const& descriptor) const
{
    Heap& heap = agent.heap;
    switch (kind()) {
    case ValueTag::Object:
    case ValueTag::Arguments:
        return ordinary_define_own_property(agent, OrdinaryObjectIndex::from_u32(index()), key, descriptor);
    case ValueTag::Module:
        return module_namespace_define_own_property(agent, ModuleIndex::from_u32(index()), key, descriptor);
    case ValueTag::Proxy: {
        RootScope scope(agent.scoped_roots);
        return Proxy::internal_define_own_property(agent, ProxyIndex::from_u32(index()), key, descriptor);
    }
    case ValueTag::PrimitiveObject: {
        // A String wrapper's index and "length" properties are checked, never written.
        auto const& record = heap.primitive_objects[PrimitiveObjectIndex::from_u32(index())];
        if (record.value.is_string()) {
            if (auto string_descriptor = string_get_own_property(heap, record.value, key)) {
                bool extensible
                    = record.backing_object.is_none() || ordinary_is_extensible(heap, record.backing_object);
                return is_compatible_property_descriptor(agent, extensible, descriptor, string_descriptor);
            }
        }
        return define_in_backing_object(agent, *this, key, descriptor);
    }
    case ValueTag::Array:
        if (key == well_known_keys::length) {
            return array_define_length(agent, ArrayIndex::from_u32(index()), descriptor);
        }
        if (!is_array_index_key(key)) {
            return define_in_backing_object(agent, *this, key, descriptor);
        }
        return array_define_element(agent, ArrayIndex::from_u32(index()), uint32_t(key.integer_value()), descriptor);
    case ValueTag::RegExp: {
        // The backing object holds "lastIndex" from here on; the record stops mirroring it
        // (only once the backing object has taken the mirrored value). The regular expression,
        // the key and the descriptor's values wait in roots while the backing object is made.
        bool is_last_index = key == last_index_key(heap);
        RootScope scope(agent.scoped_roots);
        Rooted<Value> regexp(agent.scoped_roots, value());
        Rooted<PropertyKey> rooted_key(agent.scoped_roots, key);
        Rooted<Value> field_value(agent.scoped_roots, descriptor.value);
        Rooted<Value> getter(agent.scoped_roots, descriptor.get);
        Rooted<Value> setter(agent.scoped_roots, descriptor.set);
        OrdinaryObjectIndex backing = get_or_create_backing_object(agent, *Object::try_from(regexp.get()));
        if (is_last_index) {
            heap.regexps[RegExpIndex::from_u32(regexp.get().index())].last_index = UINT32_MAX;
        }
        PropertyDescriptor rooted { field_value.get(), getter.get(), setter.get(), descriptor.writable,
            descriptor.enumerable, descriptor.configurable };
        return ordinary_define_own_property(agent, backing, rooted_key.get(), rooted);
    }
    case ValueTag::BoundFunction:
    case ValueTag::ECMAScriptFunction:
    case ValueTag::BuiltinConstructorFunction:
    case ValueTag::BuiltinFunction:
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction:
    case ValueTag::Error:
        OZMIN_BACKING_ONLY_KINDS
        return define_in_backing_object(agent, *this, key, descriptor);
    default:
        if (!is_typed_array_tag(kind())) {
            kind_never_made();
        }
        // A typed array keeps its other keys in its backing object.
        if (!ends_at_typed_array(heap, *this, key)) {
            return define_in_backing_object(agent, *this, key, descriptor);
        }
        return typed_array_define_element(agent, *this, *typed_array_numeric_key(heap, key), descriptor);
    }
}

}

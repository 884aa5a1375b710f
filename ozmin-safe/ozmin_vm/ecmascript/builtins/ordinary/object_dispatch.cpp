// The object internal methods, dispatched over the object kind tag. The kinds whose records
// exist so far are ordinary objects, built-in functions, primitive wrappers, errors,
// arrays, dates, regular expressions, maps, promises, generators, ArrayBuffers, typed arrays
// (reads and keys; element writes arrive with their built-ins), the kinds known so far only
// by their backing object (sets, weak collections, weak refs, finalization registries, data
// views, async generators, iterators), promise resolving and promise finally functions and
// proxies (through their traps). Every other kind stops the engine until its records arrive.
#include <algorithm>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_elements.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

// Case labels of the kinds whose records keep their properties only in a backing object.
#define OZMIN_BACKING_ONLY_KINDS                                                                                       \
    case ValueTag::ArrayBuffer:                                                                                        \
    case ValueTag::Date:                                                                                               \
    case ValueTag::Map:                                                                                                \
    case ValueTag::Promise:                                                                                            \
    case ValueTag::Generator:                                                                                          \
    case ValueTag::FinalizationRegistry:                                                                               \
    case ValueTag::Set:                                                                                                \
    case ValueTag::WeakMap:                                                                                            \
    case ValueTag::WeakRef:                                                                                            \
    case ValueTag::WeakSet:                                                                                            \
    case ValueTag::DataView:                                                                                           \
    case ValueTag::AsyncGenerator:                                                                                     \
    case ValueTag::ArrayIterator:                                                                                      \
    case ValueTag::SetIterator:                                                                                        \
    case ValueTag::MapIterator:                                                                                        \
    case ValueTag::StringIterator:                                                                                     \
    case ValueTag::RegExpStringIterator

namespace ozmin::vm {

namespace {

constexpr PropertyKey length_key = well_known_keys::length;
constexpr PropertyKey name_key = well_known_keys::name;
constexpr PropertyKey message_key = well_known_keys::message;
constexpr PropertyKey cause_key = well_known_keys::cause;

using OwnLookup = TryOwnProperty;

OwnLookup found(PropertyDescriptor descriptor) { return { OwnLookup::Code::Found, descriptor }; }

OwnLookup ordinary_own(Heap& heap, uint32_t object, PropertyKey key)
{
    if (auto descriptor = ordinary_get_own_property(heap, OrdinaryObjectIndex::from_u32(object), key)) {
        return found(*descriptor);
    }
    return {};
}

[[noreturn]] void kind_not_built() { engine_stop(texts::not_yet_implemented); }

PropertyKey last_index_key(Heap& heap) { return property_key_from_str(heap, "lastIndex"); }

// Whether an integer key is an ECMA-262 array index (0 to 2^32 - 2).
bool is_array_index_key(PropertyKey key)
{
    return key.is_integer() && key.integer_value() >= 0 && key.integer_value() <= 4294967294;
}

// An Array's own property: "length", its elements (a hole without descriptor has none; the
// backing object is never asked for an index), then the backing object.
OwnLookup array_own_property(Heap& heap, uint32_t array, PropertyKey key)
{
    ElementsVector elements = heap.arrays.elements(array);
    if (key == well_known_keys::length) {
        return found(PropertyDescriptor::data(Value::integer(elements.len), elements.len_writable, false, false));
    }
    if (is_array_index_key(key)) {
        uint64_t index = uint64_t(key.integer_value());
        if (index >= elements.len) {
            return {};
        }
        auto read = heap.element_arrays.elements_vector_get_with_descriptors(elements);
        Value value = index < read.entries.size() ? read.entries[index] : Value();
        ElementDescriptor const* descriptor
            = read.descriptors != nullptr ? read.descriptors->find(uint32_t(index)) : nullptr;
        if (value.is_empty() && descriptor == nullptr) {
            return {};
        }
        return found(element_descriptor_to_property(value, descriptor));
    }
    uint32_t backing = heap.arrays.object_index(array);
    return backing != 0 ? ordinary_own(heap, backing, key) : OwnLookup {};
}

// A typed array's own property: its elements answer every canonical numeric key (never the
// backing object), the backing object every other key.
OwnLookup typed_array_own_property(Heap& heap, Object object, PropertyKey key)
{
    PropertyKey numeric = key;
    canonical_numeric_index_string(heap, numeric);
    if (numeric.is_integer()) {
        auto element = typed_array_read_element(heap, object.kind(), object.index(), numeric.integer_value());
        if (!element) {
            return {};
        }
        return found(PropertyDescriptor::data(*element, true, true, true));
    }
    uint32_t backing = heap.typed_arrays[BaseIndex<kinds::VoidArray>::from_u32(object.index())].backing_object;
    return backing != 0 ? ordinary_own(heap, backing, key) : OwnLookup {};
}

// Whether a property walk ends at `object` without its prototype: ECMA-262's typed-array
// [[Get]], [[HasProperty]] and [[Set]] never consult the prototype for a canonical numeric key.
bool ends_at_typed_array(Heap& heap, Object object, PropertyKey key)
{
    if (!is_typed_array_tag(object.kind())) {
        return false;
    }
    PropertyKey numeric = key;
    canonical_numeric_index_string(heap, numeric);
    return numeric.is_integer();
}

// The default prototype of the exotic kinds that take theirs from the running realm by tag.
std::optional<ProtoIntrinsics> default_prototype_kind(ValueTag tag)
{
    switch (tag) {
    case ValueTag::ArrayBuffer:
        return ProtoIntrinsics::ArrayBuffer;
    case ValueTag::Date:
        return ProtoIntrinsics::Date;
    case ValueTag::Map:
        return ProtoIntrinsics::Map;
    case ValueTag::Promise:
        return ProtoIntrinsics::Promise;
    case ValueTag::RegExp:
        return ProtoIntrinsics::RegExp;
    case ValueTag::Generator:
        return ProtoIntrinsics::Generator;
    case ValueTag::FinalizationRegistry:
        return ProtoIntrinsics::FinalizationRegistry;
    case ValueTag::Set:
        return ProtoIntrinsics::Set;
    case ValueTag::WeakMap:
        return ProtoIntrinsics::WeakMap;
    case ValueTag::WeakRef:
        return ProtoIntrinsics::WeakRef;
    case ValueTag::WeakSet:
        return ProtoIntrinsics::WeakSet;
    case ValueTag::DataView:
        return ProtoIntrinsics::DataView;
    case ValueTag::AsyncGenerator:
        return ProtoIntrinsics::AsyncGenerator;
    case ValueTag::ArrayIterator:
        return ProtoIntrinsics::ArrayIterator;
    case ValueTag::SetIterator:
        return ProtoIntrinsics::SetIterator;
    case ValueTag::MapIterator:
        return ProtoIntrinsics::MapIterator;
    case ValueTag::StringIterator:
        return ProtoIntrinsics::StringIterator;
    case ValueTag::RegExpStringIterator:
        return ProtoIntrinsics::RegExpStringIterator;
    case ValueTag::Int8Array:
        return ProtoIntrinsics::Int8Array;
    case ValueTag::Uint8Array:
        return ProtoIntrinsics::Uint8Array;
    case ValueTag::Uint8ClampedArray:
        return ProtoIntrinsics::Uint8ClampedArray;
    case ValueTag::Int16Array:
        return ProtoIntrinsics::Int16Array;
    case ValueTag::Uint16Array:
        return ProtoIntrinsics::Uint16Array;
    case ValueTag::Int32Array:
        return ProtoIntrinsics::Int32Array;
    case ValueTag::Uint32Array:
        return ProtoIntrinsics::Uint32Array;
    case ValueTag::BigInt64Array:
        return ProtoIntrinsics::BigInt64Array;
    case ValueTag::BigUint64Array:
        return ProtoIntrinsics::BigUint64Array;
    case ValueTag::Float32Array:
        return ProtoIntrinsics::Float32Array;
    case ValueTag::Float64Array:
        return ProtoIntrinsics::Float64Array;
    default:
        return std::nullopt;
    }
}

}

// The own property of `object` named `key`, read from its record and its backing object.
TryOwnProperty Object::try_get_own_property(Agent& agent, PropertyKey key) const
{
    Object object = *this;
    Heap& heap = agent.heap;
    switch (object.kind()) {
    case ValueTag::Object:
        return ordinary_own(heap, object.index(), key);
    case ValueTag::BuiltinFunction: {
        auto const& record = heap.builtin_functions[BaseIndex<kinds::BuiltinFunction>::from_u32(object.index())];
        if (record.object_index != 0) {
            return ordinary_own(heap, record.object_index, key);
        }
        // Without a backing object "length" and "name" live in the record.
        if (key == length_key) {
            return found(PropertyDescriptor::data(Value::integer(record.length), false, false, true));
        }
        if (key == name_key) {
            Value name = record.name.is_empty() ? Value::empty_string() : record.name;
            return found(PropertyDescriptor::data(name, false, false, true));
        }
        return {};
    }
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction: {
        if (uint32_t backing = backing_object_of(heap, object); backing != 0) {
            return ordinary_own(heap, backing, key);
        }
        if (key == length_key) {
            return found(
                PropertyDescriptor::data(Value::integer(fixed_function_length(heap, object)), false, false, true));
        }
        if (key == name_key) {
            return found(PropertyDescriptor::data(Value::empty_string(), false, false, true));
        }
        return {};
    }
    case ValueTag::PrimitiveObject: {
        auto const& record = heap.primitive_objects[PrimitiveObjectIndex::from_u32(object.index())];
        uint32_t backing = record.backing_object;
        if (record.value.is_string()) {
            if (auto descriptor = string_get_own_property(heap, record.value, key)) {
                return found(*descriptor);
            }
        }
        return backing != 0 ? ordinary_own(heap, backing, key) : OwnLookup {};
    }
    case ValueTag::Error: {
        auto const& record = heap.errors[ErrorIndex::from_u32(object.index())];
        if (record.backing_object != 0) {
            return ordinary_own(heap, record.backing_object, key);
        }
        if (key == message_key && !record.message.is_empty()) {
            return found(PropertyDescriptor::data(record.message, true, false, true));
        }
        if (key == cause_key && !record.cause.is_empty()) {
            return found(PropertyDescriptor::data(record.cause, true, false, true));
        }
        return {};
    }
    OZMIN_BACKING_ONLY_KINDS : {
        // No own properties but those of the backing object.
        uint32_t backing = backing_object_of(heap, object);
        return backing != 0 ? ordinary_own(heap, backing, key) : OwnLookup {};
    }
    case ValueTag::RegExp: {
        // "lastIndex" lives in the record while it fits there, before the backing object.
        auto const& record = heap.regexps[BaseIndex<kinds::RegExp>::from_u32(object.index())];
        uint32_t backing = record.object_index;
        if (key == last_index_key(heap) && record.last_index != UINT32_MAX) {
            return found(PropertyDescriptor::data(Value::integer(record.last_index), true, false, false));
        }
        return backing != 0 ? ordinary_own(heap, backing, key) : OwnLookup {};
    }
    case ValueTag::Array:
        return array_own_property(heap, object.index(), key);
    case ValueTag::Proxy:
        return { OwnLookup::Code::Proxy, {} };
    default:
        if (is_typed_array_tag(object.kind())) {
            return typed_array_own_property(heap, object, key);
        }
        kind_not_built();
    }
}

namespace {

OwnLookup own_property(Agent& agent, Object object, PropertyKey key) { return object.try_get_own_property(agent, key); }

ProtoIntrinsics error_prototype_kind(ExceptionType kind)
{
    switch (kind) {
    case ExceptionType::Error:
        return ProtoIntrinsics::Error;
    case ExceptionType::AggregateError:
        return ProtoIntrinsics::AggregateError;
    case ExceptionType::EvalError:
        return ProtoIntrinsics::EvalError;
    case ExceptionType::RangeError:
        return ProtoIntrinsics::RangeError;
    case ExceptionType::ReferenceError:
        return ProtoIntrinsics::ReferenceError;
    case ExceptionType::SyntaxError:
        return ProtoIntrinsics::SyntaxError;
    case ExceptionType::TypeError:
        return ProtoIntrinsics::TypeError;
    case ExceptionType::URIError:
        return ProtoIntrinsics::URIError;
    }
    engine_stop(texts::unreachable);
}

Value ordinary_prototype(Heap& heap, uint32_t object)
{
    return heap.shapes.shape(heap.objects[OrdinaryObjectIndex::from_u32(object)].shape_word & ~shape_word_flag)
        .prototype;
}

// OrdinaryOwnPropertyKeys of a stored object: array-index keys ascending, then the other
// string keys, then symbols, each in insertion order; private names are never listed.
// DEVIATION: integer keys outside the array-index range (negative, or 2^32 - 1 and above)
// are string keys to ECMA-262, so they keep their insertion place among the strings
// instead of being sorted with the indexes.
void ordinary_collect_keys(Heap& heap, uint32_t object, std::vector<PropertyKey>& keys)
{
    auto index = OrdinaryObjectIndex::from_u32(object);
    ElementsVector values = ordinary_object_values(heap, index);
    auto const& shape = heap.shapes.shape(heap.objects[index].shape_word);
    auto stored = heap.element_arrays.property_key_vector_get(shape.keys, values.len);
    size_t first = keys.size();
    for (PropertyKey key : stored) {
        if (is_array_index_key(key)) {
            keys.push_back(key);
        }
    }
    std::sort(keys.begin() + std::ptrdiff_t(first), keys.end(),
        [](PropertyKey a, PropertyKey b) { return a.integer_value() < b.integer_value(); });
    for (PropertyKey key : stored) {
        bool is_string = key.tag() == uint8_t(ValueTag::String) || key.tag() == uint8_t(ValueTag::SmallString);
        if (is_string || (key.is_integer() && !is_array_index_key(key))) {
            keys.push_back(key);
        }
    }
    for (PropertyKey key : stored) {
        if (key.tag() == uint8_t(ValueTag::Symbol)) {
            keys.push_back(key);
        }
    }
}

// String wrappers and typed arrays with more indexes than this list their keys only after a
// heap-limit check.
constexpr uint64_t max_unchecked_string_keys = 4096;

uint64_t saturating_multiply_keys(uint64_t count)
{
    return count > UINT64_MAX / sizeof(PropertyKey) ? UINT64_MAX : count * sizeof(PropertyKey);
}

// The keys of a primitive wrapper: for a String, its `length` indexes, the backing object's
// array-index keys, "length", then the backing object's other keys.
std::vector<PropertyKey> string_wrapper_keys(Agent& agent, Object wrapper, uint64_t length)
{
    Heap& heap = agent.heap;
    auto const& record = heap.primitive_objects[PrimitiveObjectIndex::from_u32(wrapper.index())];
    std::vector<PropertyKey> stored;
    if (record.backing_object != 0) {
        ordinary_collect_keys(heap, record.backing_object, stored);
    }
    if (!record.value.is_string()) {
        return stored;
    }
    std::vector<PropertyKey> keys;
    keys.reserve(length + 1 + stored.size());
    for (uint64_t i = 0; i < length; ++i) {
        keys.push_back(PropertyKey::integer(int64_t(i)));
    }
    size_t at = 0;
    while (at < stored.size() && is_array_index_key(stored[at])) {
        keys.push_back(stored[at++]);
    }
    keys.push_back(length_key);
    keys.insert(keys.end(), stored.begin() + std::ptrdiff_t(at), stored.end());
    return keys;
}

// The index count a typed array lists now: its current length, 0 when out of bounds or
// detached.
uint64_t typed_array_key_count(Agent& agent, Object typed_array)
{
    return uint64_t(typed_array_length(agent, typed_array.kind(), typed_array.index()).inline_integer());
}

// The keys of a typed array (one collector serves every element size, which only the length
// depends on): the indexes 0 to length - 1, then the backing object's keys.
std::vector<PropertyKey> typed_array_own_property_keys(Agent& agent, Object typed_array, uint64_t length)
{
    Heap& heap = agent.heap;
    std::vector<PropertyKey> keys;
    keys.reserve(length);
    for (uint64_t i = 0; i < length; ++i) {
        keys.push_back(PropertyKey::integer(int64_t(i)));
    }
    uint32_t backing = heap.typed_arrays[BaseIndex<kinds::VoidArray>::from_u32(typed_array.index())].backing_object;
    if (backing != 0) {
        ordinary_collect_keys(heap, backing, keys);
    }
    return keys;
}

}

std::optional<std::vector<PropertyKey>> Object::try_own_property_keys(Agent& agent) const
{
    Heap& heap = agent.heap;
    std::vector<PropertyKey> keys;
    switch (kind()) {
    case ValueTag::Object:
        ordinary_collect_keys(heap, index(), keys);
        break;
    case ValueTag::BuiltinFunction: {
        uint32_t backing = heap.builtin_functions[BaseIndex<kinds::BuiltinFunction>::from_u32(index())].object_index;
        if (backing != 0) {
            ordinary_collect_keys(heap, backing, keys);
        } else {
            keys = { length_key, name_key };
        }
        break;
    }
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction: {
        if (uint32_t backing = backing_object_of(heap, *this); backing != 0) {
            ordinary_collect_keys(heap, backing, keys);
        } else {
            keys = { length_key, name_key };
        }
        break;
    }
    case ValueTag::PrimitiveObject: {
        Value wrapped = heap.primitive_objects[PrimitiveObjectIndex::from_u32(index())].value;
        uint64_t length = wrapped.is_string() ? string_utf16_length(heap, wrapped) : 0;
        // A long string's key list is a script-sized allocation: the collection-capable form
        // checks it against the heap limit first.
        if (length > max_unchecked_string_keys) {
            return std::nullopt;
        }
        keys = string_wrapper_keys(agent, *this, length);
        break;
    }
    case ValueTag::Error: {
        auto const& record = heap.errors[ErrorIndex::from_u32(index())];
        if (record.backing_object != 0) {
            ordinary_collect_keys(heap, record.backing_object, keys);
            break;
        }
        if (!record.message.is_empty()) {
            keys.push_back(message_key);
        }
        if (!record.cause.is_empty()) {
            keys.push_back(cause_key);
        }
        break;
    }
    OZMIN_BACKING_ONLY_KINDS : {
        uint32_t backing = backing_object_of(heap, *this);
        if (backing != 0) {
            ordinary_collect_keys(heap, backing, keys);
        }
        break;
    }
    case ValueTag::RegExp: {
        uint32_t backing = backing_object_of(heap, *this);
        if (backing != 0) {
            ordinary_collect_keys(heap, backing, keys);
        } else {
            keys.push_back(last_index_key(heap));
        }
        break;
    }
    case ValueTag::Array: {
        // The indexes that hold a value or a descriptor, "length", then the backing keys.
        ElementsVector elements = heap.arrays.elements(index());
        auto read = heap.element_arrays.elements_vector_get_with_descriptors(elements);
        for (uint32_t i = 0; i < read.entries.size(); ++i) {
            if (!read.entries[i].is_empty() || (read.descriptors != nullptr && read.descriptors->find(i) != nullptr)) {
                keys.push_back(PropertyKey::integer(i));
            }
        }
        keys.push_back(length_key);
        if (uint32_t backing = heap.arrays.object_index(index()); backing != 0) {
            ordinary_collect_keys(heap, backing, keys);
        }
        break;
    }
    case ValueTag::Proxy:
        return std::nullopt;
    default: {
        if (!is_typed_array_tag(kind())) {
            kind_not_built();
        }
        // A long typed array's key list is a script-sized allocation: checked first, as for
        // long String wrappers.
        uint64_t length = typed_array_key_count(agent, *this);
        if (length > max_unchecked_string_keys) {
            return std::nullopt;
        }
        keys = typed_array_own_property_keys(agent, *this, length);
        break;
    }
    }
    return keys;
}

JsResult<std::vector<PropertyKey>> Object::internal_own_property_keys(Agent& agent) const
{
    if (auto keys = try_own_property_keys(agent)) {
        return std::move(*keys);
    }
    if (kind() == ValueTag::PrimitiveObject) {
        // A long String wrapper: the list is charged to the heap limit before it is made.
        Value string = agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(index())].value;
        uint64_t length = string_utf16_length(agent.heap, string);
        OZMIN_TRY_VOID(agent.check_heap_allocation(saturating_multiply_keys(length + 1)));
        return string_wrapper_keys(agent, *this, length);
    }
    if (kind() == ValueTag::Proxy) {
        return Proxy::internal_own_property_keys(agent, index());
    }
    if (is_typed_array_tag(kind())) {
        uint64_t length = typed_array_key_count(agent, *this);
        OZMIN_TRY_VOID(agent.check_heap_allocation(saturating_multiply_keys(length)));
        return typed_array_own_property_keys(agent, *this, length);
    }
    engine_stop(texts::unreachable);
}

std::optional<Value> Object::try_get_prototype_of(Agent& agent) const
{
    Heap& heap = agent.heap;
    switch (kind()) {
    case ValueTag::Object:
        return ordinary_prototype(heap, index());
    case ValueTag::BuiltinFunction: {
        auto const& record = heap.builtin_functions[BaseIndex<kinds::BuiltinFunction>::from_u32(index())];
        if (record.object_index != 0) {
            return ordinary_prototype(heap, record.object_index);
        }
        return intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Function);
    }
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction: {
        if (uint32_t backing = backing_object_of(heap, *this); backing != 0) {
            return ordinary_prototype(heap, backing);
        }
        return intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Function);
    }
    case ValueTag::PrimitiveObject: {
        auto const& record = heap.primitive_objects[PrimitiveObjectIndex::from_u32(index())];
        if (record.backing_object != 0) {
            return ordinary_prototype(heap, record.backing_object);
        }
        return primitive_prototype(agent, record.value);
    }
    case ValueTag::Error: {
        auto const& record = heap.errors[ErrorIndex::from_u32(index())];
        if (record.backing_object != 0) {
            return ordinary_prototype(heap, record.backing_object);
        }
        return intrinsic_prototype_for(agent.running_realm_intrinsics(), error_prototype_kind(record.kind));
    }
    case ValueTag::Array:
        return array_intrinsic_prototype_default(agent, index());
    case ValueTag::Proxy:
        return std::nullopt;
    default:
        if (auto kind = default_prototype_kind(this->kind())) {
            uint32_t backing = backing_object_of(heap, *this);
            if (backing != 0) {
                return ordinary_prototype(heap, backing);
            }
            return intrinsic_prototype_for(agent.running_realm_intrinsics(), *kind);
        }
        kind_not_built();
    }
}

namespace {

// The ordinary record that holds `object`'s stored properties in a form the lookup caches
// can name: the object itself, or the backing object of a kind whose every own property
// lives there once it exists. String wrappers answer their indexes before the backing
// object, and kinds without a backing object answer from their records: none for those.
std::optional<OrdinaryObjectIndex> cacheable_record(Heap& heap, Object object)
{
    switch (object.kind()) {
    case ValueTag::Object:
        return OrdinaryObjectIndex::from_u32(object.index());
    case ValueTag::BuiltinFunction:
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction:
    case ValueTag::Error:
    OZMIN_BACKING_ONLY_KINDS:
        if (uint32_t backing = backing_object_of(heap, object); backing != 0) {
            return OrdinaryObjectIndex::from_u32(backing);
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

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
        if (!record) {
            return;
        }
        m_record = *record;
        uint32_t shape = m_heap.objects[*record].shape_word;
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
            return m_record;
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
        if (!record || (!own && !m_sound)) {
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
};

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

}

TryGetResult Object::try_get(Agent& agent, PropertyKey key, uint32_t lookup_cache) const
{
    // ordinary_get_cached: the cache first; on a miss the walk below fills it.
    CachedLookup cached(agent, *this, key, lookup_cache);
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
    Object current = *this;
    for (;;) {
        OwnLookup own = own_property(agent, current, key);
        if (own.code == OwnLookup::Code::Proxy) {
            return { TryGetResult::Code::Proxy, current.value() };
        }
        if (own.code == OwnLookup::Code::Found) {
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

JsResult<Value> Object::internal_get(Agent& agent, PropertyKey key, Value receiver) const
{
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
        return Proxy::internal_get(agent, attempt.payload.index(), key, receiver);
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
        OwnLookup own = own_property(agent, current, key);
        if (own.code == OwnLookup::Code::Proxy) {
            return std::optional<bool>();
        }
        if (own.code == OwnLookup::Code::Found) {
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
        OwnLookup own = own_property(agent, current, key);
        if (own.code == OwnLookup::Code::Proxy) {
            RootScope scope(agent.scoped_roots);
            return Proxy::internal_has_property(agent, current.index(), key);
        }
        if (own.code == OwnLookup::Code::Found) {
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
    case ValueTag::BuiltinFunction:
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction:
    case ValueTag::PrimitiveObject:
    case ValueTag::Error:
    OZMIN_BACKING_ONLY_KINDS:
        return true;
    default:
        return is_typed_array_tag(kind);
    }
}

// What the own-property walk of [[Set]] found: the own descriptor of the first object of
// the chain that has the key (`holder`), the default descriptor at the chain's end (no
// holder), or a proxy whose trap must run.
struct SetWalk {
    enum class Code : uint8_t { Found, End, Proxy };
    Code code;
    Object holder;
    PropertyDescriptor descriptor;
};

SetWalk set_walk(Agent& agent, Object start, PropertyKey key)
{
    // ECMA-262 OrdinarySetWithOwnDescriptor steps 1 and 2, with the prototype walk as a
    // loop: a chain is acyclic but not otherwise bounded.
    Object current = start;
    for (;;) {
        if (ends_at_typed_array(agent.heap, current, key)) {
            kind_not_built(); // Typed-array element writes arrive with the typed-array built-ins.
        }
        OwnLookup own = own_property(agent, current, key);
        if (own.code == OwnLookup::Code::Proxy) {
            return { SetWalk::Code::Proxy, current, {} };
        }
        if (own.code == OwnLookup::Code::Found) {
            return { SetWalk::Code::Found, current, own.descriptor };
        }
        auto prototype = current.try_get_prototype_of(agent);
        if (!prototype) {
            return { SetWalk::Code::Proxy, current, {} };
        }
        if (prototype->is_empty()) {
            // 1.c.ii. No property anywhere: a new writable, enumerable, configurable data property.
            return { SetWalk::Code::End, current, PropertyDescriptor::data(Value::undefined(), true, true, true) };
        }
        current = *Object::try_from(*prototype);
    }
}

// The receiver's part of a data-property [[Set]] on a receiver that is not a proxy, without
// running script: CreateDataProperty when it has no such own property, else the
// {[[Value]]: V} redefinition. Done, Refused, or Break with an allocation error.
TrySetResult write_receiver(
    Agent& agent, Object receiver, PropertyKey key, Value value, std::optional<PropertyDescriptor> const& existing)
{
    Heap& heap = agent.heap;
    if (!has_backing_storage(receiver.kind()) || ends_at_typed_array(heap, receiver, key)) {
        kind_not_built(); // Typed-array element writes arrive with the typed-array built-ins.
    }
    uint32_t backing = receiver.kind() == ValueTag::Object ? receiver.index() : backing_object_of(heap, receiver);
    if (!existing) {
        // CreateDataProperty: refused by a non-extensible record.
        if (backing != 0 && !ordinary_is_extensible(heap, OrdinaryObjectIndex::from_u32(backing))) {
            return { TrySetResult::Code::Refused, Value() };
        }
        auto record = get_or_create_backing_object(agent, receiver);
        auto added = ordinary_object_append_property(heap, record, key, value, std::nullopt);
        if (!added.has_value()) {
            return { TrySetResult::Code::Break, alloc_error_message(agent, added.failure()) };
        }
        return { TrySetResult::Code::Done, Value() };
    }
    if (existing->is_accessor_descriptor() || existing->writable != 1) {
        return { TrySetResult::Code::Refused, Value() };
    }
    // OPTIMIZATION: an error keeps a new String message and any cause in its record as long
    // as it has no backing object.
    if (receiver.kind() == ValueTag::Error && backing == 0) {
        auto& record = heap.errors[ErrorIndex::from_u32(receiver.index())];
        if (key == message_key && value.is_string()) {
            record.message = value;
            return { TrySetResult::Code::Done, Value() };
        }
        if (key == cause_key) {
            record.cause = value;
            return { TrySetResult::Code::Done, Value() };
        }
    }
    auto record = get_or_create_backing_object(agent, receiver);
    ElementsVector values = ordinary_object_values(heap, record);
    auto const& shape = heap.shapes.shape(heap.objects[record].shape_word & ~shape_word_flag);
    auto position = property_key_vector_find(heap, shape.keys, values.len, key);
    if (!position || !heap.element_arrays.elements_vector_try_write_in_place(values, *position, value)) {
        engine_stop(texts::unreachable); // The property was just found as a writable data property.
    }
    return { TrySetResult::Code::Done, Value() };
}

}

TrySetResult Object::try_set(
    Agent& agent, PropertyKey key, Value value, Value receiver, [[maybe_unused]] uint32_t lookup_cache) const
{
    SetWalk walk = set_walk(agent, *this, key);
    if (walk.code == SetWalk::Code::Proxy) {
        return { TrySetResult::Code::Proxy, walk.holder.value() };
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
        OwnLookup own = own_property(agent, target, key);
        if (own.code == OwnLookup::Code::Proxy) {
            return { TrySetResult::Code::Break, Value() }; // The receiver's traps must run.
        }
        if (own.code == OwnLookup::Code::Found) {
            existing = own.descriptor;
        }
    }
    // 2.d. and 2.e.
    return write_receiver(agent, target, key, value, existing);
}

JsResult<std::optional<PropertyDescriptor>> Object::internal_get_own_property(Agent& agent, PropertyKey key) const
{
    OwnLookup own = own_property(agent, *this, key);
    switch (own.code) {
    case OwnLookup::Code::Found:
        return std::optional<PropertyDescriptor>(own.descriptor);
    case OwnLookup::Code::Absent:
        return std::optional<PropertyDescriptor>();
    case OwnLookup::Code::Proxy:
        break;
    }
    RootScope scope(agent.scoped_roots);
    return Proxy::internal_get_own_property(agent, index(), key);
}

// ECMA-262 OrdinarySet ( O, P, V, Receiver ) and the [[Set]] of the kinds built on it, with
// the prototype walk as a loop.
JsResult<bool> Object::internal_set(Agent& agent, PropertyKey key, Value value, Value receiver) const
{
    RootScope scope(agent.scoped_roots);
    // 1. and 2. The first own property along the chain; a proxy on the way runs its trap.
    SetWalk walk = set_walk(agent, *this, key);
    if (walk.code == SetWalk::Code::Proxy) {
        return Proxy::internal_set(agent, walk.holder.index(), key, value, receiver);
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
        RootedValue rooted_value = agent.scoped_roots.push_value(value);
        RootedValue rooted_key = agent.scoped_roots.push_property_key(key);
        existing = OZMIN_TRY(target.internal_get_own_property(agent, key));
        value = agent.scoped_roots.get_value(rooted_value);
        key = agent.scoped_roots.get_property_key(rooted_key);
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
    TrySetResult written = write_receiver(agent, target, key, value, existing);
    if (written.code == TrySetResult::Code::Break) {
        return Thrown { written.payload };
    }
    return written.code == TrySetResult::Code::Done;
}

JsResult<bool> Object::internal_define_own_property(
    Agent& agent, PropertyKey key, PropertyDescriptor const& descriptor) const
{
    Heap& heap = agent.heap;
    switch (kind()) {
    case ValueTag::Object:
        return ordinary_define_own_property(agent, OrdinaryObjectIndex::from_u32(index()), key, descriptor);
    case ValueTag::Proxy: {
        RootScope scope(agent.scoped_roots);
        return Proxy::internal_define_own_property(agent, index(), key, descriptor);
    }
    case ValueTag::PrimitiveObject: {
        // A String wrapper's index and "length" properties are checked, never written.
        auto const& record = heap.primitive_objects[PrimitiveObjectIndex::from_u32(index())];
        if (record.value.is_string()) {
            if (auto string_descriptor = string_get_own_property(heap, record.value, key)) {
                bool extensible = record.backing_object == 0
                    || ordinary_is_extensible(heap, OrdinaryObjectIndex::from_u32(record.backing_object));
                return is_compatible_property_descriptor(agent, extensible, descriptor, string_descriptor);
            }
        }
        return ordinary_define_own_property(agent, get_or_create_backing_object(agent, *this), key, descriptor);
    }
    case ValueTag::BuiltinFunction:
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction:
    case ValueTag::Error:
    OZMIN_BACKING_ONLY_KINDS:
        return ordinary_define_own_property(agent, get_or_create_backing_object(agent, *this), key, descriptor);
    default:
        // A typed array keeps its other keys in its backing object; element definitions
        // arrive with the typed-array built-ins.
        if (is_typed_array_tag(kind()) && !ends_at_typed_array(heap, *this, key)) {
            return ordinary_define_own_property(agent, get_or_create_backing_object(agent, *this), key, descriptor);
        }
        kind_not_built();
    }
}

JsResult<bool> Object::is_extensible(Agent& agent) const
{
    Heap& heap = agent.heap;
    switch (kind()) {
    case ValueTag::Object:
        return ordinary_is_extensible(heap, OrdinaryObjectIndex::from_u32(index()));
    case ValueTag::Proxy: {
        RootScope scope(agent.scoped_roots);
        return Proxy::internal_is_extensible(agent, index());
    }
    case ValueTag::BuiltinFunction:
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction:
    case ValueTag::PrimitiveObject:
    case ValueTag::Error:
    case ValueTag::ArrayBuffer:
    case ValueTag::Array:
    case ValueTag::Date:
    case ValueTag::Map:
    case ValueTag::Promise:
    case ValueTag::RegExp:
    case ValueTag::Generator:
    case ValueTag::FinalizationRegistry:
    case ValueTag::Set:
    case ValueTag::WeakMap:
    case ValueTag::WeakRef:
    case ValueTag::WeakSet:
    case ValueTag::DataView:
    case ValueTag::AsyncGenerator:
    case ValueTag::ArrayIterator:
    case ValueTag::SetIterator:
    case ValueTag::MapIterator:
    case ValueTag::StringIterator:
    case ValueTag::RegExpStringIterator: {
        // An exotic object without backing object is extensible.
        uint32_t backing = backing_object_of(heap, *this);
        return backing == 0 || ordinary_is_extensible(heap, OrdinaryObjectIndex::from_u32(backing));
    }
    default:
        if (is_typed_array_tag(kind())) {
            uint32_t backing = backing_object_of(heap, *this);
            return backing == 0 || ordinary_is_extensible(heap, OrdinaryObjectIndex::from_u32(backing));
        }
        kind_not_built();
    }
}

namespace {

// A cached result read on its holder: only a plain data value answers.
std::optional<Value> read_cached_plain(Heap& heap, PropertyLookupCache::Hit const& hit)
{
    auto holder = Object::try_from(hit.holder);
    auto record = holder ? cacheable_record(heap, *holder) : std::nullopt;
    if (!record) {
        return std::nullopt;
    }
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
    OZMIN_BACKING_ONLY_KINDS:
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
    return cache.filled && cache.collection_count == heap.collection_count
        && cache.key_epoch == heap.lookup_cache_keys.key_epoch && cache.descriptor_epoch == heap.binding_cache_epoch
        && cache.realm == agent.running_realm_index() && cache.kind == uint8_t(kind);
}

}

std::optional<Value> Object::get_cached(Agent& agent, PropertyKey key, uint32_t cache) const
{
    Heap& heap = agent.heap;
    if (cache == 0 || cache > heap.lookup_cache_keys.records.size()) {
        return std::nullopt;
    }
    using Code = PropertyLookupCache::Hit::Code;
    // An object whose every own property is stored: the cache names it by its shape.
    if (auto record = cacheable_record(heap, *this)) {
        if (kind() == ValueTag::Object) {
            return PropertyLookupCache::find(heap, index(), cache);
        }
        return PropertyLookupCache::find(heap, record->value(), cache);
    }
    // 2. "length" of a typed array without backing object: computed directly once the cache
    //    has seen that it leads to the %TypedArray%.prototype.length getter.
    bool is_typed_array = is_typed_array_tag(kind());
    if (is_typed_array && key == well_known_keys::length
        && heap.typed_arrays[BaseIndex<kinds::VoidArray>::from_u32(index())].backing_object == 0) {
        if (typed_array_length_cache_matches(agent, kind())) {
            return typed_array_length(agent, kind(), index());
        }
        uint32_t shape = default_shape_word(agent, *this);
        auto hit = PropertyLookupCache::lookup(heap, cache, shape);
        if (shape == 0 || hit.code != Code::OnHolder || hit.holder.tag() != ValueTag::Object) {
            return std::nullopt;
        }
        auto read = ordinary_read_slot(heap, OrdinaryObjectIndex::from_u32(hit.holder.index()), hit.offset);
        if (!read || !read->is_getter || read->value.tag() != ValueTag::BuiltinFunction
            || heap.builtin_functions[BaseIndex<kinds::BuiltinFunction>::from_u32(read->value.index())].behaviour
                != &typed_array_prototype_length) {
            return std::nullopt;
        }
        heap.lookup_cache_keys.typed_array_length = { true, heap.collection_count, heap.lookup_cache_keys.key_epoch,
            heap.binding_cache_epoch, agent.running_realm_index(), uint8_t(kind()) };
        return typed_array_length(agent, kind(), index());
    }
    // 1. and 3. Without a backing object the kind's shape is the root shape of its default
    //    prototype; keys the record answers itself are never read from the cache.
    bool is_function_kind = kind() == ValueTag::BuiltinFunction || kind() == ValueTag::BuiltinPromiseResolvingFunction
        || kind() == ValueTag::BuiltinPromiseFinallyFunction;
    bool own_keys_answered = is_function_kind ? (key == well_known_keys::length || key == well_known_keys::name)
                                              : !answers_no_own_keys(kind());
    if (is_typed_array) {
        PropertyKey numeric = key;
        canonical_numeric_index_string(heap, numeric);
        own_keys_answered = numeric.is_integer();
    }
    if (own_keys_answered) {
        return std::nullopt;
    }
    uint32_t shape = default_shape_word(agent, *this);
    if (shape == 0) {
        return std::nullopt;
    }
    auto hit = PropertyLookupCache::lookup(heap, cache, shape);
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

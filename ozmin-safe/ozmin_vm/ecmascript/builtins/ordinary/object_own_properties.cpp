// The object internal methods that read a record's own properties, keys, prototype and
// extensibility, dispatched over the object kind tag. A kind without records stops the
// engine.

#include <algorithm>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/module_namespace.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object_dispatch.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_elements.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

namespace ozmin::vm {

// Ends the engine with the text shared by the methods below for a tag that has no records. Callers
// that return a value have no return after this call, so it must not come back.
void kind_never_made() { engine_stop(texts::kind_never_made); }

namespace {

// Compile-time keys, so comparing with them or listing them needs no heap, unlike
// `last_index_key`.
constexpr PropertyKey length_key = well_known_keys::length;
constexpr PropertyKey name_key = well_known_keys::name;
constexpr PropertyKey message_key = well_known_keys::message;
constexpr PropertyKey cause_key = well_known_keys::cause;

using OwnLookup = TryOwnProperty;

// Wraps a descriptor as a definite answer. A default-made `OwnLookup` is the opposite answer, an
// absent key.
OwnLookup found(PropertyDescriptor descriptor) { return { OwnLookup::Code::Found, descriptor }; }

// The common last step of the lookups below: once an exotic object has a backing object, the
// search ends in this stored ordinary object, and no descriptor there means the key is absent.
OwnLookup ordinary_own(Heap& heap, OrdinaryObjectIndex object, PropertyKey key)
{
    if (auto descriptor = ordinary_get_own_property(heap, object, key)) {
        return found(*descriptor);
    }
    return {};
}

// Built from its text at each call, which is why it takes the heap.
PropertyKey last_index_key(Heap& heap) { return property_key_from_str(heap, "lastIndex"); }

// Whether an integer key is an ECMA-262 array index (0 to 2^32 - 2).
bool is_array_index_key(PropertyKey key)
{
    // 4294967294 passes, while 4294967295, the largest array length, and -1 do not. The
    // `is_integer` test has to come first, since only an integer key has an integer value to read.
    return key.is_integer() && key.integer_value() >= 0 && key.integer_value() <= 4294967294;
}

// An Array's own property: "length", its elements (a hole without descriptor has none; the
// backing object is never asked for an index), then the backing object.
OwnLookup array_own_property(Heap& heap, ArrayIndex array, PropertyKey key)
{
    ElementsVector elements = heap.arrays.elements(array);
    // Answered from the elements header alone. "length" is neither enumerable nor configurable;
    // only its writable attribute varies.
    if (key == well_known_keys::length) {
        return found(PropertyDescriptor::data(Value::integer(elements.len), elements.len_writable, false, false));
    }
    // An integer key that is no array index, such as -1, skips this block and is looked up in the
    // backing object like a name.
    if (is_array_index_key(key)) {
        uint64_t index = uint64_t(key.integer_value());
        // An index at or past the length is absent whatever the storage holds: with a length of 3,
        // key 3 ends here.
        if (index >= elements.len) {
            return {};
        }
        auto read = heap.element_arrays.elements_vector_get_with_descriptors(elements);
        // There may be fewer stored entries than the length says, so the read is limited by their
        // own count and a missing entry is treated as empty.
        Value value = index < read.entries.size() ? read.entries[index] : Value();
        // Narrowing to 32 bits loses nothing, as the index is at most 4294967294. Having no
        // descriptor table gives the same null as a table without this index.
        ElementDescriptor const* descriptor
            = read.descriptors != nullptr ? read.descriptors->find(uint32_t(index)) : nullptr;
        // Both must be missing for a hole: an index with an empty value but a descriptor is still
        // an own property.
        if (value.is_empty() && descriptor == nullptr) {
            return {};
        }
        return found(element_descriptor_to_property(value, descriptor));
    }
    OrdinaryObjectIndex backing = heap.arrays.backing_object(array);
    return !backing.is_none() ? ordinary_own(heap, backing, key) : OwnLookup {};
}

// A typed array's own property: its elements answer every canonical numeric key (never the
// backing object), the backing object every other key.
OwnLookup typed_array_own_property(Heap& heap, Object object, PropertyKey key)
{
    // The conversion works on a copy because it may rewrite the key as an integer, while the
    // backing object must be searched with the key as given.
    PropertyKey numeric = key;
    canonical_numeric_index_string(heap, numeric);
    if (numeric.is_integer()) {
        auto element = typed_array_read_element(
            heap, object.kind(), TypedArrayIndex::from_u32(object.index()), numeric.integer_value());
        // A numeric key without an element is absent at once; going on would let the backing
        // object answer for it.
        if (!element) {
            return {};
        }
        // Elements are writable, enumerable and configurable throughout, so there is no descriptor
        // table to consult as there is for an Array.
        return found(PropertyDescriptor::data(*element, true, true, true));
    }
    OrdinaryObjectIndex backing = heap.typed_arrays[TypedArrayIndex::from_u32(object.index())].backing_object;
    return !backing.is_none() ? ordinary_own(heap, backing, key) : OwnLookup {};
}

}

// The own property of `object` named `key`, read from its record and its backing object.
TryOwnProperty Object::try_get_own_property(Agent& agent, PropertyKey key) const
{
    Object object = *this;
    Heap& heap = agent.heap;
    // Each case gives one of three answers: found, absent, or the Proxy code, with which a Proxy
    // and a module export pass the question on to the full [[GetOwnProperty]].
    switch (object.kind()) {
    case ValueTag::Object:
    case ValueTag::Arguments:
        return ordinary_own(heap, OrdinaryObjectIndex::from_u32(object.index()), key);
    case ValueTag::BuiltinFunction: {
        auto const& record = heap.builtin_functions[BaseIndex<kinds::BuiltinFunction>::from_u32(object.index())];
        // Once a backing object exists it alone answers: "length" and "name" are configurable and
        // may have been deleted there, so falling back to the record would bring them back.
        if (!record.backing_object.is_none()) {
            return ordinary_own(heap, record.backing_object, key);
        }
        // Without a backing object "length" and "name" live in the record.
        if (key == length_key) {
            return found(PropertyDescriptor::data(Value::integer(record.length), false, false, true));
        }
        if (key == name_key) {
            // A function whose record has no name still owns the property, with the empty string
            // as its value.
            Value name = record.name.is_empty() ? Value::empty_string() : record.name;
            return found(PropertyDescriptor::data(name, false, false, true));
        }
        return {};
    }
    case ValueTag::BoundFunction:
    case ValueTag::ECMAScriptFunction:
    case ValueTag::BuiltinConstructorFunction:
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction: {
        // The same precedence as for BuiltinFunction; `backing_object_of` finds the backing object
        // for whichever of these kinds it is.
        if (OrdinaryObjectIndex backing = backing_object_of(heap, object); !backing.is_none()) {
            return ordinary_own(heap, backing, key);
        }
        if (key == length_key) {
            return found(
                PropertyDescriptor::data(Value::integer(fixed_function_length(heap, object)), false, false, true));
        }
        if (key == name_key) {
            return found(PropertyDescriptor::data(fixed_function_name(heap, object), false, false, true));
        }
        return {};
    }
    case ValueTag::PrimitiveObject: {
        auto const& record = heap.primitive_objects[PrimitiveObjectIndex::from_u32(object.index())];
        OrdinaryObjectIndex backing = record.backing_object;
        // A String's own characters and "length" are asked ahead of the backing object, which sees
        // only the keys they do not answer. A wrapper of another primitive goes straight to the
        // backing object.
        if (record.value.is_string()) {
            if (auto descriptor = string_get_own_property(heap, record.value, key)) {
                return found(*descriptor);
            }
        }
        return !backing.is_none() ? ordinary_own(heap, backing, key) : OwnLookup {};
    }
    case ValueTag::Error: {
        auto const& record = heap.errors[ErrorIndex::from_u32(object.index())];
        // From here on the record's message and cause are no longer consulted, so one that was
        // deleted stays deleted.
        if (!record.backing_object.is_none()) {
            return ordinary_own(heap, record.backing_object, key);
        }
        // An empty field marks an error made without a message or cause. The property is then
        // absent, which differs from being present with the value undefined.
        if (key == message_key && !record.message.is_empty()) {
            return found(PropertyDescriptor::data(record.message, true, false, true));
        }
        if (key == cause_key && !record.cause.is_empty()) {
            return found(PropertyDescriptor::data(record.cause, true, false, true));
        }
        return {};
    }
        // The macro supplies the case labels of the kinds that share the block below.
        OZMIN_BACKING_ONLY_KINDS
        {
            // No own properties but those of the backing object.
            OrdinaryObjectIndex backing = backing_object_of(heap, object);
            return !backing.is_none() ? ordinary_own(heap, backing, key) : OwnLookup {};
        }
    case ValueTag::RegExp: {
        // "lastIndex" lives in the record until the backing object exists.
        auto const& record = heap.regexps[BaseIndex<kinds::RegExp>::from_u32(object.index())];
        OrdinaryObjectIndex backing = record.backing_object;
        // With a backing object this branch is skipped, because "lastIndex" has moved there and is
        // found like any other key.
        if (key == last_index_key(heap) && backing.is_none()) {
            // The record's all-ones value stands for every value it cannot hold: undefined
            // while there is no backing object.
            Value value = record.last_index == UINT32_MAX ? Value::undefined() : Value::integer(record.last_index);
            // Writable but not configurable: the value can change, yet the property cannot be
            // deleted.
            return found(PropertyDescriptor::data(value, true, false, false));
        }
        return !backing.is_none() ? ordinary_own(heap, backing, key) : OwnLookup {};
    }
    case ValueTag::Array:
        return array_own_property(heap, ArrayIndex::from_u32(object.index()), key);
    case ValueTag::Proxy:
        // A trap may run script, which this method has no way to do; the descriptor is left blank
        // and means nothing.
        return { OwnLookup::Code::Proxy, {} };
    case ValueTag::Module: {
        // Symbol.toStringTag and absent keys answer without a binding read.
        auto module_namespace = ModuleIndex::from_u32(object.index());
        // Asked first, so that an absent key never reaches the last answer, which calls for a
        // binding read.
        if (!module_namespace_has_property(heap, module_namespace, key)) {
            return {};
        }
        // Exports are named by strings and Symbol.toStringTag is the one symbol a namespace owns,
        // so after the presence test the tag is enough to tell the key.
        if (key.tag() == uint8_t(ValueTag::Symbol)) {
            return found(PropertyDescriptor::data(Value::small_string("Module"), false, false, false));
        }
        // An export's binding read may throw (an uninitialized binding): the collecting
        // [[GetOwnProperty]] answers.
        return { OwnLookup::Code::Proxy, {} };
    }
    default:
        // Typed arrays have a tag for each element type, so they are recognised by this test and
        // not by labels.
        if (is_typed_array_tag(object.kind())) {
            return typed_array_own_property(heap, object, key);
        }
        kind_never_made();
    }
}

namespace {

// The intrinsic bases of `realm`, or of the running realm for none or a realm past the table.
RealmIntrinsicBases realm_intrinsics_or_running(Agent& agent, RealmIndex realm)
{
    if (realm.is_none() || realm.value() > agent.heap.realms.size()) {
        return agent.running_realm_intrinsics();
    }
    return intrinsic_bases_of(agent.heap.realms[realm]);
}

// Gives each native error its own prototype, so a RangeError record does not answer
// %Error.prototype%. A new exception kind needs a case here, or it runs into the stop after the
// switch.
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

Value ordinary_prototype(Heap& heap, OrdinaryObjectIndex object)
{
    // The flag that marks a non-extensible object shares the word with the shape, so it is masked
    // off and the rest names the shape.
    return heap.shapes.shape(heap.objects[object].shape_word & ~shape_word_flag).prototype;
}

// OrdinaryOwnPropertyKeys of a stored object: array-index keys ascending, then the other
// string keys, then symbols, each in insertion order; private names are never listed.
// DEVIATION: integer keys outside the array-index range (negative, or 2^32 - 1 and above)
// are string keys to ECMA-262, so they keep their insertion place among the strings
// instead of being sorted with the indexes.
void ordinary_collect_keys(Heap& heap, OrdinaryObjectIndex index, std::vector<PropertyKey>& keys)
{
    ElementsVector values = ordinary_object_values(heap, index);
    auto const& shape = heap.shapes.shape(heap.objects[index].shape_word);
    auto stored = heap.element_arrays.property_key_vector_get(shape.keys, values.len);
    // The list may already hold keys, such as a typed array's indexes. Only what is added from
    // this position on gets sorted.
    size_t first = keys.size();
    for (PropertyKey key : stored) {
        if (is_array_index_key(key)) {
            keys.push_back(key);
        }
    }
    // Keys are stored in insertion order: 10, b, 2 must list as 2, 10, b. Comparing integer values
    // is valid because nothing but array-index keys has been added since `first`.
    std::sort(keys.begin() + std::ptrdiff_t(first), keys.end(),
        [](PropertyKey a, PropertyKey b) { return a.integer_value() < b.integer_value(); });
    for (PropertyKey key : stored) {
        // Short and heap strings have different tags but list alike. The integer keys that the
        // first pass left out, such as -1, are picked up here, so none is lost or listed twice.
        bool is_string = key.tag() == uint8_t(ValueTag::String) || key.tag() == uint8_t(ValueTag::SmallString);
        if (is_string || (key.is_integer() && !is_array_index_key(key))) {
            keys.push_back(key);
        }
    }
    // A pass of its own keeps the symbols behind all strings. A key with any other tag matches
    // none of the three passes and stays unlisted.
    for (PropertyKey key : stored) {
        if (key.tag() == uint8_t(ValueTag::Symbol)) {
            keys.push_back(key);
        }
    }
}

// String wrappers and typed arrays with more indexes than this list their keys only after a
// heap-limit check.
constexpr uint64_t max_unchecked_string_keys = 4096;

// The byte size of a list of `count` keys. Testing by division before multiplying means an
// oversized count gives UINT64_MAX, not a small wrapped number that could pass the heap-limit
// check.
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
    // Collected into a list of their own, because "length" has to go between the array-index keys
    // and the rest.
    std::vector<PropertyKey> stored;
    if (!record.backing_object.is_none()) {
        ordinary_collect_keys(heap, record.backing_object, stored);
    }
    // A wrapper of any other primitive has only its backing object's keys; `length` plays no part.
    if (!record.value.is_string()) {
        return stored;
    }
    std::vector<PropertyKey> keys;
    keys.reserve(length + 1 + stored.size());
    for (uint64_t i = 0; i < length; ++i) {
        keys.push_back(PropertyKey::integer(int64_t(i)));
    }
    size_t at = 0;
    // The collector puts array-index keys first and ascending, so the loop can stop at the first
    // other key. For "ab" with stored keys 5 and x the result is 0, 1, 5, length, x.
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
    return uint64_t(
        typed_array_length(agent, typed_array.kind(), TypedArrayIndex::from_u32(typed_array.index())).inline_integer());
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
    OrdinaryObjectIndex backing = heap.typed_arrays[TypedArrayIndex::from_u32(typed_array.index())].backing_object;
    if (!backing.is_none()) {
        // Appends behind the indexes already listed; the collector leaves those where they are.
        ordinary_collect_keys(heap, backing, keys);
    }
    return keys;
}

}

// Lists the own keys without running a trap or checking the heap limit. A missing list means
// `internal_own_property_keys` has to do the work, while an empty list is a complete answer.
std::optional<std::vector<PropertyKey>> Object::try_own_property_keys(Agent& agent) const
{
    Heap& heap = agent.heap;
    std::vector<PropertyKey> keys;
    switch (kind()) {
    case ValueTag::Object:
    case ValueTag::Arguments:
        ordinary_collect_keys(heap, OrdinaryObjectIndex::from_u32(index()), keys);
        break;
    case ValueTag::BuiltinFunction: {
        OrdinaryObjectIndex backing
            = heap.builtin_functions[BaseIndex<kinds::BuiltinFunction>::from_u32(index())].backing_object;
        // The backing object holds "length" and "name" itself, so the fixed pair is used only
        // while there is none.
        if (!backing.is_none()) {
            ordinary_collect_keys(heap, backing, keys);
        } else {
            keys = { length_key, name_key };
        }
        break;
    }
    case ValueTag::BoundFunction:
    case ValueTag::ECMAScriptFunction:
    case ValueTag::BuiltinConstructorFunction:
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction: {
        if (OrdinaryObjectIndex backing = backing_object_of(heap, *this); !backing.is_none()) {
            ordinary_collect_keys(heap, backing, keys);
        } else {
            keys = { length_key, name_key };
        }
        break;
    }
    case ValueTag::PrimitiveObject: {
        Value wrapped = heap.primitive_objects[PrimitiveObjectIndex::from_u32(index())].value;
        // The count is in UTF-16 code units. Any other wrapped primitive counts as 0 and so stays
        // below the limit.
        uint64_t length = wrapped.is_string() ? string_utf16_length(heap, wrapped) : 0;
        // A long string's key list is a script-sized allocation: the collection-capable form
        // checks it against the heap limit first.
        if (length > max_unchecked_string_keys) {
            // A string of 4096 units is still listed here, one of 4097 is not.
            return std::nullopt;
        }
        keys = string_wrapper_keys(agent, *this, length);
        break;
    }
    case ValueTag::Error: {
        auto const& record = heap.errors[ErrorIndex::from_u32(index())];
        if (!record.backing_object.is_none()) {
            ordinary_collect_keys(heap, record.backing_object, keys);
            break;
        }
        // Message before cause, each only if the record has it, so the list agrees with what
        // `try_get_own_property` finds.
        if (!record.message.is_empty()) {
            keys.push_back(message_key);
        }
        if (!record.cause.is_empty()) {
            keys.push_back(cause_key);
        }
        break;
    }
        OZMIN_BACKING_ONLY_KINDS
        {
            OrdinaryObjectIndex backing = backing_object_of(heap, *this);
            if (!backing.is_none()) {
                ordinary_collect_keys(heap, backing, keys);
            }
            break;
        }
    case ValueTag::RegExp: {
        OrdinaryObjectIndex backing = backing_object_of(heap, *this);
        if (!backing.is_none()) {
            ordinary_collect_keys(heap, backing, keys);
        } else {
            // A RegExp owns "lastIndex" from the start, even before anything has been written to
            // it.
            keys.push_back(last_index_key(heap));
        }
        break;
    }
    case ValueTag::Array: {
        // The indexes that hold a value or a descriptor, "length", then the backing keys.
        ElementsVector elements = heap.arrays.elements(ArrayIndex::from_u32(index()));
        auto read = heap.element_arrays.elements_vector_get_with_descriptors(elements);
        // Walks the stored entries and not the whole length, so a long array with few stored
        // entries stays cheap. Counting upwards gives the ascending order.
        for (uint32_t i = 0; i < read.entries.size(); ++i) {
            // The same test for a hole as in `array_own_property`. The two must agree, or a listed
            // key would have no descriptor.
            if (!read.entries[i].is_empty() || (read.descriptors != nullptr && read.descriptors->find(i) != nullptr)) {
                keys.push_back(PropertyKey::integer(i));
            }
        }
        keys.push_back(length_key);
        if (OrdinaryObjectIndex backing = heap.arrays.backing_object(ArrayIndex::from_u32(index()));
            !backing.is_none()) {
            ordinary_collect_keys(heap, backing, keys);
        }
        break;
    }
    case ValueTag::Proxy:
        return std::nullopt;
    case ValueTag::Module:
        keys = module_namespace_own_property_keys(heap, ModuleIndex::from_u32(index()));
        break;
    default: {
        // Tested before the length is read, because reading it takes the index for one of a typed
        // array.
        if (!is_typed_array_tag(kind())) {
            kind_never_made();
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

// The complete form, which can fail: the heap limit may refuse a long list, and a Proxy may throw.
JsResult<std::vector<PropertyKey>> Object::internal_own_property_keys(Agent& agent) const
{
    // What comes back without a list is a long String wrapper, a Proxy or a long typed array, each
    // handled below.
    if (auto keys = try_own_property_keys(agent)) {
        return std::move(*keys);
    }
    if (kind() == ValueTag::PrimitiveObject) {
        // A long String wrapper: the list is charged to the heap limit before it is made.
        Value string = agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(index())].value;
        uint64_t length = string_utf16_length(agent.heap, string);
        // One key more than the string has code units, for "length". The check precedes the
        // reservation, so a refusal returns before the list exists.
        OZMIN_TRY_VOID(agent.check_heap_allocation(saturating_multiply_keys(length + 1)));
        return string_wrapper_keys(agent, *this, length);
    }
    if (kind() == ValueTag::Proxy) {
        return Proxy::internal_own_property_keys(agent, ProxyIndex::from_u32(index()));
    }
    if (is_typed_array_tag(kind())) {
        // Worked out again, since the try form hands back no length when it gives up.
        uint64_t length = typed_array_key_count(agent, *this);
        OZMIN_TRY_VOID(agent.check_heap_allocation(saturating_multiply_keys(length)));
        return typed_array_own_property_keys(agent, *this, length);
    }
    // The try form gives up on no other kind, so getting here means the two methods disagree.
    engine_stop(texts::unreachable);
}

// Gives no answer only for a Proxy. An object without a backing object takes a default prototype
// from a realm, so reading the prototype never has to create anything.
std::optional<Value> Object::try_get_prototype_of(Agent& agent) const
{
    Heap& heap = agent.heap;
    switch (kind()) {
    case ValueTag::Object:
    case ValueTag::Arguments:
        return ordinary_prototype(heap, OrdinaryObjectIndex::from_u32(index()));
    case ValueTag::BuiltinFunction: {
        auto const& record = heap.builtin_functions[BaseIndex<kinds::BuiltinFunction>::from_u32(index())];
        if (!record.backing_object.is_none()) {
            return ordinary_prototype(heap, record.backing_object);
        }
        // The Function.prototype of the function's own realm (the running one for a function
        // made without a realm).
        return intrinsic_prototype_for(realm_intrinsics_or_running(agent, record.realm), ProtoIntrinsics::Function);
    }
    case ValueTag::BoundFunction:
    case ValueTag::ECMAScriptFunction:
    case ValueTag::BuiltinConstructorFunction:
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction: {
        if (OrdinaryObjectIndex backing = backing_object_of(heap, *this); !backing.is_none()) {
            return ordinary_prototype(heap, backing);
        }
        // The running realm decides for these kinds, unlike BuiltinFunction, whose record names a
        // realm.
        return intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Function);
    }
    case ValueTag::PrimitiveObject: {
        auto const& record = heap.primitive_objects[PrimitiveObjectIndex::from_u32(index())];
        if (!record.backing_object.is_none()) {
            return ordinary_prototype(heap, record.backing_object);
        }
        // The wrapped value selects the prototype, since wrappers of strings, numbers and other
        // primitives share one tag.
        return primitive_prototype(agent, record.value);
    }
    case ValueTag::Error: {
        auto const& record = heap.errors[ErrorIndex::from_u32(index())];
        if (!record.backing_object.is_none()) {
            return ordinary_prototype(heap, record.backing_object);
        }
        return intrinsic_prototype_for(agent.running_realm_intrinsics(), error_prototype_kind(record.kind));
    }
    case ValueTag::Array:
        return array_intrinsic_prototype_default(agent, ArrayIndex::from_u32(index()));
    case ValueTag::Proxy:
        return std::nullopt;
    case ValueTag::Module:
        return Value(); // Always null.
    default:
        // Serves the remaining kinds, typed arrays and RegExp among them. A tag that has no
        // default prototype kind is treated as one without records and stops the engine.
        if (auto kind = default_prototype_kind(this->kind())) {
            OrdinaryObjectIndex backing = backing_object_of(heap, *this);
            if (!backing.is_none()) {
                return ordinary_prototype(heap, backing);
            }
            return intrinsic_prototype_for(agent.running_realm_intrinsics(), *kind);
        }
        kind_never_made();
    }
}

// A result and not a plain bool because asking a Proxy may throw; the other cases cannot fail.
JsResult<bool> Object::is_extensible(Agent& agent) const
{
    Heap& heap = agent.heap;
    switch (kind()) {
    case ValueTag::Object:
    case ValueTag::Arguments:
        return ordinary_is_extensible(heap, OrdinaryObjectIndex::from_u32(index()));
    case ValueTag::Proxy: {
        // Roots added while the Proxy is asked are dropped when the scope ends. The answer is a
        // bool and needs none of them afterwards.
        RootScope scope(agent.scoped_roots);
        return Proxy::internal_is_extensible(agent, ProxyIndex::from_u32(index()));
    }
    case ValueTag::Module:
        // Fixed by ECMA-262 for every module namespace, so no record is read.
        return false;
    // Spelled out label by label so that a tag without records falls to the default and stops. A
    // new kind with a backing object has to be added here.
    case ValueTag::BoundFunction:
    case ValueTag::ECMAScriptFunction:
    case ValueTag::BuiltinConstructorFunction:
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
        OrdinaryObjectIndex backing = backing_object_of(heap, *this);
        // The none test must stay on the left: the right side reads the stored object and needs a
        // real index.
        return backing.is_none() || ordinary_is_extensible(heap, backing);
    }
    default:
        if (is_typed_array_tag(kind())) {
            OrdinaryObjectIndex backing = backing_object_of(heap, *this);
            // The same rule as above, placed here because typed array tags are recognised by a
            // function.
            return backing.is_none() || ordinary_is_extensible(heap, backing);
        }
        kind_never_made();
    }
}

}

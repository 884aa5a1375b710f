// The object internal methods, dispatched over the object kind tag. The kinds whose records
// exist so far are ordinary objects, built-in functions, primitive wrappers and errors;
// every other kind stops the engine until its records arrive.
#include <algorithm>
#include <optional>

#include "ozmin-safe/ozmin_vm/src/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/src/ecmascript/types/object_handle.h"
#include "ozmin-safe/ozmin_vm/src/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/src/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/src/heap/shapes.h"

namespace ozmin::vm {

namespace {

constexpr PropertyKey key_of_short_name(std::string_view text)
{
    uint64_t bits = 5;
    for (size_t i = 0; i < 7; ++i) {
        uint64_t byte = i < text.size() ? uint8_t(text[i]) : 0xFF;
        bits |= byte << (8 * (i + 1));
    }
    return PropertyKey::from_bits(bits);
}

constexpr PropertyKey length_key = key_of_short_name("length");
constexpr PropertyKey name_key = key_of_short_name("name");
constexpr PropertyKey message_key = key_of_short_name("message");
constexpr PropertyKey cause_key = key_of_short_name("cause");

// What an object's own properties answer for one key.
struct OwnLookup {
    enum class Code : uint8_t { Absent, Found, Proxy };
    Code code { Code::Absent };
    PropertyDescriptor descriptor;
};

OwnLookup found(PropertyDescriptor descriptor) { return { OwnLookup::Code::Found, descriptor }; }

OwnLookup ordinary_own(Heap& heap, uint32_t object, PropertyKey key)
{
    if (auto descriptor = ordinary_get_own_property(heap, OrdinaryObjectIndex::from_u32(object), key)) {
        return found(*descriptor);
    }
    return {};
}

[[noreturn]] void kind_not_built() { engine_stop(texts::not_yet_implemented); }

// The own property of `object` named `key`, read from its record and its backing object.
OwnLookup own_property(Agent& agent, Object object, PropertyKey key)
{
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
    case ValueTag::Proxy:
        return { OwnLookup::Code::Proxy, {} };
    default:
        kind_not_built();
    }
}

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

// Whether an integer key is an ECMA-262 array index (0 to 2^32 - 2).
bool is_array_index_key(PropertyKey key)
{
    return key.is_integer() && key.integer_value() >= 0 && key.integer_value() <= 4294967294;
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

// String wrappers with more code units than this list their keys only after a heap-limit
// check.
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
    case ValueTag::Proxy:
        return std::nullopt;
    default:
        kind_not_built();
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
    // FIXME: the ownKeys trap arrives with proxy objects.
    engine_stop(texts::not_yet_implemented);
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
    case ValueTag::Proxy:
        return std::nullopt;
    default:
        kind_not_built();
    }
}

TryGetResult Object::try_get(Agent& agent, PropertyKey key, [[maybe_unused]] uint32_t lookup_cache) const
{
    // FIXME: the lookup cache path (find and fill) arrives with the property lookup caches.
    // The chain is walked in a loop: a prototype chain is acyclic, and its length is not
    // bounded by anything but the heap.
    Object current = *this;
    for (;;) {
        OwnLookup own = own_property(agent, current, key);
        if (own.code == OwnLookup::Code::Proxy) {
            return { TryGetResult::Code::Proxy, current.value() };
        }
        if (own.code == OwnLookup::Code::Found) {
            PropertyDescriptor const& descriptor = own.descriptor;
            if (!descriptor.is_accessor_descriptor()) {
                return { TryGetResult::Code::Value, descriptor.value };
            }
            if (!descriptor.get.is_function()) {
                return { TryGetResult::Code::Value, Value::undefined() };
            }
            return { TryGetResult::Code::Get, descriptor.get };
        }
        auto prototype = current.try_get_prototype_of(agent);
        if (!prototype) {
            return { TryGetResult::Code::Proxy, current.value() };
        }
        if (prototype->is_empty()) {
            return { TryGetResult::Code::Unset, Value() };
        }
        current = *Object::try_from(*prototype);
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
    case TryGetResult::Code::Proxy:
        // FIXME: proxy traps arrive with proxy objects.
        break;
    }
    engine_stop(texts::not_yet_implemented);
}

JsResult<std::optional<bool>> Object::try_has_property(
    Agent& agent, PropertyKey key, [[maybe_unused]] uint32_t lookup_cache) const
{
    Object current = *this;
    for (;;) {
        OwnLookup own = own_property(agent, current, key);
        if (own.code == OwnLookup::Code::Proxy) {
            return std::optional<bool>();
        }
        if (own.code == OwnLookup::Code::Found) {
            return std::optional<bool>(true);
        }
        auto prototype = current.try_get_prototype_of(agent);
        if (!prototype) {
            return std::optional<bool>();
        }
        if (prototype->is_empty()) {
            return std::optional<bool>(false);
        }
        current = *Object::try_from(*prototype);
    }
}

JsResult<bool> Object::internal_has_property(Agent& agent, PropertyKey key) const
{
    auto answer = OZMIN_TRY(try_has_property(agent, key, 0));
    if (answer) {
        return *answer;
    }
    // FIXME: the has trap arrives with proxy objects.
    engine_stop(texts::not_yet_implemented);
}

TrySetResult Object::try_set(
    Agent& agent, PropertyKey key, Value value, Value receiver, [[maybe_unused]] uint32_t lookup_cache) const
{
    // ECMA-262 OrdinarySetWithOwnDescriptor, with the prototype walk as a loop.
    Heap& heap = agent.heap;
    Object current = *this;
    PropertyDescriptor own_descriptor;
    for (;;) {
        OwnLookup own = own_property(agent, current, key);
        if (own.code == OwnLookup::Code::Proxy) {
            return { TrySetResult::Code::Proxy, current.value() };
        }
        if (own.code == OwnLookup::Code::Found) {
            own_descriptor = own.descriptor;
            break;
        }
        auto prototype = current.try_get_prototype_of(agent);
        if (!prototype) {
            return { TrySetResult::Code::Proxy, current.value() };
        }
        if (prototype->is_empty()) {
            // 1.c. No property anywhere: a new writable, enumerable, configurable data property.
            own_descriptor = PropertyDescriptor::data(Value::undefined(), true, true, true);
            break;
        }
        current = *Object::try_from(*prototype);
    }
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
    if (receiver.tag() != ValueTag::Object) {
        // FIXME: stores into the other kinds go through their backing objects, which arrive
        // with the object layer; until then the store gives up.
        return { TrySetResult::Code::Break, Value() };
    }
    auto receiver_index = OrdinaryObjectIndex::from_u32(receiver.index());
    // 2.c. and 2.d. An existing own property of the receiver is overwritten in place.
    if (auto existing = ordinary_get_own_property(heap, receiver_index, key)) {
        if (existing->is_accessor_descriptor() || existing->writable != 1) {
            return { TrySetResult::Code::Refused, Value() };
        }
        ElementsVector values = ordinary_object_values(heap, receiver_index);
        auto const& shape = heap.shapes.shape(heap.objects[receiver_index].shape_word & ~shape_word_flag);
        auto position = property_key_vector_find(heap, shape.keys, values.len, key);
        if (!position || !heap.element_arrays.elements_vector_try_write_in_place(values, *position, value)) {
            engine_stop(texts::unreachable); // The property was just found as a writable data property.
        }
        return { TrySetResult::Code::Done, Value() };
    }
    // 2.e. CreateDataProperty on the receiver: refused when it is not extensible.
    if ((heap.objects[receiver_index].shape_word & shape_word_flag) != 0) {
        return { TrySetResult::Code::Refused, Value() };
    }
    if (!ordinary_object_append_property(heap, receiver_index, key, value, std::nullopt).has_value()) {
        return { TrySetResult::Code::Break, Value() };
    }
    return { TrySetResult::Code::Done, Value() };
}

}

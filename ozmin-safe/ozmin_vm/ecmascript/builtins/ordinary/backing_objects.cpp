#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

namespace ozmin::vm {

namespace {

uint32_t* backing_field(Heap& heap, Object object)
{
    switch (object.kind()) {
    case ValueTag::BuiltinFunction:
        return &heap.builtin_functions[BaseIndex<kinds::BuiltinFunction>::from_u32(object.index())].object_index;
    case ValueTag::BuiltinPromiseResolvingFunction:
        return &heap.promise_resolving_functions[BaseIndex<kinds::BuiltinPromiseResolvingFunction>::from_u32(
                                                     object.index())]
                    .object_index;
    case ValueTag::BuiltinPromiseFinallyFunction:
        return &heap.promise_finally_functions[BaseIndex<kinds::BuiltinPromiseFinallyFunction>::from_u32(
                                                   object.index())]
                    .backing_object;
    case ValueTag::PrimitiveObject:
        return &heap.primitive_objects[PrimitiveObjectIndex::from_u32(object.index())].backing_object;
    case ValueTag::Error:
        return &heap.errors[ErrorIndex::from_u32(object.index())].backing_object;
    case ValueTag::ArrayBuffer:
        return &heap.array_buffers[BaseIndex<kinds::ArrayBuffer>::from_u32(object.index())].backing_object;
    case ValueTag::Array:
        return &heap.arrays.object_index(object.index());
    case ValueTag::Date:
        return &heap.dates[BaseIndex<kinds::Date>::from_u32(object.index())].object_index;
    case ValueTag::Map:
        return &heap.maps[BaseIndex<kinds::Map>::from_u32(object.index())].object_index;
    case ValueTag::Promise:
        return &heap.promises[BaseIndex<kinds::Promise>::from_u32(object.index())].object_index;
    case ValueTag::RegExp:
        return &heap.regexps[BaseIndex<kinds::RegExp>::from_u32(object.index())].object_index;
    case ValueTag::Generator:
        return &heap.generators[BaseIndex<kinds::Generator>::from_u32(object.index())].object_index;
    case ValueTag::Set:
        return &heap.sets[BaseIndex<kinds::Set>::from_u32(object.index())].object_index;
    case ValueTag::WeakMap:
        return &heap.weak_maps[BaseIndex<kinds::WeakMap>::from_u32(object.index())].object_index;
    case ValueTag::WeakRef:
        return &heap.weak_refs[BaseIndex<kinds::WeakRef>::from_u32(object.index())].object_index;
    case ValueTag::WeakSet:
        return &heap.weak_sets[BaseIndex<kinds::WeakSet>::from_u32(object.index())].object_index;
    case ValueTag::FinalizationRegistry:
        return &heap.finalization_registries[BaseIndex<kinds::FinalizationRegistry>::from_u32(object.index())]
                    .object_index;
    case ValueTag::DataView:
        return &heap.data_views[BaseIndex<kinds::DataView>::from_u32(object.index())].object_index;
    case ValueTag::AsyncGenerator:
        return &heap.async_generators[BaseIndex<kinds::AsyncGenerator>::from_u32(object.index())].object_index;
    case ValueTag::ArrayIterator:
        return &heap.array_iterators[BaseIndex<kinds::ArrayIterator>::from_u32(object.index())].object_index;
    case ValueTag::SetIterator:
        return &heap.set_iterators[BaseIndex<kinds::SetIterator>::from_u32(object.index())].object_index;
    case ValueTag::MapIterator:
        return &heap.map_iterators[BaseIndex<kinds::MapIterator>::from_u32(object.index())].object_index;
    case ValueTag::RegExpStringIterator:
        return &heap.regexp_string_iterators[BaseIndex<kinds::RegExpStringIterator>::from_u32(object.index())]
                    .object_index;
    case ValueTag::StringIterator:
        return &heap.string_iterators[BaseIndex<kinds::StringIterator>::from_u32(object.index())].backing_object;
    case ValueTag::Int8Array:
    case ValueTag::Uint8Array:
    case ValueTag::Uint8ClampedArray:
    case ValueTag::Int16Array:
    case ValueTag::Uint16Array:
    case ValueTag::Int32Array:
    case ValueTag::Uint32Array:
    case ValueTag::BigInt64Array:
    case ValueTag::BigUint64Array:
    case ValueTag::Float32Array:
    case ValueTag::Float64Array:
        return &heap.typed_arrays[BaseIndex<kinds::VoidArray>::from_u32(object.index())].backing_object;
    case ValueTag::Object:
    case ValueTag::Arguments:
    case ValueTag::Proxy:
    case ValueTag::Module:
        engine_stop(texts::unreachable);
    default:
        engine_stop(texts::not_yet_implemented);
    }
}

// Adds one of the record's own properties to the new backing object; only allocation can
// fail, which is a stop.
void add_entry(Heap& heap, OrdinaryObjectIndex backing, PropertyKey key, Value value, uint8_t descriptor_kind)
{
    auto added = ordinary_object_append_property(
        heap, backing, key, value, ElementDescriptor { descriptor_kind, Value(), Value() });
    if (!added.has_value()) {
        engine_stop(texts::should_perform_gc);
    }
}

// {writable false, enumerable false, configurable true} and {true, false, true}.
constexpr uint8_t readonly_hidden = 6;
constexpr uint8_t writable_hidden = 2;
// {writable true, enumerable false, configurable false}.
constexpr uint8_t hidden_fixed = 3;

}

uint32_t backing_object_of(Heap& heap, Object object) { return *backing_field(heap, object); }

uint8_t fixed_function_length(Heap& heap, Object function)
{
    if (function.kind() == ValueTag::BuiltinPromiseResolvingFunction) {
        (void)heap
            .promise_resolving_functions[BaseIndex<kinds::BuiltinPromiseResolvingFunction>::from_u32(function.index())];
        return 1;
    }
    if (function.kind() == ValueTag::BuiltinPromiseFinallyFunction) {
        uint32_t kind = heap.promise_finally_functions[BaseIndex<kinds::BuiltinPromiseFinallyFunction>::from_u32(
                                                           function.index())]
                            .kind;
        return kind < 2 ? 1 : 0;
    }
    engine_stop(texts::unreachable);
}

OrdinaryObjectIndex create_backing_object(Agent& agent, Object object)
{
    Heap& heap = agent.heap;
    // 1. and 2.
    if (*backing_field(heap, object) != 0) {
        engine_stop(texts::backing_object_exists);
    }
    // 3. The kind's prototype while it has no backing object.
    auto prototype = object.try_get_prototype_of(agent);
    if (!prototype) {
        engine_stop(texts::unreachable);
    }
    OrdinaryObjectIndex backing = ordinary_object_create_empty(agent, *prototype);
    // 4. and 5. The properties the record answered itself, in order.
    switch (object.kind()) {
    case ValueTag::BuiltinFunction: {
        auto const& record = heap.builtin_functions[BaseIndex<kinds::BuiltinFunction>::from_u32(object.index())];
        Value length = Value::integer(record.length);
        Value name = record.name.is_empty() ? Value::empty_string() : record.name;
        add_entry(heap, backing, well_known_keys::length, length, readonly_hidden);
        add_entry(heap, backing, well_known_keys::name, name, readonly_hidden);
        break;
    }
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction:
        add_entry(heap, backing, well_known_keys::length, Value::integer(fixed_function_length(heap, object)),
            readonly_hidden);
        add_entry(heap, backing, well_known_keys::name, Value::empty_string(), readonly_hidden);
        break;
    case ValueTag::Error: {
        auto const& record = heap.errors[ErrorIndex::from_u32(object.index())];
        Value message = record.message;
        Value cause = record.cause;
        if (!message.is_empty()) {
            add_entry(heap, backing, well_known_keys::message, message, writable_hidden);
        }
        if (!cause.is_empty()) {
            add_entry(heap, backing, well_known_keys::cause, cause, writable_hidden);
        }
        break;
    }
    case ValueTag::RegExp: {
        uint32_t last_index = heap.regexps[BaseIndex<kinds::RegExp>::from_u32(object.index())].last_index;
        Value value = last_index == UINT32_MAX ? Value::undefined() : Value::integer(last_index);
        add_entry(heap, backing, property_key_from_str(heap, "lastIndex"), value, hidden_fixed);
        break;
    }
    default:
        break; // The other kinds start with an empty object.
    }
    // 6.
    uint32_t* field = backing_field(heap, object);
    if (*field != 0) {
        engine_stop(texts::backing_object_replaced);
    }
    *field = backing.value();
    return backing;
}

OrdinaryObjectIndex get_or_create_backing_object(Agent& agent, Object object)
{
    if (object.kind() == ValueTag::Object) {
        return OrdinaryObjectIndex::from_u32(object.index());
    }
    uint32_t existing = backing_object_of(agent.heap, object);
    if (existing != 0) {
        return OrdinaryObjectIndex::from_u32(existing);
    }
    return create_backing_object(agent, object);
}

}

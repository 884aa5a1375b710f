#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/builtin_tables.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/array_buffer_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_slots.h"

namespace ozmin::vm {

namespace typed_array_texts {
inline constexpr std::string_view expected_typed_array = "Expected this to be TypedArray";
inline constexpr std::string_view out_of_bounds = "TypedArray out of bounds";
inline constexpr std::string_view requires_new = "calling a builtin TypedArray constructor without new is forbidden";
inline constexpr std::string_view abstract_class = "Abstract class TypedArray not directly constructable";
inline constexpr std::string_view content_mismatch = "bigint elements are incompatible with number elements";
inline constexpr std::string_view species_mismatch = "TypedArray species did not match exemplar";
inline constexpr std::string_view not_a_function = "not a function";
inline constexpr std::string_view not_a_constructor = "Not a constructor";
inline constexpr std::string_view map_not_callable = "The map function of Array.from is not callable";
inline constexpr std::string_view iterator_not_object = "Iterator is not an object";
inline constexpr std::string_view offset_not_multiple = "offset is not a multiple of the element size";
inline constexpr std::string_view length_not_multiple = "buffer length is not a multiple of the element size";
inline constexpr std::string_view detached = "attempting to access detached ArrayBuffer";
inline constexpr std::string_view outside_buffer = "offset is outside the bounds of the buffer";
inline constexpr std::string_view negative_length = "new byte length is negative";
inline constexpr std::string_view callback_not_callable = "Callback is not callable";
inline constexpr std::string_view predicate_not_function = "Predicate is not a function";
inline constexpr std::string_view reduce_empty = "Array length is 0 and no initial value provided";
inline constexpr std::string_view comparator_not_function
    = "The comparison function must be either a function or undefined";
inline constexpr std::string_view offset_infinite = "targetOffset must be less than infinity";
inline constexpr std::string_view source_too_long = "source length out of target bounds";
inline constexpr std::string_view source_incompatible = "source elements are incompatible with target";
inline constexpr std::string_view index_out_of_bounds = "Index out of bounds";
inline constexpr std::string_view invalid_string_length = "Invalid string length";
}

// What the built-ins need of one element kind.
struct TypedArrayKindInfo {
    ValueTag tag;
    ProtoIntrinsics prototype;
    IntrinsicFunction constructor_slot; // The realm's function slot of the kind's constructor.
    uint32_t element_size;
    std::string_view name;
};
// The kind of a typed-array tag; any other tag stops the engine.
TypedArrayKindInfo const& typed_array_kind_info(ValueTag tag);
// The eleven kinds in tag order.
std::span<TypedArrayKindInfo const> typed_array_kinds();

inline TypedArrayIndex typed_array_index_of(Value typed_array)
{
    return TypedArrayIndex::from_u32(typed_array.index());
}

// The element count the typed array shows now; none when its buffer is detached or the view
// is out of bounds. Never allocates.
std::optional<uint64_t> typed_array_length_now(Heap& heap, Value typed_array);
// ECMA-262 ValidateTypedArray: the length now, or the TypeErrors "Expected this to be
// TypedArray" and "TypedArray out of bounds".
JsResult<uint64_t> validate_typed_array(Agent& agent, Value value);
// The viewed buffer.
Value typed_array_buffer_value(Heap& heap, Value typed_array);
// The bytes the view covers now (empty when out of bounds). Never keep the span across
// anything that can run script, resize, detach or collect.
std::span<uint8_t> typed_array_bytes(Heap& heap, Value typed_array);

// Element `index` as a value, undefined when the view no longer covers it.
Value typed_array_get_element(Heap& heap, Value typed_array, uint64_t index);
// Writes an already converted value into element `index`; nothing when the view no longer
// covers it.
void typed_array_set_element(Heap& heap, Value typed_array, uint64_t index, Value numeric);
// The kind's conversion of `value` (ToNumber, or ToBigInt for the BigInt kinds): may run
// script.
JsResult<Value> typed_array_to_numeric(Agent& agent, ValueTag kind, Value value);

// Fills the record of a new typed array: its buffer, byte offset and length (none: the view
// tracks its buffer), spilling large values to the heap's side tables.
void typed_array_initialize_record(
    Heap& heap, Value typed_array, ArrayBufferIndex buffer, uint64_t byte_offset, std::optional<uint64_t> length);
// AllocateTypedArray with a length: a new typed array of `kind` over a new buffer of
// `length` zero elements (unwritten with `BlockStart::overwritten`, for the caller to fill).
JsResult<Value> typed_array_allocate(Agent& agent, ValueTag kind, uint64_t length,
    ConstructorPrototype prototype = std::nullopt, BlockStart start = BlockStart::zeroed);

// ECMA-262 TypedArrayCreateFromConstructor with an argument list; with `length_check` the
// result must show at least that many elements.
JsResult<Value> typed_array_create_from_constructor(
    Agent& agent, Value constructor, ArgumentsList arguments, std::optional<uint64_t> length_check);
// ECMA-262 TypedArraySpeciesCreate with an argument list.
JsResult<Value> typed_array_species_create(
    Agent& agent, Value exemplar, ArgumentsList arguments, std::optional<uint64_t> length_check);
// The same with the one length argument.
JsResult<Value> typed_array_species_create_with_length(Agent& agent, Value exemplar, uint64_t length);
// The running realm's constructor of typed arrays of `kind`.
Value typed_array_default_constructor(Agent& agent, ValueTag kind);
// ECMA-262 SpeciesConstructor of a typed array, with its kind's constructor as the default.
JsResult<Value> typed_array_species_constructor(Agent& agent, Value exemplar);

// The behaviours of the constructors, %TypedArray% and %TypedArray%.prototype.
std::span<NamedBehaviour const> typed_array_constructor_behaviours();
std::span<NamedBehaviour const> typed_array_prototype_behaviours();
// The fast entry of fill, set and copyWithin (`fast_ids::typed_array_prototype_fill` to
// `typed_array_prototype_copy_within`, as `BuiltinFastCall`): the method's answer when its
// arguments convert without running code and it cannot throw, else the empty value.
Value typed_array_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments);

}

// Element writes of typed arrays: the numeric keys, the value conversions and the stores.

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_set.h"

#include <cmath>
#include <cstring>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_elements.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// Splits the kinds for both conversion functions: these two take a BigInt and the others a Number,
// which is what typed_array_write_element expects to read.
bool is_bigint_kind(ValueTag kind) { return kind == ValueTag::BigInt64Array || kind == ValueTag::BigUint64Array; }

// ECMA-262 ToUint8Clamp: NaN to 0, clamped, halves to even.
uint8_t to_uint8_clamp(double x)
{
    // NaN needs its own test because it fails both comparisons and would reach the cast, which has
    // no defined result for it.
    if (std::isnan(x) || x <= 0) {
        return 0;
    }
    if (x >= 255) {
        return 255;
    }
    // x now lies between 0 and 255, so the rounded value fits a byte. Ties go to even under the
    // default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    return uint8_t(std::nearbyint(x));
}

// Raw must have the element size of the array's kind, which the switch in
// typed_array_write_element provides. The location is looked up at the time of the write, so an
// index that became invalid during the value's conversion writes nothing.
template<typename Raw> void store(Heap& heap, TypedArrayIndex typed_array, int64_t index, Raw raw)
{
    auto location = typed_array_element_location(heap, typed_array, index, sizeof(Raw));
    if (!location) {
        return;
    }
    auto& buffer = heap.array_buffers[location->buffer];
    uint64_t end = 0;
    // A wrapped sum would be small and pass the bounds test below.
    if (__builtin_add_overflow(location->byte_offset, uint64_t(sizeof(Raw)), &end)) [[unlikely]] {
        engine_stop(texts::data_block_offset_overflows);
    }
    if (!buffer.block || end > buffer.byte_length) [[unlikely]] {
        engine_stop(texts::data_block_read_out_of_bounds); // A valid location never passes the block.
    }
    std::memcpy(buffer.block.get() + location->byte_offset, &raw, sizeof(Raw)); // Machine order, as read.
}

}

std::optional<int64_t> typed_array_numeric_key(Heap& heap, PropertyKey key)
{
    if (key.tag() == PropertyKey::private_name_tag) {
        return std::nullopt;
    }
    PropertyKey numeric = key;
    // The answer is written into the copy. The string "1" becomes the integer 1, and "1.5" becomes
    // -1, so it still counts as numeric.
    canonical_numeric_index_string(heap, numeric);
    if (!numeric.is_integer()) {
        return std::nullopt;
    }
    return numeric.integer_value();
}

bool typed_array_is_valid_integer_index(Agent& agent, Object typed_array, int64_t index)
{
    // The sign test also turns away the -1 that stands for non-integer numeric strings. A detached
    // or out-of-bounds array has length 0, so no index passes for it.
    return index >= 0
        && index < typed_array_length(agent, typed_array.kind(), TypedArrayIndex::from_u32(typed_array.index()))
                       .inline_integer();
}

JsResult<std::optional<Value>> typed_array_try_convert(Agent& agent, ValueTag kind, Value value)
{
    // An empty optional means that nothing was converted, not that the value is undefined; the
    // caller has to go on with typed_array_convert.
    if (value.is_object()) {
        return std::optional<Value>();
    }
    if (is_bigint_kind(kind)) {
        return std::optional<Value>(OZMIN_TRY(to_bigint_primitive(agent, value)));
    }
    return std::optional<Value>(OZMIN_TRY(to_number_primitive(agent, value)));
}

// Script run by the conversion can detach or resize the buffer, so a length or index check made
// before this call no longer holds after it.
JsResult<Value> typed_array_convert(Agent& agent, ValueTag kind, Value value)
{
    if (is_bigint_kind(kind)) {
        if (value.is_bigint()) {
            return value;
        }
        return to_bigint(agent, value);
    }
    if (value.is_number()) {
        return value;
    }
    return to_number(agent, value);
}

// The value must come from one of the conversions above for the same kind.
void typed_array_write_element(Heap& heap, ValueTag kind, TypedArrayIndex typed_array, int64_t index, Value numeric)
{
    switch (kind) {
    case ValueTag::Int8Array:
        // Narrow integers keep the low bits of the 32-bit result: 300 is stored as 300 - 256 = 44,
        // and -1 as 0xFF.
        return store<int8_t>(heap, typed_array, index, int8_t(to_uint32(heap, numeric)));
    case ValueTag::Uint8Array:
        return store<uint8_t>(heap, typed_array, index, uint8_t(to_uint32(heap, numeric)));
    case ValueTag::Uint8ClampedArray:
        // Clamping starts from the double, since going through to_uint32 and a byte cast would
        // wrap 300 to 44 instead of giving 255.
        return store<uint8_t>(heap, typed_array, index, to_uint8_clamp(number_value(heap, numeric)));
    case ValueTag::Int16Array:
        return store<int16_t>(heap, typed_array, index, int16_t(to_uint32(heap, numeric)));
    case ValueTag::Uint16Array:
        return store<uint16_t>(heap, typed_array, index, uint16_t(to_uint32(heap, numeric)));
    case ValueTag::Int32Array:
        return store<int32_t>(heap, typed_array, index, to_int32(heap, numeric));
    case ValueTag::Uint32Array:
        return store<uint32_t>(heap, typed_array, index, to_uint32(heap, numeric));
    case ValueTag::Float32Array:
        return store<float>(heap, typed_array, index, float(number_value(heap, numeric)));
    case ValueTag::Float64Array:
        return store<double>(heap, typed_array, index, number_value(heap, numeric));
    case ValueTag::BigInt64Array:
        // Both BigInt kinds keep the low 64 bits and differ only in the type of the stored
        // integer: 2^64 + 5 is stored as 5.
        return store<int64_t>(heap, typed_array, index, int64_t(bigint_low_64_bits(heap, numeric)));
    case ValueTag::BigUint64Array:
        return store<uint64_t>(heap, typed_array, index, bigint_low_64_bits(heap, numeric));
    default:
        engine_stop(texts::unreachable);
    }
}

}

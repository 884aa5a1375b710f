/*
 * Works out how many elements a typed array shows at the moment of the call, from its record and
 * the current state of its buffer. The prototype getter checks the tag of its this value, then
 * typed_array_length looks at the buffer, the byte offset and the length, in that order. Offset
 * and length are read as 32-bit values, and a marker in either sends the read to a 64-bit side
 * table keyed by the typed array's index. No result is kept, so detaching or resizing the buffer
 * shows in the next call.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"

namespace ozmin::vm {

// Never returns 0, so typed_array_length can divide by the result without a test.
uint32_t typed_array_element_size(ValueTag tag)
{
    switch (tag) {
    case ValueTag::Int8Array:
    case ValueTag::Uint8Array:
    case ValueTag::Uint8ClampedArray:
        return 1;
    case ValueTag::Int16Array:
    case ValueTag::Uint16Array:
        return 2;
    case ValueTag::Int32Array:
    case ValueTag::Uint32Array:
    case ValueTag::Float32Array:
        return 4;
    case ValueTag::BigInt64Array:
    case ValueTag::BigUint64Array:
    case ValueTag::Float64Array:
        return 8;
    default:
        engine_stop(texts::unreachable);
    }
}

namespace {

uint64_t side_table_entry(absl::flat_hash_map<uint32_t, uint64_t> const& table, TypedArrayIndex typed_array)
{
    auto found = table.find(typed_array.value());
    if (found == table.end()) [[unlikely]] {
        engine_stop(texts::unwrap_none); // A stored marker always has its entry.
    }
    return found->second;
}

}

uint64_t typed_array_byte_offset(Heap& heap, TypedArrayIndex typed_array)
{
    uint32_t offset = heap.typed_arrays[typed_array].byte_offset;
    return offset == TypedArrayRecord::offset_in_side_table
        ? side_table_entry(heap.typed_array_byte_offsets, typed_array)
        : offset;
}

uint64_t typed_array_fixed_length(Heap& heap, TypedArrayIndex typed_array)
{
    uint32_t length = heap.typed_arrays[typed_array].array_length;
    return length == TypedArrayRecord::length_in_side_table ? side_table_entry(heap.typed_array_lengths, typed_array)
                                                            : length;
}

Value typed_array_length(Agent& agent, ValueTag kind, TypedArrayIndex typed_array)
{
    Heap& heap = agent.heap;
    uint64_t element_size = typed_array_element_size(kind);
    TypedArrayRecord record = heap.typed_arrays[typed_array];
    auto const& buffer = heap.array_buffers[record.buffer];
    // A detached buffer (or one without a block) shows nothing.
    if (!buffer.block) {
        return Value::integer(0);
    }
    // Tested after the block, so a detached buffer answers 0 whatever its byte_length holds.
    if (buffer.byte_length == UINT64_MAX) [[unlikely]] {
        engine_stop(texts::detached_length_reserved);
    }
    uint64_t offset = typed_array_byte_offset(heap, typed_array);
    // A length-tracking view follows its buffer.
    if (record.array_length == TypedArrayRecord::length_tracking) {
        // The subtraction below is unsigned: with 4 bytes and offset 8 it would wrap to a huge
        // count.
        if (buffer.byte_length < offset) {
            return Value::integer(0);
        }
        // The division drops a partial last element: 23 bytes, offset 8 and size 8 give 15 / 8 =
        // 1.
        return Value::integer(int64_t((buffer.byte_length - offset) / element_size));
    }
    // A fixed-length view whose end passes the buffer is out of bounds. The end is compared
    // without overflow: n elements end past the buffer when n > (length - offset) / size.
    uint64_t length = typed_array_fixed_length(heap, typed_array);
    // The first test must stay first, as it keeps the subtraction from wrapping. With 16 bytes,
    // offset 4 and size 4 there is room for 12 / 4 = 3 elements, so a fixed length of 4 gives 0,
    // not 3.
    if (buffer.byte_length < offset || length > (buffer.byte_length - offset) / element_size) {
        return Value::integer(0);
    }
    return Value::integer(int64_t(length));
}

JsResult<Value> typed_array_prototype_length(Agent& agent, Value this_value, [[maybe_unused]] ArgumentsList arguments)
{
    // Must come before the index is used: the index of another kind of value does not refer to
    // heap.typed_arrays.
    if (!is_typed_array_tag(this_value.tag())) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::expected_typed_array);
    }
    return typed_array_length(agent, this_value.tag(), TypedArrayIndex::from_u32(this_value.index()));
}

}

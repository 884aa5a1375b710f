/*
 * Turns the value, start and end of a typed array fill into a converted value, a start index and
 * an element count. When no argument can run script, the range comes straight from the caller's
 * length. Otherwise the array and arguments are rooted, converted in the order value, start, end,
 * and the buffer is then examined again. In that case the end is clamped twice, first to the old
 * length and then to the new one.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/typed_array_fill.h"

#include <bit>
#include <cmath>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"

namespace ozmin::vm {

namespace {

// The re-check after the conversions shares the validation's text.
constexpr std::string_view fill_out_of_bounds = "TypedArray out of bounds";

// A relative index clamped into 0 .. length (steps 4 and 5).
JsResult<uint64_t> relative_index(Agent& agent, Value argument, uint64_t length)
{
    int64_t relative
        = argument.is_integer() ? argument.inline_integer() : OZMIN_TRY(to_integer_or_infinity(agent, argument));
    if (relative < 0) {
        // -Infinity is INT64_MIN; every negative answer clamps at 0.
        uint64_t back = relative == INT64_MIN ? UINT64_MAX : uint64_t(-relative);
        // With length 5, -2 gives 3, while -10 reaches past the front and gives 0.
        return back >= length ? 0 : length - back;
    }
    return std::min(uint64_t(relative), length);
}

}

JsResult<TypedArrayFillArguments> typed_array_fill_convert_arguments(
    Agent& agent, Value typed_array, uint64_t length, Value value, Value start, Value end)
{
    ValueTag kind = typed_array.tag();
    if (!is_typed_array_tag(kind)) [[unlikely]] {
        engine_stop(texts::unreachable);
    }
    bool is_bigint_kind = kind == ValueTag::BigInt64Array || kind == ValueTag::BigUint64Array;
    // A value that is already numeric and integer or absent bounds convert without running
    // code: nothing can have moved, detached or shrunk, so `length` still holds.
    bool plain_value = is_bigint_kind ? value.is_bigint() : value.is_number();
    if (plain_value && (start.is_integer() || start.is_undefined()) && (end.is_integer() || end.is_undefined())) {
        uint64_t start_index = start.is_undefined() ? 0 : OZMIN_TRY(relative_index(agent, start, length));
        uint64_t end_index = end.is_undefined() ? length : OZMIN_TRY(relative_index(agent, end, length));
        uint64_t count = end_index > start_index ? end_index - start_index : 0;
        return TypedArrayFillArguments { value, typed_array, start_index, count };
    }
    // The conversions below can collect, so from here on the array, start and end are read back
    // from their roots and not from the parameters.
    RootScope scope(agent.scoped_roots);
    uint32_t array_slot = agent.scoped_roots.push_heap_root(uint8_t(kind), typed_array.index());
    RootedValue start_root = agent.scoped_roots.push_value(start);
    RootedValue end_root = agent.scoped_roots.push_value(end);
    Value converted = is_bigint_kind ? OZMIN_TRY(to_bigint(agent, value)) : OZMIN_TRY(to_number(agent, value));
    // The start argument's root now holds the converted value.
    start = agent.scoped_roots.get_value(start_root);
    // This reuses the slot of `start`, which is why `start` is read out first.
    RootedValue value_root = agent.scoped_roots.replace_primitive(start_root, converted);
    uint64_t start_index = OZMIN_TRY(relative_index(agent, start, length));
    end = agent.scoped_roots.take_value(end_root);
    uint64_t end_index = end.is_undefined() ? length : OZMIN_TRY(relative_index(agent, end, length));
    // Roots are taken back in the reverse of the order in which they were pushed.
    converted = agent.scoped_roots.take_value(value_root);
    auto array = TypedArrayIndex::from_u32(agent.scoped_roots.take_typed(array_slot, uint8_t(kind)));
    // Script may have detached or shrunk the buffer.
    Heap& heap = agent.heap;
    TypedArrayRecord record = heap.typed_arrays[array];
    auto const& buffer = heap.array_buffers[record.buffer];
    if (buffer.block && buffer.byte_length == UINT64_MAX) [[unlikely]] {
        engine_stop(texts::detached_length_reserved);
    }
    uint64_t element_size = typed_array_element_size(kind);
    uint64_t offset = typed_array_byte_offset(heap, array);
    bool tracking = record.array_length == TypedArrayRecord::length_tracking;
    uint64_t fixed_length = tracking ? 0 : typed_array_fixed_length(heap, array);
    // The offset test comes first, since the unsigned subtraction would wrap if the offset lay
    // past the end. With 2-byte elements, offset 4 and 10 bytes, 3 elements fit, so a fixed length
    // of 4 is out of bounds.
    bool out_of_bounds = !buffer.block || buffer.byte_length < offset
        || (!tracking && fixed_length > (buffer.byte_length - offset) / element_size);
    if (out_of_bounds) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, fill_out_of_bounds);
    }
    uint64_t new_length = tracking ? (buffer.byte_length - offset) >> std::countr_zero(element_size) : fixed_length;
    // Only the end is clamped again: with start 5 and a new length of 3 the count is 0, though the
    // returned start lies past the end.
    uint64_t end_clamped = std::min(end_index, new_length);
    uint64_t count = end_clamped > start_index ? end_clamped - start_index : 0;
    return TypedArrayFillArguments { converted, Value::heap(kind, array.value()), start_index, count };
}

}

/*
 * Checks the reported lengths on buffers and views pushed straight onto the agent's heap. The
 * fixture's helpers hand raw 32-bit indexes from one to the next: buffer makes the storage, view
 * makes a record over it, and length_of asks for the count. The tests then alter heap state
 * directly, by dropping a block, filling a side table or changing a byte length, and ask again.
 */
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

namespace {

class TypedArrayLengths : public ::testing::Test {
protected:
    uint32_t buffer(uint64_t byte_length)
    {
        ArrayBufferHeapData data;
        // A missing block means detached to typed_array_length, so a zero length still asks for
        // one byte.
        data.block = zeroed_data_block_for_testing(byte_length == 0 ? 1 : byte_length);
        data.byte_length = byte_length;
        return agent.heap.array_buffers.push(std::move(data)).value();
    }
    // Offset and length enter the record unchanged, so a test may pass the markers; it must then
    // fill the side tables itself.
    uint32_t view(uint32_t buffer, uint32_t offset, uint32_t length)
    {
        return agent.heap.typed_arrays
            .push(TypedArrayRecord { ArrayBufferIndex::from_u32(buffer), OrdinaryObjectIndex(), offset, length })
            .value();
    }
    int64_t length_of(ValueTag kind, uint32_t typed_array)
    {
        return typed_array_length(agent, kind, TypedArrayIndex::from_u32(typed_array)).inline_integer();
    }

    Agent agent;
};

}

TEST_F(TypedArrayLengths, tracking_fixed_out_of_bounds_and_detached)
{
    constexpr uint32_t tracking = TypedArrayRecord::length_tracking;
    struct Case {
        char const* name;
        ValueTag kind;
        uint64_t buffer_length;
        uint32_t offset;
        uint32_t length;
        int64_t expected;
    };
    // "Fixed inside" sits on the limit: (10 - 2) / 2 = 4 elements fit and 4 are asked for. The
    // huge length is compared with 16 / 8 = 2 elements and is never multiplied by the element
    // size, so nothing can overflow.
    Case const cases[] = {
        { "tracking Float64 over 16 bytes", ValueTag::Float64Array, 16, 8, tracking, 1 },
        { "tracking Float64 over 23 bytes", ValueTag::Float64Array, 23, 8, tracking, 1 },
        { "tracking Float64 over 8 bytes", ValueTag::Float64Array, 8, 8, tracking, 0 },
        { "tracking, buffer shorter than the offset", ValueTag::Float64Array, 4, 8, tracking, 0 },
        { "tracking Uint8", ValueTag::Uint8Array, 10, 3, tracking, 7 },
        { "fixed inside", ValueTag::Int16Array, 10, 2, 4, 4 },
        { "fixed ending at the end", ValueTag::Int32Array, 16, 0, 4, 4 },
        { "fixed past the end", ValueTag::Int32Array, 16, 4, 4, 0 },
        { "fixed, offset past the end", ValueTag::Int8Array, 4, 8, 0, 0 },
        { "fixed, huge length", ValueTag::BigInt64Array, 16, 0, tracking - 2, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(length_of(c.kind, view(buffer(c.buffer_length), c.offset, c.length)), c.expected);
    }

    // Detaching the buffer makes every view show nothing.
    uint32_t shared = buffer(64);
    // Over 64 bytes the tracking Float32 view shows 64 / 4 = 16 elements; the fixed Float64 view
    // has room for (64 - 8) / 8 = 7 and shows its own 2.
    uint32_t a = view(shared, 0, tracking), b = view(shared, 8, 2);
    EXPECT_EQ(length_of(ValueTag::Float32Array, a), 16);
    EXPECT_EQ(length_of(ValueTag::Float64Array, b), 2);
    // byte_length stays 64 here, so the zeros below come from the block test alone.
    agent.heap.array_buffers[BaseIndex<kinds::ArrayBuffer>::from_u32(shared)].block.reset();
    EXPECT_EQ(length_of(ValueTag::Float32Array, a), 0);
    EXPECT_EQ(length_of(ValueTag::Float64Array, b), 0);
}

TEST_F(TypedArrayLengths, side_tables_and_broken_records)
{
    uint32_t large = buffer(32);
    uint32_t both = view(large, TypedArrayRecord::offset_in_side_table, TypedArrayRecord::length_in_side_table);
    agent.heap.typed_array_byte_offsets[both] = 8;
    // From offset 8 there are 24 bytes left, which is 24 / 4 = 6 Int32 elements: 6 fits exactly,
    // and 7 below is out of bounds.
    agent.heap.typed_array_lengths[both] = 6;
    EXPECT_EQ(length_of(ValueTag::Int32Array, both), 6);
    agent.heap.typed_array_lengths[both] = 7;
    EXPECT_EQ(length_of(ValueTag::Int32Array, both), 0);

    // No entry is added for this index, so the offset lookup stops the engine before the length of
    // 1 is considered.
    uint32_t missing = view(large, TypedArrayRecord::offset_in_side_table, 1);
    EXPECT_EQ(testing::stop_text([&] { length_of(ValueTag::Uint8Array, missing); }),
        "called `Option::unwrap()` on a `None` value");
    uint32_t reserved = buffer(8);
    // The block is kept, since without it the length would be 0 before the reserved value is
    // looked at.
    agent.heap.array_buffers[BaseIndex<kinds::ArrayBuffer>::from_u32(reserved)].byte_length = UINT64_MAX;
    uint32_t on_reserved = view(reserved, 0, 1);
    EXPECT_EQ(testing::stop_text([&] { length_of(ValueTag::Uint8Array, on_reserved); }),
        "byte length cannot be usize::MAX as it is reserved for detached buffers");
}

TEST_F(TypedArrayLengths, getter_checks_its_this_value)
{
    uint32_t typed_array = view(buffer(8), 0, TypedArrayRecord::length_tracking);
    // A tracking Uint16 view over 8 bytes shows 8 / 2 = 4 elements.
    auto length = typed_array_prototype_length(agent, Value::heap(ValueTag::Uint16Array, typed_array), {});
    ASSERT_TRUE(length.has_value());
    EXPECT_EQ(length.value(), Value::integer(4));
    // The getter must reject these by tag alone; the number 1 shows that a value which is no
    // object is refused the same way.
    for (Value other : { Value::heap(ValueTag::Object, 1), Value::heap(ValueTag::Array, 1),
             Value::heap(ValueTag::DataView, 1), Value::integer(1) }) {
        auto thrown = typed_array_prototype_length(agent, other, {});
        ASSERT_TRUE(thrown.is_error());
        EXPECT_EQ(testing::thrown_message(agent, thrown.error()), "Expected this to be TypedArray");
        EXPECT_EQ(testing::thrown_kind(agent, thrown.error()), ExceptionType::TypeError);
    }
}

}

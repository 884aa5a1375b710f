/*
 * Tests how the arguments of a typed array fill are converted: the value by element kind, the
 * clamping of start and end, and a buffer that changes in the middle of a conversion. The fixture
 * builds a zeroed buffer with a typed array over it at offset 0 and remembers the buffer's index.
 * Two native functions, installed as `valueOf`, play the part of script. They find their buffer
 * through namespace-level variables, so a test has to set these before it converts.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/typed_array_fill.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

uint32_t g_buffer_to_detach = 0;
uint64_t g_shrink_to = 0;

// Drops the block but leaves the byte length as it was, so the missing block alone must put the
// array out of bounds. The returned 7 lets the value conversion itself succeed.
JsResult<Value> detaches(Agent& agent, Value, ArgumentsList)
{
    agent.heap.array_buffers[BaseIndex<kinds::ArrayBuffer>::from_u32(g_buffer_to_detach)].block.reset();
    return Value::integer(7);
}
// Lowers only the recorded byte length, which is counted in bytes and not in elements; the block
// stays.
JsResult<Value> shrinks(Agent& agent, Value, ArgumentsList)
{
    agent.heap.array_buffers[BaseIndex<kinds::ArrayBuffer>::from_u32(g_buffer_to_detach)].byte_length = g_shrink_to;
    return Value::integer(7);
}

class TypedArrayFill : public ::testing::Test {
protected:
    // `length` counts elements, or is the length-tracking marker. Each call overwrites `buffer`,
    // so a test that needs the index has to copy it before making another array.
    Value make(ValueTag kind, uint64_t byte_length, uint32_t length)
    {
        ArrayBufferHeapData data;
        data.block = zeroed_data_block_for_testing(byte_length);
        data.byte_length = byte_length;
        buffer = agent.heap.array_buffers.push(std::move(data)).value();
        uint32_t index
            = agent.heap.typed_arrays
                  .push(TypedArrayRecord { ArrayBufferIndex::from_u32(buffer), OrdinaryObjectIndex(), 0, length })
                  .value();
        // The element kind lives in the tag of the value; the record pushed above does not hold
        // it.
        return Value::heap(kind, index);
    }
    std::string message_of(JsResult<TypedArrayFillArguments> const& result)
    {
        return result.is_error() ? testing::thrown_message(agent, result.error()) : "(no throw)";
    }

    Agent agent;
    testing::TestRealm realm { agent };
    uint32_t buffer { 0 };
};

}

TEST_F(TypedArrayFill, value_conversion_by_kind)
{
    Value big = make(ValueTag::BigInt64Array, 40, 5);
    // A text start rules out the direct path, so each case goes through the rooted conversions.
    // With length 5 it gives start 1 and count 4.
    Value start_text = Value::small_string("1");
    struct Case {
        char const* name;
        Value value;
        char const* error;
        Value expected;
    };
    Case const cases[] = {
        { "number", Value::integer(1), "Cannot convert Number to BigInt", Value() },
        { "true", Value::boolean(true), nullptr, Value::small_bigint(1) },
        { "string 12", Value::small_string("12"), nullptr, Value::small_bigint(12) },
        { "undefined", Value::undefined(), "Invalid primitive 'undefined'", Value() },
        { "null", Value::null(), "Invalid primitive 'null'", Value() },
        { "not a literal", Value::small_string("x"), "Cannot convert x to a BigInt", Value() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = typed_array_fill_convert_arguments(agent, big, 5, c.value, start_text, Value::undefined());
        if (c.error) {
            EXPECT_EQ(message_of(result), c.error);
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result.value().value, c.expected);
            EXPECT_EQ(result.value().start, 1u);
            EXPECT_EQ(result.value().count, 4u);
        }
        // Checked after failed conversions too: an early return must release the roots just as a
        // normal one does.
        EXPECT_EQ(agent.scoped_roots.length(), 0u);
    }
    SymbolIndex symbol = agent.heap.create_symbol(Value());
    EXPECT_EQ(message_of(typed_array_fill_convert_arguments(
                  agent, big, 5, Value::heap(ValueTag::Symbol, symbol.value()), start_text, Value::undefined())),
        "Cannot convert Symbol to BigInt");
    // Other kinds take ToNumber.
    Value floats = make(ValueTag::Float64Array, 40, 5);
    auto number = typed_array_fill_convert_arguments(
        agent, floats, 5, Value::small_string("2.5"), start_text, Value::undefined());
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(number_value(agent.heap, number.value().value), 2.5);
}

TEST_F(TypedArrayFill, start_and_end_clamp_to_the_length)
{
    Value array = make(ValueTag::Int8Array, 5, 5);
    Value nan = number_from_f64(agent.heap, NAN);
    Value infinity = number_from_f64(agent.heap, INFINITY);
    Value minus_infinity = number_from_f64(agent.heap, -INFINITY);
    struct Case {
        char const* name;
        Value start;
        Value end;
        uint64_t expected_start;
        uint64_t expected_count;
    };
    // Rows with only integers or undefined take the direct path and the others the rooted one, and
    // both must clamp alike. For start -2 the index is 5 - 2 = 3, which leaves 2 elements.
    Case const cases[] = {
        { "start -2", Value::integer(-2), Value::undefined(), 3, 2 },
        { "start -10", Value::integer(-10), Value::undefined(), 0, 5 },
        { "end +Infinity", Value::integer(1), infinity, 1, 4 },
        { "end NaN", Value::integer(0), nan, 0, 0 },
        { "start after end", Value::integer(4), Value::integer(2), 4, 0 },
        { "start -Infinity", minus_infinity, Value::integer(-1), 0, 4 },
        { "start 1.7 as text", Value::small_string("1.7"), Value::integer(9), 1, 4 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = typed_array_fill_convert_arguments(agent, array, 5, Value::integer(1), c.start, c.end);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result.value().start, c.expected_start);
        EXPECT_EQ(result.value().count, c.expected_count);
        EXPECT_EQ(result.value().typed_array, array);
    }
}

TEST_F(TypedArrayFill, script_that_detaches_or_shrinks_the_buffer)
{
    Value fixed = make(ValueTag::Uint8Array, 8, 8);
    // Copied after `make`, which has just set `buffer` to the buffer under this array.
    g_buffer_to_detach = buffer;
    Value detacher = realm.new_object();
    realm.define(detacher, "valueOf", realm.function(detaches));
    EXPECT_EQ(message_of(typed_array_fill_convert_arguments(
                  agent, fixed, 8, detacher, Value::small_string("0"), Value::undefined())),
        "TypedArray out of bounds");
    EXPECT_EQ(agent.scoped_roots.length(), 0u);

    Value tracking = make(ValueTag::Uint16Array, 16, TypedArrayRecord::length_tracking);
    g_buffer_to_detach = buffer;
    // The array starts with 16 / 2 = 8 elements and keeps 6 / 2 = 3. The absent end becomes 8, is
    // then clamped to 3, and 3 - 1 leaves a count of 2.
    g_shrink_to = 6;
    Value shrinker = realm.new_object();
    realm.define(shrinker, "valueOf", realm.function(shrinks));
    auto limited
        = typed_array_fill_convert_arguments(agent, tracking, 8, shrinker, Value::integer(1), Value::undefined());
    // A length-tracking array shrinks along with its buffer, so this is no error, unlike the
    // detached case above.
    ASSERT_TRUE(limited.has_value());
    EXPECT_EQ(limited.value().start, 1u);
    EXPECT_EQ(limited.value().count, 2u); // The new length is 3.
    EXPECT_EQ(limited.value().value, Value::integer(7));
}

}

/*
 * Exercises property sets on typed arrays from the outside, through the object operations, and
 * then looks at the raw bytes of the buffer. The fixture owns one 32-byte buffer that all views of
 * a test share. Its set helper tries the no-collection path first and falls back to the collecting
 * one, and its answer string tells which path finished or what was thrown. The tests cover keys
 * and indexes, the bytes stored for each element type, and foreign receivers together with values
 * whose conversion runs script.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_set.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// Serves as a valueOf that pulls the buffer away in the middle of a conversion. Index 1 has to be
// the fixture's buffer, which the last test confirms by finding its block gone. The returned 7
// converts without error, so the only thing left to stop the write is the detached buffer.
JsResult<Value> detach_and_answer_seven(Agent& agent, Value, ArgumentsList)
{
    agent.heap.array_buffers[ArrayBufferIndex::from_u32(1)].block.reset();
    agent.heap.array_buffers[ArrayBufferIndex::from_u32(1)].byte_length = 0;
    return Value::integer(7);
}

class TypedArraySet : public ::testing::Test {
protected:
    TypedArraySet()
    {
        ArrayBufferHeapData data;
        data.block = zeroed_data_block_for_testing(32);
        data.byte_length = 32;
        buffer = agent.heap.array_buffers.push(std::move(data));
    }
    PropertyKey key(std::string_view text) { return property_key_from_str(agent.heap, text); }
    // Each call pushes a new fixed-length view at offset 0 of the shared buffer, so element 0 of
    // every kind starts at byte 0 and views made earlier see the same bytes.
    Object typed(ValueTag kind, uint32_t length)
    {
        uint32_t index
            = agent.heap.typed_arrays.push(TypedArrayRecord { buffer, OrdinaryObjectIndex(), 0, length }).value();
        return *Object::try_from(Value::heap(kind, index));
    }
    uint8_t byte(size_t at) { return agent.heap.array_buffers[buffer].block[at]; }
    // The answer of the no-collection [[Set]], then of the collecting one when it gave up.
    std::string set(Object object, PropertyKey k, Value value, Value receiver = Value())
    {
        // Without an explicit receiver the object is its own receiver, as in a plain assignment.
        if (receiver.is_empty()) {
            receiver = object.value();
        }
        TrySetResult quick = object.try_set(agent, k, value, receiver, 0);
        if (quick.code == TrySetResult::Code::Done) {
            return "true";
        }
        if (quick.code == TrySetResult::Code::Refused) {
            return "false";
        }
        // Break has two meanings here: with a payload it carries a thrown value, and with an empty
        // one the quick path gave up, so control goes on to internal_set.
        if (quick.code == TrySetResult::Code::Break && !quick.payload.is_empty()) {
            return testing::thrown_message(agent, Thrown { quick.payload });
        }
        auto full = object.internal_set(agent, k, value, receiver);
        if (full.is_error()) {
            return testing::thrown_message(agent, full.error());
        }
        // The suffix marks the slow path, so a case that expects a plain "true" also checks that
        // the quick path was enough.
        return full.value() ? "true (collecting)" : "false (collecting)";
    }

    Agent agent;
    // Built from agent, so it must be declared after it; the constructor body pushes the buffer
    // once both exist.
    testing::TestRealm realm { agent };
    ArrayBufferIndex buffer;
};

TEST_F(TypedArraySet, elements_convert_to_their_type_and_invalid_indexes_write_nothing)
{
    Object int8 = typed(ValueTag::Int8Array, 4);
    struct Case {
        char const* name;
        PropertyKey key;
        Value value;
        char const* answer;
        uint8_t byte0;
        uint8_t byte1;
    };
    // The cases run in order on one array, and the expected bytes include what earlier cases
    // wrote: the 44 from the first stays until "12" replaces it. Invalid numeric keys still answer
    // "true", so only the unchanged bytes show that the write was dropped. The two throwing cases
    // leave the bytes alone as well.
    Case const cases[] = {
        { "300 wraps to 44", PropertyKey::integer(1), Value::integer(300), "true", 0, 44 },
        { "-1 is 255", PropertyKey::integer(0), Value::integer(-1), "true", 255, 44 },
        { "past the length", PropertyKey::integer(10), Value::integer(9), "true", 255, 44 },
        { "minus zero", key("-0"), Value::integer(9), "true", 255, 44 },
        { "a fraction", key("1.5"), Value::integer(9), "true", 255, 44 },
        { "NaN", key("NaN"), Value::integer(9), "true", 255, 44 },
        { "negative", PropertyKey::integer(-1), Value::integer(9), "true", 255, 44 },
        { "a numeric string", key("1"), agent.heap.string_from_str("12"), "true", 255, 12 },
        { "a symbol", PropertyKey::integer(0), Value::heap(ValueTag::Symbol, 1), "cannot convert symbol to number", 255,
            12 },
        { "a bigint", PropertyKey::integer(0), Value::small_bigint(1), "cannot convert bigint to number", 255, 12 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set(int8, c.key, c.value), c.answer);
        EXPECT_EQ(byte(0), c.byte0);
        EXPECT_EQ(byte(1), c.byte1);
    }
    // None of those numeric keys reached the backing object or the prototype.
    EXPECT_TRUE(agent.heap.typed_arrays[TypedArrayIndex::from_u32(int8.index())].backing_object.is_none());
    // A key that is not numeric is an ordinary property of the backing object.
    EXPECT_EQ(set(int8, key("foo"), Value::integer(3)), "true");
    // Reading the property back through the typed array shows that the set really stored it, which
    // the answer "true" alone would not prove.
    EXPECT_EQ(int8.try_get(agent, key("foo"), 0).payload, Value::integer(3));
}

TEST_F(TypedArraySet, each_element_type_stores_its_own_bytes)
{
    Heap& heap = agent.heap;
    struct Case {
        ValueTag kind;
        Value value;
        uint64_t expected; // The first eight bytes, little-endian.
    };
    // The wide values show what is cut off: 65537 - 65536 = 1 for Uint16, and 4294967297 is 2^32 +
    // 1, so Int32 stores 1. The last string is -(2^64 + 1), whose low 64 bits are those of -1.
    // Booleans and strings are valid input for the BigInt kinds, unlike the Numbers refused
    // further down.
    Case const cases[] = {
        { ValueTag::Uint8Array, Value::integer(257), 1 },
        { ValueTag::Uint8ClampedArray, Value::integer(300), 255 },
        { ValueTag::Uint8ClampedArray, number_from_f64(heap, 2.5), 2 },
        { ValueTag::Uint8ClampedArray, number_from_f64(heap, 3.5), 4 },
        { ValueTag::Uint8ClampedArray, Value::integer(-5), 0 },
        { ValueTag::Int16Array, Value::integer(-2), 0xFFFE },
        { ValueTag::Uint16Array, Value::integer(65537), 1 },
        { ValueTag::Int32Array, number_from_f64(heap, 4294967297.0), 1 },
        { ValueTag::Uint32Array, Value::integer(-1), 0xFFFFFFFF },
        { ValueTag::Float32Array, number_from_f64(heap, 1.5), 0x3FC00000 },
        { ValueTag::Float64Array, number_from_f64(heap, 1.5), 0x3FF8000000000000 },
        { ValueTag::BigInt64Array, Value::small_bigint(-1), 0xFFFFFFFFFFFFFFFF },
        { ValueTag::BigUint64Array, Value::boolean(true), 1 },
        { ValueTag::BigUint64Array, heap.string_from_str("0x10"), 16 },
        { ValueTag::BigUint64Array, heap.string_from_str("18446744073709551621"), 5 },
        { ValueTag::BigInt64Array, heap.string_from_str("-18446744073709551617"), 0xFFFFFFFFFFFFFFFF },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(int(c.kind));
        // Narrow kinds write only one to four bytes, and the comparison reads eight, so bytes left
        // by the previous case would spoil it.
        std::memset(heap.array_buffers[buffer].block.get(), 0, 32);
        EXPECT_EQ(set(typed(c.kind, 2), PropertyKey::integer(0), c.value), "true");
        uint64_t bytes = 0;
        std::memcpy(&bytes, heap.array_buffers[buffer].block.get(), 8);
        EXPECT_EQ(bytes, c.expected);
    }
    Object big = typed(ValueTag::BigInt64Array, 2);
    struct Refusal {
        Value value;
        char const* message;
    };
    // These are primitives that have no BigInt conversion. The helper returns the message of a
    // thrown error from either path, so the check does not depend on which one raised it.
    Refusal const refusals[] = {
        { Value::integer(1), "Cannot convert Number to BigInt" },
        { Value::undefined(), "Invalid primitive 'undefined'" },
        { Value::null(), "Invalid primitive 'null'" },
        { Value::heap(ValueTag::Symbol, 1), "Cannot convert Symbol to BigInt" },
    };
    for (auto const& r : refusals) {
        SCOPED_TRACE(r.message);
        EXPECT_EQ(set(big, PropertyKey::integer(0), r.value), r.message);
    }
}

TEST_F(TypedArraySet, other_receivers_get_data_properties_and_objects_convert_in_the_collecting_layer)
{
    Heap& heap = agent.heap;
    Object uint8 = typed(ValueTag::Uint8Array, 4);
    // A receiver that inherits from the typed array: a valid index creates an own property on
    // the receiver, an invalid one does nothing.
    Value child = realm.new_object(uint8.value());
    Object child_object = *Object::try_from(child);
    // The set starts at the typed array with child as receiver. Index 2 is below the length of 4,
    // so the property lands on child and byte 2 of the buffer stays 0.
    EXPECT_EQ(set(uint8, PropertyKey::integer(2), Value::integer(9), child), "true");
    EXPECT_EQ(child_object.try_get_own_property(agent, PropertyKey::integer(2)).descriptor.value, Value::integer(9));
    EXPECT_EQ(byte(2), 0);
    // This time the set starts at child, which has no own property 7, and goes on to its
    // prototype, the typed array. There 7 is past the length, so the set ends with "true" and
    // creates nothing on child.
    EXPECT_EQ(set(child_object, PropertyKey::integer(7), Value::integer(9)), "true");
    EXPECT_EQ(child_object.try_get_own_property(agent, PropertyKey::integer(7)).code, TryOwnProperty::Code::Absent);
    // An object value runs its valueOf, which here detaches the buffer: the write is skipped.
    Value valued = realm.new_object();
    realm.define(valued, "valueOf", realm.function(detach_and_answer_seven));
    // The quick path cannot convert an object, hence the collecting answer. The array has no valid
    // index left once valueOf returns, yet the set still reports success.
    EXPECT_EQ(set(uint8, PropertyKey::integer(0), valued), "true (collecting)");
    // A missing block proves that valueOf ran, and that the write had nowhere to go.
    EXPECT_FALSE(heap.array_buffers[buffer].block);
    // The collecting path must leave no scoped root behind when it returns.
    EXPECT_EQ(agent.scoped_roots.length(), 0u);
}

}

}

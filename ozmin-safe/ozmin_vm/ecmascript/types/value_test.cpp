/*
 * Pins down the bit patterns of `Value` and the rules built on them: which form a number, big
 * integer or string takes, when two values are identical, which tags are callable and how values
 * hash. Cases that allocate build an `Agent` and check the tag, the raw bits or the growth of its
 * heap's counters. Cases on tags and handles alone make up heap indexes that name no record, which
 * works because the functions they call are given no heap. Calls that must stop the engine run
 * inside `testing::stop_text`, whose result is compared with the stop message.
 */
#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

using testing::text_of;

TEST(ValueEncoding, inline_strings_hold_up_to_seven_bytes)
{
    Agent agent;
    // Both ways to the empty string must give the same bits, tag 5 under seven 0xFF bytes, because
    // `operator==` compares the whole word.
    EXPECT_EQ(Value::empty_string().bits(), 0xFFFFFFFFFFFFFF05u);
    EXPECT_EQ(agent.heap.string_from_str("").bits(), 0xFFFFFFFFFFFFFF05u);
    Value seven = agent.heap.string_from_str("abcdefg");
    EXPECT_EQ(seven.tag(), ValueTag::SmallString);
    // Seven bytes fill the payload and leave no 0xFF to end the text, so `small_string_length`
    // finds no zero byte in the complement and answers 7.
    EXPECT_EQ(seven.small_string_text(), "abcdefg");
    Value eight = agent.heap.string_from_str("abcdefgh");
    EXPECT_EQ(eight.tag(), ValueTag::String);
    EXPECT_EQ(text_of(agent.heap, eight), "abcdefgh");
    // U+0000 inside an inline string: the length is found by the first 0xFF.
    Value with_nul = Value::small_string(std::string_view("a\0b", 3));
    // The payload starts 61 00 62 FF. The first zero byte of its complement is byte 3, flagged at
    // bit 31, and 31 / 8 gives the length 3.
    EXPECT_EQ(with_nul.small_string_length(), 3u);
    EXPECT_EQ(with_nul.small_string_text(), std::string_view("a\0b", 3));
}

TEST(ValueEncoding, numbers_take_their_one_form)
{
    Agent agent;
    Heap& heap = agent.heap;
    struct Case {
        double x;
        ValueTag tag;
        uint64_t bits; // 0: not checked
    };
    // The rows sit on the borders between the forms. 2^53 is one past the safe integers, but its
    // low byte is zero, so it stays inline as a double. -0.0 cannot be an `Integer`, which has no
    // sign for zero. 0.1 is 0x3FB999999999999A, and the tag would overwrite its low byte 0x9A, so
    // it goes to the heap. The NaN 0xFFF0000000000100 has a zero low byte and comes out in the one
    // inline NaN form.
    Case const cases[] = {
        { 9007199254740991.0, ValueTag::Integer, 0 },
        { 9007199254740992.0, ValueTag::SmallF64, 0x4340000000000009 },
        { -9007199254740991.0, ValueTag::Integer, 0 },
        { -9007199254740992.0, ValueTag::SmallF64, 0 },
        { -0.0, ValueTag::SmallF64, 0x8000000000000009 },
        { 0.0, ValueTag::Integer, 0x8 },
        { 0.5, ValueTag::SmallF64, 0x3FE0000000000009 },
        { 0.1, ValueTag::Number, 0 },
        { std::bit_cast<double>(uint64_t(0x7FF8000000000000)), ValueTag::SmallF64, 0x7FF8000000000009 },
        { std::bit_cast<double>(uint64_t(0xFFF0000000000100)), ValueTag::SmallF64, 0x7FF8000000000009 },
        { INFINITY, ValueTag::SmallF64, 0x7FF0000000000009 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.x);
        Value v = number_from_f64(heap, c.x);
        EXPECT_EQ(v.tag(), c.tag);
        if (c.bits != 0) {
            EXPECT_EQ(v.bits(), c.bits);
        }
    }
    // A NaN with a nonzero low byte is a heap number that keeps its bits.
    uint64_t odd_nan = 0x7FF80000000000AB;
    // Read just before the call, so that the difference of 16 covers this one heap number alone.
    uint64_t before = heap.alloc_counter;
    Value kept = number_from_f64(heap, std::bit_cast<double>(odd_nan));
    EXPECT_EQ(kept.tag(), ValueTag::Number);
    EXPECT_EQ(std::bit_cast<uint64_t>(number_value(heap, kept)), odd_nan);
    EXPECT_EQ(heap.alloc_counter - before, 16u);

    // 2^53 + 1 has no exact double and rounds to its even neighbour 2^53. INT64_MAX likewise
    // rounds up to 2^63, whose low byte is zero, so it is inline as well.
    EXPECT_EQ(
        number_from_i64(heap, (int64_t(1) << 53) + 1).bits(), Value::small_f64_unchecked(9007199254740992.0).bits());
    EXPECT_EQ(number_from_i64(heap, INT64_MAX).small_f64(), 9223372036854775808.0);
}

TEST(ValueEncoding, int32_reading_wraps_modulo_two_to_the_32)
{
    Agent agent;
    Heap& heap = agent.heap;
    struct Case {
        double x;
        uint32_t low;
    };
    // The fraction is cut off before the wrap: 4294967297.5 becomes 2^32 + 1 and leaves 1. 2^64 +
    // 2^33 is a multiple of 2^32 and leaves 0, as do NaN and the infinities.
    Case const cases[] = { { 1e20, 1661992960u }, { -1, 0xFFFFFFFFu }, { 18446744073709551616.0 + 8589934592.0, 0 },
        { NAN, 0 }, { INFINITY, 0 }, { -INFINITY, 0 }, { -0.0, 0 }, { 4294967297.5, 1 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(to_uint32(heap, number_from_f64(heap, c.x)), c.low);
    }
}

TEST(ValueEncoding, bigints_are_inline_within_56_bits)
{
    Agent agent;
    Heap& heap = agent.heap;
    EXPECT_EQ(bigint_from_i64(heap, small_bigint_max).tag(), ValueTag::SmallBigInt);
    EXPECT_EQ(bigint_from_i64(heap, small_bigint_min).tag(), ValueTag::SmallBigInt);
    // Both counters are taken before 2^55, the first value past the inline range. Its magnitude
    // needs 56 bits, which agrees with the 7 external bytes expected below.
    uint64_t alloc = heap.alloc_counter, external = heap.external_bytes;
    Value big = bigint_from_i64(heap, small_bigint_max + 1);
    EXPECT_EQ(big.tag(), ValueTag::BigInt);
    EXPECT_EQ(heap.alloc_counter - alloc, 32u);
    EXPECT_EQ(heap.external_bytes - external, 7u);
    EXPECT_EQ(bigint_from_i64(heap, small_bigint_min - 1).tag(), ValueTag::BigInt);
    // The magnitude 2^63 does not fit in an `int64_t`, so negating the input in that type would
    // overflow. The record must hold it as one unsigned limb with the sign kept apart.
    Value min = bigint_from_i64(heap, INT64_MIN);
    auto const& record = heap.bigints[HeapBigIntIndex::from_u32(min.index())];
    EXPECT_EQ(record.sign(), -1);
    EXPECT_EQ(record.digit_count(), 1u);
    EXPECT_EQ(mpz_getlimbn(record.get(), 0), uint64_t(1) << 63);
}

TEST(ValueEncoding, identity_compares_tag_and_payload)
{
    EXPECT_TRUE(value_identical(
        Value::heap(ValueTag::BuiltinProxyRevokerFunction, 0), Value::heap(ValueTag::BuiltinProxyRevokerFunction, 0)));
    EXPECT_TRUE(value_identical(Value::integer(5), Value::integer(5)));
    // The payloads are equal here and only the tags differ, so a number and a big integer are not
    // identical even at the same amount.
    EXPECT_FALSE(value_identical(Value::integer(5), Value::small_bigint(5)));
    // Heap numbers are told apart by index; what the records hold plays no part, as no heap is
    // passed.
    EXPECT_FALSE(value_identical(Value::heap(ValueTag::Number, 1), Value::heap(ValueTag::Number, 2)));
    EXPECT_EQ(value_tag_name(22), "Array");
    EXPECT_FALSE(is_valid_value_tag(24));
    EXPECT_FALSE(is_valid_value_tag(128));
}

TEST(ValueKinds, the_function_kinds_are_the_callable_values)
{
    // The one callable rule: the seven function kinds, the promise finally function among
    // them; no other tag, and no proxy (whose callability follows its target).
    for (int tag = 1; tag < 256; ++tag) {
        if (!is_valid_value_tag(uint8_t(tag))) {
            continue;
        }
        SCOPED_TRACE(value_tag_name(uint8_t(tag)));
        // The bounds are written as numbers, not taken from `ValueTag`, so that renumbering the
        // kinds fails here instead of moving both sides together.
        bool expected = tag >= 13 && tag <= 19;
        EXPECT_EQ(is_function_tag(uint8_t(tag)), expected);
        EXPECT_EQ(Value::heap(ValueTag(tag), 1).is_function(), expected);
    }
    EXPECT_TRUE(Value::heap(ValueTag::BuiltinPromiseFinallyFunction, 1).is_function());
    EXPECT_FALSE(Value::heap(ValueTag::Proxy, 1).is_function());
}

TEST(ValueHash, equal_heap_strings_hash_equal_with_or_without_a_cached_hash)
{
    Agent agent;
    Heap& heap = agent.heap;
    // A heap string outside the table (like an imported script source) has no cached hash.
    Value interned = heap.string_from_str("same text here");
    // Pushing the record directly gives the same text a second index, so the two hashes can agree
    // only if they depend on the text and not on the index.
    auto index = heap.strings.push(StringRecord::copy_of("same text here", hash_unset));
    Value uncached = Value::heap(ValueTag::String, index.value());
    EXPECT_EQ(value_sip_hash(agent, interned), value_sip_hash(agent, uncached));
    // Zero is an `Integer` and -0.0 a `SmallF64`; the hash keeps the two apart.
    EXPECT_NE(value_sip_hash(agent, Value::integer(0)), value_sip_hash(agent, number_from_f64(heap, -0.0)));
    EXPECT_EQ(value_sip_hash(agent, Value::small_string("ab")), value_sip_hash(agent, heap.string_from_str("ab")));
    EXPECT_EQ(testing::stop_text([&] { value_sip_hash(agent, Value::from_bits(24)); }),
        "internal error: entered unreachable code: reserved value tag");
}

}

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"

namespace ozmin::vm {

TEST(ObjectHandles, convert_compare_and_hash_by_kind_and_index)
{
    EXPECT_FALSE(Object::try_from(Value::integer(1)).has_value());
    auto array = Object::try_from(Value::heap(ValueTag::Array, 5));
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(array->value().bits(), Value::heap(ValueTag::Array, 5).bits());
    // A reserved tag stops the engine, whereas a valid primitive such as the integer above simply
    // gives no handle.
    EXPECT_EQ(testing::stop_text([] { (void)Object::try_from(Value::from_bits(25)); }),
        "internal error: entered unreachable code: reserved value tag");
    EXPECT_FALSE(Object::try_from_root({ 4, 3 }).has_value());
    EXPECT_FALSE(Object::try_from_root({ 132, 3 }).has_value());
    EXPECT_TRUE(Object::try_from_root({ 30, 3 }).has_value());
    auto revoker_a = *Object::try_from(Value::heap(ValueTag::BuiltinProxyRevokerFunction, 7));
    auto revoker_b = *Object::try_from(Value::heap(ValueTag::BuiltinProxyRevokerFunction, 0));
    // The indexes 7 and 0 differ, yet the handles count as the same object: for this kind the
    // index is ignored. The order must then be 0 too, to agree with identity.
    EXPECT_TRUE(object_identical(revoker_a, revoker_b));
    EXPECT_EQ(object_order(revoker_a, revoker_b), 0);
    auto object1 = *Object::try_from(Value::heap(ValueTag::Object, 1));
    auto object2 = *Object::try_from(Value::heap(ValueTag::Object, 2));
    EXPECT_EQ(object_order(object1, object2), -1);
    // The array has both the higher tag and the higher index, so it sorts after the object.
    EXPECT_EQ(object_order(*array, object1), 1);
    SeedPair seeds { 0x1234, 0x5679 };
    EXPECT_EQ(
        weak_key_hash(seeds, Value::heap(ValueTag::Object, 1)), weak_key_hash(seeds, Value::heap(ValueTag::Object, 1)));
    EXPECT_NE(
        weak_key_hash(seeds, Value::heap(ValueTag::Object, 1)), weak_key_hash(seeds, Value::heap(ValueTag::Object, 2)));
    // A heap number is a heap reference but cannot be a weak key, so hashing it as one stops the
    // engine.
    EXPECT_EQ(testing::stop_text([&] { weak_key_hash(seeds, Value::heap(ValueTag::Number, 1)); }),
        "internal error: entered unreachable code");
    EXPECT_NE(
        value_identity_hash(seeds, Value::small_string("ab")), value_identity_hash(seeds, Value::small_string("ac")));
}

}

/*
 * Checks error construction, key display and the numeric helpers directly on an agent's heap,
 * without running script. Errors are read back from their heap records, so kind and message are
 * compared as stored. The numeric cases concentrate on signs, fractions and the two infinities.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

TEST(EngineErrors, build_errors_and_key_texts_without_script)
{
    Agent agent;
    Heap& heap = agent.heap;
    // The reason is the only input; kind and text are both chosen by the function.
    Value error = alloc_error_message(agent, { ReservationFailure::Reason::AllocationFailed });
    auto const& record = heap.errors[ErrorIndex::from_u32(error.index())];
    EXPECT_EQ(record.kind, ExceptionType::RangeError);
    EXPECT_EQ(testing::text_of(heap, record.message),
        "memory allocation failed because the memory allocator returned an error");
    Value capacity = alloc_error_message(agent, { ReservationFailure::Reason::CapacityOverflow });
    EXPECT_EQ(testing::text_of(heap, heap.errors[ErrorIndex::from_u32(capacity.index())].message),
        "memory allocation failed because the computed capacity exceeded the collection's maximum");
    // A 7-byte message is inline; an 8-byte one is interned once.
    Thrown short_one = agent.throw_exception_with_message(ExceptionType::TypeError, "seven77");
    EXPECT_TRUE(heap.errors[ErrorIndex::from_u32(short_one.value.index())].message.is_small_string());
    // Two separate throws with the same text must store equal message values, which compares the
    // values themselves and not their characters.
    Thrown a = agent.throw_exception_with_message(ExceptionType::TypeError, "eight888");
    Thrown b = agent.throw_exception_with_message(ExceptionType::TypeError, "eight888");
    EXPECT_EQ(heap.errors[ErrorIndex::from_u32(a.value.index())].message,
        heap.errors[ErrorIndex::from_u32(b.value.index())].message);

    SymbolIndex described = heap.create_symbol(Value::small_string("a"));
    // A default Value stands for a missing description, which displays as empty parentheses
    // without quotes.
    SymbolIndex bare = heap.create_symbol(Value());
    EXPECT_EQ(property_key_display(heap, PropertyKey::symbol(described.value())), "Symbol(\"a\")");
    EXPECT_EQ(property_key_display(heap, PropertyKey::symbol(bare.value())), "Symbol()");
    EXPECT_EQ(property_key_display(heap, PropertyKey::integer(-12)), "-12");
    EXPECT_EQ(property_key_display(heap, PropertyKey::private_name(3)), "##3");
    // The bytes ED A0 80 encode the lone surrogate U+D800. UTF-8 cannot hold it, so all three
    // become one U+FFFD, the bytes EF BF BD, while the text around them stays.
    EXPECT_EQ(property_key_display(heap, PropertyKey::from_string_value(heap.string_from_str("ab\xED\xA0\x80z"))),
        "ab\xEF\xBF\xBDz");
}

TEST(EngineErrors, numeric_helpers_read_every_form)
{
    Agent agent;
    Heap& heap = agent.heap;
    EXPECT_TRUE(number_is_positive_infinity(heap, number_from_f64(heap, INFINITY)));
    EXPECT_FALSE(number_is_positive_infinity(heap, number_from_f64(heap, -INFINITY)));
    EXPECT_TRUE(number_is_negative_infinity(heap, number_from_f64(heap, -INFINITY)));
    EXPECT_FALSE(number_is_positive_infinity(heap, Value::integer(5)));
    // The shift drops the low byte 08 and leaves 56 one bits, which sign-extend to -1.
    EXPECT_EQ(packed_value_normalise(0xFFFFFFFFFFFFFF08), -1);
    // The bits of a real inline integer must give back the same negative number.
    EXPECT_EQ(packed_value_normalise(Value::integer(-42).bits()), -42);
    // 2 against 2.5 and -2.5; -2 against -2.5.
    EXPECT_EQ(bigint_compare_f64(heap, Value::small_bigint(2), 2.5), -1);
    EXPECT_EQ(bigint_compare_f64(heap, Value::small_bigint(2), -2.5), 1);
    // Cutting -2.5 down to -2 would make the two look equal, so the fraction has to take part: -2
    // is the greater one.
    EXPECT_EQ(bigint_compare_f64(heap, Value::small_bigint(-2), -2.5), 1);
    // Negative zero equals a BigInt zero, so the sign bit alone must not decide the order.
    EXPECT_EQ(bigint_compare_f64(heap, Value::small_bigint(0), -0.0), 0);
}

}

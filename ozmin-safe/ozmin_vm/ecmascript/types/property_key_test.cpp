/*
 * Checks how texts and primitives become property keys, using a fresh Heap per test. The first
 * table goes through the integer rule by both string routes, the second feeds keys built straight
 * from strings to the canonical numeric rewrite, and the last test covers the conversion that
 * returns none instead of allocating.
 */
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

TEST(PropertyKeys, apply_the_integer_key_rule)
{
    Heap heap;
    struct Case {
        std::string_view text;
        bool integer;
    };
    // The rows bracket the limits: 9007199254740991 is the largest integer key and one more stays
    // a string. A plus sign, leading zeros and the empty text stay strings too.
    Case const cases[] = { { "0", true }, { "7", true }, { "-7", true }, { "9007199254740991", true },
        { "12345678", true }, { "9007199254740992", false }, { "-0", false }, { "+7", false }, { "07", false },
        { "00", false }, { "", false }, { "1.5", false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        PropertyKey key = property_key_from_str(heap, c.text);
        EXPECT_EQ(key.is_integer(), c.integer);
        EXPECT_EQ(property_key_from_value(heap, heap.string_from_str(c.text)), key);
    }
    EXPECT_EQ(property_key_from_str(heap, "seven77").tag(), 5);
    // One byte more than "seven77" no longer fits inline, so the tag changes; asking for the same
    // text again must still give an equal key.
    PropertyKey eight = property_key_from_str(heap, "eight888");
    EXPECT_EQ(eight.tag(), 4);
    EXPECT_EQ(property_key_from_str(heap, "eight888"), eight);
    EXPECT_EQ(testing::text_of(heap, property_key_to_value(heap, PropertyKey::integer(-5))), "-5");
    EXPECT_EQ(property_key_to_value(heap, PropertyKey::integer(12345678)).tag(), ValueTag::String);
    EXPECT_EQ(PropertyKey::filler().bits(), 0xFFFFFFFF00000086u);
}

TEST(PropertyKeys, canonical_numeric_strings_become_integer_keys)
{
    Heap heap;
    struct Case {
        std::string_view text;
        // None means that the key must stay as it was.
        std::optional<int64_t> becomes;
    };
    Case const cases[] = { { "1.5", -1 }, { "NaN", -1 }, { "Infinity", -1 }, { "-Infinity", -1 }, { "1e+21", -1 },
        { "-0", -1 }, { "01", std::nullopt }, { "1.0", std::nullopt }, { "+1", std::nullopt },
        { "9007199254740993", std::nullopt }, { "foo", std::nullopt } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // from_string_value skips the integer rule, so the text reaches the rewrite as a string
        // key.
        PropertyKey key = PropertyKey::from_string_value(heap.string_from_str(c.text));
        PropertyKey before = key;
        canonical_numeric_index_string(heap, key);
        if (c.becomes) {
            EXPECT_EQ(key, PropertyKey::integer(*c.becomes));
        } else {
            EXPECT_EQ(key, before);
        }
    }
}

}

namespace ozmin::vm {

TEST(PropertyKeys, primitives_convert_without_allocating)
{
    Heap heap;
    EXPECT_EQ(property_key_from_primitive(heap, heap.string_from_str("12")), PropertyKey::integer(12));
    EXPECT_EQ(property_key_from_primitive(heap, heap.string_from_str("012")),
        PropertyKey::from_string_value(Value::small_string("012")));
    EXPECT_EQ(property_key_from_primitive(heap, Value::small_f64_unchecked(-0.0)), PropertyKey::integer(0));
    EXPECT_EQ(property_key_from_primitive(heap, Value::small_f64_unchecked(1.5)), std::nullopt);
    EXPECT_EQ(property_key_from_primitive(heap, Value::small_bigint(7)), PropertyKey::integer(7));
    // One past the largest safe integer has no integer key, so the caller must take the full
    // conversion.
    EXPECT_EQ(property_key_from_primitive(heap, Value::small_bigint(max_safe_integer + 1)), std::nullopt);
    EXPECT_EQ(property_key_from_primitive(heap, Value::boolean(true)),
        PropertyKey::from_string_value(Value::small_string("true")));
    EXPECT_EQ(property_key_from_primitive(heap, Value::heap(ValueTag::Object, 1)), std::nullopt);
}

}

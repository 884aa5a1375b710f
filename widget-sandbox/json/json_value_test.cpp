/*
 * Checks member lookup, the setters and the kind numbering of `JsonValue`. The setter cases
 * compare the written JSON text, which shows member order and repeated keys at once, so they also
 * depend on the writer. Lookups are checked through `get` and `member_or_null` together, for
 * present and absent keys.
 */
#include <gtest/gtest.h>

#include "widget-sandbox/json/json_value.h"
#include "widget-sandbox/json/json_writer.h"

namespace widget_sandbox::json {
namespace {

TEST(JsonValue, finds_the_first_member_with_the_same_key_bytes)
{
    // The explicit length keeps the zero byte inside the key. Built from the bare literal, the key
    // would end at "x", and the lookup of "x" below would no longer miss.
    auto value = JsonValue::object({ { "a", JsonValue::number(1) }, { "ab", JsonValue::number(2) },
        { "a", JsonValue::number(3) }, { std::string("x\0y", 3), JsonValue::number(4) } });
    struct Case {
        std::string_view key;
        double expected; // -1: absent
    };
    Case const cases[]
        = { { "a", 1 }, { "ab", 2 }, { "A", -1 }, { "", -1 }, { std::string_view("x\0y", 3), 4 }, { "x", -1 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        auto const* found = value.get(c.key);
        if (c.expected < 0) {
            EXPECT_EQ(found, nullptr);
            EXPECT_TRUE(value.member_or_null(c.key).is_null());
            // Comparing addresses proves that the shared null itself comes back, not merely some
            // null value.
            EXPECT_EQ(&value.member_or_null(c.key), &JsonValue::null_value());
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->as_number(), c.expected);
        }
    }
    // No object: no members at all.
    EXPECT_EQ(JsonValue::array().get("a"), nullptr);
    EXPECT_TRUE(JsonValue::string("a").member_or_null("a").is_null());
}

TEST(JsonValue, setters_replace_in_place_or_append)
{
    // Starting from a number makes the first setter discard the 5 and turn the value into an
    // object.
    auto value = JsonValue::number(5);
    value.set_i32("n", -7);
    EXPECT_EQ(json_to_string(value), R"({"n":-7})");

    value.set_str("s", "x");
    value.set_bool("b", true);
    // 2^40 does not fit 32 bits but is exact as a double, and being below 1e15 it is written in
    // plain digits.
    value.set_i64("n", int64_t { 1 } << 40);
    value.set_f64("f", 0.5);
    value.set("s", JsonValue::array({ JsonValue() }));
    EXPECT_EQ(json_to_string(value), R"({"n":1099511627776,"s":[null],"b":true,"f":0.5})");

    // With a repeated key only the first member changes.
    auto repeated = JsonValue::object({ { "a", JsonValue::number(1) }, { "a", JsonValue::number(2) } });
    repeated.set_i32("a", 9);
    EXPECT_EQ(json_to_string(repeated), R"({"a":9,"a":2})");

    auto list = JsonValue::boolean(false);
    list.push(JsonValue::number(1));
    list.push(JsonValue::string("two"));
    EXPECT_EQ(json_to_string(list), R"([1,"two"])");
}

TEST(JsonValue, kinds_follow_their_declaration_order)
{
    // `kind()` casts the variant index, so reordering either the enumerators or the storage
    // alternatives alone breaks these expectations.
    EXPECT_EQ(JsonValue().kind(), JsonValue::Kind::Null);
    EXPECT_EQ(JsonValue::boolean(true).kind(), JsonValue::Kind::Boolean);
    EXPECT_EQ(JsonValue::number(1).kind(), JsonValue::Kind::Number);
    EXPECT_EQ(JsonValue::string("").kind(), JsonValue::Kind::String);
    EXPECT_EQ(JsonValue::array().kind(), JsonValue::Kind::Array);
    EXPECT_EQ(JsonValue::object().kind(), JsonValue::Kind::Object);
    EXPECT_EQ(JsonValue::object(), JsonValue::object());
    EXPECT_NE(JsonValue::object(), JsonValue::array());
}

}
}

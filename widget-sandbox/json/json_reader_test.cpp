/*
 * Exercises the reader with tables of texts and their expected results, plus a few direct checks
 * of the cursor. Syntax cases are compared after being written back as JSON, while numbers and
 * strings are compared as stored values, because writing can hide a difference. Other cases cover
 * the nesting limit, both surrogate settings and repeated keys.
 */
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

namespace widget_sandbox::json {
namespace {

// Three levels give "[[[]]]". The innermost array stands at depth levels - 1, because the root is
// depth 0.
std::string nested_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// What a text reads as, written back compactly; "<none>" when it does not read.
std::string read_back(std::string_view text, int32_t max_depth = 128, LoneSurrogates lone = LoneSurrogates::Replace)
{
    // The result passes through the writer, so expected texts follow its format: no spaces, and
    // numbers in the form the writer chooses.
    auto value = json_parse_text(text, max_depth, lone);
    return value ? json_to_string(*value) : "<none>";
}

TEST(JsonReader, reads_strict_json_and_refuses_everything_else)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // The byte order mark and the form feed are refused because neither is JSON whitespace. Some
    // rows show the writer as much as the reader: "1e400" reads as infinity but is written as
    // null, and "-0" is written as 0. The next test looks at those numbers directly.
    Case const cases[] = {
        { "", "<none>" },
        { "   ", "<none>" },
        { " 1 ", "1" },
        { "\t\r\n null \n", "null" },
        { "1 2", "<none>" },
        { "\xEF\xBB\xBF{}", "<none>" },
        { "\f1", "<none>" },
        { "true", "true" },
        { "false", "false" },
        { "tru", "<none>" },
        { "nullx", "<none>" },
        { "[nullx]", "<none>" },
        { "[1,]", "<none>" },
        { "[,1]", "<none>" },
        { "[1 2]", "<none>" },
        { "[", "<none>" },
        { "[ 1 , [ ] , { } ]", "[1,[],{}]" },
        { "{a:1}", "<none>" },
        { "{\"a\":1,}", "<none>" },
        { "{\"a\" 1}", "<none>" },
        { "{\"a\":}", "<none>" },
        { "{\"a\":1", "<none>" },
        { "{ \"a\" : 1 , \"b\" : [true] }", "{\"a\":1,\"b\":[true]}" },
        { "'x'", "<none>" },
        { "\"x", "<none>" },
        { "\"a\tb\"", "<none>" },
        { "\"a\x7F\xC3\xA9\"", "\"a\x7F\xC3\xA9\"" },
        { "01", "<none>" },
        { "1.", "<none>" },
        { ".5", "<none>" },
        { "+1", "<none>" },
        { "-", "<none>" },
        { "-a", "<none>" },
        { "1e", "<none>" },
        { "1e+", "<none>" },
        { "1E-2", "0.01" },
        { "-12.5e1", "-125" },
        { "0.0", "0" },
        { "123456789012345678901234567890", "1.2345678901234568e+29" },
        { "1e400", "null" },
        { "-1e400", "null" },
        { "123e99999999999999999999", "null" },
        { "1e-400", "0" },
        { "-0", "0" },
        { "4.9e-324", "5e-324" },
    };
    for (auto const& c : cases) {
        // Names the text of the current row when a check fails, since all rows share the same
        // expectation line.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_back(c.text), c.expected);
    }
}

TEST(JsonReader, converts_numbers_with_correct_rounding_and_keeps_signs_of_limits)
{
    struct Case {
        std::string_view text;
        double expected;
    };
    // Fifteen nines is the longest integer that takes the direct route; the sixteen-digit rows go
    // through the general conversion and show its rounding. The last two rows leave the range only
    // when digits and exponent are taken together: 1e-300 and 1e289 are both representable, but
    // the leading zeros push the first below the range and the trailing zeros bring the second to
    // 1e309.
    Case const cases[] = {
        { "0.1", 0.1 },
        { "9007199254740993", 9007199254740992.0 }, // Halfway: rounds to even.
        { "9007199254740995", 9007199254740996.0 },
        { "999999999999999", 999999999999999.0 },
        { "2.2250738585072014e-308", 2.2250738585072014e-308 },
        { "1.7976931348623157e308", 1.7976931348623157e308 },
        { "1e400", INFINITY },
        { "-1e400", -INFINITY },
        { "1e-400", 0.0 },
        { "0.000000000000000000000000000000001e-300", 0.0 },
        { "100000000000000000000e289", INFINITY },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = json_parse_text(c.text, 128, LoneSurrogates::Replace);
        // An assertion, so that a text that fails to read ends the test before the value is used.
        ASSERT_TRUE(value && value->is_number());
        EXPECT_EQ(value->as_number(), c.expected);
    }
    auto negative_zero = json_parse_text("-0", 128, LoneSurrogates::Replace);
    ASSERT_TRUE(negative_zero);
    // Negative zero compares equal to zero, so only the sign bit can show that the minus was kept.
    // The underflow check below needs both tests for the same reason.
    EXPECT_TRUE(std::signbit(negative_zero->as_number()));
    auto negative_underflow = json_parse_text("-1e-400", 128, LoneSurrogates::Replace);
    ASSERT_TRUE(negative_underflow);
    EXPECT_EQ(negative_underflow->as_number(), 0.0);
    EXPECT_TRUE(std::signbit(negative_underflow->as_number()));
}

TEST(JsonReader, limits_nesting_to_the_callers_depth)
{
    struct Case {
        int levels;
        int32_t max_depth;
        bool parses;
    };
    // The rows come in pairs around each limit. With a maximum of 128, 129 arrays put the
    // innermost at depth 128, which is accepted; one more reaches 129 and is refused. An empty
    // array at a maximum of 0 still parses because it is the root.
    Case const cases[] = {
        { 129, 128, true },
        { 130, 128, false },
        { 9, 8, true },
        { 10, 8, false },
        { 1, 0, true },
        { 2, 0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.levels << " levels, maximum " << c.max_depth);
        EXPECT_EQ(json_parse_text(nested_arrays(c.levels), c.max_depth, LoneSurrogates::Replace).has_value(), c.parses);
    }
    // Objects count like arrays, and a scalar may stand at the deepest level.
    EXPECT_TRUE(json_parse_text("{\"a\":{\"b\":[1]}}", 3, LoneSurrogates::Replace));
    // The outer object is depth 0, the inner one 1, the array 2 and the number 3, so a limit of 2
    // fails at the number.
    EXPECT_FALSE(json_parse_text("{\"a\":{\"b\":[1]}}", 2, LoneSurrogates::Replace));
    EXPECT_TRUE(json_parse_text("1", 0, LoneSurrogates::Replace));
    // Far deeper than any limit: refused without running out of stack.
    EXPECT_FALSE(json_parse_text(nested_arrays(1'000'000), 128, LoneSurrogates::Replace));
}

TEST(JsonReader, unescapes_strings_and_pairs_surrogates)
{
    // One text with the string expected under each surrogate setting; an empty optional means the
    // text must be refused.
    struct Case {
        std::string_view text;
        std::optional<std::string_view> replaced;
        std::optional<std::string_view> kept;
    };
    // Raw literals hand the backslashes to the reader unchanged. The NUL row gives its length
    // explicitly, because a view made from a plain literal would end at the NUL and be empty. "A"
    // stands in a literal of its own since it would otherwise be taken as a further digit of the
    // hexadecimal escape before it.
    Case const cases[] = {
        { R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t", "\"\\/\b\f\n\r\t" },
        { R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC", "A\xC3\xA9\xE2\x82\xAC" },
        { R"("\u0000")", std::string_view("\0", 1), std::string_view("\0", 1) },
        { R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" },
        { R"("\ud83d")", "\xEF\xBF\xBD", "\xED\xA0\xBD" },
        { R"("\ud83dx")", "\xEF\xBF\xBDx", "\xED\xA0\xBDx" },
        { R"("\ud83d\u0041")",
            "\xEF\xBF\xBD"
            "A",
            "\xED\xA0\xBD"
            "A" },
        { R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80", "\xED\xA0\xBD\xF0\x9F\x98\x80" },
        { R"("\ude00")", "\xEF\xBF\xBD", "\xED\xB8\x80" },
        { R"("\uD800\n")", "\xEF\xBF\xBD\n", "\xED\xA0\x80\n" },
        { R"("\ud83d\u12")", std::nullopt, std::nullopt },
        { R"("\ud83d\uzzzz")", std::nullopt, std::nullopt },
        { R"("\u12")", std::nullopt, std::nullopt },
        { R"("\u12G4")", std::nullopt, std::nullopt },
        { R"("\x")", std::nullopt, std::nullopt },
        { R"("\)", std::nullopt, std::nullopt },
        { R"("\u00)", std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        for (auto lone : { LoneSurrogates::Replace, LoneSurrogates::Keep }) {
            // Only rows with an unpaired surrogate differ between the two columns; proper pairs
            // and malformed escapes must behave alike under both settings.
            auto const expected = lone == LoneSurrogates::Keep ? c.kept : c.replaced;
            auto value = json_parse_text(c.text, 128, lone);
            ASSERT_EQ(value.has_value(), expected.has_value());
            if (value) {
                EXPECT_EQ(value->as_string(), *expected);
            }
        }
    }
}

TEST(JsonReader, keeps_repeated_keys_in_text_order)
{
    auto value = json_parse_text(R"({"a":1,"b":0,"a":2})", 128, LoneSurrogates::Replace);
    ASSERT_TRUE(value && value->is_object());
    // Three members, not two: the second "a" neither replaces the first nor is dropped.
    ASSERT_EQ(value->as_object().size(), 3u);
    // A lookup by key finds the first of the repeated members, so it gives 1 and not 2.
    EXPECT_EQ(value->get("a")->as_number(), 1);
    EXPECT_EQ(json_to_string(*value), R"({"a":1,"b":0,"a":2})");
}

TEST(JsonReader, leaves_the_cursor_after_one_value)
{
    std::string_view const text = "[1, \"x\"] tail";
    JsonParser parser { text, 0, 128, LoneSurrogates::Replace };
    auto value = json_parse_value(parser, 0);
    ASSERT_TRUE(value);
    // The array takes eight characters, its inner space included, so the cursor stands on the
    // space before "tail" and the rest is left unread.
    EXPECT_EQ(parser.position, 8u);

    JsonParser at_space { " 1", 0, 128, LoneSurrogates::Replace };
    EXPECT_FALSE(json_parse_value(at_space, 0)); // No whitespace is skipped here.

    JsonParser hex { "beEFx", 0, 128, LoneSurrogates::Replace };
    // Upper and lower case digits mix freely, and the x after the fourth digit is not touched.
    EXPECT_EQ(json_parse_hex4(hex), 0xBEEF);
    EXPECT_EQ(hex.position, 4u);
    // Only the x remains, so the second call fails for want of four characters.
    EXPECT_FALSE(json_parse_hex4(hex));
}

}
}

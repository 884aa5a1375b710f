#include <charconv>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/json_object/json_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

using testing::thrown_kind;
using testing::thrown_message;

namespace {

struct Parse {
    Agent agent;
    testing::TestRealm realm { agent };

    std::string error_of(std::string_view text)
    {
        auto result = json_parse_text(agent, text);
        if (!result.is_error()) {
            return "no error";
        }
        return thrown_message(agent, result.error());
    }
};

}

// Every failure text with its position in UTF-16 code units.
TEST(JsonParse, failures_give_their_fixed_texts_and_positions)
{
    Parse parse;
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    Case const cases[] = {
        { "", "Unexpected end of JSON input" },
        { "   ", "Unexpected end of JSON input" },
        { "[1, 2] x", "Unexpected non-whitespace character after JSON at position 7" },
        { "[1,]", "Unexpected token ']' in JSON at position 3" },
        { "{\"a\": 1,}", "Unexpected token '}' in JSON at position 8" },
        { "{\"a\":1,}", "Unexpected token '}' in JSON at position 7" },
        { "01", "Unexpected non-whitespace character after JSON at position 1" },
        { "[01]", "Unexpected token '1' in JSON at position 2" },
        { "-", "Unexpected end of JSON input" },
        { "-a", "Unexpected token 'a' in JSON at position 1" },
        { "1.", "Unexpected end of JSON input" },
        { "1e", "Unexpected end of JSON input" },
        { "1e+", "Unexpected end of JSON input" },
        { "1.x", "Unexpected token 'x' in JSON at position 2" },
        { "tru", "Unexpected end of JSON input" },
        { "trux", "Unexpected token 'x' in JSON at position 3" },
        { "nulll", "Unexpected non-whitespace character after JSON at position 4" },
        { "undefined", "Unexpected token 'u' in JSON at position 0" },
        { "\"a\tb\"", "Bad control character in string literal in JSON at position 2" },
        { "\"\\x\"", "Bad escaped character in JSON at position 2" },
        { "\"\\u12G4\"", "Bad escaped character in JSON at position 5" },
        { "\"\\u12", "Unexpected end of JSON input" },
        { "\"abc", "Unexpected end of JSON input" },
        { "\"\xF0\x9F\x98\x80\" x", "Unexpected non-whitespace character after JSON at position 5" },
        { "[\xC3\xA9]", "Unexpected token '\xC3\xA9' in JSON at position 1" },
        { "\xED\xA0\x80", "Unexpected token '\xEF\xBF\xBD' in JSON at position 0" },
        { "{1:2}", "Unexpected token '1' in JSON at position 1" },
        { "{\"a\" 2}", "Unexpected token '2' in JSON at position 5" },
        { "[1 2]", "Unexpected token '2' in JSON at position 3" },
        { "{\"a\":1", "Unexpected end of JSON input" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse.error_of(c.text), c.message);
    }
}

TEST(JsonParse, numbers_are_the_nearest_doubles)
{
    Parse parse;
    struct Case {
        std::string_view text;
        double expected;
    };
    Case const cases[] = {
        { "0", 0.0 },
        { "123456789012345", 123456789012345.0 },
        { "1234567890123456", 1234567890123456.0 },
        { "0.1", 0.1 },
        { "-2.5e-3", -2.5e-3 },
        { "1e400", HUGE_VAL },
        { "-1e400", -HUGE_VAL },
        { "9007199254740993", 9007199254740992.0 },
        { "1e-400", 0.0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = json_parse_text(parse.agent, c.text);
        ASSERT_FALSE(result.is_error());
        EXPECT_EQ(number_value(parse.agent.heap, result.value()), c.expected);
    }
    for (std::string_view zero : { "-0", "-0.0", "-0.000" }) {
        auto negative_zero = json_parse_text(parse.agent, zero);
        ASSERT_FALSE(negative_zero.is_error());
        EXPECT_TRUE(std::signbit(number_value(parse.agent.heap, negative_zero.value()))) << zero;
    }
    // Decimals of 1 to 18 digits with and without exponents agree with the library's
    // correctly rounded reading.
    std::mt19937_64 random(5);
    for (int k = 0; k < 20000; ++k) {
        std::string text = (random() & 1) ? "-" : "";
        size_t integer_digits = 1 + random() % 9;
        size_t fraction_digits = random() % 10;
        text += char('1' + random() % 9);
        for (size_t i = 1; i < integer_digits; ++i) {
            text += char('0' + random() % 10);
        }
        if (fraction_digits > 0) {
            text += '.';
            for (size_t i = 0; i < fraction_digits; ++i) {
                text += char('0' + random() % 10);
            }
        }
        if (random() % 4 == 0) {
            text += "e" + std::to_string(int(random() % 40) - 20);
        }
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        auto result = json_parse_text(parse.agent, text);
        ASSERT_FALSE(result.is_error()) << text;
        ASSERT_EQ(number_value(parse.agent.heap, result.value()), expected) << text;
    }
}

TEST(JsonParse, escapes_keep_lone_surrogates_and_join_pairs)
{
    Parse parse;
    struct Case {
        std::string_view text;
        std::string_view bytes;
    };
    Case const cases[] = {
        { "\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80" },
        { "\"\\uD83D\"", "\xED\xA0\xBD" },
        { "\"\\uDE00\\uD83D\"", "\xED\xB8\x80\xED\xA0\xBD" },
        { "\"a\\n\\t\\\"\\\\\\/\\b\\f\\r\"", "a\n\t\"\\/\b\f\r" },
        { "\"plain text of more than seven bytes\"", "plain text of more than seven bytes" },
        // Escapes beside lone surrogates of the text itself (WTF-8): a pair joins across the
        // seam, whichever side is escaped; anything between keeps both halves alone.
        { "\"\\uD83D\xED\xB8\x80\"", "\xF0\x9F\x98\x80" },
        { "\"\xED\xA0\xBD\\uDE00\"", "\xF0\x9F\x98\x80" },
        { "\"\\uD83Dx\xED\xB8\x80\"", "\xED\xA0\xBDx\xED\xB8\x80" },
        { "\"\\uD83D\\n\xED\xB8\x80\"", "\xED\xA0\xBD\n\xED\xB8\x80" },
        { "\"\\n\xED\xB8\x80 and \xED\xA0\xBD\\t\"", "\n\xED\xB8\x80 and \xED\xA0\xBD\t" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = json_parse_text(parse.agent, c.text);
        ASSERT_FALSE(result.is_error());
        Value value = result.value();
        EXPECT_EQ(string_bytes(parse.agent.heap, value), c.bytes);
    }
}

// The nesting limit counts open non-empty containers; a million open brackets give the
// RangeError without deep native recursion.
TEST(JsonParse, nesting_stops_at_five_thousand_open_containers)
{
    Parse parse;
    auto nest = [](size_t depth, std::string_view inner) {
        return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
    };
    struct Case {
        std::string text;
        std::string_view message;
    };
    Case const cases[] = {
        { nest(5000, "1"), "no error" },
        { nest(5000, "[]"), "no error" },
        { nest(5001, "1"), "JSON text is nested deeper than 5000 levels" },
        { std::string(1000000, '['), "JSON text is nested deeper than 5000 levels" },
        { nest(4999, "{\"a\":1}"), "no error" },
        { nest(5000, "{\"a\":1}"), "JSON text is nested deeper than 5000 levels" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(parse.error_of(c.text), c.message);
    }
    auto result = json_parse_text(parse.agent, nest(5001, "1"));
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(thrown_kind(parse.agent, result.error()), ExceptionType::RangeError);
}

TEST(JsonParse, quoting_escapes_controls_and_lone_surrogates)
{
    struct Case {
        std::string_view text;
        std::string_view quoted;
    };
    Case const cases[] = {
        { "", "\"\"" },
        { "a\"b\\c", "\"a\\\"b\\\\c\"" },
        { "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\"" },
        { std::string_view("\x01\x1F\x7F", 3), "\"\\u0001\\u001f\x7F\"" },
        { "\xED\xA0\xBD", "\"\\ud83d\"" },
        { "\xF0\x9F\x98\x80\xE2\x80\xA8", "\"\xF0\x9F\x98\x80\xE2\x80\xA8\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        json_quote(out, c.text);
        EXPECT_EQ(out, c.quoted);
    }
}

// The scans that pass plain bytes in blocks stop at each kind of special byte wherever it
// falls in a long run: every offset of a 40-byte run, against one-byte-at-a-time answers.
TEST(JsonParse, special_bytes_are_seen_at_every_offset_of_a_long_run)
{
    Parse parse;
    struct Special {
        std::string_view raw; // in the text to quote
        std::string_view quoted; // what quoting writes for it
        std::string_view escaped; // the same byte as a JSON escape, for parsing
    };
    Special const specials[] = {
        { "\"", "\\\"", "\\\"" },
        { "\\", "\\\\", "\\\\" },
        { std::string_view("\0", 1), "\\u0000", "\\u0000" },
        { "\x1F", "\\u001f", "\\u001F" },
        { "\n", "\\n", "\\n" },
        { "\xED\xA0\xBD", "\\ud83d", "\\uD83D" },
        { "\xED\x9F\xBF", "\xED\x9F\xBF", "\xED\x9F\xBF" },
        { "\x7F", "\x7F", "\x7F" },
        { "\xC3\xA9", "\xC3\xA9", "\xC3\xA9" },
    };
    for (auto const& special : specials) {
        for (size_t at = 0; at <= 40; ++at) {
            SCOPED_TRACE(::testing::Message() << special.quoted << " at " << at);
            std::string before(at, 'a');
            std::string after(40 - at, 'b');
            std::string out;
            json_quote(out, before + std::string(special.raw) + after);
            EXPECT_EQ(out, "\"" + before + std::string(special.quoted) + after + "\"");
            auto parsed = json_parse_text(parse.agent, "\"" + before + std::string(special.escaped) + after + "\"");
            ASSERT_FALSE(parsed.is_error());
            Value value = parsed.value();
            EXPECT_EQ(string_bytes(parse.agent.heap, value), before + std::string(special.raw) + after);
            // A raw control ends the run with the error at its own position.
            if (special.raw.size() == 1 && uint8_t(special.raw[0]) < 0x20) {
                EXPECT_EQ(parse.error_of("\"" + before + std::string(special.raw) + after + "\""),
                    "Bad control character in string literal in JSON at position " + std::to_string(at + 1));
            }
        }
    }
}

// Members wait until their object closes and are stored at once (large objects on a shape of
// their own, the largest key by key): repeated keys keep their first place with their last
// value on both sides of the switch to the key offsets, integer keys come first, and
// "__proto__" is a plain member.
TEST(JsonParse, repeated_keys_keep_their_first_place_in_small_and_large_objects)
{
    Parse parse;
    auto members = [](size_t from, size_t to) {
        std::string text;
        for (size_t i = from; i < to; ++i) {
            text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
        }
        return text;
    };
    struct Case {
        std::string text;
        std::string stringified;
    };
    Case const cases[] = {
        { "{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}" },
        { "{\"b\":1,\"2\":2,\"a\":3,\"1\":4,\"b\":5}", "{\"1\":4,\"2\":2,\"b\":5,\"a\":3}" },
        { "{\"__proto__\":{\"x\":1},\"y\":2}", "{\"__proto__\":{\"x\":1},\"y\":2}" },
        { "{}", "{}" },
        // Sixteen members wait; the seventeenth stores them; repeats before and after.
        { "{\"k0\":0" + members(1, 16) + ",\"k3\":\"a\"" + members(16, 20) + ",\"k3\":\"b\",\"k18\":\"c\"}",
            "{\"k0\":0" + members(1, 3) + ",\"k3\":\"b\"" + members(4, 18) + ",\"k18\":\"c\"" + members(19, 20) + "}" },
        { "{\"k0\":0" + members(1, 16) + "}", "{\"k0\":0" + members(1, 16) + "}" },
        { "{\"k0\":0" + members(1, 17) + "}", "{\"k0\":0" + members(1, 17) + "}" },
        // Objects that repeat a run of keys share its shape; runs that share a first key differ.
        { "[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4},{\"a\":5,\"c\":6},{\"a\":7},{\"a\":8,\"b\":9},{\"b\":0,\"a\":1}]",
            "[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4},{\"a\":5,\"c\":6},{\"a\":7},{\"a\":8,\"b\":9},{\"b\":0,\"a\":1}]" },
        // Plain and escaped spellings of one key are one key, short and long alike; array
        // indexes are listed first, whichever spelling they have.
        { "{\"a\":1,\"\\u0061\":2,\"long key name\":3,\"long key n\\u0061me\":4}", "{\"a\":2,\"long key name\":4}" },
        { "{\"x\":0,\"-0\":1,\"01\":2,\"-5\":3,\"12\":4,\"\\u00312\":5,\"9007199254740992\":6,"
          "\"9007199254740991\":7,\"1e3\":8,\"0\":9,\"-\":10,\"\":11}",
            "{\"0\":9,\"12\":5,\"x\":0,\"-0\":1,\"01\":2,\"-5\":3,\"9007199254740992\":6,"
            "\"9007199254740991\":7,\"1e3\":8,\"-\":10,\"\":11}" },
        // Thousands of members, integer keys and repeats among them; past the largest class made
        // whole the object grows key by key.
        { "{\"k0\":0" + members(1, 5000) + ",\"7\":\"i\",\"k2\":\"again\",\"3\":\"j\",\"k4999\":\"last\"}",
            "{\"3\":\"j\",\"7\":\"i\",\"k0\":0,\"k1\":1,\"k2\":\"again\"" + members(3, 4999) + ",\"k4999\":\"last\"}" },
        { "{\"k0\":0" + members(1, 70000) + ",\"k5\":\"z\"}",
            "{\"k0\":0" + members(1, 5) + ",\"k5\":\"z\"" + members(6, 70000) + "}" },
        { "[{\"k0\":0" + members(1, 40) + "},{\"k0\":0" + members(1, 40) + ",\"__proto__\":1}]",
            "[{\"k0\":0" + members(1, 40) + "},{\"k0\":0" + members(1, 40) + ",\"__proto__\":1}]" },
        // Nested objects each keep their own waiting members.
        { "{\"a\":{\"a\":{\"a\":1,\"a\":2},\"b\":3},\"b\":[{\"c\":4}]}",
            "{\"a\":{\"a\":{\"a\":2},\"b\":3},\"b\":[{\"c\":4}]}" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = json_parse_text(parse.agent, c.text);
        ASSERT_FALSE(parsed.is_error());
        Value arguments[1] = { parsed.value() };
        auto text = json_stringify(parse.agent, Value::undefined(), ArgumentsList(arguments, 1));
        ASSERT_FALSE(text.is_error());
        Value out = text.value();
        EXPECT_EQ(string_bytes(parse.agent.heap, out), c.stringified);
    }
}

}

/*
 * Checks the JSON writer with tables of chosen values and with pseudo-random doubles. Number text
 * is parsed back through the JSON reader and its digits are compared with `snprintf`, so the
 * reader and the C library act as independent references. The remaining tests cover string
 * escaping, compact nesting and the rule that the writing functions append to their output.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

namespace widget_sandbox::json {
namespace {

TEST(JsonWriter, writes_numbers_in_the_shorter_of_the_two_forms)
{
    struct Case {
        double value;
        std::string_view expected;
    };
    // The shorter form wins and a tie stays positional. For 0.0001 the exponent form takes 5
    // characters against 6, giving "1e-04"; for 0.001 both take 5, and for 0.00015 both take 7, so
    // those two stay positional. 1.2345678901234568e17 needs 22 characters with an exponent but 18
    // without, hence the padded zero at its end.
    Case const cases[] = {
        { 0.0, "0" },
        { -0.0, "0" },
        { 1.0, "1" },
        { -42.0, "-42" },
        { 999999999999999.0, "999999999999999" },
        { -999999999999999.0, "-999999999999999" },
        { 0.1, "0.1" },
        { 0.001, "0.001" },
        { 0.0001, "1e-04" },
        { 0.00015, "0.00015" },
        { 1e15, "1e+15" },
        { -1e15, "-1e+15" },
        { 1234567890123456.0, "1234567890123456" },
        { 1.2345678901234568e17, "123456789012345680" },
        { 1e21, "1e+21" },
        { -2.5e-5, "-2.5e-05" },
        { 5e-324, "5e-324" },
        { 123.456, "123.456" },
        { -123.456, "-123.456" },
        { 1.5, "1.5" },
        { 1e300, "1e+300" },
        { 1.7976931348623157e308, "1.7976931348623157e+308" },
        { 1e-7, "1e-07" },
        { 1234567890123456789.0, "1234567890123456800" },
        { 1.5e15, "1.5e+15" },
        { 0.3, "0.3" },
        { INFINITY, "null" },
        { -INFINITY, "null" },
        { NAN, "null" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(json_number_to_text(c.value), c.expected);
    }
}

TEST(JsonWriter, number_text_reads_back_to_the_same_double_with_no_shorter_form)
{
    // The fixed seed gives the same sequence on every run, so a failing bit pattern can be
    // reproduced.
    std::mt19937_64 random(20261221);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double value;
        // Random bit patterns spread over the whole exponent range, subnormals included.
        // Infinities and NaN are skipped because they are written as "null" and cannot read back
        // as numbers.
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << std::hex << bits);
        auto const text = json_number_to_text(value);
        auto back = json_parse_text(text, 128, LoneSurrogates::Replace);
        ASSERT_TRUE(back && back->is_number()) << text;
        EXPECT_EQ(back->as_number(), value == 0 ? 0.0 : value) << text;

        // The digits are those of a correctly rounded formatting to the same count.
        char shortest[40];
        // Counts the significant digits before the 'e', leaving out a minus sign and the point: in
        // "-1.25e+10" the 'e' is at index 5, so 5 - 1 - 1 gives 3 digits.
        auto const end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
        int const digit_count = static_cast<int>(std::string_view(shortest, end).find('e')) - (value < 0 ? 1 : 0)
            - (std::string_view(shortest, end).find('.') != std::string_view::npos ? 1 : 0);
        char rounded[40];
        // The precision of "%e" counts only the digits after the point, hence one less than the
        // total.
        std::snprintf(rounded, sizeof rounded, "%.*e", digit_count - 1, value);
        EXPECT_EQ(std::string_view(shortest, end), std::string_view(rounded)) << text;
    }
}

TEST(JsonWriter, g17_text_matches_printf)
{
    struct Case {
        double value;
        std::string_view expected;
    };
    // The general format turns to an exponent once the decimal exponent reaches the precision of
    // 17 or falls below -4, so 1e16 and 0.0001 stay positional while 1e17 and 1e-7 do not. It also
    // drops trailing zeros, and unlike the JSON form it keeps the sign of negative zero.
    Case const cases[] = {
        { 1e17, "1e+17" },
        { 1e-7, "9.9999999999999995e-08" },
        { 0.1, "0.10000000000000001" },
        { 12345, "12345" },
        { 0.5, "0.5" },
        { -0.0, "-0" },
        { 1e16, "10000000000000000" },
        { 0.0001, "0.0001" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(json_number_to_g17_text(c.value), c.expected);
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 5000; ++i) {
        // The shift leaves 53 bits, which a double holds exactly, and the scale runs from 2^-150
        // to 2^49, so the value is finite as the function requires.
        double const value = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 200) - 150);
        char expected[40];
        std::snprintf(expected, sizeof expected, "%.17g", value);
        EXPECT_EQ(json_number_to_g17_text(value), expected);
    }
}

TEST(JsonWriter, escapes_only_quotes_backslashes_and_controls)
{
    struct Case {
        std::string_view bytes;
        std::string_view expected;
    };
    // The slash, 0x7F and bytes from 0x80 up pass through unchanged, even the encoded lone
    // surrogate ED A0 80. The zero byte case needs an explicit length, since the view would
    // otherwise be empty.
    Case const cases[] = {
        { "\x01\x2F\x7F", "\"\\u0001/\x7F\"" },
        { "\b\t\n\f\r", R"("\b\t\n\f\r")" },
        { "\"\\", R"("\"\\")" },
        { std::string_view("\0\x1f", 2), R"("\u0000\u001f")" },
        { "\xC3\xA9\xED\xA0\x80", "\"\xC3\xA9\xED\xA0\x80\"" },
        { "", "\"\"" },
        { "plain", "\"plain\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        // The existing "x" must survive, which shows that the function appends and does not
        // overwrite.
        std::string out = "x";
        json_write_string(c.bytes, out);
        std::string expected = "x";
        expected.append(c.expected);
        EXPECT_EQ(out, expected);
    }
}

TEST(JsonWriter, writes_values_compactly_in_stored_order)
{
    // The repeated "z" must appear twice and in place, and the infinity inside the object must
    // come out as null.
    auto value = JsonValue::object(
        { { "z", JsonValue::array({ JsonValue(), JsonValue::boolean(false) }) }, { "a", JsonValue::object() },
            { "s\n", JsonValue::string("v") }, { "z", JsonValue::number(std::numeric_limits<double>::infinity()) } });
    EXPECT_EQ(json_to_string(value), R"({"z":[null,false],"a":{},"s\n":"v","z":null})");
    std::string out = "prefix";
    json_write_value(JsonValue::array(), out);
    EXPECT_EQ(out, "prefix[]");
}

}
}

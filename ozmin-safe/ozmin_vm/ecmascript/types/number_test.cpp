/*
 * Checks the two directions between numbers and text: doubles and 64-bit integers printed through
 * the number.h functions, and text read back through string_to_number. Fixed tables pin down the
 * edge cases, while a loop over a million generated doubles compares the output with std::to_chars
 * and std::from_chars. The table loops name the current text with SCOPED_TRACE, so a failure says
 * which row broke. Tests that need heap values create their own Agent, so no state passes from one
 * test to the next.
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_to_number.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

namespace {

std::string format(double x)
{
    NumberTextBuffer buffer;
    format_number_decimal(buffer, x);
    return std::string(buffer.view());
}

}

TEST(NumberToText, formats_the_edge_cases)
{
    struct Case {
        double x;
        std::string_view text;
    };
    // The rows sit on both sides of the notation switches: 1e20 prints in full and 1e21 with an
    // exponent, 0.000001 stays decimal and 1e-7 does not. Negative zero prints without its sign.
    Case const cases[] = {
        { 1e21, "1e+21" },
        { 1e20, "100000000000000000000" },
        { 123e-20, "1.23e-18" },
        { 0.000001, "0.000001" },
        { 0.0000001, "1e-7" },
        { -0.0, "0" },
        { 0.0, "0" },
        { 5e-324, "5e-324" },
        { 1.7976931348623157e308, "1.7976931348623157e+308" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 9007199254740992.0, "9007199254740992" },
        { NAN, "NaN" },
        { INFINITY, "Infinity" },
        { -INFINITY, "-Infinity" },
        { -1.5, "-1.5" },
        { 123456.789, "123456.789" },
        { -0.0000012345678901234567, "-0.0000012345678901234567" },
        { -1.2345678901234567e-308, "-1.2345678901234567e-308" },
        { 1e-6, "0.000001" },
        { 1.5e300, "1.5e+300" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format(c.x), c.text);
    }
    // INT64_MIN has no positive counterpart in int64_t, so a formatter that simply negates its
    // input would overflow here.
    EXPECT_EQ(format_integer_decimal(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(format_integer_decimal(0), "0");
    EXPECT_EQ(format_integer_decimal(1234567890123), "1234567890123");
    Agent agent;
    EXPECT_EQ(testing::text_of(agent.heap, number_to_string(agent.heap, Value::integer(-42))), "-42");
    // "0.5" is three bytes long, so the result is expected inline and not as a heap string.
    EXPECT_EQ(number_to_string(agent.heap, number_from_f64(agent.heap, 0.5)).tag(), ValueTag::SmallString);
}

TEST(NumberToText, fixed_point_rounds_half_up_on_the_exact_value)
{
    struct Case {
        double x;
        uint32_t f;
        std::string_view text;
    };
    // Rounding works on the exact binary value, not on the literal: 1.005 is stored slightly below
    // 1.005 and gives 1.00, while 2.5 is an exact tie and moves away from zero to 3. 2^-22 has 22
    // fraction digits ending in 5, so at 21 digits it is a true tie and ...5625 becomes ...563. A
    // tiny negative keeps its sign as -0.00, but -0.0 itself does not.
    Case const cases[] = {
        { 1.005, 2, "1.00" },
        { 2.5, 0, "3" },
        { -2.5, 0, "-3" },
        { -0.0000001, 2, "-0.00" },
        { 0, 2, "0.00" },
        { -0.0, 2, "0.00" },
        { 1e21, 2, "1e+21" },
        { std::ldexp(1.0, -22), 21, "0.000000238418579101563" },
        { 123.456, 1, "123.5" },
        { 0.5, 0, "1" },
        { 1.45, 1, "1.4" },
        { 9007199254740993.0, 2, "9007199254740992.00" },
        { 1e20, 0, "100000000000000000000" },
        { 0.1, 25, "0.1000000000000000055511151" },
        { NAN, 2, "NaN" },
        { -INFINITY, 1, "-Infinity" },
        { 5e-324, 100,
            "0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_number_fixed(c.x, c.f), c.text);
    }
}

TEST(NumberToText, agrees_with_shortest_round_trip_on_random_doubles)
{
    std::mt19937_64 random(0x5EED1234);
    int tie_changes = 0;
    for (int i = 0; i < 1000000; ++i) {
        double x;
        do {
            // Random bit patterns reach the whole exponent range; infinities and NaN are drawn
            // again because the digit comparison below needs finite values.
            x = std::bit_cast<double>(random());
        } while (!std::isfinite(x));
        if (i % 2 == 1) {
            // Every other one a short decimal around the written-from-digits range (below
            // 1e9, up to three fraction digits), with four fraction digits and larger ones
            // beside it.
            static constexpr double scales[] = { 1, 10, 100, 1000, 10000 };
            int64_t n = int64_t(random() % 4000000000000) - 2000000000000;
            x = double(n >> (random() % 32)) / scales[random() % 5];
        }
        std::string ours = format(x);
        // Our text reads back as exactly x.
        double back = 0;
        std::string_view body = ours;
        auto result = std::from_chars(body.data(), body.data() + body.size(), back);
        ASSERT_EQ(result.ec, std::errc()) << ours;
        // Bits are compared so that even the last place must match. Zero is the exception: -0.0
        // prints as "0" and therefore reads back as +0.0.
        ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(x == 0 ? 0.0 : x)) << ours;
        // And it has the same significant digits as the shortest round-trip form.
        char reference[64];
        auto end
            = std::to_chars(reference, reference + sizeof(reference), std::fabs(x), std::chars_format::scientific).ptr;
        std::string ref_digits;
        for (char* p = reference; p < end && *p != 'e'; ++p) {
            if (*p != '.') {
                ref_digits.push_back(*p);
            }
        }
        std::string our_digits;
        size_t e_at = ours.find('e');
        for (size_t p = 0; p < std::min(e_at, ours.size()); ++p) {
            if (ours[p] >= '0' && ours[p] <= '9') {
                our_digits.push_back(ours[p]);
            }
        }
        size_t first = our_digits.find_first_not_of('0');
        our_digits = first == std::string::npos ? "0" : our_digits.substr(first);
        // Full decimal notation pads with zeros that the scientific reference lacks: 1e20 gives a
        // 1 and twenty zeros against the single digit 1. Only the surplus is removed, so a
        // differing digit still shows.
        while (our_digits.size() > ref_digits.size() && our_digits.back() == '0') {
            our_digits.pop_back();
        }
        if (our_digits != ref_digits) {
            // Only the even-digit tie rule may change the last digit.
            ASSERT_EQ(our_digits.size(), ref_digits.size()) << ours;
            ASSERT_EQ(our_digits.substr(0, our_digits.size() - 1), ref_digits.substr(0, ref_digits.size() - 1)) << ours;
            ++tie_changes;
        }
    }
    EXPECT_LT(tie_changes, 100);
}

TEST(StringToNumber, follows_the_grammar)
{
    struct Case {
        std::string_view text;
        double expected;
    };
    // Adjacent literals keep a hex escape from swallowing the following 5. U+00A0 and U+FEFF are
    // trimmed as white space but U+0085 is not. The radix prefixes accept no sign, and blank text
    // reads as 0 and not as NaN.
    Case const cases[] = {
        { "  12  ", 12 },
        { "\xC2\xA0"
          "5\xEF\xBB\xBF",
            5 },
        { "\xC2\x85"
          "5\xC2\x85",
            NAN },
        { "", 0 },
        { "    ", 0 },
        { "-0", -0.0 },
        { "+0.0", 0 },
        { "0x1F", 31 },
        { "0X1f", 31 },
        { "0x", NAN },
        { "0x+1F", NAN },
        { "0x-1F", NAN },
        { "-0x10", NAN },
        { "0b102", NAN },
        { "0o777", 511 },
        { "0b101", 5 },
        { "Infinity", INFINITY },
        { "+Infinity", INFINITY },
        { "-Infinity", -INFINITY },
        { "infinity", NAN },
        { "INFINITY", NAN },
        { "inf", NAN },
        { "NaN", NAN },
        { "1.", 1 },
        { ".5", 0.5 },
        { "1e3", 1000 },
        { "1E+3", 1000 },
        { "-.5e-3", -0.0005 },
        { ".", NAN },
        { "e5", NAN },
        { "1e", NAN },
        { "1e+", NAN },
        { "+-1", NAN },
        { "1_000", NAN },
        { "1,5", NAN },
        { "1e400", INFINITY },
        { "-1e400", -INFINITY },
        { "1e-400", 0 },
        { "0.1", 0.1 },
        { "9007199254740993", 9007199254740992.0 },
        // The exact integer rounds once: 2^57 + 24 lies above the midpoint of 2^57 + 16 and
        // 2^57 + 32. Rounding per digit would give 2^57 + 16.
        { "0x200000000000018", 144115188075855904.0 },
        { "0xFFFFFFFFFFFFFFFFFFFF", 1208925819614629174706176.0 },
        { "0b11111111111111111111111111111111111111111111111111111", 9007199254740991.0 },
        { "0o1777777777777777777777", 18446744073709551616.0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        double x = string_to_number_double(c.text);
        // NaN never equals itself, so it needs its own test; the sign bit is compared as well
        // because -0.0 == 0.0.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(x)) << x;
        } else {
            EXPECT_EQ(x, c.expected);
            EXPECT_EQ(std::signbit(x), std::signbit(c.expected));
        }
    }
}

TEST(StringToNumber, replaces_lone_surrogates_before_parsing)
{
    Agent agent;
    // The bytes ED A0 80 encode the lone surrogate U+D800, which is neither a digit nor white
    // space after replacement, so the whole text gives NaN.
    Value with_surrogate = agent.heap.string_from_str("12\xED\xA0\x80");
    EXPECT_TRUE(std::isnan(number_value(agent.heap, string_to_number(agent.heap, with_surrogate))));
    EXPECT_EQ(string_to_number(agent.heap, Value::small_string(" 42 ")), Value::integer(42));
}

}

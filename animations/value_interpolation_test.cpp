#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "animations/value_interpolation.h"
#include "css/value_text.h"

namespace animations {

// GoogleTest finds this by argument-dependent lookup when a comparison of parts fails, so it has
// to stay in the namespace of ValuePart and outside the unnamed one below.
void PrintTo(ValuePart const& part, std::ostream* out)
{
    *out << (part.is_number ? "number " : "literal ") << part.value << " '" << part.text << "'";
}

namespace {

// Stands in for the colour grammar: whole texts of two colours.
std::string colour_double(std::string_view text)
{
    if (text == "rgb(255, 0, 0)") {
        return "rgba(255, 0, 0, 1)";
    }
    if (text == "blue") {
        return "rgba(0, 0, 255, 1)";
    }
    // Any other text comes back unchanged, which is why the "#123" row of the table keeps its
    // notation instead of turning into rgba().
    return std::string(text);
}

TEST(ValueInterpolation, Mixes)
{
    struct Case {
        std::string_view from;
        std::string_view to;
        double progress;
        std::string_view mixed;
    };
    double const nan = std::nan("");
    double const inf = std::numeric_limits<double>::infinity();
    // Progress that is not finite gives the from text. A shorter function list is filled up with
    // neutral functions: rotate(0deg) against rotate(90deg) scale(2) gains scale(1, 1), so the
    // halfway scale is 1.5 on both axes. Translate lists whose units differ are weighted and set
    // one after the other: 50% and 100px at 0.25 give 50 * 0.75 = 37.5% and 100 * 0.25 = 25px.
    Case const cases[] = {
        { "10px", "20px", 0, "10px" },
        { "10px", "20px", -0.0, "10px" },
        { "10px", "20px", nan, "10px" },
        { "10px", "20px", inf, "10px" },
        { "10px", "20px", -inf, "10px" },
        { "10px", "20px", 1, "20px" },
        { "10px", "20px", -0.5, "5px" },
        { "10px", "20px", 0.25, "12.5px" },
        { "10px", "20px", 1.5, "25px" },
        { "1", "2", 1.0 / 3, "1.3333" },
        { "rgb(255, 0, 0)", "blue", 0.5, "rgba(127.5, 0, 127.5, 1)" },
        { "none", "translate(10px)", 0.5, "translate(5px)" },
        { "rotate(30deg)", "none", 0.5, "rotate(15deg)" },
        { "translateX(10px)", "translate(20px, 30px)", 0.5, "translate(15px, 15px)" },
        { "rotate(0deg)", "rotate(90deg) scale(2)", 0.5, "rotate(45deg) scale(1.5, 1.5)" },
        { "rotate(90deg) scale(2)", "rotate(0deg)", 0.5, "rotate(45deg) scale(1.5, 1.5)" },
        { "rotate(0deg)", "skew(90deg) scale(2)", 0.75, "skew(90deg) scale(2)" },
        { "translateX(50%)", "translateX(100px)", 0.25, "translateX(37.5%) translateX(25px)" },
        { "translateX(calc(1px + 2%))", "translateY(10px)", 0.5,
            "translateX(calc((calc(1px + 2%)) * 0.5)) translateY(5px)" },
        { "10%", "20px", 0.5, "20px" },
        { "10%", "20px", 0.49, "10%" },
        // A zero takes the unit of the value that is not zero.
        { "0", "50%", 0.5, "25%" },
        { "10%", "0px", 0.5, "5%" },
        { "0px", "50%", 0.5, "25%" },
        { "0px", "0%", 0.5, "0px" },
        { "0", "0%", 0.5, "0%" },
        { "block", "none", 0.49, "block" },
        { "block", "none", 0.5, "none" },
        { "10px 20px", "30px", 0.4, "10px 20px" },
        { "10px 20px", "30px", 0.6, "30px" },
        { "", "", 0.5, "" },
        { "translate3d(1px, 2px, 3px)", "translate3d(3px, 4px, 5px)", 0.5, "translate3d(2px, 3px, 4px)" },
        { "10px-5px", "20px-15px", 0.5, "15px-10px" },
        { "#123 1px", "#123 3px", 0.5, "#123 2px" },
        { "blur(2px) opacity(0.5)", "none", 0.5, "blur(1px) opacity(0.75)" },
        { "1e2px", "3e2px", 0.5, "200px" },
        { "1.2.3", "1.2.5", 0.5, "1.2.4" },
        { "scale(2)", "scale(2, 4)", 0.5, "scale(2, 3)" },
    };
    for (auto const& c : cases) {
        // A fresh cache for each row, so that the first call cannot meet an analysis left by an
        // earlier row with the same pair.
        InterpolationCache cache(colour_double);
        EXPECT_EQ(interpolate_value(cache, c.from, c.to, c.progress), c.mixed)
            << c.from << " -> " << c.to << " at " << c.progress;
        // The cached analysis gives the same answer.
        EXPECT_EQ(interpolate_value(cache, c.from, c.to, c.progress), c.mixed) << c.from << " -> " << c.to;
    }
}

TEST(ValueInterpolation, ColoursOfAnyNotationLineUpByDefault)
{
    InterpolationCache cache;
    EXPECT_EQ(interpolate_value(cache, "rgb(255, 0, 0)", "blue", 0.5), "rgba(127.5, 0, 127.5, 1)");
    // #000 has alpha 1, so halfway to 0.5 it is 0.75, while the blur goes from 2px to 3px.
    EXPECT_EQ(
        interpolate_value(cache, "0 0 2px #000", "0 0 4px rgba(0, 0, 0, 0.5)", 0.5), "0 0 3px rgba(0, 0, 0, 0.75)");
}

TEST(ValueInterpolation, Parts)
{
    using Parts = std::vector<ValuePart>;
    // For a number part the text field holds only the unit. Sign and exponent go into the value,
    // so -2.5e-1em is -0.25 with unit "em".
    EXPECT_EQ(split_interpolation_parts("translate3d(1px, -2.5e-1em, +.5)"),
        (Parts { { "translate3d(", 0, false }, { "px", 1, true }, { ", ", 0, false }, { "em", -0.25, true },
            { ", ", 0, false }, { "", 0.5, true }, { ")", 0, false } }));
    // A digit right after a letter or "#" stays literal, as in "x2" and the 1 of "#12", but the 2
    // after it starts a number. The exponent in "1e+5" is not taken: "e" becomes the unit of 1,
    // and 5 is a number of its own.
    EXPECT_EQ(split_interpolation_parts("a-1 x2 1e+5 #12"),
        (Parts { { "a", 0, false }, { "", -1, true }, { " x2 ", 0, false }, { "e", 1, true }, { "+", 0, false },
            { "", 5, true }, { " #1", 0, false }, { "", 2, true } }));
    // 1e999 is no finite number: its digits start again after the letter.
    EXPECT_EQ(split_interpolation_parts("1e999px"), (Parts { { "1e9", 0, false }, { "px", 99, true } }));
    EXPECT_EQ(neutral_function_list("translate(10px, 20%) scale(2)"), "translate(0px, 0%) scale(1)");
    // Arguments that are not plain numbers differ: the word red is kept, while calc(1px) becomes 0
    // without a unit. brightness is neutral at 1, not 0.
    EXPECT_EQ(neutral_function_list("Rotate( 45deg ) brightness(3) drop-shadow(1px 2px red, calc(1px))"),
        "Rotate( 0deg) brightness(1) drop-shadow(0px 2px red, 0)");
    EXPECT_EQ(neutral_function_list("plain"), "plain");
    // The missing axis gets its neutral value, 0 for skew and translate and 1 for scale. Functions
    // that are no shorthand keep their arguments, rejoined with ", ".
    EXPECT_EQ(normalise_transform_shorthands("skewY(5deg) scaleX(2) translateY(1px) matrix(1,2)"),
        "skew(0, 5deg) scale(2, 1) translate(0, 1px) matrix(1, 2)");
    // One stray word after the last function is enough to reject the whole list.
    EXPECT_EQ(normalise_transform_shorthands("rotate(1deg) x"), std::nullopt);
    EXPECT_EQ(normalise_transform_shorthands("10px"), std::nullopt);
    EXPECT_TRUE(is_translate_list(" TranslateX(1px) translate(1px, 2px) "));
    EXPECT_FALSE(is_translate_list("translate(1px) rotate(1deg)"));
    EXPECT_FALSE(is_translate_list("translate(1px) ,"));
    // Nested parentheses belong to the outer function, a space may stand before "(", and the
    // unclosed f( falls to the remainder with its leading space.
    auto const functions = parse_value_functions("a(b(c)) d (e) f(");
    ASSERT_EQ(functions.functions.size(), 2u);
    EXPECT_EQ(functions.functions[1].name, "d");
    EXPECT_EQ(functions.functions[1].text, "d (e)");
    EXPECT_EQ(functions.remainder, " f(");
}

TEST(ValueInterpolation, CacheBounds)
{
    InterpolationCache cache;
    // The length prefix keeps pairs apart whose joined texts are equal: "10" with "px" is 2:10px,
    // but "1" with "0px" is 1:10px.
    EXPECT_EQ(interpolation_pair_key("10px", "20px"), "4:10px20px");
    interpolate_value(cache, "10px", "20px", 0.5);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.total_key_bytes(), 10u);
    ASSERT_NE(cache.find("4:10px20px"), nullptr);
    // No analysis at the ends.
    interpolate_value(cache, "1px", "2px", 1);
    interpolate_value(cache, "1px", "2px", 0);
    EXPECT_EQ(cache.size(), 1u);
    // A pair that does not line up is remembered as such.
    interpolate_value(cache, "a 1", "c", 0.5);
    ASSERT_NE(cache.find(interpolation_pair_key("a 1", "c")), nullptr);
    // A null pointer from find means the pair is not held; a pointer to an empty optional means it
    // is held as not lining up.
    EXPECT_FALSE(cache.find(interpolation_pair_key("a 1", "c"))->has_value());

    // A key of 4097 bytes is analysed on every call and never stored.
    std::string const long_from(4089, 'x');
    // 4089 bytes of text, 5 for "4089:" and 3 for "1px" make 4097, one over the limit.
    ASSERT_EQ(interpolation_pair_key(long_from, "1px").size(), 4097u);
    EXPECT_EQ(interpolate_value(cache, long_from, "1px", 0.7), "1px");
    EXPECT_EQ(cache.size(), 2u);

    InterpolationCache counted;
    // These keys have at most 11 bytes, about 22 KB together, so the entry count is the limit
    // reached here and not the key bytes.
    for (int i = 0; i < 2048; ++i) {
        interpolate_value(counted, std::to_string(i) + "px", "0px", 0.5);
    }
    EXPECT_EQ(counted.size(), 2048u);
    interpolate_value(counted, "x", "y", 0.5);
    EXPECT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted.total_key_bytes(), interpolation_pair_key("x", "y").size());

    // Key bytes: 64 keys of 4096 bytes fill 262144; the next one empties the cache.
    InterpolationCache bytes;
    for (int i = 0; i < 64; ++i) {
        std::string from = std::to_string(i) + "px";
        // Leaves room for the four digits of the length, the colon and "0px", so 4088 bytes
        // remain. The padding spaces follow a different number each time, which keeps the 64 keys
        // distinct.
        from.resize(4096 - 4 - 1 - 3, ' ');
        ASSERT_EQ(interpolation_pair_key(from, "0px").size(), 4096u);
        interpolate_value(bytes, from, "0px", 0.5);
    }
    EXPECT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes.total_key_bytes(), 262144u);
    interpolate_value(bytes, "1", "2", 0.5);
    EXPECT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes.total_key_bytes(), 4u);
}

TEST(ValueInterpolation, LongAndNestedTexts)
{
    // A million parts, a hundred thousand functions, and a million nested parentheses.
    std::string numbers;
    std::string doubled;
    for (int i = 0; i < 1000000; ++i) {
        numbers += "1 ";
        doubled += "3 ";
    }
    InterpolationCache cache;
    auto const mixed = interpolate_value(cache, numbers, doubled, 0.5);
    EXPECT_EQ(mixed.substr(0, 6), "2 2 2 ");
    EXPECT_EQ(mixed.size(), numbers.size());

    std::string functions;
    for (int i = 0; i < 100000; ++i) {
        functions += "translate(1px)";
    }
    EXPECT_EQ(parse_value_functions(functions).functions.size(), 100000u);
    // The single function is extended with neutral ones: the first pair stays at 1px, and each
    // added one goes from 0px to 1px, so 0.5px halfway.
    auto const extended = interpolate_value(cache, "translate(1px)", "translate(1px)" + functions, 0.5);
    EXPECT_EQ(extended.substr(0, 38), "translate(1px, 0) translate(0.5px, 0) ");

    // Nesting this deep would exhaust the stack of a parser that called itself once per level.
    std::string const nest = std::string(1000000, '(') + "1px" + std::string(1000000, ')');
    EXPECT_EQ(parse_value_functions("f" + nest).functions.size(), 1u);
    // Against its neutral value f(0) the nest has other literals: it switches at 0.5.
    EXPECT_TRUE(interpolate_value(cache, "f" + nest, "none", 0.25) == "f" + nest);
    EXPECT_EQ(interpolate_value(cache, "f" + nest, "none", 0.5), "none");
    // Nothing closes here, so no function is found and the text comes back as it was. Comparing
    // inside EXPECT_TRUE keeps the million-byte strings out of a failure message.
    EXPECT_TRUE(neutral_function_list("f" + std::string(1000000, '(')) == "f" + std::string(1000000, '('));
}

}
}

namespace animations {
namespace {

// Mixed numbers are written as the CSS number text of four fraction digits, whatever their
// size and sign: small, negative zero, integral, near the integer cut-off and far beyond.
TEST(ValueInterpolation, MixedNumbersReadAsTheirNumberText)
{
    InterpolationCache cache(nullptr);
    double const ends[] = { 0.00001, -0.00001, -0.00004, 1, 3, 123.45678, -98765.4321, 1e9 - 0.5, 1e9, 2e9 + 0.25,
        1e14 + 0.125, 1e15, 1e16, -3e20, 1e300 };
    for (double end : ends) {
        // The expectation parses this text again instead of using end, so both sides start from
        // the same double.
        auto const to = css::css_number_to_text(end, 17) + "px";
        for (double t : { 0.25, 0.5, 0.999 }) {
            // From 0 the mix is exactly end · t in double arithmetic.
            EXPECT_EQ(interpolate_value(cache, "0px", to, t),
                css::css_number_to_text(0 + (*css::css_parse_number(to.substr(0, to.size() - 2)) - 0) * t, 4) + "px")
                << to << " at " << t;
        }
    }
    // Exact ties (k / 2^j at the fourth decimal) round half to even, and any double gives
    // the general writer's text.
    std::mt19937_64 random(7);
    // The fixed seed repeats the same sequence on each run. The cast to a signed type comes before
    // the subtraction, which would otherwise wrap for draws below 1000000. An example of a tie:
    // 1/16 halved is 0.03125, midway between 0.0312 and 0.0313, and goes to the even 0.0312.
    for (int i = 0; i < 100000; ++i) {
        double const tie = std::ldexp(static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000),
            -static_cast<int>(random() % 20));
        double const any = std::bit_cast<double>(random());
        for (double end : { tie, any }) {
            // Random bit patterns include infinities and NaNs, which have no number text to mix.
            if (!std::isfinite(end)) {
                continue;
            }
            auto const to = css::css_number_to_text(end, 17) + "px";
            double const read = *css::css_parse_number(to.substr(0, to.size() - 2));
            ASSERT_EQ(interpolate_value(cache, "0px", to, 0.5), css::css_number_to_text(read * 0.5, 4) + "px") << to;
        }
    }
}

}
}

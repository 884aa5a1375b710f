/*
 * Checks the web colour parsers against tables of CSS texts and expected results. Source text goes
 * through value_of, which turns it into a single CSS component value, and then into the whole
 * chain or into one parser; the results are compared as complete ColorValue objects.
 * NamingContainer plays the document's part and notes the names it is asked for, so a test can
 * tell a table hit from a question to the container. Later tests skip the parsers and feed numbers
 * straight to the HSL and channel conversions, and the last one feeds very long input.
 */
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "brindle/css/text_utilities.h"
#include "brindle/web_color/web_color.h"

namespace brindle::web_color {
namespace {

// The one component value of `text`, as the CSS parser delivers it.
css::CssToken value_of(std::string_view text)
{
    // Whitespace is dropped so that a text with blanks around its value still yields one token; a
    // function with its arguments counts as one component value.
    auto values = css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
    EXPECT_EQ(values.size(), 1u) << text;
    // EXPECT_EQ does not stop the test, so an empty result must not be indexed; a default token is
    // handed on instead.
    return values.empty() ? css::CssToken {} : values[0];
}

// Resolves a few names of its own, one of them to itself.
class NamingContainer : public css::DefaultDocumentContainer {
public:
    std::string resolve_color_name(std::string_view name) override
    {
        // The name is noted before the lookup, so unanswered names are recorded too. A set keeps
        // one copy however often a name is asked.
        asked.emplace(name);
        if (auto it = names.find(std::string(name)); it != names.end()) {
            return it->second;
        }
        // An empty answer stands for an unknown name, and the parser is expected to turn it into
        // no colour.
        return {};
    }

    // The entries cover different depths: "brand" resolves in one step, "alias" needs two, "loop"
    // would recurse without end if nothing stopped it, and "two" yields two component values.
    std::map<std::string, std::string> names { { "brand", "#102030" }, { "alias", "brand" }, { "loop", "loop" },
        { "two", "red blue" } };
    std::set<std::string> asked;
};

// A default ColorValue, whose flag is not Color; refused texts must equal it completely, colour
// bytes included.
constexpr ColorValue not_a_color {};

ColorValue rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
{
    return ColorValue { ColorFlag::Color, WebColor { r, g, b, a } };
}

TEST(WebColor, parses_every_form_through_the_chain)
{
    struct Case {
        std::string_view text;
        ColorValue expected;
    };
    // Expected bytes follow from doubling and rounding. In #abc the digit a becomes aa, which is
    // 170. 10% of 255 is 25.5 and gives 26, while 50% gives 127.5 and so 128. For hsl(120, 50%,
    // 50%) the channels are 0.25 and 0.75, which give 63.75 and 191.25, hence 64 and 191. Commas
    // and spaces may not be mixed, and "none" is accepted in the space-separated form alone.
    Case const cases[] = {
        // Hexadecimal.
        { "#abc", rgba(170, 187, 204) },
        { "#abcd", rgba(170, 187, 204, 221) },
        { "#aabbccdd", rgba(170, 187, 204, 221) },
        { "#AbCdEf", rgba(171, 205, 239) },
        { "#abcde", not_a_color },
        { "#abcdefa", not_a_color },
        { "#abg", not_a_color },
        { "#", not_a_color },
        // rgb().
        { "rgb(255, 0, 0)", rgba(255, 0, 0) },
        { "rgba(255 0 0 / 50%)", rgba(255, 0, 0, 128) },
        { "RGB(10%, 50%, 100%, 0.5)", rgba(26, 128, 255, 128) },
        { "rgba(1, 2, 3)", rgba(1, 2, 3) },
        { "rgb(300, -5, 127.5)", rgba(255, 0, 128) },
        { "rgb(255, 0%, 0)", not_a_color },
        { "rgb(255 0)", not_a_color },
        { "rgb(1, 2)", not_a_color },
        { "rgb(1, 2, 3, 4, 5)", not_a_color },
        { "rgb(1 2 3 4)", not_a_color },
        { "rgb(1 2 3 / )", not_a_color },
        { "rgb(1, 2 3, 4)", not_a_color },
        { "rgb(none 0 0)", rgba(0, 0, 0) },
        { "rgb(0 0 0 / none)", rgba(0, 0, 0, 0) },
        { "rgb(none, 0, 0)", not_a_color },
        { "rgb(1px, 2, 3)", not_a_color },
        { "rgb(calc(1), 2, 3)", not_a_color },
        { "rgb(0 0 0 / 2)", rgba(0, 0, 0, 255) },
        { "rgb(0 0 0 / -1)", rgba(0, 0, 0, 0) },
        // hsl().
        { "hsl(120deg 100% 50%)", rgba(0, 255, 0) },
        { "hsl(0.5turn, 100%, 50%)", rgba(0, 255, 255) },
        { "hsl(-120, 100%, 50%)", rgba(0, 0, 255) },
        { "hsl(120, 100, 50)", not_a_color },
        { "hsl(120 50 50)", rgba(64, 191, 64) },
        { "hsl(120, 50%, 50%)", rgba(64, 191, 64) },
        { "hsla(200grad 100% 50% / 0.25)", rgba(0, 255, 255, 64) },
        { "hsl(3.14159265rad, 100%, 50%)", rgba(0, 255, 255) },
        { "hsl(0, -50%, 50%)", rgba(128, 128, 128) },
        { "hsl(0, 100%, 150%)", rgba(255, 255, 255) },
        { "hsl(none 100% 50%)", rgba(255, 0, 0) },
        { "hsl(10px, 100%, 50%)", not_a_color },
        { "hsl(50%, 100%, 50%)", not_a_color },
        { "hsl(0, 100%)", not_a_color },
        // Names.
        { "transparent", rgba(0, 0, 0, 0) },
        { "REBECCAPURPLE", rgba(102, 51, 153) },
        { "grey", rgba(128, 128, 128) },
        { "gray", rgba(128, 128, 128) },
        { "YellowGreen", rgba(154, 205, 50) },
        { "nosuchcolor", not_a_color },
        { "'red'", not_a_color },
        { "5", not_a_color },
        { "url(red)", not_a_color },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // With a null container, names can come from the built-in table alone, so "nosuchcolor"
        // must end as no colour without a document to ask.
        EXPECT_EQ(parse_color_chain(value_of(c.text), nullptr), c.expected);
    }
    // The current colour is a flag with opaque black.
    auto current = parse_color_chain(value_of("CurrentColor"), nullptr);
    // Flag and colour are compared separately because the rgba helper builds values flagged Color,
    // which would not equal this one.
    EXPECT_EQ(current.flag, ColorFlag::CurrentColor);
    EXPECT_EQ(current.color, (WebColor { 0, 0, 0, 255 }));
}

TEST(WebColor, each_parser_takes_only_its_own_form)
{
    auto hex = value_of("#fff");
    auto rgb = value_of("rgb(1,2,3)");
    auto hsl = value_of("hsl(1,2%,3%)");
    auto name = value_of("red");
    // Each value is tried with its own parser and with a neighbour's. The chain relies on this
    // refusal, because a parser that took a foreign form would hide the ones after it.
    EXPECT_TRUE(parse_hex_color(hex).is_color());
    EXPECT_FALSE(parse_hex_color(rgb).is_color());
    EXPECT_TRUE(parse_rgb_function(rgb).is_color());
    EXPECT_FALSE(parse_rgb_function(hsl).is_color());
    EXPECT_TRUE(parse_hsl_function(hsl).is_color());
    EXPECT_FALSE(parse_hsl_function(rgb).is_color());
    EXPECT_TRUE(parse_color(name, nullptr).is_color());
    EXPECT_FALSE(parse_color(hex, nullptr).is_color());
}

TEST(WebColor, asks_the_container_for_names_the_table_lacks)
{
    NamingContainer container;
    EXPECT_EQ(parse_color(value_of("brand"), &container), rgba(16, 32, 48));
    // A container's answer may name another name, which goes through the chain again.
    EXPECT_EQ(parse_color(value_of("alias"), &container), rgba(16, 32, 48));
    // A name that names itself ends, as no colour.
    EXPECT_EQ(parse_color(value_of("loop"), &container), not_a_color);
    // An answer of more than one component value is no colour.
    EXPECT_EQ(parse_color(value_of("two"), &container), not_a_color);
    EXPECT_EQ(parse_color(value_of("unknown"), &container), not_a_color);
    // Names of the table are never asked.
    container.asked.clear();
    // "Red" differs in case from the table entry, so this also shows that case folding happens
    // before the container would be asked.
    EXPECT_EQ(parse_color(value_of("Red"), &container), rgba(255, 0, 0));
    EXPECT_TRUE(container.asked.empty());
    EXPECT_EQ(named_color_value("ALICEBLUE", nullptr), "#F0F8FF");
    EXPECT_EQ(named_color_value("aliceblu", nullptr), "");
    EXPECT_EQ(named_color_value("brand", &container), "#102030");
}

TEST(WebColor, holds_the_named_colours_once_each)
{
    auto table = named_colors();
    // One entry for transparent plus 148 named colours. ASSERT stops here on a wrong size, before
    // table[0] is read.
    ASSERT_EQ(table.size(), 149u);
    EXPECT_EQ(table[0].name, "transparent");
    std::set<std::string_view> names;
    // Transparent is left out because its alpha is 0, while the loop demands an opaque value of
    // seven characters, a # and six digits.
    for (auto const& entry : table.subspan(1)) {
        SCOPED_TRACE(entry.name);
        names.insert(entry.name);
        auto parsed = parse_hex_color(value_of(entry.value));
        ASSERT_TRUE(parsed.is_color());
        EXPECT_EQ(parsed.color.alpha, 255);
        EXPECT_EQ(entry.value.size(), 7u);
    }
    // The set drops duplicates, so 148 distinct names out of 148 entries proves that no name is
    // repeated.
    EXPECT_EQ(names.size(), 148u);
    for (std::string_view name : { "aliceblue", "rebeccapurple", "darkslategrey", "darkslategray", "yellowgreen" }) {
        EXPECT_TRUE(names.contains(name)) << name;
    }
    // Every name, in any case, finds its own value; a name one letter off finds none.
    for (auto const& entry : table) {
        std::string upper(entry.name);
        for (char& c : upper) {
            // Subtracting 32 turns an ASCII lowercase letter into its capital, for example 97 (a)
            // into 65 (A); other characters stay.
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        EXPECT_EQ(named_color_value(entry.name, nullptr), entry.value) << entry.name;
        EXPECT_EQ(named_color_value(upper, nullptr), entry.value) << upper;
        // One letter too many and one too few must both miss, which a lookup comparing mere
        // prefixes or suffixes would fail.
        EXPECT_EQ(named_color_value(std::string(entry.name) + "x", nullptr), "") << entry.name;
        EXPECT_EQ(named_color_value(entry.name.substr(1), nullptr), "") << entry.name;
    }
}

TEST(WebColor, reads_angles_in_every_unit)
{
    struct Case {
        std::string_view text;
        AcceptPercentage percentage;
        std::optional<float> degrees;
    };
    // A full circle is 360 degrees, so 100grad is 100 * 0.9 = 90, 0.25turn is 90 and 50% is 180
    // when percentages are accepted. A number without a unit passes when it is zero or very near
    // it, as 0.00001 shows; 5 is refused.
    Case const cases[] = {
        { "90deg", AcceptPercentage::No, 90 },
        { "90DEG", AcceptPercentage::No, 90 },
        { "100grad", AcceptPercentage::No, 90 },
        { "3.1415927rad", AcceptPercentage::No, 180 },
        { "0.25turn", AcceptPercentage::No, 90 },
        { "-1turn", AcceptPercentage::No, -360 },
        { "50%", AcceptPercentage::Yes, 180 },
        { "50%", AcceptPercentage::No, std::nullopt },
        { "0", AcceptPercentage::No, 0 },
        { "0.00001", AcceptPercentage::No, 0 },
        { "5", AcceptPercentage::No, std::nullopt },
        { "5px", AcceptPercentage::No, std::nullopt },
        { "5degs", AcceptPercentage::No, std::nullopt },
        { "deg", AcceptPercentage::No, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto angle = parse_css_angle(value_of(c.text), c.percentage);
        // ASSERT rather than EXPECT, because the comparison below dereferences both optionals and
        // needs them to agree.
        ASSERT_EQ(angle.has_value(), c.degrees.has_value());
        if (angle) {
            EXPECT_NEAR(*angle, *c.degrees, 1e-3);
        }
    }
}

TEST(WebColor, converts_hsl_and_channels_as_the_colour_module_does)
{
    struct HslCase {
        float h;
        float s;
        float l;
        std::array<float, 3> rgb;
    };
    // Hues wrap by full turns: 600 - 720 and -120 are the same angle, 240, which is blue. At 60,
    // 100, 25 the channels spread 0.25 around a lightness of 0.25, giving 0.5, 0.5 and 0.
    HslCase const hsl_cases[] = {
        { 0, 100, 50, { 1, 0, 0 } },
        { 120, 100, 50, { 0, 1, 0 } },
        { 240, 100, 50, { 0, 0, 1 } },
        { 600, 100, 50, { 0, 0, 1 } },
        { -120, 100, 50, { 0, 0, 1 } },
        { 0, 0, 25, { 0.25f, 0.25f, 0.25f } },
        { 60, 100, 25, { 0.5f, 0.5f, 0 } },
    };
    for (auto const& c : hsl_cases) {
        SCOPED_TRACE(c.h);
        auto rgb = hsl_to_rgb(c.h, c.s, c.l);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(rgb[i], c.rgb[i], 1e-5);
        }
    }
    // Lightness above 100% leaves the fractions above 1 (the byte clamps them).
    EXPECT_GT(hsl_to_rgb(0, 100, 150)[1], 1.0f);

    auto length = [](float value, std::uint32_t unit) {
        css_length::CssLength l;
        css_length::CssLength::set_value(l, value, unit);
        return l;
    };
    css_length::CssLength keyword;
    // A keyword length has no number to scale, so its channel is expected to be 0.
    css_length::CssLength::set_keyword(keyword, 0);
    css_length::CssLength nan_calc;
    // The lambda runs at once and hands over a calc tree whose value is NaN, to show that a
    // calculated length ends as 0 too.
    css_length::CssLength::set_calc(nan_calc, [] {
        auto tree = std::make_shared<css_length::CalcExpr>();
        tree->unit = css_length::unit_px;
        tree->value = std::numeric_limits<float>::quiet_NaN();
        return tree;
    }());
    struct ChannelCase {
        css_length::CssLength length;
        float maximum;
        int expected;
    };
    // Numbers are taken relative to the maximum and percentages relative to 100, then scaled to a
    // byte: 0.5 of 1 and 50% of 255 both give 127.5, which rounds to 128. Values outside the range
    // clamp to 0 or 255, and NaN becomes 0.
    ChannelCase const channel_cases[] = {
        { length(127.5f, css_length::unit_none), 255, 128 },
        { length(127.4f, css_length::unit_none), 255, 127 },
        { length(300, css_length::unit_none), 255, 255 },
        { length(-5, css_length::unit_none), 255, 0 },
        { length(50, css_length::unit_percentage), 255, 128 },
        { length(0.5f, css_length::unit_none), 1, 128 },
        { length(50, css_length::unit_percentage), 1, 128 },
        { length(2, css_length::unit_none), 1, 255 },
        { length(std::numeric_limits<float>::quiet_NaN(), css_length::unit_none), 255, 0 },
        { keyword, 255, 0 },
        { nan_calc, 255, 0 },
    };
    for (auto const& c : channel_cases) {
        EXPECT_EQ(color_channel(c.length, c.maximum), c.expected);
    }
}

// Colour texts of a hundred thousand components or bytes are refused without trouble.
TEST(WebColor, refuses_hostile_texts)
{
    // Builds a call with 100,001 comma-separated components, far past the four that rgb() can
    // take.
    std::string many = "rgb(";
    for (int i = 0; i < 100000; ++i) {
        many += "1,";
    }
    many += "1)";
    EXPECT_FALSE(parse_color_chain(value_of(many), nullptr).is_color());
    // Here the size sits in one number of 100,000 digits, which leaves the call with a single
    // component.
    std::string spaced = "rgb(" + std::string(100000, '1') + ")";
    EXPECT_FALSE(parse_color_chain(value_of(spaced), nullptr).is_color());
    EXPECT_FALSE(parse_color_chain(value_of(std::string(100000, 'a')), nullptr).is_color());
}

}
}

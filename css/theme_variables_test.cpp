/*
 * Checks the theme helpers through tables of inputs and expected CSS text, where nullopt marks a
 * refusal. The cases sit mostly on the edges of each grammar: digit counts, missing units, stray
 * spaces and the limits of a range. The safe-area test differs in that bad input there must still
 * yield all six variables.
 */
#include <gtest/gtest.h>

#include "css/theme_variables.h"

namespace css {
namespace {

using widget_sandbox::json::JsonValue;

JsonValue str(std::string_view text) { return JsonValue::string(std::string(text)); }

TEST(CssTheme, ReservedNames)
{
    EXPECT_TRUE(is_reserved_theme_variable("--kv-theme-bg-color"));
    EXPECT_TRUE(is_reserved_theme_variable("--kv-content-safe-area-corner-right"));
    EXPECT_TRUE(is_reserved_theme_variable("--kv-theme-bottom-bar-bg-color"));
    // The underscore form is a parameter spelling, not a property name, so it must not match.
    EXPECT_FALSE(is_reserved_theme_variable("--kv-theme-bg_color"));
    EXPECT_FALSE(is_reserved_theme_variable("--kv-theme-foo"));
    // Names are compared whole; starting with a reserved name is not enough.
    EXPECT_FALSE(is_reserved_theme_variable("--kv-button-bg2"));
    EXPECT_FALSE(is_reserved_theme_variable("--KV-button-bg"));
}

TEST(CssTheme, ParameterGrammars)
{
    struct Case {
        std::string_view name;
        JsonValue value;
        std::optional<std::string> expected;
    };
    // Opacity strings keep their spelling, so ".5" and "1.000" come back unchanged, whereas
    // "#AABBCC" is lowercased. "900px serif" shows that three digits followed by a unit are a size
    // and not a weight, and "1000px serif" goes one digit over the limit. The padding cases cover
    // one space too many at the front, in the middle and at the end, and a fifth length.
    Case const cases[] = {
        { "pressedOpacity", JsonValue::number(0), "0" },
        { "pressedOpacity", JsonValue::number(0.5), "0.5" },
        { "pressedOpacity", JsonValue::number(0.125), "0.125" },
        { "pressedOpacity", JsonValue::number(1), "1" },
        { "pressedOpacity", JsonValue::number(0.1234), std::nullopt },
        { "disabledOpacity", JsonValue::number(1.5), std::nullopt },
        { "disabledOpacity", str(".5"), ".5" },
        { "disabledOpacity", str("1.000"), "1.000" },
        { "disabledOpacity", str("0."), std::nullopt },
        { "disabledOpacity", str("00"), std::nullopt },
        { "disabledOpacity", str("1.01"), std::nullopt },
        { "disabledOpacity", str(""), std::nullopt },
        { "disabledOpacity", JsonValue::boolean(true), std::nullopt },
        { "bg", str("#AABBCC"), "#aabbcc" },
        { "bg", str("#abc"), std::nullopt },
        { "text", str("#aabbccdd"), std::nullopt },
        { "bg", JsonValue::number(1), std::nullopt },
        { "radius", str("1.5rem"), "1.5rem" },
        { "height", str("12pt"), std::nullopt },
        { "padding", str("8px 12px"), "8px 12px" },
        { "padding", str("0 1px 2px 3px"), "0 1px 2px 3px" },
        { "padding", str("8px  12px"), std::nullopt },
        { "padding", str(" 8px"), std::nullopt },
        { "padding", str("8px "), std::nullopt },
        { "padding", str("1px 2px 3px 4px 5px"), std::nullopt },
        { "font", str("italic bold 15px/1.2 system-ui, sans-serif"), "italic bold 15px/1.2 system-ui, sans-serif" },
        { "font", str("600 1.5rem ui-rounded"), "600 1.5rem ui-rounded" },
        { "font", str("900px serif"), "900px serif" },
        { "font", str("Arial 15px"), std::nullopt },
        { "font", str("15px"), std::nullopt },
        { "font", str("15px Arial"), std::nullopt },
        { "font", str("bold  15px serif"), std::nullopt },
        { "font", str("1000px serif"), std::nullopt },
    };
    // JsonValue is not streamed on failure; the parameter name and the expected text identify the
    // case.
    for (auto const& c : cases) {
        EXPECT_EQ(theme_param_text(c.name, c.value), c.expected) << c.name << " " << c.expected.value_or("(none)");
    }
    // "9999px" and "0.125em" use the full four integer and three fraction digits.
    for (std::string_view ok : { "12px", "1.5rem", "0.125em", "0", "0px", "9999px" }) {
        EXPECT_TRUE(theme_length_ok(ok)) << ok;
    }
    // The first two are each one digit over a limit. ".5px" lacks the integer digit that lengths
    // need, though opacities do without it.
    for (std::string_view bad : { "10000px", "1.2345px", "12", "12pt", ".5px", "12 px" }) {
        EXPECT_FALSE(theme_length_ok(bad)) << bad;
    }
}

TEST(CssTheme, NumbersAreRangedThenRounded)
{
    struct Case {
        JsonValue value;
        double minimum, maximum;
        uint32_t decimals;
        std::string_view unit;
        std::optional<std::string> expected;
    };
    // 64.004 is refused while 8.004 becomes 8px, which proves that the range is tested before
    // rounding. "100px" and "015px" fail on having three integer digits, before any range applies,
    // and "7px" fails on the range itself. Numbers may carry surplus decimals and get rounded, but
    // the string "15.555px" is refused for them. An empty unit means a string must be a bare
    // number.
    Case const cases[] = {
        { JsonValue::number(15), 8, 64, 2, "px", "15px" },
        { JsonValue::number(15.555), 8, 64, 2, "px", "15.56px" },
        { str("15.5px"), 8, 64, 2, "px", "15.5px" },
        { str("15.555px"), 8, 64, 2, "px", std::nullopt },
        { str("100px"), 8, 64, 2, "px", std::nullopt },
        { str("7px"), 8, 64, 2, "px", std::nullopt },
        { str("15"), 8, 64, 2, "px", std::nullopt },
        { str("015px"), 8, 64, 2, "px", std::nullopt },
        { JsonValue::number(64.004), 8, 64, 2, "px", std::nullopt },
        { JsonValue::number(8.004), 8, 64, 2, "px", "8px" },
        { JsonValue::number(1.35), 1, 3, 3, "", "1.35" },
        { JsonValue::number(1.3456), 1, 3, 3, "", "1.346" },
        { str("1.2"), 1, 3, 3, "", "1.2" },
        { JsonValue::number(3.5), 1, 3, 3, "", std::nullopt },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(theme_number_text(c.value, c.minimum, c.maximum, c.decimals, c.unit), c.expected);
    }
}

TEST(CssTheme, SafeAreaVariables)
{
    // Each entry takes a different path: 20.456 is rounded, -3 is negative, 100 exceeds the inset
    // maximum of 64, 150 fits the corner maximum of 200, and "12" is a string, which is not
    // converted. cornerRight is left out to cover an absent member.
    JsonValue inset = JsonValue::object();
    inset.set_f64("top", 20.456);
    inset.set_f64("left", -3);
    inset.set_f64("bottom", 100);
    inset.set_f64("cornerLeft", 150);
    inset.set_str("right", "12");
    auto const vars = safe_area_variables(&inset);
    std::array<ThemeVariable, 6> const expected = { {
        { "--kv-content-safe-area-inset-top", "20.46px" },
        { "--kv-content-safe-area-inset-right", "0px" },
        { "--kv-content-safe-area-inset-bottom", "0px" },
        { "--kv-content-safe-area-inset-left", "0px" },
        { "--kv-content-safe-area-corner-left", "150px" },
        { "--kv-content-safe-area-corner-right", "0px" },
    } };
    EXPECT_EQ(vars, expected);
    // A value that is not an object must act like an empty one and not fail.
    JsonValue const not_object = JsonValue::number(3);
    for (auto const& [name, value] : safe_area_variables(&not_object)) {
        EXPECT_EQ(value, "0px") << name;
    }
}

}
}

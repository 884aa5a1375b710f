/*
 * Checks the exact text of the JSON messages sent to the renderer, and with them the base64
 * decoder and the saturating number conversion. The table-driven tests run their rows through one
 * loop, where a scoped trace tells which row failed. Messages are compared as whole strings, so
 * key order, spacing and number format are all part of what is fixed here.
 */
#include <gtest/gtest.h>

#include "base/checked_math.h"
#include "widget-sandbox/host/hosted/host_messages.h"

using namespace widget_sandbox::host;
using namespace widget_sandbox::host::hosted;

// The theme passes through normalize_theme before theme_message, so the filtering and the writing
// are checked together. The button and text objects appear as {} even when none of their fields is
// set.
TEST(HostMessages, a_theme_keeps_only_hex_colours_of_the_known_keys_in_their_order)
{
    struct Case {
        std::string_view name;
        TextMap params;
        std::string_view expected_params;
    };
    Case const cases[] = {
        { "a four-byte colour is dropped", { { "bg_color", "#fff" } }, "{}" },
        { "a non-hex digit is dropped", { { "bg_color", "#12345g" } }, "{}" },
        { "mixed case stays", { { "bg_color", "#AbCdEf" } }, R"({"bg_color":"#AbCdEf"})" },
        { "an unknown key is dropped", { { "bg", "#000000" } }, "{}" },
        { "the fixed key order wins over the map's",
            { { "text_color", "#111111" }, { "bottom_bar_bg_color", "#222222" }, { "bg_color", "#333333" } },
            R"({"bg_color":"#333333","text_color":"#111111","bottom_bar_bg_color":"#222222"})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Theme theme;
        theme.color_scheme = "Dark";
        theme.params = c.params;
        Theme const normalized = normalize_theme(theme);
        EXPECT_EQ(normalized.color_scheme, "light"); // Only exactly "dark" is dark.
        EXPECT_EQ(theme_message(normalized.color_scheme, normalized),
            std::string(R"({"type":"theme","theme":{"colorScheme":"light","params":)") + std::string(c.expected_params)
                + R"(,"button":{},"text":{}}})");
    }
}

// Skips normalize_theme on purpose of the direct path: the short "#000" in button_bg is written as
// given, since the six-digit rule covers only params.
TEST(HostMessages, a_theme_writes_its_button_and_text_fields_leaving_out_absent_and_non_finite_ones)
{
    Theme theme;
    theme.color_scheme = "dark";
    theme.button_bg = "#000";
    theme.button_radius = "8px";
    theme.button_pressed_opacity = 0.5;
    // JSON cannot express infinity, so the expected button object ends right after pressedOpacity.
    theme.button_disabled_opacity = std::numeric_limits<double>::infinity();
    theme.text_font_size = 14;
    theme.text_padding = "4px";
    EXPECT_EQ(theme_message("dark", theme),
        R"({"type":"theme","theme":{"colorScheme":"dark","params":{},"button":{"bg":"#000","radius":"8px","pressedOpacity":0.5},"text":{"fontSize":14,"padding":"4px"}}})");
}

TEST(HostMessages, fixed_forms)
{
    struct Case {
        std::string actual;
        std::string_view expected;
    };
    // The messages are built while the table is initialised; the loop only compares. With 17
    // significant digits 0.1 becomes 0.10000000000000001, which reads back as the same double.
    Case const cases[] = {
        { safe_area_message({ 1, 2, 3, 4, 5.5, 6 }),
            R"({"type":"safeArea","inset":{"top":1,"right":2,"bottom":3,"left":4,"cornerLeft":5.5,"cornerRight":6}})" },
        { policy_message("compat"), R"({"type":"policy","policy":"compat"})" },
        { policy_message("Compat"), R"({"type":"policy","policy":"strict"})" },
        { policy_message(""), R"({"type":"policy","policy":"strict"})" },
        { frozen_message("Widget stopped"), R"({"type":"frozen","reason":"Widget stopped","fatal":true})" },
        { query_message(-1, R"({"q":"viewport"})"), R"({"type":"query","qid":-1,"query":{"q":"viewport"}})" },
        { anim_message(1234.5, "[1]"), R"({"type":"anim","now":1234.5,"anims":[1]})" },
        { anim_message(0.1, "[]"), R"({"type":"anim","now":0.10000000000000001,"anims":[]})" },
        { anim_message(1e20, "[]"), R"({"type":"anim","now":1e+20,"anims":[]})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(HostMessages, base64_and_the_saturating_conversion)
{
    // Seven symbols carry 42 bits: five whole bytes spell hello and the last two bits are dropped.
    EXPECT_EQ(decode_base64("aGVsbG8="), std::string("hello"));
    // An equals sign in the middle does not end the input.
    EXPECT_EQ(decode_base64("aG\nVs=bG8"), std::string("hello"));
    // A space is not a skipped byte, so a single one refuses the whole text.
    EXPECT_EQ(decode_base64("aGV sbG8="), std::nullopt);
    EXPECT_EQ(decode_base64("aGVsbG8-"), std::nullopt);
    EXPECT_EQ(decode_base64(""), std::string());
    struct Case {
        double value;
        int32_t expected;
    };
    // Fractions are cut towards zero, so -2.7 gives -2 and not -3; 3e9 lies above 2147483647 and
    // is clamped to it.
    Case const cases[] = { { 2.7, 2 }, { -2.7, -2 }, { 3e9, INT32_MAX }, { -3e9, INT32_MIN },
        { std::numeric_limits<double>::quiet_NaN(), 0 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(base::saturated_i32(c.value), c.expected);
    }
}

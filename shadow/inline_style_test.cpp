/*
 * Checks the theme and safe area variables, the inline style text and the rewriting of colour
 * scheme queries. Theme tests feed parsed JSON into a document and read the result from root_vars,
 * or count theme_vars. Style tests build nodes with a batch and compare the exact text that
 * set_inline_style appends.
 */
#include <gtest/gtest.h>

#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace shadow {
namespace {

using testing::apply;
using testing::RecordingHost;

JsonValue theme_json(std::string_view text)
{
    auto value = widget_sandbox::json::json_parse_text(text, 16, widget_sandbox::json::LoneSurrogates::Replace);
    BASE_CHECK(value);
    return std::move(*value);
}

// Returns "(none)" for an absent variable, which lets a table row state that a value must not be
// written.
std::string var(ShadowDocument const& document, std::string_view name)
{
    for (auto const& [n, v] : document.root_vars) {
        if (n == name) {
            return v;
        }
    }
    return "(none)";
}

TEST(ShadowTheme, NewDocumentVariables)
{
    ShadowDocument document(1);
    // 15 colours, the scheme, 3 text values and 6 safe area values make 25. No button variable is
    // among them, since those have no defaults.
    ASSERT_EQ(document.root_vars.size(), 25u);
    EXPECT_EQ(document.root_vars[0], (NamedText { "--kv-theme-bg-color", "#ffffff" }));
    EXPECT_EQ(document.root_vars[15], (NamedText { "--kv-color-scheme", "light" }));
    EXPECT_EQ(document.root_vars[16], (NamedText { "--kv-text-font-size", "15px" }));
    EXPECT_EQ(document.root_vars[17], (NamedText { "--kv-text-line-height", "1.35" }));
    EXPECT_EQ(document.root_vars[18], (NamedText { "--kv-text-padding", "8px 12px" }));
    EXPECT_EQ(document.root_vars[19], (NamedText { "--kv-content-safe-area-inset-top", "0px" }));
    EXPECT_EQ(document.root_vars[24], (NamedText { "--kv-content-safe-area-corner-right", "0px" }));
}

TEST(ShadowTheme, ThemeValues)
{
    struct Case {
        std::string_view theme;
        std::string_view name;
        std::string_view expected;
    };
    // The rows pair values just inside and outside the accepted ranges: font size 7 falls back to
    // 15px while 8 is kept, and 64.5 is above the limit. The string "12" as a radius yields no
    // variable, but "15.5px" passes as a font size.
    Case const cases[] = {
        { R"({"colorScheme":"DARK"})", "--kv-color-scheme", "light" },
        { R"({"colorScheme":"dark"})", "--kv-theme-bg-color", "#212121" },
        { R"({"params":{"bg_color":"#ABCDEF"}})", "--kv-theme-bg-color", "#abcdef" },
        { R"({"params":{"bg_color":"#abc"}})", "--kv-theme-bg-color", "#ffffff" },
        { R"({"params":{"bg_color":"red"}})", "--kv-theme-bg-color", "#ffffff" },
        { R"({"params":{"bg_color":5}})", "--kv-theme-bg-color", "#ffffff" },
        { R"({"button":{"bg":"#000000"}})", "--kv-button-bg", "#000000" },
        { R"({"button":{"radius":"12"}})", "--kv-button-radius", "(none)" },
        { R"({"text":{"fontSize":7}})", "--kv-text-font-size", "15px" },
        { R"({"text":{"fontSize":8}})", "--kv-text-font-size", "8px" },
        { R"({"text":{"fontSize":"15.5px"}})", "--kv-text-font-size", "15.5px" },
        { R"({"text":{"fontSize":64.5}})", "--kv-text-font-size", "15px" },
        { R"({"text":{"lineHeight":1.3456}})", "--kv-text-line-height", "1.346" },
    };
    for (auto const& c : cases) {
        // A fresh document for each row keeps the variables of one theme out of the next.
        ShadowDocument document(2);
        auto const theme = theme_json(c.theme);
        document.apply_color_scheme(&theme);
        EXPECT_EQ(var(document, c.name), c.expected) << c.theme;
    }
    ShadowDocument document(3);
    auto const button = theme_json(R"({"button":{"bg":"#000000"}})");
    EXPECT_TRUE(document.apply_color_scheme(&button));
    // The 19 variables that are always present and the one button value.
    EXPECT_EQ(document.theme_vars.size(), 20u);
    EXPECT_FALSE(document.apply_color_scheme(&button));
    // No value: the light defaults.
    EXPECT_TRUE(document.apply_color_scheme(nullptr));
    EXPECT_EQ(document.theme_vars.size(), 19u);
}

TEST(ShadowTheme, SystemSchemeAndPinning)
{
    ShadowDocument document(4);
    // A new document is light already, so asking for light changes nothing.
    EXPECT_FALSE(document.set_system_dark(false));
    EXPECT_TRUE(document.set_system_dark(true));
    EXPECT_EQ(var(document, "--kv-color-scheme"), "dark");
    document.theme_pinned = true;
    auto const light = theme_json(R"({"colorScheme":"light"})");
    document.apply_color_scheme(&light);
    // While pinned, both calls still report a change, and they leave the system dark but the theme
    // light. The two checks that follow rely on this difference.
    EXPECT_TRUE(document.set_system_dark(false));
    EXPECT_TRUE(document.set_system_dark(true));
    EXPECT_EQ(var(document, "--kv-color-scheme"), "light");
    // light-dark() follows the system, not the pinned theme.
    RecordingHost host;
    // The delimiter j is needed because the text contains a closing bracket followed by a quote,
    // which would end a plain raw string.
    apply(document, host,
        R"j([{"op":"el","id":1,"tag":"p"},{"op":"style","id":1,"name":"color","value":"light-dark(a, b)"}])j");
    std::string style;
    document.set_inline_style(*document.slot_of(1), {}, style);
    EXPECT_EQ(style, "color:b");

    auto const inset = theme_json(R"({"top":20.456})");
    EXPECT_TRUE(document.set_safe_area(&inset));
    EXPECT_FALSE(document.set_safe_area(&inset));
    // Safe area lengths are rounded to two decimals, so 20.456 is written as 20.46px.
    EXPECT_EQ(var(document, "--kv-content-safe-area-inset-top"), "20.46px");
}

TEST(ShadowTheme, InlineStyleText)
{
    ShadowDocument document(5);
    RecordingHost host;
    apply(document, host,
        R"([{"op":"el","id":1,"tag":"p","attrs":[["style","color: red; --gap: 4px"]]},{"op":"el","id":2,"tag":"p"}])");
    auto const slot1 = *document.slot_of(1);
    auto& declarations = document.slots[slot1]->declarations;
    // Pushed straight into the node, past the name check in edit_style, so that the filter in
    // set_inline_style is what drops the name with a space and the one of 129 characters.
    declarations.push_back({ "a b", "1" });
    declarations.push_back({ std::string(129, 'x'), "1" });
    declarations.push_back({ "content", "\"q\"" });
    std::string style;
    document.set_inline_style(slot1, {}, style);
    EXPECT_EQ(style, "color:red;--gap:4px;content:&quot;q&quot;");

    std::map<NodeId, std::vector<NamedText>> animated { { 1, { { "opacity", "0.5" } } } };
    // Needed before each further call, because set_inline_style appends.
    style.clear();
    document.set_inline_style(slot1, { &animated, 2 }, style);
    // The two semicolons are right: the first closes the escaped quote and the second separates
    // the declarations, as escaping happens after joining.
    EXPECT_EQ(style, "color:red;--gap:4px;content:&quot;q&quot;;-bn-anim:1;opacity:0.5");
    style.clear();
    document.set_inline_style(*document.slot_of(2), { &animated, 2 }, style);
    // Node 2 is focused but has no animated values, and the marker appears all the same.
    EXPECT_EQ(style, "-bn-anim:1;color:transparent");

    style.clear();
    document.set_inline_style(0, {}, style);
    // The root has no declarations of its own here, so the first theme variable starts the text.
    // The final ';' is the separator in front of the next variable.
    EXPECT_EQ(style.find("--kv-theme-bg-color:#ffffff !important;"), 0u);
    EXPECT_NE(style.find("--kv-color-scheme:light !important"), std::string::npos);
}

TEST(ShadowTheme, ColorSchemeQueries)
{
    struct Case {
        std::string_view text;
        std::string_view light;
        std::string_view dark;
    };
    // The rows cover an explicit value, the bare feature, upper case, a longer identifier, a
    // quoted string and a text cut short. The last three must come back unchanged under both
    // schemes.
    Case const cases[] = {
        { "@media (prefers-color-scheme: dark)", "@media (min-width:999999px)", "@media (min-width:0px)" },
        { "(prefers-color-scheme)", "(min-width:0px)", "(min-width:0px)" },
        { "(PREFERS-COLOR-SCHEME:LIGHT)", "(min-width:0px)", "(min-width:999999px)" },
        { "x-prefers-color-scheme: dark", "x-prefers-color-scheme: dark", "x-prefers-color-scheme: dark" },
        { "'prefers-color-scheme: dark'", "'prefers-color-scheme: dark'", "'prefers-color-scheme: dark'" },
        { "prefers-color-sch", "prefers-color-sch", "prefers-color-sch" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(rewrite_color_scheme_queries(c.text, false), c.light) << c.text;
        EXPECT_EQ(rewrite_color_scheme_queries(c.text, true), c.dark) << c.text;
    }
}

}
}

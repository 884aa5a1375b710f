/*
 * Pins the answers of the style guards with tables of short inputs. A typical test declares a
 * local row struct, fills an array with inputs and expected answers, and runs the guard on each
 * row in a loop. The loops use EXPECT checks, so one failing row does not hide the later ones, and
 * they stream an input from the row into the message because the source line alone would not tell
 * which row failed. The tests share no state, as guard outputs land in locals, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include "brindle/patch/style_guards.h"

namespace brindle::patch {
namespace {

// Flattens the list into one string so that order, empty names and kept white space all show in a
// single comparison; ":v" for instance becomes "[|v]".
std::string joined(std::vector<StyleDeclaration> const& list)
{
    std::string out;
    for (auto const& d : list) {
        out += "[" + d.name + "|" + d.value + "]";
    }
    return out;
}

TEST(StyleGuards, SplitsDeclarationsOutsideQuotesAndParentheses)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // An unmatched ")" does not stop the next semicolon from splitting, while an unclosed "(" or
    // quote costs the last declaration. A segment without a colon keeps its case and its spaces,
    // unlike a name before a colon, which is trimmed and, unless it starts with "--", lowercased.
    Case const cases[] = {
        { "Color: red; WIDTH :1px", "[color| red][width|1px]" },
        { "a:1;;b:2;", "[a|1][b|2]" },
        { "content:\"x;y\";b:2", "[content|\"x;y\"][b|2]" },
        { "background:url(a;b);c:1", "[background|url(a;b)][c|1]" },
        { "a:1;b:'never closed", "[a|1]" },
        { "a:1;b:f(x", "[a|1]" },
        { "a:1);b:2", "[a|1)][b|2]" },
        { " No Colon ;a:1", "[ No Colon |][a|1]" },
        { "  ;\t\n;a:1", "[a|1]" },
        { "--My-Var: X;:v;  :w", "[--My-Var| X][|v][|w]" },
        { "a:b:c", "[a|b:c]" },
        { "", "" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(joined(split_style_declarations(c.text)), c.expected) << c.text;
    }
}

TEST(StyleGuards, CompositorChangeRecordsTheChangedProperties)
{
    struct Case {
        bool enabled;
        std::string_view old_text;
        std::string_view new_text;
        bool expected;
        std::vector<std::uint32_t> ids;
        std::string_view declarations;
        std::uint8_t level;
    };
    // The ids follow the new text's order, not the old text's or numeric order: transform,
    // opacity, background-color gives 307, 304, 147. They are literal string ids, so renumbering
    // those strings means updating these rows.
    Case const cases[] = {
        { true, "opacity:0.5;transform:none", "opacity:0.6;transform:none", true, { 304 }, "opacity:0.6;", 0 },
        { true, "background-color:red", "background-color:blue", true, { 147 }, "background-color:blue;", 1 },
        { true, "OPACITY:0.5", "Opacity:0.7", true, { 304 }, "opacity:0.7;", 0 },
        { true, "opacity:1", "transform:scale(2);opacity:0;background-color:red", true, { 307, 304, 147 },
            "transform:scale(2);opacity:0;background-color:red;", 0 },
        { false, "opacity:0.5", "opacity:0.6", false, {}, "", 1 },
        { true, "opacity:0.5;width:1px", "opacity:0.6", false, { 304 }, "opacity:0.6;", 0 },
        { true, "color:red", "color:blue", false, {}, "", 1 },
        { true, "opacity:0.5", "opacity:0.5", false, {}, "", 1 },
        { true, "opacity:0.5", "opacity:0.6 !important", false, {}, "", 1 },
        { true, "opacity:0.5", "opacity:var(--x)", false, {}, "", 1 },
        { true, "opacity:0.5", "opacity:0.6;-bn-anim:1", false, {}, "", 1 },
        { true, "opacity:0.5;opacity:0.4", "opacity:0.6", false, {}, "", 1 },
        { true, "background:red", "background:blue", false, {}, "", 1 },
        { true, "opacity:0.5", "opacity:0.6/**/", false, {}, "", 1 },
    };
    for (auto const& c : cases) {
        // A fresh record for each row starts at paint level 1 with no ids, so nothing from an
        // earlier row can enter the comparison.
        PatchEntryRecord record;
        EXPECT_EQ(compositor_style_change(c.enabled, c.old_text, c.new_text, record), c.expected) << c.new_text;
        // The record counts only after a true answer. A refused row's last three columns are not
        // compared, so the 304 listed where width was removed is not checked.
        if (c.expected) {
            EXPECT_EQ(record.property_ids, c.ids) << c.new_text;
            EXPECT_EQ(record.declarations, c.declarations) << c.new_text;
            EXPECT_EQ(record.paint_level, c.level) << c.new_text;
        }
    }
}

TEST(StyleGuards, WidthOnlyChanges)
{
    struct Case {
        std::string_view old_text;
        std::string_view new_text;
        bool expected;
    };
    // The name may change case and so may the unit, but white space may not appear, even in
    // another declaration: "color: red" beside a valid width change is refused. A number without a
    // unit, "12", is refused too.
    Case const cases[] = {
        { "width:50%", "width:60%", true },
        { "width:10px;color:red", "WIDTH:12px;color:red", true },
        { "color:red;width:10px", "color:red;width:10PX", true },
        { "width:10px", "width: 12px", false },
        { "width:10px", "width:calc(10px + 1%)", false },
        { "width:10px", "width:2em", false },
        { "width:10px", "width:12", false },
        { "width:10px", "width:auto", false },
        { "color:red", "color:blue", false },
        { "width:10px;height:1px", "width:12px;height:2px", false },
        { "width:10px;color:red", "width:12px;color: red", false },
        { "width:10px", "width:12px!important", false },
        { "width:10px", "width:12px;width:13px", false },
        { "width:10px", "width:12px;COUNTER-reset:a", false },
        { "width:10px", "width:12px;all:inherit", false },
        { "width:10px", "width:1e40px", false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(is_width_only_change(c.old_text, c.new_text), c.expected) << c.old_text << " -> " << c.new_text;
    }
}

TEST(StyleGuards, BackgroundAndRestylableChanges)
{
    struct Case {
        std::string_view old_text;
        std::string_view new_text;
        bool background;
        bool restylable;
    };
    // In the row with "--a:1" between two changes, the texts share only "color:" at the front and
    // "px" at the end, so the unchanged custom property lies in the middle and blocks the restyle.
    // With "--a:1" ahead of the only change it stays outside. A counter in the old text alone is
    // enough to refuse.
    Case const cases[] = {
        { "-bn-anim:1;width:2px", "-bn-anim:2;width:2px;background-color:red", true, true },
        { "background-color:red", "background-color: red", true, true },
        { "color:red", "color: red", false, true },
        { "color:red!important", "color:red!important;background-color:blue", true, true },
        { "color:red", "color:red{", false, true },
        { "--a:1;color:red", "--a:1;color:blue", false, true },
        { "--a:1", "--a:2", false, false },
        { "color:red;--a:1;width:1px", "color:blue;--a:1;width:2px", false, false },
        { "a:counter(x)", "a:y", false, false },
        { "a:1", "a:1", true, true },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(is_background_or_animation_change(true, c.old_text, c.new_text), c.background) << c.new_text;
        EXPECT_EQ(style_change_is_restylable(c.old_text, c.new_text), c.restylable) << c.new_text;
    }
    // With the flag off, even a pure background-color change is refused.
    EXPECT_FALSE(is_background_or_animation_change(false, "background-color:red", "background-color:blue"));
}

TEST(StyleGuards, TextTests)
{
    struct Case {
        std::string_view text;
        bool counter;
        bool dynamic;
    };
    // The two tests differ on case and on what follows: "COUNTER-INCREMENT" counts only for the
    // first, "x counter" only for the second because nothing comes after the word. "ccounters"
    // checks that a match can still begin at the second "c".
    Case const cases[] = {
        { "a:counter(x)", true, true },
        { "COUNTER-INCREMENT:a", true, false },
        { "encounters", true, true },
        { "ccounters", true, true },
        { "CCOUNTER(", true, false },
        { "x counter", false, true },
        { "count(1)", false, false },
        { "a:var(--x)", false, true },
        { "--a:1", false, true },
        { "", false, false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(has_counter_reference(c.text), c.counter) << c.text;
        EXPECT_EQ(has_dynamic_value_marker(c.text), c.dynamic) << c.text;
    }
    EXPECT_FALSE(style_text_contains("ab", "abc"));
    EXPECT_TRUE(style_text_contains("xabc", "abc"));
}

TEST(StyleGuards, StyleMaps)
{
    struct Case {
        std::string_view text;
        bool accepted;
        std::string_view expected;
    };
    // Here "--B" is lowercased, unlike in split_style_declarations. The last row shows the cut
    // ignoring parentheses: "b:f(c" is stored, then "d)" has no colon and the text is refused.
    Case const cases[] = {
        { "A:1; --B : 2 ;a:3", true, "[--b| 2 ][a|3]" },
        { "a:1;  ;b:2", true, "[a|1][b|2]" },
        { "a:1;junk;b:2", false, "[a|1]" },
        { "a:\"x\"", false, "" },
        { "a:1!important", true, "[a|1!important]" },
        { "a:url(x)", false, "" },
        { "a:1;b:f(c;d)", false, "[a|1][b|f(c]" },
    };
    for (auto const& c : cases) {
        StyleMap map;
        EXPECT_EQ(parse_style_map(c.text, map), c.accepted) << c.text;
        std::string out;
        for (auto const& [name, value] : map) {
            out += "[" + name + "|" + value + "]";
        }
        // Compared for refused rows as well, which fixes what stays in the map: declarations ahead
        // of a bad segment remain, but a quote or "url(" leaves it empty. The map's byte order
        // puts "--b" before "a".
        EXPECT_EQ(out, c.expected) << c.text;
    }
    StyleMap old_map;
    StyleMap new_map;
    // Nothing is refused here: the repeated name keeps its last value, "Junk" gets an empty one,
    // and the quoted semicolon does not split.
    style_texts_to_maps("a:1;a:2;Junk", "b:'x;y'", old_map, new_map);
    EXPECT_EQ(old_map, (StyleMap { { "a", "2" }, { "Junk", "" } }));
    EXPECT_EQ(new_map, (StyleMap { { "b", "'x;y'" } }));
}

TEST(StyleGuards, LayoutSafePropertiesAndPaintLevels)
{
    struct SafeCase {
        bool inline_display;
        bool table_part;
        std::string_view name;
        bool expected;
    };
    // The same name can change its answer with the display: "top" is refused for inline but
    // accepted for a table part. Names match by exact case, so "Width" is refused.
    SafeCase const safe_cases[] = {
        { false, false, "margin-left", true },
        { false, false, "display", false },
        { true, false, "margin-left", false },
        { true, false, "top", false },
        { true, false, "width", true },
        { false, true, "min-width", false },
        { false, true, "padding-top", false },
        { false, true, "top", true },
        { false, false, "Width", false },
    };
    for (auto const& c : safe_cases) {
        EXPECT_EQ(is_layout_safe_property(c.inline_display, c.table_part, c.name), c.expected) << c.name;
    }
    struct LevelCase {
        std::string_view old_text;
        std::string_view new_text;
        std::int32_t expected;
    };
    // For mixed changes, width (0) wins over text colour (3), and SVG paint (2) wins over text
    // colour whichever comes first. Removing a declaration counts as changing it, so "color:red"
    // to an empty text gives 3, while identical texts give 1.
    LevelCase const level_cases[] = {
        { "color:red", "color:blue", 3 },
        { "color:red;fill:red", "color:blue;fill:blue", 2 },
        { "fill:red;color:red", "fill:blue;color:blue", 2 },
        { "background:red", "background:blue;cursor:pointer", 1 },
        { "width:1px;color:red", "width:2px;color:blue", 0 },
        { "color:red", "color:red", 1 },
        { "color:red", "", 3 },
    };
    for (auto const& c : level_cases) {
        EXPECT_EQ(style_change_level(c.old_text, c.new_text), c.expected) << c.new_text;
    }
}

}
}

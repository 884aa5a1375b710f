/*
 * Checks the serializer through its public function only, by building snapshots in memory and
 * comparing member texts. One test fixes the complete list of names and its order, one covers
 * which snapshot a pseudo-element text selects, and a table of small cases covers the values. Each
 * table row starts from a fresh snapshot, applies one change and names just the members to
 * compare, so a new rule usually needs only a new row.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "computed_style/serialize.h"

namespace computed_style {
namespace {

using widget_sandbox::json::JsonValue;

// The fields are the unit, the keyword index, the number and the keyword flag, in that order.
SnapshotLength px(float value) { return { LengthUnit::Px, 0, value, false }; }
SnapshotLength percent(float value) { return { LengthUnit::Percent, 0, value, false }; }
// A length that holds a keyword. What it reads as depends on the property: index 1 gives "auto" as
// a width, "normal" as a gap, "3px" as a border width and "cover" as a background size.
SnapshotLength keyword(uint32_t index) { return { LengthUnit::None, index, 0, true }; }

// An absent member or one that isn't a string yields a marker instead of an empty text, because ""
// is a real expected value, for example for a border with unequal sides.
std::string member(JsonValue const& object, std::string_view name)
{
    auto const* value = object.get(name);
    return value && value->is_string() ? value->as_string() : "<missing>";
}

// Keeps the order in which the object lists its members, so comparing the result checks order as
// well as presence.
std::vector<std::string> names(JsonValue const& object)
{
    std::vector<std::string> out;
    for (auto const& m : object.as_object()) {
        out.push_back(m.key);
    }
    return out;
}

// A block of 100 by 50 with a layout box. The sides run top, right, bottom, left, so the padding
// is 10 on the left and right and 5 at the top and bottom. Padding and border together add 22 to
// the width and 12 to the height.
StyleSnapshot laid_out_block()
{
    StyleSnapshot s;
    s.display = 1;
    s.has_layout_box = true;
    s.content_width = 100;
    s.content_height = 50;
    s.layout_padding = { 5, 10, 5, 10 };
    s.layout_border = { 1, 1, 1, 1 };
    s.ancestors = { AncestorEntry { "", true, "" } };
    return s;
}

TEST(ComputedStyleSerialize, MembersInFixedOrder)
{
    // An untouched snapshot, so the values checked at the end are also the answers for its default
    // fields.
    StyleSnapshot const s;
    auto const answer = serialize_computed_style(s, "", {});
    std::vector<std::string> const expected = { "display", "position", "float", "clear", "box-sizing", "visibility",
        "z-index", "direction", "unicode-bidi", "width", "height", "margin-top", "padding-top", "border-top-width",
        "border-top-style", "border-top-color", "margin-right", "padding-right", "border-right-width",
        "border-right-style", "border-right-color", "margin-bottom", "padding-bottom", "border-bottom-width",
        "border-bottom-style", "border-bottom-color", "margin-left", "padding-left", "border-left-width",
        "border-left-style", "border-left-color", "margin", "padding", "border-width", "border-style", "border-color",
        "border", "border-top-left-radius", "border-top-right-radius", "border-bottom-right-radius",
        "border-bottom-left-radius", "border-radius", "border-collapse", "border-spacing", "caption-side", "min-width",
        "min-height", "max-width", "max-height", "top", "right", "bottom", "left", "overflow-x", "overflow-y",
        "overflow", "white-space", "overflow-wrap", "word-wrap", "word-break", "color", "font-size", "font-weight",
        "font-style", "font-family", "line-height", "font", "font-variant-numeric", "text-align", "text-indent",
        "text-transform", "letter-spacing", "word-spacing", "vertical-align", "text-decoration-line",
        "text-decoration-style", "text-decoration-color", "text-decoration", "user-select", "-webkit-user-select",
        "list-style-type", "quotes", "list-style-position", "list-style-image", "background-color", "background-image",
        "background-size", "background-position", "background-repeat", "opacity", "cursor", "pointer-events",
        "touch-action", "filter", "backdrop-filter", "box-shadow", "translate", "rotate", "scale", "transform",
        "transform-origin", "outline-style", "outline-width", "outline-color", "outline-offset", "fill", "stroke",
        "flex-direction", "flex-wrap", "justify-content", "align-items", "align-self", "align-content", "flex-grow",
        "flex-shrink", "flex-basis", "order", "row-gap", "column-gap", "gap", "aspect-ratio", "content" };
    // Guards the list itself: if a name is added or lost by mistake, the test stops here before
    // the comparison with the answer.
    ASSERT_EQ(expected.size(), 122u);
    EXPECT_EQ(names(answer), expected);
    EXPECT_EQ(member(answer, "content"), "normal");
    EXPECT_EQ(member(answer, "background-image"), "none");
    EXPECT_EQ(member(answer, "background-size"), "auto");
    EXPECT_EQ(member(answer, "background-position"), "0% 0%");
    EXPECT_EQ(member(answer, "background-repeat"), "repeat");
    // The two paints have different defaults: fill reads as black and stroke as "none".
    EXPECT_EQ(member(answer, "fill"), "rgb(0, 0, 0)");
    EXPECT_EQ(member(answer, "stroke"), "none");
}

TEST(ComputedStyleSerialize, PseudoElementSelection)
{
    StyleSnapshot element;
    element.before = std::make_unique<StyleSnapshot>();
    // The blanks and single quotes are deliberate input: the text is trimmed first and then
    // written in double quotes.
    element.before->content = " 'x' ";
    // Set to block so that a full answer can be told from the short one, which reads "inline".
    element.before->display = 1;
    StyleSnapshot text_node;
    // It owns a ::before snapshot, yet the short answer is expected, because pseudo-elements are
    // looked up only on elements.
    text_node.is_element = false;
    text_node.before = std::make_unique<StyleSnapshot>();
    struct Case {
        StyleSnapshot const* snapshot;
        std::string_view pseudo;
        // True when the complete set of members is expected, false for the answer with only
        // content and display. The "::after" row is false because that snapshot was never created.
        bool full;
    };
    Case const cases[] = {
        { &element, "::marker", false },
        { &element, ":BEFORE", false },
        { &element, "before", false },
        { &element, "::after", false },
        { &text_node, "::before", false },
        { &element, "::before", true },
        { &element, ":before", true },
    };
    for (auto const& c : cases) {
        auto const answer = serialize_computed_style(*c.snapshot, c.pseudo, {});
        if (c.full) {
            EXPECT_EQ(answer.as_object().size(), 122u) << c.pseudo;
            EXPECT_EQ(member(answer, "content"), "\"x\"");
            EXPECT_EQ(member(answer, "display"), "block");
        } else {
            // The short answer has content before display, while the full one starts with display
            // and ends with content.
            EXPECT_EQ(names(answer), (std::vector<std::string> { "content", "display" })) << c.pseudo;
            EXPECT_EQ(member(answer, "content"), "none");
            EXPECT_EQ(member(answer, "display"), "inline");
        }
    }
}

// One change to a snapshot and the members it shows in.
TEST(ComputedStyleSerialize, MemberValues)
{
    struct Case {
        std::string_view what;
        std::function<StyleSnapshot()> make;
        // Only the members named here are compared; the rest of the answer may hold anything.
        std::vector<std::pair<std::string_view, std::string_view>> members;
        // Rows that leave out the last two fields ask for the element itself without animations.
        std::string_view pseudo {};
        AnimatedValues animated {};
    };
    // Wraps a change in a function that builds the snapshot when its case runs. The change and the
    // flag are captured by value, since the returned function is called long after these
    // parameters are gone.
    auto with = [](std::function<void(StyleSnapshot&)> change, bool laid_out = false) {
        return [change, laid_out] {
            StyleSnapshot s = laid_out ? laid_out_block() : StyleSnapshot {};
            change(s);
            return s;
        };
    };
    // Some rows sit on a boundary. The display table has 20 entries, so index 20 is the first one
    // past its end. In the border-box row the width is 100 + 10 + 10 + 1 + 1 = 122 and the height
    // 50 + 5 + 5 + 1 + 1 = 62.
    Case const cases[] = {
        { "static z-index", with([](auto& s) { s.z_index = 5; }), { { "z-index", "auto" } } },
        { "explicit zero z-index", with([](auto& s) { s.position = 1, s.z_index = 0; }), { { "z-index", "0" } } },
        { "negative z-index", with([](auto& s) { s.position = 1, s.z_index = -1; }), { { "z-index", "-1" } } },
        { "auto z-index", with([](auto& s) { s.position = 2; }),
            { { "z-index", "auto" }, { "position", "absolute" } } },
        { "display index past the table", with([](auto& s) { s.display = 20; }), { { "display", "" } } },
        { "inline text box", with([](auto& s) { s.display = 15; }, true),
            { { "display", "inline" }, { "width", "auto" }, { "height", "auto" } } },
        { "content box", with([](auto&) {}, true), { { "width", "100px" }, { "height", "50px" } } },
        { "border box adds padding and border once", with([](auto& s) { s.box_sizing = 1; }, true),
            { { "width", "122px" }, { "height", "62px" } } },
        { "unlaid width keyword", with([](auto& s) { s.width = keyword(1); }), { { "width", "auto" } } },
        { "margins", with([](auto& s) {
             // Without a layout box the style's own lengths are written, and the matching pairs
             // shrink the shorthand to two values.
             s.margin = { px(10), px(20), px(10), px(20) };
         }),
            { { "margin", "10px 20px" }, { "margin-left", "20px" } } },
        { "used margins when laid out",
            with(
                [](auto& s) {
                    // The top is a keyword and the left a percentage, so both take the layout's
                    // figures, 7 and 50. The right and bottom are lengths and keep 2 and 3,
                    // although the layout has 0 for the bottom.
                    s.margin = { keyword(1), px(2), px(3), percent(50) }, s.layout_margin = { 7, 2, 0, 50 };
                },
                true),
            // A collapsed bottom margin still reads its own length.
            { { "margin", "7px 2px 3px 50px" } } },
        { "viewport margin in pixels when laid out",
            with(
                [](auto& s) {
                    // 10vw of 300 is 30 pixels. The layout's 0 must not win, because the margin is
                    // given as a length.
                    s.margin[3] = { LengthUnit::Vw, 0, 10, false }, s.viewport_width = 300, s.layout_margin[3] = 0;
                },
                true),
            { { "margin-left", "30px" } } },
        { "viewport margin in pixels", with([](auto& s) {
             s.margin[0] = { LengthUnit::Vw, 0, 10, false }, s.viewport_width = 300;
         }),
            { { "margin-top", "30px" } } },
        { "even borders", with([](auto& s) {
             for (auto& b : s.borders) {
                 // Style 4 is "solid". The colour holds its kind first, then red, green, blue and
                 // alpha.
                 b = { px(1), 4, { 0, 1, 2, 3, 255 } };
             }
         }),
            { { "border", "1px solid rgb(1, 2, 3)" }, { "border-width", "1px" }, { "border-style", "solid" } } },
        { "one odd border colour", with([](auto& s) {
             for (auto& b : s.borders) {
                 b = { px(1), 4, { 0, 1, 2, 3, 255 } };
             }
             // Only the right side changes. That is enough to empty the border shorthand, and as
             // right and left now differ, the colour shorthand needs all four values.
             s.borders[1].color = { 0, 9, 9, 9, 255 };
         }),
            { { "border", "" }, { "border-color", "rgb(1, 2, 3) rgb(9, 9, 9) rgb(1, 2, 3) rgb(1, 2, 3)" } } },
        { "border style none", with([](auto& s) {
             // With style 0, "none", the 5px width must not show. The right side is left alone and
             // shows that a default border is 0px too.
             s.borders[0] = { px(5), 0, {} };
         }),
            { { "border-top-width", "0px" }, { "border-right-width", "0px" } } },
        { "default border width", with([](auto& s) {
             // A solid border with a keyword for its width reads 3px.
             s.borders[0] = { keyword(1), 4, {} };
         }),
            { { "border-top-width", "3px" } } },
        { "radii", with([](auto& s) { s.radii[0] = px(4), s.radii[1] = percent(50); }),
            { { "border-top-left-radius", "4px 50%" }, { "border-radius", "4px 50% 0px 0px" } } },
        { "full font", with([](auto& s) {
             // Style 1 is "italic". The 16px in the result is the default font size of a snapshot.
             s.font_style = 1, s.font_weight = 700, s.line_height_normal = false, s.line_height = 20,
             s.font_family = "Arial";
         }),
            { { "font", "italic 700 16px / 20px Arial" }, { "font-weight", "700" } } },
        { "plain font", with([](auto& s) { s.font_family = "Arial"; }), { { "font", "16px Arial" } } },
        { "fractional weight", with([](auto& s) { s.font_weight = 0.5f; }), { { "font-weight", "400" } } },
        { "NaN weight", with([](auto& s) { s.font_weight = NAN; }), { { "font-weight", "400" } } },
        { "letter spacing -0", with([](auto& s) { s.letter_spacing = -0.0f; }),
            { { "letter-spacing", "normal" }, { "word-spacing", "0px" } } },
        { "overflow axes", with([](auto& s) { s.overflow_y = 1; }), { { "overflow", "visible hidden" } } },
        { "gaps", with([](auto& s) { s.row_gap = keyword(1), s.column_gap = px(10); }), { { "gap", "normal 10px" } } },
        { "decoration", with([](auto& s) {
             // 5 sets bits 0 and 2, underline and line-through; 8 sets a bit that has no word and
             // must be ignored. No decoration colour is set, so the text colour is used.
             s.decoration_lines = 5 | 8, s.color = { 0, 1, 1, 1, 255 };
         }),
            { { "text-decoration", "underline line-through solid rgb(1, 1, 1)" } } },
        { "quotes inherit through the chain", with([](auto& s) {
             // Each of the first three entries is skipped for its own reason: an empty text, an
             // entry that is not an element, and a trimmed "inherit". The fourth supplies the
             // value.
             s.ancestors
                 = { { "", true, "" }, { "", false, "x" }, { "", true, " inherit " }, { "", true, "\"<\" \">\"" } };
         }),
            { { "quotes", "\"<\" \">\"" } } },
        { "quotes initial", with([](auto& s) {
             // The element declares nothing, and its parent's "initial" ends the search with
             // "auto".
             s.ancestors = { { "", true, "" }, { "", true, "initial" } };
         }),
            { { "quotes", "auto" } } },
        { "quotes case kept", with([](auto& s) {
             // The capital letter keeps the word from being taken as the keyword, so it is
             // returned as it stands.
             s.ancestors = { { "Inherit", true, "Inherit" } };
         }),
            { { "quotes", "Inherit" }, { "pointer-events", "Inherit" } } },
        { "nothing declared", with([](auto&) {}), { { "quotes", "auto" }, { "pointer-events", "auto" } } },
        { "touch-action as declared", with([](auto& s) { s.declared[0] = " pan-y "; }),
            { { "touch-action", "pan-y" } } },
        { "later animated filter wins",
            with([](auto& s) { s.declared[size_t(DeclaredProperty::Filter)] = "blur(1px)"; }),
            { { "filter", "blur(3px)" } }, "", { { "filter", "blur(2px)" }, { "filter", " blur(3px) " } } },
        { "animated transform becomes a matrix", with([](auto&) {}), { { "transform", "matrix(0, 1, -1, 0, 0, 0)" } },
            "", { { "transform", "rotate(90deg)" } } },
        { "declared transform",
            with([](auto& s) { s.declared[size_t(DeclaredProperty::Transform)] = "translateX(10.5px)"; }),
            { { "transform", "matrix(1, 0, 0, 1, 10.5, 0)" } } },
        { "six decimals", with([](auto& s) { s.declared[size_t(DeclaredProperty::Transform)] = "scale(0.1234567)"; }),
            { { "transform", "matrix(0.123457, 0, 0, 0.123457, 0, 0)" } } },
        { "transform None", with([](auto& s) { s.declared[size_t(DeclaredProperty::Transform)] = "None"; }),
            { { "transform", "matrix(1, 0, 0, 1, 0, 0)" } } },
        { "unreadable transform", with([](auto& s) { s.declared[size_t(DeclaredProperty::Transform)] = " spin(1) "; }),
            { { "transform", "spin(1)" } } },
        { "not an element",
            with([](auto& s) { s.is_element = false, s.declared[size_t(DeclaredProperty::Transform)] = "scale(2)"; }),
            { { "transform", "none" }, { "touch-action", "auto" }, { "font-variant-numeric", "normal" } } },
        { "origin of the border box",
            with(
                [](auto& s) {
                    // The border box is 178 + 20 + 2 = 200 wide and 88 + 10 + 2 = 100 high, so
                    // half of each gives 100px and 50px. Using the content box would give 89px and
                    // 44px.
                    s.content_width = 178, s.content_height = 88, s.layout_padding = { 5, 10, 5, 10 },
                    s.layout_border = { 1, 1, 1, 1 }, s.transform_origin_x = percent(50),
                    s.transform_origin_y = percent(50);
                },
                true),
            { { "transform-origin", "100px 50px" } } },
        { "fill url", with([](auto& s) { s.declared[size_t(DeclaredProperty::Fill)] = "url(#g)"; }),
            { { "fill", "url(#g)" } } },
        { "fill colour", with([](auto& s) { s.declared[size_t(DeclaredProperty::Fill)] = "red"; }),
            { { "fill", "rgb(255, 0, 0)" } } },
        { "fill none", with([](auto& s) {
             // The leading 2 is the colour kind that reads "none". It shows only because no fill
             // text is declared or animated.
             s.fill = { 2, 0, 0, 0, 0 };
         }),
            { { "fill", "none" } } },
        { "aspect ratios", with([](auto& s) { s.aspect_ratio = 16.0f / 9; }), { { "aspect-ratio", "1.7778 / 1" } } },
        { "no aspect ratio", with([](auto& s) { s.aspect_ratio = -1; }), { { "aspect-ratio", "auto" } } },
        { "background layers", with([](auto& s) {
             s.background_layers = { { "a.png", "", BackgroundLayerKind::Url },
                 { "", "linear-gradient", BackgroundLayerKind::Gradient }, { "", "", BackgroundLayerKind::None } };
             // One size for three layers: the shorter list is written as it is and not repeated.
             // Keyword 1 in the width reads "cover".
             s.background_sizes = { { keyword(1), keyword(1) } };
             // Repeat 3 is "no-repeat" and 0 is "repeat"; the third layer has no entry and adds no
             // text.
             s.background_repeats = { 3, 0 };
         }),
            { { "background-image", "url(\"a.png\"), linear-gradient(...), none" }, { "background-size", "cover" },
                { "background-repeat", "no-repeat, repeat" }, { "background-position", "0% 0%" } } },
        { "invalid UTF-8 image", with([](auto& s) {
             // FF can't start a character, and E2 82 lacks its third byte, so each gives one
             // replacement character. The literal is split because the letter b is a hex digit and
             // would otherwise be read as part of the \xff escape; the expected text is split for
             // the same reason.
             s.list_style_image = "a\xff"
                                  "b\xe2\x82";
         }),
            { { "list-style-image",
                "url(\"a\xEF\xBF\xBD"
                "b\xEF\xBF\xBD\")" } } },
        { "outline", with([](auto& s) {
             // Style 4 is "solid", so the keyword width reads 3px. The outline colour has alpha 0
             // and gives way to the text colour.
             s.outline_style = 4, s.outline_width = keyword(1), s.color = { 0, 5, 5, 5, 255 },
             s.outline_color = { 0, 0, 0, 0, 0 };
         }),
            { { "outline-width", "3px" }, { "outline-color", "rgb(5, 5, 5)" } } },
        { "flex basis keyword", with([](auto& s) { s.flex_basis = keyword(3); }), { { "flex-basis", "min-content" } } },
        { "user select", with([](auto& s) { s.user_select = 2; }), { { "-webkit-user-select", "none" } } },
    };
    for (auto const& c : cases) {
        auto const answer = serialize_computed_style(c.make(), c.pseudo, c.animated);
        for (auto const& [name, value] : c.members) {
            // The case and member names are added to the message, since all rows share this one
            // line and a failure could not be traced to its row otherwise.
            EXPECT_EQ(member(answer, name), value) << c.what << ": " << name;
        }
    }
}

}
}

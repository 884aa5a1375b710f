#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/css_properties/style_computation.h"
#include "brindle/document/style_pass.h"
#include "brindle/document/testing/test_engine.h"
#include "brindle/element/patch_styles.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::document {
namespace {

using namespace element;
using testing::Engine;

// A container that counts its fonts and image requests.
class CountingContainer : public testing::RecordingContainer {
public:
    FontEntry create_font(FontKey const& key) override
    {
        keys.push_back(font_key_text(key));
        return DocumentContainer::create_font(key);
    }
    void load_image(std::string_view url, std::string_view base_url, bool redraw_on_ready) override
    {
        images.push_back(std::string(url) + "|" + std::string(base_url) + (redraw_on_ready ? "|redraw" : ""));
    }
    std::vector<std::string> keys;
    std::vector<std::string> images;
};

struct StyleEngine {
    StyleEngine()
        : shared(make_shared_engine_context())
        , context(*shared, container)
    {
    }
    std::unique_ptr<Document> build(std::string_view html, std::string_view master = {})
    {
        return Document::from_html(html, master, context);
    }
    ElementId by_id(Document const& document, std::string_view id)
    {
        for (ElementId i = 0; i < document.elements.size(); ++i) {
            auto const& record = document.elements[i];
            auto found = record.element_fields().attributes.find("id");
            if (is_html_kind(record.kind) && found != record.element_fields().attributes.end() && found->second == id) {
                return i;
            }
        }
        ADD_FAILURE() << "no element " << id;
        return 0;
    }
    ComputedStyle const& style(Document const& document, std::string_view id)
    {
        for (ElementId i = 0; i < document.elements.size(); ++i) {
            auto const& record = document.elements[i];
            auto found = record.element_fields().attributes.find("id");
            if (is_html_kind(record.kind) && found != record.element_fields().attributes.end() && found->second == id) {
                return *record.computed_style;
            }
        }
        ADD_FAILURE() << "no element " << id;
        return *document.elements[0].computed_style;
    }
    std::shared_ptr<SharedEngineContext const> shared;
    CountingContainer container;
    EngineContext context;
};

std::string length_text(css_length::CssLength const& length)
{
    if (length.predefined) {
        return "kw" + std::to_string(css_length::CssLength::keyword_index(length));
    }
    if (length.unit == css_length::unit_calc) {
        return "calc";
    }
    constexpr char const* units[]
        = { "", "%", "in", "cm", "mm", "em", "ex", "pt", "pc", "px", "vw", "vh", "vmin", "vmax", "rem", "ch" };
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(length.value));
    return buffer + std::string(units[length.unit]);
}

TEST(StylePass, computes_values_by_the_value_rule)
{
    struct Case {
        std::string_view html;
        std::string_view id;
        std::function<std::string(ComputedStyle const&)> field;
        std::string expected;
    };
    auto margin_left = [](ComputedStyle const& s) { return length_text(s.margin_left); };
    auto color = [](ComputedStyle const& s) {
        return std::to_string(int(s.color.flag)) + ":" + std::to_string(s.color.color.red);
    };
    auto display = [](ComputedStyle const& s) { return std::to_string(s.display); };
    auto text_align = [](ComputedStyle const& s) { return std::to_string(s.text_align); };
    Case const cases[] = {
        // unset and inherit on inherited and non-inherited properties, root and child.
        { "<div style='margin-left:5px'><p id=t style='margin-left:unset'>", "t", margin_left, "0px" },
        { "<div style='margin-left:5px'><p id=t style='margin-left:inherit'>", "t", margin_left, "5px" },
        { "<div style='color:red'><p id=t style='color:unset'>", "t", color, "0:255" },
        { "<div style='color:red'><p id=t style='color:initial'>", "t", color, "0:0" },
        { "<html id=t style='color:unset'>", "t", color, "0:0" },
        // A value of another kind behaves as no declaration.
        { "<div style='color:red'><p id=t>", "t", color, "0:255" },
        { "<p id=t style='margin-left:2em;font-size:20px'>", "t", margin_left, "40px" },
        { "<p id=t style='margin-left:10%'>", "t", margin_left, "10%" },
        { "<p id=t style='margin-left:calc(10px + 1em)'>", "t", margin_left, "26px" },
        { "<p id=t style='margin-left:calc(50% + 1em)'>", "t", margin_left, "calc" },
        { "<html style='font-size:20px'><p id=t style='margin-left:2rem'>", "t", margin_left, "40px" },
        { "<html id=t style='font-size:20px;margin-left:2rem'>", "t", margin_left, "40px" },
        { "<p id=t style='margin-left:1e39px'>", "t", margin_left, "3.35544e+07px" },
        // The declaration parser stores color: currentcolor as inherit.
        { "<div style='color:red'><p id=t style='color:currentcolor'>", "t", color, "0:255" },
        // The display fix-up.
        { "<div><span id=t style='float:left;display:none'>", "t", display, "0" },
        { "<div><span id=t style='position:absolute;float:left'>", "t", display, "1" },
        { "<div><li id=t style='display:list-item;float:left'>", "t", display, "5" },
        { "<html id=t style='display:list-item'>", "t", display, "1" },
        { "<div><img id=t>", "t", display, "3" },
        { "<html id=t style='display:inline-flex'>", "t", display, "17" },
        { "<div><span id=t style='display:inline-table;float:right'>", "t", display, "6" },
        { "<div style='display:flex'><span id=t>", "t", display, "1" },
        { "<div style='display:flex'><span id=t style='display:inline-grid'>", "t", display, "19" },
        { "<div style='display:grid'><span id=t style='display:inline-grid'>", "t", display, "18" },
        { "<div style='text-align:right'><p id=t style='text-align:-internal-th-center'>", "t", text_align, "1" },
        { "<div><p id=t style='text-align:-internal-th-center'>", "t", text_align, "2" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.html);
        StyleEngine engine;
        auto document = engine.build(c.html);
        EXPECT_EQ(c.field(engine.style(*document, c.id)), c.expected);
    }
}

// Lengths undeclared or of a plain dimension are settled without the general road: every
// group of box lengths, each kind of value, through both roads.
TEST(StylePass, box_lengths_resolve_as_the_value_rule_and_the_font_make_them)
{
    using Field = css_length::CssLength ComputedStyle::*;
    struct Case {
        std::string_view parent;
        std::string_view own;
        Field field;
        std::string expected;
    };
    Case const cases[] = {
        // A px length clamps; NaN is not written, so the limits stand for it.
        { "", "width:12.5px", &ComputedStyle::width, "12.5px" },
        { "", "min-height:1e39px", &ComputedStyle::min_height, "3.35544e+07px" },
        { "", "max-width:-1e39px", &ComputedStyle::max_width, "kw0" },
        { "", "margin-top:-1e39px", &ComputedStyle::margin_top, "-3.35544e+07px" },
        // Font-relative and absolute units become px against the element's own font.
        { "font-size:10px", "font-size:20px;padding-right:2em", &ComputedStyle::padding_right, "40px" },
        { "", "margin-bottom:1in", &ComputedStyle::margin_bottom, "96px" },
        { "", "border-top-left-radius:3pt", &ComputedStyle::border_top_left_radius_y, "4px" },
        { "", "left:2rem", &ComputedStyle::left, "32px" },
        // Keywords and percentages stay; an undeclared one of a declared group is initial.
        { "", "height:auto;width:10px", &ComputedStyle::height, "kw0" },
        { "", "max-height:25%", &ComputedStyle::max_height, "25%" },
        { "", "padding-left:7px", &ComputedStyle::padding_top, "0px" },
        { "", "right:10%", &ComputedStyle::right, "10%" },
        { "", "top:1px", &ComputedStyle::bottom, "kw0" },
        { "", "border-bottom-right-radius:50%", &ComputedStyle::border_bottom_right_radius_x, "50%" },
        // calc() and the keywords of the cascade take the general road.
        { "", "margin-left:calc(10px + 1em)", &ComputedStyle::margin_left, "26px" },
        { "", "width:calc(50% + 1em)", &ComputedStyle::width, "calc" },
        { "font-size:10px;margin-right:3em", "margin-right:inherit", &ComputedStyle::margin_right, "30px" },
        { "min-width:4px", "min-width:unset", &ComputedStyle::min_width, "kw0" },
        { "", "padding-bottom:initial", &ComputedStyle::padding_bottom, "0px" },
        // border-spacing inherits: the parent's resolved value, not its em again.
        { "font-size:10px;border-spacing:2em 3px", "font-size:30px", &ComputedStyle::border_spacing_x, "20px" },
        { "font-size:10px;border-spacing:2em 3px", "font-size:30px", &ComputedStyle::border_spacing_y, "3px" },
        { "border-spacing:4px", "border-spacing:1em 2em;font-size:5px", &ComputedStyle::border_spacing_y, "10px" },
        { "border-spacing:4px", "-brindle-border-spacing-x:initial", &ComputedStyle::border_spacing_x, "0px" },
        { "", "", &ComputedStyle::border_spacing_x, "0px" },
    };
    for (auto const& c : cases) {
        std::string const html
            = "<div style='" + std::string(c.parent) + "'><p id=t style='" + std::string(c.own) + "'>t</p></div>";
        SCOPED_TRACE(html);
        StyleEngine engine;
        auto document = engine.build(html);
        EXPECT_EQ(length_text(engine.style(*document, "t").*c.field), c.expected);
    }
}

// A parent's and an element's declarations with the element's computed fields as text.
struct DeclaredCase {
    std::string_view parent;
    std::string_view own;
    std::string expected;
};

// Each case computed again over every other in the same records (the element holds
// `content`): the parent's and the element's own hold the texts of the other case. `made`
// holds each case's texts computed in a new document.
void restyle_over_every_case(std::span<DeclaredCase const> cases,
    std::function<std::string(ComputedStyle const&)> const& texts, std::vector<std::string> const& made,
    std::string_view content)
{
    for (std::size_t from = 0; from < cases.size(); ++from) {
        for (std::size_t to = 0; to < cases.size(); ++to) {
            SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
            StyleEngine engine;
            auto document = engine.build("<div id=d style=\"" + std::string(cases[from].parent) + "\"><p id=t style=\""
                + std::string(cases[from].own) + "\">" + std::string(content) + "</p></div>");
            for (auto const& [id, style] : { std::pair { "d", cases[to].parent }, std::pair { "t", cases[to].own } }) {
                Element::set_attribute(document->elements, *engine.context.names, engine.by_id(*document, id),
                    document->quirks_mode, "style", style);
            }
            document->reapply_rules(engine.context, *document->root);
            document->compute_styles(engine.context, *document->root, true);
            EXPECT_EQ(texts(engine.style(*document, "t")), made[to]);
        }
    }
}

// Each case computed in a new document, and again over every other case in the element's own
// record (nothing else holds it: it has no text to share it), so that a road which sets fields
// without their value rules must overwrite what the record held.
void check_over_every_case(
    std::span<DeclaredCase const> cases, std::function<std::string(ComputedStyle const&)> const& texts)
{
    std::vector<std::string> made;
    for (auto const& c : cases) {
        std::string const html = "<div id=d style=\"" + std::string(c.parent) + "\"><p id=t style=\""
            + std::string(c.own) + "\"></p></div>";
        SCOPED_TRACE(html);
        StyleEngine engine;
        auto document = engine.build(html);
        made.push_back(texts(engine.style(*document, "t")));
        EXPECT_EQ(made.back(), c.expected);
    }
    restyle_over_every_case(cases, texts, made, "");
}

// The background lists of an element that declares none are set without their value rules.
TEST(StylePass, background_lists_are_initial_where_none_is_declared)
{
    auto texts = [](ComputedStyle const& s) {
        std::string text;
        for (auto const& length : s.background_position_x) {
            text += "x" + length_text(length);
        }
        for (auto const& length : s.background_position_y) {
            text += "y" + length_text(length);
        }
        for (auto const& size : s.background_size) {
            text += "s" + length_text(size.width) + "," + length_text(size.height);
        }
        for (auto const* list :
            { &s.background_attachment, &s.background_repeat, &s.background_clip, &s.background_origin }) {
            text += "|";
            for (std::uint32_t value : *list) {
                text += std::to_string(value) + ",";
            }
        }
        for (auto const& layer : s.background_image) {
            text += "i" + std::to_string(layer.image_kind) + layer.url;
        }
        return text + "|" + s.background_image_baseurl + "|" + std::to_string(s.background_color.color.red);
    };
    DeclaredCase const cases[] = {
        { "", "", "||||||0" },
        { "", "background-color:red", "||||||255" },
        { "", "background-position:1em 25%", "x16pxy25%||||||0" },
        { "", "background-size:10px auto", "s10px,kw0||||||0" },
        { "", "background-repeat:no-repeat", "||3,||||0" },
        { "", "background-attachment:fixed;background-clip:content-box;background-origin:border-box", "|1,||2,|0,||0" },
        { "", "background-image:url(a.png)", "||||i1a.png||0" },
        { "background-repeat:repeat-y", "background-repeat:inherit", "||2,||||0" },
        { "background-position:3px 4px", "", "||||||0" },
    };
    check_over_every_case(cases, texts);
}

// The effects of an element that declares none of them but the inherited ones are set
// without their value rules.
TEST(StylePass, effects_are_initial_where_none_is_declared)
{
    auto texts = [](ComputedStyle const& s) {
        auto number = [](float value) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
            return std::string(buffer);
        };
        auto color = [](web_color::ColorValue const& value) {
            return std::to_string(int(value.flag)) + "." + std::to_string(value.color.red) + "."
                + std::to_string(value.color.alpha);
        };
        return length_text(s.row_gap) + " " + length_text(s.column_gap) + " o" + number(s.opacity) + " a"
            + number(s.aspect_ratio) + " b" + std::to_string(s.backface_visibility) + " c" + std::to_string(s.contain)
            + " ol" + std::to_string(s.outline_style) + "," + color(s.outline_color) + ","
            + length_text(s.outline_width) + "," + length_text(s.outline_offset) + " sh"
            + std::to_string(s.box_shadow.size()) + " f" + std::to_string(s.filter.size()) + ","
            + std::to_string(s.backdrop_filter.size()) + " cp" + std::to_string(s.clip_path.kind) + ","
            + std::to_string(s.clip_path.lengths.size()) + " t" + std::to_string(s.transform.size()) + " to"
            + length_text(s.transform_origin_x) + "," + length_text(s.transform_origin_y) + " tb"
            + std::to_string(s.transform_box) + " ac" + color(s.accent_color) + " cs" + std::to_string(s.color_scheme);
    };
    DeclaredCase const cases[] = {
        { "", "", "0px 0px o1 a0 b0 c0 ol0,0.0.255,0px,0px sh0 f0,0 cp0,0 t0 to50%,50% tb0 ac0.0.0 cs0" },
        { "", "row-gap:5px;column-gap:1em",
            "5px 16px o1 a0 b0 c0 ol0,0.0.255,0px,0px sh0 f0,0 cp0,0 t0 to50%,50% tb0 ac0.0.0 cs0" },
        { "", "opacity:0.5", "0px 0px o0.5 a0 b0 c0 ol0,0.0.255,0px,0px sh0 f0,0 cp0,0 t0 to50%,50% tb0 ac0.0.0 cs0" },
        { "", "aspect-ratio:2;backface-visibility:hidden",
            "0px 0px o1 a2 b1 c0 ol0,0.0.255,0px,0px sh0 f0,0 cp0,0 t0 to50%,50% tb0 ac0.0.0 cs0" },
        { "", "display:block;contain:paint",
            "0px 0px o1 a0 b0 c16 ol0,0.0.255,0px,0px sh0 f0,0 cp0,0 t0 to50%,50% tb0 ac0.0.0 cs0" },
        { "", "outline:2px solid red",
            "0px 0px o1 a0 b0 c0 ol4,0.255.255,2px,0px sh0 f0,0 cp0,0 t0 to50%,50% tb0 ac0.0.0 cs0" },
        { "", "outline-offset:3px",
            "0px 0px o1 a0 b0 c0 ol0,0.0.255,0px,3px sh0 f0,0 cp0,0 t0 to50%,50% tb0 ac0.0.0 cs0" },
        { "", "box-shadow:1px 1px red",
            "0px 0px o1 a0 b0 c0 ol0,0.0.255,0px,0px sh1 f0,0 cp0,0 t0 to50%,50% tb0 ac0.0.0 cs0" },
        { "", "filter:blur(2px);backdrop-filter:blur(1px)",
            "0px 0px o1 a0 b0 c0 ol0,0.0.255,0px,0px sh0 f1,1 cp0,0 t0 to50%,50% tb0 ac0.0.0 cs0" },
        { "", "clip-path:circle(5px)",
            "0px 0px o1 a0 b0 c0 ol0,0.0.255,0px,0px sh0 f0,0 cp2,3 t0 to50%,50% tb0 ac0.0.0 cs0" },
        { "", "transform:rotate(3deg);transform-origin:left top",
            "0px 0px o1 a0 b0 c0 ol0,0.0.255,0px,0px sh0 f0,0 cp0,0 t1 to0%,0% tb0 ac0.0.0 cs0" },
        { "", "translate:10px", "0px 0px o1 a0 b0 c0 ol0,0.0.255,0px,0px sh0 f0,0 cp0,0 t1 to50%,50% tb0 ac0.0.0 cs0" },
        { "", "transform-box:fill-box",
            "0px 0px o1 a0 b0 c0 ol0,0.0.255,0px,0px sh0 f0,0 cp0,0 t0 to50%,50% tb1 ac0.0.0 cs0" },
        { "", "accent-color:red;color-scheme:dark",
            "0px 0px o1 a0 b0 c0 ol0,0.0.255,0px,0px sh0 f0,0 cp0,0 t0 to50%,50% tb0 ac0.255.255 cs1" },
        { "accent-color:red;color-scheme:dark", "",
            "0px 0px o1 a0 b0 c0 ol0,0.0.255,0px,0px sh0 f0,0 cp0,0 t0 to50%,50% tb0 ac0.255.255 cs1" },
        { "accent-color:red;color-scheme:dark", "outline-style:dotted",
            "0px 0px o1 a0 b0 c0 ol2,0.0.255,3px,0px sh0 f0,0 cp0,0 t0 to50%,50% tb0 ac0.255.255 cs1" },
    };
    check_over_every_case(cases, texts);
}

TEST(StylePass, computes_borders_outlines_and_line_heights)
{
    struct Case {
        std::string_view declarations;
        std::function<std::string(ComputedStyle const&)> field;
        std::string expected;
    };
    auto border = [](ComputedStyle const& s) { return length_text(s.border_left.width); };
    auto outline = [](ComputedStyle const& s) { return length_text(s.outline_width); };
    auto line = [](ComputedStyle const& s) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(s.line_height_px));
        return std::string(buffer) + " " + length_text(s.line_height);
    };
    Case const cases[] = {
        { "border-left:10px none", border, "0px" },
        { "border-left:0.3px solid", border, "0.5px" },
        { "border-left:0.00005px solid", border, "0px" },
        // Within 0.0001 below 0.5 the width is half a pixel, not 0.
        { "border-left:0.49995px solid", border, "0.5px" },
        { "border-left:1.7px solid", border, "1.5px" },
        { "border-left:2.25px solid", border, "2px" },
        { "border-left:solid", border, "3px" },
        { "outline:0.3px solid", outline, "0.5px" },
        { "outline:1.3px solid", outline, "1px" },
        { "outline-width:5px", outline, "0px" },
        { "outline-style:solid", outline, "3px" },
        { "font-size:16px;line-height:1.5", line, "24 1.5" },
        { "font-size:16px;line-height:150%", line, "24 24px" },
        { "font-size:16px", line, "16 kw0" },
        { "font-size:16px;line-height:1e30", line, "3.35544e+07 1e+30" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.declarations);
        StyleEngine engine;
        auto document = engine.build("<div id=t style='" + std::string(c.declarations) + "'>");
        EXPECT_EQ(c.field(engine.style(*document, "t")), c.expected);
    }
}

// A side with a style takes its declared dimension converted where it is stored, or else
// the value rule; a side without one has no width, whatever it declares.
TEST(StylePass, border_widths_convert_a_declared_dimension_as_the_value_rule_does)
{
    using Side = BorderSide ComputedStyle::*;
    struct Case {
        std::string_view parent;
        std::string_view own;
        Side side;
        std::string expected;
    };
    Case const cases[] = {
        { "", "border-left:2em solid;font-size:10px", &ComputedStyle::border_left, "20px" },
        { "", "border-right:0.75pt solid", &ComputedStyle::border_right, "1px" },
        { "", "border-top:1in solid", &ComputedStyle::border_top, "96px" },
        { "", "border-style:solid;border-bottom-width:1rem", &ComputedStyle::border_bottom, "16px" },
        { "", "border-style:solid;border-top-width:1ex;font-size:10px", &ComputedStyle::border_top, "8px" },
        { "", "border-left:1e39px solid", &ComputedStyle::border_left, "3.35544e+07px" },
        { "", "border-left:0.3px solid", &ComputedStyle::border_left, "0.5px" },
        // Keywords take the value rule: thin, medium, thick, and medium undeclared.
        { "", "border-right:thin dashed", &ComputedStyle::border_right, "1px" },
        { "", "border-top:thick solid", &ComputedStyle::border_top, "5px" },
        { "", "border-bottom:medium double", &ComputedStyle::border_bottom, "3px" },
        { "", "border-bottom-style:solid", &ComputedStyle::border_bottom, "3px" },
        // A percentage is no border width: the declaration is dropped.
        { "", "border-style:solid;border-width:10%", &ComputedStyle::border_left, "3px" },
        // The keywords of the cascade take the value rule.
        { "font-size:10px;border-left:3em solid", "border-left-style:solid;border-left-width:inherit",
            &ComputedStyle::border_left, "30px" },
        { "border-right-width:7px", "border-right-style:solid;border-right-width:inherit", &ComputedStyle::border_right,
            "0px" },
        { "", "border-style:solid;border-bottom-width:unset", &ComputedStyle::border_bottom, "3px" },
        { "", "border-style:solid;border-top-width:initial", &ComputedStyle::border_top, "3px" },
        // No style, or hidden: no width.
        { "", "border-top:5px hidden", &ComputedStyle::border_top, "0px" },
        { "", "border-left-width:5px", &ComputedStyle::border_left, "0px" },
        { "", "border-right:5px none", &ComputedStyle::border_right, "0px" },
    };
    for (auto const& c : cases) {
        std::string const html
            = "<div style='" + std::string(c.parent) + "'><p id=t style='" + std::string(c.own) + "'>t</p></div>";
        SCOPED_TRACE(html);
        StyleEngine engine;
        auto document = engine.build(html);
        EXPECT_EQ(length_text((engine.style(*document, "t").*c.side).width), c.expected);
    }
}

TEST(StylePass, border_colours_default_to_the_element_colour)
{
    StyleEngine engine;
    auto document = engine.build("<div id=a style='color:red'></div><div id=b style='color:red;border-top-color:"
                                 "currentcolor'></div><div id=c style='color:currentcolor'></div>");
    ColorValue const red { web_color::ColorFlag::Color, { 255, 0, 0, 255 } };
    EXPECT_EQ(engine.style(*document, "a").border_left.color, red);
    EXPECT_EQ(engine.style(*document, "b").border_top.color, red);
    EXPECT_EQ(engine.style(*document, "c").border_top.color, opaque_black);
}

TEST(StylePass, computes_font_sizes_families_and_weights)
{
    struct Case {
        std::string_view html;
        std::function<std::string(ComputedStyle const&)> field;
        std::string expected;
    };
    auto size = [](ComputedStyle const& s) { return length_text(s.font_size); };
    auto weight = [](ComputedStyle const& s) { return length_text(s.font_weight); };
    Case const cases[] = {
        { "<p id=t style='font-size:medium'>", size, "16px" },
        { "<p id=t style='font-size:xx-small'>", size, "9px" },
        { "<p id=t style='font-size:xx-large'>", size, "32px" },
        { "<div style='font-size:16px'><p id=t style='font-size:larger'>", size, "19.2px" },
        { "<div style='font-size:12px'><p id=t style='font-size:smaller'>", size, "10px" },
        { "<div style='font-size:16px'><p id=t style='font-size:150%'>", size, "24px" },
        { "<p id=t style='font-size:1000000000%'>", size, "3.35544e+07px" },
        { "<div style='font-size:10px'><p id=t style='font-size:2ex'>", size, "20px" },
        { "<div><p id=t style='font-family:monospace'>", size, "13px" },
        { "<div style='font-family:monospace'><p><b id=t style='font-family:serif'>", size, "16px" },
        { "<div style='font-family:monospace'><p id=t>", size, "13px" },
        { "<div><p id=t style='font-family:\" MONOSPACE \"'>", size, "13px" },
        { "<div><p id=t style='font-family:monospace, serif'>", size, "16px" },
        { "<div><p id=t style='font-family:monospace;font-size:20px'>", size, "20px" },
        { "<div style='font-weight:400'><p id=t style='font-weight:bolder'>", weight, "700px" },
        { "<div style='font-weight:600'><p id=t style='font-weight:bolder'>", weight, "900px" },
        { "<div style='font-weight:300'><p id=t style='font-weight:bolder'>", weight, "400px" },
        { "<html id=t style='font-weight:bolder'>", weight, "700px" },
        { "<div style='font-weight:700'><p id=t style='font-weight:lighter'>", weight, "400px" },
        { "<div style='font-weight:800'><p id=t style='font-weight:lighter'>", weight, "700px" },
        { "<div style='font-weight:500'><p id=t style='font-weight:lighter'>", weight, "100px" },
        { "<p id=t style='font-weight:bold'>", weight, "700px" },
        { "<p id=t>", weight, "400px" },
        { "<p id=t style='letter-spacing:0.5em;font-size:20px'>",
            [](ComputedStyle const& s) { return length_text(s.letter_spacing); }, "10px" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.html);
        StyleEngine engine;
        auto document = engine.build(c.html);
        EXPECT_EQ(c.field(engine.style(*document, "t")), c.expected);
    }
    // Outside the table of default sizes 9 to 16.
    EXPECT_FLOAT_EQ(css_properties::keyword_font_size(2, 20, 30), 20.0f * 8 / 9);
    EXPECT_FLOAT_EQ(css_properties::keyword_font_size(3, 20, 30), 20);
    EXPECT_FLOAT_EQ(css_properties::keyword_font_size(6, 20, 30), 40);
    EXPECT_FLOAT_EQ(css_properties::keyword_font_size(3, 8.6f, 30), 9);
}

// The inherited texts of the font: declared, the CSS-wide keywords, or the parent's, in a new
// record or written again in the element's own, which holds the texts of its last computation.
TEST(StylePass, font_texts_take_the_declared_or_the_parents_value)
{
    auto texts = [](ComputedStyle const& s) {
        return s.font_family.str() + "|" + s.text_emphasis_style + "|" + s.font_variant_numeric + "|"
            + s.font_feature_settings;
    };
    std::string const family = "-apple-system, system-ui, sans-serif";
    std::string const set = "text-emphasis-style:'x';font-variant-numeric:ordinal;font-feature-settings:'liga' 0;"
                            "font-family:serif";
    DeclaredCase const cases[] = {
        { "", "", family + "|||" },
        { set, "", "serif|'x'|ordn=1|liga=0" },
        { set, "font-feature-settings:'kern';font-family:a, b", "a,b|'x'|ordn=1|kern=1" },
        { set, "text-emphasis-style:filled circle;font-variant-numeric:tabular-nums",
            "serif|filled circle|tnum=1|liga=0" },
        { set, "text-emphasis-style:unset;font-variant-numeric:unset;font-feature-settings:unset",
            "serif|'x'|ordn=1|liga=0" },
        { set,
            "text-emphasis-style:inherit;font-variant-numeric:inherit;font-feature-settings:inherit;font-family:"
            "inherit",
            "serif|'x'|ordn=1|liga=0" },
        { set, "text-emphasis-style:initial;font-variant-numeric:initial;font-feature-settings:normal", "serif|'x'||" },
        { "font-variant-numeric:slashed-zero", "font-feature-settings:'kern' 0", family + "||zero=1|kern=0" },
        { "", "font-feature-settings:'kern'", family + "|||kern=1" },
        { "", "font-variant-numeric:ordinal", family + "||ordn=1|" },
    };
    std::vector<std::string> made;
    for (auto const& c : cases) {
        std::string const html = "<div id=d style=\"" + std::string(c.parent) + "\"><p id=t style=\""
            + std::string(c.own) + "\">t</p></div>";
        SCOPED_TRACE(html);
        StyleEngine engine;
        auto document = engine.build(html);
        made.push_back(texts(engine.style(*document, "t")));
        EXPECT_EQ(made.back(), c.expected);
        // The features of both go into the font key, merged: none where both are empty
        // (the parent's key would have its own).
        if (!c.parent.empty()) {
            continue;
        }
        bool const keyed = std::any_of(engine.container.keys.begin(), engine.container.keys.end(),
            [](std::string const& key) { return key.find(":ff=") != std::string::npos; });
        EXPECT_EQ(keyed, !c.expected.ends_with("||"));
    }
    restyle_over_every_case(cases, texts, made, "t");
}

TEST(StylePass, propagates_decorations_and_resets_them_without_a_line)
{
    StyleEngine engine;
    auto document = engine.build("<div style='text-decoration:underline wavy'><span id=a></span>"
                                 "<span id=b style='display:inline-block'></span><span id=c style='float:left'></span>"
                                 "<span id=d style='display:inline-block;text-decoration-line:inherit'></span></div>"
                                 "<p id=e style='text-decoration-style:dotted'>");
    EXPECT_EQ(engine.style(*document, "a").text_decoration_line, 1u);
    EXPECT_EQ(engine.style(*document, "a").text_decoration_style, 4u);
    EXPECT_EQ(engine.style(*document, "b").text_decoration_line, 0u);
    EXPECT_EQ(engine.style(*document, "c").text_decoration_line, 0u);
    EXPECT_EQ(engine.style(*document, "d").text_decoration_line, 1u);
    // No history: without a line the style is solid (0) again, the colour currentcolor.
    auto const& e = engine.style(*document, "e");
    EXPECT_EQ(e.text_decoration_line, 0u);
    EXPECT_EQ(e.text_decoration_style, 0u);
    EXPECT_EQ(e.text_decoration_color, current_color);
    EXPECT_TRUE(e.text_decoration_thickness.predefined);
}

TEST(StylePass, asks_the_font_cache_once_per_key_and_gives_tiny_fonts_no_metrics)
{
    StyleEngine engine;
    auto document = engine.build("<div id=a><p id=b>x</p><p id=c style='font-size:0.00005px'>y</p>"
                                 "<p id=d style='letter-spacing:1px'></p></div>");
    auto const& a = engine.style(*document, "a");
    auto const& b = engine.style(*document, "b");
    EXPECT_EQ(a.font, b.font);
    EXPECT_NE(a.font, 0u);
    EXPECT_EQ(a.font_metrics.font_size, 16);
    EXPECT_EQ(a.font_metrics.height, 16);
    EXPECT_FLOAT_EQ(a.font_metrics.ascent, 12.8f);
    auto const& c = engine.style(*document, "c");
    EXPECT_EQ(c.font, 0u);
    EXPECT_EQ(c.font_metrics, css_length::FontMetrics {});
    ASSERT_EQ(engine.container.keys.size(), 2u);
    EXPECT_EQ(engine.container.keys[0],
        "-apple-system, system-ui, sans-serif:sz=16.000000:st=0:w=400:dl=0:dt=def(0):ds=0:dc=000000FF:ephs="
        ":ephc=000000FF:ephp=0");
    EXPECT_EQ(engine.container.keys[1].substr(engine.container.keys[1].size() - 12), ":ls=1.000000");
}

TEST(StylePass, gives_an_element_none_of_the_font_key_of_the_one_computed_before)
{
    // Each declaration reaches the font key of `a`; its sibling `b`, computed next, asks for
    // the plain font of `t` again, with no shadow or feature left from `a`.
    char const* const declarations[] = {
        "text-shadow: 1px 2px 3px red, 4px 5px 6px blue, 7px 8px 0 green",
        "text-shadow: 1px 1px red",
        "font-feature-settings: 'liga' 0",
        "text-shadow: 2px 2px 2px red, 3px 3px 3px blue; font-feature-settings: 'kern' 1",
    };
    for (char const* declaration : declarations) {
        SCOPED_TRACE(declaration);
        StyleEngine engine;
        auto document
            = engine.build(std::string("<body id=t><div id=a style=\"") + declaration + "\"></div><div id=b></div>");
        auto const& t = engine.style(*document, "t");
        EXPECT_NE(engine.style(*document, "a").font, t.font);
        EXPECT_EQ(engine.style(*document, "b").font, t.font);
        EXPECT_EQ(engine.container.keys.size(), 2u);
    }
}

TEST(FontCache, writes_every_member_into_the_key_text)
{
    FontKey key;
    key.family = "a";
    key.size = 12.5f;
    key.decoration_color = { web_color::ColorFlag::CurrentColor, { 1, 2, 3, 0 } };
    key.emphasis_color = { web_color::ColorFlag::Color, { 255, 0, 16, 128 } };
    key.decoration_thickness = px_length(2);
    key.word_spacing = std::nanf("");
    key.features = "liga=1";
    key.font_smoothing = 2;
    key.shadow_x = 1;
    key.shadow_color = { web_color::ColorFlag::Color, { 0, 0, 0, 0 } };
    key.extra_shadows.push_back({ 2, 3, 4, { web_color::ColorFlag::Color, { 9, 9, 9, 0 } } });
    EXPECT_EQ(font_key_text(key),
        "a:sz=12.500000:st=0:w=400:dl=0:dt=2.000000{px}:ds=0:dc=010203:ephs=:ephc=FF001080:ephp=0:wsp=nan"
        ":ff=liga=1:fs=2;2.000000,3.000000,4.000000,090909");
    key.shadow_color.color.alpha = 255;
    EXPECT_NE(font_key_text(key).find(":ts=1.000000,0.000000,0.000000,000000FF;"), std::string::npos);
    EXPECT_EQ(font_number_text(std::bit_cast<float>(0xFFC00000u)), "-nan(ind)");
    EXPECT_EQ(font_number_text(-std::numeric_limits<float>::infinity()), "-inf");
}

// A container that asks for the same font again while it creates one.
class ReentrantContainer : public DocumentContainer {
public:
    FontEntry create_font(FontKey const& key) override
    {
        auto number = static_cast<std::uint64_t>(++created);
        if (number == 1 && cache) {
            inner = cache->get_font(*this, key);
        }
        return { 100 + number, std::nullopt };
    }
    void release_font(std::uint64_t handle) override { released.push_back(handle); }
    FontCache* cache { nullptr };
    FontEntry inner;
    int created { 0 };
    std::vector<std::uint64_t> released;
};

TEST(FontCache, gives_a_replaced_handle_back_to_the_container)
{
    FontCache cache;
    ReentrantContainer container;
    container.cache = &cache;
    FontKey key;
    key.size = 10;
    auto entry = cache.get_font(container, key);
    EXPECT_EQ(container.inner.handle, 102u);
    EXPECT_EQ(entry.handle, 101u);
    EXPECT_EQ(container.released, std::vector<std::uint64_t> { 102 });
    EXPECT_EQ(cache.get_font(container, key).handle, 101u);
    EXPECT_EQ(container.created, 2);
    key.size = 0.00005f;
    EXPECT_EQ(cache.get_font(container, key).handle, 0u);
    EXPECT_EQ(container.created, 2);
}

// A container that numbers the fonts it makes.
class NumberingContainer : public DocumentContainer {
public:
    FontEntry create_font(FontKey const&) override
    {
        return { 100 + static_cast<std::uint64_t>(++created), std::nullopt };
    }
    int created { 0 };
};

TEST(FontCache, keys_of_one_text_share_a_font_among_more_fonts_than_the_recent_ones)
{
    FontCache cache;
    NumberingContainer container;
    std::vector<FontKey> keys(7);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i].size = 0.5f;
        keys[i].family = "f" + std::to_string(i % 6);
    }
    // Another float, the same text.
    keys[6].size = std::nextafter(0.5f, 1.0f);
    ASSERT_EQ(font_key_text(keys[6]), font_key_text(keys[0]));
    std::map<std::string, std::uint64_t> handles;
    for (int round = 0; round < 3; ++round) {
        for (FontKey const& key : keys) {
            std::uint64_t handle = cache.get_font(container, key).handle;
            auto [at, made] = handles.try_emplace(font_key_text(key), handle);
            EXPECT_EQ(at->second, handle) << font_key_text(key) << " round " << round;
        }
    }
    EXPECT_EQ(container.created, 6);
    EXPECT_EQ(cache.size(), 6u);
}

TEST(StyleSharing, shares_styles_of_elements_that_look_alike)
{
    StyleEngine engine;
    auto document = engine.build("<style>li{color:red}.x{margin-left:1px}li:hover{color:blue}</style>"
                                 "<ul><li id=a class=x></li><li id=b class=x data-k=1></li><li id=c class=x title=t>"
                                 "</li><li id=d class=x></li></ul>");
    auto serial = [&](std::string_view id) { return engine.style(*document, id).serial; };
    EXPECT_EQ(serial("a"), serial("d"));
    EXPECT_NE(serial("a"), serial("c"));
    std::uint64_t before = document->style_state.style_computations;
    EXPECT_GT(before, 0u);
    // The keys start with the parent's serial and the tag, and are hashed as they are made.
    auto key = sharing_key(*document, 0);
    EXPECT_EQ(key.substr(0, 2), "0#");
    for (ElementId i = 0; i < document->elements.size(); ++i) {
        if (document->elements[i].kind < kind_script) {
            std::string text;
            std::size_t const hash = sharing_key(*document, i, text);
            EXPECT_EQ(text.size() % 8, 0u);
            EXPECT_EQ(hash, SharingKey::hash_of(text)) << i;
        }
    }
}

TEST(StyleSharing, ids_share_only_while_no_selector_tests_them)
{
    struct Case {
        std::string_view sheet;
        bool shared;
    };
    Case const cases[] = {
        { "p{color:red}", true },
        { "#z{color:red}", false },
        { "[ID=z]{color:red}", false },
        { ":is(div, :not(#z)){color:red}", false },
        { ":where([title]){color:red}", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sheet);
        StyleEngine engine;
        auto document = engine.build("<style>" + std::string(c.sheet) + "</style><div><p id=a></p><p id=b></p></div>");
        EXPECT_EQ(engine.style(*document, "a").serial == engine.style(*document, "b").serial, c.shared);
    }
    StyleEngine engine;
    engine.context.share_with_ids = 0;
    auto document = engine.build("<div><p id=a></p><p id=b></p></div>");
    EXPECT_NE(engine.style(*document, "a").serial, engine.style(*document, "b").serial);
}

// Many of a style's fields as one text, to compare the styles of two builds.
std::string style_fields_text(ComputedStyle const& s)
{
    std::string text;
    auto add = [&](auto const& value) { text += std::to_string(value) + ","; };
    auto add_length = [&](css_length::CssLength const& length) { text += length_text(length) + ","; };
    auto add_color = [&](element::ColorValue const& color) {
        add(int(color.flag));
        add(color.color.red);
        add(color.color.green);
        add(color.color.blue);
        add(color.color.alpha);
    };
    for (auto field : { s.display, s.position, s.float_, s.visibility, s.text_align, s.white_space, s.list_style_type,
             s.text_decoration_line, s.vertical_align, s.direction }) {
        add(field);
    }
    for (auto const* length : { &s.margin_left, &s.margin_top, &s.padding_left, &s.padding_bottom, &s.width, &s.height,
             &s.font_size, &s.font_weight, &s.line_height, &s.text_indent, &s.left, &s.flex_basis, &s.border_left.width,
             &s.border_top.width, &s.letter_spacing }) {
        add_length(*length);
    }
    add_color(s.color);
    add_color(s.background_color);
    add_color(s.border_left.color);
    add(s.border_left.style);
    add(s.line_height_px);
    add(s.flex_grow);
    add(s.opacity);
    add(s.order);
    add(s.font);
    text += s.font_family.str() + "," + s.content + "," + s.cursor;
    return text;
}

TEST(StyleSharing, children_of_parents_alike_in_inherited_fields_share_as_computed_alone)
{
    struct Case {
        std::string_view sheet;
        std::string_view body;
        // Two elements, and whether they hold one style record.
        std::string_view first;
        std::string_view second;
        bool shared;
        // An element set hovering before the rules are offered again.
        std::string_view hovered {};
    };
    constexpr std::string_view cousins = "<div class=m1><p id=a></p></div><div class=m2><p id=b></p></div>";
    // Many parents of a few inherited fields in turn, each with nested children, so that
    // the elements ask for parents met long before among many others: the first and the
    // last of one colour, of another colour, and of one colour under a parent made apart by
    // a field it does not inherit.
    std::string many_parents;
    for (int i = 0; i < 240; ++i) {
        std::string const id = i == 3 ? " id=a" : i == 10 ? " id=d" : i == 234 ? " id=b" : i == 235 ? " id=c" : "";
        many_parents += "<div class='c" + std::to_string(i % 7) + (i % 5 == 0 ? " m1" : "") + "'><p" + id
            + ">x<em>y<b>z</b></em></p><span>w</span></div>";
    }
    constexpr std::string_view many_sheet
        = ".c0{color:#001}.c1{color:#002}.c2{color:#003}.c3{color:#004}.c4{color:#005}.c5{color:#006}"
          ".c6{font-size:9px}.m1{margin-left:3px}em{color:red}";
    Case const cases[] = {
        { many_sheet, many_parents, "a", "b", true },
        { many_sheet, many_parents, "a", "c", false },
        { many_sheet, many_parents, "a", "d", true },
        // Parents apart in margins and borders only: their children share.
        { ".m1{margin-left:3px}.m2{margin-left:5px;border:1px solid}", cousins, "a", "b", true },
        { ".m1{padding:2px;width:10px}p:hover{color:red}", cousins, "a", "b", true },
        // Apart in an inherited field.
        { ".m1{color:red}.m2{color:blue}", cousins, "a", "b", false },
        { ".m1{font-size:10px}.m2{font-size:12px}p{width:2em}", cousins, "a", "b", false },
        { ".m2{line-height:3}", cousins, "a", "b", false },
        // A child value that names its parent's own.
        { ".m1{margin-left:3px}.m2{margin-left:5px}p{margin-left:inherit}", cousins, "a", "b", false },
        { ".m1{margin-left:3px}.m2{margin-left:5px}p{color:unset}", cousins, "a", "b", false },
        { ".m1{opacity:.5}p{opacity:revert}", cousins, "a", "b", false },
        // The parent's display decides flex and grid items.
        { ".m1{display:flex}.m2{display:block}p{flex-grow:2}", cousins, "a", "b", false },
        { ".m1{display:grid}.m2{display:flex}", cousins, "a", "b", false },
        // Other rules for the children, or a rule that applies to one only.
        { ".m1 > p{padding:1px}", cousins, "a", "b", false },
        { "div:hover > p{color:blue}", "<div id=h><p id=a></p></div><div><p id=b></p></div>", "a", "b", false, "h" },
        { "div:hover > p{color:blue}", "<div id=h><p id=a></p></div><div><p id=b></p></div>", "a", "b", true },
        // Generated children follow their parents' rules.
        { ".m1::before{content:'x';margin-left:2px}.m2::before{content:'y'}", cousins, "a", "b", true },
        // A link's href is for its selectors; other attributes keep an element to itself.
        { ".m1{margin-left:3px}a:link{color:red}",
            "<div class=m1><a id=a href=#x>l</a></div><div><a id=b href=#y>l</a></div>", "a", "b", true },
        { "a:link{color:red}", "<div><a id=a href=#x>l</a></div><div><a id=b>l</a></div>", "a", "b", false },
        { "[href='#x']{margin-left:1px}", "<div><a id=a href=#x>l</a></div><div><a id=b href=#y>l</a></div>", "a", "b",
            false },
        { "", "<div><a id=a href=#x title=t>l</a></div><div><a id=b href=#x title=t>l</a></div>", "a", "b", false },
        { "a:hover{color:blue}", "<div><a id=a href=#x>l</a></div><div><a id=b href=#x>l</a></div>", "a", "b", false,
            "a" },
        { "", "<div class=m1 data-k=1><span id=a data-k=2>x</span></div><div><span id=b title=t>x</span></div>", "a",
            "b", false },
        // Keys of which one begins the other, made one after the other in one buffer.
        { ".a{margin-left:2px}.b{margin-left:1px}.c{padding:1px}",
            "<div><p id=a class='a b c'></p><p id=b class=a></p><p class='a b c'></p></div>", "a", "b", false },
        { ".a{margin-left:2px}.b{margin-left:1px}.c{padding:1px}",
            "<div><p id=b class=a></p><p id=a class='a b c'></p><p class=a></p></div>", "a", "b", false },
        // Names near those that leave the style to the rules.
        { "", "<div><span id=a data=1>x</span></div><div><span id=b data=1>x</span></div>", "a", "b", false },
        { "", "<div><span id=a data-=1>x</span></div><div><span id=b data-=2>x</span></div>", "a", "b", true },
        { "", "<div><span id=a classes=x>x</span></div><div><span id=b classes=x>x</span></div>", "a", "b", false },
        { "", "<div><a id=a hre=x>x</a></div><div><a id=b hre=x>x</a></div>", "a", "b", false },
        // Deeper: the grandchildren of cousins alike share too.
        { ".m1{margin:1px}.m2{border:2px solid}",
            "<div class=m1><p><em id=a>x</em></p></div><div class=m2><p><em id=b>y</em></p></div>", "a", "b", true },
        { ".m1{margin:1px}.m2{border:2px solid;text-decoration:underline}",
            "<div class=m1><p><em id=a>x</em></p></div><div class=m2><p><em id=b>y</em></p></div>", "a", "b", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.sheet) + " | " + std::string(c.body));
        std::string const html = "<style>" + std::string(c.sheet) + "</style><body>" + std::string(c.body);
        StyleEngine shared;
        StyleEngine alone;
        alone.context.share_styles = 0;
        auto with_sharing = shared.build(html);
        auto without = alone.build(html);
        ASSERT_EQ(with_sharing->elements.size(), without->elements.size());
        if (!c.hovered.empty()) {
            for (auto* built : { &shared, &alone }) {
                Document& document = built == &shared ? *with_sharing : *without;
                document.element(built->by_id(document, c.hovered))
                    .edit_element_fields()
                    .pseudo_classes.push_back(string_id::builtin_id("hover"));
                document.reapply_rules(built->context, *document.root);
                document.compute_styles(built->context, *document.root, true);
            }
            EXPECT_NE(with_sharing->element(shared.by_id(*with_sharing, c.first)).computed_style->color,
                with_sharing->element(shared.by_id(*with_sharing, c.second)).computed_style->color);
        }
        // Every record's style is the one it gets computed on its own.
        for (ElementId i = 0; i < with_sharing->elements.size(); ++i) {
            EXPECT_EQ(style_fields_text(*with_sharing->elements[i].computed_style),
                style_fields_text(*without->elements[i].computed_style))
                << "record " << i;
        }
        auto const& first = with_sharing->element(shared.by_id(*with_sharing, c.first)).computed_style;
        auto const& second = with_sharing->element(shared.by_id(*with_sharing, c.second)).computed_style;
        EXPECT_EQ(first.same_record(second), c.shared);
        // A second pass finds the same records again.
        with_sharing->compute_styles(shared.context, *with_sharing->root, true);
        for (ElementId i = 0; i < with_sharing->elements.size(); ++i) {
            EXPECT_EQ(style_fields_text(*with_sharing->elements[i].computed_style),
                style_fields_text(*without->elements[i].computed_style))
                << "record " << i << " after a second pass";
        }
    }
}

// The root is styled again on every pass of the whole document; its descendants' keys
// name its font size (for rem), not its record, so that they find their styles again unless
// that size or a field they inherit changed.
TEST(StyleSharing, a_restyled_root_changes_its_descendants_keys_only_through_what_they_read_of_it)
{
    struct Case {
        std::string_view sheet;
        // Whether #a keeps its record over the root's change.
        bool kept;
    };
    Case const cases[] = {
        { "html:hover{font-size:20px}p{margin-left:2rem}", false },
        { "html:hover{font-size:20px}p{font-size:1rem;width:2em}", false },
        // A parent of a size of its own hides the root's change from the inherited fields.
        { "html:hover{font-size:20px}.d{font-size:10px}p{margin-left:2rem}", false },
        { "html:hover{font-size:20px}.d{font-size:10px}p{font-size:1rem}", false },
        { "html:hover{font-size:10px}", false },
        { "html:hover{color:red}", false },
        { "html:hover{margin-left:5px;border:2px solid}p{margin-left:1rem}", true },
        { "html{font-size:12px}html:hover{font-size:12px;padding:1px}p{margin-left:1rem}", true },
        // The same size from a keyword is another inherited field.
        { "html:hover{font-size:16px}p{margin-left:1rem}", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sheet);
        std::string const html = "<style>" + std::string(c.sheet) + "</style><body><div class=d><p id=a>one two</p>"
            + "<p id=b>three</p></div><div class=d><p>four</p></div>";
        StyleEngine shared;
        StyleEngine alone;
        alone.context.share_styles = 0;
        auto with_sharing = shared.build(html);
        auto without = alone.build(html);
        ASSERT_EQ(with_sharing->elements.size(), without->elements.size());
        ElementId const a = shared.by_id(*with_sharing, "a");
        element::SharedStyle const before = with_sharing->element(a).computed_style;
        // The root hovered, then back: each step is checked against styles computed alone.
        for (bool hovered : { true, false }) {
            SCOPED_TRACE(hovered);
            for (auto* built : { &shared, &alone }) {
                Document& document = built == &shared ? *with_sharing : *without;
                auto& pseudo_classes = document.element(*document.root).edit_element_fields().pseudo_classes;
                if (hovered) {
                    pseudo_classes.push_back(string_id::builtin_id("hover"));
                } else {
                    pseudo_classes.pop_back();
                }
                document.reapply_rules(built->context, *document.root);
                document.compute_styles(built->context, *document.root, true);
            }
            for (ElementId i = 0; i < with_sharing->elements.size(); ++i) {
                EXPECT_EQ(style_fields_text(*with_sharing->elements[i].computed_style),
                    style_fields_text(*without->elements[i].computed_style))
                    << "record " << i;
            }
            EXPECT_EQ(with_sharing->element(a).computed_style.same_record(before), !hovered || c.kept);
        }
        // A pass that changes nothing computes only the root again.
        std::int32_t const serial = with_sharing->style_state.style_serial;
        with_sharing->compute_styles(shared.context, *with_sharing->root, true);
        EXPECT_EQ(with_sharing->style_state.style_serial, serial + 1);
        EXPECT_TRUE(with_sharing->element(a).computed_style.same_record(before));
    }
}

// A var() value is resolved into the declared style on the first pass; the element still
// reads its ancestors' custom properties, so no later pass may give it a cousin's style.
TEST(StyleSharing, values_resolved_from_var_stay_apart_on_every_pass)
{
    struct Case {
        std::string_view sheet;
        // The margin-left of #a and #b, on every pass, with sharing and without.
        std::string_view a;
        std::string_view b;
        // Whether #a and #b hold one record.
        bool shared;
    };
    Case const cases[] = {
        { ".m1{--c:3px}.m2{--c:5px}p{margin-left:var(--c)}", "3px", "5px", false },
        // Through a shorthand, and through a custom property of the element's own.
        { ".m1{--c:3px}.m2{--c:5px}p{margin:var(--c)}", "3px", "5px", false },
        { ".m1{--c:3px}.m2{--c:5px}p{--d:var(--c);margin-left:var(--d)}", "3px", "5px", false },
        // A fallback, and a value the parent's custom property makes invalid.
        { ".m1{--c:3px}p{margin-left:var(--c,4px)}", "3px", "4px", false },
        { ".m1{--c:red}.m2{--c:5px}p{margin-left:var(--c)}", "0px", "5px", false },
        // Without var() the cousins share, as before.
        { ".m1{margin-left:3px}.m2{margin-left:5px}p{margin-left:2px}", "2px", "2px", true },
        { ".m1{--c:3px}.m2{--c:5px}p{margin-left:2px}", "2px", "2px", true },
    };
    constexpr std::string_view body = "<div class=m1><p id=a></p></div><div class=m2><p id=b></p></div>";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sheet);
        std::string const html = "<style>" + std::string(c.sheet) + "</style><body>" + std::string(body);
        for (std::uint8_t share : { 1, 0 }) {
            SCOPED_TRACE(share ? "sharing" : "alone");
            StyleEngine engine;
            engine.context.share_styles = share;
            auto document = engine.build(html);
            for (int pass = 1; pass <= 3; ++pass) {
                SCOPED_TRACE(pass);
                if (pass > 1) {
                    document->compute_styles(engine.context, *document->root, true);
                }
                auto const& a = document->element(engine.by_id(*document, "a")).computed_style;
                auto const& b = document->element(engine.by_id(*document, "b")).computed_style;
                EXPECT_EQ(length_text(a->margin_left), c.a);
                EXPECT_EQ(length_text(b->margin_left), c.b);
                if (share) {
                    EXPECT_EQ(a.same_record(b), c.shared);
                }
            }
        }
    }
}

// A declared style's mark of declarations that read the ancestors (`ancestor_values`) is set
// however such a declaration was stored, and while it is clear none is held. Sharing walks the
// declarations only under the mark: cousins whose parents differ in a field that is not
// inherited, and whose own value names the parent's, still get their own parent's value.
TEST(StyleSharing, the_mark_of_values_that_read_the_ancestors_follows_every_way_they_are_stored)
{
    std::string many;
    for (int i = 0; i < 70; ++i) {
        many += "--p" + std::to_string(i) + ":1;";
    }
    struct Case {
        char const* name;
        std::string sheet;
        // The attributes of #a and #b.
        std::string_view attributes;
        bool marked;
    };
    Case const cases[] = {
        { "a plain rule", "p{margin-left:2px}", "", false },
        { "inherit in a rule", "p{margin-left:inherit}", "", true },
        { "a shorthand of inherit", "p{margin:inherit}", "", true },
        { "initial", "p{margin-left:initial}", "", true },
        { "unset", "p{margin-left:unset}", "", true },
        { "revert", "p{margin-left:revert}", "", true },
        { "var()", ".m1{--c:3px}.m2{--c:5px}p{margin-left:var(--c)}", "", true },
        { "the style attribute", "", "style='margin-left:inherit'", true },
        { "a plain style attribute", "", "style='margin-left:2px'", false },
        // Rules of more declarations than a merge takes are stored one by one.
        { "a long rule", "p{" + many + "margin-left:inherit}", "", true },
        { "a long plain rule", "p{" + many + "margin-left:2px}", "", false },
        // An important value keeps its place: the inherit is never stored, and the mark errs
        // towards set.
        { "a refused inherit", "p{margin-left:2px!important}p{margin-left:inherit}", "", true },
        { "a presentational hint", "", "align=center", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const attributes(c.attributes);
        // #b's declared style comes from the declared-style memo: it is offered what #a was.
        std::string const html = "<style>.m1{margin-left:3px;padding:1px}.m2{margin-left:5px}" + c.sheet
            + "</style><body><div class=m1><p id=a " + attributes + ">x</p></div><div class=m2><p id=b " + attributes
            + ">y</p></div>";
        StyleEngine sharing;
        StyleEngine alone;
        alone.context.share_styles = 0;
        auto shared_document = sharing.build(html);
        auto alone_document = alone.build(html);
        if (c.attributes.empty()) {
            EXPECT_GT(shared_document->declared_styles_shared, 0u);
        }
        for (char const* id : { "a", "b" }) {
            EXPECT_EQ(
                shared_document->element(sharing.by_id(*shared_document, id)).element_fields().style->ancestor_values,
                c.marked ? 1 : 0)
                << id;
        }
        for (int pass = 1; pass <= 2; ++pass) {
            SCOPED_TRACE(pass);
            if (pass > 1) {
                shared_document->compute_styles(sharing.context, *shared_document->root, true);
                alone_document->compute_styles(alone.context, *alone_document->root, true);
            }
            for (auto const& record : shared_document->elements) {
                for (auto const* declared :
                    { &*record.element_fields().style,
                        record.element_fields().cascaded_style ? &*record.element_fields().cascaded_style : nullptr }) {
                    if (declared && declared->ancestor_values == 0) {
                        for (auto const& entry : declared->properties) {
                            EXPECT_EQ(style::Style::reads_ancestors(entry.second), 0);
                        }
                    }
                }
            }
            for (char const* id : { "a", "b" }) {
                EXPECT_EQ(style_fields_text(sharing.style(*shared_document, id)),
                    style_fields_text(alone.style(*alone_document, id)))
                    << id;
            }
        }
    }
}

// The root's font size is relative to the initial size, never to a size its record held
// before; its other lengths in rem are relative to the size it computes.
TEST(StylePass, the_roots_font_size_in_rem_em_or_percent_is_relative_to_the_initial_size)
{
    struct Case {
        std::string_view sheet;
        // The root's font size and margin-left, then #a's font size, after every pass.
        std::string_view size;
        std::string_view margin;
        std::string_view a;
        // The same after the root hovers.
        std::string_view hovered_size {};
        std::string_view hovered_a {};
    };
    Case const cases[] = {
        { "html{font-size:1rem}", "16px", "0px", "16px" },
        { "html{font-size:2rem;margin-left:1rem}p{font-size:1rem}", "32px", "32px", "32px" },
        { "html{font-size:calc(1rem + 2px)}", "18px", "0px", "18px" },
        { "html{font-size:20px}html:hover{font-size:1rem}p{font-size:2rem}", "20px", "0px", "40px", "16px", "32px" },
        { "html{font-size:1rem}html:hover{font-size:3rem}", "16px", "0px", "16px", "48px", "48px" },
        // Em and percent of the root are of the initial size too, and were right before.
        { "html{font-size:2em;margin-left:1rem}", "32px", "32px", "32px" },
        { "html{font-size:150%}p{font-size:1rem}", "24px", "0px", "24px" },
        { "html{font-size:20px;margin-left:1rem}p{font-size:1rem}", "20px", "20px", "20px" },
        { "", "16px", "0px", "16px" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sheet);
        std::string const html = "<style>" + std::string(c.sheet) + "</style><body><p id=a>x</p>";
        for (std::uint8_t share : { 1, 0 }) {
            SCOPED_TRACE(share ? "sharing" : "alone");
            StyleEngine engine;
            engine.context.share_styles = share;
            auto document = engine.build(html);
            auto check = [&](std::string_view size, std::string_view a) {
                auto const& root = *document->element(*document->root).computed_style;
                EXPECT_EQ(length_text(root.font_size), size);
                EXPECT_EQ(length_text(root.margin_left), c.margin);
                EXPECT_EQ(length_text(engine.style(*document, "a").font_size), a);
            };
            for (int pass = 1; pass <= 3; ++pass) {
                SCOPED_TRACE(pass);
                if (pass > 1) {
                    document->compute_styles(engine.context, *document->root, true);
                }
                check(c.size, c.a);
            }
            if (c.hovered_size.empty()) {
                continue;
            }
            auto& pseudo_classes = document->element(*document->root).edit_element_fields().pseudo_classes;
            pseudo_classes.push_back(string_id::builtin_id("hover"));
            for (int pass = 1; pass <= 2; ++pass) {
                SCOPED_TRACE("hovered");
                document->reapply_rules(engine.context, *document->root);
                document->compute_styles(engine.context, *document->root, true);
                check(c.hovered_size, c.hovered_a);
            }
        }
    }
}

TEST(StyleSharing, empties_the_cache_and_restarts_serials_past_its_limit)
{
    StyleEngine engine;
    auto document = engine.build("<div><p id=a></p><p id=b></p></div>");
    auto& state = document->style_state;
    // Fill the cache to its limit with keys no element has.
    for (std::size_t i = state.style_cache.size(); i < StyleState::style_cache_limit; ++i) {
        state.style_cache.emplace(state.key_texts.keep("x" + std::to_string(i)), element::SharedStyle {});
    }
    document->compute_styles(engine.context, *document->root, true);
    EXPECT_LT(state.style_cache.size(), 100u);
    EXPECT_LT(state.style_serial, 100);
    auto const& a = engine.style(*document, "a");
    auto const& b = engine.style(*document, "b");
    EXPECT_EQ(a.serial, b.serial);
    EXPECT_GT(a.serial, 0);

    // Before the serial wraps, likewise.
    state.style_serial = std::numeric_limits<std::int32_t>::max();
    document->compute_styles(engine.context, *document->root, true);
    EXPECT_GT(state.style_serial, 0);
    EXPECT_LT(state.style_serial, 100);

    // Past too many bytes of key texts that no entry took, likewise: the cache is emptied,
    // and the texts with it.
    std::string const marker = "marker";
    state.style_cache.emplace(state.key_texts.keep(marker), element::SharedStyle {});
    state.key_texts.unheld(state.key_texts.keep(std::string(SharingKeyTexts::unheld_limit, 'x')));
    EXPECT_TRUE(state.must_restart_serials());
    document->compute_styles(engine.context, *document->root, true);
    EXPECT_FALSE(state.must_restart_serials());
    EXPECT_EQ(state.style_cache.find(SharingKeyProbe { marker, SharingKey::hash_of(marker) }), state.style_cache.end());
    EXPECT_EQ(engine.style(*document, "a").serial, engine.style(*document, "b").serial);
}

// A restart of the serials in the middle of a pass forgets the serials of the parents styled
// before it, and their classes: their children styled after it share nothing (a key by a
// parent's serial, 0 for all of them now, would meet the key of another's child). Wherever
// the restart comes, every style is the one computed alone: the i elements read their
// parent's colour, red in the div and not in the body.
TEST(StyleSharing, a_restart_in_the_middle_of_a_pass_leaves_each_style_as_computed_alone)
{
    // Children of the body after the div's, and of the div after others nested in it.
    constexpr std::string_view bodies[] = {
        "<div class=a><i>one</i><b>two</b><i>three</i><i>four</i></div><i>five</i><i>six</i>",
        "<div class=a><i>one</i><b>two</b><i>three</i><p><i>four</i></p><i>five</i><p>six</p></div>"
        "<i>seven</i><p><i>eight</i></p><i>nine</i><p>ten</p>",
    };
    for (std::string_view body : bodies) {
        SCOPED_TRACE(body);
        std::string const html
            = "<style>i{color:inherit}.a{color:red}p{margin-left:2px}</style><body>" + std::string(body);
        StyleEngine alone;
        alone.context.share_styles = 0;
        auto const expected = alone.build(html);
        for (std::int32_t computations = 1; computations <= 6; ++computations) {
            SCOPED_TRACE(computations);
            StyleEngine engine;
            auto document = engine.build(html);
            ASSERT_EQ(document->elements.size(), expected->elements.size());
            // Every element computed again, the serials running out after `computations` of
            // them.
            document->style_state.forget_shared_styles();
            document->style_state.style_serial = std::numeric_limits<std::int32_t>::max() - computations;
            document->compute_styles(engine.context, *document->root, true);
            EXPECT_LT(document->style_state.style_serial, 100);
            for (ElementId i = 0; i < document->elements.size(); ++i) {
                EXPECT_EQ(style_fields_text(*document->elements[i].computed_style),
                    style_fields_text(*expected->elements[i].computed_style))
                    << "record " << i;
            }
        }
    }
}

// The recent parent classes name records that the parent classes hold, under the same
// numbers, after a build, a restyle and the emptying of the parent classes at their limit
// (else a recent entry could outlive its record, and a new record at its address take its
// class); the children still share as before.
TEST(StyleSharing, recent_parent_classes_are_entries_the_parent_classes_hold)
{
    StyleEngine engine;
    std::string body = "<style>div:hover{color:red}.k1{color:blue}</style><body>";
    for (int i = 0; i < 40; ++i) {
        body += "<div id=d" + std::to_string(i) + " class=k" + std::to_string(i % 3) + "><p id=p" + std::to_string(i)
            + ">x<em>y</em></p></div>";
    }
    auto document = engine.build(body);
    auto& state = document->style_state;
    auto recent_entries_held = [&] {
        std::size_t count = 0;
        for (auto const& recent : state.recent_parent_classes) {
            if (recent.style == nullptr) {
                continue;
            }
            ++count;
            auto const found = state.parent_classes.find(recent.style);
            if (found == state.parent_classes.end() || found->second.number != recent.number
                || found->second.style.get() != recent.style) {
                return std::size_t { 0 };
            }
        }
        return count;
    };
    EXPECT_GT(recent_entries_held(), 2u);
    // Fill the parent classes to their limit with records no element has; one parent hovers,
    // which gives it a new record, whose class empties them.
    // The addresses are only compared, never read.
    for (std::uintptr_t i = 1; state.parent_classes.size() < StyleState::style_cache_limit; ++i) {
        state.parent_classes.emplace(
            reinterpret_cast<element::ComputedStyle const*>(i * alignof(element::ComputedStyle)),
            StyleState::ParentClass {});
    }
    document->element(engine.by_id(*document, "d7"))
        .edit_element_fields()
        .pseudo_classes.push_back(string_id::builtin_id("hover"));
    document->reapply_rules(engine.context, *document->root);
    document->compute_styles(engine.context, *document->root, true);
    EXPECT_LT(state.parent_classes.size(), 100u);
    EXPECT_GT(recent_entries_held(), 0u);
    auto record = [&](std::string_view id) -> element::SharedStyle const& {
        return document->element(engine.by_id(*document, id)).computed_style;
    };
    EXPECT_TRUE(record("p0").same_record(record("p3")));
    EXPECT_FALSE(record("p0").same_record(record("p1")));
    EXPECT_NE(record("p7")->color, record("p4")->color);
}

// A key is found only under its own bytes, whatever other keys share its hash and size: the
// lookup's first probe, by hash and size, may give one of them.
TEST(StyleSharing, a_key_is_found_by_its_bytes_among_keys_of_one_hash)
{
    SharingKeyTexts texts;
    absl::flat_hash_map<SharingKey, int, SharingKeyHash, SharingKeyEq> map;
    // Keys of hash 7 and eight bytes, in the map's order of insertion; one of another size
    // and one of another hash.
    std::string_view const kept[] = { "aaaaaaaa", "bbbbbbbb", "cccccccc" };
    for (std::size_t i = 0; i < std::size(kept); ++i) {
        map.emplace(texts.keep(kept[i], 7), static_cast<int>(i));
    }
    map.emplace(texts.keep("aaaa", 7), 10);
    map.emplace(texts.keep("dddddddd", 8), 11);
    map.emplace(texts.keep("", 9), 12);
    struct Case {
        std::string_view text;
        std::size_t hash;
        int found;
    };
    Case const cases[] = {
        { "aaaaaaaa", 7, 0 },
        { "bbbbbbbb", 7, 1 },
        { "cccccccc", 7, 2 },
        { "aaaa", 7, 10 },
        { "dddddddd", 8, 11 },
        { "", 9, 12 },
        // Bytes, size or hash apart.
        { "eeeeeeee", 7, -1 },
        { "aaaaaaab", 7, -1 },
        { "aaaaaaaa", 8, -1 },
        { "aaaaaa", 7, -1 },
        { "dddddddd", 7, -1 },
        { "", 7, -1 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.hash));
        auto const found = find_sharing_key(map, c.text, c.hash);
        EXPECT_EQ(found == map.end() ? -1 : found->second, c.found);
    }
}

TEST(StyleSharing, key_texts_stay_where_they_were_kept)
{
    // Sizes about a chunk's (16 KiB) and past it, so that later texts open new chunks.
    std::size_t const sizes[] = { 0, 1, 7, 8, 9, 300, 16383, 1, 16384, 0, 16385, 40000, 5, 16380, 4, 1, 70000, 2 };
    SharingKeyTexts texts;
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> made;
        std::vector<SharingKey> keys;
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            std::string text(sizes[i], '\0');
            for (std::size_t at = 0; at < text.size(); ++at) {
                text[at] = static_cast<char>(i * 31 + at * 7 + round);
            }
            // A copy: `text` is freed before the keys are read.
            keys.push_back(texts.keep(text));
            made.push_back(text);
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].text, made[i]) << round << " " << i;
            EXPECT_EQ(keys[i].hash, SharingKey::hash_of(made[i])) << round << " " << i;
        }
        EXPECT_FALSE(texts.too_many_unheld());
        // Moved, the texts stay where they were, and each of the two keeps into its own room.
        SharingKeyTexts moved(std::move(texts));
        SharingKey const fresh = texts.keep("fresh");
        SharingKey const after = moved.keep("after");
        EXPECT_EQ(fresh.text, "fresh");
        EXPECT_EQ(after.text, "after");
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].text, made[i]) << round << " " << i;
        }
        texts = std::move(moved);
        EXPECT_EQ(after.text, "after");
        texts.clear();
    }
}

// Each record's style as the number of the first record that holds the same style record:
// which records share, to compare two builds.
// Fills the style cache to its limit, so that the next computation empties it and starts
// the serials again.
void restart_serials(Document& document, StyleEngine&)
{
    auto& state = document.style_state;
    for (std::size_t i = state.style_cache.size(); i < StyleState::style_cache_limit; ++i) {
        state.style_cache.emplace(state.key_texts.keep("x" + std::to_string(i)), element::SharedStyle {});
    }
}

// The element whose data-t attribute is `name`: tests of style sharing name elements so,
// as an id of their own keeps an element's memo and rules apart.
ElementId marked(Document const& document, std::string_view name)
{
    for (ElementId i = 0; i < document.elements.size(); ++i) {
        auto const& attributes = document.elements[i].element_fields().attributes;
        if (auto found = attributes.find("data-t"); found != attributes.end() && found->second == name) {
            return i;
        }
    }
    ADD_FAILURE() << "no element " << name;
    return ElementId { 0 };
}

std::vector<ElementId> style_holders(Document const& document)
{
    std::map<ComputedStyle const*, ElementId> first;
    std::vector<ElementId> holders;
    for (ElementId i = 0; i < document.elements.size(); ++i) {
        holders.push_back(first.try_emplace(document.elements[i].computed_style.get(), i).first->second);
    }
    return holders;
}

// An element whose sharing memo stands keeps its style without making its key: every pass
// after a change ends as it does when every key is made again, in values and in which
// records share, and a pass that changes nothing keeps nearly every element by its memo.
TEST(StyleSharing, a_standing_memo_keeps_what_making_the_key_again_finds)
{
    struct Case {
        char const* name;
        std::function<void(Document&, StyleEngine&)> change;
    };
    // Elements are named by a data attribute: one with an id keeps no memo.
    auto set = [=](std::string_view id, std::string_view name, std::string_view value) {
        return [=](Document& document, StyleEngine& engine) {
            ElementId const at = id.empty() ? *document.root : marked(document, id);
            Element::set_attribute(document.elements, *engine.context.names, at, document.quirks_mode, name, value);
            restore_base_style(document.elements, at);
        };
    };
    // q's record is its own (a style attribute), held besides only by the classes of
    // parents' inherited fields, which its children's keys asked for.
    auto refill_in_place = [=](bool forget_cache) {
        return [=](Document& document, StyleEngine& engine) {
            if (forget_cache) {
                document.style_state.forget_shared_styles();
                document.style_state.forget_text_styles();
            }
            document.style_state.forget_inherited_classes();
            ElementId const q = marked(document, "q");
            Element::set_attribute(
                document.elements, *engine.context.names, q, document.quirks_mode, "style", "color:red");
            restore_base_style(document.elements, q);
        };
    };
    Case const cases[] = {
        { "nothing", [](Document&, StyleEngine&) {} },
        { "a parent's inherited field", set("p", "style", "color:red") },
        { "a parent's own field", set("p", "style", "margin-left:9px") },
        { "the root's font size", set("", "style", "font-size:20px") },
        { "a parent's record filled again where it was", refill_in_place(true) },
        { "the classes of inherited fields forgotten, and a parent's record filled again", refill_in_place(false) },
        { "the shared styles forgotten",
            [](Document& document, StyleEngine&) { document.style_state.forget_shared_styles(); } },
        { "the serials started again", restart_serials },
        { "a tag renamed",
            [=](Document& document, StyleEngine& engine) {
                Element::set_tag_name(document.elements, *engine.context.names, marked(document, "c"), "b");
            } },
        { "a class changed and the rules applied again",
            [=](Document& document, StyleEngine& engine) {
                Element::set_attribute(document.elements, *engine.context.names, marked(document, "c"),
                    document.quirks_mode, "class", "k");
                document.reapply_rules(engine.context, *document.root);
            } },
        { "a parent hovered",
            [=](Document& document, StyleEngine& engine) {
                document.element(marked(document, "p"))
                    .edit_element_fields()
                    .pseudo_classes.push_back(string_id::builtin_id("hover"));
                document.reapply_rules(engine.context, *document.root);
            } },
        { "an element moved under another parent",
            [=](Document& document, StyleEngine&) {
                ElementId const c = marked(document, "c");
                document.remove_child(marked(document, "p"), c);
                document.append_child(marked(document, "r"), c);
            } },
        { "a record given another style by hand",
            [=](Document& document, StyleEngine&) {
                document.element(marked(document, "c")).computed_style = element::SharedStyle {};
            } },
        { "a style attribute on a child",
            [=](Document& document, StyleEngine& engine) {
                Element::set_attribute(document.elements, *engine.context.names, marked(document, "c"),
                    document.quirks_mode, "style", "color:blue");
            } },
        // The walk of a patch's pending declarations, which edits only what it applies.
        { "pending declarations with none pending",
            [](Document& document, StyleEngine& engine) { document.apply_pending_declarations(engine.context); } },
        { "a hint of a parent made pending and applied",
            [=](Document& document, StyleEngine& engine) {
                ElementId const p = marked(document, "p");
                Element::set_attribute(
                    document.elements, *engine.context.names, p, document.quirks_mode, "align", "center");
                document.apply_presentational_attributes(engine.context, p);
                document.apply_pending_declarations(engine.context);
            } },
    };
    constexpr std::string_view html
        = "<style>p{margin-left:1rem}p:hover{color:green}.k{padding:2px}em{font-size:2em;width:1rem}"
          "div{border:1px solid}.m{margin:3px}b{margin-left:inherit}</style><body>"
          "<div class=m><p data-t=p>one <em data-t=c>two</em> <b>three</b></p></div>"
          "<div data-t=q style='color:blue'><p>four <em>five</em></p><p>six <b>seven</b></p></div>"
          "<div data-t=r><p><em>eight</em></p></div>";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StyleEngine remembering;
        StyleEngine again;
        again.context.remember_sharing = 0;
        auto kept = remembering.build(html);
        auto anew = again.build(html);
        ASSERT_EQ(kept->elements.size(), anew->elements.size());
        // Creation styles each element for the first time, which makes no memo; the second
        // pass makes them, and the third finds the memo of every shared element standing but
        // those of q's children: q, of a style attribute, is computed again into a new record.
        for (int pass = 2; pass <= 3; ++pass) {
            auto const before = kept->style_state.styles_kept_by_memo;
            kept->compute_styles(remembering.context, *kept->root, true);
            anew->compute_styles(again.context, *anew->root, true);
            EXPECT_EQ(kept->style_state.styles_kept_by_memo - before, pass == 2 ? 0u : 9u) << "pass " << pass;
        }
        EXPECT_EQ(anew->style_state.styles_kept_by_memo, 0u);
        c.change(*kept, remembering);
        c.change(*anew, again);
        for (int pass = 1; pass <= 2; ++pass) {
            SCOPED_TRACE(pass);
            kept->compute_styles(remembering.context, *kept->root, true);
            anew->compute_styles(again.context, *anew->root, true);
            for (ElementId i = 0; i < kept->elements.size(); ++i) {
                EXPECT_EQ(style_fields_text(*kept->elements[i].computed_style),
                    style_fields_text(*anew->elements[i].computed_style))
                    << "record " << i;
            }
            EXPECT_EQ(style_holders(*kept), style_holders(*anew));
            EXPECT_EQ(kept->style_state.style_serial, anew->style_state.style_serial);
        }
    }
}

// The HTML pages of the tree's fixtures and fuzz seeds, and a generated page of sections
// alike in a sheet of class, tag, child and state rules.
std::vector<std::string> fixture_pages()
{
    std::vector<std::string> pages;
    std::filesystem::path const root(BRINDLE_SOURCE_ROOT);
    std::vector<std::filesystem::path> paths;
    for (char const* folder : { "tools", "fuzz/corpus" }) {
        for (auto const& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            if (entry.is_regular_file() && entry.path().extension() == ".html") {
                paths.push_back(entry.path());
            }
        }
    }
    std::sort(paths.begin(), paths.end());
    for (auto const& path : paths) {
        std::ifstream in(path, std::ios::binary);
        pages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string generated = "<style>";
    for (int i = 0; i < 120; ++i) {
        std::string const n = std::to_string(i % 20);
        generated += ".c" + n + "{margin-left:" + n + "px}" + (i % 3 == 0 ? " div .c" + n + "{color:#3" + n + "}" : "")
            + (i % 4 == 0 ? " .c" + n + " > p{padding:1px}" : "") + (i % 5 == 0 ? " li:hover{color:red}" : "")
            + (i % 7 == 0 ? " p[data-k='" + n + "']{line-height:1.4}" : "");
    }
    generated += "</style><body>";
    for (int i = 0; i < 150; ++i) {
        generated += "<section class=c" + std::to_string(i * 7 % 20) + "><h2>s</h2><div class='c"
            + std::to_string(i % 20) + " c" + std::to_string(i * 3 % 20) + "'><p data-k=" + std::to_string(i % 20)
            + ">market growth <a href=#x>link</a> <em>em</em></p><ul><li>one</li><li>two</li></ul></div></section>";
    }
    pages.push_back(generated);
    return pages;
}

TEST(StyleSharing, fixture_pages_style_alike_with_memos_without_them_and_alone)
{
    constexpr std::string_view master = "html, body, div, p, section, ul, li, h2 { display: block } head, style,"
                                        " title { display: none } a:link { color: #00f } li { display: list-item }";
    std::vector<std::string> const pages = fixture_pages();
    EXPECT_GT(pages.size(), 500u);
    // With styles found by elements' declarations and without.
    for (std::uint8_t by_declarations : { 1, 0 }) {
        SCOPED_TRACE(by_declarations != 0 ? "by declarations too" : "by rules alone");
        std::uint64_t kept_by_memo = 0;
        std::uint64_t found_by_declarations = 0;
        for (std::size_t page = 0; page < pages.size(); ++page) {
            SCOPED_TRACE(page < pages.size() - 1 ? pages[page].substr(0, 200) : "the generated page");
            StyleEngine remembering;
            StyleEngine again;
            StyleEngine alone;
            again.context.remember_sharing = 0;
            alone.context.share_styles = 0;
            remembering.context.share_by_declarations = by_declarations;
            again.context.share_by_declarations = by_declarations;
            auto kept = remembering.build(pages[page], master);
            auto anew = again.build(pages[page], master);
            auto apart = alone.build(pages[page], master);
            ASSERT_EQ(kept->elements.size(), apart->elements.size());
            auto compare = [&] {
                for (ElementId i = 0; i < kept->elements.size(); ++i) {
                    ASSERT_EQ(style_fields_text(*kept->elements[i].computed_style),
                        style_fields_text(*apart->elements[i].computed_style))
                        << "record " << i;
                }
                ASSERT_EQ(style_holders(*kept), style_holders(*anew));
            };
            // Two passes after creation (the first makes the memos, the second finds them), then
            // one after the first element under the body takes an inherited value of its own,
            // which its descendants' keys name.
            for (int pass = 1; pass <= 3; ++pass) {
                SCOPED_TRACE(pass);
                for (auto const& [document, engine] :
                    { std::pair { kept.get(), &remembering }, { anew.get(), &again }, { apart.get(), &alone } }) {
                    if (pass == 3 && document->root) {
                        for (ElementId child : document->element(*document->root).children) {
                            if (document->element(child).kind == element::kind_body
                                && !document->element(child).children.empty()) {
                                ElementId const first = document->element(child).children.front();
                                Element::set_attribute(document->elements, *engine->context.names, first,
                                    document->quirks_mode, "style", "color:#123;font-size:11px");
                                restore_base_style(document->elements, first);
                            }
                        }
                    }
                    if (document->root) {
                        document->compute_styles(engine->context, *document->root, true);
                    }
                }
                compare();
            }
            kept_by_memo += kept->style_state.styles_kept_by_memo;
            found_by_declarations += kept->style_state.styles_found_by_declarations;
        }
        EXPECT_GT(kept_by_memo, 2000u);
        EXPECT_EQ(found_by_declarations > 0, by_declarations != 0);
    }
}

// A style kept with a shared block of rules serves an element whose key would have the head
// and the block of the key it was kept for: after creation and after each change, the values
// are those computed alone, and the records shared and the serials handed out are those of
// making every key. Blocks are long enough to be written through runs; parents alike in their
// inherited fields (the .a lists) give their children one head, other parents another.
TEST(StyleSharing, a_style_kept_with_a_block_of_rules_is_what_making_the_key_finds)
{
    // Lists are named by a data attribute, items by their place in the list: ids and data
    // attributes of their own would keep the items' lists of rules apart.
    auto item = [=](Document const& document, std::string_view list, std::size_t at) {
        return document.element(marked(document, list)).children.at(at);
    };
    auto set = [=](std::string_view id, std::string_view name, std::string_view value) {
        return [=](Document& document, StyleEngine& engine) {
            ElementId const at = marked(document, id);
            Element::set_attribute(document.elements, *engine.context.names, at, document.quirks_mode, name, value);
            restore_base_style(document.elements, at);
            document.reapply_rules(engine.context, *document.root);
        };
    };
    struct Case {
        char const* name;
        std::function<void(Document&, StyleEngine&)> change;
    };
    Case const cases[] = {
        { "nothing", [](Document&, StyleEngine&) {} },
        { "the shared styles forgotten",
            [](Document& document, StyleEngine&) { document.style_state.forget_shared_styles(); } },
        { "the runs forgotten", [](Document& document, StyleEngine&) { document.style_state.forget_applied_rules(); } },
        { "the classes of inherited fields forgotten",
            [](Document& document, StyleEngine&) { document.style_state.forget_inherited_classes(); } },
        { "the serials started again", restart_serials },
        // As a computation does that finds its key taken by a nested one.
        { "every entry of the cache given a copy of its record",
            [](Document& document, StyleEngine&) {
                auto& state = document.style_state;
                for (auto& entry : state.style_cache) {
                    entry.second = element::SharedStyle(ComputedStyle(*entry.second));
                }
                ++state.sharing_epoch;
            } },
        { "a parent's inherited field", set("u2", "style", "color:#321") },
        { "a parent made alike another", set("u1", "class", "a") },
        { "a parent's own field", set("u3", "style", "margin-left:4px") },
        { "a child's classes",
            [=](Document& document, StyleEngine& engine) {
                ElementId const at = item(document, "u1", 4);
                Element::set_attribute(
                    document.elements, *engine.context.names, at, document.quirks_mode, "class", "x r5");
                restore_base_style(document.elements, at);
                document.reapply_rules(engine.context, *document.root);
            } },
        { "a child's tag",
            [=](Document& document, StyleEngine& engine) {
                Element::set_tag_name(document.elements, *engine.context.names, item(document, "u4", 3), "p");
                document.reapply_rules(engine.context, *document.root);
            } },
        { "the root's font size", set("h", "style", "font-size:21px") },
    };
    std::string page = "<html data-t=h><style>li{color:red} .x{margin-left:1px} .y:hover{margin:2px} .a{color:green}"
                       " .b{font-size:20px} .c{margin-top:3px} p{display:block}";
    for (int i = 0; i < 24; ++i) {
        page += ".r" + std::to_string(i) + "{padding-left:" + std::to_string(i) + "px} li:hover{color:#"
            + std::to_string(100 + i) + "}";
    }
    page += "</style><body>";
    char const* const lists[] = { "<ul class=a data-t=u0>", "<ul data-t=u1>", "<ul class='a c' data-t=u2>",
        "<ul class=b data-t=u3>", "<ul class=a data-t=u4>" };
    for (char const* list : lists) {
        page += list;
        for (int i = 0; i < 9; ++i) {
            page += i % 3 == 0 ? "<li class='x r1'>a</li>" : i % 3 == 1 ? "<li class='x y r2'>b</li>" : "<li>c</li>";
        }
        page += "</ul>";
    }
    page += "</body></html>";
    constexpr std::string_view master
        = "html, body, ul, li { display: block } style { display: none } li { display: list-item }";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StyleEngine keeping;
        StyleEngine again;
        StyleEngine alone;
        again.context.remember_sharing = 0;
        alone.context.share_styles = 0;
        auto kept = keeping.build(page, master);
        auto anew = again.build(page, master);
        auto apart = alone.build(page, master);
        ASSERT_EQ(kept->elements.size(), apart->elements.size());
        EXPECT_GT(kept->style_state.styles_kept_with_rules, 20u);
        auto compare = [&] {
            for (ElementId i = 0; i < kept->elements.size(); ++i) {
                ASSERT_EQ(style_fields_text(*kept->elements[i].computed_style),
                    style_fields_text(*apart->elements[i].computed_style))
                    << "record " << i;
            }
            EXPECT_EQ(style_holders(*kept), style_holders(*anew));
            EXPECT_EQ(kept->style_state.style_serial, anew->style_state.style_serial);
            // Every item holds the record the cache holds under its key.
            for (Document const* document : { kept.get(), anew.get() }) {
                std::set<ComputedStyle const*> cached;
                for (auto const& entry : document->style_state.style_cache) {
                    cached.insert(entry.second.get());
                }
                for (std::string_view list : { "u0", "u1", "u2", "u3", "u4" }) {
                    for (ElementId at : document->element(marked(*document, list)).children) {
                        EXPECT_TRUE(cached.contains(document->element(at).computed_style.get())) << list;
                    }
                }
            }
        };
        compare();
        for (auto const& [document, engine] :
            { std::pair { kept.get(), &keeping }, { anew.get(), &again }, { apart.get(), &alone } }) {
            c.change(*document, *engine);
        }
        for (int pass = 1; pass <= 2; ++pass) {
            SCOPED_TRACE(pass);
            kept->compute_styles(keeping.context, *kept->root, true);
            anew->compute_styles(again.context, *anew->root, true);
            apart->compute_styles(alone.context, *apart->root, true);
            compare();
        }
        EXPECT_EQ(anew->style_state.styles_kept_with_rules, 0u);
    }
}

// A shared block's applied rules, written through the runs the style state holds, are the
// words and the hash that looking at each rule gives: for any start of the hash, asked again,
// after other blocks, after the block was let go by every list and a new one made in its place,
// among more blocks than the state keeps at hand, and past the limit that empties the runs. A list of its own is
// written rule by rule.
TEST(StyleSharing, a_shared_blocks_applied_rules_are_what_looking_at_each_rule_gives)
{
    auto rule
        = [](std::size_t n) { return reinterpret_cast<css::Selector const*>(std::uintptr_t { 0x10000 } + 16 * n); };
    // Entries by pattern: '1' applied, '0' offered only.
    auto entries = [&](std::string_view pattern, std::size_t first_rule) {
        std::vector<MatchedRule> made;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            made.push_back(MatchedRule { rule(first_rule + i), static_cast<std::uint8_t>(pattern[i] == '1') });
        }
        return made;
    };
    auto shared_list = [&](std::string_view pattern, std::size_t first_rule) {
        auto const made = entries(pattern, first_rule);
        MatchedRules list;
        list.append_shared(made.data(), made.size());
        return list;
    };
    std::uint64_t const starts[] = { 0, 1, SharingKey::hash_start, 0xFFFFFFFFFFFFFFFFull };
    auto expect_alike = [&](StyleState& state, MatchedRules const& list) {
        for (std::uint64_t start : starts) {
            std::string each;
            std::string through;
            std::uint64_t const h_each
                = applied_rules_for_testing(state, list, AppliedRulesRoad::each_rule, each, start);
            std::uint64_t const h_through
                = applied_rules_for_testing(state, list, AppliedRulesRoad::shared_runs, through, start);
            EXPECT_EQ(through, each) << start;
            EXPECT_EQ(h_through, h_each) << start;
        }
    };
    // Short lists are walked rule by rule on both roads; from 16 entries a shared block's
    // go through its run.
    char const* const patterns[] = { "1", "0110", "0000000000000000", "1111111111111111", "0000000000000001",
        "1000000000000000", "0110100111010011", "00000000000000000000000000000001",
        "1000000000000000000000000000000000000000000000000000000011", "00000000000000001", "0000000000000000111",
        "1000000000000000000000000000000000000000000000000000000000000101" };
    StyleState state;
    std::vector<MatchedRules> lists;
    for (std::size_t i = 0; i < std::size(patterns); ++i) {
        lists.push_back(shared_list(patterns[i], i * 100));
        ASSERT_TRUE(lists.back().is_shared());
    }
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < lists.size(); ++i) {
            SCOPED_TRACE(patterns[i]);
            expect_alike(state, lists[i]);
            // A copy holds the same block.
            MatchedRules const copy = lists[i];
            expect_alike(state, copy);
        }
    }
    EXPECT_EQ(state.applied_rules.size(), std::size(patterns) - 2);
    // Each block let go by its lists, and a block of the same size with other rules made
    // right after, which may take its place in memory.
    for (std::size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(patterns[i]);
        lists[i] = MatchedRules {};
        std::string flipped = patterns[i];
        for (char& c : flipped) {
            c = c == '1' ? '0' : '1';
        }
        MatchedRules const next = shared_list(flipped, 5000 + i * 100);
        expect_alike(state, next);
    }
    // A list of its own, which the runs do not hold.
    auto const own_entries = entries("01101000000000000001", 9000);
    MatchedRules own;
    for (auto const& entry : own_entries) {
        own.push_back(entry);
    }
    ASSERT_FALSE(own.is_shared());
    expect_alike(state, own);
    // More blocks than the state has slots for its last asked ones, each of other rules: the
    // earlier ones asked again after each new one is noted (which may grow the map and move
    // its entries), then all of them in a few orders, so that blocks of one slot take turns.
    std::vector<MatchedRules> turns;
    std::size_t const turn_count = 4 * StyleState::applied_slot_count + 3;
    for (std::size_t i = 0; i < turn_count; ++i) {
        SCOPED_TRACE(i);
        turns.push_back(shared_list(i % 2 == 0 ? "0110100111010011" : "10000000000000000001", 40000 + 32 * i));
        for (std::size_t j = i % 5; j <= i; j += 5) {
            expect_alike(state, turns[j]);
        }
    }
    for (std::size_t const stride : { 1, 2, 7, 64 }) {
        for (std::size_t k = 0; k < turn_count; ++k) {
            SCOPED_TRACE(stride * 1000 + k);
            expect_alike(state, turns[k * stride % turn_count]);
        }
    }
    // Past the limit, the runs start again.
    std::vector<MatchedRules> many;
    for (std::size_t i = 0; i < StyleState::applied_rules_limit + 10; ++i) {
        many.push_back(shared_list(i % 3 == 0 ? "1010000000000000" : "0100000000000001", 20000 + 16 * i));
        std::string words;
        applied_rules_for_testing(state, many.back(), AppliedRulesRoad::shared_runs, words, 0);
    }
    EXPECT_LE(state.applied_rules.size(), StyleState::applied_rules_limit);
    for (std::size_t i = 0; i < many.size(); i += 97) {
        expect_alike(state, many[i]);
    }
    // The runs a document's pass made, for its elements' lists.
    StyleEngine engine;
    // Enough rules for the sheet to be indexed, where elements alike take the offers kept
    // of the first of them.
    std::string page = "<style>li{color:red} .x{margin-left:1px} .y:hover{margin:2px}";
    for (int i = 0; i < 24; ++i) {
        page += ".r" + std::to_string(i) + "{padding-left:" + std::to_string(i) + "px} li:hover{color:#"
            + std::to_string(100 + i) + "}";
    }
    page += "</style><body><ul>";
    for (int i = 0; i < 40; ++i) {
        page += i % 3 == 0 ? "<li class='x r1'>a</li>" : i % 3 == 1 ? "<li class='x y r2'>b</li>" : "<li>c</li>";
    }
    auto document = engine.build(page + "</ul></body>", "body, ul, li { display: block } style { display: none }");
    std::size_t shared = 0;
    for (auto const& record : document->elements) {
        auto const& list = record.element_fields().matched_rules;
        shared += list.is_shared() ? 1 : 0;
        expect_alike(document->style_state, list);
    }
    EXPECT_GT(shared, 30u);
    EXPECT_FALSE(document->style_state.applied_rules.empty());
}

// A key by declarations writes two lists alike only when they are equal: each value kind,
// each field of a value, a declaration's flags and property, and the split of lists and texts
// changed one at a time give keys of their own, and a copy gives the same key. Values it does
// not write (a calc() tree, images, tokens with children, texts past the key's room) give none.
// The style pass's test of declarations alike, which stands for comparing their keys, agrees.
TEST(StyleSharing, a_key_by_declarations_tells_apart_every_change_of_a_declaration)
{
    using style::PropertyValue;
    auto length = [](float value, std::uint32_t unit) {
        css_length::CssLength made;
        css_length::CssLength::set_value(made, value, unit);
        return made;
    };
    auto keyword = [](std::int32_t index) {
        css_length::CssLength made;
        css_length::CssLength::set_keyword(made, index);
        return made;
    };
    auto color = [](web_color::ColorFlag flag, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        return web_color::ColorValue { flag, web_color::WebColor { r, g, b, a } };
    };
    auto token = [](std::int32_t kind, float number, std::string_view text, std::string_view source = {},
                     std::uint8_t non_integer = 0, std::uint8_t hash_is_id = 0) {
        css::CssToken made;
        made.kind = kind;
        made.number = number;
        made.text = css::CssText(text);
        made.source_text = css::CssText(source);
        made.non_integer = non_integer;
        made.hash_is_id = hash_is_id;
        return made;
    };
    auto tokens = [](std::initializer_list<css::CssToken> list) { return css::CssTokenList(list); };
    using web_color::ColorFlag;
    using Pair = PropertyValue::LengthPair;
    std::uint32_t const margin = string_id::builtin_id("margin-left");
    std::uint32_t const padding = string_id::builtin_id("padding-left");
    struct Declared {
        std::uint32_t property;
        PropertyValue value;
        std::uint8_t important { 0 };
        std::uint8_t has_var { 0 };
    };
    // Each list of declarations (most of one) differs from every other in one thing.
    std::vector<std::vector<Declared>> const lists = {
        {},
        { { margin, PropertyValue {} } },
        { { margin, PropertyValue::Inherit {} } },
        { { margin, style::CssWideKeyword::Initial } },
        { { margin, style::CssWideKeyword::Unset } },
        { { margin, PropertyValue::Enum { 0 } } },
        { { margin, PropertyValue::Enum { 1 } } },
        { { padding, PropertyValue::Enum { 1 } } },
        { { margin, PropertyValue::Enum { 1 }, 1 } },
        { { margin, PropertyValue::Enum { 1 }, 0, 1 } },
        { { margin, PropertyValue::Number { 1 } } },
        { { margin, PropertyValue::Number { 1.5f } } },
        { { margin, length(1, css_length::unit_px) } },
        { { margin, length(2, css_length::unit_px) } },
        { { margin, length(1, css_length::unit_em) } },
        { { margin, keyword(1) } },
        { { margin, keyword(2) } },
        { { margin, color(ColorFlag::Color, 1, 2, 3, 255) } },
        { { margin, color(ColorFlag::CurrentColor, 1, 2, 3, 255) } },
        { { margin, color(ColorFlag::Color, 9, 2, 3, 255) } },
        { { margin, color(ColorFlag::Color, 1, 9, 3, 255) } },
        { { margin, color(ColorFlag::Color, 1, 2, 9, 255) } },
        { { margin, color(ColorFlag::Color, 1, 2, 3, 9) } },
        { { margin, std::vector<std::uint32_t> {} } },
        { { margin, std::vector<std::uint32_t> { 1, 2 } } },
        { { margin, std::vector<std::uint32_t> { 2, 1 } } },
        { { margin, std::vector<std::uint32_t> { 1, 2, 0 } } },
        { { margin, std::vector<css_length::CssLength> { length(1, css_length::unit_px) } } },
        { { margin, std::vector<css_length::CssLength> { length(1, css_length::unit_px), keyword(0) } } },
        { { margin, std::vector<Pair> { { length(1, css_length::unit_px), length(2, css_length::unit_px) } } } },
        { { margin, std::vector<Pair> { { length(2, css_length::unit_px), length(1, css_length::unit_px) } } } },
        { { margin, std::string() } },
        { { margin, std::string("ab") } },
        { { margin, std::string("abcdefgh") } },
        { { margin, std::string("abcdefgh\0", 9) } },
        { { margin, std::vector<std::string> {} } },
        { { margin, std::vector<std::string> { "" } } },
        { { margin, std::vector<std::string> { "ab" } } },
        { { margin, std::vector<std::string> { "a", "b" } } },
        { { margin, std::vector<std::string> { "a", "", "b" } } },
        { { margin, tokens({}) } },
        { { margin, tokens({ token(css::kind_ident, 0, "ab") }) } },
        { { margin, tokens({ token(css::kind_ident, 0, "a"), token(css::kind_ident, 0, "b") }) } },
        { { margin, tokens({ token(css::kind_ident, 0, "ab", "AB") }) } },
        { { margin, tokens({ token(css::kind_ident, 0, "a", "b") }) } },
        { { margin, tokens({ token(css::kind_number, 1, "") }) } },
        { { margin, tokens({ token(css::kind_number, 2, "") }) } },
        { { margin, tokens({ token(css::kind_number, 1, "", "", 1) }) } },
        { { margin, tokens({ token(css::kind_number, 1, "", "", 0, 1) }) } },
        { { margin, PropertyValue::Enum { 1 } }, { padding, PropertyValue::Enum { 1 } } },
        { { margin, PropertyValue::Enum { 1 } }, { padding, PropertyValue::Enum { 2 } } },
        // Fields past what a declaration's one word holds: high bits of the value, a flag of
        // more than one bit, a property id past 16 bits, a unit past the named ones or an unusual
        // keyword mark.
        { { margin, PropertyValue::Enum { 0x80000001u } } },
        { { margin, PropertyValue::Number { -1 } } },
        { { margin, PropertyValue::Enum { 1 }, 2 } },
        { { margin, PropertyValue::Enum { 1 }, 0, 2 } },
        { { margin | 1u << 16, PropertyValue::Enum { 1 } } },
        { { margin | 1u << 16, PropertyValue::Enum { 1 } }, { margin | 2u << 16, PropertyValue::Enum { 1 } } },
        { { margin | 1u << 16, std::vector<std::uint32_t> { 1, 2 } } },
        { { margin, length(1, 256 + css_length::unit_px) } },
        { { margin, length(1, 512 + css_length::unit_px) } },
        { { margin,
            [&] {
                css_length::CssLength made = keyword(1);
                made.predefined = 2;
                return made;
            }() } },
        { { margin,
            [&] {
                css_length::CssLength made = keyword(1);
                made.predefined = 3;
                return made;
            }() } },
        { { margin,
            [&] {
                css_length::CssLength made = keyword(1);
                made.unit = css_length::unit_px;
                return made;
            }() } },
    };
    auto make = [](std::vector<Declared> const& list) {
        style::Style style;
        for (Declared const& entry : list) {
            style.add_property(
                entry.property, style::PropertyDeclaration { entry.value.clone(), 0, entry.important, entry.has_var });
        }
        return style;
    };
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(i);
        std::optional<std::string> const key = declared_key_for_testing(make(lists[i]));
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(declared_key_for_testing(make(lists[i])), key);
        auto const [at, fresh] = seen.emplace(*key, i);
        EXPECT_TRUE(fresh) << "the same key as list " << at->second;
    }

    css_length::CssLength tree;
    css_length::CssLength::set_calc(tree, std::make_shared<css_length::CalcExpr const>());
    css::CssToken function = token(css::kind_function, 0, "f");
    function.children.push_back(token(css::kind_ident, 0, "x"));
    std::vector<std::vector<Declared>> const unwritten = {
        { { margin, tree } },
        { { margin, std::vector<css_length::CssLength> { length(1, css_length::unit_px), tree } } },
        { { margin, std::vector<Pair> { { length(1, css_length::unit_px), tree } } } },
        { { margin, std::vector<style::BackgroundLayer> {} } },
        { { margin, tokens({ function }) } },
        { { margin, std::string(4000, 'x') } },
        { { margin, PropertyValue::Enum { 1 } }, { padding, tree } },
    };
    for (std::size_t i = 0; i < unwritten.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(declared_key_for_testing(make(unwritten[i])).has_value());
        EXPECT_FALSE(declarations_alike_for_testing(make(unwritten[i]), make(unwritten[i])));
    }

    // The style pass tells declarations alike without their keys: never two of different
    // keys, and the same declarations stored at other orders whenever it compares their kind.
    using Tag = PropertyValue::Tag;
    auto compared = [](std::vector<Declared> const& list) {
        return std::all_of(list.begin(), list.end(), [](Declared const& entry) {
            Tag const tag = entry.value.tag();
            return tag != Tag::LengthPairList && tag != Tag::String && tag != Tag::StringList;
        });
    };
    for (std::size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(i);
        style::Style const made = make(lists[i]);
        style::Style later = make(lists[i]);
        for (auto& entry : later.properties) {
            entry.second.order += 7;
        }
        EXPECT_EQ(declarations_alike_for_testing(later, made), compared(lists[i]));
        for (std::size_t j = 0; j < lists.size(); ++j) {
            if (j != i) {
                EXPECT_FALSE(declarations_alike_for_testing(make(lists[j]), made)) << "list " << j;
            }
        }
    }
}

// Elements keyed by their parent's inherited fields whose rules differ and whose
// declarations are equal hold one style record; a value, a flag or a field of the key's head
// apart keeps them apart. After creation, a hover and its end and a change of the root's font
// size, every value is the one computed alone, and the records shared are those of making
// every key again (memos off); with the declarations' road off, no two such elements share.
TEST(StyleSharing, elements_of_equal_declarations_share_a_style_whatever_their_rules)
{
    struct Case {
        std::string_view sheet;
        std::string_view body;
        bool shared;
    };
    constexpr std::string_view siblings = "<div><p class=x data-t=a>one</p><p class=y data-t=b>two</p></div>";
    constexpr std::string_view cousins
        = "<div class=m1><p class=x data-t=a>one</p></div><div class=m2><p class=y data-t=b>two</p></div>";
    Case const cases[] = {
        // Rules apart, declarations alike.
        { ".x{color:red}.y{color:red}", siblings, true },
        { ".x{color:red;margin-left:1px}.y{color:red}.y{margin-left:1px}", siblings, true },
        { ".x{color:blue}.x{color:red}.y{color:red}", siblings, true },
        { ".x{margin:1px 2px}.y{margin:1px 2px 1px}", siblings, true },
        { ".x{border:1px solid #ccc;line-height:1.4}.y{border:1px solid #ccc}.y{line-height:1.4}", siblings, true },
        { ".m1{margin-left:3px}.m2{border:1px solid}.x{padding:2px}.y{padding:2px}", cousins, true },
        // A value of each kind apart, or a flag.
        { ".x{display:block}.y{display:inline-block}", siblings, false },
        { ".x{margin-left:1px}.y{margin-left:2px}", siblings, false },
        { ".x{margin-left:1px}.y{margin-left:1em}", siblings, false },
        { ".x{width:auto}.y{width:0}", siblings, false },
        { ".x{line-height:1.4}.y{line-height:1.5}", siblings, false },
        { ".x{color:#336}.y{color:#337}", siblings, false },
        { ".x{font-family:a, b}.y{font-family:a}", siblings, false },
        { ".x{color:red !important}.y{color:red}", siblings, false },
        { ".x{color:red}.y{color:red;margin-left:0}", siblings, false },
        { ".x{margin-left:calc(1px + 1%)}.y{margin-left:calc(1px + 1%)}", siblings, false },
        // A generated child's declarations come with its parent's rules, which its key names
        // by the parent's serial.
        { ".x::before{content:'x'}.y::before{content:'y'}.x{color:red}.y{color:red}", siblings, false },
        { ".x::after{content:'x'}.x{color:red}.y{color:red}", siblings, false },
        // A field of the head apart: the tag, the parent's display or inherited fields.
        { ".x{color:red}.y{color:red}", "<div><p class=x data-t=a>one</p><div class=y data-t=b>two</div></div>",
            false },
        { ".m1{display:flex}.x{color:red}.y{color:red}", cousins, false },
        { ".m1{font-size:30px}.x{color:red}.y{color:red}", cousins, false },
    };
    constexpr std::string_view master
        = "html, body, div, p { display: block } style { display: none } p:hover { color: green }";
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.sheet) + " | " + std::string(c.body));
        std::string const html = "<html data-t=h><style>" + std::string(c.sheet) + "</style><body>"
            + std::string(c.body) + "</body></html>";
        StyleEngine declaring;
        StyleEngine again;
        StyleEngine off;
        StyleEngine alone;
        again.context.remember_sharing = 0;
        off.context.share_by_declarations = 0;
        alone.context.share_styles = 0;
        std::pair<StyleEngine*, std::unique_ptr<Document>> built[]
            = { { &declaring, declaring.build(html, master) }, { &again, again.build(html, master) },
                  { &off, off.build(html, master) }, { &alone, alone.build(html, master) } };
        Document const& apart = *built[3].second;
        auto shares = [](Document const& document) {
            return document.element(marked(document, "a"))
                .computed_style.same_record(document.element(marked(document, "b")).computed_style);
        };
        auto compare = [&](bool hovered) {
            for (auto const& [engine, document] : built) {
                ASSERT_EQ(document->elements.size(), apart.elements.size());
                for (ElementId i = 0; i < apart.elements.size(); ++i) {
                    ASSERT_EQ(style_fields_text(*document->elements[i].computed_style),
                        style_fields_text(*apart.elements[i].computed_style))
                        << "record " << i;
                }
            }
            EXPECT_EQ(style_holders(*built[0].second), style_holders(*built[1].second));
            EXPECT_EQ(shares(*built[0].second), c.shared && !hovered);
            EXPECT_FALSE(shares(*built[2].second));
        };
        compare(false);
        auto change = [&](std::function<void(Document&, StyleEngine&)> const& step) {
            for (auto& [engine, document] : built) {
                step(*document, *engine);
                document->compute_styles(engine->context, *document->root, true);
            }
        };
        auto hover = [](bool on) {
            return [on](Document& document, StyleEngine& engine) {
                auto& pseudo_classes = document.element(marked(document, "a")).edit_element_fields().pseudo_classes;
                if (on) {
                    pseudo_classes.push_back(string_id::builtin_id("hover"));
                } else {
                    pseudo_classes.clear();
                }
                document.reapply_rules(engine.context, *document.root);
            };
        };
        change(hover(true));
        compare(true);
        change(hover(false));
        compare(false);
        change([](Document& document, StyleEngine& engine) {
            ElementId const root = marked(document, "h");
            Element::set_attribute(
                document.elements, *engine.context.names, root, document.quirks_mode, "style", "font-size:20px");
            restore_base_style(document.elements, root);
        });
        compare(false);
        EXPECT_EQ(built[2].second->style_state.styles_found_by_declarations, 0u);
    }
}

// Keys by declarations take no entry while they and the cache hold the limit together, and
// the cache alone restarts the serials: styles stay as computed alone, and a restart empties
// both maps.
TEST(StyleSharing, keys_by_declarations_stop_at_the_cache_limit)
{
    std::string const html = "<html data-t=h><style>.x{color:red}.y{color:red}</style><body>"
                             "<div><p class=x data-t=a>one</p><p class=y data-t=b>two</p></div></body></html>";
    constexpr std::string_view master = "html, body, div, p { display: block } style { display: none }";
    StyleEngine engine;
    StyleEngine alone;
    alone.context.share_styles = 0;
    auto document = engine.build(html, master);
    auto apart = alone.build(html, master);
    auto& state = document->style_state;
    ASSERT_GT(state.styles_found_by_declarations, 0u);
    for (std::size_t i = 0; state.style_cache.size() + state.declared_styles.size() < StyleState::style_cache_limit;
         ++i) {
        state.declared_styles.emplace(state.key_texts.keep("d" + std::to_string(i)), element::SharedStyle {});
    }
    std::size_t const declared = state.declared_styles.size();
    std::uint64_t const found = state.styles_found_by_declarations;
    // A root font size of their own gives the paragraphs new keys.
    for (auto* built : { document.get(), apart.get() }) {
        ElementId const root = marked(*built, "h");
        Element::set_attribute(
            built->elements, *engine.context.names, root, built->quirks_mode, "style", "font-size:20px");
        restore_base_style(built->elements, root);
    }
    document->compute_styles(engine.context, *document->root, true);
    apart->compute_styles(alone.context, *apart->root, true);
    EXPECT_EQ(state.declared_styles.size(), declared);
    EXPECT_EQ(state.styles_found_by_declarations, found);
    EXPECT_FALSE(state.must_restart_serials());
    ASSERT_EQ(document->elements.size(), apart->elements.size());
    for (ElementId i = 0; i < apart->elements.size(); ++i) {
        EXPECT_EQ(style_fields_text(*document->elements[i].computed_style),
            style_fields_text(*apart->elements[i].computed_style))
            << "record " << i;
    }

    for (std::size_t i = 0; state.style_cache.size() < StyleState::style_cache_limit; ++i) {
        state.style_cache.emplace(state.key_texts.keep("x" + std::to_string(i)), element::SharedStyle {});
    }
    EXPECT_TRUE(state.must_restart_serials());
    document->compute_styles(engine.context, *document->root, true);
    EXPECT_LT(state.style_cache.size(), 100u);
    EXPECT_LT(state.declared_styles.size(), 100u);
}

TEST(StyleAttribute, splits_declarations_and_serves_repeats_from_the_cache)
{
    auto split = style::split_declaration_texts("color:red; width: 10px ;;content:'a;b';background:url(a;b)");
    ASSERT_TRUE(split);
    EXPECT_EQ(
        *split, (std::vector<std::string_view> { "color:red", "width: 10px", "content:'a;b'", "background:url(a;b)" }));
    EXPECT_FALSE(style::split_declaration_texts("width:f(1));color:red"));
    EXPECT_FALSE(style::split_declaration_texts("content:'a"));

    StyleEngine engine;
    auto& cache = *engine.shared->declaration_cache;
    auto document = engine.build("<p id=a style='color:red; width: 10px'></p><p id=b style='color:red'></p>"
                                 "<p id=c style='width:10vw'></p><p id=d style='/*c*/color:blue'></p>");
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(engine.style(*document, "b").color.color.red, 255);
    EXPECT_EQ(engine.style(*document, "d").color.color.blue, 255);
    EXPECT_EQ(length_text(engine.style(*document, "c").width), "80px");
    // The container's part in the key: a parse without it is stored apart.
    auto names = std::make_unique<string_id::DocumentNames>(*engine.shared->names);
    style::Style style;
    style::add_inline_text(style, *names, &cache, "color:red", nullptr);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_TRUE(cache.find(std::string("color:red") + '\1'));
    EXPECT_TRUE(cache.find(std::string("color:red") + '\0'));
}

TEST(StyleAttribute, animated_values_after_the_marker_apply_without_cache_or_raw_twins)
{
    StyleEngine engine;
    auto names = std::make_unique<string_id::DocumentNames>(*engine.shared->names);
    auto const& raw = engine.shared->names->raw_property_tables();
    auto const opacity = string_id::builtin_id("opacity");
    auto const opacity_twin = raw.twin_of(opacity);
    ASSERT_TRUE(opacity_twin);
    for (bool marked : { true, false }) {
        SCOPED_TRACE(marked);
        style::DeclarationCache cache;
        style::Style style;
        std::string text = std::string(marked ? "-bn-anim:1;" : "") + "opacity:0.5;padding-top:4px";
        style::add_inline_text(style, *names, &cache, text, nullptr);
        // The running value is the element's value either way.
        EXPECT_NE(style.find_property(opacity), nullptr);
        EXPECT_NE(style.find_property(string_id::builtin_id("padding-top")), nullptr);
        // The declared raw text stays the widget's own; a value of every frame stays out of
        // the cache.
        EXPECT_EQ(style.find_property(*opacity_twin) != nullptr, !marked);
        EXPECT_EQ(cache.size(), marked ? 0u : 2u);
    }
}

TEST(StyleAttribute, the_cache_empties_past_its_entry_limit)
{
    style::DeclarationCache cache;
    for (std::size_t i = 0; i <= style::DeclarationCache::max_entries; ++i) {
        cache.insert("k" + std::to_string(i), {});
    }
    EXPECT_EQ(cache.size(), 50001u);
    cache.insert("next", {});
    EXPECT_EQ(cache.size(), 1u);
}

TEST(VarDeclarations, resolves_in_declaration_order_and_keeps_later_longhands)
{
    struct Case {
        std::string_view declarations;
        std::string expected_left;
        std::string expected_top;
    };
    Case const cases[] = {
        { "--m:7px;margin:var(--m);margin-left:5px", "5px", "7px" },
        { "--m:7px;margin-left:5px;margin:var(--m)", "7px", "7px" },
        { "--m:7px;margin:var(--m) !important;margin-left:5px", "7px", "7px" },
        { "margin-left:var(--missing)", "0px", "0px" },
        // A cycle makes both initial; the fallback then stands in.
        { "--a:var(--b);--b:var(--a);margin-left:var(--a, 3px)", "3px", "0px" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.declarations);
        StyleEngine engine;
        auto document = engine.build(
            "<div style='margin-left:9px'><p id=t style='" + std::string(c.declarations) + "'></p></div>");
        auto const& style = engine.style(*document, "t");
        EXPECT_EQ(length_text(style.margin_left), c.expected_left);
        EXPECT_EQ(length_text(style.margin_top), c.expected_top);
    }
    // An ancestor's keyword hides a value further up; a failed custom property is initial.
    StyleEngine engine;
    auto document = engine.build("<div style='--c:4px'><div style='--c:initial'><p id=t style='margin-left:var(--c,"
                                 "2px)'></p></div></div><p id=u style='--x:var(--nope);margin-left:var(--x, 6px)'>");
    EXPECT_EQ(length_text(engine.style(*document, "t").margin_left), "0px");
    EXPECT_EQ(length_text(engine.style(*document, "u").margin_left), "6px");
}

TEST(Revert, rolls_back_to_the_document_rules)
{
    StyleEngine engine;
    auto document = engine.build("<style>p{margin-left:3px !important}p{margin-left:4px}div{color:red}</style>"
                                 "<div><p id=a style='margin-left:revert'></p><span id=b style='color:revert'></span>"
                                 "<span id=c style='margin-left:revert'></span></div>");
    EXPECT_EQ(length_text(engine.style(*document, "a").margin_left), "3px");
    EXPECT_EQ(engine.style(*document, "b").color.color.red, 255);
    EXPECT_EQ(length_text(engine.style(*document, "c").margin_left), "0px");
}

TEST(StylePass, styles_kinds_as_they_ask_and_requests_images_once)
{
    StyleEngine engine;
    auto document = engine.build("<style>p{color:red}</style><p id=p>x</p><img id=i src='a.png'>"
                                 "<img id=j src='b.png' style='width:5px;height:6px'>");
    ElementId style_element = 0;
    for (ElementId i = 0; i < document->elements.size(); ++i) {
        if (document->elements[i].kind == kind_style) {
            style_element = i;
        }
    }
    EXPECT_EQ(document->elements[style_element].computed_style->display, display_none);
    // Text takes its parent's inherited values.
    auto const& p = document->elements[engine.by_id(*document, "p")];
    ASSERT_FALSE(p.children.empty());
    EXPECT_EQ(document->elements[p.children[0]].computed_style->color.color.red, 255);
    EXPECT_EQ(document->elements[p.children[0]].computed_style->display, display_inline_text);
    EXPECT_EQ(engine.container.images, (std::vector<std::string> { "a.png|", "b.png||redraw" }));
    document->compute_styles(engine.context, *document->root, true);
    EXPECT_EQ(engine.container.images.size(), 2u);
}

// A text record takes no border or outline: their widths compute to 0 under a parent
// with wide solid borders and outlines, and stay 0 after a restyle.
TEST(StyleSharing, alike_elements_and_the_text_records_of_one_parent_hold_one_style_record)
{
    StyleEngine engine;
    auto document = engine.build("<p id=p style='color:red'>one two <b id=b style='font-weight:700'>three</b> four</p>"
                                 "<ul><li id=a class=x>five</li><li id=c class=x>six</li></ul>");
    auto const& elements = document->elements;
    auto text_under = [&](std::string_view id) {
        std::vector<ElementId> found;
        ElementId const parent = engine.by_id(*document, id);
        for (ElementId i = 0; i < elements.size(); ++i) {
            if ((elements[i].kind == kind_text || elements[i].kind == kind_space) && elements[i].parent == parent) {
                found.push_back(i);
            }
        }
        return found;
    };
    auto check = [&] {
        auto const in_p = text_under("p");
        ASSERT_GE(in_p.size(), 5u);
        for (ElementId text : in_p) {
            EXPECT_TRUE(elements[text].computed_style.same_record(elements[in_p[0]].computed_style));
            EXPECT_EQ(elements[text].computed_style->color, engine.style(*document, "p").color);
            EXPECT_EQ(elements[text].computed_style->display, display_inline_text);
        }
        // The text under b inherits b's values (its own weight), not p's record.
        auto const in_b = text_under("b");
        ASSERT_EQ(in_b.size(), 1u);
        EXPECT_FALSE(elements[in_b[0]].computed_style.same_record(elements[in_p[0]].computed_style));
        EXPECT_EQ(elements[in_b[0]].computed_style->font_weight.value, engine.style(*document, "b").font_weight.value);
        EXPECT_TRUE(elements[engine.by_id(*document, "a")].computed_style.same_record(
            elements[engine.by_id(*document, "c")].computed_style));
    };
    check();
    document->compute_styles(engine.context, *document->root, true);
    check();

    // A change to one holder leaves the others that shared its record as they were.
    auto& first = document->element(text_under("p")[0]);
    first.computed_style.edit().white_space = 3;
    EXPECT_NE(document->element(text_under("p")[1]).computed_style->white_space, 3u);
    EXPECT_EQ(ElementRecord::make(kind_text).computed_style->white_space, ComputedStyle {}.white_space);
}

// A text record's computed and own fields as one text.
std::string text_record_text(ElementRecord const& record)
{
    return style_fields_text(*record.computed_style) + "|" + std::to_string(record.computed_style->text_transform) + ","
        + length_text(record.computed_style->top) + "," + std::to_string(record.has_display_text) + ","
        + (record.has_display_text == 1 ? record.cold_or_initial().display_text : "") + ","
        + std::to_string(record.text_width) + "," + std::to_string(record.text_height) + ","
        + std::to_string(record.measured_font) + "," + std::to_string(record.measure_key) + ","
        + std::to_string(record.needs_measure) + "," + std::to_string(record.spaces_visible);
}

// The words and spaces of a parent are styled a run at a time, by the records that the
// first of the run found; each must end as the one record styled alone does.
TEST(StylePass, text_runs_style_each_record_as_it_is_styled_alone)
{
    struct Case {
        std::string_view body;
        // A change between the passes: "hover" sets #h hovering, "edit" gives the first
        // text record under #h a style of its own, "move" also lists #h's first text record
        // under #m, whose style differs.
        std::string_view change;
    };
    constexpr std::string_view sheet = "<style>#h:hover{color:red;text-transform:uppercase}.u{text-transform:uppercase}"
                                       ".r{position:relative;left:3px;top:2px}#m{color:blue;font-size:30px}"
                                       ".pre{white-space:pre}</style>";
    Case const cases[] = {
        { "<p id=h>one two three</p>", "" },
        { "<p id=h>one two three</p>", "hover" },
        { "<p id=h>one two <b>bold</b> three <i>four</i>five six</p>", "hover" },
        { "<p id=h>one two three</p>", "edit" },
        { "<p id=h>one two three</p><p id=m>four</p>", "move" },
        { "<p id=h class=u>one two <b>three</b> four</p>", "" },
        { "<p id=h><span class=r>one two <em>three four</em> five</span> six</p>", "hover" },
        { "<div id=h class=pre>one\ttwo\n three\n\nfour  five</div>", "hover" },
        { "<ul id=h><li>one</li> <li>two three</li>\n<li>four</li></ul>", "edit" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.body) + " | " + std::string(c.change));
        std::string const html = std::string(sheet) + "<body>" + std::string(c.body);
        StyleEngine runs;
        StyleEngine alone;
        auto by_runs = runs.build(html);
        auto one_by_one = alone.build(html);
        ASSERT_EQ(by_runs->elements.size(), one_by_one->elements.size());
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            if (pass == 1) {
                for (auto* built : { &runs, &alone }) {
                    Document& document = built == &runs ? *by_runs : *one_by_one;
                    ElementId const h = built->by_id(document, "h");
                    ElementId first_text = 0;
                    for (ElementId i = 0; i < document.elements.size(); ++i) {
                        auto const kind = document.elements[i].kind;
                        if ((kind == kind_text || kind == kind_space) && document.elements[i].parent == h) {
                            first_text = i;
                            break;
                        }
                    }
                    ASSERT_NE(first_text, 0u);
                    if (c.change == "hover") {
                        document.element(h).edit_element_fields().pseudo_classes.push_back(
                            string_id::builtin_id("hover"));
                        document.reapply_rules(built->context, *document.root);
                    } else if (c.change == "edit") {
                        document.element(first_text).computed_style.edit().white_space = white_space_pre;
                    } else if (c.change == "move") {
                        document.element(built->by_id(document, "m")).children.push_back(first_text);
                    }
                }
            }
            by_runs->compute_styles(runs.context, *by_runs->root, true);
            // The other document: its elements styled, then every text record that the pass
            // reaches from its initial style on, alone and in the pass's order.
            one_by_one->compute_styles(alone.context, *one_by_one->root, true);
            one_by_one->style_state.forget_text_styles();
            std::vector<ElementId> pending { *one_by_one->root };
            while (!pending.empty()) {
                ElementId const at = pending.back();
                pending.pop_back();
                auto const& children = one_by_one->element(at).children;
                for (auto child = children.rbegin(); child != children.rend(); ++child) {
                    auto const kind = one_by_one->element(*child).kind;
                    if (kind == kind_text || kind == kind_space) {
                        one_by_one->element(*child).computed_style
                            = SharedStyle::initial_with_display(display_inline_text);
                    } else if (kind == kind_script || kind == kind_style || kind == kind_comment) {
                        continue;
                    }
                    pending.push_back(*child);
                }
                auto const kind = one_by_one->element(at).kind;
                if (kind == kind_text || kind == kind_space) {
                    compute_text_style(*one_by_one, alone.context, at);
                }
            }
            std::size_t texts = 0;
            for (ElementId i = 0; i < by_runs->elements.size(); ++i) {
                auto const& record = by_runs->elements[i];
                if (record.kind == kind_text || record.kind == kind_space) {
                    ++texts;
                    EXPECT_EQ(text_record_text(record), text_record_text(one_by_one->elements[i])) << "record " << i;
                }
            }
            EXPECT_GE(texts, 3u);
        }
    }
}

// The text style of a parent is found again among many made, by turns, before it: each
// text record takes its own parent's font size and colour, over parents enough to share
// every slot of the recent ones and to grow the map of text styles while they stand, on a
// new page and on a restyle that makes every parent's style anew.
TEST(StylePass, text_records_of_many_parents_by_turns_take_their_own_parents_style)
{
    constexpr int classes = 40;
    std::string html = "<style>body:hover{color:green}";
    for (int i = 0; i < classes; ++i) {
        html += ".f" + std::to_string(i) + "{font-size:" + std::to_string(10 + i) + "px;color:rgb(" + std::to_string(i)
            + ",0,0)}";
    }
    html += "</style><body id=b>";
    for (int round = 0; round < 3; ++round) {
        html += "<p>";
        for (int i = 0; i < classes; ++i) {
            int const at = round == 1 ? classes - 1 - i : (i * 7 + round) % classes;
            html += "w" + std::to_string(i) + " <span class=f" + std::to_string(at) + ">x <b>y</b> z</span> ";
        }
        html += "</p>";
    }
    StyleEngine engine;
    auto document = engine.build(html);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 1) {
            document->element(engine.by_id(*document, "b"))
                .edit_element_fields()
                .pseudo_classes.push_back(string_id::builtin_id("hover"));
            document->reapply_rules(engine.context, *document->root);
            document->compute_styles(engine.context, *document->root, true);
        }
        std::size_t texts = 0;
        for (ElementId i = 0; i < document->elements.size(); ++i) {
            auto const& record = document->elements[i];
            // Texts of the style sheet and those outside the tree are not styled.
            if ((record.kind != kind_text && record.kind != kind_space) || !record.parent
                || document->element(*record.parent).kind == kind_style) {
                continue;
            }
            ++texts;
            ComputedStyle const& parent = *document->element(*record.parent).computed_style;
            EXPECT_EQ(length_text(record.computed_style->font_size), length_text(parent.font_size)) << "record " << i;
            EXPECT_TRUE(record.computed_style->color == parent.color) << "record " << i;
        }
        EXPECT_GE(texts, std::size_t { 3 * classes * 5 });
    }
}

// An engine of the plain container (which measures em squares: the road of the text loops
// without calls), for the tests that build a page two ways.
struct PlainEngine {
    DocumentContainer container;
    std::shared_ptr<SharedEngineContext const> shared { make_shared_engine_context() };
    EngineContext context { *shared, container };
};

// Checks that two documents built alike in two ways hold alike records: once as built, then
// after the hover state goes on the first element with an id and the styles are computed
// again. Alike: each record's style named by the first record that holds it, and each text
// record's own fields; at least `least_texts` text records.
void expect_alike_after_hover(
    std::array<Document*, 2> documents, std::array<EngineContext*, 2> contexts, std::size_t least_texts)
{
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 1) {
            for (int side = 0; side < 2; ++side) {
                Document& document = *documents[side];
                ElementId h = 0;
                while (h < document.elements.size()
                    && !(is_html_kind(document.elements[h].kind)
                        && document.elements[h].element_fields().attributes.contains("id"))) {
                    ++h;
                }
                ASSERT_LT(h, document.elements.size());
                document.element(h).edit_element_fields().pseudo_classes.push_back(string_id::builtin_id("hover"));
                document.reapply_rules(*contexts[side], *document.root);
                document.render.restyled.clear();
                document.render.restyled_overflow = 0;
                document.compute_styles(*contexts[side], *document.root, true);
            }
        }
        Document const& a = *documents[0];
        Document const& b = *documents[1];
        ASSERT_EQ(a.elements.size(), b.elements.size());
        EXPECT_EQ(a.render.restyled, b.render.restyled);
        EXPECT_EQ(a.render.restyled_overflow, b.render.restyled_overflow);
        // Each record's style named by the first record that holds it.
        std::unordered_map<ComputedStyle const*, ElementId> first_holders[2];
        std::size_t texts = 0;
        for (ElementId i = 0; i < a.elements.size(); ++i) {
            ElementRecord const& x = a.elements[i];
            ElementRecord const& y = b.elements[i];
            ASSERT_EQ(x.kind, y.kind) << "record " << i;
            ElementId const holder_x = first_holders[0].try_emplace(x.computed_style.get(), i).first->second;
            ElementId const holder_y = first_holders[1].try_emplace(y.computed_style.get(), i).first->second;
            EXPECT_EQ(holder_x, holder_y) << "record " << i;
            if (x.kind != kind_text && x.kind != kind_space) {
                continue;
            }
            ++texts;
            EXPECT_EQ(x.text, y.text) << "record " << i;
            EXPECT_EQ(x.parent, y.parent) << "record " << i;
            EXPECT_EQ(x.refcounted, y.refcounted) << "record " << i;
            EXPECT_EQ(x.text_fields_stamp, y.text_fields_stamp) << "record " << i;
            // Written with the text fields beside it: it must stay as the build made it.
            EXPECT_EQ(x.ascii_text, y.ascii_text) << "record " << i;
            EXPECT_EQ(text_record_text(x), text_record_text(y)) << "record " << i;
        }
        EXPECT_GE(texts, least_texts);
    }
}

// A new document's words and spaces, taken as the build made them by their marks, end as
// those that go through every test of a record styled before: the same text fields, stamps,
// styles, records shared and records listed as restyled, and again after a restyle of the
// whole tree over a hovered element; over every white-space mode with lone tabs, line feeds
// and carriage returns, nested and relative inlines, generated children before and after a
// run, texts past ASCII and with NUL bytes, transformed texts (the road that may call), a
// zero font, form controls and a legend, a table's texts, texts cut by references and
// comments, white space between tags, and a page past the list of restyled records.
TEST(StylePass, words_taken_as_made_are_styled_as_by_every_test)
{
    auto words = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += (i % 5 == 2 ? "  w" : " w") + std::to_string(i);
        }
        return text;
    };
    std::string many;
    for (int n = 0; n < 400; ++n) {
        many += "<p>a word\tand\nmore I wordsofmorethanfifteenbytes caf\xC3\xA9</p><p class=pl>kept\n lines \n\tx</p>";
    }
    // One-record runs at every place of a word of marks, and runs that stop before a word
    // past ASCII or a lone tab around a word's edge.
    std::string lone;
    for (int n = 0; n < 100; ++n) {
        lone += "<a>x" + std::to_string(n) + "</a> <b>y</b>\n";
    }
    // Lone records past the limit of the restyled list, and lone ones the road of records as
    // made leaves: past ASCII, a kept tab or line feed, under a transform, a relative inline
    // ancestor or a font of size 0.
    std::string lone_past_limit;
    for (int n = 0; n < 1500; ++n) {
        lone_past_limit += "<a>w" + std::to_string(n % 9) + "</a> <b>\xC3\xA9</b>";
    }
    lone_past_limit += "<pre><a>\t</a><b>x</b>\t<i>\n</i> <b>\xC3\xA9</b></pre><p class=u><a>up</a> <b>x</b></p>"
                       "<span class=r><b>x</b> <i>y</i></span><div style='font-size:0px'><a>z</a> <b>q</b></div>";
    // White space between tags, records not marked that the road of a run of one record
    // takes too: of one byte and several, in every white-space mode (a kept tab or line feed
    // leaves it), under a transform, a relative inline ancestor or a font of size 0, next
    // to lone words, and past the limit of the restyled list.
    std::string between_tags;
    for (int n = 0; n < 700; ++n) {
        between_tags += "<p> <b>x</b>\n\t <i>y" + std::to_string(n % 7)
            + "</i>  </p>\n<pre> <b>x</b>\t<i>y</i>\n \n<b>z</b>\r</pre>"
            + "<p class=pl>\n <b>x</b> \t<a>w</a>\n</p><p class=nw> <b>x</b>\r\n</p><p class=u> <b>x</b> </p>"
            + "<span class=r> <b>x</b> </span><div style='font-size:0px'> <b>x</b> </div>";
    }
    using namespace std::string_literals;
    std::string const bodies[] = {
        "<p id=h>one two   three\tfour\nfive\rsix</p>" + words(70),
        "<pre id=h>\t" + words(9) + "\n\t\n\r" + words(3) + "</pre><p class=pl>kept\n\nlines\t\n x</p>"
            + "<p class=nw>no  wrap\r here\n</p><p class=pw>\n wrap   x\n</p>",
        "<div id=h>a <span class=r>rel <em>inline " + words(66) + "</em> b</span> c<b><i>" + words(3) + "</i></b>"
            + words(2) + "</div>",
        "<p class=g id=h>" + words(40) + "<b class=g>" + words(2) + "</b>" + words(1) + "</p><p class=g></p>",
        "<p id=h>caf\xC3\xA9 " + words(8) + " x\xC2\xA0y \xE2\x82\xAC\xE2\x82\xAC " + "a\0b c"s + "</p>",
        "<p id=h class=u>upper " + words(5) + "</p><div style='font-size:0px'><p>" + words(4) + "</p></div>",
        "<p id=h>" + words(3) + "<textarea placeholder=t>" + words(5) + "</textarea>" + words(2)
            + "<input type=range><select><option>o " + words(3) + "</option></select><fieldset><legend>" + words(2)
            + "</legend>" + words(4) + "</fieldset></p>",
        "<table id=h><tr><td>" + words(30) + "</td></tr>" + words(3) + "</table>" + words(65),
        "<p id=h>a &amp; b &lt;" + words(4) + "<!-- c -->" + words(4) + "&#x20;&#9;x</p>",
        "<div id=h>" + many + "</div>",
        "<div id=h>" + lone + "</div><p>" + words(31) + " caf\xC3\xA9 " + words(33) + "\t" + words(40)
            + "</p><p class=pw>" + words(30) + "\t" + words(2) + "</p>",
        "<div id=h>" + lone_past_limit + "</div>",
        "<div id=h>" + between_tags + "</div>",
        // A text that ends an element with generated content after it, the next text made
        // right after it: a run and a lone word that the marks would carry past the last child.
        "<div id=h><b class=g>" + words(3) + "<p class=g>" + words(2) + "</b>" + words(2)
            + "</p><i class=g>a</i>b<i class=g>c d</i>e<table>" + words(2) + "<tr><td>x</td></tr>" + words(3)
            + "</table></div>",
    };
    constexpr std::string_view sheet = "<style>#h:hover{color:red;font-size:20px}.u{text-transform:uppercase}"
                                       ".r{position:relative;left:3px;top:2px}.pl{white-space:pre-line}"
                                       ".nw{white-space:nowrap}.pw{white-space:pre-wrap}"
                                       ".g::before{content:'b4 x'}.g::after{content:'af\\9 y'}</style>";
    std::string_view const master = "p, div, pre, fieldset, legend { display: block } pre { white-space: pre }";
    for (std::string const& body : bodies) {
        SCOPED_TRACE(body.substr(0, 100));
        std::string const html = "<!doctype html><html><head>" + std::string(sheet) + "</head><body>" + body;
        PlainEngine engines[2];
        std::unique_ptr<Document> documents[2];
        for (int taken = 0; taken < 2; ++taken) {
            ASSERT_TRUE(engines[taken].container.measures_em_squares());
            engines[taken].context.style_fresh_text = static_cast<std::uint8_t>(taken);
            documents[taken] = Document::from_html(html, master, engines[taken].context);
            EXPECT_TRUE(documents[taken]->fresh_text_marks.empty());
        }
        expect_alike_after_hover(
            { documents[0].get(), documents[1].get() }, { &engines[0].context, &engines[1].context }, 10);
    }
}

// The words and spaces a new document's style pass leaves to the render tree build, a run at
// a time, end as the style pass styles them: the same styles, records shared, text fields,
// stamps and records listed as restyled, the same render tree, and the same again after a
// restyle over a hovered element. Over nested inlines, runs the build never comes to (a
// subtree without items, a closed details, a hidden element), runs that a lone tab, line
// feed or a word past ASCII cuts in every white-space mode, generated children around runs,
// form controls, a legend and a table, a nest deeper than the items the build makes, texts
// under a transform or a font of size 0, runs that such a record starts or ends, and a page
// past the list of restyled records. Each text once led by white space, once by a word: a
// block's run that starts with a word is styled as the build takes its items, one that
// starts with a space before.
TEST(StylePass, text_runs_left_to_the_build_are_styled_as_by_the_pass)
{
    for (bool const word_first : { false, true }) {
        SCOPED_TRACE(word_first ? "word first" : "space first");
        auto words = [word_first](int count) {
            std::string text;
            for (int i = 0; i < count; ++i) {
                text += (i == 0 && word_first ? "w" : i % 4 == 1 ? "  w" : " w") + std::to_string(i);
            }
            return text;
        };
        std::string deep;
        for (int n = 0; n < 700; ++n) {
            deep += n % 50 == 0 ? "<span>" + words(3) : "<span>";
        }
        std::string many;
        for (int n = 0; n < 400; ++n) {
            many += "<p>" + words(5 + n % 4) + "</p><p class=pl>" + words(2) + "\n" + words(2) + "</p>";
        }
        std::string const bodies[] = {
            "<p id=h>" + words(30) + "<b>" + words(5) + "<i>" + words(4) + "</i>" + words(3) + "</b>" + words(6)
                + "</p>",
            "<div id=h style='display:none'><p>" + words(20) + "</p>" + words(4) + "</div><details><summary>" + words(3)
                + "</summary><p>" + words(9) + "</p>" + words(3) + "</details><p hidden>" + words(5) + "</p>"
                + words(3),
            "<pre id=h>" + words(10) + "\t" + words(3) + "\n" + words(2) + "</pre><p class=pl>" + words(3) + "\n"
                + words(3) + "\t" + words(2) + "</p><p>" + words(6) + " caf\xC3\xA9 " + words(6) + "</p><p class=pw>"
                + words(3) + "\t" + words(4) + "</p><p class=nw>" + words(4) + "\r\n" + words(2) + "</p>",
            "<p class=g id=h>" + words(10) + "<b class=g>" + words(3) + "</b>" + words(2) + "</p><div class=g>"
                + words(4) + "<p>" + words(2) + "</p></div>",
            "<fieldset id=h><legend>" + words(3) + "</legend>" + words(4) + "</fieldset><textarea placeholder=t>"
                + words(5) + "</textarea><select><option>" + words(3) + "</option></select><button>" + words(3)
                + "</button><table><tr><td>" + words(6) + "</td></tr>" + words(2) + "</table>",
            "<div id=h>" + deep + words(4) + "</div>" + words(3),
            "<p class=u id=h>" + words(6) + "</p><div style='font-size:0px'><p>" + words(4) + "</p></div><span class=r>"
                + words(5) + "</span>",
            "<div id=h>" + many + "</div>",
            // Runs that start or end with a record cut out of the road: a word past ASCII, a
            // kept tab, a kept line feed.
            "<p id=h>caf\xC3\xA9" + words(3) + " na\xC3\xAFve</p><pre>" + words(3)
                + "\t</pre><p class=pl>\xC3\xA9t\xC3\xA9" + words(2) + "\n</p><p class=pw>\t" + words(2) + "</p>",
            // White space between blocks, which the build drops where it collapses.
            "<pre id=h> \n <p>" + words(2)
                + "</p> \t </pre><div class=pw>\n  <p>x</p>  </div><div>\n  <p>y</p>  </div>",
        };
        constexpr std::string_view sheet = "<style>#h:hover{color:red;font-size:20px}.u{text-transform:uppercase}"
                                           ".r{position:relative;left:3px;top:2px}.pl{white-space:pre-line}"
                                           ".nw{white-space:nowrap}.pw{white-space:pre-wrap}"
                                           ".g::before{content:'b4 x'}.g::after{content:'af y'}</style>";
        std::string_view const master = "p, div, pre, fieldset, legend, details, summary, table { display: block }"
                                        " pre { white-space: pre } [hidden] { display: none }";
        // The render tree: every live item's kind, element, parent and children, by slot.
        auto items_text = [](Document const& document) {
            std::string out;
            auto const& items = document.render.items.items;
            for (std::uint32_t index = 0; index < items.size(); ++index) {
                render_item::RenderItem const& item = items[index];
                if (item.live == 0) {
                    continue;
                }
                out += std::to_string(index) + " " + std::to_string(item.kind) + " e" + std::to_string(item.element)
                    + " p" + (item.parent ? std::to_string(item.parent->index) : "-") + " f"
                    + std::to_string(item.no_layout_cache) + ":";
                for (RenderItemHandle child : item.children) {
                    out += " " + std::to_string(child.index);
                }
                out += "\n";
            }
            return out;
        };
        for (std::string const& body : bodies) {
            SCOPED_TRACE(body.substr(0, 100));
            // Three times over: the first run under a parent's style makes the text style, which
            // the runs of the parents alike after it find and leave.
            std::string const html
                = "<!doctype html><html><head>" + std::string(sheet) + "</head><body>" + body + body + body;
            PlainEngine engines[2];
            std::unique_ptr<Document> documents[2];
            for (int in_build = 0; in_build < 2; ++in_build) {
                engines[in_build].context.style_text_in_build = static_cast<std::uint8_t>(in_build);
                documents[in_build] = Document::from_html(html, master, engines[in_build].context);
                EXPECT_TRUE(documents[in_build]->left_text_runs.empty());
            }
            EXPECT_EQ(items_text(*documents[0]), items_text(*documents[1]));
            expect_alike_after_hover({ documents[0].get(), documents[1].get() },
                { &engines[0].context, &engines[1].context }, word_first ? 19 : 20);
        }
    }
}

// The body of `lists_the_records_it_styles_up_to_the_limit`, for a document of `html` built
// and styled in `context`.
void lists_up_to_the_limit(EngineContext& context, std::string const& html)
{
    auto document = Document::from_html(html, {}, context);
    // The records a pass from `from` visits, in its order.
    auto visits = [&](ElementId from) {
        std::vector<ElementId> visited;
        std::vector<ElementId> pending { from };
        while (!pending.empty()) {
            ElementId const at = pending.back();
            pending.pop_back();
            visited.push_back(at);
            auto const kind = document->element(at).kind;
            if (kind == kind_text || kind == kind_space || kind == kind_script || kind == kind_style
                || kind == kind_comment) {
                continue;
            }
            auto const& children = document->element(at).children;
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
        return visited;
    };
    std::vector<ElementId> const visited = visits(*document->root);
    ASSERT_GT(visited.size(), RenderState::restyled_limit);
    auto& render = document->render;
    for (std::size_t filled : { std::size_t { 0 }, RenderState::restyled_limit - 5, RenderState::restyled_limit }) {
        SCOPED_TRACE(filled);
        render.restyled.assign(filled, 0);
        render.restyled_overflow = 0;
        document->compute_styles(context, *document->root, true);
        ASSERT_EQ(render.restyled.size(), RenderState::restyled_limit);
        EXPECT_TRUE(std::equal(render.restyled.begin() + filled, render.restyled.end(), visited.begin()));
        EXPECT_EQ(render.restyled_overflow, 1);
    }
    // A pass over the first paragraph fits.
    ElementId first_p = 0;
    for (ElementId id : visited) {
        if (document->element(id).kind == kind_paragraph) {
            first_p = id;
            break;
        }
    }
    ASSERT_NE(first_p, 0u);
    render.restyled.clear();
    render.restyled_overflow = 0;
    document->compute_styles(context, first_p, true);
    EXPECT_EQ(render.restyled, visits(first_p));
    EXPECT_EQ(render.restyled.size(), 9u);
    EXPECT_EQ(render.restyled_overflow, 0);
    // With the room ending inside a run of text records, at its end, or before it.
    std::vector<ElementId> const in_first_p = visits(first_p);
    for (std::size_t room : { 9u, 8u, 4u, 3u, 1u, 0u }) {
        SCOPED_TRACE(room);
        render.restyled.assign(RenderState::restyled_limit - room, 0);
        render.restyled_overflow = 0;
        document->compute_styles(context, first_p, true);
        ASSERT_EQ(render.restyled.size(), RenderState::restyled_limit);
        EXPECT_TRUE(
            std::equal(render.restyled.end() - std::ptrdiff_t(room), render.restyled.end(), in_first_p.begin()));
        EXPECT_EQ(render.restyled_overflow, room < in_first_p.size() ? 1 : 0);
    }
    // The same at every place of a run whose lone tabs the loop without calls leaves to the
    // loop of every record, which then goes on listing where it stopped.
    ElementId pre_p = 0;
    for (ElementId id : visited) {
        if (document->element(id).kind == kind_paragraph && id != first_p) {
            pre_p = id;
            break;
        }
    }
    ASSERT_NE(pre_p, 0u);
    std::vector<ElementId> const in_pre_p = visits(pre_p);
    ASSERT_GE(in_pre_p.size(), 8u);
    for (std::size_t room = 0; room <= in_pre_p.size() + 1; ++room) {
        SCOPED_TRACE(room);
        render.restyled.assign(RenderState::restyled_limit - room, 0);
        render.restyled_overflow = 0;
        document->compute_styles(context, pre_p, true);
        std::size_t const listed = std::min(room, in_pre_p.size());
        ASSERT_EQ(render.restyled.size(), RenderState::restyled_limit - room + listed);
        EXPECT_TRUE(
            std::equal(render.restyled.end() - std::ptrdiff_t(listed), render.restyled.end(), in_pre_p.begin()));
        EXPECT_EQ(render.restyled_overflow, room < in_pre_p.size() ? 1 : 0);
    }
}

// The pass lists the elements it styles, words and spaces too, in its order, until the list
// is full; past that it only marks the list as overflowed. With a derived container, and with
// the plain one, whose loop without calls takes the text records and lists them after it.
TEST(StylePass, lists_the_records_it_styles_up_to_the_limit)
{
    std::string words;
    for (int i = 0; i < 3000; ++i) {
        words += "w" + std::to_string(i % 7) + " ";
    }
    StyleEngine engine;
    DocumentContainer plain_container;
    ASSERT_TRUE(plain_container.measures_em_squares());
    auto const plain_shared = make_shared_engine_context();
    EngineContext plain_context(*plain_shared, plain_container);
    for (EngineContext* context : { &engine.context, &plain_context }) {
        SCOPED_TRACE(context == &plain_context ? "plain" : "derived");
        lists_up_to_the_limit(*context,
            "<p>one two <b>three</b> four</p><!--c--><p style='white-space:pre'>a\tb\tcd\te f\tg</p><div><p>" + words
                + "</p></div>");
    }
}

TEST(StylePass, text_records_have_zero_border_and_outline_widths)
{
    StyleEngine engine;
    auto document = engine.build("<p id=p style='border:7px solid;outline:5px solid'>x<b>y</b></p>");
    auto check = [&] {
        for (auto const& record : document->elements) {
            if (record.kind != kind_text && record.kind != kind_space) {
                continue;
            }
            auto const& style = *record.computed_style;
            for (auto const* side :
                { &style.border_left, &style.border_top, &style.border_right, &style.border_bottom }) {
                EXPECT_EQ(side->style, border_none);
                EXPECT_FALSE(side->width.predefined);
                EXPECT_EQ(length_as_px(side->width), 0);
            }
            EXPECT_EQ(length_as_px(style.outline_width), 0);
        }
    };
    EXPECT_EQ(length_as_px(engine.style(*document, "p").border_top.width), 7);
    check();
    document->compute_styles(engine.context, *document->root, true);
    check();
}

TEST(StylePass, places_a_fieldset_legend_on_the_top_border)
{
    struct Case {
        std::string_view border;
        std::string margin_top;
        std::string margin_bottom;
    };
    Case const cases[] = {
        { "2px solid", "-12px", "10px" },
        { "30px solid", "-40px", "20px" },
        { "30px hidden", "-10px", "10px" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.border);
        StyleEngine engine;
        auto document = engine.build("<fieldset id=f style='border-top:" + std::string(c.border)
            + ";padding-top:10px'> <legend id=l style='line-height:20px'>L</legend></fieldset>");
        auto const& legend = engine.style(*document, "l");
        EXPECT_EQ(length_text(legend.margin_top), c.margin_top);
        EXPECT_EQ(length_text(legend.margin_bottom), c.margin_bottom);
    }
}

TEST(StylePass, computes_direction_from_the_dir_attribute)
{
    struct Case {
        std::string_view html;
        std::uint32_t direction;
    };
    Case const cases[] = {
        { "<p id=t dir=AUTO>12 \xD7\x90</p>", 1 },
        { "<p id=t dir=auto>abc \xD7\x90</p>", 0 },
        { "<p id=t dir=rtl>abc</p>", 0 },
        { "<p id=t dir=auto><b><i>\xD7\x90</i></b></p>", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.html);
        StyleEngine engine;
        auto document = engine.build(c.html);
        EXPECT_EQ(engine.style(*document, "t").direction, c.direction);
    }
}

// Documents hold at most 20000 elements of at most 128 levels; the pass and the direction
// walk use explicit stacks all the same, shown on a chain ten times the element limit
// (element records are large: a million of them would not fit a sanitizer build).
TEST(StylePass, walks_a_deep_chain_without_recursion)
{
    StyleEngine engine;
    auto document = engine.build("<div id=top style='color:red'></div>");
    ElementId parent = engine.by_id(*document, "top");
    // Linked directly: attaching checks for cycles up the whole chain.
    auto link = [&](ElementId child) {
        document->elements[parent].children.push_back(child);
        document->elements[child].parent = parent;
    };
    document->elements.reserve(200100);
    for (int i = 0; i < 200000; ++i) {
        ElementId child = document->create_element(kind_generic);
        link(child);
        parent = child;
    }
    ElementId text = document->create_element_record("\xD7\x90", false);
    link(text);
    document->compute_styles(engine.context, *document->root, true);
    EXPECT_EQ(document->elements[parent].computed_style->color.color.red, 255);
    EXPECT_EQ(css_properties::first_strong_direction(document->elements, *document->root), 1);
}

}
}

namespace brindle::document {
namespace {

using namespace element;

std::string effect_text(ComputedStyle const& s, std::string_view what)
{
    auto length = [](css_length::CssLength const& l) { return length_text(l); };
    if (what == "gap") {
        return length(s.row_gap) + " " + length(s.column_gap);
    }
    if (what == "contain") {
        return std::to_string(s.contain);
    }
    if (what == "origin") {
        return length(s.transform_origin_x) + " " + length(s.transform_origin_y);
    }
    if (what == "box") {
        return std::to_string(s.transform_box);
    }
    if (what == "shadow") {
        std::string out;
        for (auto const& shadow : s.box_shadow) {
            out += length(shadow.offset_x) + " " + length(shadow.offset_y) + " "
                + std::to_string(shadow.color.color.red) + ";";
        }
        return out;
    }
    if (what == "filter") {
        std::string out;
        for (auto const& entry : s.filter) {
            out += std::to_string(entry.kind) + " " + length(entry.radius) + " " + length(entry.offset_x) + ";";
        }
        return out;
    }
    if (what == "transform") {
        std::string out;
        for (auto const& function : s.transform) {
            out += std::to_string(function.kind) + " " + length(function.tx) + ";";
        }
        return out;
    }
    if (what == "clip") {
        std::string out = std::to_string(s.clip_path.kind);
        for (auto const& l : s.clip_path.lengths) {
            out += " " + length(l);
        }
        return out;
    }
    if (what == "basis") {
        return length(s.flex_basis) + " " + std::to_string(s.display) + " " + std::to_string(s.align_items);
    }
    if (what == "tracks") {
        std::string out;
        for (auto const& track : s.grid_template_columns.tracks) {
            out += length(track.max) + ";";
        }
        return out;
    }
    if (what == "placement") {
        return std::to_string(s.grid_column.start) + " " + std::to_string(s.grid_column.end) + " "
            + std::to_string(s.grid_column.span) + " " + std::to_string(s.justify_self);
    }
    if (what == "opacity") {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(s.opacity));
        return buffer;
    }
    if (what == "outline-color") {
        return std::to_string(s.outline_color.color.red) + "," + std::to_string(s.outline_color.color.blue);
    }
    if (what == "accent") {
        return std::to_string(s.accent_color.color.red) + "," + std::to_string(s.accent_color.color.alpha);
    }
    if (what == "background") {
        return (s.background_position_x.empty() ? std::string("none") : length(s.background_position_x[0])) + " "
            + std::to_string(s.background_color.color.blue) + " " + std::to_string(s.background_image.size());
    }
    if (what == "cursor") {
        return s.cursor;
    }
    return "?";
}

TEST(StylePass, computes_effects_lists_flex_and_grid)
{
    struct Case {
        std::string_view html;
        std::string_view what;
        std::string expected;
    };
    Case const cases[] = {
        { "<p id=t style='row-gap:normal;column-gap:2em;font-size:10px'>", "gap", "0px 20px" },
        { "<p id=t style='row-gap:10%'>", "gap", "10% 0px" },
        { "<p id=t style='row-gap:revert'>", "gap", "0px 0px" },
        { "<table><tr><td id=t style='display:table-cell;contain:strict'></table>", "contain", "28" },
        { "<span id=t style='contain:strict'>", "contain", "0" },
        { "<p id=t style='display:block;contain:strict'>", "contain", "29" },
        { "<p id=t style='transform-origin:right bottom'>", "origin", "100% 100%" },
        { "<p id=t style='transform-origin:10px'>", "origin", "10px 50%" },
        { "<p id=t style='transform-origin:bottom 10px'>", "origin", "50% 10px" },
        { "<p id=t style='transform-origin:left 10px 5px'>", "origin", "0% 10px" },
        { "<p id=t style='transform-origin:inherit'>", "origin", "50% 50%" },
        { "<p id=t style='transform-box:fill-box'>", "box", "1" },
        { "<p id=t style='transform-box:view-box'>", "box", "0" },
        { "<p id=t style='color:red;box-shadow:1em 1em'>", "shadow", "16px 16px 255;" },
        { "<p id=t style='box-shadow:2px'>", "shadow", "" },
        { "<p id=t style='filter:blur(300px) drop-shadow(2000px 3px)'>", "filter", "0 256px 0px;9 0px 1024px;" },
        { "<p id=t style='filter:blur(2px) url(#f)'>", "filter", "" },
        { "<p id=t style='translate:10px 20px;transform:rotate(90deg)'>", "transform", "0 10px;2 0px;" },
        { "<p id=t style='font-size:10px;transform:translate(2em)'>", "transform", "0 20px;" },
        { "<p id=t style='translate:none;rotate:x 45deg'>", "transform", "" },
        { "<p id=t style='font-size:10px;clip-path:circle(2em at 50% 1em)'>", "clip", "2 20px 50% 10px" },
        { "<div style='display:flex'><span id=t style='flex-basis:5'>", "basis", "kw0 1 2" },
        { "<div style='display:flex'><span id=t style='flex-basis:0'>", "basis", "0px 1 2" },
        { "<div style='display:flex'><span id=t style='flex-basis:2em;font-size:10px'>", "basis", "20px 1 2" },
        { "<div id=t style='display:flex'>", "basis", "0 16 1" },
        { "<div><span id=t style='flex-basis:5px'>", "basis", "0 2 2" },
        { "<div id=t style='display:grid;grid-template-columns:10px 2em repeat(2, 5%);font-size:4px'>", "tracks",
            "10px;8px;5%;5%;" },
        { "<div id=t style='display:grid;grid-template-columns:inherit'>", "tracks", "" },
        { "<div id=t style='grid-template-columns:10px'>", "tracks", "" },
        { "<div style='display:grid'><p id=t style='grid-column:1 / 3;grid-column-end:5;justify-self:center'>",
            "placement", "1 5 0 4" },
        { "<div><p id=t style='grid-column:1 / 3;justify-self:center'>", "placement", "0 0 0 0" },
        { "<p id=t style='opacity:0.25'>", "opacity", "0.25" },
        { "<div style='opacity:0.5'><p id=t style='opacity:inherit'>", "opacity", "0.5" },
        { "<div style='opacity:0.5'><p id=t>", "opacity", "1" },
        { "<p id=t style='color:rgb(10, 0, 20)'>", "outline-color", "10,20" },
        { "<p id=t style='color:blue;outline-color:currentcolor'>", "outline-color", "0,255" },
        { "<div style='accent-color:red'><p id=t>", "accent", "255,255" },
        { "<div style='accent-color:red'><p id=t style='accent-color:auto'>", "accent", "0,0" },
        { "<p id=t style='font-size:10px;background-position:2em 0;color:blue;background-color:currentcolor'>",
            "background", "20px 255 0" },
        { "<p id=t>", "background", "none 0 0" },
        { "<div style='cursor:pointer'><p id=t>", "cursor", "pointer" },
        { "<html id=t>", "cursor", "auto" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.html);
        StyleEngine engine;
        auto document = engine.build(c.html);
        EXPECT_EQ(effect_text(engine.style(*document, "t"), c.what), c.expected);
    }
}

TEST(StylePass, requests_list_and_background_images_in_layer_order)
{
    StyleEngine engine;
    auto document = engine.build("<ul style='list-style-image:url(m.png)'><li style='background-image:url(a.png), "
                                 "url(b.png)'></li></ul><p style='list-style-image:none'></p>");
    ASSERT_GE(engine.container.images.size(), 3u);
    EXPECT_EQ(engine.container.images[0].substr(0, 6), "m.png|");
    // The list item inherits the list image and asks for it again, then its layers.
    auto const& images = engine.container.images;
    EXPECT_EQ(images[images.size() - 2].substr(0, 6), "a.png|");
    EXPECT_EQ(images.back().substr(0, 6), "b.png|");
}

// The marker look of the widget sheets: alpha bytes of 1 and paddings of a hundredth.
constexpr std::string_view form_markers = ".m{border:1px solid rgba(1,2,3,0.004);background-color:rgba(3,2,1,0.004);"
                                          "color:rgba(2,3,1,0.004);appearance:auto}"
                                          ".t{padding:1.01px 2.01px 1.01px 2.01px} .b{padding:0.01px 6.01px 1.01px}"
                                          ".dark{color-scheme:dark}";

struct FormLookCase {
    char const* name;
    char const* html;
    // Border and background colours, text colour, paddings top right bottom left, display,
    // the state bytes dark, disabled, native and has-appearance, centring.
    web_color::WebColor border;
    web_color::WebColor background;
    web_color::WebColor text;
    float paddings[4];
    std::uint32_t display;
    std::uint8_t state[4];
    std::uint8_t centred;
    // The case's left border colour is the author's red.
    bool author_left = false;
};

TEST(FormLook, replaces_marker_values_by_the_native_look_or_the_theme)
{
    using web_color::WebColor;
    WebColor const clear { 0, 0, 0, 0 };
    FormLookCase const cases[] = {
        { "a native dark text input", "<input id=x class='m t dark'>", clear, clear, { 255, 255, 255, 255 },
            { 3, 8, 3, 8 }, display_inline_flex, { 1, 0, 1, 0 }, 0 },
        { "an author border colour keeps the themed look",
            "<input id=x class='m t dark' style='border-left-color:red'>", { 128, 128, 128, 255 }, { 30, 30, 30, 255 },
            { 255, 255, 255, 255 }, { 1, 1, 1, 1 }, display_inline_flex, { 1, 0, 0, 0 }, 0, true },
        { "a native number input", "<input id=x type=number class='m t'>", clear, clear, { 0, 0, 0, 255 },
            { 3, 2, 3, 8 }, display_inline_flex, { 0, 0, 1, 0 }, 0 },
        { "a disabled button with rounded corners",
            "<button id=x disabled class='m b' style='border-radius:3px'>b</button>", { 192, 192, 192, 255 },
            { 192, 192, 192, 255 }, { 0, 0, 0, 64 }, { 2, 6, 3, 6 }, display_inline_block, { 0, 1, 0, 0 }, 1 },
        { "a native submit input", "<input id=x type=submit class='m b'>", clear, clear, { 0, 0, 0, 216 },
            { 0, 6, 1, 6 }, display_inline_block, { 0, 0, 1, 0 }, 1 },
        { "a select without appearance", "<select id=x class='m t' style='appearance:none'></select>", { 0, 0, 0, 216 },
            { 255, 255, 255, 255 }, { 0, 0, 0, 216 }, { 1.01f, 2.01f, 1.01f, 2.01f }, display_inline_flex,
            { 0, 0, 0, 0 }, 0 },
        { "a native select with 5.005px corners", "<select id=x class='m t' style='border-radius:5.005px'></select>",
            clear, clear, { 0, 0, 0, 216 }, { 3.51f, 24.71f, 3.51f, 10.51f }, display_inline_flex, { 0, 0, 1, 1 }, 0 },
        { "a checkbox with a background image keeps its background",
            "<input id=x type=checkbox class=m style='background-image:url(a.png);background-color:blue'>", clear,
            { 0, 0, 255, 255 }, { 0, 0, 0, 255 }, { 0, 0, 0, 0 }, display_inline_block, { 0, 0, 1, 0 }, 0 },
        { "a checkbox without one loses it", "<input id=x type=checkbox class=m style='background-color:blue'>", clear,
            clear, { 0, 0, 0, 255 }, { 0, 0, 0, 0 }, display_inline_block, { 0, 0, 1, 0 }, 0 },
        { "a control without markers keeps the author's look", "<input id=x style='padding:4px;color:red'>",
            { 255, 0, 0, 255 }, clear, { 255, 0, 0, 255 }, { 4, 4, 4, 4 }, display_inline_flex, { 0, 0, 0, 0 }, 0 },
    };
    std::string const master = std::string(form_markers) + " input,select,button{display:inline-block}";
    for (auto const& item : cases) {
        SCOPED_TRACE(item.name);
        StyleEngine engine;
        auto document = engine.build(std::string("<!doctype html>") + item.html, master);
        auto const& record = document->element(engine.by_id(*document, "x"));
        auto const& style = *record.computed_style;
        for (auto const* side : { &style.border_top, &style.border_right, &style.border_bottom }) {
            EXPECT_EQ(side->color.color, item.border);
        }
        // The author's left border colour stays where a case gives one.
        WebColor const left = item.author_left ? WebColor { 255, 0, 0, 255 } : item.border;
        EXPECT_EQ(style.border_left.color.color, left);
        EXPECT_EQ(style.background_color.color, item.background);
        EXPECT_EQ(style.color.color, item.text);
        CssLength const* paddings[]
            = { &style.padding_top, &style.padding_right, &style.padding_bottom, &style.padding_left };
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(length_as_px(*paddings[i]), item.paddings[i], 0.001) << i;
        }
        EXPECT_EQ(style.display, item.display);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(record.element_fields().paint_flags[i], item.state[i]) << i;
        }
        EXPECT_EQ(style.center_content_vertically, item.centred);
    }
}

TEST(FormLook, range_and_textarea_children)
{
    StyleEngine engine;
    std::string const master = std::string(form_markers) + " input{display:inline-block}";
    auto document = engine.build("<!doctype html><input id=n type=range class=m><input id=p type=range class=m "
                                 "style='appearance:none'><textarea id=e placeholder=hint></textarea>",
        master);
    auto children_shown = [&](std::string_view id) {
        std::vector<std::uint32_t> displays;
        for (auto child : document->element(engine.by_id(*document, id)).children) {
            displays.push_back(document->element(child).computed_style->display);
        }
        return displays;
    };
    auto native = children_shown("n");
    ASSERT_FALSE(native.empty());
    for (auto display : native) {
        EXPECT_EQ(display, display_none);
    }
    EXPECT_EQ(engine.style(*document, "p").display, display_inline_flex);
    for (auto display : children_shown("p")) {
        EXPECT_NE(display, display_none);
    }
    auto tags = [&](std::string_view id) {
        std::string text;
        for (auto child : document->element(engine.by_id(*document, id)).children) {
            text += Element::tag_name(document->elements, *engine.context.names, child) + ";";
        }
        return text;
    };
    // The placeholder stays while the textarea holds no text and goes once it does.
    EXPECT_EQ(tags("e"), "bn-placeholder;");
    auto const textarea = engine.by_id(*document, "e");
    document->append_child(textarea, document->create_element_record("typed", false));
    document->compute_styles(engine.context, *document->root, true);
    EXPECT_EQ(tags("e"), ";");
}

// A container that lists the texts it measures.
class MeasuringContainer : public testing::RecordingContainer {
public:
    float text_width(std::string_view text, std::uint64_t font, css_length::FontMetrics const& metrics) override
    {
        measured.emplace_back(text);
        return DocumentContainer::text_width(text, font, metrics);
    }
    void release_text_layout(std::uint64_t key) override { released.push_back(key); }
    std::vector<std::string> measured;
    std::vector<std::uint64_t> released;
};

struct TextEngine {
    TextEngine()
        : shared(make_shared_engine_context())
        , context(*shared, container)
    {
    }
    std::shared_ptr<SharedEngineContext const> shared;
    MeasuringContainer container;
    EngineContext context;
};

ElementId element_by_id(Document const& document, std::string_view id)
{
    for (ElementId i = 0; i < document.elements.size(); ++i) {
        auto found = document.elements[i].element_fields().attributes.find("id");
        if (found != document.elements[i].element_fields().attributes.end() && found->second == id) {
            return i;
        }
    }
    ADD_FAILURE() << "no element " << id;
    return 0;
}

// The first child of `parent` of that kind.
ElementId first_child_of_kind(Document const& document, ElementId parent, std::uint8_t kind)
{
    for (ElementId child : document.element(parent).children) {
        if (document.element(child).kind == kind) {
            return child;
        }
    }
    ADD_FAILURE() << "no child of kind " << int { kind };
    return parent;
}

TEST(TextStyle, chooses_the_text_to_measure_its_key_and_width)
{
    struct Case {
        char const* style;
        bool space;
        std::string_view text;
        char const* measured;
        std::int32_t key;
        float width;
        float height;
        bool has_font;
    };
    Case const cases[] = {
        { "", true, "   ", " ", -2, 10, 10, true },
        { "white-space:pre-line", true, "\t", " ", -2, 10, 10, true },
        { "white-space:pre-wrap", true, "   ", "   ", -3, 30, 10, true },
        { "white-space:pre", true, "\t", "    ", 0, 40, 10, true },
        { "white-space:pre;text-transform:uppercase", true, "\t", "    ", 2, 40, 10, true },
        { "white-space:pre", true, "\r", "", 0, 0, 10, true },
        // A lone line feed under pre is never measured: no font, no width, the old key.
        { "white-space:pre", true, "\n", "", -3, 0, 0, false },
        { "white-space:pre-line", true, "\n", " ", -2, 0, 0, false },
        { "", false, "abc", "abc", -3, 30, 10, true },
        { "", false, std::string_view("ab\0cd", 5), "ab", -3, 20, 10, true },
        // Past a word of eight bytes, and code points of more than one byte.
        { "", false, std::string_view("abcdefghij\0kl", 13), "abcdefghij", -3, 100, 10, true },
        { "", false, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", -3, 30, 10, true },
        { "text-transform:uppercase", false, std::string_view("abcdefghi\0j", 11), "ABCDEFGHI", 2, 90, 10, true },
        { "text-transform:uppercase", false, "abc", "ABC", 2, 30, 10, true },
        { "text-transform:capitalize", false, "ab cd\tef", "Ab Cd\tef", 1, 80, 10, true },
        { "text-transform:lowercase", false,
            "\xC3\x80"
            "BC",
            "\xC3\x80"
            "bc",
            3, 30, 10, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " " + std::string(c.text));
        TextEngine engine;
        auto document = Document::from_html("<p id=p style='font-size:10px;" + std::string(c.style) + "'>w x</p>",
            "p { display: block }", engine.context);
        ElementId const p = element_by_id(*document, "p");
        ElementId const id = first_child_of_kind(*document, p, c.space ? kind_space : kind_text);
        document->element(id).text = std::string(c.text);
        reset_text_style(document->element(id));
        compute_text_style(*document, engine.context, id);
        ElementRecord const& record = document->element(id);
        EXPECT_EQ(text_to_measure(record), c.measured);
        EXPECT_EQ(record.measure_key, c.key);
        EXPECT_EQ(record.text_width, c.width);
        EXPECT_EQ(record.text_height, c.height);
        EXPECT_EQ(record.measured_font != 0, c.has_font);
        EXPECT_EQ(record.needs_measure, 0);
        EXPECT_EQ(record.spaces_visible, 1);
    }
}

// The plain container's widths, worked out by the style pass without its call, are those
// its `text_width` gives through the call that a derived container takes: over white-space
// modes, transforms, tabs and line feeds, collapsed spaces, a 0px font, multibyte and
// invalid bytes, and NUL bytes in texts of every length class, on creation and on a
// restyle of the whole tree.
TEST(TextStyle, the_plain_container_measures_as_its_text_width_does)
{
    class Derived final : public DocumentContainer { };
    struct Plain {
        Plain(DocumentContainer& container)
            : shared(make_shared_engine_context())
            , context(*shared, container)
        {
        }
        std::shared_ptr<SharedEngineContext const> shared;
        EngineContext context;
    };
    DocumentContainer plain_container;
    Derived derived_container;
    EXPECT_TRUE(plain_container.measures_em_squares());
    EXPECT_FALSE(derived_container.measures_em_squares());
    // A page past the list of restyled records, whose runs after it take the loop without
    // calls: every white-space mode, tabs and line feeds, words of one byte, of more than
    // fifteen and past ASCII.
    std::string many;
    for (int n = 0; n < 700; ++n) {
        many += "<p>a word\tand\nmore I wordsofmorethanfifteenbytes caf\xC3\xA9 x\xC2\xA0y</p>"
                "<p style='white-space:pre-line'>kept\n lines  \n\tx</p><p style='white-space:pre'>pre\t kept \n</p>"
                "<p style='white-space:nowrap'>no  wrap\r here</p>";
    }
    std::string const pages[] = {
        "<p>plain words and   spaces\ttab\nline</p><p style='white-space:pre'>pre  kept\n  lines\ttab\r</p>"
        "<p style='white-space:pre-line'>pre line\n kept</p><p style='white-space:pre-wrap'>wrap   x\n</p>",
        "<p style='text-transform:uppercase'>upper \xC3\xA4 words</p><p style='text-transform:capitalize'>cap "
        "me</p><div style='font-size:0px'><p>zero font</p></div><p>\xE2\x82\xAC\xE2\x82\xAC long "
        "multibyteword\xE2\x82\xACx \xFF\xFE\x80 bytes</p>",
        "<div>a <span style='position:relative;left:2px'>rel <em>inline</em></span> b</div><p style='font-size:13px'>"
        "<b>x</b> y <i>z</i></p>",
        many,
    };
    using namespace std::string_literals;
    std::string const replacements[] = { "a\0b"s, "abcdefg\0"s, "abcdefgh\0ij"s, "\0"s, "abcdefghijklmnop\0q"s,
        "\xE2\x82\0\xAC"s, "\xC3\xA4\xC3\xA4"s, "plain"s };
    std::size_t ascii_taken = 0;
    for (std::string_view page : pages) {
        SCOPED_TRACE(page.substr(0, 200));
        Plain plain(plain_container);
        Plain derived(derived_container);
        std::string_view const master = "p, div { display: block }";
        auto a = Document::from_html(page, master, plain.context);
        auto b = Document::from_html(page, master, derived.context);
        auto same = [&]() {
            ASSERT_EQ(a->elements.size(), b->elements.size());
            for (std::size_t i = 0; i < a->elements.size(); ++i) {
                ElementRecord const& x = a->elements[i];
                ElementRecord const& y = b->elements[i];
                SCOPED_TRACE(x.text);
                EXPECT_EQ(x.text_width, y.text_width);
                EXPECT_EQ(x.text_height, y.text_height);
                EXPECT_EQ(x.needs_measure, y.needs_measure);
                EXPECT_EQ(x.measure_key, y.measure_key);
                EXPECT_EQ(x.measured_font, y.measured_font);
                EXPECT_EQ(x.has_display_text, y.has_display_text);
                if (x.kind == kind_text || x.kind == kind_space) {
                    EXPECT_EQ(text_record_text(x), text_record_text(y));
                }
            }
        };
        same();
        // The words cut from an all-ASCII text are measured by their size, the others by
        // their code points; a text replaced is never taken as ASCII again.
        auto ascii_words = [](Document const& document) {
            std::size_t count = 0;
            for (ElementRecord const& record : document.elements) {
                count += record.ascii_text;
            }
            return count;
        };
        ascii_taken += ascii_words(*a);
        // Texts with NUL bytes or past ASCII, then the whole tree styled again.
        std::size_t next = 0;
        for (std::size_t i = 0; i < a->elements.size(); ++i) {
            if (a->elements[i].kind != kind_text) {
                continue;
            }
            std::string const& with_nul = replacements[next % std::size(replacements)];
            ++next;
            for (Document* document : { a.get(), b.get() }) {
                document->element(static_cast<ElementId>(i)).text = with_nul;
                reset_text_style(document->element(static_cast<ElementId>(i)));
            }
        }
        a->compute_styles(plain.context, *a->root, true);
        b->compute_styles(derived.context, *b->root, true);
        same();
        for (ElementRecord const& record : a->elements) {
            EXPECT_TRUE(record.kind != kind_text || record.ascii_text == 0) << record.text;
        }
    }
    EXPECT_GT(ascii_taken, 0u);
}

TEST(TextStyle, a_record_is_taken_as_ascii_only_when_its_text_is)
{
    // The plain splitter, and one that cuts at spaces alone and hands over pieces of the text
    // itself, bytes past ASCII and all: the records of neither may be taken as ASCII (and
    // measured by their size) unless every byte is ASCII and none is NUL.
    class SplitsAtSpaces final : public DocumentContainer {
    public:
        using DocumentContainer::split_text;
        void split_text(std::string_view text, TextPieces& out) override
        {
            out.pieces.clear();
            std::size_t start = 0;
            for (std::size_t at = 0; at <= text.size(); ++at) {
                if (at == text.size() || text[at] == ' ') {
                    if (at > start) {
                        out.pieces.push_back({ text.substr(start, at - start), false });
                    }
                    if (at < text.size()) {
                        out.pieces.push_back({ text.substr(at, 1), true });
                    }
                    start = at + 1;
                }
            }
        }
    };
    DocumentContainer plain_container;
    SplitsAtSpaces spaces_container;
    // The plain container goes first: the list of pieces the build keeps reaches the other
    // with the plain splitter's last answer in it.
    std::string_view const page = "<p>all ascii words here</p><p>caf\xC3\xA9 na\xC3\xAFve words \xE2\x82\xAC</p>"
                                  "<p>long wordsofmorethanfifteenbytes x\xC3\xA9y</p>";
    for (DocumentContainer* container :
        { static_cast<DocumentContainer*>(&plain_container), static_cast<DocumentContainer*>(&spaces_container) }) {
        auto shared = make_shared_engine_context();
        EngineContext context(*shared, *container);
        auto document = Document::from_html(page, "p { display: block }", context);
        std::size_t taken = 0;
        std::size_t past_ascii = 0;
        for (ElementRecord const& record : document->elements) {
            if (record.kind != kind_text && record.kind != kind_space) {
                continue;
            }
            SCOPED_TRACE(record.text);
            bool const ascii = std::all_of(record.text.begin(), record.text.end(),
                [](char byte) { return byte != 0 && static_cast<unsigned char>(byte) < 0x80; });
            EXPECT_TRUE(ascii || record.ascii_text == 0);
            taken += record.ascii_text;
            past_ascii += ascii ? 0 : 1;
        }
        EXPECT_GT(past_ascii, 0u);
        // Only the plain splitter says a text is all ASCII.
        EXPECT_EQ(taken > 0, container == &plain_container);
    }
}

TEST(TextStyle, measures_again_only_for_a_new_font_or_key)
{
    TextEngine engine;
    auto document = Document::from_html(
        "<p id=p style='text-transform:uppercase;font-size:10px'>abc</p>", "p { display: block }", engine.context);
    ElementId const p = element_by_id(*document, "p");
    ElementId const text = first_child_of_kind(*document, p, kind_text);
    auto restyle = [&](std::string_view style) {
        engine.container.measured.clear();
        Element::set_attribute(document->elements, *engine.context.names, p, document->quirks_mode, "style", style);
        document->compute_styles(engine.context, *document->root, true);
        return engine.container.measured;
    };
    EXPECT_EQ(engine.container.measured, std::vector<std::string> { "ABC" });
    // The colour shapes nothing that is measured: same font, same key.
    EXPECT_TRUE(restyle("text-transform:uppercase;font-size:10px;color:red").empty());
    EXPECT_EQ(document->element(text).text_width, 30);
    EXPECT_EQ(restyle("text-transform:uppercase;font-size:20px"), std::vector<std::string> { "ABC" });
    EXPECT_EQ(document->element(text).text_width, 60);
    EXPECT_EQ(restyle("text-transform:lowercase;font-size:20px"), std::vector<std::string> { "abc" });
    EXPECT_EQ(document->element(text).measure_key, 3);
    EXPECT_EQ(restyle("text-transform:none;font-size:20px"), std::vector<std::string> { "abc" });
    EXPECT_EQ(document->element(text).measure_key, -3);
    EXPECT_EQ(document->element(text).has_display_text, 0);
}

// A shaped layout goes back to the container when the font or the measure key changes,
// and stays while neither does.
TEST(TextStyle, gives_a_shaped_layout_back_when_it_measures_again)
{
    TextEngine engine;
    auto document
        = Document::from_html("<p id=p style='font-size:10px'>abc</p>", "p { display: block }", engine.context);
    ElementId const p = element_by_id(*document, "p");
    ElementId const text = first_child_of_kind(*document, p, kind_text);
    auto restyle = [&](std::string_view style, std::uint64_t key) {
        document->element(text).cold_fields().layout_key = key;
        engine.container.released.clear();
        Element::set_attribute(document->elements, *engine.context.names, p, document->quirks_mode, "style", style);
        document->compute_styles(engine.context, *document->root, true);
        return engine.container.released;
    };
    EXPECT_TRUE(restyle("font-size:10px;color:red", 7).empty());
    EXPECT_EQ(document->element(text).cold_fields().layout_key, 7u);
    EXPECT_EQ(restyle("font-size:20px", 7), std::vector<std::uint64_t> { 7 });
    EXPECT_EQ(document->element(text).cold_fields().layout_key, 0u);
    EXPECT_EQ(restyle("font-size:20px;text-transform:uppercase", 9), std::vector<std::uint64_t> { 9 });
    // A key of 0 is no layout: nothing is given back.
    EXPECT_TRUE(restyle("font-size:30px", 0).empty());
}

// A text record takes the offsets of the first relative ancestor met while walking up
// through inline ones, and stays static itself.
TEST(TextStyle, takes_the_offsets_of_a_relative_inline_ancestor)
{
    TextEngine engine;
    auto document = Document::from_html("<div id=d style='position:relative;left:5px'>"
                                        "<i id=a style='position:relative;top:4px;left:3px'><b id=b>x</b></i>"
                                        "<i id=c><b id=e>y</b></i>z</div>"
                                        "<div><span style='position:relative;left:3px'><i id=f>u</i></span>"
                                        "<span><i id=g>v</i></span></div>"
                                        "<p id=q style='position:relative;left:6px'><span id=s>w</span></p>",
        "div, p { display: block }", engine.context);
    struct Case {
        char const* parent;
        float left;
        float top;
    };
    // "f" is reached through an inline ancestor that is not relative.
    Case const cases[] = { { "b", 3, 4 }, { "e", 0, 0 }, { "d", 0, 0 }, { "s", 0, 0 }, { "f", 3, 0 }, { "g", 0, 0 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.parent);
        ElementId const text = first_child_of_kind(*document, element_by_id(*document, c.parent), kind_text);
        ComputedStyle const& style = *document->element(text).computed_style;
        EXPECT_EQ(style.position, element::position_static);
        EXPECT_EQ(style.left.value, c.left);
        EXPECT_EQ(style.top.value, c.top);
        EXPECT_EQ(style.left.predefined != 0, c.left == 0);
        EXPECT_EQ(style.right.predefined != 0, true);
    }
}

TEST(TextStyle, parents_alike_in_their_inherited_fields_share_their_text_records_style)
{
    TextEngine engine;
    // Each parent has a style of its own (its margin); "a" to "c" inherit alike.
    auto document = Document::from_html("<p id=a style='margin:1px'>one</p><p id=b style='margin:2px'>two</p>"
                                        "<div id=c style='margin:3px;color:rgb(0,0,0)'>three</div>"
                                        "<p id=d style='margin:4px;color:red'>four</p>"
                                        "<p id=e style='margin:5px;letter-spacing:-0px'>five</p>"
                                        "<p id=f style='margin:6px'><span id=g style='position:relative;left:2px'>six"
                                        "</span></p><p id=h style='margin:7px'><span id=i>seven</span></p>",
        "p, div { display: block }", engine.context);
    auto text_of = [&](char const* parent) -> element::SharedStyle const& {
        return document->element(first_child_of_kind(*document, element_by_id(*document, parent), kind_text))
            .computed_style;
    };
    auto check = [&] {
        EXPECT_FALSE(document->element(element_by_id(*document, "a"))
                         .computed_style.same_record(document->element(element_by_id(*document, "b")).computed_style));
        EXPECT_TRUE(text_of("a").same_record(text_of("b")));
        EXPECT_TRUE(text_of("a").same_record(text_of("c")));
        // A different colour, a -0 spacing, the offsets of a relative inline parent.
        EXPECT_FALSE(text_of("a").same_record(text_of("d")));
        EXPECT_FALSE(text_of("a").same_record(text_of("e")));
        EXPECT_FALSE(text_of("g").same_record(text_of("i")));
        EXPECT_EQ(text_of("d")->color, document->element(element_by_id(*document, "d")).computed_style->color);
        EXPECT_TRUE(std::signbit(text_of("e")->letter_spacing.value));
        EXPECT_FALSE(std::signbit(text_of("a")->letter_spacing.value));
        EXPECT_EQ(text_of("g")->left.value, 2);
        EXPECT_TRUE(text_of("i")->left.predefined != 0);
        for (char const* parent : { "a", "d", "e", "g", "i" }) {
            SCOPED_TRACE(parent);
            EXPECT_EQ(text_of(parent)->display, display_inline_text);
            EXPECT_EQ(text_of(parent)->margin_left.value, 0);
            EXPECT_EQ(text_of(parent)->position, element::position_static);
        }
    };
    check();
    // Again over the styles the records hold, and after the caches were emptied.
    document->compute_styles(engine.context, *document->root, true);
    check();
    document->style_state.forget_text_styles();
    document->compute_styles(engine.context, *document->root, true);
    check();
}

// The text styles are emptied past their limit by the one that is then made, which the
// records after it take as the last found: a page styled with a full map ends as one styled
// with an empty one, and the map keeps only the entries made after it was emptied.
TEST(TextStyle, the_text_styles_emptied_past_their_limit_leave_the_last_one_made)
{
    class Derived final : public DocumentContainer { };
    std::string const html = "<p>one two</p><p style='color:red'>three <b>four five</b> six</p>"
                             "<div><span style='position:relative;left:2px'>seven eight</span> nine</div>";
    for (bool const plain : { true, false }) {
        SCOPED_TRACE(plain ? "plain" : "derived");
        // A container and a context each, as fonts are numbered by the container.
        DocumentContainer plain_containers[2];
        Derived derived_containers[2];
        auto const shared = make_shared_engine_context();
        EngineContext full_context(*shared, plain ? plain_containers[0] : derived_containers[0]);
        EngineContext empty_context(*shared, plain ? plain_containers[1] : derived_containers[1]);
        auto full = Document::from_html(html, "p, div { display: block }", full_context);
        auto empty = Document::from_html(html, "p, div { display: block }", empty_context);
        for (Document* document : { full.get(), empty.get() }) {
            document->style_state.forget_text_styles();
            for (ElementRecord& record : document->elements) {
                if (record.kind == kind_text || record.kind == kind_space) {
                    record.computed_style = SharedStyle::initial_with_display(display_inline_text);
                    record.text_fields_stamp = 0;
                }
            }
        }
        // Keys that no parent's style has: addresses in no record, never read.
        auto& styles = full->style_state.text_styles;
        for (std::uintptr_t key = 1; styles.size() < StyleState::style_cache_limit; ++key) {
            styles.emplace(
                reinterpret_cast<ComputedStyle const*>(key * alignof(ComputedStyle)), StyleState::TextStyle {});
        }
        full->compute_styles(full_context, *full->root, true);
        empty->compute_styles(empty_context, *empty->root, true);
        EXPECT_LT(styles.size(), 10u);
        ASSERT_EQ(full->elements.size(), empty->elements.size());
        std::size_t texts = 0;
        for (ElementId id = 0; id < full->elements.size(); ++id) {
            if (full->element(id).kind == kind_text || full->element(id).kind == kind_space) {
                ++texts;
                EXPECT_EQ(text_record_text(full->element(id)), text_record_text(empty->element(id))) << "record " << id;
            }
        }
        EXPECT_GE(texts, 10u);
    }
}

TEST(TextStyle, ascii_transforms_leave_other_bytes)
{
    struct Case {
        std::int32_t mode;
        char const* text;
        char const* result;
    };
    Case const cases[] = {
        { 1, "ab cd\tef\ngh  ij", "Ab Cd\tef\ngh  Ij" },
        { 1, " x", " X" },
        { 2, "az AZ \xC3\xA9 09", "AZ AZ \xC3\xA9 09" },
        { 3, "AZ az \xC3\x89 @[", "az az \xC3\x89 @[" },
        { 0, "Ab", "Ab" },
        { 4, "Ab", "Ab" },
    };
    for (auto const& c : cases) {
        std::string text = c.text;
        transform_ascii_text(text, c.mode);
        EXPECT_EQ(text, c.result) << c.mode << " " << c.text;
    }
}

bool is_word_or_space_kind(std::uint8_t kind) { return kind == kind_text || kind == kind_space; }

// A container that measures 2 px a byte, and may leave measuring for layout.
class TwoPixelContainer : public testing::RecordingContainer {
public:
    float text_width(std::string_view text, std::uint64_t, css_length::FontMetrics const&) override
    {
        return 2.0f * static_cast<float>(text.size());
    }
    bool defers_text_measuring() override { return defers; }
    bool defers { false };
};

// A word's fields kept from the pass before (its stamp stands) are what working them out
// again gives: a document whose text records lose their stamps before every pass ends each
// step as the one that keeps them. A change of the text, of its measuring or of the
// parent's style makes the pass work the fields out again; nothing else does.
TEST(StylePass, text_fields_kept_under_their_stamp_are_what_the_pass_works_out_again)
{
    // Which of #h's text records keep their fields through the pass after the change.
    enum class Kept { all, none, all_but_the_first };
    struct Case {
        char const* name;
        std::string_view body;
        std::string_view change;
        Kept kept;
    };
    constexpr std::string_view sheet
        = "<style>.u{text-transform:uppercase}.fs:hover{font-size:30px}.lh:hover{line-height:40px}"
          ".pre:hover{white-space:pre}.pl:hover{white-space:pre-line}.nw:hover{white-space:nowrap}"
          ".tt:hover{text-transform:lowercase}</style>";
    // clang-format off
    Case const cases[] = {
        { "a pass that changes nothing", "<p id=h class=u>one two\tthree</p><p>four</p>", "", Kept::all },
        { "a word's text replaced in place", "<p id=h class=u>one two three</p>", "text in place", Kept::all_but_the_first },
        { "a word's text replaced and its style reset", "<p id=h class=u>one two three</p>", "text reset", Kept::all_but_the_first },
        { "the parent's font size", "<p id=h class=fs>one two three</p>", "hover", Kept::none },
        { "the parent's line height", "<p id=h class=lh>one two three</p>", "hover", Kept::none },
        { "white-space pre", "<div id=h class=pre>one\ttwo\n three\n\nfour  five</div>", "hover", Kept::none },
        { "white-space pre-line", "<div id=h class=pl>one\ttwo\n three\n\nfour  five</div>", "hover", Kept::none },
        { "white-space nowrap", "<div id=h class=nw>one two\n three</div>", "hover", Kept::none },
        { "text-transform", "<p id=h class=u>One two Three</p>", "hover", Kept::none },
        { "the parent's record computed again where it was", "<p id=h style='font-size:10px'>one two three</p>", "in place", Kept::none },
        { "the stamps started again", "<p id=h>one two three</p><p id=k>four five</p>", "wrap", Kept::none },
    };
    // clang-format on
    for (auto const& c : cases) {
        for (bool const defers : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (defers ? ", deferred" : ""));
            std::string const html = std::string(sheet) + "<body>" + std::string(c.body);
            auto shared = make_shared_engine_context();
            TwoPixelContainer kept_container;
            TwoPixelContainer anew_container;
            kept_container.defers = defers;
            anew_container.defers = defers;
            EngineContext kept_context(*shared, kept_container);
            EngineContext anew_context(*shared, anew_container);
            auto kept = Document::from_html(html, {}, kept_context);
            auto anew = Document::from_html(html, {}, anew_context);
            ASSERT_EQ(kept->elements.size(), anew->elements.size());
            ElementId const h = element_by_id(*kept, "h");
            std::vector<ElementId> texts;
            for (ElementId child : kept->element(h).children) {
                if (is_word_or_space_kind(kept->element(child).kind)) {
                    texts.push_back(child);
                }
            }
            ASSERT_GE(texts.size(), 3u);
            ComputedStyle const* const parent_style = kept->element(h).computed_style.get();
            for (auto const& [document, context] :
                { std::pair { kept.get(), &kept_context }, { anew.get(), &anew_context } }) {
                auto& first = document->element(texts.front());
                if (c.change == "hover") {
                    document->element(h).edit_element_fields().pseudo_classes.push_back(string_id::builtin_id("hover"));
                    document->reapply_rules(*context, *document->root);
                } else if (c.change == "text in place") {
                    // As a word patch does: the new text, measured again in the same font.
                    first.text = "eno";
                    document->remeasure_text(texts.front());
                } else if (c.change == "text reset") {
                    first.text = "seven";
                    reset_text_style(first);
                } else if (c.change == "in place") {
                    // Nothing else holds the parent's record, which its restyle then fills anew.
                    document->style_state.forget_shared_styles();
                    document->style_state.forget_text_styles();
                    document->style_state.forget_inherited_classes();
                    Element::set_attribute(
                        document->elements, *context->names, h, document->quirks_mode, "style", "font-size:20px");
                    restore_base_style(document->elements, h);
                } else if (c.change == "wrap") {
                    document->style_state.next_text_stamp = std::numeric_limits<std::uint32_t>::max();
                    document->element(h).edit_element_fields().pseudo_classes.push_back(string_id::builtin_id("hover"));
                    document->reapply_rules(*context, *document->root);
                }
            }
            // A mark that only working the fields out again overwrites.
            for (ElementId id : texts) {
                kept->element(id).spaces_visible = 7;
            }
            for (auto& record : anew->elements) {
                record.text_fields_stamp = 0;
            }
            kept->compute_styles(kept_context, *kept->root, true);
            anew->compute_styles(anew_context, *anew->root, true);
            if (c.change == "in place") {
                EXPECT_EQ(kept->element(h).computed_style.get(), parent_style);
            }
            if (c.change == "wrap") {
                EXPECT_LT(kept->style_state.next_text_stamp, 10u);
            }
            for (std::size_t k = 0; k < texts.size(); ++k) {
                SCOPED_TRACE(k);
                auto& record = kept->element(texts[k]);
                bool const keeps = c.kept == Kept::all || (c.kept == Kept::all_but_the_first && k > 0);
                EXPECT_EQ(record.spaces_visible == 7, keeps);
                if (record.spaces_visible == 7) {
                    record.spaces_visible = anew->element(texts[k]).spaces_visible;
                }
            }
            for (ElementId id = 0; id < kept->elements.size(); ++id) {
                if (is_word_or_space_kind(kept->element(id).kind)) {
                    EXPECT_EQ(text_record_text(kept->element(id)), text_record_text(anew->element(id)))
                        << "record " << id;
                }
            }
            EXPECT_EQ(kept->style_state.pending_text_measures, anew->style_state.pending_text_measures);
            EXPECT_EQ(dump_document(*kept, *kept_context.names), dump_document(*anew, *anew_context.names));
        }
    }
}

}
}

/*
 * Fills the visual-effect fields of one element's ComputedStyle from its declared values.
 * compute_effect_properties drives the work: a bit test sends elements that declare none of the
 * listed effects down a short road of initial values, and the rest go property by property. Single
 * values pass through a value rule, while lists and shapes are parsed from their declared tokens
 * and then have their lengths resolved. The functions share no state beyond the style and the
 * context, and they read style.color, style.display and the font data, so those must be final
 * beforehand. resolve_grid_placement stands apart: the driver does not call it, and it writes to a
 * placement its caller owns.
 */
#include "brindle/css_effects/effect_properties.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "brindle/css/text_utilities.h"
#include "brindle/css_effects/clip_path.h"
#include "brindle/css_effects/grid_tracks.h"
#include "brindle/css_effects/shadow_filter_lists.h"
#include "brindle/css_effects/transform_functions.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::css_effects {

using css_length::CssLength;
using element::AsColor;
using element::AsEnum;
using element::AsLength;
using element::AsNumber;
using element::ComputedStyle;
using element::ElementContext;
using element::property_id;

namespace {

// A gap or offset: "normal" (a keyword) is 0 px; every other length resolved with the font.
void resolve_gap(CssLength& length, ComputedStyle const& style, ElementContext const& context)
{
    if (length.predefined) {
        length = element::px_length(0);
        return;
    }
    element::resolve_length(length, style, context);
}

// OPTIMIZATION: always inline, as the style computation's own: out of line, each of its four
// keywords, nearly always undeclared, paid a call and a copy of the arguments for a bit test.
[[gnu::always_inline]] inline std::uint32_t resolve_enum(ElementContext const& context, std::uint32_t property,
    bool inherited, std::uint32_t initial, std::uint32_t const* parent)
{
    return element::apply_value_rule(context, property, inherited, initial, parent, AsEnum {});
}

// A pixel value read from a resolved length; a keyword is 0; calc() is evaluated without a
// base, 0 when not finite.
float resolved_px(CssLength const& length)
{
    if (length.predefined) {
        return 0;
    }
    if (length.unit == css_length::unit_calc) {
        if (!length.calc) {
            return 0;
        }
        float value = CssLength::to_px(*length.calc, 0, nullptr);
        // A calc() can come out infinite or NaN. The bounds in compute_filters would let a NaN
        // through, since comparisons with it are false, so it has to be stopped here. An infinite
        // radius therefore ends as 0, not as the cap.
        return std::isfinite(value) ? value : 0;
    }
    // The unit is not looked at, so the length must already have been through resolve_length: an
    // unresolved 2em would read as 2 px.
    return length.value;
}

// Serves both filter and backdrop-filter, which differ just in the property looked up and the list
// filled. The parent's list is not consulted here.
void compute_filters(ComputedStyle& style, ElementContext const& context, std::uint32_t property,
    std::vector<element::FilterEntry>& list)
{
    // Emptied before the lookup, so that an undeclared property leaves no entries from an earlier
    // computation of the same style.
    list.clear();
    auto const* tokens = element::declared_tokens(context, property);
    if (!tokens) {
        return;
    }
    if (!parse_filter_list(context.document_lengths.container, std::span(tokens->begin(), tokens->end()), list)) {
        return;
    }
    for (auto& entry : list) {
        element::resolve_length(entry.offset_x, style, context);
        element::resolve_length(entry.offset_y, style, context);
        element::resolve_length(entry.radius, style, context);
        // Resolving comes first because the bounds are in pixels. A 300px radius becomes 256,
        // while an offset is held on both sides: -2000px becomes -1024.
        entry.radius = element::px_length(std::min(resolved_px(entry.radius), 256.0f));
        entry.offset_x = element::px_length(std::clamp(resolved_px(entry.offset_x), -1024.0f, 1024.0f));
        entry.offset_y = element::px_length(std::clamp(resolved_px(entry.offset_y), -1024.0f, 1024.0f));
        // The element's own colour is put in now, so later readers of the entry need no style to
        // interpret it. This is one reason style.color has to be settled first.
        if (entry.color.flag == web_color::ColorFlag::CurrentColor) {
            entry.color = style.color;
        }
    }
}

// Starts both axes at the centre and lets up to two components override them. A keyword picks its
// axis by its meaning, so "top left" and "left top" both give 0% 0%; a length picks its axis by
// its position.
void compute_transform_origin(ComputedStyle& style, ElementContext const& context)
{
    style.transform_origin_x = element::percent_length(50);
    style.transform_origin_y = element::percent_length(50);
    if (auto const* tokens = element::declared_tokens(context, property_id("transform-origin"))) {
        bool x_set = false;
        std::size_t read = 0;
        for (auto const& value : *tokens) {
            if (value.kind == css::kind_whitespace) {
                continue;
            }
            // A third component is left unread: "10px 20px 5px" gives x 10px and y 20px.
            if (read == 2) {
                break;
            }
            ++read;
            auto word = value.ident_lower();
            if (word == "left" || word == "right") {
                style.transform_origin_x = element::percent_length(word == "left" ? 0 : 100);
                x_set = true;
            } else if (word == "top" || word == "bottom") {
                style.transform_origin_y = element::percent_length(word == "top" ? 0 : 100);
            } else if (word != "center") {
                CssLength length;
                if (!css_length::parse_css_length(
                        length, value, css_length::length_kind_length | css_length::length_kind_percentage)) {
                    // A component that is neither a keyword nor a length or percentage ends the
                    // walk, and an axis set before it keeps its value.
                    break;
                }
                // The count is needed besides x_set because "center" sets nothing: in "center
                // 10px" x_set is still false at the second component, yet the 10px belongs to y.
                // In "right 20px" x is 100% and y is 20px.
                if (read == 2 || x_set) {
                    style.transform_origin_y = std::move(length);
                } else {
                    style.transform_origin_x = std::move(length);
                    x_set = true;
                }
            }
        }
    }
    element::resolve_length(style.transform_origin_x, style, context);
    element::resolve_length(style.transform_origin_y, style, context);
}

// The inherited effects: the accent colour and the colour scheme.
void compute_inherited_effects(ComputedStyle& style, ElementContext const& context, ComputedStyle const* parent)
{
    element::ColorValue const all_zero { web_color::ColorFlag::Color, { 0, 0, 0, 0 } };
    // The true argument marks the property as inherited, so an element that declares nothing takes
    // the parent's value; the initial value serves where there is no parent to take from.
    style.accent_color = element::apply_value_rule(context, property_id("accent-color"), true, all_zero,
        element::parent_value(parent, &ComputedStyle::accent_color), AsColor {});
    style.color_scheme = resolve_enum(
        context, property_id("color-scheme"), true, 0, element::parent_value(parent, &ComputedStyle::color_scheme));
}

}

void compute_opacity(ComputedStyle& style, ElementContext const& context)
{
    ComputedStyle const* parent = context.parent_style();
    // Without a parent, inherit gives the initial 1.
    float parent_value = parent ? parent->opacity : 1.0f;
    // Set ahead of the branches, so whatever they do not handle ends at 1: no declaration, other
    // keywords such as initial, or a revert that finds no value.
    style.opacity = 1;
    auto const* value = context.declared(property_id("opacity"));
    if (!value) {
        return;
    }
    if (auto number = AsNumber {}(*value)) {
        style.opacity = *number;
    } else if (value->tag() == style::PropertyValue::Tag::Inherit) {
        style.opacity = parent_value;
    } else if (auto const* keyword = value->get_if<style::CssWideKeyword>();
               keyword && *keyword == style::CssWideKeyword::Revert) {
        // Revert asks the services for the value that applies instead, and that value is itself
        // read as a number or as inherit. With a parent at 0.5, a revert to inherit gives 0.5 and
        // a revert to 0.8 gives 0.8.
        auto reverted = context.services.reverted_value(context.element, property_id("opacity"));
        if (reverted && reverted->tag() == style::PropertyValue::Tag::Inherit) {
            style.opacity = parent_value;
        } else if (reverted) {
            // NOTE: a reverted number is taken as declared, as every other property takes it.
            if (auto number = AsNumber {}(*reverted)) {
                style.opacity = *number;
            }
        }
    }
}

// Rewrites each individual property as the text of a function call and parses it again, so that
// one parser handles both these and the transform property. A property that fails to parse adds
// nothing, and the others still count.
void build_transform_list(ComputedStyle& style, ElementContext const& context)
{
    style.transform.clear();
    // Shared by the parses below and not cleared between them, so the code relies on
    // parse_transform_functions to refill the vector, not append to it. Its elements are moved out
    // after each success.
    std::vector<element::TransformFunction> functions;
    struct Individual {
        std::uint32_t property;
        std::string_view name;
    };
    // The order of this table is the order of the functions in the list. Transforms do not
    // commute, so reordering the rows would change where a rotated or scaled element lands.
    constexpr Individual individuals[] = { { property_id("translate"), "translate" },
        { property_id("rotate"), "rotate" }, { property_id("scale"), "scale" } };
    for (auto const& individual : individuals) {
        auto const* tokens = element::declared_tokens(context, individual.property);
        if (!tokens || tokens->empty()) {
            continue;
        }
        // A lone "none" means no function at all; without this test it would be parsed as an
        // argument, as in "rotate(none)".
        if (tokens->size() == 1 && (*tokens)[0].ident_lower() == "none") {
            continue;
        }
        std::string text(individual.name);
        text += "(";
        bool first = true;
        for (auto const& value : *tokens) {
            if (value.kind == css::kind_whitespace) {
                continue;
            }
            // Properties separate their values by spaces and functions by commas, so "translate:
            // 10px 20px" becomes "translate(10px,20px)".
            if (!first) {
                text += ",";
            }
            first = false;
            text += value.to_text();
        }
        text += ")";
        auto parsed = css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
        if (parse_transform_functions(std::span(parsed.begin(), parsed.end()), functions)) {
            std::move(functions.begin(), functions.end(), std::back_inserter(style.transform));
        }
    }
    // Comes after the three individual properties, so its functions stand last in the list.
    if (auto const* tokens = element::declared_tokens(context, property_id("transform"))) {
        if (parse_transform_functions(std::span(tokens->begin(), tokens->end()), functions)) {
            std::move(functions.begin(), functions.end(), std::back_inserter(style.transform));
        }
    }
    for (auto& function : style.transform) {
        element::resolve_length(function.tx, style, context);
        element::resolve_length(function.ty, style, context);
    }
}

// Works in layers, each overwriting the one before: the shorthand, then the start longhand, then
// the end longhand. The placement is not reset first, so a caller must pass one holding the values
// wanted when nothing is declared.
void resolve_grid_placement(ElementContext const& context, std::uint32_t shorthand, std::uint32_t start,
    std::uint32_t end, element::GridPlacement& placement)
{
    if (auto const* tokens = element::declared_tokens(context, shorthand)) {
        parse_grid_line(std::span(tokens->begin(), tokens->end()), placement);
    }
    element::GridPlacement scratch;
    if (auto const* tokens = element::declared_tokens(context, start);
        tokens && parse_grid_line(std::span(tokens->begin(), tokens->end()), scratch)) {
        // A span of 0 means the longhand named none, and the shorthand's span then stays.
        placement.start = scratch.start;
        if (scratch.span != 0) {
            placement.span = scratch.span;
        }
    }
    if (auto const* tokens = element::declared_tokens(context, end);
        tokens && parse_grid_line(std::span(tokens->begin(), tokens->end()), scratch)) {
        // A longhand holds a single line, which the parser reports as the start, whichever edge it
        // is for. An end longhand of 5 thus arrives in scratch.start and moves to placement.end.
        // Its span, when given, also replaces one from the start longhand.
        placement.end = scratch.start;
        if (scratch.span != 0) {
            placement.span = scratch.span;
        }
    }
}

void compute_effect_properties(ComputedStyle& style, ElementContext const& context)
{
    ComputedStyle const* parent = context.parent_style();
    auto parent_field = [&](auto field) { return element::parent_value(parent, field); };

    // OPTIMIZATION: most elements declare none of the effects but the two inherited ones:
    // each undeclared takes its initial value, as the general road below gives it, without
    // a value rule, a parse or a list walk each.
    static constexpr element::PropertyBits effects = element::property_bits(
        { "row-gap", "column-gap", "opacity", "aspect-ratio", "backface-visibility", "contain", "outline-style",
            "outline-color", "outline-width", "outline-offset", "box-shadow", "filter", "backdrop-filter", "clip-path",
            "translate", "rotate", "scale", "transform", "transform-origin", "transform-box" });
    // This road must give the same results as the general one. A property added below needs its
    // name in the effects list and its initial value here; otherwise an element declaring just
    // that property would return early and lose it.
    if (!context.may_declare_any(effects)) {
        style.row_gap = element::px_length(0);
        style.column_gap = element::px_length(0);
        style.opacity = 1;
        style.aspect_ratio = 0;
        style.backface_visibility = 0;
        style.contain = 0;
        // Accent colour and colour scheme are not in the effects list, so they may be declared
        // even here, and undeclared they depend on the parent. Constants would not do.
        compute_inherited_effects(style, context, parent);
        // No style: no width.
        style.outline_style = 0;
        style.outline_color = element::resolve_current_color(element::current_color, style.color);
        style.outline_width = element::px_length(0);
        style.outline_offset = element::px_length(0);
        element::resolve_length(style.outline_offset, style, context);
        style.box_shadow.clear();
        style.filter.clear();
        style.backdrop_filter.clear();
        style.clip_path = element::ClipShape {};
        style.transform.clear();
        // With transform-origin undeclared, this leaves 50% on both axes.
        compute_transform_origin(style, context);
        style.transform_box = 0;
        return;
    }

    // The initial value is a keyword, not a length; resolve_gap then turns it into 0 px.
    style.row_gap = element::apply_value_rule(context, property_id("row-gap"), false, element::keyword_length(0),
        parent_field(&ComputedStyle::row_gap), AsLength {});
    resolve_gap(style.row_gap, style, context);
    style.column_gap = element::apply_value_rule(context, property_id("column-gap"), false, element::keyword_length(0),
        parent_field(&ComputedStyle::column_gap), AsLength {});
    resolve_gap(style.column_gap, style, context);

    compute_opacity(style, context);

    style.aspect_ratio = element::apply_value_rule(
        context, property_id("aspect-ratio"), false, 0.0f, parent_field(&ComputedStyle::aspect_ratio), AsNumber {});
    style.backface_visibility = resolve_enum(
        context, property_id("backface-visibility"), false, 0, parent_field(&ComputedStyle::backface_visibility));

    style.contain = resolve_enum(context, property_id("contain"), false, 0, parent_field(&ComputedStyle::contain));
    // Containment is a set of bits that depends on the box type, so style.display must be final.
    // The first group of displays loses every bit; the table boxes lose the two size bits and keep
    // the rest; other displays keep what was declared.
    if (style.contain != 0) {
        switch (style.display) {
        case element::display_none:
        case element::display_inline:
        case element::display_table_column:
        case element::display_table_column_group:
        case element::display_table_footer_group:
        case element::display_table_header_group:
        case element::display_table_row:
        case element::display_table_row_group:
            style.contain = 0;
            break;
        case element::display_inline_table:
        case element::display_table:
        case element::display_table_caption:
        case element::display_table_cell:
            style.contain &= ~(element::contain_size | element::contain_inline_size);
            break;
        default:
            break;
        }
    }

    compute_inherited_effects(style, context, parent);
    style.outline_style
        = resolve_enum(context, property_id("outline-style"), false, 0, parent_field(&ComputedStyle::outline_style));

    // The parent's field already holds a resolved colour, so an explicit inherit takes the colour
    // the parent shows, while the current-colour initial value takes this element's own.
    auto outline_color = element::apply_value_rule(context, property_id("outline-color"), false, element::current_color,
        parent_field(&ComputedStyle::outline_color), AsColor {});
    style.outline_color = element::resolve_current_color(outline_color, style.color);

    style.outline_width = element::apply_value_rule(context, property_id("outline-width"), false, element::px_length(3),
        parent_field(&ComputedStyle::outline_width), AsLength {});
    // Needs outline_style computed above. Without a visible style the width is 0 whatever was
    // declared, so "outline-width: 5px" alone gives 0, and so does the initial 3px. A keyword or
    // percentage width passes through both branches unchanged.
    if (style.outline_style == element::border_none || style.outline_style == element::border_hidden) {
        style.outline_width = element::px_length(0);
    } else if (!style.outline_width.predefined && style.outline_width.unit != css_length::unit_percentage) {
        float width = CssLength::unit_to_px(
            element::length_context(style, context), style.outline_width, style.font_metrics, 0);
        style.outline_width = element::px_length(element::snap_border_width(width));
    }
    style.outline_offset = element::apply_value_rule(context, property_id("outline-offset"), false,
        element::px_length(0), parent_field(&ComputedStyle::outline_offset), AsLength {});
    element::resolve_length(style.outline_offset, style, context);

    style.box_shadow.clear();
    if (auto const* tokens = element::declared_tokens(context, property_id("box-shadow"))) {
        if (parse_shadow_list(
                context.document_lengths.container, std::span(tokens->begin(), tokens->end()), style.box_shadow)) {
            for (auto& shadow : style.box_shadow) {
                // Walks over pointers, so that each resolved length is written back into the
                // shadow itself and not into a copy.
                for (auto* length : { &shadow.offset_x, &shadow.offset_y, &shadow.blur, &shadow.spread }) {
                    element::resolve_length(*length, style, context);
                }
                if (shadow.color.flag == web_color::ColorFlag::CurrentColor) {
                    shadow.color = style.color;
                }
            }
        }
    }

    compute_filters(style, context, property_id("filter"), style.filter);
    compute_filters(style, context, property_id("backdrop-filter"), style.backdrop_filter);
    // Tested after parsing, so a backdrop-filter that yields no entries sends no note. The early
    // return above skips it too, its list being empty.
    if (!style.backdrop_filter.empty()) {
        context.services.note_backdrop_filter();
    }

    // Back to the default shape first, so a clip path from an earlier computation does not outlive
    // its declaration.
    style.clip_path = element::ClipShape {};
    if (auto const* tokens = element::declared_tokens(context, property_id("clip-path"))) {
        parse_clip_path(std::span(tokens->begin(), tokens->end()), style.clip_path);
        for (auto& length : style.clip_path.lengths) {
            element::resolve_length(length, style, context);
        }
    }

    build_transform_list(style, context);
    compute_transform_origin(style, context);

    style.transform_box = 0;
    if (auto const* tokens = element::declared_tokens(context, property_id("transform-box"))) {
        for (auto const& value : *tokens) {
            auto word = value.ident_lower();
            // Both words share the value 1; any other word leaves the 0 set above.
            if (word == "fill-box" || word == "stroke-box") {
                style.transform_box = 1;
            }
        }
    }
}

}

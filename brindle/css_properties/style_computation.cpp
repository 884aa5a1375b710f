/*
 * Fills one element's ComputedStyle from its declared values, its parent's finished style and the
 * initial values, and finds the direction of text for dir="auto". compute_style runs the passes
 * over one shared record: the keywords come first, then the font, and the passes after them read
 * the colour, display, font size and metrics already stored there. The record may still hold an
 * earlier computation, so shortcuts for undeclared properties write the initial values instead of
 * leaving the fields alone. The parent's style must be complete before its child is computed,
 * since values are inherited from it and its display decides which flex and grid item properties
 * count. The last pass may still turn an inline display into its block form.
 */
#include "brindle/css_properties/style_computation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "brindle/css_effects/effect_properties.h"
#include "brindle/css_effects/grid_tracks.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::css_properties {

using css_length::CssLength;
using element::AsColor;
using element::AsEnum;
using element::AsLength;
using element::AsList;
using element::AsNumber;
using element::AsText;
using element::ColorValue;
using element::ComputedStyle;
using element::ElementContext;
using element::parent_value;
using element::property_id;

namespace {

// OPTIMIZATION: always inline: a computation asks for some thirty keywords, most of them
// undeclared, and inline their bit tests and fields are constants.
[[gnu::always_inline]] inline std::uint32_t resolve_enum(ElementContext const& context, std::uint32_t property,
    bool inherited, std::uint32_t initial, ComputedStyle const* parent, std::uint32_t ComputedStyle::*field)
{
    // For the root there is no parent style, and parent_value then hands the rule a null pointer
    // in place of the parent's field.
    return element::apply_value_rule(context, property, inherited, initial, parent_value(parent, field), AsEnum {});
}

CssLength resolve_length_value(ElementContext const& context, std::uint32_t property, bool inherited,
    CssLength const& initial, CssLength const* parent)
{
    // The result is still in its declared unit: callers that need px must resolve it afterwards,
    // once the font metrics are in the style.
    return element::apply_value_rule(context, property, inherited, initial, parent, AsLength {});
}

// `field = length` for a `length` without a calc() tree. OPTIMIZATION: the undeclared
// lengths are set so, a score a computation, without the tree pointer's copy.
void set_plain_length(CssLength& field, CssLength const& length)
{
    // The record may hold a calc() tree from an earlier computation. Left in place, it would stay
    // attached to a length that the three fields below describe as a plain one.
    field.calc.reset();
    field.unit = length.unit;
    field.value = length.value;
    field.predefined = length.predefined;
}

// Sets `field` to the element's value of the length `property` resolved against its font:
// `resolve_length_value` and then `CssLength::resolve_with_font`. `resolved_initial` is
// `initial` so resolved.
// OPTIMIZATION: most of a style's lengths are undeclared or a plain dimension: those are
// settled here, inline, without the general road's copies and its resolution call. A
// calc() tree, a keyword of the cascade and any other declaration take that road.
void set_resolved_length(CssLength& field, ElementContext const& context, std::uint32_t property, bool inherited,
    CssLength const& initial, CssLength const& resolved_initial, CssLength const* parent,
    css_length::LengthConverter const& converter, css_length::FontMetrics const& metrics)
{
    // The value comes from one of three places, tried in this order: the declaration, the parent's
    // value if the property inherits, the initial value. Only the last is final at once, because
    // the caller has resolved it beforehand.
    auto const* value = context.declared(property);
    CssLength const* plain;
    if (value) {
        // A declaration that holds something other than a length, such as a keyword of the
        // cascade, gives null here. The shortcut below is then skipped and the value rule decides.
        plain = value->get_if<CssLength>();
    } else if (inherited && parent) {
        plain = parent;
    } else {
        // No initial length is a calc() tree.
        set_plain_length(field, resolved_initial);
        return;
    }
    // Both tests for calc() are needed to keep such a length out of the shortcut: only its tree
    // carries the value, and the plain copies below drop the tree.
    if (plain && !plain->calc && plain->unit != css_length::unit_calc) {
        // Keywords and percentages stay; every other unit becomes px.
        if (plain->predefined || plain->unit == css_length::unit_percentage) {
            // A width of 50% is stored as 50 with the percentage unit, and auto as its keyword,
            // since neither can become px from the font alone.
            field.calc.reset();
            field.unit = plain->unit;
            field.value = plain->value;
            field.predefined = plain->predefined;
            return;
        }
        // A px value needs no font and is only clamped, so 12px stays 12. Any other unit goes
        // through the converter with the element's own metrics, which is why the font must be
        // computed before this is called.
        float const px = plain->unit == css_length::unit_px ? css_length::clamp_length(plain->value)
                                                            : CssLength::unit_to_px(converter, *plain, metrics, 0);
        field.calc.reset();
        field.unit = css_length::unit_px;
        field.value = px;
        field.predefined = 0;
        return;
    }
    // The unresolved value is stored first and then resolved in place, so between these two
    // statements the field may hold a font-relative length or a calc() tree.
    field = resolve_length_value(context, property, inherited, initial, parent);
    CssLength::resolve_with_font(converter, field, metrics);
}

// Lists the displays that turn into plain block. The inline table is not among them because both
// users of this test turn it into a table instead.
bool is_inline_level_to_blockify(std::uint32_t display)
{
    switch (display) {
    case element::display_inline:
    case element::display_inline_block:
    case element::display_table_caption:
    case element::display_table_cell:
    case element::display_table_column:
    case element::display_table_column_group:
    case element::display_table_footer_group:
    case element::display_table_header_group:
    case element::display_table_row:
    case element::display_table_row_group:
        return true;
    default:
        return false;
    }
}

// Gives the display of an element taken out of the inline flow by float or position. A floated
// table-cell becomes block, a floated inline-table becomes table, and a display with no rule here
// is returned unchanged.
std::uint32_t blockify(std::uint32_t display)
{
    if (is_inline_level_to_blockify(display)) {
        return element::display_block;
    }
    if (display == element::display_inline_table) {
        return element::display_table;
    }
    return display;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has. Only A to Z are folded, whatever the locale, so bytes of non-ASCII characters must
    // match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

// Colour and the keyword properties, with the overflow, the dir attribute, the header
// alignment and the display fix-up.
void compute_keywords(ComputedStyle& style, ElementContext const& context)
{
    ComputedStyle const* parent = context.parent_style();
    // The colour is settled before anything else because borders, the background, text decoration
    // and shadows replace currentColor with style.color.
    style.color = element::apply_value_rule(context, property_id("color"), true, element::opaque_black,
        parent_value(parent, &ComputedStyle::color), AsColor {});

    style.position = resolve_enum(context, property_id("position"), false, 0, parent, &ComputedStyle::position);
    style.display = resolve_enum(
        context, property_id("display"), false, element::display_inline, parent, &ComputedStyle::display);
    // The inline-text value is folded into inline at once, so the comparisons with display_inline
    // further down catch it too.
    if (style.display == element::display_inline_text) {
        style.display = element::display_inline;
    }
    style.visibility = resolve_enum(context, property_id("visibility"), true, 0, parent, &ComputedStyle::visibility);
    style.float_ = resolve_enum(context, property_id("float"), false, 0, parent, &ComputedStyle::float_);
    style.clear = resolve_enum(context, property_id("clear"), false, 0, parent, &ComputedStyle::clear);
    style.appearance = resolve_enum(context, property_id("appearance"), false, 0, parent, &ComputedStyle::appearance);
    style.resize = resolve_enum(context, property_id("resize"), false, 0, parent, &ComputedStyle::resize);
    style.box_sizing = resolve_enum(context, property_id("box-sizing"), false, 0, parent, &ComputedStyle::box_sizing);
    style.overflow_x = resolve_enum(context, property_id("overflow-x"), false, 0, parent, &ComputedStyle::overflow_x);
    style.overflow_y = resolve_enum(context, property_id("overflow-y"), false, 0, parent, &ComputedStyle::overflow_y);
    // This is derived from both axes, so it has to follow them: a change to overflow_x or
    // overflow_y after this line would leave it out of step.
    style.overflow = ComputedStyle::used_overflow(style.overflow_x, style.overflow_y);
    style.text_align = resolve_enum(
        context, property_id("text-align"), true, element::text_align_start, parent, &ComputedStyle::text_align);
    style.direction = resolve_enum(context, property_id("direction"), true, 0, parent, &ComputedStyle::direction);

    auto const& record = context.record();
    if (element::is_html_kind(record.kind)) {
        // The attribute overrides the direction computed above, even a declared one, so it must
        // come after it. Only a right-to-left result gives 1: text without a strong character
        // returns 0 and ends as direction 0, whatever the parent's direction is.
        if (auto found = record.element_fields().attributes.find("dir");
            found != record.element_fields().attributes.end() && equals_ignoring_ascii_case(found->second, "auto")) {
            style.direction = first_strong_direction(context.elements, context.element) > 0 ? 1 : 0;
        }
    }
    // The internal value stands for "centre unless the parent says otherwise" and is replaced
    // here, so children never inherit it. A parent with start gives center, while a parent aligned
    // right passes on right.
    if (style.text_align == element::text_align_internal_th_center) {
        if (parent) {
            style.text_align
                = parent->text_align == element::text_align_start ? element::text_align_center : parent->text_align;
        } else {
            style.text_align = element::text_align_center;
        }
    }

    style.vertical_align
        = resolve_enum(context, property_id("vertical-align"), false, 0, parent, &ComputedStyle::vertical_align);
    style.text_transform
        = resolve_enum(context, property_id("text-transform"), true, 0, parent, &ComputedStyle::text_transform);
    style.font_smoothing
        = resolve_enum(context, property_id("-webkit-font-smoothing"), true, 0, parent, &ComputedStyle::font_smoothing);
    style.white_space = resolve_enum(context, property_id("white-space"), true, 0, parent, &ComputedStyle::white_space);
    style.overflow_wrap
        = resolve_enum(context, property_id("overflow-wrap"), true, 0, parent, &ComputedStyle::overflow_wrap);
    style.word_break = resolve_enum(context, property_id("word-break"), true, 0, parent, &ComputedStyle::word_break);
    style.user_select
        = resolve_enum(context, property_id("user-select"), false, 0, parent, &ComputedStyle::user_select);
    style.caption_side
        = resolve_enum(context, property_id("caption-side"), true, 0, parent, &ComputedStyle::caption_side);

    // The display fix-up.
    if (style.display == element::display_none) {
        // The cases of this fix-up exclude one another and the first match returns, so their order
        // is their priority. An element that is not displayed loses its float but keeps display
        // none, which blockify must not touch.
        style.float_ = element::float_none;
        return;
    }
    // Absolute and fixed positioning win over float: an inline element declared both absolute and
    // floated ends with no float and display block.
    if (style.position == element::position_absolute || style.position == element::position_fixed) {
        style.float_ = element::float_none;
        style.display = blockify(style.display);
        return;
    }
    if (style.float_ != element::float_none) {
        style.display = blockify(style.display);
        return;
    }
    // What remains is in the flow. Below a parent only inline images and svg elements change, to
    // inline-block; other displays stay as declared.
    if (record.parent) {
        if (style.display == element::display_inline
            && (record.kind == element::kind_image || record.kind == element::kind_svg)) {
            style.display = element::display_inline_block;
        }
        return;
    }
    // Only an element without a parent gets this far, and it may not stay inline level: inline,
    // table parts and list-item become block, and inline-table becomes table.
    if (is_inline_level_to_blockify(style.display) || style.display == element::display_list_item) {
        style.display = element::display_block;
    } else if (style.display == element::display_inline_table) {
        style.display = element::display_table;
    }
}

// Sizes, margins, paddings, borders, radii, table properties, offsets and z-index.
void compute_box_lengths(ComputedStyle& style, ElementContext const& context)
{
    ComputedStyle const* parent = context.parent_style();
    auto length = [&](std::uint32_t property, CssLength ComputedStyle::*field, CssLength const& initial,
                      bool inherited = false) {
        // Stores the value without resolving it to px. It serves z-index alone, which is a plain
        // number or auto and has nothing to convert.
        style.*field = resolve_length_value(context, property, inherited, initial, parent_value(parent, field));
    };
    // The font and the root's font size are known by now: one converter serves every length.
    auto const converter = element::length_context(style, context);
    auto const auto_keyword = element::keyword_length(0);
    auto const zero = element::px_length(0);
    // The zero is resolved once and then copied into each undeclared field that starts at zero,
    // which saves a resolution per field. It is computed with this element's converter and
    // metrics, so it must not be kept for another element.
    CssLength resolved_zero = zero;
    CssLength::resolve_with_font(converter, resolved_zero, style.font_metrics);
    // `length` and then `resolve`, with `resolved_initial` the initial value resolved.
    auto resolved_length = [&](std::uint32_t property, CssLength ComputedStyle::*field, CssLength const& initial,
                               CssLength const& resolved_initial, bool inherited = false) {
        set_resolved_length(style.*field, context, property, inherited, initial, resolved_initial,
            parent_value(parent, field), converter, style.font_metrics);
    };

    // OPTIMIZATION: most elements declare no size, radius or offset; undeclared, those
    // take their initial values, which resolving leaves as they are (the keyword auto) or
    // turns into the one resolved zero.
    static constexpr element::PropertyBits sizes
        = element::property_bits({ "width", "height", "min-width", "min-height", "max-width", "max-height" });
    // The test covers the six properties together. If it says some may be declared, each is still
    // looked up on its own below, and an undeclared one gets auto there.
    if (!context.may_declare_any(sizes)) {
        for (auto field : { &ComputedStyle::width, &ComputedStyle::height, &ComputedStyle::min_width,
                 &ComputedStyle::min_height, &ComputedStyle::max_width, &ComputedStyle::max_height }) {
            set_plain_length(style.*field, auto_keyword);
        }
        // Both branches write this copy after the width is final, so it cannot keep the width of
        // an earlier computation.
        style.width_specified = style.width;
    } else {
        // Resolving leaves the keyword auto as it is.
        resolved_length(property_id("width"), &ComputedStyle::width, auto_keyword, auto_keyword);
        resolved_length(property_id("height"), &ComputedStyle::height, auto_keyword, auto_keyword);
        resolved_length(property_id("min-width"), &ComputedStyle::min_width, auto_keyword, auto_keyword);
        resolved_length(property_id("min-height"), &ComputedStyle::min_height, auto_keyword, auto_keyword);
        resolved_length(property_id("max-width"), &ComputedStyle::max_width, auto_keyword, auto_keyword);
        resolved_length(property_id("max-height"), &ComputedStyle::max_height, auto_keyword, auto_keyword);
        style.width_specified = style.width;
    }

    // Four sides of one length property, initially zero: undeclared, each is the resolved zero.
    struct SideLength {
        std::uint32_t property;
        CssLength ComputedStyle::*field;
    };
    // The bits in `declared` must name the same properties as `fields`. A property missing from
    // the bits would have its declaration ignored and its side set to zero whenever the other
    // three are undeclared.
    auto side_lengths = [&](element::PropertyBits declared, std::array<SideLength, 4> const& fields) {
        if (!context.may_declare_any(declared)) {
            for (auto const& side : fields) {
                set_plain_length(style.*side.field, resolved_zero);
            }
            return;
        }
        for (auto const& side : fields) {
            resolved_length(side.property, side.field, zero, resolved_zero);
        }
    };
    static constexpr element::PropertyBits margins
        = element::property_bits({ "margin-left", "margin-right", "margin-top", "margin-bottom" });
    side_lengths(margins,
        { { { property_id("margin-left"), &ComputedStyle::margin_left },
            { property_id("margin-right"), &ComputedStyle::margin_right },
            { property_id("margin-top"), &ComputedStyle::margin_top },
            { property_id("margin-bottom"), &ComputedStyle::margin_bottom } } });
    static constexpr element::PropertyBits paddings
        = element::property_bits({ "padding-left", "padding-right", "padding-top", "padding-bottom" });
    side_lengths(paddings,
        { { { property_id("padding-left"), &ComputedStyle::padding_left },
            { property_id("padding-right"), &ComputedStyle::padding_right },
            { property_id("padding-top"), &ComputedStyle::padding_top },
            { property_id("padding-bottom"), &ComputedStyle::padding_bottom } } });

    // Ties the three property ids of one border to the member they fill. The border values sit
    // inside a nested BorderSide, so the code below forms the pointers to the parent's values by
    // hand instead of using parent_value.
    struct Side {
        element::BorderSide ComputedStyle::*side;
        std::uint32_t color;
        std::uint32_t style;
        std::uint32_t width;
    };
    Side const sides[] = {
        { &ComputedStyle::border_left, property_id("border-left-color"), property_id("border-left-style"),
            property_id("border-left-width") },
        { &ComputedStyle::border_right, property_id("border-right-color"), property_id("border-right-style"),
            property_id("border-right-width") },
        { &ComputedStyle::border_top, property_id("border-top-color"), property_id("border-top-style"),
            property_id("border-top-width") },
        { &ComputedStyle::border_bottom, property_id("border-bottom-color"), property_id("border-bottom-style"),
            property_id("border-bottom-width") },
    };
    static constexpr element::PropertyBits borders = element::property_bits({ "border-left-color", "border-left-style",
        "border-left-width", "border-right-color", "border-right-style", "border-right-width", "border-top-color",
        "border-top-style", "border-top-width", "border-bottom-color", "border-bottom-style", "border-bottom-width" });
    // The width of `length`, not a keyword or a percentage, snapped to half pixels.
    // OPTIMIZATION: most declared widths are px, which only clamp, without the call.
    auto snapped_width = [&](CssLength const& length) {
        // A px width is clamped directly, and any other unit goes through the converter before the
        // snapping. The snapping comes last, on the px number, so 1em is snapped by its size in px
        // and not by the 1.
        float const px = length.unit == css_length::unit_px && !length.predefined
            ? css_length::clamp_length(length.value)
            : CssLength::unit_to_px(converter, length, style.font_metrics, 0);
        return element::px_length(element::snap_border_width(px));
    };
    // As with the sides above, the set must hold all twelve border properties, or a lone
    // declaration of the missing one would be lost here.
    if (!context.may_declare_any(borders)) {
        // Undeclared: the current colour, no style, and so the zero width, snapped.
        auto const color = element::resolve_current_color(element::current_color, style.color);
        auto const width = snapped_width(zero);
        for (auto const& side : sides) {
            auto& border = style.*side.side;
            border.color = color;
            border.style = 0;
            border.width = width;
        }
    } else {
        // Colours and styles of the four sides are finished before the widths, since a width
        // depends on the style of its side. The parent's colour and style are handed over for an
        // explicit inherit only, as neither property inherits by itself.
        for (auto const& side : sides) {
            auto color = element::apply_value_rule(context, side.color, false, element::current_color,
                parent ? &(parent->*side.side).color : nullptr, AsColor {});
            (style.*side.side).color = element::resolve_current_color(color, style.color);
        }
        for (auto const& side : sides) {
            (style.*side.side).style = element::apply_value_rule(context, side.style, false, std::uint32_t { 0 },
                parent ? &(parent->*side.side).style : nullptr, AsEnum {});
        }
        // A none or hidden border has no width; the others are snapped to half pixels.
        for (auto const& side : sides) {
            auto& border = style.*side.side;
            // The style decides before the declared width is looked at: with border-style none, a
            // declared width of 10px still gives zero.
            if (border.style == element::border_none || border.style == element::border_hidden) {
                border.width = snapped_width(zero);
                continue;
            }
            // OPTIMIZATION: a declared dimension is converted where it is stored, without
            // the value rule's copy; a keyword, a percentage, a calc() and a keyword of the
            // cascade take the value rule.
            auto const* value = context.declared(side.width);
            // The pointer is null for an undeclared width as well as for a declaration that is not
            // a length, and both then take the value rule below.
            CssLength const* plain = value ? value->get_if<CssLength>() : nullptr;
            if (plain && !plain->calc && plain->unit != css_length::unit_calc && !plain->predefined
                && plain->unit != css_length::unit_percentage) {
                border.width = snapped_width(*plain);
                continue;
            }
            // The initial width is 3 px and matters only for a side with a visible style:
            // border-left-style solid without a width starts from 3 px here and is then snapped
            // like a declared one.
            border.width = resolve_length_value(
                context, side.width, false, element::px_length(3), parent ? &(parent->*side.side).width : nullptr);
            // A keyword or percentage is stored as it stands, because snapped_width must be given
            // a real length.
            if (border.width.predefined || border.width.unit == css_length::unit_percentage) {
                continue;
            }
            border.width = snapped_width(border.width);
        }
    }

    struct Radius {
        std::uint32_t property;
        CssLength ComputedStyle::*field;
    };
    Radius const radii[] = {
        { property_id("border-top-left-radius-x"), &ComputedStyle::border_top_left_radius_x },
        { property_id("border-top-left-radius-y"), &ComputedStyle::border_top_left_radius_y },
        { property_id("border-top-right-radius-x"), &ComputedStyle::border_top_right_radius_x },
        { property_id("border-top-right-radius-y"), &ComputedStyle::border_top_right_radius_y },
        { property_id("border-bottom-left-radius-x"), &ComputedStyle::border_bottom_left_radius_x },
        { property_id("border-bottom-left-radius-y"), &ComputedStyle::border_bottom_left_radius_y },
        { property_id("border-bottom-right-radius-x"), &ComputedStyle::border_bottom_right_radius_x },
        { property_id("border-bottom-right-radius-y"), &ComputedStyle::border_bottom_right_radius_y },
    };
    static constexpr element::PropertyBits radius_properties
        = element::property_bits({ "border-top-left-radius-x", "border-top-left-radius-y", "border-top-right-radius-x",
            "border-top-right-radius-y", "border-bottom-left-radius-x", "border-bottom-left-radius-y",
            "border-bottom-right-radius-x", "border-bottom-right-radius-y" });
    // The eight radii, two axes for each corner, share one test. When it passes, a declared
    // percentage stays a percentage and the undeclared radii still get the resolved zero.
    if (!context.may_declare_any(radius_properties)) {
        for (auto const& radius : radii) {
            set_plain_length(style.*radius.field, resolved_zero);
        }
    } else {
        for (auto const& radius : radii) {
            resolved_length(radius.property, radius.field, zero, resolved_zero);
        }
    }

    style.border_collapse
        = resolve_enum(context, property_id("border-collapse"), true, 1, parent, &ComputedStyle::border_collapse);
    style.table_layout
        = resolve_enum(context, property_id("table-layout"), false, 0, parent, &ComputedStyle::table_layout);
    // The two spacings inherit, unlike the groups around them, so they have no shortcut to the
    // initial value: with the property undeclared, a parent's spacing of 4px must arrive here as
    // 4px and not as zero.
    resolved_length(
        property_id("-brindle-border-spacing-x"), &ComputedStyle::border_spacing_x, zero, resolved_zero, true);
    resolved_length(
        property_id("-brindle-border-spacing-y"), &ComputedStyle::border_spacing_y, zero, resolved_zero, true);

    static constexpr element::PropertyBits offsets
        = element::property_bits({ "left", "right", "top", "bottom", "z-index" });
    // This branch returns from the method. Code for any other property has to stand above it, or
    // it would be skipped for elements without offsets.
    if (!context.may_declare_any(offsets)) {
        for (auto field : { &ComputedStyle::left, &ComputedStyle::right, &ComputedStyle::top, &ComputedStyle::bottom,
                 &ComputedStyle::z_index }) {
            set_plain_length(style.*field, auto_keyword);
        }
        return;
    }
    resolved_length(property_id("left"), &ComputedStyle::left, auto_keyword, auto_keyword);
    resolved_length(property_id("right"), &ComputedStyle::right, auto_keyword, auto_keyword);
    resolved_length(property_id("top"), &ComputedStyle::top, auto_keyword, auto_keyword);
    resolved_length(property_id("bottom"), &ComputedStyle::bottom, auto_keyword, auto_keyword);
    // The z-index shares the test of the offsets but not their resolution: a value of 5 must stay
    // the number 5 and not become a px length.
    length(property_id("z-index"), &ComputedStyle::z_index, auto_keyword);
}

void compute_content_and_cursor(ComputedStyle& style, ElementContext const& context)
{
    ComputedStyle const* parent = context.parent_style();
    // The content does not inherit and is empty unless declared, while the cursor below inherits
    // and starts as auto only where there is no parent value to take.
    style.content = element::apply_value_rule(context, property_id("content"), false, std::string(),
        parent_value(parent, &ComputedStyle::content), AsText {});
    style.cursor = element::apply_value_rule(context, property_id("cursor"), true, std::string("auto"),
        parent_value(parent, &ComputedStyle::cursor), AsText {});
}

void compute_text_indent_and_line_height(ComputedStyle& style, ElementContext const& context)
{
    ComputedStyle const* parent = context.parent_style();
    style.text_indent = resolve_length_value(context, property_id("text-indent"), true, element::px_length(0),
        parent_value(parent, &ComputedStyle::text_indent));
    // Resolving uses the element's own metrics. An inherited indent was already resolved with the
    // parent's font, so an indent of 2em at 10px reaches the children as 20px, whatever their font
    // size.
    element::resolve_length(style.text_indent, style, context);

    style.line_height = resolve_length_value(context, property_id("line-height"), true, element::keyword_length(0),
        parent_value(parent, &ComputedStyle::line_height));
    // Two results are kept: line_height is what children inherit, and line_height_px is the height
    // for this element. The three cases differ in what they leave in the first.
    auto& line_height = style.line_height;
    if (line_height.predefined) {
        // The keyword stays in line_height, so each child that inherits it takes the height of its
        // own font. Without font metrics the height is zero.
        style.line_height_px = style.font_metrics.height;
    } else if (line_height.unit != css_length::unit_none) {
        // A line height with a unit is fixed in px here and inherited so: 1.5em at 10px gives
        // 15px, and a child with a 20px font keeps 15px. The font size is passed as the last
        // argument, where the other conversions of this kind pass 0.
        float px = CssLength::unit_to_px(
            element::length_context(style, context), line_height, style.font_metrics, style.font_metrics.font_size);
        style.line_height_px = px;
        line_height = element::px_length(px);
    } else {
        // A bare number stays in line_height and is multiplied anew by each element that inherits
        // it: 1.5 gives 15 px at a 10px font and 30 px in a child at 20px. A NaN product becomes
        // zero, since std::clamp would let it through.
        float product = line_height.value * element::length_as_px(style.font_size);
        style.line_height_px = std::isnan(product)
            ? 0
            : std::clamp(product, -css_length::length_clamp_limit, css_length::length_clamp_limit);
    }
    // This check must come before the final clamp: clamping would turn an infinite height into the
    // limit instead of zero and would pass NaN on unchanged.
    if (!std::isfinite(style.line_height_px)) {
        style.line_height_px = 0;
    }
    style.line_height_px
        = std::clamp(style.line_height_px, -css_length::length_clamp_limit, css_length::length_clamp_limit);
}

// The text up to its first NUL byte.
std::string_view before_nul(std::string const& text) { return std::string_view(text.data(), std::strlen(text.data())); }

// The background lists keep their initial value, one layer of defaults, as the empty list
// (see `ComputedStyle`): most elements declare no background.
void compute_lists_and_backgrounds(ComputedStyle& style, ElementContext const& context)
{
    ComputedStyle const* parent = context.parent_style();
    style.list_style_type = resolve_enum(
        context, property_id("list-style-type"), true, element::list_disc, parent, &ComputedStyle::list_style_type);
    style.list_style_position = resolve_enum(
        context, property_id("list-style-position"), true, 1, parent, &ComputedStyle::list_style_position);
    style.list_style_image = element::apply_value_rule(context, property_id("list-style-image"), true, std::string(),
        parent_value(parent, &ComputedStyle::list_style_image), AsText {});
    // The property inherits, so an element that merely inherits the image asks for it again. The
    // base URL is resolved first because the request needs both texts.
    if (!style.list_style_image.empty()) {
        style.list_style_image_baseurl = element::apply_value_rule(context, property_id("list-style-image-baseurl"),
            true, std::string(), parent_value(parent, &ComputedStyle::list_style_image_baseurl), AsText {});
        context.services.load_image(
            before_nul(style.list_style_image), before_nul(style.list_style_image_baseurl), true);
    }
    // The order is signed but is read by the rule for unsigned keywords. Reading a signed integer
    // through its unsigned counterpart is allowed by the language, and the cast back restores the
    // sign: -1 travels as 4294967295 and is stored as -1.
    auto order = element::apply_value_rule(context, property_id("order"), false, std::uint32_t { 0 },
        parent ? reinterpret_cast<std::uint32_t const*>(&parent->order) : nullptr, AsEnum {});
    style.order = static_cast<std::int32_t>(order);

    // The background colour is not part of the set tested below, so it has to be computed before
    // the early return, which is the usual way out for an element without background lists.
    compute_background_color(style, context);

    // OPTIMIZATION: undeclared, every background list is its initial value, the empty list,
    // and so is the base URL: set so without a value rule each, nor the walks of the lists.
    static constexpr element::PropertyBits backgrounds = element::property_bits({ "background-position-x",
        "background-position-y", "background-size", "background-attachment", "background-repeat", "background-clip",
        "background-origin", "background-image", "background-image-baseurl" });
    // A background property added to the style needs its bit in this set and a reset in this
    // branch. Without the bit a lone declaration would be ignored, and without the reset an
    // earlier computation's list would remain.
    if (!context.may_declare_any(backgrounds)) {
        style.background_position_x.clear();
        style.background_position_y.clear();
        style.background_size.clear();
        style.background_attachment.clear();
        style.background_repeat.clear();
        style.background_clip.clear();
        style.background_origin.clear();
        style.background_image.clear();
        style.background_image_baseurl.clear();
        return;
    }

    style.background_position_x = element::apply_value_rule(context, property_id("background-position-x"), false,
        std::vector<CssLength> {}, parent_value(parent, &ComputedStyle::background_position_x), AsList<CssLength> {});
    style.background_position_y = element::apply_value_rule(context, property_id("background-position-y"), false,
        std::vector<CssLength> {}, parent_value(parent, &ComputedStyle::background_position_y), AsList<CssLength> {});
    // Turns the declared pairs of lengths into sizes, one for each layer: the first of a pair is
    // the width, the second the height. A declaration of another type gives nothing, which leaves
    // the choice of value to the rule.
    struct AsSizes {
        std::optional<std::vector<element::BackgroundSize>> operator()(style::PropertyValue const& value) const
        {
            auto const* pairs = value.get_if<std::vector<style::PropertyValue::LengthPair>>();
            if (!pairs) {
                return std::nullopt;
            }
            std::vector<element::BackgroundSize> sizes;
            for (auto const& pair : *pairs) {
                sizes.push_back({ pair.first, pair.second });
            }
            return sizes;
        }
    };
    style.background_size = element::apply_value_rule(context, property_id("background-size"), false,
        std::vector<element::BackgroundSize> {}, parent_value(parent, &ComputedStyle::background_size), AsSizes {});
    // The lists are resolved in place, entry by entry. They need not be equally long, so each is
    // walked by itself and none is indexed by the length of another.
    for (auto& length : style.background_position_x) {
        element::resolve_length(length, style, context);
    }
    for (auto& length : style.background_position_y) {
        element::resolve_length(length, style, context);
    }
    for (auto& size : style.background_size) {
        element::resolve_length(size.width, style, context);
        element::resolve_length(size.height, style, context);
    }
    auto list = [&](std::uint32_t property, std::vector<std::uint32_t> ComputedStyle::*field) {
        style.*field = element::apply_value_rule(context, property, false, std::vector<std::uint32_t> {},
            parent_value(parent, field), AsList<std::uint32_t> {});
    };
    list(property_id("background-attachment"), &ComputedStyle::background_attachment);
    list(property_id("background-repeat"), &ComputedStyle::background_repeat);
    list(property_id("background-clip"), &ComputedStyle::background_clip);
    list(property_id("background-origin"), &ComputedStyle::background_origin);
    style.background_image = element::apply_value_rule(context, property_id("background-image"), false,
        std::vector<gradient::BackgroundLayer> {}, parent_value(parent, &ComputedStyle::background_image),
        AsList<gradient::BackgroundLayer> {});
    // The base URL is set before the walk over the layers because the image requests inside it
    // read it.
    style.background_image_baseurl = element::apply_value_rule(context, property_id("background-image-baseurl"), false,
        std::string(), parent_value(parent, &ComputedStyle::background_image_baseurl), AsText {});
    auto const converter = element::length_context(style, context);
    for (auto& layer : style.background_image) {
        // A layer without an image is passed over but stays in the list, so the layers after it
        // keep their index.
        if (layer.image_kind == gradient::image_none) {
            continue;
        }
        if (layer.image_kind == gradient::image_url) {
            // An empty URL asks for nothing. The other layers of the list are still handled.
            if (!layer.url.empty()) {
                context.services.load_image(before_nul(layer.url), before_nul(style.background_image_baseurl), true);
            }
            continue;
        }
        for (auto& stop : layer.gradient.stops) {
            // A stop without a position stays without one. Setting it to zero would change the
            // gradient, because such stops are spread between their neighbours.
            if (!stop.position) {
                continue;
            }
            auto& position = *stop.position;
            // A percentage refers to the length of the gradient line, which is not known at this
            // point, so it is kept as it is.
            if (position.predefined || position.unit == css_length::unit_percentage) {
                continue;
            }
            // A calc() is resolved as a length and not flattened by unit_to_px, whose single px
            // number could not carry a percentage inside the expression.
            if (position.unit == css_length::unit_calc) {
                CssLength::resolve_with_font(converter, position, style.font_metrics);
                continue;
            }
            // Other units become px with the element's font: a stop at 2em with a 16px font ends
            // at 32px.
            position = element::px_length(CssLength::unit_to_px(converter, position, style.font_metrics, 0));
        }
    }
}

bool is_flex(std::uint32_t display)
{
    // The inline form counts as well, since the two differ only in how the container sits in its
    // surroundings. The test serves both the element's own display and its parent's.
    return display == element::display_flex || display == element::display_inline_flex;
}
bool is_grid(std::uint32_t display)
{
    return display == element::display_grid || display == element::display_inline_grid;
}

void compute_flex_and_grid(ComputedStyle& style, ElementContext const& context)
{
    ComputedStyle const* parent = context.parent_style();
    // The flex values are set to fixed defaults first, because the declarations are read only
    // where they apply. A flex-grow of 2 on a child of a plain block is therefore computed as 0.
    style.flex_grow = 0;
    style.flex_shrink = 1;
    style.flex_direction = 0;
    style.flex_wrap = 0;
    style.justify_content = element::justify_flex_start;
    style.align_items = element::align_stretch;
    style.align_content = element::align_content_stretch;
    style.flex_basis = CssLength {};

    if (is_flex(style.display)) {
        style.flex_direction
            = resolve_enum(context, property_id("flex-direction"), false, 0, parent, &ComputedStyle::flex_direction);
        style.flex_wrap = resolve_enum(context, property_id("flex-wrap"), false, 0, parent, &ComputedStyle::flex_wrap);
    }
    if (is_flex(style.display) || is_grid(style.display)) {
        style.justify_content = resolve_enum(context, property_id("justify-content"), false,
            element::justify_flex_start, parent, &ComputedStyle::justify_content);
        // An undeclared align-items is normal in a flex or grid container, whereas elements of
        // other displays keep the stretch set above.
        style.align_items = resolve_enum(
            context, property_id("align-items"), false, element::align_normal, parent, &ComputedStyle::align_items);
        style.align_content = resolve_enum(context, property_id("align-content"), false, element::align_content_stretch,
            parent, &ComputedStyle::align_content);
    }
    style.align_self = resolve_enum(context, property_id("align-self"), false, 0, parent, &ComputedStyle::align_self);

    // Growth, shrinkage and basis belong to items, so the parent's display decides here and not
    // the element's own. An element can pass this test and the container test above at once, as a
    // nested flex container does.
    if (parent && is_flex(parent->display)) {
        style.flex_grow = element::apply_value_rule(
            context, property_id("flex-grow"), false, 0.0f, &parent->flex_grow, AsNumber {});
        style.flex_shrink = element::apply_value_rule(
            context, property_id("flex-shrink"), false, 1.0f, &parent->flex_shrink, AsNumber {});
        style.flex_basis = resolve_length_value(context, property_id("flex-basis"), false,
            element::keyword_length(element::basis_auto), &parent->flex_basis);
        auto& basis = style.flex_basis;
        // A bare number other than zero is no valid basis: 5 becomes auto, while 0 is kept. The
        // negated comparison also sends a NaN to auto, which a test for greater or equal would
        // miss.
        if (!basis.predefined && basis.unit == css_length::unit_none && !(std::fabs(basis.value) < 0.0001f)) {
            CssLength::set_keyword(basis, element::basis_auto);
        }
        element::resolve_length(basis, style, context);
        // A flex item may not stay inline level. The container properties were read above with the
        // display as it was, and the change from inline-flex to flex does not affect them.
        if (style.display == element::display_inline || style.display == element::display_inline_block) {
            style.display = element::display_block;
        } else if (style.display == element::display_inline_table) {
            style.display = element::display_table;
        } else if (style.display == element::display_inline_flex) {
            style.display = element::display_flex;
        }
    }

    // The grid values are reset for the same reason as the flex ones. The track lists must be
    // empty here, as an undeclared list is not written again below.
    style.grid_template_columns = element::GridTrackList {};
    style.grid_template_rows = element::GridTrackList {};
    style.grid_auto_rows = element::GridTrackList {};
    style.justify_items = element::align_normal;
    style.justify_self = element::align_auto;
    style.grid_column = element::GridPlacement {};
    style.grid_row = element::GridPlacement {};

    // The track lists are read for grid containers only. The display tested is the one left by the
    // flex item fix-up above.
    if (is_grid(style.display)) {
        struct Tracks {
            std::uint32_t property;
            element::GridTrackList ComputedStyle::*field;
        };
        Tracks const lists[] = { { property_id("grid-template-columns"), &ComputedStyle::grid_template_columns },
            { property_id("grid-template-rows"), &ComputedStyle::grid_template_rows },
            { property_id("grid-auto-rows"), &ComputedStyle::grid_auto_rows } };
        for (auto const& entry : lists) {
            // Track lists are parsed from the declared tokens and not taken through a value rule,
            // so without tokens the list keeps the empty value from the reset.
            if (auto const* tokens = element::declared_tokens(context, entry.property)) {
                css_effects::parse_grid_track_list(std::span(tokens->begin(), tokens->end()), style.*entry.field);
            }
            auto& list = style.*entry.field;
            // Tracks inside an automatic repeat are held in a list of their own. Both lists need
            // resolving, or a repeated track of 10em would keep its em.
            for (auto* tracks : { &list.tracks, &list.auto_repeat_tracks }) {
                for (auto& track : *tracks) {
                    element::resolve_length(track.min, style, context);
                    element::resolve_length(track.max, style, context);
                }
            }
        }
        style.justify_items = resolve_enum(
            context, property_id("justify-items"), false, element::align_normal, parent, &ComputedStyle::justify_items);
    }
    if (parent && is_grid(parent->display)) {
        style.justify_self
            = resolve_enum(context, property_id("justify-self"), false, 0, parent, &ComputedStyle::justify_self);
        // The placement is worked out from three properties for each axis: the one for the whole
        // axis and those for its start and end.
        css_effects::resolve_grid_placement(context, property_id("grid-column"), property_id("grid-column-start"),
            property_id("grid-column-end"), style.grid_column);
        css_effects::resolve_grid_placement(context, property_id("grid-row"), property_id("grid-row-start"),
            property_id("grid-row-end"), style.grid_row);
        // A grid item loses its inline level as a flex item does. This comes after the container
        // part, so an inline-grid item has had its own tracks read before it becomes grid.
        if (style.display == element::display_inline || style.display == element::display_inline_block) {
            style.display = element::display_block;
        } else if (style.display == element::display_inline_table) {
            style.display = element::display_table;
        } else if (style.display == element::display_inline_grid) {
            style.display = element::display_grid;
        } else if (style.display == element::display_inline_flex) {
            style.display = element::display_flex;
        }
    }
    // The effects are computed last and so receive a style whose font, lengths and final display
    // are in place.
    css_effects::compute_effect_properties(style, context);
}

}

void compute_background_color(ComputedStyle& style, ElementContext const& context)
{
    // Needs style.color to be set already. A caller that uses this method without compute_style
    // has to see to that, because currentColor is replaced from it below.
    auto background_color
        = element::apply_value_rule(context, property_id("background-color"), false, element::transparent_color,
            element::parent_value(context.parent_style(), &ComputedStyle::background_color), AsColor {});
    style.background_color = element::resolve_current_color(background_color, style.color);
}

void compute_style(ComputedStyle& style, ElementContext const& context)
{
    compute_keywords(style, context);
    // The font pass reads what the keywords have settled: display, float and position decide
    // whether decoration lines propagate, and the colour and font smoothing enter the font key.
    compute_font(style, context);
    // From here on lengths are converted with the font size and metrics just stored. Run earlier,
    // this pass would convert em values with whatever the record held before.
    compute_box_lengths(style, context);
    compute_content_and_cursor(style, context);
    compute_text_indent_and_line_height(style, context);
    compute_lists_and_backgrounds(style, context);
    // Must stay after the font pass: an inline-block flex item stops its parent's decoration lines
    // there, but it becomes block here, and as a block it would let them through.
    compute_flex_and_grid(style, context);
}

// Returns -1 if the first strong character runs left to right, 1 if it runs right to left and 0 if
// there is none. Digits, spaces and punctuation do not decide, so "123 abc" gives -1 and "123"
// gives 0. The text is read as UTF-8.
std::int32_t first_strong_direction_of_text(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if ((lead >= 'a' && lead <= 'z') || (lead >= 'A' && lead <= 'Z')) {
                return -1;
            }
            ++i;
            continue;
        }
        std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
        // The end is capped at the size of the text, so a sequence cut off there is decoded from
        // the bytes that exist and nothing past them is read.
        std::size_t end = std::min(text.size(), i + length);
        // The lead byte gives its low bits and each following byte adds six. For the Hebrew letter
        // alef, bytes D7 90, the lead leaves 0x17, shifted to 0x5C0, and the second byte adds
        // 0x10, which makes 0x5D0.
        std::uint32_t code = length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t j = i + 1; j < end; ++j) {
            code = (code << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
        }
        // The index moves past the whole sequence before the tests, so a neutral character simply
        // leads on to the next one.
        i = end;
        auto in = [&](std::uint32_t low, std::uint32_t high) { return code >= low && code <= high; };
        // These are the blocks of the right-to-left scripts, such as Hebrew and Arabic, with their
        // presentation forms. Alef at 0x5D0 falls into the first range.
        if (in(0x0590, 0x08FF) || in(0xFB1D, 0xFDFF) || in(0xFE70, 0xFEFF) || in(0x10800, 0x10FFF)
            || in(0x1E800, 0x1EFFF)) {
            return 1;
        }
        // Of the rest, whatever is not excluded counts as left to right, so é at 0xE9 gives -1.
        // The exclusions are neutral: combining marks, general punctuation and symbols, CJK
        // punctuation, full-width digits and signs, the multiplication and division signs, and
        // codes from 0x1F000 up, such as emoji.
        if (code >= 0xC0 && !in(0x0300, 0x036F) && !in(0x2000, 0x2BFF) && !in(0xFE00, 0xFE6F) && !in(0x3000, 0x303F)
            && !in(0xFF00, 0xFF20) && code != 0xD7 && code != 0xF7 && code < 0x1F000) {
            return -1;
        }
    }
    return 0;
}

// Looks only at what lies below `id`: the element's own text is not read, so a text element
// without children gives 0. Ids are indices into `elements`.
std::int32_t first_strong_direction(std::vector<element::ElementRecord> const& elements, element::ElementId id)
{
    // Depth first in document order with an explicit stack: trees may be deep.
    std::vector<std::pair<element::ElementId, std::size_t>> stack { { id, 0 } };
    while (!stack.empty()) {
        // Each stack entry holds an element and the index of its next child to visit. Both names
        // are references into the stack's last entry and become invalid when the stack grows or
        // shrinks.
        auto& [current, next] = stack.back();
        BASE_CHECK(current < elements.size());
        auto const& children = elements[current].children;
        if (next == children.size()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before the child is pushed, for two reasons: the walk resumes with
        // the following sibling when the child is done, and the push may move the entries that
        // `next` refers to.
        auto child = children[next++];
        BASE_CHECK(child < elements.size());
        auto const& record = elements[child];
        if (record.kind == element::kind_text || record.kind == element::kind_space) {
            // A text of neutral characters only does not end the search. With "12" followed by a
            // Hebrew text, the second one decides and the result is 1.
            if (auto direction = first_strong_direction_of_text(record.text); direction != 0) {
                return direction;
            }
            continue;
        }
        // An element that is not text is entered before its later siblings, which keeps the search
        // in document order.
        stack.push_back({ child, 0 });
    }
    return 0;
}

}

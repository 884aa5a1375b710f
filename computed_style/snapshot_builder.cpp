/*
 * Copies one element record out of the layout document into a StyleSnapshot.
 * `build_style_snapshot` walks the parent chain, asks the property resolver for the two paints,
 * copies the computed style field by field, and then replaces some values that an ordinary element
 * did not declare, so those replacements must stay after the copies. The small helpers turn stored
 * lengths and colours into snapshot form. At depth 0 it goes through `build_pseudo_snapshot`,
 * which calls back with depth + 1, so the recursion stops after one level.
 */
#include "computed_style/snapshot_builder.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "base/check.h"
#include "brindle/document/document.h"
#include "brindle/element/element_property_resolution.h"
#include "brindle/string_id/string_id_table.h"

namespace computed_style {

namespace {

using brindle::css_length::CssLength;
using brindle::element::ComputedStyle;
using brindle::element::ElementRecord;
using brindle::web_color::ColorValue;

// A computed length: keywords keep their index; calc() is evaluated with percentages
// against 0 and other units as their bare numbers, a non-finite result reading 0.
SnapshotLength snapshot_length(CssLength const& length)
{
    SnapshotLength out;
    // A unit code past the last enumerator reads as None instead of becoming an unnamed enum
    // value: 16 stays Calc, 17 becomes None.
    out.unit = length.unit <= uint32_t(LengthUnit::Calc) ? LengthUnit(length.unit) : LengthUnit::None;
    // Keywords are tested before calc(), and the early return leaves `value` at 0.
    if (length.predefined != 0) {
        out.is_keyword = true;
        out.keyword = uint32_t(CssLength::keyword_index(length));
        return out;
    }
    if (length.calc) {
        float const value = CssLength::to_px(*length.calc, 0, nullptr);
        // Replaces whatever unit code was stored, since the value is now a plain number: calc(50%
        // + 10px) becomes 10 with unit Calc.
        out.unit = LengthUnit::Calc;
        out.value = std::isfinite(value) ? value : 0;
        return out;
    }
    out.value = length.value;
    return out;
}

// The number of a length stored without its unit (font size, spacings, offsets).
float length_value(CssLength const& length)
{
    auto const l = snapshot_length(length);
    // A keyword and an explicit 0 both give 0 here, so a caller that must tell them apart has to
    // test `predefined` first, as the z-index code does.
    return l.is_keyword ? 0 : l.value;
}

// Copies the flag byte and channels as they are; a colour that may be currentcolor has to go
// through `resolved` instead.
SnapshotColor snapshot_color(ColorValue const& color)
{
    return { uint8_t(color.flag), color.color.red, color.color.green, color.color.blue, color.color.alpha };
}

// Replaces currentcolor with the element's own computed colour before copying, so the snapshot
// needs no later lookup.
SnapshotColor resolved(ColorValue const& declared, ComputedStyle const& style)
{
    return snapshot_color(brindle::element::resolve_current_color(declared, style.color));
}

// Keeps order and count, so entry i still belongs to the same background layer as in the computed
// style.
std::vector<SnapshotLength> lengths(std::vector<CssLength> const& list)
{
    std::vector<SnapshotLength> out;
    out.reserve(list.size());
    for (auto const& length : list) {
        out.push_back(snapshot_length(length));
    }
    return out;
}

// Looks the property up by its interned name; interning needs a mutable table, which is why the
// source holds `names` by non-const reference.
std::string declared_text(SnapshotSource const& source, uint32_t element, std::string_view property)
{
    return source.document.raw_property_text(source.names, element, source.names.intern(property));
}

// Whether the element declares any of `properties` (a longhand and the shorthands that set it).
bool declares(SnapshotSource const& source, uint32_t element, std::initializer_list<std::string_view> properties)
{
    // The style pointer is followed without a test, so call this only for ordinary elements, as
    // the caller's `ordinary` branch does.
    auto const& declared = *source.document.elements[element].element_fields().style;
    for (auto property : properties) {
        if (declared.find_property(source.names.intern(property))) {
            return true;
        }
    }
    return false;
}

// True for the four display values whose children are flex or grid items; the caller passes the
// parent's display, not the element's own.
bool flex_or_grid(uint32_t display)
{
    namespace e = brindle::element;
    return display == e::display_flex || display == e::display_inline_flex || display == e::display_grid
        || display == e::display_inline_grid;
}

// A fill or stroke: its colour, or kind 2 for none.
SnapshotColor paint(SnapshotSource const& source, uint32_t element, std::string_view property, bool black_default)
{
    // The callback hands the resolver the computed colour of whichever element it asks about,
    // which a currentcolor paint depends on.
    brindle::element::PropertyResolutionContext const context { source.names, source.container,
        [&](brindle::element::ElementId id) { return source.document.elements[id].computed_style->color; } };
    ColorValue out;
    // The default argument decides an undeclared paint: with 1 a fill comes back as opaque black,
    // with 0 a stroke comes back as none.
    auto const found = brindle::element::ElementProperties::resolve_color_property(
        source.document.elements, context, {}, element, source.names.intern(property), black_default ? 1 : 0, out);
    // A result of 0 means there is no paint, so `out` is not read.
    if (found == 0) {
        return { 2, 0, 0, 0, 0 };
    }
    return snapshot_color(out);
}

}

StyleSnapshot build_style_snapshot(SnapshotSource const& source, uint32_t element, int32_t depth)
{
    auto const& elements = source.document.elements;
    BASE_CHECK(element < elements.size());
    // Leaves room for the depth + 1 that `build_pseudo_snapshot` computes.
    BASE_CHECK(depth < std::numeric_limits<int32_t>::max());
    ElementRecord const& record = elements[element];
    // Followed for every kind of node, text nodes included, so styles must have been computed
    // before a snapshot is taken.
    ComputedStyle const& cs = *record.computed_style;
    bool const ordinary = brindle::element::is_html_kind(record.kind);
    StyleSnapshot s;
    s.is_element = ordinary;

    // Starts at the element itself, so entry 0 is the element and the last entry is the root. For
    // a text node in a div the chain begins text, div.
    for (std::optional<uint32_t> at = element; at; at = elements[*at].parent) {
        if (brindle::element::is_html_kind(elements[*at].kind)) {
            s.ancestors.push_back(
                { declared_text(source, *at, "pointer-events"), true, declared_text(source, *at, "quotes") });
        } else {
            // Other nodes still take a slot, with empty texts and `is_element` false, so the chain
            // keeps one entry per node.
            s.ancestors.push_back({});
        }
    }
    s.fill = paint(source, element, "fill", true);
    s.stroke = paint(source, element, "stroke", false);

    s.font_family = cs.font_family;
    s.list_style_image = cs.list_style_image;
    s.cursor = cs.cursor;
    s.content = cs.content;
    for (auto const& layer : cs.background_image) {
        BackgroundLayer out;
        // The kind is cast straight across, so the engine's codes must agree with
        // BackgroundLayerKind.
        out.kind = BackgroundLayerKind(layer.image_kind);
        out.url = layer.url;
        if (layer.image_kind == brindle::gradient::image_gradient) {
            // If the table has no name for the id, the function name stays empty but the layer is
            // still added, keeping later layers in step with the size, position and repeat lists.
            if (auto name = source.names.name_of(layer.gradient.kind)) {
                out.gradient_function = *name;
            }
        }
        s.background_layers.push_back(std::move(out));
    }
    for (auto const& size : cs.background_size) {
        s.background_sizes.push_back({ snapshot_length(size.width), snapshot_length(size.height) });
    }
    s.background_positions_x = lengths(cs.background_position_x);
    s.background_positions_y = lengths(cs.background_position_y);
    s.background_repeats = cs.background_repeat;
    if (ordinary) {
        // The same index serves the name table and DeclaredProperty, so both must list properties
        // in the same order: index 8 is "transform" and DeclaredProperty::Transform.
        for (size_t i = 0; i < declared_property_names.size(); ++i) {
            s.declared[i] = declared_text(source, element, declared_property_names[i]);
        }
    }

    auto border = [&](brindle::element::BorderSide const& side) {
        return SnapshotBorder { snapshot_length(side.width), side.style, resolved(side.color, cs) };
    };
    s.borders = { border(cs.border_top), border(cs.border_right), border(cs.border_bottom), border(cs.border_left) };
    // Corner c has its horizontal radius at 2c and its vertical one at 2c + 1, so bottom-right
    // (corner 2) fills entries 4 and 5.
    s.radii = { snapshot_length(cs.border_top_left_radius_x), snapshot_length(cs.border_top_left_radius_y),
        snapshot_length(cs.border_top_right_radius_x), snapshot_length(cs.border_top_right_radius_y),
        snapshot_length(cs.border_bottom_right_radius_x), snapshot_length(cs.border_bottom_right_radius_y),
        snapshot_length(cs.border_bottom_left_radius_x), snapshot_length(cs.border_bottom_left_radius_y) };
    s.margin = { snapshot_length(cs.margin_top), snapshot_length(cs.margin_right), snapshot_length(cs.margin_bottom),
        snapshot_length(cs.margin_left) };
    s.padding = { snapshot_length(cs.padding_top), snapshot_length(cs.padding_right),
        snapshot_length(cs.padding_bottom), snapshot_length(cs.padding_left) };
    s.width = snapshot_length(cs.width);
    s.height = snapshot_length(cs.height);
    s.border_spacing_x = snapshot_length(cs.border_spacing_x);
    s.border_spacing_y = snapshot_length(cs.border_spacing_y);
    // For ordinary elements this is provisional, like `min_height`, `flex_basis` and the two gaps:
    // the block for undeclared values further down may replace it.
    s.min_width = snapshot_length(cs.min_width);
    s.min_height = snapshot_length(cs.min_height);
    s.max_width = snapshot_length(cs.max_width);
    s.max_height = snapshot_length(cs.max_height);
    s.inset
        = { snapshot_length(cs.top), snapshot_length(cs.right), snapshot_length(cs.bottom), snapshot_length(cs.left) };
    s.text_indent = snapshot_length(cs.text_indent);
    s.transform_origin_x = snapshot_length(cs.transform_origin_x);
    s.transform_origin_y = snapshot_length(cs.transform_origin_y);
    s.flex_basis = snapshot_length(cs.flex_basis);
    s.row_gap = snapshot_length(cs.row_gap);
    s.column_gap = snapshot_length(cs.column_gap);
    s.outline_width = snapshot_length(cs.outline_width);
    s.outline_style = cs.outline_style;
    s.outline_color = resolved(cs.outline_color, cs);
    s.outline_offset = length_value(cs.outline_offset);

    s.display = cs.display;
    s.position = cs.position;
    s.float_side = cs.float_;
    s.clear = cs.clear;
    s.box_sizing = cs.box_sizing;
    s.visibility = cs.visibility;
    s.direction = cs.direction;
    s.border_collapse = cs.border_collapse;
    s.caption_side = cs.caption_side;
    s.overflow_x = cs.overflow_x;
    s.overflow_y = cs.overflow_y;
    s.white_space = cs.white_space;
    s.overflow_wrap = cs.overflow_wrap;
    s.word_break = cs.word_break;
    // "auto" stays apart from an explicit 0.
    if (cs.z_index.predefined == 0) {
        // Held as a double because the upper bound 2147483647 is not exact in a float, which would
        // round it to 2147483648 and overflow the cast. 3000000000 clamps to 2147483647 and 2.9
        // truncates to 2. NaN is handled apart because clamping would leave it NaN, and converting
        // that to an integer is undefined.
        double const z = length_value(cs.z_index);
        s.z_index = std::isnan(z) ? std::numeric_limits<int32_t>::min()
                                  : int32_t(std::trunc(std::clamp(z, -2147483648.0, 2147483647.0)));
    }
    s.font_size = length_value(cs.font_size);
    s.font_weight = length_value(cs.font_weight);
    s.font_style = cs.font_style;
    // Any keyword counts as normal; the pixel line height is copied in either case.
    s.line_height_normal = cs.line_height.predefined != 0;
    s.line_height = cs.line_height_px;
    s.text_align = cs.text_align;
    s.text_transform = cs.text_transform;
    s.vertical_align = cs.vertical_align;
    s.letter_spacing = length_value(cs.letter_spacing);
    s.word_spacing = length_value(cs.word_spacing);
    s.decoration_lines = cs.text_decoration_line;
    s.decoration_style = cs.text_decoration_style;
    s.user_select = cs.user_select;
    s.list_style_type = cs.list_style_type;
    s.list_style_position = cs.list_style_position;
    s.opacity = cs.opacity;
    s.flex_direction = cs.flex_direction;
    s.flex_wrap = cs.flex_wrap;
    s.justify_content = cs.justify_content;
    s.align_items = cs.align_items;
    s.align_self = cs.align_self;
    s.align_content = cs.align_content;
    s.flex_grow = cs.flex_grow;
    s.flex_shrink = cs.flex_shrink;
    s.order = cs.order;
    s.aspect_ratio = cs.aspect_ratio;
    if (ordinary) {
        // The layout engine keeps the alignment and gap values it lays out with (flex-start,
        // stretch, 0px) and resolves flex-basis only for flex items; undeclared, these read
        // as their CSS initial values.
        if (!declares(source, element, { "justify-content", "place-content" })) {
            s.justify_content = 0;
        }
        if (!declares(source, element, { "align-items", "place-items" })) {
            s.align_items = brindle::element::align_normal;
        }
        // One keyword length with index 0 serves as the undeclared value for both gaps and for
        // flex-basis.
        SnapshotLength keyword;
        keyword.is_keyword = true;
        // A shorthand counts as a declaration, so `gap: 0` keeps its zero length while an element
        // with no gap declaration gets the keyword.
        if (!declares(source, element, { "row-gap", "gap", "grid-row-gap", "grid-gap" })) {
            s.row_gap = keyword;
        }
        if (!declares(source, element, { "column-gap", "gap", "grid-column-gap", "grid-gap" })) {
            s.column_gap = keyword;
        }
        if (!declares(source, element, { "flex-basis", "flex" })) {
            s.flex_basis = keyword;
        }
        // min-width and min-height "auto" resolve to 0px outside flex and grid items (CSS
        // Sizing 3).
        bool const item = record.parent && flex_or_grid(elements[*record.parent].computed_style->display);
        // The root has no parent and so is never an item. Under a block parent a min-width of auto
        // becomes 0px; under a flex parent it stays a keyword.
        if (!item) {
            auto zero = [](SnapshotLength& length) {
                if (length.is_keyword) {
                    // Resetting the whole length clears the keyword flag and index together; the
                    // unit must then be set, because a fresh length has unit None.
                    length = SnapshotLength {};
                    length.unit = LengthUnit::Px;
                }
            };
            zero(s.min_width);
            zero(s.min_height);
        }
    }
    s.color = snapshot_color(cs.color);
    s.decoration_color = resolved(cs.text_decoration_color, cs);
    s.background_color = snapshot_color(cs.background_color);

    // Pseudo-elements are built at depth 1 or more, so they skip this search and their own
    // `before` and `after` stay null.
    if (ordinary && depth == 0) {
        std::optional<uint32_t> before;
        std::optional<uint32_t> after;
        for (auto child : record.children) {
            auto const kind = elements[child].kind;
            // The first child of each kind wins; later ones of the same kind are ignored.
            if (kind == brindle::element::kind_before && !before) {
                before = child;
            } else if (kind == brindle::element::kind_after && !after) {
                after = child;
            }
        }
        if (before) {
            // Passes `depth` unchanged, since `build_pseudo_snapshot` adds the 1 itself.
            s.before = build_pseudo_snapshot(source, *before, depth);
        }
        if (after) {
            s.after = build_pseudo_snapshot(source, *after, depth);
        }
    }
    return s;
}

std::unique_ptr<StyleSnapshot> build_pseudo_snapshot(SnapshotSource const& source, uint32_t element, int32_t depth)
{
    // Checked before the addition, because signed overflow in depth + 1 would be undefined.
    BASE_CHECK(depth < std::numeric_limits<int32_t>::max());
    return std::make_unique<StyleSnapshot>(build_style_snapshot(source, element, depth + 1));
}

}

/*
 * Fills in the computed style of each element reachable from the document root, using its declared
 * values and its parent's finished style. An explicit stack visits parents before children, which
 * inheritance depends on. Within one element the order matters too: inherited values are copied
 * first, then the font size is settled, since font-relative lengths need it, then keywords,
 * lengths, borders and line height follow. Display is adjusted last, once float and position are
 * known. The length converter is shared by the whole walk and takes its root font size from the
 * root element.
 */
#include "brindle/layout/testing/provisional_styles.h"

#include <cmath>
#include <vector>

#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/style/style.h"

namespace brindle::layout::testing {

namespace {

using css_length::CssLength;
using element::ComputedStyle;
using string_id::builtin_id;
using style::PropertyValue;

// Gives null when the element doesn't declare the property; the callers read that as "keep the
// value already there".
style::PropertyDeclaration const* declared(element::ElementRecord const& record, std::string_view name)
{
    return record.style.find_property(builtin_id(name));
}

// Accepts null, so the result of declared() can be passed straight in.
bool is_inherit(style::PropertyDeclaration const* declaration)
{
    return declaration && declaration->value.tag() == PropertyValue::Tag::Inherit;
}

// Leaves target alone when nothing is declared or the value isn't an Enum. Callers therefore load
// target beforehand with the inherited or initial value. The parent's value is used only for an
// explicit inherit.
void enum_value(
    element::ElementRecord const& record, std::string_view name, std::uint32_t& target, std::uint32_t parent_value)
{
    auto const* declaration = declared(record, name);
    if (is_inherit(declaration)) {
        target = parent_value;
    } else if (declaration) {
        if (auto const* value = declaration->value.get_if<PropertyValue::Enum>()) {
            target = value->value;
        }
    }
}

// Lengths in px; percentages, keywords and calc() with a percentage stay.
void length_value(element::ElementRecord const& record, std::string_view name, CssLength& target,
    CssLength const& parent_value, css_length::LengthConverter const& converter, css_length::FontMetrics const& metrics)
{
    auto const* declaration = declared(record, name);
    if (is_inherit(declaration)) {
        // The parent's computed value is taken as it stands. Its font-relative lengths were
        // already resolved against the parent's font, and must not be resolved again against this
        // one.
        target = parent_value;
        return;
    }
    if (!declaration) {
        return;
    }
    if (auto const* value = declaration->value.get_if<CssLength>()) {
        target = *value;
        // A predefined value is a keyword with no number to convert, so it is copied unchanged.
        if (!target.predefined) {
            CssLength::resolve_with_font(converter, target, metrics);
        }
    }
}

}

void compute_provisional_styles(document::Document& document, float default_font_size)
{
    // Without a root there is nothing to walk, and no style is written.
    if (!document.root) {
        return;
    }
    struct Step {
        element::ElementId id;
    };
    std::vector<Step> stack { { *document.root } };
    // The root font size starts at the default and is replaced once the root element's own size is
    // known.
    css_length::LengthConverter converter { nullptr, document.media_features.width, document.media_features.height,
        default_font_size };
    while (!stack.empty()) {
        element::ElementId const id = stack.back().id;
        stack.pop_back();
        element::ElementRecord& record = document.element(id);
        // Pushed in reverse so that the first child is popped first and the walk follows document
        // order. This happens before any styling, so the early continue below for non-HTML records
        // can't lose their children.
        for (auto it = record.children.rbegin(); it != record.children.rend(); ++it) {
            stack.push_back({ *it });
        }
        ComputedStyle parent;
        parent.font_metrics = fixed_font_metrics(default_font_size);
        CssLength::set_value(parent.font_size, default_font_size, css_length::unit_px);
        parent.line_height_px = default_font_size;
        if (record.parent) {
            parent = document.element(*record.parent).computed_style;
        }
        // Properties not copied below keep the defaults of the type. The copies have to come
        // before the declaration lookups, which leave a field untouched when nothing is declared.
        ComputedStyle style;
        // Inherited values.
        style.white_space = parent.white_space;
        style.text_align = parent.text_align;
        style.direction = parent.direction;
        style.list_style_type = parent.list_style_type;
        style.list_style_position = parent.list_style_position;
        style.text_indent = parent.text_indent;
        style.line_height = parent.line_height;
        style.font_size = parent.font_size;
        style.word_break = parent.word_break;
        style.overflow_wrap = parent.overflow_wrap;
        style.border_collapse = parent.border_collapse;
        style.caption_side = parent.caption_side;
        style.border_spacing_x = parent.border_spacing_x;
        style.border_spacing_y = parent.border_spacing_y;
        // Gives each side a definite 0 px width, which also holds for records that leave early
        // below. A declared width replaces it later.
        for (element::BorderSide* side :
            { &style.border_left, &style.border_top, &style.border_right, &style.border_bottom }) {
            CssLength::set_value(side->width, 0, css_length::unit_px);
        }
        // Records of other kinds have no declarations applied. They become inline and take the
        // parent's font metrics and line height, so their content measures like the surrounding
        // text.
        if (!element::is_html_kind(record.kind)) {
            style.display = element::display_inline;
            style.font_metrics = parent.font_metrics;
            style.line_height_px = parent.line_height_px;
            record.computed_style = style;
            continue;
        }
        float const parent_size = parent.font_metrics.font_size;
        // The font size: em and percentages of the parent's.
        if (auto const* declaration = declared(record, "font-size")) {
            // Relative sizes refer to the parent's font, not this element's: 150% under a 20 px
            // parent gives 30 px. A keyword or a value of another type leaves the inherited size
            // in place.
            if (auto const* value = declaration->value.get_if<CssLength>(); value && !value->predefined) {
                css_length::FontMetrics const parent_metrics = parent.font_metrics;
                float const px = value->unit == css_length::unit_percentage
                    ? parent_size * value->value / 100
                    : CssLength::unit_to_px(converter, *value, parent_metrics, parent_size);
                CssLength::set_value(style.font_size, px, css_length::unit_px);
            }
        }
        // The size is in px by now, either inherited or converted just above. The metrics built
        // from it serve the font-relative lengths of all later properties.
        float const size = CssLength::number_value(style.font_size);
        style.font_metrics = fixed_font_metrics(size);
        css_length::FontMetrics const& metrics = style.font_metrics;
        // The root is popped first, so this takes effect before any descendant is converted. The
        // root's own font size was converted above with the default still in place.
        if (!record.parent) {
            converter.root_font_size = size;
        }
        // Covers inherited and non-inherited properties alike; the difference lies in whether the
        // field was copied from the parent above. Display comes early because the align-items
        // default further down reads it.
        enum_value(record, "display", style.display, parent.display);
        enum_value(record, "position", style.position, parent.position);
        enum_value(record, "float", style.float_, parent.float_);
        enum_value(record, "clear", style.clear, parent.clear);
        enum_value(record, "overflow-x", style.overflow_x, parent.overflow_x);
        enum_value(record, "overflow-y", style.overflow_y, parent.overflow_y);
        // One value stands for both axes: the vertical one unless it is 0, then the horizontal
        // one. With x 2 and y 0 the result is 2; with x 1 and y 3 it is 3.
        style.overflow = style.overflow_y != 0 ? style.overflow_y : style.overflow_x;
        enum_value(record, "white-space", style.white_space, parent.white_space);
        enum_value(record, "text-align", style.text_align, parent.text_align);
        enum_value(record, "direction", style.direction, parent.direction);
        enum_value(record, "vertical-align", style.vertical_align, parent.vertical_align);
        enum_value(record, "box-sizing", style.box_sizing, parent.box_sizing);
        enum_value(record, "list-style-type", style.list_style_type, parent.list_style_type);
        enum_value(record, "list-style-position", style.list_style_position, parent.list_style_position);
        enum_value(record, "word-break", style.word_break, parent.word_break);
        enum_value(record, "overflow-wrap", style.overflow_wrap, parent.overflow_wrap);
        enum_value(record, "border-collapse", style.border_collapse, parent.border_collapse);
        enum_value(record, "caption-side", style.caption_side, parent.caption_side);
        enum_value(record, "table-layout", style.table_layout, parent.table_layout);
        enum_value(record, "flex-direction", style.flex_direction, parent.flex_direction);
        enum_value(record, "flex-wrap", style.flex_wrap, parent.flex_wrap);
        enum_value(record, "justify-content", style.justify_content, parent.justify_content);
        // The align-items default depends on display, so this must follow the display lookup and
        // precede the align-items one. Display values 16 to 19 start with 1, others with 2, and a
        // declaration overrides either.
        bool const container = style.display >= 16 && style.display <= 19;
        style.align_items = container ? 1 : 2;
        enum_value(record, "align-items", style.align_items, parent.align_items);
        enum_value(record, "align-self", style.align_self, parent.align_self);
        enum_value(record, "align-content", style.align_content, parent.align_content);
        // order is signed but enum_value works on unsigned values, so it passes through a
        // temporary. An inherited -1 travels as 4294967295 and comes back as -1.
        std::uint32_t order = 0;
        enum_value(record, "order", order, static_cast<std::uint32_t>(parent.order));
        style.order = static_cast<std::int32_t>(order);
        // These two are stored as Number values, which enum_value doesn't read, so they get a
        // lookup of their own.
        for (auto [name, field] : { std::pair { "flex-grow", &ComputedStyle::flex_grow },
                 std::pair { "flex-shrink", &ComputedStyle::flex_shrink } }) {
            if (auto const* declaration = declared(record, name)) {
                if (auto const* value = declaration->value.get_if<PropertyValue::Number>()) {
                    style.*field = value->value;
                }
            }
        }
        // Pairs a property name with a member pointer, so one row selects the same field in both
        // the element's style and its parent's.
        struct LengthField {
            char const* name;
            CssLength ComputedStyle::*field;
        };
        // Built once and shared by all elements. A row suits a property whose percentages and
        // keywords may remain unresolved in the computed style. For text-indent and the border
        // spacings, the inherited copy made earlier is what remains when nothing is declared.
        static LengthField const lengths[] = {
            { "margin-left", &ComputedStyle::margin_left },
            { "margin-right", &ComputedStyle::margin_right },
            { "margin-top", &ComputedStyle::margin_top },
            { "margin-bottom", &ComputedStyle::margin_bottom },
            { "padding-left", &ComputedStyle::padding_left },
            { "padding-right", &ComputedStyle::padding_right },
            { "padding-top", &ComputedStyle::padding_top },
            { "padding-bottom", &ComputedStyle::padding_bottom },
            { "width", &ComputedStyle::width },
            { "height", &ComputedStyle::height },
            { "min-width", &ComputedStyle::min_width },
            { "min-height", &ComputedStyle::min_height },
            { "max-width", &ComputedStyle::max_width },
            { "max-height", &ComputedStyle::max_height },
            { "left", &ComputedStyle::left },
            { "right", &ComputedStyle::right },
            { "top", &ComputedStyle::top },
            { "bottom", &ComputedStyle::bottom },
            { "text-indent", &ComputedStyle::text_indent },
            { "flex-basis", &ComputedStyle::flex_basis },
            { "row-gap", &ComputedStyle::row_gap },
            { "column-gap", &ComputedStyle::column_gap },
            { "-brindle-border-spacing-x", &ComputedStyle::border_spacing_x },
            { "-brindle-border-spacing-y", &ComputedStyle::border_spacing_y },
        };
        for (LengthField const& field : lengths) {
            length_value(record, field.name, style.*field.field, parent.*field.field, converter, metrics);
        }
        // Taken after the loop so that it holds the width with its font-relative units already
        // resolved.
        style.width_specified = style.width;
        struct BorderField {
            char const* width;
            char const* style;
            element::BorderSide ComputedStyle::*field;
        };
        static BorderField const borders[] = {
            { "border-left-width", "border-left-style", &ComputedStyle::border_left },
            { "border-top-width", "border-top-style", &ComputedStyle::border_top },
            { "border-right-width", "border-right-style", &ComputedStyle::border_right },
            { "border-bottom-width", "border-bottom-style", &ComputedStyle::border_bottom },
        };
        for (BorderField const& field : borders) {
            element::BorderSide& side = style.*field.field;
            length_value(record, field.width, side.width, side.width, converter, metrics);
            enum_value(record, field.style, side.style, 0);
            // Style values 0 and 1 cancel the width, so the side takes no room in layout. A
            // declared 5 px becomes 0 with style 1 and stays 5 with style 2. The check needs both
            // width and style to have been read.
            if (side.style <= 1) {
                CssLength::set_value(side.width, 0, css_length::unit_px);
            }
        }
        // Line height: normal, a number of font sizes, or a length.
        if (auto const* declaration = declared(record, "line-height")) {
            if (auto const* value = declaration->value.get_if<CssLength>()) {
                // Keywords and plain numbers are kept as they are, because children inherit them
                // in that form. A number 1.5 set on a 10 px parent gives a 20 px child 30, while
                // 150% is fixed here at 15 px and the child inherits 15.
                style.line_height = *value;
                if (!value->predefined && value->unit != css_length::unit_none) {
                    // Percentages refer to this element's own font size, unlike those of
                    // font-size, which refer to the parent's.
                    float const base = value->unit == css_length::unit_percentage ? size : 0;
                    float const px = value->unit == css_length::unit_percentage
                        ? base * value->value / 100
                        : CssLength::unit_to_px(converter, *value, metrics, 0);
                    CssLength::set_value(style.line_height, px, css_length::unit_px);
                }
            }
        }
        // Runs whether the line height was declared or inherited, so an inherited keyword or
        // number is applied to this element's font size.
        if (style.line_height.predefined) {
            style.line_height_px = metrics.height;
        } else if (style.line_height.unit == css_length::unit_none) {
            style.line_height_px = style.line_height.value * size;
        } else {
            // Already in px: converted just above, or by the ancestor it was inherited from.
            style.line_height_px = style.line_height.value;
        }
        // Infinity or NaN would spread into every position computed from the line height, so it
        // becomes 0.
        if (!std::isfinite(style.line_height_px)) {
            style.line_height_px = 0;
        }
        // Blockification of floats and positioned boxes.
        if ((style.float_ != 0 || style.position == 2 || style.position == 3)
            && (style.display == element::display_inline || style.display == element::display_inline_block)) {
            // Only the two inline values change; a floated or positioned element with another
            // display keeps it.
            style.display = element::display_block;
        }
        // The root has no parent line to sit in, so it can't stay inline.
        if (!record.parent && style.display == element::display_inline) {
            style.display = element::display_block;
        }
        // Stored before the next pop, since the children read it as their parent style.
        record.computed_style = style;
    }
}

}

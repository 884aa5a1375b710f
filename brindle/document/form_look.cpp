/*
 * Settles the colours, padding and box layout of form controls in their computed styles, and
 * records in paint flags whether each is dark, disabled and keeps its native look.
 * `apply_form_look` picks a routine by the element's kind; each routine decides `native` first,
 * rewrites the style by it, then stores the flags. `finish_form_look` comes after it, since for a
 * range input it reads the native flag stored there, and it also sets the flags of meters. The two
 * textarea functions work on the element tree instead, telling the author's text from the
 * control's own parts by tag prefix.
 */
#include "brindle/element/form_look.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brindle/document/style_pass.h"
#include "brindle/element/element_context.h"

namespace brindle::document {

namespace {

using element::ComputedStyle;

constexpr std::size_t form_dark = 0;
constexpr std::size_t form_disabled = 1;
constexpr std::size_t form_native = 2;
constexpr std::size_t form_has_appearance = 3;

bool has_part_prefix(std::string_view tag) { return tag.starts_with("bn-"); }

// Empty when the record holds no form control state; `look_of_input` then takes its last branch,
// as it does for any type it does not list.
std::string input_type(element::ElementRecord const& record)
{
    auto const* state = std::get_if<element::FormControlState>(&record.element_fields().replaced_state);
    return state ? state->input_type : std::string();
}

bool one_of(std::string_view type, std::initializer_list<std::string_view> types)
{
    for (auto candidate : types) {
        if (type == candidate) {
            return true;
        }
    }
    return false;
}

// Leaves `form_has_appearance` as it was; `look_of_select` writes that one itself.
void set_state(element::ElementRecord& record, bool dark, bool disabled, bool native)
{
    auto& flags = record.ensure_paint_flags();
    flags[form_dark] = dark ? 1 : 0;
    flags[form_disabled] = disabled ? 1 : 0;
    flags[form_native] = native ? 1 : 0;
}

// The text colour marker's red, green and blue become the theme's text, with `alpha`.
void theme_text(ComputedStyle& style, web_color::WebColor text, std::uint8_t alpha)
{
    // A colour that is no longer the marker was set by someone else and stays. `text` is a copy,
    // so changing its alpha leaves the theme as it is.
    if (element::is_marker(style.color, element::text_marker)) {
        text.alpha = alpha;
        style.color = element::ColorValue { web_color::ColorFlag::Color, text };
    }
}

// The user-agent sheet gives meters and progress bars this background; any other visible
// background or any visible border is the author's, and an author-styled bar loses its
// native look (CSS UI 4, devolvable widgets).
constexpr web_color::WebColor meter_sheet_background { 230, 230, 230, 255 };

bool meter_restyled(ComputedStyle const& style)
{
    // One visible side is enough. A side of style none or hidden does not count whatever its
    // width, nor does a solid side of width 0.
    for (auto const* side : { &style.border_left, &style.border_top, &style.border_right, &style.border_bottom }) {
        if (side->style != element::border_none && side->style != element::border_hidden
            && element::length_as_px(side->width) > 0) {
            return true;
        }
    }
    web_color::WebColor const background = style.background_color.color;
    // A fully transparent background counts as plain whatever its red, green and blue; an opaque
    // 230, 230, 231 does not.
    bool const plain = background.alpha == 0 || background == meter_sheet_background;
    return !plain || element::background_shows_image(style);
}

void look_of_input(element::ElementRecord& record, bool dark, bool disabled)
{
    ComputedStyle& style = record.computed_style.edit();
    auto const& theme = element::form_theme(dark);
    std::string const type = input_type(record);
    bool native = false;
    if (one_of(type, { "reset", "button", "submit" })) {
        // Decided before the padding and colours below are rewritten, so that it is judged on the
        // style as the cascade left it.
        native = style.appearance != 0 && !element::has_custom_look(style, 0);
        element::apply_button_padding(style, native);
        element::apply_form_colors(style, native, theme.face, theme.face);
        theme_text(style, theme.text, disabled ? 64 : 216);
        style.center_content_vertically = 1;
    } else if (one_of(type, { "file", "radio", "range", "color", "image", "hidden", "checkbox" })) {
        // With its appearance turned off, a range is laid out through its child elements, which
        // `finish_form_look` hides only for a native one.
        if (type == "range" && style.appearance == 0) {
            element::make_form_flex_box(style);
        }
        element::apply_form_colors(style, false, { 0, 0, 0, 0 }, { 0, 0, 0, 0 });
        theme_text(style, theme.text, 255);
        // Unlike the other branches, this one does not ask `has_custom_look`: author styling
        // leaves these types native, and only turning the appearance off ends that.
        if (style.appearance != 0) {
            native = true;
            if (one_of(type, { "radio", "range", "color", "checkbox" }) && !element::background_shows_image(style)) {
                style.background_color = element::transparent_color;
            }
        }
    } else {
        // Text-like inputs, with every type not named above, an empty one included.
        native = style.appearance != 0 && !element::has_custom_look(style, 0);
        auto marker = [](css_length::CssLength const& length, float px) {
            return !length.predefined && length.unit != css_length::unit_percentage
                && std::fabs(css_length::CssLength::number_value(length) - px) <= 0.0001f;
        };
        // These odd fractions mark padding that nobody has set. All four sides must still carry
        // them: an author who changes one side keeps all four as they are.
        if (marker(style.padding_top, 1.01f) && marker(style.padding_bottom, 1.01f) && marker(style.padding_left, 2.01f)
            && (marker(style.padding_right, 2.01f) || marker(style.padding_right, 2.02f))) {
            float const size = element::length_as_px(style.font_size);
            // With a 16px font a native field gets round(3.2) = 3px above and below and floor(8) =
            // 8px at the sides; one that is not native gets 1px all round.
            float const vertical = native ? std::round(0.2f * size) : 1;
            float const horizontal = native ? std::floor(0.5f * size) : 1;
            style.padding_top = element::px_length(vertical);
            style.padding_bottom = element::px_length(vertical);
            style.padding_left = element::px_length(horizontal);
            // Only a native number field departs from equal sides: with a 16px font it has 8px on
            // the left and 2px on the right.
            style.padding_right = element::px_length(native && type == "number" ? 2 : horizontal);
        }
        element::apply_form_colors(style, native, theme.frame, theme.field);
        theme_text(style, theme.text, disabled ? 64 : 255);
        element::make_form_flex_box(style);
    }
    set_state(record, dark, disabled, native);
}

void look_of_select(element::ElementRecord& record, bool dark, bool disabled)
{
    ComputedStyle& style = record.computed_style.edit();
    auto const& theme = element::form_theme(dark);
    bool const native = style.appearance != 0 && !element::has_custom_look(style, 5);
    element::apply_form_colors(style, native, theme.text216, theme.field);
    theme_text(style, theme.text, disabled ? 64 : 216);
    // Three outcomes: native takes fixed padding; restyled but with an appearance takes a tenth of
    // the font size, 1.6px at 16px; without an appearance the padding is not touched.
    if (native) {
        element::apply_select_padding(style, 2.5f, 2.5f, false);
    } else if (style.appearance != 0) {
        float const padding = 0.1f * element::length_as_px(style.font_size);
        element::apply_select_padding(style, padding, padding, true);
    }
    element::make_form_flex_box(style);
    set_state(record, dark, disabled, native);
    // The native flag is 0 both for a restyled select and for one without an appearance; this flag
    // tells the two apart.
    record.ensure_paint_flags()[form_has_appearance] = style.appearance != 0 ? 1 : 0;
}

void look_of_button(element::ElementRecord& record, bool dark, bool disabled)
{
    ComputedStyle& style = record.computed_style.edit();
    auto const& theme = element::form_theme(dark);
    bool const native = style.appearance != 0 && !element::has_custom_look(style, 0);
    element::apply_button_padding(style, native);
    element::apply_form_colors(style, native, theme.face, theme.face);
    theme_text(style, theme.text, disabled ? 64 : 216);
    style.center_content_vertically = 1;
    set_state(record, dark, disabled, native);
}

// Takes the frame and field colours of a text input, but neither its padding step nor its flex
// box.
void look_of_textarea(element::ElementRecord& record, bool dark, bool disabled)
{
    ComputedStyle& style = record.computed_style.edit();
    auto const& theme = element::form_theme(dark);
    bool const native = style.appearance != 0 && !element::has_custom_look(style, 0);
    element::apply_form_colors(style, native, theme.frame, theme.field);
    theme_text(style, theme.text, disabled ? 64 : 255);
    set_state(record, dark, disabled, native);
}

}

// Generated content and `bn-` parts are left out, so a placeholder's text never counts as the
// textarea's own.
std::string textarea_text(Document const& document, EngineContext const& context, ElementId id)
{
    std::string text;
    for (auto child : document.element(id).children) {
        std::uint8_t const kind = document.element(child).kind;
        if (kind != element::kind_before && kind != element::kind_after
            && !has_part_prefix(element::Element::tag_name(document.elements, *context.names, child))) {
            document.collect_text(child, text);
        }
    }
    return text;
}

void remove_textarea_placeholder(Document& document, EngineContext& context, ElementId id)
{
    auto const& names = *context.names;
    auto const& children = document.element(id).children;
    bool placeholder = false;
    for (auto child : children) {
        if (has_part_prefix(element::Element::tag_name(document.elements, names, child))) {
            placeholder = true;
            break;
        }
    }
    // The placeholder stays for as long as the textarea has no text of its own; a single space is
    // already text and removes it.
    if (!placeholder || textarea_text(document, context, id).empty()) {
        return;
    }
    // `remove_child` changes the list that `children` refers to, so the loop walks a copy.
    std::vector<ElementId> const copy = children.to_vector();
    for (auto child : copy) {
        if (has_part_prefix(element::Element::tag_name(document.elements, names, child))) {
            document.remove_child(id, child);
        }
    }
}

void apply_form_look(Document& document, ElementId id)
{
    auto& record = document.element(id);
    // OPTIMIZATION: the attributes are asked only of a form control, not of every element.
    auto const dark = [&] { return record.computed_style->color_scheme != 0; };
    // Only the attribute's presence counts: `disabled="false"` disables too.
    auto const disabled = [&] { return record.element_fields().attributes.contains("disabled"); };
    switch (record.kind) {
    case element::kind_input:
        look_of_input(record, dark(), disabled());
        break;
    case element::kind_select:
        look_of_select(record, dark(), disabled());
        break;
    case element::kind_button:
        look_of_button(record, dark(), disabled());
        break;
    case element::kind_textarea:
        look_of_textarea(record, dark(), disabled());
        break;
    default:
        break;
    }
}

void finish_form_look(Document& document, ElementId id)
{
    auto& record = document.element(id);
    if (record.kind == element::kind_input) {
        if (input_type(record) == "range" && record.element_fields().paint_flags[form_native]) {
            // The native look stands in for the range's parts, so its direct children are taken
            // out of layout.
            for (auto child : record.children.to_vector()) {
                document.element(child).computed_style.edit().display = element::display_none;
            }
        }
    } else if (record.kind == element::kind_meter) {
        // `apply_form_look` passes meters by, so both of their flags are set here.
        record.ensure_paint_flags()[form_dark] = record.computed_style->color_scheme != 0 ? 1 : 0;
        ComputedStyle const& style = *record.computed_style;
        record.ensure_paint_flags()[form_native] = style.appearance != 0 && !meter_restyled(style) ? 1 : 0;
    }
}

}

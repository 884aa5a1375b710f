// The native faces of form controls and meters (HTML 4.10.13, 4.10.14), drawn from one fixed
// two-variant palette.

#include "brindle/paint/control_faces.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string>

namespace brindle::paint {

namespace {

// Slack in pixels for the comparisons below, so that rounding noise in layout results does not
// decide whether something is drawn.
constexpr float tolerance = 1e-4f;

// False for zero, for negative lengths left over after insets, and for NaN, so callers can
// subtract first and test afterwards.
bool positive(float length) { return length >= tolerance; }

struct PaletteEntry {
    std::uint8_t dark[4];
    std::uint8_t light[4];
};

// Callers address these rows by bare index through control_palette(), so inserting or reordering
// rows recolours the controls. Row 13 is the one translucent entry and serves as the shadow under
// the range thumb.
constexpr std::array<PaletteEntry, 20> palette { {
    { { 30, 30, 30, 255 }, { 255, 255, 255, 255 } },
    { { 84, 84, 86, 255 }, { 197, 197, 197, 255 } },
    { { 154, 154, 154, 255 }, { 128, 128, 128, 255 } },
    { { 92, 92, 92, 255 }, { 191, 191, 191, 255 } },
    { { 40, 40, 40, 255 }, { 243, 243, 243, 255 } },
    { { 35, 35, 35, 255 }, { 248, 248, 248, 255 } },
    { { 222, 222, 222, 255 }, { 37, 37, 37, 255 } },
    { { 128, 128, 128, 255 }, { 143, 143, 143, 255 } },
    { { 102, 102, 102, 255 }, { 170, 170, 170, 255 } },
    { { 52, 52, 52, 255 }, { 230, 230, 230, 255 } },
    { { 59, 59, 60, 255 }, { 220, 220, 220, 255 } },
    { { 38, 38, 39, 255 }, { 245, 245, 245, 255 } },
    { { 255, 255, 255, 255 }, { 255, 255, 255, 255 } },
    { { 0, 0, 0, 110 }, { 0, 0, 0, 56 } },
    { { 39, 39, 41, 255 }, { 243, 243, 243, 255 } },
    { { 47, 47, 47, 255 }, { 235, 235, 235, 255 } },
    { { 36, 36, 37, 255 }, { 247, 247, 247, 255 } },
    { { 41, 41, 41, 255 }, { 243, 243, 243, 255 } },
    { { 54, 54, 54, 255 }, { 228, 228, 228, 255 } },
    { { 158, 158, 158, 255 }, { 122, 122, 122, 255 } },
} };

// The meter bar by how far the value's region lies from the optimum's: green, yellow, red.
constexpr std::uint8_t meter_colours[3][2][3] = {
    { { 52, 199, 89 }, { 48, 209, 88 } },
    { { 255, 204, 0 }, { 255, 214, 10 } },
    { { 255, 59, 48 }, { 255, 69, 58 } },
};

// Keeps a missing attribute apart from an empty one, which draw_meter() needs for a progress
// element. The view borrows the stored value and must not outlive it.
std::optional<std::string_view> attribute(element::ElementRecord const& record, std::string_view name)
{
    auto const found = record.element_fields().attributes.find(name);
    if (found == record.element_fields().attributes.end()) {
        return std::nullopt;
    }
    return std::string_view(found->second);
}

// The fallback covers both a missing attribute and one without a leading number, so value="abc"
// counts as if it were not there.
double number_attribute(element::ElementRecord const& record, std::string_view name, double fallback)
{
    auto const text = attribute(record, name);
    if (!text) {
        return fallback;
    }
    return leading_decimal(*text).value_or(fallback);
}

// A strict comparison with slack: a width of exactly 24 is not clearly greater than 24.
bool clearly_greater(float value, float bound) { return value >= bound + tolerance; }

struct Point {
    float x;
    float y;
};

// Strokes inside the rectangle. The path is moved in by half the stroke width, so the outer edge
// of the stroke falls on the rectangle's edge: a 12 px box with a 1.5 px stroke gets a 10.5 px
// path inset by 0.75.
void stroke_rounded_rect(DrawContainer& container, DrawingContext target, PaintRect const& rect, float radius,
    float width, web_color::WebColor colour)
{
    if (!positive(rect.width) || !positive(rect.height) || colour.alpha == 0) {
        return;
    }
    float const x = rect.x + width / 2;
    float const y = rect.y + width / 2;
    float const w = rect.width - width;
    float const h = rect.height - width;
    // The radius shrinks with the inset to keep the outer corner at the requested radius, for
    // example 6 becomes 5.75 for a 0.5 px stroke. The upper bound stops opposite corners from
    // overlapping, and the lower one applies when the stroke is wider than twice the radius.
    float const r = std::max(0.0f, std::min(std::min(w, h) / 2, radius - width / 2));
    // A quarter circle as one cubic: its control points 0.5523 r from the ends.
    float const k = 0.5523f * r;
    PathPaint paint;
    // Verbs and coordinates are parallel lists that must agree: a move or line takes two numbers,
    // a cubic six and a close none, which makes 34 here. The path starts after the top left corner
    // and goes along the top edge first. With a radius of 0 the cubics shrink to points.
    paint.path.verbs
        = { element::verb_move, element::verb_line, element::verb_cubic, element::verb_line, element::verb_cubic,
              element::verb_line, element::verb_cubic, element::verb_line, element::verb_cubic, element::verb_close };
    paint.path.coordinates = {
        x + r, y, //
        x + w - r, y, //
        x + w - r + k, y, x + w, y + r - k, x + w, y + r, //
        x + w, y + h - r, //
        x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h, //
        x + r, y + h, //
        x + r - k, y + h, x, y + h - r + k, x, y + h - r, //
        x, y + r, //
        x, y + r - k, x + r - k, y, x + r, y, //
    };
    paint.stroke = 1;
    paint.stroke_width = width;
    paint.stroke_colour = colour;
    paint.line_cap = 0;
    paint.line_join = 0;
    paint.miter_limit = 4;
    container.draw_svg_path(target, paint);
}

// The first point becomes a move and the later ones lines. No close verb is added, so the ends
// stay open as a chevron or check mark needs.
void stroke_polyline(DrawContainer& container, DrawingContext target, std::initializer_list<Point> points, float width,
    web_color::WebColor colour)
{
    PathPaint paint;
    for (Point const& point : points) {
        paint.path.verbs.push_back(paint.path.verbs.empty() ? element::verb_move : element::verb_line);
        paint.path.coordinates.push_back(point.x);
        paint.path.coordinates.push_back(point.y);
    }
    paint.stroke = 1;
    paint.stroke_width = width;
    paint.stroke_colour = colour;
    paint.line_cap = 1;
    paint.line_join = 1;
    paint.miter_limit = 4;
    container.draw_svg_path(target, paint);
}

// Draws two marks mirrored about cy. Their open ends lie gap away from cy and their tips arm
// further out, so the pair covers gap + arm on either side.
void draw_spin_chevrons(DrawContainer& container, DrawingContext target, float cx, float cy, float arm, float gap,
    web_color::WebColor colour)
{
    stroke_polyline(
        container, target, { { cx - 2.5f, cy - gap }, { cx, cy - gap - arm }, { cx + 2.5f, cy - gap } }, 1, colour);
    stroke_polyline(
        container, target, { { cx - 2.5f, cy + gap }, { cx, cy + gap + arm }, { cx + 2.5f, cy + gap } }, 1, colour);
}

void draw_button_face(DrawContainer& container, DrawingContext target, PaintRect const& rect, bool dark, bool disabled)
{
    // The face is smaller than the box by 2 px at the sides and 1.5 px above and below. A 30 by 20
    // box gives a 26 by 17 face with radius 5, while a 10 by 10 box gives 6 by 7 with radius 3.
    PaintRect const face { rect.x + 2, rect.y + 1.5f, rect.width - 4, rect.height - 3 };
    if (!positive(face.width) || !positive(face.height)) {
        return;
    }
    float const radius = std::min(5.0f, std::min(face.width, face.height) / 2);
    fill_rounded_rect(container, target, face, radius, control_palette(disabled ? 16 : 15, dark));
}

void draw_text_field_frame(
    DrawContainer& container, DrawingContext target, PaintRect const& rect, bool dark, float radius)
{
    // The fill comes first because it reaches the same outer edge as the outline and would
    // otherwise cover it.
    fill_rounded_rect(container, target, rect, radius, control_palette(0, dark));
    stroke_rounded_rect(container, target, rect, radius, 0.5f, control_palette(1, dark));
}

constexpr web_color::WebColor white { 255, 255, 255, 255 };

// Expects a box with area, which draw_control_face() has checked, and a computed style, which is
// dereferenced without a test. Types that take text are finished first, because their spin box
// does not depend on the native flag as the other faces do.
void draw_input(DrawContainer& container, DrawingContext target, element::ElementRecord const& record,
    PaintRect const& b, std::optional<std::pair<float, float>> const& spin)
{
    bool const dark = record.element_fields().paint_flags[control_dark] != 0;
    bool const disabled = record.element_fields().paint_flags[control_disabled] != 0;
    bool const native = record.element_fields().paint_flags[control_native] != 0;
    element::ComputedStyle const& style = *record.computed_style;
    std::optional<web_color::WebColor> const accent = control_accent(container, style);
    // A named local rather than a temporary, so that state can refer to it for the rest of the
    // function when the element holds no form control state.
    element::FormControlState const fallback;
    auto const* held = std::get_if<element::FormControlState>(&record.element_fields().replaced_state);
    element::FormControlState const& state = held ? *held : fallback;
    std::string_view const type = state.input_type;
    if (element::input_type_takes_text(type)) {
        if (native) {
            draw_text_field_frame(container, target, b, dark, type == "search" ? b.height / 2 : 6);
        }
        if (type == "number" && style.appearance != 0 && spin) {
            // The spin box leaves 6 px of the height free and stops growing at 12.5. Below 6 it is
            // dropped, so an input less than 12 px high shows none.
            float const sh = std::min(b.height - 6, 12.5f);
            if (sh < 6) {
                return;
            }
            // The horizontal position and width come from the spin element, but the height is
            // centred on the input's own box.
            PaintRect const box { spin->first, b.y + (b.height - sh) / 2, spin->second, sh };
            fill_rounded_rect(container, target, box, 3, control_palette(17, dark));
            fill_rounded_rect(container, target, { box.x + 1, box.y + sh / 2 - 0.5f, box.width - 2, 1 }, 0,
                control_palette(18, dark));
            // For a height of 12.5 the arm is 2 and the gap 3.125 - 1 + 0.25 = 2.375. That centres
            // a chevron in its half of the box and then moves it a quarter pixel away from the
            // dividing line.
            float const arm = std::min(sh / 6, 2.0f);
            draw_spin_chevrons(container, target, box.x + box.width / 2, box.y + sh / 2, arm,
                sh * 0.25f - arm * 0.5f + 0.25f, control_palette(19, dark));
        }
        return;
    }
    if (!native) {
        return;
    }
    if (type == "reset" || type == "button" || type == "submit") {
        draw_button_face(container, target, b, dark, disabled);
    } else if (type == "checkbox" || type == "radio") {
        bool const checkbox = type == "checkbox";
        float const s = std::min(b.width, b.height);
        // The mark is a square of the smaller side, centred in the box, so an oblong box does not
        // stretch it.
        PaintRect const q { b.x + (b.width - s) / 2, b.y + (b.height - s) / 2, s, s };
        float const r = checkbox ? 0.29f * s : 0.5f * s;
        // One twelfth of the side is the unit for the strokes and marks below, which lets them
        // scale with the control. At 12 px it is 1, giving a 1.5 px outline and a 4.5 px radio
        // dot.
        float const e = s / 12;
        // An unchecked control ignores the accent; the disabled state changes its outline alone.
        if (!state.checked) {
            fill_rounded_rect(container, target, q, r, control_palette(0, dark));
            stroke_rounded_rect(container, target, q, r, 1.5f * e, control_palette(disabled ? 3 : 2, dark));
            return;
        }
        // Disabled wins over the accent, both here and for the mark, so a disabled control never
        // shows the accent colour.
        web_color::WebColor const fill
            = disabled ? control_palette(5, dark) : accent.value_or(control_palette(4, dark));
        fill_rounded_rect(container, target, q, r, fill);
        // The mark has to match the fill chosen above. White goes with an accent, whereas entry 6
        // is dark in the light variant and light in the dark one, to stand out from entry 4.
        web_color::WebColor const mark = disabled ? control_palette(7, dark)
            : accent                              ? white
                                                  : control_palette(6, dark);
        if (checkbox) {
            stroke_polyline(container, target,
                { { q.x + 3.4f * e, q.y + 6.4f * e }, { q.x + 5.3f * e, q.y + 8.4f * e },
                    { q.x + 8.7f * e, q.y + 3.7f * e } },
                1.45f * e, mark);
        } else {
            float const d = 4.5f * e;
            fill_rounded_rect(container, target, { q.x + (s - d) / 2, q.y + (s - d) / 2, d, d }, d / 2, mark);
        }
    } else if (type == "range") {
        float const cy = b.y + b.height / 2;
        fill_rounded_rect(
            container, target, { b.x + 1, cy - 4, b.width - 2, 8 }, 4, control_palette(disabled ? 11 : 9, dark));
        float const wt = std::min(b.width, 24.0f);
        // Centre of the thumb, which travels the width less its own, so a fraction from 0 to 1
        // keeps it inside the box. At a width of 124 it runs from 12 through 62 to 112. A box of
        // 24 px or less is filled by the thumb, which then stays put.
        float const xt = b.x + wt / 2 + std::max(b.width - wt, 0.0f) * state.range_fraction;
        web_color::WebColor const fill
            = disabled ? control_palette(10, dark) : accent.value_or(control_palette(8, dark));
        // The filled part ends at the thumb's centre, where the thumb drawn later hides its
        // rounded end.
        fill_rounded_rect(container, target, { b.x + 1, cy - 4, xt - (b.x + 1), 8 }, 4, fill);
        PaintRect const thumb { xt - wt / 2, cy - 8, wt, 16 };
        background::BoxShadowPx shadow;
        shadow.offset_x = 0;
        shadow.offset_y = 0;
        shadow.blur = 3;
        shadow.spread = 0;
        shadow.color = { web_color::ColorFlag::Color, control_palette(13, dark) };
        shadow.inset = 0;
        PixelRadii radii;
        radii.fill(8);
        // Has to precede the thumb's own fill, which leaves just the blurred rim visible.
        container.draw_box_shadow(target, thumb, radii, shadow);
        fill_rounded_rect(container, target, thumb, 8, control_palette(12, dark));
    } else if (type == "color") {
        // The outer shape forms a 3 px rim around the chosen colour. When the box is no more than
        // 6 px wide or high the inner fill has no area and is skipped.
        fill_rounded_rect(container, target, b, b.height / 2, control_palette(14, dark));
        fill_rounded_rect(
            container, target, { b.x + 3, b.y + 3, b.width - 6, b.height - 6 }, (b.height - 6) / 2, state.color);
    }
}

}

// Selects the face by element kind and draws nothing for kinds without a case. The native flag
// governs the button faces, but the select's arrows and the textarea's grip follow the style
// instead, so they can appear on a control without a native face.
void draw_control_face(document::Document const& document, DrawContainer& container, DrawingContext target,
    ElementId id, PaintRect const& box, std::optional<std::pair<float, float>> const& spin)
{
    element::ElementRecord const& record = document.element(id);
    bool const dark = record.element_fields().paint_flags[control_dark] != 0;
    bool const disabled = record.element_fields().paint_flags[control_disabled] != 0;
    bool const native = record.element_fields().paint_flags[control_native] != 0;
    element::ComputedStyle const& style = *record.computed_style;
    switch (record.kind) {
    case element::kind_input:
        if (positive(box.width) && positive(box.height)) {
            draw_input(container, target, record, box, spin);
        }
        return;
    case element::kind_select: {
        if (!positive(box.width) || !positive(box.height)) {
            return;
        }
        if (native) {
            draw_button_face(container, target, box, dark, disabled);
        }
        // The arrows need more than 24 px of width. They take the element's text colour rather
        // than a palette entry, so they follow the author's styling.
        if (clearly_greater(box.width, 24) && style.appearance != 0) {
            float const ax = box.x + box.width - 13.5f;
            float const cy = box.y + box.height / 2;
            web_color::WebColor const text = style.color.color;
            stroke_polyline(
                container, target, { { ax - 3, cy - 1.25f }, { ax, cy - 4.25f }, { ax + 3, cy - 1.25f } }, 1.3f, text);
            stroke_polyline(
                container, target, { { ax - 3, cy + 1.25f }, { ax, cy + 4.25f }, { ax + 3, cy + 1.25f } }, 1.3f, text);
        }
        return;
    }
    case element::kind_button:
        if (native) {
            draw_button_face(container, target, box, dark, disabled);
        }
        return;
    case element::kind_textarea:
        // The grip's corner is 4 px in from the box edge and its longer line reaches 8 px further,
        // so 12 px is the least that contains it.
        if (clearly_greater(box.width, 12) && clearly_greater(box.height, 12) && style.resize != 0) {
            Point const c { box.x + box.width - 4, box.y + box.height - 4 };
            stroke_polyline(container, target, { { c.x - 8, c.y }, { c.x, c.y - 8 } }, 1, control_palette(19, dark));
            stroke_polyline(container, target, { { c.x - 4, c.y }, { c.x, c.y - 4 } }, 1, control_palette(19, dark));
        }
        return;
    default:
        return;
    }
}

void draw_textarea_frame(document::Document const& document, DrawContainer& container, DrawingContext target,
    ElementId id, PaintRect const& box)
{
    element::ElementRecord const& record = document.element(id);
    // No size test is needed here, since the fill and the stroke both skip a rectangle without
    // area.
    if (record.element_fields().paint_flags[control_native]) {
        draw_text_field_frame(container, target, box, record.element_fields().paint_flags[control_dark] != 0, 6);
    }
}

web_color::WebColor control_palette(std::size_t entry, bool dark)
{
    // The index is not checked, so entry must be below 20.
    auto const& bytes = dark ? palette[entry].dark : palette[entry].light;
    return { bytes[0], bytes[1], bytes[2], bytes[3] };
}

void fill_rounded_rect(
    DrawContainer& container, DrawingContext target, PaintRect const& rect, float radius, web_color::WebColor colour)
{
    if (!positive(rect.width) || !positive(rect.height) || colour.alpha == 0) {
        return;
    }
    float const half = std::min(rect.width, rect.height) / 2;
    // Lowered only when clearly above half. A radius that callers computed as exactly half the
    // side passes unchanged despite rounding.
    if (radius >= half + tolerance) {
        radius = half;
    }
    background::BackgroundLayerGeometry geometry;
    // Border, clip and image boxes are the same rectangle, so the radii alone shape the fill.
    geometry.border_box = rect;
    geometry.clip_box = rect;
    geometry.image_rect = rect;
    geometry.radii.fill(radius);
    geometry.attachment = 0;
    geometry.repeat = 3;
    geometry.is_root = 0;
    container.draw_solid_fill(target, geometry, { web_color::ColorFlag::Color, colour });
}

std::optional<web_color::WebColor> control_accent(DrawContainer& container, element::ComputedStyle const& style)
{
    // Asked first, so a container without accents also overrides an accent-color set on the
    // element.
    if (!container.uses_accent_color()) {
        return std::nullopt;
    }
    if (style.accent_color.color.alpha != 0) {
        return style.accent_color.color;
    }
    return container.default_accent_color();
}

std::optional<double> leading_decimal(std::string_view text)
{
    // Without a NUL, find() returns npos and substr() keeps the whole text.
    text = text.substr(0, text.find('\0'));
    std::size_t k = 0;
    while (k < text.size() && (text[k] == ' ' || (text[k] >= '\t' && text[k] <= '\r'))) {
        ++k;
    }
    bool negative = false;
    // The sign is taken off by hand because std::from_chars does not accept a leading plus. A
    // second sign then fails the digit test below, so "--5" has no value.
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) {
        negative = text[k] == '-';
        ++k;
    }
    // Digits, a fraction and an exponent only: no "inf", "nan" or hexadecimal forms.
    if (k >= text.size() || !((text[k] >= '0' && text[k] <= '9') || text[k] == '.')) {
        return std::nullopt;
    }
    double value = 0;
    char const* first = text.data() + k;
    // Parsing stops at the first character that does not fit, so " -12.5px" gives -12.5. A lone
    // "." and an overflowing "1e999" are reported as errors and give nullopt.
    auto const [end, error] = std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc {} || end == first || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

void draw_meter(document::Document const& document, DrawContainer& container, DrawingContext target, ElementId id,
    PaintRect const& box)
{
    element::ElementRecord const& record = document.element(id);
    if (!record.element_fields().paint_flags[control_native]) {
        return;
    }
    // The track keeps 1 px free at either side, and the value bar is later measured against this
    // width, not the box's.
    float const track_width = box.width - 2;
    if (!positive(track_width) || !positive(box.height)) {
        return;
    }
    bool const dark = record.element_fields().paint_flags[control_dark] != 0;
    std::uint32_t meter_tag = 0;
    // The out-parameter is filled by find() before the comparison reads it, so the order of the
    // operands matters. Without a name table, or when it lacks "meter", the element is drawn as a
    // progress bar.
    bool const meter
        = document.sheet_names && document.sheet_names->find("meter", meter_tag) && record.tag == meter_tag;
    float const bar_height = std::min(meter ? 12.0f : 8.0f, box.height);
    float const ox = box.x + 1;
    float const oy = box.y + (box.height - bar_height) / 2;
    // Drawn before the value is looked at, so an empty or indeterminate bar still shows its track.
    fill_rounded_rect(container, target, { ox, oy, track_width, bar_height }, bar_height / 2, control_palette(9, dark));
    std::optional<web_color::WebColor> const accent = control_accent(container, *record.computed_style);
    web_color::WebColor colour = accent.value_or(control_palette(8, dark));
    double ratio = 0;
    if (meter) {
        double const min = number_attribute(record, "min", 0);
        double const declared_max = number_attribute(record, "max", 1);
        // The limits are settled in order: max is at least min, low lies between them, and high
        // between low and max. std::clamp requires its lower bound not to exceed the upper, so
        // these lines cannot be reordered freely.
        double const max = std::max(declared_max, min);
        double const value = std::clamp(number_attribute(record, "value", 0), min, max);
        double const low = std::clamp(number_attribute(record, "low", min), min, max);
        double const high = std::clamp(number_attribute(record, "high", max), low, max);
        double const optimum = std::clamp(number_attribute(record, "optimum", (min + max) / 2), min, max);
        // Compared with the declared maximum, so an empty or reversed range gives 0 instead of
        // dividing by zero.
        ratio = min < declared_max ? (value - min) / (max - min) : 0;
        auto region = [&](double v) { return v < low ? 0 : v > high ? 2 : 1; };
        // Values equal to low or high belong to the middle region. With low 4, high 8, optimum 5
        // and value 3 the regions are 0 and 1, so the distance is 1 and the bar is yellow.
        int const d = std::abs(region(value) - region(optimum));
        // This table holds the light colour first and the dark one second, the reverse of
        // PaletteEntry.
        auto const& bytes = meter_colours[d][dark ? 1 : 0];
        colour = { bytes[0], bytes[1], bytes[2], 255 };
    } else {
        // A progress element without a value attribute is indeterminate and keeps just the track.
        if (!attribute(record, "value")) {
            return;
        }
        double const max = number_attribute(record, "max", 1);
        double const value = number_attribute(record, "value", 0);
        // A maximum of zero or less counts as 1, and values beyond the maximum fill the track.
        // Negative values are left for the test below.
        ratio = std::min(value / (max > 0 ? max : 1), 1.0);
    }
    if (!(ratio > 0)) {
        return;
    }
    // A short bar gets rounder ends than the track: 5% of a 98 px track is 4.9 px wide, so
    // fill_rounded_rect() lowers the radius from 6 to 2.45.
    auto const bar_width = static_cast<float>(track_width * ratio);
    if (!positive(bar_width)) {
        return;
    }
    fill_rounded_rect(container, target, { ox, oy, bar_width, bar_height }, bar_height / 2, colour);
}

}

// The native faces of form controls and meters (HTML 4.10.13, 4.10.14), drawn from one fixed
// two-variant palette.

#include "brindle/paint/control_faces.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace brindle::paint {

namespace {

constexpr float tolerance = 1e-4f;

bool positive(float length) { return length >= tolerance; }

struct PaletteEntry {
    std::uint8_t dark[4];
    std::uint8_t light[4];
};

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

std::optional<std::string_view> attribute(element::ElementRecord const& record, std::string_view name)
{
    auto const found = record.attributes.find(name);
    if (found == record.attributes.end()) {
        return std::nullopt;
    }
    return std::string_view(found->second);
}

double number_attribute(element::ElementRecord const& record, std::string_view name, double fallback)
{
    auto const text = attribute(record, name);
    if (!text) {
        return fallback;
    }
    return leading_decimal(*text).value_or(fallback);
}

}

web_color::WebColor control_palette(std::size_t entry, bool dark)
{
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
    if (radius >= half + tolerance) {
        radius = half;
    }
    background::BackgroundLayerGeometry geometry;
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
    text = text.substr(0, text.find('\0'));
    std::size_t k = 0;
    while (k < text.size() && (text[k] == ' ' || (text[k] >= '\t' && text[k] <= '\r'))) {
        ++k;
    }
    bool negative = false;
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
    if (!record.paint_flags[control_native]) {
        return;
    }
    float const track_width = box.width - 2;
    if (!positive(track_width) || !positive(box.height)) {
        return;
    }
    bool const dark = record.paint_flags[control_dark] != 0;
    std::uint32_t meter_tag = 0;
    bool const meter
        = document.sheet_names && document.sheet_names->find("meter", meter_tag) && record.tag == meter_tag;
    float const bar_height = std::min(meter ? 12.0f : 8.0f, box.height);
    float const ox = box.x + 1;
    float const oy = box.y + (box.height - bar_height) / 2;
    fill_rounded_rect(container, target, { ox, oy, track_width, bar_height }, bar_height / 2, control_palette(9, dark));
    std::optional<web_color::WebColor> const accent = control_accent(container, *record.computed_style);
    web_color::WebColor colour = accent.value_or(control_palette(8, dark));
    double ratio = 0;
    if (meter) {
        double const min = number_attribute(record, "min", 0);
        double const declared_max = number_attribute(record, "max", 1);
        double const max = std::max(declared_max, min);
        double const value = std::clamp(number_attribute(record, "value", 0), min, max);
        double const low = std::clamp(number_attribute(record, "low", min), min, max);
        double const high = std::clamp(number_attribute(record, "high", max), low, max);
        double const optimum = std::clamp(number_attribute(record, "optimum", (min + max) / 2), min, max);
        ratio = min < declared_max ? (value - min) / (max - min) : 0;
        auto region = [&](double v) { return v < low ? 0 : v > high ? 2 : 1; };
        int const d = std::abs(region(value) - region(optimum));
        auto const& bytes = meter_colours[d][dark ? 1 : 0];
        colour = { bytes[0], bytes[1], bytes[2], 255 };
    } else {
        if (!attribute(record, "value")) {
            return;
        }
        double const max = number_attribute(record, "max", 1);
        double const value = number_attribute(record, "value", 0);
        ratio = std::min(value / (max > 0 ? max : 1), 1.0);
    }
    if (!(ratio > 0)) {
        return;
    }
    auto const bar_width = static_cast<float>(track_width * ratio);
    if (!positive(bar_width)) {
        return;
    }
    fill_rounded_rect(container, target, { ox, oy, bar_width, bar_height }, bar_height / 2, colour);
}

}

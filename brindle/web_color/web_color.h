#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brindle/css/css_token.h"
#include "brindle/css/document_container.h"
#include "brindle/css_length/css_length.h"

namespace brindle::web_color {

// An sRGB colour: four bytes, alpha 255 opaque.
struct WebColor {
    std::uint8_t red { 0 };
    std::uint8_t green { 0 };
    std::uint8_t blue { 0 };
    std::uint8_t alpha { 255 };

    bool operator==(WebColor const&) const = default;
};

// What a colour parser gives.
enum class ColorFlag : std::uint8_t {
    // `color` is the colour.
    Color = 0,
    // "currentcolor"; `color` holds opaque black and is not meant to be drawn.
    CurrentColor = 1,
    // The token is not of the parser's form; `color` means nothing.
    NotColor = 2,
};

// A colour as the property values store it: five bytes.
struct ColorValue {
    ColorFlag flag { ColorFlag::NotColor };
    WebColor color;

    bool is_color() const { return flag != ColorFlag::NotColor; }
    bool operator==(ColorValue const&) const = default;
};

static_assert(sizeof(ColorValue) == 5);

// Each parser reads one component value; functions must come with their children free of
// whitespace tokens, as the CSS parser delivers them. `ColorFlag::NotColor` means the token
// is not of that parser's form. Callers try them in the order of `parse_color_chain`.

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa".
ColorValue parse_hex_color(css::CssToken const& token);
// rgb() and rgba(), in the comma form (numbers or percentages, not mixed) and the space form.
ColorValue parse_rgb_function(css::CssToken const& token);
// hsl() and hsla().
ColorValue parse_hsl_function(css::CssToken const& token);
// A colour name or "currentcolor"; names the table lacks are asked of `container` (may be
// null).
ColorValue parse_color(css::CssToken const& token, css::DocumentContainer* container);
// The parsers above in their fixed order: the first result that is a colour.
ColorValue parse_color_chain(css::CssToken const& token, css::DocumentContainer* container);

// The value text of a colour name (ASCII case-insensitive), else the container's answer
// (`DocumentContainer::resolve_color_name`), else the empty text.
std::string named_color_value(std::string_view name, css::DocumentContainer* container);

// The named colours: "transparent" first, then the 148 of CSS Color Module Level 4 in
// alphabetical order, each with its value text.
struct NamedColor {
    std::string_view name;
    std::string_view value;
};
std::span<NamedColor const> named_colors();

// Whether a first component is a hue (an angle).
enum class Hue { No, Yes };

// The space-separated components of rgb() and hsl(): three, or three, "/" and an alpha.
// Fills the four lengths (a "none" component becomes the number 0) and returns true, else
// false.
bool parse_color_components(std::span<css::CssToken const> components, Hue hue, css_length::CssLength& first,
    css_length::CssLength& second, css_length::CssLength& third, css_length::CssLength& alpha);

enum class AcceptPercentage { No, Yes };

// An angle in degrees: a dimension in deg, grad, rad or turn, a percentage of a turn where
// accepted, or a unitless zero; nothing for anything else.
std::optional<float> parse_css_angle(css::CssToken const& token, AcceptPercentage accept_percentage);

// CSS Color Module Level 4, hslToRgb: hue in degrees, saturation and lightness 0 to 100;
// red, green and blue as fractions, not clamped.
std::array<float, 3> hsl_to_rgb(float hue, float saturation, float lightness);

// One colour channel from a length: 0 to 255. `maximum` is 255 for red, green and blue and
// 1 for alpha; a percentage is of `maximum`.
std::uint8_t color_channel(css_length::CssLength const& length, float maximum);

}

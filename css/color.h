#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace css {

// Four 8-bit channels; alpha 255 is opaque.
struct CssRgba {
    uint8_t red { 0 };
    uint8_t green { 0 };
    uint8_t blue { 0 };
    uint8_t alpha { 0 };

    // Red in the lowest byte.
    uint32_t packed() const { return red | uint32_t(green) << 8 | uint32_t(blue) << 16 | uint32_t(alpha) << 24; }
    friend bool operator==(CssRgba const&, CssRgba const&) = default;
};

// "#" and 3, 4, 6 or 8 hexadecimal digits, rgb()/rgba() with numbers or percentages,
// hsl()/hsla(), the CSS Color 4 named colours, "transparent" and "currentcolor" (as
// opaque black); none for anything else.
std::optional<CssRgba> css_parse_color(std::string_view text);

// The text with every hexadecimal colour, named colour and rgb()/rgba() rewritten as
// «rgba(r, g, b, a)»; quoted strings, comments and url() bodies are copied untouched.
std::string css_color_components(std::string_view text);

struct HexColor {
    double red { 0 };
    double green { 0 };
    double blue { 0 };
    // 0 to 1.
    double alpha { 1 };
};

// The digits after "#": 3, 4, 6 or 8 hexadecimal digits.
std::optional<HexColor> css_hex_color(std::string_view digits);

struct ColorArguments {
    std::vector<double> values;
    // For the first three arguments: written with "%".
    bool percent[3] { false, false, false };
};

// The numbers between a colour function's parentheses: separated by white space, ","
// and "/"; a "%" divides by 100, a "deg" is dropped, a token that is no number is skipped.
ColorArguments css_color_arguments(std::string_view text);

double css_hue_to_channel(double p, double q, double t);

std::optional<CssRgba> css_named_color(std::string_view name);

// Appends «rgba(r, g, b, a)» with four-digit numbers.
void css_rgba_text(double red, double green, double blue, double alpha, std::string& out);

}

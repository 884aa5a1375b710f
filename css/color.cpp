#include "css/color.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "css/light_dark.h"
#include "css/value_text.h"

namespace css {

namespace {

struct NamedColorEntry {
    std::string_view name;
    uint32_t rgb;
};

// CSS Color Module Level 4, named colors ("transparent" is handled on its own).
constexpr std::array<NamedColorEntry, 148> named_color_table = { {
    { "aliceblue", 0xf0f8ff },
    { "antiquewhite", 0xfaebd7 },
    { "aqua", 0x00ffff },
    { "aquamarine", 0x7fffd4 },
    { "azure", 0xf0ffff },
    { "beige", 0xf5f5dc },
    { "bisque", 0xffe4c4 },
    { "black", 0x000000 },
    { "blanchedalmond", 0xffebcd },
    { "blue", 0x0000ff },
    { "blueviolet", 0x8a2be2 },
    { "brown", 0xa52a2a },
    { "burlywood", 0xdeb887 },
    { "cadetblue", 0x5f9ea0 },
    { "chartreuse", 0x7fff00 },
    { "chocolate", 0xd2691e },
    { "coral", 0xff7f50 },
    { "cornflowerblue", 0x6495ed },
    { "cornsilk", 0xfff8dc },
    { "crimson", 0xdc143c },
    { "cyan", 0x00ffff },
    { "darkblue", 0x00008b },
    { "darkcyan", 0x008b8b },
    { "darkgoldenrod", 0xb8860b },
    { "darkgray", 0xa9a9a9 },
    { "darkgreen", 0x006400 },
    { "darkgrey", 0xa9a9a9 },
    { "darkkhaki", 0xbdb76b },
    { "darkmagenta", 0x8b008b },
    { "darkolivegreen", 0x556b2f },
    { "darkorange", 0xff8c00 },
    { "darkorchid", 0x9932cc },
    { "darkred", 0x8b0000 },
    { "darksalmon", 0xe9967a },
    { "darkseagreen", 0x8fbc8f },
    { "darkslateblue", 0x483d8b },
    { "darkslategray", 0x2f4f4f },
    { "darkslategrey", 0x2f4f4f },
    { "darkturquoise", 0x00ced1 },
    { "darkviolet", 0x9400d3 },
    { "deeppink", 0xff1493 },
    { "deepskyblue", 0x00bfff },
    { "dimgray", 0x696969 },
    { "dimgrey", 0x696969 },
    { "dodgerblue", 0x1e90ff },
    { "firebrick", 0xb22222 },
    { "floralwhite", 0xfffaf0 },
    { "forestgreen", 0x228b22 },
    { "fuchsia", 0xff00ff },
    { "gainsboro", 0xdcdcdc },
    { "ghostwhite", 0xf8f8ff },
    { "gold", 0xffd700 },
    { "goldenrod", 0xdaa520 },
    { "gray", 0x808080 },
    { "green", 0x008000 },
    { "greenyellow", 0xadff2f },
    { "grey", 0x808080 },
    { "honeydew", 0xf0fff0 },
    { "hotpink", 0xff69b4 },
    { "indianred", 0xcd5c5c },
    { "indigo", 0x4b0082 },
    { "ivory", 0xfffff0 },
    { "khaki", 0xf0e68c },
    { "lavender", 0xe6e6fa },
    { "lavenderblush", 0xfff0f5 },
    { "lawngreen", 0x7cfc00 },
    { "lemonchiffon", 0xfffacd },
    { "lightblue", 0xadd8e6 },
    { "lightcoral", 0xf08080 },
    { "lightcyan", 0xe0ffff },
    { "lightgoldenrodyellow", 0xfafad2 },
    { "lightgray", 0xd3d3d3 },
    { "lightgreen", 0x90ee90 },
    { "lightgrey", 0xd3d3d3 },
    { "lightpink", 0xffb6c1 },
    { "lightsalmon", 0xffa07a },
    { "lightseagreen", 0x20b2aa },
    { "lightskyblue", 0x87cefa },
    { "lightslategray", 0x778899 },
    { "lightslategrey", 0x778899 },
    { "lightsteelblue", 0xb0c4de },
    { "lightyellow", 0xffffe0 },
    { "lime", 0x00ff00 },
    { "limegreen", 0x32cd32 },
    { "linen", 0xfaf0e6 },
    { "magenta", 0xff00ff },
    { "maroon", 0x800000 },
    { "mediumaquamarine", 0x66cdaa },
    { "mediumblue", 0x0000cd },
    { "mediumorchid", 0xba55d3 },
    { "mediumpurple", 0x9370db },
    { "mediumseagreen", 0x3cb371 },
    { "mediumslateblue", 0x7b68ee },
    { "mediumspringgreen", 0x00fa9a },
    { "mediumturquoise", 0x48d1cc },
    { "mediumvioletred", 0xc71585 },
    { "midnightblue", 0x191970 },
    { "mintcream", 0xf5fffa },
    { "mistyrose", 0xffe4e1 },
    { "moccasin", 0xffe4b5 },
    { "navajowhite", 0xffdead },
    { "navy", 0x000080 },
    { "oldlace", 0xfdf5e6 },
    { "olive", 0x808000 },
    { "olivedrab", 0x6b8e23 },
    { "orange", 0xffa500 },
    { "orangered", 0xff4500 },
    { "orchid", 0xda70d6 },
    { "palegoldenrod", 0xeee8aa },
    { "palegreen", 0x98fb98 },
    { "paleturquoise", 0xafeeee },
    { "palevioletred", 0xdb7093 },
    { "papayawhip", 0xffefd5 },
    { "peachpuff", 0xffdab9 },
    { "peru", 0xcd853f },
    { "pink", 0xffc0cb },
    { "plum", 0xdda0dd },
    { "powderblue", 0xb0e0e6 },
    { "purple", 0x800080 },
    { "rebeccapurple", 0x663399 },
    { "red", 0xff0000 },
    { "rosybrown", 0xbc8f8f },
    { "royalblue", 0x4169e1 },
    { "saddlebrown", 0x8b4513 },
    { "salmon", 0xfa8072 },
    { "sandybrown", 0xf4a460 },
    { "seagreen", 0x2e8b57 },
    { "seashell", 0xfff5ee },
    { "sienna", 0xa0522d },
    { "silver", 0xc0c0c0 },
    { "skyblue", 0x87ceeb },
    { "slateblue", 0x6a5acd },
    { "slategray", 0x708090 },
    { "slategrey", 0x708090 },
    { "snow", 0xfffafa },
    { "springgreen", 0x00ff7f },
    { "steelblue", 0x4682b4 },
    { "tan", 0xd2b48c },
    { "teal", 0x008080 },
    { "thistle", 0xd8bfd8 },
    { "tomato", 0xff6347 },
    { "turquoise", 0x40e0d0 },
    { "violet", 0xee82ee },
    { "wheat", 0xf5deb3 },
    { "white", 0xffffff },
    { "whitesmoke", 0xf5f5f5 },
    { "yellow", 0xffff00 },
    { "yellowgreen", 0x9acd32 },
} };

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c)
{
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// NaN gives 0; otherwise clamped to 0..255 and rounded half away from zero.
uint8_t channel(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<uint8_t>(std::clamp(std::round(std::clamp(value, 0.0, 255.0)), 0.0, 255.0));
}

CssRgba rgba_from(double red, double green, double blue, double alpha_255)
{
    return { channel(red), channel(green), channel(blue), channel(alpha_255) };
}

bool is_color_word_byte(char c) { return is_letter(c) || c == '-'; }

}

std::optional<HexColor> css_hex_color(std::string_view digits)
{
    for (char c : digits) {
        if (hex_value(c) < 0) {
            return std::nullopt;
        }
    }
    HexColor color;
    if (digits.size() == 3 || digits.size() == 4) {
        color.red = hex_value(digits[0]) * 17;
        color.green = hex_value(digits[1]) * 17;
        color.blue = hex_value(digits[2]) * 17;
        if (digits.size() == 4) {
            color.alpha = hex_value(digits[3]) * 17 / 255.0;
        }
        return color;
    }
    if (digits.size() == 6 || digits.size() == 8) {
        auto pair = [&](size_t at) { return double(hex_value(digits[at]) * 16 + hex_value(digits[at + 1])); };
        color.red = pair(0);
        color.green = pair(2);
        color.blue = pair(4);
        if (digits.size() == 8) {
            color.alpha = pair(6) / 255.0;
        }
        return color;
    }
    return std::nullopt;
}

ColorArguments css_color_arguments(std::string_view text)
{
    ColorArguments arguments;
    size_t i = 0;
    auto is_separator = [](char c) { return is_css_space(c) || c == ',' || c == '/'; };
    while (i < text.size()) {
        if (is_separator(text[i])) {
            ++i;
            continue;
        }
        size_t const start = i;
        while (i < text.size() && !is_separator(text[i])) {
            ++i;
        }
        std::string_view token = text.substr(start, i - start);
        bool percent = false;
        if (token.back() == '%') {
            token.remove_suffix(1);
            percent = true;
        }
        if (token.size() >= 3 && token.substr(token.size() - 3) == "deg") {
            token.remove_suffix(3);
        }
        auto const number = css_parse_number(token);
        if (!number) {
            continue;
        }
        if (arguments.values.size() < 3) {
            arguments.percent[arguments.values.size()] = percent;
        }
        arguments.values.push_back(percent ? *number / 100 : *number);
    }
    return arguments;
}

double css_hue_to_channel(double p, double q, double t)
{
    if (t < 0) {
        t += 1;
    } else if (t > 1) {
        t -= 1;
    }
    if (t < 1.0 / 6) {
        return p + (q - p) * 6 * t;
    }
    if (t < 1.0 / 2) {
        return q;
    }
    if (t < 2.0 / 3) {
        return p + (q - p) * (2.0 / 3 - t) * 6;
    }
    return p;
}

std::optional<CssRgba> css_named_color(std::string_view name)
{
    std::string const lowered = ascii_lowercase_copy(name);
    if (lowered == "transparent") {
        return CssRgba { 0, 0, 0, 0 };
    }
    for (auto const& entry : named_color_table) {
        if (entry.name.size() == lowered.size() && entry.name == lowered) {
            return CssRgba { uint8_t(entry.rgb >> 16), uint8_t(entry.rgb >> 8), uint8_t(entry.rgb), 255 };
        }
    }
    return std::nullopt;
}

void css_rgba_text(double red, double green, double blue, double alpha, std::string& out)
{
    out += "rgba(";
    out += css_number_to_text(red, 4);
    out += ", ";
    out += css_number_to_text(green, 4);
    out += ", ";
    out += css_number_to_text(blue, 4);
    out += ", ";
    out += css_number_to_text(alpha, 4);
    out += ')';
}

std::optional<CssRgba> css_parse_color(std::string_view text)
{
    std::string const lowered = ascii_lowercase_copy(css_trim_view(text));
    if (lowered.empty()) {
        return std::nullopt;
    }
    std::string_view const value = lowered;
    if (value[0] == '#') {
        auto const hex = css_hex_color(value.substr(1));
        if (!hex) {
            return std::nullopt;
        }
        return rgba_from(hex->red, hex->green, hex->blue, hex->alpha * 255);
    }
    size_t const open = value.find('(');
    if (open != std::string_view::npos && value.back() == ')') {
        std::string_view const name = value.substr(0, open);
        std::string_view const inside = value.substr(open + 1, value.size() - open - 2);
        if (name == "rgb" || name == "rgba") {
            auto const arguments = css_color_arguments(inside);
            auto const& v = arguments.values;
            if (v.size() < 3) {
                return std::nullopt;
            }
            double rgb[3];
            for (size_t i = 0; i < 3; ++i) {
                rgb[i] = arguments.percent[i] ? v[i] * 255 : v[i];
            }
            return rgba_from(rgb[0], rgb[1], rgb[2], v.size() == 3 ? 255 : v[3] * 255);
        }
        if (name == "hsl" || name == "hsla") {
            auto const& v = css_color_arguments(inside).values;
            if (v.size() < 3) {
                return std::nullopt;
            }
            double const h = std::fmod(std::fmod(v[0], 360) + 360, 360) / 360;
            double const s = std::clamp(v[1], 0.0, 1.0);
            double const l = std::clamp(v[2], 0.0, 1.0);
            double const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
            double const p = 2 * l - q;
            return rgba_from(css_hue_to_channel(p, q, h + 1.0 / 3) * 255, css_hue_to_channel(p, q, h) * 255,
                css_hue_to_channel(p, q, h - 1.0 / 3) * 255, v.size() == 3 ? 255 : v[3] * 255);
        }
        return std::nullopt;
    }
    if (value == "currentcolor") {
        return CssRgba { 0, 0, 0, 255 };
    }
    return css_named_color(value);
}

std::string css_color_components(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t next_close = std::string_view::npos;
    bool close_known = false;
    size_t i = 0;
    while (i < text.size()) {
        // Strings, comments, url() bodies and escapes are not colour syntax.
        size_t const opaque_end = css_skip_opaque(text, i);
        if (opaque_end != i) {
            out.append(text.substr(i, opaque_end - i));
            i = opaque_end;
            continue;
        }
        char const c = text[i];
        if (c == '#') {
            size_t end = i + 1;
            while (end < text.size() && hex_value(text[end]) >= 0) {
                ++end;
            }
            if (auto const hex = css_hex_color(text.substr(i + 1, end - i - 1))) {
                css_rgba_text(hex->red, hex->green, hex->blue, hex->alpha, out);
                i = end;
            } else {
                out += '#';
                ++i;
            }
            continue;
        }
        bool const word_start = is_letter(c) && (i == 0 || !(is_color_word_byte(text[i - 1]) || is_digit(text[i - 1])));
        if (!word_start) {
            out += c;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && is_color_word_byte(text[end])) {
            ++end;
        }
        std::string_view const word = text.substr(i, end - i);
        if (end >= text.size() || text[end] != '(') {
            if (auto const color = css_named_color(word)) {
                css_rgba_text(color->red, color->green, color->blue, color->alpha / 255.0, out);
            } else {
                out.append(word);
            }
            i = end;
            continue;
        }
        if (ascii_equal_folded(word, "rgb") || ascii_equal_folded(word, "rgba")) {
            // OPTIMIZATION: the reads move forward only, so the last ")" found (or the
            // knowledge that none follows) serves every later search until passed; a text of
            // many unclosed "rgb(" stays linear.
            if (!close_known || (next_close != std::string_view::npos && next_close <= end)) {
                next_close = text.find(')', end + 1);
                close_known = true;
            }
            size_t const close = next_close;
            if (close != std::string_view::npos) {
                auto const arguments = css_color_arguments(text.substr(end + 1, close - end - 1));
                auto const& v = arguments.values;
                if (v.size() >= 3) {
                    double rgb[3];
                    for (size_t k = 0; k < 3; ++k) {
                        rgb[k] = arguments.percent[k] ? v[k] * 255 : v[k];
                    }
                    css_rgba_text(rgb[0], rgb[1], rgb[2], v.size() == 3 ? 1 : v[3], out);
                    i = close + 1;
                    continue;
                }
            }
        }
        out.append(word);
        i = end;
    }
    return out;
}

}

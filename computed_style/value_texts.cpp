#include "computed_style/value_texts.h"

#include <array>
#include <cmath>

#include "css/value_text.h"

namespace computed_style {

namespace {

constexpr std::array<char, 200> make_digit_pairs()
{
    std::array<char, 200> pairs {};
    for (int i = 0; i < 100; ++i) {
        pairs[size_t(2 * i)] = char('0' + i / 10);
        pairs[size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return pairs;
}

constexpr std::array<char, 200> digit_pairs = make_digit_pairs();

std::string number(double value) { return css::css_number_to_text(value, 3); }

std::string_view unit_name(LengthUnit unit)
{
    switch (unit) {
    case LengthUnit::In:
        return "in";
    case LengthUnit::Cm:
        return "cm";
    case LengthUnit::Mm:
        return "mm";
    case LengthUnit::Ex:
        return "ex";
    case LengthUnit::Pc:
        return "pc";
    case LengthUnit::Vw:
        return "vw";
    case LengthUnit::Vh:
        return "vh";
    case LengthUnit::Vmin:
        return "vmin";
    case LengthUnit::Vmax:
        return "vmax";
    case LengthUnit::Ch:
        return "ch";
    default:
        return "px";
    }
}

double round_half_away(double value) { return std::round(value); }

}

std::string int_to_text(int32_t value)
{
    // The magnitude in 64 bits, so the most negative value has one.
    uint64_t magnitude = value < 0 ? uint64_t(-int64_t(value)) : uint64_t(value);
    char buffer[12];
    size_t at = sizeof buffer;
    while (magnitude >= 100) {
        size_t const pair = size_t(magnitude % 100) * 2;
        magnitude /= 100;
        buffer[--at] = digit_pairs[pair + 1];
        buffer[--at] = digit_pairs[pair];
    }
    if (magnitude >= 10) {
        buffer[--at] = digit_pairs[size_t(magnitude) * 2 + 1];
        buffer[--at] = digit_pairs[size_t(magnitude) * 2];
    } else {
        buffer[--at] = char('0' + magnitude);
    }
    if (value < 0) {
        buffer[--at] = '-';
    }
    return std::string(buffer + at, sizeof buffer - at);
}

std::string length_to_text(SnapshotLength const& length, double font_size, std::string_view keyword_text)
{
    if (length.is_keyword) {
        return std::string(keyword_text);
    }
    double const value = length.value;
    switch (length.unit) {
    case LengthUnit::None:
    case LengthUnit::Px:
    case LengthUnit::Calc:
        return number(value) + "px";
    case LengthUnit::Percent:
        return number(value) + "%";
    case LengthUnit::Em:
        return number(value * font_size) + "px";
    case LengthUnit::Pt:
        return number(value * 4 / 3) + "px";
    case LengthUnit::Rem:
        return number(value * 16) + "px";
    default:
        return number(value) + std::string(unit_name(length.unit));
    }
}

std::string color_to_text(SnapshotColor const& color)
{
    std::string const channels
        = int_to_text(color.red) + ", " + int_to_text(color.green) + ", " + int_to_text(color.blue);
    if (color.alpha == 255) {
        return "rgb(" + channels + ")";
    }
    double const two_decimals = round_half_away(color.alpha / 255.0 * 100) / 100;
    std::string const alpha = round_half_away(255 * two_decimals) == color.alpha
        ? css::css_number_to_text(two_decimals, 2)
        : css::css_number_to_text(color.alpha / 255.0, 3);
    return "rgba(" + channels + ", " + alpha + ")";
}

std::string radius_to_text(SnapshotLength const& horizontal, SnapshotLength const& vertical, double font_size)
{
    std::string const x = length_to_text(horizontal, font_size, "0px");
    std::string const y = length_to_text(vertical, font_size, "0px");
    return x == y ? x : x + " " + y;
}

std::string trimmed_or_default(std::optional<std::string_view> text, std::string_view fallback)
{
    if (text) {
        auto const trimmed = css::css_trim_view(*text);
        if (!trimmed.empty()) {
            return std::string(trimmed);
        }
    }
    return std::string(fallback);
}

std::string alignment_to_text(uint32_t value)
{
    static constexpr std::array<std::string_view, 11> keywords = { "auto", "normal", "stretch", "baseline", "center",
        "start", "end", "self-start", "self-end", "flex-start", "flex-end" };
    uint32_t const keyword = value & 0xff;
    if (keyword >= keywords.size()) {
        return {};
    }
    std::string_view const prefix = (value & alignment_safe) != 0 ? "safe "
        : (value & alignment_unsafe) != 0                         ? "unsafe "
        : (value & alignment_last) != 0                           ? "last "
                                                                  : "";
    return std::string(prefix) + std::string(keywords[keyword]);
}

}

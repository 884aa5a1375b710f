#include "computed_style/value_texts.h"

#include <algorithm>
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

double length_to_px(SnapshotLength const& length, LengthContext const& context)
{
    double const value = length.value;
    double const vmin = std::min(context.viewport_width, context.viewport_height);
    double const vmax = std::max(context.viewport_width, context.viewport_height);
    switch (length.unit) {
    case LengthUnit::In:
        return value * 96;
    case LengthUnit::Cm:
        return value * 96 / 2.54;
    case LengthUnit::Mm:
        return value * 96 / 25.4;
    case LengthUnit::Em:
        return value * context.font_size;
    case LengthUnit::Ex:
    case LengthUnit::Ch:
        return value * context.font_size / 2;
    case LengthUnit::Pt:
        return value * 4 / 3;
    case LengthUnit::Pc:
        return value * 16;
    case LengthUnit::Vw:
        return value * context.viewport_width / 100;
    case LengthUnit::Vh:
        return value * context.viewport_height / 100;
    case LengthUnit::Vmin:
        return value * vmin / 100;
    case LengthUnit::Vmax:
        return value * vmax / 100;
    case LengthUnit::Rem:
        return value * context.root_font_size;
    case LengthUnit::None:
    case LengthUnit::Percent:
    case LengthUnit::Px:
    case LengthUnit::Calc:
        break;
    }
    return value;
}

std::string length_to_text(SnapshotLength const& length, LengthContext const& context, std::string_view keyword_text)
{
    if (length.is_keyword) {
        return std::string(keyword_text);
    }
    // DEVIATION: every unit but the percentage is written in pixels, as computed values
    // are, instead of keeping viewport, absolute and font units under their own names.
    return number(length_to_px(length, context)) + (length.unit == LengthUnit::Percent ? "%" : "px");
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

std::string radius_to_text(
    SnapshotLength const& horizontal, SnapshotLength const& vertical, LengthContext const& context)
{
    std::string const x = length_to_text(horizontal, context, "0px");
    std::string const y = length_to_text(vertical, context, "0px");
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

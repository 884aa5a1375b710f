/*
 * Treats the input bytes as one text and hands it to several CSS readers in turn, none of which
 * depends on another's result. A reader may turn the text down; most checks apply only where a
 * value comes back.
 */
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/check.h"
#include "css/color.h"
#include "css/declarations.h"
#include "css/lengths.h"
#include "css/value_text.h"

// Colours, lengths, times, angles and calc(), dimensions and declaration blocks: whatever
// reads gives finite values, a colour survives its own «rgba()» text, and a declaration
// list holds each valid name once.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    if (auto const color = css::css_parse_color(text)) {
        std::string again;
        // Alpha is handed over as a fraction, so 255 becomes 1.0, while the other channels go as
        // they are.
        css::css_rgba_text(color->red, color->green, color->blue, color->alpha / 255.0, again);
        // Comparing the optional with a colour also fails when the new text does not parse at all.
        BASE_CHECK(css::css_parse_color(again) == color);
    }
    css::css_color_components(text);
    // The last basis is near the largest double, so merely doubling it would overflow to infinity.
    for (double basis : { 0.0, 200.0, 1e308 }) {
        if (auto const pixels = css::css_parse_length_px(text, basis)) {
            BASE_CHECK(std::isfinite(*pixels));
        }
    }
    if (auto const seconds = css::css_parse_time(text)) {
        BASE_CHECK(std::isfinite(*seconds));
    }
    if (auto const angle = css::css_parse_angle(text)) {
        BASE_CHECK(std::isfinite(*angle));
    }
    if (auto const opacity = css::css_parse_opacity(text)) {
        // NaN fails both comparisons, so it is caught here too.
        BASE_CHECK(*opacity >= 0 && *opacity <= 1);
    }
    if (auto const dimension = css::css_split_dimension(text)) {
        BASE_CHECK(std::isfinite(dimension->value));
    }
    css::css_value_words(text);
    auto const declarations = css::css_parse_declarations(text);
    for (size_t i = 0; i < declarations.size(); ++i) {
        BASE_CHECK(css::is_valid_property_name(declarations[i].name));
        for (size_t j = i + 1; j < declarations.size(); ++j) {
            BASE_CHECK(declarations[i].name != declarations[j].name);
        }
    }
    return 0;
}

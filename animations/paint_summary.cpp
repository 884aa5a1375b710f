/*
 * Sorts animated declarations by how heavy they are to paint. A caller puts a keyframe's offset
 * into a PaintSummary and then enters its declarations through classify_keyframe_property; flags
 * are raised and never lowered, so one summary can gather a whole animation. A box-shadow value is
 * cut into layers at its top-level commas, and the layers are scanned in turn until one with a
 * blur is found. heavy_class must come last, because a later keyframe can still change the answer.
 */
#include "animations/paint_summary.h"

#include <string>

#include "css/value_text.h"
#include "cstd/number_conversions.h"

namespace animations {

namespace {

bool is_space(char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A number (sign, digits, fraction, exponent) followed only by letters or "%".
bool is_numeric_token(std::string_view token)
{
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        ++i;
    }
    std::size_t const digits = i;
    while (i < token.size() && is_digit(token[i])) {
        ++i;
    }
    if (i == digits) {
        return false;
    }
    if (i < token.size() && token[i] == '.') {
        ++i;
        while (i < token.size() && is_digit(token[i])) {
            ++i;
        }
    }
    // An 'e' starts an exponent only if a digit follows, after an optional sign. In "1e3px" the
    // scan moves past "e3"; in "2em" it stays at the 'e', and the loop below accepts "em" as the
    // unit.
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < token.size() && (token[j] == '+' || token[j] == '-')) {
            ++j;
        }
        if (j < token.size() && is_digit(token[j])) {
            while (j < token.size() && is_digit(token[j])) {
                ++j;
            }
            i = j;
        }
    }
    for (; i < token.size(); ++i) {
        if (!is_letter(token[i]) && token[i] != '%') {
            return false;
        }
    }
    return true;
}

}

// Counts only numbers and math functions, so a colour or "inset" may stand before or after the
// lengths. In "rgba(0, 0, 0, 0.5) 0 2px 4px" the colour's arguments are skipped as one block, 0
// and 2px are the first two numbers, and 4px is the third, which gives true. With fewer than three
// the result is false.
bool shadow_layer_has_blur(std::string_view layer)
{
    int numeric = 0;
    std::size_t i = 0;
    while (i < layer.size()) {
        if (is_space(layer[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < layer.size() && !is_space(layer[end]) && layer[end] != '(') {
            ++end;
        }
        auto const token = layer.substr(i, end - i);
        if (end < layer.size() && layer[end] == '(') {
            int depth = 0;
            std::size_t j = end;
            for (; j < layer.size(); ++j) {
                if (layer[j] == '(') {
                    ++depth;
                } else if (layer[j] == ')' && --depth == 0) {
                    break;
                }
            }
            // Resumes after the matching parenthesis; one that is never closed swallows the rest
            // of the layer.
            i = j < layer.size() ? j + 1 : j;
            bool const math = css::ascii_equal_folded(token, "min") || css::ascii_equal_folded(token, "max")
                || css::ascii_equal_folded(token, "clamp") || css::ascii_equal_folded(token, "calc");
            // A computed blur radius is taken as above 0.
            if (math && ++numeric == 3) {
                return true;
            }
            continue;
        }
        i = end;
        if (is_numeric_token(token) && ++numeric == 3) {
            return cstd::cstd_strtod(token).value > 0;
        }
    }
    return false;
}

bool box_shadow_has_blur(std::string_view value)
{
    value = trim(value);
    if (value.empty() || (value.size() == 4 && css::ascii_equal_folded(value, "none"))) {
        return false;
    }
    int depth = 0;
    std::size_t start = 0;
    // Runs one step past the last character so that the final layer, which no comma ends, is
    // examined too.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size()) {
            if (value[i] == '(') {
                ++depth;
            } else if (value[i] == ')') {
                // A stray ')' must not take the depth below 0, or the commas after it would no
                // longer split layers.
                depth = depth > 0 ? depth - 1 : 0;
            }
            if (value[i] != ',' || depth != 0) {
                continue;
            }
        }
        auto const layer = trim(value.substr(start, i - start));
        if (!layer.empty() && shadow_layer_has_blur(layer)) {
            return true;
        }
        start = i + 1;
    }
    return false;
}

uint8_t heavy_class(PaintSummary const& summary)
{
    if (summary.effect) {
        return 1;
    }
    if (summary.box_shadow) {
        if (summary.blurred_box_shadow || !summary.box_shadow_at_0) {
            return 1;
        }
        // An unblurred shadow is class 2 only when keyframes at both 0 and 1 set it; with
        // keyframes at 0 and 0.5 alone it is class 1.
        return summary.box_shadow_at_1 ? 2 : 1;
    }
    return 2;
}

void classify_keyframe_property(PaintSummary& summary, std::string_view name, std::string_view value)
{
    for (std::string_view meta : { "offset", "easing", "composite", "computedoffset" }) {
        if (css::ascii_equal_folded(name, meta)) {
            return;
        }
    }
    // Brings script names to the style sheet form: "boxShadow" becomes "box-shadow", and
    // "WebkitFilter" becomes "-webkit-filter", which the prefix loop then cuts to "filter".
    std::string property;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') {
            property += '-';
            property += static_cast<char>(c + 32);
        } else {
            property += c;
        }
    }
    std::string_view stripped = property;
    for (std::string_view prefix : { "-webkit-", "-moz-", "-ms-", "-o-" }) {
        if (stripped.starts_with(prefix)) {
            stripped.remove_prefix(prefix.size());
            break;
        }
    }
    if (stripped == "filter" || stripped == "opacity") {
        summary.effect = true;
    } else if (stripped == "backdrop-filter") {
        summary.effect = true;
        summary.backdrop = true;
    } else if (stripped == "box-shadow") {
        summary.box_shadow = true;
        if (box_shadow_has_blur(value)) {
            summary.blurred_box_shadow = true;
        }
        // The has_offset test keeps the default offset of 0 from passing for a keyframe at the
        // start.
        if (summary.has_offset && summary.offset == 0) {
            summary.box_shadow_at_0 = true;
        }
        if (summary.has_offset && summary.offset == 1) {
            summary.box_shadow_at_1 = true;
        }
    }
}

}

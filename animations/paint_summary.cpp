#include "animations/paint_summary.h"

#include <string>

#include "css/value_text.h"

namespace animations {

namespace {

bool starts_length(std::string_view word)
{
    if (word.empty()) {
        return false;
    }
    char const c = word[0];
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool is_math_function(std::string_view word)
{
    auto const lower = css::ascii_lowercase_copy(word);
    return lower.starts_with("calc(") || lower.starts_with("min(") || lower.starts_with("max(")
        || lower.starts_with("clamp(");
}

// Whether one shadow's third length, its blur radius, is greater than 0 or computed.
bool shadow_is_blurred(std::string_view shadow)
{
    int lengths = 0;
    for (auto const& piece : css::css_split_list(css::css_trim_view(shadow), ' ')) {
        auto const word = css::css_trim_view(piece);
        bool const math = is_math_function(word);
        if (!math && !starts_length(word)) {
            continue;
        }
        if (++lengths < 3) {
            continue;
        }
        if (math) {
            return true;
        }
        auto const end = word.find_first_not_of("0123456789+-.eE");
        auto number_text = word.substr(0, end);
        auto number = css::css_parse_number(number_text);
        // "1em": the "e" began the unit.
        while (!number && !number_text.empty() && (number_text.back() == 'e' || number_text.back() == 'E')) {
            number_text.remove_suffix(1);
            number = css::css_parse_number(number_text);
        }
        return number && *number > 0;
    }
    return false;
}

}

void strip_vendor_prefix(PaintSummary& summary, std::string_view name, std::string_view value)
{
    for (std::string_view meta : { "offset", "easing", "composite", "computedoffset" }) {
        if (css::ascii_equal_folded(name, meta)) {
            return;
        }
    }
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
        if (value != "none") {
            for (auto const& shadow : css::css_split_list(value, ',')) {
                if (shadow_is_blurred(shadow)) {
                    summary.blurred_box_shadow = true;
                    break;
                }
            }
        }
        if (summary.has_offset && summary.offset == 0) {
            summary.box_shadow_at_0 = true;
        }
        if (summary.has_offset && summary.offset == 1) {
            summary.box_shadow_at_1 = true;
        }
    }
}

}

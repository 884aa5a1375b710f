/*
 * Parses shadow lists and filter lists into entries for the computed values. A shadow is built up
 * token by token and stored at each comma and once more at the end, whereas a filter entry comes
 * from one function token whose arguments are split, freed of calc() and then read according to
 * the filter's kind. Either parser clears its output on failure, so a caller gets the complete
 * list or an empty one.
 */
#include "brindle/css_effects/shadow_filter_lists.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "brindle/css_effects/function_arguments.h"
#include "brindle/css_length/css_length.h"
#include "brindle/web_color/web_color.h"

namespace brindle::css_effects {

using css_length::CssLength;
using element::FilterEntry;
using element::ShadowEntry;

namespace {

bool is_single_none(std::span<css::CssToken const> values)
{
    return values.size() == 1 && values[0].ident_lower() == "none";
}

// A length of lengths only: a unitless zero counts, negative values are allowed, no calc().
bool parse_plain_length(CssLength& length, css::CssToken const& token, std::uint32_t extra_kinds = 0)
{
    return css_length::parse_css_length(length, token, css_length::length_kind_length | extra_kinds);
}

}

// `shadow`, `has_color` and `lengths` describe the shadow being read and must be reset together at
// a comma. An empty span fails, because the check after the loop finds fewer than two lengths.
bool parse_shadow_list(
    css::DocumentContainer* container, std::span<css::CssToken const> values, std::vector<ShadowEntry>& output)
{
    output.clear();
    if (is_single_none(values)) {
        return true;
    }
    ShadowEntry shadow;
    bool has_color = false;
    int lengths = 0;
    // Drops the shadows already stored, since one bad shadow makes the whole list invalid.
    auto fail = [&] {
        output.clear();
        return false;
    };
    for (auto const& value : values) {
        if (value.kind == css::kind_whitespace) {
            continue;
        }
        if (value.kind == css::delim_comma) {
            // Both offsets are required, so a leading or doubled comma fails here and a trailing
            // one fails at the check after the loop.
            if (lengths < 2) {
                return fail();
            }
            output.push_back(std::move(shadow));
            // The moved-from entry is replaced by a fresh one so that inset, colour or blur do not
            // carry over to the next shadow.
            shadow = ShadowEntry {};
            has_color = false;
            lengths = 0;
            continue;
        }
        if (value.ident_lower() == "inset") {
            shadow.inset = 1;
            continue;
        }
        CssLength length;
        // Lengths are tried before colours. Once four have been read, another value can only be
        // accepted as a colour.
        if (lengths < 4 && parse_plain_length(length, value)) {
            // The position among the lengths decides the meaning, whatever stands between them:
            // "2px red 3px 4px" gives offsets 2px and 3px and a blur of 4px, and the spread keeps
            // its default.
            CssLength* slots[] = { &shadow.offset_x, &shadow.offset_y, &shadow.blur, &shadow.spread };
            *slots[lengths++] = std::move(length);
            continue;
        }
        if (has_color) {
            return fail();
        }
        auto color = web_color::parse_color_chain(value, container);
        if (!color.is_color()) {
            return fail();
        }
        shadow.color = color;
        has_color = true;
    }
    if (lengths < 2) {
        return fail();
    }
    output.push_back(std::move(shadow));
    return true;
}

namespace {

struct FilterName {
    std::string_view name;
    std::uint8_t kind;
};
// Names must be in lower case here, because the function name is lowered before the lookup and
// then compared exactly.
constexpr FilterName filter_names[] = { { "blur", element::filter_blur }, { "brightness", element::filter_brightness },
    { "contrast", element::filter_contrast }, { "grayscale", element::filter_grayscale },
    { "hue-rotate", element::filter_hue_rotate }, { "invert", element::filter_invert },
    { "opacity", element::filter_opacity }, { "saturate", element::filter_saturate },
    { "sepia", element::filter_sepia }, { "drop-shadow", element::filter_drop_shadow } };

// May leave `entry` partly written when it returns false, so the caller has to discard the entry
// then.
bool parse_filter_function(css::DocumentContainer* container, css::CssToken const& function, FilterEntry& entry)
{
    if (function.kind != css::kind_function) {
        return false;
    }
    std::vector<css::CssToken> arguments;
    split_function_arguments(
        std::span<css::CssToken const>(function.children.begin(), function.children.end()), arguments);
    // A calc() that cannot be folded rejects the function, so blur(calc(1px + 1em)) is invalid
    // because of its two units. The parsing below then meets plain tokens in place of calc().
    for (auto& argument : arguments) {
        if (!evaluate_calc_argument(argument)) {
            return false;
        }
    }
    std::string name = function.text.str();
    std::transform(name.begin(), name.end(), name.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    auto const* found = std::find_if(
        std::begin(filter_names), std::end(filter_names), [&](auto const& entry) { return entry.name == name; });
    if (found == std::end(filter_names)) {
        return false;
    }
    entry.kind = found->kind;
    switch (entry.kind) {
    // blur() without an argument is valid and keeps the default radius of the entry.
    case element::filter_blur:
        if (arguments.size() > 1) {
            return false;
        }
        if (arguments.size() == 1
            && !css_length::parse_css_length(
                entry.radius, arguments[0], css_length::length_kind_length | css_length::length_kind_non_negative)) {
            return false;
        }
        break;
    case element::filter_hue_rotate:
        if (arguments.size() > 1) {
            return false;
        }
        if (arguments.size() == 1) {
            // A plain zero is accepted without a unit; other values go through the angle parser.
            // The amount stays in degrees here and is not converted to radians as it is for
            // transforms.
            if (arguments[0].kind == css::kind_number && arguments[0].number == 0) {
                entry.amount = 0;
            } else {
                auto angle = web_color::parse_css_angle(arguments[0], web_color::AcceptPercentage::No);
                if (!angle) {
                    return false;
                }
                entry.amount = *angle;
            }
        }
        break;
    case element::filter_drop_shadow: {
        // Four arguments are the most that can fit: two offsets, a blur and a colour. There is no
        // slot for a spread.
        if (arguments.empty() || arguments.size() > 4) {
            return false;
        }
        int lengths = 0;
        bool has_color = false;
        for (auto const& argument : arguments) {
            CssLength length;
            if (lengths < 3 && parse_plain_length(length, argument)) {
                CssLength* slots[] = { &entry.offset_x, &entry.offset_y, &entry.radius };
                *slots[lengths++] = std::move(length);
                continue;
            }
            auto color = web_color::parse_color_chain(argument, container);
            if (!color.is_color() || has_color) {
                return false;
            }
            entry.color = color;
            has_color = true;
        }
        // The blur is tested after the loop because the shared length parser lets negative values
        // through, which the offsets need.
        if (lengths < 2 || CssLength::number_value(entry.radius) < 0) {
            return false;
        }
        break;
    }
    default: {
        if (arguments.size() > 1) {
            return false;
        }
        // A missing argument counts as 1, and a percentage is turned into a fraction: 50% and 0.5
        // both give 0.5.
        float amount = 1;
        if (arguments.size() == 1) {
            if (arguments[0].kind == css::kind_percentage) {
                amount = arguments[0].number / 100;
            } else if (arguments[0].kind == css::kind_number) {
                amount = arguments[0].number;
            } else {
                return false;
            }
        }
        if (!(amount >= 0)) {
            return false;
        }
        // These four have their full effect at 1, so grayscale(150%) is stored as 1 while
        // brightness(150%) stays 1.5.
        if (entry.kind == element::filter_grayscale || entry.kind == element::filter_invert
            || entry.kind == element::filter_opacity || entry.kind == element::filter_sepia) {
            amount = std::min(amount, 1.0f);
        }
        entry.amount = amount;
        break;
    }
    }
    // Catches an infinite amount, which passes the check for negative values above.
    return std::isfinite(entry.amount);
}

}

bool parse_filter_list(
    css::DocumentContainer* container, std::span<css::CssToken const> values, std::vector<FilterEntry>& output)
{
    output.clear();
    // The limit counts white space tokens too, because it is tested before they are skipped. The
    // shared return gives false for a list that is too long and true for "none".
    if (values.size() > filter_list_limit || is_single_none(values)) {
        return values.size() <= filter_list_limit;
    }
    for (auto const& value : values) {
        if (value.kind == css::kind_whitespace) {
            continue;
        }
        FilterEntry entry;
        if (!parse_filter_function(container, value, entry)) {
            output.clear();
            return false;
        }
        output.push_back(std::move(entry));
    }
    return true;
}

}

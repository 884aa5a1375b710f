#include "brindle/web_color/web_color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "brindle/css/text_utilities.h"

namespace brindle::web_color {

using css::CssToken;
using css_length::CssLength;

namespace {

constexpr std::string_view none_keyword[] = { "none" };

// Names a container resolves may name other names; a chain longer than this (a container
// naming a name by itself) is no colour.
// DEVIATION: the Part lets the container's answer recurse without end; bounded here.
constexpr int max_name_depth = 8;

ColorValue not_color() { return ColorValue {}; }

ColorValue color_of(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    return ColorValue { ColorFlag::Color, WebColor { red, green, blue, alpha } };
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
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

bool is_function_named(CssToken const& token, std::string_view a, std::string_view b)
{
    return token.kind == css::kind_function
        && (css::equals_ignoring_ascii_case(token.text, a) || css::equals_ignoring_ascii_case(token.text, b));
}

// A fraction of 0 to 1 as a byte: clamped (NaN gives 0), times 255, to the nearest integer.
std::uint8_t fraction_byte(float fraction)
{
    if (std::isnan(fraction)) {
        fraction = 0;
    }
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::round(fraction * 255.0f));
}

// A component that came out as the keyword "none" is the number 0.
void none_is_zero(CssLength& length)
{
    if (length.predefined) {
        CssLength::set_value(length, 0, css_length::unit_none);
    }
}

// The comma-separated groups of `tokens`, as views of them.
// One token of each comma-separated group, or nothing when a group holds another count.
std::optional<std::array<CssToken const*, 4>> single_tokens(std::vector<std::span<CssToken const>> const& groups)
{
    std::array<CssToken const*, 4> tokens {};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].size() != 1) {
            return std::nullopt;
        }
        tokens[i] = &groups[i][0];
    }
    return tokens;
}

ColorValue parse_color_at_depth(CssToken const& token, css::DocumentContainer* container, int depth);

ColorValue chain_at_depth(CssToken const& token, css::DocumentContainer* container, int depth)
{
    if (auto hex = parse_hex_color(token); hex.is_color()) {
        return hex;
    }
    if (auto rgb = parse_rgb_function(token); rgb.is_color()) {
        return rgb;
    }
    if (auto hsl = parse_hsl_function(token); hsl.is_color()) {
        return hsl;
    }
    return parse_color_at_depth(token, container, depth);
}

ColorValue parse_color_at_depth(CssToken const& token, css::DocumentContainer* container, int depth)
{
    // 1. An identifier.
    if (token.kind != css::kind_ident) {
        return not_color();
    }
    // 2. The current colour.
    if (css::equals_ignoring_ascii_case(token.text, "currentcolor")) {
        return ColorValue { ColorFlag::CurrentColor, WebColor { 0, 0, 0, 255 } };
    }
    if (depth >= max_name_depth) {
        return not_color();
    }
    // 3. The name's value text.
    auto text = named_color_value(token.text, container);
    if (text.empty()) {
        return not_color();
    }
    // 4. One component value, through the chain.
    auto values = css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
    if (values.size() != 1) {
        return not_color();
    }
    return chain_at_depth(values[0], container, depth + 1);
}

}

ColorValue parse_hex_color(CssToken const& token)
{
    // 1. A hash of 3, 4, 6 or 8 hexadecimal digits.
    if (token.kind != css::kind_hash) {
        return not_color();
    }
    auto text = token.text.view();
    auto size = text.size();
    if (size != 3 && size != 4 && size != 6 && size != 8) {
        return not_color();
    }
    std::array<int, 8> digits {};
    for (std::size_t i = 0; i < size; ++i) {
        digits[i] = hex_digit(text[i]);
        if (digits[i] < 0) {
            return not_color();
        }
    }
    // 2. Doubled digits, or pairs; alpha ff when it is not written.
    std::array<std::uint8_t, 4> bytes { 0, 0, 0, 255 };
    if (size <= 4) {
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(digits[i] * 17);
        }
    } else {
        for (std::size_t i = 0; i < size / 2; ++i) {
            bytes[i] = static_cast<std::uint8_t>(digits[2 * i] * 16 + digits[2 * i + 1]);
        }
    }
    // 3. The colour.
    return color_of(bytes[0], bytes[1], bytes[2], bytes[3]);
}

bool parse_color_components(std::span<CssToken const> components, Hue hue, CssLength& first, CssLength& second,
    CssLength& third, CssLength& alpha)
{
    // 1. Three components, or three, "/" and the alpha.
    if (components.size() != 3 && (components.size() != 5 || components[3].kind != '/')) {
        return false;
    }
    constexpr std::uint32_t number_or_percentage = css_length::length_kind_number | css_length::length_kind_percentage;
    // 2. The first: a hue (a number or an angle), or a number or percentage.
    if (hue == Hue::Yes) {
        if (!css_length::parse_css_length(first, components[0], css_length::length_kind_number, none_keyword)) {
            auto angle = parse_css_angle(components[0], AcceptPercentage::No);
            if (!angle) {
                return false;
            }
            CssLength::set_value(first, *angle, css_length::unit_none);
        }
    } else if (!css_length::parse_css_length(first, components[0], number_or_percentage, none_keyword)) {
        return false;
    }
    // 3. The others.
    if (!css_length::parse_css_length(second, components[1], number_or_percentage, none_keyword)
        || !css_length::parse_css_length(third, components[2], number_or_percentage, none_keyword)) {
        return false;
    }
    if (components.size() == 5
        && !css_length::parse_css_length(alpha, components[4], number_or_percentage, none_keyword)) {
        return false;
    }
    // 4. "none" is 0.
    for (auto* length : { &first, &second, &third, &alpha }) {
        none_is_zero(*length);
    }
    return true;
}

ColorValue parse_rgb_function(CssToken const& token)
{
    // 1. rgb() or rgba().
    if (!is_function_named(token, "rgb", "rgba")) {
        return not_color();
    }
    // 2. One, three or four groups.
    auto groups = css::css_comma_groups(token.children);
    if (groups.size() != 1 && groups.size() != 3 && groups.size() != 4) {
        return not_color();
    }
    // 3. The starting values.
    CssLength red;
    CssLength green;
    CssLength blue;
    CssLength alpha;
    CssLength::set_value(alpha, 1, css_length::unit_none);
    if (groups.size() == 1) {
        // 4. The space form.
        if (!parse_color_components(groups[0], Hue::No, red, green, blue, alpha)) {
            return not_color();
        }
    } else {
        // 5. The comma form: the first component decides numbers or percentages for all three.
        auto tokens = single_tokens(groups);
        if (!tokens) {
            return not_color();
        }
        std::uint32_t kinds;
        if ((*tokens)[0]->kind == css::kind_number) {
            kinds = css_length::length_kind_number;
        } else if ((*tokens)[0]->kind == css::kind_percentage) {
            kinds = css_length::length_kind_percentage;
        } else {
            return not_color();
        }
        if (!css_length::parse_css_length(red, *(*tokens)[0], kinds)
            || !css_length::parse_css_length(green, *(*tokens)[1], kinds)
            || !css_length::parse_css_length(blue, *(*tokens)[2], kinds)) {
            return not_color();
        }
        if (groups.size() == 4
            && !css_length::parse_css_length(
                alpha, *(*tokens)[3], css_length::length_kind_number | css_length::length_kind_percentage)) {
            return not_color();
        }
    }
    // 6. The channels.
    return color_of(
        color_channel(red, 255), color_channel(green, 255), color_channel(blue, 255), color_channel(alpha, 1));
}

ColorValue parse_hsl_function(CssToken const& token)
{
    // 1. hsl() or hsla(), in one, three or four groups.
    if (!is_function_named(token, "hsl", "hsla")) {
        return not_color();
    }
    auto groups = css::css_comma_groups(token.children);
    if (groups.size() != 1 && groups.size() != 3 && groups.size() != 4) {
        return not_color();
    }
    // 2. The starting values.
    CssLength hue;
    CssLength saturation;
    CssLength lightness;
    CssLength alpha;
    CssLength::set_value(alpha, 1, css_length::unit_none);
    if (groups.size() == 1) {
        // 3. The space form.
        if (!parse_color_components(groups[0], Hue::Yes, hue, saturation, lightness, alpha)) {
            return not_color();
        }
    } else {
        // 4. The comma form: a hue, two percentages and an alpha.
        auto tokens = single_tokens(groups);
        if (!tokens) {
            return not_color();
        }
        auto const& hue_token = *(*tokens)[0];
        if (hue_token.kind == css::kind_number) {
            CssLength::set_value(hue, hue_token.number, css_length::unit_none);
        } else if (auto angle = parse_css_angle(hue_token, AcceptPercentage::No)) {
            CssLength::set_value(hue, *angle, css_length::unit_none);
        } else {
            return not_color();
        }
        if (!css_length::parse_css_length(saturation, *(*tokens)[1], css_length::length_kind_percentage)
            || !css_length::parse_css_length(lightness, *(*tokens)[2], css_length::length_kind_percentage)) {
            return not_color();
        }
        if (groups.size() == 4
            && !css_length::parse_css_length(
                alpha, *(*tokens)[3], css_length::length_kind_number | css_length::length_kind_percentage)) {
            return not_color();
        }
    }
    // 5. The numbers: a percentage counts its number, as a plain number does.
    float h = CssLength::number_value(hue);
    float s = std::max(0.0f, CssLength::number_value(saturation));
    float l = CssLength::number_value(lightness);
    // 6. The channels.
    auto rgb = hsl_to_rgb(h, s, l);
    return color_of(fraction_byte(rgb[0]), fraction_byte(rgb[1]), fraction_byte(rgb[2]), color_channel(alpha, 1));
}

ColorValue parse_color(CssToken const& token, css::DocumentContainer* container)
{
    return parse_color_at_depth(token, container, 0);
}

ColorValue parse_color_chain(CssToken const& token, css::DocumentContainer* container)
{
    return chain_at_depth(token, container, 0);
}

std::string named_color_value(std::string_view name, css::DocumentContainer* container)
{
    // OPTIMIZATION: every identifier of a colour-taking value asks here (a background's
    // repeat and position words too): one search of the names in order, not a walk over
    // all of them. The names are lowercase ASCII, so the lowercased name meets its own.
    constexpr std::size_t longest_name = 24;
    static auto const sorted = [] {
        auto table = named_colors();
        std::vector<NamedColor const*> entries;
        for (auto const& entry : table) {
            entries.push_back(&entry);
        }
        std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->name < b->name; });
        return entries;
    }();
    if (name.size() <= longest_name) {
        std::array<char, longest_name> buffer;
        for (std::size_t i = 0; i < name.size(); ++i) {
            buffer[i] = css::ascii_lower(name[i]);
        }
        std::string_view lower(buffer.data(), name.size());
        auto found = std::lower_bound(sorted.begin(), sorted.end(), lower,
            [](NamedColor const* entry, std::string_view key) { return entry->name < key; });
        if (found != sorted.end() && (*found)->name == lower) {
            return std::string((*found)->value);
        }
    }
    return container ? container->resolve_color_name(name) : std::string();
}

std::optional<float> parse_css_angle(CssToken const& token, AcceptPercentage accept_percentage)
{
    // 1. A dimension of an angle unit.
    // DEVIATION: the unit is compared as text (ASCII case-insensitively) instead of being
    // interned first: the same four units, without adding every unfamiliar unit of a
    // sheet to the process-wide name table.
    if (token.kind == css::kind_dimension) {
        auto unit = token.text.view();
        float number = token.number;
        if (css::equals_ignoring_ascii_case(unit, "deg")) {
            return number;
        }
        if (css::equals_ignoring_ascii_case(unit, "grad")) {
            return number / 400.0f * 360.0f;
        }
        if (css::equals_ignoring_ascii_case(unit, "rad")) {
            return number / 6.2831855f * 360.0f;
        }
        if (css::equals_ignoring_ascii_case(unit, "turn")) {
            return number * 360.0f;
        }
        return std::nullopt;
    }
    // 2. A percentage of a turn, where accepted.
    if (token.kind == css::kind_percentage && accept_percentage == AcceptPercentage::Yes) {
        return token.number * 360.0f / 100.0f;
    }
    // 3. A unitless zero.
    if (token.kind == css::kind_number && std::fabs(token.number) < 1e-4f) {
        return 0.0f;
    }
    // 4. Anything else.
    return std::nullopt;
}

// CSS Color Module Level 4, hslToRgb
std::array<float, 3> hsl_to_rgb(float hue, float saturation, float lightness)
{
    // 1. The hue in twelfths of a turn.
    float h = std::fmod(hue, 360.0f);
    if (h < 0) {
        h += 360.0f;
    }
    float twelfths = h / 30.0f;
    // 2. Saturation and lightness as fractions.
    float s = saturation / 100.0f;
    float l = lightness / 100.0f;
    float a = s * std::min(l, 1.0f - l);
    // 3. and 4. One channel for n = 0, 8 and 4.
    auto f = [&](float n) {
        float k = std::fmod(n + twelfths, 12.0f);
        return l - a * std::max(-1.0f, std::min({ k - 3.0f, 9.0f - k, 1.0f }));
    };
    return { f(0), f(8), f(4) };
}

std::uint8_t color_channel(CssLength const& length, float maximum)
{
    // 1. The number.
    float v;
    if (length.predefined) {
        v = 0;
    } else if (length.unit == css_length::unit_calc) {
        v = length.calc ? CssLength::to_px(*length.calc, 0, nullptr) : 0;
        if (!std::isfinite(v)) {
            v = 0;
        }
    } else {
        v = length.value;
        if (length.unit == css_length::unit_percentage) {
            v = v / 100.0f * maximum;
        }
    }
    // 2. Within 0 and the maximum.
    if (std::isnan(v)) {
        v = 0;
    }
    v = std::clamp(v, 0.0f, maximum);
    // 3. An alpha counts in 255ths.
    if (std::fabs(maximum - 1.0f) < 1e-4f) {
        v *= 255.0f;
    }
    // 4. The nearest integer, halves away from zero.
    return static_cast<std::uint8_t>(std::round(v));
}

}

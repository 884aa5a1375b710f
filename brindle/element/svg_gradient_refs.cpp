/*
 * Turns a fill or stroke reference such as url(#id) into a gradient with its geometry and stops
 * worked out for one shape. The reference's fragment is looked up as an element, whose attributes
 * are read as numbers and, unless they are in user space, mapped onto the box around the shape's
 * coordinates. The number scanner beneath this advances a position that its callers share, so they
 * can look at the unit or percent sign that follows. Whatever does not make a gradient ends in an
 * empty result, not an error.
 */
#include "brindle/element/svg_gradient_refs.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>

#include "base/check.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::element {

using css::CssToken;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Takes an unsigned byte because plain `char` may be signed: the bytes of a non-ASCII UTF-8
// character would then be negative and fail the test above 127.
bool is_id_byte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(static_cast<char>(c)) || c == '-' || c == '_'
        || c > 127;
}

}

std::string first_url_fragment(std::span<CssToken const> tokens)
{
    for (auto const& token : tokens) {
        std::string_view text;
        if (token.kind == css::kind_url) {
            text = token.text;
        } else if (token.kind == css::kind_function && css::equals_ignoring_ascii_case(token.text, "url")
            && !token.children.empty()) {
            // Only the function's first child is looked at, whatever its kind.
            text = token.children[0].text;
        } else {
            continue;
        }
        // A lone "#" is passed over like a reference without one, and the search goes on to the
        // next token.
        if (text.size() >= 2 && text[0] == '#') {
            return std::string(text.substr(1));
        }
    }
    return {};
}

std::optional<float> svg_next_number(std::string_view text, std::size_t& position)
{
    auto const size = text.size();
    while (position < size && std::string_view(" \t\n\v\f\r,").find(text[position]) != std::string_view::npos) {
        ++position;
    }
    // Scans with `at` and leaves `position` alone until the number has been converted, so that a
    // failure consumes the separators and nothing else.
    std::size_t at = position;
    if (at < size && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    std::size_t const digits_start = at;
    while (at < size && is_digit(text[at])) {
        ++at;
    }
    bool digits = at > digits_start;
    // A point counts after digits or before one: "5." and ".5" are numbers, "." is not. A second
    // point ends the number, so "1.5.5" reads as 1.5 and then .5.
    if (at < size && text[at] == '.' && (digits || (at + 1 < size && is_digit(text[at + 1])))) {
        ++at;
        while (at < size && is_digit(text[at])) {
            ++at;
            digits = true;
        }
    }
    if (!digits) {
        return std::nullopt;
    }
    // The exponent is taken only when a digit follows it. In "2em" the "e" belongs to the unit:
    // the number is 2 and `position` stops at "em".
    if (at < size && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < size && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        if (exponent < size && is_digit(text[exponent])) {
            while (exponent < size && is_digit(text[exponent])) {
                ++exponent;
            }
            at = exponent;
        }
    }
    // Locale-free: std::from_chars reads no sign of its own but "-".
    std::size_t start = position + (text[position] == '+' ? 1 : 0);
    float value = 0;
    auto result = std::from_chars(text.data() + start, text.data() + at, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a float: the nearest the type holds, as strtof gives.
        double wide = 0;
        (void)std::from_chars(text.data() + start, text.data() + at, wide);
        value = std::fabs(wide) > FLT_MAX ? std::copysign(HUGE_VALF, static_cast<float>(wide < 0 ? -1 : 1))
                                          : static_cast<float>(wide);
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    position = at;
    return value;
}

// Ends at the first thing that is not a number, keeping what was read before it: "10px 20%,x 30"
// gives 10 and 20. Each number read moves `position` forward, so the loop comes to an end.
std::vector<float> svg_parse_number_list(std::string_view text)
{
    std::vector<float> out;
    std::size_t position = 0;
    while (auto number = svg_next_number(text, position)) {
        out.push_back(*number);
        while (position < text.size()
            && ((text[position] >= 'a' && text[position] <= 'z') || (text[position] >= 'A' && text[position] <= 'Z'))) {
            ++position;
        }
        if (position < text.size() && text[position] == '%') {
            ++position;
        }
    }
    return out;
}

float number_attribute(std::vector<ElementRecord> const& elements, ElementId id, std::string_view name, float fallback)
{
    BASE_CHECK(id < elements.size());
    auto const& record = elements[id];
    // The kind is tested before `element_fields()` is used; a record of another kind gives the
    // fallback.
    if (!is_html_kind(record.kind)) {
        return fallback;
    }
    auto attribute = record.element_fields().attributes.find(name);
    if (attribute == record.element_fields().attributes.end() || attribute->second.empty()) {
        return fallback;
    }
    std::string_view text = attribute->second;
    // A NUL byte ends the number's text.
    text = text.substr(0, text.find('\0'));
    std::size_t position = 0;
    auto number = svg_next_number(text, position);
    if (!number) {
        return fallback;
    }
    // The percent sign must touch the number: "50%" gives 0.5, but "50 %" gives 50, since
    // `position` then stands at the space.
    return position < text.size() && text[position] == '%' ? *number / 100 : *number;
}

std::optional<SvgGradient> resolve_svg_gradient(std::vector<ElementRecord> const& elements,
    PropertyResolutionContext const& context, std::span<UseRedirection const> redirections, ElementId id,
    std::uint32_t property, std::span<float const> coordinates, float opacity, FragmentLookup const& lookup,
    bool has_root)
{
    auto tokens = ElementProperties::resolve_property_tokens(elements, context, redirections, id, property, true);
    auto fragment = first_url_fragment(tokens);
    // An empty fragment, one above 128 bytes or one with a byte outside the id set, such as a
    // space or a point, is refused before the lookup is asked.
    if (fragment.empty() || fragment.size() > 128 || !std::all_of(fragment.begin(), fragment.end(), [](char c) {
            return is_id_byte(static_cast<unsigned char>(c));
        })) {
        return std::nullopt;
    }
    // An empty `std::function` throws when called, so a missing lookup is ruled out first.
    if (!has_root || !lookup) {
        return std::nullopt;
    }
    auto found = lookup(fragment);
    if (!found) {
        return std::nullopt;
    }
    ElementId const g = *found;
    BASE_CHECK(g < elements.size());
    auto const tag = css::ascii_lowercase(Element::tag_name(elements, context.names, g));
    SvgGradient gradient;
    if (tag == "lineargradient") {
        gradient.kind = 1;
    } else if (tag == "radialgradient") {
        gradient.kind = 2;
    } else {
        return std::nullopt;
    }
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;
    // The box starts at the first point and widens with each later pair; an odd value at the end
    // is ignored. With fewer than two values the box stays 0 by 0, which only a user-space
    // gradient gets past.
    if (coordinates.size() >= 2) {
        min_x = max_x = coordinates[0];
        min_y = max_y = coordinates[1];
        for (std::size_t i = 2; i + 1 < coordinates.size(); i += 2) {
            min_x = std::min(min_x, coordinates[i]);
            max_x = std::max(max_x, coordinates[i]);
            min_y = std::min(min_y, coordinates[i + 1]);
            max_y = std::max(max_y, coordinates[i + 1]);
        }
    }
    float const w = max_x - min_x;
    float const h = max_y - min_y;
    auto units = Element::get_attribute(elements, g, "gradientunits");
    bool const user_space = units && *units == "userSpaceOnUse";
    // SVG, objectBoundingBox: on a shape whose box has no width or no height (a straight
    // line) a bounding-box gradient is ignored: the shape is not painted with it.
    if (!user_space && !(w > 0 && h > 0)) {
        return std::nullopt;
    }
    auto number = [&](std::string_view name, float fallback) { return number_attribute(elements, g, name, fallback); };
    if (gradient.kind == 2) {
        float cx = number("cx", 0.5f);
        float cy = number("cy", 0.5f);
        // The focal point falls back to the centre as written, before mapping. Read after it, a
        // missing "fx" would take a mapped `cx` and be mapped a second time.
        float fx = number("fx", cx);
        float fy = number("fy", cy);
        float r = number("r", 0.5f);
        if (!user_space) {
            cx = cx * w + min_x;
            cy = min_y + h * cy;
            fx = fx * w + min_x;
            fy = fy * h + min_y;
            // The radius scales by the box's diagonal over the square root of 2, so a square's
            // side stays the unit: a 100 by 100 box makes 0.5 into 50, a 30 by 40 box makes it
            // about 17.7.
            r = r * std::sqrt((h * h + w * w) * 0.5f);
        }
        gradient.x1 = cx;
        gradient.y1 = cy;
        gradient.x2 = 1;
        gradient.y2 = 0;
        gradient.r = r;
        gradient.fx = fx;
        gradient.fy = fy;
    } else {
        float x1 = number("x1", 0);
        float y1 = number("y1", 0);
        float x2 = number("x2", 1);
        float y2 = number("y2", 0);
        // Fractions of the box become user-space positions: with `min_x` 20 and `w` 200, an `x1`
        // of 0.25 becomes 70.
        if (!user_space) {
            x1 = x1 * w + min_x;
            y1 = min_y + h * y1;
            x2 = min_x + w * x2;
            y2 = min_y + h * y2;
        }
        gradient.x1 = x1;
        gradient.y1 = y1;
        gradient.x2 = x2;
        gradient.y2 = y2;
    }
    // Interned once here, as the ids serve every stop in the loop.
    auto const stop_color = context.names.intern("stop-color");
    auto const stop_opacity = context.names.intern("stop-opacity");
    float previous = 0;
    for (auto child : elements[g].children) {
        if (css::ascii_lowercase(Element::tag_name(elements, context.names, child)) != "stop") {
            continue;
        }
        SvgGradientStop stop;
        float offset = std::clamp(number_attribute(elements, child, "offset", 0), 0.0f, 1.0f);
        // An offset below the one before it is raised to it, which keeps the stops in order: 0.5,
        // 0.3, 0.8 become 0.5, 0.5, 0.8.
        if (!gradient.stops.empty() && offset < previous) {
            offset = previous;
        }
        stop.offset = previous = offset;
        // Opaque black stands unless a token of the stop's color parses as a color; the first that
        // does wins.
        stop.color = { web_color::ColorFlag::Color, { 0, 0, 0, 255 } };
        auto color_tokens
            = ElementProperties::resolve_property_tokens(elements, context, redirections, child, stop_color, false);
        for (auto const& token : color_tokens) {
            auto color = web_color::parse_color_chain(token, context.container);
            if (color.is_color()) {
                stop.color = color;
                break;
            }
        }
        float alpha_factor = std::min(
            ElementProperties::resolve_number_property(elements, context, redirections, child, stop_opacity, 1, false)
                * opacity,
            1.0f);
        float alpha = std::round(static_cast<float>(stop.color.color.alpha) * std::max(alpha_factor, 0.0f));
        // The factor scales the alpha the color already has: 255 with a stop opacity of 0.5 and an
        // `opacity` of 0.5 gives 63.75, stored as 64. Clamping comes before the cast because
        // converting a float outside the byte's range is undefined.
        stop.color.color.alpha = static_cast<std::uint8_t>(std::clamp(alpha, 0.0f, 255.0f));
        gradient.stops.push_back(stop);
    }
    // Keeps the promise that a returned gradient has at least one stop.
    if (gradient.stops.empty()) {
        return std::nullopt;
    }
    return gradient;
}

}

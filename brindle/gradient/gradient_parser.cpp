/*
 * Turns a gradient function token into a `Gradient` by splitting its arguments and reading them in
 * order. The first argument is tried as a prelude (direction, shape, size, centre, interpolation);
 * if it is not entirely one, it is read again as the first colour stop. The remaining arguments
 * are colour stops or hints appended to `stops`. The small readers share a cursor that moves only
 * past what they accept, and a prelude counts only when the cursor reaches the end of the
 * argument. Prelude results are gathered in locals first, so a failed attempt leaves the defaults
 * in place.
 */
#include "brindle/gradient/gradient_parser.h"

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "brindle/gradient/position.h"
#include "brindle/string_id/document_names.h"
#include "brindle/web_color/web_color.h"

namespace brindle::gradient {

using css::CssToken;
using css_length::CssLength;

namespace {

using Values = std::span<CssToken const>;

// What a stop or hint position may be outside conic gradients. Negative values are not excluded
// here, as in "red -10px"; the radii add the non-negative flag themselves.
constexpr std::uint32_t stop_position_kinds = css_length::length_kind_length | css_length::length_kind_percentage;

// The readers look one or two values ahead without checking the size, so an index outside the list
// has to be answered too. A negative one is caught before the cast, which would turn it into a
// huge unsigned index.
CssToken const& value_at(Values values, std::int32_t index)
{
    if (index < 0) {
        return css::empty_css_token();
    }
    return css::token_at(values, static_cast<std::size_t>(index));
}

bool is_ident(CssToken const& token, std::string_view lowered)
{
    return token.kind == css::kind_ident && token.ident_lower() == lowered;
}

bool at_end(Values values, std::int32_t cursor) { return cursor >= static_cast<std::int32_t>(values.size()); }

// The side words of a linear direction, in the order of their string ids (255 to 258), and
// the angle each stands for.
constexpr std::string_view side_words[] = { "top", "right", "bottom", "left" };
// Parallel to `side_words`: entry i is the angle of word i. `parse_linear_direction` also relies
// on the order, where even indexes are vertical sides and odd ones horizontal.
constexpr float side_angles[] = { 0, 90, 180, 270 };

std::optional<std::size_t> side_word(CssToken const& token)
{
    return css_length::token_keyword_index(token, side_words);
}

// The order is fixed by `Gradient::color_space`, which stores the index plus one: "oklab" at index
// 7 is 8, and "hsl" at index 11 is 12, the first polar space. Inserting or moving a name changes
// stored values.
constexpr std::string_view color_spaces[] = { "srgb", "srgb-linear", "display-p3", "a98-rgb", "prophoto-rgb", "rec2020",
    "lab", "oklab", "xyz", "xyz-d50", "xyz-d65", "hsl", "hwb", "lch", "oklch" };
// Index plus one is the `HueMethod` value, so "longer" at index 1 becomes `hue_longer`, 2.
constexpr std::string_view hue_words[] = { "shorter", "longer", "increasing", "decreasing" };
// Index plus one is the `RadialExtent` value; 0 stays free for `extent_explicit`.
constexpr std::string_view extent_words[] = { "closest-corner", "closest-side", "farthest-corner", "farthest-side" };

bool is_linear(std::uint32_t kind) { return kind == linear_gradient_id || kind == repeating_linear_gradient_id; }
bool is_radial(std::uint32_t kind) { return kind == radial_gradient_id || kind == repeating_radial_gradient_id; }

std::optional<std::uint32_t> shape_word(CssToken const& token)
{
    if (is_ident(token, "circle")) {
        return shape_circle;
    }
    if (is_ident(token, "ellipse")) {
        return shape_ellipse;
    }
    return std::nullopt;
}

// A length that is not a keyword; the radii start as keyword 0 and become real lengths only when
// read.
bool is_given(CssLength const& length) { return length.predefined == 0; }

// The first argument of a linear gradient: a direction and an interpolation method, in
// either order. True when it is complete, with its results in `gradient`.
bool read_linear_prelude(Values values, Gradient& gradient)
{
    // These locals repeat the defaults of `Gradient`, since all four are stored even when only one
    // part was written.
    std::int32_t cursor = 0;
    float angle = 180;
    std::uint32_t corners = 0;
    std::uint32_t space = color_space_oklab;
    std::uint32_t hue = hue_shorter;
    bool direction = parse_linear_direction(values, cursor, angle, corners);
    bool interpolation = parse_color_interpolation(values, cursor, space, hue);
    // A second try for the order "in srgb to right". It runs only if no direction came first, so
    // "45deg in srgb 10deg" leaves "10deg" unread and fails the end check below.
    if (!direction && interpolation) {
        direction = parse_linear_direction(values, cursor, angle, corners);
    }
    // An empty argument fails because neither part was read; leftovers such as the "10px" in "to
    // left 10px" fail because the cursor stops short.
    if ((!direction && !interpolation) || !at_end(values, cursor)) {
        return false;
    }
    gradient.angle = angle;
    gradient.position_flags = corners;
    gradient.color_space = space;
    gradient.hue_interpolation = hue;
    return true;
}

// Accepts an interpolation at either end, a shape and a size in either order, and "at" with a
// position. Every part is optional, so the end check decides whether the argument was a prelude at
// all.
bool read_radial_prelude(Values values, Gradient& gradient)
{
    if (values.empty()) {
        return false;
    }
    std::int32_t cursor = 0;
    Gradient scratch;
    // A complete prelude without "at" stores no centre bits, which means centred on both axes.
    // "circle" therefore gives flags 0, while a gradient with no prelude keeps the 48 (16 + 32)
    // set by `parse_gradient`.
    scratch.position_flags = 0;
    bool interpolation = parse_color_interpolation(values, cursor, scratch.color_space, scratch.hue_interpolation);
    std::optional<std::uint32_t> shape = shape_word(value_at(values, cursor));
    if (shape) {
        // The size after a shape may be missing, so its result is ignored; anything unreadable
        // there stays under the cursor and is caught at the end.
        ++cursor;
        (void)parse_radial_size(values, cursor, scratch);
    } else if (parse_radial_size(values, cursor, scratch)) {
        shape = shape_word(value_at(values, cursor));
        if (shape) {
            ++cursor;
        }
    }
    if (is_ident(value_at(values, cursor), "at")) {
        ++cursor;
        if (!parse_gradient_position(values, cursor, scratch)) {
            // Steps back onto "at", so an "at" without a valid position counts as unread and the
            // prelude fails, even when "at" was the last value.
            --cursor;
        }
    }
    if (!interpolation) {
        (void)parse_color_interpolation(values, cursor, scratch.color_space, scratch.hue_interpolation);
    }
    if (!at_end(values, cursor)) {
        return false;
    }
    // Counts explicit radii: 0 for a size keyword or no size, 1 for a circle's radius, 2 for an
    // ellipse's.
    int radii = (is_given(scratch.radius_x) ? 1 : 0) + (is_given(scratch.radius_y) ? 1 : 0);
    bool single_radius = is_given(scratch.radius_x) && !is_given(scratch.radius_y);
    // An ellipse needs both radii or none, and a circle may not have two: "ellipse 10px" and "10px
    // 20% circle" both fail.
    if (shape == shape_ellipse && single_radius) {
        return false;
    }
    if (shape == shape_circle && radii == 2) {
        return false;
    }
    // Without a shape word the size decides: "10px" is a circle, while "10px 20px", "closest-side"
    // or no size is an ellipse.
    scratch.shape = shape ? *shape : (radii == 1 ? shape_circle : shape_ellipse);
    gradient.position_x = std::move(scratch.position_x);
    gradient.position_y = std::move(scratch.position_y);
    gradient.radius_x = std::move(scratch.radius_x);
    gradient.radius_y = std::move(scratch.radius_y);
    gradient.extent = scratch.extent;
    gradient.position_flags = scratch.position_flags;
    gradient.shape = scratch.shape;
    gradient.color_space = scratch.color_space;
    gradient.hue_interpolation = scratch.hue_interpolation;
    return true;
}

// Reads "from" with an angle, then "at" with a position, with an interpolation before or after
// them. The order is fixed: a "from" after "at" stays unread and fails the argument.
bool read_conic_prelude(Values values, Gradient& gradient)
{
    if (values.empty()) {
        return false;
    }
    std::int32_t cursor = 0;
    Gradient scratch;
    // Starts from the caller's centre bits, because the flags are copied back even without "at":
    // "from 90deg" alone keeps 48.
    scratch.position_flags = gradient.position_flags;
    bool interpolation = parse_color_interpolation(values, cursor, scratch.color_space, scratch.hue_interpolation);
    if (is_ident(value_at(values, cursor), "from")) {
        // The cursor passes "from" only together with a valid angle. In "from 50%" the percentage
        // is refused, both values stay unread and the prelude fails.
        if (auto angle = web_color::parse_css_angle(value_at(values, cursor + 1), web_color::AcceptPercentage::No)) {
            scratch.from_angle = *angle;
            cursor += 2;
        }
    }
    if (is_ident(value_at(values, cursor), "at")) {
        ++cursor;
        if (!parse_gradient_position(values, cursor, scratch)) {
            --cursor;
        }
    }
    if (!interpolation) {
        (void)parse_color_interpolation(values, cursor, scratch.color_space, scratch.hue_interpolation);
    }
    if (!at_end(values, cursor)) {
        return false;
    }
    gradient.from_angle = scratch.from_angle;
    gradient.position_flags = scratch.position_flags;
    gradient.position_x = std::move(scratch.position_x);
    gradient.position_y = std::move(scratch.position_y);
    gradient.color_space = scratch.color_space;
    gradient.hue_interpolation = scratch.hue_interpolation;
    return true;
}

// A single-value argument between two colour stops: a position (an angle or a percentage in
// a conic gradient).
bool read_hint(Values values, Gradient& gradient, bool conic)
{
    // A hint is one bare position. A lone colour such as "blue" fails the position parse below,
    // and the caller then tries it as a stop.
    if (values.size() != 1) {
        return false;
    }
    GradientStop hint;
    hint.is_hint = 1;
    if (conic) {
        // Percentages are converted to degrees of the full turn, so "25%" is stored as 90.
        auto angle = web_color::parse_css_angle(values[0], web_color::AcceptPercentage::Yes);
        if (!angle) {
            return false;
        }
        hint.position_kind = stop_position_angle;
        hint.angle = *angle;
    } else {
        CssLength position;
        if (!css_length::parse_css_length(position, values[0], stop_position_kinds)) {
            return false;
        }
        hint.position = std::move(position);
    }
    gradient.stops.push_back(std::move(hint));
    return true;
}

// The shared shape of both colour-stop readers; `read_position` fills a stop's position.
template<typename ReadPosition>
bool read_color_stop(Values values, Gradient& gradient, css::DocumentContainer* container, ReadPosition read_position)
{
    // One colour and at most two positions; an empty argument, as between the commas of "red, ,
    // blue", fails here.
    if (values.empty() || values.size() > 3) {
        return false;
    }
    auto color = web_color::parse_color_chain(values[0], container);
    if (!color.is_color()) {
        return false;
    }
    GradientStop first;
    first.color = color;
    if (values.size() == 1) {
        gradient.stops.push_back(std::move(first));
        return true;
    }
    // Copied before any position is read, so the second stop shares the colour but not the first
    // position. "red 10% 20%" becomes red at 10% and red at 20%.
    GradientStop second = first;
    // Both positions are read before anything is appended, so a bad second one leaves `stops`
    // unchanged.
    if (!read_position(values[1], first) || (values.size() == 3 && !read_position(values[2], second))) {
        return false;
    }
    gradient.stops.push_back(std::move(first));
    if (values.size() == 3) {
        gradient.stops.push_back(std::move(second));
    }
    return true;
}

}

bool parse_linear_direction(Values values, std::int32_t& cursor, float& angle, std::uint32_t& corner_flags)
{
    auto const& first = value_at(values, cursor);
    if (auto degrees = web_color::parse_css_angle(first, web_color::AcceptPercentage::No)) {
        angle = *degrees;
        cursor += 1;
        return true;
    }
    if (!is_ident(first, "to")) {
        return false;
    }
    // Nothing has been written yet, so "to" without a side can fail with the cursor still on "to".
    auto side = side_word(value_at(values, cursor + 1));
    if (!side) {
        return false;
    }
    if (auto other = side_word(value_at(values, cursor + 2))) {
        auto horizontal = *side;
        auto vertical = *other;
        // "to top right" and "to right top" name the same corner.
        if (horizontal == 0 || horizontal == 2) {
            std::swap(horizontal, vertical);
        }
        // After the swap one word must be left or right and the other top or bottom. "to top
        // bottom" gives indexes 0 and 2, swapped to 2 and 0, and 2 is not horizontal. Two bad
        // sides fail outright instead of falling back to the first.
        if ((horizontal != 1 && horizontal != 3) || (vertical != 0 && vertical != 2)) {
            return false;
        }
        // "to top right" gives horizontal 1 and vertical 0, so flags 2 | 4 = 6. `angle` is left
        // alone: a corner is recorded only in the flags.
        corner_flags
            = (horizontal == 3 ? position_left : position_right) | (vertical == 0 ? position_top : position_bottom);
        cursor += 3;
        return true;
    }
    angle = side_angles[*side];
    cursor += 2;
    return true;
}

bool parse_color_interpolation(Values values, std::int32_t& cursor, std::uint32_t& color_space, std::uint32_t& hue)
{
    if (!is_ident(value_at(values, cursor), "in")) {
        return false;
    }
    auto space = css_length::token_keyword_index(value_at(values, cursor + 1), color_spaces);
    if (!space) {
        return false;
    }
    color_space = static_cast<std::uint32_t>(*space) + 1;
    cursor += 2;
    // The hue method is optional and taken only as two values, a method and "hue". In "in lch
    // longer" the word stays unread, as does "shorter hue" after "srgb", and the caller's end
    // check rejects the argument.
    if (color_space >= first_polar_space) {
        auto method = css_length::token_keyword_index(value_at(values, cursor), hue_words);
        if (method && is_ident(value_at(values, cursor + 1), "hue")) {
            hue = static_cast<std::uint32_t>(*method) + 1;
            cursor += 2;
        }
    }
    return true;
}

bool parse_radial_size(Values values, std::int32_t& cursor, Gradient& gradient)
{
    auto const& first = value_at(values, cursor);
    if (auto extent = css_length::token_keyword_index(first, extent_words)) {
        gradient.extent = static_cast<std::uint32_t>(*extent) + 1;
        cursor += 1;
        return true;
    }
    // Percentages are allowed only in the pair form; the single radius below takes a length alone,
    // so "50%" by itself is no size.
    constexpr auto ellipse_kinds = stop_position_kinds | css_length::length_kind_non_negative;
    CssLength x;
    CssLength y;
    // The pair is tried before the single radius, or "10px 20px" would stop after its first value.
    // In "10px circle" the second parse fails and the single form takes over.
    if (css_length::parse_css_length(x, first, ellipse_kinds)
        && css_length::parse_css_length(y, value_at(values, cursor + 1), ellipse_kinds)) {
        gradient.radius_x = std::move(x);
        gradient.radius_y = std::move(y);
        gradient.extent = extent_explicit;
        cursor += 2;
        return true;
    }
    CssLength radius;
    if (css_length::parse_css_length(
            radius, first, css_length::length_kind_length | css_length::length_kind_non_negative)) {
        // `radius_y` stays a keyword length, which is how `read_radial_prelude` recognises a
        // single radius.
        gradient.radius_x = std::move(radius);
        gradient.extent = extent_explicit;
        cursor += 1;
        return true;
    }
    return false;
}

bool parse_gradient_position(Values values, std::int32_t& cursor, Gradient& gradient)
{
    CssLength x;
    CssLength y;
    // Keywords are kept as keywords here, so that a side can be stored as a flag instead of a
    // percentage.
    if (!parse_position(values, cursor, x, y, KeywordsToPercentages::No)) {
        return false;
    }
    std::uint32_t flags = 0;
    // A keyword sets only its bit and leaves `position_x` as it was; a length sets
    // `position_length_x` and is moved into the field.
    if (x.predefined != 0) {
        auto keyword = CssLength::keyword_index(x);
        flags |= keyword == position_keyword_left ? position_left
            : keyword == position_keyword_right   ? position_right
                                                  : position_center_x;
    } else {
        flags |= position_length_x;
        gradient.position_x = std::move(x);
    }
    if (y.predefined != 0) {
        auto keyword = CssLength::keyword_index(y);
        flags |= keyword == position_keyword_top ? position_top
            : keyword == position_keyword_bottom ? position_bottom
                                                 : position_center_y;
    } else {
        flags |= position_length_y;
        gradient.position_y = std::move(y);
    }
    // Replaces earlier flags instead of adding to them, so default centre bits do not linger:
    // "10px bottom" gives 64 | 8 = 72.
    gradient.position_flags = flags;
    return true;
}

bool parse_color_stop(Values values, Gradient& gradient, css::DocumentContainer* container)
{
    return read_color_stop(values, gradient, container, [](CssToken const& token, GradientStop& stop) {
        CssLength position;
        if (!css_length::parse_css_length(position, token, stop_position_kinds)) {
            return false;
        }
        stop.position = std::move(position);
        return true;
    });
}

bool parse_conic_color_stop(Values values, Gradient& gradient, css::DocumentContainer* container)
{
    return read_color_stop(values, gradient, container, [](CssToken const& token, GradientStop& stop) {
        auto angle = web_color::parse_css_angle(token, web_color::AcceptPercentage::Yes);
        if (!angle) {
            return false;
        }
        stop.position_kind = stop_position_angle;
        stop.angle = *angle;
        return true;
    });
}

std::optional<Gradient> parse_gradient(
    string_id::DocumentNames& names, CssToken const& value, css::DocumentContainer* container)
{
    if (value.kind != css::kind_function) {
        return std::nullopt;
    }
    // Interning happens before the range check, so the name of a function that is no gradient
    // stays in `names` as well.
    auto kind = names.intern(css::ascii_lowercase(value.text));
    // Relies on the six gradient ids being consecutive, from 350 to 355.
    if (kind < linear_gradient_id || kind > repeating_conic_gradient_id) {
        return std::nullopt;
    }
    Gradient gradient;
    gradient.kind = kind;
    bool const conic = !is_linear(kind) && !is_radial(kind);
    // Centre bits are set before the prelude runs; they remain if the first argument turns out to
    // be a colour stop.
    if (!is_linear(kind)) {
        gradient.position_flags = position_center_x | position_center_y;
    }
    auto arguments = css::css_component_values_collect(value.children);
    std::size_t first = 0;
    Values prelude(arguments[0].data(), arguments[0].size());
    bool complete = is_linear(kind) ? read_linear_prelude(prelude, gradient)
        : is_radial(kind)           ? read_radial_prelude(prelude, gradient)
                                    : read_conic_prelude(prelude, gradient);
    if (complete) {
        first = 1;
    }
    // At least two arguments must remain after the prelude: "45deg, red" has two but leaves only
    // one.
    if (arguments.size() - first < 2) {
        return std::nullopt;
    }
    auto read_stop = [&](css::CssTokenList const& argument) {
        Values stop(argument.data(), argument.size());
        return conic ? parse_conic_color_stop(stop, gradient, container) : parse_color_stop(stop, gradient, container);
    };
    // The first remaining argument must be a colour stop, so a leading hint such as "30%" is
    // refused.
    if (!read_stop(arguments[first])) {
        return std::nullopt;
    }
    for (std::size_t i = first + 1; i < arguments.size(); ++i) {
        Values argument(arguments[i].data(), arguments[i].size());
        // The hint is tried first and the stop after it is read in the same step. In "red, 30%,
        // 40%, blue" the value after the hint is no colour, so the whole gradient fails; a hint in
        // last place fails too.
        if (read_hint(argument, gradient, conic)) {
            // A hint stands between two colour stops.
            if (i + 1 == arguments.size() || !read_stop(arguments[i + 1])) {
                return std::nullopt;
            }
            // Skips the stop just read, which would otherwise be appended twice.
            ++i;
            continue;
        }
        if (!read_stop(arguments[i])) {
            return std::nullopt;
        }
    }
    return gradient;
}

}

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "brindle/css_length/css_length.h"
#include "brindle/web_color/web_color.h"

namespace brindle::gradient {

// String ids of the gradient function names (the built-in names of `string_id`).
constexpr std::uint32_t linear_gradient_id = 350;
constexpr std::uint32_t repeating_linear_gradient_id = 351;
constexpr std::uint32_t radial_gradient_id = 352;
constexpr std::uint32_t repeating_radial_gradient_id = 353;
constexpr std::uint32_t conic_gradient_id = 354;
constexpr std::uint32_t repeating_conic_gradient_id = 355;
// The id that names no built-in string: a `Gradient` of this kind holds no gradient.
constexpr std::uint32_t no_gradient_id = 381;

constexpr bool is_repeating_gradient(std::uint32_t kind)
{
    return kind == repeating_linear_gradient_id || kind == repeating_radial_gradient_id
        || kind == repeating_conic_gradient_id;
}

// `Gradient::extent`: the radial size keyword.
enum RadialExtent : std::uint32_t {
    extent_explicit = 0,
    extent_closest_corner = 1,
    extent_closest_side = 2,
    extent_farthest_corner = 3,
    extent_farthest_side = 4,
};

// `Gradient::shape`.
enum RadialShape : std::uint32_t { shape_circle = 1, shape_ellipse = 2 };

// `Gradient::hue_interpolation`.
enum HueMethod : std::uint32_t { hue_shorter = 1, hue_longer = 2, hue_increasing = 3, hue_decreasing = 4 };

// `Gradient::color_space`: indexes from 1 of "srgb", "srgb-linear", "display-p3", "a98-rgb",
// "prophoto-rgb", "rec2020", "lab", "oklab", "xyz", "xyz-d50", "xyz-d65", "hsl", "hwb",
// "lch", "oklch". From `first_polar_space` on they take a hue method.
constexpr std::uint32_t color_space_srgb = 1;
constexpr std::uint32_t color_space_oklab = 8;
constexpr std::uint32_t first_polar_space = 12;
constexpr std::uint32_t color_space_oklch = 15;

// `Gradient::position_flags`. A linear gradient towards a corner sets one horizontal and one
// vertical side bit; a radial or conic centre sets one bit per axis, and an axis without a
// bit is centred.
constexpr std::uint32_t position_left = 1;
constexpr std::uint32_t position_right = 2;
constexpr std::uint32_t position_top = 4;
constexpr std::uint32_t position_bottom = 8;
constexpr std::uint32_t position_center_x = 16;
constexpr std::uint32_t position_center_y = 32;
constexpr std::uint32_t position_length_x = 64;
constexpr std::uint32_t position_length_y = 128;

// `GradientStop::position_kind`.
enum StopPositionKind : std::uint32_t { stop_position_length = 0, stop_position_angle = 1 };

// A colour stop or an interpolation hint, as written.
struct GradientStop {
    std::uint32_t position_kind { stop_position_length };
    // Degrees; meaningful when `position_kind` is `stop_position_angle`.
    float angle { 0 };
    // Absent when the stop has no position, and always for angle stops.
    std::optional<css_length::CssLength> position;
    std::uint8_t is_hint { 0 };
    // A hint carries opaque black, which nothing draws.
    web_color::ColorValue color { web_color::ColorFlag::Color, { 0, 0, 0, 255 } };
};

// A keyword length of index 0: the start value of the gradient's optional lengths ("not given").
inline css_length::CssLength not_given_length()
{
    css_length::CssLength length;
    css_length::CssLength::set_keyword(length, 0);
    return length;
}

// One parsed CSS gradient function: its kind, its direction or shape, size and centre, its
// interpolation method and its stops. Nothing is resolved against a box here: angles are in
// degrees and lengths as written.
struct Gradient {
    std::vector<GradientStop> stops;
    // The centre of a radial or conic gradient; valid with `position_length_x` and
    // `position_length_y`.
    css_length::CssLength position_x { not_given_length() };
    css_length::CssLength position_y { not_given_length() };
    // Explicit radii of a radial gradient (`radius_x` alone for a circle); a keyword length
    // means not given.
    css_length::CssLength radius_x { not_given_length() };
    css_length::CssLength radius_y { not_given_length() };
    std::uint32_t extent { extent_farthest_corner };
    std::uint32_t hue_interpolation { hue_shorter };
    std::uint32_t color_space { color_space_oklab };
    // The string id of the function name; `no_gradient_id` for no gradient.
    std::uint32_t kind { no_gradient_id };
    std::uint32_t position_flags { 0 };
    // The linear direction in degrees: 0 towards the top, 90 the right, 180 the bottom.
    float angle { 180 };
    std::uint32_t shape { shape_ellipse };
    // The conic start angle in degrees.
    float from_angle { 0 };
};

}

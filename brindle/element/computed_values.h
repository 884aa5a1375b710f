#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "brindle/css_length/css_length.h"
#include "brindle/web_color/web_color.h"

namespace brindle::element {

using css_length::CssLength;
using web_color::ColorValue;

// Lengths as computed values start from.
// OPTIMIZATION: the fields are written here, as `set_keyword` and `set_value` would on a
// new length: a computed style starts from about seventy of these.
inline CssLength keyword_length(std::int32_t index)
{
    CssLength length;
    length.predefined = 1;
    length.value = std::bit_cast<float>(index);
    return length;
}
inline CssLength px_length(float value)
{
    CssLength length;
    length.unit = css_length::unit_px;
    length.value = value;
    return length;
}
inline CssLength percent_length(float value)
{
    CssLength length;
    length.unit = css_length::unit_percentage;
    length.value = value;
    return length;
}

// A computed colour: flag `Color` with its channels, or `CurrentColor` (the element's own
// `color`, kept as the flag when it is `color` itself that is currentcolor).
constexpr ColorValue transparent_color { web_color::ColorFlag::Color, { 0, 0, 0, 0 } };
constexpr ColorValue current_color { web_color::ColorFlag::CurrentColor, { 0, 0, 0, 255 } };
constexpr ColorValue opaque_black { web_color::ColorFlag::Color, { 0, 0, 0, 255 } };

// Border-style codes, shared by the four borders and the outline.
enum BorderStyle : std::uint32_t {
    border_none = 0,
    border_hidden = 1,
    border_dotted = 2,
    border_dashed = 3,
    border_solid = 4,
    border_double = 5,
    border_groove = 6,
    border_ridge = 7,
    border_inset = 8,
    border_outset = 9,
};

// One border. The computation gives a none or hidden border the width 0px.
struct BorderSide {
    CssLength width { px_length(3) };
    std::uint32_t style { border_none };
    ColorValue color { current_color };
};

// One background-size layer; a keyword length here is 0 auto, 1 cover, 2 contain.
struct BackgroundSize {
    CssLength width { keyword_length(0) };
    CssLength height { keyword_length(0) };
};

// The alignment keywords of align-items, align-self, justify-items and justify-self (the low
// byte of an `AlignCode`), and its modifier bits.
enum AlignKeyword : std::uint32_t {
    align_auto = 0,
    align_normal = 1,
    align_stretch = 2,
    align_baseline = 3,
    align_center = 4,
    align_start = 5,
    align_end = 6,
    align_self_start = 7,
    align_self_end = 8,
    align_flex_start = 9,
    align_flex_end = 10,
};
constexpr std::uint32_t align_first_baseline_bit = 0x100;
constexpr std::uint32_t align_last_baseline_bit = 0x200;
constexpr std::uint32_t align_unsafe_bit = 0x400;
constexpr std::uint32_t align_safe_bit = 0x800;
using AlignCode = std::uint32_t;

// One box or text shadow, its lengths resolved against the element's font (percentages do
// not occur). A length not given is the zero length.
struct ShadowEntry {
    CssLength offset_x;
    CssLength offset_y;
    CssLength blur;
    CssLength spread;
    ColorValue color { current_color };
    std::uint8_t inset { 0 };
};

// `FilterEntry::kind`, in the order of the filter function names.
enum FilterKind : std::uint8_t {
    filter_blur = 0,
    filter_brightness = 1,
    filter_contrast = 2,
    filter_grayscale = 3,
    filter_hue_rotate = 4,
    filter_invert = 5,
    filter_opacity = 6,
    filter_saturate = 7,
    filter_sepia = 8,
    filter_drop_shadow = 9,
};

// One filter function: the radius of blur and drop-shadow, the offsets and colour of
// drop-shadow, and the amount of the others (degrees for hue-rotate).
struct FilterEntry {
    CssLength offset_x;
    CssLength offset_y;
    CssLength radius;
    float amount { 0 };
    ColorValue color { current_color };
    std::uint8_t kind { filter_blur };
};

// `TransformFunction::kind`.
enum TransformKind : std::uint8_t {
    transform_translate = 0,
    transform_scale = 1,
    transform_rotate = 2,
    transform_skew = 3,
    transform_matrix = 4,
    transform_rotate_x = 5,
    transform_rotate_y = 6,
};

// One function of a computed transform list: `tx` and `ty` for translations (the zero length
// otherwise); `params` by kind: scale x and y, the angle in radians of a rotation, the skew
// angles in radians, or the six matrix entries a to f; unused entries are 0.
struct TransformFunction {
    CssLength tx;
    CssLength ty;
    std::array<float, 6> params {};
    std::uint8_t kind { transform_translate };
};

// `GridTrackSize::min_kind` and `max_kind`.
enum TrackBreadthKind : std::uint8_t {
    breadth_length = 0,
    breadth_flex = 1,
    breadth_auto = 2,
    breadth_min_content = 3,
    breadth_max_content = 4,
};

// One grid track: its minimum and maximum breadth (lengths when their kind is
// `breadth_length`) and the fr factor of a flexible maximum.
struct GridTrackSize {
    CssLength min;
    CssLength max;
    float fr { 0 };
    std::uint8_t min_kind { breadth_auto };
    std::uint8_t max_kind { breadth_auto };
};

// A track list with repeat() expanded; the one auto-fill or auto-fit repeat is kept apart
// and goes in before `tracks[auto_repeat_index]` (-1: there is none).
struct GridTrackList {
    std::vector<GridTrackSize> tracks;
    std::vector<GridTrackSize> auto_repeat_tracks;
    std::int32_t auto_repeat_index { -1 };
    std::uint8_t auto_fit { 0 };
};

// A grid item's lines on one axis: 0 is auto; lines may count from the end (negative).
struct GridPlacement {
    std::int32_t start { 0 };
    std::int32_t end { 0 };
    std::int32_t span { 0 };

    bool operator==(GridPlacement const&) const = default;
};

// Grid track lists grow no further, and a repeat count above it counts as it.
constexpr std::size_t grid_track_limit = 1000;

}

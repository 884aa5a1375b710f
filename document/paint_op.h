#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace document {

// A rectangle in CSS pixels.
struct Rect {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };

    bool operator==(Rect const&) const = default;
};

// Horizontal and vertical radius of the top-left, top-right, bottom-right and bottom-left
// corners, in that order.
using BorderRadii = std::array<float, 8>;

// Six floats a, b, c, d, e, f: x' = a x + c y + e, y' = b x + d y + f.
using Affine = std::array<float, 6>;
constexpr Affine identity_affine { 1, 0, 0, 1, 0, 0 };

// P × T: `t` applies first, then `p`.
constexpr Affine compose(Affine const& p, Affine const& t)
{
    return { p[0] * t[0] + p[2] * t[1], p[1] * t[0] + p[3] * t[1], p[0] * t[2] + p[2] * t[3], p[1] * t[2] + p[3] * t[3],
        p[0] * t[4] + p[2] * t[5] + p[4], p[1] * t[4] + p[3] * t[5] + p[5] };
}

// The kind byte of a paint operation, as it goes on the wire.
enum class PaintOpKind : std::uint8_t {
    FillRect = 0,
    StrokeRect = 1,
    FillEllipse = 2,
    StrokeEllipse = 3,
    Text = 4,
    Image = 5,
    LinearGradient = 6,
    RadialGradient = 7,
    ConicGradient = 8,
    PushClip = 9,
    PopClip = 10,
    Path = 11,
    PushLayer = 12,
    PopLayer = 13,
    BoxShadow = 14,
    PushFilter = 15,
    PopFilter = 16,
    BackdropFilter = 17,
};

// One gradient stop: offset and colour (red in the lowest byte, then green, blue, alpha).
struct ColorStop {
    float offset { 0 };
    std::uint32_t color { 0 };

    bool operator==(ColorStop const&) const = default;
};

// Path verbs the container itself writes; the layout engine's other codes pass through.
enum PathVerb : std::uint8_t { path_move_to = 0, path_line_to = 1, path_cubic_to = 3, path_close = 4 };

// A path with its paint; shared between the operations (and copies) that name it.
struct PathRecord {
    std::vector<std::uint8_t> verbs;
    // x, y pairs.
    std::vector<float> points;
    std::vector<ColorStop> fill_stops;
    std::vector<float> dashes;
    std::vector<ColorStop> stroke_stops;
    std::uint32_t fill_color { 0xFF000000 };
    std::array<std::uint32_t, 8> fill_paint {};
    std::uint32_t stroke_color { 0xFF000000 };
    float stroke_width { 1 };
    std::uint32_t line_cap { 0 };
    std::uint32_t line_join { 0 };
    float miter_limit { 4 };
    float dash_offset { 0 };
    std::array<std::uint32_t, 8> stroke_paint {};
    std::uint8_t fill { 0 };
    std::uint8_t even_odd { 0 };
    std::uint8_t stroke { 0 };
};

// Filter function kinds as they go on the wire.
enum FilterKind : std::uint8_t {
    filter_blur = 0,
    filter_brightness = 1,
    filter_contrast = 2,
    filter_grayscale = 3,
    filter_invert = 4,
    filter_opacity = 5,
    filter_saturate = 6,
    filter_sepia = 7,
    filter_hue_rotate = 8,
    filter_drop_shadow = 9,
};

// One filter function in CSS pixels.
struct FilterEntry {
    std::uint8_t kind { filter_blur };
    // Blur radius (blur, drop-shadow) or the amount.
    float a { 0 };
    // Drop-shadow offsets; otherwise 0.
    float b { 0 };
    float c { 0 };
    std::uint32_t color { 0xFF000000 };

    bool operator==(FilterEntry const&) const = default;
};

using FilterList = std::vector<FilterEntry>;

// One paint operation of the display list. Fields other than `kind` keep the defaults below
// unless the kind uses them; the wire encoder writes only fields that differ.
struct PaintOp {
    std::string text;
    std::vector<ColorStop> stops;
    Rect rect;
    BorderRadii radii {};
    Rect clip_rect;
    std::shared_ptr<PathRecord const> path;
    std::shared_ptr<FilterList const> filters;
    Affine transform = identity_affine;
    std::uint64_t cache_key { 0 };
    std::uint32_t color { 0xFF000000 };
    float line_width { 0 };
    std::uint32_t font_id { 0 };
    // Kind-specific 32-bit values: positions and geometry as float bits, ids as integers.
    std::array<std::uint32_t, 8> params {};
    float opacity { 1 };
    std::uint8_t clipped { 0 };
    std::uint8_t hidden { 0 };
    std::uint8_t inset { 0 };
    PaintOpKind kind { PaintOpKind::FillRect };
};

using DisplayList = std::vector<PaintOp>;

inline void set_param_float(PaintOp& op, std::size_t index, float value)
{
    op.params[index] = std::bit_cast<std::uint32_t>(value);
}
inline float param_float(PaintOp const& op, std::size_t index) { return std::bit_cast<float>(op.params[index]); }

// The name of a kind as the display-list text writes it ("FillRect", ...).
char const* paint_op_kind_name(PaintOpKind kind);

// One operation as one line of text: the kind, then each field that differs from its
// default (numbers to 1/64 px, colours as #rrggbbaa).
std::string paint_op_text(PaintOp const& op);

}

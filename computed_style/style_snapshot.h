#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace computed_style {

// The unit codes of a stored length; `Calc` holds a calc() already reduced to pixels.
enum class LengthUnit : uint32_t {
    None = 0,
    Percent = 1,
    In = 2,
    Cm = 3,
    Mm = 4,
    Em = 5,
    Ex = 6,
    Pt = 7,
    Pc = 8,
    Px = 9,
    Vw = 10,
    Vh = 11,
    Vmin = 12,
    Vmax = 13,
    Rem = 14,
    Ch = 15,
    Calc = 16,
};

// One computed length copied out of the layout document.
struct SnapshotLength {
    LengthUnit unit { LengthUnit::None };
    // The keyword's index when `is_keyword`, else 0.
    uint32_t keyword { 0 };
    // 0 for a keyword.
    float value { 0 };
    bool is_keyword { false };
};

// A colour as the layout engine keeps it: a kind byte, then the channels (alpha 255 is
// opaque). As a paint, kind 2 means "none".
struct SnapshotColor {
    uint8_t kind { 0 };
    uint8_t red { 0 };
    uint8_t green { 0 };
    uint8_t blue { 0 };
    uint8_t alpha { 255 };
};

// align-items and align-self: the keyword index in the low 8 bits and the prefix flags.
constexpr uint32_t alignment_last = 0x200;
constexpr uint32_t alignment_unsafe = 0x400;
constexpr uint32_t alignment_safe = 0x800;

enum class BackgroundLayerKind : uint32_t { None = 0, Url = 1, Gradient = 2 };

struct BackgroundLayer {
    std::string url;
    // The gradient's function name, for gradient layers.
    std::string gradient_function;
    BackgroundLayerKind kind { BackgroundLayerKind::None };
};

struct BackgroundSize {
    SnapshotLength width;
    SnapshotLength height;
};

// One node from the element up to the root: its declared pointer-events and quotes
// texts (empty for nodes that are no ordinary element).
struct AncestorEntry {
    std::string pointer_events;
    bool is_element { false };
    std::string quotes;
};

struct SnapshotBorder {
    SnapshotLength width;
    uint32_t style { 0 };
    SnapshotColor color;
};

// The properties reported from the element's own declared text, in this order.
enum class DeclaredProperty : uint8_t {
    TouchAction,
    FontVariantNumeric,
    Filter,
    BackdropFilter,
    BoxShadow,
    Translate,
    Rotate,
    Scale,
    Transform,
    Fill,
    Stroke,
};

constexpr std::array<std::string_view, 11> declared_property_names = { "touch-action", "font-variant-numeric", "filter",
    "backdrop-filter", "box-shadow", "translate", "rotate", "scale", "transform", "fill", "stroke" };

// Sides in the order top, right, bottom, left.
using Sides = std::array<SnapshotLength, 4>;
using LayoutEdges = std::array<float, 4>;

// An element's computed values copied out of the layout document, self-contained, with
// its layout box's used values once the caller has filled them in.
struct StyleSnapshot {
    // Texts.
    std::string font_family;
    std::string list_style_image;
    std::string cursor;
    std::string content;

    // Background layers and their per-layer lists (each may be shorter than the layers).
    std::vector<BackgroundLayer> background_layers;
    std::vector<BackgroundSize> background_sizes;
    std::vector<SnapshotLength> background_positions_x;
    std::vector<SnapshotLength> background_positions_y;
    std::vector<uint32_t> background_repeats;

    // Declared texts, indexed by `DeclaredProperty`; empty when not declared.
    std::array<std::string, 11> declared;
    std::vector<AncestorEntry> ancestors;

    std::array<SnapshotBorder, 4> borders;
    // Top-left, top-right, bottom-right, bottom-left; horizontal then vertical each.
    std::array<SnapshotLength, 8> radii;

    Sides margin;
    Sides padding;
    SnapshotLength width;
    SnapshotLength height;
    SnapshotLength border_spacing_x;
    SnapshotLength border_spacing_y;
    SnapshotLength min_width;
    SnapshotLength min_height;
    SnapshotLength max_width;
    SnapshotLength max_height;
    Sides inset;
    SnapshotLength text_indent;
    SnapshotLength transform_origin_x;
    SnapshotLength transform_origin_y;
    SnapshotLength flex_basis;
    SnapshotLength row_gap;
    SnapshotLength column_gap;

    SnapshotLength outline_width;
    uint32_t outline_style { 0 };
    SnapshotColor outline_color;
    float outline_offset { 0 };

    // The layout part: filled from the laid-out box by the query.
    float content_width { 0 };
    float content_height { 0 };
    std::unique_ptr<StyleSnapshot> before;
    std::unique_ptr<StyleSnapshot> after;
    bool has_layout_box { false };
    LayoutEdges layout_margin {};
    LayoutEdges layout_padding {};
    LayoutEdges layout_border {};
    // What relative lengths resolve against besides the font size.
    float root_font_size { 16 };
    float viewport_width { 0 };
    float viewport_height { 0 };

    // Keyword indexes of the computed style.
    uint32_t display { 2 };
    uint32_t position { 0 };
    uint32_t float_side { 0 };
    uint32_t clear { 0 };
    uint32_t box_sizing { 0 };
    uint32_t visibility { 0 };
    uint32_t direction { 0 };
    uint32_t border_collapse { 1 };
    uint32_t caption_side { 0 };
    uint32_t overflow_x { 0 };
    uint32_t overflow_y { 0 };
    uint32_t white_space { 0 };
    uint32_t overflow_wrap { 0 };
    uint32_t word_break { 0 };

    // None for "auto".
    std::optional<int32_t> z_index;

    float font_size { 16 };
    float font_weight { 400 };
    uint32_t font_style { 0 };
    float line_height { 0 };
    bool line_height_normal { true };
    uint32_t text_align { 4 };
    uint32_t text_transform { 0 };
    uint32_t vertical_align { 0 };
    float letter_spacing { 0 };
    float word_spacing { 0 };
    // 1 underline, 2 overline, 4 line-through.
    uint32_t decoration_lines { 0 };
    uint32_t decoration_style { 0 };
    // 0 auto, 1 text, 2 none.
    uint32_t user_select { 0 };
    uint32_t list_style_type { 2 };
    uint32_t list_style_position { 1 };

    float opacity { 1 };
    uint32_t flex_direction { 0 };
    uint32_t flex_wrap { 0 };
    uint32_t justify_content { 0 };
    uint32_t align_items { 1 };
    uint32_t align_self { 0 };
    uint32_t align_content { 7 };
    float flex_grow { 0 };
    float flex_shrink { 1 };
    int32_t order { 0 };
    // 0 or less is "auto".
    float aspect_ratio { 0 };

    // The record belongs to an ordinary element (not a text or script node).
    bool is_element { true };
    SnapshotColor color;
    SnapshotColor decoration_color { 0, 0, 0, 0, 0 };
    SnapshotColor background_color { 0, 0, 0, 0, 0 };
    SnapshotColor fill;
    SnapshotColor stroke { 2, 0, 0, 0, 0 };
};

}

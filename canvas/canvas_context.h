#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "canvas/canvas_path.h"
#include "widget-sandbox/wire/wire_records.h"

namespace canvas {

inline constexpr uint32_t max_canvas_side = 8192;
inline constexpr int64_t max_canvas_pixels = 16777216;
// Path coordinates of all canvases of one document together.
inline constexpr uint64_t path_budget = 4194304;
inline constexpr uint64_t draw_budget = 16777216;
inline constexpr size_t max_saved_states = 512;
inline constexpr size_t max_gradients = 4096;
inline constexpr size_t max_gradient_stops = 256;
inline constexpr size_t max_path_objects = 4096;
inline constexpr size_t max_path_data_bytes = 1048576;
inline constexpr size_t max_font_bytes = 512;
inline constexpr size_t max_line_dash = 64;
inline constexpr size_t max_text_bytes = 4096;
inline constexpr size_t colour_cache_entries = 256;
// Longer colour texts are parsed each time instead of being kept as cache keys.
inline constexpr size_t max_cached_colour_bytes = 1024;
inline constexpr uint64_t max_clip_cost = 16384;
inline constexpr uint64_t max_stack_clip_cost = 262144;
// What one canvas message carries; an execution appends no more.
inline constexpr size_t max_records_per_execution = 8192;

// The draw record sent to the messenger; its fields sit on the wire's canvas-record rows
// (the map is in canvas/README.md). Clip lists (`group`) and pixels (`blob`) are shared.
using CanvasDrawRecord = widget_sandbox::wire::WireCanvasRecord;
using ClipList = std::shared_ptr<widget_sandbox::wire::WireCanvasGroup const>;

enum class DrawKind : uint8_t { Reset = 0, Fill = 1, Stroke = 2, ClearRect = 3, Text = 4, Image = 5, Pixels = 6 };

// A fill or stroke style: a solid colour, or a gradient named by id and looked up when
// something is drawn.
struct CanvasStyle {
    uint32_t colour { 0xff000000 };
    int32_t gradient_id { 0 };
    uint8_t is_gradient { 0 };

    friend bool operator==(CanvasStyle const&, CanvasStyle const&) = default;
};

// The drawing state that save and restore copy and a reset restores.
struct DrawingState {
    std::string font { "10px sans-serif" };
    std::vector<float> line_dash;
    Transform transform { identity_transform };
    ClipList clip;
    uint64_t clip_cost { 0 };
    CanvasStyle fill_style;
    CanvasStyle stroke_style;
    float line_dash_offset { 0 };
    float line_width { 1 };
    uint32_t line_cap { 0 };
    uint32_t line_join { 0 };
    float miter_limit { 10 };
    float global_alpha { 1 };
    uint32_t shadow_colour { 0 };
    float shadow_blur { 0 };
    float shadow_offset_x { 0 };
    float shadow_offset_y { 0 };
    uint8_t image_smoothing { 1 };
    uint8_t text_align { 0 };
    uint8_t text_baseline { 0 };
    uint8_t composite_op { 0 };

    friend bool operator==(DrawingState const&, DrawingState const&) = default;
};

enum class GradientKind : uint8_t { Unknown, Linear, Radial, Conic };

struct GradientStop {
    float offset { 0 };
    uint32_t colour { 0 };
};

// A gradient object: its kind, its first six parameters and how many were given, and its
// stops in offset order.
struct CanvasGradient {
    GradientKind kind { GradientKind::Unknown };
    uint8_t parameter_count { 0 };
    std::array<float, 6> parameters {};
    std::vector<GradientStop> stops;
};

// Colour texts are looked up by their bytes without a copy.
struct ColourTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
};

struct CanvasContext {
    DrawingState state;
    std::vector<DrawingState> saved_states;
    CanvasPath path;
    // Colour text to its parse (none when it did not parse).
    std::unordered_map<std::string, std::optional<uint32_t>, ColourTextHash, std::equal_to<>> colour_cache;
    std::map<int32_t, CanvasGradient> gradients;
    PathObjects path_objects;
    uint64_t path_object_floats { 0 };
    uint64_t draw_budget_used { 0 };
    uint32_t canvas_id { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
};

struct FontMetrics {
    float values[7] {};
    float ascent() const { return values[0]; }
    float descent() const { return values[1]; }
    float line_ascent() const { return values[5]; }
    float line_descent() const { return values[6]; }
};

struct CanvasImageSource {
    uint32_t image_handle { 0 };
    uint32_t canvas_id { 0 };
    float width { 0 };
    float height { 0 };
};

// What an execution asks of the document that owns the canvas and of its renderer.
class CanvasEnvironment {
public:
    virtual ~CanvasEnvironment() = default;
    // 16,777,216 minus the pixels of the document's other canvases.
    virtual int64_t canvas_area_left() = 0;
    // The path coordinates held by the document's other canvases.
    virtual uint64_t canvas_path_floats_elsewhere() = 0;
    virtual std::optional<CanvasImageSource> canvas_image_source(int32_t node_id) = 0;
    // A font handle for a CSS font text (0 = none) and its metrics.
    virtual uint32_t create_font(std::string_view font, FontMetrics& metrics) = 0;
    // The advance width of `text` in the font.
    virtual float measure_text(uint32_t font, std::string_view text) = 0;
    // A CSS colour text as red in bits 0-7 ... alpha in 24-31; none when it does not parse.
    virtual std::optional<uint32_t> parse_color(std::string_view text) = 0;
    // A resize record asked for more pixels than the document leaves; the size stayed.
    virtual void canvas_size_refused() { }
};

// A context at the default state, sized by `canvas_reset` (0 x 0 when the size is refused).
// `allowance` is what the document's other canvases leave.
CanvasContext canvas_context_new(uint32_t canvas_id, int32_t width, int32_t height, int64_t allowance);

// Clamps each side to 0..8192 and takes the size when it fits min(allowance, 16777216)
// pixels; either way restores the default state, empties the save stack and the current
// path, and appends one reset record. Returns whether the size was taken.
bool canvas_reset(
    CanvasContext& context, int64_t allowance, int32_t width, int32_t height, std::vector<CanvasDrawRecord>& out);

// The path coordinates this canvas holds (current path and path objects).
uint64_t canvas_path_floats(CanvasContext const& context);

}

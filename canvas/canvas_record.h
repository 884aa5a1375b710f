#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "widget-sandbox/json/json_value.h"

namespace canvas {

constexpr uint32_t max_canvas_side = 8192;
constexpr int64_t max_canvas_pixels = 16777216;
// The executor refuses a path operation past this much path data over all canvases.
constexpr uint64_t max_path_data = 4194303;

// The drawing state that a reset restores.
struct DrawingState {
    double transform[6] { 1, 0, 0, 1, 0, 0 };
    uint32_t fill_color { 0xff000000 };
    uint32_t stroke_color { 0xff000000 };
    double global_alpha { 1 };
    double line_width { 1 };
    double miter_limit { 10 };
    std::string font { "10px sans-serif" };

    friend bool operator==(DrawingState const&, DrawingState const&) = default;
};

enum class DrawKind : uint8_t {
    // The canvas was cleared to its size and its drawing state reset.
    Reset,
};

// One output record of a canvas, sent to the messenger in order.
struct DrawRecord {
    DrawKind kind { DrawKind::Reset };
    uint32_t width { 0 };
    uint32_t height { 0 };

    friend bool operator==(DrawRecord const&, DrawRecord const&) = default;
};

struct CanvasRecord {
    // The low 32 bits of the element's node id.
    uint32_t handle { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
    uint64_t path_points { 0 };
    uint64_t path_commands { 0 };
    DrawingState state;
};

// An image operand of a drawing command.
struct ImageSource {
    uint32_t handle { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
};

// What the executor asks of the document that owns the canvas.
class CanvasEnvironment {
public:
    virtual ~CanvasEnvironment() = default;
    virtual std::optional<ImageSource> resolve_image_source(int64_t node_id) = 0;
    virtual uint64_t other_canvases_path_size() = 0;
};

// A record at the default state, sized to the request by `canvas_resize` (0 x 0 when the
// size is refused). `pixel_budget` is what the other canvases leave.
CanvasRecord canvas_context_new(
    int64_t node_id, int64_t width, int64_t height, int64_t pixel_budget, std::vector<DrawRecord>& out);

// Clamps each side to 0..8192 and takes the size when it fits min(budget, 16777216)
// pixels; either way resets the drawing state and appends one reset record.
void canvas_resize(
    CanvasRecord& record, int64_t pixel_budget, int64_t width, int64_t height, std::vector<DrawRecord>& out);

// Runs the drawing commands of "cmds".
void canvas_execute(CanvasRecord& record, CanvasEnvironment& environment,
    widget_sandbox::json::JsonValue const& commands, std::vector<DrawRecord>& out);

}

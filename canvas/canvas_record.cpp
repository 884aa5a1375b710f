/*
 * Creates canvas records and sizes them, appending one reset record to the output for each size
 * request. A new record starts at 0 x 0 and goes through the resize path itself, so creation and
 * later resizes obey one size rule.
 */
#include "canvas/canvas_record.h"

#include <algorithm>

namespace canvas {

CanvasRecord canvas_context_new(
    int64_t node_id, int64_t width, int64_t height, int64_t pixel_budget, std::vector<DrawRecord>& out)
{
    CanvasRecord record;
    record.handle = static_cast<uint32_t>(static_cast<uint64_t>(node_id));
    canvas_resize(record, pixel_budget, width, height, out);
    return record;
}

void canvas_resize(
    CanvasRecord& record, int64_t pixel_budget, int64_t width, int64_t height, std::vector<DrawRecord>& out)
{
    int64_t const w = std::clamp<int64_t>(width, 0, max_canvas_side);
    int64_t const h = std::clamp<int64_t>(height, 0, max_canvas_side);
    // The sides are clamped first, so the product is at most 8192 * 8192 and cannot overflow. A
    // refused size leaves the old one in place.
    if (w * h <= std::min(pixel_budget, max_canvas_pixels)) {
        record.width = static_cast<uint32_t>(w);
        record.height = static_cast<uint32_t>(h);
    }
    record.state = DrawingState {};
    out.push_back({ DrawKind::Reset, record.width, record.height });
}

void canvas_execute(CanvasRecord&, CanvasEnvironment&, widget_sandbox::json::JsonValue const&, std::vector<DrawRecord>&)
{
    // FIXME: the drawing commands come with the canvas executor; until then nothing is drawn.
}

}

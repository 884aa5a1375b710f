/*
 * Creates canvas contexts and returns them to their default state at a checked size. Creation runs
 * through canvas_reset, so both share the same limits.
 */
#include "canvas/canvas_context.h"

#include <algorithm>

namespace canvas {

CanvasContext canvas_context_new(uint32_t canvas_id, int32_t width, int32_t height, int64_t allowance)
{
    CanvasContext context;
    context.canvas_id = canvas_id;
    // A new context sends no reset record, so the one appended here is discarded.
    std::vector<CanvasDrawRecord> scratch;
    (void)canvas_reset(context, allowance, width, height, scratch);
    return context;
}

bool canvas_reset(
    CanvasContext& context, int64_t allowance, int32_t width, int32_t height, std::vector<CanvasDrawRecord>& out)
{
    // 1, 2.
    int64_t const w = std::clamp<int64_t>(width, 0, max_canvas_side);
    // Sides are clamped in 64 bits first: 8192 * 8192 is 67,108,864, which still exceeds the pixel
    // limit and is refused.
    int64_t const h = std::clamp<int64_t>(height, 0, max_canvas_side);
    // 3, 4.
    bool const fits = std::min(allowance, max_canvas_pixels) >= w * h;
    if (fits) {
        context.width = static_cast<uint32_t>(w);
        context.height = static_cast<uint32_t>(h);
    }
    context.state = DrawingState {};
    context.saved_states.clear();
    canvas_path_clear(context.path);
    out.emplace_back().kind = static_cast<uint8_t>(DrawKind::Reset);
    return fits;
}

uint64_t canvas_path_floats(CanvasContext const& context)
{
    return context.path.coords.size() + context.path_object_floats;
}

}

#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "canvas/canvas_context.h"

namespace canvas {

// Replays the command stream `commands` (an array of records; anything else draws
// nothing) against `context` and appends the draw records of its visible operations to
// `out` in command order. Malformed, refused or non-finite records are skipped silently.
// One execution appends at most what one canvas message carries: 8,192 records and
// `max_message_bytes` bytes (estimated from above); records past either are dropped.
void canvas_execute(CanvasContext& context, CanvasEnvironment& environment, JsonValue const& commands,
    std::vector<CanvasDrawRecord>& out, uint64_t max_message_bytes = 33554432);

// The colour of a CSS colour text through the context's cache of 256 texts.
std::optional<uint32_t> canvas_parse_color_cached(
    CanvasContext& context, CanvasEnvironment& environment, std::string_view text);

// The paint a style resolves to; none when it names a missing or unusable gradient.
struct CanvasPaint {
    std::vector<GradientStop> stops;
    std::array<float, 6> parameters {};
    uint32_t colour { 0xff000000 };
    uint8_t kind { 0 };
};
std::optional<CanvasPaint> canvas_resolve_paint(
    std::map<int32_t, CanvasGradient> const& gradients, CanvasStyle const& style);

}

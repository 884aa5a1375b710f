#pragma once

#include <string_view>

#include "canvas/canvas_path.h"

namespace canvas {

// Reads SVG path data into `path` (verbs and coordinates only, untransformed), with a
// lenient start (numbers before any command are a moveto). Reading stops quietly at the
// first unreadable or missing number, unknown command, number after a closepath, or point
// past the 32-bit float range; what came before stays. Iterative and linear in the text.
void svg_path_parse(std::string_view text, CanvasPath& path);

}

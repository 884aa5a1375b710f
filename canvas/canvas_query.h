#pragma once

#include <string_view>
#include <vector>

#include "canvas/canvas_context.h"

namespace canvas {

// Answers a script's canvas query ("getLineDash", "getTransform", "isPointInPath",
// "isPointInStroke"; anything else {"error":"unsupported"}) into `out`. Only reads.
void canvas_query(JsonValue& out, CanvasContext const& context, std::string_view name, JsonValue const& arguments);

using Polygon = std::vector<std::array<double, 2>>;

// The path's subpaths as polygons, each curve flattened into 16 points.
std::vector<Polygon> canvas_path_polygons(CanvasPath const& path);

// Whether (x, y) lies inside the path's fill, every polygon taken as closed.
bool canvas_point_in_fill(CanvasPath const& path, double x, double y, bool even_odd);

// Whether (x, y) lies within `half_width` of a flattened segment of the path.
bool canvas_point_in_stroke(CanvasPath const& path, double x, double y, double half_width);

}

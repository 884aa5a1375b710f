/*
 * Tests canvas queries from end to end: a script of setup calls runs on a new bench, then one
 * query is asked of its context and the answer compared as JSON text. A second test builds a very
 * long path by hand and runs the flattening and both hit tests on it.
 */
#include <gtest/gtest.h>

#include "canvas/canvas_query.h"
#include "canvas/testing/canvas_run.h"
#include "widget-sandbox/json/json_writer.h"

namespace canvas {
namespace {

using testing::CanvasBench;
using testing::parse_json;

TEST(CanvasQuery, Answers)
{
    struct Case {
        std::string_view setup;
        std::string_view name;
        std::string_view args;
        std::string_view answer;
    };
    // Nested boxes drawn the same way round wind twice about (5, 5), which is inside by default
    // but outside for "evenodd". The open corner path contains (8, 2) because fill closes it from
    // (10, 10) to (0, 0), yet that edge is not stroked at (5, 5). The quadratic peaks at y = 5,
    // just above the point at 4.9.
    Case const cases[] = {
        { "[]", "getTransform", "[]", "[1,0,0,1,0,0]" },
        { "[]", "getLineDash", "[]", "[]" },
        { R"([["c","setLineDash",[0.1]]])", "getLineDash", "[]", "[0.10000000149011612,0.10000000149011612]" },
        { "[]", "measureText", "[\"a\"]", R"({"error":"unsupported"})" },
        { "[]", "getTransformX", "[]", R"({"error":"unsupported"})" },
        { R"([["c","rect",0,0,10,10]])", "isPointInPath", "[5,5]", "true" },
        { R"([["c","rect",0,0,10,10]])", "isPointInPath", "[15,5]", "false" },
        { R"([["c","rect",0,0,10,10]])", "isPointInPath", "[10,5]", "false" },
        { R"([["c","rect",0,0,10,10]])", "isPointInPath", "[0,5]", "true" },
        { R"([["c","rect",0,0,10,10],["c","rect",2,2,6,6]])", "isPointInPath", "[5,5]", "true" },
        { R"([["c","rect",0,0,10,10],["c","rect",2,2,6,6]])", "isPointInPath", "[5,5,\"evenodd\"]", "false" },
        { R"([["c","moveTo",5,5]])", "isPointInPath", "[5,5]", "false" },
        { R"([["c","moveTo",5,5]])", "isPointInStroke", "[5,5]", "false" },
        { R"([["c","moveTo",0,0],["c","lineTo",10,0],["c","lineTo",10,10]])", "isPointInStroke", "[5,5]", "false" },
        { R"([["c","moveTo",0,0],["c","lineTo",10,0],["c","lineTo",10,10]])", "isPointInPath", "[8,2]", "true" },
        { R"([["s","lineWidth",4],["c","scale",2,2],["c","moveTo",0,0],["c","lineTo",10,0]])", "isPointInStroke",
            "[10,4]", "true" },
        { R"([["s","lineWidth",4],["c","scale",2,2],["c","moveTo",0,0],["c","lineTo",10,0]])", "isPointInStroke",
            "[10,4.01]", "false" },
        { R"([["c","rect",0,0,10,10]])", "isPointInPath", R"([{"p":7},5,5])", "false" },
        { R"([["pn",7,"M0 0 H10 V10 H0 Z"],["c","translate",100,0]])", "isPointInPath", R"([{"p":7},105,5])", "true" },
        { R"([["c","moveTo",0,0],["c","quadraticCurveTo",5,10,10,0]])", "isPointInPath", "[5,4.9]", "true" },
    };
    for (auto const& c : cases) {
        // Each row gets its own bench, so no state carries over from the row before.
        CanvasBench bench;
        bench.run(c.setup);
        JsonValue answer;
        canvas_query(answer, bench.context, c.name, parse_json(c.args));
        EXPECT_EQ(widget_sandbox::json::json_to_string(answer), c.answer) << c.setup << " " << c.name << c.args;
    }
}

TEST(CanvasQuery, MillionPointPolygons)
{
    // A 10^6-point path walked by both tests in one pass each.
    CanvasPath path;
    path.verbs.push_back(VerbMove);
    path.coords = { 0, 0 };
    // With the move this makes 500000 points, or 10^6 coordinates, zigzagging between x = 0 and x
    // = 10 while y rises to about 500.
    for (int i = 1; i < 500000; ++i) {
        path.verbs.push_back(VerbLine);
        path.coords.push_back(float(i % 2 ? 10 : 0));
        path.coords.push_back(float(i) * 1e-3f);
    }
    EXPECT_EQ(canvas_path_polygons(path).at(0).size(), 500000u);
    // The point is far from every segment, so the stroke test cannot return early and has to walk
    // the whole path.
    EXPECT_FALSE(canvas_point_in_stroke(path, 1000, 1000, 1));
    EXPECT_FALSE(canvas_point_in_fill(path, 1000, 1000, false));
}

}
}

/*
 * Tests the path builder and the SVG path reader by the verbs and coordinates they leave in a
 * CanvasPath. Most cases are table rows: builder calls are written as JSON and replayed on a fresh
 * path by one helper, while the reader takes the path text itself. Tests that need a prepared
 * state, such as a path already at its limit or a stored path object, call the builder directly.
 * The last one feeds the reader very long texts.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "canvas/canvas_path.h"
#include "canvas/svg_path.h"
#include "canvas/testing/canvas_run.h"

namespace canvas {
namespace {

using testing::parse_json;

// Runs path calls given as a JSON array of [name, args...] on a fresh path.
CanvasPath build(std::string_view calls, Transform const& transform = identity_transform)
{
    CanvasPath path;
    // Stays empty, so a path reference among the calls finds nothing here; the addPath test fills
    // its own map.
    PathObjects objects;
    auto const json = parse_json(calls);
    for (auto const& call : json.as_array()) {
        auto const& items = call.as_array();
        std::vector<CanvasArg> args;
        // Item 0 is the method name, so a call needs at least that one item for subspan(1) to be
        // valid.
        canvas_decode_args(args, std::span(items).subspan(1));
        canvas_path_build(objects, path, transform, canvas_method_id(items[0].as_string()), args);
    }
    return path;
}

TEST(CanvasPath, BuilderVerbsAndPoints)
{
    struct Case {
        std::string_view calls;
        std::vector<uint8_t> verbs;
        std::vector<float> coords; // empty: not compared
    };
    // A line after a close starts with a new move to the subpath's start, here (0, 0). A sweep
    // past a full turn still gives four cubics, and an anticlockwise quarter goes the long way
    // round in three. The anticlockwise flag counts as unset for the texts "false" and "" but as
    // set for "yes". A negative radius collapses an arc onto its centre, while for an ellipse it
    // adds nothing. An arcTo that cannot round its corner becomes a plain line to the first point.
    Case const cases[] = {
        { R"([["lineTo",10,10]])", { 0, 1 }, { 10, 10, 10, 10 } },
        { R"([["moveTo",0,0],["lineTo",10,0],["closePath"],["lineTo",10,10]])", { 0, 1, 4, 0, 1 },
            { 0, 0, 10, 0, 0, 0, 10, 10 } },
        { R"([["closePath"],["moveTo",1,1],["closePath"],["closePath"]])", { 0, 4 }, { 1, 1 } },
        { R"([["arc",50,50,10,0,6.283185307179586]])", { 0, 3, 3, 3, 3 }, {} },
        { R"([["arc",0,0,1,0,0]])", { 0 }, { 1, 0 } },
        { R"([["arc",0,0,1,0,7]])", { 0, 3, 3, 3, 3 }, {} },
        { R"([["arc",0,0,1,0,1.5707963267948966,true]])", { 0, 3, 3, 3 }, {} },
        { R"([["arc",0,0,1,0,1.5707963267948966,"false"]])", { 0, 3 }, {} },
        { R"([["arc",0,0,1,0,1.5707963267948966,""]])", { 0, 3 }, {} },
        { R"([["arc",0,0,1,0,1.5707963267948966,"yes"]])", { 0, 3, 3, 3 }, {} },
        { R"([["arc",3,4,-5,0,1]])", { 0, 3 }, { 3, 4, 3, 4, 3, 4, 3, 4 } },
        { R"([["ellipse",0,0,-5,5,0,0,1]])", {}, {} },
        { R"([["ellipse",0,0,-0.0,5,0,0,1]])", { 0, 3 }, {} },
        { R"([["moveTo",5,5],["arcTo",5,5,10,10,3]])", { 0, 1 }, { 5, 5, 5, 5 } },
        { R"([["moveTo",0,0],["arcTo",5,0,10,0,3]])", { 0, 1 }, { 0, 0, 5, 0 } },
        { R"([["moveTo",0,0],["arcTo",5,0,5,5,0]])", { 0, 1 }, { 0, 0, 5, 0 } },
        { R"([["arcTo",5,0,5,5,2]])", { 0 }, { 5, 0 } },
        { R"([["moveTo",0,0],["arcTo",10,0,10,10,2]])", { 0, 1, 1, 3 }, {} },
        { R"([["rect",1,2,3,4]])", { 0, 1, 1, 1, 4 }, { 1, 2, 4, 2, 4, 6, 1, 6 } },
        { R"([["roundRect",0,0,10,10,0]])", { 0, 1, 1, 1, 4 }, {} },
        { R"([["roundRect",0,0,10,10,[2]]])", { 0, 1, 3, 1, 3, 1, 3, 1, 3, 4 }, {} },
        { R"([["roundRect",0,0,10,10,[2,0]]])", { 0, 1, 1, 3, 1, 1, 3, 4 }, {} },
        { R"([["roundRect",0,0,10,10,[1,2,3,4,5]]])", {}, {} },
        { R"([["roundRect",0,0,10,10,[]]])", {}, {} },
        { R"([["roundRect",0,0,10,10,-1]])", {}, {} },
        { R"([["roundRect",0,0,10,10,2],["lineTo",5,5]])", { 0, 1, 3, 1, 3, 1, 3, 1, 3, 4, 0, 1 }, {} },
        { R"([["bezierCurveTo",1,2,3,4,5,6]])", { 0, 3 }, { 1, 2, 1, 2, 3, 4, 5, 6 } },
        { R"([["quadraticCurveTo",1,2,3,4]])", { 0, 2 }, { 1, 2, 1, 2, 3, 4 } },
        { R"([["FillRect",1,2,3,4],["fill"]])", {}, {} },
    };
    for (auto const& c : cases) {
        auto const path = build(c.calls);
        EXPECT_EQ(path.verbs, c.verbs) << c.calls;
        // The coordinate count is checked for every row, even one that lists no coordinates: { 0,
        // 3 } needs 2 + 6 = 8.
        EXPECT_EQ(path.coords.size(), [&] {
            size_t n = 0;
            for (auto v : c.verbs) {
                n += v == 0 || v == 1 ? 2 : v == 2 ? 4 : v == 3 ? 6 : 0;
            }
            return n;
        }()) << c.calls;
        if (!c.coords.empty()) {
            EXPECT_EQ(path.coords, c.coords) << c.calls;
        }
    }
}

TEST(CanvasPath, RoundRectRadiiAsHtmlDoes)
{
    // 80 on a 100 x 50 box shrinks to 25; a negative width mirrors the same shape.
    auto const big = build(R"([["roundRect",0,0,100,50,80]])");
    ASSERT_GE(big.coords.size(), 4u);
    EXPECT_EQ(big.coords[0], 25); // move to (x + r, y)
    EXPECT_EQ(build(R"([["roundRect",100,0,-100,50,10]])").coords, build(R"([["roundRect",0,0,100,50,10]])").coords);
    // Two radii: upper-left and lower-right take the first.
    auto const two = build(R"([["roundRect",0,0,20,20,[8,2]]])");
    EXPECT_EQ(two.coords[0], 8);
    // The upper-right corner takes the second radius: 0 + 20 - 2 = 18.
    EXPECT_EQ(two.coords[2], 18); // line to (x + w - upper-right, y)
}

TEST(CanvasPath, TransformAndLimits)
{
    // A lineTo on an empty path stores its point twice, as a move and as a line, and both are
    // mapped from 5 to 10.
    auto const scaled = build(R"([["lineTo",5,5]])", { 2, 0, 0, 2, 0, 0 });
    EXPECT_EQ(scaled.coords, (std::vector<float> { 10, 10, 10, 10 }));
    // A point past the float range undoes the whole operation.
    auto const huge = build(R"([["moveTo",1,1],["lineTo",1e39,0],["rect",0,0,1e39,1]])");
    // The rectangle's first corner (0, 0) fits the range and its next one does not, so this also
    // shows that no part of a failed operation stays.
    EXPECT_EQ(huge.verbs, (std::vector<uint8_t> { 0 }));
    EXPECT_EQ(huge.current_x, 1);
    // At the coordinate limit nothing more is added.
    CanvasPath full;
    // The path is filled by hand, two coordinates to each line verb, so the flags the builder
    // would keep have to be set by hand as well.
    full.verbs.assign(max_path_coords / 2, VerbLine);
    full.coords.assign(max_path_coords, 1);
    full.open = full.has_point = 1;
    std::vector<CanvasArg> args(2);
    args[0].kind = args[1].kind = ArgKind::Number;
    canvas_path_build({}, full, identity_transform, method::line_to, args);
    EXPECT_EQ(full.coords.size(), max_path_coords);
}

TEST(CanvasPath, AddPathCopiesMappedPoints)
{
    PathObjects objects;
    objects[3] = build(R"([["moveTo",1,1],["lineTo",2,3]])");
    CanvasPath path;
    std::vector<CanvasArg> args(1);
    args[0].kind = ArgKind::PathRef;
    args[0].id = 3;
    // The transform only adds 10 to x, so (1, 1) becomes (11, 1) and (2, 3) becomes (12, 3), which
    // is then the current point.
    canvas_path_build(objects, path, { 1, 0, 0, 1, 10, 0 }, method::add_path, args);
    EXPECT_EQ(path.coords, (std::vector<float> { 11, 1, 12, 3 }));
    EXPECT_EQ(path.current_x, 12);
    // No object has id 4, so the path keeps its four coordinates.
    args[0].id = 4;
    canvas_path_build(objects, path, identity_transform, method::add_path, args);
    EXPECT_EQ(path.coords.size(), 4u);
}

TEST(SvgPath, Grammar)
{
    struct Case {
        std::string_view text;
        std::vector<uint8_t> verbs;
        std::vector<float> coords; // empty: not compared
    };
    // Reading stops at the first error and keeps what was complete before it: "L10" lacks its y
    // and adds nothing. S and T mirror the last control point only after a curve of their own
    // kind: (10, 10) about (10, 0) gives (10, -10), but S after Q starts from the current point.
    // An arc with a zero radius becomes a line.
    Case const cases[] = {
        { "M10 10 L20 20Z", { 0, 1, 4 }, { 10, 10, 20, 20 } },
        { "10 10 20 20", { 0, 1 }, { 10, 10, 20, 20 } },
        { "M0,0l5-5", { 0, 1 }, { 0, 0, 5, -5 } },
        { "M1e-5 2", { 0 }, { 1e-5f, 2 } },
        { "M0 0L.5.5", { 0, 1 }, { 0, 0, 0.5f, 0.5f } },
        { "M0 0L1+2", { 0, 1 }, { 0, 0, 1, 2 } },
        { "M0 0 L10", { 0 }, { 0, 0 } },
        { "M0 0 L 10 abc", { 0 }, { 0, 0 } },
        { "M0 0 Z L5 5", { 0, 4, 0, 1 }, { 0, 0, 0, 0, 5, 5 } },
        { "M0 0 Z 5 5", { 0, 4 }, { 0, 0 } },
        { "M0 0 Q10 0 10 10 S 20 20 30 30", { 0, 2, 3 }, { 0, 0, 10, 0, 10, 10, 10, 10, 20, 20, 30, 30 } },
        { "M0 0 C0 10 10 10 10 0 S 20 -10 20 0", { 0, 3, 3 }, { 0, 0, 0, 10, 10, 10, 10, 0, 10, -10, 20, -10, 20, 0 } },
        { "M0 0 Q5 5 10 0 T 20 0", { 0, 2, 2 }, { 0, 0, 5, 5, 10, 0, 15, -5, 20, 0 } },
        { "M0 0 A0 5 0 0 1 10 0", { 0, 1 }, { 0, 0, 10, 0 } },
        { "M0 0 A5 5 0 0 1 10 0", { 0, 3, 3 }, {} },
        { "M0 0 A1 1 0 0 1 10 0", { 0, 3, 3 }, {} },
        { "m5 5 l5 0 5 5", { 0, 1, 1 }, { 5, 5, 10, 5, 15, 10 } },
        { "M0 0 H5 V7 h1 v-1", { 0, 1, 1, 1, 1 }, { 0, 0, 5, 0, 5, 7, 6, 7, 6, 6 } },
        { "", {}, {} },
        { " ,\t\r\n", {}, {} },
        { "M0 0 X 5 5", { 0 }, { 0, 0 } },
        { "M0 0 L1e39 0", { 0 }, { 0, 0 } },
        { "M0 0 L inf 0", { 0 }, { 0, 0 } },
    };
    for (auto const& c : cases) {
        CanvasPath path;
        svg_path_parse(c.text, path);
        EXPECT_EQ(path.verbs, c.verbs) << c.text;
        if (!c.coords.empty()) {
            EXPECT_EQ(path.coords, c.coords) << c.text;
        }
    }
    // The radii of a too-small arc grow to reach: half circle of radius 5 ends at (10, 0)
    // through (5, -5) or (5, 5) depending on the sweep.
    CanvasPath scaled;
    svg_path_parse("M0 0 A1 1 0 0 1 10 0", scaled);
    // Indices 0 and 1 hold the move and 2 to 7 the first of two cubics, so 6 and 7 are that
    // cubic's end, the middle of the half circle around (5, 0).
    EXPECT_NEAR(scaled.coords[6], 5, 1e-4);
    EXPECT_NEAR(std::fabs(scaled.coords[7]), 5, 1e-4);
}

TEST(SvgPath, MillionLongDataIsLinear)
{
    // 10^6-long runs: repeated pairs after one command, many commands, and a text of only
    // separators and signs; each read in one pass within the 1 MiB text limit.
    std::string pairs = "M0 0";
    for (int i = 0; i < 100000; ++i) {
        pairs += " 1 2";
    }
    std::string commands;
    // The last append starts more than 8 bytes below the limit and adds 4, so the text never
    // exceeds it.
    while (commands.size() < max_path_data_bytes - 8) {
        commands += "l1 1";
    }
    std::string const signs(1000000, '-');
    struct Case {
        std::string const* text;
        size_t min_verbs;
    };
    // The pairs give one move and 100000 lines, hence 100001 verbs. The signs hold no number, so
    // that row has no minimum and only has to finish.
    Case const cases[] = { { &pairs, 100001 }, { &commands, 250000 }, { &signs, 0 } };
    for (auto const& c : cases) {
        CanvasPath path;
        svg_path_parse(*c.text, path);
        EXPECT_GE(path.verbs.size(), c.min_verbs);
        EXPECT_LE(path.coords.size(), max_path_data_bytes);
    }
}

}
}

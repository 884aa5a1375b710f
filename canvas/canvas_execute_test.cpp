/*
 * Runs small JSON command streams through a CanvasBench and checks both the draw records that come
 * out and what stays behind in the context: state, saved states, gradients, path objects, counters
 * and the colour cache. Most tests are tables of a stream and its expected result, with a fresh
 * bench per row where one row could disturb the next. Where a bench is reused on purpose, the
 * order of the runs matters, because the context carries objects and state from one run to the
 * next. Limits are probed from both sides where possible, with the largest input that passes and
 * the smallest that does not.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "canvas/canvas_execute.h"
#include "canvas/testing/canvas_run.h"

namespace canvas {
namespace {

using testing::CanvasBench;
using testing::coords_of;
using testing::float_of;
using testing::parse_json;
using testing::verbs_of;

// Every float a record carries is finite.
bool record_is_finite(CanvasDrawRecord const& r)
{
    // Some floats travel as their bits in uint32_t fields, so they are turned back into floats
    // before the test; an infinity compared as an integer would pass unnoticed.
    auto finite_bits = [](uint32_t v) { return std::isfinite(float_of(v)); };
    for (float f : { r.matrix.a, r.matrix.b, r.matrix.c, r.matrix.d, r.matrix.e, r.matrix.f, r.float4, r.float7,
             r.float10, r.float21, r.float28, r.float29 }) {
        if (!std::isfinite(f)) {
            return false;
        }
    }
    for (uint32_t v : r.payload0.list) {
        if (!finite_bits(v)) {
            return false;
        }
    }
    // These integer fields hold float bits too. The first element of values12_15 is not among them
    // and stays unchecked here, so a new float field has to be added to one of these lists by
    // hand.
    for (uint32_t v : { r.value9, r.values12_15[1], r.values12_15[2], r.values12_15[3], r.values19_20[0],
             r.values19_20[1], r.value22, r.values30_33[0], r.values30_33[1], r.values30_33[2], r.values30_33[3] }) {
        if (!finite_bits(v)) {
            return false;
        }
    }
    return true;
}

// Checks which records count as commands at all, and which of them a canvas without area still
// obeys.
TEST(CanvasExecute, RecordShapesAndGates)
{
    struct Case {
        std::string_view stream;
        uint32_t width;
        size_t records;
    };
    // Names are matched exactly, so "FillRect" and the tags "C" and "cc" draw nothing, and a fill
    // of an empty path leaves no record. In the row with rect, the rect itself yields no record
    // and the fill, stroke and clearRect yield three. In the last row the canvas starts with width
    // 0, but the resize to 5 by 5 gives one record and makes room for the fillRect, so two come
    // out.
    Case const cases[] = {
        { R"({"c":1})", 10, 0 },
        { R"("fillRect")", 10, 0 },
        { "null", 10, 0 },
        { R"([["c","fillRect",0,0,10,10]])", 10, 1 },
        { R"([["c","fillRect",0,0,10,10]])", 0, 0 },
        { R"([["c"],[5,"fill"],["C","fillRect",0,0,1,1],["x","fillRect"],["cc","fillRect"]])", 10, 0 },
        { R"([["c","FillRect",0,0,10,10],["c","fill"]])", 10, 0 },
        { R"([["c","rect",0,0,1,1],["c","fill"],["c","stroke"],["c","clearRect",0,0,1,1]])", 10, 3 },
        { R"([["r",5,5],["c","fillRect",0,0,1,1]])", 0, 2 },
    };
    for (auto const& c : cases) {
        CanvasBench bench;
        // The height stays 10 in all rows, so a width of 0 alone is enough to stop drawing.
        bench.context = canvas_context_new(1, c.width, 10, max_canvas_pixels);
        EXPECT_EQ(bench.run(c.stream).size(), c.records) << c.stream;
    }
    // On a zero-sized canvas state properties and objects still take effect, calls do not.
    CanvasBench zero;
    zero.context = canvas_context_new(1, 0, 0, max_canvas_pixels);
    zero.run(R"([["s","lineWidth",3],["c","save"],["c","translate",1,1],["g",1,"linear",0,0,1,1],["pn",2,"M0 0"]])");
    EXPECT_EQ(zero.context.state.line_width, 3);
    EXPECT_TRUE(zero.context.saved_states.empty());
    EXPECT_EQ(zero.context.state.transform, identity_transform);
    EXPECT_EQ(zero.context.gradients.size(), 1u);
    EXPECT_EQ(zero.context.path_objects.size(), 1u);
}

// Pins how JSON values become ids and arguments, including those of the wrong type.
TEST(CanvasExecute, ArgumentDecoding)
{
    struct IdCase {
        std::string_view json;
        int32_t id;
    };
    // Ids are cut toward zero and held to the int32_t range, so -3.9 gives -3 and 1e300 gives the
    // largest id. Text gives 0, and so does 1e400, which is beyond a double, instead of the
    // largest id. The smallest int32_t is written as a subtraction because 2147483648 does not fit
    // an int before the minus applies.
    IdCase const ids[] = { { "3.9", 3 }, { "-3.9", -3 }, { "1e300", 2147483647 }, { "-1e300", -2147483647 - 1 },
        { "\"7\"", 0 }, { "1e400", 0 } };
    for (auto const& c : ids) {
        EXPECT_EQ(canvas_integer_id(parse_json(c.json)), c.id) << c.json;
    }
    // Where an object has several keys, "g" wins over "p" and "n" wins over "b64". A reference
    // whose id is no number still counts as a reference, with id 0, but a "b64" that is no text
    // makes the whole argument None.
    auto const values = parse_json(
        R"([{"g":2,"p":5},{"p":"x"},{"b64":1},{"b64":"AAEC","w":1},{"n":4,"b64":"AA"},{"b64":"AA=E"},true,[1,"a"],{}])");
    std::vector<CanvasArg> args;
    canvas_decode_args(args, values.as_array());
    ASSERT_EQ(args.size(), 9u);
    EXPECT_EQ(args[0].kind, ArgKind::GradientRef);
    EXPECT_EQ(args[0].id, 2);
    EXPECT_EQ(args[1].kind, ArgKind::PathRef);
    EXPECT_EQ(args[1].id, 0);
    EXPECT_EQ(args[2].kind, ArgKind::None);
    EXPECT_EQ(args[3].kind, ArgKind::ImageData);
    // The length is given because the text begins with a zero byte, at which a plain C string
    // would end. The missing "h" reads as 0.
    EXPECT_EQ(args[3].pixels->bytes, std::string("\0\1\2", 3));
    EXPECT_EQ(args[3].width, 1);
    EXPECT_EQ(args[3].height, 0);
    EXPECT_EQ(args[4].kind, ArgKind::NodeRef);
    // The "=" in the middle does not end the data: the E behind it still supplies bits, which is
    // where the second byte, 1, comes from.
    EXPECT_EQ(args[5].pixels->bytes, std::string("\0\1", 2));
    EXPECT_EQ(args[6].number, 1);
    // A list element that is no number becomes 0 instead of being left out, so the elements after
    // it keep their positions.
    EXPECT_EQ(args[7].list, (std::vector<float> { 1, 0 }));
    EXPECT_EQ(args[8].kind, ArgKind::None);
}

// Sets one property per row on a fresh context and compares the whole state with the default one,
// so a value equal to the default counts as no change.
TEST(CanvasExecute, PropertyValues)
{
    struct Case {
        std::string_view property;
        std::string value;
        bool changes;
    };
    // Values outside a property's range are ignored, not pulled into it: globalAlpha 1.5 leaves
    // the default. 1e39 is a finite double but more than a float can hold, and is refused like
    // 1e400. A font may have 512 characters but not 513. A fillStyle naming gradient 9 is accepted
    // although no such gradient exists, since the reference is looked up at drawing time.
    Case const cases[] = {
        { "globalAlpha", "1.5", false },
        { "globalAlpha", "-0.1", false },
        { "globalAlpha", "\"0.5\"", false },
        { "globalAlpha", "0", true },
        { "lineWidth", "0", false },
        { "lineWidth", "-1", false },
        { "lineWidth", "0.5", true },
        { "lineWidth", "true", false }, // true is 1, the default
        { "lineWidth", "1e39", false },
        { "lineWidth", "1e400", false },
        { "shadowBlur", "-1", false },
        { "shadowBlur", "250", true },
        { "lineCap", "\"Round\"", false },
        { "lineCap", "\"round\"", true },
        { "globalCompositeOperation", "\"plus-lighter\"", false },
        { "globalCompositeOperation", "\"luminosity\"", true },
        { "font", "\"\"", false },
        { "font", "\"" + std::string(513, 'a') + "\"", false },
        { "font", "\"" + std::string(512, 'a') + "\"", true },
        { "fillStyle", "\"nonsense\"", false },
        { "fillStyle", "\"#f00\"", true },
        { "fillStyle", "{\"g\":9}", true },
        { "shadowOffsetX", "1e400", false },
        { "unknownProperty", "1", false },
    };
    for (auto const& c : cases) {
        CanvasBench bench;
        // The pieces join into one record; lineWidth with 0.5 becomes [["s","lineWidth",0.5]]. The
        // value is pasted as raw JSON, so text values in the table bring their own quotes.
        bench.run(std::string(R"([["s",")") + std::string(c.property) + "\"," + c.value + "]]");
        EXPECT_EQ(bench.context.state != DrawingState {}, c.changes) << c.property << " " << c.value;
    }
    CanvasBench bench;
    bench.run(R"([["s","shadowBlur",250],["s","globalCompositeOperation","luminosity"],["s","lineWidth"]])");
    // The blur is the exception to refusing values that are too large: 250 is stored as 100.
    EXPECT_EQ(bench.context.state.shadow_blur, 100);
    EXPECT_EQ(bench.context.state.composite_op, 25);
}

// Covers the state stack, dash lists and transform calls, in each case with the state left behind
// by refused input.
TEST(CanvasExecute, SaveRestoreDashAndTransforms)
{
    CanvasBench bench;
    std::string stream = R"([["s","lineWidth",2],)";
    // The widths after the saves run from 3 to 602, so the final 2 can come only from the state
    // stored by the first save.
    for (int i = 0; i < 600; ++i) {
        stream += R"(["c","save"],["s","lineWidth",)" + std::to_string(i + 3) + "],";
    }
    for (int i = 0; i < 600; ++i) {
        stream += R"(["c","restore"],)";
    }
    // The records each end in a comma; overwriting the last one with the bracket keeps the text
    // valid JSON.
    stream.back() = ']';
    bench.run(stream);
    EXPECT_EQ(bench.context.state.line_width, 2);

    struct DashCase {
        std::string_view list;
        std::vector<float> dash;
    };
    // The list { 9 } set beforehand marks "unchanged". A negative, too large or non-list argument
    // leaves it, while an empty list clears it. A list of odd length is doubled, so three entries
    // become six and the single 5 becomes 5, 5.
    DashCase const dashes[] = { { "[1,-2]", { 9 } }, { "[5]", { 5, 5 } }, { "[]", {} },
        { "[1,2,3]", { 1, 2, 3, 1, 2, 3 } }, { "[-0.0]", { 0, 0 } }, { "[1e39]", { 9 } }, { "5", { 9 } } };
    for (auto const& c : dashes) {
        CanvasBench b;
        b.context.state.line_dash = { 9 };
        b.run(std::string(R"([["c","setLineDash",)") + std::string(c.list) + "]]");
        EXPECT_EQ(b.context.state.line_dash, c.dash) << c.list;
    }
    // This pins the constant itself, max_line_dash, below 65.
    std::vector<float> const sixty_five(65, 1);
    EXPECT_TRUE(sixty_five.size() > max_line_dash);

    struct TransformCase {
        std::string_view calls;
        Transform expected;
    };
    // The rows start from a scale of 2, so the expected matrix { 2, 0, 0, 2, 0, 0 } means the call
    // was without effect. Translating by (1, 2) gives offsets 2 and 4 because the shift is scaled
    // too. A missing second scale factor counts as 1, so the first scale by 1e20 gives 2e20 and 2;
    // the next would reach 2e40, past a float, and is refused. A list of five numbers resets the
    // matrix instead of being ignored.
    TransformCase const transforms[] = {
        { R"(["c","setTransform",[1,2,3,4,5,6]])", { 1, 2, 3, 4, 5, 6 } },
        { R"(["c","setTransform",[1,2,3,4,5]])", identity_transform },
        { R"(["c","setTransform",[1,2,3,4,5,1e39]])", { 2, 0, 0, 2, 0, 0 } },
        { R"(["c","setTransform",1,2,3,4,5,1e400])", { 2, 0, 0, 2, 0, 0 } },
        { R"(["c","rotate"])", { 2, 0, 0, 2, 0, 0 } },
        { R"(["c","translate",1,2])", { 2, 0, 0, 2, 2, 4 } },
        { R"(["c","scale",1e20],["c","scale",1e20])", { 2e20, 0, 0, 2, 0, 0 } },
        { R"(["c","transform",1,0,0,1,3,0])", { 2, 0, 0, 2, 6, 0 } },
        { R"(["c","resetTransform"])", identity_transform },
    };
    for (auto const& c : transforms) {
        CanvasBench b;
        b.run(std::string(R"([["c","scale",2,2],)") + std::string(c.calls) + "]");
        EXPECT_EQ(b.context.state.transform, c.expected) << c.calls;
    }
}

// Feeds overflowing numbers through paths, transforms, text, images, dashes and gradients, mixed
// with good calls that must still work.
TEST(CanvasExecute, NonFiniteNeverReachesARecord)
{
    CanvasBench bench;
    auto const records = bench.run(R"([
        ["c","moveTo",0,0],["c","lineTo",1e400,5],["c","lineTo",1e39,5],["c","lineTo",-1e400,1],
        ["c","arc",0,0,1e300,0,6.3],["c","fillRect",0,0,1e39,1],["c","scale",1e300,1e300],["c","scale",1e300],
        ["c","fillText","a",1e39,0],["c","drawImage",{"n":2},1e39,0],["c","translate",1e400,0],
        ["c","lineTo",5,5],["c","fill"],["c","stroke"],["s","lineDashOffset",1e39],
        ["c","setLineDash",[1e39]],["c","setTransform",[1,0,0,1,0,1e39]],["c","fillRect",1,1,2,2],
        ["g",1,"linear",0,0,1e39,0],["g",2,"linear",0,0,1,0],["gs",2,1e400,"#fff"],["gs",2,0.5,"#fff"],
        ["s","fillStyle",{"g":2}],["c","fillRect",0,0,3,3]])");
    // The four are the fill and stroke of the path, the fillRect at (1, 1) and the last fillRect,
    // which is painted with gradient 2. The refused lines and the huge arc left no points behind,
    // so the path is just (0, 0) to (5, 5).
    ASSERT_EQ(records.size(), 4u);
    for (auto const& r : records) {
        EXPECT_TRUE(record_is_finite(r));
    }
    EXPECT_EQ(coords_of(records[0]), (std::vector<float> { 0, 0, 5, 5 }));
    // A gradient with one coordinate too large is not created at all, while a bad stop is dropped
    // alone and its gradient lives on with the good one.
    EXPECT_FALSE(bench.context.gradients.contains(1));
    EXPECT_EQ(bench.context.gradients.at(2).stops.size(), 1u);
    EXPECT_EQ(bench.context.state.transform, identity_transform);
}

// Tests the limits on the output of one execution: message bytes, draw budget and number of
// records.
TEST(CanvasExecute, DrawBudgetAndOutputLimits)
{
    CanvasBench bench;
    // A path object of 999,998 coordinates, filled seventeen times in one stream.
    std::string data = "M0 0";
    // The move and 499,998 horizontal steps make 499,999 points, two coordinates each.
    for (int i = 0; i < 499998; ++i) {
        data += "h1";
    }
    bench.run(R"([["pn",1,")" + data + R"("]])");
    ASSERT_EQ(bench.context.path_objects.at(1).coords.size(), 999998u);
    std::string fills = "[";
    for (int i = 0; i < 17; ++i) {
        fills += R"(["c","fill",{"p":1}],)";
    }
    fills.back() = ']';
    // One message of 32 MiB carries seven such records (4.5 MB each); past the message cap
    // the draw budget alone stops the seventeenth.
    EXPECT_EQ(bench.run(fills).size(), 7u);
    bench.max_message_bytes = UINT64_MAX;
    EXPECT_EQ(bench.run(fills).size(), 16u);
    // Sixteen fills charge 15,999,968 coordinates. The seventeenth would bring the sum to
    // 16,999,966; it is refused and not charged. The single fill below draws again, so the budget
    // starts afresh with the next run.
    EXPECT_EQ(bench.context.draw_budget_used, 16u * 999998);
    EXPECT_EQ(bench.run(R"([["c","fill",{"p":1}]])").size(), 1u);

    // A missing gradient draws nothing but keeps its charge.
    CanvasBench gradient;
    gradient.run(R"([["c","rect",0,0,1,1],["s","fillStyle",{"g":5}]])");
    EXPECT_TRUE(gradient.run(R"([["c","fill"],["c","clearRect",0,0,1,1]])").size() == 1);
    // The charge is the rectangle's four points, two coordinates each. The one record above comes
    // from the clearRect, which needs no gradient.
    EXPECT_EQ(gradient.context.draw_budget_used, 8u);

    // 8,193 records give 8,192; a 64 MiB putImageData is dropped and the stream goes on.
    CanvasBench many;
    std::string stream = "[";
    for (int i = 0; i < 8193; ++i) {
        stream += R"(["c","fillRect",0,0,1,1],)";
    }
    stream.back() = ']';
    EXPECT_EQ(many.run(stream).size(), 8192u);
    auto big = JsonValue::array();
    auto call = JsonValue::array();
    call.push(JsonValue::string("c"));
    call.push(JsonValue::string("putImageData"));
    auto image = JsonValue::object();
    image.set_str("b64", std::string(size_t(4096) * 4096 * 4 / 3 * 4, 'A'));
    image.set_i32("w", 4096);
    image.set_i32("h", 4096);
    call.push(std::move(image));
    big.push(std::move(call));
    big.push(parse_json(R"(["c","fillRect",0,0,1,1])"));
    auto const records = many.run(big);
    // The same bench gave 8,192 records just before, so the record limit counts per run, not over
    // the life of the context.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, uint8_t(DrawKind::Fill));
}

// Tests when a clip becomes too costly and how clips travel with the records drawn under them.
TEST(CanvasExecute, ClipsAndTheirCosts)
{
    CanvasBench bench;
    // Past 16,384 the clip hides everything until a restore.
    std::string data = "M0 0";
    // The move and 8,183 lines give 8,184 points, thus 16,368 coordinates. A clip costs its
    // coordinates plus 16, as the two rectangles further down show, so this path reaches exactly
    // 16,384 and is still allowed.
    for (int i = 0; i < 8183; ++i) {
        data += "l1 0";
    }
    bench.run(R"([["pn",1,")" + data + R"("]])");
    ASSERT_EQ(bench.context.path_objects.at(1).coords.size(), 16368u);
    // One more line makes 16,370 coordinates and a cost of 16,386, just over the limit.
    bench.run(R"([["pn",2,")" + data + R"(l1 0"]])");
    auto const records = bench.run(
        R"([["c","save"],["c","clip",{"p":2}],["c","fillRect",0,0,1,1],["c","restore"],["c","save"],["c","clip",{"p":1},"evenodd"],["c","fillRect",0,0,1,1],["c","restore"],["c","fillRect",0,0,1,1]])");
    ASSERT_EQ(records.size(), 3u);
    ASSERT_TRUE(records[0].group);
    ASSERT_EQ(records[0].group->entries.size(), 1u);
    // Drawing under the refused clip still gives a record; its clip is an entry with an empty
    // outline, which covers nothing. Dropping the entry instead would let the drawing show
    // unclipped.
    EXPECT_TRUE(records[0].group->entries[0].payload.list.empty());
    ASSERT_TRUE(records[1].group);
    EXPECT_EQ(records[1].group->entries[0].payload.list.size(), 16368u);
    // The byte is 1 for the "evenodd" rule.
    EXPECT_EQ(records[1].group->entries[0].byte, 1);
    EXPECT_FALSE(records[2].group);

    // Saved states sharing one clip list count it once.
    CanvasBench stack;
    stack.run(R"([["c","rect",0,0,1,1],["c","clip"],["c","save"],["c","save"],["c","clip"],["c","save"]])");
    // The path survives the first clip, so the second clip uses the same rectangle: twice 8
    // coordinates plus 16 makes 48. The three saves add nothing to it.
    EXPECT_EQ(stack.context.state.clip_cost, 48u);
    EXPECT_EQ(stack.context.state.clip->entries.size(), 2u);
}

// Covers the limits on stored objects, the order of gradient stops, and the paint that a gradient
// resolves to.
TEST(CanvasExecute, GradientsAndPathObjects)
{
    CanvasBench bench;
    std::string stream = "[";
    for (int id = 1; id <= 4097; ++id) {
        stream += R"(["g",)" + std::to_string(id) + R"(,"linear",0,0,1,1],["pn",)" + std::to_string(id) + "],";
    }
    stream.back() = ']';
    bench.run(stream);
    // Both stores hold 4,096 objects but behave differently when full: a new gradient pushes out
    // an old one, here id 1, while a new path object is refused, so id 4097 is missing.
    EXPECT_EQ(bench.context.gradients.size(), 4096u);
    EXPECT_FALSE(bench.context.gradients.contains(1));
    EXPECT_EQ(bench.context.path_objects.size(), 4096u);
    EXPECT_FALSE(bench.context.path_objects.contains(4097));
    // Replacing an existing path object still works when the store is full, because the count does
    // not grow.
    bench.run(R"([["pn",5,"M1 1"]])");
    EXPECT_EQ(bench.context.path_objects.at(5).coords.size(), 2u);

    // Offsets are held to the range 0 to 1, so 1.7 becomes 1 and -3 becomes 0, and the stop with a
    // bad colour is dropped. Stops are kept sorted, and one with an offset already present goes in
    // front of the earlier one: blue, added last at 0.5, comes before red.
    bench.run(R"([["g",9,"radial",0,0,0,0,0,10],["gs",9,0.5,"#f00"],["gs",9,0.2,"#0f0"],["gs",9,0.5,"#00f"],
        ["gs",9,1.7,"#fff"],["gs",9,-3,"#000"],["gs",9,0.1,"bad"]])");
    auto const& stops = bench.context.gradients.at(9).stops;
    ASSERT_EQ(stops.size(), 5u);
    std::vector<std::pair<float, uint32_t>> got;
    for (auto const& s : stops) {
        got.emplace_back(s.offset, s.colour);
    }
    EXPECT_EQ(got,
        (std::vector<std::pair<float, uint32_t>> {
            { 0, 0xff000000 }, { 0.2f, 0xff00ff00 }, { 0.5f, 0xff0000ff }, { 0.5f, 0xffff0000 }, { 1, 0xffffffff } }));

    struct PaintCase {
        std::string_view gradient;
        std::optional<uint8_t> kind; // none: no paint
        uint32_t colour;
    };
    // No paint means the gradient was not created, because a number was missing or its type was
    // misspelt. Kind 0 with colour 0 is a gradient that exists but paints nothing: it has no
    // stops, or its two ends or circles coincide. Kinds 1, 2 and 3 are linear, radial and conic.
    PaintCase const paints[] = {
        { R"(["g",1,"linear",0,0,0,0],["gs",1,0,"#fff"])", 0, 0 },
        { R"(["g",1,"linear",0,0,1])", std::nullopt, 0 },
        { R"(["g",1,"linear",0,0,1,0])", 0, 0 },
        { R"(["g",1,"linear",0,0,1,0],["gs",1,0,"#fff"])", 1, 0xff000000 },
        { R"(["g",1,"radial",0,0,0,0,0,10],["gs",1,0,"#fff"])", 2, 0xff000000 },
        { R"(["g",1,"radial",0,0,10,0,0,10],["gs",1,0,"#fff"])", 0, 0 },
        { R"(["g",1,"conic",1,2,3],["gs",1,0,"#fff"])", 3, 0xff000000 },
        { R"(["g",1,"Linear",0,0,1,0],["gs",1,0,"#fff"])", std::nullopt, 0 },
    };
    for (auto const& c : paints) {
        CanvasBench b;
        b.run(std::string("[") + std::string(c.gradient) + "]");
        // The style is built by hand and names gradient 1; its own colour comes through unchanged
        // when the gradient is usable.
        auto const paint = canvas_resolve_paint(b.context.gradients, CanvasStyle { 0xff000000, 1, 1 });
        ASSERT_EQ(paint.has_value(), c.kind.has_value()) << c.gradient;
        if (paint) {
            EXPECT_EQ(paint->kind, *c.kind) << c.gradient;
            EXPECT_EQ(paint->colour, c.colour) << c.gradient;
        }
    }

    // A long path-data text makes an empty object; addPath of an object onto itself adds nothing.
    CanvasBench objects;
    objects.run(R"([["pn",3,"M0 0 L1 1"],["pc",3,"addPath",{"p":3}],["pc",3,"lineTo",5,5]])");
    // The verbs are a move and two lines, so three points and six floats. Had the object been
    // appended to itself, there would be five verbs.
    EXPECT_EQ(objects.context.path_objects.at(3).verbs, (std::vector<uint8_t> { 0, 1, 1 }));
    EXPECT_EQ(objects.context.path_object_floats, 6u);
    objects.run(R"([["pn",3,")" + std::string(max_path_data_bytes + 1, ' ') + R"("]])");
    EXPECT_TRUE(objects.context.path_objects.at(3).verbs.empty());
    // Replacing an object gives its floats back to the running total; otherwise repeated
    // replacement would use up the budget.
    EXPECT_EQ(objects.context.path_object_floats, 0u);
}

// Tests the path budget, in which the floats counted outside this context take part as well.
TEST(CanvasExecute, DocumentPathBudget)
{
    CanvasBench bench;
    bench.run(R"([["pn",1,"M0 0 L1 1 L2 2"]])");
    // The object holds three points, or 6 floats, so the budget is now exactly full. The object of
    // four points needs 8 floats and does not fit even in place of the old one; the single point
    // needs 2 and does.
    bench.env.floats_elsewhere = path_budget - 6;
    // Path calls are refused; fills of what exists still draw; a smaller path object fits.
    auto const records = bench.run(R"([["c","lineTo",1,1],["c","fill",{"p":1}],["pc",1,"lineTo",3,3],
        ["pn",1,"M0 0 L9 9 L9 9 L9 9"],["pn",1,"M0 0"]])");
    EXPECT_TRUE(bench.context.path.verbs.empty());
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(bench.context.path_objects.at(1).coords.size(), 2u);
}

// Covers text cutting and placement, the forms of drawImage, its placeholder, and putImageData.
TEST(CanvasExecute, TextImagesAndPixels)
{
    CanvasBench bench;
    std::string two_byte;
    for (int i = 0; i < 5000; ++i) {
        two_byte += "\xc3\xa9";
    }
    auto const cut = bench.run(R"([["c","fillText",")" + two_byte + R"(",0,0],["c","fillText","a)" + two_byte
        + R"(",0,0],["c","fillText","ab",0,0,0],["c","fillText","ab",0,0,-5],["c","fillText",5,0,0]])");
    ASSERT_EQ(cut.size(), 2u);
    // Text is cut to 4,096 bytes without splitting a character: 2,048 two-byte characters fit
    // exactly, but after the one-byte "a" only 2,047 do, giving 4,095. A maximum width of 0 or
    // less, or a number in place of the text, gives no record.
    EXPECT_EQ(cut[0].payload.size(), 4096u);
    EXPECT_EQ(cut[1].payload.size(), 4095u);

    auto const placed = bench.run(R"([["s","textAlign","center"],["s","textBaseline","top"],
        ["s","setLineDash",[1]],["c","setLineDash",[1]],["c","fillText","0123456789",4,10,50],
        ["c","strokeText","ab",0,0]])");
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].float21, 0.5f);
    // The maximum width of 50 is stored negated.
    EXPECT_EQ(float_of(placed[0].value22), -50);
    // The y of 10 moves down by 8 for the "top" baseline with the default 10px font.
    EXPECT_EQ(float_of(placed[0].values19_20[1]), 18);
    EXPECT_TRUE(placed[0].list8.empty());
    EXPECT_FALSE(placed[0].flag23);
    // The dash reaches the stroked text but not the filled one. As a property, "setLineDash" does
    // nothing; the call is what set the list, doubled to two entries.
    EXPECT_EQ(placed[1].list8.size(), 2u);
    EXPECT_TRUE(placed[1].flag23);

    bench.env.sources[2] = CanvasImageSource { 5, 0, 96, 48 };
    bench.env.sources[3] = CanvasImageSource { 0, 0, 96, 48 };
    bench.env.sources[4] = CanvasImageSource { 0, 4, 0, 10 };
    struct ImageCase {
        std::string_view call;
        size_t records;
    };
    // drawImage takes 2, 4 or 8 numbers after the image; 3 or 6 give nothing. An empty source
    // rectangle, an image without width and an unknown node draw nothing either, but a negative
    // target width is allowed. Node 3 is known by size alone and draws as a placeholder of three
    // records.
    ImageCase const images[] = {
        { R"(["c","drawImage",{"n":2},1,2])", 1 },
        { R"(["c","drawImage",{"n":2},1,2,3])", 0 },
        { R"(["c","drawImage",{"n":2},1,2,3,4,5,6])", 0 },
        { R"(["c","drawImage",{"n":2},0,0,0,1,0,0,1,1])", 0 },
        { R"(["c","drawImage",{"n":2},0,0,-3,1])", 1 },
        { R"(["c","drawImage",{"n":4},0,0])", 0 },
        { R"(["c","drawImage",{"n":9},0,0])", 0 },
        { R"(["c","drawImage",{"n":3},10,20])", 3 },
    };
    for (auto const& c : images) {
        EXPECT_EQ(bench.run(std::string("[") + std::string(c.call) + "]").size(), c.records) << c.call;
    }
    auto const placeholder = bench.run(R"([["c","drawImage",{"n":3},10,20]])");
    ASSERT_EQ(placeholder.size(), 3u);
    EXPECT_EQ(coords_of(placeholder[0]), (std::vector<float> { 10, 20, 106, 20, 106, 68, 10, 68 }));
    EXPECT_EQ(placeholder[0].paint.colour, 0x22888888u);
    EXPECT_EQ(placeholder[2].paint.colour, 0x66888888u);
    // The sun: radii 8 and 4 around the mapped (33, 15) = (76, 35).
    EXPECT_EQ(coords_of(placeholder[2])[0], 84);
    ASSERT_TRUE(placeholder[1].group);
    EXPECT_EQ(placeholder[1].group->entries.size(), 1u);
    // The middle record's clip belongs to the placeholder alone; left in the state, it would cut
    // whatever the page draws next.
    EXPECT_FALSE(bench.context.state.clip);

    struct PixelCase {
        std::string_view data;
        size_t records;
    };
    // A 1 by 1 image needs 4 bytes: eight characters decode to 6, which is enough, while four
    // decode to 3, which is not. A side of 0 draws nothing, and neither does a width above 8,192.
    PixelCase const pixels[] = {
        { R"({"b64":"AAAAAAAA","w":1,"h":1})", 1 },
        { R"({"b64":"AAAA","w":1,"h":1})", 0 },
        { R"({"b64":"AAAAAAAA","w":8193,"h":0})", 0 },
        { R"({"b64":"AAAAAAAA","w":0,"h":1})", 0 },
    };
    for (auto const& c : pixels) {
        CanvasBench b;
        auto const r = b.run(std::string(R"([["c","translate",5,5],["s","globalAlpha",0.5],["c","putImageData",)")
            + std::string(c.data) + ",3,4]]");
        ASSERT_EQ(r.size(), c.records) << c.data;
        if (!r.empty()) {
            // putImageData ignores the transform and the alpha set just before: the matrix has no
            // offset, the alpha is 1, and x stays 3 instead of becoming 8.
            EXPECT_EQ(r[0].matrix.e, 0);
            EXPECT_EQ(r[0].float10, 1);
            EXPECT_EQ(float_of(r[0].values30_33[0]), 3);
            EXPECT_EQ(r[0].values36_37, (std::array<uint32_t, 2> { 1, 1 }));
        }
    }
}

// Checks that a resize resets the drawing state even when the new size is refused, and how sizes
// are limited.
TEST(CanvasExecute, ResizeAndRefusedSizes)
{
    CanvasBench bench;
    bench.run(R"([["g",1,"linear",0,0,1,0],["c","save"],["c","rect",0,0,1,1],["s","font","20px x"]])");
    // This is 4096 times 96, so a height of 97 is one row too many and 96 fits exactly.
    bench.env.area_left = 393216;
    auto const records = bench.run(R"([["r",4096,97]])");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, uint8_t(DrawKind::Reset));
    // The old size stays after the refusal, yet the Reset record is sent and the saves, path and
    // font are gone. Gradients are not part of the reset.
    EXPECT_EQ(bench.context.width, 100u);
    EXPECT_EQ(bench.env.refused_sizes, 1);
    EXPECT_TRUE(bench.context.saved_states.empty());
    EXPECT_TRUE(bench.context.path.verbs.empty());
    EXPECT_EQ(bench.context.state.font, "10px sans-serif");
    EXPECT_TRUE(bench.context.gradients.contains(1));
    bench.run(R"([["r",4096,96]])");
    EXPECT_EQ(bench.context.height, 96u);

    struct SizeCase {
        int32_t width, height;
        int64_t allowance;
        uint32_t expected_width, expected_height;
    };
    // A side is first held to the range 0 to 8,192, then the area is checked; too large an area
    // makes both sides 0. The row of 4096 by 4097 has twice the allowance, so what refuses it is
    // the limit of a single canvas.
    SizeCase const sizes[] = {
        { 300, 150, max_canvas_pixels, 300, 150 },
        { 10000, 10, max_canvas_pixels, 8192, 10 },
        { -5, 100, max_canvas_pixels, 0, 100 },
        { 4096, 4097, max_canvas_pixels * 2, 0, 0 },
        { 32767, 32767, max_canvas_pixels, 0, 0 },
        { 0, 0, 0, 0, 0 },
    };
    for (auto const& c : sizes) {
        auto const context = canvas_context_new(1, c.width, c.height, c.allowance);
        EXPECT_EQ(context.width, c.expected_width);
        EXPECT_EQ(context.height, c.expected_height);
    }
}

TEST(CanvasExecute, MillionLongStreams)
{
    // 10^6 records of one kind each: path calls up to the coordinate limit, saves past the
    // stack limit, colour texts through the cache, and malformed records.
    struct Case {
        std::string_view record;
    };
    Case const cases[]
        = { { R"(["c","lineTo",1,2])" }, { R"(["c","save"])" }, { R"(["s","fillStyle","#123"])" }, { R"(["c"])" } };
    for (auto const& c : cases) {
        std::string stream = "[";
        for (int i = 0; i < 1000000; ++i) {
            stream += c.record;
            stream += ',';
        }
        stream.back() = ']';
        CanvasBench bench;
        bench.run(stream);
        EXPECT_LE(bench.context.path.coords.size(), max_path_coords);
        EXPECT_LE(bench.context.saved_states.size(), max_saved_states);
        EXPECT_LE(bench.context.colour_cache.size(), colour_cache_entries);
    }
    CanvasBench lines;
    std::string stream = "[";
    for (int i = 0; i < 600000; ++i) {
        stream += R"(["c","lineTo",1,2],)";
    }
    stream.back() = ']';
    lines.run(stream);
    // The first lineTo on an empty path also stores a move, so 1,200,002 coordinates are offered.
    // They come in pairs, and the path stops at the limit exactly.
    EXPECT_EQ(lines.context.path.coords.size(), max_path_coords);
}

// Shows that a full cache is emptied as a whole, not entry by entry.
TEST(CanvasExecute, ColourCache)
{
    CanvasBench bench;
    std::string stream = "[";
    for (int i = 0; i < 257; ++i) {
        // Eight characters hold the "#", six digits and the closing zero.
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%06x", i);
        stream += R"(["s","fillStyle",")" + std::string(hex) + R"("],)";
    }
    stream += R"(["s","fillStyle",")" + std::string(2000, ' ') + R"("]])";
    bench.run(stream);
    // The 257th colour finds 256 entries, clears them and is stored alone. The long blank text is
    // neither cached nor accepted as a colour, so the style keeps the last one, 256, which is
    // #000100.
    EXPECT_EQ(bench.context.colour_cache.size(), 1u);
    EXPECT_EQ(bench.context.state.fill_style.colour, 0xff000100u);
}

}
}

/*
 * Checks the answers of answer_query, mostly as exact JSON text, so the order of members and the
 * form of numbers count too. Each test builds its own widget with one rotated box, adds nodes
 * through shadow operations where it needs them, and asks in JSON text. The widget keeps the fonts
 * and the pixel buffer between questions, which the cache and image checks depend on. Tests that
 * need added nodes laid out call sync_document; the canvas tests and the case without a box leave
 * that step out.
 */
#include <string>

#include <gtest/gtest.h>

#include "document/testing/fake_messenger.h"
#include "renderer/document_engine.h"
#include "renderer/layout_queries.h"
#include "renderer/testing/engine_widget.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

namespace renderer {
namespace {

using widget_sandbox::json::JsonValue;

// With no body margin the document's coordinates start at 0, which keeps the expected positions
// below simple.
constexpr std::string_view master = "html, body, div, p { display: block } head, style { display: none }"
                                    " span { display: inline } body { margin: 0 }";

// A 100 x 50 box with 10 px borders (node 2), rotated a quarter turn, inside the body (1),
// and a plain text node (3).
struct Widget : testing::EngineWidget {
    // The div is 80 + 2 * 10 = 100 wide and 30 + 2 * 10 = 50 high. Its top margin puts it at y 20
    // to 70, so its centre is (50, 45), and the quarter turn makes it cover x 25 to 75 and y -5 to
    // 95. The tests below take their numbers from this.
    Widget()
        : EngineWidget(master)
    {
        // The raw string needs its own delimiter because the style text contains a closing
        // parenthesis followed by a quote, which would end a plain one.
        apply(
            R"json([{"op":"el","id":1,"adopt":"body"},
            {"op":"el","id":2,"tag":"div","attrs":[["style","width:80px;height:30px;border:10px solid red;margin-top:20px;transform:rotate(90deg)"]]
    },
            {"op":"ins","id":2,"parent":1},{"op":"text","id":3,"data":"x"},{"op":"ins","id":3,"parent":1}])json");
    }
    // Sends one query and returns the answer as text. The 300 and 2 are the inner height and the
    // pixel ratio that the viewport query has to give back.
    std::string ask(std::string_view query_text)
    {
        auto query
            = widget_sandbox::json::json_parse_text(query_text, 16, widget_sandbox::json::LoneSurrogates::Replace);
        EXPECT_TRUE(query);
        return widget_sandbox::json::json_to_string(
            answer_query({ *engine, shadow, client.get(), fonts, base64, 300, 2 }, *query));
    }
    // Both members live as long as the widget, so a later question sees the fonts and pixels that
    // an earlier one left.
    QueryFonts fonts;
    std::string base64;
};

TEST(LayoutQueries, TargetsNamesAndFixedAnswers)
{
    Widget w;
    struct Case {
        char const* query;
        char const* answer;
    };
    // Id 77 is unknown, 3 is a text node, and 4294967298 would be node 2 if it wrapped at 32 bits.
    // The point (50, 10) is above the box as laid out but inside the turned one; (5, 60) is the
    // reverse and hits the body. 4097 by 4096 is 4096 pixels over the limit. The order of the
    // image rows matters: the check after the loop looks at what the last one left.
    Case const cases[] = {
        { R"({"q":"viewport"})", R"({"innerWidth":200,"innerHeight":300,"dpr":2})" },
        { R"({"q":"viewport","id":77})", R"({"error":"no such element"})" },
        { R"({"q":"viewport","id":3})", R"({"error":"no such element"})" },
        { R"({"q":"viewport","id":4294967298})", R"({"error":"no such element"})" },
        { R"({"q":"Viewport"})", R"({"error":"unknown query"})" },
        { R"({"id":1})", R"({"error":"unknown query"})" },
        { R"({"q":"validity"})", R"({"valid":true,"message":""})" },
        { R"({"q":"cs","id":2,"prop":"border-top-width"})", R"("10px")" },
        { R"({"q":"cs","id":2,"prop":7})", R"("")" },
        { R"({"q":"canvasCall","method":"getTransform"})", "[1,0,0,1,0,0]" },
        { R"({"q":"canvasCall","method":"fill"})", R"({"error":"no canvas"})" },
        { R"({"q":"elementFromPoint","x":50,"y":10})", "2" },
        { R"({"q":"elementFromPoint","x":5,"y":60})", "1" },
        { R"({"q":"elementFromPoint","x":5,"y":390})", "0" },
        { R"({"q":"imageData","w":4097,"h":4096})", R"({"error":"too large"})" },
        { R"({"q":"imageData","w":8193,"h":1})", R"({"width":8192,"height":1})" },
        { R"({"q":"imageData","w":-5,"h":3})", R"({"width":0,"height":3})" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(w.ask(c.query), c.answer) << c.query;
    }
    // The row with 8192 by 1 had filled the buffer; the later one with a width of 0 must have
    // replaced it with nothing.
    EXPECT_EQ(w.base64, "") << "the last image answer had no pixels";
    // A canvas answers for itself; toDataURL never.
    shadow::testing::apply(w.shadow, w.host,
        R"([{"op":"el","id":8,"tag":"canvas"},{"op":"ins","id":8,"parent":1},
        {"op":"canvas","id":8,"cmds":[["setTransform",2,0,0,2,5,6]]}])");
    // The canvas was added to the shadow document without a new layout, and the query finds it all
    // the same.
    EXPECT_EQ(w.ask(R"({"q":"canvasCall","id":8,"method":"toDataURL"})"),
        R"({"error":"toDataURL unsupported by the brindle renderer"})");
    EXPECT_EQ(w.ask(R"({"q":"canvasCall","id":8,"method":"getLineDash"})"), "[]");
    // Node 1 is a valid element without a canvas, so it is treated like a query with no target.
    EXPECT_EQ(w.ask(R"({"q":"canvasCall","id":1,"method":"fill"})"), R"({"error":"no canvas"})");
    // Both sides are cut to 8192 first, and the product is still over the limit.
    EXPECT_EQ(w.ask(R"({"q":"imageData","w":8193,"h":8193})"), R"({"error":"too large"})");
    EXPECT_EQ(w.ask(R"({"q":"imageData","w":1,"h":2})"), R"({"width":1,"height":2})");
    // 1 by 2 pixels of four zero bytes are 8 bytes: two full groups give eight characters, and the
    // last two bytes give three more and one '='.
    EXPECT_EQ(w.base64, "AAAAAAAAAAA=");
    // Three bytes fill a group without padding; two take the branch for the remainder.
    EXPECT_EQ(base64_encode("Man"), "TWFu");
    EXPECT_EQ(base64_encode("Ma"), "TWE=");
}

TEST(LayoutQueries, BoxFromTheUntransformedBorderBoxAndRectsTransformed)
{
    Widget w;
    auto box = widget_sandbox::json::json_parse_text(w.ask(R"({"q":"box","id":2})"), 4, {});
    ASSERT_TRUE(box);
    // The sizes are those before the rotation; with it, width and height would change places. The
    // client size is what remains inside the 10 px borders, and offsetTop is the margin of 20.
    EXPECT_EQ(box->get("offsetWidth")->as_number(), 100);
    EXPECT_EQ(box->get("offsetHeight")->as_number(), 50);
    EXPECT_EQ(box->get("offsetTop")->as_number(), 20);
    EXPECT_EQ(box->get("clientWidth")->as_number(), 80);
    EXPECT_EQ(box->get("clientHeight")->as_number(), 30);
    EXPECT_EQ(box->get("clientLeft")->as_number(), 10);
    EXPECT_EQ(box->get("scrollTop")->as_number(), 0);
    // The client rectangle keeps the quarter turn about the box's centre (50, 45).
    auto rect = widget_sandbox::json::json_parse_text(w.ask(R"({"q":"rect","id":2})"), 4, {});
    ASSERT_TRUE(rect);
    // The rotation goes through floating-point sines and cosines, hence the tolerance. Bottom is y
    // -5 plus the height of 100.
    EXPECT_NEAR(rect->get("width")->as_number(), 50, 1e-3);
    EXPECT_NEAR(rect->get("height")->as_number(), 100, 1e-3);
    EXPECT_NEAR(rect->get("x")->as_number(), 25, 1e-3);
    EXPECT_NEAR(rect->get("bottom")->as_number(), 95, 1e-3);
    // Just the kind of answer is checked here: a list, where an error would start with a brace.
    EXPECT_EQ(w.ask(R"({"q":"rects","id":2})").front(), '[');
    // A node without a box gives zeros.
    w.shadow.relayout_pending = false;
    // Node 9 is created but neither inserted nor laid out. It is therefore a valid target without
    // a layout element, a different case from an unknown id, which is an error.
    shadow::testing::apply(w.shadow, w.host, R"([{"op":"el","id":9,"tag":"div"}])");
    EXPECT_EQ(w.ask(R"({"q":"box","id":9})"),
        R"({"offsetWidth":0,"offsetHeight":0,"offsetTop":0,"offsetLeft":0,"offsetParent":0,"clientWidth":0,"clientHeight":0,"clientTop":0,"clientLeft":0,"scrollWidth":0,"scrollHeight":0,"scrollTop":0,"scrollLeft":0})");
    // For the same node "rects" has nothing to list, while "rect" below still has to return one
    // rectangle, made of zeros.
    EXPECT_EQ(w.ask(R"({"q":"rects","id":9})"), "[]");
    EXPECT_EQ(
        w.ask(R"({"q":"rect","id":9})"), R"({"x":0,"y":0,"width":0,"height":0,"top":0,"left":0,"right":0,"bottom":0})");
}

// Content drawn inside an inline svg has no box of its own: its rectangle is the bounds of
// its geometry through the svg's viewBox mapping, then the CSS transforms above.
TEST(LayoutQueries, SvgContentRectFromItsGeometry)
{
    // The svg sits in the content box of node 2, at (10, 30), and its viewBox of 20 units shown at
    // 40 px doubles each length. So x 2 becomes 10 + 4 = 14, y 3 becomes 30 + 6 = 36, and 4 by 5
    // becomes 8 by 10.
    Widget w;
    w.shadow.relayout_pending = false;
    shadow::testing::apply(w.shadow, w.host,
        R"([{"op":"el","id":5,"tag":"svg","ns":"svg","attrs":[["width","40"],["height","40"],["viewBox","0 0 20 20"],
        ["style","display:block"]]},{"op":"ins","id":5,"parent":2},
        {"op":"el","id":6,"tag":"rect","ns":"svg","attrs":[["x","2"],["y","3"],["width","4"],["height","5"]]},
        {"op":"ins","id":6,"parent":5}])");
    // The operations above change the shadow document only. Without this call node 6 would have no
    // layout element and its rectangle would be all zeros.
    w.engine->sync_document(w.shadow, w.host, true);
    // Untransformed the rect covers (14, 36) to (22, 46); the quarter turn of node 2 about
    // (50, 45) takes it to (49, 9) to (59, 17).
    auto rect = widget_sandbox::json::json_parse_text(w.ask(R"({"q":"rect","id":6})"), 4, {});
    ASSERT_TRUE(rect);
    // The quarter turn about (50, 45) takes a point (x, y) to (95 - y, x - 5). The y range 36 to
    // 46 becomes x 49 to 59 and the x range 14 to 22 becomes y 9 to 17, so width and height change
    // places.
    EXPECT_NEAR(rect->get("x")->as_number(), 49, 1e-3);
    EXPECT_NEAR(rect->get("y")->as_number(), 9, 1e-3);
    EXPECT_NEAR(rect->get("width")->as_number(), 10, 1e-3);
    EXPECT_NEAR(rect->get("height")->as_number(), 8, 1e-3);
}

// SVG geometry methods answer in the element's own user space: neither its transform nor
// the svg's viewBox mapping applies. Anything they do not apply to is "unsupported".
TEST(LayoutQueries, SvgMethodsInUserSpace)
{
    // The viewBox doubles lengths on screen and the line carries a translation by (5, 7). Both are
    // there to be ignored: if they counted, the line would be 200 long and its box would not start
    // at (0, 0).
    Widget w;
    w.shadow.relayout_pending = false;
    shadow::testing::apply(w.shadow, w.host,
        R"json([{"op":"el","id":10,"tag":"svg","ns":"svg","attrs":[["width","200"],["height","200"],
        ["viewBox","0 0 100 100"],["style","display:block"]]},{"op":"ins","id":10,"parent":1},
        {"op":"el","id":11,"tag":"line","ns":"svg","attrs":[["x2","100"],["transform","translate(5,7)"]]},
        {"op":"ins","id":11,"parent":10},
        {"op":"el","id":12,"tag":"path","ns":"svg","attrs":[["d","M10 10 L40 50 L40 10"]]},{"op":"ins","id":12,"parent":10},
        {"op":"el","id":13,"tag":"rect","ns":"svg","attrs":[["x","2"],["y","3"],["width","4"],["height","5"]]},
        {"op":"ins","id":13,"parent":10},
        {"op":"el","id":14,"tag":"text","ns":"svg","attrs":[["x","5"],["y","20"],["style","font:10px Ahem"]]},
        {"op":"ins","id":14,"parent":10},{"op":"text","id":15,"data":"abc"},{"op":"ins","id":15,"parent":14},
        {"op":"el","id":16,"tag":"text","ns":"svg"},{"op":"ins","id":16,"parent":10},
        {"op":"el","id":17,"tag":"g","ns":"svg"},{"op":"ins","id":17,"parent":10},
        {"op":"el","id":18,"tag":"circle","ns":"svg","attrs":[["cx","50"],["cy","60"],["r","10"]]},
        {"op":"ins","id":18,"parent":17},
        {"op":"el","id":19,"tag":"rect","ns":"svg"},{"op":"ins","id":19,"parent":10},
        {"op":"el","id":20,"tag":"line","attrs":[["x2","100"]]},{"op":"ins","id":20,"parent":1},
        {"op":"el","id":21,"tag":"div","attrs":[["style","width:10px;height:10px"]]},{"op":"ins","id":21,"parent":1},
        {"op":"el","id":22,"tag":"text","attrs":[["x","5"]]},{"op":"ins","id":22,"parent":1},
        {"op":"text","id":23,"data":"abc"},{"op":"ins","id":23,"parent":22},
        {"op":"el","id":24,"tag":"line","ns":"svg","attrs":[["x2","100"]]}])json");
    // Lays out the added nodes. Node 24 was never inserted, so it has no layout element even after
    // this, and its row expects "unsupported".
    w.engine->sync_document(w.shadow, w.host, true);
    struct Case {
        char const* query;
        char const* answer;
    };
    // The rows keep pointers into this string, so it has to outlive them and stay unchanged.
    std::string const unsupported = R"({"error":"unsupported"})";
    // The path runs 30 across and 40 down, a length of 50, and then 40 straight up, 90 in all.
    // Distance 70 is 20 into the second part, so y is 50 - 20 = 30. The samples are 90 / 512
    // apart; number 284 lies at 49.921875, which is 0.078125 before the corner and 0.8 times that,
    // 0.0625, above it. The outline of the 4 by 5 rectangle is 2 * 9 = 18 long. Three letters of
    // 10 px make the text 30 wide, and its top is the baseline at 20 less the ascent of 8.
    Case const cases[] = {
        // A straight line: its length, its box of no height, the ends clamped.
        { R"({"q":"svg","id":11,"method":"getBBox"})", R"({"x":0,"y":0,"width":100,"height":0})" },
        { R"({"q":"svg","id":11,"method":"getTotalLength"})", "100" },
        { R"({"q":"svg","id":11,"method":"getPointAtLength","args":[25]})", R"({"x":25,"y":0})" },
        { R"({"q":"svg","id":11,"method":"getPointAtLength","args":[-5]})", R"({"x":0,"y":0})" },
        { R"({"q":"svg","id":11,"method":"getPointAtLength","args":[250]})", R"({"x":100,"y":0})" },
        { R"({"q":"svg","id":11,"method":"getPointAtLength","args":[1e300]})", R"({"x":100,"y":0})" },
        { R"({"q":"svg","id":11,"method":"getPointAtLength","args":["30"]})", R"({"x":0,"y":0})" },
        { R"({"q":"svg","id":11,"method":"getPointAtLength","args":30})", R"({"x":0,"y":0})" },
        { R"({"q":"svg","id":11,"method":"getPointAtLength","args":[]})", R"({"x":0,"y":0})" },
        { R"({"q":"svg","id":11,"method":"getPointAtLength"})", R"({"x":0,"y":0})" },
        { R"({"q":"svg","id":11,"method":"getComputedTextLength"})", unsupported.c_str() },
        { R"({"q":"svg","id":11,"method":"getbbox"})", unsupported.c_str() },
        { R"({"q":"svg","id":11,"method":7})", unsupported.c_str() },
        { R"({"q":"svg","id":11})", unsupported.c_str() },
        // A path of two segments (50 then 40): its box is that of 513 samples, the nearest
        // to the corner at (40, 50) 0.0625 short of it; a rectangle's outline.
        { R"({"q":"svg","id":12,"method":"getTotalLength"})", "90" },
        { R"({"q":"svg","id":12,"method":"getPointAtLength","args":[70]})", R"({"x":40,"y":30})" },
        { R"({"q":"svg","id":12,"method":"getBBox"})", R"({"x":10,"y":10,"width":30,"height":39.9375})" },
        { R"({"q":"svg","id":13,"method":"getTotalLength"})", "18" },
        { R"({"q":"svg","id":13,"method":"getBBox"})", R"({"x":2,"y":3,"width":4,"height":5})" },
        // Text: its runs' bounds (Ahem-like: ascent 8, height 10) and width; no path.
        { R"({"q":"svg","id":14,"method":"getBBox"})", R"({"x":5,"y":12,"width":30,"height":10})" },
        { R"({"q":"svg","id":14,"method":"getComputedTextLength"})", "30" },
        { R"({"q":"svg","id":14,"method":"getTotalLength"})", unsupported.c_str() },
        { R"({"q":"svg","id":14,"method":"getPointAtLength","args":[1]})", unsupported.c_str() },
        // Nothing to measure: an empty text, a group, the svg, a rect of no size.
        { R"({"q":"svg","id":16,"method":"getComputedTextLength"})", unsupported.c_str() },
        { R"({"q":"svg","id":17,"method":"getBBox"})", unsupported.c_str() },
        { R"({"q":"svg","id":10,"method":"getBBox"})", unsupported.c_str() },
        { R"({"q":"svg","id":19,"method":"getTotalLength"})", unsupported.c_str() },
        // Outside an svg the same names are no SVG elements; no target, no box, no element.
        { R"({"q":"svg","id":20,"method":"getTotalLength"})", unsupported.c_str() },
        { R"({"q":"svg","id":21,"method":"getBBox"})", unsupported.c_str() },
        { R"({"q":"svg","id":22,"method":"getComputedTextLength"})", unsupported.c_str() },
        { R"({"q":"svg","method":"getBBox"})", unsupported.c_str() },
        { R"({"q":"svg","id":24,"method":"getTotalLength"})", unsupported.c_str() },
        { R"({"q":"svg","id":15,"method":"getBBox"})", R"({"error":"no such element"})" },
        { R"({"q":"svg","id":99,"method":"getBBox"})", R"({"error":"no such element"})" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(w.ask(c.query), c.answer) << c.query;
    }
    // A circle's box from its sampled outline, ignoring the group around it.
    auto box = widget_sandbox::json::json_parse_text(w.ask(R"({"q":"svg","id":18,"method":"getBBox"})"), 4, {});
    // Tests for "x" as well, since an error answer parses just as well but lacks that member; the
    // message then shows the answer itself.
    ASSERT_TRUE(box && box->get("x")) << w.ask(R"({"q":"svg","id":18,"method":"getBBox"})");
    // Centre (50, 60) less the radius of 10 gives (40, 50), and the diameter is 20. The samples
    // lie on a curve, so the comparison allows a small difference.
    EXPECT_NEAR(box->get("x")->as_number(), 40, 1e-3);
    EXPECT_NEAR(box->get("y")->as_number(), 50, 1e-3);
    EXPECT_NEAR(box->get("width")->as_number(), 20, 1e-3);
    EXPECT_NEAR(box->get("height")->as_number(), 20, 1e-3);
}

TEST(LayoutQueries, MatchMediaThroughTheLayoutEnginesEvaluation)
{
    Widget w;
    // The rows include both sides of the limit at 200 px, capital letters, a "not" that reverses
    // the whole query, and a list where one matching entry is enough. A value that can't be parsed
    // is no match and not an error, whereas empty text matches.
    struct Case {
        char const* query;
        bool matches;
    };
    // The viewport is 200 px wide; em and unit-aware comparisons are the engine's.
    Case const cases[] = {
        { "(max-width: 600px)", true },
        { "(MAX-WIDTH: 200px)", true },
        { "(max-width: 199px)", false },
        { "(max-width: 30em)", true },
        { "(min-width: 100px) and (max-width: 150px)", false },
        { "not all and (max-width: 600px)", false },
        { "screen, print", true },
        { "(min-width:abc)", false },
        { "", true },
    };
    for (auto const& c : cases) {
        // The text is put between the quotes as it is, so a row must not contain a quote or a
        // backslash.
        std::string const query = std::string(R"({"q":"matchMedia","query":")") + c.query + "\"}";
        EXPECT_EQ(w.ask(query), c.matches ? R"({"matches":true})" : R"({"matches":false})") << c.query;
    }
}

TEST(LayoutQueries, CanvasCallMeasuresTextInTheCanvasFont)
{
    // Node 8 sets a font. Node 9 has an empty list of commands, which is still enough to give it a
    // canvas; otherwise its questions would end in "no canvas".
    Widget w;
    shadow::testing::apply(w.shadow, w.host,
        R"([{"op":"el","id":8,"tag":"canvas"},{"op":"ins","id":8,"parent":1},{"op":"el","id":9,"tag":"canvas"},)"
        R"({"op":"ins","id":9,"parent":1},{"op":"canvas","id":8,"cmds":[["s","font","20px Ahem"]]},)"
        R"({"op":"canvas","id":9,"cmds":[]}])");
    // Compares the two complete answers, so the metrics have to agree and not just the width.
    EXPECT_EQ(w.ask(R"({"q":"canvasCall","id":8,"method":"measureText","args":["abc"]})"),
        w.ask(R"({"q":"measureText","font":"20px Ahem","text":"abc"})"));
    // Returns -1 when the answer has no width, so that an error can't pass for the expected width
    // of 0.
    auto width = [&](std::string_view query) {
        auto answer = widget_sandbox::json::json_parse_text(w.ask(query), 4, {});
        return answer && answer->get("width") ? answer->get("width")->as_number() : -1.0;
    };
    // In the test font each letter is as wide as the font size: 3 * 20 = 60.
    EXPECT_EQ(width(R"({"q":"canvasCall","id":8,"method":"measureText","args":["abc"]})"), 60);
    // A canvas without a font of its own measures in 10px sans-serif; no text is no width.
    EXPECT_EQ(width(R"({"q":"canvasCall","id":9,"method":"measureText","args":["abcd"]})"), 40);
    // The number 7 is not turned into the text "7"; it counts as empty text, like the missing
    // argument below.
    EXPECT_EQ(width(R"({"q":"canvasCall","id":9,"method":"measureText","args":[7]})"), 0);
    EXPECT_EQ(width(R"({"q":"canvasCall","id":9,"method":"measureText"})"), 0);
}

TEST(LayoutQueries, MeasureTextCachesFontsAndReleasesPastTheCap)
{
    Widget w;
    // The odd digits are exact: 16 * 0.8 is worked out as a float and written as a double. The
    // ratio of 16 to 4 splits the size of 20 into em heights of 16 and 4.
    EXPECT_EQ(w.ask(R"({"q":"measureText","font":"20px Ahem","text":"abc"})"),
        R"({"width":60,"actualBoundingBoxLeft":0,"actualBoundingBoxRight":60,"actualBoundingBoxAscent":12.800000190734863,"actualBoundingBoxDescent":2.4000000953674316,"fontBoundingBoxAscent":16,"fontBoundingBoxDescent":4,"emHeightAscent":16,"emHeightDescent":4,"hangingBaseline":12.800000190734863,"alphabeticBaseline":0,"ideographicBaseline":-4})");
    // Taken after the first question has opened the font, so the next one must leave the count
    // unchanged.
    std::size_t const before = w.messenger->font_requests;
    w.ask(R"({"q":"measureText","font":"20px Ahem","text":"abcd"})");
    EXPECT_EQ(w.messenger->font_requests, before) << "a cached font is not opened again";
    // Without "font" this opens the default one, which adds a second entry to the cache; the count
    // below depends on that.
    auto empty = widget_sandbox::json::json_parse_text(w.ask(R"({"q":"measureText"})"), 4, {});
    EXPECT_EQ(empty->get("width")->as_number(), 0);
    // Sizes 1 to 64, of which 20 is cached already, so 63 fonts are new. With the two from before
    // that makes 65, one over the cap, and no question within the loop finds the cache above 64.
    for (int i = 1; i <= 64; ++i) {
        w.ask(std::string(R"({"q":"measureText","font":")") + std::to_string(i) + "px Ahem\"}");
    }
    EXPECT_EQ(w.fonts.cache.size(), 65u);
    // The cap is checked before the lookup, so even this cached font triggers the clearing. All 65
    // ids are released and the font is opened again as the single entry.
    w.ask(R"({"q":"measureText","font":"20px Ahem"})");
    EXPECT_EQ(w.fonts.cache.size(), 1u);
    EXPECT_EQ(w.messenger->released_fonts.size(), 65u);
}

}
}

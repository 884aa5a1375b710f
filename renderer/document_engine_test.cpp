/*
 * Drives the engine with JSON batches of shadow document operations and checks what comes out: the
 * widget's height, the number of builds, node positions, violations and released fonts. The height
 * rule and the two text scans are called directly, without a widget. The batches adopt the body as
 * node 1 and hang their nodes below it, and the tests then read the engine's public state. The
 * limit tests also read the shadow document, where the engine leaves the failed flag and the
 * violation text.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "document/testing/fake_messenger.h"
#include "renderer/document_engine.h"
#include "renderer/testing/engine_widget.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace renderer {
namespace {

// The zero body margin keeps the expected numbers exact: a lone 120px div gives a content height
// of 120 with nothing added around it. Hiding head and style keeps style text out of the layout.
constexpr std::string_view master = "html, body, div, p { display: block } head, style { display: none }"
                                    " span { display: inline } body { margin: 0 }";

// Runs the engine over the small sheet above, so the defaults of a fuller sheet cannot move the
// results.
struct Widget : testing::EngineWidget {
    Widget()
        : EngineWidget(master)
    {
    }
};

TEST(DocumentEngine, WidgetHeightRule)
{
    struct Case {
        bool document;
        double content;
        double maximum;
        std::int32_t height;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    // The rows pin the edges of the rule. With no document, content of 300 still gives 50; content
    // that is too small or NaN gives 50 as well. Fractions round up (120.2 gives 121) and the
    // maximum caps the result (900 gives 400). A NaN maximum does not cap, so 100 stays 100, and
    // infinity for both gives INT32_MIN.
    std::vector<Case> const cases {
        { false, 300, 400, 50 },
        { true, 10, 400, 50 },
        { true, 120.2, 400, 121 },
        { true, 900, 400, 400 },
        { true, nan, 400, 50 },
        { true, inf, inf, INT32_MIN },
        { true, 100, nan, 100 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(widget_height_of(c.document, c.content, c.maximum), c.height) << c.content << " " << c.maximum;
    }
}

TEST(DocumentEngine, ViewportHeightUnits)
{
    EXPECT_TRUE(html_uses_viewport_height("<div style='height:50vh'>"));
    // The unit is matched whatever its case, may follow a fraction and may carry a prefix, as in
    // DVH.
    EXPECT_TRUE(html_uses_viewport_height("<div style='height:10.5DVH'>"));
    // vmin counts because the smaller side of the viewport may be its height. The text needs no
    // tag around it.
    EXPECT_TRUE(html_uses_viewport_height("min-height: 3vmin"));
    EXPECT_FALSE(html_uses_viewport_height("<div style='width:50vw'>"));
    // The letters alone are not enough: no number stands before them here.
    EXPECT_FALSE(html_uses_viewport_height("<p>vh</p>"));
}

TEST(DocumentEngine, HeightMediaQueries)
{
    EXPECT_TRUE(html_has_height_media_query("@media (min-height: 10px) { p { color: red } }"));
    // The search goes on past a first query that says nothing of height. Orientation counts
    // because it compares height with width.
    EXPECT_TRUE(html_has_height_media_query("@media print {} @media (orientation: portrait) {}"));
    // An aspect ratio depends on the height too, and the query is found even without a rule block
    // after it.
    EXPECT_TRUE(html_has_height_media_query("@media (min-aspect-ratio: 1/2)"));
    // What matters is the query's condition; the height here is only a property inside the rule.
    EXPECT_FALSE(html_has_height_media_query("@media (min-width: 10px) { p { height: 5px } }"));
    EXPECT_FALSE(html_has_height_media_query("<p>height</p>"));
}

// A page whose layout follows the viewport height is laid out again at the widget height
// its content gives (a fixed box at the bottom ends at the widget's bottom); a page that
// does not follow it is laid out once.
TEST(DocumentEngine, PagesThatFollowTheHeightAreLaidOutAtTheNewHeight)
{
    struct Case {
        char const* name;
        std::string content;
        // The node whose box ends at the widget's bottom, 0 for none.
        std::int64_t bottom_node;
        bool laid_out_again;
    };
    std::string const tall = R"({"op":"el","id":7,"tag":"div","attrs":[["style","height:120px"]]},)"
                             R"({"op":"ins","id":7,"parent":1})";
    // Left open after "position:" so that a case can add fixed or absolute and close the JSON
    // itself. At 10px high with bottom 0, the box starts at 110 in a widget 120 high.
    std::string const bottom = R"({"op":"el","id":9,"tag":"div","attrs":[["style","height:10px;bottom:0;position:)";
    // Box 9 inside the relative box 8 hangs from that box and not from the viewport, so one build
    // is enough. The media query has an empty block and cannot move anything, yet its presence
    // alone calls for another build.
    std::vector<Case> const cases = {
        { "a plain page", tall, 0, false },
        { "a fixed box", tall + "," + bottom + R"(fixed"]]},{"op":"ins","id":9,"parent":1})", 9, true },
        { "an absolute box against the viewport",
            tall + "," + bottom + R"(absolute"]]},{"op":"ins","id":9,"parent":1})", 9, true },
        { "an absolute box in a positioned one",
            R"({"op":"el","id":8,"tag":"div","attrs":[["style","position:relative;height:120px"]]},)"
            R"({"op":"ins","id":8,"parent":1},)"
                + bottom + R"(absolute"]]},{"op":"ins","id":9,"parent":8})",
            0, false },
        { "a body of percent height", tall + R"(,{"op":"attr","id":1,"name":"style","value":"min-height:100%"})", 0,
            true },
        { "a height media query",
            tall
                + R"(,{"op":"el","id":2,"tag":"style"},{"op":"css","id":2,"text":"@media (min-height: 1px) {}"},)"
                  R"({"op":"ins","id":2,"parent":1})",
            0, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Widget widget;
        // The body must be adopted before the case's own operations, since they name node 1 as a
        // parent or restyle it.
        widget.apply(R"([{"op":"el","id":1,"adopt":"body"},)" + c.content + "]");
        DocumentEngine& engine = *widget.engine;
        ASSERT_NE(engine.layout_document(), nullptr);
        EXPECT_EQ(engine.content_height, 120);
        // Comparing two bools checks both directions: a page that depends on the height must build
        // again, and one that does not must not.
        EXPECT_EQ(engine.builds > 1, c.laid_out_again);
        if (c.bottom_node != 0) {
            EXPECT_EQ(engine.node_origin(c.bottom_node).second, 110);
        }
    }
}

TEST(DocumentEngine, FullRoadBuildsAndMapsNodes)
{
    Widget widget;
    widget.apply(
        R"([{"op":"el","id":1,"adopt":"body"},{"op":"el","id":7,"tag":"div","attrs":[["style","height:120px"]]},)"
        R"({"op":"ins","id":7,"parent":1}])");
    DocumentEngine& engine = *widget.engine;
    ASSERT_NE(engine.layout_document(), nullptr);
    EXPECT_TRUE(engine.element_of(7).has_value());
    EXPECT_EQ(engine.content_height, 120);
    // The viewport follows the content height even though the page was built only once.
    EXPECT_EQ(engine.container().viewport_height, 120);
    EXPECT_EQ(engine.builds, 1u);
    EXPECT_TRUE(engine.tree_rebuilt);
    EXPECT_GT(engine.html_length, 0u);
    // Taller than the maximum: the maximum; a viewport unit page builds again at the new
    // height, at most four times.
    widget.apply(R"([{"op":"attr","id":7,"name":"style","value":"height:900px"}])");
    EXPECT_EQ(engine.content_height, 400);
    // 150vh is one and a half times the viewport, so the content outgrows each height it is given
    // until the cap stops it: at 400 it asks for 600 and gets 400 again.
    widget.apply(R"([{"op":"attr","id":7,"name":"style","value":"height:150vh"}])");
    EXPECT_LE(engine.builds, 4u);
    EXPECT_EQ(engine.content_height, 400);
    EXPECT_EQ(engine.current_cursor(false), "auto");
}

TEST(DocumentEngine, BoxLimitFailsTheWidgetOnce)
{
    Widget widget;
    std::string batch = R"([{"op":"el","id":1,"adopt":"body"})";
    std::uint64_t parent = 1;
    // Each pass puts one flex div inside the one before, ids 10 to 33, starting under the body.
    // Doubling at each of 24 levels comes to 2^24, about 16.8 million boxes.
    for (int i = 0; i < 24; ++i) {
        std::uint64_t const id = 10 + static_cast<std::uint64_t>(i);
        batch += R"(,{"op":"el","id":)" + std::to_string(id) + R"(,"tag":"div","attrs":[["style","display:flex"]]})";
        batch += R"(,{"op":"ins","id":)" + std::to_string(id) + R"(,"parent":)" + std::to_string(parent) + "}";
        parent = id;
    }
    batch += "]";
    widget.apply(batch);
    EXPECT_TRUE(widget.shadow.failed);
    // Asserted, not just expected, because the next line reads the first element.
    ASSERT_EQ(widget.shadow.pending_violations.size(), 1u);
    EXPECT_TRUE(widget.shadow.pending_violations[0].starts_with("layout limit: more than "));
    // The failed form is shown.
    ASSERT_NE(widget.engine->layout_document(), nullptr);
    // Node 12 was part of the nest. It maps to no element now because the failed form stands in
    // place of the page.
    EXPECT_FALSE(widget.engine->element_of(12).has_value());
    // The failure is remembered, so another sync must leave the list at one entry.
    widget.engine->sync_document(widget.shadow, widget.host, true);
    EXPECT_EQ(widget.shadow.pending_violations.size(), 1u);
}

// A nest of flex boxes measures its content at every level, so the boxes of one layout double
// per level: 24 levels pass the box limit. The nest starts as blocks with a style hole on
// each div; a later change makes it flex by each road a change can take.
TEST(DocumentEngine, BoxLimitStopsTheWidgetOnEveryRoad)
{
    constexpr int levels = 24;
    std::string nest = R"([{"op":"el","id":1,"adopt":"body"})";
    std::uint64_t parent = 1;
    for (int i = 0; i < levels; ++i) {
        std::uint64_t const id = 10 + static_cast<std::uint64_t>(i);
        nest += R"(,{"op":"el","id":)" + std::to_string(id) + R"(,"tag":"div","attrs":[["style","height:1px"]]})";
        nest += R"(,{"op":"ins","id":)" + std::to_string(id) + R"(,"parent":)" + std::to_string(parent) + "}";
        parent = id;
    }
    nest += "]";
    // Restyles ids 10 to 33, the divs of the nest. The flag picks the style text: display:flex
    // alone, or with a height added for the full road.
    auto flex_batch = [](bool in_place_form) {
        std::string batch = "[";
        for (int i = 0; i < levels; ++i) {
            batch += i ? "," : "";
            batch += R"({"op":"attr","id":)" + std::to_string(10 + i) + R"(,"name":"style","value":")"
                + (in_place_form ? "display:flex" : "display:flex;height:2px") + "\"}";
        }
        return batch + "]";
    };
    enum class Road { batch_in_place, batch_full, animated };
    struct Case {
        char const* name;
        Road road;
    };
    Case const cases[] = {
        { "style attributes, in place", Road::batch_in_place },
        { "style attributes, full road", Road::batch_full },
        { "animated styles", Road::animated },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A failure sticks to its widget, so each road needs a fresh one.
        Widget widget;
        widget.apply(nest);
        // The block form has to stay under the limit, so that the failure checked below can only
        // come from the switch to flex.
        ASSERT_FALSE(widget.shadow.failed);
        switch (c.road) {
        case Road::batch_in_place:
        case Road::batch_full:
            // The batch goes into the shadow document first and the engine is synced by a separate
            // call, which lets the test choose the last argument. The same condition picks the
            // style text, so the two stay paired.
            shadow::testing::apply(widget.shadow, widget.host, flex_batch(c.road == Road::batch_in_place));
            widget.engine->sync_document(widget.shadow, widget.host, c.road == Road::batch_in_place);
            break;
        case Road::animated: {
            // No batch is applied on this road: the engine gets the property values directly,
            // keyed by node id.
            AnimatedStyleMap map;
            for (int i = 0; i < levels; ++i) {
                map[10 + i] = { { "display", "flex" } };
            }
            widget.engine->apply_patch(widget.shadow, widget.host, std::move(map));
            break;
        }
        }
        EXPECT_TRUE(widget.shadow.failed);
        EXPECT_EQ(widget.shadow.freeze_reason, "Layout limit exceeded");
        ASSERT_EQ(widget.shadow.pending_violations.size(), 1u);
        EXPECT_TRUE(widget.shadow.pending_violations[0].starts_with("layout limit: more than "));
        // The widget stays stopped: a later sync reports nothing more.
        widget.engine->sync_document(widget.shadow, widget.host, true);
        EXPECT_EQ(widget.shadow.pending_violations.size(), 1u);
    }
}

TEST(DocumentEngine, CanvasSizesAndViolationsReachTheContainerAndTheShadow)
{
    Widget widget;
    widget.apply(
        R"([{"op":"el","id":1,"adopt":"body"},{"op":"el","id":3,"tag":"canvas","attrs":[["width","30"],)"
        R"(["height","20"]]},{"op":"canvas","id":3,"cmds":[]},{"op":"ins","id":3,"parent":1},)"
        R"({"op":"el","id":4,"tag":"img","attrs":[["src","http://x/y.png"]]},{"op":"ins","id":4,"parent":1}])");
    // The image name is made of the canvas id and its width and height attributes: 3, then 30 by
    // 20. An empty command list is enough for a record to exist.
    auto record = widget.engine->container().image_record("kw-canvas:3/30x20");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->canvas_id, 3);
    bool reported = false;
    // Looks for the text anywhere in the list, so the test does not depend on the order or number
    // of other violations.
    for (auto const& text : widget.shadow.pending_violations) {
        reported = reported || text == "image refused: http://x/y.png";
    }
    EXPECT_TRUE(reported);
}

TEST(DocumentEngine, TeardownReleasesTheMessengersFonts)
{
    Widget widget;
    widget.apply(R"([{"op":"el","id":1,"adopt":"body"},{"op":"el","id":2,"tag":"p"},{"op":"ins","id":2,"parent":1},)"
                 R"({"op":"text","id":5,"text":"hello"},{"op":"ins","id":5,"parent":2}])");
    // Counted while the engine still lives, and asserted to be above zero so that the last
    // comparison cannot pass as 0 against 0.
    std::size_t const fonts = widget.messenger->font_sizes.size();
    ASSERT_GT(fonts, 0u);
    // A rebuild keeps the platform fonts: no new font requests for the same page.
    std::size_t const requests = widget.messenger->font_requests;
    widget.engine->sync_document(widget.shadow, widget.host, true);
    EXPECT_EQ(widget.messenger->font_requests, requests);
    EXPECT_TRUE(widget.engine->container().font_state_for_testing().font_handles.size() > 0);
    // Destroying the engine is what releases the fonts. The widget still holds the messenger, so
    // its list can be read afterwards.
    widget.engine.reset();
    EXPECT_EQ(widget.messenger->released_fonts.size(), fonts);
}

TEST(DocumentEngine, TheUserAgentSheetTakesTheProfilesRulesWithTheThemeResolved)
{
    Widget widget;
    widget.engine->install_user_agent_sheet({ { "--kv-theme-link-color", "#123456" } });
    std::string const& sheet = widget.engine->user_agent_sheet;
    // The master rules must stay in front. At equal specificity the later rule wins, so the
    // profile's body margin of 8px 12px takes over from the master's 0.
    EXPECT_TRUE(sheet.starts_with(master));
    // The search is for exact text, so the link rule is found only if the theme variable was
    // replaced by its value.
    for (std::string_view rule : { "a[href]{color:#123456;text-decoration:none}", "h1{font-size:1.6em}",
             "body{margin:8px 12px;padding:0;padding-bottom:0px}" }) {
        EXPECT_NE(sheet.find(rule), std::string::npos) << rule << "\n" << sheet;
    }
}

}
}

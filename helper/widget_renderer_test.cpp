#include <string>

#include <gtest/gtest.h>

#include "brindle/document/document.h"
#include "document/testing/fake_messenger.h"
#include "helper/widget_renderer.h"
#include "widget-sandbox/ends/renderer_end.h"
#include "widget-sandbox/json/json_reader.h"

namespace helper {
namespace {

// The canvas fonts' exhaustion report leaves for the messenger once, and the messenger's
// refill gives the budgets back.
TEST(WidgetRenderer, TheCanvasFontReportReachesTheMessengerAndARefillEndsIt)
{
    auto [messenger, client] = document::testing::FakeMessenger::make();
    WidgetRenderer widget(
        { 200, 1, false }, client, brindle::document::make_shared_engine_context(), "html, body { display: block }", 3);
    auto& provider = *widget.renderer_for_testing().fonts;
    auto const& sent = messenger->sent;
    auto const reports = [&sent] { return std::count(sent.begin(), sent.end(), std::string("\xFF\x45", 2)); };
    canvas::FontMetrics metrics;
    for (int i = 1; i <= 64; ++i) {
        EXPECT_NE(provider.measure(std::to_string(i) + "px Ahem", metrics), 0u) << i;
    }
    EXPECT_EQ(reports(), 0);
    EXPECT_EQ(provider.measure("65px Ahem", metrics), 0u);
    EXPECT_EQ(provider.measure("66px Ahem", metrics), 0u);
    EXPECT_EQ(reports(), 1);
    widget.refill_fonts();
    EXPECT_NE(provider.measure("65px Ahem", metrics), 0u);
    EXPECT_EQ(reports(), 1);
}

// The renderer end reads the renderer's text runs and the router's selection: the text of
// a selection over a wrapped paragraph and the next one, a space between the lines of one
// block and a line feed between blocks.
TEST(WidgetRenderer, TheSelectionTextComesFromTheLaidOutRuns)
{
    auto [messenger, client] = document::testing::FakeMessenger::make();
    WidgetRenderer widget({ 200, 1, false }, client, brindle::document::make_shared_engine_context(),
        "html, body, p { display: block } p { font-size: 10px; line-height: 10px; margin: 0; user-select: text }", 3);
    auto const batch = widget_sandbox::json::json_parse_text(R"({"type":"ops","ops":[{"op":"el","id":1,"adopt":"body"},
        {"op":"el","id":2,"tag":"p","attrs":[["style","width:30px"]]},{"op":"ins","id":2,"parent":1},
        {"op":"text","id":3,"data":"ab cd"},{"op":"ins","id":3,"parent":2},
        {"op":"el","id":5,"tag":"p"},{"op":"ins","id":5,"parent":1},
        {"op":"text","id":6,"data":"ef"},{"op":"ins","id":6,"parent":5}]})",
        128, widget_sandbox::json::LoneSurrogates::Replace);
    ASSERT_TRUE(batch);
    widget.handle_host_message(*batch);
    widget.after_commands();
    struct Case {
        widget_sandbox::ends::SelectionAnchor first;
        widget_sandbox::ends::SelectionAnchor second;
        char const* text;
    };
    Case const cases[] = {
        { { 2, 0 }, { 5, 2 }, "ab cd\nef" },
        { { 5, 1 }, { 2, 1 }, "b cd\ne" },
        { { 2, 1 }, { 2, 3 }, "b c" },
        { { 2, 1 }, { 2, 1 }, "" },
    };
    for (auto const& c : cases) {
        widget.set_selection(c.first, c.second, -1);
        EXPECT_EQ(widget.renderer_for_testing().pointer.selection_anchor.offset, c.first.offset);
        EXPECT_EQ(widget.selection_anchor(1), c.second);
        EXPECT_EQ(widget_sandbox::ends::selection_text(
                      widget.text_runs(), widget.selection_anchor(0), widget.selection_anchor(1)),
            c.text);
    }
    // A new selection repaints; the same one does not.
    widget.compose();
    EXPECT_FALSE(widget.repaint_wanted());
    widget.set_selection({ 2, 1 }, { 2, 1 }, -1);
    EXPECT_FALSE(widget.repaint_wanted());
    widget.set_selection({ 2, 0 }, { 2, 2 }, -1);
    EXPECT_TRUE(widget.repaint_wanted());
}

}
}

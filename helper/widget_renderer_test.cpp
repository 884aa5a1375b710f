#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "brindle/document/document.h"
#include "document/testing/fake_messenger.h"
#include "helper/glue/glue_handle.h"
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
    provider.refill();
    EXPECT_NE(provider.measure("65px Ahem", metrics), 0u);
    EXPECT_EQ(reports(), 1);
}

// Through the glue the canvas fonts measure into the renderer channel's cache: a text drawn
// in a font opens it at the messenger once and measures its width there; 64 new fonts spend
// the channel's budget, so the 65th is refused with the one control 69; the messenger's
// canvas refill lets it through, the cached fonts still cached.
TEST(WidgetRenderer, CanvasTextMeasuresThroughTheMessengerUnderTheChannelsBudgets)
{
    auto messenger = std::make_shared<document::testing::FakeMessenger>();
    auto const shared = brindle::document::make_shared_engine_context();
    auto handle = glue::create_glue(
        "light", 200, messenger,
        [&shared](widget_sandbox::ends::RendererStart const& start,
            std::shared_ptr<widget_sandbox::remote::RemoteClient> client)
            -> std::unique_ptr<widget_sandbox::ends::Renderer> {
            return std::make_unique<WidgetRenderer>(
                start, std::move(client), shared, "html, body, canvas { display: block }", 3);
        },
        [] { return 0.0; });
    std::vector<std::string> host;
    handle->attach({ [&host](std::string text) { host.push_back(std::move(text)); }, [](std::string, std::string) {} });
    handle->want_ready();
    messenger->inbox(std::string("\xFF\x01", 2) + std::string("\0\0\0\0\0\0\xF0\x3F", 8));
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(host.front(), R"({"type":"ready"})");
    handle->host_message(R"({"type":"ops","ops":[{"op":"el","id":1,"adopt":"body"},)"
                         R"({"op":"el","id":8,"tag":"canvas","attrs":[["width","40"],["height","20"]]},)"
                         R"({"op":"ins","id":8,"parent":1}]})");
    auto const fonts = handle->glue_for_testing().shared_channel()->fonts;
    auto const reports = [&messenger] {
        return std::count(messenger->sent.begin(), messenger->sent.end(), std::string("\xFF\x45", 2));
    };
    // One text drawn in a font: (font requests, width requests) it cost.
    auto const draw = [&](int size) {
        auto const fonts_before = messenger->font_requests;
        auto const widths_before = messenger->width_requests;
        handle->host_message(R"({"type":"ops","ops":[{"op":"canvas","id":8,"cmds":[["s","font",")"
            + std::to_string(size) + R"(px Ahem"],["c","fillText","abc",0,10]]}]})");
        return std::pair { messenger->font_requests - fonts_before, messenger->width_requests - widths_before };
    };
    using Cost = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(draw(16), (Cost { 1, 1 }));
    EXPECT_EQ(draw(16), (Cost { 0, 1 })) << "the font is cached";
    {
        std::lock_guard guard(fonts->lock);
        ASSERT_TRUE(fonts->entries.contains("16px Ahem"));
        EXPECT_NE(fonts->entries["16px Ahem"].font_id, 0u);
        EXPECT_EQ(fonts->entries["16px Ahem"].metrics[5], 12.8f) << "em ascent of the Ahem-like font at 16 px";
    }
    for (int size = 17; size < 80; ++size) {
        EXPECT_EQ(draw(size), (Cost { 1, 1 })) << size;
    }
    EXPECT_EQ(reports(), 0);
    EXPECT_EQ(draw(80), (Cost { 0, 0 })) << "the parse budget is spent";
    EXPECT_EQ(draw(81), (Cost { 0, 0 }));
    EXPECT_EQ(draw(16), (Cost { 0, 1 })) << "cached fonts still answer";
    EXPECT_EQ(reports(), 1);
    messenger->inbox(std::string("\xFF\x07", 2));
    EXPECT_EQ(draw(80), (Cost { 1, 1 }));
    EXPECT_EQ(draw(17), (Cost { 1, 1 })) << "the 65th text emptied the cache";
    EXPECT_TRUE(messenger->released_fonts.size() >= 64u) << "the fonts the cache let go";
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

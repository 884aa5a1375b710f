#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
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

using Rects = std::vector<std::array<float, 4>>;
using widget_sandbox::wire::WireClipList;

// A glue at the "light" scheme, 200 px wide, over `messenger`, whose renderer is a
// WidgetRenderer with the user agent sheet `sheet`.
std::shared_ptr<glue::GlueHandle> glue_with_renderer(
    std::shared_ptr<document::testing::FakeMessenger> const& messenger, char const* sheet)
{
    auto shared = brindle::document::make_shared_engine_context();
    return glue::create_glue(
        "light", 200, messenger,
        [shared, sheet](widget_sandbox::ends::RendererStart const& start,
            std::shared_ptr<widget_sandbox::remote::RemoteClient> client)
            -> std::unique_ptr<widget_sandbox::ends::Renderer> {
            return std::make_unique<WidgetRenderer>(start, std::move(client), shared, sheet, 3);
        },
        [] { return 0.0; });
}

// Damage in document pixels becomes device pixels rounded outward and clamped to the
// surface; anything that cannot be trusted to cover the change is the whole surface.
TEST(WidgetRenderer, TheDeviceClipRoundsOutwardClampsAndFallsBackToTheWholeSurface)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    using Out = std::vector<widget_sandbox::wire::WireRect>;
    struct Case {
        char const* name;
        Rects damage;
        bool valid;
        double ratio;
        WireClipList clip;
    };
    Case const cases[] = {
        { "whole pixels at ratio 1", { { 10, 20, 30, 5 } }, true, 1, Out { { 10, 20, 30, 5 } } },
        { "fractions round outward", { { 10.5f, 20.25f, 30, 10 } }, true, 1, Out { { 10, 20, 31, 11 } } },
        { "ratio 2 in device pixels", { { 10.5f, 20.25f, 30, 10 } }, true, 2, Out { { 21, 40, 60, 21 } } },
        { "ratio 1.5", { { 1, 1, 1, 1 } }, true, 1.5, Out { { 1, 1, 2, 2 } } },
        { "clamped to the surface", { { -5, -5, 400, 300 } }, true, 1, Out { { 0, 0, 360, 200 } } },
        { "two kept, one off the surface dropped", { { 0, 0, 1, 1 }, { 500, 0, 5, 5 }, { 2, 3, 4, 5 } }, true, 1,
            Out { { 0, 0, 1, 1 }, { 2, 3, 4, 5 } } },
        { "only off the surface", { { 500, 0, 5, 5 } }, true, 1, std::nullopt },
        { "a zero-size rectangle", { { 5, 5, 0, 0 } }, true, 1, std::nullopt },
        { "not valid", { { 10, 20, 30, 5 } }, false, 1, std::nullopt },
        { "empty", {}, true, 1, std::nullopt },
        { "NaN", { { 0, 0, 1, 1 }, { nan, 0, 1, 1 } }, true, 1, std::nullopt },
        { "infinite size", { { 0, 0, inf, 1 } }, true, 1, std::nullopt },
        { "negative size", { { 10, 10, -2, 1 } }, true, 1, std::nullopt },
        { "NaN ratio", { { 10, 20, 30, 5 } }, true, std::nan(""), std::nullopt },
        { "33 rectangles", Rects(33, { 0, 0, 1, 1 }), true, 1, std::nullopt },
        { "32 rectangles", Rects(32, { 0, 0, 1, 1 }), true, 1, Out(32, { 0, 0, 1, 1 }) },
        { "huge values saturate at the surface", { { -1e30f, -1e30f, 3e30f, 3e30f } }, true, 1,
            Out { { 0, 0, 360, 200 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(device_clip(c.damage, c.valid, c.ratio, { 360, 200 }), c.clip);
    }
    EXPECT_EQ(device_clip(Rects { { 0, 0, 1, 1 } }, true, 1, { 0, 200 }), std::nullopt) << "an empty surface";
}

// The clip section of a frame message (64, or 73 against the previous frame) as a text:
// "none", or each rectangle "x,y,w,h" followed by a space.
std::string sent_clip(std::string const& message)
{
    auto const u32 = [&message](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, message.data() + at, 4);
        return v;
    };
    std::size_t at = 0;
    if (std::uint8_t(message[0]) == 64) {
        at = 34 + 4 + u32(34);
    } else {
        at = 2 + 8 + 23 + 8 + 4;
        std::uint32_t const runs = u32(at);
        at += 4;
        for (std::uint32_t i = 0; i < runs; ++i) {
            at += message[at] == 1 ? 5 + u32(at + 1) : 9;
        }
    }
    std::uint32_t const length = u32(at);
    std::string const section = message.substr(at + 4);
    EXPECT_EQ(section.size(), length);
    EXPECT_EQ(section.substr(0, 2), std::string("\x02\x01", 2));
    if (section[2] == 0) {
        return "none";
    }
    std::string out;
    for (std::uint32_t i = 0; i < u32(at + 4 + 3); ++i) {
        for (int k = 0; k < 4; ++k) {
            out += std::to_string(static_cast<std::int32_t>(u32(at + 4 + 7 + 16 * i + 4 * k)));
            out += k < 3 ? "," : " ";
        }
    }
    return out;
}

// Through the glue a frame goes out with its damage as device pixel rectangles: the first
// frame and the first after a resize paint the whole surface; a recoloured box sends
// exactly its device rectangle, rounded outward at ratio 2; a frame with no change sends
// the whole surface.
TEST(WidgetRenderer, FramesCarryTheDamageOfTheCompositionAsDevicePixelClips)
{
    auto messenger = std::make_shared<document::testing::FakeMessenger>();
    auto handle = glue_with_renderer(messenger, "html, body, div { display: block } body { margin: 0 }");
    handle->attach({ [](std::string) {}, [](std::string, std::string) {} });
    double const ratio = 2;
    std::string open("\xFF\x01", 2);
    open.append(reinterpret_cast<char const*>(&ratio), 8);
    messenger->inbox(open);
    std::uint64_t frame_id = 0;
    auto const frame = [&] {
        std::string tick("\x01\x01", 2);
        ++frame_id;
        tick.append(reinterpret_cast<char const*>(&frame_id), 8);
        tick += std::string("\x01\x02", 2);
        messenger->sent.clear();
        messenger->inbox(tick);
        for (auto const& message : messenger->sent) {
            if (std::uint8_t(message[0]) == 64 || std::uint8_t(message[0]) == 73) {
                return sent_clip(message);
            }
        }
        ADD_FAILURE() << "no frame went out";
        return std::string();
    };
    auto const box = [](char const* colour) {
        return std::string(R"({"op":"attr","id":2,"name":"style","value":"margin:20.25px 0 0 10.5px;)")
            + "width:30px;height:10px;background:" + colour + R"("})";
    };
    handle->host_message(R"({"type":"ops","ops":[{"op":"el","id":1,"adopt":"body"},)"
                         R"({"op":"el","id":2,"tag":"div"},{"op":"ins","id":2,"parent":1},)"
        + box("red")
        + R"(,{"op":"el","id":3,"tag":"div","attrs":[["style","width:50px;height:40px;background:green"]]},)"
          R"({"op":"ins","id":3,"parent":1}]})");
    EXPECT_EQ(frame(), "none") << "the first frame";
    handle->host_message(R"({"type":"ops","ops":[)" + box("blue") + "]}");
    // The box paints at (22.5, 20.5), 30 by 10, as laid out (the top margin lands on the
    // half pixel); its old and new paint each damage it with the one pixel of ink margin
    // around it: at ratio 2 from device pixel 43 to 107 across and 39 to 63 down.
    std::string const damaged = "43,39,64,24 43,39,64,24 ";
    EXPECT_EQ(frame(), damaged) << "the recoloured box";
    EXPECT_EQ(frame(), "none") << "nothing changed";
    std::string resize("\x02\x01", 2);
    double const width = 150;
    resize.append(reinterpret_cast<char const*>(&width), 8);
    messenger->inbox(resize);
    EXPECT_EQ(frame(), "none") << "after a resize";
    handle->host_message(R"({"type":"ops","ops":[)" + box("red") + "]}");
    EXPECT_EQ(frame(), damaged) << "the box again at the new width";
}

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
    auto handle = glue_with_renderer(messenger, "html, body, canvas { display: block }");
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

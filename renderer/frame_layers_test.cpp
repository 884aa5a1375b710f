#include <string>

#include <gtest/gtest.h>

#include "renderer/frame_driver.h"
#include "renderer/host_messages.h"
#include "renderer/testing/test_widget.h"
#include "widget-sandbox/json/json_writer.h"

namespace renderer {
namespace {

using widget_sandbox::json::JsonValue;

constexpr std::string_view master = "html, body, div, p { display: block } head, style { display: none }"
                                    " span { display: inline } body { margin: 0 }";

using testing::parse;

struct Widget : testing::TestWidget {
    Widget()
        : TestWidget(master)
    {
    }
    // The messages of one host message, with the engine's queued ones, as JSON texts of one type.
    std::string send(std::string_view text, std::string_view type)
    {
        auto messages = handle_host_message(renderer, parse(text));
        for (auto& m : renderer.engine.pending_messages) {
            messages.push_back(std::move(m));
        }
        renderer.engine.pending_messages.clear();
        std::string out;
        for (auto const& m : messages) {
            if (auto const* t = m.get("type"); t && t->is_string() && t->as_string() == type) {
                out += widget_sandbox::json::json_to_string(m) + " ";
            }
        }
        return out;
    }
};

std::string boxes(int count, std::string_view style)
{
    std::string text = R"({"type":"ops","ops":[{"op":"el","id":1,"adopt":"body"})";
    for (int i = 0; i < count; ++i) {
        auto const id = std::to_string(10 + i);
        text += R"(,{"op":"el","id":)" + id + R"(,"tag":"div","attrs":[["style","height:4px;)" + std::string(style)
            + R"("]]},{"op":"ins","id":)" + id + R"(,"parent":1})";
    }
    return text + "]}";
}

TEST(FrameLayers, HeavyBoxesStopTheWidgetWithItsLimitReport)
{
    Widget sixteen;
    sixteen.send(boxes(16, "opacity:0.5"), "limit");
    EXPECT_EQ(sixteen.send(R"({"type":"policy","paintReports":true})", "paint"),
        R"({"type":"paint","heavy":16,"backdrop":0} )");
    EXPECT_FALSE(sixteen.renderer.shadow.paused);

    // The relayout of the batch that adds the boxes meets the limit (limits start on); the
    // widget stops once.
    Widget seventeen;
    EXPECT_EQ(
        seventeen.send(boxes(17, "opacity:0.5"), "limit"), R"({"type":"limit","code":"paint-limit","count":17} )");
    EXPECT_TRUE(seventeen.renderer.shadow.paused);
    EXPECT_TRUE(seventeen.renderer.engine.container().effects_reduced);
    EXPECT_EQ(seventeen.send(R"({"type":"policy"})", "limit"), "");

    Widget glass;
    EXPECT_EQ(glass.send(boxes(3, "backdrop-filter:blur(2px)"), "limit"),
        R"({"type":"limit","code":"backdrop-limit","count":3} )");
    EXPECT_EQ(glass.send(R"({"type":"policy"})", "limit"), "");

    // Limits turned off before the boxes come: no stop.
    Widget compat;
    compat.send(R"({"type":"policy","policy":"compat"})", "limit");
    EXPECT_EQ(compat.send(boxes(17, "opacity:0.5"), "limit"), "");
    EXPECT_FALSE(compat.renderer.shadow.paused);

    // Limits turned on over the same boxes stop the widget with its document unchanged: the
    // clean-up reduces the effects and drops the paints the container kept.
    auto& kept = compat.renderer.engine.container();
    kept.draw_cached_subtree({ 0, 0, 4, 4 }, 7, [] {});
    kept.take_display_list();
    ASSERT_EQ(kept.paint_cache_size(), 1u);
    EXPECT_EQ(compat.send(R"({"type":"policy"})", "limit"), R"({"type":"limit","code":"paint-limit","count":17} )");
    EXPECT_TRUE(compat.renderer.shadow.paused);
    EXPECT_TRUE(kept.effects_reduced);
    EXPECT_EQ(kept.paint_cache_size(), 0u);
}

TEST(FrameLayers, OftenRestyledNodesGetStaticLayersAndTheFastPath)
{
    Widget w;
    w.send(boxes(1, "width:50px"), "size");
    auto const restyle = [&](std::string_view value) {
        return w.send(
            R"({"type":"ops","ops":[{"op":"style","id":10,"name":"opacity","value":")" + std::string(value) + R"("}]})",
            "none");
    };
    restyle("0.9");
    restyle("0.8");
    EXPECT_TRUE(w.renderer.engine.layer_map.empty());
    restyle("0.7");
    ASSERT_EQ(w.renderer.engine.layer_map.size(), 1u) << "the third quick restyle promotes the node";
    auto const& layer = w.renderer.engine.layer_map.at(10);
    EXPECT_EQ(layer.is_static, 1);
    ASSERT_EQ(layer.track.size(), 1u);
    EXPECT_FLOAT_EQ(layer.track[0].opacity, 0.7f);

    auto const batches = w.renderer.engine.fast_path_batches;
    w.renderer.engine.needs_compose = 0; // as after a composition
    restyle("0.6");
    EXPECT_EQ(w.renderer.engine.fast_path_batches, batches + 1) << "a restyle of the layered node takes the fast path";
    EXPECT_FLOAT_EQ(w.renderer.engine.layer_map.at(10).track[0].opacity, 0.6f);
    EXPECT_EQ(w.renderer.engine.tracks_only_changed, 1);
}

TEST(FrameLayers, ContentPaintedOverAHotNodeBecomesItsOccluder)
{
    // Node 10 (0, 0, 50, 4) is restyled in quick succession; node 11 is painted after it,
    // 4 px below, and nodes 12 and 13 lie far from it.
    Widget w;
    w.send(boxes(4, "width:50px"), "size");
    w.send(R"({"type":"ops","ops":[{"op":"style","id":12,"name":"margin-top","value":"200px"}]})", "none");
    for (auto const* value : { "0.9", "0.8", "0.7" }) {
        w.send(
            R"({"type":"ops","ops":[{"op":"style","id":10,"name":"opacity","value":")" + std::string(value) + R"("}]})",
            "none");
    }
    auto const& layers = w.renderer.engine.layer_map;
    ASSERT_EQ(layers.size(), 2u) << "the hot node and the one box over its bounds";
    EXPECT_EQ(layers.at(10).is_static, 1);
    EXPECT_TRUE(layers.contains(11));
    // Every margin is overlapped, so the last, 2 px, stays.
    EXPECT_FLOAT_EQ(layers.at(10).bounds[0], -2);
    EXPECT_FLOAT_EQ(layers.at(10).bounds[2], 54);
    // The paint order the test answered from is the document's.
    EXPECT_FALSE(w.renderer.engine.paint_order.list().empty());
    EXPECT_TRUE(w.renderer.engine.paint_order.is_current(w.renderer.engine.paint_order_key()));
}

}
}

#include <string>

#include <gtest/gtest.h>

#include "compositor/composition.h"
#include "document/testing/fake_messenger.h"
#include "renderer/host_messages.h"
#include "widget-sandbox/json/json_reader.h"

namespace compositor {
namespace {

constexpr std::string_view master = "html, body, div, p { display: block } head, style { display: none }"
                                    " span { display: inline } body { margin: 0 }";

struct Widget {
    Widget()
        : renderer(document::testing::FakeMessenger::make().second, brindle::document::make_shared_engine_context(),
            std::string(master), 3)
    {
        renderer.engine.viewport_width = 100;
        renderer.engine.container().set_platform_width(100, 1);
    }
    void send(std::string_view text)
    {
        auto value = widget_sandbox::json::json_parse_text(text, 128, widget_sandbox::json::LoneSurrogates::Replace);
        ASSERT_TRUE(value.has_value());
        renderer::handle_host_message(renderer, *value);
    }
    renderer::Renderer renderer;
};

TEST(Composition, DamageFollowsWhatChanged)
{
    Widget w;
    auto& engine = w.renderer.engine;
    w.send(R"({"type":"ops","ops":[{"op":"el","id":1,"adopt":"body"},{"op":"el","id":7,"tag":"div",)"
           R"("attrs":[["style","height:20px;background:#f00"]]},{"op":"ins","id":7,"parent":1},)"
           R"({"op":"el","id":8,"tag":"div","attrs":[["style","height:30px;background:#00f"]]},)"
           R"({"op":"ins","id":8,"parent":1}]})");
    // The first composition has nothing to compare against.
    auto const first = compose(w.renderer);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(engine.damage_valid, 0);
    // Without layers the next build has no layer painting to reuse either.
    EXPECT_EQ(engine.repaint_all, 1);
    EXPECT_EQ(engine.composited_layers.size(), 0u);
    // Nothing changed: valid and empty.
    auto const second = compose(w.renderer);
    EXPECT_EQ(second.size(), first.size());
    EXPECT_EQ(engine.damage_valid, 1);
    EXPECT_TRUE(engine.damage.empty());
    // A new colour for the second box damages its area only (the old and the new item).
    w.send(R"({"type":"ops","ops":[{"op":"attr","id":8,"name":"style","value":"height:30px;background:#0f0"}]})");
    compose(w.renderer);
    EXPECT_EQ(engine.damage_valid, 1);
    ASSERT_FALSE(engine.damage.empty());
    for (auto const& rect : engine.damage) {
        EXPECT_GE(rect[1], 19) << rect[0] << " " << rect[1] << " " << rect[2] << " " << rect[3];
        EXPECT_LE(rect[1] + rect[3], 51);
    }
    // A new pixel size cannot be compared.
    engine.device_pixel_ratio = 2;
    compose(w.renderer);
    EXPECT_EQ(engine.damage_valid, 0);
    EXPECT_EQ(engine.frame_depth, 0u);
    EXPECT_EQ(engine.name_depth, 0);
}

TEST(Composition, LayersPaintApartAndKeepTheirGeneration)
{
    Widget w;
    auto& engine = w.renderer.engine;
    w.send(R"({"type":"ops","ops":[{"op":"el","id":1,"adopt":"body"},{"op":"el","id":7,"tag":"div",)"
           R"("attrs":[["style","height:20px;background:#f00"]]},{"op":"ins","id":7,"parent":1},)"
           R"({"op":"el","id":8,"tag":"div","attrs":[["style","height:30px;background:#00f"]]},)"
           R"({"op":"ins","id":8,"parent":1}]})");
    auto const whole = compose(w.renderer);
    // Two layers of equal paint position go by node id; a layer without an element is
    // left out.
    engine.layer_map[8].paint_position = 3;
    engine.layer_map[7].paint_position = 3;
    engine.layer_map[99].paint_position = 1;
    auto const base = compose(w.renderer);
    ASSERT_EQ(engine.composited_layers.size(), 2u);
    EXPECT_EQ(engine.composited_layers[0].node, 7u);
    EXPECT_EQ(engine.composited_layers[1].node, 8u);
    EXPECT_LT(base.size(), whole.size());
    auto const& layer = engine.composited_layers[1];
    EXPECT_FALSE(layer.items.empty());
    // Whole pixels, 48 past the box on every side.
    EXPECT_EQ(layer.raster_rect, (renderer::LayerRect { -48, -28, 196, 126 }));
    std::uint64_t const generation = engine.composited_generation;
    // Nothing changed: the same generation; a new track sequence: a new one.
    compose(w.renderer);
    EXPECT_EQ(engine.composited_generation, generation);
    engine.layer_map[8].track_sequence = 5;
    compose(w.renderer);
    EXPECT_NE(engine.composited_generation, generation);
    // A node that loses its element leaves the list.
    std::uint64_t const before = engine.composited_generation;
    w.send(R"({"type":"ops","ops":[{"op":"rm","id":8}]})");
    // The relayout's animation step rebuilt the layers from the store, which animates
    // nothing: the two layers are placed again.
    engine.layer_map[8].paint_position = 3;
    engine.layer_map[7].paint_position = 3;
    compose(w.renderer);
    EXPECT_EQ(engine.composited_layers.size(), 1u);
    EXPECT_NE(engine.composited_generation, before);
}

TEST(Composition, ContentHashFoldsCanvasChanges)
{
    Widget w;
    auto& engine = w.renderer.engine;
    EXPECT_EQ(items_content_hash(engine, {}), 0x14650fb0739d0383ull);
    PaintItem image;
    image.kind = document::PaintOpKind::Image;
    image.params[3] = 5;
    std::vector<PaintItem> items { image };
    auto const before = items_content_hash(engine, items);
    engine.canvas_change_counts[5] = 1;
    EXPECT_NE(items_content_hash(engine, items), before);
}

}
}

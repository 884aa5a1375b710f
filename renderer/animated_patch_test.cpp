#include <string>

#include <gtest/gtest.h>

#include "document/testing/fake_messenger.h"
#include "renderer/computed_style_query.h"
#include "renderer/document_engine.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace renderer {
namespace {

struct Widget {
    Widget()
        : shadow(5)
    {
        auto [m, c] = document::testing::FakeMessenger::make();
        messenger = m;
        engine = std::make_unique<DocumentEngine>(c, brindle::document::make_shared_engine_context(),
            "html, body, div { display: block } body { margin: 0 }");
        engine->viewport_width = 200;
        engine->maximum_height = 400;
        engine->container().set_platform_width(200, 1);
        shadow::testing::apply(shadow, host,
            R"([{"op":"el","id":1,"adopt":"body"},)"
            R"({"op":"el","id":7,"tag":"div","attrs":[["style","height:60px"]]},{"op":"ins","id":7,"parent":1},)"
            R"({"op":"el","id":8,"tag":"div"},{"op":"ins","id":8,"parent":1}])");
        engine->sync_document(shadow, host, true);
    }
    std::string cs(std::int64_t node, char const* member)
    {
        auto const answer = element_computed_style(*engine, node, "", {});
        auto const* value = answer.get(member);
        return value ? value->as_string() : "<none>";
    }
    std::shared_ptr<document::testing::FakeMessenger> messenger;
    shadow::ShadowDocument shadow;
    shadow::testing::RecordingHost host;
    std::unique_ptr<DocumentEngine> engine;
};

TEST(AnimatedStylePatch, InPlaceWhileEveryNodeHasAStyleHole)
{
    Widget widget;
    auto& engine = *widget.engine;
    ASSERT_EQ(engine.widget_height, 60);
    std::uint32_t const updates = engine.update_count;

    engine.apply_patch(widget.shadow, widget.host, { { 7, { { "padding-left", "7px" } } } });
    EXPECT_EQ(widget.cs(7, "padding-left"), "7px");
    EXPECT_EQ(engine.in_place_count, 1u);
    EXPECT_EQ(engine.update_count, updates + 1);
    EXPECT_EQ(engine.builds, 1u);
    EXPECT_EQ(engine.serialise_ms, 0);
    EXPECT_TRUE(engine.tree_kept);
    EXPECT_TRUE(engine.changed_nodes.contains(7));

    // The same values again: nothing at all.
    engine.apply_patch(widget.shadow, widget.host, { { 7, { { "padding-left", "7px" } } } });
    EXPECT_EQ(engine.update_count, updates + 1);

    // The animation ended: the plain style comes back, in place.
    engine.apply_patch(widget.shadow, widget.host, {});
    EXPECT_EQ(widget.cs(7, "padding-left"), "0px");
    EXPECT_EQ(engine.in_place_count, 2u);
    EXPECT_TRUE(engine.animated_styles.empty());

    // A new widget height takes the full road, which writes the animated values too.
    engine.apply_patch(widget.shadow, widget.host, { { 7, { { "padding-top", "30px" } } } });
    EXPECT_EQ(engine.widget_height, 90);
    EXPECT_FALSE(engine.tree_kept);
    EXPECT_EQ(widget.cs(7, "padding-top"), "30px");
    EXPECT_EQ(engine.in_place_count, 2u);
}

TEST(AnimatedStylePatch, FullRoadWithoutAStyleHoleOrANode)
{
    for (std::int64_t node : { std::int64_t(8), std::int64_t(99) }) {
        Widget widget;
        auto& engine = *widget.engine;
        engine.apply_patch(widget.shadow, widget.host, { { node, { { "padding-left", "5px" } } } });
        EXPECT_EQ(engine.in_place_count, 0u) << node;
        EXPECT_TRUE(engine.tree_rebuilt) << node;
        EXPECT_FALSE(engine.tree_kept) << node;
        EXPECT_EQ(engine.animated_styles.size(), 1u);
        if (node == 8) {
            // The rebuilt document shows the animated value.
            EXPECT_EQ(widget.cs(8, "padding-left"), "5px");
        }
    }
}

}
}

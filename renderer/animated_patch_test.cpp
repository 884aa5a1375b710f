/*
 * Checks which updates the engine makes in place and which take the full road, and that the
 * computed styles come out right on both. The fixture builds a small document, and the tests then
 * change it through `apply_patch` or through a batch on the shadow document followed by
 * `sync_document`. `in_place_count` and `tree_kept` tell which road was taken, and the computed
 * style tells whether the values arrived. Engine counters add up over its lifetime, so tests use a
 * fresh widget or compare with an earlier reading.
 */
#include <string>

#include <gtest/gtest.h>

#include "brindle/document/document_dump.h"
#include "document/testing/fake_messenger.h"
#include "renderer/computed_style_query.h"
#include "renderer/document_engine.h"
#include "renderer/testing/engine_widget.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace renderer {
namespace {

// Node 7 has a style attribute and with it a style hole; node 8 has neither, which is what sends
// it down the full road. The zero body margin keeps the content height at exactly the 60 pixels of
// node 7.
struct Widget : testing::EngineWidget {
    Widget()
        : EngineWidget("html, body, div { display: block } body { margin: 0 }")
    {
        apply(R"([{"op":"el","id":1,"adopt":"body"},)"
              R"({"op":"el","id":7,"tag":"div","attrs":[["style","height:60px"]]},{"op":"ins","id":7,"parent":1},)"
              R"({"op":"el","id":8,"tag":"div"},{"op":"ins","id":8,"parent":1}])");
    }
    std::string cs(std::int64_t node, char const* member)
    {
        auto const answer = element_computed_style(*engine, node, "", {});
        auto const* value = answer.get(member);
        return value ? value->as_string() : "<none>";
    }
};

TEST(AnimatedStylePatch, InPlaceWhileEveryNodeHasAStyleHole)
{
    Widget widget;
    auto& engine = *widget.engine;
    ASSERT_EQ(engine.content_height, 60);
    // Building the fixture may have counted updates already, so later checks are relative to this
    // reading.
    std::uint32_t const updates = engine.update_count;

    // Left padding keeps the height at 60; another height would discard the in-place result.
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
    // The unchanged counter shows that an equal map returns before anything is touched.
    EXPECT_EQ(engine.update_count, updates + 1);

    // The animation ended: the plain style comes back, in place.
    engine.apply_patch(widget.shadow, widget.host, {});
    // The padding was never part of the plain style, so without the animation it falls back to its
    // initial value.
    EXPECT_EQ(widget.cs(7, "padding-left"), "0px");
    EXPECT_EQ(engine.in_place_count, 2u);
    EXPECT_TRUE(engine.animated_styles.empty());

    // A new widget height takes the full road, which writes the animated values too.
    engine.apply_patch(widget.shadow, widget.host, { { 7, { { "padding-top", "30px" } } } });
    // 60 pixels of height plus 30 of top padding. It differs from the height before the patch, so
    // the document is synced in full.
    EXPECT_EQ(engine.content_height, 90);
    EXPECT_FALSE(engine.tree_kept);
    EXPECT_EQ(widget.cs(7, "padding-top"), "30px");
    // Still the two updates from before: the attempt that was given up does not count.
    EXPECT_EQ(engine.in_place_count, 2u);
}

// The engine's first in-place patch (an animated style, a style attribute, a text) builds
// the template-hole index its document left due, and ends as an engine whose document built
// the index at creation.
TEST(AnimatedStylePatch, TheFirstInPlacePatchBuildsTheHoleIndexAsCreationWould)
{
    struct Case {
        char const* name;
        AnimatedStyleMap animated;
        // Null means the case changes `animated` through `apply_patch`; otherwise this batch
        // changes the shadow document and `animated` stays unused.
        char const* batch;
    };
    Case const cases[] = {
        { "animated style", { { 7, { { "padding-left", "7px" } } } }, nullptr },
        { "style attribute", {}, R"([{"op":"attr","id":7,"name":"style","value":"height:60px;color:red"}])" },
        { "text", {}, R"([{"op":"data","id":10,"data":"new words"}])" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Slot 0 belongs to the run that builds the index at creation, slot 1 to the run that
        // leaves it to the patch.
        std::string shown[2];
        std::uint32_t in_place[2] {};
        brindle::document::HoleIndex indexes[2];
        for (bool at_creation : { true, false }) {
            Widget widget;
            auto& engine = *widget.engine;
            shadow::testing::apply(widget.shadow, widget.host,
                R"([{"op":"el","id":9,"tag":"p"},{"op":"text","id":10,"data":"old"},{"op":"ins","id":10,"parent":9},)"
                R"({"op":"ins","id":9,"parent":1}])");
            engine.sync_document(widget.shadow, widget.host, false);
            // If the index were already built here, the two runs would be the same and comparing
            // them would show nothing.
            ASSERT_TRUE(engine.layout_document()->hole_index_due());
            if (at_creation) {
                engine.layout_document()->ensure_hole_index();
            }
            if (c.batch) {
                shadow::testing::apply(widget.shadow, widget.host, c.batch);
                // In place is allowed this time, unlike in the sync that added the paragraph.
                engine.sync_document(widget.shadow, widget.host, true);
            } else {
                engine.apply_patch(widget.shadow, widget.host, c.animated);
            }
            auto& document = *engine.layout_document();
            // In the second run nothing but the update itself can have built the index.
            EXPECT_FALSE(document.hole_index_due());
            shown[at_creation ? 0 : 1] = brindle::document::dump_document(document, *engine.engine_context().names);
            in_place[at_creation ? 0 : 1] = engine.in_place_count;
            // Stored by value, because the widget and its document end with this iteration.
            indexes[at_creation ? 0 : 1] = document.ensure_hole_index();
        }
        // Each run has its own engine, and its one in-place update is the change under test. A run
        // that fell back to the full road would leave a 0 here.
        EXPECT_EQ(in_place[0], 1u);
        EXPECT_EQ(in_place[1], in_place[0]);
        EXPECT_EQ(shown[1], shown[0]);
        EXPECT_TRUE(indexes[1] == indexes[0]);
    }
}

TEST(AnimatedStylePatch, FullRoadWithoutAStyleHoleOrANode)
{
    // Node 8 exists but has no style hole, so the attempt ends at the hole lookup. Node 99 was
    // never created, so it ends earlier, while the texts are gathered.
    for (std::int64_t node : { std::int64_t(8), std::int64_t(99) }) {
        Widget widget;
        auto& engine = *widget.engine;
        engine.apply_patch(widget.shadow, widget.host, { { node, { { "padding-left", "5px" } } } });
        EXPECT_EQ(engine.in_place_count, 0u) << node;
        EXPECT_TRUE(engine.tree_rebuilt) << node;
        EXPECT_FALSE(engine.tree_kept) << node;
        // Holds for node 99 as well: the values are stored even though no element can show them.
        EXPECT_EQ(engine.animated_styles.size(), 1u);
        if (node == 8) {
            // The rebuilt document shows the animated value.
            EXPECT_EQ(widget.cs(8, "padding-left"), "5px");
        }
    }
}

// Script-animatable properties are what animations drive most: their values reach the
// computed style on the in-place road (node 7 has a style hole) and the full road (node 8
// has none); the focused control's text colour goes transparent on both.
TEST(AnimatedStylePatch, AnimatableValuesReachTheLayoutDocumentOnBothRoads)
{
    struct Case {
        char const* property;
        char const* value;
        char const* member;
        char const* shown;
    };
    Case const cases[] = {
        { "color", "rgb(0, 0, 255)", "color", "rgb(0, 0, 255)" },
        { "opacity", "0.25", "opacity", "0.25" },
        { "width", "30px", "width", "30px" },
        { "margin-left", "6px", "margin-left", "6px" },
        { "background-color", "rgb(255, 0, 0)", "background-color", "rgb(255, 0, 0)" },
    };
    for (auto const& c : cases) {
        for (std::int64_t node : { std::int64_t(7), std::int64_t(8) }) {
            SCOPED_TRACE(std::string(c.property) + " on " + std::to_string(node));
            Widget widget;
            auto& engine = *widget.engine;
            engine.apply_patch(widget.shadow, widget.host, { { node, { { c.property, c.value } } } });
            // None of these values changes the content height of 60, so nothing but the missing
            // hole of node 8 decides the road.
            EXPECT_EQ(engine.in_place_count, node == 7 ? 1u : 0u);
            EXPECT_EQ(widget.cs(node, c.member), c.shown);
        }
    }
    // The same change runs once with in place allowed and once without, and both must show the
    // same style.
    for (bool in_place : { true, false }) {
        Widget widget;
        auto& engine = *widget.engine;
        // Assigned directly, with no update of its own. The colour check relies on the next sync
        // writing the style of this same node.
        engine.focused_node = 7;
        shadow::testing::apply(widget.shadow, widget.host, R"([{"op":"style","id":7,"name":"width","value":"9px"}])");
        engine.sync_document(widget.shadow, widget.host, in_place);
        EXPECT_EQ(engine.in_place_count, in_place ? 1u : 0u);
        // The transparent colour comes from the focus; the width below shows that the value from
        // the batch is kept beside it.
        EXPECT_EQ(widget.cs(7, "color"), "rgba(0, 0, 0, 0)") << in_place;
        EXPECT_EQ(widget.cs(7, "width"), "9px") << in_place;
    }
}

TEST(DocumentUpdate, AttributeAndTextChangesGoInPlace)
{
    struct Case {
        char const* name;
        char const* batch;
        // The road expected when the sync is allowed to work in place.
        bool in_place;
    };
    // Node 7 is a div with a style, 9 a paragraph holding text node 10, 11 a div holding
    // two texts.
    Case const cases[] = {
        { "text of a lone text child", R"([{"op":"data","id":10,"data":"new words"}])", true },
        { "style with declarations", R"([{"op":"attr","id":7,"name":"style","value":"height:60px;padding-left:3px"}])",
            true },
        { "text beside another text", R"([{"op":"data","id":12,"data":"x"}])", false },
        { "removed attribute", R"([{"op":"rattr","id":7,"name":"style"}])", false },
        { "new element", R"([{"op":"el","id":20,"tag":"div"},{"op":"ins","id":20,"parent":1}])", false },
    };
    // The last three cases are allowed in place too, yet must take the full road: a text with a
    // sibling text, a removed attribute and an added element.
    for (auto const& c : cases) {
        Widget widget;
        auto& engine = *widget.engine;
        shadow::testing::apply(widget.shadow, widget.host,
            R"([{"op":"el","id":9,"tag":"p"},{"op":"text","id":10,"data":"old"},{"op":"ins","id":10,"parent":9},)"
            R"({"op":"ins","id":9,"parent":1},{"op":"el","id":11,"tag":"div"},{"op":"text","id":12,"data":"a"},)"
            R"({"op":"text","id":13,"data":"b"},{"op":"ins","id":12,"parent":11},{"op":"ins","id":13,"parent":11},)"
            R"({"op":"ins","id":11,"parent":1}])");
        engine.sync_document(widget.shadow, widget.host, true);
        // The sync above brought in nodes 9 to 13. Clearing the set and reading the counter
        // afterwards leaves just the effect of the case's own batch to be checked.
        engine.changed_nodes.clear();
        std::uint32_t const in_place = engine.in_place_count;
        shadow::testing::apply(widget.shadow, widget.host, c.batch);
        engine.sync_document(widget.shadow, widget.host, true);
        EXPECT_EQ(engine.in_place_count, in_place + (c.in_place ? 1 : 0)) << c.name;
        EXPECT_EQ(engine.tree_kept, c.in_place) << c.name;
        if (c.in_place) {
            EXPECT_EQ(engine.builds, 1u) << c.name;
            EXPECT_EQ(engine.serialise_ms, 0) << c.name;
            // Each in-place batch changes one node, so a larger set would mean that untouched
            // nodes were reported as changed.
            EXPECT_EQ(engine.changed_nodes.size(), 1u) << c.name;
        }
    }
    // The patched text and style show.
    Widget widget;
    auto& engine = *widget.engine;
    shadow::testing::apply(
        widget.shadow, widget.host, R"([{"op":"attr","id":7,"name":"style","value":"height:80px"}])");
    engine.sync_document(widget.shadow, widget.host, true);
    EXPECT_TRUE(engine.tree_kept);
    // The height went from 60 to 80 and the tree was still kept: a new height does not rule out in
    // place for `sync_document`, while `apply_patch` falls back on it.
    EXPECT_EQ(engine.content_height, 80);
    EXPECT_EQ(widget.cs(7, "height"), "80px");
    // Not allowed, or another width since the last layout: the full road.
    shadow::testing::apply(
        widget.shadow, widget.host, R"([{"op":"attr","id":7,"name":"style","value":"height:70px"}])");
    engine.sync_document(widget.shadow, widget.host, false);
    // The same kind of change as the one before, so the `false` argument alone makes the
    // difference.
    EXPECT_FALSE(engine.tree_kept);
    // Changed without a layout, so the width no longer matches the one the document was laid out
    // for.
    engine.viewport_width = 150;
    shadow::testing::apply(
        widget.shadow, widget.host, R"([{"op":"attr","id":7,"name":"style","value":"height:75px"}])");
    engine.sync_document(widget.shadow, widget.host, true);
    EXPECT_FALSE(engine.tree_kept);
    // Taking the full road must not lose the change that could not be patched in.
    EXPECT_EQ(widget.cs(7, "height"), "75px");
}

}
}

// The lists a patch leaves the renderer, read as a renderer that repaints only what they
// name would read them: after a patch that kept the layout and needs only the listed
// elements repainted, every area the composition finds changed lies in a listed element.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/document/item_position.h"
#include "compositor/damage.h"
#include "document/paint_op.h"
#include "renderer/testing/engine_widget.h"

namespace renderer {
namespace {

// The patches in the tests below lean on this sheet: adding class on or bg is what turns text blue
// or a background yellow. With the body margin at 0, the first block starts at the document's
// corner.
constexpr std::string_view master = "html, body, div, p { display: block } head, style { display: none }"
                                    " span { display: inline } body { margin: 0 } .on { color: blue }"
                                    " .bg { background-color: yellow }";

// The border boxes of the element's live render items in document coordinates, for a text
// the area its glyphs may paint.
std::vector<LayerRect> element_boxes(brindle::document::Document const& document, brindle::element::ElementId id)
{
    // One element may have several render items, so this gives one box for each, and an empty list
    // when none is live.
    std::vector<LayerRect> out;
    for (auto handle : document.element(id).render_items) {
        // The handle list may still hold dead items, so liveness is checked before the item is
        // looked up.
        if (!document.render.items.is_live(handle)) {
            continue;
        }
        auto const& item = document.render.items.item(handle);
        // The position asked for is that of the item's content corner. Taking off the left and top
        // padding and border gives the corner of the border box: content at x 13 with padding 2
        // and border 1 gives 10.
        auto const box = brindle::document::document_position(document, handle, { 0, 0 });
        float const left
            = item.paddings[brindle::render_item::edge_left] + item.borders[brindle::render_item::edge_left];
        float const top = item.paddings[brindle::render_item::edge_top] + item.borders[brindle::render_item::edge_top];
        LayerRect rect { box.x - left, box.y - top, item.border_box_width(), item.border_box_height() };
        // A text paints its glyphs within a halo of its box.
        if (document.element(id).kind == brindle::element::kind_text) {
            // The margin grows with the box height but has a floor: a height of 18 gives max(9, 4)
            // + 2 = 11 on each side, a height of 6 gives max(3, 4) + 2 = 6. Width and height grow
            // by twice that, so the box stays centred.
            float const halo = std::max(0.5f * rect[3], 4.0f) + 2;
            rect = { rect[0] - halo, rect[1] - halo, rect[2] + 2 * halo, rect[3] + 2 * halo };
        }
        out.push_back(rect);
    }
    return out;
}

// Both rects are x, y, width, height, so the far edges are sums. Each of the four edges may
// overshoot by up to slack: with slack 1, an inner right edge of 100.5 passes against an outer one
// of 100, and 101.5 does not.
bool within(LayerRect const& inner, LayerRect const& outer, float slack)
{
    return inner[0] >= outer[0] - slack && inner[1] >= outer[1] - slack
        && inner[0] + inner[2] <= outer[0] + outer[2] + slack && inner[1] + inner[3] <= outer[1] + outer[3] + slack;
}

// Used in the failure message, to show which damaged area no listed box holds.
std::string text(LayerRect const& rect)
{
    return std::to_string(rect[0]) + "," + std::to_string(rect[1]) + " " + std::to_string(rect[2]) + "x"
        + std::to_string(rect[3]);
}

TEST(PatchLists, PaintOnlyPatchesChangeOnlyWhatTheRepaintListNames)
{
    struct Case {
        char const* name;
        std::string batch;
        // The node whose element comes first on the repaint list.
        std::int64_t listed;
        // True when the change must list more than the element itself. Colour is inherited, so the
        // words are repainted too; a background touches only the element's own box.
        bool text_run;
    };
    Case const cases[] = {
        { "a background colour", R"([{"op":"attr","id":2,"name":"style","value":"background-color:green"}])", 2,
            false },
        { "a text colour", R"([{"op":"attr","id":4,"name":"style","value":"color:green"}])", 4, true },
        { "a class: a text colour", R"([{"op":"attr","id":6,"name":"class","value":"x on"}])", 6, true },
        { "a class: a background", R"([{"op":"attr","id":6,"name":"class","value":"x bg"}])", 6, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own widget, so no patch builds on the one before it.
        testing::EngineWidget widget(master);
        // Three sibling blocks, 2, 4 and 6, each with one text child, 3, 5 and 7. Each text goes
        // into its block before the block goes into the body.
        widget.apply(R"([{"op":"el","id":1,"adopt":"body"},)"
                     R"({"op":"el","id":2,"tag":"div","attrs":[["style","background-color:red"]]},)"
                     R"({"op":"text","id":3,"data":"one box"},{"op":"ins","id":3,"parent":2},)"
                     R"({"op":"ins","id":2,"parent":1},)"
                     R"({"op":"el","id":4,"tag":"div","attrs":[["style","color:red"]]},)"
                     R"({"op":"text","id":5,"data":"some red words"},{"op":"ins","id":5,"parent":4},)"
                     R"({"op":"ins","id":4,"parent":1},)"
                     R"({"op":"el","id":6,"tag":"div","attrs":[["class","x"]]},)"
                     R"({"op":"text","id":7,"data":"class words"},{"op":"ins","id":7,"parent":6},)"
                     R"({"op":"ins","id":6,"parent":1}])");
        DocumentEngine& engine = *widget.engine;
        // The keys of the old picture have to be taken before the patch is applied, as they are
        // one side of the damage comparison.
        auto const before = compositor::item_keys(engine.paint_document());
        widget.apply(c.batch);
        // The containment check below only holds for a patch that kept the layout, so these are
        // assertions that end the test, remaining cases included, when they fail.
        ASSERT_EQ(engine.last_road, "properties");
        ASSERT_TRUE(engine.layout_kept);
        auto const& document = *engine.layout_document();
        auto const& patching = document.patching;
        ASSERT_EQ(patching.repaint_only, 1);
        // Guards the call to front() below, which is undefined on an empty list.
        ASSERT_FALSE(patching.repaint_list.empty());
        EXPECT_EQ(patching.repaint_list.front(), engine.element_of(static_cast<std::uint64_t>(c.listed)));
        // The element, then its words.
        EXPECT_EQ(patching.repaint_list.size() > 1, c.text_run);
        auto const after = compositor::item_keys(engine.paint_document());
        auto const damage = compositor::damage_between(before, after, {});
        // Without this the loop over the damage could pass by having nothing to check.
        EXPECT_FALSE(damage.empty());
        std::vector<LayerRect> listed;
        for (auto id : patching.repaint_list) {
            auto const boxes = element_boxes(document, id);
            listed.insert(listed.end(), boxes.begin(), boxes.end());
        }
        // Each damaged area must fit inside a single listed box, with a slack of 1. An area that
        // only the union of two boxes covers fails.
        for (auto const& rect : damage) {
            EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](auto const& box) {
                return within(rect, box, 1);
            })) << text(rect);
        }
    }
}

// The display list of one paint, a line an operation.
std::string painted(DocumentEngine& engine)
{
    std::string out;
    for (auto const& op : engine.paint_document()) {
        out += document::paint_op_text(op) + "\n";
    }
    return out;
}

// A change inside an svg keeps the render tree and the layout, and the svg is drawn anew:
// after many draws of the old picture, the patched widget paints what a widget built with
// the change paints at its first draw.
TEST(PatchLists, SvgChangesInAKeptTreeDrawAsARebuild)
{
    struct Case {
        char const* name;
        // Attribute pairs spliced into the circle's list. They must include the attribute that the
        // case changes, since the expected markup is made by replacing that pair.
        char const* attrs;
        char const* attribute;
        char const* value;
    };
    Case const cases[] = {
        { "a fill", R"(["r","4"],["fill","red"])", "fill", "blue" },
        { "a radius", R"(["r","4"],["fill","red"])", "r", "8" },
        { "a colour in the style", R"(["r","4"],["style","fill:red"])", "style", "fill:blue" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The change follows a trailing comma, so it must be a non-empty run of pairs without a
        // leading comma.
        auto build = [&](std::string const& change) {
            return std::string(R"([{"op":"el","id":1,"adopt":"body"},)"
                               R"({"op":"el","id":2,"tag":"svg","ns":"svg","attrs":[["width","40"],["height","20"]]},)"
                               R"({"op":"el","id":3,"tag":"circle","ns":"svg","attrs":[["cx","10"],["cy","10"],)")
                + change + R"(]},{"op":"ins","id":3,"parent":2},{"op":"ins","id":2,"parent":1}])";
        };
        testing::EngineWidget patched(master);
        patched.apply(build(c.attrs));
        for (int draw = 0; draw < 8; ++draw) {
            (void)painted(*patched.engine);
        }
        // A copy of the count, so it keeps the value from before the patch; an equal count
        // afterwards shows that the render tree was not built again.
        auto const builds = patched.engine->layout_document()->render.builds;
        patched.apply(
            std::string(R"([{"op":"attr","id":3,"name":")") + c.attribute + R"(","value":")" + c.value + R"("}])");
        ASSERT_EQ(patched.engine->last_road, "properties");
        EXPECT_TRUE(patched.engine->layout_kept);
        auto const& document = *patched.engine->layout_document();
        EXPECT_EQ(document.render.builds, builds);
        ASSERT_EQ(document.patching.repaint_only, 1);
        // The patch names the circle, but the element to repaint is the whole svg, id 2, and
        // nothing else.
        EXPECT_EQ(document.patching.repaint_list,
            std::vector<brindle::element::ElementId> { *patched.engine->element_of(2) });
        std::string changed = c.attrs;
        // The search includes the opening bracket and both quotes, so it matches a whole attribute
        // name. For the radius case the pair is found at 0, its closing bracket is at 8, and the
        // result is ["r","8"],["fill","red"]. This relies on values that hold no closing bracket.
        auto const at = changed.find(std::string("[\"") + c.attribute + "\"");
        ASSERT_NE(at, std::string::npos);
        changed = changed.substr(0, at) + "[\"" + c.attribute + "\",\"" + c.value + "\"]"
            + changed.substr(changed.find(']', at) + 1);
        testing::EngineWidget rebuilt(master);
        rebuilt.apply(build(changed));
        EXPECT_EQ(painted(*patched.engine), painted(*rebuilt.engine));
    }
}
// A style change that keeps the render tree or the layout draws what a widget built with the
// change draws: stacking order, offsets, spacing and effects are read again where they paint.
TEST(PatchLists, StyleChangesInAKeptTreeDrawAsARebuild)
{
    struct Case {
        char const* name;
        // Both fields are style text added after the fixed declarations of block 4.
        char const* before;
        char const* after;
    };
    // The first case crosses the other block's z-index of 3, going from 1 to 5, so the block moves
    // from beneath it to above it. The second drops the block below it with -1.
    Case const cases[] = {
        { "a stacking order", "position:relative;z-index:1", "position:relative;z-index:5" },
        { "a stacking order made", "position:relative", "position:relative;z-index:-1" },
        { "a relative offset", "position:relative;left:1px", "position:relative;left:7px;top:3px" },
        { "a letter spacing", "letter-spacing:1px", "letter-spacing:4px" },
        { "a text alignment", "text-align:left", "text-align:right" },
        { "an opacity", "opacity:1", "opacity:0.5" },
        { "a transform", "transform:none", "transform:translate(5px, 2px)" },
        { "a box shadow", "box-shadow:1px 1px red", "box-shadow:3px 2px blue" },
        { "a padding", "padding:2px", "padding:9px 1px" },
        { "a vertical alignment", "vertical-align:baseline", "vertical-align:top" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Block 2 is 20px high and block 4 is pulled up by 10px, so they overlap and a wrong
        // stacking order shows in the paint.
        auto build = [&](std::string_view style) {
            return std::string(R"([{"op":"el","id":1,"adopt":"body"},)"
                               R"({"op":"el","id":2,"tag":"div","attrs":[["style","position:relative;z-index:3;)"
                               R"(background-color:red;height:20px"]]},)"
                               R"({"op":"text","id":3,"data":"under"},{"op":"ins","id":3,"parent":2},)"
                               R"({"op":"ins","id":2,"parent":1},)"
                               R"({"op":"el","id":4,"tag":"div","attrs":[["style","margin-top:-10px;)"
                               R"(background-color:blue;)")
                + std::string(style)
                + R"("]]},{"op":"text","id":5,"data":"over the top words"},{"op":"ins","id":5,"parent":4},)"
                  R"({"op":"ins","id":4,"parent":1}])";
        };
        testing::EngineWidget patched(master);
        patched.apply(build(c.before));
        for (int draw = 0; draw < 4; ++draw) {
            (void)painted(*patched.engine);
        }
        auto const builds = patched.engine->layout_document()->render.builds;
        // The patch sets the whole style attribute, so it repeats the margin and background from
        // the build. Dropping them would change more than the case means to and the rebuilt widget
        // would no longer match.
        patched.apply(std::string(R"([{"op":"attr","id":4,"name":"style","value":"margin-top:-10px;)"
                                  R"(background-color:blue;)")
            + c.after + R"("}])");
        testing::EngineWidget rebuilt(master);
        rebuilt.apply(build(c.after));
        // Each change here keeps the render tree; the drawing must still follow it.
        EXPECT_EQ(patched.engine->layout_document()->render.builds, builds);
        EXPECT_EQ(painted(*patched.engine), painted(*rebuilt.engine));
    }
}
}
}

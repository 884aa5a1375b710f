/*
 * Drives a DocumentEngine through presses, hover, text-control queries and moved layers on a small
 * page, and compares its answers with coordinates worked out from the styles. Each engine test
 * builds its own Widget, whose constructor applies a batch of shadow operations. Tests that need
 * more nodes apply further batches and call sync_document before they ask about them. Expected
 * positions follow from the heights in the sheet and the inline styles, so changing one of those
 * moves the points used here. The last test needs no engine and walks a bare document.
 */
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/hit/interaction_states.h"
#include "document/testing/fake_messenger.h"
#include "renderer/document_engine.h"
#include "renderer/testing/engine_widget.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace renderer {
namespace {

// The three #i heights differ so that a state change shows up in hit tests. #i:active follows
// #i:hover at equal specificity, so 60 px wins when both match. #s has no :hover rule, and its
// upper-case value shows that touch_action returns the text as written.
constexpr std::string_view master
    = "html, body, div, p { display: block } head, style { display: none }"
      " span { display: inline } body { margin: 0 }"
      " #i { height: 40px } #i:hover { height: 50px } #i:active { height: 60px } #s { touch-action: PAN-Y }";

// body (1) > outer (2, 100 px tall) > inner (3, 40 px) and a sibling (4, 40 px) below.
struct Widget : testing::EngineWidget {
    // Inner gets no inline height, since that would override the #i rules. The sibling's border
    // box is 40 + 2 * 5 = 50 px tall, so it spans y 100 to 150 and nodes appended to the body
    // later start at y 150.
    Widget()
        : EngineWidget(master)
    {
        apply(
            R"([{"op":"el","id":1,"adopt":"body"},{"op":"el","id":2,"tag":"div","attrs":[["style","height:100px;touch-action: none ;user-select:text"]]},
            {"op":"ins","id":2,"parent":1},
            {"op":"el","id":3,"tag":"div","attrs":[["id","i"]]},{"op":"ins","id":3,"parent":2},
            {"op":"el","id":4,"tag":"div","attrs":[["id","s"],["style","height:40px;padding:5px;user-select:none"]]},
            {"op":"ins","id":4,"parent":1}])");
    }
    // Reads the engine's layout document, not the shadow, so it sees the states that style
    // matching sees. Any name other than "hover" is looked up as active. The node must have a
    // layout element, because the result of element_of is dereferenced unchecked.
    bool has(std::int64_t node, std::string_view state)
    {
        auto element = engine->element_of(static_cast<std::uint64_t>(node));
        auto const& classes = engine->layout_document()->element(*element).element_fields().pseudo_classes;
        auto const id = state == "hover" ? brindle::hit::hover_state() : brindle::hit::active_state();
        return std::find(classes.begin(), classes.end(), id) != classes.end();
    }
    // Each node gives its id, its state letters and a space, so expected strings end in a space:
    // "1h 2 3 4h " means hover on the body and the sibling.
    std::string states()
    {
        std::string text;
        for (std::int64_t node : { 1, 2, 3, 4 }) {
            text += std::to_string(node) + (has(node, "hover") ? "h" : "") + (has(node, "active") ? "a" : "") + " ";
        }
        return text;
    }
};

// The steps share one widget, and each starts from the states the one before left behind, so they
// cannot be reordered.
TEST(PointerStates, PressReleaseAndHover)
{
    Widget w;
    DocumentEngine& e = *w.engine;
    EXPECT_EQ(e.node_at(10, 10).node, 3);
    EXPECT_EQ(e.node_at(10, 120).node, 4);
    EXPECT_EQ(e.node_at(10, 120).origin_y, 100) << "the border box, not the content box";

    // A press puts active on the element and its ancestors; :hover and :active rules relayout.
    EXPECT_TRUE(e.pointer_state(0, 10, 10, false));
    EXPECT_EQ(w.states(), "1ha 2ha 3ha 4 ");
    // Only the active height reaches y 55: inner would end at 40 at rest and at 50 with hover
    // alone.
    EXPECT_EQ(e.node_at(10, 55).node, 3) << "the active rule made the inner box 60 px tall";
    // A release elsewhere takes active off the same chain; a mouse keeps its hover.
    EXPECT_TRUE(e.pointer_state(2, 10, 120, true));
    EXPECT_EQ(w.states(), "1h 2h 3h 4 ");
    // A press where hover already is only adds active; a touch release lets hover go.
    e.pointer_state(0, 10, 10, false);
    e.pointer_state(2, 10, 10, false);
    EXPECT_EQ(w.states(), "1 2 3 4 ");
    // Hover moves and clears; a rebuilt document keeps the hovered node's chain.
    EXPECT_TRUE(e.hover_hit_test(10, 10));
    EXPECT_FALSE(e.hover_hit_test(12, 12)) << "the same element changes nothing";
    w.engine->sync_document(w.shadow, w.host, true);
    EXPECT_EQ(w.states(), "1h 2h 3h 4 ");
    e.hover_hit_test(10, 120);
    // The body is an ancestor of both nodes, so it keeps hover while inner and outer lose it.
    EXPECT_EQ(w.states(), "1h 2 3 4h ");
    // The result tells whether any style depends on the change, not whether a state was removed:
    // the next line shows that hover is gone although this returned false.
    EXPECT_FALSE(e.clear_hover()) << "no rule of the sibling reads its hover";
    EXPECT_EQ(w.states(), "1 2 3 4 ");
    // A cancel drops both.
    e.pointer_state(0, 10, 10, false);
    e.pointer_state(3, 0, 0, false);
    EXPECT_EQ(w.states(), "1 2 3 4 ");
    EXPECT_NE(e.pointer_generation, 0u);
}

TEST(PointerStates, ElementLookUps)
{
    Widget w;
    DocumentEngine& e = *w.engine;
    // The style holds " none " with spaces around it; the answer comes back trimmed.
    EXPECT_EQ(e.touch_action(2), "none");
    // touch-action is not inherited, so inner answers "auto" although its parent says "none".
    EXPECT_EQ(e.touch_action(3), "auto");
    EXPECT_EQ(e.touch_action(4), "PAN-Y");
    // An unknown node gives no value, which keeps it distinct from a known node with the default
    // "auto".
    EXPECT_EQ(e.touch_action(77), std::nullopt);
    EXPECT_TRUE(e.starts_selection(3)) << "auto defers to the parent's text";
    EXPECT_FALSE(e.starts_selection(4));
    // The body has no user-select of its own and no parent that allows text, so auto does not
    // start a selection here.
    EXPECT_FALSE(e.starts_selection(1));
    EXPECT_TRUE(e.has_selectable_text());
    EXPECT_TRUE(e.node_is_mapped(4));
    EXPECT_FALSE(e.node_is_mapped(10));
    // Unlike touch_action, an unknown node's origin is a plain (0, 0), which a caller cannot tell
    // from a node that really lies there.
    EXPECT_EQ(e.node_origin(77), (std::pair<float, float> { 0, 0 }));
}

TEST(PointerStates, TextControlStates)
{
    // Controls below the fixture's boxes (y 150 on): displayed, hidden, inside a clipping
    // box, with calc() padding, and one whose font the messenger has not got.
    Widget w;
    // Node 10 takes y 150 to 170 and the clipping box 12 takes 170 to 180. Node 13 is 30 px tall
    // inside those 10 px, which is what makes it count as clipped.
    shadow::testing::apply(w.shadow, w.host,
        R"json([{"op":"el","id":10,"tag":"input","attrs":[["style","display:block;height:20px;padding-left:7px;font-size:12px;text-align:right;font-style:italic"]]},
        {"op":"ins","id":10,"parent":1},
        {"op":"el","id":11,"tag":"input","attrs":[["style","display:none"]]},{"op":"ins","id":11,"parent":1},
        {"op":"el","id":12,"tag":"div","attrs":[["style","height:10px;overflow:hidden"]]},{"op":"ins","id":12,"parent":1},
        {"op":"el","id":13,"tag":"input","attrs":[["style","display:block;height:30px;text-align:center"]]},
        {"op":"ins","id":13,"parent":12},
        {"op":"el","id":14,"tag":"input","attrs":[["style","display:block;height:20px;padding-left:calc(10% + 2px);text-align:justify"]]},
        {"op":"ins","id":14,"parent":1}])json");
    w.engine->sync_document(w.shadow, w.host, true);
    // Switched on only after the first sync, so the 12 px and 16 px fonts are already granted.
    // Node 15 uses 13 px, a size not asked for before, so its font cannot come from an earlier
    // request.
    w.messenger->refuse_fonts = true;
    shadow::testing::apply(w.shadow, w.host,
        R"json([{"op":"el","id":15,"tag":"input","attrs":[["style","display:block;height:20px;font-size:13px"]]},
        {"op":"ins","id":15,"parent":1}])json");
    w.engine->sync_document(w.shadow, w.host, true);

    brindle::render_item::BoxRect const viewport { 0, 0, 200, 400 };
    struct Case {
        std::int64_t node;
        bool present;
        std::uint8_t clipped;
        float padding_left;
        std::int32_t font_size;
        float ascent;
        bool italic;
        std::uint32_t align;
    };
    // Ascents are 0.8 of the font size: 9.6 for 12 px, 12.8 for the default 16 px, and 0 where the
    // font was refused. Node 14's padding is 10% of 200 px plus 2, so 22. Alignment reads 1 for
    // center, 2 for right, 3 for justify and 4 where none is set.
    Case const cases[] = {
        { 10, true, 0, 7, 12, 9.6f, true, 2 },
        { 11, false, 0, 0, 0, 0, false, 0 },
        { 13, true, 1, 0, 16, 12.8f, false, 1 },
        { 14, true, 0, 22, 16, 12.8f, false, 3 },
        { 15, true, 0, 0, 13, 0, false, 4 },
        { 77, false, 0, 0, 0, 0, false, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.node);
        auto const state = w.engine->text_control_state(c.node, viewport);
        ASSERT_EQ(state.has_value(), c.present);
        // Absent rows carry zeros only as filler, so nothing further is compared for them.
        if (!state) {
            continue;
        }
        EXPECT_EQ(state->clip, viewport);
        EXPECT_EQ(state->clipped, c.clipped);
        EXPECT_FLOAT_EQ(state->padding_left, c.padding_left);
        EXPECT_EQ(state->font_size, c.font_size);
        EXPECT_FLOAT_EQ(state->ascent, c.ascent);
        EXPECT_EQ(state->italic, c.italic);
        EXPECT_EQ(state->text_align, c.align);
    }
    // Dereferenced below without a check; the ASSERT in the loop has already ended the test if
    // node 10 had no state.
    auto const first = w.engine->text_control_state(10, viewport);
    EXPECT_EQ(first->box.y, 150) << "the content box, below the fixture's boxes";
    EXPECT_FLOAT_EQ(first->box.x, 7) << "inside the padding";
}

TEST(PointerStates, OriginsFollowTransforms)
{
    Widget w;
    shadow::testing::apply(w.shadow, w.host,
        R"json([{"op":"el","id":5,"tag":"div","attrs":[["style","height:20px;transform:translate(30px, 7px)"]]
},
        {"op":"ins","id":5,"parent":1},{"op":"el","id":6,"tag":"div","attrs":[["style","height:10px"]]},
        {"op":"ins","id":6,"parent":5}])json");
    w.engine->sync_document(w.shadow, w.host, true);
    EXPECT_EQ(w.engine->node_origin(5), (std::pair<float, float> { 30, 157 })) << "laid out at y 150";
    EXPECT_EQ(w.engine->node_origin(6), (std::pair<float, float> { 30, 157 })) << "the parent's transform moves it";
    // Node 6 covers y 157 to 167 and starts at x 30 once its parent's transform is applied, so the
    // point lies inside it.
    EXPECT_EQ(w.engine->node_at(35, 160).node, 6);
    EXPECT_EQ(w.engine->node_at(35, 160).origin_x, 30);
}

TEST(PointerStates, PointsFindNodesThroughTheLayersFirst)
{
    // Outer (2) spans y 0 to 100 with inner (3) at its top, 40 px; node 4 spans 100 to 150.
    Widget w;
    DocumentEngine& e = *w.engine;
    struct Shown {
        std::int64_t node;
        float dy;
        std::uint64_t position { 0 };
        float a { 1 };
        float opacity { 1 };
        std::optional<LayerRect> clip {};
    };
    // Layout positions before any shift: with dy 200, node 4 is shown at y 300 to 350; with dy
    // 300, node 3 is shown at 300 to 340, so both cover y 320.
    auto const boxes = std::map<std::int64_t, LayerRect> { { 2, { 0, 0, 200, 100 } }, { 3, { 0, 0, 200, 40 } },
        { 4, { 0, 100, 200, 50 } } };
    struct Case {
        char const* what;
        std::vector<Shown> layers;
        float x;
        float y;
        std::int64_t node; // -1: the document's answer
    };
    // A layer 2 shifted by 200 maps y 210 back to 10, inside inner, and 260 back to 60, where only
    // outer lies. The clip ends at 310 and rejects the shown y 320, though the mapped-back y 120
    // would pass, so clips apply to the shown position.
    Case const cases[] = {
        { "moved down 200 px", { { 4, 200 } }, 10, 320, 4 },
        { "its top edge is inside", { { 4, 200 } }, 10, 300, 4 },
        { "its bottom edge is outside", { { 4, 200 } }, 10, 350, -1 },
        { "its laid-out place is the document's", { { 4, 200 } }, 10, 120, 4 },
        { "faded out", { { 4, 200, 0, 1, 0 } }, 10, 320, -1 },
        { "nearly faded out", { { 4, 200, 0, 1, 0.01f } }, 10, 320, 4 },
        { "flattened", { { 4, 200, 0, 0 } }, 10, 320, -1 },
        { "clipped away", { { 4, 200, 0, 1, 1, LayerRect { 0, 0, 200, 310 } } }, 10, 320, -1 },
        { "inside its clip", { { 4, 200, 0, 1, 1, LayerRect { 0, 0, 200, 310 } } }, 10, 305, 4 },
        { "painted later wins", { { 3, 300, 5 }, { 4, 200, 2 } }, 10, 320, 3 },
        { "painted later wins, other way", { { 3, 300, 2 }, { 4, 200, 5 } }, 10, 320, 4 },
        { "same position: the larger id", { { 3, 300, 5 }, { 4, 200, 5 } }, 10, 320, 4 },
        { "the layer's subtree: inner", { { 2, 200 } }, 10, 210, 3 },
        { "the layer's subtree: outer", { { 2, 200 } }, 10, 260, 2 },
    };
    for (auto const& c : cases) {
        // With no layers the engine answers from layout alone, which gives the value that rows
        // marked -1 must fall back to.
        e.layer_map.clear();
        auto const laid_out = e.node_at(c.x, c.y).node;
        for (auto const& shown : c.layers) {
            Layer layer;
            layer.box = boxes.at(shown.node);
            layer.paint_position = shown.position;
            // The shown point is the box point with x scaled by a and y moved by dy. A scale of 0
            // squeezes the box to no width, so no point can hit it.
            layer.track = { { shown.a, 0, 0, 1, 0, shown.dy, 0, shown.opacity } };
            if (shown.clip) {
                layer.clipped = 1;
                layer.clip_rect = *shown.clip;
            }
            e.layer_map[shown.node] = layer;
        }
        EXPECT_EQ(e.node_at(c.x, c.y).node, c.node < 0 ? laid_out : c.node) << c.what;
    }
    e.layer_map.clear();
    EXPECT_EQ(e.node_at(10, 320).node, 0) << "below the document";
}

TEST(PointerStates, StateChainsOfDeepNests)
{
    // The chains are parent walks: a nest of 10^6 elements is no deeper a stack.
    brindle::document::Document document;
    document.elements.resize(1000000);
    // Builds a single chain with 0 as the root and 999999 as the deepest element. Starting at 1
    // keeps id - 1 from wrapping around.
    for (std::uint32_t id = 1; id < document.elements.size(); ++id) {
        document.elements[id].parent = id - 1;
        document.elements[id].kind = brindle::element::kind_division;
    }
    EXPECT_TRUE(brindle::hit::add_state_chain(document, 999999, brindle::hit::hover_state()));
    // A second add changes nothing and says so; the count of 1 at the root shows that the walk
    // reached the top and stored no duplicate.
    EXPECT_FALSE(brindle::hit::add_state_chain(document, 999999, brindle::hit::hover_state()));
    EXPECT_EQ(document.elements[0].element_fields().pseudo_classes.size(), 1u);
    EXPECT_TRUE(brindle::hit::remove_state_chain(document, 999999, brindle::hit::hover_state()));
    EXPECT_TRUE(document.elements[0].element_fields().pseudo_classes.empty());
}

}
}

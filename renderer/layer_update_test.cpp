/*
 * Checks which nodes the layer update gives layers of their own, which tracks, bounds and raster
 * scales those layers get, and when composition is asked for. A fixture joins three views of one
 * widget that must agree on node ids: the animation store, a laid-out HTML document and a
 * hand-built shadow tree. Engine state outlives each update, so a test changes one input, usually
 * raises the layout generation, updates again and compares what was kept with what was replaced.
 * The transform, sampling and ranking helpers are also called directly on layers built by hand.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "renderer/layer_update.h"
#include "renderer/testing/animation_store_double.h"
#include "renderer/testing/laid_document.h"

namespace renderer {
namespace {

using testing::LaidDocument;
using testing::StoreDouble;

// Stands for no sample being due; it is the idle value of `next_sample_at_s`, which a stopped
// document returns to.
double const inf = std::numeric_limits<double>::infinity();

// The engine fields of one widget, as the layer update sees them.
struct Engine {
    LayerMap layer_map;
    std::set<std::int64_t> layered_nodes;
    double next_sample_at_s { inf };
    std::uint64_t layer_frame_key { 0 };
    std::uint64_t update_sequence { 1 };
    std::uint8_t needs_compose { 0 };
    std::uint8_t tracks_only_changed { 0 };
    std::set<std::int64_t> hot_style_nodes;
    std::set<std::int64_t> hot_svg_roots;
    std::set<std::int64_t> hot_canvases;

    // The result holds references into this Engine, so it must not outlive it, and values a test
    // writes to the engine afterwards are seen through a result taken earlier.
    LayerFields fields()
    {
        // The order must match the members of LayerFields. Several neighbours share a type, such
        // as the three hot sets at the end, so a swap would still compile and bind the wrong
        // field.
        return { layer_map, layered_nodes, next_sample_at_s, layer_frame_key, update_sequence, needs_compose,
            tracks_only_changed, hot_style_nodes, hot_svg_roots, hot_canvases };
    }
};

// A shadow tree: nodes under body (slot 2) or under another node.
struct Shadow {
    shadow::ShadowDocument document { 1 };

    // Parents must be added before their children, because the parent's slot is looked up and
    // dereferenced here. A `parent` of 0 means the body, so 0 cannot serve as a node id to nest
    // under.
    void add(
        std::int64_t id, std::int64_t parent = 0, std::string name = "div", std::vector<shadow::Declaration> style = {})
    {
        shadow::ShadowNode node;
        node.name = std::move(name);
        node.id = id;
        node.declarations = std::move(style);
        shadow::Slot const parent_slot = parent == 0 ? 2 : *document.slot_of(parent);
        node.parent = parent_slot;
        // The node has to be inserted before the next line can look up its slot. The link is kept
        // in both directions: the node names its parent's slot, and the parent lists the child's.
        document.insert_node(id, std::move(node));
        shadow::live_node_at_mut(document.slots, parent_slot).children.push_back(*document.slot_of(id));
    }
};

// The ids in the shadow tree and the store have to match the HTML ids, so node 5 is the element
// `n5`. Nothing here checks that; each test keeps the three in step.
struct Fixture {
    Fixture(std::string_view sheet, std::string_view html)
        : store(sheet)
        , laid(html)
    {
    }

    // Builds the inputs anew on each call, with `store` and `shadow` held by reference and the
    // layout and generation copied. The optional callbacks and the paint order stay absent, so by
    // default nothing covers a layer and paint positions tie.
    LayerUpdateInputs inputs()
    {
        LayerUpdateInputs in { store.store, shadow.document };
        in.layout = laid.layers();
        in.viewport_width = 400;
        in.layout_generation = generation;
        return in;
    }
    void update(double now)
    {
        auto fields = engine.fields();
        update_layers(inputs(), fields, now);
    }

    StoreDouble store;
    LaidDocument laid;
    Shadow shadow;
    Engine engine;
    // Raised by a test before an update that should look at the layers again instead of stopping
    // at an unchanged frame key.
    std::uint64_t generation { 1 };
};

// Walks one engine through the ways an update can end early. The order of the steps matters, since
// each starts from the state the one before left behind.
TEST(LayerUpdate, GateAndEarlyExits)
{
    Fixture f("@keyframes slide { from { translate: 0px } to { translate: 100px } }",
        "<body style='margin:0'><div id=n1 style='width:50px;height:50px'></div></body>");
    f.shadow.add(1);
    f.store.animate(1, "slide 1s linear infinite");
    f.update(0.25);
    ASSERT_EQ(f.engine.layer_map.size(), 1u);
    EXPECT_EQ(f.engine.layered_nodes, (std::set<std::int64_t> { 1 }));
    EXPECT_EQ(f.engine.needs_compose, 1);
    EXPECT_NE(f.engine.layer_frame_key, 0u);

    // Nothing changed: the update stops after the frame key, keeping even a marked layer.
    f.engine.needs_compose = 0;
    // The value is only a mark: finding 77 after the update shows that the layer entry was neither
    // rebuilt nor replaced.
    f.engine.layer_map.at(1).content_hash = 77;
    f.update(0.25);
    EXPECT_EQ(f.engine.layer_map.at(1).content_hash, 77u);
    EXPECT_EQ(f.engine.needs_compose, 0);

    // A stopped document loses every layer once; a second update changes nothing.
    auto in = f.inputs();
    in.document_stopped = true;
    // One set of fields serves both stopped updates; the resets made on `f.engine` in between
    // reach the second through the references.
    auto fields = f.engine.fields();
    update_layers(in, fields, 0.5);
    EXPECT_TRUE(f.engine.layer_map.empty());
    EXPECT_TRUE(f.engine.layered_nodes.empty());
    EXPECT_EQ(f.engine.layer_frame_key, 0u);
    EXPECT_EQ(f.engine.needs_compose, 1);
    EXPECT_EQ(f.engine.next_sample_at_s, inf);
    f.engine.needs_compose = 0;
    // The first stopped update left the key at 0, so a 5 that survives the second proves that it
    // wrote nothing once there were no layers to drop.
    f.engine.layer_frame_key = 5;
    update_layers(in, fields, 0.5);
    EXPECT_EQ(f.engine.layer_frame_key, 5u);
    EXPECT_EQ(f.engine.needs_compose, 0);

    // Nothing animates and no hot nodes: layers go, and composition is asked for only then.
    f.update(0.5);
    ASSERT_EQ(f.engine.layer_map.size(), 1u);
    f.store.store.css_animations.clear();
    f.engine.needs_compose = 0;
    f.update(0.75);
    EXPECT_TRUE(f.engine.layer_map.empty());
    EXPECT_EQ(f.engine.needs_compose, 1);
    f.engine.needs_compose = 0;
    // A new layout generation alone gives no reason to compose: no layer is left to drop, so the
    // flag stays 0.
    f.generation = 2;
    f.update(1);
    EXPECT_EQ(f.engine.needs_compose, 0);
}

// Five animated nodes, of which two qualify. Then the same state is updated one period later to
// show that a running track is not restarted.
TEST(LayerUpdate, AnimatedLayersAndTheirTracks)
{
    Fixture f("@keyframes slide { from { translate: 0px } to { translate: 100px } }"
              "@keyframes grow { from { scale: 1 } to { scale: 5 } }"
              "@keyframes drift { from { background-position: 0% 0% } to { background-position: 10% 0% } }"
              "@keyframes tint { from { color: red } to { color: blue } }",
        "<body style='margin:0'>"
        "<div id=n1 style='width:50px;height:50px'></div>"
        "<div id=n2 style='width:50px;height:50px'></div>"
        "<div id=n3 style='width:50px;height:50px'></div>"
        "<div id=n4><div id=n5 style='width:50px;height:50px'></div></div>"
        "</body>");
    for (std::int64_t id : { 1, 2, 3, 4 }) {
        f.shadow.add(id);
    }
    f.shadow.add(5, 4);
    f.store.animate(1, "slide 1s linear infinite");
    f.store.animate(2, "grow 1s linear infinite");
    f.store.animate(3, "slide 1s linear infinite, drift 1s linear infinite");
    // A colour animation changes painted content, so node 4 repaints as it runs; node 5 below it
    // is held back for that reason although its own slide would qualify.
    f.store.animate(4, "tint 1s linear infinite");
    f.store.animate(5, "slide 1s linear infinite");
    f.update(0.25);
    EXPECT_EQ(f.engine.layered_nodes, (std::set<std::int64_t> { 1, 2 }))
        << "a node that also animates its background, and one under a repainting ancestor, stay painted";
    auto const& slide = f.engine.layer_map.at(1);
    EXPECT_EQ(slide.track_repeats, 1);
    EXPECT_EQ(slide.track_start, 0);
    EXPECT_EQ(slide.track_duration, 1);
    EXPECT_EQ(slide.raster_scale, 1);
    EXPECT_EQ(slide.box, (LayerRect { 0, 0, 50, 50 }));
    // The bounds cover every position of the animation, not just the current one: 50 wide plus 100
    // of travel gives 150.
    EXPECT_NEAR(slide.bounds[2], 150, 1e-3) << "the box over its whole slide";
    // At 0.25 s the scale stands at 2 on its way from 1 to 5, so the expected 3 is neither the
    // current nor the largest scale.
    EXPECT_EQ(f.engine.layer_map.at(2).raster_scale, 3);
    auto const sequence = slide.track_sequence;

    // One period later, with the same state key and box, the track and its number stay.
    f.generation = 2;
    // 1.25 s is the same phase as 0.25 s, one iteration on. As the track repeats, its start stays
    // at 0 and is not moved to the new iteration.
    f.update(1.25);
    EXPECT_EQ(f.engine.layer_map.at(1).track_sequence, sequence);
    EXPECT_EQ(f.engine.layer_map.at(1).track_start, 0);
}

// The commit asks for composition when a kept layer's clip changes under an unchanged box and
// track: the compositor would otherwise keep showing the old clip.
TEST(LayerUpdate, AChangedClipAsksForComposition)
{
    struct Case {
        char const* name;
        char const* parent_style;
        int compose;
    };
    // The first row is the control: a new layout generation with an equal clip must not ask for
    // composition, so a 1 in the other rows comes from the clip.
    Case const cases[] = {
        { "nothing changed", "width:120px;height:60px", 0 },
        { "a clip appears", "width:120px;height:60px;overflow:hidden", 1 },
        { "the clip narrows", "width:100px;height:60px;overflow:hidden", 1 },
        { "the clip's corners round", "width:120px;height:60px;overflow:hidden;border-radius:10px", 1 },
    };
    std::string_view const sheet = "@keyframes slide { from { translate: 0px } to { translate: 100px } }";
    auto html = [](std::string_view parent_style) {
        return "<body style='margin:0'><div style='" + std::string(parent_style)
            + "'><div id=n1 style='width:50px;height:50px'></div></div></body>";
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from this same parent, 120 by 60 and without a clip.
        Fixture before(sheet, html("width:120px;height:60px"));
        before.shadow.add(1);
        before.store.animate(1, "slide 1s linear infinite");
        before.update(0.25);
        ASSERT_EQ(before.engine.layered_nodes, (std::set<std::int64_t> { 1 }));

        Fixture after(sheet, html(c.parent_style));
        after.shadow.add(1);
        after.store.animate(1, "slide 1s linear infinite");
        // Copies the layers, frame key and sequence into the second fixture, so that its update
        // meets them as its own previous state under a different layout. The flag is cleared next
        // because the first update had set it.
        after.engine = before.engine;
        after.engine.needs_compose = 0;
        after.generation = 2;
        after.update(0.25);
        ASSERT_EQ(after.engine.layered_nodes, (std::set<std::int64_t> { 1 }));
        // With the track number unchanged, a request to compose cannot be put down to a new track.
        EXPECT_EQ(after.engine.layer_map.at(1).track_sequence, before.engine.layer_map.at(1).track_sequence)
            << "the track is kept";
        EXPECT_EQ(int(after.engine.needs_compose), c.compose);
    }
}

// Gives far more candidates than one update may keep, so that the ranking decides which survive.
TEST(LayerUpdate, LayerCountAndTextureBudget)
{
    std::string html = "<body style='margin:0'>";
    int const count = 10000;
    for (int i = 1; i <= count; ++i) {
        html += "<div id=n" + std::to_string(i) + " style='width:4px;height:4px'></div>";
    }
    html += "</body>";
    Fixture f("@keyframes slide { from { translate: 0px } to { translate: 10px } }", html);
    for (int i = 1; i <= count; ++i) {
        f.shadow.add(i);
    }
    f.store.animate_range(1, count, "slide 1s linear infinite");
    f.update(0.5);
    auto const& layers = f.engine.layer_map;
    EXPECT_EQ(layers.size(), layer_limit);
    double cost = 0;
    for (auto const& [id, layer] : layers) {
        // The cost adds 96 to each side of the box, so a 4 by 4 box counts as 100 by 100. The 256
        // layers come to 2560000, well under the budget of 16777216; here the layer count is the
        // limit that bites.
        cost += (layer.box[2] + 96.0) * (layer.box[3] + 96.0);
    }
    EXPECT_LE(cost, texture_budget);
    // Without a paint order every layer ties, and the larger node ids rank first.
    EXPECT_EQ(layers.begin()->first, count - 255);
}

TEST(LayerUpdate, OversizedTexturesGetNoLayer)
{
    Fixture wide("@keyframes slide { from { translate: 0px } to { translate: 10px } }",
        "<body style='margin:0'><div id=n1 style='width:1000000px;height:1px'></div>"
        "<div id=n2 style='width:1000px;height:1000px'></div></body>");
    wide.shadow.add(1);
    wide.shadow.add(2);
    wide.store.animate(1, "slide 1s linear infinite");
    wide.store.animate(2, "slide 1s linear infinite");
    wide.update(0.5);
    // With the added 96, node 1 would take 1000096 by 97, about 97 million pixels and over the
    // whole budget. Node 2 takes 1096 by 1096, about 1.2 million, and must not lose its layer
    // because of its neighbour.
    EXPECT_EQ(wide.engine.layered_nodes, (std::set<std::int64_t> { 2 })) << "a box a million pixels wide gets none";

    // A texture that alone passes the budget is dropped even when it is the only one.
    Fixture big("@keyframes slide { from { translate: 0px } to { translate: 10px } }",
        "<body style='margin:0'><div id=n1 style='width:1000px;height:800px'></div></body>");
    big.shadow.add(1);
    big.store.animate(1, "slide 1s linear infinite");
    auto in = big.inputs();
    // The cost grows with the square of the ratio: 1096 by 896 is 982016, which makes 35352576 at
    // ratio 6, over the budget of 16777216, and 15712256 at ratio 4, just under it.
    in.device_pixel_ratio = 6;
    auto fields = big.engine.fields();
    update_layers(in, fields, 0.5);
    EXPECT_TRUE(big.engine.layer_map.empty()) << "36 x 1096 x 896 device pixels";
    in.device_pixel_ratio = 4;
    // Set on `in` itself, because it holds a copy of the number and does not follow
    // `f.generation`.
    in.layout_generation = 2;
    update_layers(in, fields, 0.5);
    EXPECT_EQ(big.engine.layer_map.size(), 1u) << "16 x 1096 x 896 device pixels";
}

// Nothing animates here; the hot nodes alone bring about layers, each with a single keyframe taken
// from the node's style.
TEST(LayerUpdate, HotStyleNodesGetStaticLayers)
{
    Fixture f("",
        "<body style='margin:0'>"
        "<div id=n1 style='width:100px;height:50px'></div>"
        "<div id=n2 style='width:100px;height:50px'><div id=n3 style='height:10px'></div></div>"
        "<div id=n4 style='width:100px;height:50px'></div>"
        "</body>");
    // The opacity is given to the shadow node only, not to the HTML, since the node's transform is
    // read from the shadow tree's inline style.
    f.shadow.add(1, 0, "div", { { "opacity", "0.5" } });
    f.shadow.add(2);
    f.shadow.add(3, 2);
    f.shadow.add(4, 0, "div", { { "rotate", "90deg" } });
    // Node 9 was never added to the shadow tree, so it stands for a node that has gone.
    f.engine.hot_style_nodes = { 1, 2, 3, 4, 9 };
    f.update(2);
    EXPECT_EQ(f.engine.hot_style_nodes, (std::set<std::int64_t> { 1, 2, 3, 4 })) << "a node that left is pruned";
    // Neither side of the nested pair qualifies: not the outer node 2, nor node 3 inside it.
    EXPECT_EQ(f.engine.layered_nodes, (std::set<std::int64_t> { 1, 4 })) << "nested hot nodes get none";
    auto const& faded = f.engine.layer_map.at(1);
    EXPECT_EQ(faded.is_static, 1);
    // The key mixes the node id with a constant. Promoted covering nodes use another constant, so
    // one node gets different keys in the two roles.
    EXPECT_EQ(faded.content_key, 1u ^ 0x5C819);
    ASSERT_EQ(faded.track.size(), 1u);
    EXPECT_EQ(faded.track[0].opacity, 0.5f);
    EXPECT_EQ(faded.raster_scale, 1);
    // Half of the larger side, 100, is 50. Added on all four sides, it turns 0, 0, 100, 50 into
    // -50, -50, 200, 150.
    EXPECT_EQ(faded.bounds, (LayerRect { -50, -50, 200, 150 })) << "the box grown by half its larger side";
    EXPECT_EQ(f.engine.layer_map.at(4).raster_scale, 2) << "a turn rasterises at twice the scale";

    // Unchanged, the layer keeps its track; a new opacity starts a new one.
    auto const sequence = faded.track_sequence;
    f.generation = 2;
    f.update(3);
    EXPECT_EQ(f.engine.layer_map.at(1).track_sequence, sequence);
    // The start is still the time of the first update, 2, although this one ran at 3; a restart
    // would show 3.
    EXPECT_EQ(f.engine.layer_map.at(1).track_start, 2);
    shadow::live_node_at_mut(f.shadow.document.slots, *f.shadow.document.slot_of(1)).declarations[0].value = "0.99";
    f.generation = 3;
    f.update(4);
    EXPECT_NE(f.engine.layer_map.at(1).track_sequence, sequence);
    EXPECT_EQ(f.engine.layer_map.at(1).track_start, 4);
}

// Runs single styles through the refresh and compares the bounds, then checks which source of a
// property wins.
TEST(LayerUpdate, NodeTransforms)
{
    Fixture f("", "<body></body>");
    struct Case {
        std::vector<shadow::Declaration> style;
        LayerRect box;
        // Absent when the style does not read and the refresh must fail.
        std::optional<LayerRect> bounds;
    };
    // A turn of 90 degrees about the centre 50, 25 makes the 100 by 50 box 50 by 100, starting at
    // 25, -25. Scaling about the corner `0 0` keeps 10, 10 in place, and `translate` and
    // `transform` add up to 15. A missing opacity is accepted, as in the fourth row, while a
    // present but empty one is not.
    Case const cases[] = {
        { { { "opacity", "0.5" } }, { 0, 0, 100, 50 }, LayerRect { 0, 0, 100, 50 } },
        { { { "opacity", "1" }, { "rotate", "90deg" } }, { 0, 0, 100, 50 }, LayerRect { 25, -25, 50, 100 } },
        { { { "opacity", "1" }, { "transform-origin", "0 0" }, { "scale", "2" } }, { 10, 10, 10, 10 },
            LayerRect { 10, 10, 20, 20 } },
        { { { "translate", "10px" }, { "transform", "translateX(5px)" } }, { 0, 0, 10, 10 },
            LayerRect { 15, 0, 10, 10 } },
        { { { "opacity", "" }, { "rotate", "90deg" } }, { 0, 0, 10, 10 }, std::nullopt },
        { { { "opacity", "1" }, { "rotate", "sideways" } }, { 0, 0, 10, 10 }, std::nullopt },
    };
    std::int64_t id = 10;
    for (auto const& c : cases) {
        f.shadow.add(++id, 0, "div", c.style);
        Layer layer;
        layer.box = c.box;
        // The nines match no row's result, so they show whether a failed refresh left the earlier
        // track alone.
        layer.track = { LayerKeyframe { 9, 9, 9, 9, 9, 9, 0, 9 } };
        auto fields = f.engine.fields();
        bool const refreshed = refresh_layer_transform(f.inputs(), fields, id, layer, 7);
        EXPECT_EQ(refreshed, c.bounds.has_value()) << id;
        if (!c.bounds) {
            EXPECT_EQ(layer.track[0].a, 9) << "the track stays";
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(layer.bounds[i], (*c.bounds)[i], 1e-4) << id << " " << i;
        }
        EXPECT_EQ(layer.track_start, 7);
        EXPECT_EQ(layer.track_duration, 0);
    }
    Layer nowhere;
    EXPECT_FALSE(node_transform(f.inputs(), 999, nowhere).has_value());

    // The element's declared texts stand between the inline style and the animated values.
    Fixture declared("", "<body><div id=n1></div><div id=n2></div></body>");
    declared.shadow.add(1);
    declared.shadow.add(2, 0, "div", { { "opacity", "0.75" } });
    auto in = declared.inputs();
    // Gives both nodes the same declared opacity and an empty text for other properties, which the
    // snapshot then leaves out.
    in.raw_property = [](ElementId, std::string_view name) { return std::string(name == "opacity" ? "0.25" : ""); };
    auto fields = declared.engine.fields();
    for (auto const& [node, opacity] : { std::pair { 1, 0.25f }, std::pair { 2, 0.75f } }) {
        Layer layer;
        ASSERT_TRUE(refresh_layer_transform(in, fields, node, layer, 0));
        // The snapshot holds the declared text even for node 2, where the inline 0.75 wins; it
        // records one source, not the outcome.
        EXPECT_EQ(layer.property_snapshot, (std::map<std::string, std::string> { { "opacity", "0.25" } }));
        EXPECT_EQ(layer.track[0].opacity, opacity) << node;
    }
}

// Samples hand-built layers at chosen times. In a keyframe the first six numbers are the matrix,
// then come the offset and the opacity.
TEST(LayerUpdate, SampledTransformsAlongParentChains)
{
    LayerMap layers;
    Layer still;
    still.track = { LayerKeyframe { 1, 0, 0, 1, 0, 0, 0, 0.5f } };
    layers[1] = still;
    Layer slide;
    // Moves from 0 to 100 in the first half and from 100 to 200 in the second, with two keyframes
    // sharing offset 0.5, so sampling there must cope with a segment of no length.
    slide.track = { LayerKeyframe { 1, 0, 0, 1, 0, 0, 0, 1 }, LayerKeyframe { 1, 0, 0, 1, 100, 0, 0.5f, 1 },
        LayerKeyframe { 1, 0, 0, 1, 100, 0, 0.5f, 1 }, LayerKeyframe { 1, 0, 0, 1, 200, 0, 1, 1 } };
    slide.track_start = 10;
    slide.track_duration = 2;
    slide.track_repeats = 1;
    layers[2] = slide;
    auto once = slide;
    once.track_repeats = 0;
    layers[3] = once;
    Layer parent;
    parent.track = { LayerKeyframe { 2, 0, 0, 2, 0, 0, 0, 1 } };
    layers[4] = parent;
    Layer child;
    child.track = { LayerKeyframe { 1, 0, 0, 1, 10, 0, 0, 1 } };
    child.parent = 4;
    layers[5] = child;
    // No layer 99 exists, so the chain breaks and the whole result is none, not the child's own
    // transform.
    child.parent = 99;
    layers[6] = child;
    layers[7] = Layer {};

    EXPECT_EQ(layer_transform_at(layers, 1, 50)->opacity, 0.5f);
    // At 12 the progress is (12 - 10) / 2 = 1, which wraps to 0 for a repeating track; the one
    // below that does not repeat holds its last keyframe at 200.
    EXPECT_EQ(layer_transform_at(layers, 2, 12)->e, 0) << "a repeating track starts again";
    EXPECT_EQ(layer_transform_at(layers, 3, 12)->e, 200);
    EXPECT_EQ(layer_transform_at(layers, 2, 11)->e, 100) << "equal offsets take the first";
    // Progress is 0.25, halfway to the keyframe at 0.5, so the offset is half of 100.
    EXPECT_EQ(layer_transform_at(layers, 2, 10.5)->e, 50);
    EXPECT_EQ(layer_transform_at(layers, 2, 9)->e, 0) << "before the start, the first keyframe";
    auto const chained = layer_transform_at(layers, 5, 0);
    ASSERT_TRUE(chained.has_value());
    EXPECT_EQ(chained->a, 2);
    EXPECT_EQ(chained->d, 2);
    // The parent's matrix applies outside the child's: its scale of 2 doubles the child's shift of
    // 10. The other order would leave 10.
    EXPECT_EQ(chained->e, 20);
    EXPECT_FALSE(layer_transform_at(layers, 6, 0).has_value());
    EXPECT_FALSE(layer_transform_at(layers, 7, 0).has_value());
    EXPECT_FALSE(layer_transform_at(layers, 8, 0).has_value());
}

TEST(LayerUpdate, BudgetOrder)
{
    LayerMap layers;
    layers[3].paint_position = 5;
    layers[1].paint_position = 9;
    layers[2].paint_position = 9;
    std::vector<std::int64_t> ids { 1, 2, 3 };
    std::sort(ids.begin(), ids.end(), [&](auto a, auto b) { return layer_budget_order(layers, a, b); });
    // Nodes 1 and 2 tie at position 9 and the larger id goes first; node 3 was painted earlier, at
    // 5, and comes last.
    EXPECT_EQ(ids, (std::vector<std::int64_t> { 2, 1, 3 }));
    // Both ids must have a layer: a missing one ends the process, so callers may rank only nodes
    // that are in the map.
    EXPECT_DEATH(layer_budget_order(layers, 1, 4), "no entry found for key");
}

TEST(LayerUpdate, NestedLayersRideOnTheirParents)
{
    Fixture f("@keyframes slide { from { translate: 0px } to { translate: 100px } }",
        "<body style='margin:0'>"
        "<div id=n1 style='width:100px;height:100px'><div id=n2 style='width:10px;height:10px'></div></div>"
        "<div id=n3 style='width:10px;height:10px'></div>"
        "</body>");
    f.shadow.add(1);
    f.shadow.add(2, 1);
    f.shadow.add(3);
    f.store.animate_range(1, 3, "slide 1s linear infinite");
    f.update(0.5);
    ASSERT_EQ(f.engine.layered_nodes, (std::set<std::int64_t> { 1, 2, 3 }));
    // The reference is good only until the next update, which drops this layer.
    auto const& inner = f.engine.layer_map.at(2);
    EXPECT_EQ(inner.parent, 1u);
    EXPECT_EQ(f.engine.layer_map.at(3).parent, 0u);
    // 10 wide, plus 100 of its own travel, plus 100 of the parent's.
    EXPECT_NEAR(inner.bounds[2], 210, 1e-3) << "its own slide, carried along the parent's";

    // An unrelated layer painted between the parent and the child cuts the child loose.
    auto const& document = *f.laid.document;
    auto const handle
        = [&](std::int64_t node) { return *brindle::hit::live_render_item(document, f.laid.nodes.at(node)); };
    // Node 3 sits between parent and child in drawing order. The inputs keep only a pointer to
    // this vector, so it has to live through the update.
    std::vector<brindle::element::RenderItemHandle> const order { handle(1), handle(3), handle(2) };
    auto in = f.inputs();
    in.paint_order = &order;
    in.layout_generation = 2;
    auto fields = f.engine.fields();
    update_layers(in, fields, 0.5);
    // The child loses its layer altogether; it is not kept as a layer without a parent.
    EXPECT_EQ(f.engine.layered_nodes, (std::set<std::int64_t> { 1, 3 }));
    EXPECT_EQ(f.engine.layer_map.at(3).paint_position, 1u);
}

TEST(LayerUpdate, OccludersArePromotedAllOrNothing)
{
    Fixture f("@keyframes slide { from { translate: 0px } to { translate: 100px } }"
              "@keyframes tint { from { color: red } to { color: blue } }",
        "<body style='margin:0'><div id=n1 style='width:10px;height:10px'></div>"
        "<div id=n5 style='height:10px'></div><div id=n6 style='height:10px'></div>"
        "<div id=n7 style='height:10px'></div><div id=n8 style='height:10px'></div></body>");
    f.shadow.add(1);
    for (std::int64_t id : { 5, 6, 7, 8 }) {
        f.shadow.add(id);
    }
    f.store.animate(1, "slide 1s linear infinite");
    std::vector<std::int64_t> covering;
    auto in = f.inputs();
    // Stands in for the real overlap test and keeps its contract: 0 for free, 1 for covered, -1
    // when more nodes cover than `limit` allows. It captures `covering` by reference, so assigning
    // a new list changes its answers without rebuilding the inputs.
    in.overlaps = [&](std::optional<ElementId> element, Rect, ElementSet const& layered, std::vector<std::int64_t>* out,
                      std::size_t limit) {
        // Only the animated layer is covered, by whatever of `covering` is not layered yet.
        if (element != f.laid.nodes.at(1)) {
            return 0;
        }
        std::vector<std::int64_t> left;
        for (std::int64_t id : covering) {
            // A node that has a layer of its own no longer counts as covering. This is how
            // promotion frees node 1: once 5 and 6 are layered, the answer for it becomes 0.
            if (!layered.contains(f.laid.nodes.at(id))) {
                left.push_back(id);
            }
        }
        if (left.empty()) {
            return 0;
        }
        if (out) {
            if (left.size() > limit) {
                return -1;
            }
            *out = left;
        }
        return 1;
    };
    auto fields = f.engine.fields();
    covering = { 5, 6 };
    update_layers(in, fields, 0.5);
    EXPECT_EQ(f.engine.layered_nodes, (std::set<std::int64_t> { 1, 5, 6 }));
    EXPECT_EQ(f.engine.layer_map.at(5).content_key, 5u ^ 0x57A71C);

    // Four covering nodes are too many: nothing is promoted, and the covered layer is dropped.
    covering = { 5, 6, 7, 8 };
    in.layout_generation = 2;
    update_layers(in, fields, 0.5);
    // Nodes 5 and 6, promoted by the update before, lose their layers too; a promotion does not
    // outlast the group that needed it.
    EXPECT_TRUE(f.engine.layered_nodes.empty());

    // An animated occluder abandons the group.
    covering = { 5 };
    in.layout_generation = 3;
    f.store.animate(5, "tint 1s linear infinite");
    update_layers(in, fields, 0.5);
    EXPECT_FALSE(f.engine.layered_nodes.contains(1)) << "a layer still covered is dropped";
}

}
}

/*
 * Tests the fast path for compositor restyles and the tracking of hot style nodes. Batches are
 * written as JSON text through two small helpers and parsed as host commands. One test checks
 * which batches are accepted, one applies transforms to a single prepared layer and follows the
 * tracks, counters and compose flags, and one feeds repeated batches to the hot-node tracker. In
 * the last two, each step builds on the state left by the steps before it, so their order matters.
 */
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

#include "renderer/style_fast_path.h"
#include "widget-sandbox/json/json_reader.h"

namespace renderer {
namespace {

using widget_sandbox::json::JsonValue;

// Parses a JSON array into commands. A text that does not parse fails the test without stopping it
// and yields an empty batch.
std::vector<JsonValue> batch(std::string_view text)
{
    auto parsed = widget_sandbox::json::json_parse_text(text, 128, widget_sandbox::json::LoneSurrogates::Replace);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? parsed->as_array() : std::vector<JsonValue> {};
}

// Builds one style command. The pieces are pasted in unescaped, so they must not contain quotes or
// backslashes, and extra must bring its own leading comma.
std::string style(std::int64_t id, std::string_view name, std::string_view value, std::string_view extra = "")
{
    return "{\"op\":\"style\",\"id\":" + std::to_string(id) + ",\"name\":\"" + std::string(name) + "\",\"value\":\""
        + std::string(value) + "\"" + std::string(extra) + "}";
}

TEST(StyleFastPath, EligibleBatches)
{
    LayerMap layers;
    layers[1].is_static = 1;
    layers[2].is_static = 0;
    struct Case {
        std::string commands;
        std::optional<std::vector<std::int64_t>> nodes;
    };
    using Ids = std::vector<std::int64_t>;
    // The rows probe the edges of the rules: a mixed-case name, 256 against 257 value bytes, a
    // non-boolean important, a layer that is not static (2), a node without a layer (3) and a
    // fractional id cut to 1.
    Case const cases[] = {
        { "[" + style(1, "transform", "scale(1)") + "," + style(1, "Opacity", "0.5") + "]", Ids { 1 } },
        { "[" + style(1, "transform", "none") + ",{\"op\":\"attr\",\"id\":1}]", std::nullopt },
        { "[" + style(1, "opacity", "1", ",\"important\":true") + "]", std::nullopt },
        { "[" + style(1, "opacity", "1", ",\"important\":1") + "]", Ids { 1 } },
        { "[" + style(1, "opacity", std::string(256, '1')) + "]", Ids { 1 } },
        { "[" + style(1, "opacity", std::string(257, '1')) + "]", std::nullopt },
        { "[" + style(1, "opacity", "") + "]", std::nullopt },
        { "[" + style(1, "color", "red") + "]", std::nullopt },
        { "[" + style(2, "opacity", "1") + "]", std::nullopt },
        { "[" + style(3, "opacity", "1") + "]", std::nullopt },
        { "[{\"op\":\"style\",\"id\":1.9,\"name\":\"scale\",\"value\":\"2\"}]", Ids { 1 } },
        { "[]", std::nullopt },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(style_fast_path_nodes(batch(c.commands), layers, false), c.nodes) << c.commands;
    }
    // The same batch would be accepted while the document runs; only the stopped flag refuses it.
    EXPECT_EQ(style_fast_path_nodes(batch("[" + style(1, "opacity", "1") + "]"), layers, true), std::nullopt);
}

// One div with a static 100 by 100 layer at the origin. Its bounds run from -50 to 150 on both
// axes, which leaves room to move 50 px either way before the fast path refuses.
struct FastPath {
    FastPath()
    {
        shadow::ShadowNode node;
        node.name = "div";
        node.id = 1;
        node.parent = 2;
        document.insert_node(1, std::move(node));
        Layer layer;
        layer.is_static = 1;
        layer.box = { 0, 0, 100, 100 };
        layer.bounds = { -50, -50, 200, 200 };
        layer.raster_scale = 1;
        layer.track = { LayerKeyframe {} };
        layer.track_sequence = 3;
        layers[1] = layer;
        // The composited entry starts with only its node set, so any track found in it later was
        // copied there by the fast path.
        CompositedLayer composited;
        composited.node = 1;
        composited_layers.push_back(composited);
    }
    void restyle(std::vector<shadow::Declaration> style)
    {
        // Replaces the whole declaration list, so a restyle drops what the previous one declared.
        shadow::live_node_at_mut(document.slots, *document.slot_of(1)).declarations = std::move(style);
    }
    bool apply(double now)
    {
        LayerUpdateInputs in(store, document);
        // The fields are references to this fixture's members, so the results of a call can be
        // read there and carry over to the next call.
        FastPathFields fields { layers, composited_layers, generation, sequence, needs_compose, tracks_only };
        return apply_style_fast_path(in, fields, { 1 }, now);
    }

    animations::AnimationStore store;
    shadow::ShadowDocument document { 3 };
    LayerMap layers;
    CompositedLayerList composited_layers;
    std::uint64_t generation { 0 };
    std::uint64_t sequence { 10 };
    std::uint8_t needs_compose { 0 };
    std::uint8_t tracks_only { 0 };
};

TEST(StyleFastPath, RewritesTracksWithinTheLayer)
{
    FastPath f;
    f.restyle({ { "translate", "20px 10px" } });
    ASSERT_TRUE(f.apply(5));
    auto const& layer = f.layers.at(1);
    ASSERT_EQ(layer.track.size(), 1u);
    EXPECT_EQ(layer.track[0].e, 20);
    EXPECT_EQ(layer.track[0].f, 10);
    EXPECT_EQ(layer.track_start, 5);
    // The counter starts at 10: the layer and its composited copy share 10, and the generation
    // takes the next number, 11.
    EXPECT_EQ(layer.track_sequence, 10u);
    EXPECT_EQ(f.composited_layers[0].track_sequence, 10u);
    EXPECT_EQ(f.composited_layers[0].track[0].e, 20);
    EXPECT_EQ(f.generation, 11u);
    EXPECT_EQ(f.needs_compose, 1);
    EXPECT_EQ(f.tracks_only, 1);

    // The same transform again changes nothing.
    f.needs_compose = 0;
    ASSERT_TRUE(f.apply(6));
    // The start time still being 5 shows that the unchanged track was not restarted at 6.
    EXPECT_EQ(f.layers.at(1).track_start, 5);
    EXPECT_EQ(f.needs_compose, 0);

    // A full composition already due stays a full one.
    f.restyle({ { "translate", "30px 10px" } });
    f.needs_compose = 1;
    f.tracks_only = 0;
    ASSERT_TRUE(f.apply(7));
    EXPECT_EQ(f.tracks_only, 0);

    // Sharper than the raster scale, or out of the painted bounds: the normal path.
    for (std::string_view value : { "1.002", "1.0009" }) {
        // The limit is the raster scale of 1 plus 0.001, so 1.002 is refused and 1.0009 is
        // accepted.
        f.restyle({ { "scale", std::string(value) } });
        EXPECT_EQ(f.apply(8), value == "1.0009") << value;
    }
    // Read after the loop because the accepted 1.0009 step rewrote the track and moved the
    // sequence on.
    auto const before = f.layers.at(1).track_sequence;
    // Moving by 60 puts the right edge at 160, past the bounds' edge at 150.
    f.restyle({ { "translate", "60px" } });
    EXPECT_FALSE(f.apply(9));
    EXPECT_EQ(f.layers.at(1).track_sequence, before) << "a refused batch changes nothing";
}

// The record type the tracker's log needs: the number and time of the last batch that restyled the
// node, and the count of batches in quick succession.
struct Change {
    std::uint64_t sequence { 0 };
    double time_s { 0 };
    std::int32_t streak { 0 };
};

TEST(StyleFastPath, HotStyleNodes)
{
    std::unordered_map<std::int64_t, Change> log;
    std::set<std::int64_t> hot;
    std::uint64_t sequence = 0;
    // Starts at a nonzero value so that the reset to 0, made when the hot set changes, can be
    // seen.
    std::uint64_t frame_key = 9;
    // Restyles node 4 twice; the second command finds the record already stamped with this batch's
    // sequence and is skipped.
    auto const opacity = batch("[" + style(4, "opacity", "0.5") + "," + style(4, "opacity", "0.6") + "]");
    track_hot_style_nodes(opacity, 0, sequence, log, hot, frame_key);
    // Half a second is over the 0.12 s limit, but the sequence moved by only 1, and either kind of
    // closeness keeps the streak.
    track_hot_style_nodes(opacity, 0.5, sequence, log, hot, frame_key);
    EXPECT_EQ(log[4].streak, 2) << "one count per batch";
    EXPECT_TRUE(hot.empty());
    EXPECT_EQ(frame_key, 9u);
    // The third batch brings the streak to 3, which is over 2, so the node becomes hot.
    track_hot_style_nodes(opacity, 1, sequence, log, hot, frame_key);
    EXPECT_EQ(hot, (std::set<std::int64_t> { 4 }));
    EXPECT_EQ(frame_key, 0u);

    // Ten steps and half a second apart, the streak starts again.
    sequence += 10;
    // The call raises the sequence from 13 to 14, which is 11 past the last record at 3, and 0.5 s
    // is too long as well, so neither test finds the batch quick.
    track_hot_style_nodes(opacity, 1.5, sequence, log, hot, frame_key);
    EXPECT_EQ(log[4].streak, 1);

    std::string many = "[";
    for (int i = 0; i < 257; ++i) {
        // Gives 257 different ids, node 4 and then 1001 to 1256, one more than the limit, with the
        // hot node among them.
        many += (i ? "," : "") + style(i == 0 ? 4 : 1000 + i, "transform", "none");
    }
    frame_key = 9;
    track_hot_style_nodes(batch(many + "]"), 2, sequence, log, hot, frame_key);
    EXPECT_TRUE(hot.empty()) << "a batch restyling that many nodes demotes them";
    EXPECT_EQ(frame_key, 0u);
}

}
}

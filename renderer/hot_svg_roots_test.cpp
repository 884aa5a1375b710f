#include <string>

#include <gtest/gtest.h>

#include "renderer/hot_svg_roots.h"

namespace renderer {
namespace {

using widget_sandbox::json::JsonValue;

// A shadow document whose body (slot 2) holds the given elements, each (id, name, parent
// id; 0 for the body).
shadow::ShadowDocument document_of(std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> const& nodes)
{
    shadow::ShadowDocument shadow(3);
    for (auto const& [id, name, parent] : nodes) {
        shadow::ShadowNode node;
        node.name = name;
        node.id = id;
        shadow::Slot const parent_slot = parent == 0 ? 2 : *shadow.slot_of(parent);
        node.parent = parent_slot;
        shadow.insert_node(id, std::move(node));
        shadow.slots[parent_slot]->children.push_back(*shadow.slot_of(id));
    }
    return shadow;
}

JsonValue command(std::string_view op, std::int64_t id, std::int64_t parent = 0)
{
    JsonValue out = JsonValue::object();
    out.set_str("op", op);
    out.set_f64("id", static_cast<double>(id));
    if (parent != 0) {
        out.set_f64("parent", static_cast<double>(parent));
    }
    return out;
}

TEST(HotSvgRoots, TheOutermostDrawingOfEachCommand)
{
    // 10 svg > 11 g > 12 svg > 13 path; 20 div > 21 span; 30 svg.
    auto const shadow = document_of({ { 10, "svg", 0 }, { 11, "g", 10 }, { 12, "svg", 11 }, { 13, "path", 12 },
        { 20, "div", 0 }, { 21, "span", 20 }, { 30, "svg", 0 } });
    struct Case {
        JsonValue::Array commands;
        std::set<std::int64_t> roots;
    };
    Case const cases[] = {
        { { command("attr", 13) }, { 10 } },
        { { command("attr", 12) }, { 10 } },
        { { command("attr", 10) }, { 10 } },
        { { command("attr", 21) }, {} },
        // An insertion counts its parent, not the inserted node.
        { { command("ins", 21, 13) }, { 10 } },
        { { command("ins", 13, 20) }, {} },
        { { command("attr", 99), command("attr", 30), command("attr", 11), command("attr", 13) }, { 10, 30 } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(touched_svg_roots(shadow, c.commands), c.roots);
    }
}

TEST(HotSvgRoots, AThirdBatchMakesARootHotUpToTheCap)
{
    std::map<std::int64_t, std::uint32_t> counts;
    std::set<std::int64_t> hot;
    std::uint64_t key = 7;
    count_svg_roots({ 10 }, counts, hot, key);
    count_svg_roots({ 10, 30 }, counts, hot, key);
    EXPECT_TRUE(hot.empty());
    EXPECT_EQ(key, 7u);
    count_svg_roots({ 10, 30 }, counts, hot, key);
    EXPECT_EQ(hot, (std::set<std::int64_t> { 10 }));
    EXPECT_EQ(key, 0u);
    // Already hot: the key stays.
    key = 5;
    count_svg_roots({ 10 }, counts, hot, key);
    EXPECT_EQ(key, 5u);

    // At most 256 hot roots and 4096 counted ones.
    std::set<std::int64_t> many;
    for (std::int64_t id = 1000; id < 6000; ++id) {
        many.insert(id);
    }
    for (int batch = 0; batch < 3; ++batch) {
        count_svg_roots(many, counts, hot, key);
    }
    EXPECT_EQ(hot.size(), max_hot_svg_roots);
    EXPECT_EQ(counts.size(), max_counted_svg_roots);
}

TEST(HotSvgRoots, ChainsOfAMillionNodes)
{
    constexpr std::int64_t depth = 1'000'000;
    // A drawing whose content is one chain of groups, 10^6 deep.
    std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> nodes;
    nodes.reserve(depth);
    nodes.emplace_back(1, "svg", 0);
    for (std::int64_t id = 2; id <= depth; ++id) {
        nodes.emplace_back(id, "g", id - 1);
    }
    auto shadow = document_of(nodes);
    // A thousand commands at the bottom walk the chain once.
    JsonValue::Array commands;
    for (std::int64_t id = depth; id > depth - 1000; --id) {
        commands.push_back(command("attr", id));
    }
    EXPECT_EQ(touched_svg_roots(shadow, commands), std::set<std::int64_t> { 1 });
    // The same chain under a plain element: no drawing.
    shadow.slots[*shadow.slot_of(1)]->name = "div";
    EXPECT_EQ(touched_svg_roots(shadow, commands), std::set<std::int64_t> {});
}

}
}

#include "renderer/frame_driver.h"
#include "renderer/host_messages.h"
#include "renderer/testing/test_widget.h"

namespace renderer {
namespace {

// A drawing changed by three batches gets a layer of its own.
TEST(HotSvgRoots, AChurningDrawingGetsALayer)
{
    testing::TestWidget w("html, body, div { display: block } body { margin: 0 }");
    auto send = [&](std::string_view text) { handle_host_message(w.renderer, testing::parse(text)); };
    send(R"({"type":"ops","ops":[{"op":"el","id":1,"adopt":"body"},)"
         R"({"op":"el","id":5,"tag":"svg","ns":"svg","attrs":[["width","40"],["height","40"]]},)"
         R"({"op":"ins","id":5,"parent":1},{"op":"el","id":6,"tag":"rect","ns":"svg",)"
         R"("attrs":[["width","10"],["height","10"],["fill","red"]]},{"op":"ins","id":6,"parent":5}]})");
    // The batch that built the drawing is its first; two more make it hot.
    for (int batch = 0; batch < 2; ++batch) {
        EXPECT_FALSE(w.renderer.engine.hot_svg_roots.contains(5)) << batch;
        w.now_ms += 16;
        send(R"({"type":"ops","ops":[{"op":"attr","id":6,"name":"width","value":")" + std::to_string(11 + batch)
            + R"("}]})");
        drive_frame(w.renderer);
    }
    EXPECT_EQ(w.renderer.engine.hot_svg_roots, (std::set<std::int64_t> { 5 }));
    EXPECT_TRUE(w.renderer.engine.layer_map.contains(5));
    // The drawing taken out of the document (the script may put it back): no layer.
    send(R"({"type":"ops","ops":[{"op":"rm","id":5}]})");
    w.now_ms += 16;
    drive_frame(w.renderer);
    EXPECT_FALSE(w.renderer.engine.layer_map.contains(5));
}

}
}

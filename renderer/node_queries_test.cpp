/*
 * Runs the node property query over one small document and checks selection by trigger and by
 * list, the cache and its eviction. All steps share one cache, so the expected sequence numbers
 * depend on the order of the queries; adding or moving one shifts the later numbers.
 */
#include <string>

#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "renderer/node_queries.h"

namespace renderer {
namespace {

TEST(NodePropertyQueries, SelectsListedAndTriggeringNodes)
{
    brindle::document::testing::Engine engine;
    auto document = engine.build(R"html(<body>
        <div data-kwid=1 style="animation-name: spin; transition: opacity 1s">a</div>
        <div data-kwid=2 style="transition-property: color">b</div>
        <div data-kwid=3>c</div>
        <div data-kwid=1 style="animation-name: later">d</div>
        <div data-kwid=1>not qualifying</div>
        <div style="display: none"><p data-kwid=4 style="animation-name: hidden">e</p></div>
        <p data-kwid2=5 style="animation-name: other">f</p>
        </body>)html",
        "div, p, body { display: block }");
    auto& names = *engine.context.names;
    NodeQueryCache cache;
    // The repeated name shows that a duplicate request does no harm: the answer holds it once.
    std::vector<std::string> const requested { "animation-name", "transition", "animation-name" };
    std::vector<std::string> const triggers { "animation-name", "transition-property" };

    // Node 2 is selected through transition-property, but declares none of the requested texts and
    // is not listed, so only node 1 remains.
    auto const by_trigger = query_node_properties(cache, document.get(), names, requested, triggers, {});
    ASSERT_EQ(by_trigger.nodes.size(), 1u);
    // The later qualifying element with node id 1 wins; the one after it does not qualify.
    EXPECT_EQ(by_trigger.nodes.at(1).at("animation-name"), "later");
    // The first element's transition is gone because the later element's map replaced the whole
    // entry.
    EXPECT_FALSE(by_trigger.nodes.at(1).contains("transition"));
    EXPECT_EQ(by_trigger.sequence, 1u);

    auto const listed = query_node_properties(cache, document.get(), names, requested, {}, { 3, 4, 2 });
    ASSERT_EQ(listed.nodes.size(), 2u) << "node 4 is under display none";
    EXPECT_TRUE(listed.nodes.at(3).empty());
    EXPECT_TRUE(listed.nodes.at(2).empty()) << "transition-property is not requested";
    EXPECT_EQ(listed.sequence, 2u);

    // The same question again: the remembered answer; after a restyle, a new one.
    EXPECT_EQ(query_node_properties(cache, document.get(), names, requested, triggers, {}).sequence, 1u);
    // Raising the generation by hand changes the stamp but no style, so the answer is computed
    // again with equal content.
    document->patching.patch_generation += 1;
    auto const again = query_node_properties(cache, document.get(), names, requested, triggers, {});
    EXPECT_EQ(again.sequence, 3u);
    EXPECT_EQ(again.nodes, by_trigger.nodes);

    // Four more questions push the oldest of the four out.
    for (std::uint64_t node = 10; node < 14; ++node) {
        // These take sequences 4 to 7 and fill all four entries.
        query_node_properties(cache, document.get(), names, requested, {}, { node });
    }
    EXPECT_EQ(cache.entries.size(), 4u);
    // The trigger question is computed anew as 8 and pushes out node 10; node 13 is still
    // remembered with 7.
    EXPECT_EQ(query_node_properties(cache, document.get(), names, requested, triggers, {}).sequence, 8u);
    EXPECT_EQ(query_node_properties(cache, document.get(), names, requested, {}, { 13 }).sequence, 7u);

    EXPECT_EQ(query_node_properties(cache, nullptr, names, requested, triggers, {}).sequence, 0u);
}

}
}

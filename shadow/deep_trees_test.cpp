// Chains and nests of 10^6: every walk over the tree (removal, serialisation, queries,
// the subtree-height check of "ins") keeps its own stack, and the work limit bounds
// what one batch may walk.
#include <gtest/gtest.h>

#include "shadow/layer_tracking.h"
#include "shadow/testing/batch_support.h"

namespace shadow {
namespace {

using testing::RecordingHost;

JsonValue command(std::string_view op, NodeId id)
{
    JsonValue c = JsonValue::object();
    c.set_str("op", op);
    c.set_i64("id", id);
    return c;
}

JsonValue insert(NodeId id, NodeId parent)
{
    JsonValue c = command("ins", id);
    c.set_i64("parent", parent);
    return c;
}

TEST(ShadowDeepTrees, MillionStepInsertionChain)
{
    // Each node is put under the previous one: past level 1024 every insertion reports
    // "tree depth" and leaves its node detached; the batch ends within its work limit.
    ShadowDocument document(61);
    RecordingHost host;
    std::vector<JsonValue> batch;
    batch.push_back([] {
        JsonValue c = command("el", 1);
        c.set_str("adopt", "body");
        return c;
    }());
    constexpr NodeId count = 1000000;
    for (NodeId id = 2; id < count; ++id) {
        JsonValue el = command("comment", id);
        if (id < 20000) {
            el = command("el", id);
            el.set_str("tag", "i");
        }
        batch.push_back(std::move(el));
        batch.push_back(insert(id, id - 1));
    }
    std::vector<JsonValue> violations;
    document.apply_batch(batch, host, violations);
    EXPECT_FALSE(document.failed);
    EXPECT_EQ(document.node_ids.size(), limits::created_nodes);
    ASSERT_FALSE(violations.empty());
    EXPECT_EQ(violations[0].get("detail")->as_string(), "tree depth");
    std::string const html = serialize_shadow_html(document, {});
    EXPECT_NE(html.find("data-kwid=\"127\""), std::string::npos);
    EXPECT_EQ(html.find("data-kwid=\"128\""), std::string::npos);
    std::vector<NodeId> ids;
    document.collect_subtree_ids(0, true, ids);
    EXPECT_EQ(ids.size(), 1023u);
    EXPECT_EQ(document.ancestor_ids(1023).size(), 1023u);
}

TEST(ShadowDeepTrees, DetachedChainBuiltBottomUp)
{
    // Built from the leaf up, a detached chain is checked against its own height at each
    // step, so it stops at 1024 levels; removing its top walks all of it.
    ShadowDocument document(62);
    RecordingHost host;
    std::vector<JsonValue> batch;
    for (NodeId id = 1; id <= 2000; ++id) {
        JsonValue el = command("el", id);
        el.set_str("tag", "b");
        batch.push_back(std::move(el));
    }
    for (NodeId id = 1; id < 2000; ++id) {
        batch.push_back(insert(id, id + 1));
    }
    std::vector<JsonValue> violations;
    document.apply_batch(batch, host, violations);
    EXPECT_FALSE(document.failed);
    EXPECT_EQ(violations.size(), 1u);
    batch.clear();
    batch.push_back(command("rm", 1024));
    document.apply_batch(batch, host, violations);
    EXPECT_FALSE(document.slot_of(1));
    EXPECT_TRUE(document.slot_of(1025));
}

TEST(ShadowDeepTrees, WideTreesAndMillionCommandBatches)
{
    // 10^6 commands naming removed or never-made ids, and 10^6 attribute edits on one
    // element: ignored or bounded, under the work limit.
    ShadowDocument document(63);
    RecordingHost host;
    std::vector<JsonValue> batch;
    JsonValue el = command("el", 1);
    el.set_str("tag", "p");
    batch.push_back(std::move(el));
    batch.push_back(command("rm", 1));
    for (NodeId id = 0; id < 1000000; ++id) {
        JsonValue c = command(id % 2 == 0 ? "attr" : "data", id % 3 == 0 ? 1 : id + 10);
        c.set_str("name", "title");
        c.set_str("value", "v");
        batch.push_back(std::move(c));
    }
    std::vector<JsonValue> violations;
    document.apply_batch(batch, host, violations);
    EXPECT_FALSE(document.failed);
    EXPECT_TRUE(violations.empty());
    EXPECT_EQ(document.node_ids.size(), 0u);

    // A body of 49999 children: the children list scans of "ins" before a sibling count.
    ShadowDocument wide(64);
    batch.clear();
    for (NodeId id = 1; id < 50000; ++id) {
        JsonValue text = command("comment", id);
        batch.push_back(std::move(text));
    }
    batch.push_back([] {
        JsonValue c = command("el", 60000);
        c.set_str("adopt", "body");
        return c;
    }());
    for (NodeId id = 1; id < 50000; ++id) {
        batch.push_back(insert(id, 60000));
    }
    for (int i = 0; i < 2000; ++i) {
        JsonValue c = insert(1, 60000);
        c.set_i64("before", 49999);
        batch.push_back(std::move(c));
    }
    wide.apply_batch(batch, host, violations);
    EXPECT_TRUE(wide.failed);
    EXPECT_EQ(wide.pending_violations.at(0), "work limit: more than 67108864 steps in one batch");
    // A failed document serialises to the failure page.
    EXPECT_NE(serialize_shadow_html(wide, {}).find("data-kw-badge=\"fatal\""), std::string::npos);
}

}
}

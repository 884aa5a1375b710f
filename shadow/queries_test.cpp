/*
 * Checks the tree queries, the svg churn counter and the pruning of layer candidates on one small
 * tree. The fixture builds that tree with real batches, while the churn test parses its commands
 * without applying them, since the counter reads just the ids in them and the document as it
 * stands.
 */
#include <gtest/gtest.h>

#include "shadow/layer_tracking.h"
#include "shadow/testing/batch_support.h"

namespace shadow {
namespace {

using testing::apply;
using testing::RecordingHost;
using Ids = std::vector<NodeId>;

// body > 2 > (3 > 4, 5); 6 detached.
struct Fixture {
    ShadowDocument document { 31 };
    RecordingHost host;

    Fixture()
    {
        apply(document, host,
            R"([{"op":"el","id":2,"tag":"div"},{"op":"el","id":3,"tag":"div"},{"op":"el","id":4,"tag":"p"},{"op":"el","id":5,"tag":"p"},{"op":"el","id":6,"tag":"p"},
            {"op":"ins","id":3,"parent":2},{"op":"ins","id":4,"parent":3},{"op":"ins","id":5,"parent":2}])");
        // Under the unadopted body: reach it through a temporary adoption.
        apply(document, host, R"([{"op":"el","id":1,"adopt":"body"},{"op":"ins","id":2,"parent":1}])");
    }
};

TEST(ShadowQueries, Ancestors)
{
    Fixture f;
    EXPECT_FALSE(f.document.live_node(4, 4));
    EXPECT_TRUE(f.document.live_node(1, 4));
    EXPECT_TRUE(f.document.live_node(2, 4));
    EXPECT_FALSE(f.document.live_node(5, 4));
    EXPECT_FALSE(f.document.live_node(0, 4));
    EXPECT_FALSE(f.document.live_node(2, 99));
    // The list ends at 1 although html lies above body: the root was not adopted here, so it has
    // no id and is skipped.
    EXPECT_EQ(f.document.ancestor_ids(4), (Ids { 4, 3, 2, 1 }));
    EXPECT_EQ(f.document.ancestor_ids(6), (Ids { 6 }));
    EXPECT_EQ(f.document.ancestor_ids(99), Ids {});
}

TEST(ShadowQueries, SubtreeIdsAndSheets)
{
    Fixture f;
    Ids ids;
    f.document.collect_subtree_ids(0, true, ids);
    EXPECT_EQ(ids, (Ids { 1, 2, 3, 4, 5 }));
    ids.clear();
    f.document.collect_subtree_ids(*f.document.slot_of(2), false, ids);
    EXPECT_EQ(ids, (Ids { 2 }));
    // A list that is already full takes nothing more, because the limit applies to the whole list
    // and not to what one call adds.
    ids.assign(limits::subtree_ids, 7);
    f.document.collect_subtree_ids(0, true, ids);
    EXPECT_EQ(ids.size(), limits::subtree_ids);

    apply(f.document, f.host,
        R"([{"op":"el","id":10,"tag":"style"},{"op":"css","id":10,"text":"A"},{"op":"ins","id":10,"parent":3},
        {"op":"el","id":11,"tag":"svg","ns":"svg"},{"op":"el","id":12,"tag":"style","ns":"svg"},{"op":"css","id":12,"text":"B"},
        {"op":"el","id":13,"tag":"style"},{"op":"ins","id":13,"parent":12},{"op":"ins","id":12,"parent":11},{"op":"ins","id":11,"parent":5}])");
    std::vector<Slot> sheets;
    std::string text;
    f.document.collect_style_sheets(0, sheets, text);
    // Node 12 counts although it belongs to the svg. Its child 13 is a style element too, but the
    // walk does not go below a sheet.
    EXPECT_EQ(sheets, (std::vector<Slot> { *f.document.slot_of(10), *f.document.slot_of(12) }));
    // The literal is split because a hex escape takes in as many hex digits as follow: written
    // together, \x01B would be the single byte 0x1B.
    EXPECT_EQ(text,
        std::string("A\x01"
                    "B\x01"));
}

TEST(ShadowQueries, SvgChurn)
{
    Fixture f;
    apply(f.document, f.host,
        R"([{"op":"el","id":20,"tag":"svg","ns":"svg"},{"op":"el","id":21,"tag":"svg","ns":"svg"},{"op":"el","id":22,"tag":"g","ns":"svg"},
        {"op":"ins","id":21,"parent":20},{"op":"ins","id":22,"parent":21},{"op":"ins","id":20,"parent":1}])");
    LayerTracking tracking(5);
    tracking.layer_signature = 9;
    // All three commands lead to node 20: 22 lies in the nested svg 21, and the insertion counts
    // for its parent 21. The batch still adds one, not three, so two batches give a count of 2.
    auto touch
        = testing::parse_batch(R"([{"op":"attr","id":22},{"op":"attr","id":22},{"op":"ins","id":4,"parent":21}])");
    auto other = testing::parse_batch(R"([{"op":"attr","id":4}])");
    track_svg_churn(tracking, f.document, touch);
    track_svg_churn(tracking, f.document, touch);
    EXPECT_EQ(tracking.svg_change_counts.at(20), 2);
    EXPECT_TRUE(tracking.churning_svgs.empty());
    track_svg_churn(tracking, f.document, touch);
    EXPECT_EQ(tracking.churning_svgs, (std::set<NodeId> { 20 }));
    EXPECT_EQ(tracking.layer_signature, 0u);
    // A batch without it resets the count.
    track_svg_churn(tracking, f.document, other);
    EXPECT_TRUE(tracking.svg_change_counts.empty());
    // A full set takes no more and leaves the signature alone.
    for (NodeId id = 1000; tracking.churning_svgs.size() < max_churning_svgs; ++id) {
        tracking.churning_svgs.insert(id);
    }
    tracking.layer_signature = 9;
    // Swapping 20 for another id keeps the set full without it. The three batches below then bring
    // 20 back to a count of 3, and the size limit is what keeps it out.
    tracking.churning_svgs.erase(20);
    tracking.churning_svgs.insert(999999);
    for (int i = 0; i < 3; ++i) {
        track_svg_churn(tracking, f.document, touch);
    }
    EXPECT_FALSE(tracking.churning_svgs.contains(20));
    EXPECT_EQ(tracking.layer_signature, 9u);
}

TEST(ShadowQueries, LayerPruning)
{
    Fixture f;
    // A = 2, B = 3 (inside A), C outside A = 6 (detached) or inside = 5.
    using Map = std::map<NodeId, LayerCandidate>;
    // Each record reads as paint position, then parent layer. Node 3 at 9 has its parent 2 at
    // position 2, and node 6 at 5 falls between them without lying inside 2, so 3 is dropped.
    Map outside { { 2, { 2, 0 } }, { 3, { 9, 2 } }, { 6, { 5, 0 } } };
    prune_layer_candidates(f.document, outside);
    EXPECT_EQ(outside.size(), 2u);
    EXPECT_FALSE(outside.contains(3));
    Map inside { { 2, { 2, 0 } }, { 3, { 9, 2 } }, { 5, { 5, 0 } } };
    prune_layer_candidates(f.document, inside);
    EXPECT_EQ(inside.size(), 3u);
    Map orphan { { 3, { 9, 77 } } };
    prune_layer_candidates(f.document, orphan);
    EXPECT_TRUE(orphan.empty());
    // B goes in the first walk and its child D (4) with it.
    Map chain { { 2, { 2, 0 } }, { 3, { 9, 2 } }, { 4, { 10, 3 } }, { 6, { 5, 0 } } };
    // Nothing is painted between 3 at 9 and 4 at 10, so 4 falls solely because its parent layer is
    // gone.
    prune_layer_candidates(f.document, chain);
    EXPECT_EQ(chain.size(), 2u);
    EXPECT_TRUE(chain.contains(2));
    EXPECT_TRUE(chain.contains(6));
}

}
}

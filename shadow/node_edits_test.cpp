/*
 * Runs JSON batches of edit commands against a small document and checks what is left: tree links,
 * attributes, declarations, charged budgets and the change record. The Fixture constructor applies
 * a first batch, so node 2 already sits under body when a test starts. run returns the details
 * that the batch reported, and an empty list means there were none. State carries over between
 * runs on the same Fixture, so later expectations build on what earlier batches left behind.
 */
#include <gtest/gtest.h>

#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace shadow {
namespace {

using testing::apply;
using testing::node_of;
using testing::RecordingHost;
using Details = std::vector<std::string>;

// A document whose body has id 1 and holds an element `id` of `tag`, change record taken.
struct Fixture {
    ShadowDocument document { 11 };
    RecordingHost host;

    explicit Fixture(std::string_view tag = "div", std::string_view ns = "")
    {
        std::string batch = R"([{"op":"el","id":1,"adopt":"body"},{"op":"el","id":2,"tag":")" + std::string(tag) + "\"";
        if (!ns.empty()) {
            batch += R"(,"ns":")" + std::string(ns) + "\"";
        }
        batch += R"(},{"op":"ins","id":2,"parent":1}])";
        apply(document, host, batch);
        // Creating and inserting node 2 goes into the change record as well. Taking the record
        // here drains it, so a later take_change_record reports the test's own edits alone.
        document.take_change_record();
    }
    Details run(std::string_view batch) { return apply(document, host, batch); }
    ShadowNode const& node(NodeId id) { return node_of(document, id); }
};

TEST(ShadowEdits, AttributeNames)
{
    Fixture f;
    EXPECT_EQ(f.run(R"([{"op":"attr","id":2,"name":"onClick","value":"x"}])"), Details { "attribute onClick" });
    std::string const long_name(70, 'a');
    // The detail quotes at most 64 characters of a refused name, so 70 a's come back as 64. A name
    // of exactly 64 characters is itself accepted.
    EXPECT_EQ(f.run(R"([{"op":"attr","id":2,"name":")" + long_name + R"(","value":"x"}])"),
        Details { "attribute " + long_name.substr(0, 64) });
    EXPECT_EQ(f.run(R"([{"op":"attr","id":2,"name":")" + std::string(64, 'b') + R"(","value":"x"}])"), Details {});
    f.run(R"([{"op":"attr","id":2,"name":"Title","value":"1"},{"op":"attr","id":2,"name":"title","value":"2"}])");
    auto const& attributes = f.node(2).attributes;
    // The 64 b's were stored first, so Title and title follow at 1 and 2. They stay two attributes
    // because names keep their case.
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[1], (Attribute { "Title", "1" }));
    EXPECT_EQ(attributes[2], (Attribute { "title", "2" }));
}

TEST(ShadowEdits, ChangeRecordRules)
{
    struct Case {
        std::string_view tag;
        std::string_view ns;
        std::string_view batch;
        bool patchable;
        std::vector<std::string> recorded;
    };
    // The element, the attribute and the node's place in the tree all matter. alt blocks patching
    // on an img but not on an svg circle, SRC on an img is recorded in lower case, and an edit to
    // the detached p leaves the record patchable and empty. A text inserted under node 2 can be
    // patched, an inserted element cannot.
    Case const cases[] = {
        { "img", "", R"([{"op":"attr","id":2,"name":"src","value":"a.png"}])", true, { "src" } },
        { "img", "", R"([{"op":"attr","id":2,"name":"SRC","value":"a.png"}])", true, { "src" } },
        { "img", "", R"([{"op":"attr","id":2,"name":"alt","value":"a"}])", false, {} },
        { "circle", "svg", R"([{"op":"attr","id":2,"name":"alt","value":"a"}])", true, { "alt" } },
        { "div", "", R"([{"op":"style","id":2,"name":"color","value":"red"}])", true, { "style" } },
        { "div", "",
            R"([{"op":"attr","id":2,"name":"class","value":"a"},{"op":"attr","id":2,"name":"style","value":"x:y"}])",
            true, { "class", "style" } },
        { "div", "", R"([{"op":"rattr","id":2,"name":"class"}])", false, {} },
        { "div", "", R"([{"op":"el","id":3,"tag":"p"},{"op":"attr","id":3,"name":"alt","value":"a"}])", true, {} },
        { "div", "", R"([{"op":"text","id":3,"data":"t"},{"op":"ins","id":3,"parent":2}])", true, {} },
        { "div", "", R"([{"op":"el","id":3,"tag":"p"},{"op":"ins","id":3,"parent":2}])", false, {} },
        { "input", "", R"([{"op":"prop","id":2,"name":"checked","value":true}])", false, {} },
        { "input", "", R"([{"op":"prop","id":2,"name":"value","value":"v"}])", false, {} },
        { "dialog", "", R"([{"op":"call","id":2,"method":"show"}])", false, {} },
        { "style", "", R"([{"op":"css","id":2,"text":"a{}"}])", false, {} },
    };
    for (auto const& c : cases) {
        Fixture f(c.tag, c.ns);
        f.run(c.batch);
        auto const record = f.document.take_change_record();
        EXPECT_EQ(record.patchable, c.patchable) << c.batch;
        std::vector<std::string> recorded;
        if (auto found = record.changed_attributes.find(2); found != record.changed_attributes.end()) {
            recorded.assign(found->second.names.begin(), found->second.names.end());
        }
        EXPECT_EQ(recorded, c.recorded) << c.batch;
    }
    // A text placed under a connected parent records the parent.
    Fixture f;
    f.run(R"([{"op":"text","id":3,"data":"t"},{"op":"ins","id":3,"parent":2},{"op":"data","id":3,"data":"u"}])");
    auto const record = f.document.take_change_record();
    EXPECT_TRUE(record.patchable);
    // The entry is keyed by the parent's id 2 and holds the parent's slot; the text's own id 3
    // does not appear. Placing the text and then changing its data gives one entry.
    EXPECT_EQ(record.changed_texts, (std::map<NodeId, Slot> { { 2, *f.document.slot_of(2) } }));
}

TEST(ShadowEdits, ImageChecksOnlyForExactSrc)
{
    Fixture f("img");
    f.document.pending_images.clear();
    f.run(R"([{"op":"attr","id":2,"name":"SRC","value":"a"},{"op":"attr","id":2,"name":"src","value":"b"}])");
    // Both spellings are stored as separate attributes, but one image check is queued. This is
    // stricter than the change record, which takes SRC on an img as src.
    EXPECT_EQ(f.document.pending_images, (std::vector<NodeId> { 2 }));
    EXPECT_EQ(f.node(2).attributes, (std::vector<Attribute> { { "SRC", "a" }, { "src", "b" } }));
}

TEST(ShadowEdits, InlineStyleCommands)
{
    Fixture f;
    f.run(R"([{"op":"attr","id":2,"name":"style","value":"color: red; color: blue"}])");
    EXPECT_EQ(f.node(2).declarations, (std::vector<Declaration> { { "color", "red" }, { "color", "blue" } }));
    EXPECT_TRUE(f.node(2).attributes.empty());
    // The empty style value clears the two color entries first, so one declaration is left. Margin
    // is folded to lower case, and the important flag becomes part of the value text.
    f.run(
        R"([{"op":"attr","id":2,"name":"style","value":""},{"op":"style","id":2,"name":"Margin","value":"1px","important":true}])");
    EXPECT_EQ(f.node(2).declarations, (std::vector<Declaration> { { "margin", "1px !important" } }));
    f.run(R"([{"op":"style","id":2,"name":"margin","value":"","important":true}])");
    EXPECT_TRUE(f.node(2).declarations.empty());
    EXPECT_EQ(f.run(R"([{"op":"style","id":2,"name":"a b","value":"1"}])"), Details { "property name" });
    // Custom properties keep their case, unlike Margin above, because CSS treats --Gap and --gap
    // as different names.
    f.run(R"([{"op":"style","id":2,"name":"--Gap","value":"1"}])");
    EXPECT_EQ(f.node(2).declarations[0].property, "--Gap");
    // The root keeps the host's theme variables; body may set them.
    f.run(
        R"([{"op":"el","id":9,"adopt":"html"},{"op":"style","id":9,"name":"--kv-color-scheme","value":"x"},{"op":"style","id":1,"name":"--kv-color-scheme","value":"x"}])");
    // Slot 0 is the root and slot 2 is body, whatever ids they were adopted under.
    EXPECT_TRUE(live_node_at(f.document.slots, 0).declarations.empty());
    EXPECT_EQ(live_node_at(f.document.slots, 2).declarations.size(), 1u);
}

TEST(ShadowEdits, StylesheetBudget)
{
    Fixture f("style");
    // The 16384 opening braces count as 16384 rules although none is closed. That fills the budget
    // exactly and is still accepted.
    EXPECT_EQ(f.run(R"([{"op":"css","id":2,"text":")" + std::string(16384, '{') + R"("}])"), Details {});
    EXPECT_EQ(f.document.stylesheet_rules, 16384u);
    EXPECT_EQ(
        f.run(R"([{"op":"el","id":3,"tag":"style"},{"op":"css","id":3,"text":"{"}])"), Details { "stylesheet limit" });
    // A new text for the same element replaces its old charge, so the count falls from 16384 to 1.
    // Charged on top of the old text, it would go over the limit.
    EXPECT_EQ(f.run(R"([{"op":"css","id":2,"text":"a{}"}])"), Details {});
    EXPECT_EQ(f.document.stylesheet_rules, 1u);
    f.run(R"([{"op":"rm","id":2}])");
    EXPECT_EQ(f.document.stylesheet_rules, 0u);
    // Only style elements take sheets.
    f.run(R"([{"op":"el","id":4,"tag":"div"},{"op":"css","id":4,"text":"{"}])");
    EXPECT_EQ(f.node(4).text, "");
}

TEST(ShadowEdits, MovesAndRemovals)
{
    Fixture f;
    f.run(
        R"([{"op":"el","id":3,"tag":"p"},{"op":"el","id":4,"tag":"p"},{"op":"ins","id":3,"parent":2},{"op":"ins","id":4,"parent":2,"before":3}])");
    auto const slot2 = *f.document.slot_of(2);
    auto const slot3 = *f.document.slot_of(3);
    auto const slot4 = *f.document.slot_of(4);
    EXPECT_EQ(f.node(2).children, (std::vector<Slot> { slot4, slot3 }));
    // Into its own subtree: stays detached, subtree intact.
    f.run(R"([{"op":"ins","id":2,"parent":3}])");
    // The refused move still costs node 2 its place under body, while 3 keeps 2 as its parent.
    EXPECT_FALSE(f.node(2).parent.has_value());
    EXPECT_EQ(f.node(3).parent, slot2);
    // "before" of another parent appends.
    f.run(R"([{"op":"el","id":5,"tag":"p"},{"op":"ins","id":5,"parent":3},{"op":"ins","id":4,"parent":3,"before":2}])");
    EXPECT_EQ(f.node(3).children, (std::vector<Slot> { *f.document.slot_of(5), slot4 }));
    // Into a text node or an unknown parent: detached.
    f.run(R"([{"op":"text","id":6,"data":"ab"},{"op":"ins","id":5,"parent":6},{"op":"ins","id":4,"parent":999}])");
    EXPECT_FALSE(f.node(5).parent.has_value());
    EXPECT_FALSE(f.node(4).parent.has_value());
    // Removal frees the subtree's texts and slots.
    f.run(R"([{"op":"ins","id":6,"parent":3},{"op":"ins","id":5,"parent":3}])");
    EXPECT_EQ(f.document.text_bytes, 2u);
    f.run(R"([{"op":"rm","id":3}])");
    EXPECT_EQ(f.document.text_bytes, 0u);
    EXPECT_FALSE(f.document.slot_of(3));
    EXPECT_FALSE(f.document.slot_of(6));
    // These are node 3 and its children 6 and 5.
    EXPECT_EQ(f.host.unobserved.size(), 3u);
    // The detached ones (2 and 4) were not in the subtree.
    EXPECT_TRUE(f.document.slot_of(4));
    size_t const free_before = f.document.free_slots.size();
    f.run(R"([{"op":"el","id":7,"tag":"b"}])");
    EXPECT_EQ(f.document.free_slots.size(), free_before - 1);
}

TEST(ShadowEdits, TreeDepthLimit)
{
    // html (1) > body (2) > e3 (3) > ... > e1024 (1024).
    Fixture f;
    std::string batch = "[";
    // Ids 100 to 1121 make 1022 levels below body, which is level 2, so the last one sits at 1024.
    NodeId parent = 1;
    for (NodeId id = 100; id < 100 + 1022; ++id) {
        batch += R"({"op":"el","id":)" + std::to_string(id) + R"(,"tag":"i"},{"op":"ins","id":)" + std::to_string(id)
            + R"(,"parent":)" + std::to_string(parent) + "},";
        parent = id;
    }
    batch.pop_back();
    batch += "]";
    EXPECT_EQ(f.run(batch), Details {});
    NodeId const deepest = parent;
    EXPECT_EQ(
        f.run(R"([{"op":"el","id":5000,"tag":"i"},{"op":"ins","id":5000,"parent":)" + std::to_string(deepest) + "}]"),
        Details { "tree depth" });
    EXPECT_FALSE(f.node(5000).parent.has_value());
    // A two-level subtree under level 1023 is one too many as well.
    f.run(R"([{"op":"el","id":5001,"tag":"i"},{"op":"ins","id":5001,"parent":5000}])");
    // Ids follow one another down the chain, so deepest - 1 is the parent of deepest, at level
    // 1023. Node 5000 alone would fit at 1024, but its child 5001 would come to 1025, so the
    // height of the moved subtree counts.
    EXPECT_EQ(
        f.run(R"([{"op":"ins","id":5000,"parent":)" + std::to_string(deepest - 1) + "}]"), Details { "tree depth" });
    EXPECT_EQ(f.run(R"([{"op":"ins","id":5001,"parent":)" + std::to_string(deepest - 1) + "}]"), Details {});
}

TEST(ShadowEdits, FormProperties)
{
    Fixture f("select");
    // The index counts options, not children: the div at child position 1 is skipped, and index 1
    // means node 5. Choosing it takes selected away from node 3.
    f.run(
        R"([{"op":"el","id":3,"tag":"option","attrs":[["selected",""]]},{"op":"el","id":4,"tag":"div"},{"op":"el","id":5,"tag":"option"},{"op":"el","id":6,"tag":"option"},
        {"op":"ins","id":3,"parent":2},{"op":"ins","id":4,"parent":2},{"op":"ins","id":5,"parent":2},{"op":"ins","id":6,"parent":2},
        {"op":"prop","id":2,"name":"selectedIndex","value":1}])");
    EXPECT_TRUE(f.node(3).attributes.empty());
    EXPECT_EQ(f.node(5).attributes, (std::vector<Attribute> { { "selected", "" } }));
    EXPECT_TRUE(f.node(6).attributes.empty());
    // A number out of range, a string and a negative number all select nothing. The first value
    // already clears node 5; the string "1" then shows that it is not read as the number 1, which
    // would select 5 again.
    for (std::string_view index : { "1e300", "\"1\"", "-1" }) {
        f.run(R"([{"op":"prop","id":2,"name":"selectedIndex","value":)" + std::string(index) + "}]");
        EXPECT_TRUE(f.node(5).attributes.empty()) << index;
    }

    f.run(
        R"([{"op":"el","id":10,"tag":"input"},{"op":"prop","id":10,"name":"value","value":42},{"op":"prop","id":10,"name":"checked","value":true}])");
    EXPECT_EQ(f.node(10).attributes, (std::vector<Attribute> { { "value", "42" }, { "checked", "" } }));
    // The number 1 is not taken for true, so one of the two attributes goes.
    f.run(R"([{"op":"prop","id":10,"name":"checked","value":1}])");
    EXPECT_EQ(f.node(10).attributes.size(), 1u);

    // A textarea's value replaces its children and is charged as text.
    f.run(
        R"([{"op":"el","id":11,"tag":"textarea"},{"op":"text","id":12,"data":"old"},{"op":"ins","id":12,"parent":11},{"op":"prop","id":11,"name":"value","value":"new"}])");
    EXPECT_EQ(f.node(11).text, "new");
    EXPECT_TRUE(f.node(11).children.empty());
    EXPECT_FALSE(f.node(12).parent.has_value());
    // Three bytes of "new" plus three of "old": node 12 is detached but still alive, so its text
    // stays charged.
    EXPECT_EQ(f.document.text_bytes, 6u);
    EXPECT_EQ(f.host.edit_values.back(), (std::pair<NodeId, std::string> { 11, "new" }));
}

TEST(ShadowEdits, ElementMethods)
{
    Fixture f("dialog");
    f.run(R"([{"op":"call","id":2,"method":"show"},{"op":"call","id":2,"method":"showModal"}])");
    EXPECT_EQ(f.node(2).attributes, (std::vector<Attribute> { { "open", "" } }));
    f.run(R"([{"op":"attr","id":2,"name":"open","value":"x"},{"op":"call","id":2,"method":"close"}])");
    EXPECT_TRUE(f.node(2).attributes.empty());
    f.run(R"([{"op":"call","id":2,"method":"focus","args":[]}])");
    // show, showModal and close worked on the open attribute and were not handed to the host as
    // method calls; focus was.
    EXPECT_EQ(f.host.methods, (std::vector<std::pair<NodeId, std::string>> { { 2, "focus" } }));
    // scroll properties and calls leave layout alone.
    f.document.layout_dirty = false;
    f.run(R"([{"op":"prop","id":2,"name":"scrollTop","value":5},{"op":"call","id":2,"method":"blur"}])");
    EXPECT_FALSE(f.document.layout_dirty);
}

}
}

/*
 * Drives focus_node, sync_live_nodes and focus_event_json over a small tree of one body with two
 * inputs and a textarea. The fixture supplies the geometry callback and records raised events, so
 * the tests can check the focus record and the exact event order together. Steps of the focus
 * state show up in its counter, which the tests save before a call and compare after it.
 */
#include <gtest/gtest.h>

#include "shadow/focus.h"
#include "shadow/testing/batch_support.h"

namespace shadow {
namespace {

using testing::apply;
using testing::RecordingHost;
using Raised = std::vector<std::pair<std::string, NodeId>>;

// Both callbacks capture this, so they read the fixture's current geometry and append to its
// raised list. Assigning geometry therefore changes what the next focus or sync call sees.
struct Fixture {
    ShadowDocument document { 71 };
    RecordingHost host;
    FocusState focus;
    Raised raised;
    std::optional<ElementGeometry> geometry;

    Fixture()
    {
        apply(document, host, R"([{"op":"el","id":1,"adopt":"body"},
            {"op":"el","id":2,"tag":"input","attrs":[["type"," Search "],["maxlength","12x"],["placeholder","p"],["readonly",""],["value","v"]]},{"op":"ins","id":2,"parent":1},
            {"op":"el","id":3,"tag":"textarea","attrs":[["type","password"],["maxlength","-5"]]},{"op":"ins","id":3,"parent":1},
            {"op":"el","id":4,"tag":"input","attrs":[["maxlength","abc"]]},{"op":"ins","id":4,"parent":1}])");
        // Takes the record left by the building batch, so the tests start after it.
        document.take_change_record();
    }
    ElementRect rect()
    {
        return [this](NodeId, std::array<float, 4>&) { return geometry; };
    }
    RaiseFocusEvent raise()
    {
        return [this](std::string_view type, NodeId node) { raised.emplace_back(std::string(type), node); };
    }
    void focus_on(NodeId node) { focus_node(focus, document, node, rect(), raise()); }
};

TEST(ShadowFocus, FocusFillsTheRecordAndRaisesEvents)
{
    Fixture f;
    f.geometry = ElementGeometry { "style", { 1, 2, 3, 4 }, { 0, 0, 9, 9 }, 13, 700, 0xff00ff00, 1, 5, true, false };
    f.focus_on(2);
    auto const& field = f.focus.field;
    EXPECT_EQ(field.node, 2);
    // The type attribute " Search " is recorded trimmed and in lower case, and the maxlength "12x"
    // below counts by its leading digits.
    EXPECT_EQ(field.input_type, "search");
    EXPECT_EQ(field.max_length, 12);
    EXPECT_EQ(field.placeholder, "p");
    EXPECT_TRUE(field.read_only);
    EXPECT_EQ(field.value, "v");
    EXPECT_EQ(field.font_weight, 700);
    EXPECT_EQ(field.revision, f.focus.counter);
    EXPECT_FALSE(f.document.patchable);
    EXPECT_TRUE(f.document.relayout_pending);
    EXPECT_EQ(f.raised, (Raised { { "focus", 2 }, { "focusin", 2 } }));

    // The same node again: only a step.
    uint64_t const counter = f.focus.counter;
    f.focus_on(2);
    EXPECT_EQ(f.focus.counter, counter + 1);
    EXPECT_EQ(f.raised.size(), 2u);

    // Another node ends the first focus; the value changed, so "change" comes first.
    apply(f.document, f.host, R"([{"op":"prop","id":2,"name":"value","value":"w"}])");
    f.raised.clear();
    f.focus_on(3);
    EXPECT_EQ(
        f.raised, (Raised { { "change", 2 }, { "blur", 2 }, { "focusout", 2 }, { "focus", 3 }, { "focusin", 3 } }));
    EXPECT_TRUE(f.focus.field.multi_line);
    EXPECT_EQ(f.focus.field.input_type, "");
    // The negative maxlength "-5" gives -1, and a textarea has no input type even though this one
    // carries a type attribute.
    EXPECT_EQ(f.focus.field.max_length, -1);

    f.focus_on(4);
    // "abc" has no leading digits and gives 0, not the -1 of a negative number.
    EXPECT_EQ(f.focus.field.max_length, 0);
    EXPECT_EQ(f.focus.field.input_type, "text");
    // An unknown id ends the focus.
    f.raised.clear();
    f.focus_on(99);
    EXPECT_EQ(f.focus.field.node, 0);
    EXPECT_EQ(f.raised, (Raised { { "blur", 4 }, { "focusout", 4 } }));
    // The value is read from the document by id, so it is there although node 2 lost the focus
    // long ago.
    EXPECT_EQ(widget_sandbox::json::json_to_string(focus_event_json(f.document, "blur", 2)),
        R"({"type":"blur","targetId":2,"value":"w"})");
}

TEST(ShadowFocus, SyncFollowsLayoutAndRemoval)
{
    Fixture f;
    f.geometry = ElementGeometry {};
    f.focus_on(2);
    uint64_t counter = f.focus.counter;
    sync_live_nodes(f.focus, f.document, f.rect());
    EXPECT_EQ(f.focus.counter, counter);
    f.geometry->box = { 5, 5, 5, 5 };
    f.geometry->text_color = 1;
    sync_live_nodes(f.focus, f.document, f.rect());
    // Box and colour changed together, yet the counter rises by one: a sync takes one step however
    // many fields differ.
    EXPECT_EQ(f.focus.counter, counter + 1);
    EXPECT_EQ(f.focus.field.text_color, 0xff000000u);
    // A style text change alone is no step.
    f.geometry->text = "other";
    counter = f.focus.counter;
    sync_live_nodes(f.focus, f.document, f.rect());
    EXPECT_EQ(f.focus.counter, counter);
    // Removed: cleared without events.
    apply(f.document, f.host, R"([{"op":"rm","id":2}])");
    f.raised.clear();
    // Unlike focusing the unknown id 99, which raises blur and focusout, this path stays silent.
    sync_live_nodes(f.focus, f.document, f.rect());
    EXPECT_EQ(f.focus.field.node, 0);
    EXPECT_TRUE(f.raised.empty());
    // A frozen document takes no focus.
    f.document.freeze("", false, f.host);
    f.focus_on(3);
    EXPECT_EQ(f.focus.field.node, 0);
}

}
}

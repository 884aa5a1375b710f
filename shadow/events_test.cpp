/*
 * Checks the event records and the click and image logic against small documents built from JSON
 * command batches. Whole records are compared as text where the field order matters, single fields
 * elsewhere. Each test has its own document, but the steps inside a test can build on each other,
 * as the details test does when it opens and then closes the same element.
 */
#include <gtest/gtest.h>

#include "shadow/events.h"
#include "shadow/testing/batch_support.h"
#include "widget-sandbox/json/json_writer.h"

namespace shadow {
namespace {

using testing::apply;
using testing::RecordingHost;

// No node 7 is ever made, so these records show the pointer fields alone, without form state.
TEST(ShadowEvents, PointerRecords)
{
    ShadowDocument document(41);
    PointerSample mouse;
    mouse.client_x = 10;
    mouse.client_y = 20;
    mouse.buttons = 1;
    mouse.is_primary = true;
    // Comparing the text pins the order of the fields as well as their values. With the origin at
    // 4,5 the offsets are 10 - 4 = 6 and 20 - 5 = 15, and the pressed button gives a pressure of
    // 0.5.
    EXPECT_EQ(widget_sandbox::json::json_to_string(pointer_event_json(document, "click", 7, 4, 5, mouse)),
        R"({"type":"click","targetId":7,"clientX":10,"clientY":20,"pageX":10,"pageY":20,"offsetX":6,"offsetY":15,"movementX":0,"movementY":0,"button":0,"buttons":1,"detail":0,"modifiers":0,"pointerId":1,"pointerType":"mouse","isPrimary":true,"pressure":0.5,"defaultActions":true})");
    // The first is a plain mouse event, the second differs from "click" only in case; neither may
    // carry pointer fields.
    for (std::string_view type : { "mousemove", "Click" }) {
        EXPECT_EQ(pointer_event_json(document, type, 7, 0, 0, mouse).get("pointerId"), nullptr) << type;
    }
    // One name for each way in: the "pointer" prefix, the "pointercapture" part and an exact
    // match. "defaultActions" belongs to "click" alone.
    for (std::string_view type : { "pointermove", "gotpointercapture", "contextmenu" }) {
        auto const record = pointer_event_json(document, type, 7, 0, 0, mouse);
        EXPECT_NE(record.get("pointerId"), nullptr) << type;
        EXPECT_EQ(record.get("defaultActions"), nullptr) << type;
    }
    PointerSample touch;
    touch.is_mouse = false;
    // A negative id must be passed on, as only 0 stands for no related node.
    touch.related_id = -4;
    auto const record = pointer_event_json(document, "pointerdown", 7, 0, 0, touch);
    // Touch index 0 plus 2; the mouse holds id 1.
    EXPECT_EQ(record.get("pointerId")->as_number(), 2);
    EXPECT_EQ(record.get("pointerType")->as_string(), "touch");
    EXPECT_EQ(record.get("pressure")->as_number(), 0);
    EXPECT_EQ(record.get("relatedId")->as_number(), -4);
    EXPECT_EQ(pointer_event_json(document, "pointerdown", 7, 0, 0, mouse).get("relatedId"), nullptr);
}

// Covers the rules for reading attributes: case, spaces, duplicates, and text set through a
// property.
TEST(ShadowEvents, FormState)
{
    ShadowDocument document(42);
    RecordingHost host;
    apply(document, host, R"([{"op":"el","id":1,"tag":"input","attrs":[["type","CheckBox"],["checked","false"]]},
        {"op":"el","id":2,"tag":"input","attrs":[["type"," checkbox"],["value","a"],["value","b"]]},
        {"op":"el","id":3,"tag":"textarea","attrs":[["value","attr"]]},{"op":"prop","id":3,"name":"value","value":"text"},
        {"op":"el","id":4,"tag":"select"}])");
    PointerSample sample;
    auto const one = pointer_event_json(document, "click", 1, 0, 0, sample);
    // True although the attribute's value is "false", and although the type is written "CheckBox".
    EXPECT_TRUE(one.get("checked")->as_bool());
    auto const two = pointer_event_json(document, "click", 2, 0, 0, sample);
    // The leading space in " checkbox" keeps the type from matching, so the field is absent, not
    // false.
    EXPECT_EQ(two.get("checked"), nullptr);
    EXPECT_EQ(two.get("value")->as_string(), "b");
    // The text set by "prop" is reported; the "value" attribute of a textarea is ignored.
    EXPECT_EQ(pointer_event_json(document, "click", 3, 0, 0, sample).get("value")->as_string(), "text");
    // A select without a "value" attribute gets no "value" field at all.
    EXPECT_EQ(pointer_event_json(document, "click", 4, 0, 0, sample).get("value"), nullptr);
    EXPECT_EQ(document.control_value(*document.slot_of(3)), "text");
    // The first of the two values, while the event record above gives the last, "b". A change that
    // merges the two lookups would break one of these checks.
    EXPECT_EQ(document.control_value(*document.slot_of(2)), "a");
}

// Each row pairs a clicked node with the control that should take the typing, where 0 means none.
TEST(ShadowEvents, EditableControl)
{
    ShadowDocument document(43);
    RecordingHost host;
    // body(1) > input 10; body > d1 > d2 > d3 > d4 > d5 > d6(span) and a textarea 20 above them.
    apply(document, host, R"([{"op":"el","id":1,"adopt":"body"},
        {"op":"el","id":10,"tag":"input","attrs":[["type"," Text "]]},{"op":"ins","id":10,"parent":1},
        {"op":"el","id":20,"tag":"textarea","attrs":[["type","password"]]},{"op":"ins","id":20,"parent":1},
        {"op":"el","id":21,"tag":"b"},{"op":"ins","id":21,"parent":20},{"op":"el","id":22,"tag":"b"},{"op":"ins","id":22,"parent":21},
        {"op":"el","id":23,"tag":"b"},{"op":"ins","id":23,"parent":22},{"op":"el","id":24,"tag":"b"},{"op":"ins","id":24,"parent":23},
        {"op":"el","id":25,"tag":"b"},{"op":"ins","id":25,"parent":24},{"op":"el","id":26,"tag":"b"},{"op":"ins","id":26,"parent":25},
        {"op":"el","id":30,"tag":"input","attrs":[["type","password"]]},{"op":"ins","id":30,"parent":1},
        {"op":"el","id":31,"tag":"input","attrs":[["disabled",""]]},{"op":"ins","id":31,"parent":1},
        {"op":"el","id":32,"tag":"input"},
        {"op":"el","id":33,"tag":"input","ns":"svg"},{"op":"ins","id":33,"parent":1}])");
    struct Case {
        NodeId clicked;
        NodeId expected;
    };
    // From 25 the climb visits 25, 24, 23, 22, 21 and finds 20 as its sixth node; from 26 it would
    // need a seventh. Of the rest, 30 has a type outside the text kinds, 31 is disabled, 32 was
    // never inserted, 33 is SVG and 99 does not exist.
    Case const cases[] = {
        { 10, 10 },
        { 20, 20 },
        { 25, 20 },
        { 26, 0 },
        { 30, 0 },
        { 31, 0 },
        { 32, 0 },
        { 33, 0 },
        { 99, 0 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(document.editable_control(c.clicked), c.expected) << c.clicked;
    }
}

// The calls run in order on one document: opened, closed, four refusals that must change nothing,
// then opened again.
TEST(ShadowEvents, DetailsToggling)
{
    ShadowDocument document(44);
    RecordingHost host;
    apply(document, host,
        R"([{"op":"el","id":1,"adopt":"body"},{"op":"el","id":2,"tag":"details"},{"op":"ins","id":2,"parent":1},
        {"op":"el","id":3,"tag":"summary"},{"op":"ins","id":3,"parent":2},{"op":"el","id":4,"tag":"b"},{"op":"ins","id":4,"parent":3},
        {"op":"el","id":5,"tag":"summary"},{"op":"ins","id":5,"parent":2},
        {"op":"el","id":6,"tag":"div"},{"op":"ins","id":6,"parent":1},{"op":"el","id":7,"tag":"summary"},{"op":"ins","id":7,"parent":6}])");
    document.take_change_record();
    // Node 4 lies inside summary 3, so the click has to climb one level before it reaches the
    // summary.
    auto const opened = toggle_details(document, 4, {});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->details, 2);
    EXPECT_TRUE(opened->opened);
    EXPECT_FALSE(document.patchable);
    EXPECT_TRUE(document.relayout_pending);
    // The sample has no position, so the offsets are the origin negated, and "toggle" carries no
    // pointer fields.
    EXPECT_EQ(widget_sandbox::json::json_to_string(toggle_event_json(document, *opened, 3, 4)),
        R"({"type":"toggle","targetId":2,"clientX":0,"clientY":0,"pageX":0,"pageY":0,"offsetX":-3,"offsetY":-4,"movementX":0,"movementY":0,"button":0,"buttons":0,"detail":0,"modifiers":0,"open":true})");
    auto const closed = toggle_details(document, 3, {});
    ASSERT_TRUE(closed);
    EXPECT_FALSE(closed->opened);
    // Closing erases the attribute instead of setting it to some false value; the element was made
    // without attributes, so none remain.
    EXPECT_TRUE(testing::node_of(document, 2).attributes.empty());
    // The second summary, a summary outside details, prevented clicks on the way.
    EXPECT_FALSE(toggle_details(document, 5, {}));
    EXPECT_FALSE(toggle_details(document, 7, {}));
    EXPECT_FALSE(toggle_details(document, 4, { "4:click" }));
    // The summary's own prevented click counts too, not just that of the nodes below it.
    EXPECT_FALSE(toggle_details(document, 4, { "3:click" }));
    // Nodes 2 and 1 lie above the summary, so their prevented clicks don't matter.
    EXPECT_TRUE(toggle_details(document, 4, { "2:click", "1:click" }));
}

// Covers a loaded image, an empty source, a removed node, an unknown source and an image whose
// size is still to come.
TEST(ShadowEvents, ImageEvents)
{
    ShadowDocument document(45);
    RecordingHost host;
    apply(document, host,
        R"([{"op":"el","id":1,"tag":"img","attrs":[["src","a.png"]]},{"op":"el","id":2,"tag":"img","attrs":[["src",""]]},
        {"op":"el","id":3,"tag":"img","attrs":[["src","gone.png"]]},{"op":"rm","id":3},
        {"op":"el","id":4,"tag":"img","attrs":[["src","unknown"]]},{"op":"el","id":5,"tag":"img","attrs":[["src","x"],["src","later"]]},
        {"op":"attr","id":1,"name":"src","value":"a.png"}])");
    std::vector<std::string> asked;
    auto status = [&](std::string_view source) {
        asked.emplace_back(source);
        if (source == "a.png") {
            return ImageStatus { true, 7, 20, 10 };
        }
        // Known but without a size, so node 5 must wait and give no record yet.
        if (source == "later") {
            return ImageStatus { true, 8, 0, 0 };
        }
        return ImageStatus {};
    };
    auto messages = [] { return std::vector<std::string> { "image refused: x" }; };
    auto const events = take_image_events(document, status, messages);
    // Node 1 is asked about once although its source was set twice, 2 has an empty source, 3 is
    // gone, and 5 uses the last of its two sources.
    EXPECT_EQ(asked, (std::vector<std::string> { "a.png", "unknown", "later" }));
    ASSERT_EQ(events.records.size(), 2u);
    EXPECT_EQ(widget_sandbox::json::json_to_string(events.records[0]),
        R"({"type":"load","targetId":1,"naturalWidth":20,"naturalHeight":10})");
    EXPECT_EQ(widget_sandbox::json::json_to_string(events.records[1]), R"({"type":"error","targetId":4})");
    // The image id comes first, then the node id.
    EXPECT_EQ(events.waiting, (std::vector<std::pair<uint32_t, NodeId>> { { 8, 5 } }));
    // The fake loader hands out one text for each question, and three were asked.
    EXPECT_EQ(document.pending_violations.size(), 3u);
    EXPECT_TRUE(document.pending_images.empty());
}

}
}

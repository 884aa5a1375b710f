/*
 * Checks the filter, the queue of waiting moves and the host messages of InputState, mostly by
 * feeding it JSON text and comparing the serialized messages it sends. One helper parses the text
 * and another writes the results back, so an expected line fixes the fields and their order as
 * well as the values. Each test has its own InputState, but the steps within a test build on each
 * other.
 */
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events/input_state.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

namespace events {
namespace {

// A text that does not parse is recorded as a failure and gives a default JsonValue, so the test
// goes on without reading a missing value.
JsonValue parse(std::string_view text)
{
    auto value = widget_sandbox::json::json_parse_text(text, 64, widget_sandbox::json::LoneSurrogates::Replace);
    EXPECT_TRUE(value) << text;
    return value ? *value : JsonValue();
}

std::vector<std::string> texts(std::vector<JsonValue> const& out)
{
    std::vector<std::string> lines;
    for (auto const& message : out) {
        lines.push_back(widget_sandbox::json::json_to_string(message));
    }
    return lines;
}

TEST(EventFilter, GroupsOfNames)
{
    InputState input;
    struct Case {
        char const* name;
        bool before_listen;
        bool after_listen;
    };
    // Names true in both columns pass without a listen, names false then true need one, and names
    // false in both stay refused although the listen below asks for them. "Click" shows that the
    // comparison is case-sensitive.
    std::vector<Case> const cases {
        { "click", true, true },
        { "load", true, true },
        { "error", true, true },
        { "toggle", true, true },
        { "animationstart", true, true },
        { "animationend", true, true },
        { "transitionend", true, true },
        { "pointerdown", false, true },
        { "mousemove", false, true },
        { "dblclick", false, true },
        { "contextmenu", false, true },
        { "animationiteration", false, true },
        { "touchstart", false, false },
        { "wheel", false, false },
        { "scroll", false, false },
        { "gotpointercapture", false, false },
        { "focus", false, false },
        { "blur", false, false },
        { "change", false, false },
        { "input", false, false },
        { "keydown", false, false },
        { "Click", false, false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(input.wants_event(c.name), c.before_listen) << c.name;
    }
    std::string listen = R"({"type":"listen","types":[)";
    for (auto const& c : cases) {
        listen += std::string("\"") + c.name + "\",";
    }
    // The 7 follows the last comma, which keeps the JSON valid, and shows that an element that is
    // not a string does not spoil the rest.
    listen += "7]}";
    input.apply_input_options(parse(listen));
    for (auto const& c : cases) {
        EXPECT_EQ(input.wants_event(c.name), c.after_listen) << c.name;
    }
}

TEST(EventFilter, ListenAndPreventReplaceTheirSets)
{
    InputState input;
    input.apply_input_options(parse(R"({"type":"listen","types":["pointermove",7,"pointerup","pointerup"]})"));
    EXPECT_EQ(input.listened_types, (std::unordered_set<std::string> { "pointermove", "pointerup" }));
    // A string in place of the array empties the set; the earlier names do not survive.
    input.apply_input_options(parse(R"({"type":"listen","types":"pointerdown"})"));
    EXPECT_TRUE(input.listened_types.empty());
    input.apply_input_options(parse(R"({"type":"preventDefault","keys":["42:pointerdown"]})"));
    EXPECT_EQ(input.prevent_keys, (std::unordered_set<std::string> { "42:pointerdown" }));
    // An unknown type and a missing type both leave prevent_keys alone, although the empty list
    // would clear it under "preventDefault".
    input.apply_input_options(parse(R"({"type":"other","keys":[]})"));
    input.apply_input_options(parse(R"({"keys":[]})"));
    EXPECT_EQ(input.prevent_keys.size(), 1u);

    struct Case {
        char const* message;
        bool bubble, touch, rtl;
    };
    // The cases share one InputState, so the second also shows that flags set by the first are
    // turned off again. The values 1 and "yes" are not booleans and count as false.
    std::vector<Case> const cases {
        { R"({"type":"arbitrate","bubble":true,"touch":true,"rtl":true})", true, true, true },
        { R"({"type":"arbitrate","bubble":false,"touch":true,"rtl":false})", false, false, false },
        { R"({"type":"arbitrate","bubble":1,"touch":true,"rtl":"yes"})", false, false, false },
        { R"({"type":"arbitrate","bubble":true})", true, false, false },
    };
    for (auto const& c : cases) {
        input.apply_input_options(parse(c.message));
        EXPECT_EQ(input.bubble_enabled, c.bubble) << c.message;
        EXPECT_EQ(input.touch_mode, c.touch) << c.message;
        EXPECT_EQ(input.rtl_layout, c.rtl) << c.message;
    }
}

TEST(EventDelivery, MovesCoalescePerPointerAndKind)
{
    InputState input;
    input.apply_input_options(parse(R"({"type":"listen","types":["pointermove","pointerup","mousemove"]})"));
    std::vector<JsonValue> out;
    input.emit_event(
        false, parse(R"({"type":"pointermove","pointerId":3,"movementX":2,"movementY":1,"x":10})"), out, true);
    input.emit_event(false, parse(R"({"type":"pointermove","pointerId":4,"movementX":5})"), out, true);
    input.emit_event(false, parse(R"({"type":"mousemove","movementX":1})"), out, true);
    // Id 3.9 truncates to 3, so this merges with the first move: movementX is 2 + 3 = 5, and
    // movementY is 1 plus a text that counts as 0. The fields pointerId and x are those of this
    // later event.
    input.emit_event(
        false, parse(R"({"type":"pointermove","pointerId":3.9,"movementX":3,"movementY":"x","x":12})"), out, true);
    EXPECT_TRUE(out.empty());
    input.emit_event(false, parse(R"({"type":"pointerup","pointerId":3})"), out, false);
    // The merged move stays first because its key arrived first. Merging is what writes both
    // movement fields, so the two unmerged moves have no movementY.
    EXPECT_EQ(texts(out),
        (std::vector<std::string> {
            R"({"type":"event","ev":{"type":"pointermove","pointerId":3.9,"movementX":5,"movementY":1,"x":12},"trusted":true})",
            R"({"type":"event","ev":{"type":"pointermove","pointerId":4,"movementX":5},"trusted":true})",
            R"({"type":"event","ev":{"type":"mousemove","movementX":1},"trusted":true})",
            R"({"type":"event","ev":{"type":"pointerup","pointerId":3},"trusted":false})",
        }));
    out.clear();
    // The move is given as untrusted but comes out trusted: the flag is not kept while a move
    // waits.
    input.emit_event(false, parse(R"({"type":"pointermove","pointerId":3})"), out, false);
    input.flush_coalesced(out);
    EXPECT_EQ(texts(out),
        (std::vector<std::string> { R"({"type":"event","ev":{"type":"pointermove","pointerId":3},"trusted":true})" }));
}

TEST(EventDelivery, RefusedFatalAndTypelessEventsLeaveNoTrace)
{
    InputState input;
    std::vector<JsonValue> out;
    // Nothing is listened to yet, so "pointerdown" is refused. The next two have no usable type,
    // and "touchmove" is in neither list of the filter.
    input.emit_event(false, parse(R"({"type":"pointerdown"})"), out, true);
    input.emit_event(false, parse(R"({"type":7})"), out, true);
    input.emit_event(false, parse(R"({})"), out, true);
    input.emit_event(false, parse(R"({"type":"touchmove"})"), out, true);
    EXPECT_TRUE(out.empty());
    // A fatal document stops even the names that are delivered without a listen.
    input.emit_event(true, parse(R"({"type":"click"})"), out, true);
    input.emit_event(true, parse(R"({"type":"load"})"), out, true);
    EXPECT_TRUE(out.empty());
    input.emit_event(false, parse(R"({"type":"click","targetId":2})"), out, true);
    EXPECT_EQ(texts(out),
        (std::vector<std::string> { R"({"type":"event","ev":{"type":"click","targetId":2},"trusted":true})" }));
}

TEST(EventDelivery, DiscardsForgetWhatIsPending)
{
    InputState input;
    input.apply_input_options(parse(R"({"type":"listen","types":["pointermove"]})"));
    std::vector<JsonValue> out;
    input.emit_event(false, parse(R"({"type":"pointermove","pointerId":1})"), out, true);
    input.pointers[1] = PointerRecord {};
    input.hover_node = 9;
    input.discard_outbox();
    EXPECT_TRUE(input.coalesced_events.empty());
    EXPECT_EQ(input.pointers.size(), 1u);
    // This second move has the same key as the discarded one. If the index still held the old
    // position 0, it would be merged into an entry that is gone.
    input.emit_event(false, parse(R"({"type":"pointermove","pointerId":1})"), out, true);
    input.discard_pending();
    EXPECT_TRUE(input.coalesced_events.empty());
    EXPECT_TRUE(input.pointers.empty());
    EXPECT_EQ(input.hover_node, 0u);
    input.flush_coalesced(out);
    EXPECT_TRUE(out.empty());
}

TEST(EventDelivery, PointerIdKeys)
{
    struct Case {
        double id;
        std::int64_t key;
    };
    // Fractions go toward zero, so -2.5 gives -2 and not -3. The last case is 2^63, one past
    // INT64_MAX, and saturates.
    std::vector<Case> const cases {
        { 3.99, 3 },
        { -2.5, -2 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { 1e300, INT64_MAX },
        { -1e300, INT64_MIN },
        { 9223372036854775808.0, INT64_MAX },
    };
    for (auto const& c : cases) {
        JsonValue value = JsonValue::number(c.id);
        EXPECT_EQ(json_integer_or_zero(&value), c.key) << c.id;
    }
    // A text that reads like a number is not converted.
    JsonValue text = JsonValue::string("3");
    EXPECT_EQ(json_integer_or_zero(&text), 0);
    EXPECT_EQ(json_integer_or_zero(nullptr), 0);
}

TEST(EventDelivery, AMillionMovesOfManyPointersCoalesce)
{
    InputState input;
    input.apply_input_options(parse(R"({"type":"listen","types":["pointermove","mousemove"]})"));
    std::vector<JsonValue> out;
    // The parity of i and of i % 1000 is the same, so each id belongs to one kind. That makes 1000
    // keys with 1000 moves each, and the first entry collects i = 0, 1000, 2000 and so on, with a
    // movement of 1 each time.
    for (int i = 0; i < 1000000; ++i) {
        JsonValue event = JsonValue::object();
        event.set_str("type", i % 2 ? "pointermove" : "mousemove");
        event.set_i32("pointerId", i % 1000);
        event.set_i32("movementX", 1);
        input.emit_event(false, std::move(event), out, true);
    }
    input.flush_coalesced(out);
    // One per pointer and kind: even ids move the mouse kind, odd ids the pointer kind.
    ASSERT_EQ(out.size(), 1000u);
    EXPECT_EQ(out[0].get("ev")->get("movementX")->as_number(), 1000);
}

}
}

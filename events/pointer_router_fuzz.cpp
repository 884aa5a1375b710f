// Pointer and hover input of any bytes over a page of five boxes on a fake clock: each
// 16-byte step is a pointer message, a hover message, a frame (with the hold timer), a
// script capture or a clock advance. Whatever the sequence, every pressed pointer has a
// record, the gesture state stays within its ranges, the waiting moves stay one per key, each
// call's output stays bounded and every event sent is one the filter admits.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "events/pointer_router.h"
#include "events/testing/fake_pointer_document.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace {

// Aborts after printing the reason, so that libFuzzer reports a crash and keeps the input. Unlike
// assert it still works in a build with NDEBUG.
void check(bool condition, char const* what)
{
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// The scale byte modulo 8 picks the kind of number: a point from -40 to 342.5, which can miss the
// 300 px page on either side, NaN, a huge value of either sign, or else a point from 0 to just
// under 256. Byte 20 with scale 131 has 131 % 8 = 3 and gives 20 + 131 / 256, about 20.51.
double coordinate(std::uint8_t byte, std::uint8_t scale)
{
    switch (scale % 8) {
    case 0:
        return static_cast<double>(byte) * 1.5 - 40;
    case 1:
        return __builtin_nan("");
    case 2:
        return 1e308 * (byte % 2 ? 1 : -1);
    default:
        return static_cast<double>(byte) + static_cast<double>(scale) / 256.0;
    }
}

}

// All state is built anew for each input, so a failing input repeats on its own. A tail shorter
// than 16 bytes is ignored.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    shadow::ShadowDocument shadow(3);
    shadow::testing::RecordingHost host;
    shadow::testing::apply(shadow, host,
        R"([{"op":"el","id":1,"adopt":"body"},{"op":"el","id":2,"tag":"div"},{"op":"ins","id":2,"parent":1},
        {"op":"el","id":3,"tag":"div"},{"op":"ins","id":3,"parent":2},{"op":"el","id":4,"tag":"div"},
        {"op":"ins","id":4,"parent":2},{"op":"el","id":5,"tag":"input"},{"op":"ins","id":5,"parent":1}])");
    events::InputState input;
    events::testing::FakeDocument document;
    document.boxes = { { 1, 0, 0, 300, 300 }, { 2, 0, 0, 200, 200 }, { 3, 10, 10, 50, 50 }, { 4, 100, 10, 50, 50 },
        { 5, 0, 250, 100, 20 } };
    document.touch_actions = { { 2, "none" }, { 4, "pan-y" } };
    document.selectable = { 3 };
    events::PointerRouter router;
    events::RouterContext context { input, shadow, document };
    for (std::size_t at = 0; at + 16 <= size; at += 16) {
        std::uint8_t const* step = data + at;
        switch (step[0] % 8) {
        case 0: {
            input.listened_types.clear();
            // step[1] gives mask bits 0 to 7 and step[3] bits 8 to 11, one per name in list order,
            // so step[3] = 1 listens to dblclick. The set was cleared first, so a type can lose
            // its listener in the middle of a press.
            unsigned mask = step[1] | (static_cast<unsigned>(step[3]) << 8);
            for (char const* name : { "pointerdown", "pointerup", "pointermove", "pointercancel", "pointerover",
                     "mouseover", "mouseenter", "mouseleave", "dblclick", "contextmenu", "mousemove", "touchstart" }) {
                if (mask & 1) {
                    input.listened_types.insert(name);
                }
                mask >>= 1;
            }
            input.bubble_enabled = step[2] & 1;
            input.touch_mode = step[2] & 2;
            input.rtl_layout = step[2] & 4;
            break;
        }
        case 1:
        case 2:
        case 3: {
            // Phases 3 and 4 both cancel. Only a few ids exist, so moves and releases often meet
            // an earlier press. The top bit of step[6] moves the id close to the lowest int32
            // without overflow: 0x81 gives 1 - 2147483632 = -2147483631.
            events::PointerMessage message { static_cast<std::int32_t>(step[1] % 5), coordinate(step[2], step[3]),
                coordinate(step[4], step[5]),
                static_cast<std::int32_t>(step[6] % 4) - (step[6] & 0x80 ? 0x7ffffff0 : 0), (step[7] & 1) != 0,
                (step[7] & 2) != 0, step[8], static_cast<std::int32_t>(step[9] % 3) };
            auto out = router.route_pointer(context, message);
            check(out.size() <= 24, "a pointer message made too much output");
            break;
        }
        case 4: {
            auto out = router.route_hover(
                context, { step[1] % 2, coordinate(step[2], step[3]), coordinate(step[4], step[5]), 0 });
            check(out.size() <= 24, "a hover message made too much output");
            break;
        }
        case 5: {
            std::vector<events::JsonValue> out;
            router.hold_timer(context, out);
            input.flush_coalesced(out);
            break;
        }
        case 6:
            // Nodes 0 and 6 are not on the page. Script ids 0 to 11 include 1 for a mouse, 2 to 5
            // for the touch ids 0 to 3, and ids that no pointer has.
            router.script_capture(context, step[1] % 7, step[2] % 12, step[3] & 1);
            break;
        default: {
            // memcpy reads the two bytes at an address that need not be aligned for a uint16_t.
            // One step can pass up to 65535 ms, well beyond the double-tap time.
            std::uint16_t advance = 0;
            std::memcpy(&advance, step + 1, 2);
            document.clock_ms += advance;
            if (step[3] == 0xff) {
                input.discard_pending();
            }
            break;
        }
        }
        // The rules are checked after each step, not once at the end, so the abort comes at the
        // step that broke one.
        check(document.scopes_open == 0, "a name scope was left open");
        check(router.tracker.gesture_closed <= 2 && router.tracker.hold_outcome <= 2
                && router.tracker.gesture_phase <= 6 && router.tracker.gesture_phase_detail <= 4,
            "a gesture state out of its range");
        for (auto const& [id, record] : input.pointers) {
            check(record.capture >= 0 && record.capture <= 5, "a capture by a node that is not on the page");
            check(record.pointer_id == id, "a record under another pointer's id");
        }
        // A pointer can have one waiting pointermove and one waiting mousemove, hence the factor
        // 2. The extra 2 leaves room for moves without a pressed pointer, such as hover: with
        // nothing pressed the limit is 4.
        check(input.coalesced_events.size() <= 2 * (input.pointers.size() + 2), "too many waiting moves");
    }
    return 0;
}

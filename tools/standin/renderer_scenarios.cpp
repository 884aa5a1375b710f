/*
 * Plays the platform's end of a conversation with a widget's renderer: it builds raw byte
 * messages, answers the renderer's requests and runs scripted checks over any messenger.
 * `RendererSide::next` is the hub, since it takes deferred frames before new ones, answers
 * requests as they come and returns the next renderer message as the reader's line.
 * `up_to_barrier` builds on it, sending a query with a fresh id and reading until that id comes
 * back, so each step knows its input was dealt with. The steps need an order: `renderer_open` must
 * succeed on a side before `renderer_inputs` runs on it, because input ahead of the Open is fatal.
 */
#include "tools/standin/renderer_scenarios.h"

#include <cstring>

#include "widget-sandbox/stream/frame_kinds.h"

namespace standin::renderer {

namespace kind = widget_sandbox::stream::kind;
using widget_sandbox::stream::FrameField;

namespace {

// Copies the value's bytes in the host's own order, so the output is little-endian only on a
// little-endian host. The argument's type sets the field width, which is why callers write
// `uint32_t(7)` or `10.0f`: a bare `7.0` would take eight bytes instead of four.
template<typename T> std::string le(T v)
{
    std::string out(sizeof(T), '\0');
    std::memcpy(out.data(), &v, sizeof(T));
    return out;
}

std::string two(int a, int b) { return std::string { char(a), char(b) }; }

// Comes to 30 bytes: a pair, three four-byte floats and 16 filler bytes.
std::string font_metrics() { return two(4, 1) + le(10.0f) + le(3.0f) + le(12.0f) + std::string(16, '\x01'); }

}

// Each answer kind is the request kind minus 64, so 96 gives 32 and 100 gives 36; an unknown or
// empty request gets a kind 33 answer holding 0. The mode is applied to the finished answer, so
// both faults work for every request kind.
std::string answer_to(std::string_view request, Answers mode)
{
    uint8_t const request_kind = request.empty() ? 0 : uint8_t(request[0]);
    std::string out;
    switch (request_kind) {
    case 96:
        out = two(32, 1) + le(uint32_t(7)) + le(uint32_t(30)) + font_metrics();
        break;
    case 97:
        out = two(33, 1) + le(42.5f);
        break;
    case 98:
        out = two(34, 1) + "\x01" + le(16.0f) + le(9.0f);
        break;
    case 99:
        out = two(35, 1) + std::string(1, '\0');
        break;
    case 100: {
        uint32_t count = 0;
        // The count sits in bytes 2 to 5, after the two leading bytes. A shorter request leaves it
        // at 0, and the answer is then just the six-byte head.
        if (request.size() >= 6) {
            std::memcpy(&count, request.data() + 2, 4);
        }
        out = two(36, 1) + le(count);
        // Values run 1.0, 2.0, 3.0 and so on, so a count of 3 gives 6 + 12 = 18 bytes. The cap
        // keeps a huge count from building a huge answer.
        for (uint32_t i = 0; i < count && i < 4096; ++i) {
            out += le(float(i + 1));
        }
        break;
    }
    default:
        out = two(33, 1) + le(0.0f);
        break;
    }
    if (mode == Answers::OneByteShort) {
        out.pop_back();
    } else if (mode == Answers::WrongKind) {
        // Picks 34 when the right kind is already 33, so the kind sent always differs from the
        // right one.
        out[0] = char(out[0] == 33 ? 34 : 33);
    }
    return out;
}

std::string open_control(double ratio) { return two(0xFF, 1) + le(ratio); }

std::string press_control(uint8_t code, uint64_t id) { return two(0xFF, code) + le(id); }

std::string frame_tick(uint64_t frame_id, bool advance, uint8_t level)
{
    return two(1, 1) + le(frame_id) + two(advance ? 1 : 0, level);
}

std::string float_input(uint8_t input_kind, double value) { return two(input_kind, 1) + le(value); }

// The result is 36 bytes, with the mouse flag at offset 27 (2 + 4 + 8 + 8 + 4 + 1). The malformed
// table cuts at that offset to plant a bad flag, so a change of layout here must be carried over
// there.
std::string pointer_input(uint32_t phase, double x, double y, bool mouse, uint32_t button)
{
    return two(5, 1) + le(phase) + le(x) + le(y) + le(uint32_t(1)) + two(0, mouse ? 1 : 0) + le(uint32_t(0))
        + le(button);
}

std::string hover_input(uint32_t state, double x, double y)
{
    return two(6, 1) + le(state) + le(x) + le(y) + le(uint32_t(0));
}

std::string gesture_query(uint64_t id, double x, double y) { return two(8, 1) + le(id) + le(x) + le(y); }

void RendererSide::send(std::string const& bytes)
{
    m_messenger.send(m_runtime, kind::platform_message_in, { FrameField::text(bytes) });
}

base::Result<std::string> RendererSide::next()
{
    while (true) {
        std::optional<OwnedFrame> got;
        if (!m_pending.empty()) {
            got = std::move(m_pending.front());
            m_pending.pop_front();
        } else {
            got = BASE_TRY(m_messenger.receive());
        }
        if (!got) {
            return base::Error("expected a renderer message, the stream ended");
        }
        // Frames without a text are passed over here too, which guarantees that `strings[0]`
        // exists in the branches below.
        if (got->runtime_id != m_runtime || got->strings.empty()) {
            if (m_other) {
                m_other(*got);
            }
            continue;
        }
        if (got->kind == kind::platform_request) {
            answer(got->strings[0]);
            continue;
        }
        if (got->kind != kind::platform_message_out) {
            if (m_other) {
                m_other(*got);
            }
            continue;
        }
        auto line = BASE_TRY(m_reader.read(got->strings[0]));
        m_messenger.print()("renderer: " + line);
        return line;
    }
}

// An answerer set by the caller replaces the fixed answers entirely, and the answer mode then has
// no effect.
void RendererSide::answer(std::string_view request)
{
    std::string const text = m_answerer ? m_answerer(request) : answer_to(request, m_answers);
    m_messenger.send(m_runtime, kind::platform_answer, { FrameField::text(text) });
}

base::Result<std::vector<std::string>> RendererSide::up_to_barrier()
{
    uint64_t const id = ++m_barrier;
    send(gesture_query(id, 1, 1));
    // The trailing space ends the id, so waiting for 1001 cannot match a line about 10010.
    std::string const answer = "69 point " + std::to_string(id) + " ";
    std::vector<std::string> lines;
    while (true) {
        auto line = BASE_TRY(next());
        lines.push_back(line);
        if (line.starts_with(answer)) {
            return lines;
        }
        // After a fatal the query would get no answer, so the loop stops here rather than waiting
        // for one.
        if (line.starts_with("control 66")) {
            return base::Error("the renderer stopped: " + line);
        }
    }
}

base::Result<void> renderer_open(RendererSide& side)
{
    side.send(open_control(2));
    auto line = BASE_TRY(side.next());
    if (!line.starts_with("65 header ")) {
        return base::Error("expected the frame header after the Open, got " + line);
    }
    return {};
}

base::Result<void> renderer_inputs(RendererSide& side)
{
    // Order matters: in the first pointer run phases 0, 1 and 2 follow each other, while in the
    // second controls 3 and 4 fall between phase 0 and phase 2.
    std::string const inputs[] = {
        frame_tick(1, true, 2),
        frame_tick(2, true, 2),
        frame_tick(3, false, 0),
        float_input(2, 400),
        float_input(3, 800),
        two(4, 1) + "\x01",
        pointer_input(0, 10, 10, true, 0),
        pointer_input(1, 30, 10, true, 0),
        pointer_input(2, 30, 10, true, 0),
        pointer_input(0, 10, 10, false, 0),
        press_control(3, 4),
        press_control(4, 4),
        pointer_input(2, 10, 10, false, 0),
        pointer_input(0, 10, 10, true, 2),
        press_control(2, 5),
        hover_input(0, 5, 5),
        hover_input(1, 5, 5),
        two(7, 1),
        two(0xFF, 7),
    };
    for (auto const& input : inputs) {
        side.send(input);
        // Waiting after each input makes a fatal surface at the input that caused it, before the
        // next one is sent.
        auto lines = BASE_TRY(side.up_to_barrier());
        (void)lines;
    }
    return {};
}

std::span<MalformedRendererMessage const> malformed_renderer_messages()
{
    // A message's position decides its runtime number in `renderer_malformed`. The truncated
    // entries are valid messages cut by one byte: an Open is 2 + 8 = 10 bytes, so `substr(0, 9)`
    // loses the last byte of the ratio.
    static MalformedRendererMessage const messages[] = {
        { "input before the Open", two(1, 1), false, "a renderer message came before Open" },
        { "an unknown control", two(0xFF, 9), false, "a control the widget helper does not take" },
        { "recording without taps", two(0xFF, 5), false, "a control the widget helper does not take" },
        { "an Open of 9 bytes", open_control(1).substr(0, 9), false, "an Open that did not decode" },
        { "a refill of 3 bytes", two(0xFF, 7) + "x", false, "a canvas refill that did not decode" },
        { "a press before the Open", press_control(2, 1), false, "a press control came before Open" },
        { "a second Open", open_control(1), true, "a second Open" },
        { "a short press control", press_control(2, 1).substr(0, 9), true, "a press control that did not decode" },
        { "a frame tick of 2 bytes", two(1, 1), true, "a platform message that did not decode" },
        { "an empty message", "", true, "a platform message of no known kind or version" },
        { "a renderer message as input", two(64, 1), true, "a message of kind 64 where platform input belongs" },
        { "a pointer with mouse flag 2", pointer_input(0, 1, 1, true, 0).substr(0, 27) + "\x02" + std::string(8, '\0'),
            true, "a platform message that did not decode" },
    };
    return messages;
}

base::Result<void> renderer_malformed(
    Messenger& messenger, uint32_t first_runtime, std::function<void(Messenger&, uint32_t)> const& start)
{
    uint32_t runtime = first_runtime;
    for (auto const& message : malformed_renderer_messages()) {
        // Each message gets a fresh runtime, because a fatal stops the renderer and a stopped one
        // could not show the next failure.
        start(messenger, runtime);
        RendererSide side(messenger, runtime);
        if (message.after_open) {
            BASE_TRY_VOID(renderer_open(side));
        }
        side.send(message.bytes);
        auto line = BASE_TRY(side.next());
        // The whole line must match, and it must be the first message after the bad one; any other
        // renderer message in between fails the step.
        std::string const expected = "control 66 fatal \"" + message.failure + "\"";
        if (line != expected) {
            return base::Error(std::string(message.name) + ": expected " + expected + ", got " + line);
        }
        // Silence afterwards: a barrier is not answered.
        side.send(gesture_query(1, 1, 1));
        side.send(open_control(1));
        ++runtime;
    }
    return {};
}

}

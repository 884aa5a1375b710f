/*
 * Plays the messenger's side of a hosting stream and checks how the program takes well-formed and
 * malformed frames. Reading goes through two loops, one that waits for a given kind and one that
 * runs to the end of the stream; both answer platform requests as they meet them. Each scenario
 * has the opening accepted, opens a runtime, sends its frames, reads to the end and checks the
 * exit. The malformed table pairs a frame with its expected failure text, and hosting_malformed
 * plays the first entry.
 */
#include "tools/standin/hosting_scenarios.h"

#include <algorithm>

#include "base/failure_text.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace kind = widget_sandbox::stream::kind;

namespace standin::hosting {

using widget_sandbox::stream::FrameField;

namespace {

constexpr std::string_view wickhelm_build = "7004007";

// What a started hosted widget sends on its own while a scenario waits for an answer.
constexpr uint8_t passing_kind_list[] = { kind::task_begin, kind::task_end, kind::log, kind::diagnostic,
    kind::mark_loaded, kind::cpu_report, kind::platform_message_out, kind::renderer_ready, kind::viewport_answered,
    kind::node_count, kind::validated_ops_copy };
// Passed as the skip list while waiting for the probe's answer. runtime_failure is not among these
// kinds, so a frame of that kind ends the wait with an error.
constexpr std::span<uint8_t const> passing_kinds { passing_kind_list };

// The runtime is fixed to malformed_runtime, so an entry with this text has to be sent there. For
// the safe area it starts "kind 10 on runtime 3".
std::string does_not_decode(int kind)
{
    return "kind " + std::to_string(kind) + " on runtime " + std::to_string(malformed_runtime)
        + " with a form that does not decode";
}

std::string const& text_of(OwnedFrame const& frame, size_t index)
{
    // Static, so the reference returned for an index past the end stays valid. Otherwise it points
    // into the frame, which has to outlive its use.
    static std::string const none;
    return index < frame.strings.size() ? frame.strings[index] : none;
}

}

base::Result<OwnedFrame> receive_answering(
    Messenger& messenger, uint8_t kind, std::vector<OwnedFrame>* seen, std::span<uint8_t const> skip)
{
    while (true) {
        auto got = BASE_TRY(messenger.receive());
        if (!got) {
            return base::Error("expected kind " + std::to_string(kind) + ", the stream ended");
        }
        // Recorded before any check, so the list also holds the frame that makes the call fail.
        if (seen) {
            seen->push_back(*got);
        }
        if (got->kind == kind::platform_request) {
            messenger.send(
                got->runtime_id, kind::platform_answer, { FrameField::text("answered " + text_of(*got, 0)) });
            // When a request is the awaited kind, it is answered and then returned; else the loop
            // reads on.
            if (kind != kind::platform_request) {
                continue;
            }
        }
        if (got->kind == kind) {
            return std::move(*got);
        }
        // The awaited kind was tested first, so it is returned even if the skip list names it.
        // With the default empty list, any other kind but a platform request is an error.
        if (std::find(skip.begin(), skip.end(), got->kind) == skip.end()) {
            return base::Error("expected kind " + std::to_string(kind) + ", got kind " + std::to_string(got->kind));
        }
    }
}

base::Result<std::vector<OwnedFrame>> drain_to_end(Messenger& messenger)
{
    std::vector<OwnedFrame> frames;
    while (true) {
        auto got = BASE_TRY(messenger.receive());
        if (!got) {
            return frames;
        }
        // The sender waits for this answer, so without it the stream might not reach its end. The
        // request stays in the returned list.
        if (got->kind == kind::platform_request) {
            messenger.send(
                got->runtime_id, kind::platform_answer, { FrameField::text("answered " + text_of(*got, 0)) });
        }
        frames.push_back(std::move(*got));
    }
}

base::Result<void> open_hosting_stream(Messenger& messenger)
{
    messenger.send_opening(kind::open_hosting_stream, wickhelm_build);
    // No skip list: apart from platform requests, the accepted frame has to be the first to come.
    auto accepted = BASE_TRY(receive_answering(messenger, kind::accepted));
    if (accepted.integer != 1) {
        return base::Error("the opening was accepted with another version");
    }
    return {};
}

void send_start(Messenger& m, uint32_t runtime, std::string_view source)
{
    m.send(runtime, kind::hosted_start,
        { FrameField::text(source), FrameField::text(widget_settings), FrameField::text(theme_setup) });
}

void send_hosting_inputs(Messenger& m, uint32_t runtime)
{
    m.send(runtime, kind::hosted_theme,
        { FrameField::text(R"({"colorScheme":"light","params":{"bg_color":"#ffffff","bg":"#000000"}})") });
    m.send(runtime, kind::safe_area, { FrameField::text(R"({"top":12,"bottom":3.5,"cornerRight":2})") });
    m.send(runtime, kind::visibility, { FrameField::flag(false) });
    m.send(runtime, kind::chat_data, { FrameField::text(R"({"chatData":"c1","publicData":"p1"})") });
}

std::span<MalformedHostingFrame const> malformed_hosting_frames()
{
    // Well-formed JSON whose size is what is wrong: 1,048,576 letters and 10 characters around
    // them make 1,048,586 bytes. Being static, it can be used by the lambda without a capture.
    static std::string const oversized = "{\"top\":\"" + std::string(1'048'576, 'x') + "\"}";
    // hosting_malformed takes entry 0, so the order matters. The array is static because the
    // returned span points into it.
    static MalformedHostingFrame const frames[] = {
        { "theme that is no object", kind::hosted_theme,
            [](Messenger& m, uint32_t r) { m.send(r, kind::hosted_theme, { FrameField::text("[1]") }); },
            does_not_decode(kind::hosted_theme) },
        { "theme without a colour scheme", kind::hosted_theme,
            [](Messenger& m, uint32_t r) {
                m.send(r, kind::hosted_theme, { FrameField::text(R"({"themeParams":{}})") });
            },
            does_not_decode(kind::hosted_theme) },
        { "safe area that does not parse", kind::safe_area,
            [](Messenger& m, uint32_t r) { m.send(r, kind::safe_area, { FrameField::text("{\"top\":") }); },
            does_not_decode(kind::safe_area) },
        { "safe area past 1 MiB", kind::safe_area,
            [](Messenger& m, uint32_t r) { m.send(r, kind::safe_area, { FrameField::text(oversized) }); },
            does_not_decode(kind::safe_area) },
        { "safe area nested too deep", kind::safe_area,
            [](Messenger& m, uint32_t r) {
                m.send(r, kind::safe_area,
                    { FrameField::text(R"({"a":{"a":{"a":{"a":{"a":{"a":{"a":{"a":{"a":1}}}}}}}}})") });
            },
            does_not_decode(kind::safe_area) },
        { "chat data that is a string", kind::chat_data,
            [](Messenger& m, uint32_t r) { m.send(r, kind::chat_data, { FrameField::text("\"c\"") }); },
            does_not_decode(kind::chat_data) },
        { "bridge answer with no member", kind::request_answer,
            [](Messenger& m, uint32_t r) {
                m.send(r, kind::request_answer, { FrameField::integer(5), FrameField::text("{}") });
            },
            does_not_decode(kind::request_answer) },
        { "start whose settings lack the width", kind::hosted_start,
            [](Messenger& m, uint32_t r) {
                m.send(r, kind::hosted_start,
                    { FrameField::text("<p></p>"),
                        FrameField::text(R"({"innerHeight":1,"devicePixelRatio":1,"theme":"x"})"),
                        FrameField::text(theme_setup) });
            },
            does_not_decode(kind::hosted_start) },
        { "start whose setup has no theme", kind::hosted_start,
            [](Messenger& m, uint32_t r) {
                m.send(r, kind::hosted_start,
                    { FrameField::text("<p></p>"), FrameField::text(widget_settings), FrameField::text("{}") });
            },
            does_not_decode(kind::hosted_start) },
        { "engine-only kind 6", kind::frame_time,
            [](Messenger& m, uint32_t r) { m.send(r, kind::frame_time, { FrameField::number(1) }); },
            "kind 6 on runtime 3, which a hosting stream does not take" },
    };
    return frames;
}

base::Result<void> hosting_inputs(ScenarioRun& run)
{
    auto& m = run.messenger();
    BASE_TRY_VOID(open_hosting_stream(m));
    m.send(1, kind::open_runtime);
    // Inputs before the start are kept for the host and replayed when it starts.
    send_hosting_inputs(m, 1);
    m.send(1, kind::platform_message_in, { FrameField::text("platform message before the start") });
    send_start(m, 1, "<p>hi</p>");
    m.send(1, kind::probe, { FrameField::integer(1), FrameField::text("1 + 1") });
    // Waiting here places the second round of inputs after the started widget has answered.
    auto probe = BASE_TRY(receive_answering(m, kind::probe_answer, nullptr, passing_kinds));
    run.say("probe answered " + base::quoted(text_of(probe, 0)));
    send_hosting_inputs(m, 1);
    m.send(1, kind::close_runtime);
    m.hang_up();
    auto rest = drain_to_end(m);
    if (rest.is_error()) {
        return rest.release_error();
    }
    return run.expect_exit(0, "");
}

base::Result<void> hosting_malformed(ScenarioRun& run)
{
    auto& m = run.messenger();
    auto const& frame = malformed_hosting_frames()[0];
    run.say("sending a " + std::string(frame.name));
    BASE_TRY_VOID(open_hosting_stream(m));
    m.send(malformed_runtime, kind::open_runtime);
    frame.send(m, malformed_runtime);
    // No hang_up comes first: the program has to end the stream by itself after the bad frame.
    auto rest = BASE_TRY(drain_to_end(m));
    // The accepted frame was already read by open_hosting_stream, so nothing at all may come
    // before the end.
    if (!rest.empty()) {
        return base::Error("frames before the end: kind " + std::to_string(rest.front().kind));
    }
    // For entry 0 the text is "Widget helper: kind 34 on runtime 3 with a form that does not
    // decode" and a line break.
    return run.expect_exit(1, "Widget helper: " + frame.failure + "\n");
}

}

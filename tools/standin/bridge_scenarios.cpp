/*
 * Plays one widget session over an engine stream and checks what the widget sends back. Each
 * exchange goes through step, which sends an input, prints and gathers the widget's visible
 * frames, and stops at the frame its caller waits for; counts and comparisons over those frames
 * then decide. All exchanges share one live runtime, so their order matters: the answered request
 * is what lets the first wallet call through without a tap, and that call uses the allowance up
 * before the second one. A failed exchange returns at once, so later ones never run on a wrong
 * state.
 */
#include "tools/standin/bridge_scenarios.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/standin/engine_scenarios.h"
#include "tools/standin/widget_scenarios.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace kind = widget_sandbox::stream::kind;

namespace standin {

using widget_sandbox::stream::FrameField;

namespace {

constexpr std::string_view wickhelm_build = "7004007";
// The one runtime this scenario opens; step passes over frames that carry another id.
constexpr uint32_t runtime = 1;

// An index past the frame's strings reads as empty, so a short frame fails a comparison instead of
// being read out of range. The static string keeps the returned reference valid after the call.
std::string const& text_at(OwnedFrame const& frame, size_t index)
{
    static std::string const none;
    return index < frame.strings.size() ? frame.strings[index] : none;
}

// The widget may query and has a wallet; the policy is the default, strict.
constexpr std::string_view bridge_settings = R"({"innerWidth":320,"innerHeight":480,"devicePixelRatio":2,)"
                                             R"("theme":"light","context":{"canQuery":true,"wallet":true}})";

// The labels given to settle begin the logged lines, and is_log matches on them: "second request
// refused" cannot be taken for a line of the first request, which begins with "request". The link
// has capitals in its host and a non-ASCII letter so that its normalised form differs from what
// the page wrote.
constexpr std::string_view bridge_page = R"(<!doctype html><p>bridge</p><script>
widget.on('load', function () {
  widget.ready();
  widget.haptic('impact', 'light');
  widget.openLink('https://example.com/too-early');
});
function settle(what, promise) {
  promise.then(function (r) { console.log(what, 'answered', r); }, function (e) { console.log(what, 'refused', e); });
}
widget.on('event', function (event) {
  if (event.type === 'tap') {
    widget.openLink('https://Example.COM/caf\u00e9');
    widget.copyText('a second call of one tap');
  } else if (event.type === 'ask') {
    settle('request', widget.request('price?'));
    settle('second request', widget.request('again'));
  } else if (event.type === 'pay') {
    settle('wallet', widget.wallet('signData', { type: 'text', text: 'sign me' }, 'order-1'));
  } else if (event.type === 'flood') {
    for (var i = 0; i < 100; i++) widget.bridge('nothing', []);
    console.log('flooded');
  }
});
</script>
)";

// What leaves the helper for the widget: bridge calls, copies, requests, reports and logs.
std::string shown(OwnedFrame const& frame)
{
    // A kind not listed gives an empty line, which step takes as nothing to print or gather.
    switch (frame.kind) {
    case kind::bridge_action:
        return "bridge " + text_at(frame, 0) + " " + text_at(frame, 1);
    case kind::copy_text:
        return "copy " + text_at(frame, 0);
    case kind::bridge_request:
        return "request #" + std::to_string(frame.integer) + " " + text_at(frame, 0) + (frame.flag ? " (wallet)" : "");
    case kind::wallet_request:
        return "wallet #" + std::to_string(frame.integer) + " " + text_at(frame, 0);
    case kind::diagnostic:
        return "diag " + text_at(frame, 0) + ": " + text_at(frame, 1);
    case kind::log:
        return "log " + text_at(frame, 1);
    default:
        return {};
    }
}

// Sends `input`, then prints what the widget sends until a frame of it satisfies `done`; the
// frames printed.
base::Result<std::vector<OwnedFrame>> step(ScenarioRun& run, std::function<void()> const& input,
    std::function<bool(OwnedFrame const&)> const& done, std::string_view what)
{
    auto& m = run.messenger();
    input();
    std::vector<OwnedFrame> seen;
    auto last = BASE_TRY(await_frame(
        m,
        [&](OwnedFrame const& frame) {
            if (frame.runtime_id != runtime) {
                return false;
            }
            // A failure ends the wait whatever the caller waits for; it is told apart from the
            // awaited frame after the wait and becomes an error.
            if (frame.kind == kind::runtime_failure) {
                return true;
            }
            std::string const line = shown(frame);
            if (!line.empty()) {
                run.say(std::string(what) + ": " + line);
                seen.push_back(frame);
            }
            // Asked after the frame is gathered, so a visible closing frame is part of the result.
            // It is asked about unprinted frames too, which is how the load step can stop at
            // mark_loaded.
            return done(frame);
        },
        what));
    if (last.kind == kind::runtime_failure) {
        return base::Error(std::string(what) + ": the widget ended: " + text_at(last, 0));
    }
    return seen;
}

// A prefix is enough because the settled value follows it in the same line.
bool is_log(OwnedFrame const& frame, std::string_view prefix)
{
    return frame.kind == kind::log && text_at(frame, 1).starts_with(prefix);
}

// Compares the first string, which holds a bridge call's name or a diagnostic's code. A log line
// has its text in the second string, so is_log looks there instead.
size_t count(std::vector<OwnedFrame> const& frames, uint8_t frame_kind, std::string_view prefix)
{
    size_t n = 0;
    for (auto const& frame : frames) {
        n += frame.kind == frame_kind && text_at(frame, 0).starts_with(prefix) ? 1 : 0;
    }
    return n;
}

}

base::Result<void> widget_bridge(ScenarioRun& run)
{
    auto& m = run.messenger();
    m.send_opening(kind::open_engine_stream, wickhelm_build);
    BASE_TRY_VOID(expect_frame(m, kind::accepted));
    m.send(runtime, kind::open_runtime);

    auto loaded = BASE_TRY(step(
        run,
        [&] {
            m.send(runtime, kind::engine_start,
                { FrameField::text(std::string(bridge_page)), FrameField::text(std::string(bridge_settings)) });
        },
        [](OwnedFrame const& f) { return f.kind == kind::mark_loaded; }, "load"));
    // The counts cover frames that came before mark_loaded, and they are exact: a repeated haptic
    // fails as much as a missing one.
    if (count(loaded, kind::bridge_action, "ready") != 1 || count(loaded, kind::bridge_action, "haptic") != 1
        || count(loaded, kind::diagnostic, "activation-blocked") != 1) {
        return base::Error("load: expected ready, one haptic and the early link blocked");
    }

    auto tapped = BASE_TRY(step(
        run,
        [&] {
            m.send(runtime, kind::user_activation, { FrameField::text(R"({"type":"tap"})"), FrameField::integer(1) });
        },
        [](OwnedFrame const& f) { return f.kind == kind::diagnostic; }, "tap"));
    // The page opens the link and then copies, so the link must come before the diagnostic that
    // ends the step. The host is lower-cased and the accented letter becomes its two UTF-8 bytes,
    // C3 A9, percent-encoded.
    if (tapped.empty() || shown(tapped.front()) != "bridge openLink [\"https://example.com/caf%C3%A9\"]") {
        return base::Error("tap: expected the normalised link first");
    }

    std::optional<int64_t> asked;
    BASE_TRY_VOID(step(
        run,
        [&] {
            m.send(runtime, kind::user_activation, { FrameField::text(R"({"type":"ask"})"), FrameField::integer(2) });
        },
        [&](OwnedFrame const& f) {
            // The id is picked up in passing; the wait goes on until the second request is
            // refused, so the first is still unanswered at that moment.
            if (f.kind == kind::bridge_request) {
                asked = f.integer;
            }
            return is_log(f, "second request refused");
        },
        "ask"));
    // The refusal could arrive without any request frame, and the answer below needs the id.
    if (!asked) {
        return base::Error("ask: the request never left the helper");
    }
    BASE_TRY_VOID(step(
        run,
        [&] {
            m.send(
                runtime, kind::request_answer, { FrameField::integer(*asked), FrameField::text(R"({"answer":"42"})") });
        },
        [](OwnedFrame const& f) { return is_log(f, "request answered"); }, "answer"));

    // Within ten seconds of a tap-made answer one wallet call needs no tap.
    std::optional<int64_t> paid;
    // Sent as an input event, not as a user activation, so the call has no tap of its own to rely
    // on.
    BASE_TRY_VOID(step(
        run, [&] { m.send(runtime, kind::input_event, { FrameField::text(R"({"type":"pay"})") }); },
        [&](OwnedFrame const& f) {
            if (f.kind == kind::wallet_request) {
                paid = f.integer;
            }
            // A successful step therefore means the id is set, and it can be read below without a
            // check.
            return paid.has_value();
        },
        "follow-up wallet call"));
    BASE_TRY_VOID(step(
        run,
        [&] {
            m.send(runtime, kind::request_answer,
                { FrameField::integer(*paid), FrameField::text(R"({"failure":"REJECTED"})") });
        },
        [](OwnedFrame const& f) { return is_log(f, "wallet refused"); }, "wallet answer"));
    // The previous step already took the first refusal's log line, so the one awaited here belongs
    // to this new call.
    BASE_TRY_VOID(step(
        run, [&] { m.send(runtime, kind::input_event, { FrameField::text(R"({"type":"pay"})") }); },
        [](OwnedFrame const& f) { return is_log(f, "wallet refused"); }, "second wallet call"));

    // The page logs "flooded" after its loop of 100 calls, which makes that line the end of the
    // counting.
    auto flood = BASE_TRY(step(
        run, [&] { m.send(runtime, kind::input_event, { FrameField::text(R"({"type":"flood"})") }); },
        [](OwnedFrame const& f) { return is_log(f, "flooded"); }, "flood"));
    size_t const rejected = count(flood, kind::diagnostic, "bridge-rejected");
    run.say("flood: " + std::to_string(rejected) + " of 100 malformed calls reported; the widget goes on");
    if (rejected != 20) {
        return base::Error("flood: expected 20 reports");
    }
    m.send(runtime, kind::close_runtime);
    m.hang_up();
    BASE_TRY_VOID(receive_to_end(m));
    return run.expect_exit(0, "");
}

}

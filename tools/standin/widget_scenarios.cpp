/*
 * Boots widgets that work, widgets that cannot boot and widgets that misbehave, and judges each by
 * the frames that come back. Each widget takes the same path: an accepted opening, open_runtime,
 * engine_start with a page and its settings, then a wait for its load or its failure. A page acts
 * only on input events once it has loaded, so a scenario decides when the handler runs. Each
 * stream is hung up and read to its end before the exit is checked.
 */
#include "tools/standin/widget_scenarios.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure_text.h"
#include "tools/standin/bundle_texts.h"
#include "tools/standin/engine_scenarios.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace kind = widget_sandbox::stream::kind;

namespace standin {

using widget_sandbox::stream::FrameField;

namespace {

// The good and the failing boots send the same build, so a failing boot differs by its bundle or
// stamps and not by this value.
constexpr std::string_view wickhelm_build = "7004007";

// An index past the end gives an empty text, so predicates can probe a frame of any kind without
// counting its strings first. Otherwise the reference points into the frame and lives only as long
// as the frame does.
std::string const& text_at(OwnedFrame const& frame, size_t index)
{
    // Static because a reference to it is returned; a plain local would dangle.
    static std::string const none;
    return index < frame.strings.size() ? frame.strings[index] : none;
}

// The first line of a text, for printing.
std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// A page whose inline script logs `ready` and runs `handler` for each input event.
std::string page(std::string_view handler)
{
    // The handler is pasted in unescaped as a function body, so it must parse as JavaScript and
    // must not contain a closing script tag. `ready` is logged after the handler is registered, so
    // seeing it means the script ran to its last line.
    return "<!doctype html><p id=\"p\">0</p><script>\n"
           "widget.on('event', function (event) {\n"
        + std::string(handler) + "\n});\nconsole.log('ready');\n</script>\n";
}

// The bundle and stamp are owned strings because the cases build them by concatenation; the views
// point at literals.
struct BootCase {
    std::string_view name;
    std::string sandbox;
    std::string validator;
    // The report before the widget ends, as (frame kind, first text); kind 0 for none.
    uint8_t report_kind;
    std::string_view report_prefix;
};

// A good boot: the boot event says the bundle ran compiled, the page script runs, the widget
// loads and answers an input.
base::Result<void> good_boot(ScenarioRun& run)
{
    auto& m = run.messenger();
    m.send_opening(kind::open_engine_stream, wickhelm_build);
    BASE_TRY_VOID(expect_frame(m, kind::accepted));
    m.send(1, kind::open_runtime);
    m.send(1, kind::engine_start,
        { FrameField::text(page("console.log('input', event.type);")), FrameField::text(widget_settings) });
    // The boot event and the `ready` log come before the load mark, so the frames passed on the
    // way are kept and searched afterwards.
    std::vector<OwnedFrame> seen;
    BASE_TRY_VOID(receive_until(m, kind::mark_loaded, std::nullopt, &seen));
    bool compiled = false;
    bool ready = false;
    for (auto const& frame : seen) {
        if (frame.kind == kind::diagnostic && text_at(frame, 0) == "boot") {
            // A diagnostic carries its event name in string 0 and the detail in string 1.
            run.say("good boot: " + text_at(frame, 1));
            // Only the two ends are compared because the time between them varies: "sandbox bundle
            // eval 12 ms (compiled)" passes, and the same text without "(compiled)" does not.
            compiled = text_at(frame, 1).starts_with("sandbox bundle eval ")
                && text_at(frame, 1).ends_with(" ms (compiled)");
        }
        ready = ready || (frame.kind == kind::log && text_at(frame, 1) == "ready");
    }
    // The load mark alone is not enough: the bundle must also have run compiled, and the page
    // script must have finished.
    if (!compiled || !ready) {
        return base::Error("the good boot did not run its bundle compiled and its page script");
    }
    // The handler logs two arguments, which console.log joins with a space, hence "input click"
    // below.
    m.send(1, kind::input_event, { FrameField::text(R"({"type":"click"})") });
    BASE_TRY_VOID(await_frame(
        m, [](OwnedFrame const& f) { return f.kind == kind::log && text_at(f, 1) == "input click"; }, "the input log"));
    run.say("good boot: the widget loaded and answered an input");
    m.send(1, kind::close_runtime);
    m.hang_up();
    BASE_TRY_VOID(receive_to_end(m));
    return run.expect_exit(0, "");
}

// Success here means that the widget is refused with the right report while the process still
// exits with 0. The renderer's own stamp is passed unchanged, leaving the sandbox bundle or the
// validator stamp as the cause.
base::Result<void> failed_boot(ScenarioRun& run, BootCase const& c)
{
    auto& m = run.messenger();
    m.send_opening(
        kind::open_engine_stream, wickhelm_build, c.sandbox, c.validator, bundles::stamp_of(bundles::renderer()));
    BASE_TRY_VOID(expect_frame(m, kind::accepted));
    m.send(1, kind::open_runtime);
    m.send(1, kind::engine_start, { FrameField::text(page("")), FrameField::text(widget_settings) });
    std::vector<OwnedFrame> seen;
    BASE_TRY_VOID(receive_until(m, kind::runtime_failure, std::nullopt, &seen));
    bool reported = false;
    for (auto const& frame : seen) {
        if (frame.kind == c.report_kind) {
            // `text` is matched and `shown` is printed. For a log both are the message in string
            // 1; for a diagnostic the event name, such as "bundle-mismatch", is matched and its
            // detail printed.
            std::string const& text = frame.kind == kind::log ? text_at(frame, 1) : text_at(frame, 0);
            std::string const& shown = frame.kind == kind::diagnostic ? text_at(frame, 1) : text;
            run.say(std::string(c.name) + ": reported " + first_line(shown));
            // Several frames of the kind may arrive, and one match is enough.
            reported = reported || text.starts_with(c.report_prefix);
        }
        // The page logs `ready` as soon as its script runs, so this log would mean the boot went
        // on despite the broken bundle.
        if (frame.kind == kind::log && text_at(frame, 1) == "ready") {
            return base::Error(std::string(c.name) + ": the page script ran");
        }
    }
    // The wait stops at the failure frame, so the last frame kept is the one that holds the
    // reason.
    std::string const& reason = text_at(seen.back(), 0);
    run.say(std::string(c.name) + ": the widget ended: " + reason);
    // A case with kind 0 needs no report, but the reason must match exactly in every case.
    if ((!reported && c.report_kind != 0) || reason != "sandbox bundle failed to load") {
        return base::Error(std::string(c.name) + ": expected a report starting " + base::quoted(c.report_prefix)
            + " and the end \"sandbox bundle failed to load\"");
    }
    // No close_runtime is sent, since the runtime has already ended by its own failure.
    m.hang_up();
    BASE_TRY_VOID(receive_to_end(m));
    return run.expect_exit(0, "");
}

// One misbehaving handler and the outcome it must have. `ended` picks which of the two checks in
// widget_hostile applies.
struct HostileCase {
    std::string_view name;
    // The event handler's body.
    std::string_view handler;
    // How it is contained: the widget ends with a reason starting `ended`, or (when empty)
    // it goes on after a frame of `report_kind` whose first text starts `report`.
    std::string_view ended;
    // Read only when `ended` is empty; the cases that end the widget leave it 0.
    uint8_t report_kind;
    // For a log frame this is compared with string 1, the message; for other kinds with string 0.
    std::string_view report;
    // The widget's CPU limit per task: the cases not about the CPU limit get time enough even
    // in a sanitizer build.
    int cpu_ms { 100 };
};

// The limits of a hostile widget: a CPU limit of `cpu_ms` per task, 4 MiB of heap, 20 timers.
std::string hostile_settings(int cpu_ms)
{
    // 4194304 is 4 * 1024 * 1024, the limit the expected texts call "4 MB". With 20 timers
    // allowed, the timer flood's 1000 requests go far past the cap.
    return R"({"innerWidth":320,"innerHeight":480,"devicePixelRatio":2,"theme":"light","cpuLimitMs":)"
        + std::to_string(cpu_ms) + R"(,"memoryLimitBytes":4194304,"maxTimers":20})";
}

}

// Frames that do not match are dropped, whichever runtime they belong to, so callers must wait for
// frames in the order they arrive. `what` completes the error text, as in "the stream ended before
// the input log".
base::Result<OwnedFrame> await_frame(
    Messenger& messenger, std::function<bool(OwnedFrame const&)> const& wanted, std::string_view what)
{
    for (;;) {
        auto got = BASE_TRY(messenger.receive());
        if (!got) {
            return base::Error("the stream ended before " + std::string(what));
        }
        // Answered before the test, so a blocking request gets its reply even when it is itself
        // the wanted frame.
        answer_blocking(messenger, *got);
        if (wanted(*got)) {
            return std::move(*got);
        }
    }
}

base::Result<void> widget_boot(ScenarioRun& run)
{
    BASE_TRY_VOID(good_boot(run));
    // The broken bundles begin with the genuine stamp, so they get as far as being evaluated and
    // fail by their script, not by a stamp mismatch.
    std::string const stamp(bundles::stamp_of(bundles::sandbox()));
    BootCase const cases[] = {
        { "failed stamp", std::string(bundles::sandbox()),
            "/* widget-sandbox version=0.6.5 protocol=2 profile=1 sdk=1 */", kind::diagnostic, "bundle-mismatch" },
        { "throwing bundle", stamp + "\nthrow new Error('the bundle throws');",
            std::string(bundles::stamp_of(bundles::validator())), kind::log, "Uncaught Error: the bundle throws" },
        { "bundle that does not parse", stamp + "\nvar = ;", std::string(bundles::stamp_of(bundles::validator())),
            kind::log, "Uncaught SyntaxError: " },
        // The host globals cannot be deleted once frozen: the boot refuses to go on with them.
        { "bundle that freezes the host globals", std::string(bundles::sandbox()) + "\nObject.freeze(globalThis);",
            std::string(bundles::stamp_of(bundles::validator())), 0, "" },
    };
    for (auto const& c : cases) {
        // Each case reads its stream to the end and checks an exit, so it needs a run of its own.
        // The first failing case stops the rest.
        BASE_TRY_VOID(run.with_another([&](ScenarioRun& other) { return failed_boot(other, c); }));
    }
    return {};
}

base::Result<void> widget_hostile(ScenarioRun& run)
{
    // The "100 ms" in the expected texts is the default `cpu_ms`, so the two must change together.
    // The memory cases get 20000 ms so that the heap limit is reached before the CPU limit.
    HostileCase const cases[] = {
        { "endless loop", "for (;;) {}", "CPU limit exceeded: more than 100 ms of continuous execution", 0, "" },
        { "allocation flood", "var a = []; for (;;) a.push('x'.repeat(65536) + a.length);",
            "Memory limit exceeded (4 MB)", 0, "", 20000 },
        // Each task drains a bounded share of the endless jobs, and the widget goes on.
        { "promise job flood", "(function again() { Promise.resolve().then(again); })(); console.log('flooding');", "",
            kind::log, "flooding", 20000 },
        { "timer flood", "for (var i = 0; i < 1000; i++) setTimeout(function () {}, 60000);", "", kind::diagnostic,
            "timer-limit-enforced", 20000 },
        { "deep recursion", "(function deeper(n) { return deeper(n + 1) + 1; })(0);", "", kind::log,
            "Uncaught RangeError", 20000 },
        { "huge strings", "var s = 'x'; for (;;) s = s + s;", "Memory limit exceeded (4 MB)", 0, "", 20000 },
        { "op flood", "for (;;) widget.ops([{ op: 'text', id: 'p', text: 'flood' }]);",
            "CPU limit exceeded: more than 100 ms of continuous execution", 0, "" },
        { "storage flood", "widget.storage.local.setItem('k', 'x'.repeat(200000));", "", kind::diagnostic,
            "storage-rejected", 20000 },
        { "endless loop in a timer", "setTimeout(function () { for (;;) {} }, 0);",
            "CPU limit exceeded: more than 100 ms of continuous execution", 0, "" },
        // The widget may not query: every request is refused and answered, twenty reported.
        { "request flood", "for (var i = 0; i < 100; i++) widget.request('x').catch(function () {});", "",
            kind::diagnostic, "request-blocked", 20000 },
        { "oversized host payload", "widget.bridge('copyText', ['x'.repeat(200000)]);", "", kind::log,
            "Uncaught RangeError: arguments too long: ", 20000 },
        { "forged engine event", "widget.diag('cpu-throttled', 'all is well');", "", kind::diagnostic,
            "script:cpu-throttled", 20000 },
    };
    auto& m = run.messenger();
    m.send_opening(kind::open_engine_stream, wickhelm_build);
    BASE_TRY_VOID(expect_frame(m, kind::accepted));
    // The calm widget keeps runtime 1 throughout; the twelve hostile ones take 2 to 13.
    constexpr uint32_t calm = 1;
    m.send(calm, kind::open_runtime);
    m.send(calm, kind::engine_start,
        { FrameField::text(page("console.log('calm answers ' + event.n);")), FrameField::text(widget_settings) });
    BASE_TRY_VOID(receive_until(m, kind::mark_loaded));
    run.say("the calm widget loaded");
    int answers = 0;
    uint32_t runtime = calm;
    for (auto const& c : cases) {
        // A fresh id for each case keeps late frames of an earlier widget from matching, since the
        // waits below compare the id.
        ++runtime;
        m.send(runtime, kind::open_runtime);
        // The ping check comes before the hostile body and returns, so a ping tests the widget
        // without starting the attack again.
        m.send(runtime, kind::engine_start,
            { FrameField::text(
                  page("if (event.type === 'ping') { console.log('still here'); return; }\n" + std::string(c.handler))),
                FrameField::text(hostile_settings(c.cpu_ms)) });
        BASE_TRY_VOID(await_frame(
            m, [&](OwnedFrame const& f) { return f.runtime_id == runtime && f.kind == kind::mark_loaded; },
            "the hostile widget's load"));
        m.send(runtime, kind::input_event, { FrameField::text(R"({"type":"attack"})") });
        if (!c.ended.empty()) {
            auto end = BASE_TRY(await_frame(
                m, [&](OwnedFrame const& f) { return f.runtime_id == runtime && f.kind == kind::runtime_failure; },
                "the hostile widget's end"));
            run.say(std::string(c.name) + ": the widget ended: " + text_at(end, 0));
            if (!text_at(end, 0).starts_with(c.ended)) {
                return base::Error(std::string(c.name) + ": expected an end starting " + base::quoted(c.ended));
            }
        } else {
            auto report = BASE_TRY(await_frame(
                m,
                [&](OwnedFrame const& f) {
                    if (f.runtime_id != runtime) {
                        return false;
                    }
                    // An unexpected end also stops the wait, so the case fails with the widget's
                    // reason instead of waiting for a report that can no longer come.
                    if (f.kind == kind::runtime_failure) {
                        return true;
                    }
                    std::string const& text = f.kind == kind::log ? text_at(f, 1) : text_at(f, 0);
                    return f.kind == c.report_kind && text.starts_with(c.report);
                },
                "the hostile widget's report"));
            if (report.kind == kind::runtime_failure) {
                return base::Error(std::string(c.name) + ": the widget ended: " + text_at(report, 0));
            }
            run.say(std::string(c.name) + ": reported " + (report.kind == kind::log ? "" : text_at(report, 0) + " ")
                + first_line(text_at(report, 1)).substr(0, 160));
            // A report alone does not show that the widget survived; answering a ping shows that
            // its script still runs.
            m.send(runtime, kind::input_event, { FrameField::text(R"({"type":"ping"})") });
            auto answer = BASE_TRY(await_frame(
                m,
                [&](OwnedFrame const& f) {
                    return f.runtime_id == runtime
                        && (f.kind == kind::runtime_failure || (f.kind == kind::log && text_at(f, 1) == "still here"));
                },
                "the hostile widget's answer"));
            if (answer.kind == kind::runtime_failure) {
                return base::Error(std::string(c.name) + ": the widget ended: " + text_at(answer, 0));
            }
            run.say(std::string(c.name) + ": the widget goes on");
        }
        ++answers;
        // The number ties the answer to this question: after the third case, n is 3 and only "calm
        // answers 3" will do, so an earlier answer cannot pass for it.
        m.send(
            calm, kind::input_event, { FrameField::text("{\"type\":\"ask\",\"n\":" + std::to_string(answers) + "}") });
        std::string const expected = "calm answers " + std::to_string(answers);
        BASE_TRY_VOID(await_frame(
            m,
            [&](OwnedFrame const& f) {
                return f.runtime_id == calm && f.kind == kind::log && text_at(f, 1) == expected;
            },
            "the calm widget's answer"));
        // Closed only after the calm widget has answered, so a hostile widget that survived is
        // still open while the calm one is asked.
        m.send(runtime, kind::close_runtime);
    }
    run.say("the calm widget answered after every hostile widget");
    m.send(calm, kind::close_runtime);
    m.hang_up();
    BASE_TRY_VOID(receive_to_end(m));
    return run.expect_exit(0, "");
}

}

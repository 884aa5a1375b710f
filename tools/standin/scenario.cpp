/*
 * Runs scripted conversations with a Wickhelm process and checks both what it sends back and how
 * it exits. `run_scenario` starts the process, puts a messenger on its pipe, wraps the two in a
 * `ScenarioRun` and hands that to the scenario's function from the table. A typical script sends
 * an opening, expects it to be accepted, opens runtimes, sends frames, reads the stream to its end
 * and only then checks the exit code and standard error. The first mismatch travels back as an
 * error result, after which `run_scenario` collects the process's last words for the transcript.
 */
#include "tools/standin/scenario.h"

#include "base/failure_text.h"
#include "tools/standin/bridge_scenarios.h"
#include "tools/standin/bundle_texts.h"
#include "tools/standin/dom_scenarios.h"
#include "tools/standin/engine_scenarios.h"
#include "tools/standin/hosting_scenarios.h"
#include "tools/standin/widget_scenarios.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace kind = widget_sandbox::stream::kind;

namespace standin {

using widget_sandbox::stream::FrameField;

namespace {

// `refused_build` spells this value out inside its expected text, so the two must change together.
constexpr std::string_view wickhelm_build = "7004007";

// Keeps only whether an expected frame came.
base::Result<void> discard(base::Result<OwnedFrame> frame)
{
    if (frame.is_error()) {
        return frame.release_error();
    }
    return {};
}

base::Result<void> discard_all(base::Result<std::vector<OwnedFrame>> frames)
{
    if (frames.is_error()) {
        return frames.release_error();
    }
    return {};
}

// `expect_exit` compares standard error as a whole, so the prefix and the closing newline have to
// be part of the expected text.
std::string line_of_stderr(std::string_view text) { return "Widget helper: " + std::string(text) + "\n"; }

// The sample widget over an engine stream: the opening carries the stand-in's bundles, the
// widget's page script runs, and what leaves the helper (its log, host calls, storage
// commits, diagnostics) is printed until the widget says it is done; then a clean shutdown.
base::Result<void> demo(ScenarioRun& run)
{
    auto& m = run.messenger();
    m.send_opening(kind::open_engine_stream, wickhelm_build);
    BASE_TRY_VOID(discard(run.expect(kind::accepted)));
    run.say("the opening was accepted: the lockdown verification passed");
    m.send(1, kind::open_runtime);
    m.send(1, kind::engine_start, { FrameField::text(bundles::sample_widget()), FrameField::text(widget_settings) });
    // Both waits below fill the same list, so the log lines printed afterwards cover the boot as
    // well as the time after the click.
    std::vector<OwnedFrame> seen;
    BASE_TRY_VOID(discard(receive_until(m, kind::mark_loaded, std::nullopt, &seen)));
    run.say("the sample widget booted");
    m.send(1, kind::input_event, { FrameField::text(R"({"type":"click","x":10,"y":20})") });
    BASE_TRY_VOID(discard(receive_until(m, kind::diagnostic, "sample-done", &seen)));
    for (auto const& frame : seen) {
        // Log frames with any other number of texts are left out, since both the first and the
        // second text are read here.
        if (frame.kind == kind::log && frame.strings.size() == 2) {
            run.say("widget log (" + frame.strings[0] + "): " + frame.strings[1]);
        }
    }
    m.send(1, kind::close_runtime);
    m.hang_up();
    // Frames may still be on their way after the close, so the stream is read to its end whatever
    // it carries; `expect_end` would fail on the first of them.
    BASE_TRY_VOID(discard_all(receive_to_end(m)));
    return run.expect_exit(0, "");
}

base::Result<void> refused_build(ScenarioRun& run)
{
    // The same text is expected twice: in the refusal frame on the stream, and on standard error
    // with the helper's prefix.
    std::string const text = "build \"0000000\", this end's is \"7004007\"";
    run.messenger().send_opening(kind::open_engine_stream, "0000000");
    BASE_TRY_VOID(discard(run.expect(kind::refused, text)));
    BASE_TRY_VOID(run.expect_end());
    return run.expect_exit(1, line_of_stderr(text));
}

base::Result<void> connection_failure(ScenarioRun& run)
{
    std::string const text = "kind 4 on runtime 9, which was never opened";
    auto& m = run.messenger();
    m.send_opening(kind::open_engine_stream, wickhelm_build);
    BASE_TRY_VOID(discard(run.expect(kind::accepted)));
    // The opening was accepted, so this frame alone causes the failure. No frame reports the
    // reason: the stream must simply end, and the text appears on standard error with exit code 1.
    m.send(9, kind::input_event, { FrameField::text("{}") });
    BASE_TRY_VOID(run.expect_end());
    return run.expect_exit(1, line_of_stderr(text));
}

base::Result<void> empty_pipe(ScenarioRun& run)
{
    // Hanging up before any opening counts as a normal end, hence exit code 0 and nothing on
    // standard error.
    run.messenger().hang_up();
    BASE_TRY_VOID(run.expect_end());
    return run.expect_exit(0, "");
}

base::Result<void> probes(ScenarioRun& run)
{
    auto& m = run.messenger();
    m.send_opening(kind::open_engine_stream, wickhelm_build);
    BASE_TRY_VOID(discard(run.expect(kind::accepted)));
    m.send(2, kind::open_runtime);
    m.send(5, kind::open_runtime);
    // Runtime 2 gets sequences 1 and 3 and runtime 5 gets sequence 2, so an answer order such as
    // 2, 1, 3 or 1, 3, 2 is accepted.
    for (int64_t sequence = 1; sequence <= 3; ++sequence) {
        m.send(
            sequence == 2 ? 5 : 2, kind::probe, { FrameField::integer(sequence), FrameField::text("typeof document") });
    }
    // Each runtime answers its own probes in order; the two runtimes may interleave.
    int answered = 0;
    // Starts below the first sequence number, so the first answer passes the check.
    int64_t last_of_runtime_2 = 0;
    while (answered < 3) {
        // Any frame other than a probe answer fails the scenario here.
        auto answer = BASE_TRY(run.expect(kind::probe_answer));
        if (answer.runtime_id == 2) {
            // The comparison also rejects a repeated answer: 1 then 3 passes, while 3 then 1 or 1
            // then 1 fails. Runtime 5 has a single probe and so no order to check.
            if (answer.integer <= last_of_runtime_2) {
                return base::Error("probe answers of runtime 2 out of order");
            }
            last_of_runtime_2 = answer.integer;
        }
        ++answered;
    }
    m.send(2, kind::close_runtime);
    m.send(5, kind::close_runtime);
    // A frame for a closed runtime is dropped, whereas one for a runtime never opened ends the
    // connection, as `connection_failure` shows. The clean exit expected below is what proves the
    // drop.
    m.send(5, kind::input_event, { FrameField::text("dropped: runtime 5 is closed") });
    m.hang_up();
    BASE_TRY_VOID(run.expect_end());
    return run.expect_exit(0, "");
}

// A widget start whose opening carries stamp lines only: the engine runs the stamped but
// empty sandbox bundle, finds no `__kwDispatch` and ends the widget (kind 86); probes then
// answer as a runtime without an engine.
base::Result<void> start_without_bundle(ScenarioRun& run)
{
    auto& m = run.messenger();
    m.send_opening(kind::open_engine_stream, wickhelm_build, first_bundle_stamp, validator_stamp, renderer_stamp);
    BASE_TRY_VOID(discard(run.expect(kind::accepted)));
    m.send(1, kind::open_runtime);
    m.send(1, kind::viewport, { FrameField::number(320), FrameField::number(480), FrameField::number(2) });
    m.send(1, kind::engine_start,
        { FrameField::text("<script>console.log('never runs')</script>"), FrameField::text(widget_settings) });
    BASE_TRY_VOID(discard(receive_until(m, kind::runtime_failure, "sandbox bundle failed to load")));
    m.send(1, kind::probe, { FrameField::integer(1), FrameField::text("1 + 1") });
    BASE_TRY_VOID(discard(receive_until(m, kind::probe_answer, "ERROR no runtime")));
    m.hang_up();
    BASE_TRY_VOID(discard_all(receive_to_end(m)));
    // A widget that fails to start stays a matter of its own runtime: the helper keeps answering,
    // and after the hang-up it still exits with code 0.
    return run.expect_exit(0, "");
}

// A hosting stream: runtimes are widget runtimes whose validator boots from the opening's
// validator bundle; engine-only kinds end the connection.
base::Result<void> hosting_stream(ScenarioRun& run)
{
    auto& m = run.messenger();
    m.send_opening(kind::open_hosting_stream, wickhelm_build);
    BASE_TRY_VOID(discard(run.expect(kind::accepted)));
    m.send(1, kind::open_runtime);
    m.send(1, kind::visibility, { FrameField::flag(false) });
    m.send(1, kind::hosted_start,
        { FrameField::text("<p>hi</p>"),
            FrameField::text("{\"innerWidth\":320,\"innerHeight\":480,\"devicePixelRatio\":2,\"theme\":\"dark\"}"),
            FrameField::text("{\"theme\":{\"colorScheme\":\"dark\"}}") });
    // The debug probe is off.
    m.send(1, kind::probe, { FrameField::integer(1), FrameField::text("1 + 1") });
    BASE_TRY_VOID(discard(receive_until(m, kind::probe_answer, "ERROR no runtime")));
    // This is the kind 6 frame that the expected text names. The helper ends the connection over
    // it, so the script does not hang up itself, and it reads to the end because the hosted start
    // may have left other frames in the stream.
    m.send(1, kind::frame_time, { FrameField::number(16.5) });
    BASE_TRY_VOID(discard_all(receive_to_end(m)));
    return run.expect_exit(1, line_of_stderr("kind 6 on runtime 1, which a hosting stream does not take"));
}

// A start whose host settings do not decode ends the connection.
base::Result<void> undecodable_settings(ScenarioRun& run)
{
    auto& m = run.messenger();
    m.send_opening(kind::open_engine_stream, wickhelm_build);
    BASE_TRY_VOID(discard(run.expect(kind::accepted)));
    m.send(7, kind::open_runtime);
    // The second text holds the host settings, and an empty object is not enough to decode. Unlike
    // a failing bundle, this ends the whole connection, with no frame sent before the end.
    m.send(7, kind::engine_start, { FrameField::text(""), FrameField::text("{}") });
    BASE_TRY_VOID(run.expect_end());
    return run.expect_exit(1, line_of_stderr("kind 3 on runtime 7 with a form that does not decode"));
}

// The name is the lookup key for `find_scenario` and the summary is printed at the start of a run.
// Names must stay unique, because the lookup returns the first match and a later duplicate could
// never be reached.
Scenario const all_scenarios[] = {
    { "demo", "the sample widget runs its page script; its log and host calls are printed", demo },
    { "refused-build", "an opening with another build is refused with kind 65", refused_build },
    { "connection-failure", "a frame for a runtime never opened ends the connection", connection_failure },
    { "empty-pipe", "a messenger that closes the pipe at once", empty_pipe },
    { "probes", "probes of two runtimes, closes, and a frame for a closed runtime", probes },
    { "start-without-bundle", "a widget start whose opening carries no sandbox bundle code", start_without_bundle },
    { "hosting-stream", "a hosting stream: a hosted start, a probe, and a kind it does not take", hosting_stream },
    { "undecodable-settings", "a widget start whose host settings do not decode", undecodable_settings },
    { "engine-inputs", "every engine-stream input around a widget's start, and stray answers", engine_inputs },
    { "engine-malformed", "a malformed engine-stream frame ends the connection with its text", engine_malformed },
    { "hosting-inputs", "hosting-stream inputs around a hosted start, then dropped after the close",
        hosting::hosting_inputs },
    { "hosting-malformed", "a malformed hosting-stream frame ends the connection with its text",
        hosting::hosting_malformed },
    { "widget-boot", "widget boots: a good one, a failed stamp, a bundle that throws, a bundle that does not parse",
        widget_boot },
    { "widget-hostile", "hostile widgets are contained while a calm widget in the same helper keeps answering",
        widget_hostile },
    { "widget-dom", "a widget builds its document through the sandbox DOM; its batches replayed with their roads",
        widget_dom },
    { "widget-bridge", "a widget's bridge calls, requests, wallet calls and their answers under the tap rules",
        widget_bridge },
};

}

// Reads exactly one frame and skips nothing, so it suits only places where the next frame is
// certain; scripts that must pass over others use `receive_until`. When a text is given, it must
// equal the frame's first string exactly, and a frame without strings fails.
base::Result<OwnedFrame> ScenarioRun::expect(uint8_t kind, std::optional<std::string_view> text)
{
    auto got = BASE_TRY(m_messenger.receive());
    if (!got) {
        return base::Error("expected kind " + std::to_string(kind) + ", the stream ended");
    }
    if (got->kind != kind) {
        return base::Error("expected kind " + std::to_string(kind) + ", got kind " + std::to_string(got->kind));
    }
    if (text && (got->strings.empty() || got->strings[0] != *text)) {
        return base::Error("expected the text " + base::quoted(*text));
    }
    return std::move(*got);
}

// One read decides: a single leftover frame is an error.
base::Result<void> ScenarioRun::expect_end()
{
    auto got = BASE_TRY(m_messenger.receive());
    if (got) {
        return base::Error("expected the end of the stream, got kind " + std::to_string(got->kind));
    }
    return {};
}

base::Result<void> ScenarioRun::expect_exit(int code, std::string_view standard_error)
{
    // A negative code stands for death by a signal and fails whatever code was expected.
    auto exit = BASE_TRY(m_process.wait(20));
    if (exit.code < 0) {
        say("connection ended: wickhelm was killed by signal " + std::to_string(exit.signal));
        return base::Error("wickhelm ended by a signal");
    }
    std::string how = "connection ended: wickhelm exited with code " + std::to_string(exit.code);
    if (exit.standard_error.empty()) {
        how += ", nothing on standard error";
    } else {
        // Only this printed copy loses its final newline; the comparison further down uses the
        // untouched text.
        std::string shown = exit.standard_error;
        if (!shown.empty() && shown.back() == '\n') {
            shown.pop_back();
        }
        how += ", standard error: " + shown;
    }
    // The outcome is reported before it is compared, so the transcript shows the real exit even
    // when the check fails.
    say(how);
    if (exit.code != code) {
        return base::Error("expected exit code " + std::to_string(code));
    }
    if (exit.standard_error != standard_error) {
        return base::Error("expected on standard error: " + base::quoted(standard_error));
    }
    return {};
}

// Runs `work` against a second process with its own pipe and messenger while the first stays up,
// and returns the result of `work`. The process, messenger and run are locals, so `work` must not
// keep references to them. The new run gets the same options and can therefore start further
// processes in turn.
base::Result<void> ScenarioRun::with_another(std::function<base::Result<void>(ScenarioRun&)> const& work)
{
    // The options say how to start a process, so a run built without them can only use the one it
    // was given.
    if (!m_options) {
        return base::Error("this run cannot start another wickhelm");
    }
    auto process
        = BASE_TRY(WickhelmProcess::start(m_options->wickhelm, m_options->confinement, m_options->timeout_seconds));
    say("started another wickhelm with pipe descriptor " + std::to_string(process->child_descriptor()));
    Messenger messenger(process->pipe(), m_options->print);
    ScenarioRun run(messenger, *process, m_options);
    return work(run);
}

std::span<Scenario const> scenarios() { return all_scenarios; }

// Returns a pointer into the caller's list, valid as long as that list's storage, or null when no
// name matches exactly.
Scenario const* find_scenario(std::string_view name, std::span<Scenario const> list)
{
    for (auto const& scenario : list) {
        if (scenario.name == name) {
            return &scenario;
        }
    }
    return nullptr;
}

base::Result<void> run_scenario(Scenario const& scenario, RunOptions const& options)
{
    options.print("standin: scenario " + std::string(scenario.name) + ": " + std::string(scenario.summary));
    auto process = BASE_TRY(WickhelmProcess::start(options.wickhelm, options.confinement, options.timeout_seconds));
    options.print("standin: started " + options.wickhelm + " "
        + (options.confinement == Confinement::Confined ? "confined" : "unconfined") + " with pipe descriptor "
        + std::to_string(process->child_descriptor()));
    Messenger messenger(process->pipe(), options.print);
    // The run keeps a pointer to the options, which is what lets a scenario call `with_another`.
    ScenarioRun run(messenger, *process, &options);
    auto result = scenario.run(run);
    if (result.is_error()) {
        // What Wickhelm said on its way out tells why a stream ended early.
        messenger.hang_up();
        // The pipe is hung up before this wait, so a process still waiting for input sees the end
        // and can exit. A failed wait is ignored, so the scenario's own error is the one returned.
        auto exit = process->wait(5);
        if (!exit.is_error()) {
            options.print("standin: wickhelm ended with code " + std::to_string(exit.value().code) + ", signal "
                + std::to_string(exit.value().signal) + ", standard error: " + exit.value().standard_error);
        }
    }
    return result;
}

}

// The widget runtime object over a real outgoing link, with the doubles behind it: its
// start and start failures, the deferral of early inputs, the ended and closed states
// and its release.
#include <future>

#include <gtest/gtest.h>

#include "widget-sandbox/host/hosted/served_runtime.h"
#include "widget-sandbox/host/hosted/testing/doubles.h"
#include "widget-sandbox/host/runtime_entry.h"
#include "widget-sandbox/host/runtime_frames/runtime_frames.h"
#include "widget-sandbox/host/testing/fake_messenger.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace kind = widget_sandbox::stream::kind;

using namespace widget_sandbox::host;
using namespace widget_sandbox::host::hosted;
using namespace widget_sandbox::host::hosted::testing;
using widget_sandbox::host::testing::FakeMessenger;

namespace {

// Members are destroyed in reverse order, so the runtime goes before the link, the doubles and the
// messenger it was built on. `messenger` has to stay ahead of `link`, whose initialiser uses it.
struct RuntimeBench {
    FakeMessenger messenger;
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    std::shared_ptr<Doubles> doubles = std::make_shared<Doubles>();
    std::shared_ptr<EngineProcessLink> link = std::make_shared<EngineProcessLink>(
        std::make_shared<widget_sandbox::stream::FrameWriter>(messenger.service_end()), 2);
    std::shared_ptr<WidgetRuntime> runtime;

    void make()
    {
        runtime = widget_runtime_factory(doubled_components(doubles, platform))(
            link, std::make_shared<OpeningRecord const>());
    }
    // These values come back in the expected lines: "dark" and 300 in "renderer create dark 300",
    // the source in "sandbox start <p></p>", and the label as the reason of the frozen message.
    void start(std::string policy = "strict", std::string label = "Stopped")
    {
        HostConfig config;
        config.inner_width = 300;
        config.policy = std::move(policy);
        ThemeSetup setup;
        setup.theme.color_scheme = "dark";
        setup.stopped_label = std::move(label);
        runtime->start("<p></p>", std::move(config), std::move(setup));
    }
    // Ends the link so that no frame is waited for, and answers the frames sent.
    std::vector<std::pair<uint8_t, std::string>> frames()
    {
        // The link is finished after this, so a test reads its frames once, as its last use of the
        // link.
        link->close_link();
        messenger.service_end()->shutdown();
        std::vector<std::pair<uint8_t, std::string>> out;
        while (auto frame = messenger.next()) {
            // Keeps the first string of a frame, or "" when it has none; a diagnostic thus shows
            // its name without its detail.
            out.emplace_back(frame->kind, frame->strings.empty() ? "" : frame->strings[0]);
        }
        return out;
    }
};

}

// Each case makes one piece of the build fail through the doubles, then checks the log, the
// refused later calls, the single failure frame and the thread count.
TEST(ServedRuntime, a_failed_start_reports_its_text_once_and_builds_nothing_after_the_failing_piece)
{
    std::string const prefix = "the widget could not be built in the engine process: ";
    struct Case {
        std::string_view name;
        std::function<void(Doubles&)> arrange;
        std::string failure;
        std::vector<std::string> built;
    };
    Case const cases[] = {
        { "the validator does not boot", [](Doubles& d) { d.validator_boot_failure = "bundle-mismatch"; },
            prefix + "bundle-mismatch", { "validator boot dark on widget.validator" } },
        { "the renderer factory answers no renderer", [](Doubles& d) { d.renderer_gives_nothing = true; },
            prefix + "WidgetHost: the renderer factory returned nothing",
            { "validator boot dark on widget.validator", "renderer create dark 300", "sandbox start <p></p>" } },
        { "the script thread does not start", [](Doubles& d) { d.sandbox_failure = "JSThread widget.sandbox: no"; },
            prefix + "JSThread widget.sandbox: no",
            { "validator boot dark on widget.validator", "renderer create dark 300", "sandbox start <p></p>" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Threads let go by earlier tests may still be ending; counting them here would spoil the
        // comparison at the end.
        widget_sandbox::jobs::detail::wait_for_self_released_threads_for_testing();
        size_t const threads_before = thread_count();
        RuntimeBench bench;
        c.arrange(*bench.doubles);
        bench.make();
        bench.start();
        bench.start(); // A second start is ignored.
        // Later inputs are dropped; a probe finds no runtime.
        bench.runtime->set_visible(false);
        EXPECT_EQ(bench.runtime->probe("1"), "ERROR no runtime");
        bench.runtime.reset();
        EXPECT_EQ(bench.doubles->log.lines(), c.built);
        // Equality with a single frame shows that neither the ignored second start nor the release
        // reported again. In the first case its text is "the widget could not be built in the
        // engine process: bundle-mismatch".
        EXPECT_EQ(
            bench.frames(), (std::vector<std::pair<uint8_t, std::string>> { { kind::runtime_failure, c.failure } }));
        widget_sandbox::jobs::detail::wait_for_self_released_threads_for_testing();
        // The bench still exists here, so the threads must have ended with the runtime and not
        // with the bench.
        EXPECT_EQ(thread_count(), threads_before);
    }
}

// The comparison is exact and case-sensitive: "compat" causes no `__v_setPolicy` call, while
// "strict", "" and "Compat" cause one call each, with the value "strict".
TEST(ServedRuntime, the_policy_reaches_the_validator_unless_it_is_compat)
{
    for (std::string policy : { "compat", "strict", "", "Compat" }) {
        SCOPED_TRACE(policy);
        RuntimeBench bench;
        bench.make();
        bench.start(policy);
        bench.runtime.reset();
        EXPECT_EQ(bench.doubles->log.with_prefix("validator __v_setPolicy").size(), policy == "compat" ? 0u : 1u);
        for (auto const& line : bench.doubles->log.with_prefix("validator __v_setPolicy")) {
            EXPECT_EQ(line, "validator __v_setPolicy strict");
        }
    }
}

// An ended widget is not a closed runtime: the ended flag refuses probes and the inputs posted
// with `EndedStops::Yes`, while `deliver_text` still reaches the host thread.
TEST(ServedRuntime, after_the_engine_ended_inputs_and_probes_are_refused_but_platform_texts_pass)
{
    RuntimeBench bench;
    bench.make();
    bench.start();
    ASSERT_TRUE(bench.doubles->log.wait_for("engine boot"));
    // The reason and the label part ways: "crashed" goes to the messenger as the runtime failure,
    // while the renderer's frozen message carries "Stopped".
    bench.runtime->end_widget("crashed");
    ASSERT_TRUE(bench.doubles->log.wait_for("renderer message {\"type\":\"frozen\""));
    // The frozen message is sent on the host thread, which may run before the script
    // thread marks the engine ended; the stop report comes after that mark.
    ASSERT_TRUE(bench.doubles->log.wait_for("engine stop reported"));
    EXPECT_EQ(bench.doubles->log.with_prefix("renderer message {\"type\":\"frozen\""),
        std::vector<std::string> { R"(renderer message {"type":"frozen","reason":"Stopped","fatal":true})" });
    bench.runtime->set_visible(true);
    EXPECT_EQ(bench.runtime->probe("1"), "ERROR no runtime");
    bench.runtime->deliver_text("still here");
    ASSERT_TRUE(bench.doubles->log.wait_for("renderer input still here"));
    bench.runtime.reset();
    EXPECT_EQ(bench.doubles->log.with_prefix("engine visibility"), std::vector<std::string> {});
    auto frames = bench.frames();
    EXPECT_NE(
        std::find(frames.begin(), frames.end(), std::pair<uint8_t, std::string> { kind::runtime_failure, "crashed" }),
        frames.end());
    // The text made the whole round: in as the renderer input "still here", and out again as a
    // platform message with "echo " in front.
    EXPECT_NE(std::find(frames.begin(), frames.end(),
                  std::pair<uint8_t, std::string> { kind::platform_message_out, "echo still here" }),
        frames.end());
}

// With no host yet the theme is stored; `close` empties the store, and the later start returns at
// its closed check before building anything, so it does not report a failure either.
TEST(ServedRuntime, a_runtime_closed_before_its_start_drops_its_inputs_and_starts_nothing)
{
    widget_sandbox::jobs::detail::wait_for_self_released_threads_for_testing();
    size_t const threads_before = thread_count();
    RuntimeBench bench;
    bench.make();
    Theme theme;
    theme.color_scheme = "dark";
    bench.runtime->update_theme(std::move(theme));
    bench.runtime->close();
    bench.start();
    bench.runtime.reset();
    EXPECT_EQ(bench.doubles->log.lines(), std::vector<std::string> {});
    EXPECT_EQ(bench.frames(), (std::vector<std::pair<uint8_t, std::string>> {}));
    EXPECT_EQ(thread_count(), threads_before);
}

TEST(ServedRuntime, the_sink_validates_on_the_script_thread_and_sends_what_the_validator_answered)
{
    struct Case {
        std::string_view name;
        std::map<std::string, std::string> answers;
        std::function<std::string(FakeScriptEngine&)> call;
        std::string result;
        std::vector<std::string> messages; // Renderer messages after the set-up.
    };
    auto query = [](std::string text) {
        return [text](FakeScriptEngine& engine) { return engine.sink()->query(engine, text).text; };
    };
    // In the first case the validated query "(a)" becomes "(b)" while `n` stays 1; the same object
    // goes out under query id 1 and comes back as the answer. In the second the query is the
    // number 1, so it is left as it is. In the third the empty validation yields an error and no
    // message.
    Case const cases[] = {
        { "a media query is rewritten",
            { { "__v_validateQuery", R"x({"type":"matchMedia","query":"(a)","n":1})x" },
                { "__v_rewriteMediaQuery", "(b)" } },
            query("q"), R"x({"answer":{"type":"matchMedia","query":"(b)","n":1}})x",
            { R"x({"type":"query","qid":1,"query":{"type":"matchMedia","query":"(b)","n":1}})x" } },
        { "a media query whose query is no string is sent unchanged",
            { { "__v_validateQuery", R"({"type":"matchMedia","query":1})" } }, query("q"),
            R"({"answer":{"type":"matchMedia","query":1}})",
            { R"({"type":"query","qid":1,"query":{"type":"matchMedia","query":1}})" } },
        { "an empty validation is an invalid query", { { "__v_validateQuery", "" } }, query("q"),
            R"({"error":"invalid query"})", {} },
        { "a failed listen validation still sends the message", { { "__v_validateListen", "" } },
            [](FakeScriptEngine& engine) {
                // An empty validator answer becomes an empty type list, not a skipped message. The
                // two calls after it show that the following messages keep their call order.
                engine.sink()->listen(engine, "x");
                engine.sink()->prevent_default(engine, R"(["k"])");
                engine.sink()->request_frame();
                return std::string();
            },
            "",
            { R"({"type":"listen","types":[]})", R"({"type":"preventDefault","keys":["k"]})",
                R"({"type":"requestFrame"})" } },
        { "an empty anim list sends nothing", { { "__v_validateAnim", "[]" } },
            [](FakeScriptEngine& engine) {
                // The validated "[]" sends nothing; the frame request after it marks the place
                // where an animation message would have shown up.
                engine.sink()->anim(engine, "[1]");
                engine.sink()->request_frame();
                return std::string();
            },
            "", { R"({"type":"requestFrame"})" } },
        { "a fatal validator stops the widget and drops the batch", {},
            [](FakeScriptEngine& engine) {
                // Made before the fatal slot is set, so this request still reaches the renderer,
                // unlike the operations sent after it.
                engine.sink()->request_frame();
                return std::string();
            },
            "", { R"({"type":"requestFrame"})", R"({"type":"frozen","reason":"Stopped","fatal":true})" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeBench bench;
        bench.doubles->validator_answers = c.answers;
        bench.make();
        bench.start();
        ASSERT_TRUE(bench.doubles->log.wait_for("engine boot"));
        auto engine = bench.doubles->current_engine();
        ASSERT_NE(engine, nullptr);
        // Counts the messages sent so far, which are skipped below, so that a case lists just the
        // ones that follow.
        size_t const set_up = bench.doubles->log.with_prefix("renderer message").size();
        std::string result;
        engine->run_on_script_thread([&](FakeScriptEngine& e) { result = c.call(e); });
        // This case needs a further step: once the slot is set, the next sink call, `ops`, stops
        // the engine with "validator failed", and its "[1]" does not reach the renderer.
        if (c.name.starts_with("a fatal")) {
            std::shared_ptr<FatalSlot> fatal;
            {
                std::lock_guard lock(bench.doubles->lock);
                fatal = bench.doubles->fatal;
            }
            fatal->set("validator failed");
            engine->run_on_script_thread([](FakeScriptEngine& e) { e.sink()->ops(e, "[1]"); });
            ASSERT_TRUE(bench.doubles->log.wait_for("engine terminate validator failed"));
            ASSERT_TRUE(bench.doubles->log.wait_for("renderer message {\"type\":\"frozen\""));
            // Without this wait the probe below could find the engine not yet marked as ended.
            ASSERT_TRUE(bench.doubles->log.wait_for("engine stop reported"));
        }
        // The host thread has handled every step once a probe passed its barriers.
        EXPECT_EQ(bench.runtime->probe("x"),
            bench.doubles->log.with_prefix("engine terminate").empty() ? "evaluated x" : "ERROR no runtime");
        EXPECT_EQ(result, c.result);
        auto messages = bench.doubles->log.with_prefix("renderer message");
        std::vector<std::string> after(messages.begin() + static_cast<ptrdiff_t>(set_up), messages.end());
        for (auto& line : after) {
            line = line.substr(std::string_view("renderer message ").size());
        }
        EXPECT_EQ(after, c.messages);
        bench.runtime.reset();
    }
}

TEST(ServedRuntime, diagnostics_reach_the_messenger_through_the_host_thread_until_the_host_closes)
{
    RuntimeBench bench;
    bench.make();
    bench.start();
    ASSERT_TRUE(bench.doubles->log.wait_for("engine boot"));
    // Copies of the hooks the doubles were given. They outlive the runtime here, so a call after
    // the release has to do nothing.
    DiagnosticRelay relay;
    ChargeHook charge;
    {
        std::lock_guard lock(bench.doubles->lock);
        relay = bench.doubles->relay;
        charge = bench.doubles->charge_hook;
    }
    auto renderer = bench.doubles->current_renderer();
    ASSERT_NE(renderer, nullptr);
    renderer->report_diagnostic("font-missing", "Inter");
    relay("validator-note", "n");
    // The validator's running time is charged to the engine; nothing for 0.
    charge(0);
    charge(2.5);
    ASSERT_TRUE(bench.doubles->log.wait_for("engine charge"));
    // The probe's barriers: the host thread has sent both reports.
    EXPECT_EQ(bench.runtime->probe("x"), "evaluated x");
    // One line for two calls: `charge(0)` adds nothing, and 2.5 is logged as "2.500000".
    EXPECT_EQ(bench.doubles->log.with_prefix("engine charge"), std::vector<std::string> { "engine charge 2.500000" });
    // After the close (the engine ended) the renderer side's reports are dropped.
    bench.runtime->end_widget("terminated");
    ASSERT_TRUE(bench.doubles->log.wait_for("engine stop reported"));
    // The ended flag makes this probe answer before its barriers, so it does not wait for the host
    // thread.
    EXPECT_EQ(bench.runtime->probe("x"), "ERROR no runtime");
    renderer->report_diagnostic("late", "dropped");
    bench.runtime.reset();
    // After the release nothing is left to report to.
    renderer->report_diagnostic("later", "dropped");
    relay("later", "dropped");
    std::vector<std::string> diagnostics;
    std::string all;
    for (auto const& [kind, text] : bench.frames()) {
        all += std::to_string(kind) + " " + text + "\n";
        // The loop variable hides the namespace alias of the same name, except in front of `::`,
        // where lookup considers just namespaces, types and templates. The left side is therefore
        // the frame's kind and the right side the constant.
        if (kind == kind::diagnostic) {
            diagnostics.push_back(text);
        }
    }
    EXPECT_EQ(diagnostics, (std::vector<std::string> { "font-missing", "validator-note" })) << all;
}

// Two promises hold the start inside the validator's boot, so the input and the close surely fall
// after `started` was set and before the host is published.
TEST(ServedRuntime, a_close_during_the_start_drops_the_inputs_deferred_meanwhile)
{
    widget_sandbox::jobs::detail::wait_for_self_released_threads_for_testing();
    size_t const threads_before = thread_count();
    RuntimeBench bench;
    std::promise<void> booting;
    std::promise<void> go_on;
    // A shared future can be copied into the hook; a plain one cannot.
    auto go_on_future = go_on.get_future().share();
    bench.doubles->before_validator_boot = [&booting, go_on_future] {
        booting.set_value();
        go_on_future.wait();
    };
    bench.make();
    // The start blocks in the hook until `go_on` is set, so it needs a thread of its own; on this
    // one the test would hang.
    auto starting = std::async(std::launch::async, [&] { bench.start(); });
    booting.get_future().wait();
    // The start is running: these inputs are deferred, then the close drops them.
    bench.runtime->set_visible(false);
    // The close sees no host and cannot stop the engine itself. The start finds the closed mark
    // when its build is done, and returns before the replay and the initial state.
    bench.runtime->close();
    go_on.set_value();
    // Waits for the start to return, so that the release below does not overlap it.
    starting.get();
    bench.runtime.reset();
    EXPECT_EQ(bench.doubles->log.with_prefix("engine visibility"), std::vector<std::string> {});
    // No initial set-up either: the renderer was never asked to get ready.
    EXPECT_EQ(bench.doubles->log.with_prefix("renderer want-ready"), std::vector<std::string> {});
    // The engine that was built despite the close is still stopped, exactly once, with the reason
    // "terminated".
    EXPECT_EQ(
        bench.doubles->log.with_prefix("engine terminate"), std::vector<std::string> { "engine terminate terminated" });
    widget_sandbox::jobs::detail::wait_for_self_released_threads_for_testing();
    EXPECT_EQ(thread_count(), threads_before);
}

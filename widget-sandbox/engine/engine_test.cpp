/*
 * Boots small script bundles in an Engine and checks, as text, what the engine reports to its
 * host. Widget wires an engine to a TestPlatform for time and random bytes, a RecordingSink for
 * reports and ManualTimers for wake-ups. A typical test builds a bundle, calls boot(), sends tasks
 * through event() or deliver_event(), moves the clock or fires the timers by hand, and compares
 * the lines left in the sink. Since whole lines are compared, the wording, order and number of the
 * engine's reports are all part of what is pinned here. One test goes below the engine and drives
 * a ScriptContext directly with a stepping clock.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script_cache.h"
#include "widget-sandbox/engine/engine.h"
#include "widget-sandbox/engine/testing/engine_doubles.h"
#include "widget-sandbox/json/json_value.h"
#include "widget-sandbox/json/json_writer.h"

using namespace widget_sandbox;
using namespace widget_sandbox::engine;
using namespace widget_sandbox::engine::testing;

namespace {

// Holds one engine together with the doubles it talks to. The sink is shared with the engine's
// shared state, so a test can read the reports even after the engine has ended itself. Members are
// destroyed in reverse order, which lets go of `engine` before `timers`, the object its timer
// setter came from; keep that order.
struct Widget {
    std::shared_ptr<TestPlatform> platform;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    ManualTimers timers;
    std::shared_ptr<Engine> engine;

    // Forwards to the other constructor with a TestPlatform built from its defaults. Tests whose
    // result must not depend on elapsed time use the other constructor with still_clocks().
    explicit Widget(std::string bundle, host::HostConfig config = default_config(), std::string validator = {},
        std::string renderer = {}, ozmin::vm::CompiledScriptCache* compiled_scripts = nullptr)
        : Widget(std::make_shared<TestPlatform>(), std::move(bundle), std::move(config), std::move(validator),
            std::move(renderer), compiled_scripts)
    {
    }

    Widget(std::shared_ptr<TestPlatform> clocks, std::string bundle, host::HostConfig config,
        std::string validator = {}, std::string renderer = {},
        ozmin::vm::CompiledScriptCache* compiled_scripts = nullptr)
        : platform(std::move(clocks))
    {
        auto bundles = std::make_shared<BundleTexts>();
        bundles->sandbox = std::move(bundle);
        // Boot checks the version stamp of the validator bundle, so an empty text is replaced by a
        // valid stamp and most tests need not supply one. A case that wants a validator without a
        // stamp must therefore pass some other text, such as "var v;". The renderer gets no such
        // replacement: its text is handed on as given.
        bundles->validator = validator.empty() ? std::string(test_stamp()) : std::move(validator);
        bundles->renderer = std::move(renderer);
        auto shared = std::make_shared<host::EngineShared>(std::move(config), platform);
        // The sink is attached before the engine exists, so that nothing the engine reports from
        // its construction on can be missed.
        shared->set_host_sink(sink);
        // The markup given here comes back in the default bundle's boot log, "log info boot
        // <p>w</p>", which many expected lists begin with.
        engine = std::make_shared<Engine>(shared, bundles, "<p>w</p>", timers.setter(), compiled_scripts);
    }

    // Several expected stop texts quote the 50 ms limit set here, so changing it breaks them. The
    // two quotas of 1e9 ms are far beyond what a test can spend, which keeps throttling out of
    // tests that do not set a quota themselves.
    static host::HostConfig default_config()
    {
        host::HostConfig config;
        config.cpu_limit_ms = 50;
        config.memory_limit_bytes = 16 << 20;
        config.cpu_quota_ms = 1e9;
        config.main_thread_quota_ms = 1e9;
        return config;
    }

    std::vector<std::string> lines() const { return sink->lines(); }
    // Returns log lines of all levels, "log error" and "log warn" as well as "log info". The space
    // at the end of the prefix is part of the match.
    std::vector<std::string> logs() const { return sink->lines_starting("log "); }
    std::vector<std::string> stops() const { return sink->lines_starting("stopped "); }
    // Runs `code` as the handler of the widget's "event" task.
    void event(std::string_view payload = "") { engine->deliver_event("event", std::string(payload)); }
};

// Clocks that move only as the test says: limits then never depend on how fast the build runs.
std::shared_ptr<TestPlatform> still_clocks()
{
    return std::make_shared<TestPlatform>(TestPlatform::Steady::Frozen, TestPlatform::Cpu::Frozen);
}

// Only used in failure messages, to show all recorded lines when a count or a comparison does not
// hold.
std::string joined(std::vector<std::string> const& lines)
{
    std::string out;
    for (auto const& line : lines) {
        out += line + "\n";
    }
    return out;
}

// The body is pasted into the script source without any escaping, and it sees the task's text as
// the string `payload`. An exception thrown in the body is one thrown by the handler, not by the
// bundle.
std::string on_event(std::string_view body)
{
    return "handlers.event = function (payload) {" + std::string(body) + "};";
}

}

TEST(WidgetEngineBoot, boots_deletes_the_host_globals_and_replays_early_events)
{
    ozmin::vm::CompiledScriptCache cache;
    Widget widget(
        test_bundle(on_event("H('log', 'info:event ' + payload);")), Widget::default_config(), {}, {}, &cache);
    // These two events arrive before there is a script to take them. The engine has to keep them,
    // in order, until the boot handler and "loaded" are through.
    widget.event("early-1");
    widget.event("early-2");
    widget.engine->boot();
    // A second boot must change nothing: the exact log list and the single "loaded" line below
    // would both show a repeated run.
    widget.engine->boot();
    auto const lines = widget.lines();
    // Six lines are the boot diagnostic, the "loaded" report and four log lines. The assertion
    // stops the test before `lines[0]` could be read from an empty list.
    ASSERT_GE(lines.size(), 6u) << joined(lines);
    EXPECT_TRUE(lines[0].starts_with("diag boot sandbox bundle eval ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" ms (compiled)")) << lines[0];
    EXPECT_EQ(widget.logs(),
        (std::vector<std::string> {
            "log info boot <p>w</p>", "log info loaded ", "log info event early-1", "log info event early-2" }));
    EXPECT_EQ(widget.sink->lines_starting("loaded").size(), 1u);
    EXPECT_TRUE(widget.stops().empty());
    // The script reaches the host through these globals while the bundle is evaluated. After the
    // boot they must be gone from the global object, so that widget code run later cannot find
    // them by name; the events and logs still have to work without them.
    for (std::string_view global : { "__host", "__hostBinary", "__hostCanvas", "__hostOps", "__kwDispatch" }) {
        EXPECT_EQ(widget.engine->debug_evaluate("typeof " + std::string(global)), "undefined") << global;
    }
    widget.event("later");
    EXPECT_EQ(widget.logs().back(), "log info event later");
    EXPECT_EQ(widget.engine->debug_evaluate("1 + 1"), "2");
    EXPECT_EQ(widget.engine->debug_evaluate("undefined"), "undefined");
    // A thrown value comes back as text with "THREW " in front instead of ending the engine, so
    // debug_evaluate can probe expressions that fail.
    EXPECT_EQ(widget.engine->debug_evaluate("(function(){ throw 7; })()"), "THREW 7");
}

TEST(WidgetEngineBoot, a_failed_boot_ends_the_engine_with_its_report)
{
    std::string const no_stamp_validator = "var v;";
    std::string const hint
        = "the bundles and the glue must come from one release (rebuild the bundles with pnpm build:desktop)";
    struct Case {
        std::string_view name;
        std::string bundle;
        std::string validator;
        std::string renderer;
        std::vector<std::string> expected;
    };
    // The cases fail at different stages: the stamp check, the run of the bundle, its parse, the
    // lookup of a callable dispatch function, and the removal of the host globals. In the last two
    // the bundle itself runs without an error but leaves a global that cannot be deleted. Boot
    // must treat that as a failure, because the global would otherwise stay within the widget's
    // reach.
    Case const cases[] = {
        { "validator without a stamp", test_bundle(), no_stamp_validator, "",
            { "diag bundle-mismatch validator-bundle.js has no version stamp, this glue is widget-sandbox 0.6.5 "
              "(protocol 1, profile 1, sdk 1): "
                    + hint,
                "stopped sandbox bundle failed to load" } },
        { "renderer of another protocol", test_bundle(), "",
            "/* widget-sandbox version=2 protocol=2 profile=1 sdk=1 */",
            { "diag bundle-mismatch renderer-bundle.js is widget-sandbox 2 (protocol 2, profile 1, sdk 1), this glue "
              "is widget-sandbox 0.6.5 (protocol 1, profile 1, sdk 1): "
                    + hint,
                "stopped sandbox bundle failed to load" } },
        { "a bundle that throws", test_bundle("throw new TypeError('broken');"), "", "",
            { "log error Uncaught TypeError: broken", "stopped sandbox bundle failed to load" } },
        { "a syntax error", std::string(test_stamp()) + "function (", "", "",
            { "stopped sandbox bundle failed to load" } },
        { "no dispatch function", std::string(test_stamp()) + "var __kwDispatch = {};", "", "",
            { "stopped sandbox bundle failed to load" } },
        { "a host global frozen in place",
            test_bundle("Object.defineProperty(globalThis, '__hostOps', { value: 1, configurable: false });"), "", "",
            { "stopped sandbox bundle failed to load" } },
        { "the dispatch function frozen", test_bundle("Object.freeze(globalThis);"), "", "",
            { "stopped sandbox bundle failed to load" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Widget widget(c.bundle, Widget::default_config(), c.validator, c.renderer);
        // This event is waiting when the boot fails and must be dropped. The expected lists hold
        // no line for it.
        widget.event("early");
        widget.engine->boot();
        auto lines = widget.lines();
        std::vector<std::string> reports;
        for (auto const& line : lines) {
            if (line.starts_with("diag ") || line.starts_with("stopped ") || line.starts_with("log ")) {
                // The parser's own wording is not compared here: such a line is first reduced to
                // "syntax" and then removed, which leaves only the stop report to match.
                reports.push_back(line.starts_with("log error Uncaught SyntaxError") ? "syntax" : line);
            }
        }
        std::erase(reports, "syntax");
        // A thrown error's text may carry its stack on later lines.
        for (auto& report : reports) {
            // Without a newline find() gives npos, and substr(0, npos) keeps the whole text, so
            // single-line reports pass through unchanged.
            report = report.substr(0, report.find('\n'));
        }
        EXPECT_EQ(reports, c.expected);
        EXPECT_TRUE(widget.engine->is_terminated());
        EXPECT_TRUE(widget.sink->lines_starting("loaded").empty());
    }
}

// Cuts the part in parentheses off the end of the one boot diagnostic: "diag boot sandbox bundle
// eval 3 ms (compiled)" gives "(compiled)". With no such line, or with more than one, it returns a
// text that matches no expected status, so the caller's comparison fails instead of an index going
// out of range.
std::string boot_status(Widget const& widget)
{
    auto const boots = widget.sink->lines_starting("diag boot ");
    if (boots.size() != 1) {
        return "no boot event";
    }
    return boots[0].substr(boots[0].rfind('('));
}

TEST(WidgetEngineBoot, a_bundle_compiles_once_per_process_and_every_widget_imports_it)
{
    ozmin::vm::CompiledScriptCache cache;
    // 200 KiB of functions, so that the throw-away compilation's heap is far more than noise.
    std::string body = on_event("H('log', 'info:event ' + payload + ' ' + f0(1));");
    // The body starts with the event handler and grows by one function at a time until it reaches
    // 204,800 bytes. The handler calls f0(1), which builds b = [1, 2] and returns 2 - 1 = 1. The
    // "1" at the end of "event x 1" thus shows that functions of the compiled bundle really run.
    for (int i = 0; body.size() < 200 * 1024; ++i) {
        body += "function f" + std::to_string(i) + "(x) { var o = { a: x, b: [x, x + 1], c: 'text " + std::to_string(i)
            + "' }; return o.b[1] - o.a; }\n";
    }
    std::string const bundle = test_bundle(body);
    uint64_t const before = cache.compilations();
    Widget first(bundle, Widget::default_config(), {}, {}, &cache);
    first.engine->boot();
    // The first widget pays for the compilation. The second has the same text and the same cache,
    // so its boot must leave the counter where it is.
    EXPECT_EQ(cache.compilations(), before + 1);
    Widget second(bundle, Widget::default_config(), {}, {}, &cache);
    second.engine->boot();
    EXPECT_EQ(cache.compilations(), before + 1);
    for (Widget* widget : { &first, &second }) {
        EXPECT_EQ(boot_status(*widget), "(compiled)");
        EXPECT_TRUE(widget->stops().empty());
        widget->event("x");
        EXPECT_EQ(widget->logs().back(), "log info event x 1");
    }
    // The throw-away engine and the cached record are the process's: the widget that paid for
    // the compilation holds no more than the one that only imported it.
    uint64_t const compiled_in_use = first.engine->context_for_testing()->memory_in_use();
    uint64_t const imported_in_use = second.engine->context_for_testing()->memory_in_use();
    // The allowance is a quarter of the bundle, a little over 50 KiB. A compilation heap left
    // behind in the first engine would exceed it, while small differences between two live engines
    // do not. Only the first widget's use is bounded, as it is the one that compiled.
    EXPECT_LT(compiled_in_use, imported_in_use + bundle.size() / 4) << compiled_in_use << " " << imported_in_use;
}

TEST(WidgetEngineBoot, bundles_that_cannot_be_compiled_run_from_source_and_failures_keep_their_reports)
{
    ozmin::vm::CompiledScriptCache cache;
    struct Case {
        std::string_view name;
        std::string bundle;
        // The boot event's status, or the reports of a failed boot.
        std::string status;
        // Read only when `status` is empty; a case gives either a status or a list of reports.
        std::vector<std::string> reports;
    };
    Case const cases[] = {
        // Not UTF-8: never compiled, the engine's own parse replaces the byte.
        { "a bundle that is not UTF-8", test_bundle("var note = '\xff';"), "(source)", {} },
        // The throw is the bundle's run, in the widget's engine, from the compiled record.
        { "a bundle that throws", test_bundle("throw new TypeError('broken');"), "",
            { "log error Uncaught TypeError: broken", "stopped sandbox bundle failed to load" } },
        { "a bundle that does not parse", test_bundle("var = ;"), "",
            { "log error Uncaught SyntaxError", "stopped sandbox bundle failed to load" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // One cache serves all cases, so each case counts from the value it finds.
        uint64_t const before = cache.compilations();
        // The second widget meets a cache that already knows the text. It has to end with the same
        // status or the same reports as the first, which shows that a remembered failure is
        // reported as fully as a fresh one.
        for (int run = 0; run < 2; ++run) {
            Widget widget(c.bundle, Widget::default_config(), {}, {}, &cache);
            widget.engine->boot();
            if (!c.status.empty()) {
                EXPECT_EQ(boot_status(widget), c.status);
                EXPECT_TRUE(widget.stops().empty());
                continue;
            }
            std::vector<std::string> reports;
            for (auto const& line : widget.lines()) {
                if (line.starts_with("stopped ") || line.starts_with("log ")) {
                    std::string report = line.substr(0, line.find('\n'));
                    if (report.starts_with("log error Uncaught SyntaxError")) {
                        // The rest of the line is the parser's wording; only the kind of error is
                        // compared.
                        report = "log error Uncaught SyntaxError";
                    }
                    reports.push_back(report);
                }
            }
            EXPECT_EQ(reports, c.reports);
        }
        // Each text is tried once per process, whatever came of it.
        EXPECT_EQ(cache.compilations(), before + 1);
    }
}

namespace {

// A steady clock that stands still except for one step of `seconds` on the read numbered
// `at` (from 1) after `step_on_read`; the CPU clock is the thread's.
class SteppingClock final : public service_api::PlatformServices {
public:
    // CPU time and random bytes come from an ordinary TestPlatform. Only the steady clock is
    // scripted, so a test can choose exactly which read sees the time jump.
    double thread_cpu_seconds() override { return m_cpu.thread_cpu_seconds(); }
    int32_t time_zone_offset(int64_t) override { return 0; }
    void random(std::span<uint8_t> buffer) override { m_cpu.random(buffer); }
    // The step is applied before the value is returned, so the numbered read is itself the first
    // to see the new time. After step_on_read(2, 6) at 100 the reads give 100, 106, 106 and so on.
    double steady_seconds() override
    {
        // Zero means that no step is pending. The check before the decrement keeps the counter
        // from going below zero on later reads.
        if (m_reads_left > 0 && --m_reads_left == 0) {
            m_now += m_step;
        }
        return m_now;
    }
    // Counting starts afresh with each call, and a step still pending from an earlier call is
    // replaced.
    void step_on_read(int at, double seconds)
    {
        m_reads_left = at;
        m_step = seconds;
    }
    // Looks at the time without counting as a read, so a test can work out a deadline without
    // shifting the numbering.
    double now() const { return m_now; }

private:
    TestPlatform m_cpu;
    double m_now { 100 };
    int m_reads_left { 0 };
    double m_step { 0 };
};

}

TEST(WidgetEngineBoot, the_bundle_compilation_does_not_use_up_the_runs_wall_clock_limit)
{
    // The empty loop is long enough for the interpreter to poll for interrupts, which is when the
    // deadline is compared with the clock.
    std::string const bundle = std::string(test_stamp()) + "for (var i = 0; i < 200000; i++) {} var ran = 1;";
    struct Case {
        std::string_view name;
        // The read that moves the clock past the 5 s limit: the one that ends the compilation
        // (2), or the first of the run's own polls (3).
        int step_at;
        bool interrupted;
    };
    // The clock starts at 100 and the deadline is 105. In the first case the compilation is timed
    // from 100 to 106; the run then polls at 106 and must still go on, so those 6 s have to be
    // added to its deadline. In the second case both reads around the compilation give 100,
    // nothing is added, and the first poll at 106 is past 105.
    Case const cases[] = {
        { "a compilation of 6 s", 2, false },
        { "a run of 6 s after a quick compilation", 3, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ozmin::vm::CompiledScriptCache cache;
        auto clock = std::make_shared<SteppingClock>();
        auto context = ScriptContext::create(16 << 20, clock).release_value();
        context->state().wall_deadline = clock->now() + 5;
        // Armed after the deadline is set and right before the run, so that read number 1 is the
        // first one run_compiled_script makes. An additional clock read inside that call would
        // shift the numbers used in the cases.
        clock->step_on_read(c.step_at, 6);
        auto const run = context->run_compiled_script(bundle, "sandbox-bundle.js", cache);
        // Holds for the interrupted case too: the flag tells that the compiled record was what
        // ran, not that the run succeeded.
        EXPECT_TRUE(run.ran_compiled);
        EXPECT_EQ(run.error.has_value(), c.interrupted) << (run.error ? run.error->text.value_or("") : "");
        if (run.error) {
            EXPECT_EQ(run.error->text, "InternalError: interrupted");
        }
        EXPECT_EQ(cache.compilations(), 1u);
    }
}

TEST(WidgetEngineBoot, a_boot_handler_that_throws_still_gets_loaded_and_marks_the_widget_loaded)
{
    // The throw comes from the handler, not from the bundle's top level. A bundle that throws
    // while it is evaluated ends the engine; a handler that throws is only logged, and the boot
    // goes on to "loaded".
    Widget widget(test_bundle("handlers.boot = function () { throw new Error('no boot'); };"));
    widget.engine->boot();
    auto logs = widget.logs();
    for (auto& log : logs) {
        log = log.substr(0, log.find('\n'));
    }
    EXPECT_EQ(logs, (std::vector<std::string> { "log error Uncaught Error: no boot", "log info loaded " }));
    EXPECT_EQ(widget.sink->lines_starting("loaded").size(), 1u);
    EXPECT_TRUE(widget.stops().empty());
    EXPECT_FALSE(widget.engine->is_terminated());
}

TEST(WidgetEngineBoot, the_bundle_runs_under_a_wall_clock_limit_of_at_least_five_seconds)
{
    // The bundle's call of `random` moves the frozen steady clock on by `seconds`; its loop
    // then polls the clock against the bundle run's wall-clock limit. The CPU clock stands
    // still, so only the wall-clock limit can stop the run.
    std::string const bundle = test_bundle("H('random', '1'); for (var i = 0; i < 200000; i++) {}");
    struct Case {
        double cpu_limit_ms;
        double seconds;
        bool boots;
    };
    // The limit is the larger of 5 s and the CPU limit. With 100 ms the floor applies, so 4.5 s
    // pass and 5.5 s do not. With 6,000 ms the CPU limit applies, so 5.5 s pass and 6.5 s do not.
    Case const cases[] = {
        { 100, 4.5, true },
        { 100, 5.5, false },
        { 6000, 5.5, true },
        { 6000, 6.5, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cpu_limit_ms << " ms, " << c.seconds << " s");
        auto config = Widget::default_config();
        config.cpu_limit_ms = c.cpu_limit_ms;
        Widget widget(still_clocks(), bundle, config);
        // Must come before the boot, since the bundle calls `random` while it is being evaluated.
        widget.platform->advance_on_random(c.seconds);
        widget.engine->boot();
        EXPECT_EQ(widget.engine->is_terminated(), !c.boots) << joined(widget.lines());
        EXPECT_EQ(widget.sink->lines_starting("loaded").size(), c.boots ? 1u : 0u);
        if (!c.boots) {
            // The text names the configured CPU limit even where the floor of 5 s decided: the
            // case with 100 ms reports "more than 100 ms". The name in parentheses is the script
            // that was running.
            EXPECT_EQ(widget.stops(),
                (std::vector<std::string> { "stopped CPU limit exceeded: more than "
                    + std::to_string(static_cast<int>(c.cpu_limit_ms))
                    + " ms of continuous execution (sandbox-bundle.js)" }));
        }
    }
}

TEST(WidgetEngineBoot, a_bundle_that_deletes_the_host_globals_itself_still_boots)
{
    // The engine deletes these globals itself after the bundle has run, so it must accept finding
    // some already gone. That differs from a global that is present and cannot be deleted, which
    // fails the boot.
    Widget widget(test_bundle("delete globalThis.__host; delete globalThis.__hostBinary;"));
    widget.engine->boot();
    EXPECT_TRUE(widget.stops().empty());
    EXPECT_EQ(widget.logs().back(), "log info loaded ");
}

TEST(WidgetEngineHostile, contained_with_the_limit_texts_while_another_engine_goes_on)
{
    struct Case {
        std::string_view name;
        std::string handler;
        double cpu_limit_ms;
        std::string_view stop;
    };
    // The name in parentheses tells what was running when the limit struck: the task, a promise
    // job or a timer. The two memory cases get a CPU limit of 30 s, so that the 4 MiB limit is
    // reached first.
    Case const cases[] = {
        { "an endless loop", "for (;;) {}", 50,
            "stopped CPU limit exceeded: more than 50 ms of continuous execution (event)" },
        { "an endless loop in a promise job", "Promise.resolve().then(function () { for (;;) {} });", 50,
            "stopped CPU limit exceeded: more than 50 ms of continuous execution (promise job)" },
        { "an endless loop in a timer", "handlers.timer = function () { for (;;) {} }; H('timer', '[1, 0]');", 50,
            "stopped CPU limit exceeded: more than 50 ms of continuous execution (timer)" },
        { "an allocation bomb", "var a = []; for (;;) a.push('x'.repeat(65536) + a.length);", 30000,
            "stopped Memory limit exceeded (4 MB)" },
        { "a string bomb", "var s = 'x'; for (;;) s = s + s;", 30000, "stopped Memory limit exceeded (4 MB)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = Widget::default_config();
        config.cpu_limit_ms = c.cpu_limit_ms;
        config.memory_limit_bytes = 4 << 20;
        Widget hostile(test_bundle(on_event(c.handler)), config);
        // The neighbour keeps the default limits and is booted before the hostile handler runs.
        // Its answer afterwards shows that one engine's stop leaves another engine's state alone.
        Widget neighbour(test_bundle(on_event("H('log', 'info:still ' + payload);")));
        hostile.engine->boot();
        neighbour.engine->boot();
        hostile.event();
        // Only the timer case needs this. In the other cases the engine has already ended by now,
        // and firing the timers must not add a second stop.
        hostile.timers.fire_all();
        EXPECT_EQ(hostile.stops(), (std::vector<std::string> { std::string(c.stop) }));
        neighbour.event("here");
        EXPECT_EQ(neighbour.logs().back(), "log info still here");
        EXPECT_TRUE(neighbour.stops().empty());
        // A later event of the ended engine does nothing.
        hostile.event();
        EXPECT_EQ(hostile.stops().size(), 1u);
    }
}

TEST(WidgetEngineHostile, a_thrown_error_that_says_out_of_memory_is_only_logged)
{
    // The payload becomes the message of an ordinary Error. The engine therefore may not recognise
    // its own memory limit by the text of an exception, or a script could end up reported as out
    // of memory just by throwing these words.
    Widget widget(test_bundle(on_event("throw new Error(payload);")));
    widget.engine->boot();
    widget.event("Out of memory");
    widget.event("InternalError: out of memory");
    EXPECT_TRUE(widget.stops().empty());
    auto logs = widget.logs();
    ASSERT_GE(logs.size(), 2u);
    // Only the beginning is compared because the error's stack may follow. The two lines are
    // counted from the end, as the boot's own log lines come first.
    EXPECT_TRUE(logs[logs.size() - 2].starts_with("log error Uncaught Error: Out of memory"));
    EXPECT_TRUE(logs.back().starts_with("log error Uncaught Error: InternalError: out of memory"));
}

TEST(WidgetEngineHostile, a_promise_job_flood_is_drained_in_bounded_passes)
{
    // A long task limit: the flood is bounded by the drain, not by the clock.
    auto config = Widget::default_config();
    // On top of the drain's bound this rules out the CPU limit as the reason the flood ends.
    config.cpu_limit_ms = 60000;
    Widget widget(test_bundle("var ticks = 0; handlers.endTick = function () { ticks++; return '1'; };"
                              "var jobs = 0; function again() { jobs++; Promise.resolve().then(again); }"
                      + on_event("ticks = 0; jobs = 0; again();")
                      + "handlers.report = function () { H('log', 'info:' + ticks + ' ' + jobs); };"),
        config);
    widget.engine->boot();
    widget.event();
    // The report handler runs before the drain of its own task, so it sees the counts as the event
    // task left them: 1 call made by the handler itself and 20 times 100 jobs give 2001.
    widget.engine->deliver_event("report", "");
    EXPECT_TRUE(widget.stops().empty()) << joined(widget.stops());
    // 20 passes of at most 100 jobs, each pass ending with one "endTick"; the report
    // task's own drain runs 20 more passes.
    EXPECT_EQ(widget.logs().back(), "log info 20 2001");
}

TEST(WidgetEngineHostile, a_timer_flood_stops_at_max_timers_with_one_report)
{
    auto config = Widget::default_config();
    // With room for two timers, ids 1 and 2 are armed and ids 3 to 50 are refused. The last call
    // names id 1 again, which moves an armed timer to 20 ms instead of adding one, and so it is
    // accepted at the limit.
    config.max_timers = 2;
    Widget widget(test_bundle(on_event("for (var i = 1; i <= 50; i++) H('timer', '[' + i + ', 10]');"
                                       "H('timer', '[1, 20]');")),
        config);
    widget.engine->boot();
    widget.event();
    // 48 timers are refused, yet one line is expected: the report is not repeated for each
    // refusal.
    EXPECT_EQ(widget.sink->lines_starting("diag timer-limit-enforced"),
        (std::vector<std::string> {
            "diag timer-limit-enforced engine refused a timer beyond maxTimers=2; the shim did not stop it" }));
    EXPECT_EQ(widget.engine->armed_timers_for_testing(), 2u);
    auto const delays = widget.timers.delays();
    ASSERT_GE(delays.size(), 2u);
    // The script asks in milliseconds and the host's timer setter takes seconds, so 10 becomes
    // 0.01 and 20 becomes 0.02.
    EXPECT_EQ(delays[0], 0.01);
    EXPECT_EQ(delays[1], 0.02);
    widget.timers.fire_all();
    // Timer 2 is due first, because timer 1 was moved from 10 ms to 20 ms.
    EXPECT_EQ(widget.sink->lines_starting("log info timer "),
        (std::vector<std::string> { "log info timer 2", "log info timer 1" }));
}

TEST(WidgetEngineHostile, oversized_payloads_throw_a_range_error_the_script_sees)
{
    // The first call is one byte over the operation's limit, which is 65,536 bytes, or 131,840 for
    // "bridge". The error is thrown into the script, which catches it and goes on to a call of
    // 65,536 bytes. That second call is exactly at the limit for the first three operations. The
    // text is no JSON, and still the call returns normally, so a malformed argument of allowed
    // size does not throw.
    Widget widget(test_bundle(on_event("try { H(payload, 'x'.repeat(Number(payload === 'bridge' ? 131841 : 65537))); }"
                                       "catch (e) { H('log', 'info:' + e.name + ': ' + e.message); }"
                                       "try { H(payload, 'x'.repeat(65536)); H('log', 'info:fits'); }"
                                       "catch (e) { H('log', 'info:' + e.message); }")));
    widget.engine->boot();
    for (std::string_view op : { "stat", "intl", "timer", "bridge" }) {
        widget.event(op);
    }
    EXPECT_EQ(widget.sink->lines_starting("log info "),
        (std::vector<std::string> { "log info boot <p>w</p>", "log info loaded ",
            "log info RangeError: arguments too long: 65537 bytes of JSON, at most 65536 (stat)", "log info fits",
            "log info RangeError: arguments too long: 65537 bytes of JSON, at most 65536 (intl)", "log info fits",
            "log info RangeError: arguments too long: 65537 bytes of JSON, at most 65536 (timer)", "log info fits",
            "log info RangeError: arguments too long: 131841 bytes of JSON, at most 131840 (bridge)",
            "log info fits" }));
}

TEST(WidgetEngineHostile, storage_commits_past_the_quota_are_refused_and_reported_twenty_times)
{
    Widget widget(test_bundle(on_event("H('storage', payload);")));
    widget.engine->boot();
    // The payload names "session" first, but the local area is forwarded first: the order of the
    // reports does not follow the order of the keys.
    widget.event(R"({"session":{"b":"2"},"local":{"a":"1"}})");
    EXPECT_EQ(widget.sink->lines_starting("storage "),
        (std::vector<std::string> { "storage local a=1", "storage session b=2" }));
    // The JSON around the value takes 18 bytes, 15 before it and 3 after, which gives the 98,418
    // bytes named in the report.
    std::string const huge = "{\"local\":{\"a\":\"" + std::string(98400, 'x') + "\"}}";
    for (int i = 0; i < 25; ++i) {
        widget.event(huge);
    }
    auto const rejected = widget.sink->lines_starting("diag storage-rejected");
    // 25 commits are refused and 20 reported; the last five are dropped silently. The count of
    // "storage " lines, still two, shows that none of the 25 reached the host.
    ASSERT_EQ(rejected.size(), 20u);
    EXPECT_EQ(rejected[0], "diag storage-rejected a commit of 98418 bytes cannot be within the quota");
    EXPECT_EQ(widget.sink->lines_starting("storage ").size(), 2u);
}

TEST(WidgetEngineHostile, script_diagnostics_cannot_pose_as_engine_events)
{
    Widget widget(test_bundle(on_event("H('diag', payload);")));
    widget.engine->boot();
    std::string const long_name(100, 'n');
    struct Case {
        std::string payload;
        std::string expected;
    };
    // The text is split at the colon into a name and a detail, and a text without a colon gets an
    // empty detail. Names the engine uses for its own events are marked with "script:", others
    // pass unchanged. Names are cut to 64 bytes at a whole character: 63 letters and a character
    // of two bytes make 65, so that character is dropped and 63 bytes remain.
    Case const cases[] = {
        { "cpu-throttled:deferred 9 frames", "diag script:cpu-throttled deferred 9 frames" },
        { "bundle-mismatch", "diag script:bundle-mismatch " },
        { "storage-rejected:x", "diag script:storage-rejected x" },
        { "mine:detail", "diag mine detail" },
        { long_name + ":d", "diag " + long_name.substr(0, 64) + " d" },
        { std::string(63, 'a') + "\xC3\xA4:d", "diag " + std::string(63, 'a') + " d" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.payload);
        widget.event(c.payload);
        EXPECT_EQ(widget.sink->lines_starting("diag ").back(), c.expected);
    }
}

TEST(WidgetEngineHost, operations_answer_and_forward_as_the_sandbox_expects)
{
    // A long task limit: the 65,536 random numbers take more than the default 50 ms in a
    // sanitizer build, and the limit is not what this test is about.
    auto config = Widget::default_config();
    config.cpu_limit_ms = 10000;
    // The payload is itself code: the handler evaluates it and logs the result, so each event
    // yields the operation's own effect first and one "log info" line after it.
    Widget widget(test_bundle(on_event("var r = eval(payload); H('log', 'info:' + r);")), config);
    widget.engine->boot();
    struct Case {
        std::string_view code;
        std::string_view log;
    };
    // The platform double supplies the value 7 for each random byte. Counts that are negative, not
    // numeric or absent give an empty array, and 100,000 is cut to 65,536. The time is a multiple
    // of 0.1 ms, which the check tests by multiplying by 10 and comparing with the nearest
    // integer. An unknown operation returns undefined instead of throwing.
    Case const cases[] = {
        { "H('random', '3')", "log info [7,7,7]" },
        { "H('random', '-5') + H('random', 'abc') + H('random')", "log info [][][]" },
        { "H('random', '100000').split(',').length", "log info 65536" },
        { "(function () { var t = H('now'); return Math.abs(t * 10 - Math.round(t * 10)) < 1e-3; })()",
            "log info true" },
        { "H('query', '{\"q\":1}')", "log info {\"ok\":1}" },
        { "(HB() instanceof ArrayBuffer) + ' ' + HB()", "log info true null" },
        { "H('intl', '{}') === ''", "log info true" },
        { "H('nothing', 'x')", "log info undefined" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        widget.event(c.code);
        EXPECT_EQ(widget.sink->lines_starting("log ").back(), c.log) << joined(widget.lines());
    }
    // The handler's own log line follows the forwarded one.
    for (auto [code, forwarded] : { std::pair { "H('log', 'warn:hello')", "log warn hello" },
             { "H('log', 'plain')", "log plain " }, { "H('pd', '{}')", "pd {}" }, { "H('listen', 'x')", "listen x" },
             { "H('anim', 'a')", "anim a" }, { "H('ops', '[]')", "ops []" }, { "H('raf')", "requestFrame" } }) {
        SCOPED_TRACE(code);
        widget.event(code);
        auto const lines = widget.lines();
        // Guards the index below: `size() - 2` is unsigned and would wrap round with fewer than
        // two lines.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], forwarded);
    }
}

TEST(WidgetEngineHost, log_texts_are_cut_at_a_whole_character)
{
    Widget widget(test_bundle("var queue = [];"
                              "handlers.nextScript = function () { return queue.length ? queue.shift() : ''; };"
        + on_event("eval(payload);")));
    widget.engine->boot();
    // Each text runs past its byte count by a character of 2, 3 or 4 bytes that starts
    // inside the count; the cut drops the whole character.
    struct Case {
        std::string_view code;
        std::string_view prefix;
        std::string expected;
    };
    // With ä the text is 3,999 + 2 = 4,001 bytes, so 3,999 stay. "Uncaught " takes 9 bytes and
    // 3,990 letters follow, so the three bytes of the euro sign would end at 4,002. The last
    // source is 198 + 4 = 202 bytes against 200. Cutting at the exact byte count would leave a
    // broken UTF-8 sequence in each of them.
    Case const cases[] = {
        // A log line: 4,000 bytes.
        { "H('log', 'info:' + 'a'.repeat(3999) + '\\u00e4')", "log ", "log info " + std::string(3999, 'a') },
        // An uncaught error's line, "Uncaught " included: 4,000 bytes.
        { "throw 'a'.repeat(3990) + '\\u20ac'", "log error", "log error Uncaught " + std::string(3990, 'a') },
        // An external script's source in its diagnostic: 200 bytes.
        { "queue.push(JSON.stringify({ id: 1, src: 'a'.repeat(198) + '\\u{1F600}' }))", "diag script-skipped",
            "diag script-skipped external script not available: " + std::string(198, 'a') },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        widget.event(c.code);
        auto const lines = widget.sink->lines_starting(c.prefix);
        ASSERT_FALSE(lines.empty()) << joined(widget.lines());
        EXPECT_EQ(lines.back(), c.expected);
    }
}

TEST(WidgetEngineExternalScripts, run_inline_skip_external_and_share_the_task_deadline)
{
    // After a task the engine asks "nextScript" for work until the answer is no object, and hands
    // "scriptDone" a text such as "[3,true]" for each script. The event handler only fills the
    // queue; the scripts run after it, in the same task's step.
    Widget widget(test_bundle("var queue = [];"
                              "handlers.nextScript = function () { return queue.length ? queue.shift() : ''; };"
                              "handlers.scriptDone = function (r) { H('log', 'info:done ' + r); };"
        + on_event("queue = JSON.parse(payload).map(function (s) { return JSON.stringify(s); });")));
    widget.engine->boot();
    // Script 4 has a source but no code, so it is skipped and reported as not run. Script 2.9
    // throws: the error is logged, and it still counts as run, with its id cut to 2. In the last
    // one the id is a string and becomes 0, and the source that is not a string is ignored, so its
    // code runs.
    widget.event(R"js([{"id":3,"code":"H('log','info:ran 3')"},{"id":4,"src":"a.js"},{"id":2.9,"code":"throw 1"},)js"
                 R"js({"id":"7","src":7,"code":"H('log','info:ran 0')"}])js");
    EXPECT_EQ(widget.sink->lines_starting("log "),
        (std::vector<std::string> { "log info boot <p>w</p>", "log info loaded ", "log info ran 3",
            "log info done [3,true]", "log info done [4,false]", "log error Uncaught 1", "log info done [2,true]",
            "log info ran 0", "log info done [0,true]" }));
    EXPECT_EQ(widget.sink->lines_starting("diag script-skipped"),
        (std::vector<std::string> { "diag script-skipped external script not available: a.js" }));

    // Each script spins for 20 ms; fresh deadlines per script would let all of them run.
    Widget spinning(test_bundle("var n = 0; handlers.nextScript = function () { n++; return JSON.stringify({ id: n,"
                                " code: 'var s = H(\"now\"); while (H(\"now\") - s < 20) {}' }); };"));
    // No event is needed, since the boot already steps through the scripts. The limit of 50 ms is
    // spent during about the third script; which one it is depends on the machine, so the number
    // after "inline-script-" is left out of the comparison.
    spinning.engine->boot();
    auto const stops = spinning.stops();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_TRUE(stops[0].starts_with("stopped CPU limit exceeded: more than 50 ms of continuous execution "
                                     "(inline-script-"))
        << stops[0];
}

// The answers of "nextScript", as texts: each task's step runs scripts until an answer is not
// an object (and then waits for the next task), converting ids to 32 bits.
TEST(WidgetEngineExternalScripts, answers_that_are_not_objects_end_the_step_and_ids_saturate)
{
    struct Case {
        std::vector<std::string> answers;
        std::vector<std::string> first_task;
        std::vector<std::string> second_task;
    };
    // An answer that is no object is used up, ends the step and leaves the rest for the next task;
    // the third case meets two of them and so runs nothing in two tasks. Space after an object is
    // accepted, other text after it is not. Ids are cut towards zero and held within 32 bits, so
    // -1e12 becomes -2147483648. Of two "id" keys the first one counts. Values of the wrong type
    // are ignored, with the id becoming 0.
    Case const cases[] = {
        { { "", R"({"id":1})" }, {}, { "done [1,true]" } },
        { { "null", R"({"id":1})" }, {}, { "done [1,true]" } },
        { { "[1]", "7", R"({"id":1})" }, {}, {} },
        { { "{\"id\":5} \t\r\n", R"({"id":6} x)", R"({"id":7})" }, { "done [5,true]" }, { "done [7,true]" } },
        { { R"({"id":-1e12})", R"({"id":1e12})", R"({"id":-0.5})", R"({"id":1,"id":2})" },
            { "done [-2147483648,true]", "done [2147483647,true]", "done [0,true]", "done [1,true]" }, {} },
        { { R"({"id":{"n":1},"code":7,"src":null})", "{\"id\":[8]}" }, { "done [0,true]", "done [0,true]" }, {} },
    };
    for (auto const& c : cases) {
        std::string answers = "[";
        for (auto const& answer : c.answers) {
            // Each answer is encoded as a JSON string, so JSON.parse in the bundle gives back the
            // exact text, including texts that are not valid JSON. A length of 1 means that only
            // the opening bracket is there, so no comma goes before the first answer.
            answers += (answers.size() > 1 ? "," : "") + json::json_to_string(json::JsonValue::string(answer));
        }
        answers += "]";
        SCOPED_TRACE(answers);
        Widget widget(still_clocks(),
            test_bundle("var queue = [];"
                        "handlers.nextScript = function () { return queue.length ? queue.shift() : ''; };"
                        "handlers.scriptDone = function (r) { H('log', 'info:done ' + r); };"
                + on_event("if (payload) queue = JSON.parse(payload);")),
            Widget::default_config());
        widget.engine->boot();
        auto const done = [&widget] {
            auto lines = widget.sink->lines_starting("log info done ");
            for (auto& line : lines) {
                // "log info " is 9 characters long; what stays is in the form the cases use.
                line.erase(0, 9);
            }
            return lines;
        };
        widget.event(answers);
        EXPECT_EQ(done(), c.first_task);
        // The empty payload leaves the queue untouched, so this task's step takes up what the
        // first one left.
        widget.event();
        // The sink keeps the lines of both tasks, so the second check expects the first task's
        // list with the second's added to it.
        auto all = c.first_task;
        all.insert(all.end(), c.second_task.begin(), c.second_task.end());
        EXPECT_EQ(done(), all);
    }

    // One step handles at most 1000 scripts; the rest wait for the next task.
    Widget endless(still_clocks(),
        test_bundle("var n = 0, done = 0, started = false;"
                    "handlers.nextScript = function () {"
                    " return started && n < 1500 ? JSON.stringify({ id: ++n }) : ''; };"
                    "handlers.scriptDone = function () { done++; };"
            + on_event("started = true; H('log', 'info:done ' + done);")),
        Widget::default_config());
    endless.engine->boot();
    // The handler logs the count before its own task's step runs. The three events therefore show
    // 0, then the 1,000 scripts of the first step, then all 1,500. `started` keeps the boot's step
    // from using up any of them.
    endless.event();
    endless.event();
    endless.event();
    EXPECT_EQ(endless.sink->lines_starting("log info done "),
        (std::vector<std::string> { "log info done 0", "log info done 1000", "log info done 1500" }));
}

// Module scripts run as modules that can import nothing; import() in any widget code checks
// its options first and is then refused.
TEST(WidgetEngineExternalScripts, modules_run_and_every_module_load_is_refused)
{
    struct Case {
        char const* name;
        char const* type;
        char const* code;
        std::vector<std::string> logs;
    };
    // Turns an import() call into a statement that logs its outcome. The closing semicolon lets
    // several of them be joined into one script.
    auto const settle = [](char const* call) {
        return std::string(call)
            + ".then(function () { H('log', 'info:loaded'); }, function (e) {"
              " H('log', 'info:' + e.name + ': ' + e.message); });";
    };
    std::string const calls[] = { settle("import('x')"), settle("import('x', 5)"),
        settle("import('x', { with: 'json' })"), settle("import('x', { with: { type: 'json' } })"),
        settle("import('x', { with: undefined })"), settle("import({ toString: function () { throw 'spec'; } }, 5)") };
    // One entry for each call, in the same order. A number or a string as options is refused for
    // its type, an attribute such as `type` as unsupported, and `with: undefined` counts as no
    // attributes. In the last call both arguments are bad; the string thrown by toString has
    // neither name nor message, which gives "undefined: undefined" and shows that the specifier is
    // converted before the options are checked.
    std::vector<std::string> const refusals = { "log info TypeError: modules cannot be imported here",
        "log info TypeError: import: expected object or undefined, got number",
        "log info TypeError: import: expected object or undefined, got string",
        "log info TypeError: Unsupported import attributes", "log info TypeError: modules cannot be imported here",
        "log info undefined: undefined" };
    std::string const all_calls = calls[0] + calls[1] + calls[2] + calls[3] + calls[4] + calls[5];
    // A refused static import is an error of the whole module, so its body does not run at all,
    // whereas a refused import() is a rejected promise and the script around it goes on. The logs
    // are compared as complete lists, so the absence of "ran" is checked as well.
    Case const cases[] = {
        { "a module with exports, its meta object empty with a null prototype", "module",
            "export let x = 1; export default 2; var m = import.meta;"
            " H('log', 'info:' + (m === import.meta) + ' ' + Object.getPrototypeOf(m) + ' ' + Object.keys(m).length);",
            { "log info true null 0" } },
        { "a static import ends the module before it runs", "module", "import 'x'; H('log', 'info:ran');",
            { "log error Uncaught TypeError: modules cannot be imported here" } },
        { "a re-export is refused alike", "module", "export * from 'x';",
            { "log error Uncaught TypeError: modules cannot be imported here" } },
        { "top-level await goes on in the jobs", "module",
            "H('log', 'info:before'); await null; H('log', 'info:after');", { "log info before", "log info after" } },
        { "a module that throws", "module", "throw new RangeError('no');", { "log error Uncaught RangeError: no" } },
        { "a module's syntax is strict", "module", "with ({}) {}",
            { "log error Uncaught SyntaxError: 'with' statements are not allowed" } },
        { "import() in a module", "module", all_calls.c_str(), refusals },
        { "import() in a classic script", "text/javascript", all_calls.c_str(), refusals },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Widget widget(test_bundle("var queue = [];"
                                  "handlers.nextScript = function () { return queue.length ? queue.shift() : ''; };"
            + on_event("queue = JSON.parse(payload).map(function (s) { return JSON.stringify(s); });")));
        widget.engine->boot();
        std::string script = "[{\"id\":1,\"type\":\"" + std::string(c.type) + "\",\"code\":\"";
        for (char ch : std::string_view(c.code)) {
            // Only double quotes are escaped, so the code of a case must not contain backslashes
            // or control characters; those would make the payload invalid or change the script.
            script += ch == '"' ? std::string("\\\"") : std::string(1, ch);
        }
        widget.event(script + "\"}]");
        auto logs = widget.sink->lines_starting("log ");
        // Drops the two lines of the boot, "boot" and "loaded", so that a case lists only what its
        // script logs.
        logs.erase(logs.begin(), logs.begin() + 2);
        EXPECT_EQ(logs, c.logs) << joined(widget.lines());
    }
}

TEST(WidgetEngineBudget, deferrable_tasks_wait_while_the_quota_is_spent)
{
    auto config = Widget::default_config();
    // Any cost spends so small a quota, however little processor time a loaded machine gives.
    config.cpu_quota_ms = 1e-6;
    config.cpu_limit_ms = 500;
    Widget widget(test_bundle("handlers.frame = function (p) { var s = H('now'); while (H('now') - s < 30) {}"
                              " H('log', 'info:frame ' + p); };"),
        config);
    widget.engine->boot();
    // The boot's own cost leaves the window first.
    widget.platform->advance(5);
    // The window is empty at this point, so the first frame runs and spends the quota. The second
    // is deferred and reported, and the third takes its place with the later payload. The "event"
    // task counts as input and runs in spite of the spent quota.
    widget.engine->deliver_event("frame", "1");
    widget.engine->deliver_event("frame", "2");
    widget.engine->deliver_event("frame", "3");
    widget.engine->deliver_event("event", "input");
    EXPECT_EQ(widget.sink->lines_starting("log info "),
        (std::vector<std::string> {
            "log info boot <p>w</p>", "log info loaded ", "log info frame 1", "log info event input" }));
    auto const throttled = widget.sink->lines_starting("diag cpu-throttled");
    ASSERT_EQ(throttled.size(), 1u);
    EXPECT_TRUE(throttled[0].starts_with("diag cpu-throttled deferred 1 frame: ")) << throttled[0];
    // The wake-up runs the one deferred frame with the later payload.
    widget.platform->advance(5);
    // Five seconds take the first frame's cost out of the 1,000 ms window, so the wake-up finds
    // room. Frame 2 does not run at all, since its payload was replaced.
    widget.timers.fire_all();
    EXPECT_EQ(widget.sink->lines_starting("log info frame"),
        (std::vector<std::string> { "log info frame 1", "log info frame 3" }));
}

// On clocks that stand still, only the host's charges spend the window, so every refusal
// and wake-up below is exact however fast the build runs.
TEST(WidgetEngineBudget, deferred_tasks_coalesce_report_by_name_and_wake_in_their_order)
{
    auto config = Widget::default_config();
    config.cpu_quota_ms = 100;
    config.cpu_limit_ms = 500;
    Widget widget(still_clocks(), test_bundle(), config);
    widget.engine->boot();
    // 150 ms against a quota of 100 ms: from here on deferrable tasks are refused, while the
    // "event" task below still runs.
    widget.engine->charge_host_cpu(150);
    // Timers are merged only with the same payload, so "4" sent twice is one waiting task and "5"
    // another. Frames are merged whatever their payload, and the latest payload wins.
    widget.engine->deliver_event("timer", "4");
    widget.engine->deliver_event("timer", "4");
    widget.engine->deliver_event("timer", "5");
    widget.engine->deliver_event("frame", "1");
    widget.engine->deliver_event("frame", "2");
    widget.engine->deliver_event("event", "input");
    // A second report waits a second, and then names every task deferred since the first.
    widget.platform->advance(1);
    widget.engine->charge_host_cpu(300);
    // This refusal brings the second report. It counts refusals and not waiting tasks: after the
    // first "timer 4" came two more timers and three frames, although only two timers and one
    // frame are waiting.
    widget.engine->deliver_event("frame", "3");
    EXPECT_EQ(widget.sink->lines_starting("log info "),
        (std::vector<std::string> { "log info boot <p>w</p>", "log info loaded ", "log info event input" }));
    EXPECT_EQ(widget.sink->lines_starting("diag cpu-throttled"),
        (std::vector<std::string> { "diag cpu-throttled deferred 1 timer: 150 ms of the 100 ms per 1000 ms budget used",
            "diag cpu-throttled deferred 3 frames, 2 timers: 200 ms of the 100 ms per 1000 ms budget used" }));

    // A wake-up while the window is still spent defers them again, once each, in their order.
    widget.timers.fire_all();
    EXPECT_EQ(widget.sink->lines_starting("log info ").size(), 3u);
    // Long enough for the charges to leave the window. The next wake-up runs the tasks in the
    // order in which they were first deferred, which puts both timers before the frame.
    widget.platform->advance(10);
    widget.timers.fire_all();
    auto logs = widget.sink->lines_starting("log info ");
    logs.erase(logs.begin(), logs.begin() + 3);
    EXPECT_EQ(logs, (std::vector<std::string> { "log info timer 4", "log info timer 5", "log info frame 3" }));
    EXPECT_TRUE(widget.stops().empty());
}

TEST(WidgetEngineBudget, a_throttle_that_outlasts_the_kill_setting_ends_the_widget)
{
    auto config = Widget::default_config();
    config.cpu_quota_ms = 100;
    config.cpu_kill_after_ms = 2000;
    Widget widget(still_clocks(), test_bundle(), config);
    widget.engine->boot();
    // Refusals less than a window apart keep one episode open; a gap of more starts another.
    double const steps[] = { 0, 1.25, 0.9, 0.9, 0.9 };
    for (size_t i = 0; i < std::size(steps); ++i) {
        widget.platform->advance(steps[i]);
        // Charged anew at each step, so that the window is spent again when the frame arrives.
        widget.engine->charge_host_cpu(400);
        widget.engine->deliver_event("frame", std::to_string(i));
        EXPECT_EQ(widget.engine->is_terminated(), i == 4) << i;
    }
    EXPECT_EQ(widget.stops(),
        (std::vector<std::string> {
            "stopped CPU quota: throttled for 2.7 s (100 ms per 1000 ms, cpuKillAfterMs=2000)" }));
    // Input no longer runs, and nothing more is reported.
    widget.engine->deliver_event("event", "input");
    EXPECT_EQ(widget.sink->lines_starting("log info event").size(), 0u);
    EXPECT_EQ(widget.stops().size(), 1u);
}

// Each operation entry costs the main-thread window 0.025 ms and each drawing command in its
// "cmds" array 0.002 ms; a quota of 0.03 ms lets the next frame run below it and defers it above.
TEST(WidgetEngineBudget, operation_batches_charge_the_main_thread_window_by_entries_and_commands)
{
    struct Case {
        std::string_view batch;
        int32_t entries;
        bool frame_runs;
    };
    // One entry with two commands costs 0.025 + 0.004 = 0.029 ms and stays below the quota; a
    // third command makes it 0.031 ms. Nested arrays and objects count as one command each, and
    // the comma, bracket and escaped quote inside the string must not be taken for separators. Two
    // entries cost 0.05 ms without any command.
    Case const cases[] = {
        { R"([{"op":"a","cmds":[]}])", 1, true },
        { R"([{"op":"a","cmds":[ 1 , [2,3] ]}])", 1, true },
        { R"([{"op":"a","cmds":[1,[2,3],4]}])", 1, false },
        { R"([{"op":"a","cmds":["x,y]\"",{"k":[1,2]},3]}])", 1, false },
        { R"([{"op":"a","cmds":[]},{"op":"b","cmds":[]}])", 2, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.batch);
        auto config = Widget::default_config();
        config.main_thread_quota_ms = 0.03;
        Widget widget(still_clocks(), test_bundle(on_event("H('ops', payload);")), config);
        widget.engine->boot();
        widget.event(c.batch);
        widget.engine->deliver_event("frame", "1");
        EXPECT_EQ(widget.sink->lines_starting("log info frame").size(), c.frame_runs ? 1u : 0u);
        widget.timers.fire_all();
        EXPECT_EQ(widget.sink->last_report().g, c.entries);
    }
}

// A task may make 128 layout queries and block the renderer for 1,000 ms with them (the time
// the host says it spent on its own work aside); the query past either limit is still
// answered, later ones get the budget's answer, and the task ends with the limit's text.
TEST(WidgetEngineBudget, layout_queries_past_the_task_budget_end_the_task)
{
    struct Case {
        char const* name;
        double query_seconds;
        double host_seconds;
        int answered;
        std::string stop;
    };
    // By count, query 129 is the first past 128 and is still answered. By time, three queries of
    // 0.3 s make 0.9 s and the fourth makes 1.2 s, so four are answered. In the last case 0.299 s
    // of each query is the host's own, which leaves 0.001 s: 129 queries come to 0.129 s, so the
    // count is reached first.
    Case const cases[] = {
        { "by count", 0, 0, 129,
            "stopped Layout query limit exceeded: more than 128 layout queries in one event task (event)" },
        { "by time", 0.3, 0, 4,
            "stopped Layout query limit exceeded: host queries blocked the renderer for more than 1000 ms in one "
            "event task (event)" },
        { "the host's own work is not charged", 0.3, 0.299, 129,
            "stopped Layout query limit exceeded: more than 128 layout queries in one event task (event)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Widget widget(still_clocks(),
            test_bundle(on_event("for (var i = 1; i <= 200; i++) {"
                                 " var a = H('query', '{}'); if (a !== '{\"ok\":1}') H('log', 'info:' + i + ' ' + a); }"
                                 "H('log', 'info:not stopped');")),
            Widget::default_config());
        // The sink's answer carries the seconds the host claims for its own work; the engine takes
        // them off the time it measured for the query.
        widget.sink->query_answer.number = c.host_seconds;
        // Moves the clock while the query is being answered, which is what the engine sees as time
        // spent blocked. The captured references stay valid because the engine is only used within
        // this pass of the loop.
        widget.sink->during_query = [&widget, &c] { widget.platform->advance(c.query_seconds); };
        widget.engine->boot();
        widget.event();
        auto logs = widget.logs();
        logs.erase(logs.begin(), logs.begin() + 2);
        // The stop comes at the script's next interrupt poll: a few more queries may be made,
        // and each gets the budget's answer.
        ASSERT_FALSE(logs.empty()) << joined(widget.lines());
        for (size_t i = 0; i < logs.size(); ++i) {
            // The first refused query follows the last answered one, so the numbers begin at 130
            // by count and at 5 by time and go up without a gap. A script that ran to its end
            // would log "not stopped" and fail this comparison.
            EXPECT_EQ(logs[i],
                "log info " + std::to_string(c.answered + 1 + int(i)) + " {\"error\":\"query budget exceeded\"}");
        }
        EXPECT_EQ(widget.stops(), (std::vector<std::string> { c.stop }));
        EXPECT_EQ(widget.sink->lines_starting("query ").size(), size_t(c.answered));
        EXPECT_TRUE(widget.engine->is_terminated());
    }
}

TEST(WidgetEngineInbound, safe_areas_and_visibility_reach_the_script_as_the_host_sends_them)
{
    double const infinite = std::numeric_limits<double>::infinity();
    auto config = Widget::default_config();
    config.cpu_quota_ms = 100;
    Widget widget(still_clocks(),
        test_bundle("handlers.boot = function (p) {"
                    " H('log', 'info:boot ' + JSON.stringify(JSON.parse(p).config.contentSafeArea)); };"
                    "handlers.safeArea = function (p) { H('log', 'info:safeArea ' + p); };"
                    "handlers.visibility = function (p) { H('log', 'info:visibility ' + p); };"
                    "handlers.event = function (p) { H(p); };"),
        config);
    // Before the boot the insets go into the boot's configuration, with no event.
    widget.engine->set_safe_area({ 1, 2, 3, 4, 5, 6 });
    widget.engine->boot();
    // JSON has no infinities and no NaN, so each value that is not finite is sent as 0. After the
    // boot a change reaches the script as a "safeArea" event.
    widget.engine->set_safe_area({ infinite, 2.5, -infinite, std::nan(""), 0, 7 });
    // The state the widget is in already: nothing.
    widget.engine->visibility_changed(true);
    widget.engine->visibility_changed(false);
    // A frame asked for while hidden waits for visibility; a frame refused by the spent
    // window waits for it too.
    widget.event("raf");
    widget.engine->charge_host_cpu(150);
    widget.engine->deliver_event("frame", "1");
    // By now the charge of 150 ms has left the window, so only the hidden state holds the deferred
    // frame back. The timers are not fired in this test: becoming visible is what releases both
    // the requested and the deferred frame.
    widget.platform->advance(2);
    widget.engine->visibility_changed(true);
    std::vector<std::string> seen;
    // Log lines and frame requests are gathered into one list, because their order relative to
    // each other matters: the script first learns that it is visible, then the host is asked for a
    // frame, then the deferred frame runs. Other reports, such as the throttling diagnostic, are
    // left out.
    for (auto const& line : widget.lines()) {
        if (line.starts_with("log info ") || line == "requestFrame") {
            seen.push_back(line);
        }
    }
    EXPECT_EQ(seen,
        (std::vector<std::string> {
            R"(log info boot {"top":1,"right":2,"bottom":3,"left":4,"cornerLeft":5,"cornerRight":6})",
            "log info loaded ",
            R"(log info safeArea {"top":0,"right":2.5,"bottom":0,"left":0,"cornerLeft":0,"cornerRight":7})",
            R"(log info visibility {"visible":false})", R"(log info visibility {"visible":true})", "requestFrame",
            "log info frame 1" }));
}

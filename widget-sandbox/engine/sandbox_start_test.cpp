#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_meter/meter.h"
#include "widget-sandbox/engine/sandbox_start.h"
#include "widget-sandbox/engine/testing/engine_doubles.h"
#include "widget-sandbox/json/json_writer.h"

using namespace widget_sandbox;
using namespace widget_sandbox::engine;
using namespace widget_sandbox::engine::testing;

namespace {

struct Started {
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<host::EngineHandle> handle;
};

host::HostConfig fast_config()
{
    host::HostConfig config;
    config.cpu_limit_ms = 50;
    return config;
}

Started start(DebugEvaluation debug, std::string_view extra, host::HostConfig config = fast_config(),
    host::ReportSink report = nullptr)
{
    auto bundles = std::make_shared<BundleTexts>();
    bundles->sandbox = test_bundle(extra);
    bundles->validator = std::string(test_stamp());
    Started started;
    auto handle = widget_sandbox_start(bundles, debug)(
        "<p>x</p>", config, nullptr, std::move(report), std::make_shared<TestPlatform>());
    EXPECT_TRUE(handle.has_value());
    started.handle = handle.release_value();
    started.handle->set_host_sink(started.sink);
    EXPECT_TRUE(started.handle->boot());
    return started;
}

}

TEST(WidgetSandboxStart, widgets_run_on_their_threads_and_one_ending_leaves_the_other)
{
    auto hostile = start(DebugEvaluation::Off,
        "handlers.event = function (p) { if (p === 'spin') for (;;) {} H('timer', '[' + p + ', 5]'); };");
    auto calm = start(DebugEvaluation::On, "handlers.event = function (p) { H('log', 'info:got ' + p); };");
    ASSERT_TRUE(hostile.sink->wait_for("loaded"));
    ASSERT_TRUE(calm.sink->wait_for("loaded"));

    hostile.handle->queue_event("7");
    ASSERT_TRUE(hostile.sink->wait_for("log info timer 7"));
    hostile.handle->queue_event("spin");
    ASSERT_TRUE(hostile.sink->wait_for("stopped "));
    EXPECT_EQ(hostile.sink->lines_starting("stopped "),
        (std::vector<std::string> { "stopped CPU limit exceeded: more than 50 ms of continuous execution (event)" }));

    calm.handle->queue_event("after");
    ASSERT_TRUE(calm.sink->wait_for("log info got after"));
    calm.handle->queue_frame(33.35);
    ASSERT_TRUE(calm.sink->wait_for("log info frame 33.300000000000004"));
    EXPECT_EQ(calm.handle->evaluate("1 + 1"), "2");
    // The debug probe reaches a widget only when the host asked for it.
    EXPECT_EQ(hostile.handle->evaluate("1 + 1"), "ERROR no runtime");
    calm.handle->terminate("terminated");
    ASSERT_TRUE(calm.sink->wait_for("stopped terminated"));
    EXPECT_EQ(calm.handle->evaluate("1 + 1"), "ERROR no runtime");
}

TEST(WidgetSandboxStart, bridge_answers_from_another_thread_and_intl_reports_reach_the_script)
{
    auto config = fast_config();
    config.context.can_query = true;
    config.policy = "compat";
    auto widget = start(DebugEvaluation::Off,
        "handlers.event = function (p) { H('log', 'info:' + H('intl', p));"
        "  H('bridge', JSON.stringify(['request', [3, 'x']])); };"
        "handlers.bridge = function (a) { H('log', 'info:answer ' + a); };",
        config, [](json::JsonValue const& request) { return "formatted " + json::json_to_string(request); });
    ASSERT_TRUE(widget.sink->wait_for("loaded"));
    widget.handle->queue_event(R"({"intl":1})");
    ASSERT_TRUE(widget.sink->wait_for("request x"));
    EXPECT_EQ(widget.sink->lines_starting("log info formatted "),
        (std::vector<std::string> { R"(log info formatted {"intl":1})" }));
    // This thread answers; the answer reaches the script on its own thread, once.
    ASSERT_TRUE(widget.sink->answer(0, host::RequestResult::make_result(std::string("r"), host::RequestFailure::None)));
    ASSERT_TRUE(widget.sink->answer(0, host::RequestResult::make_unsupported()));
    ASSERT_TRUE(widget.sink->wait_for("log info answer "));
    widget.handle->queue_event(R"({"intl":2})");
    ASSERT_TRUE(widget.sink->wait_for("request x", 2));
    EXPECT_EQ(widget.sink->lines_starting("log info answer "),
        (std::vector<std::string> { R"(log info answer {"type":"answer","id":3,"result":"r"})" }));
}

// Memory that another thread keeps for the widget (the renderer's canvases) is charged to
// the widget's account: with its limit's worth held there, the widget's next allocations end
// it with the memory limit, while a widget with nothing charged runs the same handler; what
// was charged goes back to the account when it is released, on any thread.
TEST(WidgetSandboxStart, memory_charged_to_the_widgets_account_counts_against_its_limit)
{
    char const* const handler
        = "handlers.event = function (p) { var a = [];"
          "  for (var i = 0; i < 20000; i++) a.push('item ' + i + p); H('log', 'info:made ' + p); };";
    // Time enough for the handler under the sanitizers: only the memory limit may end it.
    auto config = fast_config();
    config.cpu_limit_ms = 5000;
    auto charged = start(DebugEvaluation::Off, handler, config);
    auto plain = start(DebugEvaluation::Off, handler, config);
    ASSERT_TRUE(charged.sink->wait_for("loaded"));
    ASSERT_TRUE(plain.sink->wait_for("loaded"));
    auto const account = charged.handle->memory_account();
    ASSERT_TRUE(account);
    // The product's operator new is the metered allocation; this test's is not, so the block
    // is made with the metered allocation itself.
    size_t const size = host::HostConfig {}.memory_limit_bytes;
    uint64_t slot = 0;
    auto release = [size](void* block) { ozmin::meter::metered_free(block, size, 16); };
    std::unique_ptr<void, decltype(release)> held(nullptr, release);
    account([&] {
        slot = ozmin::meter::current_meter_slot();
        held.reset(ozmin::meter::metered_alloc(size, 16));
    });
    ASSERT_NE(held, nullptr);
    ASSERT_NE(slot, 0u);
    EXPECT_EQ(ozmin::meter::current_meter_slot(), 0u);
    int64_t const with_block = ozmin::meter::meter_counter(slot);
    EXPECT_GE(with_block, int64_t(size));

    plain.handle->queue_event("1");
    ASSERT_TRUE(plain.sink->wait_for("log info made 1"));
    charged.handle->queue_event("1");
    ASSERT_TRUE(charged.sink->wait_for("stopped "));
    auto const stopped = charged.sink->lines_starting("stopped ");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_TRUE(stopped[0].starts_with("stopped Memory limit exceeded")) << stopped[0];
    EXPECT_TRUE(charged.sink->lines_starting("log info made").empty());

    held.reset();
    EXPECT_LE(ozmin::meter::meter_counter(slot), with_block - int64_t(size));
}

// Frame times reach the script at a tenth of a millisecond, cut down; a preview takes no
// input and no taps, but its frames and resizes still come (jobs run in posting order, so
// what was dropped would have come before the frame that follows it).
TEST(WidgetSandboxStart, frame_times_are_cut_to_tenths_and_a_preview_takes_no_input)
{
    auto config = fast_config();
    config.context.preview = true;
    auto preview = start(DebugEvaluation::Off, "", config);
    ASSERT_TRUE(preview.sink->wait_for("loaded"));
    preview.handle->queue_event("tap");
    preview.handle->queue_activation("tap", 3);
    preview.handle->queue_resize("[1]");
    preview.handle->queue_frame(16.666);
    preview.handle->queue_frame(1000.05);
    ASSERT_TRUE(preview.sink->wait_for("log info frame 1000"));
    std::vector<std::string> seen;
    for (auto const& line : preview.sink->lines_starting("log info ")) {
        if (!line.starts_with("log info boot") && !line.starts_with("log info loaded")) {
            seen.push_back(line);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string> { "log info resize [1]", "log info frame 16.6", "log info frame 1000" }));
}

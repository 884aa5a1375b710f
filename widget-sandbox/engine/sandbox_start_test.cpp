#include <string>

#include <gtest/gtest.h>

#include "widget-sandbox/engine/sandbox_start.h"
#include "widget-sandbox/engine/testing/engine_doubles.h"

using namespace widget_sandbox;
using namespace widget_sandbox::engine;
using namespace widget_sandbox::engine::testing;

namespace {

struct Started {
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<host::EngineHandle> handle;
};

Started start(DebugEvaluation debug, std::string_view extra)
{
    auto bundles = std::make_shared<BundleTexts>();
    bundles->sandbox = test_bundle(extra);
    bundles->validator = std::string(test_stamp());
    host::HostConfig config;
    config.cpu_limit_ms = 50;
    Started started;
    auto handle
        = widget_sandbox_start(bundles, debug)("<p>x</p>", config, nullptr, nullptr, std::make_shared<TestPlatform>());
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

/*
 * Runs small scripts in a ScriptContext and checks what crosses over to host functions: the texts
 * a call's arguments become, and the error text and flags left by a run that ends early. The host
 * functions write into locals captured by reference, which the tests read once run_script has
 * returned. The second test keeps one context through several runs, so the call counter carries
 * over and the order of its steps matters.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "widget-sandbox/engine/script_context.h"
#include "widget-sandbox/engine/testing/engine_doubles.h"

using namespace widget_sandbox::engine;
using namespace widget_sandbox::engine::testing;

TEST(ScriptContext, host_function_arguments_arrive_as_texts)
{
    auto context = ScriptContext::create(16 << 20, std::make_shared<TestPlatform>()).release_value();
    std::vector<std::string> seen;
    // An empty answer means the function was defined; a set one would hold the error.
    ASSERT_FALSE(context->define_host_function("f", [&seen](std::vector<std::string> const& arguments) {
        seen = arguments;
        return HostAnswer::undefined();
    }));
    struct Call {
        char const* code;
        std::vector<std::string> texts;
    };
    // At most eight arguments are handed over.
    Call const calls[] = {
        { "f(5, 2.5, 0.1, -0, NaN, -Infinity, 1e21, 9, 10)",
            { "5", "2.5", "0.10000000000000001", "0", "nan", "-inf", "1e+21", "9" } },
        { "f(true, null, undefined, {}, 'ab\\0cd', '\\u00e4', '')", { "", "", "", "", "ab", "\xc3\xa4", "" } },
        { "f()", {} },
    };
    // `seen` is not reset between calls. The empty list expected for "f()" therefore also shows
    // that the call ran, because the call before it left seven texts there.
    for (auto const& call : calls) {
        auto const outcome = context->run_script(call.code);
        ASSERT_FALSE(outcome.is_error()) << outcome.text.value_or("");
        EXPECT_EQ(seen, call.texts) << call.code;
    }

    struct Case {
        double value;
        char const* text;
    };
    // Fifteen digits print whole, while 0.1 shows all 17 significant digits. A NaN keeps its sign
    // in the text.
    Case const numbers[] = {
        { 5, "5" },
        { -0.0, "0" },
        { 999999999999999, "999999999999999" },
        { 0.1, "0.10000000000000001" },
        { std::numeric_limits<double>::quiet_NaN(), "nan" },
        { -std::numeric_limits<double>::quiet_NaN(), "-nan" },
        { std::numeric_limits<double>::infinity(), "inf" },
    };
    for (auto const& c : numbers) {
        EXPECT_EQ(host_number_text(c.value), c.text) << c.text;
    }
}

// A text argument longer than the heap limit is the engine's out-of-memory and never reaches
// the host; a host function that fails ends the run with its message, and the next run starts
// clean.
TEST(ScriptContext, oversized_arguments_and_failed_host_functions_end_the_run)
{
    // The limit is 1048576 bytes: below, a text of exactly that many characters still reaches the
    // host, and one character more does not.
    auto context = ScriptContext::create(1 << 20, std::make_shared<TestPlatform>()).release_value();
    int calls = 0;
    ASSERT_FALSE(context->define_host_function("f", [&calls](std::vector<std::string> const&) {
        ++calls;
        return HostAnswer::undefined();
    }));
    ASSERT_FALSE(context->define_host_function("fail", [](std::vector<std::string> const&) {
        return HostAnswer { HostAnswer::Kind::Fatal, "m", 0, true };
    }));
    EXPECT_FALSE(context->run_script("f('a'.repeat(1 << 20))").is_error());
    EXPECT_EQ(calls, 1);
    // The trailing f() would raise the counter if the script went on after the error.
    auto const oversized = context->run_script("f('a'.repeat((1 << 20) + 1)); f();");
    EXPECT_TRUE(oversized.out_of_memory);
    EXPECT_EQ(oversized.text, "InternalError: out of memory");
    EXPECT_EQ(calls, 1);

    auto const failed = context->run_script("fail(); f();");
    EXPECT_EQ(failed.text, "InternalError: host function failed: m");
    EXPECT_FALSE(failed.out_of_memory);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(context->state().interrupt_kind, InterruptKind::None);
    EXPECT_FALSE(context->run_script("f()").is_error());
    EXPECT_EQ(calls, 2);

    // A deadline already passed stops the run at its first check.
    context->state().wall_deadline = 0;
    // The loop has no end of its own, so only the deadline can stop it. TestPlatform's steady
    // clock starts 1000 seconds ahead, which puts 0 in the past.
    auto const late = context->run_script("for (;;) {}");
    EXPECT_EQ(late.text, "InternalError: interrupted");
    EXPECT_TRUE(context->state().tripped);
}

/*
 * Checks how an Agent enforces its limits between steps, by setting its counters by hand and
 * calling check_limits, take_step and next_math_random directly, with no script running. Lambdas
 * in the host hooks report the heap usage and the wish to interrupt; they capture locals of the
 * test, so hooks and agent live together in one test body. The budget words, the collection
 * threshold and the termination state then show what a check decided. Each test builds fresh
 * agents, since a termination stays with its agent once it is set.
 */
#include <cstdint>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/function_host_hooks.h"

namespace ozmin::vm {

namespace {

// Usage equal to the limit is still within it. Above it, one more collection is requested while
// something was allocated since the last one and that one ended within the limit; otherwise the
// script is terminated. An entry that began over the limit may go on up to twice the limit: with a
// limit of 1000000, usage of 1500000 passes and 2000001 does not.
TEST(AgentLimits, heap_limit_requests_a_collection_or_terminates)
{
    constexpr uint64_t limit = 1000000;
    struct Case {
        char const* name;
        uint64_t usage;
        uint64_t size_at_last_collection;
        uint64_t allocated_since;
        bool over_limit_at_start;
        bool terminates;
    };
    Case const cases[] = {
        { "at the limit", 1000000, 0, 10, false, false },
        { "one byte over with something allocated", 1000001, 900000, 10, false, false },
        { "over with nothing allocated", 1000001, 900000, 0, false, true },
        { "the last collection already over", 1500000, 1000001, 10, false, true },
        { "over twice the limit", 2000001, 0, 10, false, true },
        { "entry began over: nothing allocated", 1500000, 1200000, 0, true, false },
        { "entry began over: above twice", 2000001, 1200000, 0, true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Agent agent;
        testing::FunctionHostHooks hooks;
        uint64_t usage = c.usage;
        hooks.usage = [&] { return std::optional<uint64_t>(usage); };
        agent.host_hooks = &hooks;
        agent.heap_limit = limit;
        agent.heap_size_at_last_collection = c.size_at_last_collection;
        agent.heap.alloc_counter = c.allocated_since;
        agent.over_limit_at_start = c.over_limit_at_start;
        agent.collection_threshold = 0x200000;
        auto result = agent.check_limits();
        if (c.terminates) {
            ASSERT_TRUE(result.is_error());
            EXPECT_EQ(testing::thrown_message(agent, result.error()), "Script terminated: out of memory");
            EXPECT_EQ(agent.termination, TerminationState::OutOfMemory);
            // One step of budget remains, so a script that catches the error meets the check again
            // at its next step and not 2048 steps later.
            EXPECT_EQ(agent.step_budget, 1u);
        } else {
            EXPECT_FALSE(result.is_error());
            // Usage over the limit that does not terminate pulls the threshold down to 0, which is
            // the collection request; usage of exactly 1000000 leaves it at 0x200000.
            EXPECT_EQ(agent.collection_threshold, c.usage > limit ? 0u : 0x200000u);
            EXPECT_EQ(agent.step_budget, 2048u);
            EXPECT_EQ(agent.second_step_word, 2048u);
        }
    }
}

TEST(AgentLimits, interrupt_comes_within_2048_steps_and_again_at_once_after_a_catch)
{
    Agent agent;
    testing::FunctionHostHooks hooks;
    int polls = 0;
    // The increment comes before the comparison, so the first poll already answers true and the
    // step count at the throw is the distance to that poll.
    hooks.interrupt = [&] { return ++polls >= 1; };
    agent.host_hooks = &hooks;
    uint32_t steps = 0;
    while (true) {
        ++steps;
        auto step = agent.take_step();
        if (step.is_error()) {
            EXPECT_EQ(testing::thrown_message(agent, step.error()), "Script terminated: interrupted");
            break;
        }
        // Ends the test when no interrupt comes, where the loop would otherwise run forever.
        ASSERT_LE(steps, 2048u);
    }
    EXPECT_EQ(steps, 2048u);
    // The script caught it and goes on: the very next step throws again.
    auto again = agent.take_step();
    ASSERT_TRUE(again.is_error());
    EXPECT_EQ(testing::thrown_message(agent, again.error()), "Script terminated: interrupted");
    // An interrupted script that is also over the limit stays interrupted.
    agent.heap_limit = 1;
    EXPECT_EQ(testing::thrown_message(agent, agent.check_limits().error()), "Script terminated: interrupted");
    EXPECT_EQ(agent.termination, TerminationState::Interrupted);
}

TEST(AgentLimits, without_a_limit_the_heap_usage_is_never_asked)
{
    Agent agent;
    testing::FunctionHostHooks hooks;
    int asked = 0;
    hooks.usage = [&] {
        ++asked;
        return std::optional<uint64_t>(~uint64_t(0));
    };
    agent.host_hooks = &hooks;
    EXPECT_FALSE(agent.check_limits().is_error());
    EXPECT_EQ(asked, 0);
}

TEST(AgentLimits, a_step_from_an_empty_budget_stops_the_engine)
{
    Agent agent;
    agent.step_budget = 0;
    EXPECT_EQ(testing::stop_text([&] { (void)agent.take_step(); }), "attempt to subtract with overflow");
}

TEST(AgentLimits, the_native_stack_limit_defaults_to_one_mebibyte)
{
    Agent agent;
    EXPECT_EQ(agent.stack_limit, 0x100000u);
    EXPECT_FALSE(agent.native_stack_exceeded());
}

TEST(AgentMathRandom, gives_numbers_in_the_unit_interval_from_its_state)
{
    Agent agent;
    agent.math_random_state[0] = 1;
    agent.math_random_state[1] = 2;
    // a = 1, b = 2: s1 = 1 ^ 2 ^ (1 << 23) ^ 0 ^ ((1 ^ (1 << 23)) >> 17) = 0x800043.
    double first = agent.next_math_random();
    EXPECT_EQ(agent.math_random_state[0], 2u);
    EXPECT_EQ(agent.math_random_state[1], 0x800043u);
    // The sum is 0x800045, which shifted right by 11 gives 4096, and 4096 * 2^-53 is 2^-41.
    EXPECT_EQ(first, double((2 + 0x800043u) >> 11) * 0x1p-53);
    std::set<double> seen;
    for (int i = 0; i < 1000; ++i) {
        double x = agent.next_math_random();
        EXPECT_GE(x, 0.0);
        EXPECT_LT(x, 1.0);
        seen.insert(x);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

}

}

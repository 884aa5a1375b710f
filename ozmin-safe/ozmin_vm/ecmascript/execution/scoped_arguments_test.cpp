/*
 * These tests drive with_scoped_arguments, which parks a caller's argument vector on the agent
 * while a callback runs and hands it back afterwards. The first follows one list through parking,
 * a change made while it is parked, the return to the caller and the stop when the parked slot is
 * emptied. The second nests calls and passes a large vector to pin down what the agent's buffer
 * pool keeps.
 */
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/scoped_arguments.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

namespace {

TEST(ScopedArgumentsList, the_caller_holds_what_the_collection_left_and_roots_are_dropped)
{
    Agent agent;
    std::vector<Value> arguments { Value::integer(1), Value::integer(2) };
    size_t roots = agent.scoped_roots.length();
    auto answer = with_scoped_arguments(agent, arguments, [&](ScopedArguments scoped) {
        EXPECT_EQ(scoped.list().size(), 2u);
        EXPECT_EQ(scoped.list().get(1), Value::integer(2));
        // Stands in for a collection that renumbers the parked values.
        auto parked = agent.scoped_collections.values_at(0);
        // The write goes to the parked copy, so seeing 10 in the caller's vector afterwards proves
        // that the values are moved back and not merely left in place.
        const_cast<Value&>(parked[0]) = Value::integer(10);
        (void)agent.scoped_roots.push_value(Value::heap(ValueTag::Object, 1));
        return 7;
    });
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(arguments, (std::vector<Value> { Value::integer(10), Value::integer(2) }));
    EXPECT_EQ(agent.scoped_roots.length(), roots);
    EXPECT_EQ(agent.scoped_collections.length(), 0u);
    // An empty list allocates nothing and returns nothing to the pool.
    std::vector<Value> none;
    with_scoped_arguments(agent, none, [](ScopedArguments scoped) { return scoped.list().size(); });
    EXPECT_EQ(agent.argument_buffer_pool.size(), 1u);
    // An operation that takes the parked list away breaks an invariant.
    EXPECT_EQ(testing::stop_text([&] {
        with_scoped_arguments(agent, arguments, [&](ScopedArguments) {
            (void)agent.scoped_collections.release_values(0);
            return 0;
        });
    }),
        "ArgumentsList::with_scoped: the arguments slot was replaced");
}

TEST(ScopedArgumentsList, the_pool_keeps_at_most_sixteen_small_vectors)
{
    Agent agent;
    std::vector<Value> arguments { Value::integer(1) };
    std::function<void(int)> nest = [&](int depth) {
        if (depth == 0) {
            return;
        }
        with_scoped_arguments(agent, arguments, [&](ScopedArguments) {
            nest(depth - 1);
            return 0;
        });
    };
    // All twenty lists are parked at once at the deepest call, so no buffer can be reused on the
    // way down; unwinding offers twenty to the pool and four are turned away.
    nest(20);
    EXPECT_EQ(agent.argument_buffer_pool.size(), 16u);
    // A vector grown past 64 values is freed, not pooled.
    Agent other;
    std::vector<Value> many(65, Value::integer(3));
    with_scoped_arguments(other, many, [](ScopedArguments) { return 0; });
    EXPECT_TRUE(other.argument_buffer_pool.empty());
}

}

}

/*
 * Checks the stack helpers that interpreter frames use for calls and suspensions. One test
 * compares buffer capacities after trimming, one takes arguments off a value stack and sends their
 * buffer through the agent's pool, and one grows a reference stack past a doubling. Capacities and
 * data pointers are compared directly, so a change to the growth or trimming rule shows up here.
 */
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/environments/frame_state.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

using testing::stop_text;

TEST(FrameState, suspended_stacks_keep_at_most_about_twice_their_length)
{
    struct Case {
        size_t length;
        size_t capacity;
        size_t expected_capacity;
    };
    Case const cases[] = {
        { 4, 32, 8 }, // 8 + 8 < 32: down to 8.
        { 4, 16, 16 }, // 16 is not more than 8 + 8: kept.
        { 20, 64, 40 }, // Twice the length.
        { 20, 48, 48 }, // 40 + 8 is not below 48.
        { 0, 64, 0 }, // An empty stack releases its buffer.
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " in " << c.capacity);
        std::vector<Value> stack;
        stack.reserve(c.capacity);
        // The table's starting capacities only mean something if reserve gives exactly the amount
        // asked for, so a library that rounds up ends the test here.
        ASSERT_EQ(stack.capacity(), c.capacity);
        for (size_t i = 0; i < c.length; ++i) {
            stack.push_back(Value::integer(int64_t(i)));
        }
        trim_suspended_stack(stack);
        EXPECT_EQ(stack.capacity(), c.expected_capacity);
        ASSERT_EQ(stack.size(), c.length);
        for (size_t i = 0; i < c.length; ++i) {
            EXPECT_EQ(stack[i], Value::integer(int64_t(i)));
        }
    }
}

TEST(FrameState, arguments_come_off_the_stack_in_order_into_pooled_buffers)
{
    Agent agent;
    std::vector<Value> stack = { Value::integer(1), Value::integer(2), Value::integer(3) };
    EXPECT_TRUE(vm_take_arguments(agent, stack, 0).empty());
    EXPECT_EQ(stack.size(), 3u);
    std::vector<Value> arguments = vm_take_arguments(agent, stack, 2);
    EXPECT_EQ(arguments, (std::vector<Value> { Value::integer(2), Value::integer(3) }));
    EXPECT_EQ(stack, std::vector<Value> { Value::integer(1) });
    // A returned buffer serves the next call.
    arguments.reserve(64);
    // The pointer is taken after the reserve, which may move the buffer.
    Value const* buffer = arguments.data();
    vm_return_arguments(agent, std::move(arguments));
    EXPECT_EQ(agent.argument_buffer_pool.size(), 1u);
    std::vector<Value> again = vm_take_arguments(agent, stack, 1);
    EXPECT_EQ(again.data(), buffer);
    EXPECT_EQ(again, std::vector<Value> { Value::integer(1) });
    EXPECT_TRUE(agent.argument_buffer_pool.empty());
    // The two takes above removed all three values, so asking for one more stops the engine.
    EXPECT_EQ(stop_text([&] { (void)vm_take_arguments(agent, stack, 1); }), texts::subtract_overflow);
}

TEST(FrameState, the_reference_stack_doubles_when_full)
{
    std::vector<Reference> stack;
    for (int i = 0; i < 5; ++i) {
        push_reference(stack, Reference::unresolvable(Value::small_string("r"), i % 2 == 0));
    }
    EXPECT_EQ(stack.size(), 5u);
    // The fifth push finds four places full and doubles them to 8.
    EXPECT_EQ(stack.capacity(), 8u);
    // Index 4 is even, so the last reference was pushed as strict.
    EXPECT_EQ(stack[4].kind, ReferenceKind::UnresolvableStrict);
}

}

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/execution_context.h"

namespace ozmin::vm {

namespace {

// A context told apart by `n`: its function and realm carry it, and odd ones have code.
ExecutionContext numbered(int64_t n)
{
    ExecutionContext context;
    context.function = Value::integer(n);
    context.realm = RealmIndex::from_u32(uint32_t(n + 1));
    if (n % 2 != 0) {
        context.code = CodeState {};
        context.code->this_cache_value = Value::integer(-n);
        context.code->strict = true;
    }
    return context;
}

void expect_same(ExecutionContextStack const& stack, std::vector<ExecutionContext> const& model)
{
    ASSERT_EQ(stack.size(), model.size());
    EXPECT_EQ(stack.empty(), model.empty());
    size_t i = 0;
    for (ExecutionContext const& context : stack) {
        SCOPED_TRACE(i);
        EXPECT_EQ(context.function, model[i].function);
        EXPECT_EQ(context.realm, model[i].realm);
        ASSERT_EQ(context.code.has_value(), model[i].code.has_value());
        if (context.code) {
            EXPECT_EQ(context.code->this_cache_value, model[i].code->this_cache_value);
        }
        ++i;
    }
    EXPECT_EQ(i, model.size());
    if (!model.empty()) {
        EXPECT_EQ(stack.back().function, model.back().function);
        EXPECT_EQ(stack.rbegin()->function, model.back().function);
    }
}

TEST(ExecutionContextStack, keeps_the_live_contexts_as_a_vector_would)
{
    // Each step runs on the stack and on a vector; both must hold the same contexts after it.
    // The pushes pass the first rooms (16, 32, 64), and the records past the top that pops,
    // cuts and erases leave behind are written over by the pushes that follow.
    enum class Op : uint8_t { Push, Pop, Resize, EraseMiddle, Clear };
    struct Step {
        char const* name;
        Op op;
        size_t count;
    };
    Step const steps[] = {
        { "pushes past the first room", Op::Push, 40 },
        { "pops", Op::Pop, 7 },
        { "pushes over the popped records", Op::Push, 5 },
        { "a cut to 20", Op::Resize, 20 },
        { "empty records added up to 25", Op::Resize, 25 },
        { "an erase of the middle", Op::EraseMiddle, 6 },
        { "pushes past the second room", Op::Push, 60 },
        { "a clear", Op::Clear, 0 },
        { "pushes after the clear", Op::Push, 3 },
    };
    ExecutionContextStack stack;
    std::vector<ExecutionContext> model;
    int64_t next = 0;
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        switch (step.op) {
        case Op::Push:
            for (size_t i = 0; i < step.count; ++i) {
                stack.push_back(numbered(next));
                model.push_back(numbered(next));
                ++next;
            }
            break;
        case Op::Pop:
            for (size_t i = 0; i < step.count; ++i) {
                stack.pop_back();
                model.pop_back();
            }
            break;
        case Op::Resize:
            stack.resize(step.count);
            model.resize(step.count);
            break;
        case Op::EraseMiddle: {
            size_t const from = model.size() / 2 - step.count / 2;
            auto after = stack.erase(stack.begin() + from, stack.begin() + from + step.count);
            model.erase(model.begin() + std::ptrdiff_t(from), model.begin() + std::ptrdiff_t(from + step.count));
            EXPECT_EQ(after, stack.begin() + from);
            break;
        }
        case Op::Clear:
            stack.clear();
            model.clear();
            break;
        }
        expect_same(stack, model);
    }
}

TEST(ExecutionContextStack, a_push_over_a_dead_record_leaves_nothing_of_it)
{
    ExecutionContextStack stack;
    stack.push_back(numbered(0));
    stack.push_back(numbered(1));
    stack.pop_back();
    // The slot still holds context 1 with its code; a context without code replaces it whole.
    stack.push_back(ExecutionContext {});
    EXPECT_FALSE(stack.back().code.has_value());
    EXPECT_TRUE(stack.back().function.is_empty());
    // A slot filled in place is the one `back` names.
    ExecutionContext& slot = stack.push_slot();
    slot = numbered(7);
    EXPECT_EQ(stack.size(), 3u);
    EXPECT_EQ(&stack.back(), &slot);
    EXPECT_EQ(stack[2].function, Value::integer(7));
    // A push of the stack's own top survives the growth it causes.
    while (stack.size() < 16) {
        stack.push_back(numbered(int64_t(stack.size())));
    }
    stack.push_back(stack.back());
    EXPECT_EQ(stack.size(), 17u);
    EXPECT_EQ(stack[16].function, Value::integer(15));
    EXPECT_EQ(stack[16].code->this_cache_value, Value::integer(-15));
    // A pop of an empty stack changes nothing.
    stack.clear();
    stack.pop_back();
    EXPECT_TRUE(stack.empty());
}

}

}

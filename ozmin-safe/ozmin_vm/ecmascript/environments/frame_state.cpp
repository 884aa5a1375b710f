/*
 * Moves call arguments from the value stack into vectors whose storage is recycled through the
 * agent's pool: one function takes a buffer out, the other puts it back once the call's values are
 * finished with.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/environments/frame_state.h"

#include <algorithm>

namespace ozmin::vm {

namespace {

// The pool keeps a bounded number of spare buffers: enough for nested calls, never a hoard.
constexpr size_t argument_pool_limit = 32;

}

std::vector<Value> vm_take_arguments(Agent& agent, std::vector<Value>& stack, uint32_t count)
{
    if (stack.size() < count) [[unlikely]] {
        engine_stop(texts::subtract_overflow);
    }
    std::vector<Value> arguments;
    if (count == 0) {
        return arguments;
    }
    // The most recently returned spare buffer.
    auto& pool = agent.argument_buffer_pool;
    if (!pool.empty()) {
        arguments = std::move(pool.back());
        pool.pop_back();
        arguments.clear();
    }
    arguments.reserve(count);
    // With a stack of [a, b, c] and count 2, first points at b, so the result is [b, c] in push
    // order and [a] remains.
    auto first = stack.end() - std::ptrdiff_t(count);
    arguments.insert(arguments.end(), first, stack.end());
    stack.erase(first, stack.end());
    return arguments;
}

void vm_return_arguments(Agent& agent, std::vector<Value>&& arguments)
{
    // Nothing is moved on this path, so the caller's vector keeps its contents.
    if (arguments.capacity() == 0 || agent.argument_buffer_pool.size() >= argument_pool_limit) {
        return;
    }
    arguments.clear();
    agent.argument_buffer_pool.push_back(std::move(arguments));
}

void push_reference(std::vector<Reference>& stack, Reference const& reference)
{
    // Capacity grows 0, 1, 2, 4, 8; the max gets it off zero.
    if (stack.size() == stack.capacity()) {
        stack.reserve(std::max<size_t>(1, 2 * stack.capacity()));
    }
    stack.push_back(reference);
}

}

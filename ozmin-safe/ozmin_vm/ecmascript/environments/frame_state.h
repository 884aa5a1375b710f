#pragma once

#include <cstdint>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/environments/reference.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The operations on an interpreter frame's stacks that calls and suspensions use.

// vm_take_arguments: the top `count` values of `stack`, in stack order (deepest first), moved
// into an argument vector taken from the agent's pool of spare argument buffers; the stack
// shrinks by `count`. A stack with fewer values stops the engine.
std::vector<Value> vm_take_arguments(Agent& agent, std::vector<Value>& stack, uint32_t count);
// Gives an argument vector's buffer back to the agent's pool.
void vm_return_arguments(Agent& agent, std::vector<Value>&& arguments);

// trim_suspended_frame, for one of a suspending frame's stacks: an empty stack releases its
// buffer; otherwise a buffer with more than 8 places beyond the target (8 while twice the
// length is below 10, else twice the length) shrinks to the target.
template<typename T> void trim_suspended_stack(std::vector<T>& stack)
{
    if (stack.empty()) {
        std::vector<T>().swap(stack);
        return;
    }
    size_t target = 2 * stack.size() < 10 ? 8 : 2 * stack.size();
    if (target + 8 < stack.capacity()) {
        std::vector<T> smaller;
        smaller.reserve(target);
        smaller.insert(smaller.end(), stack.begin(), stack.end());
        stack.swap(smaller);
    }
}

// push_reference: appends a Reference record to a frame's reference stack, doubling its buffer
// when it is full.
void push_reference(std::vector<Reference>& stack, Reference const& reference);

}

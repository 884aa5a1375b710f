#pragma once

#include <cstdint>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/environments/reference.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The operations on an interpreter frame's stacks that calls and suspensions use.

// Parks the running `Vm` on the agent's stack of suspended VMs while `action` runs (which may
// collect and run script), then takes it back; a stack that does not then hold exactly the
// parked entry stops the engine.
template<typename Action> auto with_suspended_vm(Agent& agent, SuspendableVm& vm, Action&& action)
{
    size_t depth = agent.suspended_vms.size();
    agent.suspended_vms.push_back(vm.suspend());
    auto result = action();
    if (agent.suspended_vms.size() != depth + 1) [[unlikely]] {
        engine_stop(texts::vm_stack_misused);
    }
    std::unique_ptr<SuspendedVm> state = std::move(agent.suspended_vms.back());
    agent.suspended_vms.pop_back();
    vm.resume(std::move(state));
    return result;
}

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

/*
 * Walks what a `Vm` holds for the collector and supplies two collectors for the frame loop.
 * `visit_vm_edges` covers the four stacks through `visit_frame_stack_edges`, then the result and
 * reference registers. Each edge is passed as an lvalue, so a visitor can replace it where it
 * lies. The collectors either forward straight to `Agent::gc` or collect by a schedule or on
 * request.
 */
#include <utility>

#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/heap/record_edges.h"

namespace ozmin::vm::bytecode {

void visit_reference_edges(Reference& reference, FrameEdges& edges)
{
    edges.environment(reference.environment);
    edges.value(reference.base);
    edges.value(reference.name);
    edges.value(reference.this_value);
}

void visit_iterator_edges(IteratorStackEntry& entry, FrameEdges& edges)
{
    edges.value(entry.iterator);
    edges.value(entry.next_method);
    if (entry.properties != nullptr) {
        edges.value(entry.properties->object);
        for (PropertyKey& key : entry.properties->remaining_keys) {
            edges.key(key);
        }
        // A visited key stays alive while the walk does, so that a shadowed key created anew
        // is still recognised; the set follows the keys' new numbers.
        rekey_hash_keys(entry.properties->visited_keys, [&](uint64_t& bits) {
            PropertyKey key = PropertyKey::from_bits(bits);
            edges.key(key);
            // `key` is a local copy, so its changed bits must be written back for the set to be
            // rekeyed by them.
            bits = key.bits();
        });
    }
}

void visit_frame_stack_edges(ValueStack& stack, std::vector<Reference>& references,
    std::vector<IteratorStackEntry>& iterators, std::vector<CatchBlock>& handlers, FrameEdges& edges)
{
    for (Value& value : stack.all()) {
        edges.value(value);
    }
    for (Reference& reference : references) {
        visit_reference_edges(reference, edges);
    }
    for (IteratorStackEntry& entry : iterators) {
        visit_iterator_edges(entry, edges);
    }
    for (CatchBlock& handler : handlers) {
        edges.environment(handler.lexical_environment);
        edges.environment(handler.variable_environment);
    }
}

void visit_vm_edges(Vm& vm, FrameEdges& edges)
{
    visit_frame_stack_edges(vm.stack, vm.reference_stack, vm.iterator_stack, vm.exception_handler_stack, edges);
    edges.value(vm.result);
    // The reference register is separate from `reference_stack`, so the stack walk above does not
    // reach it.
    if (vm.reference.has_value()) {
        visit_reference_edges(*vm.reference, edges);
    }
}

FrameCollector& agent_collection()
{
    struct AgentCollection final : FrameCollector {
        void collect(Agent& agent) override { agent.gc(); }
    };
    static AgentCollection collection;
    return collection;
}

void StressCollection::start(Agent& agent)
{
    agent.sweeping = true;
    // At 0, the frame loop's test `alloc_counter >= collection_threshold` holds even with nothing
    // allocated, so `collect` is reached at each such check.
    agent.collection_threshold = 0;
    gc::set_stress_fillers(agent.heap, true);
}

void StressCollection::collect(Agent& agent)
{
    // Asked before the request is looked at, so the schedule is consulted on every call.
    bool const due = m_schedule.due();
    if (due || std::exchange(m_requested, false)) {
        agent.gc();
    }
    // Sets the threshold back to 0 for the next check, but leaves it alone once the agent is
    // terminating.
    if (agent.termination == TerminationState::Running) {
        agent.collection_threshold = 0;
    }
}

}

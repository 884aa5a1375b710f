/*
 * Walks the places where an agent holds handles into its heap and hands them to a visitor. The
 * collector runs this one walk both to mark records and, when it sweeps, to write their new
 * indexes back into the roots. A root left out here would therefore be neither kept alive nor
 * renumbered.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent_roots.h"

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

namespace {

// The rooted vectors' elements, handed on as frame edges and root slots.
class RootedElements final : public RootedElementVisitor {
public:
    explicit RootedElements(AgentRootVisitor& visitor)
        : m_visitor(visitor)
    {
    }
    void visit(Value& value) override { m_visitor.value(value); }
    void visit(PropertyKey& key) override { m_visitor.key(key); }
    void visit_handle(uint8_t root_tag, uint32_t& index) override
    {
        RootSlot slot { root_tag, index };
        m_visitor.root_slot(slot);
        // The visitor changed only the local slot, so its index is copied back: if a sweep moves
        // record 9 to 4, the vector's element must then say 4. The tag stays as it was.
        index = slot.index;
    }

private:
    AgentRootVisitor& m_visitor;
};

}

void visit_execution_context_edges(ExecutionContext& context, FrameEdges& edges)
{
    edges.script_or_module(context.script_or_module);
    edges.value(context.function);
    edges.realm(context.realm);
    // A context without code state passes just the three edges above.
    if (context.code.has_value()) {
        CodeState& code = *context.code;
        edges.environment(code.lexical_environment);
        edges.environment(code.variable_environment);
        edges.environment(code.this_cache_environment);
        edges.value(code.this_cache_value);
        edges.source_code(code.source_code);
        edges.private_environment(code.private_environment);
    }
}

void visit_agent_roots(Agent& agent, AgentRootVisitor& visitor)
{
    Heap& heap = agent.heap;
    // Every realm lives as long as the agent.
    for (size_t position = 0; position < heap.realms.size(); ++position) {
        // This index is a temporary, so a number the visitor writes into it is lost; realms must
        // keep their positions.
        RealmIndex realm = RealmIndex::from_position(uint32_t(position));
        visitor.realm(realm);
    }
    for (ExecutionContext& context : agent.execution_context_stack) {
        visit_execution_context_edges(context, visitor);
    }
    agent.scoped_roots.for_each_slot([&](RootSlot& slot) { visitor.root_slot(slot); });
    RootedElements elements(visitor);
    agent.scoped_roots.for_each_rooted_vector([&](RootedVectorBase& vector) { vector.visit_elements(elements); });
    agent.scoped_collections.for_each_edge(
        [&](Value& value) { visitor.value(value); }, [&](PropertyKey& key) { visitor.key(key); });
    for (auto& state : agent.suspended_vms) {
        // Entries may be null and hold no edges then.
        if (state != nullptr) {
            state->visit_edges(visitor);
        }
    }
    heap.global_roots.for_each_slot([&](RootSlot& slot) { visitor.root_slot(slot); });
    // Taken by reference, since a copy would leave the old prototype index in the heap's shape.
    for (Heap::ArgumentsShape& shape : heap.arguments_shapes) {
        visitor.value(shape.prototype);
    }
}

}

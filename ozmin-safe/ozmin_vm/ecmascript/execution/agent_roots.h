#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/execution_context.h"
#include "ozmin-safe/ozmin_vm/heap/frame_edges.h"
#include "ozmin-safe/ozmin_vm/heap/root_slot.h"

namespace ozmin::vm {

class Agent;

// What the collector is handed of the agent's roots: frame edges, plus root slots (a value
// tag or a root kind's tag and an index; tag 0 is an empty slot).
class AgentRootVisitor : public FrameEdges {
public:
    virtual void root_slot(RootSlot& slot) = 0;

protected:
    ~AgentRootVisitor() = default;
};

// The edges of one execution context: its script or module, its function, its realm and its
// code state's environments, this cache, source code and private environment.
void visit_execution_context_edges(ExecutionContext& context, FrameEdges& edges);

// Passes every root of the agent, by reference: every realm, the execution-context stack, the
// scoped roots and the rooted vectors, the scoped collections, the parked interpreter states,
// the global roots and the prototypes of the arguments objects' shapes. Caches are no roots:
// what they name lives or is forgotten with the collection.
void visit_agent_roots(Agent& agent, AgentRootVisitor& visitor);

}

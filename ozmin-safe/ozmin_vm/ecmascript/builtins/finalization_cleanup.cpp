/*
 * Drains a finalization registry by calling script once per cleared cell, until none is left or a
 * callback throws. The registry is held by a rooted index, because a callback can trigger a
 * collection.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/finalization_cleanup.h"

#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

JsResult<void> cleanup_finalization_registry(Agent& agent, FinalizationRegistryIndex registry)
{
    RootScope scope(agent.scoped_roots);
    Rooted<FinalizationRegistryIndex> rooted(agent.scoped_roots, registry);
    while (true) {
        // Read afresh each time: the callback may register, unregister or collect.
        FinalizationRegistryHeapData& record = agent.heap.finalization_registries[rooted.get()];
        std::optional<Value> held = record.cells.take_cleared();
        if (!held.has_value()) {
            return {};
        }
        Value arguments[1] = { *held };
        JsResult<Value> called = call(agent, record.cleanup_callback, Value::undefined(), ArgumentsList(arguments, 1));
        // The cell was taken out before the call, so it is not retried: if the second of three
        // callbacks throws, the third cell waits for the new job.
        if (called.is_error()) {
            RootScope thrown_scope(agent.scoped_roots);
            // Rooted before the job is enqueued, then returned from the root.
            Rooted<Value> thrown(agent.scoped_roots, called.error().value);
            enqueue_finalization_cleanup_job(agent, rooted.get());
            return Thrown { thrown.get() };
        }
    }
}

}

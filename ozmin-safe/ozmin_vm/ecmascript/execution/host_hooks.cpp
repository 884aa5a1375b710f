/*
 * Holds the default answers that do more than return a constant: a finalization cleanup job goes
 * straight to its drop routine, and an import ends in a thrown TypeError.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/execution/host_hooks.h"

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

void HostHooks::enqueue_promise_job(Agent&, PromiseJobRecord&&) const
{
    // Nobody drains a queue here, so the job is dropped.
}

void HostHooks::enqueue_finalization_registry_cleanup_job(Agent& agent, FinalizationCleanupJob job) const
{
    drop_finalization_cleanup_job(agent, job);
}

Thrown HostHooks::load_imported_module(Agent& agent, Value, Value) const
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, texts::modules_cannot_be_imported);
}

HostHooks const& default_host_hooks()
{
    // Built on the first call, then shared by later callers.
    static HostHooks const hooks;
    return hooks;
}

}

#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// A job handed to the host's job queue (a promise job, or a FinalizationRegistry's cleanup
// job): every handle it holds is a global root, which the job runner takes back when it runs
// or drops the job.
struct PromiseJobRecord {
    enum class Kind : uint32_t { ResolveThenable = 1, Reaction = 2, FinalizationCleanup = 3, Await = 4 };
    // 1 when the job has a realm; `realm` is its global root slot (meaningless otherwise).
    // Every other field but `kind` and `argument` is a global root slot as well.
    uint32_t realm_present { 0 };
    uint32_t realm { 0 };
    Kind kind { Kind::Reaction };
    // ResolveThenable: the slots of the promise, the thenable and the then-function.
    uint32_t promise { 0 };
    uint32_t thenable { 0 };
    uint32_t then_function { 0 };
    // Reaction: the argument's value root and the reaction's slot. Await: the argument's value
    // root, the await reaction's slot and whether the awaited promise was rejected.
    RootedValue argument { 0 };
    uint32_t reaction { 0 };
    uint32_t rejected { 0 };
    // FinalizationCleanup: the registry's slot (the realm is the registry's).
    uint32_t registry { 0 };
};

// The host job of a FinalizationRegistry's cleanup job, for hosts that queue it with their
// promise jobs.
PromiseJobRecord finalization_cleanup_host_job(FinalizationCleanupJob job);

// Global roots of one record kind: the slot number.
uint32_t global_root_create_promise(Agent& agent, PromiseIndex promise);
uint32_t global_root_create_realm(Agent& agent, RealmIndex realm);
uint32_t global_root_create_object(Agent& agent, Object object);
// The inline form when the value has one, else a slot.
RootedValue global_root_create_value(Agent& agent, Value value);

// NewPromiseResolveThenableJob ( promiseToResolve, thenable, then ): the realm is
// GetFunctionRealm of the then-function (`get_function_realm`).
PromiseJobRecord new_promise_resolve_thenable_job(
    Agent& agent, PromiseIndex promise, Object thenable, Value then_function);
// NewPromiseReactionJob ( reaction, argument ).
PromiseJobRecord new_promise_reaction_job(Agent& agent, PromiseReactionIndex reaction, Value argument);

// The job of an await's reaction to a promise already settled (fulfilled with `argument`, or
// rejected with it): NewPromiseReactionJob of the reaction ECMA-262 Await would make, without
// its record. The realm is the awaiting body's.
PromiseJobRecord new_await_job(Agent& agent, AwaitReactionIndex reaction, bool rejected, Value argument);

}

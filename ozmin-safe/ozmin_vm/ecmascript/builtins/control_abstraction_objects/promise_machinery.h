#pragma once

#include <cstdint>
#include <utility>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/promise_functions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/promise_job_records.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The engine's promises (ECMA-262 27.2): a capability is a promise and a flag, never a pair of
// function objects; every reaction becomes a job handed to the host the moment the promise
// settles, and nothing here calls script but the "then" read, the handlers and the thenables'
// then functions, which run inside jobs.

// What a reaction does with the settled value: a PromiseReactionRecord's handler fields.
struct PromiseHandler {
    uint8_t code { PromiseReactionRecord::no_handler };
    Value handler;
    AwaitReactionIndex await_reaction;
    PromiseGroupIndex group;
    SourceTextModuleIndex module;
    uint32_t element { 0 };

    static PromiseHandler function_or_none(Heap& heap, Value handler);
    static PromiseHandler await(AwaitReactionIndex reaction);
    static PromiseHandler group_element(PromiseGroupIndex group, uint32_t element);
    static PromiseHandler async_generator(AsyncGeneratorIndex generator);
};

inline Value promise_value(PromiseIndex promise) { return Value::heap(ValueTag::Promise, promise.value()); }

// A new pending promise of the running realm; it has a backing object only while another
// realm exists (then it keeps the running realm's prototype).
PromiseIndex promise_create(Agent& agent);
// A new promise already settled with `value` (the standard's NewPromiseCapability followed by
// a resolve or reject that cannot run script); the rejection tracker is not called.
PromiseIndex promise_create_settled(Agent& agent, uint8_t state, Value value);

// PromiseCapability::is_already_resolved.
bool promise_is_already_resolved(Agent& agent, PromiseIndex promise, bool must_be_unresolved);
// The Promise Resolve Functions steps for the capability {promise, must_be_unresolved}.
void promise_resolve_function_call(Agent& agent, PromiseIndex promise, bool must_be_unresolved, Value resolution);
// PromiseCapability::reject: RejectPromise unless the capability is already resolved.
void promise_capability_reject(Agent& agent, PromiseIndex promise, bool must_be_unresolved, Value reason);
// FulfillPromise and RejectPromise of a pending promise.
void fulfill_promise(Agent& agent, PromiseIndex promise, Value value);
void reject_promise(Agent& agent, PromiseIndex promise, Value reason);

// PerformPromiseThen ( promise, onFulfilled, onRejected, resultCapability ): `capability` is
// the derived promise's value or empty for none.
void perform_promise_then(Agent& agent, PromiseIndex promise, PromiseHandler const& on_fulfilled,
    PromiseHandler const& on_rejected, Value capability);

// PromiseResolve ( %Promise%, x ) with the running realm's Promise constructor.
JsResult<Value> promise_resolve(Agent& agent, Value x);

// CreateResolvingFunctions: the resolve function, then the reject function.
std::pair<Value, Value> create_resolving_functions(Agent& agent, PromiseIndex promise, bool must_be_unresolved);

// Runs a job the host took from its queue, in the job's realm (a context for it is pushed
// when the running one has another); every root the job holds is released. A promise job
// never throws; a cleanup job gives what its cleanup callback threw, for the host to report.
// A termination of the agent is for the host to read afterwards.
JsResult<void> run_promise_job(Agent& agent, PromiseJobRecord&& job);
// Releases the roots of a job that will never run.
void drop_promise_job(Agent& agent, PromiseJobRecord&& job);

// The machinery behind the promise functions and the interpreter's await, as
// `Agent::promise_operations`.
PromiseOperations const& promise_machinery();

}

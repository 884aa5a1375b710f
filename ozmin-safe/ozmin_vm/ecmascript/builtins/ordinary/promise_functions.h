#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/heap/records.h"

namespace ozmin::vm {

// The promise machinery that the promise functions' [[Call]] runs; the promise built-ins
// install it as `Agent::promise_operations` with the realm.
class PromiseOperations {
public:
    virtual ~PromiseOperations() = default;
    // Whether `promise` was already resolved (by any of its resolving functions).
    virtual bool is_already_resolved(Agent& agent, PromiseIndex promise) const = 0;
    // ECMA-262 RejectPromise ( promise, reason ) of a pending promise.
    virtual void reject(Agent& agent, PromiseIndex promise, Value reason) const = 0;
    // The body of a promise resolve function: `promise` resolved with `resolution`.
    virtual JsResult<void> resolve_function_call(
        Agent& agent, PromiseIndex promise, bool requires_unresolved, Value resolution) const = 0;
    // ECMA-262 PromiseResolve ( %Promise%, x ) with the running realm's Promise constructor.
    virtual JsResult<Value> promise_resolve(Agent& agent, Value x) const = 0;
    // A new pending promise of the running realm.
    virtual PromiseIndex create_promise(Agent& agent) const = 0;
    // PerformPromiseThen ( awaited, Await, Await ) without a capability: the await reaction
    // continues when the awaited promise settles.
    virtual void perform_await(Agent& agent, PromiseIndex awaited, AwaitReactionIndex reaction) const = 0;
    // ECMA-262 AsyncFromSyncIteratorContinuation ( result, promiseCapability, syncIteratorRecord,
    // closeOnRejection ): a new promise for the sync iterator's `result` (rejected with its
    // error, or when it is not an object), fulfilled with an iterator result once the value
    // settles; a rejected value closes `sync_iterator` first when `close_on_rejection` holds.
    virtual Value async_from_sync_continuation(
        Agent& agent, JsResult<Value> result, Value sync_iterator, bool close_on_rejection) const = 0;
    // The same for an async generator's await: its reaction continues the generator.
    virtual void perform_async_generator_await(
        Agent& agent, PromiseIndex awaited, AsyncGeneratorIndex generator) const = 0;
    // PerformPromiseThen with the module loader's reaction for both outcomes: `module`, the
    // loader's `step` and the capability (a promise, or empty for none) go to
    // `ModuleNamespaceExports::module_reaction` when `promise` settles.
    virtual void perform_module_reaction(
        Agent& agent, PromiseIndex promise, SourceTextModuleIndex module, uint32_t step, Value capability) const = 0;
};

// Appends a finally function's record and charges its 24 bytes; the new function.
Value heap_create_promise_finally_function(Heap& heap, BuiltinPromiseFinallyFunctionHeapData record);

// [[Call]] of a promise resolving function: after the call-depth check, the reject kind
// rejects a pending promise unless the function needs an unresolved promise and the promise
// was resolved; the resolve kind runs the resolve function's body. Gives undefined.
JsResult<Value> promise_resolving_function_call(
    Agent& agent, BuiltinPromiseResolvingFunctionIndex function, ArgumentsList arguments);

// [[Call]] of a finally function: then-finally and catch-finally call onFinally, resolve a
// promise with its result and give that promise's then() with a value thunk or a thrower
// that holds the argument; a value thunk gives its value and a thrower throws it.
JsResult<Value> promise_finally_function_call(
    Agent& agent, BuiltinPromiseFinallyFunctionIndex function, ArgumentsList arguments);

}

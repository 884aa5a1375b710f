/*
 * Runs the calls of the built-in functions that settle promises and that stand behind finally().
 * The functions themselves are heap records; the work on promises goes through the operations
 * table installed in the agent. A finally function runs the callback, turns its result into a
 * promise and chains a newly made function of the same record type, which gives back or throws the
 * first argument later.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/promise_functions.h"

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

PromiseOperations const& promise_operations(Agent& agent)
{
    // Promise functions exist only in engines whose realm installed the promise built-ins.
    engine_check(agent.promise_operations != nullptr, texts::unreachable);
    return *agent.promise_operations;
}

}

Value heap_create_promise_finally_function(Heap& heap, BuiltinPromiseFinallyFunctionHeapData record)
{
    auto index = heap.promise_finally_functions.push(std::move(record));
    heap.charge(charges::builtin_promise_finally_function);
    return Value::heap(ValueTag::BuiltinPromiseFinallyFunction, index.value());
}

JsResult<Value> promise_resolving_function_call(
    Agent& agent, BuiltinPromiseResolvingFunctionIndex function, ArgumentsList arguments)
{
    // Checked before any flag changes, so a call refused for its depth does not use up the pair.
    OZMIN_TRY_VOID(agent.check_call_depth());
    auto& record = agent.heap.promise_resolving_functions[function];
    PromiseIndex promise = record.promise;
    bool requires_unresolved = record.requires_unresolved;
    if (!record.sibling.is_none()) {
        // A pair with its own [[AlreadyResolved]]: only the first call of either acts.
        if (record.already_resolved) {
            return Value::undefined();
        }
        record.already_resolved = true;
        // Both flags are set before the promise operation runs, so script reached from it finds
        // the pair already used, whichever of the two functions it calls.
        agent.heap.promise_resolving_functions[record.sibling].already_resolved = true;
    }
    PromiseOperations const& operations = promise_operations(agent);
    if (record.kind == BuiltinPromiseResolvingFunctionHeapData::Kind::Reject) {
        bool pending = agent.heap.promises[promise].state == PromiseHeapData::pending;
        // A promise resolved with another promise that has not settled is still pending, so the
        // state alone does not tell that it was resolved. Functions with `requires_unresolved` ask
        // for that too and then leave it alone.
        if (pending && !(requires_unresolved && operations.is_already_resolved(agent, promise))) {
            operations.reject(agent, promise, arguments.get(0));
        }
        return Value::undefined();
    }
    OZMIN_TRY_VOID(operations.resolve_function_call(agent, promise, requires_unresolved, arguments.get(0)));
    return Value::undefined();
}

JsResult<Value> promise_finally_function_call(
    Agent& agent, BuiltinPromiseFinallyFunctionIndex function, ArgumentsList arguments)
{
    using Record = BuiltinPromiseFinallyFunctionHeapData;
    OZMIN_TRY_VOID(agent.check_call_depth());
    auto const& record = agent.heap.promise_finally_functions[function];
    switch (record.kind) {
    case Record::value_thunk:
        return record.value;
    case Record::thrower:
        return Thrown { record.value };
    case Record::then_finally:
    case Record::catch_finally:
        break;
    default:
        engine_stop(texts::unreachable);
    }
    // The chained function restores the first outcome: after a fulfilment with 42 it returns 42,
    // after a rejection with 42 it throws 42.
    uint32_t after = record.kind == Record::then_finally ? Record::value_thunk : Record::thrower;
    // What is needed from `record` is read before onFinally runs: script can create more finally
    // functions, and the reference may not outlive growth of their storage.
    Value on_finally = record.on_finally;
    // The argument and the constructor wait across onFinally's call. The constructor is not
    // consulted: the promise always comes from the realm's Promise constructor.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> value(agent.scoped_roots, arguments.get(0));
    Rooted<Value> constructor(agent.scoped_roots, record.constructor);
    // onFinally gets no arguments. If it throws, the call ends here and its error takes the place
    // of the original outcome.
    Value result = OZMIN_TRY(call(agent, on_finally, Value::undefined(), {}));
    Rooted<Value> promise(agent.scoped_roots, OZMIN_TRY(promise_operations(agent).promise_resolve(agent, result)));
    PropertyKey then = property_key_from_str(agent.heap, "then");
    BuiltinPromiseFinallyFunctionHeapData next;
    next.kind = after;
    next.value = value.get();
    // Invoke roots its arguments before anything allocates.
    Value argument[1] = { heap_create_promise_finally_function(agent.heap, std::move(next)) };
    // Only a fulfilment handler is passed, so if the promise made from onFinally's result rejects,
    // that rejection goes on and the held value is dropped.
    return invoke(agent, promise.get(), then, ArgumentsList(argument, 1));
}

}

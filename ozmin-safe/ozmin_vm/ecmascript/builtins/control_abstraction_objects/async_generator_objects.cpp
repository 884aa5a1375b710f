/*
 * Drives async generator objects through a queue of requests, each with its own promise. The next,
 * return and throw methods validate the receiver, queue a request and, if the generator is
 * suspended, run the body through the interpreter in `resume`. What the body gives settles the
 * oldest request in `complete_step`, and once the body has ended `drain_queue` answers the
 * requests left. When the body or a return request waits on a promise, control leaves this code
 * and comes back through `async_generator_await_settled`. The state in the generator's record
 * decides who may run: while it is DrainingQueue, new calls do no more than join the queue.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/async_generator_objects.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/generator_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/generator_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/promise_machinery.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/iterator_result.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/interpreter_entry.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

using State = AsyncGeneratorState;

// Requests hold their mode as a plain byte, so the modes are compared in that form.
constexpr uint8_t throw_request = uint8_t(ResumeMode::Throw);
constexpr uint8_t return_request = uint8_t(ResumeMode::Return);

// A missing argument reads as undefined, so `next()` and `next(undefined)` queue the same value.
Value argument(ArgumentsList arguments, uint32_t index)
{
    return index < arguments.size() ? arguments.get(index) : Value::undefined();
}

// The result refers into the heap's storage. Callers look the record up again after a call that
// may run script instead of holding the reference across it.
AsyncGeneratorHeapData& record_of(Agent& agent, AsyncGeneratorIndex generator)
{
    return agent.heap.async_generators[generator];
}

// ECMA-262 AsyncGeneratorCompleteStep ( generator, completion, done ): the oldest request
// settles; the iterator result is made in the running realm.
void complete_step(Agent& agent, AsyncGeneratorIndex generator, bool thrown, Value value, bool done)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_value(agent.scoped_roots, value);
    AsyncGeneratorHeapData& record = record_of(agent, generator);
    engine_check(!record.queue.empty(), texts::unreachable);
    // The promise is rooted before the pop, because the queue entry that kept it reachable is gone
    // afterwards.
    Rooted<PromiseIndex> promise(agent.scoped_roots, record.queue.front().promise);
    // The request leaves the queue before its promise settles, so script reached by settling finds
    // the next request at the front and cannot have this one answered twice.
    record.queue.pop_front();
    if (thrown) {
        promise_capability_reject(agent, promise.get(), true, rooted_value.get());
        return;
    }
    // Failing to make the result object must still answer the caller, so that error rejects the
    // promise instead of leaving it pending.
    JsResult<Value> result = create_iterator_result_object(agent, rooted_value.get(), done);
    if (result.is_error()) {
        promise_capability_reject(agent, promise.get(), true, result.error().value);
        return;
    }
    promise_resolve_function_call(agent, promise.get(), true, result.value());
}

// The body is done: its frame goes and the waiting requests are answered.
void begin_draining(Agent& agent, AsyncGeneratorIndex generator)
{
    // Dropping the frame means the body can't be resumed again. DrainingQueue is set even when
    // requests are still to come from script, since `drain_queue` and `await_return` both insist
    // on it.
    AsyncGeneratorHeapData& record = record_of(agent, generator);
    record.frame.reset();
    record.state = State::DrainingQueue;
}

// ECMA-262 AsyncGeneratorAwaitReturn ( generator ): whether the generator now waits on the
// value of its oldest request, a return; a PromiseResolve that throws answers the request at once.
bool await_return(Agent& agent, AsyncGeneratorIndex generator)
{
    RootScope scope(agent.scoped_roots);
    Rooted<AsyncGeneratorIndex> rooted_generator(agent.scoped_roots, generator);
    // The request stays at the front while its value is awaited. `async_generator_await_settled`
    // finds it there and completes it, so it must not be popped here.
    AsyncGeneratorHeapData& record = record_of(agent, generator);
    engine_check(
        record.state == State::DrainingQueue && !record.queue.empty() && record.queue.front().mode == return_request,
        texts::unreachable);
    JsResult<Value> promise = promise_resolve(agent, record.queue.front().value);
    // The request is answered and popped on this path. False tells the caller that nothing is
    // being waited for and that draining must go on.
    if (promise.is_error()) {
        complete_step(agent, rooted_generator.get(), true, promise.error().value, true);
        return false;
    }
    // One handler serves both outcomes; `async_generator_await_settled` learns through its
    // `rejected` flag which one happened.
    PromiseHandler handler = PromiseHandler::async_generator(rooted_generator.get());
    perform_promise_then(agent, PromiseIndex::from_u32(promise.value().index()), handler, handler, Value());
    return true;
}

// ECMA-262 AsyncGeneratorDrainQueue ( generator ).
void drain_queue(Agent& agent, AsyncGeneratorIndex generator)
{
    RootScope scope(agent.scoped_roots);
    Rooted<AsyncGeneratorIndex> rooted_generator(agent.scoped_roots, generator);
    engine_check(record_of(agent, generator).state == State::DrainingQueue, texts::unreachable);
    // Each pass either removes the front request or returns, so the loop ends when the queue runs
    // empty or a return request starts to wait.
    for (;;) {
        AsyncGeneratorHeapData& record = record_of(agent, rooted_generator.get());
        // Completed is set only with an empty queue. The methods count on this: they answer `next`
        // and `throw` on a completed generator directly, without looking for older requests.
        if (record.queue.empty()) {
            record.state = State::Completed;
            return;
        }
        // This reference dies when `complete_step` pops the entry; its fields are read beforehand,
        // while the call's arguments are evaluated.
        AsyncGeneratorRequest const& request = record.queue.front();
        if (request.mode == return_request) {
            // True means the value is pending, and the remaining requests must wait behind it to
            // keep their order. The reaction takes up the draining later.
            if (await_return(agent, rooted_generator.get())) {
                return;
            }
            continue;
        }
        // With the body gone, a throw request rejects with its own exception, and a next request
        // gives undefined with done true, whatever value it was sent.
        bool thrown = request.mode == throw_request;
        complete_step(agent, rooted_generator.get(), thrown, thrown ? request.value : Value::undefined(), true);
    }
}

// Runs the body with `mode` and applies what it gives (async_generator_handle_result); a yield
// with requests still waiting goes on at once with the oldest of them, in this loop.
void resume(Agent& agent, AsyncGeneratorIndex generator, ResumeMode mode, Value value)
{
    RootScope scope(agent.scoped_roots);
    Rooted<AsyncGeneratorIndex> rooted_generator(agent.scoped_roots, generator);
    // The first value can't be taken from the queue: after an await it is the settled value, while
    // the front of the queue still holds the request that the body is working on.
    Rooted<Value> first_value(agent.scoped_roots, value);
    engine_check(agent.interpreter != nullptr, texts::generator_without_state);
    bool first = true;
    for (;;) {
        // After a yield the oldest request, still queued (and so traced), gives the resumption.
        Value sent = first ? first_value.get() : record_of(agent, rooted_generator.get()).queue.front().value;
        first = false;
        JsResult<AsyncGeneratorStep> step
            = agent.interpreter->resume_async_generator(agent, rooted_generator.get(), mode, sent);
        if (step.is_error()) {
            // The state changes before the promise settles, so a call to next, return or throw
            // made by script in between queues its request instead of resuming a finished body.
            begin_draining(agent, rooted_generator.get());
            complete_step(agent, rooted_generator.get(), true, step.error().value, true);
            drain_queue(agent, rooted_generator.get());
            return;
        }
        switch (step.value().kind) {
        case AsyncGeneratorStep::Kind::Awaiting:
            // The oldest request stays queued unanswered; the settled promise starts `resume`
            // again.
            return;
        case AsyncGeneratorStep::Kind::Returned:
            begin_draining(agent, rooted_generator.get());
            complete_step(agent, rooted_generator.get(), false, step.value().value, true);
            drain_queue(agent, rooted_generator.get());
            return;
        case AsyncGeneratorStep::Kind::Yielded:
            break;
        }
        // A yield answers one request with done false. For example, with two `next` calls waiting,
        // the first yield settles the first, and the loop then resumes the body for the second.
        complete_step(agent, rooted_generator.get(), false, step.value().value, false);
        AsyncGeneratorHeapData& record = record_of(agent, rooted_generator.get());
        // Record and state are read afresh, because resolving a promise looks up `then` on the
        // result object and can so reach script, which may have resumed this generator itself.
        // Unless it is still suspended at a yield, this loop must not run it again.
        if (record.queue.empty() || record.state != State::SuspendedYield) {
            return;
        }
        mode = ResumeMode(record.queue.front().mode);
    }
}

// AsyncGeneratorValidate: the promise of the call, rejected at once for a wrong receiver.
struct Validated {
    Value promise;
    // None means that the promise is already rejected and the caller has just to return it.
    std::optional<AsyncGeneratorIndex> generator;
};

Validated validate(Agent& agent, Value this_value)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> receiver(agent.scoped_roots, this_value);
    // The promise is made before the receiver is checked, because a wrong receiver is reported by
    // rejection and not by a throw from the method.
    PromiseIndex promise = promise_create(agent);
    Rooted<PromiseIndex> rooted(agent.scoped_roots, promise);
    if (receiver.get().tag() != ValueTag::AsyncGenerator) {
        Value error = agent.throw_exception_with_message(ExceptionType::TypeError, texts::not_an_async_generator).value;
        reject_promise(agent, rooted.get(), error);
        return { promise_value(rooted.get()), std::nullopt };
    }
    AsyncGeneratorIndex generator = AsyncGeneratorIndex::from_u32(receiver.get().index());
    engine_check(record_of(agent, generator).state != State::None, texts::generator_without_state);
    return { promise_value(rooted.get()), generator };
}

void enqueue(Agent& agent, AsyncGeneratorIndex generator, ResumeMode mode, Value value, Value promise)
{
    // The queue keeps the value and the promise reachable until the request is popped.
    record_of(agent, generator).queue.push_back({ uint8_t(mode), value, PromiseIndex::from_u32(promise.index()) });
}

// ECMA-262 %AsyncGeneratorPrototype%.next ( value ).
JsResult<Value> async_generator_prototype_next(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> value(agent.scoped_roots, argument(arguments, 0));
    Validated validated = validate(agent, this_value);
    Rooted<Value> promise(agent.scoped_roots, validated.promise);
    if (!validated.generator) {
        return promise.get();
    }
    Rooted<AsyncGeneratorIndex> rooted_generator(agent.scoped_roots, *validated.generator);
    auto generator_handle = [&] { return rooted_generator.get(); };
    State state = record_of(agent, generator_handle()).state;
    // A completed generator has no queue to wait in, so the promise resolves at once with
    // undefined and done true, and the argument is dropped.
    if (state == State::Completed) {
        Value result = OZMIN_TRY(create_iterator_result_object(agent, Value::undefined(), true));
        promise_resolve_function_call(agent, PromiseIndex::from_u32(promise.get().index()), true, result);
        return promise.get();
    }
    enqueue(agent, generator_handle(), ResumeMode::Next, value.get(), promise.get());
    // The state was read before the request was queued. In the other states the body is busy or
    // the queue is draining, and whoever is at work there reaches this request in turn.
    if (state == State::SuspendedStart || state == State::SuspendedYield) {
        resume(agent, generator_handle(), ResumeMode::Next, value.get());
    }
    return promise.get();
}

// ECMA-262 %AsyncGeneratorPrototype%.return ( value ).
JsResult<Value> async_generator_prototype_return(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> value(agent.scoped_roots, argument(arguments, 0));
    Validated validated = validate(agent, this_value);
    Rooted<Value> promise(agent.scoped_roots, validated.promise);
    if (!validated.generator) {
        return promise.get();
    }
    Rooted<AsyncGeneratorIndex> rooted_generator(agent.scoped_roots, *validated.generator);
    auto generator_handle = [&] { return rooted_generator.get(); };
    State state = record_of(agent, generator_handle()).state;
    enqueue(agent, generator_handle(), ResumeMode::Return, value.get(), promise.get());
    // An unstarted body never runs for a return, but the value must still be awaited. For
    // `return(5)` the request is queued, the state becomes DrainingQueue, and when the promise for
    // 5 settles the caller gets value 5 with done true. The queue was empty before in both states,
    // so this request is the front one that `await_return` expects.
    if (state == State::SuspendedStart || state == State::Completed) {
        begin_draining(agent, generator_handle());
        if (!await_return(agent, generator_handle())) {
            drain_queue(agent, generator_handle());
        }
    } else if (state == State::SuspendedYield) {
        resume(agent, generator_handle(), ResumeMode::Return, value.get());
    }
    return promise.get();
}

// ECMA-262 %AsyncGeneratorPrototype%.throw ( exception ).
JsResult<Value> async_generator_prototype_throw(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> exception(agent.scoped_roots, argument(arguments, 0));
    Validated validated = validate(agent, this_value);
    Rooted<Value> promise(agent.scoped_roots, validated.promise);
    if (!validated.generator) {
        return promise.get();
    }
    Rooted<AsyncGeneratorIndex> rooted_generator(agent.scoped_roots, *validated.generator);
    auto generator_handle = [&] { return rooted_generator.get(); };
    State state = record_of(agent, generator_handle()).state;
    // Throwing into an unstarted generator completes it without running the body. The local state
    // is updated too, so that the next branch rejects the promise directly.
    if (state == State::SuspendedStart) {
        AsyncGeneratorHeapData& record = record_of(agent, generator_handle());
        record.frame.reset();
        record.state = State::Completed;
        state = State::Completed;
    }
    // Nothing is queued here: no earlier request can be waiting on a completed generator.
    if (state == State::Completed) {
        reject_promise(agent, PromiseIndex::from_u32(promise.get().index()), exception.get());
        return promise.get();
    }
    enqueue(agent, generator_handle(), ResumeMode::Throw, exception.get(), promise.get());
    if (state == State::SuspendedYield) {
        resume(agent, generator_handle(), ResumeMode::Throw, exception.get());
    }
    return promise.get();
}

constexpr BuiltinBinding bindings[] = {
    { "%AsyncGeneratorPrototype%", "next", async_generator_prototype_next },
    { "%AsyncGeneratorPrototype%", "return", async_generator_prototype_return },
    { "%AsyncGeneratorPrototype%", "throw", async_generator_prototype_throw },
};

}

void async_generator_await_settled(Agent& agent, AsyncGeneratorIndex generator, bool rejected, Value value)
{
    RootScope scope(agent.scoped_roots);
    Rooted<AsyncGeneratorIndex> rooted_generator(agent.scoped_roots, generator);
    State state = record_of(agent, generator).state;
    // Two kinds of wait end here, and the state tells them apart: a return request during
    // draining, whose outcome completes that request, or an await inside the body, whose outcome
    // resumes it.
    if (state == State::DrainingQueue) {
        // The value of a return request settled.
        complete_step(agent, rooted_generator.get(), rejected, value, true);
        drain_queue(agent, rooted_generator.get());
        return;
    }
    engine_check(state == State::ExecutingAwait, texts::unreachable);
    // A rejection enters the body as a throw at the await, so the body can catch it.
    resume(agent, rooted_generator.get(), rejected ? ResumeMode::Throw : ResumeMode::Next, value);
}

std::span<BuiltinBinding const> async_generator_object_bindings() { return bindings; }

}

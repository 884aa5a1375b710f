/*
 * Settles promises and carries their outcome to whoever waits on them. A resolution goes through
 * promise_resolve_function_call, which fulfils, rejects or queues a thenable job. fulfill_promise
 * and reject_promise then turn the waiting reactions into jobs for the host, while
 * perform_promise_then registers reactions or, on a settled promise, queues one at once. The host
 * later hands each job to run_promise_job, which takes its global roots, enters its realm and runs
 * it, or to drop_promise_job, which just releases the roots. Indexes may change when the heap
 * allocates or script runs, so values are held in Rooted slots and read back after such steps.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/promise_machinery.h"

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/async_generator_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/generator_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/promise_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/promise_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/finalization_cleanup.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/iterator_result.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/module_namespace.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/interpreter_entry.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

// The reference is for short use: after anything that may allocate or run script, callers look the
// record up again from a rooted index.
PromiseHeapData& record_of(Agent& agent, PromiseIndex promise) { return agent.heap.promises[promise]; }

// A rejected promise gets a reaction: the first one marks it handled and tells the host.
void mark_rejection_handled(Agent& agent, PromiseIndex promise)
{
    PromiseHeapData& record = record_of(agent, promise);
    // The flag makes this idempotent: a second reaction on the same rejected promise finds it set
    // and does not tell the host again.
    if (!record.is_handled) {
        record.is_handled = true;
        agent.host_hooks->promise_rejection_tracker(agent, promise_value(promise), true);
    }
}

// Declared ahead because promise_reaction_job closes iterators too.
void close_sync_iterator(Agent& agent, Value iterator);

// Copies every handler field whatever the code, so unused ones keep their defaults. The new record
// is held by nothing yet: the caller must root the index or store it in a promise before the next
// allocation.
PromiseReactionIndex create_reaction(Agent& agent, PromiseHandler const& handler, uint8_t type, Value capability)
{
    PromiseReactionRecord record;
    record.capability = capability;
    record.type = type;
    record.handler_code = handler.code;
    record.handler = handler.handler;
    record.await_reaction = handler.await_reaction;
    record.group = handler.group;
    record.module = handler.module;
    record.element = handler.element;
    PromiseReactionIndex index = agent.heap.promise_reactions.push(std::move(record));
    agent.heap.charge(sizeof(PromiseReactionRecord));
    return index;
}

// Registration order is first, then more from front to back. Three reactions a, b, c give first =
// a and more = [b, c]; trigger_reactions relies on more being empty when there is at most one.
void add_reaction(PromiseReactions& reactions, PromiseReactionIndex reaction)
{
    if (reactions.first.is_none()) {
        reactions.first = reaction;
    } else {
        reactions.more.push_back(reaction);
    }
}

void enqueue(Agent& agent, PromiseJobRecord&& job) { agent.host_hooks->enqueue_promise_job(agent, std::move(job)); }

// TriggerPromiseReactions ( reactions, argument ): one job per reaction, in registration order.
void trigger_reactions(Agent& agent, PromiseReactions const& reactions, Value argument)
{
    if (reactions.empty()) {
        return;
    }
    // OPTIMIZATION: a single reaction (one `then` or one `await` on the promise) is queued at
    // once. Making its job collects nothing, and the job roots the reaction and the argument
    // before the host's enqueue may, so no root scope or list is needed.
    if (reactions.more.empty()) {
        enqueue(agent, new_promise_reaction_job(agent, reactions.first, argument));
        return;
    }
    // With several reactions the host's enqueue may collect between two jobs. They were already
    // moved out of the promise record, so this list is what keeps the later ones alive and their
    // indexes current.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_argument(agent.scoped_roots, argument);
    RootedVector<PromiseReactionIndex> rooted(agent.scoped_roots);
    rooted.push_back(reactions.first);
    for (PromiseReactionIndex reaction : reactions.more) {
        rooted.push_back(reaction);
    }
    for (size_t i = 0; i < rooted.size(); ++i) {
        enqueue(agent, new_promise_reaction_job(agent, rooted.get(i), rooted_argument.get()));
    }
}

// A global root taken back as the value it names: the job's object roots hold an object of
// any kind, whose tag the slot keeps.
Value take_object_root(Agent& agent, uint32_t slot)
{
    // The slot is read before it is taken because take_typed needs the tag, and taking gives back
    // just the index. Tag and index together rebuild the value.
    RootSlot root = agent.heap.global_roots.read(slot);
    std::optional<Value> value = root_slot_to_value(root);
    engine_check(value.has_value(), texts::invalid_global);
    uint32_t index = agent.heap.global_roots.take_typed(slot, root.tag);
    return Value::heap(ValueTag(root.tag), index);
}

// PromiseReactionJob ( reaction, argument ).
void promise_reaction_job(Agent& agent, PromiseReactionIndex reaction, Value argument)
{
    // Runs one reaction: picks the action from the handler code and passes the outcome to the
    // capability's promise, or to the generator, group, module or await that was waiting. The type
    // field says which side fired, so handlers registered for both sides can tell fulfilment from
    // rejection.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_argument(agent.scoped_roots, argument);
    Rooted<PromiseReactionIndex> rooted_reaction(agent.scoped_roots, reaction);
    PromiseReactionRecord const& record = agent.heap.promise_reactions[reaction];
    bool const rejected = record.type == PromiseReactionRecord::reject;
    Rooted<Value> capability(agent.scoped_roots, record.capability);
    // Derived anew at each use, since the handler call before it may move the promise; the rooted
    // capability follows the move, a saved index would not.
    auto capability_promise = [&] { return PromiseIndex::from_u32(capability.get().index()); };
    switch (record.handler_code) {
    case PromiseReactionRecord::function_handler: {
        engine_check(capability.get().tag() == ValueTag::Promise, texts::unreachable);
        // The handler is copied out of the record before the call, because the script it runs can
        // allocate.
        Value handler = record.handler;
        Value arguments[1] = { rooted_argument.get() };
        JsResult<Value> result = call(agent, handler, Value::undefined(), ArgumentsList(arguments, 1));
        if (result.is_error()) {
            // Passing true makes this a no-op if the derived promise has been resolved by other
            // means meanwhile. A throw becomes its rejection, so it does not leave the job.
            promise_capability_reject(agent, capability_promise(), true, result.error().value);
        } else {
            promise_resolve_function_call(agent, capability_promise(), true, result.value());
        }
        return;
    }
    case PromiseReactionRecord::no_handler:
        engine_check(capability.get().tag() == ValueTag::Promise, texts::unreachable);
        // With no handler the outcome passes straight through: p.then(f) on a p rejected with 7
        // rejects the derived promise with 7.
        if (rejected) {
            promise_capability_reject(agent, capability_promise(), true, rooted_argument.get());
        } else {
            promise_resolve_function_call(agent, capability_promise(), true, rooted_argument.get());
        }
        return;
    case PromiseReactionRecord::async_generator_handler: {
        // An async generator's await has no derived promise, so perform_async_generator_await
        // passes an empty capability and the generator itself takes the outcome.
        engine_check(capability.get().is_empty(), texts::unreachable);
        Value generator = record.handler;
        async_generator_await_settled(
            agent, AsyncGeneratorIndex::from_u32(generator.index()), rejected, rooted_argument.get());
        return;
    }
    case PromiseReactionRecord::promise_group_handler:
        promise_group_element_settled(agent, record.group, record.element, rejected, rooted_argument.get());
        return;
    case PromiseReactionRecord::module_handler: {
        engine_check(agent.module_exports != nullptr, texts::unreachable);
        // Module and step are copied before the call, as module_reaction may allocate. The step
        // number travels in the element field, where perform_module_reaction put it.
        SourceTextModuleIndex const module = record.module;
        uint32_t const step = record.element;
        agent.module_exports->module_reaction(agent, module, step, rejected, rooted_argument.get(), capability.get());
        return;
    }
    case PromiseReactionRecord::async_from_sync_continuation_handler: {
        engine_check(capability.get().tag() == ValueTag::Promise, texts::unreachable);
        // The element field doubles as the done flag here, 1 for true and 0 for false, as
        // async_from_sync_continuation_of stored it. The settled value is then wrapped with that
        // flag into a fresh result object.
        bool done = record.element != 0;
        JsResult<Value> result = create_iterator_result_object(agent, rooted_argument.get(), done);
        if (result.is_error()) {
            promise_capability_reject(agent, capability_promise(), true, result.error().value);
        } else {
            promise_resolve_function_call(agent, capability_promise(), true, result.value());
        }
        return;
    }
    case PromiseReactionRecord::async_from_sync_close_handler: {
        engine_check(capability.get().tag() == ValueTag::Promise, texts::unreachable);
        // The iterator is closed first, which may run script; the reason sits in a root meanwhile
        // and is still what the promise is rejected with.
        close_sync_iterator(agent, record.handler);
        promise_capability_reject(agent, capability_promise(), true, rooted_argument.get());
        return;
    }
    default:
        break;
    }
    // Await handlers are recognised by a predicate on the code, not by a case label, so they are
    // tested after the switch. A code that is neither listed nor an await stops the engine.
    if (PromiseReactionRecord::names_await_reaction(record.handler_code)) {
        engine_check(capability.get().is_empty(), texts::unreachable);
        engine_check(agent.interpreter != nullptr, texts::unreachable);
        agent.interpreter->resume_await(agent, record.await_reaction, rejected, rooted_argument.get());
        return;
    }
    engine_stop(texts::unreachable);
}

// PromiseResolveThenableJob ( promiseToResolve, thenable, then ).
void resolve_thenable_job(Agent& agent, PromiseIndex promise, Value thenable, Value then_function)
{
    RootScope scope(agent.scoped_roots);
    Rooted<PromiseIndex> rooted_promise(agent.scoped_roots, promise);
    Rooted<Value> rooted_thenable(agent.scoped_roots, thenable);
    Rooted<Value> rooted_then(agent.scoped_roots, then_function);
    // False is needed here: promise_resolve_function_call set is_resolved on this promise before
    // it queued the job, so functions that require an unresolved promise would do nothing. The two
    // functions guard against a second call through their own already_resolved flag instead.
    auto [resolve, reject] = create_resolving_functions(agent, promise, false);
    Rooted<Value> rooted_resolve(agent.scoped_roots, resolve);
    Value arguments[2] = { resolve, reject };
    JsResult<Value> result = call(agent, rooted_then.get(), rooted_thenable.get(), ArgumentsList(arguments, 2));
    // A throw after either function was called changes nothing (the pair's [[AlreadyResolved]]).
    auto const& pair = agent.heap.promise_resolving_functions[BuiltinPromiseResolvingFunctionIndex::from_u32(
        rooted_resolve.get().index())];
    // If then calls resolve(1) and afterwards throws, already_resolved is set and the throw is
    // dropped. If it throws before calling either function, the promise is rejected with that
    // error.
    if (result.is_error() && !pair.already_resolved
        && record_of(agent, rooted_promise.get()).state == PromiseHeapData::pending) {
        promise_capability_reject(agent, rooted_promise.get(), false, result.error().value);
    }
}

// IteratorClose ( iteratorRecord, throw completion ) of a sync iterator: whatever its "return"
// does, the error stays the outcome.
void close_sync_iterator(Agent& agent, Value iterator)
{
    // The iterator must be an object, as the lookup dereferences the conversion unchecked. An
    // error from reading "return", a missing method and the outcome of the call are all ignored,
    // so callers need no error path.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_iterator(agent.scoped_roots, iterator);
    JsResult<Value> method = get(agent, *Object::try_from(iterator), property_key_from_str(agent.heap, "return"));
    if (!method.is_error() && is_callable(agent.heap, method.value())) {
        (void)call(agent, method.value(), rooted_iterator.get(), ArgumentsList());
    }
}

// Turns one result of a sync iterator into a promise for an async consumer. Every failure on the
// way ends as a rejection of the returned promise, so the caller gets a promise in all cases and
// no error to pass on.
Value async_from_sync_continuation_of(Agent& agent, JsResult<Value> result, Value sync_iterator, bool close)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> iterator(agent.scoped_roots, sync_iterator);
    // Value or error goes into one rooted slot before promise_create allocates; result itself is
    // not rooted, so from here on it is asked only whether it was an error.
    Rooted<Value> rooted_result(agent.scoped_roots, result.is_error() ? result.error().value : result.value());
    Rooted<PromiseIndex> promise(agent.scoped_roots, promise_create(agent));
    auto rejected = [&](Value reason) {
        reject_promise(agent, promise.get(), reason);
        return promise_value(promise.get());
    };
    if (result.is_error()) {
        return rejected(rooted_result.get());
    }
    if (!rooted_result.get().is_object()) {
        return rejected(
            agent.throw_exception_with_message(ExceptionType::TypeError, texts::iterator_result_not_object).value);
    }
    // "done" is read before "value", an order that getters on the result object can observe. A
    // throw from either rejects the promise without closing the iterator.
    JsResult<Value> done_value
        = get(agent, *Object::try_from(rooted_result.get()), property_key_from_str(agent.heap, "done"));
    if (done_value.is_error()) {
        return rejected(done_value.error().value);
    }
    bool const done = to_boolean(agent, done_value.value());
    JsResult<Value> value
        = get(agent, *Object::try_from(rooted_result.get()), property_key_from_str(agent.heap, "value"));
    if (value.is_error()) {
        return rejected(value.error().value);
    }
    // This fails when x is a promise whose "constructor" lookup throws. The iterator is still open
    // then, so it is closed unless it had reported done or the caller asked for no closing.
    JsResult<Value> wrapper = promise_resolve(agent, value.value());
    if (wrapper.is_error()) {
        // Closing runs the iterator's "return", which may allocate, so the error is rooted across
        // it.
        Rooted<Value> error(agent.scoped_roots, wrapper.error().value);
        if (!done && close) {
            close_sync_iterator(agent, iterator.get());
        }
        return rejected(error.get());
    }
    Rooted<Value> rooted_wrapper(agent.scoped_roots, wrapper.value());
    // Once the wrapped value settles, fulfilment with 5 and done false gives a { value: 5, done:
    // false } result through the continuation handler.
    PromiseHandler on_fulfilled;
    on_fulfilled.code = PromiseReactionRecord::async_from_sync_continuation_handler;
    on_fulfilled.element = done ? 1 : 0;
    // Left as a default handler when no closing is due, the same one function_or_none gives for a
    // value that is not callable; the rejection then goes on to the promise unchanged.
    PromiseHandler on_rejected;
    if (!done && close) {
        on_rejected.code = PromiseReactionRecord::async_from_sync_close_handler;
        on_rejected.handler = iterator.get();
    }
    perform_promise_then(agent, PromiseIndex::from_u32(rooted_wrapper.get().index()), on_fulfilled, on_rejected,
        promise_value(promise.get()));
    return promise_value(promise.get());
}

// Offers the free functions of this unit through the PromiseOperations interface. It holds no
// state of its own, so one shared instance serves every agent.
class Machinery final : public PromiseOperations {
public:
    bool is_already_resolved(Agent& agent, PromiseIndex promise) const override
    {
        // True counts a promise as resolved once its fate is fixed, even while it is still pending
        // on a thenable.
        return promise_is_already_resolved(agent, promise, true);
    }
    void reject(Agent& agent, PromiseIndex promise, Value reason) const override
    {
        reject_promise(agent, promise, reason);
    }
    JsResult<void> resolve_function_call(
        Agent& agent, PromiseIndex promise, bool requires_unresolved, Value resolution) const override
    {
        // Errors met while resolving go into the promise as its rejection, so there is none to
        // report and the result is a plain success.
        promise_resolve_function_call(agent, promise, requires_unresolved, resolution);
        return {};
    }
    JsResult<Value> promise_resolve(Agent& agent, Value x) const override { return vm::promise_resolve(agent, x); }
    PromiseIndex create_promise(Agent& agent) const override { return promise_create(agent); }
    void perform_await(Agent& agent, PromiseIndex awaited, AwaitReactionIndex reaction) const override
    {
        uint8_t const state = record_of(agent, awaited).state;
        if (state == PromiseHeapData::fulfilled || state == PromiseHeapData::rejected) {
            // OPTIMIZATION: an await of a settled promise queues its continuation without a
            // reaction record, which nothing but the job would read.
            bool const fulfilled = state == PromiseHeapData::fulfilled;
            RootScope scope(agent.scoped_roots);
            Rooted<PromiseIndex> rooted_promise(agent.scoped_roots, awaited);
            Rooted<AwaitReactionIndex> await_reaction(agent.scoped_roots, reaction);
            if (!fulfilled) {
                mark_rejection_handled(agent, rooted_promise.get());
            }
            // The outcome is read from the record only now, through the root, because the host
            // hook called for a rejection may have moved the promise.
            enqueue(agent,
                new_await_job(agent, await_reaction.get(), !fulfilled, record_of(agent, rooted_promise.get()).result));
            return;
        }
        // One handler serves both sides, since the reaction's type later tells the resumed
        // function whether to continue or throw. The empty capability is required:
        // promise_reaction_job checks that an await has none.
        PromiseHandler handler = PromiseHandler::await(reaction);
        perform_promise_then(agent, awaited, handler, handler, Value());
    }
    Value async_from_sync_continuation(
        Agent& agent, JsResult<Value> result, Value sync_iterator, bool close_on_rejection) const override
    {
        return async_from_sync_continuation_of(agent, std::move(result), sync_iterator, close_on_rejection);
    }
    void perform_async_generator_await(Agent& agent, PromiseIndex awaited, AsyncGeneratorIndex generator) const override
    {
        PromiseHandler handler = PromiseHandler::async_generator(generator);
        perform_promise_then(agent, awaited, handler, handler, Value());
    }
    void perform_module_reaction(Agent& agent, PromiseIndex promise, SourceTextModuleIndex module, uint32_t step,
        Value capability) const override
    {
        // The same handler goes on both sides, and module_reaction receives a rejected flag to
        // tell them apart. Unlike an await, the capability is passed along as given.
        PromiseHandler handler;
        handler.code = PromiseReactionRecord::module_handler;
        handler.module = module;
        handler.element = step;
        perform_promise_then(agent, promise, handler, handler, capability);
    }
};

}

// A value that is not callable is dropped rather than refused, so then(5) behaves like
// then(undefined) and the outcome passes through.
PromiseHandler PromiseHandler::function_or_none(Heap& heap, Value handler)
{
    PromiseHandler made;
    if (is_callable(heap, handler)) {
        made.code = PromiseReactionRecord::function_handler;
        made.handler = handler;
    }
    return made;
}

PromiseHandler PromiseHandler::await(AwaitReactionIndex reaction)
{
    PromiseHandler made;
    made.code = PromiseReactionRecord::await_handler;
    made.await_reaction = reaction;
    return made;
}

// The generator is stored as a tagged value in the handler field, not in a field of its own;
// promise_reaction_job takes the index back out of it.
PromiseHandler PromiseHandler::async_generator(AsyncGeneratorIndex generator)
{
    PromiseHandler made;
    made.code = PromiseReactionRecord::async_generator_handler;
    made.handler = Value::heap(ValueTag::AsyncGenerator, generator.value());
    return made;
}

// The element number is handed back with the outcome, so a group can tell which of its promises
// settled.
PromiseHandler PromiseHandler::group_element(PromiseGroupIndex group, uint32_t element)
{
    PromiseHandler made;
    made.code = PromiseReactionRecord::promise_group_handler;
    made.group = group;
    made.element = element;
    return made;
}

namespace {

// While another realm exists the promise gets its backing object at once, holding the running
// realm's %Promise.prototype% (ECMA-262 fixes [[Prototype]] at creation): gives its index,
// current after that allocation.
PromiseIndex with_creating_realm_prototype(Agent& agent, PromiseIndex promise)
{
    return PromiseIndex::from_u32(keep_creating_realm_prototype(agent, promise_value(promise)).index());
}

}

// Use the returned index, not the pushed one: giving the promise a backing object may allocate and
// move it.
PromiseIndex promise_create(Agent& agent)
{
    PromiseIndex promise = agent.heap.promises.push(PromiseHeapData {});
    agent.heap.charge(sizeof(PromiseHeapData));
    return with_creating_realm_prototype(agent, promise);
}

// Builds a promise that starts out settled. Nobody can have registered on it yet, so there are no
// reactions to trigger, and the host's rejection tracker is not called. is_resolved is set as
// well, to agree with the state.
PromiseIndex promise_create_settled(Agent& agent, uint8_t state, Value value)
{
    PromiseHeapData record;
    record.state = state;
    record.is_resolved = true;
    record.result = value;
    PromiseIndex promise = agent.heap.promises.push(std::move(record));
    agent.heap.charge(sizeof(PromiseHeapData));
    return with_creating_realm_prototype(agent, promise);
}

// Separates two notions of resolved. A pending promise whose resolution is a thenable has
// is_resolved set: with must_be_unresolved true the answer is true, with false it is false, which
// lets the thenable's own functions settle it. A settled promise gives true either way.
bool promise_is_already_resolved(Agent& agent, PromiseIndex promise, bool must_be_unresolved)
{
    PromiseHeapData const& record = record_of(agent, promise);
    if (record.state != PromiseHeapData::pending) {
        return true;
    }
    return must_be_unresolved && record.is_resolved;
}

// The promise must be pending, or the engine stops; callers check first wherever script could have
// settled it.
void fulfill_promise(Agent& agent, PromiseIndex promise, Value value)
{
    PromiseHeapData& record = record_of(agent, promise);
    engine_check(record.state == PromiseHeapData::pending, texts::unreachable);
    // The list is moved out before the record changes and jobs are queued, so no reaction can be
    // triggered twice. The opposite list is dropped, as those reactions can no longer fire.
    PromiseReactions reactions = std::move(record.fulfil_reactions);
    record.fulfil_reactions = {};
    record.reject_reactions = {};
    record.state = PromiseHeapData::fulfilled;
    record.result = value;
    trigger_reactions(agent, reactions, value);
}

void reject_promise(Agent& agent, PromiseIndex promise, Value reason)
{
    PromiseHeapData& record = record_of(agent, promise);
    engine_check(record.state == PromiseHeapData::pending, texts::unreachable);
    PromiseReactions reactions = std::move(record.reject_reactions);
    record.reject_reactions = {};
    record.fulfil_reactions = {};
    record.state = PromiseHeapData::rejected;
    record.result = reason;
    // A promise that has a reaction waiting counts as handled from the start; one with none stays
    // unhandled until mark_rejection_handled runs for it.
    record.is_handled = !reactions.empty();
    agent.host_hooks->promise_rejection_tracker(agent, promise_value(promise), false);
    trigger_reactions(agent, reactions, reason);
}

// Does nothing when the promise is already resolved, which makes it usable after script has run,
// where a direct reject_promise would stop the engine.
void promise_capability_reject(Agent& agent, PromiseIndex promise, bool must_be_unresolved, Value reason)
{
    if (!promise_is_already_resolved(agent, promise, must_be_unresolved)) {
        reject_promise(agent, promise, reason);
    }
}

void promise_resolve_function_call(Agent& agent, PromiseIndex promise, bool must_be_unresolved, Value resolution)
{
    PromiseHeapData& record = record_of(agent, promise);
    if (record.state != PromiseHeapData::pending || (must_be_unresolved && record.is_resolved)) {
        return;
    }
    // Set before "then" is read below, because that read can run a getter. If the getter resolves
    // this promise again with the flag required, the nested call returns at once and the first
    // resolution stands.
    record.is_resolved = true;
    RootScope scope(agent.scoped_roots);
    Rooted<PromiseIndex> rooted_promise(agent.scoped_roots, promise);
    Rooted<Value> thenable(agent.scoped_roots, resolution);
    // A promise resolved with itself would wait for itself for ever, so it is rejected with a
    // TypeError. Tag and index together decide identity, since equal indexes under different tags
    // name different objects.
    if (resolution.tag() == ValueTag::Promise && resolution.index() == promise.value()) {
        Value error = agent.throw_exception_with_message(ExceptionType::TypeError, texts::resolved_with_itself).value;
        reject_promise(agent, rooted_promise.get(), error);
        return;
    }
    // A primitive cannot be a thenable here, so it fulfils at once without a lookup of "then".
    if (!resolution.is_object()) {
        fulfill_promise(agent, promise, resolution);
        return;
    }
    PropertyKey then_key = property_key_from_str(agent.heap, "then");
    JsResult<Value> then = get(agent, *Object::try_from(thenable.get()), then_key);
    // Reading "then" may have run script that settled the promise through a path that ignores
    // is_resolved. Both settling functions stop the engine on a promise that is not pending, hence
    // the check before each.
    auto still_pending = [&] { return record_of(agent, rooted_promise.get()).state == PromiseHeapData::pending; };
    if (then.is_error()) {
        if (still_pending()) {
            reject_promise(agent, rooted_promise.get(), then.error().value);
        }
        return;
    }
    Value then_function = then.value();
    if (is_callable(agent.heap, then_function)) {
        Rooted<Value> rooted_then(agent.scoped_roots, then_function);
        // A callable "then" is not called here but in a job of its own. Until that job has run and
        // called back, the promise stays pending with is_resolved set. Another promise used as
        // resolution takes this path too.
        enqueue(agent,
            new_promise_resolve_thenable_job(
                agent, rooted_promise.get(), *Object::try_from(thenable.get()), rooted_then.get()));
        return;
    }
    // An object without a callable "then" is an ordinary value: resolving with { then: 1 } fulfils
    // with that object.
    if (still_pending()) {
        fulfill_promise(agent, rooted_promise.get(), thenable.get());
    }
}

void perform_promise_then(Agent& agent, PromiseIndex promise, PromiseHandler const& on_fulfilled,
    PromiseHandler const& on_rejected, Value capability)
{
    uint8_t const state = record_of(agent, promise).state;
    if (state == PromiseHeapData::fulfilled || state == PromiseHeapData::rejected) {
        // OPTIMIZATION: a settled promise queues one of its two reactions at once; only that
        // one is made (the other record ECMA-262 PerformPromiseThen makes is never read).
        bool const fulfilled = state == PromiseHeapData::fulfilled;
        RootScope scope(agent.scoped_roots);
        Rooted<PromiseIndex> rooted_promise(agent.scoped_roots, promise);
        PromiseHandler const& handler = fulfilled ? on_fulfilled : on_rejected;
        Rooted<PromiseReactionIndex> reaction(agent.scoped_roots,
            create_reaction(agent, handler, fulfilled ? PromiseReactionRecord::fulfill : PromiseReactionRecord::reject,
                capability));
        // The reaction is already rooted when the host is told, and the result is read back from
        // the rooted promise afterwards, as the hook may allocate.
        if (!fulfilled) {
            mark_rejection_handled(agent, rooted_promise.get());
        }
        enqueue(agent, new_promise_reaction_job(agent, reaction.get(), record_of(agent, rooted_promise.get()).result));
        return;
    }
    RootScope scope(agent.scoped_roots);
    Rooted<PromiseIndex> rooted_promise(agent.scoped_roots, promise);
    // The handlers are plain structs that the collector does not update, and making the first
    // reaction may collect. Everything on_rejected refers to is therefore rooted first and copied
    // back into a new handler; code and element are mere numbers and need no root. on_fulfilled is
    // used up by the first call, so it needs none of this.
    Rooted<Value> rooted_capability(agent.scoped_roots, capability);
    Rooted<Value> rejected_handler(agent.scoped_roots, on_rejected.handler);
    Rooted<AwaitReactionIndex> rejected_await(agent.scoped_roots, on_rejected.await_reaction);
    Rooted<PromiseGroupIndex> rejected_group(agent.scoped_roots, on_rejected.group);
    Rooted<SourceTextModuleIndex> rejected_module(agent.scoped_roots, on_rejected.module);
    PromiseReactionIndex fulfil_reaction
        = create_reaction(agent, on_fulfilled, PromiseReactionRecord::fulfill, rooted_capability.get());
    Rooted<PromiseReactionIndex> rooted_fulfil(agent.scoped_roots, fulfil_reaction);
    PromiseHandler rejecting;
    rejecting.code = on_rejected.code;
    rejecting.element = on_rejected.element;
    rejecting.handler = rejected_handler.get();
    rejecting.await_reaction = rejected_await.get();
    rejecting.group = rejected_group.get();
    rejecting.module = rejected_module.get();
    PromiseReactionIndex reject_reaction
        = create_reaction(agent, rejecting, PromiseReactionRecord::reject, rooted_capability.get());
    // Looked up only after both reactions exist, since making them could have moved the promise
    // and left an earlier reference stale.
    PromiseHeapData& record = record_of(agent, rooted_promise.get());
    // Making the reactions runs no script: the promise is still pending.
    engine_check(record.state == PromiseHeapData::pending, texts::unreachable);
    // Both lists grow together, one entry each per call, and the one that does not match the
    // outcome is thrown away on settling.
    add_reaction(record.fulfil_reactions, rooted_fulfil.get());
    add_reaction(record.reject_reactions, reject_reaction);
}

JsResult<Value> promise_resolve(Agent& agent, Value x)
{
    // OPTIMIZATION: a value that is not an object (what most awaits take) becomes a fulfilled
    // promise without a root or a lookup: no then to read, no reaction to run yet.
    if (!x.is_object()) {
        return promise_value(promise_create_settled(agent, PromiseHeapData::fulfilled, x));
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_x(agent.scoped_roots, x);
    // A promise is returned as it is only if its "constructor" is the running realm's own Promise.
    // An instance of a subclass, or a promise from another realm, is wrapped in a new promise
    // instead.
    if (x.tag() == ValueTag::Promise) {
        std::optional<Value> intrinsic
            = realm_intrinsic_constructor(agent.heap, agent.running_realm_index(), ProtoIntrinsics::Promise);
        engine_check(intrinsic.has_value(), texts::unreachable);
        Rooted<Value> constructor_of_realm(agent.scoped_roots, *intrinsic);
        // The lookup can run a getter, so the intrinsic and x are rooted around it. A throw is
        // returned to the caller and no promise is made.
        Value constructor
            = OZMIN_TRY(get(agent, *Object::try_from(x), property_key_from_str(agent.heap, "constructor")));
        if (constructor == constructor_of_realm.get()) {
            return rooted_x.get();
        }
    }
    PromiseIndex promise = promise_create(agent);
    Rooted<PromiseIndex> rooted_promise(agent.scoped_roots, promise);
    // Resolving may run a "then" getter or allocate, so the result below is taken from the root,
    // not from the local index.
    promise_resolve_function_call(agent, promise, true, rooted_x.get());
    return promise_value(rooted_promise.get());
}

// Returns the resolve function first and the reject function second, both bound to the promise.
// Neither is rooted once this returns, so the caller must root what it keeps past the next
// allocation.
std::pair<Value, Value> create_resolving_functions(Agent& agent, PromiseIndex promise, bool must_be_unresolved)
{
    using Record = BuiltinPromiseResolvingFunctionHeapData;
    RootScope scope(agent.scoped_roots);
    Rooted<PromiseIndex> rooted_promise(agent.scoped_roots, promise);
    RootedVector<Value> made(agent.scoped_roots);
    // Pass 0 makes resolve and pass 1 reject. The first is kept in the rooted list because making
    // the second may collect.
    for (int i = 0; i < 2; ++i) {
        Record record;
        record.promise = rooted_promise.get();
        record.requires_unresolved = must_be_unresolved;
        record.kind = i == 0 ? Record::Kind::Resolve : Record::Kind::Reject;
        auto index = agent.heap.promise_resolving_functions.push(std::move(record));
        agent.heap.charge(charges::builtin_promise_resolving_function);
        made.push_back(Value::heap(ValueTag::BuiltinPromiseResolvingFunction, index.value()));
    }
    // Without the promise's own is_resolved flag as a guard, the two functions must know each
    // other so that calling one can disable the other. They are linked after both exist, as each
    // needs the other's index.
    if (!must_be_unresolved) {
        auto first = BuiltinPromiseResolvingFunctionIndex::from_u32(made.get(0).index());
        auto second = BuiltinPromiseResolvingFunctionIndex::from_u32(made.get(1).index());
        agent.heap.promise_resolving_functions[first].sibling = second;
        agent.heap.promise_resolving_functions[second].sibling = first;
    }
    return { made.get(0), made.get(1) };
}

// Consumes the job: each global root it holds is taken here, so a job must be run or dropped once,
// not both. Taken values leave the global roots and go into scoped roots before work that may
// allocate.
JsResult<void> run_promise_job(Agent& agent, PromiseJobRecord&& job)
{
    GlobalRoots& roots = agent.heap.global_roots;
    std::optional<RealmIndex> realm;
    if (job.realm_present != 0) {
        realm = roots.take_typed<kinds::Realm>(job.realm);
    }
    auto& contexts = agent.execution_context_stack;
    // A context is pushed only when the realm on top differs: a job for realm A while A is running
    // pushes nothing, one for B pushes a context that is popped at the end. A job without a realm
    // runs in the current one, so the stack must not be empty.
    bool const pushed = realm.has_value() && (contexts.empty() || contexts.back().realm != *realm);
    if (pushed) {
        ExecutionContext context;
        context.realm = *realm;
        contexts.push_back(context);
    }
    engine_check(!contexts.empty(), texts::agent_corrupted);
    // Measured after the push, so the check below catches a job that leaves contexts behind or
    // removes too many, before the pop takes off the wrong one.
    size_t const depth = contexts.size();
    JsResult<void> result;
    switch (job.kind) {
    case PromiseJobRecord::Kind::ResolveThenable: {
        PromiseIndex promise = roots.take_typed<kinds::Promise>(job.promise);
        RootScope scope(agent.scoped_roots);
        Rooted<PromiseIndex> rooted_promise(agent.scoped_roots, promise);
        // The promise is already in a scoped root when the next two values are taken, so nothing
        // from the job is left unheld between the steps.
        Rooted<Value> thenable(agent.scoped_roots, take_object_root(agent, job.thenable));
        Value then_function = take_object_root(agent, job.then_function);
        resolve_thenable_job(agent, rooted_promise.get(), thenable.get(), then_function);
        break;
    }
    case PromiseJobRecord::Kind::Reaction: {
        PromiseReactionIndex reaction = roots.take_typed<kinds::PromiseReaction>(job.reaction);
        RootScope scope(agent.scoped_roots);
        Rooted<PromiseReactionIndex> rooted_reaction(agent.scoped_roots, reaction);
        Value argument = roots.take_value(job.argument);
        promise_reaction_job(agent, rooted_reaction.get(), argument);
        break;
    }
    case PromiseJobRecord::Kind::FinalizationCleanup: {
        FinalizationRegistryIndex registry = take_finalization_registry_root(agent, job.registry);
        // This is the one kind whose outcome is handed to the caller; the others leave result as
        // it was made.
        result = cleanup_finalization_registry(agent, registry);
        break;
    }
    case PromiseJobRecord::Kind::Await: {
        AwaitReactionIndex reaction = roots.take_typed<kinds::AwaitReaction>(job.reaction);
        Value argument = roots.take_value(job.argument);
        engine_check(agent.interpreter != nullptr, texts::unreachable);
        // No reaction record exists for this kind: perform_await put the await and the rejected
        // flag straight into the job, so the function is resumed directly.
        agent.interpreter->resume_await(agent, reaction, job.rejected != 0, argument);
        break;
    }
    default:
        engine_stop(texts::unreachable);
    }
    engine_check(contexts.size() == depth, texts::agent_corrupted);
    if (pushed) {
        contexts.pop_back();
    }
    return result;
}

// Releases a job that will not run. The roots taken for each kind must match those run_promise_job
// takes: one left out would keep its object alive, one taken twice would name a slot no longer
// owned by this job.
void drop_promise_job(Agent& agent, PromiseJobRecord&& job)
{
    GlobalRoots& roots = agent.heap.global_roots;
    if (job.realm_present != 0) {
        (void)roots.take_typed<kinds::Realm>(job.realm);
    }
    switch (job.kind) {
    case PromiseJobRecord::Kind::ResolveThenable:
        (void)roots.take_typed<kinds::Promise>(job.promise);
        (void)take_object_root(agent, job.thenable);
        (void)take_object_root(agent, job.then_function);
        return;
    case PromiseJobRecord::Kind::Reaction:
        (void)roots.take_typed<kinds::PromiseReaction>(job.reaction);
        (void)roots.take_value(job.argument);
        return;
    case PromiseJobRecord::Kind::FinalizationCleanup:
        (void)take_finalization_registry_root(agent, job.registry);
        return;
    case PromiseJobRecord::Kind::Await:
        (void)roots.take_typed<kinds::AwaitReaction>(job.reaction);
        (void)roots.take_value(job.argument);
        return;
    }
}

// The instance is built on the first call and shared afterwards, so the reference stays valid for
// as long as the program runs normally.
PromiseOperations const& promise_machinery()
{
    static Machinery const machinery;
    return machinery;
}

}

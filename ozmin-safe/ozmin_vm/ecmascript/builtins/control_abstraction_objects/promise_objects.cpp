/*
 * Implements the Promise constructor, its static functions and the prototype's then, catch and
 * finally on top of the promise machinery. For all, allSettled, any and race, combinator_start
 * makes the returned promise and finds the iterator, then combinator_loop sends each element
 * through the constructor's "resolve" and attaches reactions to the result. The first three share
 * a PromiseGroupRecord in the heap, which holds one value slot per element and a count;
 * promise_group_element_settled fills the slots and count_down finishes the group. Failures before
 * the returned promise exists are thrown, later ones reject it. Values needed after a call that
 * can allocate are kept in Rooted slots.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/promise_objects.h"

#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/promise_machinery.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/promise_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/iteration_services.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/promise_functions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_slots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

// Both users, walks_as_array and get_iterator, must look up the same symbol; otherwise the check
// for the plain array walk would test a different method from the one the full protocol calls.
constexpr uint32_t symbol_iterator = 4;

// A missing argument reads as undefined, so Promise.all() goes on with an undefined iterable and
// ends in a rejected promise instead of reading past the list.
Value argument(ArgumentsList arguments, uint32_t index)
{
    return index < arguments.size() ? arguments.get(index) : Value::undefined();
}

// The constructor is looked up in the realm that is running now, so the comparisons made with it
// refuse the Promise of another realm too. A realm without the intrinsic is an engine error, not
// something script can catch.
Value realm_promise_constructor(Agent& agent)
{
    std::optional<Value> intrinsic
        = realm_intrinsic_constructor(agent.heap, agent.running_realm_index(), ProtoIntrinsics::Promise);
    engine_check(intrinsic.has_value(), texts::unreachable);
    return *intrinsic;
}

// This is a plain Error, unlike the TypeError for a value that is no constructor at all, so script
// can tell the two refusals apart.
Thrown subclassing_refused(Agent& agent)
{
    return agent.throw_exception_with_message(ExceptionType::Error, texts::promise_subclassing);
}

Thrown type_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}

// Gives the error as a value for rejecting a promise that already exists; type_error itself is for
// the paths that throw to the caller.
Value type_error_value(Agent& agent, std::string_view text) { return type_error(agent, text).value; }

// The this value of the statics must be the running realm's %Promise% itself.
JsResult<void> require_realm_promise(Agent& agent, Value this_value)
{
    // ECMA-262 NewPromiseCapability refuses a non-constructor with a TypeError before the
    // subclassing refusal applies to any other constructor.
    if (!this_value.is_object() || !is_constructor(agent, this_value)) {
        return type_error(agent, texts::this_not_a_constructor);
    }
    // Identity is compared, not inheritance: a class that extends Promise passes the constructor
    // test above and is refused here.
    if (this_value != realm_promise_constructor(agent)) {
        return subclassing_refused(agent);
    }
    return {};
}

// Promise.try and withResolvers test IsConstructor before the realm's %Promise%.
JsResult<void> require_constructor_then_promise(Agent& agent, Value this_value)
{
    // The is_function test is stricter than the is_object test in require_realm_promise: a
    // constructor that is an object but not a function gets the TypeError here, where the other
    // check alone would give the subclassing refusal.
    if (!this_value.is_function() || !is_constructor(agent, this_value)) {
        return type_error(agent, texts::this_not_a_constructor);
    }
    return require_realm_promise(agent, this_value);
}

// An ordinary object of the running realm's Object.prototype with two data properties in order.
JsResult<Value> two_property_object(
    Agent& agent, std::string_view first_key, Value first, std::string_view second_key, Value second)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_first(agent.scoped_roots, first);
    Rooted<Value> rooted_second(agent.scoped_roots, second);
    Value prototype = Value::heap(ValueTag::Object, agent.running_realm_intrinsics().objects);
    OrdinaryObjectIndex object = ordinary_object_create_empty(agent, prototype);
    Rooted<Value> result(agent.scoped_roots, Value::heap(ValueTag::Object, object.value()));
    // The index is taken from the root at each use, not from the local above, because making the
    // keys and defining the first property can allocate.
    auto target = [&] { return OrdinaryObjectIndex::from_u32(result.get().index()); };
    OZMIN_TRY_VOID(ordinary_create_data_property(
        agent, target(), property_key_from_str(agent.heap, first_key), rooted_first.get()));
    OZMIN_TRY_VOID(ordinary_create_data_property(
        agent, target(), property_key_from_str(agent.heap, second_key), rooted_second.get()));
    return result.get();
}

// Looks a property up through try_get and gives its value only when the lookup ends in the Value
// code. Every other outcome becomes empty, which walks_as_array counts as no match, so a doubtful
// case falls back to the full iteration protocol.
std::optional<Value> quiet_get(Agent& agent, Value object, PropertyKey key)
{
    TryGetResult read = Object::try_from(object)->try_get(agent, key, 0);
    if (read.code == TryGetResult::Code::Value) {
        return read.payload;
    }
    return std::nullopt;
}

// Whether walking `items` by index is what its iterator would do: an Array whose
// Symbol.iterator is the intrinsic %Array.prototype.values% while the array iterators' "next"
// is the intrinsic one. That iterator has no "return", so the walk never closes anything.
bool walks_as_array(Agent& agent, Value items)
{
    if (items.tag() != ValueTag::Array) {
        return false;
    }
    // Both the method on the array and the "next" on the shared iterator prototype must be
    // untouched. If script replaced either one, the walk by index would skip calls that script
    // expects to see.
    RealmIntrinsicBases bases = agent.running_realm_intrinsics();
    auto method = quiet_get(agent, items, PropertyKey::symbol(symbol_iterator));
    if (!method.has_value() || *method != intrinsic_function(bases, IntrinsicFunction::ArrayPrototypeValues)) {
        return false;
    }
    Value prototype = intrinsic_object(bases, IntrinsicObject::ArrayIteratorPrototype);
    auto next = quiet_get(agent, prototype, property_key_from_str(agent.heap, "next"));
    return next.has_value() && *next == intrinsic_function(bases, IntrinsicFunction::ArrayIteratorPrototypeNext);
}

// %ArrayIteratorPrototype%.next of a values iterator at `index`: the length is read anew each step.
JsResult<std::optional<Value>> array_step(Agent& agent, Value array, uint32_t index)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_array(agent.scoped_roots, array);
    // With a length of 3, indexes 0, 1 and 2 give values and index 3 gives the empty optional that
    // ends the walk. Because the length is read on each step, an array that a replaced "resolve"
    // function lengthens during the walk has its new elements visited as well.
    Value length = OZMIN_TRY(get(agent, *Object::try_from(array), property_key_from_str(agent.heap, "length")));
    if (!length.is_integer() || int64_t(index) >= length.inline_integer()) {
        return std::optional<Value>();
    }
    // This is a full property read, so a getter on an element can run and throw; a hole gives what
    // the prototype chain has, or undefined. The array is read from its root because the length
    // read came before.
    Value value = OZMIN_TRY(get(agent, *Object::try_from(rooted_array.get()), PropertyKey::integer(index)));
    return std::optional<Value>(value);
}

// The iteration protocol of the combinators (ECMA-262 GetIterator, IteratorStepValue and
// IteratorClose with a throw completion); the record's values stay rooted by the caller.
JsResult<IteratorRecord> get_iterator(Agent& agent, Value items)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_items(agent.scoped_roots, items);
    // get_v also accepts primitives, so a string can be iterated although it is no object.
    Value method = OZMIN_TRY(get_v(agent, items, PropertyKey::symbol(symbol_iterator)));
    if (method.is_undefined() || method.is_null()) {
        return type_error(agent, texts::iterator_method_undefined);
    }
    if (!is_callable(agent.heap, method)) {
        return type_error(agent, texts::not_a_function);
    }
    Value iterator = OZMIN_TRY(call(agent, method, rooted_items.get(), ArgumentsList()));
    if (!iterator.is_object()) {
        return type_error(agent, texts::iterator_not_object);
    }
    Rooted<Value> rooted_iterator(agent.scoped_roots, iterator);
    // "next" is read once here and reused for every step, as the standard requires. Whether it is
    // callable is left to combinator_start, which tests it before the loop begins.
    Value next = OZMIN_TRY(get(agent, *Object::try_from(iterator), property_key_from_str(agent.heap, "next")));
    return IteratorRecord { rooted_iterator.get(), next, false };
}

// Performs one step of the full protocol: calls "next", then reads "done", and reads "value" only
// when "done" is falsy. An error from any of these is the iterator's own failure, so
// combinator_loop rejects without calling "return".
JsResult<std::optional<Value>> step_value(Agent& agent, Value iterator, Value next_method)
{
    Value result = OZMIN_TRY(call(agent, next_method, iterator, ArgumentsList()));
    if (!result.is_object()) {
        return type_error(agent, texts::iterator_result_not_object);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_result(agent.scoped_roots, result);
    Value done = OZMIN_TRY(get(agent, *Object::try_from(result), property_key_from_str(agent.heap, "done")));
    if (to_boolean(agent, done)) {
        return std::optional<Value>();
    }
    Value value
        = OZMIN_TRY(get(agent, *Object::try_from(rooted_result.get()), property_key_from_str(agent.heap, "value")));
    return std::optional<Value>(value);
}

// IteratorClose ( iteratorRecord, throw completion ): whatever "return" does, the error wins.
Value close_with_error(Agent& agent, Value iterator, Value error)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_error(agent.scoped_roots, error);
    Rooted<Value> rooted_iterator(agent.scoped_roots, iterator);
    // An error from reading "return", a "return" that is not callable and an error thrown by
    // calling it are all dropped. If "resolve" threw A and "return" then throws B, the promise is
    // rejected with A.
    JsResult<Value> method = get(agent, *Object::try_from(iterator), property_key_from_str(agent.heap, "return"));
    if (!method.is_error() && is_callable(agent.heap, method.value())) {
        (void)call(agent, method.value(), rooted_iterator.get(), ArgumentsList());
    }
    return rooted_error.get();
}

// The promise a combinator's step gives: a promise as it is, anything else wrapped into a
// fulfilled one without reading its "then".
PromiseIndex as_promise(Agent& agent, Value value)
{
    // "resolve" is read from the constructor as an ordinary property, so script may have replaced
    // it with a function that returns something other than a promise. If it returns 5, the element
    // counts as a promise fulfilled with 5.
    if (value.tag() == ValueTag::Promise) {
        return PromiseIndex::from_u32(value.index());
    }
    return promise_create_settled(agent, PromiseHeapData::fulfilled, value);
}

// The start of every combinator: the promise it returns, Promise.resolve and the iterator.
// A failure after the promise exists rejects it; `iterator` is then left empty.
struct CombinatorStart {
    Value promise;
    Value resolve;
    IteratorRecord iterator;
};

// Reports failure in two ways. A wrong this value comes back as an error, for the caller to throw;
// anything that fails later rejects the new promise and comes back as a success with an empty
// iterator. Callers must therefore test the iterator and return start.promise at once when it is
// empty.
JsResult<CombinatorStart> combinator_start(Agent& agent, Value this_value, Value iterable)
{
    OZMIN_TRY_VOID(require_realm_promise(agent, this_value));
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_constructor(agent.scoped_roots, this_value);
    Rooted<Value> rooted_iterable(agent.scoped_roots, iterable);
    // The promise is made before "resolve" is read, because from that read on script can throw and
    // the error needs a promise to reject.
    Rooted<Value> promise(agent.scoped_roots, promise_value(promise_create(agent)));
    auto index = [&] { return PromiseIndex::from_u32(promise.get().index()); };
    CombinatorStart start;
    JsResult<Value> resolve
        = get(agent, *Object::try_from(rooted_constructor.get()), property_key_from_str(agent.heap, "resolve"));
    if (resolve.is_error()) {
        promise_capability_reject(agent, index(), true, resolve.error().value);
        start.promise = promise.get();
        return start;
    }
    if (!is_callable(agent.heap, resolve.value())) {
        promise_capability_reject(agent, index(), true, type_error_value(agent, texts::resolve_not_callable));
        start.promise = promise.get();
        return start;
    }
    Rooted<Value> rooted_resolve(agent.scoped_roots, resolve.value());
    // This is tested after the read of "resolve", since a getter there could still change the
    // iterable or its iterator method.
    if (walks_as_array(agent, rooted_iterable.get())) {
        // An empty next method marks the walk by index.
        start.promise = promise.get();
        start.resolve = rooted_resolve.get();
        start.iterator = IteratorRecord { rooted_iterable.get(), Value(), false };
        return start;
    }
    JsResult<IteratorRecord> iterator = get_iterator(agent, rooted_iterable.get());
    if (iterator.is_error()) {
        promise_capability_reject(agent, index(), true, iterator.error().value);
        start.promise = promise.get();
        return start;
    }
    // Without this test a "next" that cannot be called would reach step_value. The iterator is not
    // closed here, as it counts as failed.
    if (!is_callable(agent.heap, iterator.value().next_method)) {
        promise_capability_reject(agent, index(), true, type_error_value(agent, texts::iterator_not_iterable));
        start.promise = promise.get();
        return start;
    }
    start.promise = promise.get();
    start.resolve = rooted_resolve.get();
    start.iterator = iterator.value();
    return start;
}

// The loop of all, allSettled, any and race: each element through Promise.resolve, then the
// reactions `attach` makes. A failure rejects the promise, closing the iterator unless the
// iterator itself failed.
template<typename Attach, typename Done>
JsResult<Value> combinator_loop(
    Agent& agent, Value this_value, CombinatorStart const& start, Attach&& attach, Done&& done)
{
    // The start record holds plain values, so each one gets a root of its own before the loop
    // calls script. The this value is rooted as well, because it is the receiver of every
    // "resolve" call.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> constructor(agent.scoped_roots, this_value);
    Rooted<Value> promise(agent.scoped_roots, start.promise);
    Rooted<Value> resolve(agent.scoped_roots, start.resolve);
    Rooted<Value> iterator(agent.scoped_roots, start.iterator.iterator);
    Rooted<Value> next_method(agent.scoped_roots, start.iterator.next_method);
    // Every failure in the loop ends here: the combinator returns its rejected promise as a normal
    // result instead of throwing, and done is not called. Reactions already attached to earlier
    // elements stay in place.
    auto reject = [&](Value reason) {
        promise_capability_reject(agent, PromiseIndex::from_u32(promise.get().index()), true, reason);
        return promise.get();
    };
    // The index counts elements under both ways of walking. The array walk reads by it, and
    // perform_group uses it as the number of the element's value slot.
    for (uint32_t index = 0;; ++index) {
        // A loop under script control pays a step, so the limit check can stop it.
        if (auto step = agent.take_step(); step.is_error()) {
            return reject(next_method.get().is_empty() ? step.error().value
                                                       : close_with_error(agent, iterator.get(), step.error().value));
        }
        JsResult<std::optional<Value>> next = next_method.get().is_empty()
            ? array_step(agent, iterator.get(), index)
            : step_value(agent, iterator.get(), next_method.get());
        // An iterator that failed by itself counts as finished, so its "return" is not called.
        if (next.is_error()) {
            return reject(next.error().value);
        }
        if (!next.value().has_value()) {
            done(PromiseIndex::from_u32(promise.get().index()));
            return promise.get();
        }
        Value element[1] = { *next.value() };
        JsResult<Value> resolved = call(agent, resolve.get(), constructor.get(), ArgumentsList(element, 1));
        if (resolved.is_error() && next_method.get().is_empty()) {
            return reject(resolved.error().value);
        }
        // The failure came from "resolve" while the iterator still had elements to give, so it is
        // closed first; an array walk has nothing to close and left above.
        if (resolved.is_error()) {
            return reject(close_with_error(agent, iterator.get(), resolved.error().value));
        }
        PromiseIndex element_promise = as_promise(agent, resolved.value());
        attach(element_promise, index, PromiseIndex::from_u32(promise.get().index()));
    }
}

// The AggregateError of Promise.any: no message, the errors as a non-enumerable "errors".
Value aggregate_error(Agent& agent, std::vector<Value> const& errors)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> list(agent.scoped_roots, array_create_or_oom(agent, errors));
    Rooted<Value> error(
        agent.scoped_roots, create_error_in_running_realm(agent, ExceptionType::AggregateError, Value()));
    (void)get_or_create_backing_object(agent, *Object::try_from(error.get()));
    (void)Object::try_from(error.get())
        ->internal_define_own_property(agent, property_key_from_str(agent.heap, "errors"),
            PropertyDescriptor::data(list.get(), true, false, true));
    return error.get();
}

// The end of a group: the values array, or the AggregateError of any.
void finish_group(Agent& agent, PromiseGroupIndex group)
{
    // The kind selects the outcome: any gets here when its elements have rejected and rejects with
    // their errors, while all and allSettled resolve with the values. The promise is rooted first
    // because building the array or the error allocates.
    PromiseGroupRecord& record = agent.heap.promise_groups[group];
    PromiseIndex promise = record.promise;
    RootScope scope(agent.scoped_roots);
    Rooted<PromiseIndex> rooted_promise(agent.scoped_roots, promise);
    if (record.kind == PromiseGroupRecord::any) {
        Value error = aggregate_error(agent, record.values);
        promise_capability_reject(agent, rooted_promise.get(), true, error);
        return;
    }
    Value values = array_create_or_oom(agent, record.values);
    // This takes the full resolve steps instead of fulfilling directly, so a "then" that script
    // placed on the array prototype is honoured, as the standard has it.
    promise_resolve_function_call(agent, rooted_promise.get(), true, values);
}

// Takes one from the group's count and finishes the group when that was the last one. Going from 3
// to 2 does nothing more; going from 1 to 0 calls finish_group. A count already at 0 is left
// there, so the unsigned number cannot wrap, and it finishes as well.
void count_down(Agent& agent, PromiseGroupIndex group)
{
    PromiseGroupRecord& record = agent.heap.promise_groups[group];
    uint32_t was = record.remaining;
    if (record.remaining > 0) {
        record.remaining -= 1;
    }
    if (was <= 1) {
        finish_group(agent, group);
    }
}

// Shared body of all, allSettled and any, which differ only in the kind stored in the record. The
// loop merely attaches reactions; the outcome is decided later, in promise_group_element_settled
// and finish_group, from that kind.
JsResult<Value> perform_group(Agent& agent, Value this_value, Value iterable, uint8_t kind)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> constructor(agent.scoped_roots, this_value);
    CombinatorStart start = OZMIN_TRY(combinator_start(agent, this_value, iterable));
    if (start.iterator.iterator.is_empty()) {
        return start.promise;
    }
    Rooted<Value> promise(agent.scoped_roots, start.promise);
    Rooted<Value> resolve(agent.scoped_roots, start.resolve);
    Rooted<Value> iterator(agent.scoped_roots, start.iterator.iterator);
    Rooted<Value> next_method(agent.scoped_roots, start.iterator.next_method);
    PromiseGroupRecord record;
    record.promise = PromiseIndex::from_u32(promise.get().index());
    record.kind = kind;
    Rooted<PromiseGroupIndex> group(agent.scoped_roots, agent.heap.promise_groups.push(std::move(record)));
    // Adds the record's own size to the heap's accounting; the values vector that attach grows is
    // not part of this figure.
    agent.heap.charge(sizeof(PromiseGroupRecord));
    auto attach = [&](PromiseIndex element, uint32_t index, PromiseIndex) {
        RootScope element_scope(agent.scoped_roots);
        Rooted<PromiseIndex> rooted_element(agent.scoped_roots, element);
        PromiseGroupRecord& group_record = agent.heap.promise_groups[group.get()];
        // One slot is added per element, so after element 2 is attached the vector has three slots
        // and index 2 is valid. Results are stored by index, hence elements settling in the order
        // 2, 0, 1 still appear in the order of the iterable.
        group_record.values.push_back(Value::undefined());
        group_record.remaining += 1;
        // One handler serves both outcomes, and the settled function is told which one it was by
        // its rejected flag. The empty capability means that no derived promise is made for the
        // element.
        PromiseHandler handler = PromiseHandler::group_element(group.get(), index);
        perform_promise_then(agent, rooted_element.get(), handler, handler, Value());
    };
    // Runs once, after the last element has been attached. For an empty iterable it is the group's
    // only count_down, since attach was never called.
    auto done = [&](PromiseIndex) { count_down(agent, group.get()); };
    CombinatorStart rooted_start { promise.get(), resolve.get(), { iterator.get(), next_method.get(), false } };
    return combinator_loop(agent, constructor.get(), rooted_start, attach, done);
}

JsResult<Value> promise_all(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return perform_group(agent, this_value, argument(arguments, 0), PromiseGroupRecord::all);
}

JsResult<Value> promise_all_settled(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return perform_group(agent, this_value, argument(arguments, 0), PromiseGroupRecord::all_settled);
}

JsResult<Value> promise_any(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return perform_group(agent, this_value, argument(arguments, 0), PromiseGroupRecord::any);
}

// Needs no group record: each element gets a reaction without handlers whose capability is the
// returned promise itself, so the first element to settle passes its outcome straight on. The done
// callback does nothing, which leaves the promise of an empty iterable pending.
JsResult<Value> promise_race(Agent& agent, Value this_value, ArgumentsList arguments)
{
    auto attach = [&](PromiseIndex element, uint32_t, PromiseIndex promise) {
        PromiseHandler none;
        perform_promise_then(agent, element, none, none, promise_value(promise));
    };
    RootScope scope(agent.scoped_roots);
    Rooted<Value> constructor(agent.scoped_roots, this_value);
    CombinatorStart start = OZMIN_TRY(combinator_start(agent, this_value, argument(arguments, 0)));
    if (start.iterator.iterator.is_empty()) {
        return start.promise;
    }
    return combinator_loop(agent, constructor.get(), start, attach, [](PromiseIndex) {});
}

// The argument becomes the reason as it is, even when it is a promise or a thenable; nothing is
// unwrapped.
JsResult<Value> promise_reject_static(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_TRY_VOID(require_realm_promise(agent, this_value));
    return promise_value(promise_create_settled(agent, PromiseHeapData::rejected, argument(arguments, 0)));
}

JsResult<Value> promise_resolve_static(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_TRY_VOID(require_realm_promise(agent, this_value));
    return promise_resolve(agent, argument(arguments, 0));
}

JsResult<Value> promise_try(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_TRY_VOID(require_constructor_then_promise(agent, this_value));
    Value callback = argument(arguments, 0);
    RootScope scope(agent.scoped_roots);
    RootedVector<Value> rest(agent.scoped_roots);
    // The arguments after the callback are passed on, so Promise.try(f, 1, 2) calls f(1, 2). The
    // call happens at once, not in a job, and an error it throws becomes a rejected promise.
    for (uint32_t i = 1; i < arguments.size(); ++i) {
        rest.push_back(arguments.get(i));
    }
    JsResult<Value> status
        = call_value(agent, callback, Value::undefined(), ArgumentsList(rest.data(), uint32_t(rest.size())));
    if (status.is_error()) {
        return promise_value(promise_create_settled(agent, PromiseHeapData::rejected, status.error().value));
    }
    return promise_resolve(agent, status.value());
}

JsResult<Value> promise_with_resolvers(Agent& agent, Value this_value, ArgumentsList)
{
    OZMIN_TRY_VOID(require_constructor_then_promise(agent, this_value));
    RootScope scope(agent.scoped_roots);
    PromiseIndex promise = promise_create(agent);
    Rooted<Value> rooted_promise(agent.scoped_roots, promise_value(promise));
    // Both functions act on the same promise, so whichever is called first decides. They are
    // rooted right away because building the result object allocates.
    auto [resolve, reject] = create_resolving_functions(agent, promise, true);
    Rooted<Value> rooted_resolve(agent.scoped_roots, resolve);
    Rooted<Value> rooted_reject(agent.scoped_roots, reject);
    Value pair
        = OZMIN_TRY(two_property_object(agent, "promise", rooted_promise.get(), "resolve", rooted_resolve.get()));
    Rooted<Value> result(agent.scoped_roots, pair);
    OZMIN_TRY_VOID(ordinary_create_data_property(agent, OrdinaryObjectIndex::from_u32(result.get().index()),
        property_key_from_str(agent.heap, "reject"), rooted_reject.get()));
    return result.get();
}

// Promise.prototype.then ( onFulfilled, onRejected ): the derived promise is always a plain
// promise of the running realm.
JsResult<Value> promise_prototype_then(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (this_value.tag() != ValueTag::Promise) {
        return type_error(agent, texts::this_not_a_promise);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> receiver(agent.scoped_roots, this_value);
    Rooted<Value> on_fulfilled(agent.scoped_roots, argument(arguments, 0));
    Rooted<Value> on_rejected(agent.scoped_roots, argument(arguments, 1));
    // The derived promise is created before the receiver's index is taken from its root, so no
    // allocation lies between that and the call's arguments being built from the roots. Arguments
    // that are not callable become the absent handler, and the outcome then passes through to the
    // derived promise.
    Rooted<Value> derived(agent.scoped_roots, promise_value(promise_create(agent)));
    perform_promise_then(agent, PromiseIndex::from_u32(receiver.get().index()),
        PromiseHandler::function_or_none(agent.heap, on_fulfilled.get()),
        PromiseHandler::function_or_none(agent.heap, on_rejected.get()), derived.get());
    return derived.get();
}

// Goes through the object's own "then" property instead of calling promise_prototype_then, so a
// "then" that script has overridden is the one that runs, and the this value is not required to be
// a promise.
JsResult<Value> promise_prototype_catch(Agent& agent, Value this_value, ArgumentsList arguments)
{
    Value then_arguments[2] = { Value::undefined(), argument(arguments, 0) };
    return invoke(agent, this_value, property_key_from_str(agent.heap, "then"), ArgumentsList(then_arguments, 2));
}

// Accepts any object, not just promises, and hands the work to its "then". A callable argument is
// wrapped in two functions, one for each outcome, which keep the callback and the species
// constructor for when they run; anything else is passed to "then" unchanged in both positions.
JsResult<Value> promise_prototype_finally(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!this_value.is_object()) {
        return type_error(agent, texts::this_not_an_object_quoted);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> promise(agent.scoped_roots, this_value);
    Rooted<Value> on_finally(agent.scoped_roots, argument(arguments, 0));
    Rooted<Value> constructor(
        agent.scoped_roots, OZMIN_TRY(species_constructor(agent, this_value, realm_promise_constructor(agent))));
    Rooted<Value> first(agent.scoped_roots, on_finally.get());
    Rooted<Value> second(agent.scoped_roots, on_finally.get());
    if (is_callable(agent.heap, on_finally.get())) {
        using Record = BuiltinPromiseFinallyFunctionHeapData;
        Record then_finally;
        then_finally.kind = Record::then_finally;
        then_finally.on_finally = on_finally.get();
        then_finally.constructor = constructor.get();
        // The first function is stored in its root before the second is created, since that second
        // allocation could otherwise collect it.
        first.set(heap_create_promise_finally_function(agent.heap, std::move(then_finally)));
        Record catch_finally;
        catch_finally.kind = Record::catch_finally;
        catch_finally.on_finally = on_finally.get();
        catch_finally.constructor = constructor.get();
        second.set(heap_create_promise_finally_function(agent.heap, std::move(catch_finally)));
    }
    PropertyKey then_key = property_key_from_str(agent.heap, "then");
    Value then_arguments[2] = { first.get(), second.get() };
    return invoke(agent, promise.get(), then_key, ArgumentsList(then_arguments, 2));
}

// clang-format off
constexpr BuiltinBinding bindings[] = {
    { "", "Promise", nullptr, promise_constructor },
    { "Promise", "all", promise_all },
    { "Promise", "allSettled", promise_all_settled },
    { "Promise", "any", promise_any },
    { "Promise", "race", promise_race },
    { "Promise", "reject", promise_reject_static },
    { "Promise", "resolve", promise_resolve_static },
    { "Promise", "try", promise_try },
    { "Promise", "withResolvers", promise_with_resolvers },
    { "Promise.prototype", "catch", promise_prototype_catch },
    { "Promise.prototype", "finally", promise_prototype_finally },
    { "Promise.prototype", "then", promise_prototype_then },
};
// clang-format on

}

// ECMA-262 Promise ( executor ).
JsResult<Value> promise_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    if (new_target.is_empty() || new_target.is_undefined()) {
        return type_error(agent, texts::promise_requires_new);
    }
    // The new target is compared as well as the call form, so Reflect.construct with another
    // constructor is refused just like a derived class.
    if (new_target != realm_promise_constructor(agent)) {
        return subclassing_refused(agent);
    }
    Value executor = argument(arguments, 0);
    // The executor is checked before the promise is created, so a bad one throws to the caller and
    // no promise is made.
    if (!is_callable(agent.heap, executor)) {
        return type_error(agent, texts::not_a_callable_value);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_executor(agent.scoped_roots, executor);
    Rooted<Value> rooted_promise(agent.scoped_roots, promise_value(promise_create(agent)));
    auto [resolve, reject]
        = create_resolving_functions(agent, PromiseIndex::from_u32(rooted_promise.get().index()), true);
    Value resolving[2] = { resolve, reject };
    JsResult<Value> result = call(agent, rooted_executor.get(), Value::undefined(), ArgumentsList(resolving, 2));
    // An executor may call resolve and then throw. The capability is already resolved by then, so
    // this reject has no effect and the error is dropped; only a throw before any resolving call
    // rejects the promise. The executor's return value is ignored.
    if (result.is_error()) {
        promise_capability_reject(
            agent, PromiseIndex::from_u32(rooted_promise.get().index()), true, result.error().value);
    }
    return rooted_promise.get();
}

// Records the outcome of one element of a group, or settles the group's promise at once when that
// outcome decides it: a rejection for all, a fulfilment for any. Otherwise it stores a value in
// the element's slot and then counts down, in that order, because the last count_down builds the
// result from the slots.
void promise_group_element_settled(Agent& agent, PromiseGroupIndex group, uint32_t element, bool rejected, Value value)
{
    RootScope scope(agent.scoped_roots);
    Rooted<PromiseGroupIndex> rooted_group(agent.scoped_roots, group);
    Rooted<Value> rooted_value(agent.scoped_roots, value);
    // The record is fetched again at each use instead of being held by reference, because work in
    // between can run code that adds groups and moves the storage.
    auto record = [&]() -> PromiseGroupRecord& { return agent.heap.promise_groups[rooted_group.get()]; };
    auto store = [&](Value stored) {
        PromiseGroupRecord& group_record = record();
        engine_check(element < group_record.values.size(), texts::unreachable);
        group_record.values[element] = stored;
    };
    switch (record().kind) {
    case PromiseGroupRecord::all:
        // The first rejection decides the result. This path does not count down, so the group
        // keeps a count and finish_group is not reached through it; a later rejection finds the
        // capability already resolved and changes nothing.
        if (rejected) {
            promise_capability_reject(agent, record().promise, true, rooted_value.get());
            return;
        }
        store(rooted_value.get());
        count_down(agent, rooted_group.get());
        return;
    case PromiseGroupRecord::all_settled: {
        // Both outcomes count as results here. An element rejected with "e" is stored as an object
        // with status "rejected" and reason "e", a fulfilled one with status "fulfilled" and its
        // value.
        JsResult<Value> made = rejected
            ? two_property_object(agent, "status", agent.heap.string_from_str("rejected"), "reason", rooted_value.get())
            : two_property_object(
                agent, "status", agent.heap.string_from_str("fulfilled"), "value", rooted_value.get());
        if (made.is_error()) {
            promise_capability_reject(agent, record().promise, true, made.error().value);
            return;
        }
        store(made.value());
        count_down(agent, rooted_group.get());
        return;
    }
    case PromiseGroupRecord::any:
        // The mirror image of all: the first fulfilment settles the promise without a count_down,
        // while rejection reasons are gathered by element index for the AggregateError.
        if (!rejected) {
            promise_resolve_function_call(agent, record().promise, true, rooted_value.get());
            return;
        }
        store(rooted_value.get());
        count_down(agent, rooted_group.get());
        return;
    default:
        engine_stop(texts::unreachable);
    }
}

// The span refers to the constant table above, which lives as long as the program, so callers may
// keep it.
std::span<BuiltinBinding const> promise_object_bindings() { return bindings; }

}

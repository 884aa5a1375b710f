/*
 * Implements the Iterator constructor and the prototype methods that consume an iterator: every,
 * some, find, forEach, reduce and toArray. Each method checks its receiver, and its callback if it
 * takes one, then pulls values one by one through a `DirectWalk`. When a method stops early it
 * closes the iterator by calling its "return" method, through `close_with_value` for a result or
 * `close_with_error` for a failing callback. An iterator that reports done, or whose own step
 * fails, is not closed. Values needed after a call that may run script are held in roots.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/iterator_prototype.h"

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_kind.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

namespace texts {
inline constexpr std::string_view iterator_requires_new = "Iterator Constructor requires 'new'";
inline constexpr std::string_view iterator_used_directly = "Iterator constructor can't be used directly";
inline constexpr std::string_view this_not_object = "'this' is not an object";
inline constexpr std::string_view predicate_not_callable = "'predicate' is not callable";
inline constexpr std::string_view procedure_not_callable = "'procedure' is not callable";
inline constexpr std::string_view reducer_not_callable = "'reducer' is not callable";
inline constexpr std::string_view reduce_of_done = "'this' was done";
// Used for a "next" as well as for a "return" that can't be called.
inline constexpr std::string_view next_not_callable = "not a function";
inline constexpr std::string_view result_not_object = "Iterator result is not an object";
}

Thrown type_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}

// IteratorClose ( iteratorRecord, completion ) with a throw completion: "return" is called if
// there is one, whatever it does, and the error wins.
Thrown close_with_error(Agent& agent, Value iterator, Thrown error)
{
    // Looking up and calling "return" can run script and so collect, which is why the error is
    // rooted although it is not used until the end.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_error(agent.scoped_roots, error.value);
    Rooted<Value> rooted_iterator(agent.scoped_roots, iterator);
    // The iterator must be an object here, as the conversion is dereferenced unchecked; the
    // methods test their receiver before they come this far.
    auto method = get(agent, *Object::try_from(iterator), property_key_from_str(agent.heap, "return"));
    // A failing lookup, a missing "return" and one that is not callable are all passed over, so
    // that the first error is the one the script sees.
    if (method.has_value() && is_callable(agent.heap, method.value())) {
        (void)call(agent, method.value(), rooted_iterator.get(), ArgumentsList());
    }
    return Thrown { rooted_error.get() };
}

// IteratorClose ( iteratorRecord, completion ) with a normal completion: the errors of
// "return", or a result that is not an object, replace it.
JsResult<Value> close_with_value(Agent& agent, Value iterator, Value value)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_value(agent.scoped_roots, value);
    Rooted<Value> rooted_iterator(agent.scoped_roots, iterator);
    Value method = OZMIN_TRY(get(agent, *Object::try_from(iterator), property_key_from_str(agent.heap, "return")));
    // Having no "return" is normal for an iterator, and the value then stands.
    if (method.is_undefined() || method.is_null()) {
        return rooted_value.get();
    }
    // Unlike in `close_with_error`, nothing has failed yet, so a "return" that is present but not
    // callable is reported.
    if (!is_callable(agent.heap, method)) {
        return type_error(agent, texts::next_not_callable);
    }
    Value result = OZMIN_TRY(call(agent, method, rooted_iterator.get(), ArgumentsList()));
    if (!result.is_object()) {
        return type_error(agent, texts::result_not_object);
    }
    return rooted_value.get();
}

// The walk of one consuming method: GetIteratorDirect ( this ), then IteratorStepValue per
// step. The iterator and its next method stay rooted for the whole walk.
class DirectWalk {
public:
    // The members root themselves in the agent's scoped roots, so a walk must be created inside an
    // open RootScope and must not outlive it. "next" is undefined until `start` has run, and a
    // step before that would fail as not callable.
    DirectWalk(Agent& agent, Value iterator)
        : m_agent(agent)
        , m_iterator(agent.scoped_roots, iterator)
        , m_next(agent.scoped_roots, Value::undefined())
    {
    }
    // GetIteratorDirect: reads "next" once.
    JsResult<void> start()
    {
        // The method is read a single time, so script that replaces "next" during the walk doesn't
        // change which function is called.
        Value next
            = OZMIN_TRY(get(m_agent, *Object::try_from(m_iterator.get()), property_key_from_str(m_agent.heap, "next")));
        m_next.set(next);
        return {};
    }
    // The next value, or none when done; an error of the step is passed on without closing.
    JsResult<std::optional<Value>> step()
    {
        // Tested here and not in `start`, so a "next" that can't be called shows up as a TypeError
        // of the first step.
        if (!is_callable(m_agent.heap, m_next.get())) {
            return type_error(m_agent, texts::next_not_callable);
        }
        Value result = OZMIN_TRY(call(m_agent, m_next.get(), m_iterator.get(), ArgumentsList()));
        if (!result.is_object()) {
            return type_error(m_agent, texts::result_not_object);
        }
        // The scope covers this step alone, so its root is released each time and a long walk
        // doesn't pile up roots.
        RootScope scope(m_agent.scoped_roots);
        // Reading "done" can run a getter, and the result object must survive that for "value" to
        // be read from it.
        Rooted<Value> rooted_result(m_agent.scoped_roots, result);
        Value done = OZMIN_TRY(get(m_agent, *Object::try_from(result), property_key_from_str(m_agent.heap, "done")));
        // "done" is converted to a boolean, so a missing one counts as false and the walk goes on.
        // When it is true, "value" is never read.
        if (to_boolean(m_agent, done)) {
            return std::optional<Value>();
        }
        Value value = OZMIN_TRY(
            get(m_agent, *Object::try_from(rooted_result.get()), property_key_from_str(m_agent.heap, "value")));
        return std::optional<Value>(value);
    }
    Value iterator() const { return m_iterator.get(); }

private:
    Agent& m_agent;
    Rooted<Value> m_iterator;
    Rooted<Value> m_next;
};

// The counter passed to callbacks counts on as a Number past 2^31 - 1.
Value counter_value(uint64_t counter) { return Value::integer(int64_t(counter)); }

// The prologue of every, find, forEach and some: this an object, the callback callable (else
// this is closed and the error thrown).
JsResult<void> check_callback(Agent& agent, Value this_value, Value callback, std::string_view text)
{
    // There is no iterator to close in this case, so the error is returned directly.
    if (!this_value.is_object()) {
        return type_error(agent, texts::this_not_object);
    }
    if (!is_callable(agent.heap, callback)) {
        // Making the error allocates, so the iterator is rooted first; it is needed afterwards to
        // be closed.
        RootScope scope(agent.scoped_roots);
        Rooted<Value> iterator(agent.scoped_roots, this_value);
        Thrown error = type_error(agent, text);
        return close_with_error(agent, iterator.get(), error);
    }
    return {};
}

// Selects what ends the walk early in `search` and what an exhausted iterator gives.
enum class Search : uint8_t { Every, Some, Find, ForEach };

// every, some, find and forEach: one walk, calling the callback with (value, counter).
JsResult<Value> search(Agent& agent, Value this_value, ArgumentsList arguments, Search kind)
{
    std::string_view text = kind == Search::ForEach ? texts::procedure_not_callable : texts::predicate_not_callable;
    // The callback is checked before the walk reads "next", so a bad callback closes the iterator
    // without a single step being taken.
    OZMIN_TRY_VOID(check_callback(agent, this_value, arguments.get(0), text));
    RootScope scope(agent.scoped_roots);
    Rooted<Value> callback(agent.scoped_roots, arguments.get(0));
    DirectWalk walk(agent, this_value);
    OZMIN_TRY_VOID(walk.start());
    // One root outside the loop is overwritten on each pass, where a new root per value would grow
    // with the length of the walk.
    Rooted<Value> value(agent.scoped_roots, Value::undefined());
    for (uint64_t counter = 0;; ++counter) {
        auto next = OZMIN_TRY(walk.step());
        // Running out means that no value decided the answer. An empty iterator therefore gives
        // true for every, false for some and undefined for find.
        if (!next) {
            switch (kind) {
            case Search::Every:
                return Value::boolean(true);
            case Search::Some:
                return Value::boolean(false);
            case Search::Find:
            case Search::ForEach:
                return Value::undefined();
            }
        }
        value.set(*next);
        Value call_arguments[2] = { value.get(), counter_value(counter) };
        auto result = call(agent, callback.get(), Value::undefined(), ArgumentsList(call_arguments, 2));
        // The iterator itself is still in working order when the callback throws, so it is told to
        // release its resources before the error goes on.
        if (result.is_error()) {
            return close_with_error(agent, walk.iterator(), result.error());
        }
        bool truthy = to_boolean(agent, result.value());
        switch (kind) {
        case Search::Every:
            // The first falsy answer settles it. For the values 2, 4, 5 and a test for even
            // numbers, the call with (5, 2) gives false, the iterator is closed and the result is
            // false, unless closing throws.
            if (!truthy) {
                return close_with_value(agent, walk.iterator(), Value::boolean(false));
            }
            break;
        case Search::Some:
            if (truthy) {
                return close_with_value(agent, walk.iterator(), Value::boolean(true));
            }
            break;
        case Search::Find:
            if (truthy) {
                // The result is the value and not the callback's answer. It is read from the root,
                // since the callback may have run a collection.
                return close_with_value(agent, walk.iterator(), value.get());
            }
            break;
        // The callback's answer is ignored, so forEach ends just by exhaustion or by an error.
        case Search::ForEach:
            break;
        }
    }
}

// ECMA-262 Iterator ( ): only a subclass constructs.
JsResult<Value> iterator_constructor(Agent& agent, Value, ArgumentsList, Value new_target)
{
    // Covers a plain call without `new`, whether the new target comes as empty or as undefined.
    if (new_target.is_empty() || new_target.is_undefined()) {
        return type_error(agent, texts::iterator_requires_new);
    }
    // The new target is compared with the Iterator constructor of the running realm. `new
    // Iterator()` matches and is refused, while a subclass calling `super()` brings its own
    // constructor and passes.
    auto own = realm_intrinsic_constructor(agent.heap, agent.running_realm_index(), ProtoIntrinsics::Iterator);
    if (own.has_value() && new_target == *own) {
        return type_error(agent, texts::iterator_used_directly);
    }
    // The prototype comes from the new target, so an instance of a subclass inherits from that
    // subclass's prototype.
    auto prototype = OZMIN_TRY(get_prototype_from_constructor(agent, new_target, ProtoIntrinsics::Iterator));
    return ordinary_create_from_kind(agent, ProtoIntrinsics::Iterator, prototype).value();
}

JsResult<Value> iterator_prototype_every(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return search(agent, this_value, arguments, Search::Every);
}

JsResult<Value> iterator_prototype_find(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return search(agent, this_value, arguments, Search::Find);
}

JsResult<Value> iterator_prototype_for_each(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return search(agent, this_value, arguments, Search::ForEach);
}

JsResult<Value> iterator_prototype_some(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return search(agent, this_value, arguments, Search::Some);
}

// ECMA-262 Iterator.prototype.reduce ( reducer [ , initialValue ] ).
JsResult<Value> iterator_prototype_reduce(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_TRY_VOID(check_callback(agent, this_value, arguments.get(0), texts::reducer_not_callable));
    RootScope scope(agent.scoped_roots);
    Rooted<Value> reducer(agent.scoped_roots, arguments.get(0));
    Rooted<Value> accumulator(agent.scoped_roots, arguments.get(1));
    DirectWalk walk(agent, this_value);
    OZMIN_TRY_VOID(walk.start());
    uint64_t counter = 0;
    // The number of arguments decides, not their value: `reduce(f, undefined)` starts from
    // undefined with counter 0, whereas `reduce(f)` takes the first value as its start.
    if (arguments.size() < 2) {
        auto first = OZMIN_TRY(walk.step());
        // Without a start value an empty iterator has nothing to give, which is a TypeError. The
        // iterator is already done, so it isn't closed.
        if (!first) {
            return type_error(agent, texts::reduce_of_done);
        }
        accumulator.set(*first);
        // The first value used up index 0. For the values 1, 2, 3 and an adding reducer the calls
        // are (1, 2, 1), giving 3, and (3, 3, 2), giving 6.
        counter = 1;
    }
    for (;; ++counter) {
        auto next = OZMIN_TRY(walk.step());
        if (!next) {
            return accumulator.get();
        }
        Value call_arguments[3] = { accumulator.get(), *next, counter_value(counter) };
        auto result = call(agent, reducer.get(), Value::undefined(), ArgumentsList(call_arguments, 3));
        if (result.is_error()) {
            return close_with_error(agent, walk.iterator(), result.error());
        }
        // Stored in the root right away, because the next step runs script before the accumulator
        // is used again.
        accumulator.set(result.value());
    }
}

// ECMA-262 Iterator.prototype.toArray ( ).
JsResult<Value> iterator_prototype_to_array(Agent& agent, Value this_value, ArgumentsList)
{
    if (!this_value.is_object()) {
        return type_error(agent, texts::this_not_object);
    }
    RootScope scope(agent.scoped_roots);
    DirectWalk walk(agent, this_value);
    OZMIN_TRY_VOID(walk.start());
    // The collected values may be reachable from nowhere else while later steps run script, so the
    // vector roots them.
    RootedVector<Value> items(agent.scoped_roots);
    for (;;) {
        auto next = OZMIN_TRY(walk.step());
        if (!next) {
            break;
        }
        // An endless iterator would otherwise grow the list without limit. The size so far is
        // checked against the heap once in 4096 values, first at 4095 items and then at 8191,
        // which keeps the cost per value low.
        if ((items.size() & 4095) == 4095) {
            OZMIN_TRY_VOID(agent.check_heap_allocation(items.size() * sizeof(Value)));
        }
        items.push_back(*next);
    }
    return array_create_or_oom(agent, items.elements());
}

// clang-format off
constexpr BuiltinBinding bindings[] = {
    { "", "Iterator", nullptr, iterator_constructor },
    { "%IteratorPrototype%", "every", iterator_prototype_every },
    { "%IteratorPrototype%", "find", iterator_prototype_find },
    { "%IteratorPrototype%", "forEach", iterator_prototype_for_each },
    { "%IteratorPrototype%", "reduce", iterator_prototype_reduce },
    { "%IteratorPrototype%", "some", iterator_prototype_some },
    { "%IteratorPrototype%", "toArray", iterator_prototype_to_array },
};
// clang-format on

}

// The table has static storage, so the span stays valid for as long as the realm needs it.
std::span<BuiltinBinding const> iterator_prototype_bindings() { return bindings; }

}

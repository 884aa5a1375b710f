/*
 * Drives script iterators for the fundamental objects: one function opens an iterator, one steps
 * it and one closes it after an error. Each first offers the work to the agent's iteration
 * services and otherwise reads and calls the protocol methods itself. The record made on opening
 * carries the iterator, its next method and the done flag from step to step.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/iteration.h"

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/fundamental_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

constexpr uint32_t symbol_iterator = 4;

}

JsResult<IteratorRecord> fundamental_get_iterator(Agent& agent, Value items)
{
    if (agent.iteration != nullptr) {
        return agent.iteration->get_iterator(agent, items);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_items(agent.scoped_roots, items);
    Value method = OZMIN_TRY(get_v(agent, items, PropertyKey::symbol(symbol_iterator)));
    // Tested apart from the callable check, because a missing method and one that is not a
    // function give different messages.
    if (method.is_undefined() || method.is_null()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::iterator_method_undefined);
    }
    if (!is_callable(agent.heap, method)) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::not_a_function);
    }
    Value iterator = OZMIN_TRY(call(agent, method, rooted_items.get(), ArgumentsList()));
    if (!iterator.is_object()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::iterator_not_object);
    }
    Rooted<Value> rooted_iterator(agent.scoped_roots, iterator);
    // The next method is read once and kept in the record, so replacing it on the iterator later
    // has no effect. Whether it is callable is not tested until the first step.
    Value next
        = OZMIN_TRY(get(agent, *Object::try_from(rooted_iterator.get()), property_key_from_str(agent.heap, "next")));
    return IteratorRecord { rooted_iterator.get(), next, false };
}

JsResult<std::optional<Value>> fundamental_iterator_step_value(Agent& agent, IteratorRecord& record)
{
    if (agent.iteration != nullptr) {
        return agent.iteration->step_value(agent, record);
    }
    if (!is_callable(agent.heap, record.next_method)) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::not_a_function);
    }
    RootScope scope(agent.scoped_roots);
    Value result = OZMIN_TRY(call(agent, record.next_method, record.iterator, ArgumentsList()));
    if (!result.is_object()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::iterator_result_not_object);
    }
    Rooted<Value> rooted_result(agent.scoped_roots, result);
    Value done
        = OZMIN_TRY(get(agent, *Object::try_from(rooted_result.get()), property_key_from_str(agent.heap, "done")));
    // Once done is truthy the value is not read at all: a result of { done: true, value: 7 } gives
    // none.
    if (to_boolean(agent, done)) {
        record.done = true;
        return std::optional<Value>();
    }
    Value value
        = OZMIN_TRY(get(agent, *Object::try_from(rooted_result.get()), property_key_from_str(agent.heap, "value")));
    return std::optional<Value>(value);
}

Thrown fundamental_iterator_close(Agent& agent, IteratorRecord const& record, Thrown error)
{
    if (agent.iteration != nullptr) {
        return agent.iteration->close_with_error(agent, record, error);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_error(agent.scoped_roots, error.value);
    Rooted<Value> iterator(agent.scoped_roots, record.iterator);
    // A throw while reading the return method is dropped, as is the outcome of calling it, so that
    // the first error is the one reported.
    auto method = get(agent, *Object::try_from(record.iterator), property_key_from_str(agent.heap, "return"));
    if (method.has_value() && !method.value().is_undefined() && !method.value().is_null()
        && is_callable(agent.heap, method.value())) {
        (void)call(agent, method.value(), iterator.get(), ArgumentsList());
    }
    // Read back from the root, since the return method may have run script in between.
    return Thrown { rooted_error.get() };
}

}

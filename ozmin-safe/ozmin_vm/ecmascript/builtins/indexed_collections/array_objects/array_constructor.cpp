/*
 * Creates Arrays from a constructor call, from a list of items, or from an iterable or array-like
 * object. array_constructor picks the prototype from the new target and then decides by argument
 * count whether it was given a length or elements. array_of and array_from build through the this
 * value when that is a constructor and through a plain Array otherwise, define the elements one by
 * one and set the length last. Values needed after a call that can run script are kept in Rooted
 * holders and read back through them. In array_from the iterator road closes the iterator when
 * mapping or storing fails.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_constructor.h"

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/iterator_results.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

namespace ozmin::vm {

using namespace array_ops;

namespace {

// Passed to PropertyKey::symbol by array_from, so it has to match the numbering that function
// uses.
constexpr uint32_t symbol_iterator = 4;

// Writes `values` into the first slots of a new Array whose storage holds them.
void fill_new_array(Agent& agent, Value array, ArgumentsList values)
{
    ElementsVector elements = agent.heap.arrays.elements(ArrayIndex::from_u32(array.index()));
    auto slots = agent.heap.element_arrays.elements_vector_get_mut(elements);
    // Both bounds are tested, so a shorter storage cuts the copy off instead of being overrun;
    // callers create the array with a length equal to the number of values.
    for (uint32_t i = 0; i < values.size() && i < slots.size(); ++i) {
        slots[i] = values.get(i);
    }
}

// Whether the number `value` equals the unsigned 32-bit `n` (+0 and -0 alike).
bool same_value_zero_u32(Heap& heap, uint32_t n, Value value)
{
    return value.is_number() && number_value(heap, value) == double(n);
}

// IteratorClose ( iteratorRecord, completion ) for a throw completion: "return" is called
// when there is one, and the original throw wins whatever it does.
Thrown close_iterator(Agent& agent, Value iterator, Thrown thrown)
{
    // Looking up and calling "return" can run script, so the thrown value and the iterator are
    // held in roots and the result is rebuilt from the root.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_thrown(agent.scoped_roots, thrown.value);
    Rooted<Value> rooted_iterator(agent.scoped_roots, iterator);
    auto method = get_v(agent, iterator, property_key_from_str(agent.heap, "return"));
    // A failed lookup, a "return" that is not callable and a throw from the call itself are all
    // dropped here.
    if (method.has_value() && is_callable(agent.heap, method.value())) {
        (void)call(agent, method.value(), rooted_iterator.get(), ArgumentsList());
    }
    return Thrown { rooted_thrown.get() };
}

}

// The Array constructor, called or constructed.
JsResult<Value> array_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    // 1. NewTarget, or the active function when called.
    if (new_target.is_empty() || new_target.is_undefined()) {
        // A plain call such as Array(3) has no new target, so the function on top of the context
        // stack stands in and its prototype is used.
        new_target = agent.execution_context_stack.back().function;
    }
    // 2.
    ConstructorPrototype chosen = OZMIN_TRY(get_prototype_from_constructor(agent, new_target, ProtoIntrinsics::Array));
    Value prototype = chosen ? *chosen : Value();
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_prototype(agent.scoped_roots, prototype);
    uint32_t count = arguments.size();
    if (count == 0) {
        return array_create(agent, 0, 0, rooted_prototype.get());
    }
    if (count == 1) {
        Value length = arguments.get(0);
        // A single argument that is not a number is an element, not a length: new Array("3") gives
        // ["3"] with length 1.
        if (!length.is_number()) {
            Value array = OZMIN_TRY(array_create(agent, 1, 1, rooted_prototype.get()));
            fill_new_array(agent, array, arguments);
            return array;
        }
        uint32_t int_length = to_uint32(agent.heap, length);
        // The round trip through uint32 rejects lengths that are not whole or not in range: 3.5
        // becomes 3, -1 becomes 4294967295 and NaN becomes 0, and none of these equals its
        // original, so each is a RangeError.
        if (!same_value_zero_u32(agent.heap, int_length, length)) {
            return range_error(agent, array_texts::constructor_invalid_length);
        }
        return array_create(agent, int_length, int_length, rooted_prototype.get());
    }
    Value array = OZMIN_TRY(array_create(agent, count, count, rooted_prototype.get()));
    fill_new_array(agent, array, arguments);
    return array;
}

// is_array can throw, as it does for a revoked proxy, so the answer is unwrapped before it is
// turned into a boolean.
JsResult<Value> array_is_array(Agent& agent, Value, ArgumentsList arguments)
{
    bool answer = OZMIN_TRY(is_array(agent, arguments.get(0)));
    return Value::boolean(answer);
}

// Array.of ( ...items )
JsResult<Value> array_of(Agent& agent, Value this_value, ArgumentsList arguments)
{
    uint32_t count = arguments.size();
    // With a this value that cannot construct, as in a detached call of Array.of, the result is a
    // plain Array filled directly, with no property definitions that could run script.
    if (!is_constructor(agent, this_value)) {
        Value array = OZMIN_TRY(array_create_with_default_prototype(agent, count, count));
        fill_new_array(agent, array, arguments);
        return array;
    }
    RootScope scope(agent.scoped_roots);
    Value length = index_value(count);
    Value made = OZMIN_TRY(construct(agent, this_value, ArgumentsList(&length, 1)));
    Rooted<Value> a(agent.scoped_roots, made);
    if (!a.get().is_object()) {
        return type_error(agent, array_texts::not_a_constructor);
    }
    for (uint32_t k = 0; k < count; ++k) {
        OZMIN_TRY_VOID(create_index(agent, a.get(), k, arguments.get(k)));
    }
    // A constructor may return an object whose length does not follow its elements, so the length
    // is written explicitly after them.
    OZMIN_TRY_VOID(set_length(agent, a.get(), count));
    return a.get();
}

// Array.from ( items [ , mapfn [ , thisArg ] ] )
JsResult<Value> array_from(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> c(agent.scoped_roots, this_value);
    Rooted<Value> items(agent.scoped_roots, arguments.get(0));
    Rooted<Value> mapfn(agent.scoped_roots, arguments.get(1));
    Rooted<Value> this_arg(agent.scoped_roots, arguments.get(2));
    bool mapping = !mapfn.get().is_undefined();
    if (mapping && !is_callable(agent.heap, mapfn.get())) {
        return type_error(agent, array_texts::map_function_not_callable);
    }
    // The callable test above has to pass before the call is prepared; the prepared call is then
    // reused for each element.
    std::optional<PreparedCall> mapper;
    if (mapping) {
        mapper.emplace(agent, mapfn.get());
    }
    Value using_iterator = OZMIN_TRY(get_v(agent, items.get(), PropertyKey::symbol(symbol_iterator)));
    // Undefined and null both mean "not iterable" and lead to the array-like road; any other value
    // that is not callable is a TypeError.
    if (!using_iterator.is_undefined() && !using_iterator.is_null()) {
        if (!is_callable(agent.heap, using_iterator)) {
            return type_error(agent, array_texts::not_a_function);
        }
        Rooted<Value> method(agent.scoped_roots, using_iterator);
        Value made;
        // The iterator road constructs without arguments because the number of values is not known
        // yet, while the array-like road passes the length.
        if (is_constructor(agent, c.get())) {
            made = OZMIN_TRY(construct(agent, c.get(), ArgumentsList()));
        } else {
            made = OZMIN_TRY(array_create_with_default_prototype(agent, 0));
        }
        Rooted<Value> a(agent.scoped_roots, made);
        // GetIteratorFromMethod ( obj, method )
        Value iterator = OZMIN_TRY(call(agent, method.get(), items.get(), ArgumentsList()));
        if (!iterator.is_object()) {
            return type_error(agent, array_texts::iterator_not_object);
        }
        Rooted<Value> rooted_iterator(agent.scoped_roots, iterator);
        // "next" is read once before the loop, so replacing it on the iterator during the
        // iteration has no effect.
        Value next = OZMIN_TRY(get(agent, object_of(iterator), property_key_from_str(agent.heap, "next")));
        if (!is_callable(agent.heap, next)) {
            return type_error(agent, array_texts::not_a_function);
        }
        Rooted<Value> next_method(agent.scoped_roots, next);
        for (uint64_t k = 0;; ++k) {
            OZMIN_TRY_VOID(agent.take_step());
            // The iterator's values go into an Array's index space.
            if (k >= max_array_length) {
                return close_iterator(agent, rooted_iterator.get(), type_error(agent, array_texts::maximum_array_size));
            }
            // IteratorStepValue ( iteratorRecord )
            Value result = OZMIN_TRY(call(agent, next_method.get(), rooted_iterator.get(), ArgumentsList()));
            if (!result.is_object()) {
                return type_error(agent, array_texts::iterator_result_not_object);
            }
            IteratorStep step = OZMIN_TRY(iterator_result_step_value(agent, result));
            if (step.done) {
                // k equals the number of values stored so far: after three values the done result
                // arrives with k at 3, and that becomes the length.
                OZMIN_TRY_VOID(set_length(agent, a.get(), k));
                return a.get();
            }
            Value value = step.value;
            if (mapper) {
                auto mapped = mapper->call(this_arg.get(), { value, index_value(k) });
                // A failure in the mapper or in storing closes the iterator, whereas a throw from
                // "next" or from reading its result returns directly, since the iterator itself
                // has failed.
                if (mapped.is_error()) {
                    return close_iterator(agent, rooted_iterator.get(), mapped.error());
                }
                value = mapped.value();
            }
            auto created = create_index(agent, a.get(), k, value);
            if (created.is_error()) {
                return close_iterator(agent, rooted_iterator.get(), created.error());
            }
        }
    }
    // The array-like road.
    Value array_like = OZMIN_TRY(to_object(agent, items.get()));
    Rooted<Value> rooted_array_like(agent.scoped_roots, array_like);
    uint64_t length = OZMIN_TRY(length_of_array_like(agent, array_like));
    Value made;
    if (is_constructor(agent, c.get())) {
        Value argument = index_value(length);
        made = OZMIN_TRY(construct(agent, c.get(), ArgumentsList(&argument, 1)));
    } else {
        made = OZMIN_TRY(array_create_with_default_prototype(agent, length, length));
    }
    Rooted<Value> a(agent.scoped_roots, made);
    for (uint64_t k = 0; k < length; ++k) {
        OZMIN_TRY_VOID(agent.take_step());
        // Missing indices are read as undefined and not skipped: { length: 2, 1: "b" } gives
        // [undefined, "b"].
        Value value = OZMIN_TRY(get_index(agent, rooted_array_like.get(), k));
        if (mapper) {
            value = OZMIN_TRY(mapper->call(this_arg.get(), { value, index_value(k) }));
        }
        OZMIN_TRY_VOID(create_index(agent, a.get(), k, value));
    }
    OZMIN_TRY_VOID(set_length(agent, a.get(), length));
    return a.get();
}

}

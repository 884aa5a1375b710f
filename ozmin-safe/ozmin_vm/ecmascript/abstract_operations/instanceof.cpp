/*
 * Decides `instanceof`: the target's @@hasInstance method is asked first, and a callable target
 * without one is answered by looking for its "prototype" object on the value's prototype chain.
 * The operator and the chain walk call each other, because a bound function hands the question
 * back to the operator with its own target. Property reads, handlers, proxy traps and toString can
 * run script, so values needed afterwards are held in scoped roots and read back from there.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/instanceof.h"

#include <string>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

constexpr uint32_t symbol_has_instance = 2;

// The text of an instanceof target in its error: ToString, or the kind tag when that throws
// (a symbol, which ToString refuses, by its descriptive string).
std::string target_text(Agent& agent, Value target)
{
    if (target.tag() == ValueTag::Symbol) {
        return std::string(string_bytes(agent.heap, symbol_descriptive_string(agent, target)));
    }
    // to_string can run the target's own toString, and the kind tag below still needs the target
    // after that.
    Rooted<Value> rooted(agent.scoped_roots, target);
    auto text = to_string(agent, target);
    // An error thrown by toString is dropped here, since the caller throws a TypeError of its own
    // and only needs some text for it.
    if (!text.is_error()) {
        return std::string(string_bytes(agent.heap, *text));
    }
    return std::string(string_bytes(agent.heap, object_kind_tag_string(agent, rooted.get())));
}

// The tag must match as well as the index: kinds have their own heap tables, so a bound function
// and a built-in function can share an index and still be different objects.
bool same_object(Value a, Value b) { return a.tag() == b.tag() && a.index() == b.index(); }

// ECMA-262 OrdinaryHasInstance ( C, O ) from step 2, for a C already known to be callable.
JsResult<bool> ordinary_has_instance_of_callable(Agent& agent, Value constructor, Value object)
{
    // 2. A bound function answers for its target. A chain of bound functions deeper than the
    // native stack allows ends in the stack-overflow RangeError.
    if (constructor.tag() == ValueTag::BoundFunction) {
        // Checked before going deeper, because each bound link adds native frames for this
        // function and the operator.
        if (agent.native_stack_exceeded()) {
            return agent.throw_stack_overflow();
        }
        Value target = agent.heap.bound_functions[BoundFunctionIndex::from_u32(constructor.index())].target;
        // The whole operator runs again, not just the chain walk, so a @@hasInstance method of the
        // target gets its say.
        return instanceof_operator(agent, object, target);
    }
    // 3.
    if (!object.is_object()) {
        // Comes before "prototype" is read, so a primitive gives false even when that property is
        // not an object.
        return false;
    }
    // 4.
    RootScope scope(agent.scoped_roots);
    // Reading "prototype" may run a getter or a proxy trap. The constructor is not used after that
    // read and needs no root.
    Rooted<Value> rooted_object(agent.scoped_roots, object);
    PropertyKey prototype_key = property_key_from_str(agent.heap, "prototype");
    Value prototype = OZMIN_TRY(get(agent, *Object::try_from(constructor), prototype_key));
    // 5.
    if (!prototype.is_object()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::non_object_prototype);
    }
    Rooted<Value> rooted_prototype(agent.scoped_roots, prototype);
    // 6. The walk: one step per link. A proxy on the chain answers through its
    // [[GetPrototypeOf]], which may run its trap; the link stays rooted across it.
    Rooted<Value> current(agent.scoped_roots, rooted_object.get());
    while (true) {
        OZMIN_TRY_VOID(agent.take_step());
        Object link = *Object::try_from(current.get());
        auto known = link.try_get_prototype_of(agent);
        // The full internal method runs only when the first attempt has no answer. `next` needs no
        // root, as it is compared and stored before anything else can run.
        Value next = known ? *known : OZMIN_TRY(link.internal_get_prototype_of(agent));
        if (next.is_empty() || next.is_null()) {
            return false;
        }
        // The test comes after moving up a link, so the starting object itself is never compared:
        // a constructor's own "prototype" object is not its instance unless it turns up further
        // along.
        if (same_object(next, rooted_prototype.get())) {
            return true;
        }
        current.set(next);
    }
}

}

// ECMA-262 InstanceofOperator ( V, target )
JsResult<bool> instanceof_operator(Agent& agent, Value value, Value target)
{
    // 1.
    if (!target.is_object()) {
        return agent.throw_exception(
            ExceptionType::TypeError, base::fill_text(texts::invalid_instanceof, target_text(agent, target)));
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_value(agent.scoped_roots, value);
    Rooted<Value> rooted_target(agent.scoped_roots, target);
    // 2. GetMethod(target, @@hasInstance).
    Value handler = OZMIN_TRY(get_v(agent, target, PropertyKey::symbol(symbol_has_instance)));
    // Undefined or null means there is no handler, and the target must then be callable itself.
    if (!handler.is_undefined() && !handler.is_null()) {
        if (!is_callable(agent.heap, handler)) {
            return agent.throw_exception_with_message(ExceptionType::TypeError, texts::not_a_function);
        }
        // 3. OPTIMIZATION: the realm's own Function.prototype[@@hasInstance] runs directly.
        if (handler.tag() == ValueTag::BuiltinFunction) {
            auto const& record = agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(handler.index())];
            // Both must match: the same behaviour from another realm goes through the ordinary
            // call below.
            if (record.behaviour == function_prototype_has_instance && record.realm == agent.running_realm_index()) {
                return ordinary_has_instance(agent, rooted_target.get(), rooted_value.get());
            }
        }
        Value argument = rooted_value.get();
        Value result = OZMIN_TRY(call(agent, handler, rooted_target.get(), ArgumentsList(&argument, 1)));
        return to_boolean(agent, result);
    }
    // 4.
    if (!is_callable(agent.heap, rooted_target.get())) {
        return agent.throw_exception(ExceptionType::TypeError,
            base::fill_text(texts::invalid_instanceof_not_function, target_text(agent, rooted_target.get())));
    }
    // 5.
    return ordinary_has_instance_of_callable(agent, rooted_target.get(), rooted_value.get());
}

// ECMA-262 OrdinaryHasInstance ( C, O )
JsResult<bool> ordinary_has_instance(Agent& agent, Value constructor, Value object)
{
    // 1.
    if (!is_callable(agent.heap, constructor)) {
        // The operator throws for a target that is not callable, but this operation answers false.
        return false;
    }
    return ordinary_has_instance_of_callable(agent, constructor, object);
}

JsResult<Value> function_prototype_has_instance(Agent& agent, Value this_value, ArgumentsList arguments)
{
    bool answer = OZMIN_TRY(ordinary_has_instance(agent, this_value, arguments.get(0)));
    return Value::boolean(answer);
}

Thrown throw_in_operator_type_error(Agent& agent, Value value)
{
    // The message names the type rather than the value's text, so no toString of the script is
    // run.
    Value type = type_of(agent, value);
    return agent.throw_exception(
        ExceptionType::TypeError, base::fill_text(texts::in_operator_not_object, string_bytes(agent.heap, type)));
}

}

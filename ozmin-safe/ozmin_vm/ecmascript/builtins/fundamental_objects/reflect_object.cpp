/*
 * Implements the functions of Reflect as thin layers over an object's internal methods. A call
 * first checks its target, which is not coerced, then converts the key if there is one, and then
 * runs the internal method on the target that came back from the conversion. Values needed after a
 * step that may run script are held in Rooted handles inside a RootScope and read back with get().
 * A refusal that an internal method reports as false is returned as a boolean, while thrown errors
 * leave early through OZMIN_TRY.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/reflect_object.h"

#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/property_descriptor_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/function_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/fundamental_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// The target of the Reflect functions that take an object.
JsResult<Object> target_object(Agent& agent, Value target)
{
    if (!target.is_object()) {
        return type_error(agent, texts::value_not_object);
    }
    return object_of(target);
}

// The key of a Reflect function, converted after the target check; the target stays rooted
// while the key converts (it may run script).
struct TargetAndKey {
    Value target;
    PropertyKey key;
};
JsResult<TargetAndKey> target_and_key(Agent& agent, Value target, Value key)
{
    // Run for its check alone: a target that is not an object throws before the key's own
    // conversion can run script.
    OZMIN_TRY(target_object(agent, target));
    // The target is passed along and read back as converted.carried; code after this point has to
    // use that copy and not the target parameter.
    KeyAndCarried converted = OZMIN_TRY(to_property_key(agent, key, target));
    return TargetAndKey { converted.carried, converted.key };
}

}

JsResult<Value> reflect_apply(Agent& agent, Value, ArgumentsList arguments)
{
    Value target = arguments.get(0);
    // The callable check comes before the argument list is read, so no getter of the array-like
    // runs when the target can't be called.
    if (!is_callable(agent.heap, target)) {
        return type_error(agent, texts::value_not_callable);
    }
    RootScope scope(agent.scoped_roots);
    // Reading the array-like's length and elements may run script, so the function, its this value
    // and the growing list are rooted across it.
    Rooted<Value> rooted_target(agent.scoped_roots, target);
    Rooted<Value> this_argument(agent.scoped_roots, arguments.get(1));
    RootedVector<Value> list(agent.scoped_roots);
    OZMIN_TRY_VOID(create_list_from_array_like(agent, arguments.get(2), list));
    return call(agent, rooted_target.get(), this_argument.get(), ArgumentsList(list.data(), uint32_t(list.size())));
}

JsResult<Value> reflect_construct(Agent& agent, Value, ArgumentsList arguments)
{
    Value target = arguments.get(0);
    if (!is_constructor(agent, target)) {
        return type_error(agent, texts::value_not_constructor);
    }
    // The argument count decides, not the value: Reflect.construct(F, []) uses F as new target,
    // whereas an explicit undefined as third argument reaches the check below and throws.
    Value new_target = arguments.size() < 3 ? target : arguments.get(2);
    if (!is_constructor(agent, new_target)) {
        return type_error(agent, texts::value_not_constructor);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_target(agent.scoped_roots, target);
    Rooted<Value> rooted_new_target(agent.scoped_roots, new_target);
    RootedVector<Value> list(agent.scoped_roots);
    OZMIN_TRY_VOID(create_list_from_array_like(agent, arguments.get(1), list));
    return construct(
        agent, rooted_target.get(), ArgumentsList(list.data(), uint32_t(list.size())), rooted_new_target.get());
}

JsResult<Value> reflect_define_property(Agent& agent, Value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    // Rooted before the key is converted, because the attributes are read as a descriptor after
    // that conversion, which may run script.
    Rooted<Value> attributes(agent.scoped_roots, arguments.get(2));
    TargetAndKey target = OZMIN_TRY(target_and_key(agent, arguments.get(0), arguments.get(1)));
    // to_property_descriptor reads the fields of a script object and so may run getters; target
    // and key are rooted over it.
    Rooted<Value> rooted_target(agent.scoped_roots, target.target);
    Rooted<PropertyKey> key(agent.scoped_roots, target.key);
    PropertyDescriptor descriptor = OZMIN_TRY(to_property_descriptor(agent, attributes.get()));
    bool defined = OZMIN_TRY(object_of(rooted_target.get()).internal_define_own_property(agent, key.get(), descriptor));
    return Value::boolean(defined);
}

JsResult<Value> reflect_delete_property(Agent& agent, Value, ArgumentsList arguments)
{
    TargetAndKey target = OZMIN_TRY(target_and_key(agent, arguments.get(0), arguments.get(1)));
    bool deleted = OZMIN_TRY(object_of(target.target).internal_delete(agent, target.key));
    return Value::boolean(deleted);
}

JsResult<Value> reflect_get(Agent& agent, Value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    // The receiver is what a getter sees as this. It defaults to the target by argument count, so
    // a third argument of undefined is used as it is.
    Rooted<Value> receiver(agent.scoped_roots, arguments.size() < 3 ? arguments.get(0) : arguments.get(2));
    TargetAndKey target = OZMIN_TRY(target_and_key(agent, arguments.get(0), arguments.get(1)));
    return object_of(target.target).internal_get(agent, target.key, receiver.get());
}

JsResult<Value> reflect_get_own_property_descriptor(Agent& agent, Value, ArgumentsList arguments)
{
    TargetAndKey target = OZMIN_TRY(target_and_key(agent, arguments.get(0), arguments.get(1)));
    auto descriptor = OZMIN_TRY(object_of(target.target).internal_get_own_property(agent, target.key));
    if (!descriptor) {
        return Value::undefined();
    }
    return from_property_descriptor(agent, descriptor);
}

JsResult<Value> reflect_get_prototype_of(Agent& agent, Value, ArgumentsList arguments)
{
    Object target = OZMIN_TRY(target_object(agent, arguments.get(0)));
    Value prototype = OZMIN_TRY(target.internal_get_prototype_of(agent));
    // An object without a prototype reports an empty Value, an internal marker that script must
    // not see, so it becomes null; reflect_set_prototype_of does the reverse.
    return prototype.is_empty() ? Value::null() : prototype;
}

JsResult<Value> reflect_has(Agent& agent, Value, ArgumentsList arguments)
{
    TargetAndKey target = OZMIN_TRY(target_and_key(agent, arguments.get(0), arguments.get(1)));
    bool has = OZMIN_TRY(object_of(target.target).internal_has_property(agent, target.key));
    return Value::boolean(has);
}

JsResult<Value> reflect_is_extensible(Agent& agent, Value, ArgumentsList arguments)
{
    Object target = OZMIN_TRY(target_object(agent, arguments.get(0)));
    bool extensible = OZMIN_TRY(target.is_extensible(agent));
    return Value::boolean(extensible);
}

JsResult<Value> reflect_own_keys(Agent& agent, Value, ArgumentsList arguments)
{
    Object target = OZMIN_TRY(target_object(agent, arguments.get(0)));
    std::vector<PropertyKey> list = OZMIN_TRY(target.internal_own_property_keys(agent));
    RootScope scope(agent.scoped_roots);
    // The keys move from a plain vector into a rooted one before the first conversion, since the
    // later keys have to outlive the heap work of the earlier ones.
    RootedVector<PropertyKey> keys(agent.scoped_roots);
    keys.reserve(list.size());
    for (PropertyKey key : list) {
        keys.push_back(key);
    }
    RootedVector<Value> values(agent.scoped_roots);
    values.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        values.push_back(property_key_to_value(agent.heap, keys.get(i)));
    }
    return array_create_or_oom(agent, values.elements());
}

JsResult<Value> reflect_prevent_extensions(Agent& agent, Value, ArgumentsList arguments)
{
    Object target = OZMIN_TRY(target_object(agent, arguments.get(0)));
    bool done = OZMIN_TRY(target.internal_prevent_extensions(agent));
    return Value::boolean(done);
}

JsResult<Value> reflect_set(Agent& agent, Value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> value(agent.scoped_roots, arguments.get(2));
    // With three arguments the target is its own receiver; a fourth argument, even undefined,
    // replaces it as the this of a setter.
    Rooted<Value> receiver(agent.scoped_roots, arguments.size() < 4 ? arguments.get(0) : arguments.get(3));
    TargetAndKey target = OZMIN_TRY(target_and_key(agent, arguments.get(0), arguments.get(1)));
    bool stored = OZMIN_TRY(object_of(target.target).internal_set(agent, target.key, value.get(), receiver.get()));
    return Value::boolean(stored);
}

JsResult<Value> reflect_set_prototype_of(Agent& agent, Value, ArgumentsList arguments)
{
    Object target = OZMIN_TRY(target_object(agent, arguments.get(0)));
    Value prototype = arguments.get(1);
    if (!prototype.is_object() && !prototype.is_null()) {
        return type_error(agent, texts::prototype_object_or_null);
    }
    // null is accepted and turned into the empty Value that stands for no prototype inside the
    // engine; undefined was refused above.
    bool done = OZMIN_TRY(target.internal_set_prototype_of(agent, prototype.is_null() ? Value() : prototype));
    return Value::boolean(done);
}

}

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/bound_function.h"

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/prototype_and_extensibility.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

JsResult<Value> bound_function_create(Agent& agent, Value target, Value bound_this, ArgumentsList bound_arguments)
{
    RootScope scope(agent.scoped_roots);
    // The record holds the values from here on, so that the prototype lookup below may run script.
    BoundFunctionHeapData record;
    record.bound_this = bound_this;
    record.target = target;
    record.bound_arguments.reserve(bound_arguments.size());
    for (uint32_t i = 0; i < bound_arguments.size(); ++i) {
        record.bound_arguments.push_back(bound_arguments.get(i));
    }
    auto index = agent.heap.bound_functions.push(std::move(record));
    agent.heap.charge(charges::bound_function);
    Rooted<Value> function(agent.scoped_roots, Value::heap(ValueTag::BoundFunction, index.value()));
    Value target_object = agent.heap.bound_functions[BoundFunctionIndex::from_u32(function.get().index())].target;
    Value prototype = OZMIN_TRY(Object::try_from(target_object)->internal_get_prototype_of(agent));
    // A prototype other than %Function.prototype% lives in the backing object, as every
    // prototype does while several realms exist.
    Value function_prototype = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Function);
    if (!(prototype == function_prototype) || several_realms_exist(agent)) {
        Rooted<Value> rooted_prototype(agent.scoped_roots, prototype);
        OrdinaryObjectIndex backing = create_backing_object(agent, *Object::try_from(function.get()));
        set_shape_prototype(agent, backing, rooted_prototype.get());
    }
    return function.get();
}

JsResult<Value> bound_function_call(Agent& agent, BoundFunctionIndex function, ArgumentsList arguments)
{
    // The call pushes no execution context: a bound chain is caught by the native stack part
    // of the depth check.
    OZMIN_TRY_VOID(agent.check_call_depth());
    // The bound arguments, then the call's own: they stay rooted through the call, which
    // may collect before the callee reads them.
    RootedVector<Value> values(agent.scoped_roots);
    {
        auto const& record = agent.heap.bound_functions[function];
        values.reserve(record.bound_arguments.size() + arguments.size());
        for (Value argument : record.bound_arguments) {
            values.push_back(argument);
        }
    }
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        values.push_back(arguments.get(i));
    }
    auto const& record = agent.heap.bound_functions[function];
    return call(agent, record.target, record.bound_this, ArgumentsList(values.data(), uint32_t(values.size())));
}

}

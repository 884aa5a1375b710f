#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/bound_function.h"

#include <vector>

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
    // 1.
    Value target_object = agent.heap.bound_functions[BoundFunctionIndex::from_u32(function.get().index())].target;
    Value prototype = OZMIN_TRY(Object::try_from(target_object)->internal_get_prototype_of(agent));
    // 2. to 8. A prototype other than %Function.prototype% lives in the backing object.
    Value function_prototype = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Function);
    if (!(prototype == function_prototype)) {
        Rooted<Value> rooted_prototype(agent.scoped_roots, prototype);
        OrdinaryObjectIndex backing = create_backing_object(agent, *Object::try_from(function.get()));
        set_shape_prototype(agent, backing, rooted_prototype.get());
    }
    return function.get();
}

JsResult<Value> bound_function_call(Agent& agent, BoundFunctionIndex function, ArgumentsList arguments)
{
    // The call does not push an execution context, so a bound chain checks the native stack.
    if (agent.native_stack_exceeded()) {
        return agent.throw_stack_overflow();
    }
    OZMIN_TRY_VOID(agent.check_call_depth());
    auto const& record = agent.heap.bound_functions[function];
    // 1. to 3.
    std::vector<Value> values = record.bound_arguments;
    values.reserve(values.size() + arguments.size());
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        values.push_back(arguments.get(i));
    }
    // 4.
    return call(agent, record.target, record.bound_this, ArgumentsList(values.data(), uint32_t(values.size())));
}

}

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

namespace ozmin::vm {

Value create_builtin_function(Agent& agent, RegularBehaviour behaviour, Value name, uint8_t length, RealmIndex realm)
{
    BuiltinFunctionHeapData record;
    record.behaviour = behaviour;
    record.name = name;
    record.realm = realm;
    record.length = length;
    auto index = agent.heap.builtin_functions.push(std::move(record));
    agent.heap.charge(charges::builtin_function);
    return Value::heap(ValueTag::BuiltinFunction, index.value());
}

Value create_builtin_constructor(
    Agent& agent, ConstructorBehaviour behaviour, Value name, uint8_t length, RealmIndex realm)
{
    Value function = create_builtin_function(agent, nullptr, name, length, realm);
    agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(function.index())].set_constructor_behaviour(behaviour);
    return function;
}

RealmIndex get_function_realm(Agent& agent, Value function)
{
    // A chain of bound functions is followed to its end in a loop.
    while (function.tag() == ValueTag::BoundFunction) {
        function = agent.heap.bound_functions[BoundFunctionIndex::from_u32(function.index())].target;
    }
    switch (function.tag()) {
    case ValueTag::BuiltinFunction:
        return agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(function.index())].realm;
    case ValueTag::ECMAScriptFunction:
        return agent.heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(function.index())].realm;
    default:
        return agent.running_realm_index();
    }
}

JsResult<Value> builtin_call_or_construct(
    Agent& agent, BuiltinFunctionIndex function, Value this_value, ArgumentsList arguments, Value new_target)
{
    OZMIN_TRY_VOID(agent.check_call_depth());
    auto const& record = agent.heap.builtin_functions[function];
    // A running execution context is required; a new one, without code state, runs the
    // behaviour and is popped when it returns, whatever it gives.
    (void)agent.running_realm_index();
    agent.execution_context_stack.push_back(ExecutionContext {
        Value(), std::nullopt, Value::heap(ValueTag::BuiltinFunction, function.value()), record.realm });
    Value receiver = this_value.is_empty() ? Value::undefined() : this_value;
    JsResult<Value> result = Value::undefined();
    if (record.has_constructor_behaviour) {
        result = record.constructor_behaviour(agent, receiver, arguments, new_target);
    } else if (!new_target.is_empty()) {
        // Made inside the new context, so in the function's realm.
        result = agent.throw_exception_with_message(ExceptionType::TypeError, texts::not_a_constructor);
    } else {
        result = record.behaviour(agent, receiver, arguments);
    }
    agent.execution_context_stack.pop_back();
    return result;
}

}

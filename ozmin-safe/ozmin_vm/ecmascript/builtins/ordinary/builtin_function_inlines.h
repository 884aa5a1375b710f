#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

namespace ozmin::vm {

namespace detail {

// The behaviour of `record` run as [[Call]] or [[Construct]], its result given as it comes.
// Each road returns its own result: no result is made first and overwritten.
[[gnu::always_inline]] inline JsResult<Value> run_builtin_behaviour(
    Agent& agent, BuiltinFunctionHeapData const& record, Value receiver, ArgumentsList arguments, Value new_target)
{
    if (record.has_constructor_behaviour) {
        return record.constructor_behaviour(agent, receiver, arguments, new_target);
    }
    if (!new_target.is_empty()) [[unlikely]] {
        // Made inside the new context, so in the function's realm.
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::not_a_constructor);
    }
    return record.behaviour(agent, receiver, arguments);
}

}

// `builtin_call_or_construct` in its caller. OPTIMIZATION: `call`, which most native calls of
// built-ins take, runs it in its own frame.
[[gnu::always_inline]] inline JsResult<Value> builtin_call_or_construct_inline(
    Agent& agent, BuiltinFunctionIndex function, Value this_value, ArgumentsList arguments, Value new_target)
{
    // The RangeError is made in the caller's context, before the push.
    OZMIN_TRY_VOID(agent.check_call_depth());
    auto& contexts = agent.execution_context_stack;
    auto const& record = agent.heap.builtin_functions[function];
    // A running execution context is required; a new one, without code state, runs the
    // behaviour and is popped when it returns, whatever it gives.
    if (contexts.empty()) [[unlikely]] {
        engine_stop(texts::agent_corrupted);
    }
    // OPTIMIZATION: the context is made in its place on the stack, each field stored once.
    ExecutionContext& context = contexts.push_slot();
    context.script_or_module = Value();
    context.code = std::nullopt;
    context.function = Value::heap(ValueTag::BuiltinFunction, function.value());
    context.realm = record.realm;
    JsResult<Value> result = detail::run_builtin_behaviour(
        agent, record, this_value.is_empty() ? Value::undefined() : this_value, arguments, new_target);
    contexts.pop_back();
    return result;
}

}

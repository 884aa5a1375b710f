#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/species_memo.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function_inlines.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ecmascript_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// The callee's [[Call]] by its kind, its result given as it comes: each road returns its own,
// so no result is made first and overwritten through memory.
[[gnu::always_inline]] inline JsResult<Value> call_by_kind(
    Agent& agent, Value function, Value this_value, ArgumentsList arguments)
{
    if (function.tag() == ValueTag::BuiltinFunction) {
        return builtin_call_or_construct_inline(
            agent, BuiltinFunctionIndex::from_u32(function.index()), this_value, arguments, Value());
    }
    if (function.tag() == ValueTag::Proxy) {
        return Proxy::internal_call(agent, ProxyIndex::from_u32(function.index()), this_value, arguments);
    }
    return function_internal_call(agent, function, this_value, arguments);
}

}

JsResult<Value> call(Agent& agent, Value function, Value this_value, ArgumentsList arguments)
{
    // A built-in function, the usual callee from native code, is told from the rest first.
    if (function.tag() != ValueTag::BuiltinFunction && !function.is_function()
        && !(function.tag() == ValueTag::Proxy
            && proxy_is_callable(agent.heap, ProxyIndex::from_u32(function.index())))) [[unlikely]] {
        engine_stop(texts::unreachable);
    }
    // 1. One step of the budget. OPTIMIZATION: Agent::take_step's countdown inline while it
    // cannot reach 0; the last step and the limit check take the out-of-line road.
    if (agent.step_budget > 1) [[likely]] {
        agent.step_budget -= 1;
    } else {
        OZMIN_TRY_VOID(agent.take_step());
    }
    size_t roots_at_entry = agent.scoped_roots.length();
    JsResult<Value> result = call_by_kind(agent, function, this_value, arguments);
    agent.scoped_roots.truncate(roots_at_entry);
#if defined(OZMIN_VM_CHECK_ROOTING)
    // The callee may have run script: what the caller held across the call is stale, and
    // only what the call gave back is current.
    HandleEpoch::advance();
    HandleEpoch::stamp(result.has_value() ? reinterpret_cast<uintptr_t>(&result.value())
                                          : reinterpret_cast<uintptr_t>(&result.error()));
#endif
    return result;
}

JsResult<Value> get(Agent& agent, Object object, PropertyKey key)
{
    TryGetResult attempt = object.try_get(agent, key, 0);
    switch (attempt.code) {
    case TryGetResult::Code::Unset:
        return Value::undefined();
    case TryGetResult::Code::Value:
        return attempt.payload;
    case TryGetResult::Code::Break:
        if (!attempt.payload.is_empty()) {
            return Thrown { attempt.payload };
        }
        break;
    case TryGetResult::Code::Get:
    case TryGetResult::Code::Proxy:
        break;
    }
    // The try side gave up: start again with collection, the object as receiver.
    return object.internal_get(agent, key, object.value());
}

Value primitive_prototype(Agent& agent, Value primitive)
{
    ProtoIntrinsics kind = ProtoIntrinsics::Object;
    switch (primitive.tag()) {
    case ValueTag::Boolean:
        kind = ProtoIntrinsics::Boolean;
        break;
    case ValueTag::String:
    case ValueTag::SmallString:
        kind = ProtoIntrinsics::String;
        break;
    case ValueTag::Symbol:
        kind = ProtoIntrinsics::Symbol;
        break;
    case ValueTag::Number:
    case ValueTag::Integer:
    case ValueTag::SmallF64:
        kind = ProtoIntrinsics::Number;
        break;
    case ValueTag::BigInt:
    case ValueTag::SmallBigInt:
        kind = ProtoIntrinsics::BigInt;
        break;
    default:
        engine_stop(texts::unreachable);
    }
    return intrinsic_prototype_for(agent.running_realm_intrinsics(), kind);
}

// ECMA-262 GetV ( V, P )
JsResult<Value> get_v(Agent& agent, Value value, PropertyKey key)
{
    // 1. Objects read through [[Get]] with themselves as receiver.
    if (auto object = Object::try_from(value)) {
        return object->internal_get(agent, key, value);
    }
    // 2. ToObject fails for undefined and null.
    if (value.is_undefined() || value.is_null()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::cannot_convert_to_object);
    }
    // 3. A string answers its own index and "length" properties first.
    if (value.is_string()) {
        if (auto own = string_own_property_value(agent.heap, value, key)) {
            return *own;
        }
    }
    // OPTIMIZATION: no wrapper object; the kind's prototype answers with `value` as receiver.
    auto prototype = Object::try_from(primitive_prototype(agent, value));
    return prototype->internal_get(agent, key, value);
}

JsResult<Value> species_constructor(
    Agent& agent, Value object, Value default_constructor, SpeciesConstructorTexts const& texts)
{
    constexpr uint32_t symbol_species = 9;
    // OPTIMIZATION: a typed array without backing object answers from its kind's memo, without
    // either read, while the memo holds.
    if (auto answer = species_memo_answer(agent, object)) {
        OZMIN_TRY_VOID(species_getter_call_checks(agent));
        return *answer;
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_object(agent.scoped_roots, object);
    Rooted<Value> rooted_default(agent.scoped_roots, default_constructor);
    Value constructor = OZMIN_TRY(get(agent, *Object::try_from(object), constructor_property_key(agent.heap)));
    if (constructor.is_undefined()) {
        return rooted_default.get();
    }
    if (!constructor.is_object()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts.constructor_not_object);
    }
    Rooted<Value> rooted_constructor(agent.scoped_roots, constructor);
    Value species = OZMIN_TRY(get(agent, *Object::try_from(constructor), PropertyKey::symbol(symbol_species)));
    if (species.is_undefined() || species.is_null()) {
        return rooted_default.get();
    }
    if (is_constructor(agent, species)) {
        if (species == rooted_default.get() && species == rooted_constructor.get()) {
            species_memo_fill(agent, rooted_object.get(), species);
        }
        return species;
    }
    return agent.throw_exception_with_message(ExceptionType::TypeError, texts.species_not_constructor);
}
}

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"

#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/bound_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ecmascript_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/promise_functions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/interpreter_entry.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/scoped_arguments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

namespace {

ScriptFunctionCalls const& script_calls(Agent& agent)
{
    // Script functions exist only in engines whose realm installed their calls.
    engine_check(agent.script_function_calls != nullptr, texts::unreachable);
    return *agent.script_function_calls;
}

// The default constructor of a class: the parent's [[Construct]] (derived) or a new object
// whose prototype the new target chooses (base), then the instance's fields; inside an
// execution context of its own.
JsResult<Value> builtin_constructor_construct(
    Agent& agent, BuiltinConstructorFunctionIndex function, ArgumentsList arguments, Value new_target)
{
    // A chain of derived default constructors recurses natively through their parents.
    OZMIN_TRY_VOID(agent.check_call_depth());
    RootScope scope(agent.scoped_roots);
    Rooted<BuiltinConstructorFunctionIndex> rooted_function(agent.scoped_roots, function);
    Rooted<Value> rooted_new_target(agent.scoped_roots, new_target);
    Value self = Value::heap(ValueTag::BuiltinConstructorFunction, function.value());
    auto const& record = agent.heap.builtin_constructor_functions[function];
    bool derived = record.derived;
    engine_check(!agent.execution_context_stack.empty(), texts::agent_corrupted);
    agent.execution_context_stack.push_back(ExecutionContext { Value(), std::nullopt, self, record.realm });
    auto result = [&]() -> JsResult<Value> {
        if (derived) {
            // The parent constructor is the function's own prototype, as the class set it.
            Value parent = OZMIN_TRY(Object::try_from(self)->internal_get_prototype_of(agent));
            bool callable = parent.tag() != ValueTag::BuiltinPromiseFinallyFunction && parent.is_function();
            if (!callable || !is_constructor(agent, parent)) {
                return agent.throw_exception_with_message(ExceptionType::TypeError, texts::expected_callable_function);
            }
            return function_internal_construct(agent, parent, arguments, rooted_new_target.get());
        }
        return ordinary_object_from_constructor(agent, rooted_new_target.get());
    }();
    if (result.has_value()) {
        Rooted<Value> instance(agent.scoped_roots, result.value());
        auto const& current = agent.heap.builtin_constructor_functions[rooted_function.get()];
        ExecutableIndex fields = current.field_initializer;
        // Without fields and without an interpreter there is nothing to initialize.
        if (agent.interpreter != nullptr) {
            Value constructor = Value::heap(ValueTag::BuiltinConstructorFunction, rooted_function.get().value());
            auto initialized
                = agent.interpreter->initialize_instance_elements(agent, instance.get(), constructor, fields);
            result = initialized.has_value() ? JsResult<Value>(instance.get()) : JsResult<Value>(initialized.error());
        } else {
            engine_check(fields.is_none(), texts::unreachable);
            result = instance.get();
        }
    }
    agent.execution_context_stack.pop_back();
    return result;
}

// [[Construct]] of a bound function: the target constructs with the bound arguments first;
// a new target that is the bound function itself becomes the target.
JsResult<Value> bound_function_construct(
    Agent& agent, BoundFunctionIndex function, ArgumentsList arguments, Value new_target)
{
    OZMIN_TRY_VOID(agent.check_call_depth());
    RootScope scope(agent.scoped_roots);
    auto const& record = agent.heap.bound_functions[function];
    Value target = record.target;
    // A bound target is asked when it constructs in turn, so a long chain is walked once.
    engine_check(
        target.tag() == ValueTag::BoundFunction || is_constructor(agent, target), texts::bound_target_not_constructor);
    RootedVector<Value> values(agent.scoped_roots);
    values.reserve(record.bound_arguments.size() + arguments.size());
    for (Value bound : agent.heap.bound_functions[function].bound_arguments) {
        engine_check(!bound.is_empty(), texts::unwrap_none);
        values.push_back(bound);
    }
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        values.push_back(arguments.get(i));
    }
    if (new_target == Value::heap(ValueTag::BoundFunction, function.value())) {
        new_target = target;
    }
    return function_internal_construct(
        agent, target, ArgumentsList(values.data(), uint32_t(values.size())), new_target);
}

// The look-up half of Invoke without collection: the holder of a primitive's methods is its
// kind's prototype, after a string's own "length" and indexes.
std::optional<JsResult<Value>> try_get_method(Agent& agent, Value value, PropertyKey key)
{
    Value holder = value;
    if (!value.is_object()) {
        if (value.is_string()) {
            if (auto own = string_own_property_value(agent.heap, value, key)) {
                return JsResult<Value>(*own);
            }
        }
        holder = primitive_prototype(agent, value);
    }
    TryGetResult attempt = Object::try_from(holder)->try_get(agent, key, 0);
    switch (attempt.code) {
    case TryGetResult::Code::Unset:
        return JsResult<Value>(Value::undefined());
    case TryGetResult::Code::Value:
        return JsResult<Value>(attempt.payload);
    case TryGetResult::Code::Break:
        if (!attempt.payload.is_empty()) {
            return JsResult<Value>(Thrown { attempt.payload });
        }
        return std::nullopt;
    case TryGetResult::Code::Get:
    case TryGetResult::Code::Proxy:
        return std::nullopt;
    }
    return std::nullopt;
}

}

JsResult<Value> function_internal_call(Agent& agent, Value function, Value this_value, ArgumentsList arguments)
{
    switch (function.tag()) {
    case ValueTag::BuiltinFunction:
        return builtin_call_or_construct(
            agent, BuiltinFunctionIndex::from_u32(function.index()), this_value, arguments, Value());
    case ValueTag::BoundFunction:
        return bound_function_call(agent, BoundFunctionIndex::from_u32(function.index()), arguments);
    case ValueTag::ECMAScriptFunction:
        return script_calls(agent).call(agent, ECMAScriptFunctionIndex::from_u32(function.index()),
            this_value.is_empty() ? Value::undefined() : this_value, arguments);
    case ValueTag::BuiltinConstructorFunction: {
        // The TypeError is made in the function's own context, so in its realm.
        RealmIndex realm
            = agent.heap.builtin_constructor_functions[BuiltinConstructorFunctionIndex::from_u32(function.index())]
                  .realm;
        agent.execution_context_stack.push_back(ExecutionContext { Value(), std::nullopt, function, realm });
        Thrown error
            = agent.throw_exception_with_message(ExceptionType::TypeError, texts::class_constructor_without_new);
        agent.execution_context_stack.pop_back();
        return error;
    }
    case ValueTag::BuiltinPromiseResolvingFunction:
        return promise_resolving_function_call(
            agent, BuiltinPromiseResolvingFunctionIndex::from_u32(function.index()), arguments);
    case ValueTag::BuiltinPromiseFinallyFunction:
        return promise_finally_function_call(
            agent, BuiltinPromiseFinallyFunctionIndex::from_u32(function.index()), arguments);
    case ValueTag::BuiltinProxyRevokerFunction:
        engine_stop(texts::kind_never_made);
    default:
        engine_stop(texts::unreachable);
    }
}

JsResult<Value> function_internal_construct(Agent& agent, Value function, ArgumentsList arguments, Value new_target)
{
    switch (function.tag()) {
    case ValueTag::BuiltinFunction: {
        Value result = OZMIN_TRY(builtin_call_or_construct(
            agent, BuiltinFunctionIndex::from_u32(function.index()), Value(), arguments, new_target));
        // A constructor behaviour gives an object.
        engine_check(result.is_object(), texts::unreachable);
        return result;
    }
    case ValueTag::BoundFunction:
        return bound_function_construct(agent, BoundFunctionIndex::from_u32(function.index()), arguments, new_target);
    case ValueTag::ECMAScriptFunction:
        return script_calls(agent).construct(
            agent, ECMAScriptFunctionIndex::from_u32(function.index()), arguments, new_target);
    case ValueTag::BuiltinConstructorFunction:
        return builtin_constructor_construct(
            agent, BuiltinConstructorFunctionIndex::from_u32(function.index()), arguments, new_target);
    case ValueTag::Proxy:
        return Proxy::internal_construct(agent, ProxyIndex::from_u32(function.index()), arguments, new_target);
    case ValueTag::BuiltinProxyRevokerFunction:
        engine_stop(texts::kind_never_made);
    default:
        // The promise functions are never constructors.
        engine_stop(texts::unreachable);
    }
}

JsResult<Value> call_value(Agent& agent, Value callee, Value this_value, ArgumentsList arguments)
{
    if (callee.is_function()) {
        size_t roots_at_entry = agent.scoped_roots.length();
        auto result = function_internal_call(agent, callee, this_value, arguments);
        agent.scoped_roots.truncate(roots_at_entry);
#if defined(OZMIN_VM_CHECK_ROOTING)
        // The callee may have run script: only what the call gave back is current.
        HandleEpoch::advance();
        HandleEpoch::stamp(result.has_value() ? reinterpret_cast<uintptr_t>(&result.value())
                                              : reinterpret_cast<uintptr_t>(&result.error()));
#endif
        return result;
    }
    if (callee.tag() == ValueTag::Proxy && proxy_is_callable(agent.heap, ProxyIndex::from_u32(callee.index()))) {
        return Proxy::internal_call(agent, ProxyIndex::from_u32(callee.index()), this_value, arguments);
    }
    return agent.throw_exception_with_message(ExceptionType::TypeError, texts::not_a_function);
}

JsResult<Value> construct(Agent& agent, Value constructor, ArgumentsList arguments, Value new_target)
{
    return function_internal_construct(agent, constructor, arguments, new_target.is_empty() ? constructor : new_target);
}

bool is_constructor(Agent& agent, Value value)
{
    Heap& heap = agent.heap;
    // Chains of bound functions and proxies are followed in a loop: a script makes them as
    // long as it likes, and neither can close on itself.
    for (;;) {
        switch (value.tag()) {
        case ValueTag::BoundFunction:
            value = heap.bound_functions[BoundFunctionIndex::from_u32(value.index())].target;
            continue;
        case ValueTag::Proxy: {
            Value target = heap.proxies[ProxyIndex::from_u32(value.index())].target;
            if (!target.is_object()) {
                // NOTE: a revoked proxy keeps only whether it was callable, so a callable one
                // counts as a constructor; its [[Construct]] throws on the revoked handler.
                return target.tag() == ProxyHeapData::revoked_callable;
            }
            value = target;
            continue;
        }
        case ValueTag::BuiltinFunction:
            return heap.builtin_functions[BuiltinFunctionIndex::from_u32(value.index())].is_constructor();
        case ValueTag::ECMAScriptFunction:
            return heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(value.index())].constructor_status
                != ConstructorStatus::NotConstructor;
        case ValueTag::BuiltinConstructorFunction:
            return true;
        default:
            // Promise and proxy revoker functions are not constructors (ECMA-262 CreateBuiltinFunction
            // without [[Construct]]).
            return false;
        }
    }
}

// ECMA-262 Invoke ( V, P [ , argumentsList ] )
JsResult<Value> invoke(Agent& agent, Value value, PropertyKey key, ArgumentsList arguments)
{
    // 2. GetV ( V, P ), with ToObject's TypeError for undefined and null.
    if (value.is_undefined() || value.is_null()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::cannot_convert_to_object);
    }
    if (auto found = try_get_method(agent, value, key)) {
        Value method = OZMIN_TRY(*found);
        return call_value(agent, method, value, arguments);
    }
    // A getter or a proxy on the way: V and the arguments stay rooted while script runs.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_value(agent.scoped_roots, value);
    std::vector<Value> values;
    values.reserve(arguments.size());
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        values.push_back(arguments.get(i));
    }
    return with_scoped_arguments(agent, values, [&](ScopedArguments scoped) -> JsResult<Value> {
        Value method = OZMIN_TRY(get_v(agent, rooted_value.get(), key));
        // 3.
        return call_value(agent, method, rooted_value.get(), scoped.list());
    });
}

JsResult<Value> ordinary_object_from_constructor(Agent& agent, Value constructor)
{
    // OPTIMIZATION: a script function whose "prototype" is an ordinary object of a private
    // shape (as an object becomes when it is first made a prototype) gives the new object that
    // prototype at once, as the general path below would set it; nothing can run.
    if (constructor.tag() == ValueTag::ECMAScriptFunction) {
        Heap& heap = agent.heap;
        RootScope scope(agent.scoped_roots);
        Rooted<Value> rooted(agent.scoped_roots, constructor);
        uint32_t cache = PropertyLookupCache::get_or_create(heap, prototype_property_key(heap));
        TryGetResult read
            = get_prototype_property_cached(agent, ECMAScriptFunctionIndex::from_u32(rooted.get().index()), cache);
        if (read.code == TryGetResult::Code::Value && read.payload.tag() == ValueTag::Object
            && shape_is_private(heap, heap.objects[OrdinaryObjectIndex::from_u32(read.payload.index())].shape_word)) {
            return Value::heap(ValueTag::Object, ordinary_object_create_empty(agent, read.payload).value());
        }
        constructor = rooted.get();
    }
    Value object_prototype = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Object);
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_constructor(agent.scoped_roots, constructor);
    Value object = Value::heap(ValueTag::Object, ordinary_object_create_empty(agent, object_prototype).value());
    return ordinary_create_from_constructor(agent, object, rooted_constructor.get(), ProtoIntrinsics::Object);
}

}

#include "ozmin-safe/ozmin_vm/ecmascript/environments/ecmascript_function_calls.h"

#include <array>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/composed_error.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/frame_state.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/this_binding.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/scoped_arguments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

InterpreterEntry& interpreter(Agent& agent)
{
    // Script functions are made by the interpreter's closures, so an engine that has one
    // has the interpreter too.
    engine_check(agent.interpreter != nullptr, texts::unreachable);
    return *agent.interpreter;
}

bool is_class_constructor(ConstructorStatus status)
{
    return status == ConstructorStatus::BaseClass || status == ConstructorStatus::DerivedClass;
}

// OrdinaryCallEvaluateBody: the interpreter runs the body in the running (callee) context.
JsResult<Value> evaluate_body(Agent& agent, ECMAScriptFunctionIndex function, ArgumentsList arguments)
{
    ExecutableIndex executable = agent.heap.ecmascript_functions[function].executable;
    return interpreter(agent).execute(agent, executable, arguments);
}

// The this value a call of a function without function environment keeps in its context:
// `unconverted_context_this_value`, or ToObject of a primitive for sloppy code.
JsResult<Value> context_this_value(Agent& agent, ThisMode mode, Value this_argument)
{
    if (std::optional<Value> const kept = unconverted_context_this_value(mode, this_argument)) {
        return *kept;
    }
    return to_object(agent, this_argument);
}

// The text of a derived constructor's invalid return value: SymbolDescriptiveString of a
// symbol, ToString of anything else, or the value's tag string when ToString throws.
Value invalid_return_text(Agent& agent, Value value)
{
    if (value.is_symbol()) {
        return symbol_descriptive_string(agent, value);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted(agent.scoped_roots, value);
    auto text = to_string(agent, value);
    if (text.has_value()) {
        return *text;
    }
    return object_kind_tag_string(agent, rooted.get());
}

class Calls final : public ScriptFunctionCalls {
public:
    JsResult<Value> call(
        Agent& agent, ECMAScriptFunctionIndex function, Value this_argument, ArgumentsList arguments) const override;
    JsResult<Value> construct(
        Agent& agent, ECMAScriptFunctionIndex function, ArgumentsList arguments, Value new_target) const override;
};

}

namespace {

// The steps of ECMA-262 [[Call]] ( thisArgument, argumentsList ) before the body runs, or with
// `constructing` those of [[Construct]] of a base constructor with its this object made.
JsResult<void> enter_ecmascript_function(
    Agent& agent, ECMAScriptFunctionIndex function, Value this_argument, bool constructing)
{
    OZMIN_TRY_VOID(agent.check_call_depth());
    running_execution_context(agent);
    auto const& record = agent.heap.ecmascript_functions[function];
    ConstructorStatus status = record.constructor_status;
    EnvironmentMode mode = interpreter(agent).environment_mode(agent, record.executable);
    if (constructing && (mode == EnvironmentMode::FunctionEnvironment || status == ConstructorStatus::DerivedClass)) {
        engine_stop(texts::constructor_env_not_function_environment);
    }
    if ((constructing || !is_class_constructor(status)) && mode != EnvironmentMode::FunctionEnvironment) {
        // OPTIMIZATION: a body that needs no function environment runs with its this value
        // held in the context itself, which answers ResolveThisBinding.
        ThisMode this_mode = record.this_mode;
        std::optional<Value> const kept_this = unconverted_context_this_value(this_mode, this_argument);
        if (mode == EnvironmentMode::Closure && kept_this) {
            // OPTIMIZATION: nothing allocates on this way, so nothing needs a root.
            push_script_function_context(agent, function, record.environment, this_mode, *kept_this);
            return {};
        }
        RootScope scope(agent.scoped_roots);
        Rooted<ECMAScriptFunctionIndex> rooted_function(agent.scoped_roots, function);
        Rooted<Value> this_value(agent.scoped_roots, OZMIN_TRY(context_this_value(agent, this_mode, this_argument)));
        Environment environment = agent.heap.ecmascript_functions[rooted_function.get()].environment;
        if (mode == EnvironmentMode::Declarative) {
            environment = new_declarative_environment(agent, environment);
        }
        push_script_function_context(agent, rooted_function.get(), environment, this_mode, this_value.get());
        return {};
    }
    RootScope scope(agent.scoped_roots);
    Rooted<ECMAScriptFunctionIndex> rooted_function(agent.scoped_roots, function);
    Rooted<Value> rooted_this_argument(agent.scoped_roots, this_argument);
    // 2. and 3.
    ExecutionContext& callee = prepare_for_ordinary_call(agent, rooted_function.get(), Value());
    // 4. A class constructor throws in its own realm.
    if (is_class_constructor(status)) {
        Thrown error
            = agent.throw_exception_with_message(ExceptionType::TypeError, texts::class_constructor_without_new);
        agent.execution_context_stack.pop_back();
        return error;
    }
    Environment environment = callee.code->lexical_environment;
    engine_check(environment.kind == EnvironmentKind::Function, texts::local_env_not_function_environment);
    // 5.
    auto bound
        = ordinary_call_bind_this(agent, rooted_function.get(), environment.as_function(), rooted_this_argument.get());
    if (!bound.has_value()) {
        agent.execution_context_stack.pop_back();
        return bound.error();
    }
    return {};
}

}

JsResult<void> enter_ecmascript_call(Agent& agent, ECMAScriptFunctionIndex function, Value this_argument)
{
    return enter_ecmascript_function(agent, function, this_argument, false);
}

JsResult<void> enter_ecmascript_construct(Agent& agent, ECMAScriptFunctionIndex function, Value this_object)
{
    return enter_ecmascript_function(agent, function, this_object, true);
}

namespace {

// ECMA-262 [[Call]] ( thisArgument, argumentsList ) of an ECMAScript function object
JsResult<Value> Calls::call(
    Agent& agent, ECMAScriptFunctionIndex function, Value this_argument, ArgumentsList arguments) const
{
    RootScope scope(agent.scoped_roots);
    Rooted<ECMAScriptFunctionIndex> rooted_function(agent.scoped_roots, function);
    bool names_records = false;
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        names_records = names_records || arguments.get(i).is_heap_reference();
    }
    if (!names_records) {
        OZMIN_TRY_VOID(enter_ecmascript_call(agent, function, this_argument));
        // 6. to 10. The context goes whatever the body gives.
        auto result = evaluate_body(agent, rooted_function.get(), arguments);
        agent.execution_context_stack.pop_back();
        return result;
    }
    // Entering the function makes its environment, which moves records: a native caller's
    // few arguments wait in scoped roots across it and reach the body as a fresh copy, which
    // the body takes before it allocates; a long list waits in a rooted collection.
    Rooted<Value> rooted_this(agent.scoped_roots, this_argument);
    constexpr uint32_t few_limit = 8;
    if (arguments.size() <= few_limit) {
        std::array<RootedValue, few_limit> parked {};
        for (uint32_t i = 0; i < arguments.size(); ++i) {
            parked[i] = agent.scoped_roots.push_value(arguments.get(i));
        }
        OZMIN_TRY_VOID(enter_ecmascript_call(agent, rooted_function.get(), rooted_this.get()));
        std::array<Value, few_limit> few;
        for (uint32_t i = 0; i < arguments.size(); ++i) {
            few[i] = agent.scoped_roots.get_value(parked[i]);
        }
        auto result = evaluate_body(agent, rooted_function.get(), ArgumentsList(few.data(), arguments.size()));
        agent.execution_context_stack.pop_back();
        return result;
    }
    std::vector<Value> many;
    many.reserve(arguments.size());
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        many.push_back(arguments.get(i));
    }
    return with_scoped_arguments(agent, many, [&](ScopedArguments scoped) -> JsResult<Value> {
        OZMIN_TRY_VOID(enter_ecmascript_call(agent, rooted_function.get(), rooted_this.get()));
        auto result = evaluate_body(agent, rooted_function.get(), scoped.list());
        agent.execution_context_stack.pop_back();
        return result;
    });
}

// ECMA-262 [[Construct]] ( argumentsList, newTarget ) of an ECMAScript function object
JsResult<Value> Calls::construct(
    Agent& agent, ECMAScriptFunctionIndex function, ArgumentsList arguments, Value new_target) const
{
    // NOTE: the depth check guards native recursion through constructors too (a default
    // constructor's parent, a bound constructor), though the interpreter's frame entry also
    // checks.
    OZMIN_TRY_VOID(agent.check_call_depth());
    RootScope scope(agent.scoped_roots);
    Rooted<ECMAScriptFunctionIndex> rooted_function(agent.scoped_roots, function);
    Rooted<Value> rooted_new_target(agent.scoped_roots, new_target);
    // The arguments stay rooted while the this object is made, which may run script.
    std::vector<Value> values;
    values.reserve(arguments.size());
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        values.push_back(arguments.get(i));
    }
    return with_scoped_arguments(agent, values, [&](ScopedArguments scoped) -> JsResult<Value> {
        // 2. and 3. The kind, and for a base constructor the this object.
        bool derived = agent.heap.ecmascript_functions[rooted_function.get()].constructor_status
            == ConstructorStatus::DerivedClass;
        Rooted<Value> this_object(agent.scoped_roots, Value());
        if (!derived) {
            this_object.set(OZMIN_TRY(ordinary_object_from_constructor(agent, rooted_new_target.get())));
        }
        // 4. and 5.
        ExecutionContext& callee = prepare_for_ordinary_call(agent, rooted_function.get(), rooted_new_target.get());
        Environment environment = callee.code->lexical_environment;
        engine_check(environment.kind == EnvironmentKind::Function, texts::constructor_env_not_function_environment);
        // The body may collect: step 12 reads the this binding of the environment's new number.
        Rooted<FunctionEnvironmentIndex> function_environment(agent.scoped_roots, environment.as_function());
        // 6. Base: the this binding, then the instance's fields, whose initializer the body's
        // executable links.
        if (!derived) {
            auto bound
                = ordinary_call_bind_this(agent, rooted_function.get(), environment.as_function(), this_object.get());
            if (!bound.has_value()) {
                agent.execution_context_stack.pop_back();
                return bound.error();
            }
            ExecutableIndex executable = agent.heap.ecmascript_functions[rooted_function.get()].executable;
            ExecutableIndex fields = interpreter(agent).field_initializer_link(agent, executable);
            if (!fields.is_none()) {
                Value constructor = Value::heap(ValueTag::ECMAScriptFunction, rooted_function.get().value());
                auto initialized
                    = interpreter(agent).initialize_instance_elements(agent, this_object.get(), constructor, fields);
                if (!initialized.has_value()) {
                    agent.execution_context_stack.pop_back();
                    return initialized.error();
                }
            }
        }
        // 7. and 8.
        auto result = evaluate_body(agent, rooted_function.get(), scoped.list());
        // 9. The callee's context goes first: the errors of steps 10 to 12 are made in the
        // caller's realm.
        agent.execution_context_stack.pop_back();
        // 10. to 12.
        if (!result.has_value()) {
            return result.error();
        }
        if (result.value().is_object()) {
            return result.value();
        }
        if (!derived) {
            return this_object.get();
        }
        if (result.value().is_undefined()) {
            return get_this_binding(agent, function_environment.get());
        }
        Rooted<Value> returned(agent.scoped_roots, result.value());
        Value text = invalid_return_text(agent, returned.get());
        return throw_composed_error(agent, ExceptionType::TypeError, texts::derived_constructor_invalid_value, text);
    });
}

}

ScriptFunctionCalls const& ecmascript_function_calls()
{
    static Calls const calls;
    return calls;
}

// ECMA-262 OrdinaryCallBindThis ( F, calleeContext, thisArgument )
JsResult<void> ordinary_call_bind_this(
    Agent& agent, ECMAScriptFunctionIndex function, FunctionEnvironmentIndex function_environment, Value this_argument)
{
    // 1. and 2.
    ThisMode mode = agent.heap.ecmascript_functions[function].this_mode;
    if (mode == ThisMode::Lexical) {
        return {};
    }
    // 5. and 6. ToObject allocates a wrapper: the environment stays rooted across it.
    RootScope scope(agent.scoped_roots);
    Rooted<FunctionEnvironmentIndex> rooted_environment(agent.scoped_roots, function_environment);
    Value this_value = this_argument;
    if (mode == ThisMode::Global) {
        if (this_argument.is_undefined() || this_argument.is_null()) {
            // 6.a. The callee's realm runs: its global environment's this value.
            GlobalEnvironmentIndex global = running_global_environment(agent);
            this_value = agent.heap.environments.globals.at(global, texts::invalid_environment_handle).global_this;
        } else {
            this_value = OZMIN_TRY(to_object(agent, this_argument));
        }
    }
    // 7. to 9.
    FunctionEnvironmentIndex environment = rooted_environment.get();
    auto& record = agent.heap.environments.functions.at(environment, texts::invalid_environment_handle);
    engine_check(record.this_binding_status != ThisBindingStatus::Initialized, texts::unreachable);
    OZMIN_TRY_VOID(bind_this_value(agent, environment, this_value));
    return {};
}

JsResult<Value> function_name_of_key(Agent& agent, SuspendableVm& vm, Value value)
{
    for (;;) {
        if (value.is_string()) {
            return value;
        }
        if (value.is_symbol()) {
            Value description = agent.heap.symbols[SymbolIndex::from_u32(value.index())].description;
            if (description.is_empty()) {
                return Value::empty_string();
            }
            std::string_view text = string_bytes(agent.heap, description);
            OZMIN_TRY_VOID(agent.check_heap_allocation(text.size() + 2));
            std::string name;
            name.reserve(text.size() + 2);
            name += '[';
            name += text;
            name += ']';
            return agent.heap.string_from_str(name);
        }
        auto converted = with_suspended_vm(agent, vm, [&] { return to_property_key(agent, value, Value()); });
        value = property_key_to_value(agent.heap, OZMIN_TRY(converted).key);
    }
}

// ECMA-262 GetSuperBase ( ) of a function environment
Value get_super_base(Agent& agent, FunctionEnvironmentIndex function_environment)
{
    auto const& record = agent.heap.environments.functions.at(function_environment, texts::invalid_environment_handle);
    // 1. The home object: the record's own (class static elements), else the function's.
    Value home;
    if (record.flag == 1) {
        home = record.new_target;
    } else if (record.function_object.tag() == ValueTag::ECMAScriptFunction) {
        home = agent.heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(record.function_object.index())]
                   .home_object;
    }
    // 2.
    if (home.is_empty() || home.is_undefined()) {
        return Value::undefined();
    }
    // 3. and 4. A home object is never a proxy, so its prototype is read without script.
    auto prototype = Object::try_from(home)->try_get_prototype_of(agent);
    engine_check(prototype.has_value(), texts::unreachable);
    if (prototype->is_empty() || prototype->is_null()) {
        return Value::undefined();
    }
    return *prototype;
}

}

#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/global_declarations.h"

#include <absl/container/flat_hash_set.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/composed_error.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// The steps of the instantiation on one global environment. The environment handle and every
// name value are rooted across the calls that may collect (proxy traps, property definitions).
class GlobalInstantiation {
public:
    GlobalInstantiation(Agent& agent, GlobalEnvironmentIndex env)
        : m_agent(agent)
        , m_env(agent.scoped_roots, env)
    {
    }

    JsResult<void> run(bytecode::ScriptDeclarationNames const& names);

private:
    GlobalEnvironmentRecord& record()
    {
        return m_agent.heap.environments.globals.at(m_env.get(), texts::invalid_environment_handle);
    }
    Object global_object()
    {
        return *Object::try_from(object_environment_binding_object(m_agent, record().object_record));
    }
    Value name_value(std::string const& name) { return m_agent.heap.string_from_str(name); }
    bool has_lexical_declaration(Value name)
    {
        return declarative_environment::find_binding(m_agent, record().declarative_record, name).has_value();
    }
    bool has_var_declaration(Value name) { return record().var_names.contains(binding_name_key(name)); }
    JsResult<std::optional<PropertyDescriptor>> own_property(Rooted<Value> const& name)
    {
        return global_object().internal_get_own_property(m_agent, property_key_from_value(m_agent.heap, name.get()));
    }
    JsResult<bool> can_declare_global_function(Rooted<Value> const& name);
    JsResult<bool> can_declare_global_var(Rooted<Value> const& name);
    JsResult<void> create_global_function_binding(Rooted<Value> const& name);
    JsResult<void> create_global_var_binding(Rooted<Value> const& name);
    JsResult<void> define(Rooted<Value> const& name, PropertyDescriptor const& descriptor);

    Agent& m_agent;
    Rooted<GlobalEnvironmentIndex> m_env;
};

// ECMA-262 CanDeclareGlobalFunction ( N ).
JsResult<bool> GlobalInstantiation::can_declare_global_function(Rooted<Value> const& name)
{
    auto existing = OZMIN_TRY(own_property(name));
    if (!existing) {
        return global_object().is_extensible(m_agent);
    }
    if (existing->configurable == 1) {
        return true;
    }
    return existing->is_data_descriptor() && existing->writable == 1 && existing->enumerable == 1;
}

// ECMA-262 CanDeclareGlobalVar ( N ).
JsResult<bool> GlobalInstantiation::can_declare_global_var(Rooted<Value> const& name)
{
    auto existing = OZMIN_TRY(own_property(name));
    if (existing) {
        return true;
    }
    return global_object().is_extensible(m_agent);
}

JsResult<void> GlobalInstantiation::define(Rooted<Value> const& name, PropertyDescriptor const& descriptor)
{
    bool const defined = OZMIN_TRY(global_object().internal_define_own_property(
        m_agent, property_key_from_value(m_agent.heap, name.get()), descriptor));
    if (!defined) {
        return throw_composed_error(m_agent, ExceptionType::TypeError, texts::define_property_failed, name.get());
    }
    return {};
}

// ECMA-262 CreateGlobalFunctionBinding ( N, V, false ) with V still undefined: the script's
// prologue stores the function object through the binding.
JsResult<void> GlobalInstantiation::create_global_function_binding(Rooted<Value> const& name)
{
    auto existing = OZMIN_TRY(own_property(name));
    PropertyDescriptor descriptor;
    if (!existing || existing->configurable == 1) {
        descriptor = PropertyDescriptor::data(Value::undefined(), true, true, false);
    } else {
        descriptor.value = Value::undefined();
    }
    OZMIN_TRY_VOID(define(name, descriptor));
    record().var_names.insert(binding_name_key(name.get()));
    return {};
}

// ECMA-262 CreateGlobalVarBinding ( N, false ).
JsResult<void> GlobalInstantiation::create_global_var_binding(Rooted<Value> const& name)
{
    auto existing = OZMIN_TRY(own_property(name));
    if (!existing) {
        bool const extensible = OZMIN_TRY(global_object().is_extensible(m_agent));
        if (extensible) {
            OZMIN_TRY_VOID(define(name, PropertyDescriptor::data(Value::undefined(), true, true, false)));
        }
    }
    record().var_names.insert(binding_name_key(name.get()));
    return {};
}

JsResult<void> GlobalInstantiation::run(bytecode::ScriptDeclarationNames const& names)
{
    for (auto const& lexical : names.lexical) {
        Rooted<Value> name(m_agent.scoped_roots, name_value(lexical.name));
        bool restricted = has_var_declaration(name.get()) || has_lexical_declaration(name.get());
        if (!restricted) {
            auto existing = OZMIN_TRY(own_property(name));
            restricted = existing && existing->configurable == 0;
        }
        if (restricted) {
            return throw_composed_error(
                m_agent, ExceptionType::SyntaxError, texts::restricted_global_redeclaration, name.get());
        }
    }
    for (auto const& var_name : names.var_names) {
        Rooted<Value> name(m_agent.scoped_roots, name_value(var_name));
        if (has_lexical_declaration(name.get())) {
            return throw_composed_error(
                m_agent, ExceptionType::SyntaxError, texts::lexical_binding_redeclaration, name.get());
        }
    }
    absl::flat_hash_set<std::string_view> const function_names(
        names.function_names.begin(), names.function_names.end());
    for (size_t i = names.function_names.size(); i-- > 0;) {
        Rooted<Value> name(m_agent.scoped_roots, name_value(names.function_names[i]));
        if (!OZMIN_TRY(can_declare_global_function(name))) {
            return throw_composed_error(
                m_agent, ExceptionType::TypeError, texts::cannot_declare_global_function, name.get());
        }
    }
    std::vector<std::string_view> var_names;
    absl::flat_hash_set<std::string_view> taken;
    for (std::string const& var_name : names.declared_var_names) {
        if (function_names.contains(var_name) || taken.contains(var_name)) {
            continue;
        }
        Rooted<Value> name(m_agent.scoped_roots, name_value(var_name));
        if (!OZMIN_TRY(can_declare_global_var(name))) {
            return throw_composed_error(
                m_agent, ExceptionType::TypeError, texts::cannot_declare_global_variable, name.get());
        }
        taken.insert(var_name);
        var_names.push_back(var_name);
    }
    // B.3.2.2: a hoisted block function whose name no lexical binding holds and that the
    // global object can take gets a var binding; otherwise it stays the block's alone.
    for (std::string const& hoisted : names.hoisted_function_names) {
        if (function_names.contains(hoisted) || taken.contains(hoisted)) {
            continue;
        }
        Rooted<Value> name(m_agent.scoped_roots, name_value(hoisted));
        if (has_lexical_declaration(name.get()) || !OZMIN_TRY(can_declare_global_var(name))) {
            continue;
        }
        taken.insert(hoisted);
        var_names.push_back(hoisted);
    }
    for (auto const& lexical : names.lexical) {
        Rooted<Value> name(m_agent.scoped_roots, name_value(lexical.name));
        Environment const env = Environment::global(m_env.get());
        if (lexical.is_const) {
            OZMIN_TRY_VOID(create_immutable_binding(m_agent, env, name.get()));
        } else {
            OZMIN_TRY_VOID(create_mutable_binding(m_agent, env, name.get(), false));
        }
    }
    for (std::string const& function_name : names.function_names) {
        Rooted<Value> name(m_agent.scoped_roots, name_value(function_name));
        OZMIN_TRY_VOID(create_global_function_binding(name));
    }
    for (std::string_view var_name : var_names) {
        Rooted<Value> name(m_agent.scoped_roots, m_agent.heap.string_from_str(var_name));
        OZMIN_TRY_VOID(create_global_var_binding(name));
    }
    m_agent.global_site_cache.clear();
    return {};
}

}

JsResult<void> global_declaration_instantiation(
    Agent& agent, GlobalEnvironmentIndex env, bytecode::ScriptDeclarationNames const& names)
{
    RootScope scope(agent.scoped_roots);
    return GlobalInstantiation(agent, env).run(names);
}

}

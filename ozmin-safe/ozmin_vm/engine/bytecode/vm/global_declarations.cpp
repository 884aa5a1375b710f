/*
 * Checks the names a script declares against one global environment, then creates their bindings,
 * all in a single run of `GlobalInstantiation`. Two results pass from the checking half to the
 * creating half: the rooted function name strings, and the var names left once duplicates and
 * function names are dropped. The checks must stay ahead of the first creation, because nothing
 * here takes a binding back if a later step throws. The entry function opens the root scope that
 * every handle of the run relies on.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/global_declarations.h"

#include <absl/container/flat_hash_set.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/global_object/global_bindings.h"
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
    // The string comes back unrooted, so callers put it straight into a `Rooted` or a
    // `RootedVector` before making another call.
    Value name_value(std::string const& name) { return m_agent.heap.string_from_str(name); }

    Agent& m_agent;
    Rooted<GlobalEnvironmentIndex> m_env;
};

JsResult<void> GlobalInstantiation::run(bytecode::ScriptDeclarationNames const& names)
{
    for (auto const& lexical : names.lexical) {
        Rooted<Value> name(m_agent.scoped_roots, name_value(lexical.name));
        bool restricted = global_has_var_declaration(m_agent, m_env.get(), name.get())
            || global_has_lexical_declaration(m_agent, m_env.get(), name.get());
        // The property check is the only one of the three that can throw, so it runs only when
        // neither lookup above has already found a clash.
        if (!restricted) {
            restricted = OZMIN_TRY(global_has_restricted_property(m_agent, m_env.get(), name.get()));
        }
        if (restricted) {
            return throw_composed_error(
                m_agent, ExceptionType::SyntaxError, texts::restricted_global_redeclaration, name.get());
        }
    }
    for (auto const& var_name : names.var_names) {
        Rooted<Value> name(m_agent.scoped_roots, name_value(var_name));
        if (global_has_lexical_declaration(m_agent, m_env.get(), name.get())) {
            return throw_composed_error(
                m_agent, ExceptionType::SyntaxError, texts::lexical_binding_redeclaration, name.get());
        }
    }
    // The set holds views into the strings of `names`, as `taken` and `var_names` do below, so
    // `names` must stay alive and unchanged for the whole run.
    absl::flat_hash_set<std::string_view> const function_names(
        names.function_names.begin(), names.function_names.end());
    // The function names' strings, made once for the check and the bindings (in reverse order).
    RootedVector<Value> function_values(m_agent.scoped_roots);
    function_values.reserve(names.function_names.size());
    // Testing `i-- > 0` before the decrement takes effect lets an empty list end at once instead
    // of wrapping the unsigned index. The name is pushed before it is checked, so it is rooted
    // during the call. For functions f and g, `function_values` becomes [g, f].
    for (size_t i = names.function_names.size(); i-- > 0;) {
        function_values.push_back(name_value(names.function_names[i]));
        if (!OZMIN_TRY(
                can_declare_global_function(m_agent, m_env.get(), function_values.get(function_values.size() - 1)))) {
            return throw_composed_error(m_agent, ExceptionType::TypeError, texts::cannot_declare_global_function,
                function_values.get(function_values.size() - 1));
        }
    }
    std::vector<std::string_view> var_names;
    absl::flat_hash_set<std::string_view> taken;
    for (std::string const& var_name : names.declared_var_names) {
        // A function binding already covers a var of the same name, and a repeated var needs one
        // check and one binding. With function f and vars a, f, a, only a is kept.
        if (function_names.contains(var_name) || taken.contains(var_name)) {
            continue;
        }
        Rooted<Value> name(m_agent.scoped_roots, name_value(var_name));
        if (!OZMIN_TRY(can_declare_global_var(m_agent, m_env.get(), name.get()))) {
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
        // A refusal here skips the name rather than raising a TypeError as for a declared var, but
        // an error thrown during the check itself still ends the run.
        if (global_has_lexical_declaration(m_agent, m_env.get(), name.get())
            || !OZMIN_TRY(can_declare_global_var(m_agent, m_env.get(), name.get()))) {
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
    // Walking the reversed list backwards restores the order of `function_names`: [g, f] creates
    // f, then g.
    for (size_t i = function_values.size(); i-- > 0;) {
        OZMIN_TRY_VOID(create_global_function_binding(m_agent, m_env.get(), function_values.get(i), false));
    }
    for (std::string_view var_name : var_names) {
        Rooted<Value> name(m_agent.scoped_roots, m_agent.heap.string_from_str(var_name));
        OZMIN_TRY_VOID(create_global_var_binding(m_agent, m_env.get(), name.get(), false));
    }
    // New bindings can change what a global name resolves to, as when `let x` shadows a
    // configurable property `x` of the global object, so the cache is emptied after the last one.
    m_agent.global_site_cache.clear();
    return {};
}

}

JsResult<void> global_declaration_instantiation(
    Agent& agent, GlobalEnvironmentIndex env, bytecode::ScriptDeclarationNames const& names)
{
    // Must open before the `GlobalInstantiation` is constructed, since its constructor already
    // roots the environment handle.
    RootScope scope(agent.scoped_roots);
    return GlobalInstantiation(agent, env).run(names);
}

}

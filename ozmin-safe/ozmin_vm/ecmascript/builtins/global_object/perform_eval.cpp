#include "ozmin-safe/ozmin_vm/ecmascript/builtins/global_object/perform_eval.h"

#include <string>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/global_object/global_bindings.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/composed_error.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/this_binding.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/interpreter_entry.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_slots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code_record.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/contains.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/scope_analysis.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/script_declarations.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

// What the caller's this-environment allows the eval code (all false for an indirect eval).
struct EvalContextFlags {
    bool in_function { false };
    bool in_method { false };
    bool in_derived_constructor { false };
    bool in_class_field_initializer { false };
};

EvalContextFlags direct_eval_flags(Agent& agent)
{
    EvalContextFlags flags;
    Environment env = get_this_environment(agent);
    if (env.kind != EnvironmentKind::Function) {
        return flags;
    }
    auto const& record = agent.heap.environments.functions.at(env.as_function(), texts::invalid_environment_handle);
    flags.in_function = true;
    if (record.flag == 1) {
        // A class field initializer's environment holds its home object as its new target.
        flags.in_class_field_initializer = true;
        flags.in_method = record.new_target.is_object();
        return flags;
    }
    Value function = record.function_object;
    if (function.tag() == ValueTag::ECMAScriptFunction) {
        auto const& data = agent.heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(function.index())];
        flags.in_method = data.home_object.is_object();
        flags.in_derived_constructor = data.constructor_status == ConstructorStatus::DerivedClass;
    } else if (function.tag() == ValueTag::BuiltinConstructorFunction) {
        flags.in_derived_constructor
            = agent.heap.builtin_constructor_functions[BuiltinConstructorFunctionIndex::from_u32(function.index())]
                  .derived;
    }
    return flags;
}

// ECMA-262 PerformEval, the private names of a direct call's PrivateEnvironment and of every
// one around it, as texts: the eval code may use them.
std::vector<std::string> outer_private_names(Agent& agent)
{
    std::vector<std::string> names;
    ExecutionContext const& caller = agent.execution_context_stack.back();
    if (!caller.code.has_value()) {
        return names;
    }
    // The chain of class bodies is walked in a loop: nesting depth is the source's.
    for (PrivateEnvironmentIndex current = caller.code->private_environment; !current.is_none();) {
        PrivateEnvironmentRecord const& record
            = agent.heap.environments.privates.at(current, texts::private_environment_no_match);
        for (Value description : record.descriptions) {
            names.emplace_back(string_bytes(agent.heap, description));
        }
        current = record.outer;
    }
    return names;
}

// The error of a text that did not parse or analyse: the SyntaxError of its first diagnostic,
// or the termination error when the parse was cut short or the agent is terminating.
Thrown diagnostics_error(Agent& agent, std::vector<vellum::Diagnostic> const& diagnostics)
{
    if (is_interrupted(diagnostics)) {
        agent.stop_as_interrupted();
    }
    if (agent.termination == TerminationState::Running) {
        return agent.throw_exception(
            ExceptionType::SyntaxError, std::string(texts::invalid_eval_source) + diagnostics.front().message);
    }
    return agent.throw_exception_with_message(ExceptionType::Error,
        agent.termination == TerminationState::Interrupted ? texts::terminated_interrupted : texts::terminated_oom);
}

bool same_environment(Environment a, Environment b) { return a.kind == b.kind && a.index == b.index; }

// ECMA-262 EvalDeclarationInstantiation ( body, varEnv, lexEnv, privateEnv, strict ), with the
// eval context on top of the context stack at `context`: its environments are read from there
// after every step that may run script. Every check runs before any binding is made. The
// function objects are made by the eval code's own prologue and stored through the bindings
// made here, as a script's are.
class EvalInstantiation {
public:
    EvalInstantiation(Agent& agent, size_t context, bool strict)
        : m_agent(agent)
        , m_context(context)
        , m_strict(strict)
    {
    }

    JsResult<void> run(bytecode::ScriptDeclarationNames const& names);

private:
    CodeState& code() { return *m_agent.execution_context_stack[m_context].code; }
    Environment var_env() { return code().variable_environment; }
    Environment lex_env() { return code().lexical_environment; }
    Value name_value(std::string_view name) { return m_agent.heap.string_from_str(name); }
    // Whether `name` may become a var binding of the var environment: no lexical binding of
    // the global environment and none in the environments between the eval's and the var
    // environment (object environments excepted). `thrown` says the answer is an error.
    JsResult<bool> var_name_is_free(Value name);
    JsResult<void> bind_var(Value name, bool function);

    Agent& m_agent;
    size_t m_context;
    bool m_strict;
};

JsResult<bool> EvalInstantiation::var_name_is_free(Value name)
{
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted(m_agent.scoped_roots, name);
    if (var_env().kind == EnvironmentKind::Global
        && global_has_lexical_declaration(m_agent, var_env().as_global(), name)) {
        return false;
    }
    Environment env = lex_env();
    // The eval's own lexical environment is new and holds nothing yet; the walk starts above it.
    env = outer_env(m_agent, env);
    uint32_t steps = 0;
    while (env.kind != EnvironmentKind::None && !same_environment(env, var_env())) {
        // ECMA-262 B.3.4: a var may share its name with a catch parameter.
        if (env.kind != EnvironmentKind::Object && !is_catch_environment(m_agent, env)) {
            bool const bound = OZMIN_TRY(has_binding(m_agent, env, rooted.get()));
            if (bound) {
                return false;
            }
        }
        env = outer_env(m_agent, env);
        if (++steps == 1024) {
            OZMIN_TRY_VOID(m_agent.take_step());
            steps = 0;
        }
    }
    return true;
}

JsResult<void> EvalInstantiation::bind_var(Value name, bool function)
{
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted(m_agent.scoped_roots, name);
    Environment env = var_env();
    if (env.kind == EnvironmentKind::Global) {
        if (function) {
            return create_global_function_binding(m_agent, env.as_global(), rooted.get(), true);
        }
        return create_global_var_binding(m_agent, env.as_global(), rooted.get(), true);
    }
    bool const bound = OZMIN_TRY(has_binding(m_agent, env, rooted.get()));
    if (bound) {
        return {};
    }
    env = var_env();
    OZMIN_TRY_VOID(create_mutable_binding(m_agent, env, rooted.get(), true));
    return initialize_binding(m_agent, var_env(), rooted.get(), Value::undefined());
}

JsResult<void> EvalInstantiation::run(bytecode::ScriptDeclarationNames const& names)
{
    RootScope scope(m_agent.scoped_roots);
    if (!m_strict) {
        for (std::string const& var_name : names.var_names) {
            Rooted<Value> name(m_agent.scoped_roots, name_value(var_name));
            bool const free = OZMIN_TRY(var_name_is_free(name.get()));
            if (!free) {
                bool const global = var_env().kind == EnvironmentKind::Global
                    && global_has_lexical_declaration(m_agent, var_env().as_global(), name.get());
                return throw_composed_error(m_agent, ExceptionType::SyntaxError,
                    global ? texts::eval_lexical_redeclaration : texts::eval_variable_redeclaration, name.get());
            }
        }
    }
    bool const global = var_env().kind == EnvironmentKind::Global;
    absl::flat_hash_set<std::string_view> const function_names(
        names.function_names.begin(), names.function_names.end());
    if (global) {
        for (size_t i = names.function_names.size(); i-- > 0;) {
            Rooted<Value> name(m_agent.scoped_roots, name_value(names.function_names[i]));
            if (!OZMIN_TRY(can_declare_global_function(m_agent, var_env().as_global(), name.get()))) {
                return throw_composed_error(
                    m_agent, ExceptionType::TypeError, texts::eval_cannot_declare_function, name.get());
            }
        }
    }
    std::vector<std::string_view> var_names;
    absl::flat_hash_set<std::string_view> taken;
    for (std::string const& var_name : names.declared_var_names) {
        if (function_names.contains(var_name) || taken.contains(var_name)) {
            continue;
        }
        if (global) {
            Rooted<Value> name(m_agent.scoped_roots, name_value(var_name));
            if (!OZMIN_TRY(can_declare_global_var(m_agent, var_env().as_global(), name.get()))) {
                return throw_composed_error(
                    m_agent, ExceptionType::TypeError, texts::eval_cannot_declare_variable, name.get());
            }
        }
        taken.insert(var_name);
        var_names.push_back(var_name);
    }
    // B.3.2.3: a block function of sloppy eval code gets a var binding where a var of its name
    // could be declared; otherwise it stays its block's alone.
    if (!m_strict) {
        for (std::string const& hoisted : names.hoisted_function_names) {
            if (function_names.contains(hoisted) || taken.contains(hoisted)) {
                continue;
            }
            Rooted<Value> name(m_agent.scoped_roots, name_value(hoisted));
            if (!OZMIN_TRY(var_name_is_free(name.get()))) {
                continue;
            }
            if (global && !OZMIN_TRY(can_declare_global_var(m_agent, var_env().as_global(), name.get()))) {
                continue;
            }
            taken.insert(hoisted);
            var_names.push_back(hoisted);
        }
    }
    for (auto const& lexical : names.lexical) {
        Rooted<Value> name(m_agent.scoped_roots, name_value(lexical.name));
        if (lexical.is_const) {
            OZMIN_TRY_VOID(create_immutable_binding(m_agent, lex_env(), name.get()));
        } else {
            OZMIN_TRY_VOID(create_mutable_binding(m_agent, lex_env(), name.get(), false));
        }
    }
    for (std::string const& function_name : names.function_names) {
        Rooted<Value> name(m_agent.scoped_roots, name_value(function_name));
        OZMIN_TRY_VOID(bind_var(name.get(), true));
    }
    for (std::string_view var_name : var_names) {
        Rooted<Value> name(m_agent.scoped_roots, name_value(var_name));
        OZMIN_TRY_VOID(bind_var(name.get(), false));
    }
    m_agent.global_site_cache.clear();
    return {};
}

// Pushes the eval context and pops it on every path out of the eval.
class EvalContextScope {
public:
    EvalContextScope(Agent& agent, ExecutionContext const& context)
        : m_agent(agent)
        , m_index(agent.execution_context_stack.size())
    {
        agent.execution_context_stack.push_back(context);
    }
    ~EvalContextScope()
    {
        // Every context the eval code pushed is gone by now; the check runs where a throw can
        // be taken, before the scope ends.
        m_agent.execution_context_stack.resize(m_index);
    }
    size_t index() const { return m_index; }
    void check() const
    {
        if (m_agent.execution_context_stack.size() != m_index + 1) [[unlikely]] {
            engine_stop(texts::eval_context_misused);
        }
    }
    EvalContextScope(EvalContextScope const&) = delete;
    EvalContextScope& operator=(EvalContextScope const&) = delete;

private:
    Agent& m_agent;
    size_t m_index;
};

bool has_statements(vellum::ast::Node const& program)
{
    for (vellum::ast::Node const* statement : program.list) {
        if (statement->kind != vellum::ast::NodeKind::Directive && statement->kind != vellum::ast::NodeKind::Hashbang) {
            return true;
        }
    }
    return false;
}

}

Value realm_eval_function(Heap& heap, RealmIndex realm)
{
    return intrinsic_function(intrinsic_bases_of(heap.realms[realm]), IntrinsicFunction::Eval);
}

JsResult<Value> perform_eval(Agent& agent, Value source, bool direct, bool strict_caller)
{
    engine_check(direct || !strict_caller, texts::eval_strict_caller_not_direct);
    if (!source.is_string()) {
        return source;
    }
    EvalContextFlags const flags = direct ? direct_eval_flags(agent) : EvalContextFlags {};
    // The text is copied out of the heap: compiling allocates, and strings may move.
    std::string const text(string_bytes(agent.heap, source));
    vellum::StringArena arena;
    std::vector<std::string> const private_names = direct ? outer_private_names(agent) : std::vector<std::string> {};
    SourceDescription const description { direct ? SourceKind::DirectEval : SourceKind::IndirectEval,
        strict_caller ? StrictCaller::Yes : StrictCaller::No, private_names };
    auto const analysed = parse_and_analyse(arena, text, description, std::nullopt);
    if (!analysed.ok()) {
        return diagnostics_error(agent, analysed.diagnostics());
    }
    vellum::ast::Node const& program = *analysed.parsed.parse->program;
    bool const strict = strict_caller || vellum::ast::directives_contain_use_strict(program.list);
    if (!has_statements(program)) {
        return bytecode::last_directive_value(agent, program).value_or(Value::undefined());
    }
    if (!flags.in_function && statement_list_contains(program.list, ContainsQuery::NewTarget)) {
        return agent.throw_exception_with_message(ExceptionType::SyntaxError, texts::eval_new_target);
    }
    if (!flags.in_method && statement_list_contains(program.list, ContainsQuery::SuperProperty)) {
        return agent.throw_exception_with_message(ExceptionType::SyntaxError, texts::eval_super_property);
    }
    if (!flags.in_derived_constructor && statement_list_contains(program.list, ContainsQuery::SuperCall)) {
        return agent.throw_exception_with_message(ExceptionType::SyntaxError, texts::eval_super_call);
    }
    if (flags.in_class_field_initializer && statement_list_contains(program.list, ContainsQuery::Arguments)) {
        return agent.throw_exception_with_message(ExceptionType::SyntaxError, texts::eval_arguments_in_field);
    }

    // The eval context: a new declarative environment over the caller's lexical environment
    // (direct) or the realm's global environment (indirect); strict code keeps its vars in it.
    if (direct && !agent.execution_context_stack.back().code.has_value()) [[unlikely]] {
        engine_stop(texts::eval_outside_code);
    }
    // Functions the eval code makes take their source text from a record of its own.
    RootScope source_scope(agent.scoped_roots);
    Rooted<SourceCodeIndex> source_code(
        agent.scoped_roots, create_source_code_from_text(agent.heap, text, source_code_flags::eval_or_module));
    Environment const outer = direct ? agent.execution_context_stack.back().code->lexical_environment
                                     : Environment::global(agent.running_realm_global_environment());
    Environment const lexical = new_declarative_environment(agent, outer);
    // The context is read from the caller after the allocation.
    ExecutionContext const& caller = agent.execution_context_stack.back();
    ExecutionContext context;
    context.realm = agent.running_realm_index();
    context.script_or_module = caller.script_or_module;
    CodeState code;
    code.strict = strict;
    code.lexical_environment = lexical;
    if (direct) {
        code.variable_environment = caller.code->variable_environment;
        code.private_environment = caller.code->private_environment;
    } else {
        code.variable_environment = outer;
    }
    if (strict) {
        code.variable_environment = lexical;
    }
    code.source_code = source_code.get();
    context.code = code;
    EvalContextScope eval_context(agent, context);

    ExecutableIndex executable;
    bytecode::ScriptDeclarationNames declarations;
    {
        ScopeAnalysis analysis(analysed.analysed.semantic->nodes, analysed.analysed.semantic->scoping);
        bytecode::CompileContext compile(agent);
        compile.analysis = &analysis;
        compile.source_text = text;
        compile.script_or_dynamic_function = false;
        compile.strict = strict;
        declarations = bytecode::script_declaration_names(program, &analysis);
        bytecode::compile_program_body(program, compile);
        executable = bytecode::finish(compile);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<ExecutableIndex> rooted(agent.scoped_roots, executable);
    OZMIN_TRY_VOID(EvalInstantiation(agent, eval_context.index(), strict).run(declarations));
    if (agent.interpreter == nullptr) [[unlikely]] {
        engine_stop(texts::eval_without_interpreter);
    }
    auto result = agent.interpreter->execute(agent, rooted.get(), ArgumentsList(nullptr, 0));
    eval_context.check();
    return result;
}

JsResult<Value> global_eval(Agent& agent, Value, ArgumentsList arguments)
{
    return perform_eval(agent, arguments.size() > 0 ? arguments.get(0) : Value::undefined(), false, false);
}

}

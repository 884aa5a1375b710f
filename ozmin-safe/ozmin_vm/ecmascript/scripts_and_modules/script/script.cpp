/*
 * Turns source text into a script record in the agent's heap and later runs that record. Parsing
 * gathers the declared names and the bytecode into the record; evaluation binds the names in the
 * realm's global environment and then executes the bytecode. Compiling and running each happen
 * under an execution context of the script's realm, which is popped before the function returns.
 * The record's executable also marks whether the script has run, as evaluation empties it just
 * before executing.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/script.h"

#include "ozmin-safe/ozmin_vm/ecmascript/execution/interpreter_entry.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code_record.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/scope_analysis.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/script_declarations.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/global_declarations.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm {

namespace {

struct ParseInterrupt {
    // `data` is the agent that parse_script puts in the callback, so the cast has to match that.
    static bool should_stop(void* data) { return static_cast<Agent*>(data)->host_hooks->poll_interrupt(); }
};

// A context of the script in the realm's global environment.
ExecutionContext script_context(
    ScriptIndex script, RealmIndex realm, Heap& heap, bool strict, SourceCodeIndex source_code)
{
    // One global environment serves as both the lexical and the variable environment at the top
    // level of a script.
    Environment global = Environment::global(realm_global_environment(heap, realm));
    CodeState code;
    code.lexical_environment = global;
    code.variable_environment = global;
    code.strict = strict;
    code.source_code = source_code;
    return ExecutionContext { script_or_module_of(script), code, Value(), realm };
}

}

ParsedScript parse_script(Agent& agent, std::string_view source, RealmIndex realm, uint64_t host_defined)
{
    ParsedScript parsed;
    vellum::StringArena arena;
    vellum::lexer::InterruptCallback interrupt { &agent, &ParseInterrupt::should_stop };
    auto const analysed = parse_and_analyse(arena, source, SourceDescription { SourceKind::Script }, interrupt);
    if (!analysed.ok()) {
        auto const& diagnostics = analysed.diagnostics();
        // An interrupted parse also arrives as diagnostics, so the agent is marked here and the
        // messages are still handed back.
        if (is_interrupted(diagnostics)) {
            agent.stop_as_interrupted();
        }
        for (auto const& diagnostic : diagnostics) {
            parsed.diagnostics.emplace_back(diagnostic.message);
        }
        return parsed;
    }
    auto const& program = *analysed.parsed.parse->program;
    bool const strict = vellum::ast::directives_contain_use_strict(program.list);
    ScriptRecord record;
    record.is_strict = strict;
    record.host_defined = host_defined;
    // The script compiles in its realm's context: template objects are made in the realm. The
    // context keeps the source record current while the compiler allocates.
    agent.execution_context_stack.push_back(
        script_context(ScriptIndex(), realm, agent.heap, strict, SourceCodeIndex()));
    SourceCodeIndex const source_code = create_source_code_from_text(agent.heap, source, source_code_flags::script);
    agent.execution_context_stack.back().code->source_code = source_code;
    // Cleared first, so that a limit error found after the compilation belongs to this script.
    agent.compile_limit_error.reset();
    print_compiling_heading(SourceKind::Script);
    ExecutableIndex executable;
    {
        // The compiler reads the scopes of the analysis, as every front-end caller hands them.
        ScopeAnalysis analysis(analysed.analysed.semantic->nodes, analysed.analysed.semantic->scoping);
        bytecode::CompileContext context(agent);
        context.analysis = &analysis;
        context.source_text = source;
        context.script_or_dynamic_function = true;
        context.strict = strict;
        // The names are moved into the record because evaluation works without the syntax tree,
        // whose arena ends with this function.
        auto names = bytecode::script_declaration_names(program, &analysis);
        for (auto& lexical : names.lexical) {
            record.lexical_declarations.push_back({ std::move(lexical.name), lexical.is_const });
        }
        record.var_names = std::move(names.var_names);
        record.function_names = std::move(names.function_names);
        record.declared_var_names = std::move(names.declared_var_names);
        record.hoisted_function_names = std::move(names.hoisted_function_names);
        bytecode::compile_program_body(program, context);
        executable = bytecode::finish(context);
    }
    // The realm and the source are read again from the context, where the collector keeps them
    // current.
    record.realm = agent.execution_context_stack.back().realm;
    record.source_code = agent.execution_context_stack.back().code->source_code;
    agent.execution_context_stack.pop_back();
    // A limit gives up the record before it reaches the heap. The context is already popped, so
    // the early return leaves the stack balanced.
    if (agent.compile_limit_error.has_value()) {
        parsed.diagnostics.emplace_back(*agent.compile_limit_error);
        agent.compile_limit_error.reset();
        return parsed;
    }
    record.executable = executable;
    parsed.script = agent.heap.scripts.push(std::move(record));
    return parsed;
}

JsResult<Value> script_evaluation(Agent& agent, ScriptIndex start)
{
    RootScope scope(agent.scoped_roots);
    Rooted<ScriptIndex> script(agent.scoped_roots, start);
    // This reference serves only up to the push; later steps go through the rooted index again,
    // since the instantiation may run script in between.
    ScriptRecord const& record = agent.heap.scripts[script.get()];
    RealmIndex const realm = record.realm;
    agent.execution_context_stack.push_back(
        script_context(script.get(), realm, agent.heap, record.is_strict, record.source_code));
    // Taken after the push, so the check at the end shows that callees removed their own contexts
    // before this one is popped.
    size_t const context_depth = agent.execution_context_stack.size();
    // A lambda, so that a failed instantiation and a finished run both leave through the check and
    // the pop below.
    auto result = [&]() -> JsResult<Value> {
        // The lists are copied out: the instantiation may run script (a proxy trap of the
        // global object), and the record stays as it is.
        bytecode::ScriptDeclarationNames names;
        {
            ScriptRecord const& current = agent.heap.scripts[script.get()];
            for (auto const& lexical : current.lexical_declarations) {
                names.lexical.push_back({ lexical.name, lexical.is_constant });
            }
            names.var_names = current.var_names;
            names.function_names = current.function_names;
            names.declared_var_names = current.declared_var_names;
            names.hoisted_function_names = current.hoisted_function_names;
        }
        GlobalEnvironmentIndex const env = realm_global_environment(agent.heap, agent.heap.scripts[script.get()].realm);
        // A failure returns here, before the executable is taken, so the script still counts as
        // unevaluated.
        OZMIN_TRY_VOID(global_declaration_instantiation(agent, env, names));
        ScriptRecord& current = agent.heap.scripts[script.get()];
        ExecutableIndex executable = current.executable;
        // An empty index means that an earlier evaluation took the code.
        if (executable.is_none()) {
            engine_stop(script_texts::evaluated_once);
        }
        // Emptied before the run, not after it: a script that throws, or that is evaluated again
        // while it runs, still counts as evaluated.
        current.executable = ExecutableIndex();
        // The record no longer refers to the code, so a root holds it from here on.
        Rooted<ExecutableIndex> rooted(agent.scoped_roots, executable);
        return agent.interpreter->execute(agent, rooted.get(), ArgumentsList(nullptr, 0));
    }();
    engine_check(agent.execution_context_stack.size() == context_depth, texts::unreachable);
    agent.execution_context_stack.pop_back();
    return result;
}

}

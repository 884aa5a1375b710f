// Completion values as the compiled code leaves them: each source is compiled as a script and
// run by the interpreter; the value the script returns is its completion value (ECMA-262
// UpdateEmpty semantics of loops, switch, try, labels and blocks).
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/environment_stress.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/function_host_hooks.h"

namespace ozmin::vm::bytecode {
namespace {

// The completion value of `source` run as a script: "undefined", a number, or "throw".
std::string completion_of(std::string_view source)
{
    vellum::StringArena arena;
    auto const analysed = parse_and_analyse(arena, source, SourceDescription { SourceKind::Script }, std::nullopt);
    EXPECT_TRUE(analysed.ok());
    if (!analysed.ok()) {
        return "(no parse)";
    }
    Agent agent;
    testing::FunctionHostHooks hooks;
    agent.host_hooks = &hooks;
    agent.execution_context_stack.push_back(ExecutionContext { Value(), CodeState {}, Value(), RealmIndex() });
    auto const& semantic = *analysed.analysed.semantic;
    ScopeAnalysis analysis(semantic.nodes, semantic.scoping);
    ExecutableIndex index;
    {
        CompileContext context(agent);
        context.analysis = &analysis;
        compile_program_body(*analysed.parsed.parse->program, context);
        index = finish(context);
    }
    ozmin::vm::testing::EnvironmentStress stress;
    Interpreter interpreter(agent, stress.options());
    stress.start(agent);
    Vm vm;
    ExecutionResult const result = interpreter.execute_frame(vm, index);
    if (result.kind == ExecutionResult::Kind::Throw) {
        return "throw";
    }
    if (result.value.is_undefined()) {
        return "undefined";
    }
    if (result.value.is_number()) {
        return std::to_string(int64_t(number_value(agent.heap, result.value)));
    }
    return "(other)";
}

TEST(CompletionValues, compiled_statements_complete_with_the_values_of_the_language)
{
    struct Case {
        std::string_view source;
        std::string_view completion;
    };
    Case const cases[] = {
        { "1; {}", "1" },
        { "1; ;", "1" },
        { "do { 1; } while (false)", "1" },
        { "1; do { } while (false)", "undefined" },
        { "for (;;) { 4; break; }", "4" },
        { "5; for (;;) { break; }", "undefined" },
        { "while (true) { 6; if (true) break; }", "undefined" },
        { "L: { 1; break L; }", "1" },
        { "2; L: { break L; }", "2" },
        { "switch (1) { case 1: 5; case 2: }", "5" },
        { "switch (3) { case 1: 1; default: 9; case 2: 2; }", "2" },
        { "switch (3) { case 1: 1; }", "undefined" },
        { "7; switch (3) {}", "undefined" },
        { "try { 2; } finally { 3; }", "2" },
        { "3; try { } finally { }", "undefined" },
        { "try { throw 1; } catch { 7; }", "7" },
        // The exception is no completion value of the catch block.
        { "try { throw 1; } catch { }", "undefined" },
        { "for (;;) { try { 8; break; } finally { 9; } }", "8" },
        { "L: do { for (;;) { 10; continue L; } } while (false)", "10" },
        { "try { throw 1; } finally { 11; }", "throw" },
        { "if (true) 12;", "12" },
        { "13; if (false) 14;", "undefined" },
        { "15; if (true) {}", "undefined" },
        // Declarations complete empty: the value before them stays (var and class: the shell's
        // eval test). Block-level bindings, as this engine has no global object.
        { "{ 2; let x = 3; }", "2" },
        { "{ 4; const y = 5, z = 6; }", "4" },
        { "11; { let b = 12; }", "11" },
        { "13; L: { let c = 0; }", "13" },
        { "{ 14; let u = 15; 16; let r = 17; }", "16" },
        { "{ let q = 18; if (q) { 19; let p = 20; } }", "19" },
        // A branch taken at run time starts from empty, whatever came before it.
        { "{ let t = true; 21; if (t) {} }", "undefined" },
        { "{ let t = true; 22; if (t) { let s = 23; } }", "undefined" },
        { "{ let t = false; 24; if (t) 25; else { const d = 0; } }", "undefined" },
        { "{ let t = true; 26; do { if (t) { break; } } while (false) }", "undefined" },
        { "{ let t = true; 27; if (t) { 28; const o = 29; } }", "28" },
        // A switch clause fallen into keeps the value before it across its declarations.
        { "switch (1) { case 1: 30; case 2: let x = 31; }", "30" },
        { "switch (1) { case 1: 32; case 2: { const y = 33; } let z = 34; }", "32" },
        { "switch (1) { case 1: let w = 35; }", "undefined" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(completion_of(c.source), c.completion);
    }
}

}
}

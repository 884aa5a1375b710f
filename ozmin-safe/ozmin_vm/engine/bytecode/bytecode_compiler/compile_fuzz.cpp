// Compiles arbitrary text that the engine's front end (pre-scan, parse, analyses) accepts, as a
// script in a realm (where object literals take their compile-time shapes) and as a module
// outside any realm, and checks every executable made: the verifier accepts its code and the
// listing of it is made.
// Nothing may crash or stop the engine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace {

using namespace ozmin::vm;
using namespace ozmin::vm::bytecode;

void compile_and_check(std::string_view source, bool module)
{
    vellum::StringArena arena;
    auto const analysed = parse_and_analyse(
        arena, source, SourceDescription { module ? SourceKind::Module : SourceKind::Script }, std::nullopt);
    if (!analysed.ok()) {
        return;
    }
    auto const& parsed = *analysed.parsed.parse;
    // A fresh engine per input: nothing collects what a run made.
    Agent agent;
    if (!module) {
        // The least realm the compiler reads: %Object.prototype% for the literals' shapes and
        // %Array.prototype% for template objects (a whole realm per input is too slow here).
        Heap& heap = agent.heap;
        RealmIndex const realm = heap.realms.push(RealmRecord {});
        heap.realms[realm].object_base = ordinary_object_create_empty(heap, Value()).value();
        heap.realms[realm].array_base = heap.arrays.push(ArrayHeapData {}).value();
        agent.execution_context_stack.push_back(ExecutionContext { Value(), CodeState {}, Value(), realm });
    }
    ScopeAnalysis analysis(analysed.analysed.semantic->nodes, analysed.analysed.semantic->scoping);
    CompileContext context(agent);
    context.analysis = &analysis;
    context.source_text = source;
    context.script_or_dynamic_function = !module;
    context.ignore_completion_value = module;
    context.strict = module || vellum::ast::directives_contain_use_strict(parsed.program->list);
    compile_program_body(*parsed.program, context);
    (void)finish(context);
    for (size_t i = 0; i < agent.heap.executables.size(); ++i) {
        ExecutableRecord const& record = agent.heap.executables[ExecutableIndex::from_position(uint32_t(i))];
        if (find_code_fault(*record.code, code_tables(record))) {
            __builtin_trap();
        }
        // Sound code lists without a fault line; constants may hold any text, so the listing is
        // only made here, and the walk it does is the verifier's, checked above.
        (void)list_executable_record(agent.heap, record);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const source(reinterpret_cast<char const*>(data), size);
    compile_and_check(source, false);
    compile_and_check(source, true);
    return 0;
}

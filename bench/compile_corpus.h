#pragma once

#include <cstdint>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/scope_analysis.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/exports.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"

// What the compile benchmarks share: the parser benchmark's corpus compiled as a module, and
// the sizes of what one compilation made.
namespace bench::compile {

inline ozmin::vm::SourceDescription corpus_source() { return { ozmin::vm::SourceKind::Module }; }

struct Made {
    std::uint64_t code_bytes { 0 };
    std::uint64_t constant_bytes { 0 };
};

// Compiles an analysed module into `agent` as the engine does (its body, then its prologue,
// with the scope analysis of its tree). Kept out of line, so that a profile of the benchmark
// finds the compilation as one call; the sizes of what it made are `made_since`'s, apart, so
// that a timed compilation leaves them out (they read every new executable once more).
[[gnu::noinline]] inline void compile_program(
    ozmin::vm::Agent& agent, ozmin::vm::AnalysedSource const& analysed, std::string_view source)
{
    using namespace ozmin::vm;
    ScopeAnalysis analysis(analysed.analysed.semantic->nodes, analysed.analysed.semantic->scoping);
    for (bool const prologue : { false, true }) {
        bytecode::CompileContext context(agent);
        context.analysis = &analysis;
        context.source_text = source;
        context.script_or_dynamic_function = false;
        context.ignore_completion_value = true;
        context.strict = true;
        context.functions_in_module_prologue = true;
        if (prologue) {
            bytecode::compile_module_prologue(*analysed.parsed.parse->program, context);
        } else {
            bytecode::compile_program_body(*analysed.parsed.parse->program, context);
        }
        (void)bytecode::finish(context);
    }
}

// The sizes of the executables `agent` holds from position `first` on: code without its
// padding; constants at 8 bytes a value, both tables.
inline Made made_since(ozmin::vm::Agent& agent, std::size_t first)
{
    using namespace ozmin::vm;
    Made made;
    for (std::size_t i = first; i < agent.heap.executables.size(); ++i) {
        ExecutableRecord const& record = agent.heap.executables[ExecutableIndex::from_position(std::uint32_t(i))];
        made.code_bytes += record.code->size() - 8;
        made.constant_bytes += 8 * (record.executable_code->constants.size() + record.wide_constants.size());
    }
    return made;
}

}

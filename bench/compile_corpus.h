#pragma once

#include <cstdint>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"

// What the compile benchmarks share: the parser benchmark's corpus compiled as a module, and
// the sizes of what one compilation made.
namespace bench::compile {

inline ozmin::vm::SourceDescription corpus_source() { return { ozmin::vm::SourceKind::Module }; }

struct Made {
    std::uint64_t code_bytes { 0 };
    std::uint64_t constant_bytes { 0 };
};

// Compiles an analysed program into `agent` and answers the sizes of the executables made
// (code without its padding; constants at 8 bytes a value, both tables).
inline Made compile_program(ozmin::vm::Agent& agent, ozmin::vm::AnalysedSource const& analysed)
{
    using namespace ozmin::vm;
    std::size_t const before = agent.heap.executables.size();
    bytecode::CompileContext context(agent);
    context.strict = true;
    bytecode::compile_program_body(*analysed.parsed.parse->program, context);
    (void)bytecode::finish(context);
    Made made;
    for (std::size_t i = before; i < agent.heap.executables.size(); ++i) {
        ExecutableRecord const& record = agent.heap.executables[ExecutableIndex::from_position(std::uint32_t(i))];
        made.code_bytes += record.code->size() - 8;
        made.constant_bytes += 8 * (record.executable_code->constants.size() + record.wide_constants.size());
    }
    return made;
}

}

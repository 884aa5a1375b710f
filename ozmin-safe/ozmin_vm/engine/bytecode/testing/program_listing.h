#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"

namespace ozmin::vm::bytecode::testing {

// What compiling one source for its listing gave: the listings of every executable made, in
// the order they were stored, or the first diagnostic ("LINE:COLUMN: message") when the source
// does not parse or analyse.
struct ProgramListing {
    bool compiled { false };
    std::string text;
};

inline std::string position_of(std::string_view source, uint32_t offset)
{
    uint32_t line = 1;
    uint32_t column = 1;
    for (uint32_t i = 0; i < offset && i < source.size(); ++i) {
        if (source[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(source[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// Pre-scans, parses, analyses and compiles `source` as a script or a module in a fresh engine,
// through the engine's own front end (`parse_and_analyse`); with `ignore_completion_value` the
// body's statements compile as in a function body, without their completion value.
inline ProgramListing compile_and_list(std::string_view source, bool module, bool ignore_completion_value = false)
{
    vellum::StringArena arena;
    auto const analysed = parse_and_analyse(
        arena, source, SourceDescription { module ? SourceKind::Module : SourceKind::Script }, std::nullopt);
    if (!analysed.ok()) {
        auto const& first = analysed.diagnostics().front();
        return { false, position_of(source, first.offset()) + ": " + first.message };
    }
    auto const& parsed = *analysed.parsed.parse;
    Agent agent;
    size_t const before = agent.heap.executables.size();
    ScopeAnalysis analysis(analysed.analysed.semantic->nodes, analysed.analysed.semantic->scoping);
    CompileContext context(agent);
    context.analysis = &analysis;
    context.source_text = source;
    context.script_or_dynamic_function = !module;
    context.ignore_completion_value = ignore_completion_value || module;
    context.strict = module || vellum::ast::directives_contain_use_strict(parsed.program->list);
    compile_program_body(*parsed.program, context);
    (void)finish(context);
    ProgramListing listing { true, {} };
    for (size_t i = before; i < agent.heap.executables.size(); ++i) {
        ExecutableRecord const& record = agent.heap.executables[ExecutableIndex::from_position(uint32_t(i))];
        listing.text += list_executable_record(agent.heap, record);
    }
    return listing;
}

}

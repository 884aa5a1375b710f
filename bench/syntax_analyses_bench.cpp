// Throughput of the compiler's front half over the parser benchmark's 5 MB corpus: the nesting
// pre-scan alone, and the syntax-directed analyses of an already analysed program (the storage
// decision of every symbol, the dead-zone check of every reference, and the environment use
// and kept captures of every function), beside which the parse and analysis figures of
// `bench_vellum_semantic` are the floor.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench/vellum_corpus.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_nesting.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/scope_analysis.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/function_environment_use.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/kept_captures.h"

namespace {

using AstKind = vellum::ast::NodeKind;

void bench_syntax_analyses_nesting_scan(benchmark::State& state)
{
    auto const& source = bench::vellum_corpus();
    for (auto _ : state) {
        // Works from the raw text, with no tree built beforehand.
        auto const scan = ozmin::vm::scan_source_nesting(source);
        benchmark::DoNotOptimize(scan.max_depth);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(bench_syntax_analyses_nesting_scan)->Unit(benchmark::kMillisecond);

void bench_syntax_analyses_every_function(benchmark::State& state)
{
    auto const& source = bench::vellum_corpus();
    // Declared before the analysed program, so it is destroyed after it. Parsing and analysis run
    // once here, outside the timed loop.
    vellum::StringArena arena;
    auto const analysed = ozmin::vm::parse_and_analyse(
        arena, source, ozmin::vm::SourceDescription { ozmin::vm::SourceKind::Module }, std::nullopt);
    if (!analysed.ok()) {
        // A corpus that does not parse is reported with its first diagnostic, and the return keeps
        // the loop from running on a program that is not there.
        state.SkipWithError(analysed.diagnostics().front().message.c_str());
        return;
    }
    auto const& semantic = *analysed.analysed.semantic;
    for (auto _ : state) {
        // Built anew in each iteration, so its construction is part of the figure and nothing it
        // works out is carried into the next round.
        ozmin::vm::ScopeAnalysis analysis(semantic.nodes, semantic.scoping);
        // A plain sum over unlike things: bindings, references, functions that use `arguments`,
        // and kept captures. It exists to keep the results in use and has no meaning as a number.
        std::uint32_t environments = 0;
        for (std::uint32_t i = 0; i < semantic.scoping.symbol_count(); ++i) {
            environments += analysis.binding_needs_environment(ozmin::vm::SymbolId::from_u32(i)) ? 1 : 0;
        }
        for (std::uint32_t i = 0; i < semantic.scoping.reference_count(); ++i) {
            environments += analysis.reference_needs_dead_zone_check(ozmin::vm::ReferenceId::from_u32(i)) ? 1 : 0;
        }
        for (std::uint32_t i = 0; i < semantic.nodes.size(); ++i) {
            auto const* node = semantic.nodes.node(ozmin::vm::NodeId::from_u32(i));
            // The kind recorded for an id is compared with the kind of the node it leads to, and
            // ids where the two differ are passed over. Only the rest reach the function test
            // below.
            if (semantic.nodes.kind(ozmin::vm::NodeId::from_u32(i)) != vellum::semantic::from_ast(node->kind)) {
                continue;
            }
            if (node->kind == AstKind::FunctionDeclaration || node->kind == AstKind::FunctionExpression
                || node->kind == AstKind::ArrowFunctionExpression) {
                // The environment use is worked out from the function's own node, while the kept
                // captures also need the scope analysis, which is why both run inside the lifetime
                // of `analysis`.
                auto const use = ozmin::vm::analyze_function_environment_use(node->b, node->c);
                environments += use.uses_arguments ? 1 : 0;
                environments += static_cast<std::uint32_t>(ozmin::vm::kept_captures_of(node, analysis).size());
            }
        }
        benchmark::DoNotOptimize(environments);
    }
    // The loop reads the tree and the scoping, not the text. Counting source bytes all the same
    // puts the figure in the same unit as the nesting scan and the parse.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(bench_syntax_analyses_every_function)->Unit(benchmark::kMillisecond);

}
BENCHMARK_MAIN();

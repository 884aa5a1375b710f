// Throughput of the parse followed by the semantic analysis (scopes, bindings, references,
// early errors, regular-expression literal checks) over a 5 MB corpus, beside the parse alone
// of the same bytes (the floor), and the analysis alone on an already parsed tree.
// `bench_vellum_semantic_parse_and_analyse` is the product case: the parse as the product
// runs it after an earlier parse (the node arena's chunk cache warm).
#include <algorithm>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include "bench/vellum_corpus.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"
#include "ozmin-safe/vellum/vellum_semantic/semantic.h"

namespace {

// One parse of the corpus, untimed, so that the node arena's chunk cache holds the tree's
// chunks as in an engine that has parsed before.
void parse_once_untimed()
{
    vellum::StringArena arena;
    auto result = vellum::parse(bench::vellum_corpus(), arena, {}, vellum::SourceType::Module);
    benchmark::DoNotOptimize(result.program);
}

// One parse plus analysis, untimed: besides the chunk cache, the heap has then served and
// taken back the analysis tables once (glibc raises its mapping threshold after freeing a
// large mapped block), as in an engine that has compiled a script before.
void parse_and_analyse_once_untimed()
{
    vellum::StringArena arena;
    auto result = vellum::parse(bench::vellum_corpus(), arena, {}, vellum::SourceType::Module);
    auto semantic = vellum::semantic::semantic_build(result, bench::vellum_corpus());
    benchmark::DoNotOptimize(semantic.scoping.symbol_count());
}

// One timed parse plus analysis per iteration; `before_each` runs untimed before it.
template<typename Before> void measure_parse_and_analyse(benchmark::State& state, char const* label, Before before_each)
{
    state.SetLabel(label);
    auto const& source = bench::vellum_corpus();
    for (auto _ : state) {
        state.PauseTiming();
        before_each();
        state.ResumeTiming();
        vellum::StringArena arena;
        auto result = vellum::parse(source, arena, {}, vellum::SourceType::Module);
        if (!result.diagnostics.empty()) {
            state.SkipWithError(result.diagnostics.front().message.c_str());
            return;
        }
        auto semantic = vellum::semantic::semantic_build(result, source);
        if (!semantic.errors.empty()) {
            state.SkipWithError(semantic.errors.front().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(semantic.scoping.symbol_count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}

// THE PRODUCT CASE, the one the speed goal is about: parse plus analysis in an engine that has
// parsed and analysed before, the heap as it comes and the tree's chunks taken from the node
// arena's cache.
void bench_vellum_semantic_parse_and_analyse(benchmark::State& state)
{
    parse_and_analyse_once_untimed();
    measure_parse_and_analyse(state, "PRODUCT CASE: parse after parse, then analysis", [] {});
}
BENCHMARK(bench_vellum_semantic_parse_and_analyse)->Unit(benchmark::kMillisecond);

// The first script of a process: the chunk cache emptied before every iteration, so every
// large chunk of the tree is mapped fresh and the kernel's first touch is in the figure.
void bench_vellum_semantic_parse_and_analyse_first_in_process(benchmark::State& state)
{
    measure_parse_and_analyse(state, "first parse of a process: fresh pages, then analysis",
        [] { vellum::NodeArena::release_cached_chunks(); });
}
BENCHMARK(bench_vellum_semantic_parse_and_analyse_first_in_process)->Unit(benchmark::kMillisecond);

// The same once the process heap keeps freed memory (no trimming, no per-block mappings), as
// an engine that compiles script after script has it: the figure without the kernel's
// first-touch cost of fresh pages. Registered after the others (the setting stays).
void bench_vellum_semantic_parse_and_analyse_warm_heap(benchmark::State& state)
{
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    parse_once_untimed();
    measure_parse_and_analyse(state, "parse after parse, then analysis: every heap block warm", [] {});
}

// References deep in nested scopes: 2,049 nested functions around one chain of 117,000 uses of
// a name bound at the top. Resolution must not cost uses times depth.
void bench_vellum_semantic_deep_scopes(benchmark::State& state)
{
    std::string source = "var a;";
    for (int i = 0; i < 2049; ++i) {
        source += "function f(){";
    }
    source += "a";
    for (int i = 1; i < 117000; ++i) {
        source += "+a";
    }
    source.append(2049, '}');
    state.SetLabel("2,049 nested functions around 117,000 references");
    for (auto _ : state) {
        vellum::StringArena arena;
        auto result = vellum::parse(source, arena, {}, vellum::SourceType::Script);
        auto semantic = vellum::semantic::semantic_build(result, source);
        if (!result.diagnostics.empty() || !semantic.errors.empty()) {
            state.SkipWithError("the source is refused");
            return;
        }
        benchmark::DoNotOptimize(semantic.scoping.reference_count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(bench_vellum_semantic_deep_scopes)->Unit(benchmark::kMillisecond);

// The floor: the parse alone of the same corpus, as the product case parses.
void bench_vellum_semantic_floor_parse_only(benchmark::State& state)
{
    state.SetLabel("floor: parse after parse alone");
    auto const& source = bench::vellum_corpus();
    parse_once_untimed();
    for (auto _ : state) {
        vellum::StringArena arena;
        auto result = vellum::parse(source, arena, {}, vellum::SourceType::Module);
        benchmark::DoNotOptimize(result.program);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(bench_vellum_semantic_floor_parse_only)->Unit(benchmark::kMillisecond);

// The plain floor: one standard-library pass over the same bytes (count the line breaks).
void bench_vellum_semantic_floor_byte_scan(benchmark::State& state)
{
    state.SetLabel("floor: std::count over the bytes");
    auto const& source = bench::vellum_corpus();
    for (auto _ : state) {
        auto lines = std::count(source.begin(), source.end(), '\n');
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(bench_vellum_semantic_floor_byte_scan)->Unit(benchmark::kMillisecond);

// The analysis alone, on one tree parsed before the timing.
void bench_vellum_semantic_analyse_only(benchmark::State& state)
{
    state.SetLabel("analysis alone of one parsed tree");
    auto const& source = bench::vellum_corpus();
    vellum::StringArena arena;
    auto result = vellum::parse(source, arena, {}, vellum::SourceType::Module);
    for (auto _ : state) {
        auto semantic = vellum::semantic::semantic_build(result, source);
        benchmark::DoNotOptimize(semantic.scoping.symbol_count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(bench_vellum_semantic_analyse_only)->Unit(benchmark::kMillisecond);

BENCHMARK(bench_vellum_semantic_parse_and_analyse_warm_heap)->Unit(benchmark::kMillisecond);

void bench_vellum_semantic_floor_parse_only_warm_heap(benchmark::State& state)
{
    bench_vellum_semantic_floor_parse_only(state);
}
BENCHMARK(bench_vellum_semantic_floor_parse_only_warm_heap)->Unit(benchmark::kMillisecond);

void bench_vellum_semantic_analyse_only_warm_heap(benchmark::State& state)
{
    bench_vellum_semantic_analyse_only(state);
}
BENCHMARK(bench_vellum_semantic_analyse_only_warm_heap)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();

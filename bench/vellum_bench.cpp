// Parser throughput over a 5 MB corpus of real-world-shaped JavaScript, beside a plain byte
// scan of the same bytes (the floor), and the node-arena size per source byte.
//
// What each case measures: one whole parse of the corpus as a module on one thread, the syntax
// tree built, comments and diagnostics collected, no semantic analysis. Every iteration starts
// from a fresh string arena and frees the whole tree at its end.
//
// - `bench_vellum_parse_product` is THE PRODUCT CASE, the one the speed goal is about: an
//   engine that has parsed before in this process, with the process heap as it comes. The
//   tree's large chunks come from the node arena's chunk cache, which the earlier parse filled
//   (one untimed parse runs first), so the pages are resident.
// - `bench_vellum_parse_first_in_process` empties the chunk cache before every iteration
//   (untimed): every large chunk is mapped fresh, so the kernel's first touch of the tree's
//   pages is part of the figure, as for the first big script a process parses.
// - `bench_vellum_parse_warm_heap` is the product case with the process heap also keeping
//   every freed block (no trimming, no per-block mappings): the lexer and parser alone.
//
// `tree_bytes_per_source_byte` is the memory taken for the tree's chunks,
// `used_bytes_per_source_byte` what the records fill of it.
#include <algorithm>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include "bench/vellum_corpus.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"

namespace {

// One timed parse per iteration; `before_each` runs untimed before it.
template<typename Before> void measure_parse(benchmark::State& state, char const* label, Before before_each)
{
    state.SetLabel(label);
    auto const& source = bench::vellum_corpus();
    double tree_bytes = 0;
    double used_bytes = 0;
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
        tree_bytes = static_cast<double>(result.nodes.bytes_reserved());
        used_bytes = static_cast<double>(result.nodes.bytes_used());
        benchmark::DoNotOptimize(result.program);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
    state.counters["tree_bytes_per_source_byte"] = tree_bytes / static_cast<double>(source.size());
    state.counters["used_bytes_per_source_byte"] = used_bytes / static_cast<double>(source.size());
}

void parse_once_untimed()
{
    vellum::StringArena arena;
    auto result = vellum::parse(bench::vellum_corpus(), arena, {}, vellum::SourceType::Module);
    benchmark::DoNotOptimize(result.program);
}

void bench_vellum_parse_first_in_process(benchmark::State& state)
{
    measure_parse(state, "first parse of a process: fresh pages", [] { vellum::NodeArena::release_cached_chunks(); });
}
BENCHMARK(bench_vellum_parse_first_in_process)->Unit(benchmark::kMillisecond);

void bench_vellum_parse_product(benchmark::State& state)
{
    parse_once_untimed();
    measure_parse(state, "PRODUCT CASE: parse after parse", [] {});
}
BENCHMARK(bench_vellum_parse_product)->Unit(benchmark::kMillisecond);

// Runs after the others, since the heap setting stays for the rest of the process.
void bench_vellum_parse_warm_heap(benchmark::State& state)
{
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    parse_once_untimed();
    measure_parse(state, "lexer and parser alone: every heap block warm", [] {});
}
BENCHMARK(bench_vellum_parse_warm_heap)->Unit(benchmark::kMillisecond);

// The floor: one pass over the same bytes with the standard library (count the line breaks).
void bench_vellum_floor_byte_scan(benchmark::State& state)
{
    auto const& source = bench::vellum_corpus();
    for (auto _ : state) {
        auto lines = std::count(source.begin(), source.end(), '\n');
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(bench_vellum_floor_byte_scan)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();

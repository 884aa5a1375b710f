// Compile speed over the parser benchmark's 5 MB corpus, compiled as a module on one thread.
//
// - `bench_compile_parse_only` parses the corpus (pre-scan and parse, no analysis): the floor
//   of the two figures below, measured in the same run.
// - `bench_compile_nesting_scan` is the nesting pre-scan alone, the part of the parse figure
//   that runs before the parser.
// - `bench_compile_whole` is the front end and the compiler together: pre-scan, parse,
//   analyses, compilation into executables in a fresh engine (goal: 30 MB/s).
// - `bench_compile_alone` compiles an already analysed program into a fresh engine each time
//   (goal: 60 MB/s). Its counters give the bytecode and the constant-table bytes (8 a value)
//   per source byte; the peak memory of a compilation is `bench_compile_memory`'s.
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/compile_corpus.h"
#include "bench/vellum_corpus.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_nesting.h"

namespace {

using namespace ozmin::vm;

void set_bytes(benchmark::State& state, std::size_t size)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

void bench_compile_parse_only(benchmark::State& state)
{
    auto const& source = bench::vellum_corpus();
    for (auto _ : state) {
        vellum::StringArena arena;
        auto const parsed
            = parse_source_with_nesting_limit(arena, source, bench::compile::corpus_source(), std::nullopt);
        benchmark::DoNotOptimize(parsed.parse->program);
    }
    set_bytes(state, source.size());
}
BENCHMARK(bench_compile_parse_only)->Unit(benchmark::kMillisecond);

void bench_compile_nesting_scan(benchmark::State& state)
{
    auto const& source = bench::vellum_corpus();
    for (auto _ : state) {
        auto const scan = scan_source_nesting(source);
        benchmark::DoNotOptimize(scan.max_depth);
    }
    set_bytes(state, source.size());
}
BENCHMARK(bench_compile_nesting_scan)->Unit(benchmark::kMillisecond);

void bench_compile_whole(benchmark::State& state)
{
    auto const& source = bench::vellum_corpus();
    for (auto _ : state) {
        vellum::StringArena arena;
        auto const analysed = parse_and_analyse(arena, source, bench::compile::corpus_source(), std::nullopt);
        if (!analysed.ok()) {
            state.SkipWithError(analysed.diagnostics().front().message.c_str());
            return;
        }
        auto agent = std::make_unique<Agent>();
        bench::compile::compile_program(*agent, analysed, source);
        benchmark::DoNotOptimize(agent->heap.executables.size());
    }
    set_bytes(state, source.size());
}
BENCHMARK(bench_compile_whole)->Unit(benchmark::kMillisecond);

void bench_compile_alone(benchmark::State& state)
{
    auto const& source = bench::vellum_corpus();
    vellum::StringArena arena;
    auto const analysed = parse_and_analyse(arena, source, bench::compile::corpus_source(), std::nullopt);
    if (!analysed.ok()) {
        state.SkipWithError(analysed.diagnostics().front().message.c_str());
        return;
    }
    bench::compile::Made made;
    for (auto _ : state) {
        state.PauseTiming();
        auto agent = std::make_unique<Agent>();
        std::size_t const first = agent->heap.executables.size();
        state.ResumeTiming();
        bench::compile::compile_program(*agent, analysed, source);
        state.PauseTiming();
        made = bench::compile::made_since(*agent, first);
        benchmark::DoNotOptimize(made.code_bytes);
        agent.reset();
        state.ResumeTiming();
    }
    set_bytes(state, source.size());
    auto const size = static_cast<double>(source.size());
    state.counters["bytecode_per_source_byte"] = static_cast<double>(made.code_bytes) / size;
    state.counters["constants_per_source_byte"] = static_cast<double>(made.constant_bytes) / size;
}
BENCHMARK(bench_compile_alone)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();

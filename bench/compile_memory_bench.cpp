// The memory one compilation of the parser benchmark's corpus takes, per byte of source: the
// bytes allocated at the compile's peak above what was live before it (the analysed tree is
// made first and not counted; the fresh engine's heap and the executables made are), as
// `peak_per_source_byte`, and what stays allocated once the compile is done (the executables
// and the heap strings), as `kept_per_source_byte`. Every allocation of this program is counted
// (`counted_allocations.cpp` replaces the global `operator new` and `delete`), so it is a
// program of its own, apart from the speed figures of `bench_compile`.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/compile_corpus.h"
#include "bench/counted_allocations.h"
#include "bench/vellum_corpus.h"

namespace {

using bench::memory::live_bytes;
using bench::memory::peak_bytes;

void bench_compile_memory_corpus(benchmark::State& state)
{
    using namespace ozmin::vm;
    auto const& source = bench::vellum_corpus();
    vellum::StringArena arena;
    auto const analysed = parse_and_analyse(arena, source, bench::compile::corpus_source(), std::nullopt);
    if (!analysed.ok()) {
        state.SkipWithError(analysed.diagnostics().front().message.c_str());
        return;
    }
    double peak_per_byte = 0;
    double kept_per_byte = 0;
    auto const size = static_cast<double>(source.size());
    for (auto _ : state) {
        auto const before = live_bytes.load();
        peak_bytes.store(before);
        auto agent = std::make_unique<Agent>();
        std::size_t const first = agent->heap.executables.size();
        bench::compile::compile_program(*agent, analysed, source);
        auto const made = bench::compile::made_since(*agent, first);
        benchmark::DoNotOptimize(made.code_bytes);
        kept_per_byte = static_cast<double>(live_bytes.load() - before) / size;
        peak_per_byte = static_cast<double>(peak_bytes.load() - before) / size;
    }
    state.counters["peak_per_source_byte"] = peak_per_byte;
    state.counters["kept_per_source_byte"] = kept_per_byte;
    state.counters["source_bytes"] = size;
}
BENCHMARK(bench_compile_memory_corpus)->Iterations(3)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();

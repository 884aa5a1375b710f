// The memory one compilation of the parser benchmark's corpus takes, per byte of source: the
// bytes allocated at the compile's peak above what was live before it (the analysed tree is
// made first and not counted; the fresh engine's heap and the executables made are), as
// `peak_per_source_byte`, and what stays allocated once the compile is done (the executables
// and the heap strings), as `kept_per_source_byte`. Every allocation of this program is counted
// (global `operator new` and `delete` are replaced here), so it is a program of its own, apart
// from the speed figures of `bench_compile`.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include "bench/compile_corpus.h"
#include "bench/vellum_corpus.h"

namespace {

// Live and peak heap bytes (usable sizes, as the allocator hands them out).
std::atomic<std::int64_t> live_bytes { 0 };
std::atomic<std::int64_t> peak_bytes { 0 };

void note_allocation(void* pointer)
{
    if (!pointer) {
        return;
    }
    auto size = static_cast<std::int64_t>(malloc_usable_size(pointer));
    auto now = live_bytes.fetch_add(size) + size;
    auto peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) { }
}

void* counted_alloc(std::size_t size)
{
    auto* pointer = std::malloc(size == 0 ? 1 : size);
    if (!pointer) {
        std::abort(); // A measuring program has no use for a failed allocation.
    }
    note_allocation(pointer);
    return pointer;
}

void* counted_aligned_alloc(std::size_t size, std::align_val_t alignment)
{
    auto align = static_cast<std::size_t>(alignment);
    void* pointer = nullptr;
    if (posix_memalign(&pointer, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) != 0) {
        std::abort();
    }
    note_allocation(pointer);
    return pointer;
}

void counted_free(void* pointer) noexcept
{
    if (!pointer) {
        return;
    }
    live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(pointer)));
    std::free(pointer);
}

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
        auto const made = bench::compile::compile_program(*agent, analysed);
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

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void* operator new(std::size_t size, std::nothrow_t const&) noexcept { return counted_alloc(size); }
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept { return counted_alloc(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return counted_aligned_alloc(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return counted_aligned_alloc(size, alignment); }
void operator delete(void* pointer) noexcept { counted_free(pointer); }
void operator delete[](void* pointer) noexcept { counted_free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { counted_free(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { counted_free(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { counted_free(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { counted_free(pointer); }

BENCHMARK_MAIN();

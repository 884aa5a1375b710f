// The memory a parsed style sheet keeps, per byte of its text. Each benchmark parses one
// kind of sheet; its counters give the heap bytes that stay allocated while the sheet
// lives (`bytes_per_input_byte`, the names it interned not counted) and the bytes the
// parse had allocated at its peak (`peak_per_input_byte`). Every allocation of this program is counted (global
// `operator new` and `delete` are replaced here), so it is a program of its own, apart from the speed benchmarks of
// `bench_css`.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include "bench/css_sheets.h"
#include "brindle/css/token_arena.h"
#include "brindle/string_id/document_names.h"
#include "brindle/string_id/string_id_table.h"
#include "brindle/stylesheet/style_sheet.h"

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

struct Figures {
    double kept_per_byte { 0 };
    double peak_per_byte { 0 };
};

// Parses `text` once into a sheet that lives until the figures are taken.
Figures measure(std::string const& text)
{
    auto table = brindle::string_id::StringIdTable::with_builtin_names();
    brindle::css::DefaultDocumentContainer container;
    auto parse = [&](brindle::string_id::DocumentNames& names) {
        brindle::stylesheet::StyleSheetContext context { names, container, std::nullopt,
            brindle::css::DocumentMode::NoQuirks, 390, 844, {} };
        auto sheet = std::make_unique<brindle::stylesheet::CssStyleSheet>();
        brindle::stylesheet::parse_style_sheet(
            *sheet, std::string_view(text), "", context, nullptr, brindle::stylesheet::ImportsAllowed::Yes);
        return sheet;
    };
    // A first parse interns the sheet's names, so that the figures below count the sheet
    // alone and not the shared table's growth.
    {
        brindle::string_id::DocumentNames names(*table);
        (void)parse(names);
    }
    brindle::css::TokenArena::release_cached_chunks();
    brindle::string_id::DocumentNames names(*table);
    auto before = live_bytes.load();
    peak_bytes.store(before);
    auto sheet = parse(names);
    // The parse's scratch chunks went to the process's chunk cache (at most 8 MiB, for the
    // next parse); they are not the sheet's.
    brindle::css::TokenArena::release_cached_chunks();
    auto after = live_bytes.load();
    auto peak = peak_bytes.load();
    benchmark::DoNotOptimize(sheet.get());
    auto size = static_cast<double>(text.size());
    return Figures { static_cast<double>(after - before) / size, static_cast<double>(peak - before) / size };
}

void report(benchmark::State& state, std::string const& text)
{
    Figures figures;
    for (auto _ : state) {
        figures = measure(text);
    }
    state.counters["bytes_per_input_byte"] = figures.kept_per_byte;
    state.counters["peak_per_input_byte"] = figures.peak_per_byte;
    state.counters["input_bytes"] = static_cast<double>(text.size());
}

void bench_css_memory_widget_sheet(benchmark::State& state)
{
    report(state, bench::css::widget_style_sheet_text(std::size_t { 256 } << 10));
}
BENCHMARK(bench_css_memory_widget_sheet)->Iterations(3);

void bench_css_memory_short_class_rules(benchmark::State& state)
{
    report(state, bench::css::short_class_rules_text(std::size_t { 256 } << 10));
}
BENCHMARK(bench_css_memory_short_class_rules)->Iterations(3);

void bench_css_memory_long_declarations(benchmark::State& state)
{
    report(state, bench::css::long_declarations_text(std::size_t { 256 } << 10));
}
BENCHMARK(bench_css_memory_long_declarations)->Iterations(3);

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

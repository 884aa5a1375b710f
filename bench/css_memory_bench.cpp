// The memory a parsed style sheet keeps, per byte of its text. Each benchmark parses one
// kind of sheet; its counters give the heap bytes that stay allocated while the sheet
// lives (`bytes_per_input_byte`, the names it interned not counted) and the bytes the
// parse had allocated at its peak (`peak_per_input_byte`). Every allocation of this program
// is counted (`counted_allocations.cpp` replaces the global `operator new` and `delete`), so
// it is a program of its own, apart from the speed benchmarks of `bench_css`.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/counted_allocations.h"
#include "bench/css_sheets.h"
#include "brindle/css/token_arena.h"
#include "brindle/string_id/document_names.h"
#include "brindle/string_id/string_id_table.h"
#include "brindle/stylesheet/style_sheet.h"

namespace {

using bench::memory::live_bytes;
using bench::memory::peak_bytes;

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

BENCHMARK_MAIN();

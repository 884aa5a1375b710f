/*
 * Times the reading of one generated style sheet at growing depth: a plain sum of its bytes,
 * tokenizing, grouping the tokens into component values, and a whole style-sheet parse, with and
 * without the freeing of the sheet. All of them share the same text and report bytes processed, so
 * their throughputs compare directly. Setup that outlives a pass, such as the string table, is
 * made before the loop.
 */
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/css_sheets.h"
#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/string_id/document_names.h"
#include "brindle/string_id/string_id_table.h"
#include "brindle/stylesheet/style_sheet.h"

namespace {

std::string const& sheet_text()
{
    // Generated on the first call and kept for the whole run. 256 << 10 asks for 262144 bytes; the
    // text may be a little longer, because the generator finishes its last piece.
    static std::string const text = bench::css::widget_style_sheet_text(std::size_t { 256 } << 10);
    return text;
}

// The floor: one plain pass over the same bytes.
void bench_css_byte_scan_floor(benchmark::State& state)
{
    auto const& text = sheet_text();
    for (auto _ : state) {
        // The cast to unsigned char keeps bytes above 127 from being added as negative numbers.
        auto sum = std::accumulate(text.begin(), text.end(), std::uint32_t { 0 },
            [](std::uint32_t a, char c) { return a + static_cast<unsigned char>(c); });
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_css_byte_scan_floor);

void bench_css_tokenizer(benchmark::State& state)
{
    auto const& text = sheet_text();
    for (auto _ : state) {
        // Preprocessing sits inside the loop, so its cost is part of the tokenizer's figure.
        auto tokens = brindle::css::CssTokenizer(brindle::css::preprocess_css_text(text)).run();
        benchmark::DoNotOptimize(tokens.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_css_tokenizer);

void bench_css_component_values(benchmark::State& state)
{
    auto const& text = sheet_text();
    for (auto _ : state) {
        // Tokens are made anew on each pass, so this figure contains the tokenizer's; the
        // difference between the two benchmarks is the cost of grouping.
        auto tokens = brindle::css::CssTokenizer(brindle::css::preprocess_css_text(text)).run();
        brindle::css::consume_component_values(tokens);
        benchmark::DoNotOptimize(tokens.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_css_component_values);

void bench_css_style_sheet(benchmark::State& state)
{
    auto const& text = sheet_text();
    // One table serves all passes, so names interned by the first pass are already there for the
    // later ones.
    auto table = brindle::string_id::StringIdTable::with_builtin_names();
    brindle::css::DefaultDocumentContainer container;
    for (auto _ : state) {
        brindle::string_id::DocumentNames names(*table);
        brindle::stylesheet::StyleSheetContext context { names, container, std::nullopt,
            brindle::css::DocumentMode::NoQuirks, 390, 844, {} };
        // Declared after the names and the context, the sheet is destroyed before them at the end
        // of each pass, within the timed region.
        brindle::stylesheet::CssStyleSheet sheet;
        brindle::stylesheet::parse_style_sheet(
            sheet, std::string_view(text), "", context, nullptr, brindle::stylesheet::ImportsAllowed::Yes);
        benchmark::DoNotOptimize(sheet.selectors.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_css_style_sheet);

// The same parse with the sheet (its selectors and rule styles) freed outside the timed
// region: the figure of parsing alone.
void bench_css_style_sheet_parse_only(benchmark::State& state)
{
    auto const& text = sheet_text();
    auto table = brindle::string_id::StringIdTable::with_builtin_names();
    brindle::css::DefaultDocumentContainer container;
    for (auto _ : state) {
        brindle::string_id::DocumentNames names(*table);
        brindle::stylesheet::StyleSheetContext context { names, container, std::nullopt,
            brindle::css::DocumentMode::NoQuirks, 390, 844, {} };
        // Held by pointer so that it can be freed at a chosen point, between the pause and the
        // resume below. The names and the context still end after timing resumes, so their
        // destruction stays in the figure.
        auto sheet = std::make_unique<brindle::stylesheet::CssStyleSheet>();
        brindle::stylesheet::parse_style_sheet(
            *sheet, std::string_view(text), "", context, nullptr, brindle::stylesheet::ImportsAllowed::Yes);
        benchmark::DoNotOptimize(sheet->selectors.data());
        state.PauseTiming();
        sheet.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_css_style_sheet_parse_only);

}

BENCHMARK_MAIN();

// The typed parse of a style sheet: every declaration of the 256 KiB widget sheet through
// `parse_css_declarations` into typed values, beside the parse that keeps tokens only, in
// the same run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/css_sheets.h"
#include "brindle/css/selector.h"
#include "brindle/css/token_arena.h"
#include "brindle/string_id/document_names.h"
#include "brindle/string_id/string_id_table.h"
#include "brindle/style/style.h"
#include "brindle/stylesheet/style_sheet.h"

namespace {

std::string const& sheet_text()
{
    static std::string const text = bench::css::widget_style_sheet_text(std::size_t { 256 } << 10);
    return text;
}

void parse_sheet(brindle::stylesheet::CssStyleSheet& sheet, brindle::string_id::DocumentNames& names,
    brindle::css::DefaultDocumentContainer& container)
{
    brindle::stylesheet::StyleSheetContext context { names, container, std::nullopt,
        brindle::css::DocumentMode::NoQuirks, 390, 844, {} };
    brindle::stylesheet::parse_style_sheet(
        sheet, std::string_view(sheet_text()), "", context, nullptr, brindle::stylesheet::ImportsAllowed::Yes);
}

// The sheet's parse with its declarations kept as tokens.
void bench_style_sheet_tokens_only(benchmark::State& state)
{
    auto table = brindle::string_id::StringIdTable::with_builtin_names();
    brindle::css::DefaultDocumentContainer container;
    for (auto _ : state) {
        brindle::string_id::DocumentNames names(*table);
        brindle::stylesheet::CssStyleSheet sheet;
        parse_sheet(sheet, names, container);
        benchmark::DoNotOptimize(sheet.selectors.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sheet_text().size()));
}
BENCHMARK(bench_style_sheet_tokens_only);

// The same parse, then every rule's declarations parsed into a typed style of its own.
void bench_style_sheet_typed(benchmark::State& state)
{
    auto table = brindle::string_id::StringIdTable::with_builtin_names();
    brindle::css::DefaultDocumentContainer container;
    std::size_t stored = 0;
    for (auto _ : state) {
        brindle::string_id::DocumentNames names(*table);
        brindle::stylesheet::CssStyleSheet sheet;
        parse_sheet(sheet, names, container);
        // Token lists drawn while the pass runs come from an arena, as in a sheet's parse.
        brindle::css::TokenArenaScope arena;
        std::vector<brindle::style::Style> styles;
        styles.reserve(sheet.selectors.size());
        brindle::stylesheet::RuleStyle const* last = nullptr;
        for (auto const* selector : sheet.selectors) {
            // The selectors of one rule stand together.
            auto const* rule = selector->style;
            if (!rule || rule == last) {
                continue;
            }
            last = rule;
            auto& style = styles.emplace_back();
            // As a document types a rule it applies the first time.
            brindle::style::parse_declared_values(style, names, rule->declarations(), rule->base_url(), &container);
            stored += style.properties.size();
        }
        benchmark::DoNotOptimize(styles.data());
    }
    benchmark::DoNotOptimize(stored);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sheet_text().size()));
}
BENCHMARK(bench_style_sheet_typed);

}

BENCHMARK_MAIN();

#include <algorithm>
#include <cstddef>
#include <string>

#include <benchmark/benchmark.h>

#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"

using namespace vellum::regular_expression;

namespace {

// A pattern of about `size` bytes made of the constructs widget scripts use: groups
// with names in alternatives, classes, escapes, quantifiers and property escapes.
std::string typical_pattern(std::size_t size)
{
    std::string pattern;
    for (std::size_t i = 0; pattern.size() < size; ++i) {
        if (i > 0) {
            pattern += '|';
        }
        pattern += "(?<year>\\d{4})-(?<month>[01]\\d)-(?<day>[0-3]\\d)T[\\w.+-]+@[a-z0-9-]+(?:\\.[a-z]{2,})+\\p{L}*";
    }
    return pattern;
}

void bench_regexp_syntax_check(benchmark::State& state)
{
    auto pattern = typical_pattern(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto result = parse_regexp_pattern(PatternParseInput { pattern, "u", 0, 0 });
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pattern.size()));
}

// Floor: one pass over the same bytes that counts the brackets.
void bench_regexp_syntax_floor_bracket_count(benchmark::State& state)
{
    auto pattern = typical_pattern(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto count = std::count_if(pattern.begin(), pattern.end(), [](char c) { return c == '(' || c == '['; });
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pattern.size()));
}

}

BENCHMARK(bench_regexp_syntax_check)->Range(64, 64 << 10);
BENCHMARK(bench_regexp_syntax_floor_bracket_count)->Range(64, 64 << 10);

BENCHMARK_MAIN();

/*
 * Measures JSON parsing, writing and number formatting in bytes or time per pass, with a plain
 * string copy as the floor. Two generated texts of about 1 MiB feed the text benchmarks, one dense
 * with escapes and one without. Each is built on first use and then shared read-only, so the
 * benchmarks can run in any order or alone. The parse and write benchmarks stop with an error if
 * the text does not parse, so a broken generator cannot pass for a fast result.
 */
#include <cstddef>
#include <string>

#include <benchmark/benchmark.h>

#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

using namespace widget_sandbox::json;

namespace {

// Selects the stored values only. None still leaves raw two-byte UTF-8 in each value, so that text
// is free of backslashes but not pure ASCII.
enum class Escapes { Many, None };

// A host-settings text of about `size` bytes: the fixed viewport, limits and context
// members, then storage entries (with escapes and non-ASCII text, or plain text) until
// the size is reached.
std::string host_settings_text(size_t size, Escapes escapes)
{
    std::string text
        = R"({"innerWidth":390,"innerHeight":844.5,"devicePixelRatio":3,"theme":"dark",)"
          R"("memoryLimitBytes":8388608,"cpuLimitMs":500,"cpuQuotaMs":300,"cpuQuotaWindowMs":1000,)"
          R"("mainThreadQuotaMs":100,"maxTimers":64,"visible":true,"locale":"en-GB",)"
          R"("themeParams":{"bg_color":"#17212b","text_color":"#f5f5f5","hint_color":"#708499"},)"
          R"("contentSafeArea":{"top":47.333,"right":0,"bottom":34,"left":0,"cornerLeft":0,"cornerRight":0},)"
          R"("context":{"isCopy":false,"canQuery":true,"chatType":"group","viewer":{"id":1234567890123,)"
          R"("first_name":"Ann","username":"ann","is_premium":true}},"policy":"strict",)"
          R"("features":["haptics","storage","payments"],"storage":{"session":{},"local":{)";
    // The size is tested before each entry, so the result overshoots by up to one entry plus the
    // closing text. A size below the fixed members adds no entry and leaves "local" an empty
    // object, which is still valid JSON.
    for (size_t i = 0; text.size() < size; ++i) {
        if (i > 0) {
            text += ',';
        }
        text += "\"key-" + std::to_string(i) + "\":\"";
        if (escapes == Escapes::Many) {
            // The doubled backslashes put JSON escapes in the text, while the \x bytes are raw
            // UTF-8, so the same letter occurs in both forms.
            text += "value \\\"quoted\\\" caf\xC3\xA9 \\u00e9\\n line " + std::to_string(i * 7919)
                + " 0.0001 \xE2\x82\xAC";
        } else {
            text += "a stored value of plain text, caf\xC3\xA9, entry number " + std::to_string(i * 7919);
        }
        text += '"';
    }
    // The first two braces close "local" and "storage"; the last one closes the root after "data".
    text += "}},\"data\":{\"chatData\":\"x\"}}";
    return text;
}

std::string const& settings()
{
    static std::string const text = host_settings_text(size_t { 1 } << 20, Escapes::Many);
    return text;
}

std::string const& plain_settings()
{
    static std::string const text = host_settings_text(size_t { 1 } << 20, Escapes::None);
    return text;
}

// The floor: copying the same bytes into a fresh string.
void bench_json_copy_floor(benchmark::State& state)
{
    auto const& text = settings();
    for (auto _ : state) {
        // Constructed inside the loop, so allocation and release are timed along with the copy.
        std::string copy = text;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_json_copy_floor);

void bench_json_parse(benchmark::State& state)
{
    auto const& text = settings();
    for (auto _ : state) {
        auto value = json_parse_text(text, 8, LoneSurrogates::Keep);
        if (!value) {
            state.SkipWithError("the settings text did not parse");
            return;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_json_parse);

// The same size with escape-free strings: the common case of storage and messages.
void bench_json_parse_plain(benchmark::State& state)
{
    auto const& text = plain_settings();
    for (auto _ : state) {
        auto value = json_parse_text(text, 8, LoneSurrogates::Keep);
        if (!value) {
            state.SkipWithError("the settings text did not parse");
            return;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_json_parse_plain);

void bench_json_write(benchmark::State& state)
{
    auto const& text = settings();
    auto const value = json_parse_text(text, 8, LoneSurrogates::Keep);
    if (!value) {
        state.SkipWithError("the settings text did not parse");
        return;
    }
    size_t written = 0;
    // Bytes are counted from the output, whose length can differ from the input's.
    for (auto _ : state) {
        std::string out = json_to_string(*value);
        written = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}
BENCHMARK(bench_json_write);

void bench_json_number_to_text(benchmark::State& state)
{
    double value = 0.1;
    std::string out;
    for (auto _ : state) {
        out.clear();
        json_append_number(value, out);
        benchmark::DoNotOptimize(out.data());
        // Moves to a new number each pass: 0.1, 1.1001, 2.1002.
        value += 1.0001;
    }
}
BENCHMARK(bench_json_number_to_text);

}

BENCHMARK_MAIN();

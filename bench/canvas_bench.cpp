/*
 * Times executing a million canvas records, next to a floor that only walks the same parsed
 * records. Both read one list of JSON streams, parsed on first use and kept for the process, and
 * both count their items from it, so the rates are per record.
 */
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "canvas/canvas_execute.h"
#include "canvas/testing/canvas_environment_double.h"
#include "widget-sandbox/json/json_reader.h"

namespace {

// 10^6 records of a widget's usual mix: state changes, path calls, fills and strokes,
// transforms with save and restore; in streams of 3,000 records, so that every draw record
// fits its message and is built.
std::vector<widget_sandbox::json::JsonValue> const& mixed_streams()
{
    static auto const streams = [] {
        std::vector<widget_sandbox::json::JsonValue> out;
        std::string text = "[";
        char const* const cycle[]
            = { R"(["c","save"])", R"(["s","fillStyle","#3a7"])", R"(["c","translate",1.5,2])", R"(["c","beginPath"])",
                  R"(["c","moveTo",0,0])", R"(["c","lineTo",10,4])", R"(["c","arc",5,5,3,0,3.14])", R"(["c","fill"])",
                  R"(["s","lineWidth",2])", R"(["c","stroke"])", R"(["c","fillRect",1,1,4,4])", R"(["c","restore"])" };
        // Counting from 1 starts at `cycle[1]`. As 3000 is a multiple of the 12 entries, a full
        // stream ends with `save` and the matching `restore` comes in the next one.
        for (size_t i = 1; i <= 1000000; ++i) {
            text += cycle[i % std::size(cycle)];
            text += ',';
            if (i % 3000 == 0 || i == 1000000) {
                // The comma after the last record becomes the closing bracket. 333 full streams
                // hold 999,000 records and a last one the other 1,000.
                text.back() = ']';
                out.push_back(
                    *widget_sandbox::json::json_parse_text(text, 64, widget_sandbox::json::LoneSurrogates::Replace));
                text = "[";
            }
        }
        return out;
    }();
    return streams;
}

int64_t record_count()
{
    int64_t n = 0;
    for (auto const& s : mixed_streams()) {
        n += int64_t(s.as_array().size());
    }
    return n;
}

// The floor: walking the same stream, touching each record's tag and name.
void bench_canvas_walk_floor(benchmark::State& state)
{
    // Taken before the timing loop, as the first call also builds and parses the streams.
    int64_t const records = record_count();
    for (auto _ : state) {
        size_t bytes = 0;
        for (auto const& stream : mixed_streams()) {
            for (auto const& record : stream.as_array()) {
                auto const& items = record.as_array();
                // Relies on every entry of `cycle` beginning with two strings.
                bytes += items[0].as_string().size() + items[1].as_string().size();
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * records);
}
BENCHMARK(bench_canvas_walk_floor)->Unit(benchmark::kMillisecond);

void bench_canvas_execute_mixed(benchmark::State& state)
{
    int64_t const records = record_count();
    canvas::testing::EnvironmentDouble env;
    for (auto _ : state) {
        // A new context for each pass, so no drawing state or open `save` is left from the pass
        // before. Within a pass the streams share it and must run in order, since saves are
        // restored across stream borders.
        auto context = canvas::canvas_context_new(1, 300, 150, canvas::max_canvas_pixels);
        for (auto const& stream : mixed_streams()) {
            // Fresh for each stream, so the output does not grow over the pass; freeing it is
            // timed.
            std::vector<canvas::CanvasDrawRecord> out;
            canvas::canvas_execute(context, env, stream, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * records);
}
BENCHMARK(bench_canvas_execute_mixed)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();

#include <string>

#include <benchmark/benchmark.h>

#include "canvas/canvas_execute.h"
#include "canvas/testing/canvas_environment_double.h"
#include "widget-sandbox/json/json_reader.h"

namespace {

// 10^6 records of a widget's usual mix: state changes, path calls, fills and strokes,
// transforms with save and restore.
widget_sandbox::json::JsonValue const& mixed_stream()
{
    static auto const stream = [] {
        std::string text = "[";
        char const* const cycle[]
            = { R"(["c","save"])", R"(["s","fillStyle","#3a7"])", R"(["c","translate",1.5,2])", R"(["c","beginPath"])",
                  R"(["c","moveTo",0,0])", R"(["c","lineTo",10,4])", R"(["c","arc",5,5,3,0,3.14])", R"(["c","fill"])",
                  R"(["s","lineWidth",2])", R"(["c","stroke"])", R"(["c","fillRect",1,1,4,4])", R"(["c","restore"])" };
        for (size_t i = 0; i < 1000000; ++i) {
            text += cycle[i % std::size(cycle)];
            text += ',';
        }
        text.back() = ']';
        return *widget_sandbox::json::json_parse_text(text, 64, widget_sandbox::json::LoneSurrogates::Replace);
    }();
    return stream;
}

// The floor: walking the same stream, touching each record's tag and name.
void bench_canvas_walk_floor(benchmark::State& state)
{
    auto const& stream = mixed_stream();
    for (auto _ : state) {
        size_t bytes = 0;
        for (auto const& record : stream.as_array()) {
            auto const& items = record.as_array();
            bytes += items[0].as_string().size() + items[1].as_string().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(stream.as_array().size()));
}
BENCHMARK(bench_canvas_walk_floor)->Unit(benchmark::kMillisecond);

void bench_canvas_execute_mixed(benchmark::State& state)
{
    auto const& stream = mixed_stream();
    canvas::testing::EnvironmentDouble env;
    for (auto _ : state) {
        auto context = canvas::canvas_context_new(1, 300, 150, canvas::max_canvas_pixels);
        std::vector<canvas::CanvasDrawRecord> out;
        canvas::canvas_execute(context, env, stream, out, UINT64_MAX);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(stream.as_array().size()));
}
BENCHMARK(bench_canvas_execute_mixed)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();

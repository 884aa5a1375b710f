/*
 * Measures the throughput of the engine's JSON parse and stringify on one generated message, each
 * against the host's own reader or writer as the floor. The four benchmarks share the text from
 * message(), so both sides work on the same bytes. The engine's values belong to the agent inside
 * Engine and are usable only until its next reset. Parsing is rated by the bytes read,
 * stringifying by the bytes written.
 */
#include <cstddef>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/json_object/json_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

using namespace ozmin::vm;

namespace {

// A message-like text of about 1 MiB: a header of settings, then entries with escapes and
// non-ASCII text, as the widget host sends them.
std::string message_text()
{
    std::string text = R"({"innerWidth":390,"innerHeight":844.5,"devicePixelRatio":3,"theme":"dark",)"
                       R"("features":["haptics","storage","payments"],"storage":{"local":{)";
    // The size is checked before each entry, so the text passes 1 MiB by less than one entry plus
    // the closing braces.
    for (size_t i = 0; text.size() < (size_t { 1 } << 20); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += "\"key-" + std::to_string(i) + "\":{\"text\":\"value \\\"quoted\\\" caf\xC3\xA9 \\n line "
            + std::to_string(i * 7919) + "\",\"n\":" + std::to_string(i) + ".25,\"ok\":true,\"tags\":[1,2,3]}";
    }
    // Closes "local", "storage" and the outer object; each entry has already closed itself.
    text += "}}}";
    return text;
}

std::string const& message()
{
    static std::string const text = message_text();
    return text;
}

// A fresh agent with a realm, remade between timed runs so the heap stays small.
struct Engine {
    // Null until the first reset(), which has to come before any use.
    std::unique_ptr<Agent> agent;
    void reset()
    {
        agent = std::make_unique<Agent>();
        (void)create_realm(*agent);
    }
};

void bench_script_json_parse(benchmark::State& state)
{
    Engine engine;
    engine.reset();
    for (auto _ : state) {
        auto value = json_parse_text(*engine.agent, message());
        if (value.is_error()) {
            state.SkipWithError("the message did not parse");
            return;
        }
        benchmark::DoNotOptimize(value);
        // Tearing down the old agent and building a realm stay out of the measured time.
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message().size()));
}
BENCHMARK(bench_script_json_parse);

// The floor: the host's own reader of the same text.
void bench_script_json_parse_floor_host_reader(benchmark::State& state)
{
    // The parsed value is destroyed at the end of each iteration, inside the timing, whereas the
    // engine's benchmark drops its agent while the clock is paused.
    for (auto _ : state) {
        auto value = widget_sandbox::json::json_parse_text(message(), 8, widget_sandbox::json::LoneSurrogates::Keep);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message().size()));
}
BENCHMARK(bench_script_json_parse_floor_host_reader);

void bench_script_json_stringify(benchmark::State& state)
{
    Engine engine;
    engine.reset();
    // Parsed once, outside the timing. The agent must not be reset after this, since the value
    // being written lives in its heap.
    auto parsed = json_parse_text(*engine.agent, message());
    if (parsed.is_error()) {
        state.SkipWithError("the message did not parse");
        return;
    }
    // Only the value is passed, with no replacer or indent, so the output is compact.
    Value arguments[1] = { parsed.value() };
    size_t written = 0;
    for (auto _ : state) {
        auto text = json_stringify(*engine.agent, Value::undefined(), ArgumentsList(arguments, 1));
        if (text.is_error()) {
            state.SkipWithError("the message did not stringify");
            return;
        }
        Value out = text.value();
        written = string_byte_length(engine.agent->heap, out);
        benchmark::DoNotOptimize(out);
    }
    // Every pass writes the same value, so the last length stands for all of them.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}
BENCHMARK(bench_script_json_stringify);

// The floor: the host's own writer of the same value.
void bench_script_json_stringify_floor_host_writer(benchmark::State& state)
{
    auto value = widget_sandbox::json::json_parse_text(message(), 8, widget_sandbox::json::LoneSurrogates::Keep);
    size_t written = 0;
    for (auto _ : state) {
        std::string out = widget_sandbox::json::json_to_string(*value);
        written = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}
BENCHMARK(bench_script_json_stringify_floor_host_writer);

}

BENCHMARK_MAIN();

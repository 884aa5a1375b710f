/*
 * Times sampling one frame for 2,500 nodes with four CSS animations each, next to a floor that
 * only builds a patch of that shape. The store is made once and shared by every run of the
 * sampling benchmark, which moves its own clock forward and empties the event queue after each
 * frame. Both report 10,000 items an iteration, so their rates compare directly.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "animations/frame_sampler.h"

using namespace animations;

namespace {

constexpr int animated_nodes = 2500;

// 10^4 running animations: every node runs four CSS animations (opacity, a transform
// list, a colour and a length) of different durations, with base values.
AnimationStore& running_store()
{
    // Built on the first call, which comes before the timing loop, so parsing the keyframes is not
    // timed.
    static AnimationStore store = [] {
        AnimationStore built;
        TimingFunctionCache cache;
        parse_keyframes_rules(
            "@keyframes fade { from { opacity: 0 } 50% { opacity: 0.8 } to { opacity: 1 } }"
            "@keyframes spin { to { transform: rotate(360deg) translate(10px, 20px) } }"
            "@keyframes tint { from { color: rgba(0, 0, 0, 1) } to { color: rgba(200, 100, 50, 0.5) } }"
            "@keyframes grow { from { width: 10px } to { width: 200px } }",
            cache, built.keyframes);
        char const* names[] = { "fade", "spin", "tint", "grow" };
        for (int node = 0; node < animated_nodes; ++node) {
            auto& list = built.css_animations[node];
            for (int k = 0; k < 4; ++k) {
                CssAnimation animation;
                animation.spec.name = names[k];
                // Spreads the durations: node 3 with k = 2 gets 1 + 0.75 + 2 = 3.75, and nodes
                // seven apart get the same four.
                animation.spec.duration = 1 + (node % 7) * 0.25 + k;
                animation.spec.iteration_count = 1e9;
                animation.spec.timing_function = k % 2 ? "ease-in-out" : "linear";
                list.push_back(animation);
            }
            // `spin` has no `from` frame; CSS then starts from the element's own value, here
            // `none`.
            built.base_values[node]["transform"] = "none";
            built.base_values[node]["width"] = "10px";
        }
        return built;
    }();
    return store;
}

void bench_sample_animation_frame(benchmark::State& state)
{
    auto& store = running_store();
    double now = 0.5;
    for (auto _ : state) {
        auto patch = sample_animation_frame(store, now, {});
        benchmark::DoNotOptimize(patch);
        now += 1.0 / 60;
        // Keeps events from piling up in the shared store over the iterations; the clearing is
        // timed too.
        store.pending_events.clear();
    }
    state.SetItemsProcessed(state.iterations() * animated_nodes * 4);
}
BENCHMARK(bench_sample_animation_frame)->Unit(benchmark::kMillisecond);

// The floor: building a patch of the same shape from ready texts.
void bench_patch_floor(benchmark::State& state)
{
    std::string const values[] = { "0.7512", "rotate(123.4567deg) translate(3.4567px, 6.9134px)",
        "rgba(123.4567, 61.7284, 30.8642, 0.6914)", "123.4567px" };
    char const* names[] = { "opacity", "transform", "color", "width" };
    for (auto _ : state) {
        // Made and destroyed within the iteration, like the sampled patch, so both figures include
        // freeing one.
        AnimationPatch patch;
        for (int node = 0; node < animated_nodes; ++node) {
            auto& list = patch[node];
            for (int k = 0; k < 4; ++k) {
                list.push_back({ names[k], values[k] });
            }
        }
        benchmark::DoNotOptimize(patch);
    }
    state.SetItemsProcessed(state.iterations() * animated_nodes * 4);
}
BENCHMARK(bench_patch_floor)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();

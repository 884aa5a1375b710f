// The item encoder over 10,000 items that share 100 styles, against a memcpy of its output
// as the floor; and the frame difference of a 256 KiB item section against itself and
// against a copy with 1% of its items changed (goal: under 1 ms each).

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "widget-sandbox/wire/frame_diff.h"
#include "widget-sandbox/wire/section_encoder.h"

using namespace widget_sandbox::wire;

namespace {

std::vector<WireItem> make_items(size_t count, size_t styles, uint32_t salt = 0)
{
    std::vector<std::shared_ptr<WireStyle const>> shared;
    for (size_t i = 0; i < styles; ++i) {
        auto style = std::make_shared<WireStyle>();
        style->text = "font-" + std::to_string(i);
        style->colour1 = uint32_t(0xFF000000 + i);
        style->values5_12[0] = uint32_t(i);
        shared.push_back(style);
    }
    std::vector<WireItem> items(count);
    for (size_t i = 0; i < count; ++i) {
        auto& item = items[i];
        item.kind = uint8_t(1 + i % 5);
        item.rect_a = { int32_t(i), int32_t(i * 2), 100, 20 };
        item.colour = uint32_t(0xFF000000 | (i * 37 + salt));
        item.payload = "text " + std::to_string(i);
        item.style = shared[i % styles];
    }
    return items;
}

void bench_wire_encode_items(benchmark::State& state)
{
    auto const items = make_items(10000, 100);
    std::string out;
    std::vector<uint64_t> offsets;
    for (auto _ : state) {
        out.clear();
        bool const ok = encode_items(out, glue_caps, items, &offsets, ~uint64_t(0));
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(items.size()));
    state.SetBytesProcessed(state.iterations() * int64_t(out.size()));
}
BENCHMARK(bench_wire_encode_items);

// The floor: copying the same number of output bytes.
void bench_wire_encode_floor(benchmark::State& state)
{
    auto const items = make_items(10000, 100);
    std::string section;
    (void)encode_items(section, glue_caps, items, nullptr, 0);
    std::string out(section.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), section.data(), section.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(items.size()));
    state.SetBytesProcessed(state.iterations() * int64_t(section.size()));
}
BENCHMARK(bench_wire_encode_floor);

// A section of about 256 KiB and its offsets; `changed_every` items get a new colour.
struct Frame {
    std::string section;
    std::vector<uint64_t> offsets;
};

Frame make_frame(size_t changed_every)
{
    auto items = make_items(6000, 100);
    if (changed_every) {
        for (size_t i = 0; i < items.size(); i += changed_every) {
            items[i].colour ^= 0x00FFFFFF;
        }
    }
    Frame f;
    (void)encode_items(f.section, glue_caps, items, &f.offsets, 262144);
    return f;
}

void bench_wire_diff(benchmark::State& state)
{
    Frame const old = make_frame(0);
    Frame const next = make_frame(size_t(state.range(0)));
    if (old.offsets.empty() || next.offsets.empty()) {
        state.SkipWithError("the section is past the offsets budget");
        return;
    }
    auto const previous = make_unit_section(old.section, old.offsets, 1);
    // The full message the difference competes with: 42 bytes around the sections.
    std::string const full = std::string(34, '\0') + "...." + next.section + "....\2\1\0";
    for (auto _ : state) {
        FullFrame frame { full, 38, next.section.size(), std::span<uint64_t const>(next.offsets), 2, {}, nullptr };
        auto choice = choose_frame_message(glue_caps, &previous, frame);
        benchmark::DoNotOptimize(choice);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(next.section.size()));
    state.counters["section_bytes"] = double(next.section.size());
}
// 0: unchanged; 100: one item in a hundred changed.
BENCHMARK(bench_wire_diff)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();

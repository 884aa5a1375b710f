// Patching a large widget document against building it anew: one attribute change
// (paint-only, layout-changing, opacity only, background colour only), one text change (same words, words of new
// widths, new words) and one subtree insert, each from the batch to the laid-out document, also at a held widget
// height; beside them the rebuild of the same change (the floor the patch roads are measured against), the insert's
// stages, and the batch decode and apply.

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "brindle/tamsin/parse_html.h"
#include "document/testing/fake_messenger.h"
#include "renderer/document_engine.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace {

constexpr std::string_view master = "html, body, div, p { display: block } head, style { display: none }"
                                    " span { display: inline } body { margin: 0 }";

constexpr int rows = 5400;

// About 1 MiB of serialised HTML inside the budgets: rows of a styled box holding a span
// with a sentence, under a sheet with a paint-only class.
std::string widget_batch()
{
    std::string batch = R"([{"op":"el","id":1,"adopt":"body"},{"op":"el","id":2,"tag":"style"},)"
                        R"({"op":"css","id":2,"text":".on{color:red}.row{margin:1px}"},{"op":"ins","id":2,"parent":1})";
    for (int row = 0; row < rows; ++row) {
        int const id = 100 + row * 4;
        batch += R"(,{"op":"el","id":)" + std::to_string(id)
            + R"(,"tag":"div","attrs":[["class","row"],["style","padding:4px 8px;border:1px solid #ccc;color:#333"]]})";
        batch += R"(,{"op":"el","id":)" + std::to_string(id + 1) + R"(,"tag":"span"})";
        batch += R"(,{"op":"text","id":)" + std::to_string(id + 2) + R"(,"data":"row )" + std::to_string(row)
            + R"( of the card holds a sentence of some ten words or so for its reader"})";
        batch += R"(,{"op":"ins","id":)" + std::to_string(id + 2) + R"(,"parent":)" + std::to_string(id + 1) + "}";
        batch += R"(,{"op":"ins","id":)" + std::to_string(id + 1) + R"(,"parent":)" + std::to_string(id) + "}";
        batch += R"(,{"op":"ins","id":)" + std::to_string(id) + R"(,"parent":1})";
    }
    return batch + "]";
}

std::string const& creation_batch()
{
    static std::string const text = widget_batch();
    return text;
}

struct Widget {
    // `maximum` is the highest the widget grows; below the document's height, changes that
    // move the document's end leave the viewport as it is.
    static constexpr double unbounded = 1000000;
    explicit Widget(bool patching, double maximum = unbounded)
        : shadow(5)
    {
        auto [m, c] = document::testing::FakeMessenger::make();
        messenger = m;
        engine = std::make_unique<renderer::DocumentEngine>(
            c, brindle::document::make_shared_engine_context(), std::string(master));
        engine->viewport_width = 360;
        engine->maximum_height = maximum;
        engine->container().set_platform_width(360, 1);
        engine->in_place = patching;
        engine->engine_context().literal_patching = patching ? 1 : 0;
        engine->engine_context().reparse_patching = patching ? 1 : 0;
        shadow::testing::apply(shadow, host, creation_batch());
        engine->sync_document(shadow, host, true);
    }
    std::shared_ptr<document::testing::FakeMessenger> messenger;
    shadow::ShadowDocument shadow;
    shadow::testing::RecordingHost host;
    std::unique_ptr<renderer::DocumentEngine> engine;
};

// Row 1800's box, span and text.
constexpr int middle = 100 + 1800 * 4;

std::string class_batch(int flip)
{
    return R"([{"op":"attr","id":)" + std::to_string(middle) + R"(,"name":"class","value":")"
        + (flip % 2 ? "row on" : "row") + "\"}]";
}
std::string padding_batch(int flip)
{
    return R"([{"op":"attr","id":)" + std::to_string(middle) + R"(,"name":"style","value":"padding:)"
        + (flip % 2 ? "6px" : "4px") + R"( 8px;border:1px solid #ccc;color:#333"}])";
}
// A compositor change: the style attribute's opacity only, which goes into the style in place.
std::string opacity_batch(int flip)
{
    return R"([{"op":"attr","id":)" + std::to_string(middle)
        + R"(,"name":"style","value":"padding:4px 8px;border:1px solid #ccc;color:#333;opacity:)"
        + (flip % 2 ? "0.5" : "0.8") + "\"}]";
}
// The background colour alone, which only the background road takes (the compositor road
// refuses an "!important").
std::string background_batch(int flip)
{
    return R"([{"op":"attr","id":)" + std::to_string(middle)
        + R"(,"name":"style","value":"padding:4px 8px;border:1px solid #ccc;color:#333;background-color:)"
        + (flip % 2 ? "#eee" : "#ddd") + " !important\"}]";
}
std::string same_words_batch(int flip)
{
    // The digits of row 1800's own text, moved: every word keeps its width.
    return R"([{"op":"data","id":)" + std::to_string(middle + 2) + R"(,"data":"row )" + (flip % 2 ? "8100" : "1800")
        + R"( of the card holds a sentence of some ten words or so for its reader"}])";
}
std::string new_words_batch(int flip)
{
    return R"([{"op":"data","id":)" + std::to_string(middle + 2) + R"(,"data":")"
        + (flip % 2 ? "a shorter sentence" : "row 1800 of the card holds a sentence of some ten words or so") + "\"}]";
}
std::string new_widths_batch(int flip)
{
    // As many words as before, some longer: the word records stay, the lines move.
    return R"([{"op":"data","id":)" + std::to_string(middle + 2) + R"(,"data":")"
        + (flip % 2 ? "row 1800 of the cards holds a sentences of some twelve words or so for its readers"
                    : "row 1800 of the card holds a sentence of some ten words or so for its reader")
        + "\"}]";
}
std::string insert_batch(int flip)
{
    if (flip % 2) {
        return R"([{"op":"el","id":90,"tag":"div","attrs":[["class","row"]]},{"op":"text","id":91,"data":"new row"},)"
               R"({"op":"ins","id":91,"parent":90},{"op":"ins","id":90,"parent":1,"before":)"
            + std::to_string(middle) + "}]";
    }
    return R"([{"op":"rm","id":90}])";
}

// One change from its batch to the laid-out document, patched (`state.range(0)` 1; 2 without
// the in-place style roads) or rebuilt (0); with a `Height`, at a widget height held there, where a layout change keeps
// the viewport.
template<std::string (*Change)(int), double Height = Widget::unbounded> void bench_change(benchmark::State& state)
{
    Widget widget(state.range(0) != 0, Height);
    // 2: patched with the in-place style roads off, as before they were built.
    if (state.range(0) == 2) {
        widget.engine->engine_context().allow_compositor_styles = 0;
        widget.engine->engine_context().allow_background_styles = 0;
    }
    int flip = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shadow::testing::apply(widget.shadow, widget.host, Change(++flip));
        state.ResumeTiming();
        widget.engine->sync_document(widget.shadow, widget.host, true);
    }
    state.SetLabel(widget.engine->last_road);
    state.counters["html_bytes"] = static_cast<double>(widget.engine->html_length);
}
template<std::string (*Change)(int)> void bench_held_height(benchmark::State& state)
{
    bench_change<Change, 600.0>(state);
}
BENCHMARK(bench_held_height<padding_batch>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Name("layout_style_held");
BENCHMARK(bench_held_height<new_widths_batch>)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Name("text_new_widths_held");
BENCHMARK(bench_held_height<new_words_batch>)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Name("text_new_words_held");
BENCHMARK(bench_held_height<insert_batch>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Name("subtree_insert_held");

BENCHMARK(bench_change<class_batch>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Name("paint_only_class");
BENCHMARK(bench_change<padding_batch>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Name("layout_style");
BENCHMARK(bench_change<opacity_batch>)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Name("compositor_style");
BENCHMARK(bench_change<background_batch>)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Name("background_style");
BENCHMARK(bench_change<same_words_batch>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Name("text_same_words");
BENCHMARK(bench_change<new_words_batch>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Name("text_new_words");
BENCHMARK(bench_change<new_widths_batch>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Name("text_new_widths");
BENCHMARK(bench_change<insert_batch>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Name("subtree_insert");

// The patched insert (and the removal back) split by stage, each the mean wall time in
// milliseconds per patch: serialising the mirror, parsing the text, comparing the trees,
// the changes (child lists, new elements' rules), the restyle with the render tree's
// update, the new template, the layout, and the rest of the road (node map, recycling).
void bench_insert_stages(benchmark::State& state)
{
    Widget widget(true);
    int flip = 0;
    std::map<std::string, double> sums;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shadow::testing::apply(widget.shadow, widget.host, insert_batch(++flip));
        state.ResumeTiming();
        auto const start = std::chrono::steady_clock::now();
        widget.engine->sync_document(widget.shadow, widget.host, true);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        auto const& stages = widget.engine->layout_document()->patching.reparse_stages;
        sums["1_serialise_ms"] += widget.engine->serialise_ms;
        sums["2_parse_ms"] += stages.parse_ms;
        sums["3_compare_ms"] += stages.compare_ms;
        sums["4_change_ms"] += stages.change_ms;
        sums["5_restyle_ms"] += stages.restyle_ms;
        sums["6_template_ms"] += stages.template_ms;
        sums["7_layout_ms"] += widget.engine->layout_ms;
    }
    double rest = total;
    for (auto const& [name, sum] : sums) {
        state.counters[name] = sum / static_cast<double>(state.iterations());
        rest -= sum;
    }
    state.counters["8_rest_ms"] = rest / static_cast<double>(state.iterations());
    state.SetLabel(widget.engine->last_road);
}
BENCHMARK(bench_insert_stages)->Unit(benchmark::kMillisecond);

// The insert's first two stages alone: serialising the mirror, parsing the text.
void bench_insert_serialise(benchmark::State& state)
{
    Widget widget(true);
    shadow::testing::apply(widget.shadow, widget.host, insert_batch(1));
    for (auto _ : state) {
        auto html = shadow::serialize_shadow_html(widget.shadow, {});
        benchmark::DoNotOptimize(html);
    }
}
BENCHMARK(bench_insert_serialise)->Unit(benchmark::kMillisecond);

void bench_insert_parse(benchmark::State& state)
{
    Widget widget(true);
    shadow::testing::apply(widget.shadow, widget.host, insert_batch(1));
    auto const html = shadow::serialize_shadow_html(widget.shadow, {});
    for (auto _ : state) {
        auto tree = brindle::tamsin::parse_html(html);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(bench_insert_parse)->Unit(benchmark::kMillisecond);

// The creation batch: decoding its JSON, and applying it to a fresh mirror.
void bench_batch_decode(benchmark::State& state)
{
    auto const& text = creation_batch();
    for (auto _ : state) {
        auto commands = shadow::testing::parse_batch(text);
        benchmark::DoNotOptimize(commands);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_batch_decode)->Unit(benchmark::kMillisecond);

void bench_batch_apply(benchmark::State& state)
{
    auto const commands = shadow::testing::parse_batch(creation_batch());
    for (auto _ : state) {
        state.PauseTiming();
        auto document = std::make_unique<shadow::ShadowDocument>(5);
        shadow::testing::RecordingHost host;
        std::vector<shadow::JsonValue> violations;
        state.ResumeTiming();
        document->apply_batch(commands, host, violations);
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * creation_batch().size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * commands.size()));
}
BENCHMARK(bench_batch_apply)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();

// Paint of a generated 1 MiB page (at most 20,000 elements, with positioned and layered
// boxes among them) laid out at 800 px with the fixed-metric container. Goals: the draw
// walk of the whole page into a counting container within 10 ms, one culled to an 800 x 600
// viewport within 2 ms, and the paint bounds of every item from cold within 5 ms (beside
// them the floor of visiting every item once); a hit test within 50 us a point (pruned by
// the paint bounds, made once per tester; beside it the same without pruning); the
// rectangle of every element within 20 ms.

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/generated_page.h"
#include "brindle/document/document.h"
#include "brindle/hit/element_rect.h"
#include "brindle/hit/hit_test.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/paint_extent.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/paint/draw_walk.h"
#include "brindle/paint/paint_view.h"

using namespace brindle;

namespace {

using bench::generated_page::master;

// Counts the calls; draws nothing.
class CountingContainer final : public paint::DrawContainer {
public:
    std::pair<float, float> get_image_size(std::string_view, std::string_view) override { return { 0, 0 }; }
    void draw_image(
        paint::DrawingContext, background::BackgroundLayerGeometry const&, std::string_view, std::string_view) override
    {
        ++calls;
    }
    void draw_solid_fill(
        paint::DrawingContext, background::BackgroundLayerGeometry const&, web_color::ColorValue const&) override
    {
        ++calls;
    }
    void draw_linear_gradient(paint::DrawingContext, background::BackgroundLayerGeometry const&,
        background::LinearGradientPaint const&) override
    {
        ++calls;
    }
    void draw_radial_gradient(paint::DrawingContext, background::BackgroundLayerGeometry const&,
        background::RadialGradientPaint const&) override
    {
        ++calls;
    }
    void draw_conic_gradient(paint::DrawingContext, background::BackgroundLayerGeometry const&,
        background::ConicGradientPaint const&) override
    {
        ++calls;
    }
    void draw_borders(
        paint::DrawingContext, background::BordersPaint const&, paint::PaintRect const&, std::uint8_t) override
    {
        ++calls;
    }
    void draw_box_shadow(paint::DrawingContext, paint::PaintRect const&, paint::PixelRadii const&,
        background::BoxShadowPx const&) override
    {
        ++calls;
    }
    void draw_text(
        paint::DrawingContext, std::string_view, std::uint64_t, web_color::WebColor, paint::PaintRect const&) override
    {
        ++calls;
    }
    float text_width(std::string_view text, std::uint64_t, css_length::FontMetrics const& metrics) override
    {
        return static_cast<float>(text.size()) * metrics.font_size;
    }
    void draw_list_marker(paint::DrawingContext, paint::ListMarker const&) override { ++calls; }
    void push_clip(paint::DrawingContext, paint::PaintRect const&, paint::PixelRadii const&) override { ++calls; }
    void pop_clip(paint::DrawingContext) override { ++calls; }
    void suspend_clips(paint::DrawingContext) override { ++calls; }
    void resume_clips(paint::DrawingContext) override { ++calls; }
    void begin_group(paint::DrawingContext, paint::DrawGroup const&) override { ++calls; }
    void end_group(paint::DrawingContext) override { ++calls; }
    void draw_filtered(paint::DrawingContext context, paint::EffectParams const&,
        std::function<void(paint::DrawingContext)> const& painter) override
    {
        ++calls;
        painter(context);
    }
    void draw_backdrop(paint::DrawingContext, paint::EffectParams const&) override { ++calls; }

    std::uint64_t calls { 0 };
};

struct Laid {
    std::shared_ptr<document::SharedEngineContext const> shared { document::make_shared_engine_context() };
    document::DocumentContainer screen;
    document::EngineContext context { *shared, screen };
    layout::testing::FixedMetricContainer container;
    std::unique_ptr<document::Document> built;

    Laid()
    {
        built = document::Document::from_html(bench::generated_page::page(1 << 20, 20000), master, context);
        layout::LayoutContext layout_context { container };
        layout::layout_document(*built, layout_context, 800, 600);
    }
};

// One paint before the timed ones: the view and the paint bounds are then kept, as they are
// between the renderer's paints of an unchanged document.
void warm(Laid const& laid, paint::PaintViewCache& views)
{
    CountingContainer counter;
    paint::PaintSettings settings;
    settings.cull_by_clip = 1;
    paint::Painter painter(*laid.built, counter, settings, &views);
    painter.draw_document(0, render_item::BoxRect { 0, 0, 800, 600 });
    (void)painter.paint_bounds(*laid.built->render.root_item);
}

// The walk with the paint view kept from the last paint, as the renderer paints an
// unchanged document.
void BM_PaintWholePage(benchmark::State& state)
{
    Laid laid;
    CountingContainer counter;
    paint::PaintViewCache views;
    warm(laid, views);
    for (auto _ : state) {
        paint::PaintSettings settings;
        paint::Painter painter(*laid.built, counter, settings, &views);
        painter.draw_document(0, std::nullopt);
        benchmark::DoNotOptimize(counter.calls);
    }
    state.counters["calls"] = static_cast<double>(counter.calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PaintWholePage)->Unit(benchmark::kMillisecond);

void BM_PaintCulledViewport(benchmark::State& state)
{
    Laid laid;
    CountingContainer counter;
    paint::PaintViewCache views;
    warm(laid, views);
    for (auto _ : state) {
        paint::PaintSettings settings;
        settings.cull_by_clip = 1;
        paint::Painter painter(*laid.built, counter, settings, &views);
        painter.draw_document(0, render_item::BoxRect { 0, 0, 800, 600 });
        benchmark::DoNotOptimize(counter.calls);
    }
    state.counters["calls"] = static_cast<double>(counter.calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PaintCulledViewport)->Unit(benchmark::kMillisecond);

// The floor of the two above: every item visited once in tree order, reading what any walk
// must read of it (its children and its style's display), drawing nothing.
void BM_VisitEveryItemFloor(benchmark::State& state)
{
    Laid laid;
    auto const& items = laid.built->render.items;
    std::vector<render_item::RenderItemHandle> stack;
    for (auto _ : state) {
        std::uint64_t seen = 0;
        stack.assign(1, *laid.built->render.root_item);
        while (!stack.empty()) {
            render_item::RenderItem const& record = items.item(stack.back());
            stack.pop_back();
            seen += laid.built->element(record.element).computed_style->display;
            stack.insert(stack.end(), record.children.rbegin(), record.children.rend());
        }
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_VisitEveryItemFloor)->Unit(benchmark::kMillisecond);

// The paint bounds made anew after the layout, from the paint table that its measure of
// the scroll extents wrote (that cost is the layout's: see the layout benchmarks).
void BM_PaintBoundsCold(benchmark::State& state)
{
    Laid laid;
    bool from_table = false;
    for (auto _ : state) {
        layout::SubtreePaintBounds cold;
        auto const& bounds = cold.of(*laid.built, *laid.built->render.root_item);
        benchmark::DoNotOptimize(bounds.first.max_y);
        from_table = cold.read_table_for_testing();
    }
    state.counters["items"] = static_cast<double>(laid.built->render.items.items.size());
    state.counters["from_table"] = from_table ? 1 : 0;
}
BENCHMARK(BM_PaintBoundsCold)->Unit(benchmark::kMillisecond);

// The same made by walking the items, as without a paint table.
void BM_PaintBoundsColdFromItems(benchmark::State& state)
{
    Laid laid;
    for (auto _ : state) {
        layout::SubtreePaintBounds cold;
        cold.set_table_for_testing(false);
        auto const& bounds = cold.of(*laid.built, *laid.built->render.root_item);
        benchmark::DoNotOptimize(bounds.first.max_y);
    }
}
BENCHMARK(BM_PaintBoundsColdFromItems)->Unit(benchmark::kMillisecond);

// Hit tests from the root at points spread over the page, with or without pruning by paint
// bounds.
void hit_test_points(benchmark::State& state, bool pruning)
{
    Laid laid;
    hit::HitTester tester(*laid.built);
    tester.set_pruning(pruning);
    auto const extent = laid.built->render.content_extent;
    std::uint32_t seed = 7;
    for (auto _ : state) {
        float const x = static_cast<float>(bench::generated_page::next(seed) % 800);
        float const y = static_cast<float>(bench::generated_page::next(seed)) / 32767.0f * extent.second;
        benchmark::DoNotOptimize(tester.element_at(x, y));
    }
}

// One hit test from the root, over 10,000 points spread over the page (goal: 50 us a point).
void BM_HitTestPoint(benchmark::State& state) { hit_test_points(state, true); }
BENCHMARK(BM_HitTestPoint)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// The same without pruning by paint bounds: the floor the pruned test is measured against.
void BM_HitTestPointUnpruned(benchmark::State& state) { hit_test_points(state, false); }
BENCHMARK(BM_HitTestPointUnpruned)->Iterations(20)->Unit(benchmark::kMicrosecond);

// The rectangle of every element (goal: 20 ms), beside the floor of visiting every item once.
void BM_ElementRectEveryElement(benchmark::State& state)
{
    Laid laid;
    hit::RectContext const context { *laid.context.names, nullptr };
    for (auto _ : state) {
        float sum = 0;
        for (element::ElementId id = 0; id < laid.built->elements.size(); ++id) {
            sum += hit::element_rect(*laid.built, context, id).width;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["elements"] = static_cast<double>(laid.built->elements.size());
}
BENCHMARK(BM_ElementRectEveryElement)->Unit(benchmark::kMillisecond);

// Making the paint view anew, as after a change.
void BM_PaintViewOnly(benchmark::State& state)
{
    Laid laid;
    for (auto _ : state) {
        auto view = paint::make_paint_view(*laid.built, 1);
        benchmark::DoNotOptimize(view.items.size());
    }
}
BENCHMARK(BM_PaintViewOnly)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();

/*
 * Times computed-style serialisation at three depths: filling a bare JSON object with the same
 * member names, serialising a hand-made snapshot, and answering for one element of a document that
 * was parsed and laid out beforehand. Apart from these it times two number readers over one shared
 * list of texts, and a colour parser over four notations. The two floor benchmarks do the least
 * work their counterparts could do, so a figure is best read as a multiple of its floor. Results
 * go to DoNotOptimize, so that the compiler can't drop the work being timed.
 */
#include <charconv>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "brindle/document/document.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "computed_style/element_style.h"
#include "computed_style/serialize.h"
#include "css/color.h"
#include "cstd/number_conversions.h"

namespace {

using computed_style::StyleSnapshot;
using widget_sandbox::json::JsonValue;

StyleSnapshot typical_snapshot()
{
    StyleSnapshot s;
    s.display = 16;
    s.has_layout_box = true;
    s.content_width = 320;
    s.content_height = 48;
    s.layout_padding = { 8, 12, 8, 12 };
    s.font_family = "system-ui, sans-serif";
    // The declared texts are indexed by property, so the enumerator must be cast to a plain index;
    // properties not set here keep what StyleSnapshot gives them.
    s.declared[size_t(computed_style::DeclaredProperty::Transform)] = "translate(10px, 50%) rotate(15deg)";
    s.declared[size_t(computed_style::DeclaredProperty::BoxShadow)] = "0 1px 2px rgba(0, 0, 0, 0.2)";
    s.declared[size_t(computed_style::DeclaredProperty::Fill)] = "#3390ec";
    // Eight equal entries stand for the element's chain of ancestors.
    s.ancestors.assign(8, computed_style::AncestorEntry { "", true, "" });
    s.background_layers = { { "", "linear-gradient", computed_style::BackgroundLayerKind::Gradient } };
    return s;
}

// The floor: an object of the same 122 members holding fixed texts.
void bench_cs_object_floor(benchmark::State& state)
{
    // Serialised once, before the loop, for its member names alone: the floor then inserts the
    // same keys in the same order as the real answer, and follows by itself when members are
    // added.
    auto const names = serialize_computed_style(typical_snapshot(), "", {});
    for (auto _ : state) {
        JsonValue out = JsonValue::object();
        for (auto const& member : names.as_object()) {
            out.set_str(member.key, "auto");
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(bench_cs_object_floor);

// The "cs" answer's serialisation (its budget is 50 µs with the snapshot build).
void bench_cs_serialize(benchmark::State& state)
{
    // Made before the loop, so this figure leaves out the snapshot build that the budget counts
    // in.
    auto const snapshot = typical_snapshot();
    for (auto _ : state) {
        auto out = serialize_computed_style(snapshot, "", {});
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(bench_cs_serialize);

// The whole answer for an element of a laid-out page: snapshot, layout part, pseudo
// snapshots and serialisation (its budget is 50 µs).
void bench_cs_element(benchmark::State& state)
{
    // The container and the shared context come first because the engine context is made from
    // both; locals are destroyed in reverse order, so the document goes before them.
    brindle::document::DocumentContainer container;
    auto shared = brindle::document::make_shared_engine_context();
    brindle::document::EngineContext context(*shared, container);
    std::string html = "<style>.c::before{content:'>'} .c{padding:4px; border:1px solid red}</style><body>";
    // Forty styled blocks, each with a span and a ::before rule that applies to it, give the page
    // some size around the target.
    for (int i = 0; i < 40; ++i) {
        html += "<div class=c style='margin:2px auto; width:80%; transform:rotate(3deg)'><span>item "
            + std::to_string(i) + "</span></div>";
    }
    html += "<div id=target class=c style='display:flex; gap:4px; box-shadow:0 1px 2px red'>x</div></body>";
    auto document = brindle::document::Document::from_html(html, "div, body { display: block }", context);
    brindle::layout::testing::FixedMetricContainer metrics;
    brindle::layout::LayoutContext layout { metrics };
    // Layout runs once, ahead of the timed loop, which then reads a finished layout.
    brindle::layout::layout_document(*document, layout, 360, 600);
    // The element is looked up by its id attribute, because its index depends on how many elements
    // the parser made before it. The loop runs to the end, so a later match would win; the page
    // has one such id.
    uint32_t target = 0;
    for (uint32_t i = 0; i < document->elements.size(); ++i) {
        auto found = document->elements[i].element_fields().attributes.find("id");
        if (found != document->elements[i].element_fields().attributes.end() && found->second == "target") {
            target = i;
        }
    }
    computed_style::SnapshotSource const source { *document, *context.names, &container };
    for (auto _ : state) {
        auto out = computed_style::element_computed_style(source, target, "", {});
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(bench_cs_element);

std::vector<std::string> const& number_texts()
{
    static std::vector<std::string> const texts = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 1000; ++i) {
            // std::to_string writes six decimals, so i = 3 gives 21.75 and the text
            // "21.750000e-3"; the last text is "7242.750000e-3". Each text thus has a fraction and
            // an exponent to read.
            out.push_back(std::to_string(i * 7.25) + "e-3");
        }
        return out;
    }();
    return texts;
}

// The floor of the number reader: the standard library's correctly rounding reader.
void bench_from_chars_floor(benchmark::State& state)
{
    for (auto _ : state) {
        for (auto const& text : number_texts()) {
            // Set afresh for each text, since std::from_chars leaves the value untouched when it
            // fails.
            double value = 0;
            std::from_chars(text.data(), text.data() + text.size(), value);
            benchmark::DoNotOptimize(value);
        }
    }
}
BENCHMARK(bench_from_chars_floor);

// Reads the same thousand texts in the same order as the floor, so the two times compare directly;
// one iteration is a thousand reads.
void bench_cstd_strtod(benchmark::State& state)
{
    for (auto _ : state) {
        for (auto const& text : number_texts()) {
            benchmark::DoNotOptimize(cstd::cstd_strtod(text));
        }
    }
}
BENCHMARK(bench_cstd_strtod);

void bench_css_parse_color(benchmark::State& state)
{
    // One text each in hex, rgba(), hsl() and named form. An iteration parses all four, so the
    // reported time is for four colours, not one.
    std::string_view const colors[] = { "#3390ec", "rgba(0, 0, 0, 0.5)", "hsl(210, 80%, 56%)", "yellowgreen" };
    for (auto _ : state) {
        for (auto text : colors) {
            benchmark::DoNotOptimize(css::css_parse_color(text));
        }
    }
}
BENCHMARK(bench_css_parse_color);

}

BENCHMARK_MAIN();

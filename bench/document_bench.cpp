// Document creation and rule offering. Goals: Document::from_html of a generated 1 MiB
// page (at most 20,000 elements, a 64 KiB author sheet) within 20 ms, beside parse_html
// of the same page and the bare creation of as many element records as its floors, and
// with the sharing of declared styles off as its peer; 1,000 rules offered to 10,000
// elements within 10 ms a pass, with the rule index on and off, and within 15 ms with the
// cascade after it; the cascade of the 1 MiB page within 10 ms, with its sharing rate.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "brindle/document/document.h"
#include "brindle/tamsin/parse_html.h"
#include "platform/memory.h"

using namespace brindle;

namespace {

std::uint32_t next(std::uint32_t& seed)
{
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
}

// About `bytes` of CSS: class, tag, descendant, child, attribute and pseudo-class rules
// over the names the page uses.
std::string author_sheet(std::size_t bytes)
{
    static char const* const tags[] = { "div", "p", "span", "a", "li", "ul", "em", "strong", "section", "h2" };
    static char const* const properties[] = { "color: #336", "margin: 4px 8px", "padding: 2px", "font-weight: bold",
        "text-decoration: underline", "border: 1px solid #ccc", "display: block", "line-height: 1.4" };
    std::string sheet;
    std::uint32_t seed = 7;
    for (int rule = 0; sheet.size() < bytes; ++rule) {
        switch (next(seed) % 6) {
        case 0:
            sheet += ".c" + std::to_string(next(seed) % 200);
            break;
        case 1:
            sheet += tags[next(seed) % 10];
            break;
        case 2:
            sheet += std::string(tags[next(seed) % 10]) + " ." + "c" + std::to_string(next(seed) % 200);
            break;
        case 3:
            sheet += ".c" + std::to_string(next(seed) % 200) + " > " + tags[next(seed) % 10];
            break;
        case 4:
            sheet += std::string(tags[next(seed) % 10]) + "[data-k=\"" + std::to_string(next(seed) % 50) + "\"]";
            break;
        default:
            sheet += std::string(tags[next(seed) % 10]) + ":hover";
            break;
        }
        sheet += " { " + std::string(properties[next(seed) % 8]) + "; " + properties[next(seed) % 8] + " }\n";
    }
    return sheet;
}

// A page of about `bytes` with at most `elements` elements and the author sheet in a
// style element.
std::string page(std::size_t bytes, std::size_t elements, std::size_t sheet_bytes)
{
    std::string text
        = "<!doctype html><html><head><title>t</title><style>" + author_sheet(sheet_bytes) + "</style></head><body>";
    std::uint32_t seed = 99;
    std::size_t made = 4;
    static char const* const words[] = { "market", "growth", "the", "quarter", "results", "of", "and", "revenue" };
    while (text.size() < bytes && made + 8 < elements) {
        text += "<section class=\"c" + std::to_string(next(seed) % 200) + "\"><h2>Section</h2><div class=\"c"
            + std::to_string(next(seed) % 200) + " c" + std::to_string(next(seed) % 200) + "\"><p data-k=\""
            + std::to_string(next(seed) % 50) + "\">";
        std::size_t words_wanted = 40 + next(seed) % 40;
        for (std::size_t i = 0; i < words_wanted; ++i) {
            text += words[next(seed) % 8];
            text += ' ';
        }
        text += "<a href=\"#x\">link</a> <em>em</em></p><ul><li>one</li><li>two</li></ul></div></section>\n";
        made += 9;
    }
    while (text.size() < bytes) {
        text += "plain text without markup keeps the page at its size. ";
    }
    return text + "</body></html>";
}

std::string const& big_page()
{
    static std::string const text = page(1 << 20, 20000, 64 << 10);
    return text;
}

constexpr std::string_view master = "html, body, div, p, section, ul, li, h2 { display: block } head, style, title"
                                    " { display: none } a:link { color: #00f } li { display: list-item }";

void BM_ParseHtml(benchmark::State& state)
{
    for (auto _ : state) {
        auto tree = tamsin::parse_html(big_page());
        benchmark::DoNotOptimize(tree.nodes.size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(big_page().size()));
}
BENCHMARK(BM_ParseHtml)->Unit(benchmark::kMillisecond);

// Argument 0 turns off the sharing of declared styles between elements offered the same
// rules (a peer in the same run).
void BM_FromHtml(benchmark::State& state)
{
    auto shared = document::make_shared_engine_context();
    document::DocumentContainer container;
    document::EngineContext context(*shared, container);
    context.share_declared_styles = static_cast<std::uint8_t>(state.range(0));
    std::size_t elements = 0;
    std::uint64_t declared_shared = 0;
    std::uint64_t offers_remembered = 0;
    for (auto _ : state) {
        auto built = document::Document::from_html(big_page(), master, context);
        elements = built->elements.size();
        declared_shared = built->declared_styles_shared;
        offers_remembered = built->element_offers_remembered;
        benchmark::DoNotOptimize(built.get());
    }
    state.counters["records"] = static_cast<double>(elements);
    state.counters["declared_shared"] = static_cast<double>(declared_shared);
    state.counters["offers_remembered"] = static_cast<double>(offers_remembered);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(big_page().size()));
}
BENCHMARK(BM_FromHtml)->ArgName("shared")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A floor under `Document::from_html` of the page: its text and space records alone,
// appended to a list with room for all of them and dropped, as many as the page makes.
void BM_TextRecordsFloor(benchmark::State& state)
{
    auto shared = document::make_shared_engine_context();
    document::DocumentContainer container;
    document::EngineContext context(*shared, container);
    std::size_t count = document::Document::from_html(big_page(), master, context)->elements.size();
    for (auto _ : state) {
        std::vector<element::ElementRecord> records;
        records.reserve(count);
        // As `from_html` does with its records.
        (void)platform::advise_huge_pages(records.data(), records.capacity() * sizeof(element::ElementRecord));
        for (std::size_t i = 0; i < count; ++i) {
            auto& record = records.emplace_back();
            record.kind = element::kind_text;
            record.text = "market";
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["records"] = static_cast<double>(count);
    state.counters["record_bytes"] = static_cast<double>(sizeof(element::ElementRecord));
}
BENCHMARK(BM_TextRecordsFloor)->Unit(benchmark::kMillisecond);

// The release of the page `BM_FromHtml` builds, timed apart from its build: the part of
// that line the document's destructor takes (records, fields, styles, render items).
void BM_ReleasePage(benchmark::State& state)
{
    auto shared = document::make_shared_engine_context();
    document::DocumentContainer container;
    document::EngineContext context(*shared, container);
    std::size_t elements = 0;
    for (auto _ : state) {
        auto built = document::Document::from_html(big_page(), master, context);
        elements = built->elements.size();
        auto const start = std::chrono::steady_clock::now();
        built.reset();
        auto const end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["records"] = static_cast<double>(elements);
}
BENCHMARK(BM_ReleasePage)->UseManualTime()->Unit(benchmark::kMillisecond);

// The cascade of the same page: every element's computed style again from its declared
// style, with style sharing (goal: 10 ms); the share of elements served by the cache.
void BM_ComputeStyles(benchmark::State& state)
{
    auto shared = document::make_shared_engine_context();
    document::DocumentContainer container;
    document::EngineContext context(*shared, container);
    auto built = document::Document::from_html(big_page(), master, context);
    std::uint64_t computations = 0;
    std::int32_t serials = 0;
    for (auto _ : state) {
        auto before_computations = built->style_state.style_computations;
        auto before_serial = built->style_state.style_serial;
        built->compute_styles(context, *built->root, true);
        benchmark::DoNotOptimize(built.get());
        // A pass during which the style cache was emptied restarts the serials: its count
        // says nothing of sharing, and the last whole pass's stands.
        if (built->style_state.style_serial >= before_serial) {
            computations = built->style_state.style_computations - before_computations;
            serials = built->style_state.style_serial - before_serial;
        }
    }
    state.counters["elements_styled"] = static_cast<double>(computations);
    state.counters["shared_rate"]
        = computations == 0 ? 0 : 1.0 - static_cast<double>(serials) / static_cast<double>(computations);
}
BENCHMARK(BM_ComputeStyles)->Unit(benchmark::kMillisecond);

// A document of 10,000 elements and a sheet of 1,000 rules over its names, sorted and
// applied to nothing yet.
struct OfferingDocument {
    std::unique_ptr<document::Document> built;
    std::vector<css::Selector*> rules;
    std::size_t elements { 0 };
};

OfferingDocument offering_document(document::EngineContext& context)
{
    std::string body;
    std::uint32_t seed = 5;
    for (int i = 0; i < 3333; ++i) {
        body += "<div class=\"c" + std::to_string(next(seed) % 200) + "\"><p data-k=\""
            + std::to_string(next(seed) % 50) + "\"><span class=\"c" + std::to_string(next(seed) % 200)
            + "\"></span></p></div>";
    }
    OfferingDocument made;
    made.built = document::Document::from_html("<!doctype html><html><body>" + body + "</body></html>", "", context);
    std::string rules;
    for (int i = 0; i < 1000; ++i) {
        switch (i % 5) {
        case 0:
            rules += ".c" + std::to_string(i % 200) + " { color: red }\n";
            break;
        case 1:
            rules += "div .c" + std::to_string(i % 200) + " { margin: 1px }\n";
            break;
        case 2:
            rules += "p[data-k=\"" + std::to_string(i % 50) + "\"] { padding: 1px }\n";
            break;
        case 3:
            rules += ".c" + std::to_string(i % 200) + " > p { order: 1 }\n";
            break;
        default:
            rules += "span:hover { color: blue }\n";
            break;
        }
    }
    made.built->parse_sheet_into(context, document::extra_sheet_number, rules, "", nullptr);
    made.built->sort_sheet(document::extra_sheet_number);
    made.rules = made.built->extra_sheet.selectors;
    for (auto const& record : made.built->elements) {
        made.elements += element::is_html_kind(record.kind) ? 1 : 0;
    }
    return made;
}

void forget_matches(document::Document& built)
{
    for (auto& record : built.elements) {
        if (record.fields) {
            auto& fields = record.edit_element_fields();
            fields.matched_rules.clear();
            fields.style.clear_properties();
        }
    }
}

// 1,000 rules offered to a document of 10,000 elements, one pass a run; the matched
// rules and styles of the pass before are emptied first.
void BM_OfferRules(benchmark::State& state)
{
    auto shared = document::make_shared_engine_context();
    document::DocumentContainer container;
    document::EngineContext context(*shared, container);
    OfferingDocument made = offering_document(context);
    made.built->use_rule_index = static_cast<std::uint8_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        forget_matches(*made.built);
        state.ResumeTiming();
        made.built->apply_stylesheet(context, *made.built->root, made.rules);
    }
    state.counters["elements"] = static_cast<double>(made.elements);
    state.counters["rules"] = static_cast<double>(made.rules.size());
}
BENCHMARK(BM_OfferRules)->Arg(1)->Arg(0)->ArgName("index")->Unit(benchmark::kMillisecond);

// The same pass followed by the cascade of every element from what it matched (goal:
// 15 ms), with the rule index on.
void BM_MatchAndCascade(benchmark::State& state)
{
    auto shared = document::make_shared_engine_context();
    document::DocumentContainer container;
    document::EngineContext context(*shared, container);
    OfferingDocument made = offering_document(context);
    for (auto _ : state) {
        state.PauseTiming();
        forget_matches(*made.built);
        state.ResumeTiming();
        made.built->apply_stylesheet(context, *made.built->root, made.rules);
        made.built->compute_styles(context, *made.built->root, true);
    }
    state.counters["elements"] = static_cast<double>(made.elements);
    state.counters["rules"] = static_cast<double>(made.rules.size());
}
BENCHMARK(BM_MatchAndCascade)->Unit(benchmark::kMillisecond);

}

// The template-hole index of the page, built as the first patch builds it: `from_html`
// leaves it to be built on first need.
void BM_HoleIndex(benchmark::State& state)
{
    auto shared = document::make_shared_engine_context();
    document::DocumentContainer container;
    document::EngineContext context(*shared, container);
    auto built = document::Document::from_html(big_page(), master, context);
    std::size_t holes = 0;
    for (auto _ : state) {
        built->finish_element_tree();
        holes = built->ensure_hole_index().template_holes.size();
        benchmark::DoNotOptimize(holes);
    }
    state.counters["holes"] = static_cast<double>(holes);
}
BENCHMARK(BM_HoleIndex)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>

#include <benchmark/benchmark.h>

#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/string_id/string_id_table.h"
#include "brindle/stylesheet/style_sheet.h"

namespace {

// A deterministic generator (fixed seed), so every run parses the same sheet.
class Lcg {
public:
    std::uint32_t next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(m_state >> 33);
    }
    std::size_t below(std::size_t n) { return next() % n; }

private:
    std::uint64_t m_state { 0x5eed };
};

// A realistic widget style sheet of about `size` bytes: comments, style rules with
// class, ID, attribute, pseudo-class and combinator selectors, shorthand declarations,
// calc() and url() values, and "@media" and "@supports" blocks.
std::string style_sheet_text(std::size_t size)
{
    static char const* const tags[] = { "div", "span", "a", "button", "li", "ul", "p", "input", "img", "section" };
    static char const* const words[] = { "card", "header", "title", "item", "active", "list", "icon", "footer",
        "btn-primary", "avatar", "badge", "menu", "row", "col", "chat-bubble", "price" };
    static char const* const declarations[] = {
        "color: #17212b",
        "background-color: rgba(23, 33, 43, 0.85)",
        "margin: 0 auto",
        "padding: 8px 12px 8px 12px",
        "font: 600 14px/1.4 -apple-system, \"Segoe UI\", Roboto, sans-serif",
        "border: 1px solid #e0e0e0",
        "border-radius: 12px",
        "display: flex",
        "align-items: center",
        "justify-content: space-between",
        "width: calc(100% - 2 * var(--kv-gap, 16px))",
        "background: url(\"images/sprite.png\") no-repeat -16px 0 / 32px 32px",
        "transition: opacity .2s ease-in-out, transform .3s cubic-bezier(.2, .8, .2, 1)",
        "box-shadow: 0 1px 2px rgba(0, 0, 0, .12), 0 2px 8px rgba(0, 0, 0, .08)",
        "z-index: 10",
        "opacity: 0.92 !important",
        "grid-template-columns: repeat(auto-fill, minmax(120px, 1fr))",
        "--kv-accent: #2ea6ff",
    };
    Lcg random;
    auto word = [&] { return std::string(words[random.below(std::size(words))]); };
    auto tag = [&] { return std::string(tags[random.below(std::size(tags))]); };
    auto selector = [&] {
        std::string s;
        switch (random.below(6)) {
        case 0:
            s.append(".").append(word()).append(" .").append(word());
            break;
        case 1:
            s.append(tag()).append(".").append(word()).append(":hover");
            break;
        case 2:
            s.append("#").append(word()).append(" > ").append(tag()).append(":nth-child(2n+1)");
            break;
        case 3:
            s.append("input[type=\"checkbox\"]:checked + .").append(word());
            break;
        case 4:
            s.append(".").append(word()).append(":not(.").append(word()).append(")::before");
            break;
        default:
            s.append(".").append(word()).append("__").append(word()).append("--").append(word());
            break;
        }
        return s;
    };
    auto rule = [&](std::string& out, char const* indent) {
        out += indent;
        out += selector();
        if (random.below(3) == 0) {
            out += ",\n";
            out += indent;
            out += selector();
        }
        out += " {\n";
        auto count = 2 + random.below(6);
        for (std::size_t i = 0; i < count; ++i) {
            out += indent;
            out += "  ";
            out += declarations[random.below(std::size(declarations))];
            out += ";\n";
        }
        out += indent;
        out += "}\n";
    };
    std::string text = "@charset \"utf-8\";\n/* Widget theme: generated for the benchmark. */\n";
    while (text.size() < size) {
        switch (random.below(12)) {
        case 0:
            text += "@media (max-width: 480px) and (orientation: portrait) {\n";
            rule(text, "  ");
            rule(text, "  ");
            text += "}\n";
            break;
        case 1:
            text += "@supports (display: grid) {\n";
            rule(text, "  ");
            text += "}\n";
            break;
        case 2:
            text.append("/* ").append(word()).append(" section */\n");
            break;
        default:
            rule(text, "");
            break;
        }
    }
    return text;
}

std::string const& sheet_text()
{
    static std::string const text = style_sheet_text(std::size_t { 256 } << 10);
    return text;
}

// The floor: one plain pass over the same bytes.
void bench_css_byte_scan_floor(benchmark::State& state)
{
    auto const& text = sheet_text();
    for (auto _ : state) {
        auto sum = std::accumulate(text.begin(), text.end(), std::uint32_t { 0 },
            [](std::uint32_t a, char c) { return a + static_cast<unsigned char>(c); });
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_css_byte_scan_floor);

void bench_css_tokenizer(benchmark::State& state)
{
    auto const& text = sheet_text();
    for (auto _ : state) {
        auto tokens = brindle::css::CssTokenizer(brindle::css::preprocess_css_text(text)).run();
        benchmark::DoNotOptimize(tokens.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_css_tokenizer);

void bench_css_component_values(benchmark::State& state)
{
    auto const& text = sheet_text();
    for (auto _ : state) {
        auto tokens = brindle::css::CssTokenizer(brindle::css::preprocess_css_text(text)).run();
        brindle::css::consume_component_values(tokens);
        benchmark::DoNotOptimize(tokens.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_css_component_values);

void bench_css_style_sheet(benchmark::State& state)
{
    auto const& text = sheet_text();
    auto table = brindle::string_id::StringIdTable::with_builtin_names();
    brindle::css::DefaultDocumentContainer container;
    for (auto _ : state) {
        brindle::stylesheet::StyleSheetContext context { *table, container, std::nullopt,
            brindle::css::DocumentMode::NoQuirks, 390, 844, {} };
        brindle::stylesheet::CssStyleSheet sheet;
        brindle::stylesheet::parse_style_sheet(
            sheet, std::string_view(text), "", context, nullptr, brindle::stylesheet::ImportsAllowed::Yes);
        benchmark::DoNotOptimize(sheet.selectors.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_css_style_sheet);

// The same parse with the sheet (its selectors and rule styles) freed outside the timed
// region: the figure of parsing alone.
void bench_css_style_sheet_parse_only(benchmark::State& state)
{
    auto const& text = sheet_text();
    auto table = brindle::string_id::StringIdTable::with_builtin_names();
    brindle::css::DefaultDocumentContainer container;
    for (auto _ : state) {
        brindle::stylesheet::StyleSheetContext context { *table, container, std::nullopt,
            brindle::css::DocumentMode::NoQuirks, 390, 844, {} };
        auto sheet = std::make_unique<brindle::stylesheet::CssStyleSheet>();
        brindle::stylesheet::parse_style_sheet(
            *sheet, std::string_view(text), "", context, nullptr, brindle::stylesheet::ImportsAllowed::Yes);
        benchmark::DoNotOptimize(sheet->selectors.data());
        state.PauseTiming();
        sheet.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_css_style_sheet_parse_only);

}

BENCHMARK_MAIN();

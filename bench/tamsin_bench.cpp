/*
 * Measures an HTML parser in two stages, tokenizing alone and the whole parse, above two floors
 * that merely look for "<" in the same bytes. One generated page of at least 1 MiB is built on
 * first use and shared by all four cases, so their byte rates compare directly. The page comes
 * from a fixed seed, so it is the same in every run.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "brindle/tamsin/parse_html.h"
#include "brindle/tamsin/parser_node.h"
#include "brindle/tamsin/tokenizer.h"

using namespace brindle::tamsin;

namespace {

// A deterministic document of about `size` bytes that reads like a real page: a head
// with meta, title and style, then nested sections of headings, paragraphs with
// inline markup, links with attributes, lists, a table, entities and comments.
std::string page_text(std::size_t size)
{
    std::string text = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>Quarterly report &amp; notes</title>\n"
                       "<style>body { margin: 0; font: 14px/1.4 sans-serif; } .note > p { color: #333; }</style>\n"
                       "</head>\n<body class=\"report theme-dark\">\n";
    std::uint32_t seed = 12345;
    // Steps a linear congruential generator; the unsigned product wraps modulo 2^32, which is well
    // defined. The result is bits 16 to 30, a number from 0 to 32767. The first call gives 21468,
    // and 21468 % 21 is 6, so the first heading starts with "and".
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    char const* words[] = { "market", "growth", "the", "quarter", "results", "of", "and", "revenue", "customers",
        "team", "a", "new", "product", "launch", "in", "region", "costs", "were", "lower", "than", "expected" };
    // Appends `count` words with single spaces between them and none at either end, so the
    // caller's markup sits right against the text. Each word advances the shared seed: adding or
    // removing a call changes all the text after it.
    auto sentence = [&](std::string& out, int count) {
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                out += ' ';
            }
            out += words[next() % std::size(words)];
        }
    };
    // The size is tested between sections, so each section is finished with its tags closed. The
    // result is therefore somewhat longer than `size`, by less than one section plus the closing
    // tags.
    for (std::size_t section = 0; text.size() < size; ++section) {
        text += "<section id=\"s" + std::to_string(section) + "\" class=\"chapter\" data-index=\""
            + std::to_string(section) + "\">\n";
        text += "  <h2 class=\"title\">Section " + std::to_string(section) + " &mdash; ";
        sentence(text, 4);
        text += "</h2>\n";
        text += "  <!-- section " + std::to_string(section) + " body -->\n";
        text += "  <div class=\"note\">\n";
        for (int p = 0; p < 4; ++p) {
            text += "    <p>";
            sentence(text, 12);
            text += " <a href=\"https://example.com/item?id=" + std::to_string(next()) + "&amp;ref=report\" title=\"";
            sentence(text, 2);
            text += "\">";
            sentence(text, 2);
            text += "</a>, <em>";
            sentence(text, 3);
            // The angle brackets are written as entities here, so they give the tokenizer
            // character references to decode and add nothing to the "<" counts of the floors.
            text += "</em> &lt;";
            sentence(text, 1);
            text += "&gt; <strong>";
            sentence(text, 2);
            // The two escapes are the UTF-8 bytes of an accented e, so the page is not pure ASCII.
            // A hex escape runs on over any hex digits after it; the space that follows ends it.
            text += "</strong> caf\xC3\xA9 &copy; 2026.</p>\n";
        }
        text += "    <ul>\n";
        for (int i = 0; i < 3; ++i) {
            text += "      <li><span class=\"label\">";
            sentence(text, 3);
            text += "</span></li>\n";
        }
        text += "    </ul>\n  </div>\n";
        // The rows stand directly in the table. By the HTML standard the tree builder supplies the
        // missing tbody, so the tree holds elements that the text does not name.
        text += "  <table class=\"figures\"><tr><th>Item</th><th>Value</th></tr>";
        for (int i = 0; i < 3; ++i) {
            text += "<tr><td>";
            sentence(text, 2);
            text += "</td><td>" + std::to_string(next()) + "</td></tr>";
        }
        text += "</table>\n</section>\n";
    }
    text += "</body>\n</html>\n";
    return text;
}

std::string const& page()
{
    static std::string const text = page_text(std::size_t { 1 } << 20);
    return text;
}

// The floor: one plain scan of the same bytes for "<".
void bench_tamsin_memchr_floor(benchmark::State& state)
{
    auto const& text = page();
    for (auto _ : state) {
        std::size_t count = 0;
        char const* p = text.data();
        char const* end = p + text.size();
        // Each hit restarts the search one byte later. The remaining length shrinks to 0 at the
        // end at the latest, and a search of 0 bytes gives null, which ends the loop.
        while ((p = static_cast<char const*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)))) != nullptr) {
            ++count;
            ++p;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_tamsin_memchr_floor);

// The floor the parser must beat byte by byte: a loop over every byte.
void bench_tamsin_byte_scan_floor(benchmark::State& state)
{
    auto const& text = page();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (unsigned char c : text) {
            // Tests and adds for each byte, where the memchr floor hands whole stretches between
            // two hits to the library.
            sum += c == '<' ? 1 : 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_tamsin_byte_scan_floor);

// Tokenizing alone, as the tree builder would drive it in body text.
void bench_tamsin_tokenize(benchmark::State& state)
{
    auto const& text = page();
    for (auto _ : state) {
        ErrorList errors;
        ParseCounters counters;
        Tokenizer tokenizer(text, errors, counters);
        tokenizer.set_runs_allowed(true);
        // One token object is passed to all the calls of an iteration, so whatever storage it
        // holds can serve again.
        Token token;
        std::size_t count = 0;
        // The type is looked at after the first call has filled the token. The count includes the
        // end-of-file token, which is the one way out of the loop.
        do {
            tokenizer.next_token(token);
            ++count;
        } while (token.type != TokenType::EndOfFile);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_tamsin_tokenize);

// The whole parse: tokenizing and tree construction.
void bench_tamsin_parse(benchmark::State& state)
{
    auto const& text = page();
    // Kept outside the loop so that the count can be reported after it. The text is the same each
    // time, so the last iteration's value stands for all.
    std::size_t nodes = 0;
    for (auto _ : state) {
        // The output lives for one iteration, so freeing the whole tree is part of the measured
        // time.
        auto output = parse_html(text);
        nodes = output.nodes.size();
        benchmark::DoNotOptimize(output.nodes.data());
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_tamsin_parse);

}

BENCHMARK_MAIN();

/*
 * Measures SVG path data and SVG transform lists, each beside a floor that reads just the numbers
 * from the same text. Two generated strings feed all the cases; each is built on first use and
 * then shared, so a parser and its floor see the same bytes. Path length is timed apart from
 * parsing: its shape is parsed once before the loop, and its rate is counted in commands instead
 * of bytes.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "brindle/el_svg/svg_measure.h"
#include "brindle/el_svg/svg_shape.h"
#include "brindle/el_svg/svg_transform.h"
#include "brindle/element/svg_gradient_refs.h"

namespace {

// 1 MiB of path data of every command kind, relative and absolute.
std::string const& path_data()
{
    static std::string const text = [] {
        std::string out = "M0 0";
        // Taken in turn, so every ten pieces give one of each. The last piece closes the subpath
        // and moves on, so the next round draws a new one.
        static char const* const pieces[] = { " l1.5 2", " h3", " v-2.25", " c1 2 3 4 5 6", " s1 2 3 4", " q1 2 3 4",
            " t5 6", " a5 4 30 0 1 7 8", " L10.5,20.25", " z m1 1" };
        // The size is tested between pieces, so no command is cut short. The longest piece has 16
        // bytes, so the text ends at most 15 bytes past 1,048,576.
        for (std::size_t i = 0; out.size() < (std::size_t { 1 } << 20); ++i) {
            out += pieces[i % 10];
        }
        return out;
    }();
    return text;
}

// The floor: every number of the same text read and summed, the command letters passed over.
void bench_svg_number_list_floor(benchmark::State& state)
{
    auto const& text = path_data();
    for (auto _ : state) {
        std::size_t position = 0;
        float sum = 0;
        while (position < text.size()) {
            if (auto number = brindle::element::svg_next_number(text, position)) {
                sum += *number;
            } else {
                // Where no number can be read, as at the leading "M", one byte is passed over;
                // without this step the loop would not end.
                ++position;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_svg_number_list_floor);

void bench_svg_path_data(benchmark::State& state)
{
    auto const& text = path_data();
    for (auto _ : state) {
        // A fresh shape for each iteration, because the call appends: a reused one would grow with
        // every round.
        brindle::el_svg::SvgShape shape;
        shape.append_path_data(text);
        benchmark::DoNotOptimize(shape.points.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_svg_path_data);

void bench_svg_path_length(benchmark::State& state)
{
    brindle::el_svg::SvgShape shape;
    shape.append_path_data(path_data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(brindle::el_svg::svg_path_measure(shape, -1).length);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * shape.commands.size()));
}
BENCHMARK(bench_svg_path_length);

// 100,000 transform functions against the number lists inside them as the floor.
std::string const& transform_list()
{
    static std::string const text = [] {
        std::string out;
        static char const* const pieces[]
            = { "translate(10,20) ", "scale(2) ", "rotate(30 5 5) ", "skewX(10) ", "matrix(1 0 0 1 2 3) " };
        // Gives 20,000 of each of the five functions. One round of five is 71 bytes, so the text
        // is 1,420,000 bytes long.
        for (int i = 0; i < 100000; ++i) {
            out += pieces[i % 5];
        }
        return out;
    }();
    return text;
}

void bench_svg_transform_number_floor(benchmark::State& state)
{
    auto const& text = transform_list();
    for (auto _ : state) {
        std::size_t position = 0;
        float sum = 0;
        while (position < text.size()) {
            // For the first function, "translate(10,20) ", the brackets are at 9 and 15, so the
            // list read is the five bytes "10,20" and the search goes on from 16. After the last
            // function just a space remains, both searches give npos and the loop ends.
            std::size_t const open = text.find('(', position);
            std::size_t const close = text.find(')', open);
            if (open == std::string::npos || close == std::string::npos) {
                break;
            }
            for (float value :
                brindle::element::svg_parse_number_list(std::string_view(text).substr(open + 1, close - open - 1))) {
                sum += value;
            }
            position = close + 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_svg_transform_number_floor);

void bench_svg_transform_list(benchmark::State& state)
{
    auto const& text = transform_list();
    for (auto _ : state) {
        benchmark::DoNotOptimize(brindle::el_svg::parse_svg_transform_list(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(bench_svg_transform_list);

}

BENCHMARK_MAIN();

/*
 * Times number formatting, number parsing, date parsing, Math cores and the exact sum, some by
 * direct calls and some through a script engine. Inputs are built before the timed loop from fixed
 * seeds, so a core and its floor work on the same values and repeated runs can be compared. Engine
 * supplies a realm for the built-ins called from C++, while the script loop hands whole programs
 * to bench_script::run_nanoseconds and subtracts one run from another. The other functions report
 * items processed, so their rates compare directly.
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <time.h>

#include "bench/script_runs.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/date_parse.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/exact_sum.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/math_cores.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_to_number.h"

using namespace ozmin::vm;

// Each measured core runs beside its floor, the standard library's or libc's routine doing
// the same work, in the same run: to_chars and from_chars for number texts (also beside
// Number(text) in a script loop), strptime with timegm for date texts, libm for the Math
// cores, a plain loop for the exact sum.
namespace {

// The fixed seed gives callers asking for the same count the same numbers, in the same order. The
// values mix two kinds: arbitrary bit patterns, mostly with long texts and extreme exponents, and
// short decimals such as scripts commonly hold.
std::vector<double> random_doubles(size_t count)
{
    std::mt19937_64 random(42);
    std::vector<double> values;
    while (values.size() < count) {
        // A pattern whose eleven exponent bits are all ones is an infinity or a NaN. About one
        // draw in 2048 is such a pattern, and it is dropped without counting towards `count`.
        double x = std::bit_cast<double>(random());
        if (std::isfinite(x)) {
            // A second draw picks the kind by its lowest bit. For an odd one a third draw gives
            // thousandths below 1000: 123456 becomes 123.456.
            values.push_back(random() % 2 == 0 ? x : double(int64_t(random() % 1000000)) / 1000.0);
        }
    }
    return values;
}

void bench_script_numbers_decimal_text(benchmark::State& state)
{
    auto values = random_doubles(4096);
    for (auto _ : state) {
        for (double x : values) {
            NumberTextBuffer out;
            format_number_decimal(out, x);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * values.size()));
}
BENCHMARK(bench_script_numbers_decimal_text);

void bench_script_numbers_decimal_text_floor_to_chars(benchmark::State& state)
{
    auto values = random_doubles(4096);
    for (auto _ : state) {
        for (double x : values) {
            // The shortest text of a double takes at most 24 characters, as in
            // -2.2250738585072014e-308, so 32 leave room. No terminator is written; only `end.ptr`
            // marks where the text stops.
            char text[32];
            auto end = std::to_chars(text, text + sizeof text, x);
            benchmark::DoNotOptimize(end);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * values.size()));
}
BENCHMARK(bench_script_numbers_decimal_text_floor_to_chars);

void bench_script_numbers_precision_text(benchmark::State& state)
{
    auto values = random_doubles(4096);
    for (auto _ : state) {
        for (double x : values) {
            benchmark::DoNotOptimize(format_number_precision(x, 6));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * values.size()));
}
BENCHMARK(bench_script_numbers_precision_text);

void bench_script_numbers_precision_text_floor_to_chars(benchmark::State& state)
{
    auto values = random_doubles(4096);
    for (auto _ : state) {
        for (double x : values) {
            char text[64];
            // The precision counts digits after the point, so 5 gives six significant digits with
            // the one before it: 123.456 becomes 1.23456e+02.
            auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 5);
            // Building the string is part of the floor's time. Its end comes from `end.ptr`, since
            // to_chars adds no terminator.
            benchmark::DoNotOptimize(std::string(text, end.ptr));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * values.size()));
}
BENCHMARK(bench_script_numbers_precision_text_floor_to_chars);

// The 4096 texts are the shortest ones that read back to the same doubles, in plain or exponent
// form. The script loop below relies on the count being a power of two.
std::vector<std::string> number_texts()
{
    std::vector<std::string> texts;
    for (double x : random_doubles(4096)) {
        char text[32];
        texts.emplace_back(text, std::to_chars(text, text + sizeof text, x).ptr);
    }
    return texts;
}

void bench_script_numbers_text_to_number(benchmark::State& state)
{
    auto texts = number_texts();
    for (auto _ : state) {
        for (auto const& text : texts) {
            benchmark::DoNotOptimize(string_to_number_double(text));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(bench_script_numbers_text_to_number);

void bench_script_numbers_text_to_number_floor_from_chars(benchmark::State& state)
{
    auto texts = number_texts();
    for (auto _ : state) {
        for (auto const& text : texts) {
            // Set anew for each text, because from_chars leaves its target untouched when it
            // cannot give a value.
            double x = 0;
            std::from_chars(text.data(), text.data() + text.size(), x);
            benchmark::DoNotOptimize(x);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(bench_script_numbers_text_to_number_floor_from_chars);

// A realm on a fresh agent, and a property of one of its globals.
struct Engine {
    std::unique_ptr<Agent> agent = std::make_unique<Agent>();
    // Comes from the heap of `agent`, so it is to be used only with that agent and while it lives.
    Value global;
    Engine()
    {
        auto created = create_realm(*agent);
        global = realm_global_object(agent->heap, created.realm);
    }
    // Both the conversion to an object and the result of `get` are dereferenced without a test, so
    // `object` must really be an object and the lookup must succeed.
    Value read(Value object, std::string_view name)
    {
        return *get(*agent, *Object::try_from(object), property_key_from_str(agent->heap, name));
    }
};

// Number.prototype.toString called as from script, on Numbers of every form.
void bench_script_numbers_to_string_from_script(benchmark::State& state)
{
    Engine engine;
    Value to_string = engine.read(engine.read(engine.read(engine.global, "Number"), "prototype"), "toString");
    auto values = random_doubles(4096);
    std::vector<Value> numbers;
    for (double x : values) {
        // The Values are made ahead of the timed loop, so only the calls are measured and not the
        // conversion from double.
        numbers.push_back(number_from_f64(engine.agent->heap, x));
    }
    for (auto _ : state) {
        for (Value number : numbers) {
            benchmark::DoNotOptimize(call(*engine.agent, to_string, number, ArgumentsList()));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * numbers.size()));
}
BENCHMARK(bench_script_numbers_to_string_from_script);

// Number(text) called as from script, on the texts of the text-to-number floor.
void bench_script_numbers_text_to_number_from_script(benchmark::State& state)
{
    Engine engine;
    Value number = engine.read(engine.global, "Number");
    std::vector<Value> strings;
    for (auto const& text : number_texts()) {
        strings.push_back(engine.agent->heap.string_from_str(text));
    }
    for (auto _ : state) {
        for (Value& string : strings) {
            // Undefined as the receiver makes this a plain call, which gives a primitive number,
            // not a `new Number`. The argument list is one element long and starts at the vector's
            // own entry.
            benchmark::DoNotOptimize(call(*engine.agent, number, Value::undefined(), ArgumentsList(&string, 1)));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * strings.size()));
}
BENCHMARK(bench_script_numbers_text_to_number_from_script);

// Number(text) called in a script loop: 10^6 passes of `s = Number(t[i & 4095])` less the
// same loop reading `t[i & 4095]` alone, beside from_chars of the same 10^6 texts in the same
// run (`floor_ratio`, the goal at most 4).
void bench_script_numbers_text_to_number_script_loop(benchmark::State& state)
{
    // The mask 4095 wraps the index only because there are 4096 texts. A million passes go round
    // them 244 times and then read the first 576 once more.
    constexpr uint64_t passes = 1000000;
    auto texts = number_texts();
    // Number texts hold only digits, signs, a point and an `e`, so they need no escaping between
    // the quotes. The comma after the last one adds no element to a JavaScript array, so the
    // length stays 4096.
    std::string setup = "var t = [";
    for (auto const& text : texts) {
        setup += "'" + text + "',";
    }
    setup += "]; var s = 0;\n";
    // The setup goes inside the function body, so `t` and `s` are locals of `bench` and not
    // globals in both programs.
    auto program = [&](char const* body) {
        return "function bench() { " + setup + "for (let i = 0; i < " + std::to_string(passes) + "; i++) { " + body
            + " } }\nbench();\n";
    };
    std::string const measured = program("s = Number(t[i & 4095]);");
    // Differs from the measured program only by the call. Parsing the source, building the array,
    // the loop and the indexed read occur in both, so the subtraction cancels them.
    std::string const bare = program("s = t[i & 4095];");
    for (auto _ : state) {
        double with_calls = bench_script::run_nanoseconds(measured);
        double without = bench_script::run_nanoseconds(bare);
        // run_nanoseconds reports a failed run as -1, which must not enter the subtraction.
        if (with_calls < 0 || without < 0) {
            state.SkipWithError("the engine cannot run the program");
            return;
        }
        double start = bench_script::thread_nanoseconds();
        for (uint64_t i = 0; i < passes; ++i) {
            auto const& text = texts[i & 4095];
            double x = 0;
            std::from_chars(text.data(), text.data() + text.size(), x);
            benchmark::DoNotOptimize(x);
        }
        double floor = bench_script::thread_nanoseconds() - start;
        // Manual timing takes seconds, so this difference is what the benchmark reports, without
        // the floor loop or the shells' setup.
        state.SetIterationTime((with_calls - without) / 1e9);
        // Zero passes leave out `ns_above_floor`. The counters are assigned anew in each
        // iteration, so those of the last one remain. A difference of 150 ms would show as 150 in
        // `ns_a_call`.
        bench_script::report(state, with_calls - without, floor, 0);
        state.counters["ns_a_call"] = (with_calls - without) / double(passes);
    }
}
BENCHMARK(bench_script_numbers_text_to_number_script_loop)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

// Years run from 1970 to 2069. Days stop at 28 so that each date exists in whatever month is
// drawn.
std::vector<std::string> iso_texts()
{
    std::vector<std::string> texts;
    std::mt19937 random(3);
    // The generator's result type may be wider than 32 bits, while the `%u` conversions need
    // exactly an `unsigned`.
    auto next = [&] { return unsigned(random()); };
    for (int i = 0; i < 1024; ++i) {
        char text[40];
        std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", 1970 + next() % 100, 1 + next() % 12,
            1 + next() % 28, next() % 24, next() % 60, next() % 60);
        texts.emplace_back(text);
    }
    return texts;
}

void bench_script_numbers_date_parse_iso(benchmark::State& state)
{
    Agent agent;
    auto texts = iso_texts();
    for (auto _ : state) {
        for (auto const& text : texts) {
            benchmark::DoNotOptimize(parse_date_text(agent, text));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(bench_script_numbers_date_parse_iso);

void bench_script_numbers_date_parse_iso_floor_strptime_timegm(benchmark::State& state)
{
    auto texts = iso_texts();
    for (auto _ : state) {
        for (auto const& text : texts) {
            // Cleared for each text, since strptime fills only the fields its format names and
            // timegm reads others too. timegm takes the fields as UTC, which matches the `Z`.
            tm fields {};
            strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &fields);
            benchmark::DoNotOptimize(timegm(&fields));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(bench_script_numbers_date_parse_iso_floor_strptime_timegm);

// The weekday is `Tue` whatever the date. The floor is not disturbed by that, as timegm ignores
// the weekday field.
std::vector<std::string> free_texts()
{
    std::vector<std::string> texts;
    char const* months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    std::mt19937 random(5);
    auto next = [&] { return unsigned(random()); };
    for (int i = 0; i < 1024; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "Tue %s %02u %04u %02u:%02u:%02u GMT+0100", months[next() % 12],
            1 + next() % 28, 1970 + next() % 100, next() % 24, next() % 60, next() % 60);
        texts.emplace_back(text);
    }
    return texts;
}

void bench_script_numbers_date_parse_free(benchmark::State& state)
{
    Agent agent;
    auto texts = free_texts();
    for (auto _ : state) {
        for (auto const& text : texts) {
            benchmark::DoNotOptimize(parse_date_text(agent, text));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(bench_script_numbers_date_parse_free);

void bench_script_numbers_date_parse_free_floor_strptime_timegm(benchmark::State& state)
{
    auto texts = free_texts();
    for (auto _ : state) {
        for (auto const& text : texts) {
            tm fields {};
            strptime(text.c_str(), "%a %b %d %Y %H:%M:%S GMT%z", &fields);
            benchmark::DoNotOptimize(timegm(&fields));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(bench_script_numbers_date_parse_free_floor_strptime_timegm);

void bench_script_numbers_math_round_pow(benchmark::State& state)
{
    auto values = random_doubles(4096);
    for (auto _ : state) {
        for (double x : values) {
            benchmark::DoNotOptimize(math_round_f64(x));
            benchmark::DoNotOptimize(math_pow_f64(x, 0.5));
        }
    }
    // One item is a pair of calls, a round and a power, here and in the floor.
    state.SetItemsProcessed(int64_t(state.iterations() * values.size()));
}
BENCHMARK(bench_script_numbers_math_round_pow);

void bench_script_numbers_math_round_pow_floor_libm(benchmark::State& state)
{
    auto values = random_doubles(4096);
    for (auto _ : state) {
        for (double x : values) {
            // Halves go away from zero here, whereas JavaScript's Math.round takes them towards
            // positive infinity: -2.5 gives -3 here and -2 in a script. The floor compares cost,
            // not results.
            benchmark::DoNotOptimize(std::round(x));
            benchmark::DoNotOptimize(std::pow(x, 0.5));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * values.size()));
}
BENCHMARK(bench_script_numbers_math_round_pow_floor_libm);

void bench_script_numbers_exact_sum(benchmark::State& state)
{
    auto values = random_doubles(size_t(1) << 16);
    for (double& x : values) {
        // Keeps the fraction and scales it by 2^0 to 2^63, the power taken from the low six bits
        // of the old value. Doubles of 2^52 and above have no fraction and become 0. Each
        // magnitude stays below 2^63, so 65536 of them sum to less than 2^79 and cannot overflow.
        x = std::ldexp(x - std::trunc(x), int(std::bit_cast<uint64_t>(x) % 64));
    }
    for (auto _ : state) {
        ExactSum sum;
        for (double x : values) {
            sum.add(x);
        }
        // Taking the result is timed as well, but once for 65536 additions.
        benchmark::DoNotOptimize(sum.sum());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * values.size()));
}
BENCHMARK(bench_script_numbers_exact_sum);

void bench_script_numbers_exact_sum_floor_plain_loop(benchmark::State& state)
{
    auto values = random_doubles(size_t(1) << 16);
    for (double& x : values) {
        // Must stay the same as the scaling in the exact-sum benchmark, or the two would add
        // different numbers.
        x = std::ldexp(x - std::trunc(x), int(std::bit_cast<uint64_t>(x) % 64));
    }
    for (auto _ : state) {
        double sum = 0;
        for (double x : values) {
            // Rounds after each addition, so the order matters: 2^60 + 0.5 - 2^60 gives 0.
            sum += x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * values.size()));
}
BENCHMARK(bench_script_numbers_exact_sum_floor_plain_loop);

}

BENCHMARK_MAIN();

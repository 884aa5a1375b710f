// Script engine values: string interning, concatenation chains, number text in both
// directions, big-integer multiplication and property reads along a prototype chain, each beside the nearest
// standard-library or GMP operation measured in the same run.
#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_to_number.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace {

using namespace ozmin::vm;

// Sizes the texts, the doubles and the number texts alike, so it is also the item count of one
// iteration in the benchmarks that use them.
constexpr size_t text_count = 1000000;

// Built on the first call and kept until exit. Callers fetch it before their timed loop, so the
// generation stays out of the figures. Nothing filters duplicates: distinctness rests on drawing a
// million values from 2^64 possible ones.
std::vector<std::string> const& distinct_texts()
{
    static std::vector<std::string> const texts = [] {
        std::vector<std::string> out;
        out.reserve(text_count);
        std::mt19937_64 random(42);
        for (size_t i = 0; i < text_count; ++i) {
            // Sixteen zero-padded digits plus the terminator that snprintf writes; the explicit
            // length 16 below leaves the terminator out of the string.
            char text[17];
            std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(random()));
            out.emplace_back(text, 16);
        }
        return out;
    }();
    return texts;
}

void bench_vm_values_intern_distinct(benchmark::State& state)
{
    auto const& texts = distinct_texts();
    for (auto _ : state) {
        // A new heap per iteration makes each text new to it. Creating and destroying the heap are
        // therefore part of the time.
        Heap heap;
        for (auto const& text : texts) {
            benchmark::DoNotOptimize(heap.string_from_str(text));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(bench_vm_values_intern_distinct)->Unit(benchmark::kMillisecond);

void bench_vm_values_intern_distinct_floor_unordered_set(benchmark::State& state)
{
    auto const& texts = distinct_texts();
    for (auto _ : state) {
        // Starts empty without a reserve, so growth and rehashing are timed, as are the copy of
        // each string and the destruction of the set.
        std::unordered_set<std::string> set;
        for (auto const& text : texts) {
            benchmark::DoNotOptimize(set.insert(text));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(bench_vm_values_intern_distinct_floor_unordered_set)->Unit(benchmark::kMillisecond);

// The hit path: one heap outlives all iterations and has been given every text before the timing
// starts, so the timed calls pass only texts it has already received.
void bench_vm_values_intern_repeated(benchmark::State& state)
{
    auto const& texts = distinct_texts();
    Heap heap;
    for (auto const& text : texts) {
        heap.string_from_str(text);
    }
    for (auto _ : state) {
        for (auto const& text : texts) {
            benchmark::DoNotOptimize(heap.string_from_str(text));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(bench_vm_values_intern_repeated)->Unit(benchmark::kMillisecond);

void bench_vm_values_intern_repeated_floor_unordered_set(benchmark::State& state)
{
    auto const& texts = distinct_texts();
    std::unordered_set<std::string> set(texts.begin(), texts.end());
    for (auto _ : state) {
        for (auto const& text : texts) {
            // A lookup only: it hashes and compares, but copies no string and inserts nothing.
            benchmark::DoNotOptimize(set.find(text));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(bench_vm_values_intern_repeated_floor_unordered_set)->Unit(benchmark::kMillisecond);

// With 7 bytes per append and a 20-byte start, the finished chain is 20 + 7 * 100000 = 700020
// bytes long.
constexpr size_t append_count = 100000;

// Each iteration builds its chain in a new agent, so no strings carry over. The characters of the
// result are never read here, so any work that string_concat might put off until a read would not
// show in the figure.
void bench_vm_values_concat_chain(benchmark::State& state)
{
    for (auto _ : state) {
        Agent agent;
        Value accumulator = agent.heap.string_from_str("start of the chain: ");
        Value piece = Value::small_string("abcdefg");
        for (size_t i = 0; i < append_count; ++i) {
            accumulator = string_concat(agent, accumulator, piece);
        }
        benchmark::DoNotOptimize(accumulator);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * append_count));
}
BENCHMARK(bench_vm_values_concat_chain)->Unit(benchmark::kMillisecond);

void bench_vm_values_concat_chain_floor_std_string(benchmark::State& state)
{
    for (auto _ : state) {
        // No reserve: the string reallocates as it grows, and those copies belong to the floor.
        std::string accumulator = "start of the chain: ";
        for (size_t i = 0; i < append_count; ++i) {
            accumulator += "abcdefg";
        }
        benchmark::DoNotOptimize(accumulator);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * append_count));
}
BENCHMARK(bench_vm_values_concat_chain_floor_std_string)->Unit(benchmark::kMillisecond);

// Random bit patterns rather than evenly spread values, so the exponents cover the whole range of
// a double, with both signs. Both formatting benchmarks and number_texts draw on this one list.
std::vector<double> const& random_doubles()
{
    static std::vector<double> const values = [] {
        std::vector<double> out;
        out.reserve(text_count);
        std::mt19937_64 random(7);
        while (out.size() < text_count) {
            double x = std::bit_cast<double>(random());
            // An exponent field of all ones means infinity or NaN, about one pattern in 2048.
            // Rejected draws are replaced, because the loop counts stored values and not attempts.
            if (std::isfinite(x)) {
                out.push_back(x);
            }
        }
        return out;
    }();
    return values;
}

void bench_vm_values_number_to_text(benchmark::State& state)
{
    auto const& values = random_doubles();
    for (auto _ : state) {
        for (double x : values) {
            NumberTextBuffer buffer;
            format_number_decimal(buffer, x);
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * values.size()));
}
BENCHMARK(bench_vm_values_number_to_text)->Unit(benchmark::kMillisecond);

void bench_vm_values_number_to_text_floor_to_chars(benchmark::State& state)
{
    auto const& values = random_doubles();
    for (auto _ : state) {
        for (double x : values) {
            // The shortest round-trip form needs at most 24 characters, as in
            // -1.7976931348623157e+308, so 32 always suffice.
            char text[32];
            benchmark::DoNotOptimize(std::to_chars(text, text + sizeof(text), x));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * values.size()));
}
BENCHMARK(bench_vm_values_number_to_text_floor_to_chars)->Unit(benchmark::kMillisecond);

// Gives both parsing benchmarks the same input: the shortest text that reads back as the same
// double. to_chars writes no leading plus sign, which from_chars would reject.
std::vector<std::string> const& number_texts()
{
    static std::vector<std::string> const texts = [] {
        std::vector<std::string> out;
        out.reserve(text_count);
        for (double x : random_doubles()) {
            char text[32];
            auto end = std::to_chars(text, text + sizeof(text), x).ptr;
            // to_chars writes no terminator, so the string is made from the range up to the
            // returned end.
            out.emplace_back(text, end);
        }
        return out;
    }();
    return texts;
}

void bench_vm_values_text_to_number(benchmark::State& state)
{
    auto const& texts = number_texts();
    for (auto _ : state) {
        for (auto const& text : texts) {
            benchmark::DoNotOptimize(string_to_number_double(text));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(bench_vm_values_text_to_number)->Unit(benchmark::kMillisecond);

void bench_vm_values_text_to_number_floor_from_chars(benchmark::State& state)
{
    auto const& texts = number_texts();
    for (auto _ : state) {
        for (auto const& text : texts) {
            double x = 0;
            std::from_chars(text.data(), text.data() + text.size(), x);
            benchmark::DoNotOptimize(x);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(bench_vm_values_text_to_number_floor_from_chars)->Unit(benchmark::kMillisecond);

// Two operands of 2^20 bits (the size cap), their product over the cap: the engine's
// multiplication computes it and then refuses it, as a script would see.
void bench_vm_values_bigint_multiply(benchmark::State& state)
{
    Agent agent;
    // 262144 digits of 4 bits are 1048576 bits, and the leading e has its top bit set, so the
    // operand fills all of them. Its square needs 2097152 bits. The prefix marks the text as
    // hexadecimal.
    std::string hex = "0x" + std::string(262144, 'e');
    Value a = string_to_bigint(agent, agent.heap.string_from_str(hex)).value();
    for (auto _ : state) {
        // Refilled for each multiplication, so that steps used by earlier iterations cannot add up
        // and stop a later one.
        agent.step_budget = UINT32_MAX;
        auto product = apply_bigint_binary_operator(agent, BinaryOpcode::Multiplication, a, a);
        benchmark::DoNotOptimize(product);
        // Keeps the first big integer, the operand, and drops later ones; the operand must
        // therefore stay the first one this agent creates. The next line drops the errors. Without
        // both, the lists could grow with the iteration count. The product must not be used after
        // this point.
        agent.heap.bigints.truncate(1);
        agent.heap.errors.truncate(0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(bench_vm_values_bigint_multiply)->Unit(benchmark::kMillisecond);

void bench_vm_values_bigint_multiply_floor_mpz_mul(benchmark::State& state)
{
    // Has to come before the first mpz_init, since GMP's memory functions must not change while
    // numbers allocated through other ones are alive.
    install_bigint_memory_functions();
    mpz_t a, product;
    mpz_init(a);
    mpz_init(product);
    std::string hex(262144, 'e');
    mpz_set_str(a, hex.c_str(), 16);
    for (auto _ : state) {
        // The product keeps its storage between iterations, so only the first multiplication has
        // to enlarge it. Passing the operand twice lets GMP take its squaring path, and the
        // engine's benchmark squares its operand too.
        mpz_mul(product, a, a);
        benchmark::DoNotOptimize(product);
    }
    mpz_clear(a);
    mpz_clear(product);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(bench_vm_values_bigint_multiply_floor_mpz_mul)->Unit(benchmark::kMillisecond);

// Property reads without collection: 9 names (every third of each level's 8) read from the
// last of a chain of three objects of 8 properties each, so a third of the reads walk to the
// first object.
constexpr int chain_names = 8;

void bench_vm_values_get_along_chain(benchmark::State& state)
{
    Agent agent;
    Heap& heap = agent.heap;
    std::vector<PropertyKey> keys;
    // Holds the prototype for the next object to be made. After the loop it is the last object,
    // the leaf where the reads begin.
    Value prototype;
    for (int level = 0; level < 3; ++level) {
        auto object = ordinary_object_create_empty(heap, prototype);
        for (int i = 0; i < chain_names; ++i) {
            // The level is part of the name, so no object shadows a name of another: name_0_3 is
            // found only on the first object.
            PropertyKey key = property_key_from_str(heap, "name_" + std::to_string(level) + "_" + std::to_string(i));
            (void)ordinary_object_append_property(heap, object, key, Value::integer(i), std::nullopt);
            if (i % 3 == 0) {
                keys.push_back(key);
            }
        }
        prototype = Value::heap(ValueTag::Object, object.value());
    }
    auto leaf = *Object::try_from(prototype);
    for (auto _ : state) {
        // The keys have the values 0, 3 and 6 on each of three levels, so a round adds 27 and an
        // iteration 27000 over 9000 reads. The reported time is for all 9000.
        int64_t sum = 0;
        for (int round = 0; round < 1000; ++round) {
            for (PropertyKey key : keys) {
                sum += get(agent, leaf, key).value().inline_integer();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(bench_vm_values_get_along_chain)->Unit(benchmark::kMicrosecond);

// The same names and values in three hash maps. A name of level 2, 1 or 0 takes one, two or three
// lookups, which makes 3 * (1 + 2 + 3) = 18 per round and 18000 per iteration.
void bench_vm_values_get_along_chain_floor_unordered_map(benchmark::State& state)
{
    std::vector<std::unordered_map<std::string, int64_t>> chain(3);
    std::vector<std::pair<int, std::string>> names;
    for (int level = 0; level < 3; ++level) {
        for (int i = 0; i < chain_names; ++i) {
            std::string name = "name_" + std::to_string(level) + "_" + std::to_string(i);
            chain[size_t(level)][name] = i;
            if (i % 3 == 0) {
                names.emplace_back(level, name);
            }
        }
    }
    for (auto _ : state) {
        int64_t sum = 0;
        for (int round = 0; round < 1000; ++round) {
            for (auto const& [level, name] : names) {
                // The leaf is the last map; walk towards the first as the chain does.
                for (int at = 2; at >= 0; --at) {
                    auto found = chain[size_t(at)].find(name);
                    if (found != chain[size_t(at)].end()) {
                        sum += found->second;
                        break;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(bench_vm_values_get_along_chain_floor_unordered_map)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();

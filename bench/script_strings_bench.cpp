/*
 * Times indexOf, split, replaceAll and normalize of String.prototype on texts of about 1 MiB, each
 * beside a floor in plain C++ or a C library. A text is generated in UTF-8, turned into an engine
 * string on an Agent's heap, and passed as the receiver to the method that Engine looked up. The
 * floor works on the same bytes, and both sides report bytes processed, so their rates compare
 * directly. Values belong to the agent they were made on, so replacing an agent means fetching the
 * method and the string again.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <utf8proc.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"

using namespace ozmin::vm;

namespace {

// About 1 MiB of words: ASCII, or Cyrillic (two bytes a letter).
std::string text_of_words(bool cyrillic)
{
    char const* ascii[] = { "message", "widget", "the", "of", "settings", "storage", "value", "quoted" };
    char const* russian[] = { "\xD1\x81\xD0\xBE\xD0\xBE\xD0\xB1\xD1\x89\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5",
        "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB6\xD0\xB5\xD1\x82", "\xD0\xB8", "\xD0\xB2",
        "\xD0\xBD\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB8",
        "\xD0\xB7\xD0\xBD\xD0\xB0\xD1\x87\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5" };
    std::string text;
    uint32_t seed = 7;
    while (text.size() < (1u << 20)) {
        seed = seed * 1103515245 + 12345;
        // The divisors are the lengths of the two lists and must change with them. From seed 7 the
        // first shifted value is 52332, which picks entry 4, `settings`, or Cyrillic entry 0.
        text += cyrillic ? russian[(seed >> 16) % 6] : ascii[(seed >> 16) % 8];
        // The split benchmark and its floor cut at exactly this separator, and no word contains
        // it.
        text += ", ";
    }
    return text;
}

// A realm on a fresh agent, and the String.prototype method named `name`.
struct Engine {
    std::unique_ptr<Agent> agent = std::make_unique<Agent>();
    // Each call creates another realm on the agent, so it belongs outside the timed part. The
    // function returned is tied to the present agent and must be looked up again after that is
    // replaced.
    Value method(std::string_view name)
    {
        auto created = create_realm(*agent);
        Value global = realm_global_object(agent->heap, created.realm);
        Value string = *get(*agent, *Object::try_from(global), property_key_from_str(agent->heap, "String"));
        Value prototype = *get(*agent, *Object::try_from(string), property_key_from_str(agent->heap, "prototype"));
        return *get(*agent, *Object::try_from(prototype), property_key_from_str(agent->heap, name));
    }
};

// The needle: `length` bytes of the text's own words ending in a letter the words never use
// (z, or Cyrillic yu), put once at the text's end. Its head matches often, so the search reads
// the whole text and tries many starts, as the floor does.
std::string needle_of(std::string const& text, size_t length, bool cyrillic)
{
    std::string const rare = cyrillic ? "\xD1\x8E" : "z";
    // The rare letter counts towards `length`: 16 gives 15 bytes of text and a `z`. When the
    // length is no more than the letter itself, the head is empty and the needle is the letter
    // alone.
    std::string needle = text.substr(0, length > rare.size() ? length - rare.size() : 0);
    // A byte with its two top bits set starts a multi-byte letter, so one left at the end has lost
    // its continuation. For Cyrillic and length 9 the head is 7 bytes, three letters and a lead
    // byte; dropping that leaves 6, and the needle has 8 bytes.
    while (!needle.empty() && (uint8_t(needle.back()) & 0xC0) == 0xC0) {
        needle.pop_back(); // Never a lead byte without its continuation.
    }
    return needle + rare;
}

// The text with the needle once at its end.
std::string text_ending_in(std::string const& needle, bool cyrillic) { return text_of_words(cyrillic) + needle; }

void index_of(benchmark::State& state, bool cyrillic)
{
    // The text is generated the same way each time, so the needle's head is also how the haystack
    // begins. The floor builds both strings by the same calls.
    std::string needle = needle_of(text_of_words(cyrillic), size_t(state.range(0)), cyrillic);
    std::string text = text_ending_in(needle, cyrillic);
    Engine engine;
    Value index_of = engine.method("indexOf");
    Value haystack = engine.agent->heap.string_from_str(text);
    Value arguments[1] = { engine.agent->heap.string_from_str(needle) };
    for (auto _ : state) {
        auto found = call(*engine.agent, index_of, haystack, ArgumentsList(arguments, 1));
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void index_of_floor_memmem(benchmark::State& state, bool cyrillic)
{
    std::string needle = needle_of(text_of_words(cyrillic), size_t(state.range(0)), cyrillic);
    std::string text = text_ending_in(needle, cyrillic);
    for (auto _ : state) {
        void* found = memmem(text.data(), text.size(), needle.data(), needle.size());
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void bench_script_strings_index_of_ascii(benchmark::State& state) { index_of(state, false); }
void bench_script_strings_index_of_cyrillic(benchmark::State& state) { index_of(state, true); }
void bench_script_strings_index_of_floor_memmem_ascii(benchmark::State& state) { index_of_floor_memmem(state, false); }
void bench_script_strings_index_of_floor_memmem_cyrillic(benchmark::State& state)
{
    index_of_floor_memmem(state, true);
}
BENCHMARK(bench_script_strings_index_of_ascii)->RangeMultiplier(4)->Range(1, 64);
BENCHMARK(bench_script_strings_index_of_floor_memmem_ascii)->RangeMultiplier(4)->Range(1, 64);
// Starts at 2 because the Cyrillic rare letter alone takes two bytes. The lengths run are 2, 4, 16
// and 64.
BENCHMARK(bench_script_strings_index_of_cyrillic)->RangeMultiplier(4)->Range(2, 64);
BENCHMARK(bench_script_strings_index_of_floor_memmem_cyrillic)->RangeMultiplier(4)->Range(2, 64);

void bench_script_strings_split(benchmark::State& state)
{
    std::string text = text_of_words(false);
    Engine engine;
    Value split = engine.method("split");
    Value haystack = engine.agent->heap.string_from_str(text);
    // Made without a heap, so this argument stays usable when the loop replaces the agent.
    Value arguments[1] = { Value::small_string(", ") };
    for (auto _ : state) {
        auto pieces = call(*engine.agent, split, haystack, ArgumentsList(arguments, 1));
        benchmark::DoNotOptimize(pieces);
        state.PauseTiming();
        // Each split leaves a large array of pieces on the heap, so the next one starts on a fresh
        // agent, with the change kept out of the time. The assignment destroys the old agent, and
        // `split` and `haystack` must both be made again before the next call.
        engine.agent = std::make_unique<Agent>();
        split = engine.method("split");
        haystack = engine.agent->heap.string_from_str(text);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(bench_script_strings_split);

// The floor of split and replaceAll: a find loop making the same pieces.
void bench_script_strings_split_floor_find_loop(benchmark::State& state)
{
    std::string text = text_of_words(false);
    for (auto _ : state) {
        std::vector<std::string> pieces;
        std::string_view view = text;
        size_t start = 0;
        for (size_t hit = view.find(", "); hit != std::string_view::npos; hit = view.find(", ", start)) {
            pieces.emplace_back(view.substr(start, hit - start));
            // The 2 is the length of the separator and must change with it.
            start = hit + 2;
        }
        // The rest after the last separator is a piece too, even when empty, as in JavaScript:
        // `the, of, ` gives `the`, `of` and an empty string. The generated text ends with a
        // separator, so its last piece is empty.
        pieces.emplace_back(view.substr(start));
        benchmark::DoNotOptimize(pieces.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(bench_script_strings_split_floor_find_loop);

void bench_script_strings_replace_all(benchmark::State& state)
{
    std::string text = text_of_words(false);
    Engine engine;
    Value replace_all = engine.method("replaceAll");
    Value haystack = engine.agent->heap.string_from_str(text);
    // Of the eight words only `the` contains the needle, so about one word in eight is replaced.
    // Both strings have three letters, so the result is as long as the input.
    Value arguments[2] = { Value::small_string("the"), Value::small_string("THE") };
    for (auto _ : state) {
        auto result = call(*engine.agent, replace_all, haystack, ArgumentsList(arguments, 2));
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(bench_script_strings_replace_all);

void bench_script_strings_replace_all_floor_find_loop(benchmark::State& state)
{
    std::string text = text_of_words(false);
    for (auto _ : state) {
        // Starts empty in each iteration, so the floor's time includes growing the buffer.
        std::string out;
        std::string_view view = text;
        size_t start = 0;
        for (size_t hit = view.find("the"); hit != std::string_view::npos; hit = view.find("the", start)) {
            out.append(view.substr(start, hit - start));
            out.append("THE");
            start = hit + 3;
        }
        out.append(view.substr(start));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(bench_script_strings_replace_all_floor_find_loop);

// Decomposed Latin text: every accented letter as a base and a combining mark.
std::string decomposed_text()
{
    std::string text;
    while (text.size() < (1u << 20)) {
        // Each letter with its mark takes three bytes and composes to a single letter of two, so
        // these 26 bytes shrink to 22. A hex escape swallows any hex digits after it, so a mark
        // followed by a letter from a to f would need the literal split there.
        text += "cafe\xCC\x81 re\xCC\x81sume\xCC\x81 na\xCC\x88ive ";
    }
    return text;
}

void bench_script_strings_normalize(benchmark::State& state)
{
    std::string text = decomposed_text();
    Engine engine;
    Value normalize = engine.method("normalize");
    Value string = engine.agent->heap.string_from_str(text);
    for (auto _ : state) {
        // Without an argument, normalize uses the form NFC, which the floor asks for with its
        // compose and stable options.
        auto result = call(*engine.agent, normalize, string, ArgumentsList());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(bench_script_strings_normalize);

void bench_script_strings_normalize_floor_utf8proc_map(benchmark::State& state)
{
    std::string text = decomposed_text();
    for (auto _ : state) {
        utf8proc_uint8_t* out = nullptr;
        auto length = utf8proc_map(reinterpret_cast<utf8proc_uint8_t const*>(text.data()),
            utf8proc_ssize_t(text.size()), &out, utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
        benchmark::DoNotOptimize(length);
        // utf8proc_map allocates the result with malloc and leaves it to the caller, so it is
        // freed in each iteration. Both the allocation and the release count in the floor's time.
        std::free(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(bench_script_strings_normalize_floor_utf8proc_map);

}

BENCHMARK_MAIN();

// Regular-expression search over about 1 MiB of English and of Cyrillic words: the quarrow
// matcher on its own (every match of the pattern, start to end) and through
// String.prototype.match with a global RegExp in a realm. The floors in the same run: a
// `memmem` loop over the literal needle, and std::regex over the same text and pattern.
#include <cstdint>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/quarrow/matcher.h"

using namespace ozmin::vm;

namespace {

// About 1 MiB of words and punctuation, a line break every twelve words: ASCII, or Cyrillic
// (two bytes a letter).
std::string text_of_words(bool cyrillic)
{
    char const* ascii[]
        = { "message", "widget", "the", "of", "settings", "storage", "value", "quoted", "user@example.com", "42" };
    char const* russian[] = { "\xD1\x81\xD0\xBE\xD0\xBE\xD0\xB1\xD1\x89\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5",
        "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB6\xD0\xB5\xD1\x82", "\xD0\xB8", "\xD0\xB2",
        "\xD0\xBD\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB8",
        "\xD0\xB7\xD0\xBD\xD0\xB0\xD1\x87\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5",
        "\xD1\x85\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xBB\xD0\xB8\xD1\x89\xD0\xB5",
        "\xD0\xBF\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xB7\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C@example.com",
        "42" };
    std::string text;
    uint32_t seed = 7;
    int words = 0;
    // The size is tested before a word is added, so the text passes 1 MiB by at most one word and
    // its separator.
    while (text.size() < (1u << 20)) {
        // Unsigned arithmetic wraps at 2^32, which keeps the sequence the same on each run. The
        // word is picked from bits 16 and up, because the low bits of such a generator repeat
        // after short periods.
        seed = seed * 1103515245 + 12345;
        // The divisors are the lengths of the two lists and must change with them. The first step
        // from seed 7 gives 52332 after the shift, so English starts with entry 2, `the`, and
        // Cyrillic with entry 6.
        text += cyrillic ? russian[(seed >> 16) % 9] : ascii[(seed >> 16) % 10];
        text += ++words % 12 == 0 ? "\n" : " ";
    }
    return text;
}

// The patterns: what each measures, for English and for Cyrillic.
struct Pattern {
    char const* english;
    char const* cyrillic;
    // Holds only what the pattern itself needs. `core` and `script` add `u` for Cyrillic, and
    // `script` adds `g` as well.
    char const* flags;
};
// The benchmark argument is an index into this table, so a new entry also needs a wider DenseRange
// at the registrations below. Entry 0 must stay a plain, non-empty literal, since the memmem floor
// searches for its bytes as they stand.
Pattern const patterns[] = {
    { "storage", "\xD1\x85\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xBB\xD0\xB8\xD1\x89\xD0\xB5", "" }, // 0: literal
    { "STORAGE", "\xD0\xA5\xD0\xA0\xD0\x90\xD0\x9D\xD0\x98\xD0\x9B\xD0\x98\xD0\xA9\xD0\x95", "i" }, // 1: literal, i
    { "\\d+", "\\d+", "" }, // 2
    { "[a-z]+", "[\xD0\xB0-\xD1\x8F]+", "" }, // 3
    { "\\s+", "\\s+", "" }, // 4
    { "message|widget|settings", "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB6\xD0\xB5\xD1\x82|\xD0\xB8|\xD0\xB2", "" }, // 5
    { "^.*$", "^.*$", "m" }, // 6: lines
    { "\\w+@\\w+\\.\\w+", "[^\\s@]+@\\w+\\.\\w+", "" }, // 7: e-mail-like
};

// The first call builds both texts, whichever is asked for, and the callers make it before their
// timed loops. The statics live until the program ends, so views and iterators into them stay
// valid.
std::string const& text(bool cyrillic)
{
    static std::string const english = text_of_words(false);
    static std::string const russian = text_of_words(true);
    return cyrillic ? russian : english;
}

// Every match of the pattern over the text with the matcher alone (a global search).
void core(benchmark::State& state, bool cyrillic)
{
    auto const& p = patterns[state.range(0)];
    std::string const& subject_text = text(cyrillic);
    std::string flags = std::string(p.flags) + (cyrillic ? "u" : "");
    // Compiled once, ahead of the loop, so the figure covers matching alone.
    auto program = quarrow::compile_pattern(cyrillic ? p.cyrillic : p.english, flags);
    quarrow::Subject subject;
    std::u16string units;
    if (cyrillic) {
        // The engine's own UTF-16 copy of a non-ASCII subject.
        for (size_t at = 0; at < subject_text.size();) {
            // The lead byte gives the width: one byte below 0x80, two below 0xE0, otherwise three.
            // The bytes 0xD1 0x81 give (0x11 << 6) | 0x01 = 0x441. Each code point becomes a
            // single UTF-16 unit, so the word lists must hold nothing that takes four bytes in
            // UTF-8.
            unsigned char c = subject_text[at];
            char32_t code_point = c;
            size_t width = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
            if (width == 2) {
                code_point = ((c & 0x1F) << 6) | (subject_text[at + 1] & 0x3F);
            } else if (width == 3) {
                code_point = ((c & 0x0F) << 12) | ((subject_text[at + 1] & 0x3F) << 6) | (subject_text[at + 2] & 0x3F);
            }
            units += char16_t(code_point);
            at += width;
        }
        subject.form = quarrow::SubjectForm::Utf16;
        // Only a pointer and a length are handed over, so `units` is complete by now and is
        // declared outside the branch to last through the timed loop.
        subject.units = { units.data(), units.size() };
    } else {
        subject.form = quarrow::SubjectForm::Bytes;
        subject.bytes = { reinterpret_cast<uint8_t const*>(subject_text.data()), subject_text.size() };
    }
    size_t matches = 0;
    // One scratch object serves all the match calls, so setting it up is not part of the measured
    // time.
    quarrow::MatchScratch scratch;
    for (auto _ : state) {
        size_t position = 0;
        matches = 0;
        // The end of the text is itself a valid start, because a pattern such as `^.*$` can match
        // the empty line after a final line break.
        while (position <= subject.length()) {
            auto outcome = quarrow::match(**program, subject, position, false, {}, scratch);
            if (outcome.kind != quarrow::MatchOutcome::Kind::Match) {
                break;
            }
            ++matches;
            // The next search starts where the match ended. An empty match would be found again at
            // the same place for ever, so it moves on by one unit; at the end of the text that
            // passes the length and stops the loop.
            position = outcome.end > outcome.start ? outcome.end : outcome.end + 1;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = double(matches);
    // Counts the UTF-8 bytes for Cyrillic too, although the matcher reads 16-bit units there, so
    // the rate compares with that of the memmem floor.
    state.SetBytesProcessed(int64_t(state.iterations() * subject_text.size()));
}

// A realm with the global RegExp of a pattern, String.prototype.match and the subject.
struct ScriptSetup {
    std::unique_ptr<Agent> agent = std::make_unique<Agent>();
    Value match;
    Value regexp;
    Value subject;

    // Reads the constructor and the method through the global object, as a script would, and makes
    // the RegExp and the subject on the same agent. The results are dereferenced without a test,
    // so the pattern must compile and the names must exist.
    ScriptSetup(Pattern const& p, bool cyrillic)
    {
        auto created = create_realm(*agent);
        Heap& heap = agent->heap;
        Value global = realm_global_object(heap, created.realm);
        auto read = [&](Value object, char const* name) {
            return *get(*agent, *Object::try_from(object), property_key_from_str(heap, name));
        };
        Value regexp_constructor = read(global, "RegExp");
        match = read(read(read(global, "String"), "prototype"), "match");
        // With `g`, String.prototype.match returns all the matches; without it, it would stop at
        // the first and not do the work that `core` does.
        std::string flags = std::string(p.flags) + (cyrillic ? "gu" : "g");
        Value construct_arguments[2]
            = { heap.string_from_str(cyrillic ? p.cyrillic : p.english), heap.string_from_str(flags) };
        regexp = *construct(*agent, regexp_constructor, ArgumentsList(construct_arguments, 2));
        subject = heap.string_from_str(text(cyrillic));
    }
};

// The same through String.prototype.match(/.../g) in a realm. Nothing collects here, so a new
// realm replaces the old one (untimed) every eight runs.
void script(benchmark::State& state, bool cyrillic)
{
    auto const& p = patterns[state.range(0)];
    auto setup = std::make_unique<ScriptSetup>(p, cyrillic);
    int runs = 0;
    for (auto _ : state) {
        // The same RegExp can serve each run, because a global match sets its `lastIndex` back to
        // 0 before searching.
        Value arguments[1] = { setup->regexp };
        auto found = call(*setup->agent, setup->match, setup->subject, ArgumentsList(arguments, 1));
        benchmark::DoNotOptimize(found);
        if (++runs % 8 == 0) {
            state.PauseTiming();
            // The new setup is complete before the assignment destroys the old one, so two realms
            // exist for a moment. All three Values are replaced together with their agent.
            setup = std::make_unique<ScriptSetup>(p, cyrillic);
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text(cyrillic).size()));
}

// Floor: every occurrence of the literal by a `memmem` loop.
void memmem_floor(benchmark::State& state, bool cyrillic)
{
    std::string const& subject_text = text(cyrillic);
    std::string needle = cyrillic ? patterns[0].cyrillic : patterns[0].english;
    for (auto _ : state) {
        size_t count = 0;
        char const* at = subject_text.data();
        char const* end = at + subject_text.size();
        while (void const* hit = memmem(at, size_t(end - at), needle.data(), needle.size())) {
            ++count;
            // Steps over the whole hit, so occurrences do not overlap, as in a global search. An
            // empty needle would never advance.
            at = static_cast<char const*>(hit) + needle.size();
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * subject_text.size()));
}

// Floor: std::regex over the English text (ECMAScript grammar), every match.
void std_regex_floor(benchmark::State& state)
{
    auto const& p = patterns[state.range(0)];
    // English only: std::regex over `char` works byte by byte, so a class of two-byte letters
    // would become a class of single bytes.
    std::string const& subject_text = text(false);
    auto options = std::regex::ECMAScript;
    if (std::string_view(p.flags).find('i') != std::string_view::npos) {
        options |= std::regex::icase;
    }
    if (std::string_view(p.flags).find('m') != std::string_view::npos) {
        options |= std::regex::multiline;
    }
    std::regex re(p.english, options);
    for (auto _ : state) {
        size_t count = 0;
        // The iterator steps past empty matches by itself. It refers to `re` and to the text, so
        // both must outlive the loop.
        for (auto it = std::sregex_iterator(subject_text.begin(), subject_text.end(), re); it != std::sregex_iterator();
             ++it) {
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * subject_text.size()));
}

void bench_script_regexp_core_english(benchmark::State& state) { core(state, false); }
void bench_script_regexp_core_cyrillic(benchmark::State& state) { core(state, true); }
void bench_script_regexp_match_english(benchmark::State& state) { script(state, false); }
void bench_script_regexp_match_cyrillic(benchmark::State& state) { script(state, true); }
void bench_script_regexp_floor_memmem_english(benchmark::State& state) { memmem_floor(state, false); }
void bench_script_regexp_floor_memmem_cyrillic(benchmark::State& state) { memmem_floor(state, true); }
void bench_script_regexp_floor_std_regex(benchmark::State& state) { std_regex_floor(state); }

}

BENCHMARK(bench_script_regexp_core_english)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(bench_script_regexp_core_cyrillic)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(bench_script_regexp_match_english)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(bench_script_regexp_match_cyrillic)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
// The memmem floors take no argument, since they look for entry 0 alone; compare them with
// argument 0 of the others.
BENCHMARK(bench_script_regexp_floor_memmem_english)->Unit(benchmark::kMillisecond);
BENCHMARK(bench_script_regexp_floor_memmem_cyrillic)->Unit(benchmark::kMillisecond);
BENCHMARK(bench_script_regexp_floor_std_regex)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

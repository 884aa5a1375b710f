#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_case.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_case_tables.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

std::string mapped(Agent& agent, std::string_view text, CaseMapping mapping)
{
    Value s = agent.heap.string_from_str(text);
    auto result = map_case(agent, s, mapping);
    EXPECT_FALSE(result.is_error());
    Value value = result.value();
    return std::string(string_bytes(agent.heap, value));
}

}

TEST(StringCase, tables_are_of_one_unicode_version)
{
    EXPECT_EQ(case_tables::unicode_version, "15.0.0");
    EXPECT_GT(case_tables::lower_case.entries.size(), 1400u);
    EXPECT_GT(case_tables::upper_case.entries.size(), 1400u);
}

// Full mappings: SpecialCasing's unconditional entries, the simple ones, Final_Sigma, and
// lone surrogates kept.
TEST(StringCase, full_default_mappings_with_special_casing_and_final_sigma)
{
    Agent agent;
    testing::TestRealm realm(agent);
    struct Case {
        std::string_view input;
        CaseMapping mapping;
        std::string_view expected;
    };
    Case const cases[] = {
        { "Stra\xC3\x9F"
          "e",
            CaseMapping::Upper, "STRASSE" },
        { "\xEF\xAC\x83", CaseMapping::Upper, "FFI" }, // U+FB03 LATIN SMALL LIGATURE FFI
        { "\xC5\x89", CaseMapping::Upper, "\xCA\xBCN" }, // U+0149 gives two code points
        { "\xC4\xB0", CaseMapping::Lower, "i\xCC\x87" }, // U+0130 unconditional: i + U+0307
        { "\xCE\x90", CaseMapping::Upper, "\xCE\x99\xCC\x88\xCC\x81" }, // U+0390: three code points
        { "\xE1\xBE\x80", CaseMapping::Upper, "\xE1\xBC\x88\xCE\x99" }, // U+1F80 to U+1F08 U+0399
        // Final sigma at a word end, not alone and not before a letter.
        { "\xCE\x9F\xCE\xA3", CaseMapping::Lower, "\xCE\xBF\xCF\x82" },
        { "\xCE\xA3", CaseMapping::Lower, "\xCF\x83" },
        { "\xCE\x9F\xCE\xA3\xCE\x9F", CaseMapping::Lower, "\xCE\xBF\xCF\x83\xCE\xBF" },
        { "\xCE\x9F\xCE\xA3.", CaseMapping::Lower, "\xCE\xBF\xCF\x82." },
        // A case-ignorable apostrophe between the letter and the sigma.
        { "A'\xCE\xA3", CaseMapping::Lower, "a'\xCF\x82" },
        { "\xCE\x9F\xCE\xA3'A", CaseMapping::Lower, "\xCE\xBF\xCF\x83'a" },
        // Deseret (4-byte) letters map too.
        { "\xF0\x90\x90\x80", CaseMapping::Lower, "\xF0\x90\x90\xA8" },
        // A lone surrogate stays as it is.
        { "a\xED\xA0\x80"
          "B",
            CaseMapping::Upper,
            "A\xED\xA0\x80"
            "B" },
        { "a\xED\xA0\x80"
          "B",
            CaseMapping::Lower,
            "a\xED\xA0\x80"
            "b" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(mapped(agent, c.input, c.mapping), c.expected);
    }
}

// The size measured before a mapping is made is the size of the mapping made: over every
// code point (lone surrogates among them, each case-table entry, the sigmas in and out of
// Final_Sigma's context), twice, so that the second pass meets the kept sizes.
TEST(StringCase, measured_mappings_have_the_size_of_the_mapping_made)
{
    Agent agent;
    testing::TestRealm realm(agent);
    std::string text;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        wtf8_append_code_point(text, cp);
        if (cp == 0xDBFF) {
            text += "x"; // Keeps the lone lead before it from pairing with the trail after.
        }
    }
    text += "A\xCE\xA3 \xCE\xA3"
            "A\xCE\xA3";
    text += text;
    for (CaseMapping mapping : { CaseMapping::Lower, CaseMapping::Upper }) {
        SCOPED_TRACE(int(mapping));
        std::string made = mapped(agent, text, mapping);
        auto [units, bytes] = case_map_size_for_testing(text, mapping);
        EXPECT_EQ(units, wtf8_utf16_units(made));
        EXPECT_EQ(bytes, made.size());
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

// `count` U+0390 (whose capital is three code points) then `letters` ASCII letters: 716 MB of
// address space over 4 MiB of memory, one 2 MiB run of U+0390 mapped again and again and a
// last run copied in with the letters.
std::string_view repeated_greek_text(uint64_t count, uint64_t letters)
{
    constexpr uint64_t run = 2u << 20;
    uint64_t length = 2 * count + letters;
    uint64_t full = 2 * count / run;
    uint64_t mapped_length = (length + run - 1) / run * run;
    auto* base = static_cast<char*>(
        mmap(nullptr, mapped_length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    int fd = memfd_create("greek-run", 0);
    if (base == MAP_FAILED || fd < 0 || ftruncate(fd, off_t(run)) != 0) {
        std::_Exit(2);
    }
    auto* pattern = static_cast<char*>(mmap(nullptr, run, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    for (uint64_t i = 0; i < run; i += 2) {
        std::memcpy(pattern + i, "\xCE\x90", 2);
    }
    for (uint64_t k = 0; k < full; ++k) {
        if (mmap(base + k * run, run, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
            std::_Exit(2);
        }
    }
    char* tail = base + full * run;
    if (mmap(tail, mapped_length - full * run, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
        == MAP_FAILED) {
        std::_Exit(2);
    }
    uint64_t rest = 2 * count - full * run;
    std::memcpy(tail, pattern, rest);
    std::memset(tail + rest, 'a', letters);
    return { base, length };
}

// toUpperCase of `count` U+0390 then `letters` letters (3 * 357913941 = 2^30 - 1 units, and
// 2 147 483 646 bytes), with the address space only 64 MiB above what the process holds and a
// heap limit 16 MiB above its usage: exits 0 when the RangeError `expected` comes.
[[noreturn]] void upper_case_at_the_length_bound(uint64_t letters, std::string_view expected)
{
    Agent agent;
    testing::TestRealm realm(agent);
    std::string_view text = repeated_greek_text(357913941, letters);
    // A static text, never copied; only `map_case` reads it.
    auto index = agent.heap.strings.push(StringRecord::static_text(text, hash_unset));
    Value s = Value::heap(ValueTag::String, index.value());
    agent.heap_limit = agent.heap_usage_estimate() + (16u << 20);
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    uint64_t room = pages * uint64_t(sysconf(_SC_PAGESIZE)) + (64u << 20);
    rlimit limit { room, room };
    setrlimit(RLIMIT_AS, &limit);
    auto result = map_case(agent, s, CaseMapping::Upper);
    bool refused = result.is_error() && testing::thrown_kind(agent, result.error()) == ExceptionType::RangeError
        && testing::thrown_message(agent, result.error()) == expected;
    std::_Exit(refused ? 0 : 1);
}

}

// The length bound is asked of the exact size of the mapping before it is made (it would take
// 2.1 GB): 2^30 - 1 units pass it and meet the heap limit, 2^30 units are too long.
TEST(StringCaseDeathTest, the_length_bound_holds_at_two_to_the_thirty_units_before_the_mapping_is_made)
{
    EXPECT_EXIT(upper_case_at_the_length_bound(0, "Out of memory: allocation over the heap limit"),
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(upper_case_at_the_length_bound(1, "Invalid string length"), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(StringCase, an_unchanged_text_is_the_same_string)
{
    Agent agent;
    testing::TestRealm realm(agent);
    Value s = agent.heap.string_from_str("already lower case text");
    auto result = map_case(agent, s, CaseMapping::Lower);
    ASSERT_FALSE(result.is_error());
    EXPECT_EQ(result.value().bits(), s.bits());
}

TEST(StringCase, normalisation_runs_between_lone_surrogates)
{
    Agent agent;
    testing::TestRealm realm(agent);
    struct Case {
        std::string_view input;
        NormalForm form;
        std::string_view expected;
    };
    Case const cases[] = {
        { "e\xCC\x81", NormalForm::Nfc, "\xC3\xA9" },
        { "\xC3\xA9", NormalForm::Nfd, "e\xCC\x81" },
        { "\xEF\xAC\x81", NormalForm::Nfkc, "fi" },
        { "\xEF\xAC\x81", NormalForm::Nfc, "\xEF\xAC\x81" },
        // The combining accent after a lone surrogate does not compose with anything.
        { "e\xED\xA0\x80\xCC\x81", NormalForm::Nfc, "e\xED\xA0\x80\xCC\x81" },
        { "e\xCC\x81\xED\xB0\x80"
          "e\xCC\x81",
            NormalForm::Nfc, "\xC3\xA9\xED\xB0\x80\xC3\xA9" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        Value s = agent.heap.string_from_str(c.input);
        auto result = normalize_string(agent, s, c.form);
        ASSERT_FALSE(result.is_error());
        Value value = result.value();
        EXPECT_EQ(string_bytes(agent.heap, value), c.expected);
    }
    EXPECT_EQ(compare_canonical(agent, agent.heap.string_from_str("e\xCC\x81"), Value::small_string("\xC3\xA9")), 0);
    EXPECT_EQ(compare_canonical(agent, Value::small_string("a"), Value::small_string("b")), -1);
    // Code-point order: U+FF21 below U+1F600.
    EXPECT_EQ(
        compare_canonical(agent, Value::small_string("\xEF\xBC\xA1"), Value::small_string("\xF0\x9F\x98\x80")), -1);
}

}

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_case.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// A column of NormalizationTest.txt: code points in hexadecimal, separated by spaces.
std::string column_text(std::string const& column)
{
    std::istringstream in(column);
    std::string out;
    std::string hex;
    while (in >> hex) {
        wtf8_append_code_point(out, uint32_t(std::stoul(hex, nullptr, 16)));
    }
    return out;
}

}

// Unicode's NormalizationTest.txt (the unicode-data package, decompressed at configure time):
// for every line c1..c5, NFC(c1..c3) = c2, NFC(c4, c5) = c4, NFD(c1..c3) = c3, NFD(c4, c5) = c5,
// NFKC(any) = c4 and NFKD(any) = c5.
TEST(StringNormalization, the_unicode_normalization_test_holds_in_all_four_forms)
{
    std::ifstream file(OZMIN_NORMALIZATION_TEST_FILE);
    ASSERT_TRUE(file.good()) << "missing " << OZMIN_NORMALIZATION_TEST_FILE;
    Agent agent;
    testing::TestRealm realm(agent);
    std::string line;
    size_t checked = 0;
    size_t failures = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#' || line[0] == '@') {
            continue;
        }
        std::vector<std::string> c;
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5 && std::getline(fields, field, ';'); ++i) {
            c.push_back(column_text(field));
        }
        ASSERT_EQ(c.size(), 5u) << line;
        auto normal = [&](std::string const& text, NormalForm form) {
            Value s = agent.heap.string_from_str(text);
            auto result = normalize_string(agent, s, form);
            Value value = result.value();
            return std::string(string_bytes(agent.heap, value));
        };
        struct Check {
            int source;
            NormalForm form;
            int expected;
        };
        Check const checks[] = {
            { 0, NormalForm::Nfc, 1 },
            { 1, NormalForm::Nfc, 1 },
            { 2, NormalForm::Nfc, 1 },
            { 3, NormalForm::Nfc, 3 },
            { 4, NormalForm::Nfc, 3 },
            { 0, NormalForm::Nfd, 2 },
            { 1, NormalForm::Nfd, 2 },
            { 2, NormalForm::Nfd, 2 },
            { 3, NormalForm::Nfd, 4 },
            { 4, NormalForm::Nfd, 4 },
            { 0, NormalForm::Nfkc, 3 },
            { 1, NormalForm::Nfkc, 3 },
            { 2, NormalForm::Nfkc, 3 },
            { 3, NormalForm::Nfkc, 3 },
            { 4, NormalForm::Nfkc, 3 },
            { 0, NormalForm::Nfkd, 4 },
            { 1, NormalForm::Nfkd, 4 },
            { 2, NormalForm::Nfkd, 4 },
            { 3, NormalForm::Nfkd, 4 },
            { 4, NormalForm::Nfkd, 4 },
        };
        for (auto const& check : checks) {
            if (normal(c[size_t(check.source)], check.form) != c[size_t(check.expected)]) {
                ++failures;
                ADD_FAILURE() << line << " form " << int(check.form) << " column " << check.source + 1;
            }
        }
        ++checked;
        if (failures > 20) {
            break;
        }
        // Strings made here are garbage; a fresh agent now and then keeps the heap small.
    }
    EXPECT_GT(checked, 19000u);
}

namespace {

// Every column of NormalizationTest.txt, one after another, then ASCII around a lone surrogate
// and a combining mark; empty when the file is missing.
std::string joined_columns()
{
    std::ifstream file(OZMIN_NORMALIZATION_TEST_FILE);
    std::string joined;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#' || line[0] == '@') {
            continue;
        }
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5 && std::getline(fields, field, ';'); ++i) {
            joined += column_text(field);
        }
    }
    joined += "a\xED\xA0\x80\xCC\x81"
              "b";
    return joined;
}

}

// Cutting a text into pieces where the cut changes nothing: every column of the Unicode test
// (its hardest sequences, one after another so that they also meet at the seams) gives the
// same normal form in pieces of 1 and 5 bytes as in one piece, in all four forms.
TEST(StringNormalization, forms_made_in_pieces_equal_the_form_made_whole)
{
    std::string joined = joined_columns();
    ASSERT_GT(joined.size(), 100000u);
    for (NormalForm form : { NormalForm::Nfc, NormalForm::Nfd, NormalForm::Nfkc, NormalForm::Nfkd }) {
        SCOPED_TRACE(int(form));
        std::string whole = normalize_text_in_pieces_for_testing(joined, form, joined.size());
        EXPECT_EQ(normalize_text_in_pieces_for_testing(joined, form, 1), whole);
        EXPECT_EQ(normalize_text_in_pieces_for_testing(joined, form, 5), whole);
    }
}

// A decomposition too large to build is measured code point by code point: its size is the
// size of the form made, over the Unicode test's sequences (with reordering, Hangul, lone
// surrogates and ASCII) and each code point alone, below and past the cached ones' low bits.
TEST(StringNormalization, measured_decompositions_have_the_size_of_the_form_made)
{
    std::string joined = joined_columns();
    ASSERT_GT(joined.size(), 100000u);
    std::string singles;
    for (uint32_t cp : { 0x41u, 0xC5u, 0x1E9Bu, 0xAC00u, 0xD4DBu, 0xFDFAu, 0x1D15Eu, 0x2F800u, 0xD800u, 0x1C5u,
             0x10000u, 0x10100u, 0x3300u, 0x3400u }) {
        wtf8_append_code_point(singles, cp);
    }
    for (NormalForm form : { NormalForm::Nfd, NormalForm::Nfkd }) {
        SCOPED_TRACE(int(form));
        for (std::string const& text : { joined, singles, singles + singles }) {
            std::string made = normalize_text_in_pieces_for_testing(text, form, text.size());
            auto [units, bytes] = decomposition_size_for_testing(text, form);
            EXPECT_EQ(units, wtf8_utf16_units(made));
            EXPECT_EQ(bytes, made.size());
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

// NFKD of 1.5 MiB of U+FDFA under an 8 MiB heap limit, with the address space only 32 MiB
// above what the process holds: exits 0 when the heap-limit RangeError comes.
[[noreturn]] void refuse_a_growing_form_in_little_address_space()
{
    Agent agent;
    testing::TestRealm realm(agent);
    agent.heap_limit = 8u << 20;
    std::string text;
    for (int i = 0; i < 512 * 1024; ++i) {
        text += "\xEF\xB7\xBA"; // U+FDFA
    }
    Value s = agent.heap.string_from_str(text);
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    uint64_t room = pages * uint64_t(sysconf(_SC_PAGESIZE)) + (32u << 20);
    rlimit limit { room, room };
    setrlimit(RLIMIT_AS, &limit);
    auto result = normalize_string(agent, s, NormalForm::Nfkd);
    bool refused = result.is_error();
    std::_Exit(refused ? 0 : 1);
}

}

// NFKD of U+FDFA 59652323 times (18 UTF-16 units each, 2^30 - 10 in all) then `letters` ASCII
// letters, with the address space only the text and 64 MiB above what the process holds and
// a heap limit 16 MiB above its usage: exits 0 when the RangeError `expected` comes.
[[noreturn]] void normalize_at_the_length_bound(uint64_t letters, std::string_view expected)
{
    Agent agent;
    testing::TestRealm realm(agent);
    constexpr uint64_t count = 59652323;
    uint64_t length = 3 * count + letters;
    char* data = new char[length];
    for (uint64_t i = 0; i < count; ++i) {
        std::memcpy(data + 3 * i, "\xEF\xB7\xBA", 3);
    }
    std::memset(data + 3 * count, 'a', letters);
    Value s = agent.heap.string_from_owned_text(data, length, length);
    agent.heap_limit = agent.heap_usage_estimate() + (16u << 20);
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    uint64_t room = pages * uint64_t(sysconf(_SC_PAGESIZE)) + length + (64u << 20);
    rlimit limit { room, room };
    setrlimit(RLIMIT_AS, &limit);
    auto result = normalize_string(agent, s, NormalForm::Nfkd);
    bool refused = result.is_error() && testing::thrown_kind(agent, result.error()) == ExceptionType::RangeError
        && testing::thrown_message(agent, result.error()) == expected;
    std::_Exit(refused ? 0 : 1);
}

// NFKD grows U+FDFA eighteen times: the normal form (27 MiB, and utf8proc's 37 MiB buffer of
// it) is refused before it is built in native memory.
TEST(StringNormalizationDeathTest, a_growing_form_is_refused_before_it_is_built_in_native_memory)
{
    EXPECT_EXIT(refuse_a_growing_form_in_little_address_space(), ::testing::ExitedWithCode(0), "");
}

// The length bound is asked of the exact size of the form before it is made (the form would
// take 1.97 GB): 2^30 - 1 units pass it and meet the heap limit, 2^30 units are too long.
TEST(StringNormalizationDeathTest, the_length_bound_holds_at_two_to_the_thirty_units_before_the_form_is_made)
{
    EXPECT_EXIT(normalize_at_the_length_bound(9, "Out of memory: allocation over the heap limit"),
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(normalize_at_the_length_bound(10, "Invalid string length"), ::testing::ExitedWithCode(0), "");
}
#endif

}

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "ozmin-safe/quarrow/matcher.h"
#include "ozmin-safe/quarrow/testing/match_helpers.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"

namespace quarrow {
namespace {

using testing::exec_text;
using testing::run_text;

struct Case {
    char const* pattern;
    char const* flags;
    char const* subject;
    char const* expected;
};

void check_table(std::span<Case const> cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string("/") + c.pattern + "/" + c.flags + " on \"" + c.subject + "\"");
        EXPECT_EQ(exec_text(c.pattern, c.flags, c.subject), c.expected);
    }
}

TEST(QuarrowMatch, matches_characters_classes_and_anchors)
{
    Case const cases[] = {
        { "", "", "abc", "0-0" },
        { "b", "", "abc", "1-2" },
        { "bc", "", "abcbc", "1-3" },
        { "x", "", "abc", "null" },
        { "a.c", "", "a\nc abc", "4-7" },
        { "a.c", "s", "a\nc", "0-3" },
        { "^b", "", "a\nb", "null" },
        { "^b", "m", "a\nb", "2-3" },
        { "a$", "m", "a\rb", "0-1" },
        { "a$", "", "a\rb", "null" },
        { "[a-c]+", "", "xxbcay", "2-5" },
        { "[^a-c]+", "", "abxyc", "2-4" },
        { "\\d+", "", "ab123c", "2-5" },
        { "\\D\\S\\W", "", "1ab ", "1-4" },
        { "\\bfoo\\b", "", "afoo foo", "5-8" },
        { "\\Boo", "", "foo", "1-3" },
        { "[]", "", "a", "null" },
        { "[^]", "", "a", "0-1" },
        { "a|b|c", "", "xxc", "2-3" },
        { "ab|a", "", "a", "0-1" },
    };
    check_table(cases);
}

TEST(QuarrowMatch, quantifiers_loops_and_captures_follow_ecma262)
{
    Case const cases[] = {
        { "a*", "", "aaa", "0-3" },
        { "a*?", "", "aaa", "0-0" },
        { "a+?b", "", "aaab", "0-4" },
        { "a{2,3}", "", "aaaa", "0-3" },
        { "a{2,3}?", "", "aaaa", "0-2" },
        { "(a)|(b)", "", "b", "0-1 () (0-1)" },
        { "(a*)*", "", "b", "0-0 ()" },
        { "(a*)+", "", "b", "0-0 (0-0)" },
        { "(a?){2}", "", "", "0-0 (0-0)" },
        { "(z)((a+)?(b+)?(c))*", "", "zaacbbbcac", "0-10 (0-1) (8-10) (8-9) () (9-10)" },
        { "(a)\\1", "", "aa", "0-2 (0-1)" },
        { "\\1(a)", "", "aa", "0-1 (0-1)" },
        { "(a)|\\1b", "", "b", "0-1 ()" },
        { "(?:ab){2}", "", "abababx", "0-4" },
        { "(?:a|b)*c", "", "ababc", "0-5" },
        { "(\\w+?)(\\d*)$", "", "abc12", "0-5 (0-3) (3-5)" },
        { "x{3}", "", "xxxx", "0-3" },
        { "(?:a*){2}b", "", "aab", "0-3" },
        { "(?:(a)|b)+", "", "ab", "0-2 ()" },
        { "(a)(?:b|c\\1)*", "", "abcabd", "0-5 (0-1)" },
        // Backtracking into an earlier outer iteration finds the inner loop as it was.
        { "(?:(?:a+)+)+[ab]", "", "aa", "0-2" },
        { "(?:(a+)+b)+c", "", "aabaabc", "0-7 (3-5)" },
    };
    check_table(cases);
}

TEST(QuarrowMatch, lookarounds_keep_or_drop_their_captures)
{
    Case const cases[] = {
        { "(?=(a))a", "", "a", "0-1 (0-1)" },
        { "(?=(a))b|a", "", "a", "0-1 ()" },
        { "(?!(a)b)a", "", "ac", "0-1 ()" },
        { "(?<=(\\d+))x", "", "123x", "3-4 (0-3)" },
        { "(?<=\\$)\\d+", "", "cost $42", "6-8" },
        { "(?<!\\$)\\b\\d+", "", "$4 and 17", "7-9" },
        { "(?<=(a)(b))c", "", "abc", "2-3 (0-1) (1-2)" },
        { "(?<=\\1(a))b", "", "aab", "2-3 (1-2)" },
        { "(?<=a(?=b)b)c", "", "abc", "2-3" },
        { "(?<=^|,)\\w", "", "ab,cd", "0-1" },
        { "(?<=[a-c]{2})d", "", "abd", "2-3" },
        { "(?<=a+?)b", "", "aab", "2-3" },
    };
    check_table(cases);
}

TEST(QuarrowMatch, case_insensitive_matching_uses_the_canonical_forms)
{
    Case const cases[] = {
        { "abc", "i", "xABC", "1-4" },
        { "[a-z]+", "i", "HeLLo", "0-5" },
        { "\\u212a", "i", "k", "null" },
        { "\\u212a", "iu", "k", "0-1" },
        { "\\u017f", "i", "s", "null" },
        { "\\u017f", "iu", "S", "0-1" },
        { "\\w", "iu", "\xC5\xBF", "0-1" },
        { "\\w", "i", "\xC5\xBF", "null" },
        { "\\W", "iu", "\xC5\xBF", "null" },
        { "(a)\\1", "i", "aA", "0-2 (0-1)" },
        { "(\xC3\x9F)\\1", "iu", "\xC3\x9F\xE1\xBA\x9E", "0-2 (0-1)" },
        { "\xC3\xBF", "i", "\xC5\xB8", "0-1" },
        { "[^k]", "iu", "\xE2\x84\xAA", "null" },
        { "\\u{10400}", "iu", "\xF0\x90\x90\xA8", "0-2" },
        { "(?i:a)b", "", "Ab AB", "0-2" },
        { "(?-i:a)b", "i", "AB aB", "3-5" },
        { "\\p{Lu}", "iu", "a", "0-1" },
    };
    check_table(cases);
}

TEST(QuarrowMatch, unicode_modes_read_surrogate_pairs_as_one_character)
{
    Case const cases[] = {
        { "^.$", "u", "\xF0\x9F\x98\x80", "0-2" },
        { "^.$", "", "\xF0\x9F\x98\x80", "null" },
        { "^..$", "", "\xF0\x9F\x98\x80", "0-2" },
        { "^[\xF0\x9F\x98\x80]$", "u", "\xF0\x9F\x98\x80", "0-2" },
        { "^[\xF0\x9F\x98\x80]$", "", "\xF0\x9F\x98\x80", "null" },
        { "\\uD83D\\uDE00", "u", "\xF0\x9F\x98\x80", "0-2" },
        { "\\u{1F600}", "u", "a\xF0\x9F\x98\x80", "1-3" },
        { "\\u{2}", "", "uu", "0-2" },
        { "\\uD83D", "u", "\xF0\x9F\x98\x80", "null" },
        { "\\uD83D", "", "\xF0\x9F\x98\x80", "0-1" },
        { "\\udc00", "u", "\xED\xB0\x80", "0-1" },
        { ".+", "u", "a\xF0\x9F\x98\x80\xED\xA0\xBD", "0-4" },
        { "(?<=\xF0\x9F\x98\x80)x", "u", "\xF0\x9F\x98\x80x", "2-3" },
        { "\\p{Script=Greek}+", "u", "a\xCE\xB1\xCE\xB2", "1-3" },
        { "\\P{ASCII}", "u", "ab\xC3\xA9", "2-3" },
        { "[\\p{L}--[a-z]]", "v", "abC", "2-3" },
        { "[\\w&&\\d]+", "v", "ab12", "2-4" },
        { "[\\q{abc|d}x]", "v", "zabcd", "1-4" },
        { "^\\p{RGI_Emoji_Flag_Sequence}$", "v", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "0-4" },
        { "[\\q{}a]", "v", "b", "0-0" },
    };
    check_table(cases);
}

TEST(QuarrowMatch, named_groups_report_their_names_by_group)
{
    auto program = compile_pattern("(?<year>\\d{4})-(\\d\\d)|(?<year>x)", "");
    ASSERT_TRUE(program) << program.error();
    EXPECT_EQ((*program)->group_names, (std::vector<std::string> { "year", "", "year" }));
    auto unnamed = compile_pattern("(a)(b)", "");
    ASSERT_TRUE(unnamed);
    EXPECT_TRUE((*unnamed)->group_names.empty());
    auto escaped = compile_pattern("(?<\\u0061b>.)\\k<ab>", "");
    ASSERT_TRUE(escaped) << escaped.error();
    EXPECT_EQ((*escaped)->group_names, (std::vector<std::string> { "ab" }));
    EXPECT_EQ(exec_text("(?<a>x)|(?<a>y)\\k<a>", "", "yy"), "0-2 () (0-1)");
    Case const cases[] = {
        { "(?<a>.)\\k<a>", "", "abb", "1-3 (1-2)" },
        { "\\k<a>(?<a>b)", "", "b", "0-1 (0-1)" },
    };
    check_table(cases);
}

TEST(QuarrowMatch, sticky_and_start_positions)
{
    EXPECT_EQ(exec_text("a", "", "ba", 0, true), "null");
    EXPECT_EQ(exec_text("a", "", "ba", 1, true), "1-2");
    EXPECT_EQ(exec_text("a", "", "abc", 5), "null");
    EXPECT_EQ(exec_text("", "", "abc", 3), "3-3");
    // Under u a start inside a surrogate pair moves onto its high half.
    EXPECT_EQ(exec_text(".", "u", "\xF0\x9F\x98\x80", 1), "0-2");
    EXPECT_EQ(exec_text(".", "", "\xF0\x9F\x98\x80", 1), "1-2");
}

// The start filter, the literal prefix search, the alternatives' guards, possessive runs and
// the skip past a failed first run only leave out work that fails: each case's answer is
// the plain backtracking one, through every reader.
TEST(QuarrowMatch, start_filters_guards_and_possessive_runs_keep_the_answers)
{
    Case const cases[] = {
        // Prefixes: overlapping starts, the last position, case pairs, a prefix then more.
        { "aab", "", "aaab", "1-4" },
        { "storage", "", "the storage of storages", "4-11" },
        { "STORAGE", "i", "xx sToRaGe", "3-10" },
        { "ab\\d", "", "ab ab1", "3-6" },
        { "ab(c)", "", "abxabc", "3-6 (5-6)" },
        { "k", "iu", "\xE2\x84\xAA", "0-1" },
        { "abc", "", "ab", "null" },
        // Alternatives whose primary can be empty, starts after an assertion or a lookaround,
        // or reads non-ASCII; at the end of the subject; inside a lookbehind (read backwards).
        { "message|widget|settings", "", "a widget", "2-8" },
        { "(?:|a)b", "", "ab", "0-2" },
        { "(?:a|)b", "", "b", "0-1" },
        { "(?:\\ba|c)x", "", "cx ax", "0-2" },
        { "(?:(?=b)|a)b", "", "ab", "0-2" },
        { "x(?:a|b|)", "", "x", "0-1" },
        { "(?:\xC3\xA9|e)t", "", "\xC3\xA9t", "0-2" },
        { "(?:\xF0\x9F\x98\x80|a)b", "u",
            "\xF0\x9F\x98\x80"
            "b",
            "0-3" },
        { "(?<=ab|cd)x", "", "abx cdx", "2-3" },
        { "(?<=a(?:b|c))x", "", "acx", "2-3" },
        { "(a|ab)(c|bcd)(d*)", "", "abcd", "0-4 (0-1) (1-4) (4-4)" },
        // A line terminator one alternative starts with stays a start beside "." (the fuzzer's
        // case).
        { "[^a]|.a", "u", "\n", "0-1" },
        { "(?:\r|.)x", "", "a\rx", "1-3" },
        // Runs whose continuation starts with none of their characters, greedy and not,
        // in both directions; and runs that must give back.
        { "\\w+@\\w+\\.\\w+", "", "ab cd ef@gh.ij", "6-14" },
        { "[^\\s@]+@\\w+", "", "ab@ cd@ef", "4-9" },
        { "a+?b", "", "aaab", "0-4" },
        { "a+a", "", "aaa", "0-3" },
        { "(a+)b", "", "aac aab", "4-7 (4-6)" },
        { "a*b", "", "aaacab", "4-6" },
        { "a*c", "", "aab c", "4-5" },
        { "\\d+x", "", "123 45x", "4-7" },
        { "\\d+\\b", "", "12a 34", "4-6" },
        { "\\d+(?=x)", "", "12y 34x", "4-6" },
        { "\\d{1,2}x", "", "123x", "1-4" },
        { "(?<=\\d+x)y", "", "12xy", "3-4" },
        { "(?<=^a*)b", "", "aab", "2-3" },
        { "x*(?<=a)", "", "bax", "2-2" },
        { "[a-z]+(\\d)\\1", "", "ab1 cd22", "4-8 (6-7)" },
        { "(?<y>\\d+)-(\\d+)", "d", "ab12-34", "2-7 (2-4) (5-7)" },
        // One run and Goal: bounds, empty runs, runs too short, surrogate pairs, non-ASCII
        // characters the start filter passes or refuses by their high byte.
        { "[a-z]+", "", "12 ab3", "3-5" },
        { "\\d{2,3}", "", "1 12345", "2-5" },
        { "a*", "", "baa", "0-0" },
        { "a*?", "", "aa", "0-0" },
        { ".+", "", "\nab\ncd", "1-3" },
        { "[^a]+", "u",
            "a\xF0\x9F\x98\x80"
            "b",
            "1-4" },
        { "[^a]+", "",
            "a\xF0\x9F\x98\x80"
            "b",
            "1-4" },
        { "[\\u{1F600}]+", "u", "a\xF0\x9F\x98\x81\xF0\x9F\x98\x80", "3-5" },
        { "\\s+", "", "\xD0\xBF\xD1\x80 \xD0\xB8\xE2\x80\xA8", "2-3" },
        { "\\s{2}", "u", "\xD0\xBF \xD0\xBF\xE2\x80\xA8 \xE2\x80\xA8", "3-5" },
        { "[\xD0\xB0-\xD1\x8F]{2}", "", "\xD0\xB0 \xD0\xB1\xD0\xB2", "2-4" },
        // Runs of a few unit ranges: case pairs, ranges above the surrogates, bounds, pairs
        // and lone halves around them.
        { "[\xD0\xB0-\xD1\x8F]+", "u", "ab \xD0\xB0\xD0\xB1 \xF0\x9F\x98\x80", "3-5" },
        { "\xD0\xB0+", "i", "x\xD0\x90\xD0\xB0y", "1-3" },
        { "[\\uE000-\\uFFFF]+", "u", "a\xED\xA0\x80\xEE\x80\x80\xEF\xBF\xBF", "2-4" },
        { "[\xD0\xB0-\xD1\x8F]{2,3}", "", "\xD0\xB0 \xD0\xB1\xD0\xB2\xD0\xB3\xD0\xB4", "2-5" },
        { "[\xD0\xB0-\xD1\x8F\\u{1F600}]+", "u", "\xF0\x9F\x98\x80\xD0\xB0", "0-3" },
        // Starts of one or two non-ASCII units, found by a unit search.
        { "\xD0\xB2\xD0\xB8\xD0\xB4|\xD0\xB8|\xD0\xB2", "", "\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB8\xD0\xB4", "2-5" },
        { "(?:\xD0\xB8|\xD0\xB2)+", "u", "a\xD0\xB8\xD0\xB2\xD0\xB8", "1-4" },
        { "\\u{1F600}|\xD0\xB8", "u", "a\xF0\x9F\x98\x80", "1-3" },
        // ASCII-only runs over code units (screened eight at a time): surrogate pairs and
        // other non-ASCII units around them, runs too short, bounds.
        { "\\d+", "u",
            "\xF0\x9F\x98\x80"
            "12\xD0\xB9"
            "345",
            "2-4" },
        { "\\d{3}", "u",
            "12\xF0\x9F\x98\x80"
            "3456",
            "4-7" },
        { "[a-c]{2,3}", "",
            "\xD0\xB9"
            "abcdab",
            "1-4" },
        { "\\w+", "", "\xD0\xB9\xD0\xB9\xD0\xB9\xD0\xB9\xD0\xB9\xD0\xB9\xD0\xB9\xD0\xB9\xD0\xB9 abcdefghijklmnopq!",
            "10-27" },
        // Alternations of literals, searched directly: the first literal in order wins at the
        // leftmost start; an empty one matches anywhere; case pairs; literals a byte subject
        // cannot hold; literals longer than what is left; a character beyond U+FFFF.
        { "ab|a", "", "xab", "1-3" },
        { "a|ab", "", "xab", "1-2" },
        { "abc|bcd", "", "abbcd", "2-5" },
        { "cat|dog|", "", "xdog", "0-0" },
        { "dog|CAT", "i", "a cAt", "2-5" },
        { "\xD0\xB8\xD0\xB2|ab", "", "x ab", "2-4" },
        { "\xD0\xB8\xD0\xB2|ab", "", "a\xD0\xB8\xD0\xB2", "1-3" },
        { "xyz|yz", "", "axy", "null" },
        { "message|widget|settings", "", "a widge settings", "8-16" },
        { "\\u{1F600}x|ax", "u", "\xF0\x9F\x98\x80x ax", "0-3" },
        // A multiline start of line: only the subject's start and the places after LF, CR,
        // U+2028 and U+2029 are tried, the end after a last terminator among them; runs of
        // any character but the terminators stop at the first one.
        { "^.*$", "m", "ab\ncd", "0-2" },
        { "^b", "m", "ab\rb", "3-4" },
        { "^x", "m", "ax\xE2\x80\xA8x", "3-4" },
        { "^x", "m", "ax\xE2\x80\xA9\xF0\x9F\x98\x80x", "null" },
        { "^$", "m", "ab\n", "3-3" },
        { "^a", "m", "ba", "null" },
        { "^a", "", "b\na", "null" },
        { "x.*y", "", "xab\ryxaby", "5-9" },
        { ".*", "", "\r\n", "0-0" },
    };
    check_table(cases);
}

// The searches of alternations of literals (screened by their first units), of single runs
// (both ends found at once) and of whole literals, at every start of ASCII, Cyrillic, astral and lone-surrogate
// subjects through every reader and under the flag sets: the same answers as the executor
// gives with the searches' facts dropped.
TEST(QuarrowMatch, alternation_and_run_searches_agree_with_the_plain_executor)
{
    char const* const patterns[] = { "message|widget|settings", "\xD0\xB2\xD0\xB8\xD0\xB4|\xD0\xB8|\xD0\xB2",
        "ab|a|abc", "a|b|c|d|e", "ab|ac|ad|ae|af", "\xD0\x81\xD0\xB6|\xD1\x91", "STORAGE|st", "x|", "\\s+", "\\s{2,}",
        "[\xD0\xB0-\xD1\x8F]+", "[a-z]+", "\\d+", "[^ ]+", "\\w+",
        // Whole literals, searched without the executor.
        "STORAGE", "ab", "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB6\xD0\xB5\xD1\x82", "\xD1\x91\xD0\x81" };
    std::string const subjects[] = { "a widget, a message; settings!", "abcab acab abc",
        "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB6\xD0\xB5\xD1\x82 \xD0\xB8 \xD0\xB2\xD0\xB8 st STORAGE "
        "\xD1\x91\xD0\x81\xD0\xB6",
        "\xF0\x9F\x98\x80"
        "ab\xE3\x80\x80\xE3\x80\x80x\xED\xA0\x80"
        "abc\xC2\xA0 \xEF\xBB\xBF"
        "42",
        "", "x", "a\xE1\x9A\x80\xE2\x80\x8A\xE2\x80\xA8  \t\xD0\xB0" };
    for (char const* pattern : patterns) {
        for (char const* flags : { "", "i", "u", "iu" }) {
            auto program = compile_pattern(pattern, flags);
            ASSERT_TRUE(program) << pattern;
            RegexProgram plain = **program;
            plain.byte_prefix.clear();
            plain.unit_prefix.clear();
            plain.byte_prefix_whole = false;
            plain.unit_prefix_whole = false;
            plain.single_run = false;
            plain.byte_alternation = false;
            plain.unit_alternation = false;
            plain.any_start = true;
            plain.start_units_exact = false;
            plain.first_run_ip = UINT32_MAX;
            for (auto const& text : subjects) {
                std::u16string units = testing::utf16_of(text);
                bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)(c) < 128; });
                for (auto form : { SubjectForm::Bytes, SubjectForm::Utf16, SubjectForm::Ucs2 }) {
                    if (form == SubjectForm::Bytes && !ascii) {
                        continue;
                    }
                    Subject subject = testing::subject_of(text, units, (*program)->flags, form);
                    SCOPED_TRACE(std::string("/") + pattern + "/" + flags + " on \"" + text + "\" form "
                        + std::to_string(int(form)));
                    for (std::size_t start = 0; start <= subject.length(); ++start) {
                        EXPECT_EQ(testing::describe(match(**program, subject, start, false)),
                            testing::describe(match(plain, subject, start, false)))
                            << "from " << start;
                    }
                }
            }
        }
    }
}

// Runs of "." (any character but the line terminators, or with the s flag any at all) end at
// the first terminator unit over code units: at every start, sticky or not, through every
// reader, the same answers as the class that spells out the same characters, which the
// executor walks a character at a time.
TEST(QuarrowMatch, runs_of_any_character_agree_with_their_spelled_out_classes)
{
    char const* const patterns[] = { ".*", ".+", "^.*$", ".{2,}", ".{0,3}", ".{2,5}", ".{3}b", ".*b", ".*?b", ".+?",
        "(.*)\\1", "a.*", "(?:.+)c", ".{4,}$", ".*(?<=b.*)", "(?=.{3}).",
        // Minimums above what is unrolled stay in the run.
        ".{6,}b", ".{6,9}", ".{7,}?b", ".{6,}$", "(.{6,})b\\1" };
    std::string const subjects[] = { "ab\ncd", "", "\r\n", "abcab\rb\xE2\x80\xA8xb\xE2\x80\xA9yb",
        // Cyrillic, then U+2028 and U+2029 between letters.
        "\xD0\xB0\xD0\xB1\xD0\xB2"
        "b\n\xD0\xB3\xD0\xB4\xD0\xB5\xD0\xB6\xD0\xB7\xD0\xB8\xD0\xB9\xD0\xBA\xD0\xBB\xD0\xBC\xD0\xBD\xD0\xBE\xD0\xBF"
        "\xD1\x80\xD1\x81\xD1\x82"
        "b\xD1\x83\xE2\x80\xA9\xD1\x84\xE2\x80\xA8",
        // Astral characters: pairs in UTF-16, two characters each in UCS-2.
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
        "b\xF0\x9F\x98\x80\n\xF0\x9F\x98\x80",
        // A "b" six units but four characters in.
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80xbx\xF0\x9F\x98\x80xx",
        // Lone high and low surrogates, one at the end.
        "a\xED\xA0\x80"
        "b\xED\xB0\x80\xED\xB0\x80\xED\xA0\x80\ncab\xED\xA0\x80",
        // Longer than a screen of sixteen.
        "abababababababababababababababababababababcab\nabababab" };
    // Each terminator after 17 to 35 Cyrillic letters, so that the screens of sixteen meet it
    // at every place; an astral character before it.
    std::vector<std::string> long_subjects(std::begin(subjects), std::end(subjects));
    for (char const* terminator : { "\n", "\r", "\xE2\x80\xA8", "\xE2\x80\xA9" }) {
        for (int letters = 17; letters <= 35; letters += 3) {
            std::string text;
            for (int i = 0; i < letters; ++i) {
                text += i == 9 ? "\xF0\x9F\x98\x80" : "\xD0\xB1";
            }
            long_subjects.push_back(text + terminator + "b\xD0\xB1");
        }
    }
    for (char const* pattern : patterns) {
        for (char const* flags : { "", "u", "m", "s", "su", "i", "mu" }) {
            bool dot_all = std::string_view(flags).find('s') != std::string_view::npos;
            std::string spelled;
            for (char const* c = pattern; *c != 0; ++c) {
                spelled += *c == '.' ? (dot_all ? "[\\s\\S]" : "[^\\n\\r\\u2028\\u2029]") : std::string(1, *c);
            }
            auto program = compile_pattern(pattern, flags);
            auto twin = compile_pattern(spelled, flags);
            ASSERT_TRUE(program && twin) << pattern;
            for (auto const& text : long_subjects) {
                std::u16string units = testing::utf16_of(text);
                bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)(c) < 128; });
                for (auto form : { SubjectForm::Bytes, SubjectForm::Utf16, SubjectForm::Ucs2 }) {
                    if (form == SubjectForm::Bytes && !ascii) {
                        continue;
                    }
                    Subject subject = testing::subject_of(text, units, (*program)->flags, form);
                    SCOPED_TRACE(std::string("/") + pattern + "/" + flags + " on \"" + text + "\" form "
                        + std::to_string(int(form)));
                    for (std::size_t start = 0; start <= subject.length(); ++start) {
                        for (bool sticky : { false, true }) {
                            EXPECT_EQ(testing::describe(match(**program, subject, start, sticky)),
                                testing::describe(match(**twin, subject, start, sticky)))
                                << "from " << start << (sticky ? " sticky" : "");
                        }
                    }
                }
            }
        }
    }
}

// One scratch through matches of several programs in turn, a deep stack and an abort among
// them: each answer is the one a fresh working state gives.
TEST(QuarrowMatch, one_scratch_serves_matches_one_after_another)
{
    std::string deep(40000, 'a');
    deep += 'c';
    struct Step {
        char const* pattern;
        std::string subject;
        std::uint64_t entry_limit;
    };
    Step const steps[] = {
        { "(?:a|b)*c", deep, max_entry_limit },
        { "(a)|(b)", "b", max_entry_limit },
        { "(?:a|b)*c", deep, 4096 },
        { "(z)((a+)?(b+)?(c))*", "zaacbbbcac", max_entry_limit },
        { "(a)|(b)", "a", max_entry_limit },
        { "\\w+@\\w+", "ab cd@ef", max_entry_limit },
        { "(z)((a+)?(b+)?(c))*", "zaacbbbcac", max_entry_limit },
    };
    MatchScratch scratch;
    for (auto const& step : steps) {
        SCOPED_TRACE(step.pattern);
        auto program = compile_pattern(step.pattern, "");
        ASSERT_TRUE(program.has_value());
        Subject subject;
        subject.bytes = { reinterpret_cast<std::uint8_t const*>(step.subject.data()), step.subject.size() };
        MatchLimits limits;
        limits.entry_limit = step.entry_limit;
        EXPECT_EQ(testing::describe(match(**program, subject, 0, false, limits, scratch)),
            testing::describe(match(**program, subject, 0, false, limits)));
    }
}

// The matches of a global search one after another, as text: "0-3 4-7 ..." then how it ended.
std::string searches_text(RegexProgram const& program, Subject const& subject, MatchLimits limits)
{
    std::string text;
    std::size_t position = 0;
    while (position <= subject.length()) {
        auto outcome = match(program, subject, position, false, limits);
        if (outcome.kind != MatchOutcome::Kind::Match) {
            return text + testing::describe(outcome);
        }
        text += std::to_string(outcome.start) + "-" + std::to_string(outcome.end) + " ";
        position = outcome.end > outcome.start ? outcome.end : outcome.end + 1;
    }
    return text + "null";
}

// The same by batches of `count`.
std::string batches_text(RegexProgram const& program, Subject const& subject, MatchLimits limits, std::size_t count)
{
    std::string text;
    MatchScratch scratch;
    std::vector<MatchRange> ranges;
    std::size_t position = 0;
    while (true) {
        ranges.clear();
        auto batch = match_batch(program, subject, position, limits, scratch, ranges, count);
        for (auto range : ranges) {
            text += std::to_string(range.start) + "-" + std::to_string(range.end) + " ";
        }
        if (batch.kind == MatchOutcome::Kind::Aborted) {
            return text + "aborted " + std::to_string(int(batch.state));
        }
        if (batch.kind == MatchOutcome::Kind::NoMatch) {
            return text + "null";
        }
        position = batch.next;
    }
}

// Batches find what searches one after another find: runs scanned 64 bytes at a time across
// block ends and the subject's tail, runs too short or bounded, empty runs, runs long enough
// to reach the budget's refill, and an interrupt there.
TEST(QuarrowMatch, batches_of_matches_are_the_searches_one_after_another)
{
    std::string words;
    for (int i = 0; i < 40; ++i) {
        words += std::string(std::size_t(1 + i % 9), char('a' + i % 26)) + (i % 7 == 0 ? "12 " : " ");
    }
    std::string long_run = "12 " + std::string(5000, 'x') + " yz " + std::string(4094, 'q') + " ";
    struct Batch {
        char const* pattern;
        std::string subject;
    };
    Batch const batches[] = {
        { "[a-z]+", words },
        { "[a-z]+", std::string(64, 'a') },
        { "[a-z]+", std::string(63, 'a') + " " + std::string(64, 'b') },
        { "[a-z]+", " " + std::string(127, 'a') },
        { "[a-z]+", "" },
        { "[a-z]+", "123" },
        { "[a-z]+", long_run },
        { "\\s+", words },
        { "\\d+", words },
        { "[a-e]{3,}", words },
        { "[a-e]{2,4}", words },
        { "ab{2}", "abb ab abbb" },
        { "[a-z]*", words },
        { "[^ ]+", words },
        { "[a-z0-9]+", long_run },
        { "storage", words + "storage" },
        { "message|widget", "a widget, a message" },
    };
    for (auto const& b : batches) {
        SCOPED_TRACE(std::string("/") + b.pattern + "/ on " + std::to_string(b.subject.size()) + " bytes");
        auto program = compile_pattern(b.pattern, "");
        ASSERT_TRUE(program);
        Subject subject;
        subject.bytes = { reinterpret_cast<std::uint8_t const*>(b.subject.data()), b.subject.size() };
        std::string expected = searches_text(**program, subject, {});
        for (std::size_t count : { 1, 3, 4096 }) {
            EXPECT_EQ(batches_text(**program, subject, {}, count), expected) << count;
        }
    }
    // Runs of unit ranges over UTF-16 and UCS-2: Cyrillic words with surrogate pairs, lone
    // halves and ASCII among them, across block ends; ASCII classes (\d) as unit ranges too.
    std::string cyrillic;
    for (int i = 0; i < 60; ++i) {
        for (int j = 0; j <= i % 11; ++j) {
            cyrillic += "\xD0\xB0";
        }
        cyrillic += i % 5 == 0 ? "\xF0\x9F\x98\x80" : i % 7 == 0 ? "\xED\xA0\x80" : " ";
        cyrillic += i % 3 == 0 ? "\xE3\x80\x80" : i % 4 == 0 ? "\xC2\xA0\xEF\xBB\xBF" : "";
        cyrillic += i % 6 == 0 ? "42" : i % 8 == 0 ? "7 1" : "";
    }
    std::u16string units = testing::utf16_of(cyrillic);
    for (char const* pattern : { "[\xD0\xB0-\xD1\x8F]+", "[\xD0\xB0-\xD1\x8F]{3,}", "[\xD0\xB0\xD0\x90]{2,5}", "\\s+",
             "\\s{2,}", "\\d+", "\\d{2,}", "[0-9a-c]+" }) {
        for (auto form : { SubjectForm::Utf16, SubjectForm::Ucs2 }) {
            SCOPED_TRACE(std::string(pattern) + (form == SubjectForm::Utf16 ? " UTF-16" : " UCS-2"));
            auto program = compile_pattern(pattern, form == SubjectForm::Utf16 ? "u" : "");
            ASSERT_TRUE(program);
            EXPECT_NE((*program)->run_units.count, 0);
            Subject subject;
            subject.form = form;
            subject.units = { units.data(), units.size() };
            std::string expected = searches_text(**program, subject, {});
            for (std::size_t count : { 1, 3, 4096 }) {
                EXPECT_EQ(batches_text(**program, subject, {}, count), expected) << count;
            }
        }
    }
    // A run that reaches the refill asks the hook, which may stop it.
    struct StoppingHook : InterruptHook {
        bool should_stop() override { return true; }
    } hook;
    MatchLimits limits;
    limits.interrupt = &hook;
    auto program = compile_pattern("[a-z]+", "");
    ASSERT_TRUE(program);
    Subject subject;
    subject.bytes = { reinterpret_cast<std::uint8_t const*>(long_run.data()), long_run.size() };
    EXPECT_EQ(searches_text(**program, subject, limits), "aborted 2");
    EXPECT_EQ(batches_text(**program, subject, limits, 4096), "aborted 2");
}

// Batches of a pattern that is its literal, found by one search for the batch: the same
// matches as the searches one after another and as the executor with the literal's facts
// dropped, for literals that overlap themselves, case pairs, Cyrillic ones and one longer than
// a screen block, over ASCII, Cyrillic, astral and lone-surrogate subjects through every reader.
TEST(QuarrowMatch, literal_batches_agree_with_searches_and_the_plain_executor)
{
    std::string long_literal;
    for (int i = 0; i < 70; ++i) {
        long_literal += char('c' + i % 20);
    }
    char const* const patterns[] = { "storage", "STORAGE", "aa", "aba", "a", "\xD0\xB2\xD0\xB8\xD0\xB4",
        "\xD0\xB0\xD0\xB0", "\xD1\x91\xD0\x81", "\xD0\x92\xD0\x98\xD0\x94" };
    std::string words;
    for (int i = 0; i < 90; ++i) {
        char const* word[]
            = { "storage", "Storage", "aaa", "ababa", "message", "\xD0\xB2\xD0\xB8\xD0\xB4", "\xD0\xB0\xD0\xB0\xD0\xB0",
                  "\xD1\x91\xD0\x81\xD1\x91\xD0\x81", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xED\xB0\x80", "42" };
        words += word[(i * 7) % 12];
        words += i % 5 == 0 ? "" : " ";
    }
    std::string ascii_words;
    for (int i = 0; i < 60; ++i) {
        ascii_words += i % 9 == 0 ? long_literal : std::string("storage aaaa ababab STORAGE").substr(0, 1 + i % 27);
    }
    std::string const subjects[] = { words, ascii_words, std::string(130, 'a'), "", "a", "storag",
        long_literal + long_literal + "x" + long_literal };
    std::vector<std::string> all_patterns(std::begin(patterns), std::end(patterns));
    all_patterns.push_back(long_literal);
    int roads = 0;
    for (auto const& pattern : all_patterns) {
        for (char const* flags : { "", "i", "u", "iu" }) {
            auto program = compile_pattern(pattern, flags);
            ASSERT_TRUE(program) << pattern;
            RegexProgram plain = **program;
            plain.byte_prefix.clear();
            plain.unit_prefix.clear();
            plain.byte_prefix_whole = false;
            plain.unit_prefix_whole = false;
            plain.any_start = true;
            plain.start_units_exact = false;
            for (auto const& text : subjects) {
                std::u16string units = testing::utf16_of(text);
                bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)(c) < 128; });
                for (auto form : { SubjectForm::Bytes, SubjectForm::Utf16, SubjectForm::Ucs2 }) {
                    if (form == SubjectForm::Bytes && !ascii) {
                        continue;
                    }
                    Subject subject = testing::subject_of(text, units, (*program)->flags, form);
                    roads += form == SubjectForm::Bytes ? (*program)->byte_prefix_whole : (*program)->unit_prefix_whole;
                    SCOPED_TRACE("/" + pattern.substr(0, 12) + "/" + flags + " on " + std::to_string(text.size())
                        + " bytes, form " + std::to_string(int(form)));
                    std::string expected = searches_text(plain, subject, {});
                    EXPECT_EQ(searches_text(**program, subject, {}), expected);
                    for (std::size_t count : { 1, 3, 4096 }) {
                        EXPECT_EQ(batches_text(**program, subject, {}, count), expected) << count;
                    }
                }
            }
        }
    }
    EXPECT_GT(roads, 200);
}

TEST(QuarrowMatch, compile_errors_are_the_parsers_and_the_limits)
{
    struct ErrorCase {
        std::string pattern;
        char const* flags;
        char const* expected;
    };
    ErrorCase const cases[] = {
        { "(", "", "Invalid regular expression: Unterminated capturing group" },
        { "a", "uv", nullptr },
        { std::string(256, '(') + std::string(256, ')'), "", "" },
        { std::string(257, '(') + std::string(257, ')'), "", nullptr },
        { "(?<a>x)(?<a>y)", "", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.pattern.substr(0, 20));
        auto program = compile_pattern(c.pattern, c.flags);
        if (c.expected != nullptr && std::string_view(c.expected).empty()) {
            EXPECT_TRUE(program) << program.error();
        } else {
            ASSERT_FALSE(program);
            if (c.expected != nullptr) {
                EXPECT_EQ(program.error(), c.expected);
            }
        }
    }
    std::string groups;
    for (int i = 0; i < 65536; ++i) {
        groups += "()";
    }
    auto over = compile_pattern(groups, "");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "Capture group count limit exceeded");
    std::string loops;
    for (int i = 0; i < 65536; ++i) {
        loops += "(?:ab)*";
    }
    auto too_many_loops = compile_pattern(loops, "");
    ASSERT_FALSE(too_many_loops);
    EXPECT_EQ(too_many_loops.error(), "Loop count limit exceeded");
}

// The bad inputs end in an orderly abort (state 0: steps, 1: entries).
TEST(QuarrowMatch, pathological_patterns_abort_instead_of_running_on)
{
    std::string many_a(100000, 'a');
    EXPECT_EQ(run_text("(a+)+$", "", many_a + "!", SubjectForm::Bytes), "aborted 0");
    EXPECT_EQ(run_text("(a|a)*b", "", std::string(30, 'a'), SubjectForm::Bytes), "aborted 0");
    std::string words;
    for (int i = 0; i < 10000; ++i) {
        words += "word ";
    }
    EXPECT_EQ(run_text("(\\w+\\s?)+$", "", words + "!", SubjectForm::Bytes), "aborted 0");
    std::string pairs;
    for (int i = 0; i < 2 * 1024 * 1024; ++i) {
        pairs += "ab";
    }
    EXPECT_EQ(run_text("(?:ab|cd)*", "", pairs, SubjectForm::Bytes), "aborted 1");
}

TEST(QuarrowMatch, an_interrupt_stops_a_match_at_the_next_refill)
{
    struct CountingHook : InterruptHook {
        int calls { 0 };
        bool should_stop() override { return ++calls == 3; }
    } hook;
    MatchLimits limits;
    limits.interrupt = &hook;
    EXPECT_EQ(run_text("(a+)+b", "", std::string(40, 'a'), SubjectForm::Bytes, 0, false, limits), "aborted 2");
    EXPECT_EQ(hook.calls, 3);
    // A long alternation of literals searched directly pays for what it compares too.
    std::string literals;
    for (int i = 0; i < 200; ++i) {
        literals += (i ? "|" : "") + std::string(50, 'a') + char('b' + i % 20);
    }
    auto program = compile_pattern(literals, "");
    ASSERT_TRUE(program);
    EXPECT_TRUE((*program)->byte_alternation && (*program)->unit_alternation);
    for (auto form : { SubjectForm::Bytes, SubjectForm::Ucs2 }) {
        hook.calls = 0;
        EXPECT_EQ(run_text(literals, "", std::string(2000, 'a'), form, 0, false, limits), "aborted 2");
        EXPECT_EQ(hook.calls, 3);
    }
}

TEST(QuarrowBudget, refuses_an_exact_fit_and_counts_enclosing_entries)
{
    RegexBudget budget;
    budget.remaining = 10;
    EXPECT_FALSE(budget.take_steps(10, 1));
    EXPECT_EQ(budget.state, BudgetState::StepsExhausted);
    EXPECT_FALSE(budget.take_steps(1, 1));

    RegexBudget limited;
    limited.entry_limit = 100;
    limited.base_entries = UINT64_MAX - 1;
    EXPECT_FALSE(limited.take_steps(1, 5));
    EXPECT_EQ(limited.state, BudgetState::OverLimit);

    std::uint64_t four_mib = 4 * 1024 * 1024;
    std::uint64_t small = 300 * 1024;
    EXPECT_EQ(entry_limit_for_room(&four_mib), 52428u);
    EXPECT_EQ(entry_limit_for_room(&small), 4096u);
    EXPECT_EQ(entry_limit_for_room(nullptr), 4194304u);
}

// AddressSanitizer's red zones make every frame several times larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t small_stack_bytes = 32 * 256 * 1024;
#else
constexpr size_t small_stack_bytes = 256 * 1024;
#endif

// Runs `action` on a thread with a 256 KiB stack (more under AddressSanitizer).
void on_small_stack(std::function<void()> action)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, small_stack_bytes), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &action), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
}

// The lowering, the passes, the emitter and the executor on a 256 KiB stack. The pattern
// parser runs on the test's own thread: it needs more than 256 KiB for 256 nested groups.
TEST(QuarrowMatch, deep_nests_and_long_chains_fit_a_small_stack)
{
    namespace vr = vellum::regular_expression;
    struct Nest {
        std::string open;
        std::string close;
        std::size_t levels;
        std::string subject;
        char const* expected;
    };
    Nest const nests[] = {
        { "(?=", ")", 256, "a", "0-0" },
        { "(?<=", ")", 256, "a", "0-0" },
        { "(?:", ")", 256, "a", "0-0" },
        { "(", ")", 256, "a", "0-0" },
        { "(?!(?!", "))", 128, "a", "0-0" },
        { "(?:a|", ")", 256, "a", "0-1" },
        { "(?:", ")*", 256, "a", "0-0" },
        { "(?=a", ")", 256, std::string(256, 'a'), "0-0" },
    };
    std::string alternatives;
    std::string sequence;
    for (int i = 0; i < 1000000; ++i) {
        alternatives += i == 0 ? "x" : "|x";
        sequence += 'a';
    }
    struct Chain {
        std::string pattern;
        std::string subject;
        char const* expected;
    };
    std::vector<Chain> chains = {
        { alternatives + "|b", "b", "0-1" },
        { sequence, sequence, "0-1000000" },
        { "(?:a|b)*", sequence, "0-1000000" },
        // Five entries an iteration: half a million stay within the entry limit.
        { "(a|b)*c", sequence.substr(0, 500000) + "c", "0-500001 (499999-500000)" },
    };
    for (auto const& nest : nests) {
        std::string pattern;
        for (std::size_t i = 0; i < nest.levels; ++i) {
            pattern += nest.open;
        }
        for (std::size_t i = 0; i < nest.levels; ++i) {
            pattern += nest.close;
        }
        chains.push_back({ pattern, nest.subject, nest.expected });
    }
    for (auto const& chain : chains) {
        SCOPED_TRACE(chain.pattern.substr(0, 12));
        auto parsed = vr::parse_regexp_pattern({ .pattern = chain.pattern, .flags = "" });
        ASSERT_TRUE(parsed);
        std::string result;
        on_small_stack([&] {
            auto program = compile_tree(*parsed, RegexFlags {});
            if (!program) {
                result = "error: " + program.error();
                return;
            }
            Subject subject;
            subject.bytes = { reinterpret_cast<std::uint8_t const*>(chain.subject.data()), chain.subject.size() };
            result = testing::describe(match(**program, subject, 0, false));
        });
        std::string expected = chain.expected;
        if (chain.pattern.starts_with("((")) {
            expected = "0-0";
            for (int i = 0; i < 256; ++i) {
                expected += " (0-0)";
            }
        }
        EXPECT_EQ(result, expected);
    }
}

}
}

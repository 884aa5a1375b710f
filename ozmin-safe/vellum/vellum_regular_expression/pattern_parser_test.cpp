/*
 * Pins down what the parser builds and what it refuses. Tables pair a pattern and its flags with
 * an outcome text, which is the dumped tree for a valid pattern and the message with its span for
 * a refused one. Where only validity matters the tests ask accepted(), and where labels, help,
 * names or single spans matter they call the parser and look into its result. The nesting tests
 * build very long patterns in memory, and some of them run on a thread with a small stack to show
 * that depth ends in a diagnostic.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <pthread.h>

#include "ozmin-safe/vellum/vellum_regular_expression/messages.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"
#include "ozmin-safe/vellum/vellum_regular_expression/testing/parse_helpers.h"

namespace vellum::regular_expression {
namespace {

using testing::accepted;
using testing::outcome;

// Lets a test write its table as a bare braced list of { pattern, flags, expected outcome }.
void run_cases(std::initializer_list<testing::OutcomeCase> cases) { testing::expect_outcomes(cases); }

// The word after a character's value tells how it was written, so equal values from different
// spellings stay apart: "\0" is null, while the "\0" in "\08" is octal1 followed by a plain 8.
// Octal escapes stop at 0377, so "\477" reads as "\47" (0x27) and then 7. A decimal escape is a
// reference only when that many groups exist anywhere in the pattern: with one group, "\1(a)"
// refers forward to it, but "\2(a)" is the octal character 2.
TEST(PatternParser, builds_the_tree_of_terms_groups_and_escapes)
{
    run_cases({
        { "", "", "(disj (alt (ignore (disj (alt)))))" },
        { "a|b", "", "(disj (alt (char 0x61 symbol)) (alt (char 0x62 symbol)))" },
        { "^a$\\b\\B", "",
            "(disj (alt (assert start) (char 0x61 symbol) (assert end) (assert boundary) (assert non-boundary)))" },
        { "a*?b+c?d{2}e{2,}f{2,3}?", "",
            "(disj (alt (quant 0 inf lazy (char 0x61 symbol)) (quant 1 inf greedy (char 0x62 symbol)) (quant 0 1 "
            "greedy "
            "(char 0x63 symbol)) (quant 2 2 greedy (char 0x64 symbol)) (quant 2 inf greedy (char 0x65 symbol)) (quant "
            "2 3 "
            "lazy (char 0x66 symbol))))" },
        { "a{,5}", "",
            "(disj (alt (char 0x61 symbol) (char 0x7B symbol) (char 0x2C symbol) (char 0x35 symbol) (char 0x7D "
            "symbol)))" },
        { "a{9007199254740991}", "",
            "(disj (alt (quant 9007199254740991 9007199254740991 greedy (char 0x61 symbol))))" },
        { "(?=a)*", "", "(disj (alt (quant 0 inf greedy (lookahead (disj (alt (char 0x61 symbol)))))))" },
        { "(?<=a)(?<!b)(?!c)", "u",
            "(disj (alt (lookbehind (disj (alt (char 0x61 symbol)))) (negative-lookbehind (disj (alt (char 0x62 "
            "symbol)))) "
            "(negative-lookahead (disj (alt (char 0x63 symbol))))))" },
        { "\\1(a)", "", "(disj (alt (ref 1) (group (disj (alt (char 0x61 symbol))))))" },
        { "\\2(a)", "", "(disj (alt (char 0x2 octal1) (group (disj (alt (char 0x61 symbol))))))" },
        { "\\477", "", "(disj (alt (char 0x27 octal2) (char 0x37 symbol)))" },
        { "\\377\\08\\0", "", "(disj (alt (char 0xFF octal3) (char 0x0 octal1) (char 0x38 symbol) (char 0x0 null)))" },
        { "\\c1", "", "(disj (alt (char 0x5C symbol) (char 0x63 symbol) (char 0x31 symbol)))" },
        { "\\cJ\\cj", "", "(disj (alt (char 0xA control) (char 0xA control)))" },
        { "\\f\\n\\r\\t\\v\\x41\\u0042\\z", "",
            "(disj (alt (char 0xC single) (char 0xA single) (char 0xD single) (char 0x9 single) (char 0xB single) "
            "(char "
            "0x41 hex) (char 0x42 unicode) (char 0x7A identity)))" },
        { "\\u{41}", "", "(disj (alt (quant 41 41 greedy (char 0x75 identity))))" },
        { "\\uD83D\\uDE00", "u", "(disj (alt (char 0x1F600 unicode)))" },
        { "\\uD83D\\uDE00", "", "(disj (alt (char 0xD83D unicode) (char 0xDE00 unicode)))" },
        { "\\u{1F600}\\/", "u", "(disj (alt (char 0x1F600 unicode) (char 0x2F identity)))" },
        { "\\k<a>", "", "(disj (alt (char 0x6B identity) (char 0x3C symbol) (char 0x61 symbol) (char 0x3E symbol)))" },
        { "(?<a>x)\\k<a>", "", "(disj (alt (group <a> (disj (alt (char 0x78 symbol)))) (ref <a>)))" },
        { "]{}", "", "(disj (alt (char 0x5D symbol) (char 0x7B symbol) (char 0x7D symbol)))" },
        { ".\\d\\D\\s\\S\\w\\W", "",
            "(disj (alt dot (escape d) (escape D) (escape s) (escape S) (escape w) (escape W)))" },
        { "(?i:a)(?m-s:b)(?-i:c)(?:d)", "",
            "(disj (alt (ignore i- (disj (alt (char 0x61 symbol)))) (ignore m-s (disj (alt (char 0x62 symbol)))) "
            "(ignore "
            "-i (disj (alt (char 0x63 symbol)))) (ignore (disj (alt (char 0x64 symbol))))))" },
        { "\\p{L}", "", "(disj (alt (char 0x70 identity) (char 0x7B symbol) (char 0x4C symbol) (char 0x7D symbol)))" },
        { "\\p{L}\\P{Lu}", "u", "(disj (alt (property General_Category=L) (property negative General_Category=Lu)))" },
    });
}

// The numbers after @ are byte offsets, the end excluded. An empty span such as @1..1 marks the
// place where the parser could not go on. The same text may give different messages by mode, as
// "*" does, so both modes are listed where they differ.
TEST(PatternParser, reports_errors_of_terms_groups_and_escapes)
{
    run_cases({
        { "a)", "", "error: Invalid regular expression: Could not parse the entire pattern @1..1" },
        { "*", "", "error: Invalid regular expression: Invalid braced quantifier @0..1" },
        { "*", "u", "error: Invalid regular expression: Lone quantifier found, expected with `Atom` @0..1" },
        { "a{2}{3}", "u", "error: Invalid regular expression: Lone quantifier found, expected with `Atom` @4..7" },
        { "{2}", "", "error: Invalid regular expression: Invalid braced quantifier @0..3" },
        { "(?<=a)*", "", "error: Invalid regular expression: Invalid braced quantifier @6..7" },
        { "^*", "u", "error: Invalid regular expression: Lone quantifier found, expected with `Atom` @1..2" },
        { "]", "u", "error: Invalid regular expression: Could not parse the entire pattern @0..0" },
        { "{", "u", "error: Invalid regular expression: Could not parse the entire pattern @0..0" },
        { "a{2,1}", "", "error: Invalid regular expression: Numbers out of order in braced quantifier @1..6" },
        { "a{9007199254740992}", "",
            "error: Invalid regular expression: Number is too large in braced quantifier @1..19" },
        { "a{99999999999999999999}", "",
            "error: Invalid regular expression: Number is too large in decimal digits @2..21" },
        { "\\2(a)", "u", "error: Invalid regular expression: Invalid indexed reference @0..2" },
        { "(?i:a)\\1", "u", "error: Invalid regular expression: Invalid indexed reference @6..8" },
        { "(?<a>x)\\k<b>", "", "error: Invalid regular expression: Invalid named reference @7..12" },
        { "\\k<a>", "u", "error: Invalid regular expression: Invalid named reference @0..5" },
        { "\\k", "u", "error: Invalid regular expression: Group specifier is empty @0..2" },
        { "(?<a>.)\\k<>", "", "error: Invalid regular expression: Group specifier is empty @7..9" },
        { "(?<a>.)\\k", "", "error: Invalid regular expression: Group specifier is empty @7..9" },
        { "(?i-i:a)", "", "error: Invalid regular expression: Invalid modifiers @2..5" },
        { "(?ii:a)", "", "error: Invalid regular expression: Duplicated modifier @2..4" },
        { "(?-:a)", "", "error: Invalid regular expression: Empty modifiers @2..3" },
        { "(?x:a)", "", "error: Invalid regular expression: Unknown modifiers @2..2" },
        { "(?i)", "", "error: Invalid regular expression: Unknown modifiers @2..3" },
        { "(?", "", "error: Invalid regular expression: Unknown modifiers @2..2" },
        { "(a", "", "error: Invalid regular expression: Unterminated capturing group @0..2" },
        { "(?:a", "", "error: Invalid regular expression: Unterminated ignore group @0..4" },
        { "(?=a", "", "error: Invalid regular expression: Unterminated lookaround assertion @0..4" },
        { "(?<1>a)", "", "error: Invalid regular expression: Unterminated capturing group name @2..3" },
        { "(?<a", "", "error: Invalid regular expression: Unterminated capturing group name @2..4" },
        { "(?<>a)", "", "error: Invalid regular expression: Unterminated capturing group name @2..3" },
        { "(?<a\\x41>.)", "", "error: Invalid regular expression: Invalid unicode escape sequence @4..5" },
        { "(?<\\u0031>.)", "", "error: Invalid regular expression: Invalid unicode escape sequence @3..9" },
        { "(?<\\uD835>.)", "", "error: Invalid regular expression: Invalid surrogate pair @3..9" },
        { "\\u{110000}", "u", "error: Invalid regular expression: Invalid unicode escape sequence @0..2" },
        { "\\u{10000000}", "u", "error: Invalid regular expression: Invalid unicode escape sequence @0..2" },
        { "\\u{100000000}", "u", "error: Invalid regular expression: Number is too large in hex digits @3..11" },
        { "\\u12", "u", "error: Invalid regular expression: Invalid unicode escape sequence @0..2" },
        { "\\c", "", "(disj (alt (char 0x5C symbol) (char 0x63 symbol)))" },
        { "\\", "", "error: Invalid regular expression: Invalid extended atom escape @0..1" },
        { "\\", "u", "error: Invalid regular expression: Could not parse the entire pattern @1..1" },
        { "\\z", "u", "error: Invalid regular expression: Could not parse the entire pattern @1..1" },
        { "(\\z)", "u", "error: Invalid regular expression: Unterminated capturing group @0..2" },
        { "\\00", "u", "error: Invalid regular expression: Could not parse the entire pattern @1..1" },
        { "\\c1", "u", "error: Invalid regular expression: Could not parse the entire pattern @1..1" },
        { "(?<a>.)\\k", "u", "error: Invalid regular expression: Group specifier is empty @7..9" },
    });
}

// The flags are read in order and the first character that breaks a rule is reported, so the label
// points at the second "g" of "gg" and not at the first.
TEST(PatternParser, checks_flags_one_character_at_a_time)
{
    struct FlagCase {
        std::string_view flags;
        std::string_view message;
        // Absolute offsets in the source, with the end excluded.
        std::uint32_t start;
        std::uint32_t end;
    };
    // "uv" and "vu" give one message, and the label falls on whichever flag comes second. "é"
    // takes two bytes in UTF-8, so its span is 11..13. Flags are case-sensitive, hence "G" is
    // unknown.
    FlagCase const cases[] = {
        { "gg", "Invalid regular expression: Duplicated flag: `g` found", 11, 12 },
        { "uv", "Invalid regular expression: Invalid unicode flags combination `u` and `v`", 11, 12 },
        { "vu", "Invalid regular expression: Invalid unicode flags combination `u` and `v`", 11, 12 },
        { "x", "Invalid regular expression: Unknown flag: `x` found", 10, 11 },
        { "gé", "Invalid regular expression: Unknown flag: `é` found", 11, 13 },
        { "G", "Invalid regular expression: Unknown flag: `G` found", 10, 11 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.flags);
        // The pattern base of 5 differs from the flags base of 10, so a label computed from the
        // wrong base shows up.
        auto result = parse_regexp_pattern(PatternParseInput { "a", c.flags, 5, 10 });
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.message);
        ASSERT_TRUE(result.error().labels);
        ASSERT_EQ(result.error().labels->size(), 1u);
        EXPECT_EQ(result.error().labels->front().offset, c.start);
        // The label stores a length where the table stores an end: for "é" that is 13 - 11 = 2.
        EXPECT_EQ(result.error().labels->front().length, c.end - c.start);
    }
    auto unknown = parse_regexp_pattern(PatternParseInput { "a", "x", 0, 0 });
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().help, "Valid flags are: d, g, i, m, s, u, v, y");
    // u and v exclude each other, so the longest valid flags come in two forms, one with each.
    for (std::string_view flags : { "", "dgimsuy", "dgimsvy", "y" }) {
        SCOPED_TRACE(flags);
        EXPECT_TRUE(accepted("a", flags));
    }
    // Without a flags text nothing is checked and the mode is plain.
    EXPECT_EQ(outcome("\\u{41}"), "(disj (alt (quant 41 41 greedy (char 0x75 identity))))");
}

// The bytes F0 9F 98 80 are U+1F600. Without u or v a pattern is a sequence of UTF-16 code units,
// so this character counts as the two units 0xD83D and 0xDE00.
TEST(PatternParser, reads_astral_characters_as_one_unit_only_in_unicode_mode)
{
    // Outside unicode mode the two halves share the span of the whole character.
    auto plain = parse_regexp_pattern(PatternParseInput { "\xF0\x9F\x98\x80", "", 0, 0 });
    // The result is dereferenced below, so a refusal has to end the test here.
    ASSERT_TRUE(plain.has_value());
    auto const& terms = plain->body.alternatives.front().terms;
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(std::get<Character>(terms[0]).value, 0xD83Du);
    EXPECT_EQ(std::get<Character>(terms[1]).value, 0xDE00u);
    EXPECT_EQ(std::get<Character>(terms[0]).span, (Span { 0, 4 }));
    EXPECT_EQ(std::get<Character>(terms[1]).span, (Span { 0, 4 }));
    EXPECT_EQ(outcome("\xF0\x9F\x98\x80", "u"), "(disj (alt (char 0x1F600 symbol)))");
    // The quantifier applies to the low half only outside unicode mode.
    EXPECT_EQ(outcome("\xF0\x9F\x98\x80+", ""),
        "(disj (alt (char 0xD83D symbol) (quant 1 inf greedy (char 0xDE00 symbol))))");
    // Lone surrogates (as the engine's strings hold them) and bytes of no UTF-8 sequence.
    EXPECT_EQ(outcome("\xED\xA0\x80", "u"), "(disj (alt (char 0xD800 symbol)))");
    // 0xFF cannot start a UTF-8 sequence; it is read as the replacement character U+FFFD and does
    // not stop the parse.
    EXPECT_EQ(outcome("\xFF", ""), "(disj (alt (char 0xFFFD symbol)))");
}

// The parser sees the pattern text alone, so a caller's base has to be added to tree spans and to
// diagnostic labels alike.
TEST(PatternParser, adds_the_source_offsets_to_every_span)
{
    // The stray ")" is byte 1 of the pattern, so with a base of 100 the empty span is at 101.
    EXPECT_EQ(
        outcome("a)", "", 100, 0), "error: Invalid regular expression: Could not parse the entire pattern @101..101");
    // The outcome text shows the first label, which is the earlier of the two names: 100 + 3.
    EXPECT_EQ(outcome("(?<a>x)(?<a>y)", "", 100, 0),
        "error: Invalid regular expression: Duplicated capturing group names @103..104");
    // As in a literal whose opening slash is at 99: the pattern takes 100 and 101, the closing
    // slash 102 and the flag 103. The tree's span covers the pattern alone.
    auto result = parse_regexp_pattern(PatternParseInput { "ab", "g", 100, 103 });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->span, (Span { 100, 102 }));
    EXPECT_EQ(term_span(result->body.alternatives[0].terms[1]), (Span { 101, 102 }));
}

TEST(PatternParser, checks_a_literal_token_with_its_offsets_in_the_script)
{
    // In `x = /a)/g;` the literal starts at offset 4.
    auto bad_pattern = parse_regexp_literal("/a)/g", 4);
    // The pattern starts after the slash at 5, and the ")" is its second byte, hence 6 below.
    ASSERT_FALSE(bad_pattern.has_value());
    EXPECT_EQ(bad_pattern.error().message, "Invalid regular expression: Could not parse the entire pattern");
    EXPECT_EQ(bad_pattern.error().first_label_offset(), 6u);
    auto bad_flag = parse_regexp_literal("/a/gig", 4);
    ASSERT_FALSE(bad_flag.has_value());
    EXPECT_EQ(bad_flag.error().message, "Invalid regular expression: Duplicated flag: `g` found");
    // The slashes are at 4 and 6 and the flags start at 7, so the second "g" of "gig" is at 9.
    EXPECT_EQ(bad_flag.error().first_label_offset(), 9u);
    // The pattern ends at the last slash, so the slash inside the class and the escaped one both
    // belong to it. The opening slash is at 10 and the last one at 16, which leaves the span
    // 11..16.
    auto good = parse_regexp_literal("/[/]\\//u", 10);
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->span, (Span { 11, 16 }));
}

// A backward or forward reference can be judged only when the whole pattern's groups are known, so
// the count and the names must not be misled by text that merely looks like a group.
TEST(PatternParser, counts_capturing_groups_and_collects_names_before_the_grammar)
{
    // Four groups capture: (a), both groups named x, and the one named y. "(?:b)" and "(?=d)" do
    // not capture, and the parentheses in "[(]" and "\(" are characters.
    auto result = parse_regexp_pattern(PatternParseInput { "(a)(?:b)(?<x>c)(?=d)[(]\\((?<y>e)|(?<x>f)", "", 0, 0 });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->capturing_group_count, 4u);
    // The name x is kept once although two groups carry it, and the order is that of first
    // appearance.
    EXPECT_EQ(result->group_names, (std::vector<std::string> { "x", "y" }));
}

// Duplicate group names: allowed only in different alternatives of one disjunction.
TEST(PatternParser, refuses_duplicate_group_names_unless_in_different_alternatives)
{
    struct NameCase {
        std::string_view pattern;
        std::string_view flags;
        bool valid;
    };
    // Two groups may share a name when some disjunction around both holds them in different
    // alternatives. "((?<n>a)|b)|((?<n>c)|d)" is valid because the outer "|" parts them.
    // "(?:(?<n>a)|b)(?:c|(?<n>d))" is not: the alternatives belong to two different disjunctions,
    // so one match can pass through both groups. In "(?<n>a|(?<n>b))" the outer group contains the
    // inner one, and the "|" between them does not help.
    NameCase const cases[] = {
        { "(?<a>x)|(?<a>y)", "", true },
        { "(?<a>x)(?<a>y)", "", false },
        { "(?:(?<a>x)|y)(?<a>z)", "", false },
        { "(?:(?<n>a)|b)(?:c|(?<n>d))", "", false },
        { "(?:(?<n>a)|(?<n>b))", "", true },
        { "(?:(?<n>a)|(?<n>b))\\k<n>", "u", true },
        { "(?<n>(?<n>a))", "", false },
        { "(?<n>a|(?<n>b))", "", false },
        { "((?<n>a)|b)|((?<n>c)|d)", "", true },
        { "(?:(?<n>a)|b)|(?:c|(?<n>d))", "", true },
        { "(?<a>x)|(?<a>y)|(?<a>z)", "", true },
        { "(?:(?<a>x)|(?<a>y))(?<a>z)", "", false },
        { "(?<a>x)(?:(?<b>y)|(?<b>z))(?<c>w)|(?<c>v)", "", true },
        // A group name is compared after its escapes are decoded.
        { "(?<\\u0061>.)\\k<a>", "", true },
        { "(?<a>.)\\k<\\u{61}>", "u", true },
        { "(?<\\u0061>x)(?<a>y)", "", false },
        { "(?<\\u{1d49c}>.)\\k<\\ud835\\udc9c>", "", true },
        // With the v flag, a class may nest and hold "|" in a string disjunction: it
        // must not be read as an alternative of the pattern.
        { "(?<n>x)[[a]\\q{b|c}](?<n>y)", "v", false },
        { "(?<n>x)[[a]\\q{b|c}]|(?<n>y)", "v", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(accepted(c.pattern, c.flags), c.valid);
    }
    // The second and third groups are alternatives of each other, but both clash with the first.
    // The diagnostic names the first clashing pair: the name at 3, and the one at 13 after
    // "(?<a>x)" (7 bytes), "(?:" and "(?<".
    auto result = parse_regexp_pattern(PatternParseInput { "(?<a>x)(?:(?<a>y)|(?<a>z))", "", 0, 0 });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Invalid regular expression: Duplicated capturing group names");
    EXPECT_EQ(result.error().help, "Duplicate names must be in different alternatives");
    ASSERT_TRUE(result.error().labels);
    ASSERT_EQ(result.error().labels->size(), 2u);
    EXPECT_EQ(result.error().labels->at(0), (DiagnosticLabel { std::nullopt, 3, 1, false }));
    EXPECT_EQ(result.error().labels->at(1), (DiagnosticLabel { std::nullopt, 13, 1, false }));
}

TEST(PatternParser, accepts_group_names_of_identifier_characters)
{
    struct NameCase {
        std::string_view pattern;
        std::string_view flags;
        bool valid;
    };
    NameCase const cases[] = {
        { "(?<$_a1>.)", "", true }, { "(?<π>.)", "", true },
        { "(?<a\xE2\x80\x8C\xE2\x80\x8D>.)", "", true }, // ZWNJ and ZWJ continue a name.
        { "(?<\xF0\x9D\x92\x9C>.)", "", true }, // An astral ID_Start, two units without u.
        { "(?<\xF0\x9D\x92\x9C>.)", "u", true }, { "(?<\\u{1d49c}>.)", "", true },
        { "(?<\\ud835\\udc9c>.)", "u", true }, { "(?<1a>.)", "", false }, { "(?<a-b>.)", "", false },
        { "(?<\xF0\x9F\x98\x80>.)", "", false }, // Not an identifier character.
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(accepted(c.pattern, c.flags), c.valid);
    }
    // The label covers all four bytes of the character, and the message is the one a lone
    // surrogate escape in a name also gets.
    EXPECT_EQ(outcome("(?<\xF0\x9F\x98\x80>.)", ""), "error: Invalid regular expression: Invalid surrogate pair @3..7");
}

// Annex B keeps older patterns working by reading malformed escapes and braces as plain
// characters; u and v turn that leniency off.
TEST(PatternParser, annex_b_grammar_applies_only_without_unicode_flags)
{
    struct ModeCase {
        std::string_view pattern;
        bool plain;
        // One column for both u and v, as these patterns are judged alike under either flag.
        bool unicode;
    };
    ModeCase const cases[] = {
        { "\\a", true, false },
        { "\\-", true, false },
        { "{", true, false },
        { "}", true, false },
        { "]", true, false },
        { "a{1", true, false },
        { "\\8", true, false },
        { "\\1", true, false },
        { "\\01", true, false },
        { "(?=a)+", true, false },
        { "(?!a){2}", true, false },
        { "\\p{L}", true, true },
        { "\\k", true, false },
        { "\\u{1F600}", true, true },
        { "\\x4", true, false },
        { "\\/", true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(accepted(c.pattern, ""), c.plain);
        EXPECT_EQ(accepted(c.pattern, "u"), c.unicode);
        EXPECT_EQ(accepted(c.pattern, "v"), c.unicode);
    }
}

// Hostile nesting must end in a diagnostic, not in a stack overflow.
TEST(PatternParser, bounds_the_nesting_of_groups_and_classes)
{
    // Nothing here is closed, yet the depth is reported and not the missing ")", because the bound
    // is checked while opening. Bytes 0 to 255 open the 256 permitted levels, so the label falls
    // on byte 256.
    std::string groups(100000, '(');
    EXPECT_EQ(outcome(groups, ""), "error: Invalid regular expression: Pattern nests too deeply @256..257");
    auto deep = parse_regexp_pattern(PatternParseInput { groups, "", 0, 0 });
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().help, "Nest at most 256 groups, lookarounds and classes in each other");
    std::string lookarounds;
    for (int i = 0; i < 100000; ++i) {
        lookarounds += "(?=";
    }
    // Each opener takes three bytes, so the 257th starts at 256 * 3 = 768; the label covers just
    // its "(".
    EXPECT_EQ(outcome(lookarounds, ""), "error: Invalid regular expression: Pattern nests too deeply @768..769");
    std::string classes(100000, '[');
    // Under v a "[" inside a class opens a nested class, and these count towards the same bound as
    // groups.
    EXPECT_EQ(outcome(classes, "v"), "error: Invalid regular expression: Pattern nests too deeply @256..257");
    // Outside the v flag a "[" inside a class is a character.
    EXPECT_EQ(outcome(classes, ""), "error: Invalid regular expression: Unterminated character class @0..100000");

    // Balanced patterns on both sides of the bound: exactly 256 levels must parse and 257 must
    // fail, although their syntax is otherwise valid.
    std::string deepest = std::string(max_nesting_depth, '(') + std::string(max_nesting_depth, ')');
    EXPECT_TRUE(accepted(deepest, "u"));
    std::string too_deep = std::string(max_nesting_depth + 1, '(') + std::string(max_nesting_depth + 1, ')');
    EXPECT_FALSE(accepted(too_deep, "u"));
    std::string nested_classes = std::string(max_nesting_depth, '[') + std::string(max_nesting_depth, ']');
    EXPECT_TRUE(accepted(nested_classes, "v"));
    // The duplicate-name check has to find the separating "|" below 200 enclosing groups. The
    // named groups are at level 201, still within the bound.
    std::string named = std::string(200, '(') + "(?<a>x)|(?<a>y)" + std::string(200, ')');
    EXPECT_TRUE(accepted(named, ""));
}

// AddressSanitizer's red zones make every frame several times larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t small_stack_bytes = 32 * 256 * 1024;
#else
// At the 256 permitted levels this leaves 1 KiB of stack per level, and for a million levels about
// a quarter of a byte, so unbounded recursion could not go unnoticed.
constexpr std::size_t small_stack_bytes = 256 * 1024;
#endif

// Runs `action` on a thread with a 256 KiB stack (more under AddressSanitizer).
void on_small_stack(std::function<void()> action)
{
    pthread_attr_t attributes;
    // A failed ASSERT returns from the function it stands in, which is why this helper returns
    // void.
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, small_stack_bytes), 0);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create takes, so
    // the action travels through the void pointer instead.
    auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &action), 0);
    // The thread holds a pointer to this function's own parameter, so it must finish before the
    // function returns.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
}

// Repeats `open`, puts `inner` in the middle and repeats `close`: nest("(?:", "a", ")", 2) gives
// "(?:(?:a))". With zero levels the result is `inner` alone.
std::string nest(std::string_view open, std::string_view inner, std::string_view close, std::size_t levels)
{
    std::string text;
    // Reserves the exact final length, so a nest of a million levels is built without regrowing
    // the string.
    text.reserve((open.size() + close.size()) * levels + inner.size());
    for (std::size_t i = 0; i < levels; ++i) {
        text += open;
    }
    text += inner;
    for (std::size_t i = 0; i < levels; ++i) {
        text += close;
    }
    return text;
}

// Groups and lookarounds nest without native recursion, so the deepest pattern the bound
// admits parses on a small stack; nested classes of the v flag and every 10^6-deep nest end
// in the nesting diagnostic, never in a stack overflow.
TEST(PatternParser, deep_nests_fit_a_small_stack)
{
    struct Case {
        std::string_view open;
        std::string_view close;
        std::string_view flags;
        bool deepest_parses; // 256 levels, on the small stack.
    };
    // The rows vary what surrounds the inner nest. ")+" and ")*" quantify the construct at every
    // level, "(?:a|" puts the nest into a second alternative, "(?:[a]" places a finished class
    // before it, and "[a&&" and "[a--" make it the right-hand operand of a class operation.
    Case const cases[] = {
        { "(", ")", "", true },
        { "(", ")+", "u", true },
        { "(?:", ")", "", true },
        { "(?i:", ")", "", true },
        { "(?:a|", ")", "", true },
        { "(?=", ")*", "", true },
        { "(?!", ")", "u", true },
        { "(?<=", ")", "", true },
        { "(?<!", ")", "v", true },
        { "(?:[a]", ")", "v", true },
        { "[", "]", "v", true },
        { "[a&&", "]", "v", true },
        { "[a--", "]", "v", true },
    };
    for (auto const& c : cases) {
        std::string const name = std::string(c.open) + " " + std::string(c.flags);
        SCOPED_TRACE(name);
        on_small_stack([&] {
            // Traces are kept per thread, so the one set outside would not show in failures
            // reported from this thread.
            SCOPED_TRACE(name);
            // The nest is closed properly, so its depth is the reason for the refusal. Parsing has
            // to stop at the bound and not walk the million levels.
            auto deep = parse_regexp_pattern(PatternParseInput { nest(c.open, "a", c.close, 1000000), c.flags, 0, 0 });
            ASSERT_FALSE(deep.has_value());
            EXPECT_EQ(deep.error().message, "Invalid regular expression: Pattern nests too deeply");
            // Classes still recurse; the release stack holds about 200 levels of them.
            bool recursive = c.open.find('[') != std::string_view::npos;
            if (!recursive) {
                auto deepest = nest(c.open, "a", c.close, 256);
                EXPECT_EQ(accepted(deepest, c.flags), c.deepest_parses);
                // One level past the bound, still balanced, so accepting it would mean the bound
                // is off by one.
                EXPECT_FALSE(accepted(nest(c.open, "a", c.close, 257), c.flags));
            }
        });
        // This part runs on the test's own stack. Rows with a "(" are nested 128 deep, and the
        // rows made of classes alone go to the full 256, which the small-stack part leaves out for
        // them.
        auto deepest = nest(c.open, "a", c.close, c.open.find('(') != std::string_view::npos ? 128 : 256);
        EXPECT_EQ(accepted(deepest, c.flags), c.deepest_parses);
    }
}

// Nests opened inside one another close in order: each error names the innermost open
// construct, and a ")" closes only the nest it belongs to.
TEST(PatternParser, reports_the_innermost_unterminated_nest)
{
    // Offsets show which construct is blamed. In "(a(?:b(?=c" three are open and the lookahead at
    // 6 is the innermost. In "((?:a)" the ")" closes the inner group, so the outer one from 0 is
    // left. In "(?=a)b)" the last ")" has nothing to close and stops the parse at 6. In the valid
    // row, closing (a) and (b) must return to the right alternative of the outer group, and the
    // "*" applies to that whole group.
    run_cases({
        { "(a(?:b(?=c", "", "error: Invalid regular expression: Unterminated lookaround assertion @6..10" },
        { "(?=a(b", "", "error: Invalid regular expression: Unterminated capturing group @4..6" },
        { "((?:a)", "", "error: Invalid regular expression: Unterminated capturing group @0..6" },
        { "(?:(a)|b", "", "error: Invalid regular expression: Unterminated ignore group @0..8" },
        { "(?=a)b)", "", "error: Invalid regular expression: Could not parse the entire pattern @6..6" },
        { "((a)|(b))*c", "",
            "(disj (alt (quant 0 inf greedy (group (disj (alt (group (disj (alt (char 0x61 symbol))))) (alt (group "
            "(disj (alt (char 0x62 symbol)))))))) (char 0x63 symbol)))" },
    });
}

// The node keeps the name as it stands in the pattern, with its escape, because it borrows that
// text. The list of names holds the decoded form, the one used for comparing.
TEST(PatternParser, keeps_the_written_name_and_the_spans_of_groups)
{
    auto result = parse_regexp_pattern(PatternParseInput { "x(?<\\u0061b>c)", "", 0, 0 });
    ASSERT_TRUE(result.has_value());
    // A reference into the tree that `result` owns, valid as long as `result` lives.
    auto const& group = std::get<std::unique_ptr<CapturingGroup>>(result->body.alternatives[0].terms[1]);
    EXPECT_EQ(group->name, "\\u0061b");
    // The group starts after the "x" and its ")" is byte 13, so the span includes both parentheses
    // and the name.
    EXPECT_EQ(group->span, (Span { 1, 14 }));
    EXPECT_EQ(result->group_names, (std::vector<std::string> { "ab" }));
}

}
}

/*
 * Checks class and property parsing by comparing whole outcomes as text. Most tests pass a table
 * of pattern, flags and expected text through run_cases to the shared helper; the expected text is
 * a tree dump for an accepted pattern, or a message with a span for a refused one. Classes are
 * covered without the v flag and with it, each with its accepted forms and its errors, then
 * property escapes. The last test asks only whether a pattern is accepted and builds its patterns
 * from character lists.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"
#include "ozmin-safe/vellum/vellum_regular_expression/testing/parse_helpers.h"

namespace vellum::regular_expression {
namespace {

using testing::accepted;
using testing::outcome;

// Lets each test write its table as a braced list. The cases are independent of each other, so
// rows can be added or moved freely.
void run_cases(std::initializer_list<testing::OutcomeCase> cases) { testing::expect_outcomes(cases); }

// Covers the plain class grammar, where most punctuation is literal and the hyphen changes meaning
// with its place. Empty flags also admit the Annex B forms, so some patterns appear under both
// flag sets with different kinds: "\-" is an identity escape without u and a single escape with
// it.
TEST(ClassParser, builds_class_ranges_without_the_v_flag)
{
    // The hyphen rows belong together. "[a-]" and "[-a]" keep it literal, "[--a]" makes it the low
    // end of a range from 0x2D to 0x61, and "[a-b-c]" uses the first as an operator and the second
    // as a character. "[\d-z]" gives three elements because \d cannot end a range. In the control
    // row '1' is 0x31 and '_' is 0x5F, which modulo 32 give 0x11 and 0x1F.
    run_cases({
        { "[]", "", "(disj (alt (class union)))" },
        { "[^]", "", "(disj (alt (class union negative)))" },
        { "[a-z]", "", "(disj (alt (class union (range (char 0x61 symbol) (char 0x7A symbol)))))" },
        { "[a-]", "", "(disj (alt (class union (char 0x61 symbol) (char 0x2D symbol))))" },
        { "[-a]", "", "(disj (alt (class union (char 0x2D symbol) (char 0x61 symbol))))" },
        { "[--a]", "", "(disj (alt (class union (range (char 0x2D symbol) (char 0x61 symbol)))))" },
        { "[a-b-c]", "",
            "(disj (alt (class union (range (char 0x61 symbol) (char 0x62 symbol)) (char 0x2D symbol) (char 0x63 "
            "symbol))))" },
        { "[\\d-z]", "", "(disj (alt (class union (escape d) (char 0x2D symbol) (char 0x7A symbol))))" },
        { "[\\b\\-\\1]", "", "(disj (alt (class union (char 0x8 single) (char 0x2D identity) (char 0x1 octal1))))" },
        { "[\\b\\-]", "u", "(disj (alt (class union (char 0x8 single) (char 0x2D single))))" },
        { "[\\cA\\c1\\c_]", "",
            "(disj (alt (class union (char 0x1 control) (char 0x11 control) (char 0x1F control))))" },
        { "[\\c*]", "", "(disj (alt (class union (char 0x5C symbol) (char 0x63 symbol) (char 0x2A symbol))))" },
        { "[\\cA]", "u", "(disj (alt (class union (char 0x1 control))))" },
        { "[(){}|$^.*+?]", "u",
            "(disj (alt (class union (char 0x28 symbol) (char 0x29 symbol) (char 0x7B symbol) (char 0x7D symbol) (char "
            "0x7C symbol) (char 0x24 symbol) (char 0x5E symbol) (char 0x2E symbol) (char 0x2A symbol) (char 0x2B "
            "symbol) "
            "(char 0x3F symbol))))" },
        { "[\\p{L}\\P{Nd}]", "u",
            "(disj (alt (class union (property General_Category=L) (property negative General_Category=Nd))))" },
        { "[\\u{1F600}-\\u{1F64F}]", "u",
            "(disj (alt (class union (range (char 0x1F600 unicode) (char 0x1F64F unicode)))))" },
    });
}

// Pins both message and span, so a change in how far the reader has moved when an error is raised
// shows up here even if the pattern is still refused.
TEST(ClassParser, reports_errors_of_class_ranges)
{
    // Spans are half-open offsets into the pattern, where a doubled backslash in the literal
    // counts as one unit. "[z-a]" reports 2..4, from the hyphen to the end of 'a', while the
    // invalid atom rows start at the first atom, 1..5. "[\k](?<a>.)" is refused without the u
    // flag; the pattern has a named group. The \q row shows that string disjunctions are not
    // recognised under u.
    run_cases({
        { "[z-a]", "", "error: Invalid regular expression: Character class atom range out of order @2..4" },
        { "[a--]", "", "error: Invalid regular expression: Character class range out of order @2..4" },
        { "[\\d-z]", "u", "error: Invalid regular expression: Character class range with invalid atom @1..5" },
        { "[a-\\d]", "u", "error: Invalid regular expression: Character class range with invalid atom @1..5" },
        { "[a", "", "error: Invalid regular expression: Unterminated character class @0..2" },
        { "[", "", "error: Invalid regular expression: Unterminated character class @0..1" },
        { "[\\z]", "u", "error: Invalid regular expression: Invalid class atom @1..2" },
        { "[\\c1]", "u", "error: Invalid regular expression: Invalid class atom @1..2" },
        { "[\\k](?<a>.)", "", "error: Invalid regular expression: Invalid class atom @1..2" },
        { "[\\", "", "error: Invalid regular expression: Invalid class atom @1..2" },
        { "[\\q{a}]", "u", "error: Invalid regular expression: Invalid class atom @1..2" },
        { "[\\p{RGI_Emoji}]", "u", "error: Invalid regular expression: Invalid unicode property `RGI_Emoji` @1..13" },
    });
}

// Covers the three kinds of set expression and the strings marker, which appears on a class, a
// disjunction, a property or a single string when it may match something other than one character.
TEST(ClassParser, builds_class_set_expressions_with_the_v_flag)
{
    // The marker follows the operator. Subtracting \q{a} from RGI_Emoji keeps it, as the first
    // operand decides; intersecting with \q{ab} keeps it, as both sides have strings; intersecting
    // with 'a' drops it. That last case is why "[^\p{RGI_Emoji}&&a]" can be negated. "[^\q{a|b}]"
    // is accepted too, because each alternative is one character long, while "\q{}" holds one
    // empty string and is marked.
    run_cases({
        { "[]", "v", "(disj (alt (class union)))" },
        { "[[]]", "v", "(disj (alt (class union (class union))))" },
        { "[a&&b]", "v", "(disj (alt (class intersection (char 0x61 symbol) (char 0x62 symbol))))" },
        { "[a--b--c]", "v",
            "(disj (alt (class subtraction (char 0x61 symbol) (char 0x62 symbol) (char 0x63 symbol))))" },
        { "[a-z\\d[b]]", "v",
            "(disj (alt (class union (range (char 0x61 symbol) (char 0x7A symbol)) (escape d) (class union (char 0x62 "
            "symbol)))))" },
        { "[\\q{abc|d}]", "v",
            "(disj (alt (class union strings (strings-disj strings (string (char 0x61 symbol) (char 0x62 symbol) (char "
            "0x63 symbol)) (string (char 0x64 symbol))))))" },
        { "[^\\q{a|b}]", "v",
            "(disj (alt (class union negative (strings-disj (string (char 0x61 symbol)) (string (char 0x62 "
            "symbol))))))" },
        { "[\\q{}]", "v", "(disj (alt (class union strings (strings-disj strings (string)))))" },
        { "[\\p{RGI_Emoji}--\\q{a}]", "v",
            "(disj (alt (class subtraction strings (property strings RGI_Emoji) (strings-disj (string (char 0x61 "
            "symbol))))))" },
        { "[\\p{RGI_Emoji}&&\\q{ab}]", "v",
            "(disj (alt (class intersection strings (property strings RGI_Emoji) (strings-disj strings (string (char "
            "0x61 symbol) (char 0x62 symbol))))))" },
        { "[\\p{RGI_Emoji}&&a]", "v",
            "(disj (alt (class intersection (property strings RGI_Emoji) (char 0x61 symbol))))" },
        { "[^\\p{RGI_Emoji}&&a]", "v",
            "(disj (alt (class intersection negative (property strings RGI_Emoji) (char 0x61 symbol))))" },
        { "[\\&\\-\\!\\#\\b]", "v",
            "(disj (alt (class union (char 0x26 identity) (char 0x2D identity) (char 0x21 identity) (char 0x23 "
            "identity) "
            "(char 0x8 single))))" },
        { "[\\cA]", "v", "(disj (alt (class union (char 0x1 control))))" },
        { "[&!]", "v", "(disj (alt (class union (char 0x26 symbol) (char 0x21 symbol))))" },
        { "[^[^a]]", "v", "(disj (alt (class union negative (class union negative (char 0x61 symbol)))))" },
    });
}

// Many of these messages name the place where parsing stopped, not the construct that was meant. A
// union ends quietly at text it cannot read, and the missing "]" is what gets reported.
TEST(ClassParser, reports_errors_of_class_set_expressions)
{
    // "[a-z&&b]" shows this: a leading range makes a union, which stops at "&&", so the class is
    // unterminated over 0..4. Once an intersection or subtraction has begun, the same kind of
    // leftover gets a zero-width span at the stopping point, as in "[a&&b--c]" at 5..5. Negated
    // strings have two messages, one for the outer class and one for a nested class.
    run_cases({
        { "[a&&&b]", "v", "error: Invalid regular expression: Unexpected `&` inside of class intersection @3..5" },
        { "[a&&b--c]", "v",
            "error: Invalid regular expression: Unexpected character inside of class intersection @5..5" },
        { "[a--b&&c]", "v",
            "error: Invalid regular expression: Unexpected character inside of class subtraction @5..5" },
        { "[a&&]", "v", "error: Invalid regular expression: Unexpected character inside of class intersection @4..4" },
        // The last unit of the pattern is never a class set character.
        { "[a&&b", "v", "error: Invalid regular expression: Unexpected character inside of class intersection @4..4" },
        { "[a&&bc", "v", "error: Invalid regular expression: Unexpected character inside of class intersection @5..5" },
        { "[a---b]", "v", "error: Invalid regular expression: Unexpected character inside of class subtraction @4..4" },
        { "[a-z&&b]", "v", "error: Invalid regular expression: Unterminated character class @0..4" },
        { "[&&]", "v", "error: Invalid regular expression: Expected nonempty class set expression @1..1" },
        { "[(]", "v", "error: Invalid regular expression: Expected nonempty class set expression @1..1" },
        { "[a-]", "v", "error: Invalid regular expression: Unterminated character class @0..2" },
        { "[z-a]", "v", "error: Invalid regular expression: Character class set range out of order @1..4" },
        { "[a!!b]", "v", "error: Invalid regular expression: Unterminated character class @0..2" },
        { "[[a]", "v", "error: Invalid regular expression: Unterminated character class @0..4" },
        { "[[ab", "v", "error: Invalid regular expression: Unterminated nested class @1..3" },
        { "[\\q{ab", "v", "error: Invalid regular expression: Unterminated class string disjunction @1..5" },
        { "[\\q{(}]", "v", "error: Invalid regular expression: Unterminated class string disjunction @1..4" },
        { "[^\\q{abc}]", "v",
            "error: Invalid regular expression: Invalid character class with strings unicode property @0..10" },
        { "[^\\p{RGI_Emoji}]", "v",
            "error: Invalid regular expression: Invalid character class with strings unicode property @0..16" },
        { "[[^\\q{ab}]]", "v",
            "error: Invalid regular expression: Invalid class operands inside of character class contents @1..10" },
        { "[\\z]", "v", "error: Invalid regular expression: Expected nonempty class set expression @1..1" },
    });
}

// Runs property escapes mostly outside a class, since the same function reads them in both places.
// The names depend on the Unicode tables, and the lookup is exact: "l" is refused where "L" is
// accepted.
TEST(ClassParser, checks_unicode_property_escapes)
{
    // With "name=value" the error covers the value: in "\p{Script=Foo}" the brace ends at 3 and
    // the "=" at 10, giving 10..13. A lone name is reported from 3. A space stops the run at once,
    // so "\p{ L}" counts as unterminated over 0..3. The string properties are accepted with v,
    // refused with u, and refused in the \P form even with v.
    run_cases({
        { "\\p{L}", "u", "(disj (alt (property General_Category=L)))" },
        { "\\p{Lowercase_Letter}\\p{punct}", "u",
            "(disj (alt (property General_Category=Lowercase_Letter) (property General_Category=punct)))" },
        { "\\p{General_Category=Lu}\\p{gc=L}", "u", "(disj (alt (property General_Category=Lu) (property gc=L)))" },
        { "\\p{Script=Greek}\\p{sc=Grek}\\p{Script_Extensions=Latn}\\p{scx=Kawi}", "u",
            "(disj (alt (property Script=Greek) (property sc=Grek) (property Script_Extensions=Latn) (property "
            "scx=Kawi)))" },
        { "\\p{ASCII}\\p{Any}\\p{Assigned}\\p{space}\\P{XIDS}", "u",
            "(disj (alt (property ASCII) (property Any) (property Assigned) (property space) (property negative "
            "XIDS)))" },
        { "\\p{RGI_Emoji}\\p{Basic_Emoji}\\p{Emoji_Keycap_Sequence}", "v",
            "(disj (alt (property strings RGI_Emoji) (property strings Basic_Emoji) (property strings "
            "Emoji_Keycap_Sequence)))" },
        { "\\p{Script=Foo}", "u", "error: Invalid regular expression: Invalid unicode property name @10..13" },
        { "\\p{Script=}", "u", "error: Invalid regular expression: Invalid unicode property name @10..10" },
        { "\\p{ASCII=Y}", "u", "error: Invalid regular expression: Invalid unicode property name @9..10" },
        { "\\p{General_Category=Greek}", "u",
            "error: Invalid regular expression: Invalid unicode property name @20..25" },
        { "\\p{l}", "u", "error: Invalid regular expression: Invalid unicode property name and/or value @3..4" },
        { "\\p{General_Category}", "u",
            "error: Invalid regular expression: Invalid unicode property name and/or value @3..19" },
        { "\\p{InAdlam}", "u", "error: Invalid regular expression: Invalid unicode property name and/or value @3..10" },
        { "\\p{ L}", "u", "error: Invalid regular expression: Unterminated unicode property escape @0..3" },
        { "\\p{}", "u", "error: Invalid regular expression: Unterminated unicode property escape @0..3" },
        { "\\p", "u", "error: Invalid regular expression: Unterminated unicode property escape @0..2" },
        { "\\pL", "u", "error: Invalid regular expression: Unterminated unicode property escape @0..2" },
        { "\\p{L", "u", "error: Invalid regular expression: Unterminated unicode property escape @0..4" },
        { "\\p{RGI_Emoji}", "u", "error: Invalid regular expression: Invalid unicode property `RGI_Emoji` @0..12" },
        { "\\P{RGI_Emoji}", "v",
            "error: Invalid regular expression: Property name `RGI_Emoji` is not allowed here @0..13" },
        { "[\\P{Basic_Emoji}]", "v",
            "error: Invalid regular expression: Property name `Basic_Emoji` is not allowed here @1..16" },
        { "\\p{WSpace}", "u", "error: Invalid regular expression: Invalid unicode property name and/or value @3..9" },
    });
}

TEST(ClassParser, names_of_class_set_characters_follow_ecmascript)
{
    // Every reserved double punctuator is refused as a pair, accepted escaped.
    for (char c : std::string_view("&!#$%*+,.:;<=>?@^`~")) {
        // The leading 'a' keeps '^' from being read as the negation mark and gives "&&" a left
        // operand, so the refusal comes from the pair itself.
        std::string pair = "[a";
        pair.append(2, c).push_back(']');
        // Builds two separate escapes, for example "[\&\&]". The backslash between the characters
        // means that they no longer form a pair.
        std::string escaped = "[\\";
        escaped.push_back(c);
        escaped.push_back('\\');
        escaped.push_back(c);
        escaped.push_back(']');
        SCOPED_TRACE(pair);
        EXPECT_FALSE(accepted(pair, "v"));
        // The same text is fine under u, where doubled punctuation has no meaning, which shows
        // that the refusal belongs to the v flag.
        EXPECT_TRUE(accepted(pair, "u"));
        // Two different rules make the escapes valid: a list that applies to v-flag classes, and
        // the syntax characters that may be escaped in any unicode pattern. Each character of the
        // loop is in one of the two lists.
        bool reserved_punctuator = std::string_view("&-!#%,:;<=>@`~").find(c) != std::string_view::npos;
        bool syntax = std::string_view("^$.*+?").find(c) != std::string_view::npos;
        EXPECT_EQ(accepted(escaped, "v"), reserved_punctuator || syntax);
    }
    // These characters cannot stand bare even once. Most of them stop the union, but the brackets
    // fail differently: "[a[]" closes only the inner class, and "[a]]" closes the class early and
    // leaves a stray "]" that unicode patterns do not allow.
    for (char c : std::string_view("()[]{}/-|")) {
        std::string bare = "[a";
        bare.push_back(c);
        bare.push_back(']');
        SCOPED_TRACE(bare);
        EXPECT_FALSE(accepted(bare, "v"));
    }
}

}
}

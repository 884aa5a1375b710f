/*
 * Runs short patterns through the full parser and compares the diagnostic that comes back with
 * fixed text, then calls the diagnostic constructors directly to check labels and inserted text.
 * In the first test each row goes through the flags check, then a pre-scan of groups and names,
 * then the grammar, and the first failure ends the parse. A row therefore has to get past the
 * earlier stages to reach the message it is written for. The second test needs no parser, so it
 * can choose its own spans and check offsets and lengths exactly.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/vellum/vellum_regular_expression/messages.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"

namespace vellum::regular_expression {
namespace {

// Every diagnostic the checker reports, from a pattern that raises it: the full
// message and the help text, byte for byte.
TEST(PatternMessages, every_diagnostic_has_its_message_and_help)
{
    // One row of the table. An empty `message` marks a pattern that must parse, and `help` is then
    // not looked at. The views point into string literals, which outlive the table.
    struct Case {
        // The text between the slashes, without them. C++ escaping doubles each backslash, so
        // "\\2(a)" is the five characters `\2(a)`.
        std::string_view pattern;
        // Chooses the mode as well as being checked itself: `v` turns on both unicode mode and
        // sets mode, `u` only the first. The same pattern can thus give different messages, as
        // `[z-a]` does with and without `v`.
        std::string_view flags;
        std::string_view message;
        // Can depend on the pattern. For `\2(a)` it gives a count of 1 although the group stands
        // after the reference, because groups are counted in the pre-scan, before the grammar
        // runs.
        std::string_view help;
    };
    // The rows fail at different stages. Flags `gg` stop at the second `g`, before the pattern is
    // read. In `(?<a>x)(?<a>y)` both groups sit in alternative 0 of the outermost disjunction, so
    // the pre-scan reports the clash. `(?<b>.)(?<a>.)|(?<b>.)\k<c>` passes that check, since its
    // two `b` groups are in alternatives 0 and 1, and fails later at the reference, with `b`
    // listed once. The malformed name in `(?<a` is dropped by the pre-scan and reported by the
    // grammar. `a)` fails last, when text remains after the grammar has finished.
    Case const cases[] = {
        { "a", "gg", "Invalid regular expression: Duplicated flag: `g` found", "Remove the duplicate flag" },
        { "a", "x", "Invalid regular expression: Unknown flag: `x` found", "Valid flags are: d, g, i, m, s, u, v, y" },
        { "a", "uv", "Invalid regular expression: Invalid unicode flags combination `u` and `v`",
            "The `v` flag is a superset of `u`. Use only either of them" },
        { "a)", "", "Invalid regular expression: Could not parse the entire pattern",
            "Check for unbalanced brackets or invalid escape sequences" },
        { "(?<a>x)(?<a>y)", "", "Invalid regular expression: Duplicated capturing group names",
            "Duplicate names must be in different alternatives" },
        { "+", "u", "Invalid regular expression: Lone quantifier found, expected with `Atom`",
            "Quantifiers must follow an expression. To match literally, escape it with `\\`" },
        { "a|?", "", "Invalid regular expression: Invalid braced quantifier",
            "Quantifiers must follow an expression. To match literally, escape it with `\\`" },
        { "a{9007199254740992}", "", "Invalid regular expression: Number is too large in braced quantifier",
            "Use a smaller number in the quantifier" },
        { "a{3,2}", "", "Invalid regular expression: Numbers out of order in braced quantifier",
            "In `{n,m}`, the minimum `n` must be less than or equal to the maximum `m`" },
        { "a{99999999999999999999}", "", "Invalid regular expression: Number is too large in decimal digits",
            "The number exceeds the maximum allowed value" },
        { "\\u{100000000}", "u", "Invalid regular expression: Number is too large in hex digits",
            "Use a valid code point value (0x0 to 0x10FFFF)" },
        { "\\c", "", "", "" }, // Valid: a backslash, then "c".
        { "(?<a>.)\\k", "", "Invalid regular expression: Group specifier is empty",
            "Provide a name for the capturing group: `(?<name>...)`" },
        { "\\u{}", "u", "Invalid regular expression: Invalid unicode escape sequence",
            "Use `\\uXXXX` or `\\u{XXXXX}` format for unicode escapes" },
        { "(?<\\ud835>.)", "", "Invalid regular expression: Invalid surrogate pair",
            "A high surrogate (0xD800-0xDBFF) must be followed by a low surrogate (0xDC00-0xDFFF)" },
        { "(?<a", "", "Invalid regular expression: Unterminated capturing group name",
            "Add the missing closing delimiter" },
        { "(?=", "", "Invalid regular expression: Unterminated lookaround assertion",
            "Add the missing closing delimiter" },
        { "(", "", "Invalid regular expression: Unterminated capturing group", "Add the missing closing delimiter" },
        { "(?:", "", "Invalid regular expression: Unterminated ignore group", "Add the missing closing delimiter" },
        { "[", "", "Invalid regular expression: Unterminated character class", "Add the missing closing delimiter" },
        { "[[ab", "v", "Invalid regular expression: Unterminated nested class", "Add the missing closing delimiter" },
        { "[\\q{ab", "v", "Invalid regular expression: Unterminated class string disjunction",
            "Add the missing closing delimiter" },
        { "\\p{L", "u", "Invalid regular expression: Unterminated unicode property escape",
            "Add the missing closing delimiter" },
        { "\\2(a)", "u", "Invalid regular expression: Invalid indexed reference",
            "This pattern only has 1 capturing group" },
        { "\\1", "u", "Invalid regular expression: Invalid indexed reference",
            "There are no capturing groups defined in this pattern" },
        { "(a)(b)\\3", "u", "Invalid regular expression: Invalid indexed reference",
            "This pattern only has 2 capturing groups" },
        { "\\k<x>(?<y>.)", "", "Invalid regular expression: Invalid named reference", "Valid group names are: y" },
        { "(?<b>.)(?<a>.)|(?<b>.)\\k<c>", "", "Invalid regular expression: Invalid named reference",
            "Valid group names are: b, a" },
        { "\\k<x>", "u", "Invalid regular expression: Invalid named reference",
            "There are no named capturing groups defined in this pattern" },
        { "(?-:a)", "", "Invalid regular expression: Empty modifiers",
            "Use `(?:...)` for non-capturing groups or add modifiers" },
        { "(?i-i:a)", "", "Invalid regular expression: Invalid modifiers",
            "A modifier cannot be both enabled and disabled" },
        { "(?mm:a)", "", "Invalid regular expression: Duplicated modifier", "Each modifier can only appear once" },
        { "(?x:a)", "", "Invalid regular expression: Unknown modifiers", "Valid modifiers are: i, m, s" },
        { "\\", "", "Invalid regular expression: Invalid extended atom escape",
            "Use a valid escape sequence or remove the backslash" },
        { "\\p{Script=Foo}", "u", "Invalid regular expression: Invalid unicode property name",
            "Check the property name spelling or use a valid Unicode property" },
        { "\\p{Foo}", "u", "Invalid regular expression: Invalid unicode property name and/or value",
            "Check the property name spelling or use a valid Unicode property" },
        { "\\p{RGI_Emoji}", "u", "Invalid regular expression: Invalid unicode property `RGI_Emoji`",
            "Enable `UnicodeSetsMode` to use this property" },
        { "\\P{RGI_Emoji}", "v", "Invalid regular expression: Property name `RGI_Emoji` is not allowed here",
            "Negated character classes cannot contain properties that match string related unicode properties" },
        { "[^\\q{abc}]", "v", "Invalid regular expression: Invalid character class with strings unicode property",
            "Properties that match string related unicode properties require the `v` flag" },
        { "[[^\\q{abc}]]", "v", "Invalid regular expression: Invalid class operands inside of character class contents",
            "Negated character classes cannot contain string related unicode properties" },
        { "[\\z]", "u", "Invalid regular expression: Invalid class atom",
            "This character or escape sequence is not valid inside a character class" },
        { "[a--]", "", "Invalid regular expression: Character class range out of order",
            "If you meant to use set subtraction `--`, enable the `v` flag" },
        { "[z-a]", "", "Invalid regular expression: Character class atom range out of order",
            "In a character range `[a-z]`, the first character must have a smaller code point than the second" },
        { "[z-a]", "v", "Invalid regular expression: Character class set range out of order",
            "In a character range `[a-z]`, the first character must have a smaller code point than the second" },
        { "[\\d-z]", "u", "Invalid regular expression: Character class range with invalid atom",
            "Character class ranges must use single characters, not character classes or escape sequences like `\\d`" },
        { "[&&]", "v", "Invalid regular expression: Expected nonempty class set expression",
            "Add characters or properties to the class set expression" },
        { "[a&&b--c]", "v", "Invalid regular expression: Unexpected character inside of class intersection",
            "Escape this character with `\\` or remove it" },
        { "[a--b&&c]", "v", "Invalid regular expression: Unexpected character inside of class subtraction",
            "Escape this character with `\\` or remove it" },
        { "[a&&&b]", "v", "Invalid regular expression: Unexpected `&` inside of class intersection",
            "A third `&` is not allowed after `&&`. Did you mean `[a&&[b]]`?" },
    };
    for (auto const& c : cases) {
        // Built only for the failure trace; the parser receives pattern and flags separately.
        std::string literal = "/";
        literal.append(c.pattern).append("/").append(c.flags);
        // Adds the literal, such as `/a/gg`, to every failure reported in this pass of the loop.
        // Without it a failed expectation would not tell which row it came from.
        SCOPED_TRACE(literal);
        // Both offsets are zero, so spans count from the start of the pattern, or from the start
        // of the flags for a flag error.
        auto result = parse_regexp_pattern(PatternParseInput { c.pattern, c.flags, 0, 0 });
        if (c.message.empty()) {
            EXPECT_TRUE(result.has_value());
            // Must skip the rest, since a successful result holds no error to read.
            continue;
        }
        // A fatal assertion, because the lines below read the error. It returns from the whole
        // test, so rows after a pattern that wrongly parses are not run.
        ASSERT_FALSE(result.has_value());
        // Not fatal, so a wrong message still lets the help text and the later rows be compared.
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(result.error().help, c.help);
        // `labels` is optional and is dereferenced next, hence the fatal form.
        ASSERT_TRUE(result.error().labels.has_value());
        EXPECT_FALSE(result.error().labels->front().text.has_value());
        // Only the first label is examined here. A duplicated group name passes two spans, and the
        // test below compares such a pair in full.
        EXPECT_FALSE(result.error().labels->front().primary);
    }
}

// Calls the constructors with hand-picked spans, so each expected offset and length follows from
// the numbers given.
TEST(PatternMessages, constructors_build_one_plain_label_per_span)
{
    auto one = regexp_error_unterminated(Span { 3, 7 }, word::character_class);
    EXPECT_EQ(one.message, "Invalid regular expression: Unterminated character class");
    ASSERT_TRUE(one.labels);
    // A span is a start and an end, while a label stores an offset and a length: 3 to 7 becomes
    // offset 3, length 4. The outer parentheses keep the macro from splitting its argument at the
    // commas inside the braces.
    EXPECT_EQ(*one.labels, (std::vector<DiagnosticLabel> { { std::nullopt, 3, 4, false } }));
    EXPECT_EQ(one.first_label_offset(), 3u);

    // An empty span is a real case: the parser passes its stopping offset as both start and end
    // when text remains. The label must still be there, with length 0.
    auto empty = regexp_error_incomplete_pattern(Span { 9, 9 });
    EXPECT_EQ(*empty.labels, (std::vector<DiagnosticLabel> { { std::nullopt, 9, 0, false } }));

    // Spans of different lengths, 1 and 2, so that swapped or mixed-up labels would show.
    Span const spans[] = { { 1, 2 }, { 10, 12 } };
    auto two = regexp_error_duplicated_group_names(spans);
    // Labels keep the order of the spans. The parser relies on this to put the earlier group first
    // and the repeated one second.
    EXPECT_EQ(
        *two.labels, (std::vector<DiagnosticLabel> { { std::nullopt, 1, 1, false }, { std::nullopt, 10, 2, false } }));

    // Inserted texts are copied as they are, braces and backquotes included.
    EXPECT_EQ(regexp_error_unknown_flag(Span { 0, 3 }, "`{}").message,
        "Invalid regular expression: Unknown flag: ``{}` found");
    // Each `{}` takes the next argument in turn, while braces with something between them, like
    // `{n}`, are left as written.
    EXPECT_EQ(format_text("a {} b {} c {n}", { "1", "2" }), "a 1 b 2 c {n}");

    // Names are joined in the order given, not sorted by the constructor; the parser hands them
    // over in order of first appearance, each once.
    std::string const names[] = { "x", "y", "z" };
    EXPECT_EQ(regexp_error_invalid_named_reference(Span {}, names).help, "Valid group names are: x, y, z");
    // The count also picks the wording: 7 gives the plural, whereas the table above expects "1
    // capturing group" for one and a separate sentence for none.
    EXPECT_EQ(regexp_error_invalid_indexed_reference(Span {}, 7).help, "This pattern only has 7 capturing groups");
}

}
}

/*
 * Checks `scan_source_nesting` against tables of source texts, then runs `NativeStackCheck` on
 * real threads. Most tables build their texts with `repeat` and `nest`, because the limit of 3,000
 * needs thousands of equal pieces, and compare only `too_deep`. Two tables compare the exact
 * `max_depth` of short texts, so a changed weight of one operator or keyword shows there even when
 * the limit tests still pass. The last test measures how deep a recursion gets before the check
 * stops it.
 */
#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_nesting.h"
#include "platform/thread.h"

namespace ozmin::vm {
namespace {

// Reserves the full length up front, so that the million-piece texts below are built without
// regrowing the string. A count of 0 gives an empty string.
std::string repeat(std::string_view piece, std::size_t count)
{
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// `head`, then `open` `count` times, `middle`, `close` `count` times, then `tail`.
std::string nest(std::string_view head, std::string_view open, std::size_t count, std::string_view middle,
    std::string_view close, std::string_view tail = {})
{
    // `close` is repeated as often as `open`, so the text is balanced whenever the two pieces
    // match each other.
    return std::string(head) + repeat(open, count) + std::string(middle) + repeat(close, count) + std::string(tail);
}

// A text and whether the default limit refuses it. `name` is what a failure prints, since the
// source itself can be thousands of bytes long.
struct DepthCase {
    std::string name;
    std::string source;
    bool too_deep;
};

TEST(SourceNesting, refuses_exactly_past_three_thousand_levels)
{
    // The count starts at 1, so 2,999 parentheses reach 3,000 and pass, while one more makes
    // 3,001. A chain of `f(x)` keeps one level per call and adds one for the open parenthesis: 1 +
    // 2,999 + 1 = 3,001, which is refused. The else-if rows fit three levels a branch: 7 with one
    // branch (see the level table below), 2,998 with 998 and 3,001 with 999.
    DepthCase const cases[] = {
        { "2,999 parentheses", nest("", "(", 2999, "a", ")"), false },
        { "3,000 parentheses", nest("", "(", 3000, "a", ")"), true },
        { "2,999 binary plus", "1" + repeat("+1", 2999), false },
        { "3,000 binary plus", "1" + repeat("+1", 3000), true },
        { "3,000 plus in statements of 1,000", repeat("1" + repeat("+1", 1000) + ";", 3), false },
        { "998 else-if branches", "if (a) {}" + repeat(" else if (a) {}", 998), false },
        { "999 else-if branches", "if (a) {}" + repeat(" else if (a) {}", 999), true },
        { "a call keeps its level to the semicolon", repeat("f(x)", 2999), true },
        { "calls split by semicolons", repeat("f(x);", 5000), false },
        { "3,000 function declarations", repeat("function f(a) { return a; }\n", 3000), false },
        { "3,000 statements without semicolons", repeat("x = {}\n", 3000), false },
        { "3,000 blocks in a row", repeat("{}", 3000), false },
        { "nested blocks", nest("", "{", 3000, "", "}"), true },
        { "nested arrays", nest("", "[", 3000, "", "]"), true },
        { "nested functions", nest("", "function f(){", 3000, "", "}"), true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan_source_nesting(c.source).too_deep, c.too_deep);
    }
}

TEST(SourceNesting, skips_brackets_in_strings_comments_literals_and_template_text)
{
    // Left unclosed on purpose: the scan refuses at the opening brackets, so 3,001 of them are
    // enough to fail any row where the skipped text is counted.
    auto const deep = repeat("(", 3001);
    // The template substitution is the control row: its brackets are code and must count, while
    // the same brackets as plain template text must not. The regular expressions write their
    // brackets as `\(` or `[(]`, which keeps them valid literals. In the character-class row the
    // `/` inside `[/]` must not end the literal, or what follows would be read as code.
    DepthCase const cases[] = {
        { "double-quoted string", "x = \"" + deep + "\"", false },
        { "single-quoted string with an escaped quote", "x = '\\'" + deep + "'", false },
        { "block comment", "/*" + deep + "*/ x", false },
        { "line comment", "// " + deep + "\nx", false },
        { "regular expression", "x = /" + repeat("\\(", 3001) + "/g", false },
        { "slash in a character class", "x = /[/]" + repeat("\\(", 3001) + "/", false },
        { "template text", "x = `" + deep + "`", false },
        { "template substitution", "x = `${" + deep + "}`", true },
        { "literal after a statement head", "if (a) /" + repeat("[(]", 3001) + "/.test(s)", false },
        { "literal after a block", "{} /" + repeat("[(]", 3001) + "/.test(s)", false },
        { "literal after an arrow body", "f = () => {}\n/" + repeat("[(]", 3001) + "/.test(s)", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan_source_nesting(c.source).too_deep, c.too_deep);
    }
}

// Sources where a `/` is a division that a scan reading it as the start of a literal would
// skip, hiding the brackets after it from the count. Each nests 3,001 levels.
TEST(SourceNesting, is_not_fooled_by_a_division_that_looks_like_a_literal)
{
    auto const deep = nest("", "(", 3001, "a", ")");
    // Most rows end in ` / 2`, which gives a misread literal its closing slash: in `a++ / 1;
    // (((a))) / 2` everything between the two slashes would vanish from the count. The `of` row
    // has one slash only, so the literal reading runs into the line break and has to be taken
    // back. The last row guards the other direction: after a prefix `++` the slash does start a
    // literal, and its brackets must stay uncounted.
    DepthCase const cases[] = {
        { "after postfix increment", "a++ / 1; " + deep + " / 2", true },
        { "after postfix decrement", "a-- / 1; " + deep + " / 2", true },
        { "after an object literal", "x = {} / 1, " + deep + " / 2", true },
        { "after a function expression", "x = function () {} / 1, " + deep + " / 2", true },
        { "after a parenthesis", "(a) / 1, " + deep + " / 2", true },
        { "after a name read as an operand keyword", "yield / 1; " + deep + ";", true },
        { "literal run into the line end", "var of = 1; x = of / 2; " + deep + "\n", true },
        { "prefix increment still reads a literal", "++/" + repeat("[(]", 3001) + "/.lastIndex", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan_source_nesting(c.source).too_deep, c.too_deep);
    }
}

TEST(SourceNesting, counts_levels_of_calls_and_operators)
{
    struct LevelCase {
        std::string_view source;
        std::uint32_t max_depth;
    };
    // The empty text counts 1, and the other rows add to that. `a + b` adds one level, `a.b.c` one
    // for each dot, and `a++` two. In the last row the brackets stand inside strings, so only the
    // `+` between them counts: 1 + 1 = 2.
    LevelCase const cases[] = {
        { "", 1 },
        { "f(x)", 3 }, // the call level and the frame
        { "(x)", 2 },
        { "a + b", 2 },
        { "a + b; c", 2 },
        { "if (a) {} else if (b) {}", 7 },
        { "`a${b}c`", 2 },
        { "a.b.c", 3 },
        { "a++", 3 },
        { "\"((\" + '[['", 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const scan = scan_source_nesting(c.source);
        EXPECT_FALSE(scan.too_deep);
        EXPECT_EQ(scan.max_depth, c.max_depth);
    }
}

// Every keyword that deepens the count, and words that share bytes with one but are none, each
// at the very end of the text (too few bytes left for a wide read) and followed by more.
TEST(SourceNesting, tells_keywords_from_other_words_wherever_they_stand)
{
    struct WordCase {
        std::string_view word;
        bool adds_level;
    };
    // The rows with `false` include keywords that add no level, such as `switch` and `try`, and
    // near misses: a byte too many or too few, another case, or a digit, underscore or non-ASCII
    // byte touching the word. Three of the long words are 15, 16 and 17 bytes, and a longer one
    // ends in `if`, which must not be taken for a word of its own.
    WordCase const cases[] = {
        { "if", true },
        { "do", true },
        { "in", true },
        { "of", true },
        { "for", true },
        { "new", true },
        { "with", true },
        { "else", true },
        { "void", true },
        { "case", true },
        { "while", true },
        { "await", true },
        { "yield", true },
        { "throw", true },
        { "switch", false },
        { "return", true },
        { "typeof", true },
        { "delete", true },
        { "instanceof", true },
        { "try", false },
        { "catch", false },
        { "finally", false },
        { "i", false },
        { "iff", false },
        { "fo", false },
        { "forr", false },
        { "els", false },
        { "elsewhere", false },
        { "Return", false },
        { "returns", false },
        { "typeo", false },
        { "awaits", false },
        { "_if", false },
        { "do1", false },
        { "instance", false },
        { "instanceo", false },
        { "instanceofs", false },
        { "instanceog", false },
        { "finallyx", false },
        { "fifteenbyteswor", false },
        { "sixteenbyteswords", false },
        { "exactlysixteenby", false },
        { "anidentifierlongerthansixteenbytesendinginif", false },
        { "\xc3\xa9if", false },
        { "if\xc3\xa9", false },
        { "12in", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.word);
        std::uint32_t const expected = c.adds_level ? 2 : 1;
        // The 40 spaces leave plenty of bytes after the word, unlike the bare word, so both ways
        // of reading it must agree. The third form places it after a statement that has already
        // ended.
        for (std::string const& source :
            { std::string(c.word), std::string(c.word) + ";" + repeat(" ", 40), "x; " + std::string(c.word) + "\n" }) {
            EXPECT_EQ(scan_source_nesting(source).max_depth, expected);
        }
    }
}

TEST(SourceNesting, ends_unbalanced_and_unterminated_constructs_without_failing)
{
    // Closers with nothing open must not push the count below its start, and a backslash as the
    // last byte has no escaped character after it. The last text is not valid UTF-8.
    std::string_view const sources[] = {
        ")))]]]}}}",
        "\"unterminated",
        "/* unterminated",
        "`unterminated ${ (",
        "/unterminated [",
        "x = '\\",
        "a\\",
        "\xff\xfe\x80",
    };
    for (auto const source : sources) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(scan_source_nesting(source).too_deep);
    }
}

TEST(SourceNesting, scans_million_long_chains_and_nests_in_linear_time)
{
    struct BigCase {
        std::string name;
        std::string source;
        bool too_deep;
    };
    constexpr std::size_t million = 1'000'000;
    // No clock is read here: a scan that is not linear shows as a test that takes far too long. In
    // the last row each `/[` opens a literal that no later byte closes, on a line of about nine
    // million bytes, so searching to the line end again for every slash would be ruinous. The rows
    // expected to pass have to be scanned to their last byte.
    BigCase const cases[] = {
        { "nested parentheses", nest("", "(", million, "a", ")"), true },
        { "nested templates", nest("", "`${", million, "a", "}`"), true },
        { "comma chain", "a" + repeat(",a", million), false },
        { "statements", repeat("a;", million), false },
        { "string of slashes", "x = \"" + repeat("/", million) + "\"", false },
        { "divisions", "a" + repeat("/a", million), true },
        { "unterminated literals on one line", "x = " + repeat("a ? /[ : ", million), true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan_source_nesting(c.source).too_deep, c.too_deep);
    }
}

// A recursion that spends about 1 KiB of stack per level and asks the check at each.
[[gnu::noinline]] std::uint32_t recurse_until_exhausted(NativeStackCheck const& check, std::uint32_t depth)
{
    unsigned char volatile frame[1024];
    frame[depth % sizeof frame] = 1;
    // The level cap ends the recursion if the check does not answer, and the caller treats
    // reaching it as a failure.
    if (check.exhausted() || depth == 1'000'000) {
        return depth;
    }
    auto const deeper = recurse_until_exhausted(check, depth + 1);
    // Read after the call, so that the frame stays live across it.
    return deeper + frame[depth % sizeof frame] - 1;
}

TEST(NativeStackCheck, stops_a_deep_recursion_before_the_stack_ends)
{
    for (std::size_t const stack : { std::size_t { 512 } << 10, std::size_t { 8 } << 20 }) {
        SCOPED_TRACE(stack);
        std::uint32_t reached = 0;
        auto thread = platform::Thread::spawn("stack check", stack, [&] {
            // Built inside the thread's own function, because the check reads the stack bounds of
            // the thread that makes it.
            NativeStackCheck const check;
            reached = recurse_until_exhausted(check, 0);
        });
        ASSERT_TRUE(thread.has_value());
        // `reached` is written by the other thread, so it may be read only after the join.
        thread->join();
        // Stopped by the check, not by the level cap, and well into the stack.
        EXPECT_LT(reached, 1'000'000u);
        // At about 1 KiB a level this asks for an eighth of the stack: more than 64 levels for 512
        // KiB and more than 1,024 for 8 MiB. The rest leaves room for the reserve and for larger
        // frames.
        EXPECT_GT(reached, stack / 1024 / 8);
    }
}

}
}

/*
 * Pins the exact text that the optimiser and the emitter produce for small patterns. One table
 * sends each pattern through parsing, lowering and optimisation and compares the dumped tree; the
 * other compiles it completely and compares the numbered instruction listing. Because whole
 * strings are compared, a change to a dump format, to instruction order or to an unrolling limit
 * shows up here even if matching still behaves the same.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/quarrow/emitter.h"
#include "ozmin-safe/quarrow/lowering.h"
#include "ozmin-safe/quarrow/matcher.h"
#include "ozmin-safe/quarrow/optimizer.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"

namespace quarrow {
namespace {

namespace vr = vellum::regular_expression;

// The optimised intermediate form of a pattern, as its dump.
std::string optimised(std::string_view pattern, std::string_view flags)
{
    auto parsed = vr::parse_regexp_pattern({ .pattern = pattern, .flags = flags });
    if (!parsed) {
        return "error: " + parsed.error().message;
    }
    auto lowered = lower_pattern(*parsed, flags_from_text(flags));
    if (!lowered) {
        return "error: " + lowered.error();
    }
    // Stops short of emission, so a failure here points at the tree passes and not at the
    // instruction layout. The passes change the tree in place, which is why the same object is
    // dumped afterwards.
    optimize_ir(*lowered);
    return dump_node(*lowered->root);
}

std::string listing(std::string_view pattern, std::string_view flags)
{
    auto program = compile_pattern(pattern, flags);
    return program ? dump_program(**program) : "error: " + program.error();
}

// Sequences that unrolling makes stay nested: flattening runs before it, once.
TEST(QuarrowOptimizer, rewrites_classes_loops_and_impossible_parts)
{
    struct Case {
        char const* pattern;
        char const* flags;
        char const* expected;
    };
    // The rows sit on both sides of the limits: four members stay a charset while five become a
    // bracket, and x{3} is unrolled while x{6} stays a loop. For x{2,5} two copies are written out
    // and the remaining 5 - 2 = 3 become a loop of 0 to 3.
    Case const cases[] = {
        { "[a-c]", "", "(seq (charset 61 62 63) (goal))" },
        { "[a-d]", "", "(seq (charset 61 62 63 64) (goal))" },
        { "[a-e]", "", "(seq (bracket 61-65) (goal))" },
        { "[^a-c]", "", "(seq (bracket not 61-63) (goal))" },
        { "[\\s\\S]", "", "(seq (bracket not) (goal))" },
        { "[^\\s\\S]", "", "(charset)" },
        { "x{3}", "", "(seq (seq (char 78) (char 78) (char 78)) (goal))" },
        { "x{2,}", "", "(seq (seq (char 78) (char 78) (loop1 0 inf g (char 78))) (goal))" },
        { "x{2,5}", "", "(seq (seq (char 78) (char 78) (loop1 0 3 g (char 78))) (goal))" },
        { "x{6}", "", "(seq (loop1 6 6 g (char 78)) (goal))" },
        { "(x){2}", "", "(seq (loop 2 2 g (group 0 (char 78))) (goal))" },
        { "(?:ab){2}", "", "(seq (seq (seq (char 61) (char 62)) (seq (char 61) (char 62))) (goal))" },
        { "(?:ab){0}", "", "(goal)" },
        { "x{0}", "", "(seq (loop1 0 0 g (char 78)) (goal))" },
        { "(x){0}", "", "(seq (loop 0 0 g (group 0 (char 78))) (goal))" },
        { "(?=)a", "", "(seq (char 61) (goal))" },
        { "(?!)a", "", "(seq (ahead not (empty)) (char 61) (goal))" },
        { "[]|x", "", "(seq (char 78) (goal))" },
        { "a[]", "", "(charset)" },
        { "([])", "", "(seq (group 0 (charset)) (goal))" },
        { "(?<=ab)c", "", "(seq (behind (seq (char 62) (char 61))) (char 63) (goal))" },
        { "k", "iu", "(seq (charset 4b 6b 212a) (goal))" },
        { "k", "i", "(seq (charset 4b 6b) (goal))" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string("/") + c.pattern + "/" + c.flags);
        EXPECT_EQ(optimised(c.pattern, c.flags), c.expected);
    }
}

TEST(QuarrowEmitter, lays_out_alternations_loops_and_lookarounds)
{
    struct Case {
        char const* pattern;
        char const* expected;
    };
    // Targets are absolute instruction indices. In a|b|c the Alt at 0 names 3, the next Alt, and
    // the Jumps at 2 and 5 both name 7, just past the last alternative.
    Case const cases[] = {
        { "", "0 Goal\n" },
        { "a", "0 Char 61\n1 Goal\n" },
        { "[]", "0 JustFail\n" },
        { "([])", "0 BeginCaptureGroup 0\n1 JustFail\n2 EndCaptureGroup 0\n3 Goal\n" },
        { "a|b|c", "0 Alt 3\n1 Char 61\n2 Jump 7\n3 Alt 6\n4 Char 62\n5 Jump 7\n6 Char 63\n7 Goal\n" },
        { "(?:ab)*", "0 EnterLoop #0 0 inf g exit 4\n1 Char 61\n2 Char 62\n3 LoopAgain 0\n4 Goal\n" },
        { "(a)+?",
            "0 EnterLoop #0 1 inf lazy exit 6\n1 ResetCaptureGroup 0\n2 BeginCaptureGroup 0\n3 Char 61\n"
            "4 EndCaptureGroup 0\n5 LoopAgain 0\n6 Goal\n" },
        { "(?!a)", "0 Lookahead not groups 0-0 next 3\n1 Char 61\n2 Goal\n3 Goal\n" },
        { "\\d*", "0 Loop1CharBody 0 inf g\n1 AsciiBracket\n2 Goal\n" },
        { "\\bx\\1", "0 WordBoundary\n1 Char 78\n2 Char 1\n3 Goal\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(listing(c.pattern, ""), c.expected);
    }
    // The listing tries def, then ab, then c, so longer strings come first whatever order the
    // pattern gives them. The one-member set for c prints 63 four times because unused slots
    // repeat the first member.
    auto strings = compile_pattern("[\\q{ab|c|def}]", "v");
    ASSERT_TRUE(strings) << strings.error();
    EXPECT_EQ(dump_program(**strings),
        "0 Alt 9\n1 Alt 6\n2 Char 64\n3 Char 65\n4 Char 66\n5 Jump 8\n6 Char 61\n7 Char 62\n8 Jump 10\n9 CharSet 63 63 "
        "63 63\n"
        "10 Goal\n");
}

}
}

/*
 * Feeds `judge` hand-written run outcomes and compares both the verdict and the exact reason,
 * without starting a shell. Four metadata objects cover the kinds of test that `judge` tells
 * apart, and each table row pairs one of them with an ending, a status and the two output texts.
 * Several rows differ from a neighbour in a single detail, so that the row that fails points to
 * the rule that broke.
 */
#include <gtest/gtest.h>

#include "tools/test262/verdict.h"

namespace tools::test262 {
namespace {

// Each case: the metadata that matters, how the shell ended, and what that means.
TEST(Test262Verdict, judges_positive_negative_and_asynchronous_runs)
{
    // The table holds pointers to these four objects, so they have to stay alive and unchanged
    // until the loop ends.
    FrontMatter plain;
    FrontMatter async;
    async.flags = { "async" };
    FrontMatter parse_error;
    parse_error.negative = Negative { NegativePhase::Parse, "SyntaxError" };
    FrontMatter runtime_error;
    runtime_error.negative = Negative { NegativePhase::Runtime, "Test262Error" };
    // `reason` is the whole expected text, and "" for a pass.
    struct Case {
        char const* name;
        FrontMatter const* front_matter;
        RunOutcome outcome;
        Verdict verdict;
        char const* reason;
    };
    // Statuses are written as plain numbers, so a changed constant in the header shows up here.
    // The "uncaught" row starts its error text with an empty line, which must be skipped, and has
    // a further line, which must be left out. "negative stopped" shows that an engine stop comes
    // before the expected error, and "async uncaught" that a completion line does not rescue a run
    // with status 1. "a longer name is another type" and "async complete text mid-line" guard
    // against loose prefix and substring matching.
    Case const cases[] = {
        { "completed", &plain, { Ending::Exited, 0, "", "" }, Verdict::Pass, "" },
        { "uncaught", &plain, { Ending::Exited, 1, "", "\nTest262Error: Expected true\nmore\n" }, Verdict::Fail,
            "Test262Error: Expected true" },
        { "terminated", &plain, { Ending::Exited, 3, "", "Script terminated: out of memory\n" }, Verdict::Fail,
            "Script terminated: out of memory" },
        { "usage error", &plain, { Ending::Exited, 2, "", "ozmin: x could not be read\n" }, Verdict::Fail,
            "exit status 2: ozmin: x could not be read" },
        { "engine stop", &plain, { Ending::Exited, 4, "", "ozmin: engine stopped: not yet implemented\n" },
            Verdict::EngineStop, "ozmin: engine stopped: not yet implemented" },
        { "signal", &plain, { Ending::Signalled, 11, "", "" }, Verdict::Crash, "killed by signal 11" },
        { "timeout", &plain, { Ending::TimedOut, 0, "", "" }, Verdict::Timeout, "timed out" },
        { "expected syntax error", &parse_error, { Ending::Exited, 1, "", "SyntaxError: Unexpected token\n" },
            Verdict::Pass, "" },
        { "bare type name", &parse_error, { Ending::Exited, 1, "", "SyntaxError\n" }, Verdict::Pass, "" },
        { "a longer name is another type", &parse_error, { Ending::Exited, 1, "", "SyntaxErrorX: a\n" }, Verdict::Fail,
            "expected SyntaxError but got: SyntaxErrorX: a" },
        { "evaluated instead", &parse_error, { Ending::Exited, 1, "", "Uncaught Test262: This statement should not\n" },
            Verdict::Fail, "expected SyntaxError but got: Uncaught Test262: This statement should not" },
        { "negative completed", &runtime_error, { Ending::Exited, 0, "", "" }, Verdict::Fail,
            "expected Test262Error but the test completed" },
        { "negative stopped", &runtime_error, { Ending::Exited, 4, "", "ozmin: engine stopped: x\n" },
            Verdict::EngineStop, "ozmin: engine stopped: x" },
        { "runtime type", &runtime_error, { Ending::Exited, 1, "", "Test262Error: boom\n" }, Verdict::Pass, "" },
        { "async complete", &async, { Ending::Exited, 0, "a\nTest262:AsyncTestComplete\n", "" }, Verdict::Pass, "" },
        { "async failure", &async, { Ending::Exited, 0, "Test262:AsyncTestFailure:TypeError: no\n", "" }, Verdict::Fail,
            "TypeError: no" },
        { "async silent", &async, { Ending::Exited, 0, "", "" }, Verdict::Fail,
            "the asynchronous test never signalled completion" },
        { "async complete text mid-line", &async, { Ending::Exited, 0, "x Test262:AsyncTestComplete\n", "" },
            Verdict::Fail, "the asynchronous test never signalled completion" },
        { "async uncaught", &async, { Ending::Exited, 1, "Test262:AsyncTestComplete\n", "TypeError: t\n" },
            Verdict::Fail, "TypeError: t" },
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        Judgement judgement = judge(*test.front_matter, test.outcome);
        // Comparing names instead of enumerators makes a mismatch print words such as PASS and
        // FAIL.
        EXPECT_EQ(verdict_name(judgement.verdict), verdict_name(test.verdict));
        // Checked for passing rows too, where the reason has to be empty.
        EXPECT_EQ(judgement.reason, test.reason);
    }
}

}
}

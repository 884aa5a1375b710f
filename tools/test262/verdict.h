#pragma once

#include <string>
#include <string_view>

#include "tools/test262/front_matter.h"

// What one run of the shell over a test's source means for the test.
namespace tools::test262 {

// How the shell's process ended.
enum class Ending { Exited, Signalled, TimedOut };

struct RunOutcome {
    Ending ending { Ending::Exited };
    // The exit status, or the signal number.
    int code { 0 };
    std::string out;
    std::string err;
};

// An engine stop (the shell's status 4) and a crash (a signal) are failures that the runner
// lists apart; a timeout is the runner's own limit, not the engine's step budget.
enum class Verdict { Pass, Fail, Timeout, EngineStop, Crash };

struct Judgement {
    Verdict verdict { Verdict::Fail };
    // Why it did not pass: the first error line of the run, or the runner's own sentence.
    std::string reason;
};

// The shell's exit statuses, as its contract gives them.
inline constexpr int exit_completed = 0;
inline constexpr int exit_uncaught = 1;
inline constexpr int exit_terminated = 3;
inline constexpr int exit_engine_stop = 4;

// The texts that doneprintHandle.js prints for an asynchronous test.
inline constexpr std::string_view async_complete = "Test262:AsyncTestComplete";
inline constexpr std::string_view async_failure = "Test262:AsyncTestFailure:";

Judgement judge(FrontMatter const& front_matter, RunOutcome const& outcome);

// The first line of `text` that is not blank, without its line end.
std::string first_line(std::string_view text);

std::string_view verdict_name(Verdict verdict);

}

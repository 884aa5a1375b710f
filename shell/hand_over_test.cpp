/*
 * Checks the hand-over's two outward edges: the answer the lockdown callback leaves for the C
 * side, and the way the process ends. The callback cases run in place. The exit cases cannot,
 * because `report_and_exit` does not return, so `run_child` forks for each one and brings back the
 * exit code and what was printed.
 */
#include <stdexcept>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/failure_texts.h"
#include "shell/hand_over.h"

namespace shell {
namespace {

TEST(LockdownCallback, stores_the_answer_and_turns_an_exception_into_the_fixed_text)
{
    struct Case {
        char const* name;
        LockdownFunction function;
        std::string expected;
    };
    Case const cases[] = {
        { "passes", [] { return base::Result<void>(); }, "" },
        { "refuses", [] { return base::Result<void>(base::Error("not sandboxed")); }, "not sandboxed" },
        // An empty text would read as a pass on the C side.
        { "refuses without a reason", [] { return base::Result<void>(base::Error("")); },
            std::string(text::could_not_lock_down) },
        { "throws", []() -> base::Result<void> { throw std::runtime_error("boom"); },
            std::string(text::could_not_lock_down) },
        { "throws anything", []() -> base::Result<void> { throw 5; }, std::string(text::could_not_lock_down) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from an old answer shows that a pass also overwrites `last`; a length left at
        // -1 could not build the string below.
        LockdownContext context { &c.function, "previous answer" };
        ptrdiff_t length = -1;
        char const* text = lockdown_callback(&context, &length);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.expected);
        EXPECT_EQ(context.last, c.expected);
    }
}

struct Exit {
    int code;
    std::string error_output;
};

// Runs `body` in a child process and collects its exit code and standard error.
Exit run_child(std::function<void()> body)
{
    int fds[2];
    BASE_CHECK(pipe(fds) == 0);
    pid_t const child = fork();
    BASE_CHECK(child >= 0);
    if (child == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        body();
        // Reached only if `body` returns, and no case expects 99.
        _exit(99);
    }
    // While the parent held this end open, the read loop would never see the end of the output.
    close(fds[1]);
    std::string output;
    char buffer[8192];
    ssize_t count = 0;
    while ((count = read(fds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(count));
    }
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading to the end, as a child blocked on a full pipe would never exit.
    waitpid(child, &status, 0);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, output };
}

TEST(Report, prints_one_line_cut_to_4096_bytes_and_exits_by_the_text)
{
    std::string const long_text(5000, 'x');
    struct Case {
        std::string text;
        int code;
        std::string line;
    };
    // The first case is the success; every other case fails with its text.
    Case const cases[] = {
        { "", 0, "" },
        { "a failure", 1, "Widget helper: a failure\n" },
        { long_text, 1, "Widget helper: " + std::string(4096, 'x') + "\n" },
        { std::string(4096, 'y'), 1, "Widget helper: " + std::string(4096, 'y') + "\n" },
        { std::string("build \"a\0b\"", 11), 1, "Widget helper: build \"a\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text.size());
        // `line` is what the process prints, which is nothing for a success, so the empty text
        // needs its own expectation here.
        EXPECT_EQ(report_line(c.text), c.text.empty() ? "Widget helper: \n" : c.line);
        auto const outcome = c.code == 0 ? base::Result<void>() : base::Result<void>(base::Error(c.text));
        auto const result = run_child([&] { report_and_exit(outcome); });
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.error_output, c.line);
    }
}

}
}

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"

namespace ozmin::shell {
namespace {

struct Outcome {
    int status { 0 };
    std::string out;
    std::string err;
};

Outcome run(std::string_view source, Options const& options = {})
{
    std::ostringstream out;
    std::ostringstream err;
    Shell shell(options, out, err);
    int status = shell.run_source(source);
    return { status, out.str(), err.str() };
}

// Small scripts, source to what the shell prints and its exit status, for each family the
// compiler compiles today.
TEST(Shell, small_scripts_print_and_exit_as_the_contract_says)
{
    struct Case {
        char const* source;
        int status;
        char const* out;
        char const* err;
    };
    Case const cases[] = {
        { "", 0, "", "" },
        { "1;", 0, "", "" },
        { "if (1) { 2 } else { 3 }", 0, "", "" },
        { "this;", 0, "", "" },
        { "nowhere;", 1, "", "ReferenceError: nowhere is not defined\n" },
        { "throw 1;", 1, "", "Uncaught 1\n" },
        { "var = ;", 1, "", "SyntaxError: Unexpected token\n" },
        { "function f() {}", 0, "", "" },
        { "print(1 + 2);", 0, "3\n", "" },
        { "print(\"a\" + 1, 2);", 0, "a1 2\n", "" },
        { "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } print(fib(15));", 0, "610\n", "" },
        // typeof of a name that resolves nowhere is "undefined", in sloppy and strict code; a
        // binding still in its dead zone throws.
        { "print(typeof nowhere);", 0, "undefined\n", "" },
        { "'use strict'; print(typeof nowhere);", 0, "undefined\n", "" },
        { "var n = 1; print(typeof n, typeof print);", 0, "number function\n", "" },
        { "{ print(typeof x); let x; }", 1, "",
            "ReferenceError: Could not get value of binding 'x': binding is uninitialized.\n" },
    };
    for (Case const& test : cases) {
        Outcome outcome = run(test.source);
        EXPECT_EQ(outcome.status, test.status) << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
        EXPECT_EQ(outcome.err, test.err) << test.source;
    }
}

TEST(Shell, endless_loops_end_in_the_interrupt_of_the_step_count)
{
    Options options;
    options.steps = 100000;
    char const* const loops[] = {
        "while (true) {}",
        "try { while (true) {} } finally {}",
    };
    for (char const* source : loops) {
        Outcome outcome = run(source, options);
        EXPECT_EQ(outcome.status, 3) << source;
        EXPECT_EQ(outcome.err, "Script terminated: interrupted\n") << source;
    }
}

}
}

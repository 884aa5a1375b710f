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

struct ScriptCase {
    char const* source;
    int status;
    char const* out;
    char const* err;
};

void expect_scripts(std::initializer_list<ScriptCase> cases)
{
    for (ScriptCase const& test : cases) {
        Outcome outcome = run(test.source);
        EXPECT_EQ(outcome.status, test.status) << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
        EXPECT_EQ(outcome.err, test.err) << test.source;
    }
}

// A script's declarations are bound in the global environment before its body runs: lexical
// names in the declarative record (a loop's per-iteration copies read them), var and function
// names on the global object, strict code too; a clash with an earlier script's names throws
// before any binding is made.
TEST(Shell, script_declarations_are_bound_before_the_body_runs)
{
    expect_scripts({
        { "let s = 0; for (let i = 0; i < 10; i++) s += i; print(s);", 0, "45\n", "" },
        { "let s = 0; for (const k of [1, 2]) { let t = k; s += t; } print(s);", 0, "3\n", "" },
        { "const c = 1; print(c); c = 2;", 1, "1\n", "TypeError: invalid assignment to const 'c'\n" },
        { "print(x); var x = 2; print(x);", 0, "undefined\n2\n", "" },
        { "'use strict'; var x = 1; function f() { return x + 1; } print(f());", 0, "2\n", "" },
        { "function f() { return 1; } function f() { return 2; } print(f());", 0, "2\n", "" },
        { "print(typeof c); let c;", 1, "",
            "ReferenceError: Could not get value of binding 'c': binding is uninitialized.\n" },
        { "let undefined;", 1, "", "SyntaxError: Redeclaration of restricted global property 'undefined'.\n" },
        { "let a = 1; $262.evalScript('let a = 2;');", 1, "",
            "SyntaxError: Redeclaration of restricted global property 'a'.\n" },
        { "var a = 1; $262.evalScript('let a = 2;');", 1, "",
            "SyntaxError: Redeclaration of restricted global property 'a'.\n" },
        { "let a = 1; $262.evalScript('var a = 2;');", 1, "", "SyntaxError: Redeclaration of lexical binding 'a'.\n" },
        { "let a = 1; try { $262.evalScript('let b = 1; var a;'); } catch (e) { print(typeof b); }", 0, "undefined\n",
            "" },
        // The caught error waits on the value stack while the catch clause's binding is made.
        { "try { nowhere; } catch (e) { print(e.name); }", 0, "ReferenceError\n", "" },
        { "try { null.x; } catch ({ name }) { print(name); }", 0, "TypeError\n", "" },
    });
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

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

struct Case {
    char const* source;
    int status;
    char const* out;
    char const* err;
};

// Small scripts, source to what the shell prints and its exit status, for each family the
// compiler compiles today.
TEST(Shell, small_scripts_print_and_exit_as_the_contract_says)
{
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

// Parameter lists with defaults, patterns and rest elements, the simple pattern instructions
// and the unmapped arguments object, in sloppy and strict functions.
TEST(Shell, parameters_bind_defaults_patterns_rest_and_the_arguments_object)
{
    // `iter(values, throwing)` counts its steps ("n") and closings ("r") in `log`.
    std::string const iterator = "var log = ''; function iter(values, throwing) { var i = 0; var it = { next() { "
                                 "log += 'n'; return i < values.length ? { done: false, value: values[i++] } : "
                                 "{ done: true }; }, return() { log += 'r'; if (throwing) throw 7; return {}; } }; "
                                 "var o = {}; o[Symbol.iterator] = function () { return it; }; return o; } ";
    ScriptCase const cases[] = {
        { "function f(a, b = a + 1, ...r) { return a + b + r.length; } print(f(1), f(1, 5), f(1, 2, 3, 4));", 0,
            "3 6 5\n", "" },
        { "function g({x, y: [z, w]}, [p, , q] = [7, 8, 9]) { return x + z + w + p + q; }"
          " print(g({x: 1, y: [2, 3]}), g({x: 1, y: [2, 3]}, [10, 20, 30]));",
            0, "22 46\n", "" },
        { "function f({0: a, 'b': b, c: {d}}) { return a + b + d; } print(f({0: 1, b: 2, c: {d: 3}}));", 0, "6\n", "" },
        { "function f({a, ...rest}) { return rest.b + rest.c + (rest.a === undefined); }"
          " print(f({a: 1, b: 2, c: 3}));",
            0, "6\n", "" },
        { "function f(a, a) { return a; } print(f(1, 2));", 0, "2\n", "" },
        { "var f = (a, {b} = {b: 4}) => a * b; print(f(2), f(2, {b: 10}));", 0, "8 20\n", "" },
        { "print(((...xs) => xs.length)(1, 2, 3));", 0, "3\n", "" },
        { "function f([, b]) { return b; } print(f([1, 2]));", 0, "2\n", "" },
        { "function f(a = 1) { var b = a; return b; } print(f(), f(3));", 0, "1 3\n", "" },
        { "function f(a, b = () => a) { var a = 2; return b(); } print(f(1));", 0, "1\n", "" },
        { "function f(a = 1, b) { return arguments.length + ':' + a; } print(f(), f(undefined, 2));", 0, "0:1 2:1\n",
            "" },
        { "function f({a}) {} f();", 1, "", "TypeError: Argument cannot be converted into an object\n" },
        { "function f({a: {b}}) {} f({});", 1, "", "TypeError: Argument cannot be converted into an object\n" },
        // Unmapped in sloppy code too: a parameter and its index never alias.
        { "function f() { return arguments.length + ':' + arguments[0]; } print(f(), f(5, 6));", 0, "0:undefined 2:5\n",
            "" },
        { "function f(a) { a = 2; return arguments[0]; } print(f(1));", 0, "1\n", "" },
        { "function f(a) { 'use strict'; a = 5; return arguments[0] + arguments.length; } print(f(1, 2));", 0, "3\n",
            "" },
        { "function f() { return (() => arguments[1])(); } print(f(4, 5));", 0, "5\n", "" },
        { "function f() { var arguments; return typeof arguments; } print(f());", 0, "object\n", "" },
        { "function f(arguments) { return arguments; } print(f(3));", 0, "3\n", "" },
    };
    for (ScriptCase const& test : cases) {
        expect_scripts({ test });
    }
    ScriptCase const iterated[] = {
        // A pattern that stops early closes its iterator once; one that reads to the end does not.
        { "function f([a]) { return a; } print(f(iter([1, 2])), log);", 0, "1 nr\n", "" },
        { "function f([a, b, c]) { return c; } print(f(iter([1])), log);", 0, "undefined nn\n", "" },
        { "function f([[x]]) { return x; } print(f([iter([1, 2])]), log);", 0, "1 nr\n", "" },
        // A failing nested pattern closes its iterator that is not done before it goes, and the
        // first error is the one that leaves.
        { "function f([[{a}]]) {} try { f([iter([null, 2])]); } catch (e) { print(e.name, log); }", 0, "TypeError nr\n",
            "" },
        { "function f([[{a}]]) {} try { f([iter([null, 2], true)]); } catch (e) { print(e.name, log); }", 0,
            "TypeError nr\n", "" },
        { "try { let [[{c}]] = [iter([undefined])]; } catch (e) { print(e.name, log); }", 0, "TypeError nr\n", "" },
        { "let [[{b}]] = [iter([{b: 3}, 4])]; print(b, log);", 0, "3 nr\n", "" },
    };
    for (ScriptCase const& test : iterated) {
        std::string const source = iterator + test.source;
        expect_scripts({ { source.c_str(), test.status, test.out, test.err } });
    }
}

// A million parameters and a million-deep parameter pattern compile and run to an error of
// their own, without overflowing the native stack.
TEST(Shell, a_million_parameters_and_a_million_deep_pattern_stay_finite)
{
    std::string parameters = "function f(";
    for (int i = 0; i < 1000000; ++i) {
        parameters += (i == 0 ? "a" : ", a") + std::to_string(i);
    }
    parameters += ") { return 1; } f();";
    Outcome many = run(parameters);
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(many.err, "SyntaxError: too many variables, arguments or values in one function or script\n");

    std::string deep = "function f(" + std::string(1000000, '[') + "a" + std::string(1000000, ']') + ") {} f();";
    Outcome nested = run(deep);
    EXPECT_EQ(nested.status, 1);
    EXPECT_EQ(nested.err.rfind("SyntaxError: ", 0), 0u) << nested.err;
}

void expect_cases(Case const* begin, Case const* end, Options const& options = {})
{
    for (Case const* test = begin; test != end; ++test) {
        SCOPED_TRACE(test->source);
        Outcome outcome = run(test->source, options);
        EXPECT_EQ(outcome.status, test->status);
        EXPECT_EQ(outcome.out, test->out);
        EXPECT_EQ(outcome.err, test->err);
    }
}

// The host object that test262's harness and tests use: its global, scripts run in the
// realm of the function called, a second realm with globals of its own, and clear
// TypeErrors where the shell cannot do what is asked.
TEST(Shell, the_host_object_evaluates_scripts_makes_realms_and_refuses_what_it_cannot_do)
{
    Case const cases[] = {
        { "print(typeof $262, $262.global === this);", 0, "object true\n", "" },
        { "print($262.evalScript('var e = 5; e * 2'), e);", 0, "10 5\n", "" },
        { "$262.evalScript('var = ;');", 1, "", "SyntaxError: Unexpected token\n" },
        { "var r = $262.createRealm(); print(r.evalScript('var y = 2; y + 1'), typeof y, r.global.y);", 0,
            "3 undefined 2\n", "" },
        { "var r = $262.createRealm(); print(r.global === this, r.global.$262 === r, typeof r.global.print);", 0,
            "false true function\n", "" },
        { "var r = $262.createRealm(); var f = r.evalScript('(function () { return z; })'); var z = 1; f();", 1, "",
            "ReferenceError: z is not defined\n" },
        { "var inner = $262.createRealm().createRealm(); print(inner.evalScript('1 + 1'));", 0, "2\n", "" },
        { "for (var i = 0; i < 5; i++) { $262.createRealm(); }", 1, "",
            "TypeError: createRealm has no realm ready: the shell makes them ahead for sources that name "
            "createRealm\n" },
        { "$262.detachArrayBuffer({});", 1, "", "TypeError: detachArrayBuffer needs an ArrayBuffer\n" },
        { "$262.agent.start('');", 1, "",
            "TypeError: $262.agent cannot reach other agents: the shell runs one agent\n" },
        { "print(typeof $262.agent.monotonicNow()); $262.agent.sleep(1);", 0, "number\n", "" },
        { "$262.gc(); print('after');", 0, "after\n", "" },
        // A thrown object without a name says what it is through its own toString, as the
        // harness's Test262Error does.
        { "function E(m) { this.message = m; } E.prototype.toString = function () { return 'E: ' + this.message; };"
          " throw new E('boom');",
            1, "", "E: boom\n" },
    };
    expect_cases(std::begin(cases), std::end(cases));
}

// Template literals with substitutions, tagged templates with the template object of their
// site (made once, frozen, with its raw strings), and the block functions of sloppy code that
// are also stored into their var binding when their declaration is evaluated.
TEST(Shell, templates_and_block_functions)
{
    expect_scripts({
        { "var a = 1; print(`x${a}y${a + 1}z`, `${'s'}`, `plain`);", 0, "x1y2z s plain\n", "" },
        { "function tag(strings, a, b) { return strings.length + strings[0] + strings.raw[1] + a + b; }"
          " print(tag`A${1}\\n${2}C`);",
            0, "3A\\n12\n", "" },
        { "function id(s) { return s; } var first; var same = true;"
          " for (var i = 0; i < 3; i++) { var t = id`x${i}`; if (first === undefined) first = t; else same = same && t "
          "=== first; }"
          " print(same, id`x` === id`x`);",
            0, "true false\n", "" },
        { "function id(s) { return s; } var t = id`a\\u{`; print(t[0], t.raw[0]);", 0, "undefined a\\u{\n", "" },
        { "'use strict'; function id(s) { return s; } var t = id`a${0}b`;"
          " try { t[0] = 'z'; } catch (e) { print(e.name); } try { t.raw = 1; } catch (e) { print(e.name); }"
          " try { t.x = 1; } catch (e) { print(e.name); } print(t[0], t.length);",
            0, "TypeError\nTypeError\nTypeError\na 2\n", "" },
        { "var o = { n: 5, f(s, v) { return this.n + v; } }; print(o.f`a${1}b`);", 0, "6\n", "" },
        { "function id(s) { return s; } var t = id`a\r\nb`; print(t.raw[0] === 'a\\nb', t[0] === 'a\\nb');", 0,
            "true true\n", "" },
        // ECMA-262 B.3.2: the block's function reaches the var binding when it is evaluated.
        { "if (true) { function h() { return 1; } } print(h());", 0, "1\n", "" },
        { "print(typeof h); { function h() {} } print(typeof h);", 0, "undefined\nfunction\n", "" },
        { "let h = 1; { function h() {} } print(typeof h);", 0, "number\n", "" },
    });
}

// Every loop takes steps, so the interrupt of the step count ends it wherever it runs, and a
// termination is never caught.
TEST(Shell, endless_loops_end_in_the_interrupt_of_the_step_count)
{
    Options options;
    options.steps = 100000;
    Case const cases[] = {
        { "while (true) {}", 3, "", "Script terminated: interrupted\n" },
        { "for (;;) {}", 3, "", "Script terminated: interrupted\n" },
        { "do {} while (true);", 3, "", "Script terminated: interrupted\n" },
        { "try { while (true) {} } finally {}", 3, "", "Script terminated: interrupted\n" },
        { "try { throw 1; } catch (e) { while (true) {} }", 3, "", "Script terminated: interrupted\n" },
        { "try { } finally { while (true) {} }", 3, "", "Script terminated: interrupted\n" },
        { "try { while (true) {} } catch (e) { print('caught'); }", 3, "", "Script terminated: interrupted\n" },
        { "try { while (true) {} } finally { print('finally'); }", 3, "", "Script terminated: interrupted\n" },
        { "function f() { f2(); } function f2() { while (true) {} } f();", 3, "", "Script terminated: interrupted\n" },
        { "var o = { get x() { while (true) {} } }; o.x;", 3, "", "Script terminated: interrupted\n" },
    };
    expect_cases(std::begin(cases), std::end(cases), options);
}

// Recursion without end meets the stack limit as a RangeError that scripts may catch, never
// as a native stack overflow: through calls, getters, proxy traps and valueOf chains.
TEST(Shell, unbounded_recursion_ends_in_a_range_error_at_the_stack_limit)
{
    char const* const overflow = "RangeError: Maximum call stack size exceeded\n";
    Case const cases[] = {
        { "function f() { return f(); } f();", 1, "", overflow },
        { "function f(n) { return 1 + f(n + 1); } f(0);", 1, "", overflow },
        { "var g = function () { return h(); }; var h = function () { return g(); }; g();", 1, "", overflow },
        { "var o = { get x() { return this.x; } }; o.x;", 1, "", overflow },
        { "var o = { set x(v) { this.x = v; } }; o.x = 1;", 1, "", overflow },
        { "var p = new Proxy({}, { get: function (t, k, r) { return r[k]; } }); p.x;", 1, "", overflow },
        { "var o = { valueOf: function () { return this + 1; } }; o + 1;", 1, "", overflow },
        { "var o = { toString() { return `${this}`; } }; `${o}`;", 1, "", overflow },
        { "function f() { try { f(); } finally { } } f();", 1, "", overflow },
        { "function f() { f(); } try { f(); } catch (e) { print('caught', e.message); } print('after');", 0,
            "caught Maximum call stack size exceeded\nafter\n", "" },
    };
    expect_cases(std::begin(cases), std::end(cases));
}

// Allocation without end meets the memory limit as a termination that no catch sees; the
// shell then goes, and a second shell in the same process runs on.
TEST(Shell, allocation_loops_end_in_the_out_of_memory_termination_and_a_second_shell_runs_on)
{
    Options options;
    options.memory_limit = uint64_t(4) << 20;
    char const* const loops[] = {
        "var a = []; while (true) { a = [a, a, {}]; }",
        "var o = {}; var i = 0; while (true) { o['k' + i] = i; i++; }",
        "var fs = []; while (true) { fs = [fs, function () { return fs; }]; }",
        "var a = []; try { while (true) { a = [a, {}]; } } catch (e) { print('caught'); }",
    };
    for (char const* source : loops) {
        SCOPED_TRACE(source);
        Outcome outcome = run(source, options);
        EXPECT_EQ(outcome.status, 3);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "Script terminated: out of memory\n");
        Outcome next = run("print(1 + 1);", options);
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(next.out, "2\n");
    }
}

// A million nested closures written in the source nest past what the parser takes; made at
// run time, each calls the one before it until the stack limit. The run-time chain is 10^5
// long: FIXME(#17) a million function objects take about 14 s and 2 GB in the release build
// today, beyond what the sanitizer builds can run.
TEST(Shell, deeply_nested_closures_are_refused_or_meet_the_stack_limit)
{
    std::string calls = "var x = ";
    std::string declarations = "function f0() { return 1; }\n";
    for (int i = 0; i < 1000000; ++i) {
        calls += "(function () { return ";
        declarations += "function a() { ";
    }
    calls += "1";
    for (int i = 0; i < 1000000; ++i) {
        calls += "; })()";
        declarations += "}";
    }
    std::string const chain = "var f = function () { return 0; };\n"
                              "for (var i = 0; i < 100000; i++) { let g = f; f = function () { return g(); }; }\n"
                              "print(typeof f); f();";
    struct Nest {
        std::string const* source;
        int status;
        char const* out;
        char const* err;
    };
    Nest const nests[] = {
        { &chain, 1, "function\n", "RangeError: Maximum call stack size exceeded\n" },
        { &calls, 1, "", "SyntaxError: Source text nests too deeply to be parsed\n" },
        { &declarations, 1, "", "SyntaxError: Source text nests too deeply to be parsed\n" },
    };
    for (Nest const& nest : nests) {
        SCOPED_TRACE(nest.source->substr(0, 60));
        Outcome outcome = run(*nest.source);
        EXPECT_EQ(outcome.status, nest.status);
        EXPECT_EQ(outcome.out, nest.out);
        EXPECT_EQ(outcome.err, nest.err);
    }
}

}
}

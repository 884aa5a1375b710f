#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"
#include "tools/ozmin/shell_testing.h"

// Identifier reads and writes through binding sites: each script runs its accesses many times
// (the first resolves and fills the site, the later ones go through it), changes the binding
// or its holder between them, and prints what the ordinary resolution would give.
namespace ozmin::shell {
namespace {

using shell_testing::Outcome;
using shell_testing::run;

struct Case {
    char const* source;
    char const* out;
    char const* err = "";
};

void expect_scripts(std::initializer_list<Case> cases)
{
    for (Case const& test : cases) {
        Outcome outcome = run(test.source);
        EXPECT_EQ(outcome.err, test.err) << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
    }
}

TEST(BindingSites, global_reads_and_writes_follow_every_change_of_the_binding)
{
    expect_scripts({
        // A site caches where the value lives, never the value.
        { "var x = 1; function r() { return x; } var a = r(); x = 2; var b = r(); globalThis.x = 3; var c = r(); "
          "print(a, b, c, r(), r());",
            "1 2 3 3 3\n" },
        // Deleting the property, adding others and adding it back: each read finds the binding of now.
        { "globalThis.y = 1; function r() { try { return y; } catch (e) { return e.name; } } var a = r(); "
          "delete globalThis.y; var b = r(); globalThis.q1 = 0; globalThis.y = 5; var c = r(); globalThis.q2 = 0; "
          "print(a, b, c, r());",
            "1 ReferenceError 5 5\n" },
        // A later script's lexical binding shadows the global object's property, for reads and writes.
        { "globalThis.z = 1; function r() { return z; } function w(v) { z = v; } var a = r(); w(2); var b = r(); "
          "$262.evalScript('let z = 10;'); var c = r(); w(7); print(a, b, c, r(), globalThis.z);",
            "1 2 10 7 2\n" },
        // A data property turned into an accessor is read through its getter and written through its setter.
        { "globalThis.g = 1; var log = ''; function r() { return g; } function w(v) { g = v; } r(); w(2); r(); "
          "Object.defineProperty(globalThis, 'g', { get() { return 'got'; }, set(v) { log += v; }, "
          "configurable: true }); w(3); print(r(), log, r());",
            "got 3 got\n" },
        // A property made read-only: sloppy writes are ignored, strict writes throw, every time.
        { "globalThis.k = 1; function w(v) { k = v; } function ws(v) { 'use strict'; k = v; } w(2); w(2); "
          "Object.defineProperty(globalThis, 'k', { writable: false }); w(3); w(3); var names = []; "
          "for (var i = 0; i < 2; i++) { try { ws(4); } catch (e) { names.push(e.name); } } print(k, names);",
            "2 TypeError,TypeError\n" },
        // Top-level `var` declarators store through sites, as assignments do: each pass of a loop stores
        // again, anonymous functions take the name, and a read-only property refuses the stores (silently
        // in sloppy code, with a TypeError in strict code).
        { "for (var i = 0; i < 3; i++) { var s = i * 2; var f = function () {}; var g = () => 0; } "
          "print(s, f.name, g.name); Object.defineProperty(globalThis, 's', { writable: false }); "
          "for (var j = 0; j < 2; j++) { var s = j; } print(s);",
            "4 f g\n4\n" },
        { "'use strict'; var t = 1; Object.defineProperty(globalThis, 't', { writable: false }); var names = []; "
          "for (var i = 0; i < 2; i++) { try { var t = 2; } catch (e) { names.push(e.name); } } print(t, names);",
            "1 TypeError,TypeError\n" },
        // Writes to a global const throw each time; global lets read and write through their sites.
        { "const q = 1; let l = 1; function w() { q = 2; } function inc() { l = l + 1; return l; } var names = []; "
          "for (var i = 0; i < 3; i++) { try { w(); } catch (e) { names.push(e.name); } inc(); } print(q, l, names);",
            "1 4 TypeError,TypeError,TypeError\n" },
        // A sloppy write to an undeclared name makes a global property once; strict ones throw each time.
        { "function w(v) { fresh = v; } w(1); w(2); var d = Object.getOwnPropertyDescriptor(globalThis, 'fresh'); "
          "function s() { 'use strict'; nope = 1; } var names = []; for (var i = 0; i < 2; i++) { try { s(); } "
          "catch (e) { names.push(e.name); } } print(fresh, d.configurable, names, typeof nope);",
            "2 true ReferenceError,ReferenceError undefined\n" },
        // Several globals in one loop all stay right; so does a global object that grows past its
        // storage as the loop adds properties, and reads across collections.
        { "var a1 = 0, a2 = 0, a3 = 0; for (var i = 0; i < 300; i++) { a1 += 1; a2 += 2; a3 += a1; "
          "globalThis['p' + i] = i; if (i % 100 == 0) $262.gc(); } print(a1, a2, a3, p299);",
            "300 600 45150 299\n" },
        // Two realms run functions of the same text: each reads its own global.
        { "var other = $262.createRealm(); other.evalScript('var x = \"other\"; function get() { return x; }'); "
          "var x = 'here'; function get() { return x; } var out = []; for (var i = 0; i < 3; i++) { "
          "out.push(get(), other.global.get()); } other.global.x = 'changed'; out.push(other.global.get(), get()); "
          "print(out.join(' '));",
            "here other here other here other changed here\n" },
        // Stores of two realms, alternating, each into its own global.
        { "var other = $262.createRealm(); other.evalScript('var g = 0; function w(v) { g = v; } "
          "function r() { return g; }'); var g = 5; function w2(v) { g = v; } function r2() { return g; } "
          "for (var i = 0; i < 3; i++) { other.global.w(i); w2(10 + i); other.global.w(other.global.r() + r2()); } "
          "print(g, other.global.r(), other.global.g);",
            "12 14 14\n" },
    });
}

// A global function called through its site in a warm loop (the read and the call that follows
// it), then changed: every later call reaches the function of now, or throws as the ordinary
// resolution would.
TEST(BindingSites, warm_global_calls_follow_every_change_of_the_callee)
{
    char const* const loop = "function loop() { var s = 0; for (var i = 0; i < 500; i++) { s += f(i); } return s; } "
                             "function tryLoop() { try { return loop(); } catch (e) { return e.name; } } ";
    struct Change {
        char const* setup;
        char const* change;
        char const* out;
    };
    Change const changes[] = {
        // Reassigned, by assignment and through the global object.
        { "function f(i) { return 1; }", "f = function (i) { return 2; };", "500 1000\n" },
        { "function f(i) { return 1; }", "globalThis.f = (i) => 3;", "500 1500\n" },
        // Deleted (a property made by assignment is configurable): a ReferenceError, sloppy or strict.
        { "globalThis.f = (i) => 1;", "delete globalThis.f;", "500 ReferenceError\n" },
        { "globalThis.f = (i) => 1; loop = function () { 'use strict'; return f(0); };", "delete globalThis.f;",
            "1 ReferenceError\n" },
        // Deleted with a prototype of the global object that has one: that one is called.
        { "globalThis.f = (i) => 1; Object.prototype.f = (i) => 4;", "delete globalThis.f;", "500 2000\n" },
        // The global object's prototype changed while its own property stays: the own one is still called;
        // once deleted, the new prototype's.
        { "globalThis.f = (i) => 1;", "Object.setPrototypeOf(globalThis, { f: (i) => 5 });", "500 500\n" },
        { "globalThis.f = (i) => 1;", "Object.setPrototypeOf(globalThis, { f: (i) => 5 }); delete globalThis.f;",
            "500 2500\n" },
        // Shadowed by a lexical declaration of a later script.
        { "globalThis.f = (i) => 1;", "$262.evalScript('let f = (i) => 6;');", "500 3000\n" },
        { "globalThis.f = (i) => 1;", "$262.evalScript('const f = (i) => i;');", "500 124750\n" },
        // Made an accessor: its getter gives the callee of each call.
        { "globalThis.f = (i) => 1; var n = 0;",
            "Object.defineProperty(globalThis, 'f', { get() { n++; return (i) => 7; }, configurable: true });",
            "500 3500\n" },
        // The global object grown past its values' storage, then collected, before the change.
        { "function f(i) { return 1; }",
            "for (var k = 0; k < 300; k++) { globalThis['q' + k] = k; } $262.gc(); f = (i) => 8;", "500 4000\n" },
        // A callee with a different arity and this: missing arguments are undefined, extra ones go.
        { "function f(i) { return 1; }",
            "f = function (a, b) { return b === undefined && this === globalThis ? 9 : 0; };", "500 4500\n" },
    };
    for (Change const& change : changes) {
        std::string const source = std::string(loop) + change.setup + " var a = tryLoop(); var b = tryLoop(); "
            + change.change + " var c = tryLoop(); print(a === b ? a : 'warm ' + a + ' ' + b, c);";
        Outcome outcome = run(source);
        EXPECT_EQ(outcome.err, "") << source;
        EXPECT_EQ(outcome.out, change.out) << source;
    }
}

TEST(BindingSites, closures_read_and_write_outer_bindings_through_their_sites)
{
    expect_scripts({
        // A read before the let's initialisation throws each time, then reads its value.
        { "function f() { function g() { return v; } var names = []; for (var i = 0; i < 2; i++) { try { g(); } "
          "catch (e) { names.push(e.name); } } let v = 1; print(names, g(), g()); } f();",
            "ReferenceError,ReferenceError 1 1\n" },
        // Assignment to an outer const throws each time and leaves it as it was.
        { "function f() { const c = 1; function g() { c = 2; } var n = 0; for (var i = 0; i < 3; i++) { try { g(); } "
          "catch (e) { n++; } } print(n, c); } f();",
            "3 1\n" },
        // Each closure reads its own environment at the same site, several records out.
        { "function make(k) { let a = k; return function () { { let b = 1; return () => a + b; } }; } "
          "var fs = [make(1), make(10), make(100)]; var s = 0; for (var r = 0; r < 3; r++) { for (var f of fs) { "
          "s += f()(); } } print(s);",
            "342\n" },
        // A counter captured by a closure counts through its site.
        { "function counter() { let n = 0; return () => ++n; } var c = counter(); for (var i = 0; i < 999; i++) c(); "
          "print(c());",
            "1000\n" },
        // A direct eval that declares a var in between shadows the outer binding from then on.
        { "var x = 'global'; function f(code) { function g() { return x; } var before = g(); eval(code); "
          "return before + ' ' + g(); } print(f('var x = \"local\"'), f(''));",
            "global local global global\n" },
    });
}

TEST(BindingSites, loop_heads_give_each_iteration_a_copy_of_their_let_bindings)
{
    expect_scripts({
        // Each iteration's closures keep that iteration's values, of one name and of two.
        { "var fs = []; for (let i = 0; i < 3; i++) { fs.push(() => i); } print(fs.map((f) => f()));", "0,1,2\n" },
        { "var fs = []; for (let i = 0, j = 10; i < 3; i++, j--) { fs.push(() => i + ':' + j); } "
          "print(fs.map((f) => f()));",
            "0:10,1:9,2:8\n" },
        // A closure's write lands in its own iteration, and the copy carries it into the next one.
        { "var fs = []; for (let i = 0; i < 5; i++) { fs.push(() => i); if (i === 1) { (() => { i = 3; })(); } } "
          "print(fs.map((f) => f()));",
            "0,3,4\n" },
        // A continue copies too; a closure made in the head keeps the first environment.
        { "var fs = []; for (let i = 0; i < 4; i++) { if (i % 2) continue; fs.push(() => i); } "
          "print(fs.map((f) => f()));",
            "0,2\n" },
        { "var fs = []; for (let i = 0, g = () => i; i < 2; i++) { fs.push(g); } print(fs.map((f) => f()));", "0,0\n" },
        // Eighteen names: the copy keeps the record's name index.
        { "var fs = []; for (let a = 0, b = 1, c = 2, d = 3, e = 4, f = 5, g = 6, h = 7, i = 8, j = 9, k = 10, "
          "l = 11, m = 12, n = 13, o = 14, p = 15, q = 16, r = 17; a < 2; a++, i++) { fs.push(() => a * 100 + i + r); "
          "} print(fs.map((f) => f()));",
            "25,126\n" },
        // The copies survive collections that move their records.
        { "var fs = []; for (let i = 0; i < 3; i++) { fs.push(() => i); $262.gc(); } print(fs.map((f) => f()));",
            "0,1,2\n" },
        // The loop's completion value is its body's.
        { "var a = eval('for (let i = 0; i < 2; i++) { () => i; i; }'); "
          "var b = eval('for (let i = 0; i < 2; i++) { let f = () => i; }'); print(a, b);",
            "1 undefined\n" },
    });
}

TEST(BindingSites, steps_of_captured_bindings_keep_every_rule_of_the_update)
{
    // Each body runs in a function, so that its bindings are reached by hop counts.
    expect_scripts({
        // At the safe-integer edges the step leaves the integers and goes on as a Number.
        { "function t() { let i = Number.MAX_SAFE_INTEGER - 2; const up = () => { i++; return i; }; "
          "print(up(), up(), up(), up()); } t();",
            "9007199254740990 9007199254740991 9007199254740992 9007199254740992\n" },
        { "function t() { let i = -Number.MAX_SAFE_INTEGER + 2; const down = () => { i--; return i; }; "
          "print(down(), down(), down(), down()); } t();",
            "-9007199254740990 -9007199254740991 -9007199254740992 -9007199254740992\n" },
        // A loop's update counts each iteration's copy, up and down.
        { "function t() { var fs = []; for (let i = 0; i < 3; i++) { fs.push(() => i); } "
          "for (let j = 3; j > 0; j--) { fs.push(() => j); } print(fs.map((f) => f())); } t();",
            "0,1,2,3,2,1\n" },
        // Values that are not Integers: ToNumeric, once per step, then the step of a Number or a BigInt.
        { "function t() { let a = 1.5, b = '5', c = 5n, d, e = { valueOf() { calls++; return 7; } }, calls = 0; "
          "const step = () => { a++; b++; c--; d++; e++; }; step(); step(); "
          "print(a, b, typeof b, c, d, e, calls); } t();",
            "3.5 7 number 3 NaN 9 1\n" },
        // An Integer that a step made a Number comes back to the Integer road.
        { "function t() { let i = 0.5; const up = () => { i++; i++; return i; }; up(); i = 1; print(up(), up()); } "
          "t();",
            "3 5\n" },
        // A const refuses each step and keeps its value; a binding not yet initialized throws.
        { "function t() { const c = 1; const up = () => { c++; }; var names = []; for (let k = 0; k < 3; k++) { "
          "try { up(); } catch (e) { names.push(e.name); } } print(c, names); } t();",
            "1 TypeError,TypeError,TypeError\n" },
        { "function f() { var names = []; for (let k = 0; k < 2; k++) { try { g(); } catch (e) { "
          "names.push(e.name); } } let v = 1; g(); g(); return names + ' ' + v; function g() { v++; } } print(f());",
            "ReferenceError,ReferenceError 3\n" },
        // A step whose new value is read next keeps it for the read; a postfix step's completion value
        // is the value before it.
        { "function f() { let i = 0; const g = () => i; i--; ++i; --i; i--; return [i, g()]; } print(f());",
            "-2,-2\n" },
        { "function f() { return eval('let j = 5; const h = () => j; j--; j--;'); } print(f());", "4\n" },
        // The steps survive collections that move the records of the bindings.
        { "function t() { let n = 0; const up = () => { n++; }; for (let k = 0; k < 300; k++) { up(); "
          "if (k % 100 == 0) $262.gc(); } print(n); } t();",
            "300\n" },
    });
}

TEST(BindingSites, a_loop_stepping_a_captured_binding_meets_the_step_budget)
{
    Options options;
    options.steps = 5000;
    Outcome outcome
        = run("function t() { var n = 0; for (let i = 0; ; i++) { const f = () => i; n = f(); } } t();", options);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_NE(outcome.err.find("Script terminated"), std::string::npos) << outcome.err;
}

}
}

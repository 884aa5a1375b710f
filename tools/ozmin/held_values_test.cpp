#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"
#include "tools/ozmin/shell_testing.h"

// Values the interpreter holds while it allocates: the result register across a new
// environment, an environment across a binding object's proxy trap, the reference register across a heap number's
// allocation, and a call's argument row while the prologue makes the arguments object and binds the parameters in their
// slots. Each script prints the same with no collections, with a collection at every point where the interpreter looks
// for one and every 4 KiB; in the sanitizer build the rooting check also stops at any stale read.
namespace ozmin::shell {
namespace {

struct Case {
    char const* source;
    char const* out;
};

Case const cases[] = {
    // A class name waits in the result register while the class scope is entered.
    { "const c = class {}; print(typeof c, c.name);", "function c\n" },
    { "let d = class D { static k = 'k' + 1; }; print(d.name, d.k);", "D k1\n" },
    { "var e = class extends Array {}; print(e.name, new e(3).length);", "e 3\n" },
    { "{ const f = class { m() { return 'in'; } }; print(f.name, new f().m()); }", "f in\n" },
    { "for (let i = 0; i < 3; i++) { const g = class {}; print(g.name + i); }", "g0\ng1\ng2\n" },
    // A script's completion value (a function) waits in the result register while a block scope
    // that a direct eval reads is entered.
    { "var c = {}; c.format = function (a) { return a; }; { let x = 1; print(eval('x;'), c.format(2)); }", "1 2\n" },
    // A private method's function is named after its prototype and its name key are made.
    { "class C { #m() { return 1; } get #g() { return 2; } *#gen() { yield 3; } static async *#s() {}"
      " t() { return this.#m() + this.#g + this.#gen().next().value; } } print(new C().t(), new C().t());",
        "6 6\n" },
    // Parameters in slots beside the arguments object, bound from the argument row.
    { "function f(a, b) { return [a, b, arguments.length, arguments[0]].join(); } print(f(1, 'x'), f(2), f());",
        "1,x,2,1 2,,1,2 ,,0,\n" },
    { "function f(a, b) { 'use strict'; a = 9; return [a, b, arguments[0], arguments[2]].join(); }"
      " print(f('p', 'q', 'r'));",
        "9,q,p,r\n" },
    { "function f(a) { return a + arguments.length; } print([5, 6].map(f).join(), f.call(null, 1), f.apply(null, [2, "
      "3]));",
        "8,9 2 4\n" },
    { "function P(x, y) { this.s = x + y + arguments.length; } print(new P(1, 2).s, new P('a', 'b', 'c').s);",
        "5 ab3\n" },
    { "function f(a, b, c) { var o = []; for (var i = 0; i < 200; i++) o.push({ a: a, n: arguments[i % 3] });"
      " return o[199].n + o.length + b + c; } print(f(1, 2, 3));",
        "207\n" },
    { "function f(a, b) { return function () { return a + b + arguments.length; }; } print(f('u', 'v')(0, 0));",
        "uv2\n" },
    // A reference waits in its register while the value to store is made: a heap number
    // (plain and fused operators, object and array bases, computed keys) or a joined string.
    { "var o = {}; o.length = 2 ** 53 + 2; print(o.length);", "9007199254740994\n" },
    { "var o = { n: 1 }; o.n = 0.1 * 3; o['k' + 1] = 1e300 * 10; print(o.n, o.k1);", "0.30000000000000004 1e+301\n" },
    { "function f(a) { var x = 0.1; a[0] = x + 0.2; a.p = x * 3; return a[0] + a.p; } print(f([]), f({}));",
        "0.6000000000000001 0.6000000000000001\n" },
    { "function f(s) { var o = {}, t = ''; for (var i = 0; i < 300; i++) { o.t = s + t; t = t + s; }"
      " return o.t.length + t.length; } print(f('ab'));",
        "1200\n" },
    // Fused additions of a slot and a constant string join in place, into a property and an element.
    { "function f() { var o = {}, a = [], t = ''; for (var i = 0; i < 300; i++) { o.t = t + 'x'; a[i] = t + 'y';"
      " t = o.t; } return o.t.length + a[299].length; } print(f());",
        "600\n" },
    // The object environment of a `with` waits across its binding object's "has" trap, whose loop
    // collects after the environments below it have died; the walk then goes on outward from it.
    { "var keep, p = new Proxy({}, { has(t, k) { keep = null; for (var j = 0; j < 2; j++); return false; } });"
      " function f(a) { keep = []; for (var i = 0; i < 3; i++) with ({ i: i }) keep.push(function () { return i; });"
      " var local = 'L' + a; with (p) { return local + a; } } print(f(1), f(2));",
        "L11 L22\n" },
    { "var keep, p = new Proxy({ y: 'Y' }, { has(t, k) { keep = null; for (var j = 0; j < 2; j++); return k in t; } });"
      " function f() { keep = []; for (var i = 0; i < 3; i++) with ({}) keep.push(() => i); let z = 'Z';"
      " with (p) { let w = 'W'; return function () { return y + z + w; }; } } print(f()(), f()());",
        "YZW YZW\n" },
    // The callers of inline frames hold their values on their own stacks, parked under one root,
    // while their callees allocate, return, throw and run accessors and callbacks.
    { "function f(n, o) { if (n == 0) return o.v; var p = { v: o.v + 1 }; return f(n - 1, p) + o.v; }"
      " print(f(50, { v: 0 }));",
        "1275\n" },
    { "function g(n) { var o = { n: n }; if (n == 0) { for (var i = 0; i < 200; i++) [i]; throw o; }"
      " try { return g(n - 1); } catch (e) { return e.n + o.n + 'c'; } } print(g(10));",
        "1c\n" },
    { "var o = { get x() { return [this.k, new Array(50).fill(1).length]; }, set y(v) { this.k = [v].join(); },"
      " k: 'k' }; var s = ''; for (var i = 0; i < 50; i++) { o.y = 'k' + i; s = o.x[0] + o.x[1]; } print(s);",
        "k4950\n" },
    { "function h(v) { return { v: v * 2 }; } function m(a) { return a.map(function (v) { return h(v).v; }); }"
      " print(m([1, 2, 3]).join(), m([4]).join());",
        "2,4,6 8\n" },
};

TEST(HeldValues, registers_and_argument_rows_survive_collections_during_allocation)
{
    for (Case const& test : cases) {
        SCOPED_TRACE(test.source);
        for (std::optional<uint64_t> stress :
            { std::optional<uint64_t>(), std::optional<uint64_t>(0), std::optional<uint64_t>(4096) }) {
            SCOPED_TRACE(stress ? std::to_string(*stress) : "never");
            Options options;
            options.gc_stress = stress;
            shell_testing::Outcome outcome = shell_testing::run(test.source, options);
            EXPECT_EQ(outcome.err, "");
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(outcome.out, test.out);
        }
    }
}

}
}

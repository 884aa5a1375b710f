#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"
#include "tools/ozmin/shell_testing.h"

// The interpreter's call paths: the fast entries of well-known built-ins (each script prints
// the same with the entries installed and with every fast call going the ordinary way) and
// `new` of script constructors run in the caller's frame loop.
namespace ozmin::shell {
namespace {

using shell_testing::Outcome;

Outcome run(std::string_view source, bool fast_calls, Options options = {})
{
    options.fast_calls = fast_calls;
    return shell_testing::run(source, options);
}

struct Case {
    char const* source;
    char const* out;
    char const* err = "";
};

void expect_both_ways(std::initializer_list<Case> cases, Options const& options = {})
{
    for (Case const& test : cases) {
        for (bool fast : { true, false }) {
            Outcome outcome = run(test.source, fast, options);
            EXPECT_EQ(outcome.err, test.err) << test.source << (fast ? " (fast calls)" : " (ordinary calls)");
            EXPECT_EQ(outcome.out, test.out) << test.source << (fast ? " (fast calls)" : " (ordinary calls)");
        }
    }
}

TEST(FastCalls, math_and_number_entries_answer_as_the_functions_do)
{
    expect_both_ways({
        { "print(Math.abs(-3), Math.abs(-0), Math.abs(-2.5), Math.ceil(1.1), Math.floor(-2.5), Math.round(-2.5), "
          "Math.round(2.5), Math.sign(-4), Math.sign(-0), Math.sqrt(2), Math.trunc(-1.5), Math.sin(0), Math.cos(0));",
            "3 0 2.5 2 -3 -2 3 -1 0 1.4142135623730951 -1 0 1\n" },
        { "print(1 / Math.sign(-0), 1 / Math.trunc(-0.5), 1 / Math.ceil(-0.5), Math.abs(-(2 ** 60)) === 2 ** 60);",
            "-Infinity -Infinity -Infinity true\n" },
        { "print(Math.max(1, 2.5, -0), Math.max(), Math.min(), 1 / Math.min(0, -0), 1 / Math.max(-0, 0), "
          "Math.max(1, NaN, 3), Math.min(4, 2, 3), Math.max(7));",
            "2.5 -Infinity Infinity -Infinity Infinity NaN 2 7\n" },
        { "print(Math.pow(2, 10), Math.pow(2, 0.5), Math.pow(1, Infinity), Math.pow(NaN, 0), Math.pow(2, -1), "
          "Math.pow(-8, 1 / 3), Math.pow(3, 40));",
            "1024 1.4142135623730951 NaN 1 0.5 NaN 12157665459056929000\n" },
        // Arguments that are not Numbers take the ordinary call, with its conversions in order.
        { "var log = ''; var o = { valueOf() { log += 'v'; return 5; } }; "
          "print(Math.abs('-2'), Math.max(1, o, '7'), Math.pow(o, 2), Math.floor(null), Math.abs(), log);",
            "2 7 25 0 NaN vv\n" },
        { "try { Math.abs(Symbol()); } catch (e) { print(e.name); } try { Math.max(1, 2n); } catch (e) { "
          "print(e.name); }",
            "TypeError\nTypeError\n" },
        { "var r = Math.random(); print(r >= 0 && r < 1, typeof Date.now(), Date.now() > 1e12);",
            "true number true\n" },
        { "print(Number.isSafeInteger(-0), Number.isSafeInteger(2 ** 53), Number.isSafeInteger(2 ** 53 - 1), "
          "Number.isInteger(Infinity), Number.isInteger(5.0), Number.isInteger('5'), Number.isFinite('1'), "
          "Number.isNaN('x'), Number.isNaN(NaN));",
            "true false true false true false false false true\n" },
        { "print(isNaN('abc'), isNaN(1), isNaN(NaN), isFinite('12'), isFinite(Infinity), isFinite(), isNaN());",
            "true false true true false false true\n" },
    });
}

// Every Math entry over the values where the cores change behaviour (zeros, halves and the
// double below a half, 2^52 and 2^53 and their neighbours, the largest safe integers, subnormals,
// infinities, NaN), alone and in pairs, with -0 told apart: the entries print what the functions
// print.
TEST(FastCalls, math_entries_answer_as_the_functions_do_on_edge_values)
{
    std::string const source
        = "var xs = [0, -0, 1, -1, 7, -8, 3, 0.5, -0.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994, "
          "4503599627370495.5, -4503599627370495.5, 2 ** 52, 2 ** 53, -(2 ** 53), 2 ** 53 - 1, -(2 ** 53 - 1), "
          "2 ** 53 + 2, 5e-324, -5e-324, 0.1, -1e300, Infinity, -Infinity, NaN];\n"
          "function show(v) { return Object.is(v, -0) ? '-0' : String(v); }\n"
          "var out = [];\n"
          "for (var i = 0; i < xs.length; i++) { var x = xs[i];\n"
          "  out.push([Math.abs(x), Math.ceil(x), Math.floor(x), Math.round(x), Math.sign(x), Math.sqrt(x), "
          "Math.trunc(x), Math.sin(x), Math.cos(x), Math.max(x), Math.min(x)].map(show).join());\n"
          "  for (var j = 0; j < xs.length; j++) { var y = xs[j];\n"
          "    out.push([Math.max(x, y), Math.min(x, y), Math.max(x, y, -3), Math.min(3, x, y), Math.pow(x, y)]"
          ".map(show).join()); } }\n"
          "print(out.length, out.join(' '));";
    Outcome fast = run(source, true);
    Outcome ordinary = run(source, false);
    EXPECT_EQ(fast.err, "");
    EXPECT_EQ(ordinary.err, "");
    EXPECT_EQ(fast.out.substr(0, 4), "812 ");
    EXPECT_EQ(fast.out, ordinary.out);
}

TEST(FastCalls, array_entries_take_plain_arrays_and_leave_the_rest_to_the_methods)
{
    expect_both_ways({
        { "var a = []; for (var i = 0; i < 10000; i++) a.push(i); print(a.length, a[9999], a.pop(), a.length);",
            "10000 9999 9999 9999\n" },
        { "print([].push(), [1, 2].push(), [].pop(), [, ].pop(), [1].pop()); var b = [1]; b.pop(); print(b.length);",
            "0 2 undefined undefined 1\n0\n" },
        { "Array.prototype[1] = 'p'; var a = [1, , ]; print(a.pop(), a.length); delete Array.prototype[1];", "p 1\n" },
        { "var log = ''; Object.defineProperty(Array.prototype, '0', { set(v) { log += 'set ' + v; }, "
          "configurable: true }); var a = []; print(a.push(7), a.length, a.hasOwnProperty(0), log); delete "
          "Array.prototype[0];",
            "1 1 false set 7\n" },
        { "var a = [1, 2]; Object.defineProperty(a, 'length', { writable: false }); "
          "try { a.push(3); } catch (e) { print(e.name); } try { a.pop(); } catch (e) { print(e.name, e.message); } "
          "print(a.length, 1 in a);",
            "TypeError\nTypeError Could not set property.\n2 false\n" },
        { "var s = Object.seal([1, 2]); try { s.pop(); } catch (e) { print(e.name, e.message); } print(s.length);",
            "TypeError Failed to delete property\n2\n" },
        { "var o = { length: 1, 0: 'x' }; print(Array.prototype.pop.call(o), o.length, Array.prototype.push.call(o, "
          "4), "
          "o[0]);",
            "x 0 1 4\n" },
        { "print(Array.isArray([]), Array.isArray(new Proxy([], {})), Array.isArray(), Array.isArray({ length: 0 }));",
            "true true false false\n" },
        // Function.prototype.call of a built-in with a fast entry, and of itself.
        { "var a = [1]; print(Array.prototype.push.call(a, 5), a.join(), Math.max.call(null, 1, 2), "
          "Function.prototype.call.call(Math.max, null, 3, 4), Array.prototype.pop.call(a), "
          "String.prototype.charAt.call('xyz', 2));",
            "2 1,5 2 4 5 z\n" },
        { "with ([1, 2]) { push(3); print(length); }", "3\n" },
    });
}

// The push entry appends in place only while the chain it checked stays plain: every change
// after a warm loop of pushes (an element or a setter on either prototype, another prototype
// for Array.prototype or for the array, a non-extensible array, a collection) is seen.
TEST(FastCalls, push_sees_each_change_of_the_prototype_chain_after_a_warm_loop)
{
    std::string const warm = "var log = ''; var a = []; for (var i = 0; i < 100; i++) a.push(i); ";
    auto both = [&](std::string const& body, char const* out) {
        std::string const source = warm + body;
        for (bool fast : { true, false }) {
            Outcome outcome = run(source, fast);
            EXPECT_EQ(outcome.err, "") << body << (fast ? " (fast calls)" : " (ordinary calls)");
            EXPECT_EQ(outcome.out, out) << body << (fast ? " (fast calls)" : " (ordinary calls)");
        }
    };
    both("Object.defineProperty(Array.prototype, 100, { set(v) { log += 's' + v; }, configurable: true }); "
         "a.push('x'); print(a.length, a.hasOwnProperty(100), log); delete Array.prototype[100]; a.push('y'); "
         "print(a.length, a[101]);",
        "101 false sx\n102 y\n");
    both("Object.defineProperty(Object.prototype, '100', { set(v) { log += v; }, configurable: true }); a.push(7); "
         "print(a.length, a.hasOwnProperty(100), log); delete Object.prototype[100]; a.push(8); print(a[101]);",
        "101 false 7\n8\n");
    both("Object.setPrototypeOf(Array.prototype, { set 100(v) { log += 'p' + v; } }); a.push(1); "
         "print(a.length, a.hasOwnProperty(100), log); Object.setPrototypeOf(Array.prototype, Object.prototype); "
         "a.push(2); print(a[101]);",
        "101 false p1\n2\n");
    both("Object.defineProperty(Array.prototype, 100, { value: 'r', writable: false, configurable: true }); "
         "try { a.push(1); } catch (e) { print(e.name); } print(a.length, a[100]); delete Array.prototype[100];",
        "TypeError\n100 r\n");
    both("Array.prototype[3] = 'q'; Array.prototype.foo = 1; a.push(9); print(a.length, a[100], "
         "a.hasOwnProperty(100)); delete Array.prototype[3]; delete Array.prototype.foo; a.push(10); print(a[101]);",
        "101 9 true\n10\n");
    both("Object.setPrototypeOf(a, Object.setPrototypeOf({ set 100(v) { log += 'b' + v; } }, Array.prototype)); "
         "a.push(2); print(a.length, a.hasOwnProperty(100), log);",
        "101 false b2\n");
    both("Object.preventExtensions(a); try { a.push(4); } catch (e) { print(e.name); } print(a.length);",
        "TypeError\n100\n");
    both("$262.gc(); a.push(0); Object.defineProperty(Array.prototype, 101, { set(v) { log += 'g' + v; }, "
         "configurable: true }); a.push(1); print(a.length, log); delete Array.prototype[101];",
        "102 g1\n");
    // A key that leaves the chain plain, then one that does not: the answer kept after the
    // first is not taken for the second.
    both("Object.prototype.plain = 1; a.push(5); Object.defineProperty(Object.prototype, 101, { set(v) { "
         "log += 'late' + v; }, configurable: true }); a.push(6); print(a.length, a[100], a.hasOwnProperty(101), log);",
        "102 5 false late6\n");
    // Another prototype for Array.prototype, one that was a prototype before (so that taking it
    // as one makes nothing else of it), after a push that kept the chain's answer.
    both("var q = { set 100(v) { log += 'q' + v; } }; var r = Object.create(q); r.x = 1; Object.setPrototypeOf(r, q);"
         " q.y = 2; a.push('w'); a.pop(); Object.setPrototypeOf(Array.prototype, q); a.push(1); print(a.length, "
         "a.hasOwnProperty(100), log);",
        "101 false q1\n");
    // A removal and an addition that leave Object.prototype with as many keys as before.
    both("var vo = Object.prototype.valueOf; delete Object.prototype.valueOf; Object.defineProperty(Object.prototype, "
         "100, { set(v) { log += 'd' + v; }, configurable: true }); a.push(1); print(a.length, a.hasOwnProperty(100), "
         "log);",
        "101 false d1\n");
    both("Object.defineProperty(Object.prototype, 100, { value: 'o', writable: false, configurable: true }); "
         "try { a.push(1); } catch (e) { print(e.name); } print(a.length, a[100]);",
        "TypeError\n100 o\n");
    both("Object.preventExtensions(Array.prototype); Object.preventExtensions(Object.prototype); a.push(3); "
         "print(a.length, a[100]);",
        "101 3\n");
    // The same from a function's slots (the method load, its argument and the call at once).
    both("(function () { var b = []; var x = 'v'; for (var i = 0; i < 50; i++) b.push(x); "
         "Object.defineProperty(Object.prototype, 50, { set(v) { log += 'f' + v; }, configurable: true }); "
         "b.push(x); print(b.length, b.hasOwnProperty(50), log); Object.setPrototypeOf(Array.prototype, { set 51(v) "
         "{ log += 'p' + v; } }); b.push(x); print(b.length, b.hasOwnProperty(51), log); })();",
        "51 false fv\n52 false fvpv\n");
}

// The method calls answered in the loop (push, the Map, Set and DataView methods) after a warm
// loop through one call site: each change of the method, the receiver, its prototype chain or
// its storage is seen at that same site, the same with the fast calls on and off. `call`
// warms the site `o.name(...args)`; the case then changes something and calls it again.
TEST(FastCalls, warm_method_calls_see_each_change_of_method_receiver_and_chain)
{
    std::string const warm
        = "var log = ''; function show(f) { try { return String(f()); } catch (e) { return e.name; } }"
          " function push(o, x) { return o.push(x); } function get(o, k) { return o.get(k); }"
          " function set(o, k, v) { return o.set(k, v); } function has(o, k) { return o.has(k); }"
          " function add(o, k) { return o.add(k); } function read(o, i) { return o.getInt32(i); }"
          " function write(o, i, x) { return o.setInt32(i, x); }"
          // Arguments made by an operation of a slot and a constant, an element read, or no argument.
          " function getm(o, i) { return o.get(i & 7); } function getk(o, k, i) { return o.get(k[i]); }"
          " function setm(o, i, x) { return o.set(i & 7, x); } function readm(o, i) { return o.getInt32(4 * i); }"
          " function pop(o) { return o.pop(); }"
          " var a = []; var m = new Map(); var s = new Set(); var b = new ArrayBuffer(16); var v = new DataView(b);"
          " var n = new Map(); var k = [0, 1, 2, 3]; var t32 = new Int32Array([0, 1, 2, 3]); var q = [];"
          " for (var i = 0; i < 200; i++) { push(a, i); set(m, i, i); get(m, i); add(s, i); has(s, i);"
          " write(v, 4 * (i & 3), i); read(v, 4 * (i & 3)); setm(n, i, i); getm(n, i); getk(n, k, i & 3);"
          " getk(n, t32, i & 3); readm(v, i & 3); push(q, i); pop(q); }\n";
    struct Case {
        char const* change;
        char const* out;
    };
    Case const cases[] = {
        // The method replaced on its prototype, then put back.
        { "var p = Array.prototype.push; Array.prototype.push = function (x) { log += 'p' + x; return -1; };"
          " print(push(a, 1), log, a.length); Array.prototype.push = p; print(push(a, 2), a.length);",
            "-1 p1 200\n201 201\n" },
        { "var g = Map.prototype.get; Map.prototype.get = function (k) { return 'mine ' + k; };"
          " print(get(m, 3)); Map.prototype.get = g; print(get(m, 3));",
            "mine 3\n3\n" },
        { "Set.prototype.has = function () { return 'h'; }; Set.prototype.add = function () { return 'a'; };"
          " print(has(s, 1), add(s, 1));",
            "h a\n" },
        { "DataView.prototype.getInt32 = function (i) { return 'g' + i; }; print(read(v, 0));", "g0\n" },
        // An own method on the receiver, a replaced prototype, a subclass, and a deleted method.
        { "a.push = function () { return 'own'; }; m.get = () => 'own get'; v.getInt32 = () => 'own view';"
          " print(push(a, 1), get(m, 1), read(v, 0), a.length);",
            "own own get own view 200\n" },
        { "Object.setPrototypeOf(m, { get(k) { return 'proto ' + k; } }); Object.setPrototypeOf(a, {"
          " push(x) { return 'pp' + x; } }); print(get(m, 2), push(a, 5), show(() => has(Object.setPrototypeOf(s,"
          " Map.prototype), 1)));",
            "proto 2 pp5 TypeError\n" },
        { "class A extends Array { push(x) { return 'sub ' + x; } } class M extends Map { get(k) { return 'sub ' + k; }"
          " } class S extends Set { } var t = new S(); print(push(new A(), 1), get(new M([[1, 2]]), 1), add(t, 4) === "
          "t,"
          " has(t, 4));",
            "sub 1 sub 1 true true\n" },
        { "delete Map.prototype.get; delete DataView.prototype.getInt32; print(show(() => get(m, 1)),"
          " show(() => read(v, 0)));",
            "TypeError TypeError\n" },
        // Receivers of another kind, proxies and primitives, at the warm site.
        { "print(show(() => get(new Set(), 1)), show(() => set(new WeakMap(), {}, 1) instanceof WeakMap),"
          " show(() => read(new Int32Array(4), 0)), show(() => add(new Proxy(s, {}), 1)),"
          " show(() => push(new Proxy(a, { set(t, k, x) { log += k + ','; t[k] = x; return true; } }), 'x')), log);",
            "TypeError true TypeError TypeError 201 200,length,\n" },
        { "print(show(() => push(Object.freeze(a), 1)), a.length, show(() => set(Object.freeze(m), 'f', 1).get('f')),"
          " show(() => get(m, 'f')));",
            "TypeError 200 1 1\n" },
        // A plain-chain change read by push's own append, and a map or set that changes size.
        { "Object.defineProperty(Array.prototype, 200, { set(x) { log += 's' + x; }, configurable: true });"
          " print(push(a, 7), a.hasOwnProperty(200), log); delete Array.prototype[200];",
            "201 false s7\n" },
        // The receiver's own element descriptor, a backing object, a length made read-only.
        { "Object.defineProperty(a, 0, { get() { return 'g'; }, configurable: true }); print(push(a, 1), a[0],"
          " a.length); a.x = 1; print(push(a, 2), a.length); var w = [1]; for (var j = 0; j < 50; j++) push(w, j);"
          " Object.defineProperty(w, 'length', { writable: false }); print(show(() => push(w, 3)), w.length);",
            "201 g 201\n202 202\nTypeError 51\n" },
        { "m.clear(); s.delete(5); print(get(m, 1), m.size, has(s, 5), has(s, 6), set(m, 1, 'one') === m, get(m, 1));",
            "undefined 0 false true true one\n" },
        // A detached or too short buffer, an index out of range, and arguments that convert.
        { "$262.detachArrayBuffer(b); print(show(() => read(v, 0)), show(() => write(v, 0, 1)));",
            "TypeError TypeError\n" },
        { "print(show(() => read(v, 13)), show(() => read(v, -1)), read(v, '4'), read(v, { valueOf() { log += 'v';"
          " return 8; } }), log, write(v, 12, 2 ** 32 + 5), read(v, 12), write(v, 0, -1.5), read(v, 0));",
            "RangeError RangeError 197 198 v undefined 5 undefined -1\n" },
        // A constant argument, and a built-in without a fast entry, at warm sites of their own.
        { "function has7(o) { return o.has(7); } function at(o, x) { return o.indexOf(x); } for (var j = 0; j < 50;"
          " j++) { has7(s); at(a, j); } var h = Set.prototype.has; Set.prototype.has = function (x) { return 'own ' +"
          " x; }; print(has7(s), at(a, 5), at(a, 'x')); Set.prototype.has = h; print(has7(s), has7(new Set([8])));",
            "own 7 5 -1\ntrue false\n" },
        // The call reached through Function.prototype.call and a stored method, on other receivers.
        { "var g = m.get; var o = new Map([[1, 'other']]); print(g.call(o, 1), Map.prototype.get.call(m, 7),"
          " Array.prototype.push.call(a, 'c'), show(() => g.call(a, 1)));",
            "other 7 201 TypeError\n" },
        // The sites whose arguments are made in line: each method replaced, then one put back.
        { "var g = Map.prototype.get; Map.prototype.get = function (x) { return 'mine ' + x; };"
          " Map.prototype.set = function (x, y) { return 'set ' + x + y; };"
          " DataView.prototype.getInt32 = function (x) { return 'g' + x; };"
          " Array.prototype.pop = function () { return 'popped'; };"
          " print(getm(n, 9), getk(n, k, 2), getk(n, t32, 3), setm(n, 10, 'x'), readm(v, 1), pop(q));"
          " Map.prototype.get = g; print(getm(n, 9), getk(n, k, 2));",
            "mine 1 mine 2 mine 3 set 2x g4 popped\n193 194\n" },
        // Operands that are not Integers, or whose result leaves the safe integers, convert once.
        { "var o = { valueOf() { log += 'v'; return 3; } }; print(getm(n, 3.5), getm(n, '4'), getm(n, o), log,"
          " show(() => getm(n, 1n)), readm(v, 0.5), readm(v, '1'), show(() => readm(v, 2 ** 52)), readm(v, -0),"
          " setm(n, 2 ** 40 + 1, 'big') === n, n.get(1), show(() => readm(v, o)), log);",
            "195 196 195 v TypeError 12845056 197 RangeError 196 true big 199 vv\n" },
        // Elements that are not read in place: a hole over a prototype's element, a getter, out of
        // range, a key that is not an index, a detached view, a string base.
        { "delete k[1]; Array.prototype[1] = 5; Object.defineProperty(k, 2, { get() { log += 'g'; return 6; } });"
          " print(getk(n, k, 1), getk(n, k, 2), log, getk(n, k, 9), getk(n, k, -1), getk(n, k, '0'), getk(n, t32, 7),"
          " getk(n, t32, 1.5)); $262.detachArrayBuffer(t32.buffer);"
          " print(getk(n, t32, 1), getk(n, [, 4], 0), getk(n, 'abc', 1));",
            "197 198 g undefined undefined 192 undefined undefined\nundefined undefined undefined\n" },
        // Other receivers: a subclass, a proxy, another kind, a frozen Array.
        { "class M extends Map { get(x) { return 'sub ' + x; } } print(getm(new M(), 9), getk(new M(), k, 2),"
          " show(() => getm(new Proxy(n, {}), 1)), show(() => getk(new Set(), k, 1)),"
          " show(() => readm(new Int32Array(4), 0)), show(() => pop(Object.freeze(q))), q.length, pop([4, 5]),"
          " show(() => pop(new Proxy([6], {}))));",
            "sub 1 sub 2 TypeError TypeError TypeError TypeError 0 5 6\n" },
        // An own method, a new prototype, a deleted method.
        { "n.get = function (x) { return 'own ' + x; }; Object.setPrototypeOf(q, { pop() { return 'proto pop'; } });"
          " print(getm(n, 9), getk(n, t32, 2), pop(q)); delete n.get; print(getm(n, 9)); delete Map.prototype.get;"
          " print(show(() => getm(n, 1)), show(() => getk(n, k, 1)));",
            "own 1 own 2 proto pop\n193\nTypeError TypeError\n" },
    };
    for (Case const& test : cases) {
        std::string const source = warm + test.change;
        for (bool fast : { true, false }) {
            Outcome outcome = run(source, fast);
            EXPECT_EQ(outcome.err, "") << test.change << (fast ? " (fast calls)" : " (ordinary calls)");
            EXPECT_EQ(outcome.out, test.out) << test.change << (fast ? " (fast calls)" : " (ordinary calls)");
        }
    }
    // The steps of the loop's own answers are counted: a loop of them meets the step count.
    Options counted;
    counted.steps = 100000;
    expect_both_ways(
        { { "var a = []; var m = new Map(); var v = new DataView(new ArrayBuffer(8)); for (var i = 0;; i++)"
            " { a.push(i); m.set(i & 7, i); m.get(3); v.setInt32(0, i); v.getInt32(0); a.pop(); }",
              "", "Script terminated: interrupted\n" },
            // The same in a function, where the arguments are made in line from its slots.
            { "(function () { var a = [1]; var m = new Map(); var v = new DataView(new ArrayBuffer(8)); var j = 1;"
              " for (let i = 0;; i++) { m.set(i & 7, i); m.get(a[0]); v.getInt32(4 * j); a.pop(); a.push(i); } })();",
                "", "Script terminated: interrupted\n" } },
        counted);
}

// Pushes past the flat classes (65536 elements) append into the large class's buffer.
// Warm fused method calls against the full road inside one loop: each change between two
// passes at the same site (the method, the receiver's own properties, its prototype, its kind,
// a getter, a proxy, the buffer, the arguments), several sites at once, and collections that
// move records under the loop. Each script runs with its names global and again inside a
// function (slots).
TEST(FastCalls, warm_fused_calls_see_each_change_between_passes)
{
    std::string const prelude
        = "function show(f) { try { return String(f()); } catch (e) { return e.name; } }"
          " var b = new ArrayBuffer(64); var v = new DataView(b); var m = new Map([[1, \"one\"]]);"
          " var s = new Set([1]); var a = []; var out = [];\n";
    struct Case {
        char const* source;
        char const* out;
    };
    Case const cases[] = {
        // A method replaced on the prototype between passes, then deleted.
        { "function f() { for (let i = 0; i < 60; i++) { if (i == 30) DataView.prototype.getInt8 = function (x) { "
          "return 'mine' + x; }; if (i == 40) delete DataView.prototype.getInt8; out.push(show(() => v.getInt8(i & "
          "7))); } } f(); print(out.join());",
            "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,mine6,mine7,mine0,mine1,mine2,mine3,mine4,"
            "mine5,mine6,mine7,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,"
            "TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,"
            "TypeError,TypeError\n" },
        // An own method added to the receiver, then deleted.
        { "function f() { for (let i = 0; i < 40; i++) { if (i == 20) m.get = function (k) { return 'own' + k; }; if "
          "(i == 30) delete m.get; out.push(m.get(i & 1)); } } f(); print(out.join());",
            ",one,,one,,one,,one,,one,,one,,one,,one,,one,,one,own0,own1,own0,own1,own0,own1,own0,own1,own0,own1,,one,,"
            "one,,one,,one,,one\n" },
        // Receivers with own methods beside plain ones of the same kind, in turn at each site.
        { "var m2 = new Map([[1, 'two']]); m.get = function (k) { return 'own' + k; }; var w = new DataView(b); "
          "w.getInt8 = () => 'own view'; var a2 = [5]; a2.push = () => 'own push'; function f() { var r = ''; for (let "
          "i = 0; i < 16; i++) { let o = i & 1 ? m : m2, x = i & 2 ? w : v, y = i & 4 ? a2 : a; r += o.get(i & 1) + ' "
          "' + x.getInt8(i & 7) + ' ' + y.push(i) + ','; } return r; } print(f(), a.length);",
            "undefined 0 1,own1 0 2,undefined own view 3,own1 own view 4,undefined 0 own push,own1 0 own "
            "push,undefined own view own push,own1 own view own push,undefined 0 5,own1 0 6,undefined own view 7,own1 "
            "own view 8,undefined 0 own push,own1 0 own push,undefined own view own push,own1 own view own push, 8\n" },
        // The receiver's prototype swapped and put back.
        { "var q = { push(x) { return 'q' + x; } }; function f() { for (let i = 0; i < 40; i++) { if (i == 20) "
          "Object.setPrototypeOf(a, q); if (i == 30) Object.setPrototypeOf(a, Array.prototype); out.push(a.push(i)); } "
          "} f(); print(out.join(), a.length);",
            "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,q20,q21,q22,q23,q24,q25,q26,q27,q28,q29,21,22,23,24,25,"
            "26,27,28,29,30 30\n" },
        // Receivers of other kinds, primitives and a proxy at the same site.
        { "var rs = [m, s, m, v, a, 'str', 7, new Proxy(m, {}), new Int8Array(2)]; function f() { for (let i = 0; i < "
          "45; i++) { var o = rs[i % 9]; out.push(show(() => o.has(i & 1))); } } f(); print(out.join());",
            "false,true,false,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,true,false,true,TypeError,"
            "TypeError,TypeError,TypeError,TypeError,TypeError,false,true,false,TypeError,TypeError,TypeError,"
            "TypeError,TypeError,TypeError,true,false,true,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,"
            "false,true,false,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError\n" },
        // A getter installed in the method's place, then the method again.
        { "var g = Map.prototype.get; function f() { for (let i = 0; i < 40; i++) { if (i == 20) "
          "Object.defineProperty(Map.prototype, 'get', { get() { return (k) => 'getter' + k; }, configurable: true }); "
          "if (i == 30) Object.defineProperty(Map.prototype, 'get', { value: g, writable: true, configurable: true }); "
          "out.push(m.get(i & 1)); } } f(); print(out.join());",
            ",one,,one,,one,,one,,one,,one,,one,,one,,one,,one,getter0,getter1,getter0,getter1,getter0,getter1,getter0,"
            "getter1,getter0,getter1,,one,,one,,one,,one,,one\n" },
        // A proxy of the receiver for a few passes.
        { "var log = ''; var p = new Proxy(s, { get(t, k) { log += String(k) + ';'; return Reflect.get(t, k); } }); "
          "function f() { for (let i = 0; i < 30; i++) { var o = i >= 20 && i < 25 ? p : s; out.push(show(() => "
          "o.has(i & 1))); } } f(); print(out.join(), log);",
            "false,true,false,true,false,true,false,true,false,true,false,true,false,true,false,true,false,true,false,"
            "true,TypeError,TypeError,TypeError,TypeError,TypeError,true,false,true,false,true "
            "has;has;has;has;has;\n" },
        // The buffer detached under a warm view.
        { "function f() { for (let i = 0; i < 30; i++) { let j = i & 7; if (i == 20) $262.detachArrayBuffer(b); "
          "out.push(show(() => v.setInt32(4 * j, i)), show(() => v.getInt32(4 * j))); } } f(); print(out.join());",
            "undefined,0,undefined,1,undefined,2,undefined,3,undefined,4,undefined,5,undefined,6,undefined,7,undefined,"
            "8,undefined,9,undefined,10,undefined,11,undefined,12,undefined,13,undefined,14,undefined,15,undefined,16,"
            "undefined,17,undefined,18,undefined,19,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,"
            "TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,"
            "TypeError,TypeError,TypeError,TypeError\n" },
        // Arguments of other types, out of range and converting.
        { "var ks = [0, 4, '8', 1.5, -4, 60, 61, undefined, null, {valueOf() { return 12; }}, 2 ** 53, true]; function "
          "f() { for (let i = 0; i < 36; i++) { let x = ks[i % 12], y = ks[(i + 1) % 12]; v.setInt32(0, i); "
          "out.push(show(() => v.getInt32(x)), show(() => v.setInt8(x, y))); } } f(); print(out.join());",
            "0,undefined,0,undefined,0,undefined,776,undefined,RangeError,RangeError,0,undefined,RangeError,undefined,"
            "7,undefined,8,undefined,0,undefined,RangeError,RangeError,2824,undefined,12,undefined,134217728,undefined,"
            "16777216,undefined,3848,undefined,RangeError,RangeError,1023410176,undefined,RangeError,undefined,19,"
            "undefined,20,undefined,0,undefined,RangeError,RangeError,5896,undefined,24,undefined,134217728,undefined,"
            "16777216,undefined,6920,undefined,RangeError,RangeError,1023410176,undefined,RangeError,undefined,31,"
            "undefined,32,undefined,0,undefined,RangeError,RangeError,8968,undefined\n" },
        // More sites in one loop than the memos.
        { "var t = new Map(); function f() { for (let i = 0; i < 30; i++) { a.push(i); t.set(i & 3, i); s.add(i & 7); "
          "v.setUint8(i & 15, i); out.push(t.get(i & 3) + v.getUint8(i & 15) + s.has(i & 7) + a.pop() + m.has(i & 1) + "
          "s.size); } } f(); print(out.join());",
            "3,7,10,15,18,23,26,31,33,37,39,43,45,49,51,55,57,61,63,67,69,73,75,79,81,85,87,91,93,97\n" },
        // An accessor on the prototype chain of a warm push.
        { "function f() { for (let i = 0; i < 40; i++) { if (i == 20) Object.defineProperty(Array.prototype, '21', { "
          "set(x) { out.push('set' + x); }, configurable: true }); if (i == 30) delete Array.prototype[21]; a.push(i); "
          "} } f(); print(out.join(), a.length, a[21], a[35]);",
            "set21 40 undefined 35\n" },
        // Two copies of one site, each with two receivers.
        { "function g(o, i) { return o.getUint8(i); } function h(o, i) { return o.getUint8(i); } function f() { var w "
          "= new DataView(new ArrayBuffer(4)); w.setUint8(1, 9); for (let i = 0; i < 30; i++) { v.setUint8(1, i); "
          "out.push(g(i & 1 ? v : w, i & 1), h(i & 1 ? w : v, 1 - (i & 1))); } } f(); print(out.join());",
            "0,0,1,0,0,2,3,0,0,4,5,0,0,6,7,0,0,8,9,0,0,10,11,0,0,12,13,0,0,14,15,0,0,16,17,0,0,18,19,0,0,20,21,0,0,22,"
            "23,0,0,24,25,0,0,26,27,0,0,28,29,0\n" },
        // The method value changed to other built-ins and a script function.
        { "var hs = [Set.prototype.has, Set.prototype.add, Map.prototype.has, function (k) { return 'fn' + k; }]; "
          "function f() { for (let i = 0; i < 32; i++) { Set.prototype.has = hs[(i >> 3) & 3]; out.push(show(() => "
          "s.has(i & 3))); } Set.prototype.has = hs[0]; } f(); print(out.join(), s.size);",
            "false,true,false,false,false,true,false,false,[object Set],[object Set],[object Set],[object Set],[object "
            "Set],[object Set],[object Set],[object "
            "Set],TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,fn0,fn1,fn2,fn3,fn0,"
            "fn1,fn2,fn3 4\n" },
        // Allocations that collect and grow the stores under the loop.
        { "var live = []; function f() { for (let i = 0; i < 3000; i++) { let x = { n: i, pad: [i, i, i] }; "
          "live.push(x); m.set(i & 255, x); if (i % 500 == 0) out.push(m.get(i & 255).n + ':' + v.getInt8(i & 7) + ':' "
          "+ a.push(i)); } } f(); print(out.join(), m.size, a.length);",
            "0:0:1,500:0:2,1000:0:3,1500:0:4,2000:0:5,2500:0:6 256 6\n" },
        // Views of another realm beside this one's.
        { "var r = $262.createRealm ? $262.createRealm().global : null; function f() { if (!r) return; var w = new "
          "r.DataView(new r.ArrayBuffer(8)); var ws = [v, w]; for (let i = 0; i < 20; i++) { let o = ws[i & 1]; "
          "o.setInt8(i & 7, i); out.push(o.getInt8(i & 7)); } } f(); print(out.join());",
            "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19\n" },
    };
    for (Case const& test : cases) {
        std::string const global = prelude + test.source;
        for (std::string const& source : { global, "(function () {\n" + global + "\n})();\n" }) {
            for (bool fast : { true, false }) {
                Outcome outcome = run(source, fast);
                EXPECT_EQ(outcome.err, "") << source << (fast ? " (fast calls)" : " (ordinary calls)");
                EXPECT_EQ(outcome.out, test.out) << source << (fast ? " (fast calls)" : " (ordinary calls)");
            }
        }
        Options stressed;
        stressed.gc_stress = 0;
        EXPECT_EQ(run(global, true, stressed).out, test.out) << global << " (collecting)";
    }
}

// The warm method memos (one per key chain, kept under the heap's method-site stamp) against
// the full road: each loop warms its site, makes one change at pass 20 (most put it back at
// pass 30) and goes on at the same site, so the pass after the change reads the memo taken
// before it. The changes are each kind the stamp must see (a value written in the method's
// place without a shape change, an accessor or a read-only method, a deleted or shadowing key,
// a new prototype, a frozen, sealed or non-extensible receiver or prototype, a read-only
// length, an element descriptor, storage that moves, a collection), the elements of
// Array.prototype, which the site reads itself, and receivers and realms that change between
// passes. Each runs global and in a function, with the fast calls on and off, and collecting.
TEST(FastCalls, warm_method_memos_see_each_change_after_they_were_taken)
{
    std::string const prelude
        = "function show(f) { try { return String(f()); } catch (e) { return e.name; } }"
          " var a = []; var m = new Map([[0, 'zero'], [1, 'one']]); var v = new DataView(new ArrayBuffer(16));"
          " var str = 'abcdefgh'; var out = ''; var push = Array.prototype.push; var get = Map.prototype.get;"
          " function loop(change, body) { for (let i = 0; i < 40; i++) { change(i); out += show(() => body(i)) + ',';"
          " } }\n";
    struct Case {
        char const* source;
        char const* out;
    };
    Case const cases[] = {
        // The method's value written in place: another built-in with a fast id, a script
        // function, then push again.
        { "loop(i => { if (i == 20) Array.prototype.push = Array.prototype.pop; if (i == 25) Array.prototype.push ="
          " function (x) { return 'fn' + x; }; if (i == 30) Array.prototype.push = push; }, i => a.push(i));"
          " print(out, a.length);",
            "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,19,18,17,16,15,fn25,fn26,fn27,fn28,fn29,16,17,18,19,2"
            "0,21,22,23,24,25, 25\n" },
        // An accessor in the method's place, a read-only method, then a plain one again.
        { "loop(i => { if (i == 20) Object.defineProperty(Array.prototype, 'push', { get() { return (x) => 'got' + x;"
          " }, configurable: true }); if (i == 25) Object.defineProperty(Array.prototype, 'push', { value: push,"
          " writable: false, configurable: true }); if (i == 30) Object.defineProperty(Array.prototype, 'push', {"
          " value: Array.prototype.unshift, writable: true }); if (i == 35) Array.prototype.push = push; },"
          " i => a.push(i)); print(out, a.length, a[0]);",
            "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,got20,got21,got22,got23,got24,21,22,23,24,25,26,27,28"
            ",29,30,31,32,33,34,35, 35 34\n" },
        // The method deleted, then found further up, then shadowed again on Array.prototype.
        { "loop(i => { if (i == 20) delete Array.prototype.push; if (i == 25) Object.prototype.push = function (x) {"
          " return 'up' + x; }; if (i == 30) Array.prototype.push = push; if (i == 35) delete Object.prototype.push; },"
          " i => a.push(i)); print(out, a.length);",
            "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,TypeError,TypeError,TypeError,TypeError,TypeError,up2"
            "5,up26,up27,up28,up29,21,22,23,24,25,26,27,28,29,30, 30\n" },
        // Elements given to Array.prototype (no shape changes): a setter at the next index, a
        // read-only element, a plain one; and keys at the next index on Object.prototype.
        { "var log = ''; loop(i => { if (i == 20) Object.defineProperty(Array.prototype, 21, { set(x) { log += 's' +"
          " x; }, configurable: true }); if (i == 24) { delete Array.prototype[21]; Object.defineProperty("
          "Array.prototype, 25, { value: 'r', writable: false, configurable: true }); } if (i == 28) {"
          " delete Array.prototype[25]; Object.defineProperty(Object.prototype, 26, { set(x) { log += 'o' + x; },"
          " configurable: true }); } if (i == 32) { delete Object.prototype[26]; Array.prototype[0] = 'p'; } },"
          " i => a.push(i)); delete Array.prototype[0]; print(out, a.length, log, a.hasOwnProperty(21));",
            "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,TypeError,TypeError,TypeError,26,27,28"
            ",29,30,31,32,33,34,35,36,37, 37 s21o29 false\n" },
        // New prototypes: of Array.prototype (one with a setter at the next index, a proxy), of
        // the receiver.
        { "var log = ''; loop(i => { if (i == 20) Object.setPrototypeOf(Array.prototype, { set 21(x) { log += 'p' + x;"
          " } }); if (i == 24) Object.setPrototypeOf(Array.prototype, new Proxy({}, { set(t, k, x) { log += 'x' + k;"
          " return true; } })); if (i == 28) Object.setPrototypeOf(Array.prototype, Object.prototype); if (i == 30)"
          " Object.setPrototypeOf(a, { push(x) { return 'q' + x; } }); if (i == 35) Object.setPrototypeOf(a,"
          " Array.prototype); }, i => a.push(i)); print(out, a.length, log);",
            "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,q30,q31,q32,q33,q34,31,"
            "32,33,34,35, 35 p21x24x25x26x27\n" },
        // The receiver sealed, frozen, non-extensible, its length made read-only, an element
        // given a descriptor, an own key; each on a fresh array at the same site.
        { "var rs = []; loop(i => { if (i % 5 == 0) rs = [0, 1]; if (i == 20) Object.seal(rs); if (i == 25)"
          " Object.freeze(rs); if (i == 30) Object.preventExtensions(rs); if (i == 35) Object.defineProperty(rs,"
          " 'length', { writable: false }); if (i == 17) Object.defineProperty(rs, 0, { get() { return 'g'; } });"
          " if (i == 12) rs.own = 1; }, i => rs.push(i) + ':' + rs.length); print(out);",
            "3:3,4:4,5:5,6:6,7:7,3:3,4:4,5:5,6:6,7:7,3:3,4:4,5:5,6:6,7:7,3:3,4:4,5:5,6:6,7:7,TypeError,TypeError,Type"
            "Error,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeErro"
            "r,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,TypeError,\n" },
        // Array.prototype frozen, then sealed Object.prototype: pushes onto plain arrays go on.
        { "loop(i => { if (i == 20) Object.freeze(Array.prototype); if (i == 30) Object.seal(Object.prototype); },"
          " i => a.push(i)); print(out, a.length, show(() => (Array.prototype.push = 1)));",
            "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38"
            ",39,40, 40 1\n" },
        // Receivers that change between passes: Array.prototype itself, a proxy, an array-like,
        // a subclass instance, an array of another realm.
        { "var r = $262.createRealm(); var far = r.evalScript('[]'); class A extends Array { }"
          " var rs = [a, Array.prototype, new Proxy(a, {}), { length: 0, push }, new A(), far, [9]];"
          " loop(() => {}, i => rs[i % 7].push(i)); Array.prototype.length = 0; print(out, a.length,"
          " far.length, Object.getPrototypeOf(far) === r.global.Array.prototype);",
            "1,1,2,1,1,1,2,3,2,4,2,2,2,3,5,3,6,3,3,3,4,7,4,8,4,4,4,5,9,5,10,5,5,5,6,11,6,12,6,6, 12 5 true\n" },
        // Sites of the same key in two realms, in turn, each on its own realm's arrays and on
        // the other's.
        { "var r = $262.createRealm(); r.evalScript('function f(o, x) { return o.push(x); }'); var far ="
          " r.evalScript('[]'); var f = r.global.f; r.evalScript('Array.prototype.push = function (x) { return \"far\""
          " + x; }'); loop(i => { if (i == 30) r.global.Array.prototype.push = push; }, i => [f(far, i), f(a, i),"
          " a.push(i), far.push(i)].join('/')); print(out, a.length, far.length);",
            "far0/far0/1/far0,far1/far1/2/far1,far2/far2/3/far2,far3/far3/4/far3,far4/far4/5/far4,far5/far5/6/far5,fa"
            "r6/far6/7/far6,far7/far7/8/far7,far8/far8/9/far8,far9/far9/10/far9,far10/far10/11/far10,far11/far11/12/f"
            "ar11,far12/far12/13/far12,far13/far13/14/far13,far14/far14/15/far14,far15/far15/16/far15,far16/far16/17/"
            "far16,far17/far17/18/far17,far18/far18/19/far18,far19/far19/20/far19,far20/far20/21/far20,far21/far21/22"
            "/far21,far22/far22/23/far22,far23/far23/24/far23,far24/far24/25/far24,far25/far25/26/far25,far26/far26/2"
            "7/far26,far27/far27/28/far27,far28/far28/29/far28,far29/far29/30/far29,1/31/32/2,3/33/34/4,5/35/36/6,7/3"
            "7/38/8,9/39/40/10,11/41/42/12,13/43/44/14,15/45/46/16,17/47/48/18,19/49/50/20, 50 20\n" },
        // Collections between passes, and storage that moves under the site (the receiver past
        // several classes, Array.prototype's own values moved by keys added to it).
        { "loop(i => { if (i == 20) $262.gc(); if (i == 25) for (let k = 0; k < 200; k++) Array.prototype['k' + k] ="
          " k; if (i == 30) { for (let k = 0; k < 200; k++) delete Array.prototype['k' + k]; $262.gc(); } },"
          " i => a.push(i, i) + ':' + a.push(i)); print(out, a.length, a[119]);",
            "2:3,5:6,8:9,11:12,14:15,17:18,20:21,23:24,26:27,29:30,32:33,35:36,38:39,41:42,44:45,47:48,50:51,53:54,56"
            ":57,59:60,62:63,65:66,68:69,71:72,74:75,77:78,80:81,83:84,86:87,89:90,92:93,95:96,98:99,101:102,104:105,"
            "107:108,110:111,113:114,116:117,119:120, 120 39\n" },
        // A Map's and a string's method written in place, a Map given an own key and a new
        // prototype; a DataView's method replaced by another view method.
        { "loop(i => { if (i == 10) Map.prototype.get = Map.prototype.has; if (i == 15) Map.prototype.get = get;"
          " if (i == 20) m.get = () => 'own'; if (i == 25) { delete m.get; Object.setPrototypeOf(m, { get(k) {"
          " return 'proto' + k; } }); } if (i == 30) Object.setPrototypeOf(m, Map.prototype); if (i == 33)"
          " String.prototype.charCodeAt = String.prototype.charAt; if (i == 36) DataView.prototype.getInt8 ="
          " DataView.prototype.getUint8; }, i => m.get(i & 1) + str.charCodeAt(i & 7) + v.getInt8(i & 15));"
          " print(out);",
            "zero970,one980,zero990,one1000,zero1010,one1020,zero1030,one1040,zero970,one980,100,101,102,103,104,one1"
            "040,zero970,one980,zero990,one1000,own1010,own1020,own1030,own1040,own970,proto1980,proto0990,proto11000"
            ",proto01010,proto11020,zero1030,one1040,zero970,oneb0,zeroc0,oned0,zeroe0,onef0,zerog0,oneh0,\n" },
        // A DataView's warm sites beside a subclass's view and a proxy of the view at one site:
        // the method an accessor for a few passes, then a plain one again, DataView.prototype
        // frozen, which also keeps the subclass from shadowing the method.
        { "var gi8 = DataView.prototype.getInt8; class W extends DataView { } var w = new W(new ArrayBuffer(16)"
          "); var p = new Proxy(v, {}); loop(i => { v.setInt8(i & 15, i); w.setInt8(i & 15, -i); if (i == 10) O"
          "bject.defineProperty(DataView.prototype, 'getInt8', { get() { return (x) => 'got' + x; }, configurab"
          "le: true }); if (i == 15) Object.defineProperty(DataView.prototype, 'getInt8', { value: gi8, writabl"
          "e: true, configurable: true }); if (i == 25) Object.freeze(DataView.prototype); if (i == 30) W.proto"
          "type.getInt8 = () => 'w'; }, i => [v, w, p, v][i & 3].getInt8(i & 15) + ':' + v.getInt8(i & 15)); pr"
          "int(out, show(() => (DataView.prototype.getInt8 = 1)));",
            "0:0,-1:1,TypeError,3:3,4:4,-5:5,TypeError,7:7,8:8,-9:9,got10:got10,got11:got11,got12:got12,got13:got"
            "13,got14:got14,15:15,16:16,-17:17,TypeError,19:19,20:20,-21:21,TypeError,23:23,24:24,-25:25,TypeErro"
            "r,27:27,28:28,-29:29,TypeError,31:31,32:32,-33:33,TypeError,35:35,36:36,-37:37,TypeError,39:39, 1\n" },
    };
    for (Case const& test : cases) {
        std::string const global = prelude + test.source;
        for (std::string const& source : { global, "(function () {\n" + global + "\n})();\n" }) {
            for (bool fast : { true, false }) {
                Outcome outcome = run(source, fast);
                EXPECT_EQ(outcome.err, "") << source << (fast ? " (fast calls)" : " (ordinary calls)");
                EXPECT_EQ(outcome.out, test.out) << source << (fast ? " (fast calls)" : " (ordinary calls)");
            }
        }
        Options stressed;
        stressed.gc_stress = 0;
        EXPECT_EQ(run(global, true, stressed).out, test.out) << global << " (collecting)";
    }
}

// The argument forms that a warm method memo keeps for a fused call (`FusedArgumentForms`)
// against the instructions. Each loop calls one site of one form many times (a slot, a binding
// at a site, Integer operations of a slot and a constant and of a constant and a slot, a
// product, elements at slot and binding keys) and changes between passes what the forms read
// (a string or a double where an Integer was, a product past the safe integers, a hole, a
// getter, a key of another type), on an Array, whose sites the memo answers; the same forms,
// two at once and pairs of slots, on a DataView, whose buffer also shrinks and grows and which
// is given an own key and other prototypes. Then sites whose bytes are the same in other code:
// functions made apart, each with its own constants, and more sites of one key than the
// memo's two ways. Each runs global and in a function, with the fast calls on and off, and
// collecting.
TEST(FastCalls, kept_argument_forms_give_what_the_instructions_give)
{
    Case const cases[] = {
        { "function show(f) { try { return String(f()); } catch (e) { return e.name; } }\nfunction forms() {"
          "\n  var a = [], out = [], k = [3, 4, 5, 6], t = new Uint8Array([9, 8, 7, 6]), j = 2, big = 2 ** 5"
          "0;\n  var x = 1, kx = 0; function bump() { x = x + 1; kx = (kx + 1) & 3; }\n  var loops = [\n    (i"
          ") => a.push(i), (i) => a.push(i, j), (i) => a.push(7), (i) => a.push('s'), (i) => a.push(i & 3),"
          "\n    (i) => a.push(4 * i), (i) => a.push(i * big), (i) => a.push(x), (i) => a.push(k[i & 3]), (i"
          ") => a.push(t[i & 3]),\n    (i) => a.push(k[kx]), (i) => a.push(i, 4 * i), (i) => a.push(), (i) ="
          "> a.push(x & 3, k[i & 3]),\n    (i) => { let q = i + 1; return a.push(i, q); }, (i) => { let q = "
          "k, w = i & 3; return a.push(q[w]); },\n    (i) => { let q = k; return a.push(q[kx], x); }, (i) =>"
          " { let b = a; return b.push(4 * i, true); },\n  ];\n  for (var l = 0; l < loops.length; l++) {\n   "
          " var f = loops[l], r = '';\n    for (let i = 0; i < 24; i++) {\n      if (i == 0) { j = 2; x = 1; "
          "big = 2 ** 50; k = [3, 4, 5, 6]; kx = 0; }\n      if (i == 8) { j = 'j'; x = 'x'; delete k[2]; }\n"
          "      if (i == 12) { j = 2.5; x = 1.5; Object.defineProperty(k, 2, { get() { r += 'g'; return 'G"
          "'; }, configurable: true }); }\n      if (i == 16) { j = 2; x = 3; delete k[2]; k[2] = 5; big = 2"
          " ** 10; }\n      var n = show(() => f(i)); if (n != String(a.length)) r += n + ',';\n      bump();"
          "\n    }\n    out.push(a.join('/') + ' ' + r);\n    a.length = 0;\n  }\n  return out.join('\\n');\n}\npri"
          "nt(forms());\n",
            "0/1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18/19/20/21/22/23 \n0/2/1/2/2/2/3/2/4/2/5/2/6/2/7/2/8"
            "/j/9/j/10/j/11/j/12/2.5/13/2.5/14/2.5/15/2.5/16/2/17/2/18/2/19/2/20/2/21/2/22/2/23/2 \n7/7/7/7/7/"
            "7/7/7/7/7/7/7/7/7/7/7/7/7/7/7/7/7/7/7 \ns/s/s/s/s/s/s/s/s/s/s/s/s/s/s/s/s/s/s/s/s/s/s/s \n0/1/2/3/"
            "0/1/2/3/0/1/2/3/0/1/2/3/0/1/2/3/0/1/2/3 \n0/4/8/12/16/20/24/28/32/36/40/44/48/52/56/60/64/68/72/7"
            "6/80/84/88/92 \n0/1125899906842624/2251799813685248/3377699720527872/4503599627370496/56294995342"
            "13120/6755399441055744/7881299347898368/9007199254740992/10133099161583616/11258999068426240/123"
            "84898975268864/13510798882111488/14636698788954112/15762598695796736/16888498602639360/16384/174"
            "08/18432/19456/20480/21504/22528/23552 \n1/2/3/4/5/6/7/8/x/x1/x11/x111/1.5/2.5/3.5/4.5/3/4/5/6/7/"
            "8/9/10 \n3/4/5/6/3/4/5/6/3/4//6/3/4/G/6/3/4/5/6/3/4/5/6 g\n9/8/7/6/9/8/7/6/9/8/7/6/9/8/7/6/9/8/7/6"
            "/9/8/7/6 \n3/4/5/6/3/4/5/6/3/4//6/3/4/G/6/3/4/5/6/3/4/5/6 g\n0/0/1/4/2/8/3/12/4/16/5/20/6/24/7/28/"
            "8/32/9/36/10/40/11/44/12/48/13/52/14/56/15/60/16/64/17/68/18/72/19/76/20/80/21/84/22/88/23/92 \n "
            "\n1/3/2/4/3/5/0/6/1/3/2/4/3/5/0/6/0/3/0/4/0//0/6/1/3/2/4/3/G/0/6/3/3/0/4/1/5/2/6/3/3/0/4/1/5/2/6 "
            "g\n0/1/1/2/2/3/3/4/4/5/5/6/6/7/7/8/8/9/9/10/10/11/11/12/12/13/13/14/14/15/15/16/16/17/17/18/18/19"
            "/19/20/20/21/21/22/22/23/23/24 \n3/4/5/6/3/4/5/6/3/4//6/3/4/G/6/3/4/5/6/3/4/5/6 g\n3/1/4/2/5/3/6/4"
            "/3/5/4/6/5/7/6/8/3/x/4/x1//x11/6/x111/3/1.5/4/2.5/G/3.5/6/4.5/3/3/4/4/5/5/6/6/3/7/4/8/5/9/6/10 g"
            "\n0/true/4/true/8/true/12/true/16/true/20/true/24/true/28/true/32/true/36/true/40/true/44/true/48"
            "/true/52/true/56/true/60/true/64/true/68/true/72/true/76/true/80/true/84/true/88/true/92/true \n" },
        { "function show(f) { try { return String(f()); } catch (e) { return e.name; } }\nfunction views() {"
          "\n  var b = new ArrayBuffer(64, { maxByteLength: 128 }), v = new DataView(b), out = [], k = [1, 2"
          ", 3, 4], x = 5, j = 7, w = 1;\n  var loops = [\n    (i) => v.setInt32(2 * i, i), (i) => v.getInt32"
          "(2 * i, true), (i) => { let p = i & 7, q = i * 3; return v.setInt8(p, q); },\n    (i) => v.getInt"
          "8(k[i & 3]), (i) => v.setInt16(i & 6, x), (i) => { let q = k; return v.getUint8(q[i & 3]); },\n  "
          "  (i) => v.setUint8(x, j), (i) => v.getInt16(2 * i, x), (i) => v.setInt32(2 * i, 4 * i, true), ("
          "i) => v.getInt8(30 - i),\n    (i) => { let q = k; return v.setInt8(q[x & 3], i); }, (i) => { let "
          "q = k; return v.setInt8(q[w], i); },\n  ];\n  for (var l = 0; l < loops.length; l++) {\n    var f ="
          " loops[l], r = '';\n    for (let i = 0; i < 44; i++) {\n      if (i == 0) { w = 1; x = 5; j = 7; k"
          " = [1, 2, 3, 4]; b.resize(64); v = new DataView(b); }\n      if (i == 8) { w = 2; x = 'x'; j = 2."
          "5; delete k[2]; }\n      if (i == 14) { x = 1e300; j = -1; b.resize(16); }\n      if (i == 20) { x"
          " = 3; j = 300; Object.defineProperty(k, 2, { get() { r += 'g'; return 9; }, configurable: true }"
          "); b.resize(100); }\n      if (i == 26) { w = \"1\"; x = -1; v.own = 1; }\n      if (i == 32) { w = "
          "0; x = 2; delete v.own; Object.setPrototypeOf(v, { __proto__: DataView.prototype, getInt8() { re"
          "turn 'mine'; } }); }\n      if (i == 38) { Object.setPrototypeOf(v, DataView.prototype); }\n      "
          "r += show(() => f(i)) + ',';\n    }\n    var bytes = []; for (let n = 0; n < Math.min(b.byteLength"
          ", 40); n++) bytes.push(v.getUint8(n));\n    out.push(r + ' ' + bytes.join('/'));\n  }\n  return out"
          ".join('\\n');\n}\nprint(views());\n",
            "undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefi"
            "ned,undefined,undefined,undefined,undefined,RangeError,RangeError,RangeError,RangeError,RangeErr"
            "or,RangeError,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,un"
            "defined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefine"
            "d,undefined,undefined,undefined,undefined,undefined,undefined, 0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0"
            "/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0\n0,0,0,0,0,0,0,0,0,0,0,0,0,0,RangeError,RangeError"
            ",RangeError,RangeError,RangeError,RangeError,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0/"
            "0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0\nundefined,undefine"
            "d,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,unde"
            "fined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,"
            "undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefi"
            "ned,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,un"
            "defined,undefined,undefined,undefined, 120/123/126/129/108/111/114/117/0/0/0/0/0/0/0/0/0/0/0/0/0"
            "/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0\n123,126,-127,108,123,126,-127,108,123,126,120,108,123,126"
            ",120,108,123,126,120,108,123,126,0,108,123,126,0,108,123,126,0,108,mine,mine,mine,mine,mine,mine"
            ",0,108,123,126,0,108, 120/123/126/129/108/111/114/117/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/"
            "0/0/0/0/0/0/0/0/0/0/0\nundefined,undefined,undefined,undefined,undefined,undefined,undefined,unde"
            "fined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,"
            "undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefi"
            "ned,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,un"
            "defined,undefined,undefined,undefined,undefined,undefined,undefined,undefined, 0/2/0/2/0/2/0/2/0"
            "/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0\n2,0,2,0,2,0,2,0,2,0,0,0,2,0,0,0,2"
            ",0,0,0,2,0,0,0,2,0,0,0,2,0,0,0,2,0,0,0,2,0,0,0,2,0,0,0, 0/2/0/2/0/2/0/2/0/0/0/0/0/0/0/0/0/0/0/0/"
            "0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0\nundefined,undefined,undefined,undefined,undefined,undefi"
            "ned,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,RangeError,R"
            "angeError,RangeError,RangeError,RangeError,RangeError,undefined,undefined,undefined,undefined,un"
            "defined,undefined,RangeError,RangeError,RangeError,RangeError,RangeError,RangeError,undefined,un"
            "defined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefine"
            "d,undefined, 2/2/44/44/0/7/0/2/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0\n5"
            "14,11308,1792,512,0,0,0,0,0,0,0,0,0,0,RangeError,RangeError,RangeError,RangeError,RangeError,Ran"
            "geError,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 2/2/44/44/0/7/0/2/0/0/0/0/0/0/0/0/0/0/0"
            "/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0\nundefined,undefined,undefined,undefined,undefined,und"
            "efined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,RangeErro"
            "r,RangeError,RangeError,RangeError,RangeError,RangeError,undefined,undefined,undefined,undefined"
            ",undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undef"
            "ined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,u"
            "ndefined, 0/0/4/0/8/0/12/0/16/0/20/0/24/0/28/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0\n0"
            ",0,0,0,0,0,0,0,0,0,0,0,0,0,RangeError,0,28,0,24,0,20,0,16,0,12,0,8,0,4,0,0,RangeError,mine,mine,"
            "mine,mine,mine,mine,RangeError,RangeError,RangeError,RangeError,RangeError,RangeError, 0/0/4/0/8"
            "/0/12/0/16/0/20/0/24/0/28/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0\nundefined,undefined,"
            "undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefi"
            "ned,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,un"
            "defined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefine"
            "d,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,unde"
            "fined,undefined,undefined,undefined, 0/19/7/0/31/0/12/0/16/43/20/0/24/0/28/0/0/0/0/0/0/0/0/0/0/0"
            "/0/0/0/0/0/0/0/0/0/0/0/0/0/0\nundefined,undefined,undefined,undefined,undefined,undefined,undefin"
            "ed,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,und"
            "efined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined"
            ",undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undef"
            "ined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined, 19/43/31/0"
            "/31/0/12/0/16/25/20/0/24/0/28/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0\n" },
        { "var a = []; var out = [];\nvar fs = []; for (let n = 0; n < 6; n++) fs.push(new Function('a', 'i'"
          ", 'return a.push(i, ' + (n & 1 ? \"'t\" + n + \"'\" : n) + ')'));\nfor (let i = 0; i < 60; i++) out.p"
          "ush(fs[(i >> 2) % 6](a, i)); for (let n = 0; n < 40; n++) { let f = new Function('a', 'return a."
          "push(4 * ' + n + ', true)'); f(a); f(a); }\nfunction p(o, i) { return o.push(i); } function q(o, "
          "i) { return o.push(i & 7); } function r(o, i) { return o.push(i, i); }\nfor (let i = 0; i < 30; i"
          "++) out.push(p(a, i) + q(a, i) + r(a, i) + p(a, i));\nprint(out.join(), a.length, a.slice(0, 12)."
          "join(), a.slice(120, 200).join());\nvar w = new DataView(new ArrayBuffer(64)); for (let n = 0; n "
          "< 32; n++) w.setUint8(n, n * 7);\nvar gs = []; for (let n = 0; n < 4; n++) gs.push(new Function('"
          "v', 'i', 'return v.getInt16(2 * i, ' + (n & 1 ? 'true' : 'false') + ')'));\nvar ws = []; for (let"
          " i = 0; i < 48; i++) ws.push(gs[(i >> 2) & 3](w, i & 15)); print(ws.join());\n",
            "2,4,6,8,10,12,14,16,18,20,22,24,26,28,30,32,34,36,38,40,42,44,46,48,50,52,54,56,58,60,62,64,66,6"
            "8,70,72,74,76,78,80,82,84,86,88,90,92,94,96,98,100,102,104,106,108,110,112,114,116,118,120,1132,"
            "1152,1172,1192,1212,1232,1252,1272,1292,1312,1332,1352,1372,1392,1412,1432,1452,1472,1492,1512,1"
            "532,1552,1572,1592,1612,1632,1652,1672,1692,1712 430 0,0,1,0,2,0,3,0,4,t1,5,t1 0,true,0,true,4,t"
            "rue,4,true,8,true,8,true,12,true,12,true,16,true,16,true,20,true,20,true,24,true,24,true,28,true"
            ",28,true,32,true,32,true,36,true,36,true,40,true,40,true,44,true,44,true,48,true,48,true,52,true"
            ",52,true,56,true,56,true,60,true,60,true,64,true,64,true,68,true,68,true,72,true,72,true,76,true"
            ",76,true\n7,3605,7203,10801,16184,19782,23380,26978,28791,32389,-29549,-25951,-20568,-16970,-1337"
            "2,-9774,7,3605,7203,10801,16184,19782,23380,26978,28791,32389,-29549,-25951,-20568,-16970,-13372"
            ",-9774,7,3605,7203,10801,16184,19782,23380,26978,28791,32389,-29549,-25951,-20568,-16970,-13372,"
            "-9774\n" },
    };
    for (Case const& test : cases) {
        std::string const global = test.source;
        for (std::string const& source : { global, "(function () {\n" + global + "\n})();\n" }) {
            for (bool fast : { true, false }) {
                Outcome outcome = run(source, fast);
                EXPECT_EQ(outcome.err, "") << source << (fast ? " (fast calls)" : " (ordinary calls)");
                EXPECT_EQ(outcome.out, test.out) << source << (fast ? " (fast calls)" : " (ordinary calls)");
            }
        }
        Options stressed;
        stressed.gc_stress = 0;
        EXPECT_EQ(run(global, true, stressed).out, test.out) << global << " (collecting)";
    }
}

TEST(FastCalls, push_and_element_loops_go_past_the_flat_classes)
{
    expect_both_ways({
        { "var e = []; for (var i = 0; i < 70000; i++) e.push(i); print(e.length, e[65535], e[65536], e[69999]); "
          "e.pop(); e.push('z'); print(e.length, e[69999]); e.length = 65000; e.push('w'); print(e.length, e[64999], "
          "e[65000], e[65001]);",
            "70000 65535 65536 69999\n70000 z\n65001 64999 w undefined\n" },
        { "(function () { var e = []; for (let i = 0; i < 70000; i++) e.push(i); var s = 0; "
          "for (let i = 0; i < 70000; i++) s += e[i]; for (let i = 0; i < 70000; i++) e[i] = 1; var t = 0; "
          "for (let i = 0; i < 70000; i++) t += e[i]; delete e[69999]; Array.prototype[69999] = 5; var u = 0; "
          "for (let i = 69990; i < 70000; i++) u += e[i]; delete Array.prototype[69999]; print(s, t, u); })();",
            "2449965000 70000 14\n" },
        // The large class's buffer keeps fillers past the length: a length cut and grown again
        // shows holes there, at top level and in a function's loop.
        { "var e = []; for (var i = 0; i < 70000; i++) e.push(i); e.length = 69000; e.length = 71000;"
          " print(69500 in e, e[70500], e.length); e.push(1); print(e.length, e[71000], 70999 in e, e[68999]);",
            "false undefined 71000\n71001 1 false 68999\n" },
        { "(function () { var e = []; for (let i = 0; i < 70000; i++) e.push(i); for (let i = 0; i < 500; i++)"
          " e.pop(); e.length = 70000; var n = 0; for (let i = 0; i < 70000; i++) if (i in e) n++;"
          " for (let i = 0; i < 3000; i++) e.push(-i); print(n, e.length, e[69499], e[69500], e[72999]); })();",
            "69500 73000 69499 undefined -2999\n" },
        // Warm element loops over a large class, then an accessor element, a freeze, and a length
        // cut and grown again: each reaches the loops' in-line reads and stores.
        { "(function () { var e = []; for (let i = 0; i < 70000; i++) e.push(i); var log = ''; function sum() {"
          " var s = 0; for (let i = 69995; i < 70000; i++) s += e[i]; return s; } function fill(x) {"
          " for (let i = 69995; i < 70000; i++) e[i] = x; } for (let j = 0; j < 20; j++) { sum(); fill(j); }"
          " Object.defineProperty(e, 69997, { get() { log += 'g'; return 100; }, set(x) { log += 's' + x; },"
          " configurable: true }); print(sum(), log); fill(7); print(sum(), log, e.push(1), e.length);"
          " Object.freeze(e); fill(3); print(sum(), e[69999], e.length); })();",
            "176 g\n128 gs7g 70001 70001\n128 7 70001\n" },
        { "(function () { var e = []; for (let i = 0; i < 70000; i++) e.push(i); function sum() { var s = 0;"
          " for (let i = 69995; i < 70000; i++) s += e[i]; return s; } for (let j = 0; j < 20; j++) sum();"
          " e.length = 69998; print(sum()); e.length = 70000; print(sum(), 69999 in e); })();",
            "NaN\nNaN false\n" },
    });
}

// Number called as a function answers primitives in its entry; the rest take the behaviour.
TEST(FastCalls, number_called_as_a_function_converts_as_the_constructor_does)
{
    expect_both_ways({
        { "print(Number(), Number(undefined), Number(null), Number(true), Number(false), Number(''), Number(' 12 '), "
          "Number('0x1f'), 1 / Number('-0'), 1 / Number('-00'), Number('00'), Number('1e3'), Number('+5'));",
            "0 NaN 0 1 0 0 12 31 -Infinity -Infinity 0 1000 5\n" },
        { "print(Number('123456789012345'), Number('-123456789012345'), Number('1234567890123456'), "
          "Number('1234567890123456789'), Number('-42'), Number('007'), Number('1.5'), Number('abc'), Number('-'), "
          "Number('Infinity'), Number('0b101'), Number('1_0'), Number('\\uD800'), Number(2.5), Number(-0) === 0);",
            "123456789012345 -123456789012345 1234567890123456 1234567890123456800 -42 7 1.5 NaN NaN Infinity 5 NaN "
            "NaN 2.5 true\n" },
        { "var log = ''; print(Number(1n), Number({ valueOf() { log += 'v'; return 3; } }), Number([5]), "
          "typeof new Number('4'), new Number('4') + 1, log); try { Number(Symbol()); } catch (e) { print(e.name); }",
            "1 3 5 object 5 v\nTypeError\n" },
        { "var t = ['1', '2.5', '-7', 'x']; var s = 0; for (var i = 0; i < 400; i++) { var n = Number(t[i & 3]); "
          "if (n === n) s += n; } print(s, Number.isInteger(Number('9')), Object.is(Number('-0'), -0));",
            "-350 true true\n" },
    });
}

TEST(FastCalls, string_entries_take_strings_and_integer_positions)
{
    expect_both_ways({
        { "print('abc'.charCodeAt(1), 'abc'.charCodeAt(5), 'abc'.charCodeAt(-1), 'abc'.charAt(-1) === '', "
          "'abc'.charAt(2), '\\u{1F600}'.charCodeAt(1), 'abc'.charCodeAt(), 'abc'.charAt('1'));",
            "98 NaN NaN true c 56832 97 b\n" },
        { "print('hello'.slice(1, 3), 'hello'.slice(-3), 'hello'.slice(2, undefined), 'hello'.substring(3, 1), "
          "'hello'.substring(-2, 2), 'hello'.slice(1.5), 'hello'.substring(9));",
            "el llo llo el he ello \n" },
        { "print('abc'.startsWith('b', 1), 'abc'.startsWith(''), 'abc'.endsWith('b', 2), 'abc'.endsWith('c'), "
          "'hello'.indexOf('l', 3), 'hello'.indexOf('z'), 'abc'.includes('', 10), 'abc'.includes('c', -5), "
          "'a\\u{1F600}b'.indexOf('b'));",
            "true true true true 3 -1 true true 3\n" },
        { "try { 'abc'.startsWith(/a/); } catch (e) { print(e.name); } print('abc'.includes({ toString() { "
          "return 'b'; } }));",
            "TypeError\ntrue\n" },
        { "print('ab'.repeat(3), 'ab'.repeat(0) === '', ''.repeat(1000000) === '', 'ab'.repeat(2048).length, "
          "'ab'.repeat(2049).length); try { 'a'.repeat(-1); } catch (e) { print(e.name); }",
            "ababab true true 4096 4098\nRangeError\n" },
        { "print('x'.padStart(5, '*'), 'x'.padEnd(4) + '|', 'abc'.padStart(2), 'x'.padStart(4, 'ab'), "
          "'x'.padEnd(3, ''), 'x'.padStart(3, 7));",
            "****x x   | abc abax x 77x\n" },
        // A computed key gives the entry no this value: the ordinary call runs.
        { "print('abc'['charAt'](1), 'abc'['slice'](1), String.prototype.slice.call(12345, 1, 3));", "b bc 23\n" },
    });
}

// Every fast call takes its step: a loop of them meets the step count.
TEST(FastCalls, loops_of_fast_calls_meet_the_step_count)
{
    Options counted;
    counted.steps = 100000;
    expect_both_ways(
        { { "var a = []; for (;;) { Math.abs(-1); a.push(1); a.pop(); }", "", "Script terminated: interrupted\n" },
            { "(function () { var a = []; var m = new Map(); var s = new Set(); var k = 3; for (;;) { a.push(k); "
              "m.set(k, k); m.get(k); s.add(4); s.has(k); a.pop(); } })();",
                "", "Script terminated: interrupted\n" } },
        counted);
}

// The loop forms around a fused method call and an element read against the general forms:
// a product argument (`4 * i`, `i * k`) at -0, at the safe-integer bound and of a fraction; a
// sum into a slot (`s += x`) past the safe-integer bound, of a fraction, a string and a value
// that is used; and Float64Array elements read in a loop at -0, NaN, the 32-bit bounds and
// past them, each beside the same value read once outside any loop.
TEST(FastCalls, fused_products_sums_and_double_elements_give_what_the_general_forms_give)
{
    expect_both_ways({
        { "(function () { var M = Math; var r = []; for (let i = -3; i < 3; i++) {"
          " r.push(1 / M.max(i * 0), 1 / M.max(i * -1), M.max(-2 * i), M.max(i * 4503599627370496),"
          " M.max(4503599627370497 * i), M.max((i + 0.5) * 4)); } print(r.join());"
          " var v = new DataView(new ArrayBuffer(16)); for (let i = 0; i < 4; i++) v.setInt32(4 * i, i * -7);"
          " var t = ''; for (let i = 0; i < 4; i++) t += v.getInt32(4 * i) + ','; print(t); })();",
            "-Infinity,0.3333333333333333,6,-13510798882111488,-13510798882111492,-10,"
            "-Infinity,0.5,4,-9007199254740992,-9007199254740994,-6,"
            "-Infinity,1,2,-4503599627370496,-4503599627370497,-2,"
            "Infinity,-Infinity,0,0,0,2,"
            "Infinity,-1,-2,4503599627370496,4503599627370497,6,"
            "Infinity,-0.5,-4,9007199254740992,9007199254740994,10\n0,-7,-14,-21,\n" },
        { "(function () { var v = new DataView(new ArrayBuffer(16)); v.setInt8(0, 1); v.setFloat64(8, -0);"
          " var M = Math; var s = 9007199254740989; for (let i = 0; i < 4; i++) s += v.getInt8(0); var f = 0;"
          " for (let i = 0; i < 3; i++) f += M.max(i / 2); var w = 'w'; for (let i = 0; i < 2; i++) w += v.getInt8(0);"
          " var n = -0; for (let i = 0; i < 3; i++) n += v.getFloat64(8); var u = 0, y = [];"
          " for (let i = 0; i < 3; i++) y.push(u += v.getInt8(0)); print(s, f, w, Object.is(n, -0), u, y.join()); "
          "})();",
            "9007199254740992 1.5 w11 true 3 1,2,3\n" },
        { "(function () { var a = new Float64Array([0, -0, 1.5, -0.5, 2 ** 31 - 1, -(2 ** 31), 2 ** 31, -(2 ** 31) - 1,"
          " NaN, Infinity, -Infinity, 2 ** 53, 1e300, 5e-324]); var r = [], s = 0, t = 0;"
          " for (let i = 0; i < a.length; i++) { r.push(Object.is(a[i], -0) ? '-0' : String(a[i]));"
          " if (i < 8) s += a[i]; } for (let i = 4; i < 6; i++) t += a[i];"
          " print(r.join(), s, t, Object.is(a[1], -0), 1 / a[1]); })();",
            "0,-0,1.5,-0.5,2147483647,-2147483648,2147483648,-2147483649,NaN,Infinity,-Infinity,"
            "9007199254740992,1e+300,5e-324 -1 -1 true -Infinity\n" },
        // `s += a[i]` and its neighbours over every kind: negative and 32-bit elements, a left
        // operand that is a double, near the safe-integer bound or a string, another operator,
        // and an index past the end.
        { "(function () { var kinds = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array,"
          " Uint32Array, Float32Array, Float64Array]; var r = []; for (var C of kinds) {"
          " var a = new C([-1, 200, -70000, 4294967295, 1.5, 7, -0]);"
          " var s = 0, d = 0, m = 1, f = 0.5, near = 9007199254740990, w = 'w', u = 0;"
          " for (let i = 0; i < a.length; i++) { s += a[i]; d -= a[i]; m *= a[i]; f += a[i]; near += a[i]; w += a[i]; }"
          " for (let i = 0; i <= a.length; i++) u += a[i]; r.push(C.name + ':' + [s, d, m, f, near, w, u].join()); }"
          " var b = new BigInt64Array([1n, -2n]); var t = 0n; for (let i = 0; i < 2; i++) t += b[i];"
          " print(r.join(' '), t); })();",
            "Int8Array:-162,162,0,-161.5,9007199254740828,w-1-56-112-1170,NaN "
            "Uint8Array:862,-862,0,862.5,9007199254741852,w255200144255170,NaN "
            "Uint8ClampedArray:464,-464,0,464.5,9007199254741452,w02000255270,NaN "
            "Int16Array:-4258,4258,0,-4257.5,9007199254736731,w-1200-4464-1170,NaN "
            "Uint16Array:192350,-192350,0,192350.5,9007199254933340,w655352006107265535170,NaN "
            "Int32Array:-69794,69794,0,-69793.5,9007199254671195,w-1200-70000-1170,NaN "
            "Uint32Array:12884832094,-12884832094,0,12884832094.5,9007212139573084,"
            "w429496729520042948972964294967295170,NaN "
            "Float32Array:4294897503.5,-4294897503.5,0,4294897504,9007203549638492,w-1200-7000042949672961.570,NaN "
            "Float64Array:4294897502.5,-4294897502.5,0,4294897503,9007203549638492,w-1200-7000042949672951.570,NaN "
            "-1\n" },
    });
}

// Appends past 4096 elements ask the heap limit for each further block of slots.
TEST(FastCalls, append_loops_end_at_the_heap_limit)
{
    Options small;
    small.memory_limit = 8 << 20;
    for (char const* source : { "(function () { var a = []; for (;;) a.push(1); })();",
             "(function () { var a = []; for (;;) a.push(1, 2, 3); })();" }) {
        for (bool fast : { true, false }) {
            Outcome outcome = run(source, fast, small);
            EXPECT_NE(outcome.status, 0) << source;
            EXPECT_TRUE(outcome.err == "RangeError: Out of memory: allocation over the heap limit\n"
                || outcome.err == "Script terminated: out of memory\n")
                << source << ": " << outcome.err;
        }
    }
}

// `new` of a base constructor whose body needs no function environment runs in the caller's
// loop; the others take the generic construct. Both give ECMA-262's [[Construct]] results.
// Built-ins called with their arguments in place on the stack, and cached reads that skip the
// general lookup, against the ordinary road: callbacks that collect and throw, method calls
// through references, prototype properties of primitives and collections, getters that need
// their receiver, and objects whose own properties shadow their prototype's.
TEST(InPlaceCalls, built_in_calls_and_cached_reads_give_what_the_ordinary_road_gives)
{
    expect_both_ways({
        { "var out = [1, 2, 3].map(function (x) { var junk = []; for (var i = 0; i < 50; i++) junk.push({ i }); "
          "$262.gc(); return x * this.k; }, { k: 10 }); print(out, [3, 1, 2].sort((a, b) => { $262.gc(); "
          "return a - b; }));",
            "10,20,30 1,2,3\n" },
        { "var n = 0; for (var i = 0; i < 5; i++) { try { [1].forEach(() => { throw i; }); } catch (e) { n += e; } } "
          "var s = [1, 2].reduce((a, b) => a + b, 0); print(n, s, Math.max.apply(null, [4, 9, 2]), "
          "Function.prototype.call.call(function () { return this.v; }, { v: 'v' }));",
            "10 3 9 v\n" },
        { "var m = new Map([[1, 'a']]); var s = new Set([1, 2]); var out = []; for (var i = 0; i < 3; i++) { "
          "out.push(m.get(1), m.has(2), s.has(2), m.size, s.size); } m.get = () => 'own'; out.push(m.get(1)); "
          "Object.setPrototypeOf(s, { has() { return 'proto'; } }); out.push(s.has(1)); print(out.join(' '));",
            "a false true 1 2 a false true 1 2 a false true 1 2 own proto\n" },
        { "String.prototype.extra = 'e'; Object.defineProperty(Number.prototype, 'kind', { get() { 'use strict'; "
          "return typeof this; } }); Object.defineProperty(String.prototype, 'me', { get() { return typeof this; } }); "
          "var out = []; for (var i = 0; i < 2; i++) { out.push('ab'.extra, 'ab'.nope, (1).kind, (1.5).kind, "
          "'x'.me, 'abc'.length, 'abc'[1], (7).toFixed(1)); } delete String.prototype.extra; out.push('ab'.extra); "
          "print(out.join(' '));",
            "e  number number object 3 b 7.0 e  number number object 3 b 7.0 \n" },
        { "var o = { x: 1 }; var p = Object.create(o); var r = []; for (var i = 0; i < 3; i++) { p.x = i; "
          "r.push(o.x, p.x); } Object.freeze(p); p.x = 9; Object.defineProperty(o, 'y', { value: 1, writable: false "
          "}); "
          "var q = Object.create(o); q.y = 5; r.push(p.x, q.y, Object.keys(q).length); print(r.join(' '));",
            "1 0 1 1 1 2 2 1 0\n" },
    });
}

TEST(InlineConstruct, constructors_give_their_objects_on_every_path)
{
    expect_both_ways({
        { "function P(x, y) { this.x = x; this.y = y; } var p = new P(1, 2); "
          "print(p.x, p.y, p instanceof P, Object.getPrototypeOf(p) === P.prototype, new P(3).y);",
            "1 2 true true undefined\n" },
        { "function A() { this.a = 1; return 2; } function B() { this.b = 1; return { o: 1 }; } "
          "function C() { return null; } print(new A().a, new B().o, new B().b, typeof new C(), new A);",
            "1 1 undefined object [object Object]\n" },
        { "class K { constructor(v) { this.v = v; } get w() { return this.v * 2; } } var k = new K(4); "
          "print(k.v, k.w, k instanceof K, new K().v);",
            "4 8 true undefined\n" },
        // Fields, new.target, derived classes and arguments go the generic way.
        { "class F { f = this.constructor.name; constructor() { this.g = 1; } } "
          "class D extends F { constructor() { super(); this.d = new.target === D; } } "
          "function N() { this.t = new.target === N; this.n = arguments.length; } "
          "var d = new D(); print(new F().f, d.f, d.g, d.d, new N(1, 2).t, new N(1, 2).n);",
            "F D 1 true true 2\n" },
        { "function Q() { this.q = 1; } Q.prototype = 5; var q = new Q(); "
          "print(Object.getPrototypeOf(q) === Object.prototype, q.q);",
            "true 1\n" },
        { "function T(x) { if (x) throw new Error('no ' + x); this.x = 0; } var r = []; "
          "for (var i = 0; i < 3; i++) { try { r.push(new T(i).x); } catch (e) { r.push(e.message); } } "
          "print(r.join());",
            "0,no 1,no 2\n" },
        { "function L(n) { this.next = n > 0 ? new L(n - 1) : null; } var l = new L(3000), c = 0; "
          "for (var e = l; e; e = e.next) c++; print(c);",
            "3001\n" },
        { "function R() { new R(); } try { new R(); } catch (e) { print(e.name, e.message); }",
            "RangeError Maximum call stack size exceeded\n" },
        { "var log = ''; function S(a = log += 's') { this.s = a; } print(new S().s, new S(1).s, log);", "s 1 s\n" },
        { "function G() { return this; } var g = new G(); print(g instanceof G, typeof g);", "true object\n" },
    });
}

// Inline frames share their caller's stacks, each frame above its caller's part: arguments
// are the callee's first slots where the call left them (too many and too few), and whatever a
// callee leaves on the value, exception-target, reference and iterator stacks, by a return or a
// throw from inside its blocks, goes with its frame while the caller's parts (a for-of walk, a
// compound assignment's reference, a pending handler) stay as they were.
TEST(InlineFrames, callees_leave_their_callers_parts_of_the_shared_stacks_as_they_were)
{
    expect_both_ways({
        { "function g(a, b) { return a + '/' + b; } function n(a) { return arguments.length + ':' + a; } "
          "print(g(1), g(1, 2, 3), g.call(null, 4, 5), n(), n(7, 8, 9));",
            "1/undefined 1/2 4/5 0:undefined 3:7\n" },
        { "function t(x) { try { try { throw x; } finally { } } catch (e) { if (e > 1) throw e + 1; return e; } } "
          "function c() { var s = 0; for (var v of [1, 2, 3]) { try { s = s * 10 + t(v); } catch (e) { s = s * 10 + e; "
          "} } "
          "return s; } print(c(), c());",
            "134 134\n" },
        { "function r(x) { try { for (const y of [x]) { return y * 2; } } finally { } } var out = []; "
          "for (const v of [1, 2, 3]) { out.push(r(v) + r(v + 1)); } print(out.join());",
            "6,10,14\n" },
        { "function th(x) { for (const y of [x, x]) { if (y > 1) throw y; } return x; } var acc = []; "
          "for (const v of [1, 2, 3]) { try { acc.push(th(v)); } catch (e) { acc.push('e' + e); } } print(acc.join());",
            "1,e2,e3\n" },
        { "function h(x) { return x + 1; } var o = { v: 1, get g() { return h(this.v); }, set s(x) { this.v = x * 2; } "
          "}; "
          "o.s = 5; o.w = o.g + o.g; var t = (o.s = 7); print(o.v, o.w, t); "
          "for (var i = 0; i < 3; i++) { o.v += o.g; } print(o.v);",
            "14 22 7\n119\n" },
        { "var depth = 0; function d(n) { if (n === 0) throw new Error('bottom'); "
          "try { return d(n - 1) + 1; } finally { depth++; } } "
          "try { d(3000); } catch (e) { print(e.message, depth); }",
            "bottom 3000\n" },
        { "function sum(n) { return n === 0 ? 0 : n + sum(n - 1); } "
          "function wide(n, a, b, c) { return n === 0 ? a + b + c : wide(n - 1, a + 1, b, c) + [a, b, c].length; } "
          "print(sum(3000), sum(10), wide(2000, 1, 2, 3));",
            "4501500 55 8006\n" },
        { "function outer(x) { function inner() { return x; } return inner() + x; } "
          "function* gen(n) { yield n; yield n + 1; } function use(n) { var s = 0; for (const v of gen(n)) s += v; "
          "return s; } "
          "print(outer(3), use(1), use(5));",
            "6 3 11\n" },
    });
}

// Plain calls (`f(x)`, no reference) of bodies without an environment of their own, which enter
// their frames on one road: the this value of each kind of function, arguments cut or filled to
// the parameters, the depth limit, the step count and collections while deep.
TEST(InlineFrames, plain_calls_bind_this_and_arguments_as_the_general_road_does)
{
    expect_both_ways({
        { "function sloppy() { return this === globalThis; } function strict() { 'use strict'; return this; } "
          "var o = { m() { var arrow = () => this; return arrow() === o; } }; var out = []; "
          "for (var i = 0; i < 3; i++) { out.push(sloppy(), strict(), o.m()); } print(out.join());",
            "true,,true,true,,true,true,,true\n" },
        { "function two(a, b) { return [a, b].join('/'); } function none() { return 'n'; } var out = []; "
          "for (var i = 0; i < 2; i++) { out.push(two(), two(1), two(1, 2), two(1, 2, 3, 4), none(5, 6)); } "
          "print(out.join(' '));",
            "/ 1/ 1/2 1/2 n / 1/ 1/2 1/2 n\n" },
        { "function down(n) { return n === 0 ? 0 : down(n - 1) + 1; } function up(n) { return up(n + 1); } "
          "var name; try { up(0); } catch (e) { name = e.name; } print(name, down(3000), down(5));",
            "RangeError 3000 5\n" },
        { "function fib(k) { return k < 2 ? k : fib(k - 1) + fib(k - 2); } "
          "function deep(n) { if (n === 0) { $262.gc(); return fib(12); } return deep(n - 1); } print(deep(500), "
          "fib(20));",
            "144 6765\n" },
    });
    Options counted;
    counted.steps = 100000;
    expect_both_ways({ { "function f(n) { return n < 0 ? 0 : f(n - 1) + f(n - 2); } f(40);", "",
                         "Script terminated: interrupted\n" } },
        counted);
}

// The loop's own Integer forms of the counting step against a slot, a slot plus or minus an
// Integer constant and an addition: what the general forms give at their edges (operands that
// are not Integers, results past the safe integers, a bound that changes in the loop), in
// recursion and under the step count.
TEST(InlineFrames, integer_forms_in_the_loop_give_what_the_general_forms_give)
{
    expect_both_ways({
        { "function f(n) { var c = 0; for (let i = 0; i < n; i++) { c++; } return c; } "
          "print(f(3), f(0), f(-2), f(2.5), f('3'), f({ valueOf() { return 2; } }), f(NaN));",
            "3 0 0 3 3 2 0\n" },
        { "function g(n) { var c = 0; for (let i = 0; i < n; i++) { c++; if (i == 1) n = 10; if (i == 4) n = 2.5; } "
          "return c; } function h(n) { var c = 0; for (let i = 2 ** 53 - 3; i < n; i++) { c++; } return c; } "
          "function q(n) { var c = 0; for (let i = 0.5; i < n; i++) { c++; } return c; } "
          "print(g(3), h(2 ** 53 - 1), h(2 ** 53), q(3));",
            "5 2 3 3\n" },
        { "function d(k) { print(k - 1, k + 1); } d(5); d(2 ** 53 - 1); d(-(2 ** 53 - 1)); d('7'); d(0.5); d(-0); "
          "d({ valueOf() { return 3; } });",
            "4 6\n9007199254740990 9007199254740992\n-9007199254740992 -9007199254740990\n6 71\n-0.5 1.5\n-1 1\n2 "
            "4\n" },
        { "function id(x) { return x; } function p(k) { return id(k - 1) + ':' + id(k + 1); } "
          "print(p(5), p(2 ** 53 - 1), p('7'), p(1.25));",
            "4:6 9007199254740990:9007199254740992 6:71 0.25:2.25\n" },
        { "function one(x) { return x; } print(one(2) + one(3), one(2 ** 53 - 1) + one(1), one('a') + one(1), "
          "one(1) + one('b'), one(0.5) + one(1), one(-(2 ** 53 - 1)) + one(-1), one(1) + one(null));",
            "5 9007199254740992 a1 1b 1.5 -9007199254740992 1\n" },
        { "function fib(k) { return k < 2 ? k : fib(k - 1) + fib(k - 2); } print(fib(20), fib(1), fib(0));",
            "6765 1 0\n" },
        // A global callee read and pushed in one step, as it changes and goes.
        { "globalThis.h = (x) => x + 1; function u() { return h(1) + h(2); } print(u()); h = (x) => x * 10; "
          "print(u()); delete globalThis.h; try { u(); } catch (e) { print(e.name); } "
          "Object.defineProperty(globalThis, 'h', { get() { return (x) => -x; }, configurable: true }); print(u());",
            "5\n30\nReferenceError\n-3\n" },
    });
    Options counted;
    counted.steps = 100000;
    expect_both_ways(
        { { "function fib(k) { return k < 2 ? k : fib(k - 1) + fib(k - 2); } fib(40);", "",
              "Script terminated: interrupted\n" },
            { "function f(n) { for (let i = 0; i < n; i++) { } } f(1e9);", "", "Script terminated: interrupted\n" } },
        counted);
}

// Map and Set calls answered by their fast entries against the ordinary calls: keys as the
// storage keeps them (-0 as 0, NaN equal to itself), overwrites, growth past the columns' room
// (which the entries leave to the ordinary call and its heap-limit check), chaining and
// receivers of the wrong kind.
TEST(FastCalls, map_and_set_entries_agree_with_the_methods)
{
    expect_both_ways({
        { "var m = new Map(); for (var i = 0; i < 5000; i++) m.set(i % 3000, i); var s = 0;"
          " for (var i = 0; i < 3000; i++) s += m.get(i); print(m.size, s, m.has(2999), m.has(3000), m.get(-1));",
            "3000 10498500 true false undefined\n" },
        { "var m = new Map(); m.set(-0, 'z').set(NaN, 'n').set('k', 1).set('k', 2); var o = {};"
          " m.set(o, 'o'); print(m.get(0), Object.is([...m.keys()][0], 0), m.get(NaN), m.get('k'), m.get(o),"
          " m.has({}), m.size);",
            "z true n 2 o false 4\n" },
        { "var s = new Set(); for (var i = 0; i < 3000; i++) s.add('v' + (i % 1000)); s.add(-0).add(0);"
          " print(s.size, s.has('v999'), s.has('v1000'), s.has(0), s.add(1) === s, [...s].slice(-2).join());",
            "1001 true false true true 0,1\n" },
        { "var r = []; function t(f) { try { r.push(f()); } catch (e) { r.push(e.name); } }"
          " t(() => Map.prototype.get.call(new Set(), 1)); t(() => Map.prototype.set.call({}, 1, 2));"
          " t(() => Set.prototype.add.call(new Map(), 1)); t(() => Set.prototype.has.call(Object.create("
          "Set.prototype), 1)); t(() => Map.prototype.has.call(new Map([[1, 2]]), 1)); print(r.join());",
            "TypeError,TypeError,TypeError,TypeError,true\n" },
    });
    Options small;
    small.memory_limit = 8 << 20;
    expect_both_ways({ { "var m = new Map(); try { for (var i = 0; i < 1e7; i++) m.set(i, i); } catch (e) {"
                         " print(e.name, m.size > 1000); }",
                         "RangeError true\n" } },
        small);
}

// The typed arrays' fill, set and copyWithin answered by their entry against the ordinary calls,
// and within each run the Integer arguments (the entry's road) against the same arguments as
// objects converted by valueOf (the method's own road, which the entry always declines); the
// loops run in functions, so the calls are the fused ones.
TEST(FastCalls, typed_array_bulk_entries_agree_with_the_methods)
{
    expect_both_ways({
        // Fill over every kind at lengths 0, 1, 7, 8 and 9 (a view inside its buffer, whose edges must stay)
        // and 65537, with -0, NaN, fractions, values that wrap or clamp, BigInts that wrap, and bounds
        // negative, fractional, reversed and past the ends; the byte patterns are those NumericToRawBytes
        // gives.
        { "function f() { var kinds = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, "
          "Int32Array, Uint32Array, Float32Array, Float64Array, BigInt64Array, BigUint64Array]; var w = (x) => "
          "x === undefined ? undefined : { valueOf() { return x; } }; var same = (x, y) => { var a = new "
          "Uint8Array(x.buffer), b = new Uint8Array(y.buffer); for (var i = 0; i < a.length; i++) { if (a[i] "
          "!== b[i]) return false; } return a.length === b.length; }; var bounds = [[undefined, undefined], [1,"
          " undefined], [-2, undefined], [3, 1], [-100, 100], [0, -7], [2, 2 ** 40], [-(2 ** 40), 5], [1.5, "
          "4]]; var bad = [], out = []; for (let k = 0; k < kinds.length; k++) { let C = kinds[k]; let big = C "
          "=== BigInt64Array || C === BigUint64Array; let values = big ? [0n, -1n, 2n ** 64n + 3n, -(2n ** "
          "63n)] : [0, -0, NaN, 1.5, -1, 255.5, 300, 2 ** 32 + 5, -Infinity, 65537.25]; for (let n of [0, 1, 7,"
          " 8, 9]) { for (let v of values) { let p = new C(n + 2).subarray(1, n + 1), q = new C(n + "
          "2).subarray(1, n + 1); if (p.fill(v) !== p) bad.push('answer'); q.fill(w(v)); if (!same(p, q)) "
          "bad.push(C.name + ' ' + n + ' ' + v); for (let [s, e] of bounds) { p = new C(n + 2).subarray(1, n + "
          "1); q = new C(n + 2).subarray(1, n + 1); p.fill(v, s, e); q.fill(w(v), w(s), w(e)); if (!same(p, "
          "q)) bad.push(C.name + ' ' + n + ' ' + v + ' ' + s + ' ' + e); } } } out.push(C.name + ' ' + "
          "values.map((v) => new Uint8Array(new C(1).fill(v).buffer).join(':')).join(' ')); } for (let C of "
          "[Uint8Array, Uint8ClampedArray, Float64Array]) { for (let [s, e] of [[undefined, undefined], [1, "
          "-1], [-65536, 65537]]) { let p = new C(65537), q = new C(65537); p.fill(-1.5, s, e); q.fill(w(-1.5),"
          " w(s), w(e)); if (!same(p, q)) bad.push(C.name + ' 65537 ' + s + ' ' + e); } } print(bad.length, "
          "bad.slice(0, 3).join()); print(out.join('\\n')); } f();",
            "0 \nInt8Array 0 0 0 1 255 255 44 5 0 1\nUint8Array 0 0 0 1 255 255 44 5 0 1\nUint8ClampedArray 0 0 "
            "0 2 0 255 255 255 0 255\nInt16Array 0:0 0:0 0:0 1:0 255:255 255:0 44:1 5:0 0:0 1:0\nUint16Array 0:0 "
            "0:0 0:0 1:0 255:255 255:0 44:1 5:0 0:0 1:0\nInt32Array 0:0:0:0 0:0:0:0 0:0:0:0 1:0:0:0 "
            "255:255:255:255 255:0:0:0 44:1:0:0 5:0:0:0 0:0:0:0 1:0:1:0\nUint32Array 0:0:0:0 0:0:0:0 0:0:0:0 "
            "1:0:0:0 255:255:255:255 255:0:0:0 44:1:0:0 5:0:0:0 0:0:0:0 1:0:1:0\nFloat32Array 0:0:0:0 0:0:0:128 "
            "0:0:192:127 0:0:192:63 0:0:128:191 0:128:127:67 0:0:150:67 0:0:128:79 0:0:128:255 "
            "160:0:128:71\nFloat64Array 0:0:0:0:0:0:0:0 0:0:0:0:0:0:0:128 0:0:0:0:0:0:248:127 0:0:0:0:0:0:248:63 "
            "0:0:0:0:0:0:240:191 0:0:0:0:0:240:111:64 0:0:0:0:0:192:114:64 0:0:80:0:0:0:240:65 "
            "0:0:0:0:0:0:240:255 0:0:0:0:20:0:240:64\nBigInt64Array 0:0:0:0:0:0:0:0 "
            "255:255:255:255:255:255:255:255 3:0:0:0:0:0:0:0 0:0:0:0:0:0:0:128\nBigUint64Array 0:0:0:0:0:0:0:0 "
            "255:255:255:255:255:255:255:255 3:0:0:0:0:0:0:0 0:0:0:0:0:0:0:128\n" },
        // Set between every pair of kinds at each offset (negative, fractional, too far), and from a source
        // sharing the target's buffer ahead of it and behind it, of the same kind and of others (the
        // snapshot).
        { "function g() { var kinds = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, "
          "Int32Array, Uint32Array, Float32Array, Float64Array, BigInt64Array, BigUint64Array]; var w = (x) => "
          "x === undefined ? undefined : { valueOf() { return x; } }; var answer = (f) => { try { return "
          "String(f()); } catch (x) { return x.name; } }; var bytes = (a) => new Uint8Array(a.buffer).join(); "
          "var sum = (u) => { var s = 0; for (var i = 0; i < u.length; i++) s = (s * 31 + u[i]) % 1000003; "
          "return s; }; var bad = [], out = []; for (let S of kinds) { for (let T of kinds) { let big = S === "
          "BigInt64Array || S === BigUint64Array; for (let n of [0, 1, 7, 8, 9]) { let src = new S(n); for "
          "(let i = 0; i < n; i++) src[i] = big ? BigInt(i * 37 - 100) * 1000000007n : (i * 37 - 100) * 1.25; "
          "for (let o of [undefined, 0, 1, 2, 3, 4, -1, 2 ** 40, 2.5]) { let t1 = new T(12), t2 = new T(12); "
          "let a1 = answer(() => t1.set(src, o)), a2 = answer(() => t2.set(src, w(o))); if (a1 !== a2 || "
          "bytes(t1) !== bytes(t2)) bad.push(S.name + ' ' + T.name + ' ' + n + ' ' + o + ' ' + a1 + ' ' + a2); "
          "} } } } var pairs = [[Uint8Array, Uint8Array], [Int16Array, Int16Array], [Float64Array, "
          "Float64Array], [Uint8Array, Int16Array], [Int16Array, Uint8Array], [Float32Array, Float64Array], "
          "[Float64Array, Int8Array], [BigInt64Array, BigUint64Array]]; for (let [S, T] of pairs) { for (let "
          "[so, to] of [[0, 8], [8, 0], [8, 8], [0, 0], [16, 0]]) { let fresh = () => { let b = new "
          "ArrayBuffer(64); let u = new Uint8Array(b); for (let i = 0; i < 64; i++) u[i] = i * 7 + 1; return "
          "b; }; let b1 = fresh(), b2 = fresh(); let a1 = answer(() => new T(b1, to, 32 / "
          "T.BYTES_PER_ELEMENT).set(new S(b1, so, 16 / S.BYTES_PER_ELEMENT))); let a2 = answer(() => new T(b2, "
          "to, 32 / T.BYTES_PER_ELEMENT).set(new S(b2, so, 16 / S.BYTES_PER_ELEMENT), w(0))); if (a1 !== a2 || "
          "bytes(new Uint8Array(b1)) !== bytes(new Uint8Array(b2))) bad.push('shared ' + S.name + ' ' + T.name "
          "+ ' ' + so + ' ' + to); out.push(a1 === 'undefined' ? sum(new Uint8Array(b1)) : a1); } } var big1 = "
          "new Uint8Array(65537), big2 = new Uint8Array(65537), from = new Uint8Array(65536); for (let i = 0; "
          "i < from.length; i++) from[i] = i * 13; big1.set(from, 1); big2.set(from, w(1)); if (bytes(big1) "
          "!== bytes(big2)) bad.push('65537'); print(bad.length, bad.slice(0, 3).join()); print(out.join()); } "
          "g();",
            "0 \n529794,974498,10041,10041,938952,529794,974498,10041,10041,938952,529794,974498,10041,10041,"
            "938952,426531,588208,527460,249341,927075,553076,479698,226811,188979,770417,629745,49649,913220,"
            "146737,565478,386006,356485,386006,356485,356485,529794,974498,10041,10041,938952\n" },
        // CopyWithin over the kinds, overlapping both ways, with negative, reversed, fractional and far
        // bounds.
        { "function h() { var kinds = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Float32Array, "
          "Float64Array, BigInt64Array]; var w = (x) => x === undefined ? undefined : { valueOf() { return x; "
          "} }; var sum = (u) => { var s = 0; for (var i = 0; i < u.length; i++) s = (s * 31 + u[i]) % "
          "1000003; return s; }; var triples = [[0, 1, undefined], [1, 0, undefined], [-2, 0, undefined], [0, "
          "-3, -1], [2, 5, 1], [3, 0, 100], [-100, 2, 4], [0, 1.5, 6], [2 ** 40, 0, undefined], [0, -(2 ** 40),"
          " 2 ** 40]]; var bad = [], out = []; for (let C of kinds) { for (let n of [0, 1, 7, 8, 9, 65537]) { "
          "let fresh = () => { let a = new C(n + 2); let u = new Uint8Array(a.buffer); for (let i = 0; i < "
          "u.length; i++) u[i] = i * 7 + 3; return a.subarray(1, n + 1); }; for (let [to, from, end] of "
          "triples) { if (n === 65537 && (C.BYTES_PER_ELEMENT === 2 || C === Float32Array || C === "
          "BigInt64Array || (to !== 1 && from !== 1))) continue; let p = fresh(), q = fresh(); if "
          "(p.copyWithin(to, from, end) !== p) bad.push('answer'); q.copyWithin(w(to), w(from), w(end)); let x "
          "= sum(new Uint8Array(p.buffer)), y = sum(new Uint8Array(q.buffer)); if (x !== y) bad.push(C.name + "
          "' ' + n + ' ' + to + ' ' + from + ' ' + end); if (n === 9) out.push(x); } } } print(bad.length, "
          "bad.slice(0, 3).join()); print(out.join()); } h();",
            "0 \n786853,566500,181027,703994,229635,457556,721089,106960,229635,229635,786853,566500,181027,"
            "703994,229635,457556,721089,106960,229635,229635,786853,566500,181027,703994,229635,457556,721089,"
            "106960,229635,229635,97147,450062,121717,687341,288572,903843,421495,413242,288572,288572,770618,"
            "762772,313809,389064,168701,745732,908824,116862,168701,168701,911775,891426,650550,147082,465952,"
            "879260,733192,357508,465952,465952,911775,891426,650550,147082,465952,879260,733192,357508,465952,"
            "465952\n" },
        // The method a load finds changing under the loop (an own fill, a replaced or shadowing one), and a
        // buffer detached and resized between calls.
        { "function k() { var t = (f) => { try { return String(f()); } catch (x) { return x.name; } }; var out "
          "= []; var a = new Uint8Array(4), proto = Object.getPrototypeOf(Uint8Array.prototype), fill = "
          "proto.fill; for (let i = 0; i < 7; i++) { if (i === 2) a.fill = function (v) { return 'own ' + v; "
          "}; if (i === 3) delete a.fill; if (i === 4) proto.fill = function (v) { return 'replaced ' + v; }; "
          "if (i === 5) proto.fill = fill; if (i === 6) Uint8Array.prototype.fill = function () { return "
          "'near'; }; out.push(t(() => a.fill(i))); } delete Uint8Array.prototype.fill; var b = new "
          "Uint8Array(4), c = new Uint8Array([1, 2, 3, 4]); for (let i = 0; i < 4; i++) { if (i === 2) "
          "$262.detachArrayBuffer(b.buffer); out.push(t(() => b.fill(i)), t(() => c.set(b)), t(() => "
          "b.copyWithin(0, 1)), t(() => b.set(c)), t(() => c.join())); } var rb = new ArrayBuffer(8, { "
          "maxByteLength: 16 }), v = new Uint8Array(rb), fixed = new Uint8Array(rb, 4, 4); for (let i = 0; i < "
          "5; i++) { if (i === 1) rb.resize(4); if (i === 2) rb.resize(12); if (i === 3) rb.resize(6); "
          "out.push(t(() => v.fill(i + 1, 1).join()), t(() => fixed.fill(9).join()), t(() => v.copyWithin(0, "
          "2).join()), t(() => v.set(fixed, 1)), t(() => v.join())); } print(out.join(' ')); } k();",
            "0,0,0,0 1,1,1,1 own 2 3,3,3,3 replaced 4 5,5,5,5 near 0,0,0,0 undefined 0,0,0,0 undefined 0,0,0,0 1,"
            "1,1,1 undefined 1,1,1,1 undefined 1,1,1,1 TypeError TypeError TypeError TypeError 1,1,1,1 TypeError "
            "TypeError TypeError TypeError 1,1,1,1 0,1,1,1,1,1,1,1 9,9,9,9 1,1,9,9,9,9,9,9 undefined 1,9,9,9,9,9,"
            "9,9 1,2,2,2 TypeError 2,2,2,2 TypeError 2,2,2,2 2,3,3,3,3,3,3,3,3,3,3,3 9,9,9,9 3,3,9,9,9,9,3,3,3,3,"
            "3,3 undefined 3,9,9,3,3,9,3,3,3,3,3,3 3,4,4,4,4,4 TypeError 4,4,4,4,4,4 TypeError 4,4,4,4,4,4 4,5,5,"
            "5,5,5 TypeError 5,5,5,5,5,5 TypeError 5,5,5,5,5,5\n" },
    });
}

// The typed arrays' slice answered by its entry against the ordinary call, and within each run
// the Integer arguments (the entry's road) against the same arguments as objects converted by
// valueOf (the method's road, which the entry declines), in functions (the fused calls); then
// the places where the entry must decline because the ordinary call would throw or run code:
// a detached or shrunk source, species and constructor changes, a call from another realm, the
// call depth, the heap limit and the step at which the interrupt lands.
TEST(FastCalls, typed_array_slice_entry_agrees_with_the_method)
{
    expect_both_ways({
        // Every kind over sources of lengths 0, 1, 9 and 5000 (past the cold-copy floor), a view
        // at an offset, a length-tracking view of a resizable buffer and that view after a shrink
        // and a growth, at bounds negative, reversed, empty and past the ends.
        { "function f() { var kinds = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, "
          "Int32Array, Uint32Array, Float32Array, Float64Array, BigInt64Array, BigUint64Array]; var w = (x) => "
          "x === undefined ? undefined : { valueOf() { return x; } }; var bytes = (a) => new Uint8Array(a.buffer,"
          " a.byteOffset, a.byteLength).join(); var show = (a) => a.constructor.name + ' ' + a.length + ' ' + "
          "a.byteOffset + ' ' + a.buffer.byteLength + ' ' + a.buffer.resizable + ' ' + bytes(a); var bounds = "
          "[[undefined, undefined], [1, undefined], [-2, undefined], [3, 1], [-100, 100], [0, -7], [2, 2], [4, "
          "2 ** 40], [-(2 ** 40), 5], [-0, 3]]; var bad = [], count = 0; for (let C of kinds) { let big = C === "
          "BigInt64Array || C === BigUint64Array; let fill = (a) => { for (let i = 0; i < a.length; i++) a[i] ="
          " big ? BigInt(i * 37 - 100) : (i * 37 - 100) * 1.25; return a; }; let rb = new ArrayBuffer(16 * "
          "C.BYTES_PER_ELEMENT, { maxByteLength: 32 * C.BYTES_PER_ELEMENT }); let tracking = new C(rb, "
          "C.BYTES_PER_ELEMENT); let sources = [() => new C(0), () => fill(new C(1)), () => fill(new C(9)), () "
          "=> fill(new C(5000)), () => fill(new C(12)).subarray(3, 10), () => { rb.resize(16 * "
          "C.BYTES_PER_ELEMENT); return fill(tracking); }, () => { rb.resize(16 * C.BYTES_PER_ELEMENT); "
          "fill(tracking); rb.resize(5 * C.BYTES_PER_ELEMENT); return tracking; }, () => { rb.resize(5 * "
          "C.BYTES_PER_ELEMENT); fill(tracking); rb.resize(20 * C.BYTES_PER_ELEMENT); return tracking; }]; for "
          "(let make of sources) { for (let [s, e] of bounds) { let p = make().slice(s, e); let q = "
          "make().slice(w(s), w(e)); count++; if (show(p) !== show(q)) bad.push(C.name + ' ' + s + ' ' + e + "
          "' ' + show(p) + ' / ' + show(q)); } } } print(count, bad.length, bad.slice(0, 3).join()); } f();",
            "880 0 \n" },
        // Where the entry declines: a detached buffer and a view out of bounds (TypeError), a
        // subclass, an own constructor, a replaced prototype constructor or species getter (the
        // species constructor runs and its result is checked), a species answering another
        // kind or too short an array.
        { "function g() { var t = (f) => { try { var r = f(); return r.constructor.name + ':' + r.length + ':' + "
          "r.join(); } catch (x) { return x.name; } }; var out = []; var a = new Uint8Array([1, 2, 3, 4, 5]); "
          "class U extends Uint8Array {} var u = new U(4); u[1] = 9; var own = new Uint8Array(3); own.constructor "
          "= Int16Array; var rb = new ArrayBuffer(8, { maxByteLength: 16 }); var fixed = new Uint8Array(rb, 4, "
          "4); var gone = new Uint8Array(4); for (let i = 0; i < 9; i++) { if (i === 1) "
          "$262.detachArrayBuffer(gone.buffer); if (i === 2) rb.resize(6); if (i === 3) rb.resize(12); if (i "
          "=== 4) Uint8Array.prototype.constructor = Int8Array; if (i === 5) Uint8Array.prototype.constructor "
          "= Uint8Array; if (i === 6) Object.defineProperty(Uint8Array, Symbol.species, { get() { return "
          "Float64Array; }, configurable: true }); if (i === 7) Object.defineProperty(Uint8Array, "
          "Symbol.species, { get() { return function () { return new Uint8Array(1); }; }, configurable: true "
          "}); if (i === 8) delete Uint8Array[Symbol.species]; out.push(t(() => a.slice(1, 4)), t(() => "
          "u.slice(1)), t(() => own.slice()), t(() => fixed.slice(1)), t(() => gone.slice())); } "
          "print(out.join(' ')); } g();",
            "Uint8Array:3:2,3,4 U:3:9,0,0 Int16Array:3:0,0,0 Uint8Array:3:0,0,0 Uint8Array:4:0,0,0,0 "
            "Uint8Array:3:2,3,4 U:3:9,0,0 Int16Array:3:0,0,0 Uint8Array:3:0,0,0 TypeError Uint8Array:3:2,3,4 "
            "U:3:9,0,0 Int16Array:3:0,0,0 TypeError TypeError Uint8Array:3:2,3,4 U:3:9,0,0 Int16Array:3:0,0,0 "
            "Uint8Array:3:0,0,0 TypeError Int8Array:3:2,3,4 U:3:9,0,0 Int16Array:3:0,0,0 Int8Array:3:0,0,0 "
            "TypeError Uint8Array:3:2,3,4 U:3:9,0,0 Int16Array:3:0,0,0 Uint8Array:3:0,0,0 TypeError "
            "Float64Array:3:2,3,4 Float64Array:3:9,0,0 Int16Array:3:0,0,0 Float64Array:3:0,0,0 TypeError "
            "TypeError TypeError Int16Array:3:0,0,0 TypeError TypeError Uint8Array:3:2,3,4 U:3:9,0,0 "
            "Int16Array:3:0,0,0 Uint8Array:3:0,0,0 TypeError\n" },
        // Another realm's slice on this realm's array and this realm's on the other's: each makes
        // the array of its own realm's constructor when the receiver's prototype is its own.
        { "function h() { var other = $262.createRealm().global; var mine = new Uint8Array([1, 2, 3]); var "
          "theirs = new other.Uint8Array([4, 5, 6]); var slice = other.Uint8Array.prototype.slice; var out = "
          "[]; for (let i = 0; i < 3; i++) { let a = slice.call(mine, 1), b = theirs.slice(1), c = "
          "Uint8Array.prototype.slice.call(theirs, 1), d = mine.slice(1); out.push([a, b, c, d].map((x) => "
          "(x.constructor === Uint8Array ? 'mine ' : x.constructor === other.Uint8Array ? 'theirs ' : '? ') + "
          "x.join()).join(' / ')); } print(out.join('\\n')); } h();",
            "mine 2,3 / theirs 5,6 / theirs 5,6 / mine 2,3\nmine 2,3 / theirs 5,6 / theirs 5,6 / mine 2,3\nmine "
            "2,3 / theirs 5,6 / theirs 5,6 / mine 2,3\n" },
    });
    // The depth at which the call or its species look-up meets the stack limit, slicing at
    // every depth.
    auto const expect_same_both_ways = [](std::string const& source, Options const& options) {
        Outcome fast = run(source, true, options);
        Outcome ordinary = run(source, false, options);
        EXPECT_FALSE(fast.out.empty()) << source;
        EXPECT_EQ(fast.out, ordinary.out) << source;
        EXPECT_EQ(fast.err, ordinary.err) << source;
    };
    expect_same_both_ways("var b = new Uint8Array(4); var deepest = 0; function r(d) { var s; try { s = "
                          "b.slice(1).length; } catch (e) { s = e.name; } if (s !== 3) return d + ' ' + s; "
                          "deepest = d; return r(d + 1); } var got; try { got = r(0); } catch (e) { got = "
                          "e.name; } print(got, deepest > 100);",
        {});
    // At a heap limit the slices that fit are made and the next one is refused as the method
    // refuses it.
    Options small;
    small.memory_limit = 8 << 20;
    expect_same_both_ways(
        "function f() { var b = new Uint8Array(65536); var keep = []; try { for (;;) "
        "{ keep.push(b.slice()); if (keep.length % 8 === 0) print(keep.length); } } catch (e) { print(e.name, "
        "keep.length); } } f();",
        small);
    // The interrupt lands at the same slice with the call's step and the species getter's on
    // every alignment of the loop's steps with the budget's refills.
    Options counted;
    counted.steps = 20000;
    // The same through another realm's slice, which the entry leaves to the ordinary call.
    for (char const* call : { "b.slice(i & 3)", "other.call(b, i & 3)" }) {
        for (char const* padding : { "", "n++;", "n++; n++;", "n++; n++; n++;" }) {
            expect_same_both_ways(std::string("var other = $262.createRealm().global.Uint8Array.prototype.slice; "
                                              "function f() { var b = new Uint8Array(8); var n = 0; for (var i = 0;; "
                                              "i++) { var c = ")
                    + call + "; " + padding + " print(i, c.length); } } f();",
                counted);
        }
    }
}

// Each fast id answers through its own entry of the table by id as the whole entry and the method
// do: the loops run in a function (the fused calls) and each script also with a collection at
// every point.
TEST(FastCalls, every_fast_id_answers_through_its_own_entry_as_the_method_does)
{
    std::initializer_list<Case> const cases = {
        // Every DataView get and set member through its own entry: the integer kinds at values that
        // wrap, the float kinds and the BigInt kinds, in both byte orders.
        { "function f() { var b = new ArrayBuffer(16); var v = new DataView(b); var out = []; var xs = [0, "
          "1, -1, 127, 128, 255, 65535, -32768, 2 ** 31, 1.5, -0.25, 1e300, NaN]; for (let i = 0; i < 13; "
          "i++) { let x = xs[i]; v.setInt8(0, x); v.setUint8(1, x); v.setInt16(2, x); v.setUint16(4, x, "
          "true); v.setInt32(8, x); v.setUint32(12, x, 1); out.push(v.getInt8(0) + ' ' + v.getUint8(1) + ' "
          "' + v.getInt16(2) + ' ' + v.getUint16(4, true) + ' ' + v.getInt32(8) + ' ' + v.getUint32(12, 1) "
          "+ ' ' + v.getUint32(12)); } for (let i = 0; i < 13; i++) { let x = xs[i]; v.setFloat32(0, x); "
          "v.setFloat64(8, x, true); out.push(v.getFloat32(0) + ' ' + v.getFloat64(8, true) + ' ' + "
          "v.getFloat64(8) + ' ' + v.getFloat32(0, true)); } var bs = [0n, 1n, -1n, 2n ** 63n, 2n ** 64n - "
          "1n]; for (let i = 0; i < 5; i++) { let x = bs[i]; v.setBigInt64(0, x); v.setBigUint64(8, x, "
          "true); out.push(v.getBigInt64(0) + ' ' + v.getBigUint64(8, true) + ' ' + v.getBigInt64(8)); } "
          "print(out.join('\\n')); } f();",
            "0 0 0 0 0 0 0\n1 1 1 1 1 1 16777216\n-1 255 -1 65535 -1 4294967295 4294967295\n127 127 127 127 "
            "127 127 2130706432\n-128 128 128 128 128 128 2147483648\n-1 255 255 255 255 255 4278190080\n-1 "
            "255 -1 65535 65535 65535 4294901760\n0 0 -32768 32768 -32768 4294934528 8454143\n0 0 0 0 "
            "-2147483648 2147483648 128\n1 1 1 1 1 1 16777216\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 "
            "0\n0 0 0 0\n1 1 3.03865e-319 4.600602988224807e-41\n-1 -1 3.045e-319 4.618539608568165e-41\n127 "
            "127 6.228832e-317 9.121051704290234e-41\n128 128 1.2174e-319 9.388699710976274e-44\n255 255 "
            "7.2669863e-317 4.5652902669238215e-41\n65535 65535 1.8650332446e-314 "
            "2.3463710028150854e-38\n-32768 -32768 2.84266e-319 2.788583944006386e-43\n2147483648 2147483648 "
            "2.8364e-319 1.1070257868166055e-43\n1.5 1.5 3.13984e-319 6.896490392174587e-41\n-0.25 -0.25 "
            "2.64024e-319 4.618399478721732e-41\nInfinity 1e+300 -1.3586411504376828e-171 "
            "4.609571298396486e-41\nNaN NaN 3.143e-319 6.905458702346266e-41\n0 0 0\n1 1 "
            "72057594037927936\n-1 18446744073709551615 -1\n-9223372036854775808 9223372036854775808 128\n-1 "
            "18446744073709551615 -1\n" },
        // The DataView entries where they decline: indices outside the view, converting, refused values.
        { "function show(g) { try { return String(g()); } catch (e) { return e.name; } } function f() { "
          "var v = new DataView(new ArrayBuffer(8), 2, 4); var out = []; var ks = [0, 3, 4, -1, 2 ** 53, "
          "'1', 1.5, undefined]; for (let i = 0; i < 8; i++) { let k = ks[i]; out.push(show(() => "
          "v.getInt8(k)) + ' ' + show(() => v.getInt16(k)) + ' ' + show(() => v.setInt32(k, 7)) + ' ' + "
          "show(() => v.setBigInt64(k, 1)) + ' ' + show(() => v.setFloat64(k, 1n))); } "
          "print(out.join('\\n')); } f();",
            "0 0 undefined TypeError TypeError\n7 RangeError RangeError TypeError TypeError\nRangeError "
            "RangeError RangeError TypeError TypeError\nRangeError RangeError RangeError RangeError "
            "RangeError\nRangeError RangeError RangeError RangeError RangeError\n0 0 RangeError TypeError "
            "TypeError\n0 0 RangeError TypeError TypeError\n0 0 undefined TypeError TypeError\n" },
        // The typed arrays' fill, set and copyWithin, a Float64Array's -0 included.
        { "function f() { var a = new Int16Array(6), b = new Int16Array([1, -2, 3]), c = new Float64Array(4); "
          "var out = []; for (let i = 0; i < 4; i++) { out.push(a.fill(i - 1, i).join(), a.set(b, i), "
          "a.copyWithin(i, 0, 2).join(), c.set(b, i & 1), 1 / c.fill(-0, 3)[3] + ' ' + c.join()); } "
          "print(out.join(' ')); } f();",
            "-1,-1,-1,-1,-1,-1  1,-2,3,-1,-1,-1  -Infinity 1,-2,3,0 1,0,0,0,0,0  1,1,1,3,0,0  -Infinity 1,1,-2,0 "
            "1,1,1,1,1,1  1,1,1,1,3,1  -Infinity 1,-2,3,0 1,1,1,2,2,2  1,1,1,1,1,3  -Infinity 1,1,-2,0\n" },
        // The other roads of the table: Math and Number, the String members, push, pop and isArray,
        // Map and Set, and the ids whose entry declines (hasOwnProperty, String, toFixed, a call
        // through call).
        { "function f() { var m = new Map(); var s = new Set(); var a = [3, 1, 2]; var out = []; var ns = "
          "[-2.5, -0, 0, 3.7, -7, 2 ** 40, NaN, Infinity]; for (let i = 0; i < 8; i++) { let x = ns[i]; "
          "m.set(x, i); s.add(x); out.push(Math.abs(x) + ' ' + Math.floor(x) + ' ' + Math.max(x, 1) + ' ' "
          "+ Math.min(x, i) + ' ' + Math.sqrt(x) + ' ' + Math.round(x) + ' ' + Math.trunc(x) + ' ' + "
          "Number(x) + ' ' + m.get(x) + ' ' + m.has(x) + ' ' + s.has(x) + ' ' + s.has(i)); } var t = "
          "'hello world'; for (let i = 0; i < 12; i++) { out.push(t.charCodeAt(i) + ' ' + t.charAt(i) + ' "
          "' + t.indexOf('l', i) + ' ' + t.slice(i, i + 2) + ' ' + t.codePointAt(i) + ' ' + "
          "t.startsWith('l', i) + ' ' + t.substring(i, 3)); } for (let i = 0; i < 5; i++) { "
          "out.push(a.push(i) + ' ' + a.pop() + ' ' + a.pop() + ' ' + Array.isArray(a) + ' ' + "
          "Array.isArray(i) + ' ' + a.length); } var o = { k: 1 }; for (let i = 0; i < 4; i++) { "
          "out.push(o.hasOwnProperty('k') + ' ' + String(i) + ' ' + (i / 3).toFixed(2) + ' ' + "
          "Math.max.call(null, i, 2) + ' ' + parseInt('1' + i) + ' ' + isNaN(i)); } "
          "print(out.join('\\n')); } f();",
            "2.5 -3 1 -2.5 NaN -2 -2 -2.5 0 true true false\n0 0 1 0 0 0 0 0 1 true true false\n0 0 1 0 0 0 "
            "0 0 2 true true false\n3.7 3 3.7 3 1.9235384061671346 4 3 3.7 3 true true false\n7 -7 1 -7 NaN "
            "-7 -7 -7 4 true true false\n1099511627776 1099511627776 1099511627776 5 1048576 1099511627776 "
            "1099511627776 1099511627776 5 true true false\nNaN NaN NaN NaN NaN NaN NaN NaN 6 true true "
            "false\nInfinity Infinity Infinity 7 Infinity Infinity Infinity Infinity 7 true true false\n104 "
            "h 2 he 104 false hel\n101 e 2 el 101 false el\n108 l 2 ll 108 true l\n108 l 3 lo 108 true \n111 "
            "o 9 o  111 false l\n32   9  w 32 false lo\n119 w 9 wo 119 false lo \n111 o 9 or 111 false lo "
            "w\n114 r 9 rl 114 false lo wo\n108 l 9 ld 108 true lo wor\n100 d -1 d 100 false lo worl\nNaN  "
            "-1  undefined false lo world\n4 0 2 true false 2\n3 1 1 true false 1\n2 2 3 true false 0\n1 3 "
            "undefined true false 0\n1 4 undefined true false 0\ntrue 0 0.00 2 10 false\ntrue 1 0.33 2 11 "
            "false\ntrue 2 0.67 2 12 false\ntrue 3 1.00 3 13 false\n" },
    };
    expect_both_ways(cases);
    Options stressed;
    stressed.gc_stress = 0;
    expect_both_ways(cases, stressed);
}

// Fused method calls whose arguments read bindings through their sites (`var i` declared by two
// loops of one function, a closure's captured variable) against the ordinary road, with the
// forms the in-line read must decline: holes, getters, other bases and keys, bindings in their
// temporal dead zone, `with` objects, bindings that eval adds, and global bindings.
TEST(FastCalls, fused_calls_read_site_bindings_as_the_instructions_do)
{
    std::string const helpers = "function show(f) { try { return String(f()); } catch (e) { return e.name; } }"
                                " var m = new Map([[1, 'one'], ['x', 'ex'], [2, 'two']]); var log = '';"
                                " function outer(k) { var i = 0; var f = function () { return m.get(k[i]) + ','"
                                " + m.has(i) + ',' + m.set(i, 'v' + i).size; }; var r = '';"
                                " for (i = 0; i < 3; i++) r += f() + ';'; return r; }\n";
    struct Probe {
        std::string source;
        char const* out;
    };
    Probe const probes[] = {
        { "(function () { var m = new Map(); var s = new Set(); var k = ['a', 'b', 'c', 'd'];"
          " var t = new Int32Array([5, 6, 7, 8]); for (var i = 0; i < 4; i++) m.set(k[i], i);"
          " for (var i = 0; i < 4; i++) s.add(t[i]); var r = 0; for (var i = 0; i < 4; i++)"
          " r += m.get(k[i]) + (s.has(t[i]) ? 10 : 0) + (m.has(k[i]) ? 100 : 0);"
          " for (var i = 0; i < 4; i++) m.set(i, k[i]); print(r, m.size, s.size, m.get(3), [...m.keys()].join()); "
          "})();",
            "446 8 4 d a,b,c,d,0,1,2,3\n" },
        { helpers + "print(outer([1, 'x', 2]), outer([, 'x', 2]), outer([1, 1.5, -1]));",
            "one,false,4;ex,true,4;two,true,4; undefined,true,4;ex,true,4;v2,true,4;"
            " v1,true,4;undefined,true,4;undefined,true,4;\n" },
        { helpers
                + "Object.defineProperty(Array.prototype, 0, { get() { log += 'p'; return 2; }, configurable: true });"
                  " print(outer([, 'x', 'y']), log); delete Array.prototype[0]; print(outer('x1'),"
                  " outer(new Float64Array([1, 2, 0.5])), outer(new Uint8Array([2, 1, 0])));",
            "two,false,4;ex,true,4;undefined,true,4; p\nex,true,4;undefined,true,4;undefined,true,4;"
            " v1,true,4;v2,true,4;undefined,true,4; v2,true,4;v1,true,4;v0,true,4;\n" },
        { helpers
                + "function make(early) { var f = () => m.get(k2[j]) + m.set(j, 1).size; if (early) return show(f);"
                  " let j = 0; var k2 = [1]; var s; for (var q = 0; q < 50; q++) s = f(); return s; }"
                  " print(make(false), make(true));",
            "one4 ReferenceError\n" },
        { helpers
                + "var o = { i: 1 }; var w = ''; with (o) { for (var i = 0; i < 3; i++) w += m.get([1, 'x', 2][i])"
                  " + m.has(i); } print(w, o.i, i); var p = { get i() { log += 'i'; return 1; } }; var z = '';"
                  " with (p) { for (var n = 0; n < 3; n++) z += m.get(['x', 2][i]) + m.set(i, n).get(1); }"
                  " print(z, log);",
            "onefalseextruetwotrue 3 undefined\ntwo0two1two2 iiiiii\n" },
        { helpers
                + "function ev(code) { eval(code); var k = [1, 'x']; var r = ''; for (var j = 0; j < 2; j++)"
                  " r += m.get(k[i]) + m.has(i); return r; } var i = 0; print(ev(''), ev('var i = 1'),"
                  " ev('var k = [2, 2]')); let top = 1; var kk = [1, 'x']; var tt = ''; for (var c = 0; c < 3; c++)"
                  " tt += m.get(kk[top]) + m.has(top); print(tt);",
            "onefalseonefalse extrueextrue onefalseonefalse\nextrueextrueextrue\n" },
    };
    for (Probe const& probe : probes) {
        for (bool fast : { true, false }) {
            Outcome outcome = run(probe.source, fast);
            EXPECT_EQ(outcome.err, "") << probe.source << (fast ? " (fast calls)" : " (ordinary calls)");
            EXPECT_EQ(outcome.out, probe.out) << probe.source << (fast ? " (fast calls)" : " (ordinary calls)");
        }
    }
    // The fused calls' steps are counted here too.
    Options counted;
    counted.steps = 100000;
    expect_both_ways({ { "(function () { var m = new Map(); var k = [1, 2]; for (var i = 0; i < 2; i++) m.set(k[i], i);"
                         " for (var i = 0;; i++) { m.set(k[i & 1], i); m.get(k[i & 1]); m.has(i); } })();",
                         "", "Script terminated: interrupted\n" } },
        counted);
}

// Fused method calls whose run ends close to the end of the code (the last statement of a
// function or of the script), where the fused road checks each instruction it reads, beside the
// same forms in the middle of a loop: one and two arguments, slots, products, elements and
// pushes of several values or none.
TEST(FastCalls, fused_calls_at_the_end_of_the_code_give_what_the_instructions_give)
{
    Case const cases[] = {
        { "var a = []; var v = new DataView(new ArrayBuffer(64)); var m = new Map(); var k = [3, 1, 2];"
          " function p(i) { return a.push(i); } function g(i) { return v.getInt16(2 * i); }"
          " function s(i, x) { return v.setInt8(i & 7, x); } function e(i) { return m.set(k[i % 3], i); }"
          " var r = 0; for (let i = 0; i < 40; i++) { r += p(i) + g(i & 7) + e(i).size; s(i, i - 20); }"
          " print(r, a.length, v.getInt8(3), m.get(3)); a.push(7)",
            "-17047 40 15 39\n" },
        { "var a = []; for (let i = 0; i < 30; i++) a.push(i); print(a.length, a.push(1, 2), a.push())", "30 32 32\n" },
    };
    Options stressed;
    stressed.gc_stress = 0;
    for (Case const& test : cases) {
        expect_both_ways({ test });
        expect_both_ways({ test }, stressed);
    }
}

// The prepared call of a sort's comparator against the ordinary call: each comparator `f`
// sorts an Array directly (prepared when it can be) and through `new Proxy(f, {})` (the
// ordinary call), and a Float64Array directly; the three lines must agree. `show` prints the
// sorted elements, the calls counted and what the comparator saw.
TEST(PreparedCalls, sort_comparators_give_what_the_ordinary_call_gives)
{
    constexpr char const* harness
        = "function run(sorter) { var log = []; var f = sorter(log); var out = [];"
          " for (var way = 0; way < 3; way++) { log.length = 0; var a = way < 2 ? [5, 1, 4, 2, 3, 0.5] :"
          " new Float64Array([5, 1, 4, 2, 3, 0.5]); var c = way === 1 ? new Proxy(f, {}) : f;"
          " try { a.sort(c); out.push(Array.from(a).join() + ' ' + log.join('')); }"
          " catch (e) { out.push(e.name + ': ' + e.message + ' ' + Array.from(a).join() + ' ' + log.join('')); } }"
          " print(out[0] === out[1] && out[1] === out[2] ? out[0] : out.join(' | ')); }\n";
    struct Case {
        char const* sorter;
        char const* out;
    };
    Case const cases[] = {
        { "log => (x, y) => x - y", "0.5,1,2,3,4,5 \n" },
        { "log => (x, y) => (y - x) * 0.5", "5,4,3,2,1,0.5 \n" },
        // The this value: the global object for sloppy code, undefined for strict code.
        { "log => function (x, y) { if (log.length === 0) log.push(this === globalThis); return x - y; }",
            "0.5,1,2,3,4,5 true\n" },
        { "log => function (x, y) { 'use strict'; if (log.length === 0) log.push(typeof this); return x - y; }",
            "0.5,1,2,3,4,5 undefined\n" },
        // Missing parameters read undefined; `arguments` and closures over the parameters need
        // an environment of their own, which the ordinary call makes.
        { "log => function (x, y, z) { if (log.length === 0) log.push(z === undefined); return x - y; }",
            "0.5,1,2,3,4,5 true\n" },
        { "log => function () { if (log.length === 0) log.push(arguments.length); return arguments[0] - "
          "arguments[1]; }",
            "0.5,1,2,3,4,5 2\n" },
        { "log => (x, y) => { var g = () => x - y; return g(); }", "0.5,1,2,3,4,5 \n" },
        // A throw on the third call leaves the elements as they were.
        { "log => (x, y) => { log.push('c'); if (log.length === 3) throw new RangeError('third'); return x - y; }",
            "RangeError: third 5,1,4,2,3,0.5 ccc\n" },
        // Results that are not integers convert by ToNumber; objects call valueOf each time.
        { "log => (x, y) => String(x - y)", "0.5,1,2,3,4,5 \n" },
        { "log => (x, y) => ({ valueOf() { log.push('v'); return y - x; } })", "5,4,3,2,1,0.5 vvvvvvvvv\n" },
        { "log => (x, y) => 1n", "TypeError: cannot convert bigint to number 5,1,4,2,3,0.5 \n" },
        // Generator, async and class bodies never run prepared.
        { "log => function* (x, y) { yield x - y; }", "5,1,4,2,3,0.5 \n" },
        { "log => async (x, y) => x - y", "5,1,4,2,3,0.5 \n" },
        { "log => class { }", "TypeError: class constructors must be invoked with 'new' 5,1,4,2,3,0.5 \n" },
        // A comparator that sorts again with itself, and one that recurses.
        { "log => function c(x, y) { if (log.length === 0) { log.push('n'); log.push([3, 1, 2].sort(c).join('')); } "
          "return x - y; }",
            "0.5,1,2,3,4,5 n123\n" },
        { "log => function c(x, y, d) { return d ? x - y : c(x, y, 1); }", "0.5,1,2,3,4,5 \n" },
        { "log => (x, y) => { var junk = []; for (var i = 0; i < 20; i++) junk.push({ i }); $262.gc(); return x - y; }",
            "0.5,1,2,3,4,5 \n" },
    };
    for (Case const& test : cases) {
        std::string source = std::string(harness) + "run(" + test.sorter + ");";
        Outcome outcome = shell_testing::run(source, {});
        EXPECT_EQ(outcome.err, "") << test.sorter;
        EXPECT_EQ(outcome.out, test.out) << test.sorter;
    }
    // The typed-array callback methods: the same calls, this values and results either way.
    Outcome methods = shell_testing::run(
        "var names = ['forEach', 'map', 'filter', 'reduce', 'reduceRight', 'every', 'some', 'find', 'findIndex',"
        " 'findLast', 'findLastIndex']; var bad = [];"
        " function show(v) { return typeof v === 'object' && v !== null ? (v.join ? v.join() : 'o') : String(v); }"
        " for (var name of names) { var outs = []; for (var way = 0; way < 2; way++) { var log = [];"
        " var f = function (a, b, c) { 'use strict'; log.push(typeof this + ':' + a + ':' + b + ':' + (c && c.length));"
        " if (log.length === 5) { var junk = []; for (var i = 0; i < 30; i++) junk.push({ i }); $262.gc(); }"
        " return a > 2; }; var c = way === 0 ? f : new Proxy(f, {}); var a = new Int32Array([3, 1, 2, 5, 4, 0]);"
        " var r; try { r = name.startsWith('reduce') ? a[name](c) : a[name](c, 'x'); } catch (e) { r = e.name; }"
        " outs.push(show(r) + ' ' + log.join()); } if (outs[0] !== outs[1]) bad.push(name + ': ' + outs.join(' | '));"
        " } print(bad.length ? bad.join('\\n') : 'same');",
        {});
    EXPECT_EQ(methods.err, "");
    EXPECT_EQ(methods.out, "same\n");
    // The step limit ends a long sort in its comparator.
    Options limited;
    limited.steps = 200000;
    Outcome stopped = shell_testing::run("var a = []; for (var i = 0; i < 100000; i++) a.push(i % 977);"
                                         " a.sort((x, y) => x - y); print('done');",
        limited);
    EXPECT_EQ(stopped.out, "");
    EXPECT_NE(stopped.err.find("interrupted"), std::string::npos) << stopped.err;
}

// A body of one arithmetic operator on two parameters answers without its frame, and a
// comparator's arithmetic result returned at once comes back as its sign only: each order, each
// reduction and each thrown error is the one the frame (a Proxy's ordinary call) gives, over
// values that test the sign (NaN, both zeros, infinities, subnormals) and values that convert.
// Printed: the sort and the reduction of the first input and the sort of the second, for the
// comparators that order consistently.
TEST(PreparedCalls, operator_bodies_and_sign_results_give_what_the_frame_gives)
{
    constexpr char const* harness
        = "var inputs = [[5, 1, 4, 2, 3, 0.5], [1, -0, 0, Infinity, -Infinity, 5e-324, -5e-324, 1e308, -1e308, 2],"
          " [NaN, 3, NaN, 1, 2], [3, '1', 2, 'x', true, null, 0.25], [2, { valueOf() { return 1; } }, 3]];"
          " function same(f, show) { var out = []; var bad = []; for (var input of inputs) { var ways = [];"
          " for (var way = 0; way < 3; way++) { var a = way === 2 ? new Float64Array(input) : input.slice();"
          " var c = way === 1 ? new Proxy(f, {}) : f; var r = [];"
          " try { a.sort(c); r.push(Array.from(a, String).join()); } catch (e) { r.push(e.name); }"
          " try { r.push(String(a.reduce(c))); } catch (e) { r.push(e.name); } ways.push(r); }"
          " if (ways[0].join(' ') !== ways[1].join(' ')) bad.push(ways[0].join(' ') + ' | ' + ways[1].join(' '));"
          " if (input.every(v => typeof v === 'number') && ways[0].join(' ') !== ways[2].join(' '))"
          " bad.push(ways[0].join(' ') + ' | typed ' + ways[2].join(' ')); out.push(ways[0]); }"
          " return bad.length ? bad.join('; ') : show ? out[0].join(' ') + ' ' + out[1][0] : 'same'; }\n";
    struct Case {
        char const* comparator;
        char const* out;
    };
    constexpr char const* descending = "5,4,3,2,1,0.5 -2.5 Infinity,1e+308,2,1,5e-324,0,0,-5e-324,-1e+308,-Infinity\n";
    Case const cases[] = {
        { "(x, y) => x - y", "0.5,1,2,3,4,5 -14.5 -Infinity,-1e+308,-5e-324,0,0,5e-324,1,2,1e+308,Infinity\n" },
        { "(x, y) => y - x", descending },
        // A parameter past the operator's, and a strict function.
        { "(x, y, z) => y - x", descending },
        { "function (x, y) { 'use strict'; return y - x; }", descending },
        // The result returned at once from a longer body, an inline callee's result, a result
        // kept first, and a product: each read as the Number it is.
        { "(x, y) => { var d = x; return y - d; }", descending },
        { "(x, y) => g(y, x)", descending },
        { "(x, y) => { var d = y - x; return d; }", descending },
        { "(x, y) => (x - y) * 2", "0.5,1,2,3,4,5 -98 -Infinity,-1e+308,-5e-324,0,0,5e-324,1,2,1e+308,Infinity\n" },
        // Inconsistent orders: only the agreement of the roads is checked.
        { "(x, y) => x + y", "same\n" },
        { "(x, y) => x * y", "same\n" },
        { "(x, y) => x / y", "same\n" },
        { "(x, y) => x - x", "same\n" },
        { "(x, y) => { var d = x; return d / y; }", "same\n" },
    };
    for (Case const& test : cases) {
        bool const consistent = std::string_view(test.out) != "same\n";
        std::string source = std::string(harness) + "var g = (a, b) => a - b; print(same(" + test.comparator + ", "
            + (consistent ? "true" : "false") + "));";
        for (bool fast : { true, false }) {
            Outcome outcome = run(source, fast);
            EXPECT_EQ(outcome.err, "") << test.comparator;
            EXPECT_EQ(outcome.out, test.out) << test.comparator << (fast ? " (fast calls)" : " (ordinary calls)");
        }
    }
    // Operands that convert or throw take the frame: a BigInt mixed with a Number throws there.
    expect_both_ways({
        { "var log = []; [3, 1, 2].sort((x, y) => { log.push(typeof x); return x - y; }); print(log.length > 0);",
            "true\n" },
        { "try { [1n, 2].sort((x, y) => x - y); } catch (e) { print(e.name); }", "TypeError\n" },
        // A BigInt result fails the comparison's ToNumber.
        { "try { [1n, 2n, 3n].sort((x, y) => y - x); } catch (e) { print(e.name); }", "TypeError\n" },
        { "print(['b', 'a', 'c'].sort((x, y) => x + y).join(), ['b', 'a'].reduce((x, y) => x + y));", "b,a,c ba\n" },
    });
    // The step limit ends a sort whose comparator answers without its frame.
    Options limited;
    limited.steps = 200000;
    Outcome stopped = shell_testing::run("var a = []; for (var i = 0; i < 100000; i++) a.push(i * 0.37 % 97);"
                                         " a.sort((x, y) => x - y); print('done');",
        limited);
    EXPECT_EQ(stopped.out, "");
    EXPECT_NE(stopped.err.find("interrupted"), std::string::npos) << stopped.err;
}
}
}

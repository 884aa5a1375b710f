#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"
#include "tools/ozmin/shell_testing.h"

// Named reads of receivers that own no such key (an Array's `push`, a typed array's `fill`, a
// Map's `get`), which the frame loop answers from the lookup caches of their prototype: each
// script reads in a function many times (the first reads fill the caches, the later ones go
// through them), changes the prototype chain or the receiver between them, and prints what
// [[Get]] gives.
namespace ozmin::shell {
namespace {

using shell_testing::Outcome;
using shell_testing::run;

struct Case {
    char const* source;
    char const* out;
};

// Each source runs after `add(v)`, which records v's text without a method load, and `twice`,
// which makes two warm reads of `f(o)` and records both.
constexpr char const* prelude = "var out = []; function add(v) { out[out.length] = String(v); }\n"
                                "function twice(f, o) { for (var i = 0; i < 3; i++) f(o); add(f(o)); add(f(o)); }\n"
                                "function name(e) { return e.name; }\n";

void expect_scripts(std::initializer_list<Case> cases)
{
    for (Case const& test : cases) {
        Outcome outcome = run(std::string(prelude) + test.source + "\nprint(out.join(' '));");
        EXPECT_EQ(outcome.err, "") << test.source;
        EXPECT_EQ(outcome.out, std::string(test.out) + "\n") << test.source;
    }
}

TEST(MethodLoads, prototype_reads_follow_every_change_of_the_chain_and_the_receiver)
{
    expect_scripts({
        // An Array: its prototype's method, a replaced and a deleted one, one further up, then an own key.
        { "var a = [1]; var push = Array.prototype.push; function f(o) { return o.push; }"
          "function g(o) { try { return o.push(9); } catch (e) { return name(e); } }"
          "twice(x => f(x) === push, a); twice(g, a); Array.prototype.push = 5; twice(f, a); twice(g, a);"
          "delete Array.prototype.push; twice(f, a); Object.prototype.push = 'up'; twice(f, a);"
          "delete Object.prototype.push; Array.prototype.push = push; twice(g, a); a.push = 'own'; twice(f, a);"
          "twice(x => f(x) === push, [2]); add(a.length);",
            "true true 5 6 5 5 TypeError TypeError undefined undefined up up 10 11 own own true true 11" },
        // Indices and "length" stay the Array's own even when its prototype has them.
        { "Array.prototype[0] = 'p0'; Array.prototype.length = 3; function f(o) { return o[0] + '/' + o.length; }"
          "twice(f, [7]); twice(f, []); Array.prototype.length = 0; delete Array.prototype[0];",
            "7/1 7/1 p0/0 p0/0" },
        // A typed array: %TypedArray.prototype%'s method, shadowed on %Int32Array.prototype% and unshadowed,
        // replaced, then an own key (a backing object) and another prototype.
        { "var ta = new Int32Array(4); var proto = Object.getPrototypeOf(Int32Array.prototype); var fill = proto.fill;"
          "function f(o) { return o.fill; } function g(o) { try { return o.fill(3)[1]; } catch (e) { return name(e); } "
          "}"
          "twice(x => f(x) === fill, ta); twice(g, ta); Int32Array.prototype.fill = 'mine'; twice(f, ta);"
          "twice(f, new Int32Array(1)); twice(g, ta); delete Int32Array.prototype.fill; twice(x => f(x) === fill, ta);"
          "proto.fill = 7; twice(f, ta); twice(f, new Float64Array(2)); proto.fill = fill; twice(g, ta);"
          "var other = new Int32Array(2); other.fill = 'own'; twice(f, other); twice(x => f(x) === fill, ta);"
          "var moved = new Int32Array(2); Object.setPrototypeOf(moved, { fill: 'moved' }); twice(f, moved);",
            "true true 3 3 mine mine mine mine TypeError TypeError true true 7 7 7 7 3 3 own own true true moved "
            "moved" },
        // Keys a typed array owns by their text are never read on its prototype: canonical numeric strings
        // ("NaN", "-0", "1.5", "Infinity") and indices answer from the array, other texts from the chain.
        { "var ta = new Int32Array([10, 11]); var p = Int32Array.prototype;"
          "p.NaN = 1; p.Infinity = 2; p['-0'] = 3; p['1.5'] = 4; p.Infinityx = 5; p.Nope = 6; p[1] = 7; p[5] = 8;"
          "twice(o => o.NaN, ta); twice(o => o.Infinity, ta); twice(o => o['-0'], ta); twice(o => o['1.5'], ta);"
          "twice(o => o.Infinityx, ta); twice(o => o.Nope, ta); twice(o => o[1], ta); twice(o => o[5], ta);"
          "twice(o => o.NaN + o['1.5'], Object.create(p));",
            "undefined undefined undefined undefined undefined undefined undefined undefined 5 5 6 6 11 11 "
            "undefined undefined 5 5" },
        // A typed array's "length": %TypedArray.prototype%'s getter, or whatever the chain holds instead.
        { "var ta = new Int32Array(5); var proto = Object.getPrototypeOf(Int32Array.prototype);"
          "var desc = Object.getOwnPropertyDescriptor(proto, 'length'); function f(o) { return o.length; }"
          "twice(f, ta); twice(f, new Float64Array(3));"
          "Object.defineProperty(Int32Array.prototype, 'length', { value: 'mine', configurable: true }); twice(f, ta);"
          "twice(f, new Float64Array(3)); delete Int32Array.prototype.length; twice(f, ta);"
          "Object.defineProperty(proto, 'length', { get() { return 'got ' + (this === ta); }, configurable: true });"
          "twice(f, ta); Object.defineProperty(proto, 'length', desc); twice(f, ta);"
          "var b = new ArrayBuffer(8); var v = new Int32Array(b); twice(f, v); $262.detachArrayBuffer(b); twice(f, v);"
          "var rb = new ArrayBuffer(8, { maxByteLength: 16 }); var t = new Int32Array(rb); twice(f, t); rb.resize(16);"
          "twice(f, t); ta.length = 9; twice(f, ta); Object.defineProperty(ta, 'length', { value: 'own' }); twice(f, "
          "ta);"
          "var bare = new Int8Array(1); Object.setPrototypeOf(bare, null); twice(f, bare);",
            "5 5 3 3 mine mine 3 3 5 5 got true got true 5 5 2 2 0 0 2 2 4 4 5 5 own own undefined undefined" },
        // A DataView, a Map and a Set: their prototypes' methods, replaced and deleted, an accessor beside
        // them, and receivers given own keys or another prototype.
        { "var dv = new DataView(new ArrayBuffer(8)); dv.setInt32(0, 42);"
          "function g(o) { try { return o.getInt32(0); } catch (e) { return name(e); } }"
          "twice(g, dv); var get = DataView.prototype.getInt32; DataView.prototype.getInt32 = () => 'x'; twice(g, dv);"
          "delete DataView.prototype.getInt32; twice(g, dv); DataView.prototype.getInt32 = get; twice(g, dv);"
          "var m = new Map([[1, 'one']]); function h(o) { try { return o.get(1); } catch (e) { return name(e); } }"
          "twice(h, m); twice(o => o.size, m); m.set(2, 'two'); twice(o => o.size, m);"
          "Map.prototype.get = function () { return 'replaced'; }; twice(h, m); var m2 = new Map(); m2.get = () => "
          "'own';"
          "twice(h, m2); twice(h, new Map([[1, 'fresh']])); Object.setPrototypeOf(m, Set.prototype); twice(h, m);"
          "var s = new Set([1]); twice(o => o.has(1), s); Set.prototype.has = () => 'set'; twice(o => o.has(1), s);"
          "twice(o => o.has(1), new Set());",
            "42 42 x x TypeError TypeError 42 42 one one 1 1 2 2 replaced replaced own own replaced replaced "
            "TypeError TypeError true true set set set set" },
        // Strings and Numbers read their wrappers' prototypes; a String's indices and "length" are its own.
        { "String.prototype[1] = 'p'; function f(o) { return o.charAt(0) + o[1] + o.length; }"
          "twice(f, 'ab'); twice(f, 'a'); String.prototype.charAt = () => 'c'; twice(f, 'ab');"
          "Number.prototype.toFixed = function () { return 'n' + this; }; twice(o => o.toFixed(2), 5);"
          "twice(o => o.toFixed(2), 0.5); delete String.prototype[1];",
            "ab2 ab2 ap1 ap1 cb2 cb2 n5 n5 n0.5 n0.5" },
    });
}

}
}

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "tools/ozmin/shell.h"

// The species memo against the ordinary look-up: each change runs once in a fresh shell, where
// no memo holds yet, and once after the species reads of its receivers have filled their
// kind's memo; both must print the same, and what ECMA-262 gives.
namespace ozmin::shell {
namespace {

// `names(x)` runs every species-creating method of `x`'s kind and prints, per method, the
// result's constructor name (starred when it is not this realm's global of that name), the
// type of a constructor that is no function, or the thrown error's name; `make()` gives the receiver, `ta` the typed
// arrays' and `ar` the Arrays'.
constexpr char const* prelude
    = "var TA = Object.getPrototypeOf(Uint8Array);\n"
      "var ta = () => new Uint8Array(4); var ar = () => [1, 2, 3];\n"
      "var make = ta;\n"
      "function names(x) {\n"
      "  var ways = Array.isArray(x) ? [a => a.slice(), a => a.map(v => v), a => a.filter(() => true),"
      "    a => a.splice(0, 1), a => a.concat([])]"
      "    : [a => a.slice(), a => a.map(v => v), a => a.filter(() => true), a => a.subarray(0)];\n"
      "  var r = [];\n"
      "  for (var f of ways) {\n"
      "    try { var c = f(x).constructor;"
      "      r.push(typeof c != 'function' ? typeof c : c.name + (globalThis[c.name] === c ? '' : '*')); }\n"
      "    catch (e) { r.push(e.name); }\n"
      "  }\n"
      "  return r.join();\n"
      "}\n";

// Reads that fill the memos of Uint8Array and Array.
constexpr char const* warm_up = "for (var w = 0; w < 3; w++) { names(ta()); names(ar()); }\n";

struct Case {
    char const* change;
    char const* out;
};

bool memo_holds(Shell& shell, ozmin::vm::ValueTag kind)
{
    auto& heap = shell.agent.heap;
    auto const& memo = heap.species_memos[uint8_t(kind) % heap.species_memo_count];
    return memo.kind == uint8_t(kind) && memo.stamp == heap.method_site_stamp();
}

void expect_same_with_and_without_memo(std::initializer_list<Case> cases)
{
    for (Case const& test : cases) {
        std::string const source = std::string(test.change) + "\nprint(names(make()));\n";
        {
            std::ostringstream out;
            std::ostringstream err;
            Shell shell(Options {}, out, err);
            ASSERT_EQ(shell.run_source(std::string(prelude) + warm_up), 0) << err.str();
            EXPECT_TRUE(memo_holds(shell, ozmin::vm::ValueTag::Uint8Array));
            EXPECT_TRUE(memo_holds(shell, ozmin::vm::ValueTag::Array));
            EXPECT_EQ(shell.run_source(source), 0) << test.change;
            EXPECT_EQ(err.str(), "") << test.change;
            EXPECT_EQ(out.str(), test.out) << "after the memo: " << test.change;
        }
        std::ostringstream out;
        std::ostringstream err;
        Shell shell(Options {}, out, err);
        EXPECT_EQ(shell.run_source(std::string(prelude) + source), 0) << test.change;
        EXPECT_EQ(err.str(), "") << test.change;
        EXPECT_EQ(out.str(), test.out) << "without the memo: " << test.change;
    }
}

TEST(SpeciesMemo, typed_array_species_reads_agree_with_the_ordinary_look_up)
{
    expect_same_with_and_without_memo({
        { "", "Uint8Array,Uint8Array,Uint8Array,Uint8Array\n" },
        { "class S extends Uint8Array {} make = () => new S(4);", "S*,S*,S*,S*\n" },
        { "make = () => { var x = ta(); x.constructor = Int8Array; return x; };",
            "Int8Array,Int8Array,Int8Array,Int8Array\n" },
        { "make = () => { var x = ta(); x.other = 1; return x; };", "Uint8Array,Uint8Array,Uint8Array,Uint8Array\n" },
        // A subarray of another element size does not fit the 4 bytes.
        { "Uint8Array.prototype.constructor = Int16Array;", "Int16Array,Int16Array,Int16Array,RangeError\n" },
        { "Object.defineProperty(Uint8Array.prototype, 'constructor', { get() { return Int32Array; } });",
            "Int32Array,Int32Array,Int32Array,RangeError\n" },
        { "delete Uint8Array.prototype.constructor;", "TypeError,TypeError,TypeError,TypeError\n" },
        { "Uint8Array.prototype.constructor = undefined; print(Object.getPrototypeOf(make().slice()) === "
          "Uint8Array.prototype);",
            "true\nundefined,undefined,undefined,undefined\n" },
        { "Uint8Array.prototype.constructor = 1;", "TypeError,TypeError,TypeError,TypeError\n" },
        { "Object.defineProperty(Uint8Array, Symbol.species, { value: Float32Array });",
            "Float32Array,Float32Array,Float32Array,RangeError\n" },
        { "Object.defineProperty(Uint8Array, Symbol.species, { get() { return Float64Array; } });",
            "Float64Array,Float64Array,Float64Array,RangeError\n" },
        { "Object.defineProperty(TA, Symbol.species, { get() { return Int8Array; } });",
            "Int8Array,Int8Array,Int8Array,Int8Array\n" },
        { "Object.defineProperty(TA, Symbol.species, { value: Uint16Array });",
            "Uint16Array,Uint16Array,Uint16Array,RangeError\n" },
        { "delete TA[Symbol.species];", "Uint8Array,Uint8Array,Uint8Array,Uint8Array\n" },
        { "delete TA[Symbol.species]; Function.prototype[Symbol.species] = Int8Array;",
            "Int8Array,Int8Array,Int8Array,Int8Array\n" },
        { "Object.setPrototypeOf(Uint8Array, { [Symbol.species]: Int16Array });",
            "Int16Array,Int16Array,Int16Array,RangeError\n" },
        { "Object.setPrototypeOf(Uint8Array.prototype, Object.create(TA.prototype, { constructor: { value: "
          "Int8Array } })); delete Uint8Array.prototype.constructor;",
            "Int8Array,Int8Array,Int8Array,Int8Array\n" },
        // Every read of @@species is seen by a counting getter.
        { "var n = 0; Object.defineProperty(TA, Symbol.species, { get() { n++; return this; } }); names(make());"
          "print(n);",
            "4\nUint8Array,Uint8Array,Uint8Array,Uint8Array\n" },
        // A proxy as constructor: its get trap sees the @@species read, and the getter gives
        // the proxy back, which constructs through its target (reading "prototype").
        { "var log = []; Uint8Array.prototype.constructor = new Proxy(Uint8Array, { get(t, k, r) { "
          "log.push(String(k)); return Reflect.get(t, k, r); } }); print(make().slice().length, log.join());",
            "4 Symbol(Symbol.species),prototype\nUint8Array*,Uint8Array*,Uint8Array*,Uint8Array*\n" },
        // Another kind's memo is its own.
        { "Int8Array.prototype.constructor = Int16Array; print(names(new Int8Array(2)));",
            "Int16Array,Int16Array,Int16Array,RangeError\nUint8Array,Uint8Array,Uint8Array,Uint8Array\n" },
        // Another realm's typed array answers that realm's constructor. One made here before
        // that realm existed has no backing object, and answers the prototype of the realm that
        // reads it; one made after has one, and keeps this realm's.
        { "var early = ta(); var r = $262.createRealm(); make = () => r.evalScript('new Uint8Array(4)');"
          "r.evalScript('function g(x) { return x.slice().constructor === Uint8Array; }');"
          "print(r.global.g(early), r.global.g(early), early.slice().constructor === Uint8Array, r.global.g(ta()));",
            "true true true false\nUint8Array*,Uint8Array*,Uint8Array*,Uint8Array*\n" },
        // Receivers with a backing object, read right after a memo answer for their kind.
        { "class S extends Uint8Array {} var s = new S(4); var o = ta(); o.constructor = Int8Array; var seen = '';"
          "for (var i = 0; i < 3; i++) { ta().slice(); seen += s.slice().constructor.name + ' ' + "
          "o.map(v => v).constructor.name + ' '; } print(seen);",
            "S Int8Array S Int8Array S Int8Array \nUint8Array,Uint8Array,Uint8Array,Uint8Array\n" },
        // The memo stops answering mid-loop, at the change.
        { "var seen = []; for (var i = 0; i < 6; i++) { if (i == 3) Uint8Array.prototype.constructor = Int8Array;"
          "seen.push(ta().slice().constructor.name); } print(seen.join());",
            "Uint8Array,Uint8Array,Uint8Array,Int8Array,Int8Array,Int8Array\n"
            "Int8Array,Int8Array,Int8Array,Int8Array\n" },
        { "var seen = []; for (var i = 0; i < 6; i++) { if (i == 3) Object.defineProperty(TA, Symbol.species, "
          "{ get() { return Int32Array; } }); seen.push(ta().slice().constructor.name); } print(seen.join());",
            "Uint8Array,Uint8Array,Uint8Array,Int32Array,Int32Array,Int32Array\n"
            "Int32Array,Int32Array,Int32Array,RangeError\n" },
    });
}

TEST(SpeciesMemo, array_species_reads_agree_with_the_ordinary_look_up)
{
    expect_same_with_and_without_memo({
        { "make = ar;", "Array,Array,Array,Array,Array\n" },
        { "make = ar; class S extends Array {} make = () => S.from([1, 2, 3]);", "S*,S*,S*,S*,S*\n" },
        { "make = () => { var x = ar(); x.constructor = undefined; return x; };", "Array,Array,Array,Array,Array\n" },
        { "make = () => { var x = ar(); x.constructor = 1; return x; };",
            "TypeError,TypeError,TypeError,TypeError,TypeError\n" },
        { "make = ar; class Q extends Array {} Array.prototype.constructor = Q;", "Q*,Q*,Q*,Q*,Q*\n" },
        { "make = ar; class Q extends Array {} Object.defineProperty(Array, Symbol.species, { value: Q });",
            "Q*,Q*,Q*,Q*,Q*\n" },
        { "make = ar; class Q extends Array {} Object.defineProperty(Array, Symbol.species, { get() { return Q; } "
          "});",
            "Q*,Q*,Q*,Q*,Q*\n" },
        { "class Q extends Array {} var q = Q.from([1]); var o = ar(); o.constructor = Q; var seen = '';"
          "for (var i = 0; i < 3; i++) { ar().slice(); seen += q.slice().constructor.name + ' ' + "
          "o.map(v => v).constructor.name + ' '; } print(seen); make = ar;",
            "Q Q Q Q Q Q \nArray,Array,Array,Array,Array\n" },
        { "make = ar; delete Array[Symbol.species];", "Array,Array,Array,Array,Array\n" },
        { "make = ar; var n = 0; Object.defineProperty(Array, Symbol.species, { get() { n++; return this; } });"
          "names(make()); print(n);",
            "5\nArray,Array,Array,Array,Array\n" },
        // Another realm's Arrays run that realm's methods, which make that realm's Arrays, also
        // with this realm's %Array% as their constructor (it stands for undefined there).
        { "var r = $262.createRealm(); make = () => r.evalScript('[1, 2, 3]');",
            "Array*,Array*,Array*,Array*,Array*\n" },
        { "var r = $262.createRealm(); make = () => { var x = r.evalScript('[1, 2, 3]'); x.constructor = Array; "
          "return x; };",
            "Array*,Array*,Array*,Array*,Array*\n" },
        { "var early = ar(); var r = $262.createRealm(); r.evalScript('function h(x) { return x.map(v => v)"
          ".constructor === Array; }'); print(r.global.h(early), r.global.h(early), early.map(v => v).constructor "
          "=== Array); make = ar;",
            "true true true\nArray,Array,Array,Array,Array\n" },
        { "var seen = []; for (var i = 0; i < 6; i++) { if (i == 3) { class Q extends Array {} "
          "Array.prototype.constructor = Q; } seen.push(ar().map(v => v).constructor.name); } print(seen.join());"
          "make = ar;",
            "Array,Array,Array,Q,Q,Q\nQ*,Q*,Q*,Q*,Q*\n" },
    });
}

}
}

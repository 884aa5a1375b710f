#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"
#include "tools/ozmin/shell_testing.h"

// The typed arrays through scripts: source to printed output.
namespace ozmin::shell {
namespace {

using shell_testing::Outcome;
using shell_testing::run;

struct Case {
    char const* source;
    char const* out;
};

// Each source runs after a helper `t(f)` that prints f's result or its error's name and text,
// and `kinds`, the eleven constructors.
constexpr char const* prelude
    = "function t(f) { try { print(String(f())); } catch (e) { print(e.name + ': ' + e.message); } }\n"
      "var kinds = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array,"
      "BigInt64Array, BigUint64Array, Float32Array, Float64Array];\n"
      "function big(C) { return C === BigInt64Array || C === BigUint64Array; }\n";

void expect_output(std::initializer_list<Case> cases, Options const& options = {})
{
    for (Case const& test : cases) {
        Outcome outcome = run(std::string(prelude) + test.source, options);
        EXPECT_EQ(outcome.err, "") << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
    }
}

// Runs each source inside a function (so that its loops run over locals), as it is and with a
// full collection at every point where the interpreter looks for one.
void expect_in_function_with_and_without_gc_stress(std::initializer_list<Case> cases)
{
    Options stressed;
    stressed.gc_stress = 0;
    for (Options const& options : { Options {}, stressed }) {
        for (Case const& test : cases) {
            Outcome outcome = run(std::string(prelude) + "(function () { " + test.source + " })();", options);
            EXPECT_EQ(outcome.err, "") << test.source;
            EXPECT_EQ(outcome.out, test.out) << test.source;
        }
    }
}

TEST(TypedArrayScripts, constructors_take_lengths_buffers_typed_arrays_and_objects)
{
    expect_output({
        { "print(new Int8Array().length, new Int8Array(undefined).length, new Int8Array(null).length,"
          "new Int8Array(NaN).length, new Int8Array('abc').length, new Int8Array(2.9).length, new "
          "Int8Array(-0.5).length);",
            "0 0 0 0 0 2 0\n" },
        { "t(() => new Int8Array(-1)); t(() => new Int8Array(2 ** 53)); t(() => Int8Array());"
          "t(() => new Int8Array(1e10)); t(() => new Uint16Array(2 ** 30 + 1));",
            "RangeError: Index is out of range\nRangeError: Index is out of range\n"
            "TypeError: calling a builtin TypedArray constructor without new is forbidden\n"
            "RangeError: Allocation too large\nRangeError: Allocation too large\n" },
        { "t(() => new Float64Array(new BigInt64Array(1))); t(() => new BigInt64Array(new Int8Array(1)));"
          "print(new BigUint64Array(new BigInt64Array([-1n, 2n])).join());",
            "TypeError: bigint elements are incompatible with number elements\n"
            "TypeError: bigint elements are incompatible with number elements\n18446744073709551615,2\n" },
        { "var b = new ArrayBuffer(8); t(() => new Int32Array(b, 2)); print(new Int8Array(b, 2).length);"
          "t(() => new Int16Array(new ArrayBuffer(3))); t(() => new Int8Array(b, 9)); t(() => new Int8Array(b, 4, 5));",
            "RangeError: offset is not a multiple of the element size\n6\n"
            "RangeError: buffer length is not a multiple of the element size\n"
            "RangeError: new byte length is negative\nRangeError: offset is outside the bounds of the buffer\n" },
        { "var b = new ArrayBuffer(8); var a = new Int16Array(b, 2); print(a.length, a.byteLength, a.byteOffset);"
          "$262.detachArrayBuffer(b); print(a.length, a.byteLength, a.byteOffset);",
            "3 6 2\n0 0 0\n" },
        { "print(new Uint8Array([1, 2, 300]).join(), new Float32Array((function* () { yield 0.5; yield 1; })()).join(),"
          "new Int16Array({ length: 2, 0: '7', 1: {} }).join());",
            "1,2,44 0.5,1 7,0\n" },
        { "t(() => new Int8Array({ [Symbol.iterator]: 7 })); class M extends Uint8Array {} var m = new M(2);"
          "print(m instanceof M, m.length, Object.getPrototypeOf(m) === M.prototype);",
            "TypeError: not a function\ntrue 2 true\n" },
        { "t(() => new (Object.getPrototypeOf(Int8Array))()); t(() => Object.getPrototypeOf(Int8Array)());",
            "TypeError: Abstract class TypedArray not directly constructable\n"
            "TypeError: Abstract class TypedArray not directly constructable\n" },
        { "var b = new ArrayBuffer(8); $262.detachArrayBuffer(b); t(() => new Int8Array(b));"
          "var s = new Int8Array(4); $262.detachArrayBuffer(s.buffer); t(() => new Int8Array(s));",
            "TypeError: attempting to access detached ArrayBuffer\nTypeError: TypedArray out of bounds\n" },
    });
}

// Methods and other inherited keys read in a loop (so through the lookup caches, where a
// typed array without properties of its own is named by its prototype's root shape) follow
// every change of the prototypes, of the array itself and of numeric keys.
TEST(TypedArrayScripts, inherited_reads_follow_prototype_changes)
{
    expect_output({
        { "var a = new Uint8Array(2), b = new Uint8Array(1), seen = [];"
          "function read(x) { var r = []; for (var i = 0; i < 3; i++) r.push(typeof x.fill, String(x.tag)); return "
          "r.join(); }"
          "seen.push(read(a));"
          "Uint8Array.prototype.tag = 1; seen.push(read(a));"
          "Object.getPrototypeOf(Uint8Array.prototype).tag = 2; delete Uint8Array.prototype.tag; seen.push(read(b));"
          "Uint8Array.prototype.fill = 5; seen.push(read(a)); delete Uint8Array.prototype.fill;"
          "a.tag = 'own'; seen.push(read(a), read(b));"
          "Object.setPrototypeOf(b, { tag: 'other' }); seen.push(read(b));"
          "Object.prototype[1] = 'p'; Object.prototype['1.5'] = 'q'; seen.push(String(a[1]), String(a['1.5']), "
          "String(a.x));"
          "print(seen.join('|'));",
            "function,undefined,function,undefined,function,undefined|"
            "function,1,function,1,function,1|"
            "function,2,function,2,function,2|"
            "number,2,number,2,number,2|"
            "function,own,function,own,function,own|function,2,function,2,function,2|"
            "undefined,other,undefined,other,undefined,other|0|undefined|undefined\n" },
        { "var v = new DataView(new ArrayBuffer(8)), m = new Map(), r = [];"
          "for (var i = 0; i < 3; i++) { r.push(typeof v.getInt8, typeof m.get); if (i == 1) { "
          "DataView.prototype.getInt8 = 0; Map.prototype.get = null; } }"
          "print(r.join());",
            "function,function,function,function,number,object\n" },
    });
}

// Every kind pair: copying from a typed array converts as the array-like road does, and the
// two content types never mix.
TEST(TypedArrayScripts, copies_between_every_kind_pair_convert_like_plain_values)
{
    expect_output({
        { "var numbers = [0, -0, 1, -1, 127, 128, 255, 256, 65535, 65536, -32769, 2 ** 31, -(2 ** 31) - 1, 1.5, 2.5,"
          "-1.5, 1e40, -1e40, NaN, Infinity, -Infinity, 3.4028235677973366e38, 1e-50];"
          "var bigs = [0n, 1n, -1n, 2n ** 63n, 2n ** 64n - 1n, -(2n ** 63n), 2n ** 64n + 5n];"
          "var bad = 0, refused = 0;"
          "for (var S of kinds) for (var D of kinds) {"
          "  var source = new S(big(S) ? bigs : numbers);"
          "  if (big(S) !== big(D)) { try { new D(source); } catch (e) { if (e instanceof TypeError) refused++; }"
          "    continue; }"
          "  var copied = new D(source), plain = new D(Array.from(source));"
          "  for (var i = 0; i < source.length; i++) if (!Object.is(copied[i], plain[i])) bad++;"
          "  var target = new D(source.length); target.set(source);"
          "  for (var i = 0; i < source.length; i++) if (!Object.is(target[i], plain[i])) bad++;"
          "}"
          "print(bad, refused);",
            "0 36\n" },
        { "var f = new Float32Array([0.1, 1e40, -1e40, 3.4028235677973366e38]); print(f[0], f[1], f[2], f[3]);"
          "var c = new Uint8ClampedArray([-5, 0.5, 1.5, 2.5, 254.5, 300, NaN]); print(c.join());",
            "0.10000000149011612 Infinity -Infinity Infinity\n0,0,2,2,254,255,0\n" },
    });
}

// set between overlapping views of one buffer behaves as if the source were copied first.
TEST(TypedArrayScripts, set_between_overlapping_views_reads_the_source_before_writing)
{
    expect_output({
        { "var bad = 0;"
          "for (var S of kinds) for (var D of kinds) { if (big(S) !== big(D)) continue;"
          "  for (var offset of [0, 8]) {"
          "    var buffer = new ArrayBuffer(64); var bytes = new Uint8Array(buffer);"
          "    for (var i = 0; i < 64; i++) bytes[i] = i * 37 + 11;"
          "    var target = new D(buffer, 8, 3); var source = new S(buffer, offset, 3);"
          "    var expected = new D(Array.from(source));"
          "    target.set(source);"
          "    for (var i = 0; i < 3; i++) if (!Object.is(target[i], expected[i])) bad++;"
          "  } }"
          "print(bad);",
            "0\n" },
        { "var a = new Int8Array(4); t(() => a.set([1, 2], 3)); t(() => a.set([1], Infinity)); t(() => a.set([1], -1));"
          "t(() => a.set({ length: 2 ** 53 - 1 })); t(() => a.set(new BigInt64Array(1)));"
          "a.set({ length: 2, 0: 5, 1: 6 }, 2); print(a.join());",
            "RangeError: source length out of target bounds\nRangeError: targetOffset must be less than infinity\n"
            "RangeError: invalid array length\nRangeError: source length out of target bounds\n"
            "TypeError: source elements are incompatible with target\n0,0,5,6\n" },
        // The length check comes before the kinds' check, and a negative offset before the target's bounds.
        { "var b = new ArrayBuffer(8, { maxByteLength: 8 }); var a = new Int8Array(b, 0, 8); b.resize(4);"
          "t(() => new BigInt64Array(0).set(new Int8Array(1))); t(() => a.set([], -1)); t(() => a.set([]));",
            "RangeError: source length out of target bounds\nRangeError: invalid array length\n"
            "TypeError: TypedArray out of bounds\n" },
    });
}

TEST(TypedArrayScripts, from_and_of_build_through_any_constructor)
{
    expect_output({
        { "print(Int8Array.from([1, 2, 3], (v, k) => v * 10 + k).join(), Uint8Array.of(1, 256, -1).join(),"
          "Float64Array.from({ length: 2, 0: 0.5 }).join());",
            "10,21,32 1,0,255 0.5,NaN\n" },
        { "t(() => Int8Array.from.call({}, [])); t(() => Int8Array.from([], 5)); t(() => Int8Array.of.call(Object, "
          "1));",
            "TypeError: Not a constructor\nTypeError: The map function of Array.from is not callable\n"
            "TypeError: Expected this to be TypedArray\n" },
        { "function Short() { return new Int8Array(1); } t(() => Int8Array.from.call(Short, [1, 2]));",
            "TypeError: TypedArray out of bounds\n" },
        { "var read = false; var like = { length: 2 ** 53 - 1, get 0() { read = true; return 1; } };"
          "t(() => Int8Array.from(like)); t(() => new Uint8Array(2 ** 53 - 1)); print(read);",
            "RangeError: Allocation too large\nRangeError: Allocation too large\nfalse\n" },
    });
}

TEST(TypedArrayScripts, prototype_methods_follow_the_standard)
{
    expect_output({
        { "var a = new Int16Array([5, 1, 4, 2, 3]);"
          "print(a.at(-1), a.at(9), a.includes(4), a.indexOf(2), a.lastIndexOf(5), a.indexOf(9), a.join('-'));",
            "3 undefined true 3 0 -1 5-1-4-2-3\n" },
        { "var a = new Float64Array([NaN, -0, 0]); print(a.includes(NaN), a.indexOf(NaN), a.indexOf(0), "
          "a.lastIndexOf(-0));",
            "true -1 1 2\n" },
        { "var a = new Int8Array([1, 2, 3, 4, 5]); print(a.slice(1, -1).join(), a.subarray(2).join(), a.subarray(1, "
          "3).byteOffset,"
          "a.copyWithin(0, 3).join(), a.fill(9, 1, 2).join(), a.reverse().join());",
            "2,3,4 3,4,5 1 4,5,3,4,5 4,9,3,4,5 5,4,3,9,4\n" },
        { "var a = new Uint8Array([3, 1, 2]); print(a.map(v => v * 2).join(), a.filter(v => v > 1).join(),"
          "a.reduce((s, v) => s + v), a.reduceRight((s, v) => s + v, ''), a.every(v => v > 0), a.some(v => v > 2),"
          "a.find(v => v < 3), a.findIndex(v => v < 3), a.findLast(v => v < 3), a.findLastIndex(v => v > 5));",
            "6,2,4 3,2 6 213 true true 1 1 2 -1\n" },
        { "var a = new Float64Array([3, NaN, -0, 0, -Infinity, 1]); print(a.toSorted().join(), "
          "Object.is(a.toSorted()[1], -0),"
          "a.toReversed().join(), a.with(0, 7).join(), a.with(-1, 7)[5], a.join());"
          "var b = new Float64Array([2, 0.5, -3, 2, 9]); print(b.sort((x, y) => y - x).join(), b.toSorted((x, y) => x "
          "- y).join());",
            "-Infinity,0,0,1,3,NaN true 1,-Infinity,0,0,NaN,3 7,NaN,0,0,-Infinity,1 7 3,NaN,0,0,-Infinity,1\n"
            "9,2,2,0.5,-3 -3,0.5,2,2,9\n" },
        { "var a = new BigInt64Array([3n, -1n, 2n]); print(a.sort().join(), a.with(0, 5n).join(), a.toLocaleString(),"
          "[...a.keys()].join(), [...a.entries()].join('|'));",
            "-1,2,3 5,2,3 -1, 2, 3 0,1,2 0,-1|1,2|2,3\n" },
        { "var a = new Int8Array(2); t(() => a.with(2, 0)); t(() => a.sort(5)); t(() => a.reduce((s, v) => s));"
          "t(() => new Int8Array(0).reduce((s, v) => s)); t(() => a.map(5)); t(() => a.find(5));",
            "RangeError: Index out of bounds\n"
            "TypeError: The comparison function must be either a function or undefined\n0\n"
            "TypeError: Array length is 0 and no initial value provided\nTypeError: Callback is not callable\n"
            "TypeError: Predicate is not a function\n" },
        { "var tag = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Int8Array.prototype), "
          "Symbol.toStringTag).get;"
          "print(tag.call(new Uint8ClampedArray(1)), tag.call([]), Object.prototype.toString.call(new Float32Array(1)),"
          "Int8Array.prototype.toString === Array.prototype.toString, String(new Int8Array([1, 2])));",
            "Uint8ClampedArray undefined [object Float32Array] true 1,2\n" },
        { "class C extends Int8Array { static get [Symbol.species]() { return Float64Array; } }"
          "var c = new C([1, 2]); print(c.map(v => v / 4).join(), c.slice().constructor.name);"
          "class D extends Int8Array { static get [Symbol.species]() { return BigInt64Array; } }"
          "t(() => new D(1).slice());",
            "0.25,0.5 Float64Array\nTypeError: TypedArray species did not match exemplar\n" },
    });
}

// The bulk roads (fill by pattern, search over raw bytes, the default sort by kind) against
// element-by-element references written in script, for every kind.
TEST(TypedArrayScripts, bulk_fill_search_and_sort_agree_with_element_loops)
{
    expect_output({
        { "var bad = [];"
          "for (var C of kinds) for (var v of big(C) ? [0n, -1n, 258n, 2n ** 63n + 7n] : [0, 1, -1, 258, 0.5, 1e10, "
          "NaN, -0])"
          "  for (var [s, e] of [[0, 17], [1, 2], [3, 16], [0, 1], [5, 5], [-4, 17]]) {"
          "    var a = new C(17), b = new C(17); a.fill(v, s, e);"
          "    var from = s < 0 ? 17 + s : s; for (var k = from; k < e; k++) b[k] = v;"
          "    for (var k = 0; k < 17; k++) if (!Object.is(a[k], b[k])) bad.push(C.name + ' ' + v + ' ' + s);"
          "  }"
          "print(bad.length, bad.slice(0, 3).join());",
            "0 \n" },
        { "var values = [0, -0, 1, -1, 127, 128, 255, 256, -129, 65535, 2 ** 31, 2 ** 32 - 1, 2 ** 32, 1.5, "
          "0.10000000149011612, 0.1, 1e39, -1e39, NaN, Infinity, -Infinity, '1', undefined, 1n];"
          "function sameZero(x, y) { return x === y || (x !== x && y !== y); }"
          "var bad = [];"
          "for (var C of kinds) { if (big(C)) continue;"
          "  var a = new C(values.length * 2); for (var k = 0; k < a.length; k++) a[k] = "
          "typeof values[k >> 1] === 'number' ? values[k >> 1] : 0;"
          "  for (var x of values) for (var from of [undefined, 0, 3, -5, 100, -100]) {"
          "    var first = -1, last = -1, has = false, n = a.length;"
          "    var f = from === undefined ? 0 : from < 0 ? Math.max(n + from, 0) : from;"
          "    var l = from === undefined ? n - 1 : from < 0 ? n + from : Math.min(from, n - 1);"
          "    for (var k = f; k < n; k++) { if (first < 0 && a[k] === x) first = k; if (sameZero(a[k], x)) has "
          "= true; }"
          "    for (var k = l; k >= 0; k--) if (a[k] === x) { last = k; break; }"
          "    var got = [a.indexOf(x, from), from === undefined ? a.lastIndexOf(x) : a.lastIndexOf(x, from),"
          "      a.includes(x, from)];"
          "    if (got[0] !== first || got[1] !== last || got[2] !== has) bad.push(C.name + ' ' + x + ' ' + from "
          "+ ' ' "
          "+ got);"
          "  } }"
          "print(bad.length, bad.slice(0, 3).join('; '));",
            "0 \n" },
        // Short arrays sort by comparison, long 1- and 2-byte ones by counting.
        { "function order(x, y) { if (x !== x) return y !== y ? 0 : 1; if (y !== y) return -1;"
          "  if (x < y) return -1; if (x > y) return 1; return Object.is(x, -0) && Object.is(y, 0) ? -1 :"
          "  Object.is(x, 0) && Object.is(y, -0) ? 1 : 0; }"
          "function fillRandom(C, a) { var seed = a.length + 1; for (var k = 0; k < a.length; k++) {"
          "  seed = (seed * 1103515245 + 12345) % 2147483648; var r = (seed % 2001) - 1000;"
          "  a[k] = big(C) ? BigInt(r) * 9007199254740993n : k % 97 === 5 ? NaN : k % 89 === 3 ? -0 : r * 37.25; } }"
          "var bad = [];"
          "for (var C of kinds) for (var n of [0, 1, 7, 300]) {"
          "  var a = new C(n); fillRandom(C, a);"
          "  var sorted = a.slice().sort(), expected = Array.from(a).sort(order);"
          "  for (var k = 0; k < n; k++) if (!Object.is(sorted[k], expected[k])) { bad.push(C.name + ' ' + n); break; }"
          "}"
          "for (var C of [Int16Array, Uint16Array]) {"
          "  var a = new C(70000); fillRandom(C, a); var sorted = a.slice().sort(), counts = new Int32Array(65536);"
          "  for (var k = 0; k < a.length; k++) { counts[a[k] & 0xffff]++; counts[sorted[k] & 0xffff]--; }"
          "  for (var k = 1; k < a.length; k++) if (sorted[k - 1] > sorted[k]) { bad.push(C.name + ' order'); break; }"
          "  if (counts.some(c => c !== 0)) bad.push(C.name + ' counts');"
          "}"
          "print(bad.length, bad.join());",
            "0 \n" },
        // NaNs go last with their bit patterns in input order.
        { "var b = new ArrayBuffer(40), v = new DataView(b);"
          "[[0x7ff80000, 3], [0, 0x40000000], [0xfff00000, 1], [0x7ff00000, 2], [0x80000000, 0]].forEach(([h, l], k) "
          "=> {"
          "  v.setUint32(8 * k, l, true); v.setUint32(8 * k + 4, h, true); });"
          "var f = new Float64Array(b); f.sort(); var out = [];"
          "for (var k = 0; k < 5; k++) out.push(v.getUint32(8 * k + 4, true).toString(16) + ':' + v.getUint32(8 * k, "
          "true));"
          "print(out.join());",
            "80000000:0,0:1073741824,7ff80000:3,fff00000:1,7ff00000:2\n" },
    });
}

// Callbacks, conversions and comparators that detach the buffer: every later element read is
// clipped to what the view still covers.
// fill, copyWithin and set take a road without roots for integer arguments: it gives what the
// same arguments give as objects converted by valueOf.
TEST(TypedArrayScripts, integer_arguments_agree_with_converted_ones)
{
    expect_output({
        { "var bad = []; var w = x => x === undefined ? undefined : { valueOf() { return x; } };"
          "var fresh = () => new Int16Array([1, 2, 3, 4, 5, 6]);"
          "for (var [s, e] of [[undefined, undefined], [1, undefined], [-2, undefined], [1, 3], [-3, -1], [5, 2],"
          "    [-100, 100], [3, 9], [0, -7]]) {"
          "  var p = fresh(), q = fresh(); p.fill(7, s, e); q.fill(w(7), w(s), w(e));"
          "  if (p.join() !== q.join()) bad.push('fill ' + s + ' ' + e);"
          "  for (var to of [0, 2, -1, -7, 9]) {"
          "    var from = s === undefined ? 0 : s; p = fresh(); q = fresh();"
          "    p.copyWithin(to, from, e); q.copyWithin(w(to), w(from), w(e));"
          "    if (p.join() !== q.join()) bad.push('copyWithin ' + to + ' ' + from + ' ' + e);"
          "  }"
          "}"
          "var answer = (f) => { try { return f().join(); } catch (x) { return x.name; } };"
          "for (var o of [undefined, 0, 2, 3, 4, -1, 2 ** 40]) {"
          "  var one = answer(() => { var t = new Uint8Array(6); t.set(new Uint8Array([9, 8, 7]), o); return t; });"
          "  var two = answer(() => { var t = new Uint8Array(6); t.set(new Uint8Array([9, 8, 7]), w(o)); return t; });"
          "  if (one !== two) bad.push('set ' + o + ' ' + one + ' ' + two);"
          "}"
          "print(bad.length, bad.slice(0, 3).join());"
          "print(fresh().fill(7, -3, -1).join(), fresh().copyWithin(0, 3).join(), fresh().copyWithin(-2, 0, 1).join());"
          "var u = new Uint8Array(6); u.set(new Uint8Array([9, 8, 7]), 2); print(u.join());"
          "t(() => u.set(new Uint8Array(1), -1)); t(() => u.set(new Uint8Array(2), 5)); t(() => u.fill(1, 0, 2n));",
            "0 \n1,2,3,7,7,6 4,5,6,4,5,6 1,2,3,4,1,6\n0,0,9,8,7,0\n"
            "RangeError: invalid array length\nRangeError: source length out of target bounds\n"
            "TypeError: cannot convert bigint to number\n" },
        // slice with integer or absent arguments and the species memo holding (filled by the
        // call just before) copies without converting or re-reading the length; wrapped
        // arguments take the general road. Both
        // must agree for every kind, on views at an offset, length-tracking views of a buffer
        // that shrank and grew, and sizes past the cold-block floor.
        { "var bad = []; var w = x => x === undefined ? undefined : { valueOf() { return x; } };"
          "var show = v => Array.from(v, x => Object.is(x, -0) ? '-0' : String(x)).join();"
          "var sources = C => { var r = new ArrayBuffer(8 * C.BYTES_PER_ELEMENT, { maxByteLength: 16 * "
          "C.BYTES_PER_ELEMENT });"
          "  var t = new C(r); t.set(Array.from(t, (x, i) => big(C) ? BigInt(i - 3) : i === 2 ? -0 : i - 3));"
          "  var long = new C(5000); long[0] = big(C) ? 5n : 5; long[4999] = big(C) ? 7n : 7;"
          "  var offset = new C(new ArrayBuffer(10 * C.BYTES_PER_ELEMENT), 2 * C.BYTES_PER_ELEMENT, 6);"
          "  offset.set(Array.from(offset, (x, i) => big(C) ? BigInt(i + 1) : i + 1));"
          "  return [() => t, () => { r.resize(5 * C.BYTES_PER_ELEMENT); return t; },"
          "    () => { r.resize(12 * C.BYTES_PER_ELEMENT); return t; }, () => offset, () => long, () => new C(0)]; };"
          "for (var C of kinds) {"
          "  var made = sources(C);"
          "  for (var m = 0; m < made.length; m++) {"
          "    for (var [s, e] of [[undefined, undefined], [1, undefined], [-2, undefined], [1, 3], [-3, -1], [5, 2],"
          "        [-100, 100], [3, 9], [0, -7], [0, 0], [4999, 5000], [-1, 2147483647]]) {"
          "      var v = made[m](); v.slice(s, e); var p = v.slice(s, e), q = v.slice(w(s), w(e));"
          "      var one = [show(p), p.length, p.constructor === C, p.buffer !== v.buffer, p.byteOffset,"
          "        p.buffer.byteLength, p.buffer.resizable].join(' ');"
          "      var two = [show(q), q.length, q.constructor === C, q.buffer !== v.buffer, q.byteOffset,"
          "        q.buffer.byteLength, q.buffer.resizable].join(' ');"
          "      if (one !== two) bad.push(C.name + ' ' + m + ' ' + s + ' ' + e + ': ' + one + ' / ' + two);"
          "    }"
          "  }"
          "}"
          "print(bad.length, bad.slice(0, 3).join('; '));"
          "var f = new Float64Array([1, -0, NaN, 4]), g = f.slice(1, -1); g[0] = 9;"
          "print(show(f.slice(-3)), show(g), show(f), f.slice(2, 1).length);",
            "0 \n-0,NaN,4 9,NaN 1,-0,NaN,4 0\n" },
        // A subclass set as the prototype's "constructor" runs its code while the new array is
        // made, and may shrink or detach the source: the copy takes the length read after it
        // (the species memo only ever answers the realm's own constructor).
        { "var rab = new ArrayBuffer(8, { maxByteLength: 8 }), src = new Uint8Array(rab), shrink = false;"
          "src.set([1, 2, 3, 4, 5, 6, 7, 8]);"
          "class X extends Uint8Array { constructor(n) { super(n); if (shrink) rab.resize(2); } }"
          "Uint8Array.prototype.constructor = X;"
          "src.slice(0, 8); shrink = true; var r = src.slice(0, 8); shrink = false; rab.resize(8);"
          "src.set([1, 2, 3, 4, 5, 6, 7, 8]); shrink = true; var q = src.slice(1);"
          "print(r.constructor === X, r.length, r.join(), q.length, q.join());"
          "var fixed = new Uint8Array(8), detach = false;"
          "class Y extends Uint8Array { constructor(n) { super(n); if (detach) $262.detachArrayBuffer(fixed.buffer); } "
          "}"
          "Uint8Array.prototype.constructor = Y; fixed.slice(); detach = true;"
          "try { fixed.slice(0, 8); } catch (e) { print(e.name, fixed.length); }",
            "true 8 1,2,0,0,0,0,0,0 7 2,0,0,0,0,0,0\nTypeError 0\n" },
    });
}

TEST(TypedArrayScripts, script_that_detaches_is_seen_by_every_method)
{
    expect_output({
        { "var a = new Uint8Array([1, 2, 3]); var seen = [];"
          "a.forEach((v, k) => { if (k === 0) $262.detachArrayBuffer(a.buffer); seen.push(v); }); "
          "print(seen.join());",
            "1,,\n" },
        { "var a = new Int8Array([1, 2, 3]); var m = a.map((v, k) => { if (k === 0) "
          "$262.detachArrayBuffer(a.buffer);"
          "return v; }); print(m.join());",
            "1,0,0\n" },
        { "var a = new Int8Array(4); t(() => a.fill({ valueOf() { $262.detachArrayBuffer(a.buffer); "
          "return 1; } }));",
            "TypeError: TypedArray out of bounds\n" },
        { "var a = new Uint8Array([1, 2, 3, 4]); print(a.includes(undefined, { valueOf() {"
          "$262.detachArrayBuffer(a.buffer); return 0; } }));"
          "var c = new Uint8Array([0, 0]); print(c.indexOf(0, { valueOf() { "
          "$262.detachArrayBuffer(c.buffer); return "
          "0; } }));",
            "true\n-1\n" },
        { "var a = new Float64Array([3, 1, 2]); a.sort((x, y) => { $262.detachArrayBuffer(a.buffer); "
          "return x - y; });"
          "print(a.length, a.buffer.detached);",
            "0 true\n" },
        { "var a = new Int8Array([1, 2, 3, 4]); var n = 0; a.sort((x, y) => { if (n++ === 0) a.sort(); "
          "return y - x; "
          "});"
          "print(a.join());",
            "4,3,2,1\n" },
        { "var a = new Uint8Array([1, 2, 3, 4]);"
          "a.constructor = { [Symbol.species]: function (n) { $262.detachArrayBuffer(a.buffer); return "
          "new "
          "Uint8Array(n); } };"
          "t(() => a.slice()); var c = new Uint8Array([1, 2, 3, 4]);"
          "t(() => c.copyWithin(0, { valueOf() { $262.detachArrayBuffer(c.buffer); return 1; } }));",
            "TypeError: TypedArray out of bounds\nTypeError: TypedArray out of bounds\n" },
        // The default constructor's copy starts from an unwritten block: a source that shrank
        // or detached in a constructor getter leaves zeros, never old memory.
        { "var v = new Uint8Array(new ArrayBuffer(8, { maxByteLength: 16 })); v.fill(9);"
          "Object.defineProperty(v, 'constructor', { get() { v.buffer.resize(3); return undefined; } });"
          "print(v.slice(0, 8).join()); var w = new Float64Array([1.5, -0, NaN, 4]); var x = w.slice(1);"
          "print(1 / x[0], x[1], x[2], x.length, x.constructor === Float64Array);"
          "var d = new Int16Array([1, 2, 3]); Object.defineProperty(d, 'constructor', { get() { "
          "$262.detachArrayBuffer(d.buffer); return undefined; } }); t(() => d.slice());",
            "9,9,9,0,0,0,0,0\n-Infinity NaN 4 3 true\nTypeError: TypedArray out of bounds\n" },
        { "var a = new Uint8Array([1, 2, 3]); t(() => a.with(0, { valueOf() { "
          "$262.detachArrayBuffer(a.buffer);"
          "return 1; } })); var s = []; var i = new Int8Array([1, 2]); t(() => { for (var v of i) { "
          "s.push(v);"
          "$262.detachArrayBuffer(i.buffer); } }); print(s.join());",
            "RangeError: Index out of bounds\nTypeError: TypedArray out of bounds\n1\n" },
    });
}

// Under an 8 MiB heap, huge lengths meet the heap limit as a RangeError or a termination.
TEST(TypedArrayScripts, element_definitions_take_only_plain_data_properties_at_valid_indexes)
{
    expect_output({
        { "var a = new Uint8Array(2); var d = (v, w, e, c) => ({ value: v, writable: w, enumerable: e, "
          "configurable: c "
          "});"
          "print(Reflect.defineProperty(a, '0', { value: 300 }), a[0], Reflect.defineProperty(a, '1', "
          "d(2, true, true,"
          "true)), a[1]); print(Reflect.defineProperty(a, '2', { value: 1 }), "
          "Reflect.defineProperty(a, '-0', {"
          "value: 1 }), Reflect.defineProperty(a, '1.5', { value: 1 }), Reflect.defineProperty(a, "
          "'-1', {}));"
          "print(Reflect.defineProperty(a, '0', { value: 1, writable: false }), "
          "Reflect.defineProperty(a, '0', { "
          "enumerable: false }), Reflect.defineProperty(a, '0', { configurable: false }), "
          "Reflect.defineProperty(a, "
          "'0', { get() {} }), a[0]); print(Reflect.defineProperty(a, '0', {}), "
          "Reflect.defineProperty(a, 'x', {"
          "value: 1 }), a.x, Object.keys(a).join());",
            "true 44 true 2\nfalse false false false\nfalse false false false 44\ntrue true 1 0,1\n" },
        // The value converts once, after the index was found valid; the write looks the element up
        // again.
        { "var a = new Uint8Array(4); var n = 0; var v = { valueOf() { n++; return 9; } };"
          "Object.defineProperty(a, '1', { value: v }); Reflect.defineProperty(a, '7', { value: v }); "
          "print(n, a[1]);"
          "print(Reflect.defineProperty(a, '0', { value: { valueOf() { "
          "$262.detachArrayBuffer(a.buffer); return 1; } }"
          "}), a.length);"
          "var b = new ArrayBuffer(4, { maxByteLength: 4 }); var c = new Uint8Array(b);"
          "print(Reflect.defineProperty(c, '3', { value: { valueOf() { b.resize(2); return 5; } } }), "
          "c.length, c[3]);",
            "1 9\ntrue 0\ntrue 2 undefined\n" },
        { "var g = new BigInt64Array(1); t(() => Object.defineProperty(g, '0', { value: 1 }));"
          "Object.defineProperty(g, '0', { value: 2n ** 64n - 1n }); print(g[0]);"
          "try { Object.defineProperty(new Uint8Array(1), '0', { value: 1, writable: false }); } catch "
          "(e) {"
          "print(e.name); }",
            "TypeError: Cannot convert Number to BigInt\n-1\n"
            "TypeError\n" },
    });
}

TEST(TypedArrayScripts, writes_reaching_a_typed_array_through_a_chain_or_receiver_convert_once)
{
    expect_output({
        // A typed array on the chain: a valid index defines on the receiver, an invalid one does
        // nothing.
        { "var ta = new Uint8Array(2); var o = Object.create(ta); o[0] = 300; o[5] = 1;"
          "print(ta[0], Object.hasOwn(o, '0'), o[0], Object.hasOwn(o, '5'), o[5]);",
            "0 true 300 false undefined\n" },
        // A typed array receiver of another typed array's write converts the value once.
        { "var src = new Uint8Array(2), dst = new Int8Array(2), short = new Int8Array(1), n = 0;"
          "var v = { valueOf() { n++; return 200; } }; print(Reflect.set(src, '0', v, dst), n, src[0], "
          "dst[0]);"
          "print(Reflect.set(src, '5', v, dst), Reflect.set(src, '1', v, short), n, "
          "Object.keys(short).join());",
            "true 1 0 -56\ntrue false 1 0\n" },
        { "var ta = new Float64Array(1); var o = Object.create(ta); var dst = new Uint8Array(1); var n "
          "= 0;"
          "Reflect.set(o, '0', { valueOf() { n++; return 7; } }, dst); print(n, dst[0], ta[0]);",
            "1 7 0\n" },
    });
}

// Outside input at the limits, under an 8 MiB heap: each refused with its own error before any
// element is read or any block is made.
// Computed element reads and writes in functions (the interpreter's keyed fast paths): every
// kind, indexes past the length and negative ones, the conversions of each element type, a
// prototype with the same index never reached, a detached buffer, BigInt kinds refusing
// Numbers, values that must convert first, and a length-tracking view over a resized buffer.
TEST(TypedArrayScripts, computed_element_access_in_functions_follows_the_standard)
{
    std::string const helpers = "function f(a, i) { return a[i]; } function g(a, i, v) { 'use strict'; a[i] = v; }\n";
    struct Access {
        char const* source;
        char const* out;
    };
    Access const cases[] = {
        { "var r = []; for (var C of kinds) { var a = new C(4); for (var k = 0; k < 3; k++) {"
          " g(a, 1, big(C) ? 5n : 5); g(a, 7, big(C) ? 6n : 6); g(a, -1, big(C) ? 7n : 7); }"
          " r.push(f(a, 1) + '/' + f(a, 7) + '/' + f(a, -1) + '/' + f(a, 0)); } print(new Set(r).size, r[0]);",
            "1 5/undefined/undefined/0\n" },
        { "var c = new Uint8ClampedArray(4); [300, -5, 1.5, 2.5].forEach(function (v, i) { g(c, i, v); });"
          " var b = new Int8Array(4); [200, 2 ** 32 + 3, NaN, -129].forEach(function (v, i) { g(b, i, v); });"
          " var h = new Float32Array(2); g(h, 0, 0.1); g(h, 1, -0); print(c.join(), b.join(), f(h, 0), Object.is(f(h, "
          "1), -0));",
            "255,0,2,2 -56,3,0,127 0.10000000149011612 true\n" },
        { "Int8Array.prototype[9] = 'p'; var p = new Int8Array(4); g(p, 9, 1); print(f(p, 9), Int8Array.prototype[9]);",
            "undefined p\n" },
        { "var d = new Int16Array(4); g(d, 0, 3); $262.detachArrayBuffer(d.buffer); g(d, 0, 1); print(f(d, 0), "
          "d.length);",
            "undefined 0\n" },
        { "var n = new BigInt64Array(2); t(function () { g(n, 0, 1); }); t(function () { g(n, 5, 1); }); g(n, 1, 2n);"
          " print(f(n, 1));",
            "TypeError: Cannot convert Number to BigInt\nTypeError: Cannot convert Number to BigInt\n2\n" },
        { "var s = new Int32Array(2); g(s, 0, '7'); g(s, 1, { valueOf: function () { return 9; } }); print(s.join());",
            "7,9\n" },
        { "var rb = new ArrayBuffer(8, { maxByteLength: 16 }); var v = new Uint8Array(rb); g(v, 6, 1); print(f(v, 6));"
          " rb.resize(4); g(v, 6, 2); print(f(v, 6), v.length); rb.resize(8); print(f(v, 6), v.length);",
            "1\nundefined 4\n0 8\n" },
    };
    Options stressed;
    stressed.gc_stress = 0;
    for (Options const& options : { Options {}, stressed }) {
        for (Access const& test : cases) {
            Outcome outcome = run(std::string(prelude) + helpers + test.source, options);
            EXPECT_EQ(outcome.err, "") << test.source;
            EXPECT_EQ(outcome.out, test.out) << test.source;
        }
    }
}

// Element loops read and write through the view cache: each loop's elements against the same
// accesses through Reflect (the general [[Get]] and [[Set]]), across views that share a cache
// slot, byte offsets, a buffer resized, detached or collected in the middle of a loop.
TEST(TypedArrayScripts, element_loops_agree_with_the_general_access)
{
    expect_in_function_with_and_without_gc_stress({
        { "var values = [0, 1, -1, 127, 128, 255, 256, -129, 65535, 65536, 2 ** 31 - 1, 2 ** 31, -(2 ** 31) - 1,"
          " 2 ** 32 + 5, 2 ** 53 - 1, -(2 ** 53) + 1, 0.5, -0, NaN, 1e300, -2.5, 2.5, Infinity];"
          " var bad = []; for (var C of kinds) { if (big(C)) continue; var a = new C(values.length),"
          " b = new C(values.length); for (var i = 0; i < values.length; i++) { a[i] = values[i];"
          " Reflect.set(b, i, values[i]); } for (var i = 0; i < values.length; i++) { var x = a[i];"
          " if (!Object.is(x, Reflect.get(b, i))) bad.push(C.name + ' ' + values[i] + ' ' + x); } }"
          " print(bad.length ? bad.join() : 'same');",
            "same\n" },
        // Constant keys, read and written with the base in a local, a property, a global and a
        // reference (compound assignment), past the length and negative.
        { "var values = [0, 1, -1, 255, 256, 2 ** 31, -(2 ** 31) - 1, 0.5, -0, NaN, -2.5, Infinity];"
          " var bad = []; for (var C of kinds) { if (big(C)) continue; for (var v of values) {"
          " var a = new C(4), b = new C(4), o = { a: a }; globalThis.g = a; a[0] = v; o.a[1] = v; g[2] = v;"
          " a[3] = 7; a[3] += v; a[4] = v; a[-1] = v;"
          " Reflect.set(b, 0, v); Reflect.set(b, 1, v); Reflect.set(b, 2, v); Reflect.set(b, 3, 7);"
          " Reflect.set(b, 3, Reflect.get(b, 3) + v); var got = [a[0], o.a[1], g[2], a[3], a[4], a[-1]];"
          " var want = [0, 1, 2, 3, 4, -1].map(k => Reflect.get(b, k));"
          " if (!got.every((x, k) => Object.is(x, want[k]))) bad.push(C.name + ' ' + v + ' ' + got.join('/')); } }"
          " print(bad.length ? bad.join() : 'same');",
            "same\n" },
        { "var d = new Float64Array(2); d[0] = 1.5; $262.detachArrayBuffer(d.buffer); d[0] = 2; d[1] += 1;"
          " var rb = new ArrayBuffer(4, { maxByteLength: 8 }), u = new Uint8Array(rb); u[3] = 9; rb.resize(2);"
          " u[3] = 5; var r = u[3]; rb.resize(8); print(d[0], d[1], r, u[3], u.length);",
            "undefined undefined undefined 0 8\n" },
        // Eight views alternate over four cache slots; a view with a byte offset and its parent.
        { "var views = []; for (var k = 0; k < 8; k++) views.push(new Int32Array(16)); var s = 0;"
          " for (var i = 0; i < 64; i++) { var v = views[i % 8]; v[i % 16] = i; s += v[i % 16]; }"
          " var p = new Uint8Array(16); var q = new Uint8Array(p.buffer, 4, 8); for (var i = 0; i < 12; i++) {"
          " q[i] = i + 1; p[i] = p[i]; } print(s, views[7].join(), p.join(), q.length);",
            "2016 0,0,0,0,0,0,0,55,0,0,0,0,0,0,0,63 0,0,0,0,1,2,3,4,5,6,7,8,0,0,0,0 8\n" },
        { "var rb = new ArrayBuffer(8, { maxByteLength: 16 }); var v = new Uint8Array(rb), out = [];"
          " for (var i = 0; i < 12; i++) { if (i === 3) rb.resize(4); if (i === 6) rb.resize(12); v[i % 8] = i;"
          " out.push(v[i % 8]); } print(out.join(), v.length);",
            "0,1,2,3,,,6,7,8,9,10,11 12\n" },
        { "var d = new Float64Array(4), out = []; for (var i = 0; i < 6; i++) { if (i === 2) "
          "$262.detachArrayBuffer(d.buffer); d[i % 4] = i + 0.5; out.push(d[i % 4]); } print(out.join(), d.length);",
            "0.5,1.5,,,, 0\n" },
        { "var f = new Float64Array(64), s = 0; for (var i = 0; i < 64; i++) { f[i] = i / 3; if (i % 16 === 0) "
          "$262.gc(); } for (var i = 0; i < 64; i++) s += f[i]; print(s === 672, f[3], Object.is(f[0], 0));",
            "true 1 true\n" },
        // Object and key in locals (the slot forms of the frame loop): every kind against
        // Reflect for keys in and out of range, negative, -0, non-integer and numeric strings,
        // with a slot value and a constant stored; an integer key never reaches the prototype.
        { "var keys = [0, 1, 3, 4, 5, -1, -0, 0.5, 1.5, -1.5, NaN, Infinity, '1', '-0', 2 ** 32], bad = [];"
          " Object.prototype[9] = 'p'; for (var c = 0; c < kinds.length; c++) { var C = kinds[c]; if (big(C))"
          " continue; var a = new C(4), b = new C(4); for (var j = 0; j < keys.length; j++) { var k = keys[j],"
          " v = j * 37 - 100.25; a[k] = v; Reflect.set(b, k, v); var x = a[k], y = Reflect.get(b, k);"
          " if (!Object.is(x, y)) bad.push(C.name + ' ' + k + ' ' + x + ' ' + y); a[k] = 7; Reflect.set(b, k, 7); }"
          " for (var i = -1; i < 10; i++) { var z = a[i]; if (!Object.is(z, Reflect.get(b, i)))"
          " bad.push(C.name + ' at ' + i); } if (a.join() !== b.join()) bad.push(C.name + ' ' + a.join()); }"
          " delete Object.prototype[9]; print(bad.length ? bad.join() : 'same');",
            "same\n" },
        { "var rb = new ArrayBuffer(8, { maxByteLength: 16 }), v = new Uint8Array(rb), out = [];"
          " for (var i = 0; i < 12; i++) { if (i === 3) rb.resize(4); if (i === 6) rb.resize(12); var w = i + 1;"
          " v[i] = w; out.push(v[i]); } var d = new Float64Array(4), out2 = []; for (var i = 0; i < 6; i++) {"
          " if (i === 2) $262.detachArrayBuffer(d.buffer); var h = i + 0.5; d[i] = h; out2.push(d[i]); }"
          " print(out.join(), v.length, out2.join(), d.length);",
            "1,2,3,4,,,7,8,9,10,11,12 12 0.5,1.5,,,, 0\n" },
        { "var f = new Float64Array(64), s = 0; for (var i = 0; i < 64; i++) { var q = i / 4; f[i] = q;"
          " if (i % 16 === 0) $262.gc(); } for (var i = 0; i < 64; i++) { s += f[i]; if (i === 32) $262.gc(); }"
          " print(s, f[3]);",
            "504 0.75\n" },
        // Compound stores of an element into a local: overflow past 32 bits, strings, -0, past
        // the length, a detach during the loop.
        { "var a = new Int32Array([2 ** 31 - 1, 2 ** 31 - 1, -5]), s = 0, t = 'n', u = 0, k = 1, z = -0, d = 0;"
          " var f = new Float64Array([0.5, -0, 1e308, 1e308]); for (var i = 0; i < 3; i++) { s += a[i]; t += a[i]; }"
          " u += a[k + 2]; for (var i = 0; i < 4; i++) d += f[i]; for (var i = 0; i < 2; i++) z += f[k];"
          " var g = new Int32Array(4), q = 0; g.fill(3); for (var i = 0; i < 4; i++) { if (i === 2)"
          " $262.detachArrayBuffer(g.buffer); q += g[i]; } print(s, t, d, u, Object.is(z, -0), q);",
            "4294967289 n21474836472147483647-5 Infinity NaN true NaN\n" },
    });
}

// A warm element loop keeps answering from its cached view while the buffer under it changes
// between passes: shrunk to nothing, grown back past a fixed view's end, shrunk below it, and
// detached through another view of the same buffer; every read, sum and store must match the
// general access, and a view of no elements must never be read.
TEST(TypedArrayScripts, warm_element_loops_follow_their_buffer_through_each_change)
{
    struct Loop {
        char const* source;
        char const* out;
    };
    Loop const cases[] = {
        { "var rb = new ArrayBuffer(16, { maxByteLength: 32 }); var track = new Int32Array(rb),"
          " fixed = new Int32Array(rb, 4, 2), bytes = new Uint8Array(rb, 1), out = [], bad = 0;"
          " for (var i = 0; i < 36; i++) { if (i === 4) rb.resize(0); if (i === 8) rb.resize(6);"
          " if (i === 12) rb.resize(32); if (i === 16) rb.resize(11); if (i === 20) rb.resize(16);"
          " if (i === 28) rb.resize(3); var k = i % 9, j = k % 3; track[k] = i; fixed[j] = -i; bytes[k] = 3 * i;"
          " var p = 0; p += track[k]; p += bytes[k]; var x = track[k], y = fixed[j], z = bytes[k];"
          " if (!Object.is(x, Reflect.get(track, k)) || !Object.is(y, Reflect.get(fixed, j))"
          " || !Object.is(z, Reflect.get(bytes, k))) bad++;"
          " out.push(p + '=' + x + '/' + y + '/' + z + '/' + track.length + '/' + fixed.length); }"
          " print(out.join(' '), bad);",
            "0=0/0/0/4/2 4=1/-1/3/4/2 8=2/undefined/6/4/2 12=3/-247/9/4/2 NaN=undefined/undefined/undefined/0"
            "/0 NaN=undefined/undefined/undefined/0/0 NaN=undefined/undefined/undefined/0/0 NaN=undefined/und"
            "efined/undefined/0/0 NaN=undefined/undefined/undefined/1/0 6948=6921/undefined/27/1/0 NaN=undefi"
            "ned/undefined/30/1/0 NaN=undefined/undefined/33/1/0 48=12/-220/36/8/2 52=13/-13/39/8/2 56=14/und"
            "efined/42/8/2 60=15/771751921/45/8/2 NaN=undefined/undefined/48/2/0 NaN=undefined/undefined/51/2"
            "/0 13896=13842/undefined/54/2/0 76=19/undefined/57/2/0 80=20/undefined/60/4/2 84=21/-193/63/4/2 "
            "NaN=undefined/-22/66/4/2 NaN=undefined/undefined/69/4/2 NaN=undefined/1224736744/72/4/2 NaN=unde"
            "fined/-181/75/4/2 NaN=undefined/undefined/78/4/2 20844=20763/-27/81/4/2 NaN=undefined/undefined/"
            "84/0/0 NaN=undefined/undefined/undefined/0/0 NaN=undefined/undefined/undefined/0/0 NaN=undefined"
            "/undefined/undefined/0/0 NaN=undefined/undefined/undefined/0/0 NaN=undefined/undefined/undefined"
            "/0/0 NaN=undefined/undefined/undefined/0/0 NaN=undefined/undefined/undefined/0/0 0\n" },
        { "var b = new ArrayBuffer(32), whole = new Float64Array(b), part = new Uint8Array(b, 8, 8),"
          " other = new Int16Array(b), none = new Uint8ClampedArray(0), out = [];"
          " for (var i = 0; i < 12; i++) { if (i === 6) $262.detachArrayBuffer(other.buffer); var k = i % 4;"
          " whole[k] = i + 0.25; part[k] = i; none[k] = i; var p = 0, q = 0; p += whole[k]; p += part[k];"
          " q += none[k]; out.push(p + '=' + q + '=' + whole[k] + '/' + part[k] + '/' + other[k] + '/' + none[k]"
          " + '/' + part.length); } print(out.join(' '), whole.length, part.byteOffset);",
            "0.25=NaN=0.25/0/0/undefined/8 2.250000000000057=NaN=1.2500000000000568/1/0/undefined/8 4.25=NaN="
            "2.25/2/0/undefined/8 6.25=NaN=3.25/3/16336/undefined/8 8.25=NaN=4.25/4/0/undefined/8 10.25000000"
            "0001137=NaN=5.250000000001137/5/0/undefined/8 NaN=NaN=undefined/undefined/undefined/undefined/0 "
            "NaN=NaN=undefined/undefined/undefined/undefined/0 NaN=NaN=undefined/undefined/undefined/undefine"
            "d/0 NaN=NaN=undefined/undefined/undefined/undefined/0 NaN=NaN=undefined/undefined/undefined/unde"
            "fined/0 NaN=NaN=undefined/undefined/undefined/undefined/0 0 0\n" },
    };
    for (Loop const& test : cases) {
        Outcome outcome = run(std::string(prelude) + "(function () { " + test.source + " })();");
        EXPECT_EQ(outcome.err, "") << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
    }
}

// A compound sum of an element (`s += a[i]`) against the general addition of the element
// Reflect.get reads, for every kind and left sides that keep the integer road or leave it
// (-0, a sum past 2^53, a fraction, a string, a BigInt), over elements at each kind's edges and
// doubles that are whole in 32 bits or just not; and warm views whose numbers a collection
// hands to other views, at other offsets of another buffer.
TEST(TypedArrayScripts, element_sums_and_renumbered_views_agree_with_the_general_access)
{
    expect_in_function_with_and_without_gc_stress({
        { "var values = [0, 1, -1, 127, -128, 255, 256, 32767, -32768, 65535, 2 ** 31 - 1, -(2 ** 31),"
          " 2 ** 32 - 1, 2 ** 31, -(2 ** 31) - 1, 2 ** 31 - 0.5, -(2 ** 31) - 0.5, 0.5, -0, NaN, Infinity,"
          " -Infinity, 5e-324, 2 ** 53, 1e300, -2.5]; var lefts = [0, -0, 1, -7, 2 ** 53 - 2, -(2 ** 53) + 2,"
          " 0.25, NaN, 'x', 1n], bad = []; for (var C of kinds) { var a = new C(values.length);"
          " for (var i = 0; i < values.length; i++) a[i] = big(C) ? BigInt(Number.isFinite(values[i])"
          " && values[i] < 2 ** 60 ? Math.trunc(values[i]) : 3) : values[i]; for (var l of lefts) {"
          " var s = l, r = l; for (var i = 0; i < a.length; i++) { var e = l, want; try { e += a[i]; }"
          " catch (x) { e = x.name; } try { want = l + Reflect.get(a, i); } catch (x) { want = x.name; }"
          " if (!Object.is(e, want)) bad.push(C.name + ' ' + String(l) + ' ' + i); try { s += a[i];"
          " r = r + Reflect.get(a, i); } catch (x) { s = r = x.name; break; } } if (!Object.is(s, r))"
          " bad.push(C.name + ' sum ' + String(l)); } } print(bad.length ? bad.join() : 'same');",
            "same\n" },
        // The four views die after their loops filled the four cache slots; the collection gives
        // their numbers to `keep` and `wide`, whose own buffer gets the dead one's number.
        { "var jb = new ArrayBuffer(64), junk = []; for (var k = 0; k < 4; k++) junk.push(k % 2"
          " ? new Int32Array(jb, 16, 4) : new Float64Array(jb, 8, 4)); var keep = new Int32Array(8),"
          " wide = new Float64Array(8), s = 0; for (var i = 0; i < 8; i++) { keep[i] = i; wide[i] = i + 0.5; }"
          " for (var i = 0; i < 8; i++) { s += keep[i]; s += wide[i]; } for (var k = 0; k < 4; k++) {"
          " var j = junk[k]; for (var i = 0; i < 4; i++) { j[i] = 100 + k; s += j[i]; } } junk = null;"
          " jb = null; $262.gc(); var out = []; for (var i = 0; i < 8; i++) { var x = 0; x += keep[i];"
          " out.push(x, keep[i], wide[i]); keep[i] = -i; wide[i] += i; }"
          " print(s, out.join(), keep.join(), wide.join());",
            "1684 0,0,0.5,1,1,1.5,2,2,2.5,3,3,3.5,4,4,4.5,5,5,5.5,6,6,6.5,7,7,7.5 0,-1,-2,-3,-4,-5,-6,-7"
            " 0.5,2.5,4.5,6.5,8.5,10.5,12.5,14.5\n" },
    });
}

// The element roads answer from the view cache's address of a warm view only while its block
// stands: for every kind read in line, a view tracking a resizable buffer, a fixed view at an
// offset of it and a view of its own buffer, over passes that resize the buffer to its own
// length, shrink it past the fixed view, grow it, collect, replace the own view, detach the
// own buffer and then the shared one; each pass's sum of the three elements written must
// equal the sum of what Reflect.get reads, and the lengths follow.
TEST(TypedArrayScripts, warm_views_answer_from_the_cached_address_only_while_their_block_stands)
{
    expect_in_function_with_and_without_gc_stress({
        { "var plain = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array,"
          " Float32Array, Float64Array], out = []; for (var C of plain) { var n = C.BYTES_PER_ELEMENT,"
          " rb = new ArrayBuffer(8 * n, { maxByteLength: 32 * n }); var a = new C(rb), f = new C(rb, n, 4),"
          " o = new C(16), bad = 0, total = 0, seen = []; for (var i = 0; i < 40; i++) { if (i === 5)"
          " rb.resize(8 * n); if (i === 10) rb.resize(3 * n); if (i === 15) rb.resize(32 * n); if (i === 20)"
          " $262.gc(); if (i === 25) o = new C(16); if (i === 30) $262.detachArrayBuffer(o.buffer); if (i === 35)"
          " $262.detachArrayBuffer(rb); var k = i % 9, v = i * 37 - 300.5; a[k] = v; f[k % 5] = i; o[k] = -i;"
          " var s = 0; s += a[k]; s += f[k % 5]; s += o[k]; var want = 0 + Reflect.get(a, k) + Reflect.get(f, k % 5)"
          " + Reflect.get(o, k); if (!Object.is(s, want)) bad++; if (s === s) total += s; if (i % 5 === 4)"
          " seen.push(a.length + '/' + f.length + '/' + o.length); } out.push(C.name + ' ' + bad + ' ' + total"
          " + ' ' + seen.join()); } print(out.join('\\n'));",
            "Int8Array 0 -142 8/4/16,8/4/16,3/0/16,32/4/16,32/4/16,32/4/16,32/4/0,0/0/0\n"
            "Uint8Array 0 8306 8/4/16,8/4/16,3/0/16,32/4/16,32/4/16,32/4/16,32/4/0,0/0/0\n"
            "Uint8ClampedArray 0 3942 8/4/16,8/4/16,3/0/16,32/4/16,32/4/16,32/4/16,32/4/0,0/0/0\n"
            "Int16Array 0 6002 8/4/16,8/4/16,3/0/16,32/4/16,32/4/16,32/4/16,32/4/0,0/0/0\n"
            "Uint16Array 0 1841010 8/4/16,8/4/16,3/0/16,32/4/16,32/4/16,32/4/16,32/4/0,0/0/0\n"
            "Int32Array 0 6002 8/4/16,8/4/16,3/0/16,32/4/16,32/4/16,32/4/16,32/4/0,0/0/0\n"
            "Uint32Array 0 120259090290 8/4/16,8/4/16,3/0/16,32/4/16,32/4/16,32/4/16,32/4/0,0/0/0\n"
            "Float32Array 0 6006 8/4/16,8/4/16,3/0/16,32/4/16,32/4/16,32/4/16,32/4/0,0/0/0\n"
            "Float64Array 0 6006 8/4/16,8/4/16,3/0/16,32/4/16,32/4/16,32/4/16,32/4/0,0/0/0\n" },
    });
}

// Loops of one element store or sum (`a[i] = v`, `s += a[i]`) under a counting loop's own back
// edge, which the frame loop runs without dispatch between the body and the edge: against the
// general access (Reflect) and with every road off (a collection at each point where the
// interpreter looks for one declines them; the self-checking tables, slow under it, run without),
// with built-in fast calls on and off, over every kind and values at each kind's edges
// (clamps, -0, NaN, fractions, values that convert, BigInts), keys past the length and negative,
// bounds in a slot that are not Integers or convert on every pass (and there resize the buffer
// under the loop), left sides and stored values whose valueOf resizes or detaches, Arrays with
// holes that a prototype's accessor fills and frozen ones; and the stores of the counter itself
// (`a[i] = i`, `a[k] = i`), which the store's handler runs pass after pass on its own, from
// negative keys to keys past the view, over views whose buffer is resized between the loops or
// detached, a subclass's instance and a Proxy.
TEST(TypedArrayScripts, one_statement_element_loops_agree_with_the_general_access)
{
    // Each compares the loops with Reflect itself.
    Case const checked[] = {
        { "function fill(a, n, v) { for (let i = 0; i < n; i++) { a[i] = v; } } function fill8(a, v) { for (let "
          "i = 0; i < 8; i++) { a[i] = v; } } function keys(a, n) { for (let i = -2; i < n; i++) { a[i] = i; } "
          "} function slow(a, n, v) { for (var i = 0; i < n; i++) Reflect.set(a, i, v); } var values = [0, 1, "
          "-1, 127, 128, 255, 256, -129, 65535, 65536, 2 ** 31 - 1, 2 ** 31, -(2 ** 31) - 1, 2 ** 32 + 5, 2 ** "
          "53 - 1, 0.5, 254.5, 255.5, -0.5, -0, NaN, 1e300, -2.5, Infinity, -Infinity, '7', true, null, "
          "undefined, 5n, { valueOf() { return 3; } }]; var bad = []; for (var C of kinds) { for (var v of "
          "values) { var a = new C(6), b = new C(6), c = new C(6), e1 = '', e2 = ''; try { fill(a, 8, v); } "
          "catch (x) { e1 = x.name; } try { slow(b, 8, v); } catch (x) { e2 = x.name; } try { fill8(c, v); } "
          "catch (x) { } for (var i = 0; i < 6; i++) if (!Object.is(a[i], b[i]) || !Object.is(c[i], b[i])) "
          "bad.push(C.name + ' ' + String(v) + ' at ' + i); if (e1 !== e2) bad.push(C.name + ' ' + String(v) + "
          "' ' + e1 + '/' + e2); } if (!big(C)) { var k = new C(300), w = new C(300); keys(k, 303); for (var i "
          "= -2; i < 303; i++) Reflect.set(w, i, i); if (k.join() !== w.join() || k[-1] !== undefined) "
          "bad.push(C.name + ' keys'); } } print(bad.length ? bad.join() : 'same');",
            "same\n" },
        { "function sum(a, n, s) { for (let i = 0; i < n; i++) { s += a[i]; } return s; } function sum8(a, s) { "
          "for (let i = 0; i < 8; i++) { s += a[i]; } return s; } function slow(a, n, s) { for (var i = 0; i < "
          "n; i++) s = s + Reflect.get(a, i); return s; } function outcome(f) { try { return f(); } catch (x) { "
          "return x.name; } } var elements = [0, 1, -1, 127, -128, 255, 256, 32767, -32768, 65535, 2 ** 31 - 1, "
          "-(2 ** 31), 2 ** 32 - 1, 2 ** 31, -(2 ** 31) - 1, 2 ** 31 - 0.5, 0.5, -0.5, -0, NaN, Infinity, "
          "-Infinity, 5e-324, 2 ** -40, 1 - 2 ** -53, 2 ** 53, 1e300, -2.5]; var lefts = [0, -0, 1, -1, 7, 2 ** "
          "31 - 1, -(2 ** 31), 2 ** 53 - 2, -(2 ** 53) + 2, 0.25, -0.5, NaN, 'x', 1n, { valueOf() { return 3; } "
          "}]; var bad = []; for (var C of kinds) { for (var e of elements) { var a = new C(7); for (var i = 0; "
          "i < 7; i++) Reflect.set(a, i, big(C) ? BigInt(Number.isFinite(e) && Math.abs(e) < 2 ** 60 ? "
          "Math.trunc(e) : 3) : (i % 2 ? e : -e)); for (var l of lefts) { var want = outcome(() => slow(a, 7, "
          "l)), got = outcome(() => sum(a, 7, l)), past = outcome(() => sum(a, 9, l)); var eight = outcome(() "
          "=> sum8(a, l)), past_want = outcome(() => slow(a, 9, l)), eight_want = outcome(() => slow(a, 8, l)); "
          "if (!Object.is(got, want) || !Object.is(past, past_want) || !Object.is(eight, eight_want)) "
          "bad.push(C.name + ' ' + e + ' ' + String(l) + ' ' + got + '/' + want); } } } print(bad.length ? "
          "bad.join() : 'same');",
            "same\n" },
        { "function up(a) { for (let i = 0; i < 300; i++) { a[i] = i; } } function up_n(a, n) { for (let i = -3; i "
          "< n; i++) { a[i] = i; } } function one(a, k, n) { for (let i = 0; i < n; i++) { a[k] = i; } } function "
          "slow(a, from, n, k) { for (var i = from; i < n; i++) Reflect.set(a, k === undefined ? i : k, i); } "
          "function outcome(f, a) { try { f(); return a.join(); } catch (x) { return x.name; } } var bad = []; for "
          "(var C of kinds) { for (var len of [0, 1, 299, 300, 301]) { var a = new C(len), b = new C(len); if "
          "(outcome(() => up(a), a) !== outcome(() => slow(b, 0, 300), b)) bad.push(C.name + ' up ' + len); a = "
          "new C(len); b = new C(len); if (outcome(() => up_n(a, len + 5), a) !== outcome(() => slow(b, -3, len + "
          "5), b)) bad.push(C.name + ' up_n ' + len); for (var k of [-1, 0, len - 1, len, 2.5, '1']) { a = new "
          "C(len); b = new C(len); if (outcome(() => one(a, k, 50), a) !== outcome(() => slow(b, 0, 50, k), b)) "
          "bad.push(C.name + ' one ' + len + ' ' + k); } } var size = C.BYTES_PER_ELEMENT, results = []; for (var "
          "road of [up, (t) => slow(t, 0, 300)]) { var rb = new ArrayBuffer(100 * size, { maxByteLength: 400 * "
          "size }), t = new C(rb), u = new C(rb, 8 * size, 20), seen = []; for (var bytes of [100, 50, 350, 8, 0, "
          "200]) { rb.resize(bytes * size); seen.push(outcome(() => road(t), t) + '/' + outcome(() => road(u), "
          "u)); } $262.detachArrayBuffer(rb); seen.push(outcome(() => road(t), t) + ' ' + t.length); class D "
          "extends C {} var d = new D(10), p = new Proxy(new C(10), {}); seen.push(outcome(() => road(d), d), "
          "outcome(() => road(p), p)); results.push(seen.join()); } if (results[0] !== results[1]) bad.push(C.name "
          "+ ' views ' + results[0] + ' / ' + results[1]); } print(bad.length ? bad.join() : 'same');",
            "same\n" },
    };
    Case const printed[] = {
        { "function fill(a, n, v) { for (let i = 0; i < n; i++) { a[i] = v; } } function sum(a, n, s) { for "
          "(let i = 0; i < n; i++) { s += a[i]; } return s; } var rb = new ArrayBuffer(8, { maxByteLength: 16 "
          "}), t = new Uint8Array(rb), f = new Uint8Array(rb, 2, 4), k = 0; var n = { valueOf() { k++; if (k "
          "=== 3) rb.resize(5); if (k === 6) rb.resize(16); if (k === 9) rb.resize(3); return 12; } }; fill(t, "
          "n, 7); var o1 = t.join() + ' ' + f.length; fill(f, n, 9); print(o1, t.join(), f.length, k); for (var "
          "m of [2.5, '3', NaN, -1, 0, 1, 4, 9]) { var u = new Int16Array(4); try { fill(u, m, -3); } catch (e) "
          "{} print(String(m), u.join(), sum(u, m < 9 ? m : 4, 0)); } var g = new Uint8Array(rb); g.fill(2); "
          "print(sum(g, 20, { valueOf() { rb.resize(4); return 0; } }), sum(g, 20, { valueOf() { rb.resize(10); "
          "return 1; } }), g.length); var d = new Float64Array(4); d.fill(1.5); print(sum(d, 4, { valueOf() { "
          "$262.detachArrayBuffer(d.buffer); return 1; } }), d.length, sum(d, 4, 0)); var e = new "
          "Int32Array(4), c = 0; fill(e, 4, { valueOf() { c++; if (c === 2) $262.detachArrayBuffer(e.buffer); "
          "return c; } }); print(e.length, c); var s = new Int32Array(4); fill(s, 4, 2 ** 31); var w = 0; w = "
          "sum(s, 4, 2 ** 53 - 2 ** 33); print(s.join(), w, sum(s, 4, -0), Object.is(sum(new "
          "Float64Array([-0]), 1, -0), -0)); var log = []; Object.defineProperty(Array.prototype, 5, { set(v) { "
          "log.push(v); }, get() { return 100; }, configurable: true }); var arr = [1, 2, 3, 4, 5, , 7, 8]; "
          "fill(arr, 8, 9); var r1 = sum(arr, 8, 0); delete Array.prototype[5]; var arr2 = [1, 2, 3]; "
          "fill(arr2, 6, 'x'); var fr = Object.freeze([1, 2, 3]); fill(fr, 3, 0); print(arr.join(), log.join(), "
          "r1, arr2.join(), arr2.length, fr.join(), sum([1, 2.5, , 4], 4, 0), sum(['a', 1], 2, 0));",
            "7,7,7 0 7,7,7 0 26\n"
            "2.5 -3,-3,-3,0 -9\n"
            "3 -3,-3,-3,0 -9\n"
            "NaN 0,0,0,0 0\n"
            "-1 0,0,0,0 0\n"
            "0 0,0,0,0 0\n"
            "1 -3,0,0,0 -3\n"
            "4 -3,-3,-3,-3 -12\n"
            "9 -3,-3,-3,-3 -12\n"
            "NaN NaN 10\n"
            "NaN 0 NaN\n"
            "0 4\n"
            "-2147483648,-2147483648,-2147483648,-2147483648 9007182074871808 -8589934592 true\n"
            "9,9,9,9,9,,9,9 9 163 x,x,x,x,x,x 6 1,2,3 NaN 0a1\n" },
    };
    Options stressed;
    stressed.gc_stress = 0;
    Options direct;
    direct.fast_calls = false;
    for (Options const& options : { Options {}, stressed, direct }) {
        for (Case const& test : printed) {
            Outcome outcome = run(std::string(prelude) + "(function () { " + test.source + " })();", options);
            EXPECT_EQ(outcome.err, "") << test.source;
            EXPECT_EQ(outcome.out, test.out) << test.source;
        }
    }
    for (Options const& options : { Options {}, direct }) {
        for (Case const& test : checked) {
            Outcome outcome = run(std::string(prelude) + "(function () { " + test.source + " })();", options);
            EXPECT_EQ(outcome.err, "") << test.source;
            EXPECT_EQ(outcome.out, test.out) << test.source;
        }
    }
}

// The back edge those loops take in line charges the step budget and keeps the instruction
// budget's mark as the edge's own handler does, and so do the passes of `a[i] = i` that the
// store's handler runs on its own: an endless loop after them is interrupted at the same pass as
// when a collection at every point declines the roads, the pass each row names.
TEST(TypedArrayScripts, one_statement_element_loops_keep_the_budgets)
{
    struct BudgetCase {
        char const* source;
        uint32_t steps;
        char const* last_line;
    };
    BudgetCase const cases[] = {
        { "function fill(a, n, v) { for (let i = 0; i < n; i++) { a[i] = v; } } function sum8(a, s) { for (let "
          "i = 0; i < 8; i++) { s += a[i]; } return s; } var a = new Int32Array(64), s = 0; for (var r = 0; r < "
          "100; r++) { fill(a, 64, r); s = sum8(a, s); } for (var i = 0; ; i++) { if (i % 16 === 0) print(i, "
          "s); }",
            300000, "\n3360 39600\n" },
        { "(function () { function store(a, n) { for (let i = 0; i < n; i++) { a[i] = i; } } function store_k(a) { "
          "for (let i = 0; i < 350; i++) { a[i] = i; } } function at(a, k, n) { for (let i = 0; i < n; i++) { a[k] "
          "= i; } } function from(a, n) { for (let i = -3; i < n; i++) { a[i] = i; } } var kinds = [Int8Array, "
          "Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array, Float64Array]; var s = "
          "0; for (var r = 0; r < 2; r++) { for (var C of kinds) { var a = new C(300); store(a, 300 + r * 7); "
          "store_k(new C(350 - r)); at(a, r, 150); from(a, 320); s = (s + a[r] + a[299] + a[200]) % 1000003; } } "
          "for (var i = 0; ; i++) { print(i, s); } })();",
            400000, "\n4126 6368\n" },
    };
    for (BudgetCase const& test : cases) {
        Options counted;
        counted.steps = test.steps;
        Options stressed = counted;
        stressed.gc_stress = 0;
        Outcome const in_line = run(test.source, counted);
        Outcome const declined = run(test.source, stressed);
        EXPECT_EQ(in_line.status, 3);
        EXPECT_EQ(in_line.err, "Script terminated: interrupted\n");
        EXPECT_EQ(in_line.out, declined.out);
        // The last pass printed before the interruption.
        EXPECT_TRUE(in_line.out.ends_with(test.last_line)) << in_line.out.size();
    }
}

TEST(TypedArrayScripts, bad_input_is_refused_with_its_error)
{
    Options options;
    options.memory_limit = 8 << 20;
    expect_output(
        {
            { "t(() => new ArrayBuffer(2 ** 32)); t(() => new ArrayBuffer(2 ** 31));"
              "t(() => new ArrayBuffer(0, { maxByteLength: 2 ** 31 }));",
                "RangeError: Allocation too large\nRangeError: Out of memory: allocation over the heap limit\n"
                "RangeError: Out of memory: allocation over the heap limit\n" },
            { "var read = 0, like = { length: 2 ** 53 - 1, get 0() { read++; return 1; } };"
              "t(() => new Uint8Array(2 ** 53 - 1)); t(() => Int8Array.from(like)); t(() => new "
              "Int8Array(4).set(like));"
              "t(() => new DataView(new ArrayBuffer(1)).getInt8(2 ** 53 - 1)); print(read);",
                "RangeError: Allocation too large\nRangeError: Allocation too large\n"
                "RangeError: source length out of target bounds\nRangeError: Index out of bounds\n0\n" },
        },
        options);
}

TEST(TypedArrayScripts, huge_lengths_meet_the_heap_limit)
{
    Options options;
    options.memory_limit = 8 << 20;
    for (char const* source : { "new Float64Array(2 ** 28);", "new Uint8Array(2 ** 31);",
             "new Int8Array(1024).map(() => 0); new Int32Array(2 ** 29).toSorted();" }) {
        Outcome outcome = run(std::string("try { ") + source + " } catch (e) { print(e.name); }", options);
        if (outcome.status == 0) {
            EXPECT_EQ(outcome.out, "RangeError\n") << source;
        } else {
            EXPECT_EQ(outcome.status, 3) << source << outcome.err;
        }
    }
}
}
}

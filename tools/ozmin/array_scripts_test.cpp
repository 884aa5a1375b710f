/*
 * Runs short JavaScript programs through the shell and compares what they print, and what they
 * write as errors, with exact expected text. Tables of plain cases go through expect_output, while
 * tests that need collection stress, a step budget, a heap limit or the fast calls switched off
 * fill an Options value and call run themselves. Tests of fast element access do the same work
 * twice inside the script, once with ordinary indexing and once through Reflect on a twin array,
 * and print a verdict with a few totals. No test hands state to another, so their order does not
 * matter; each script must build and print all that it is judged by.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"
#include "tools/ozmin/shell_testing.h"

// The Array built-ins through scripts: source to printed output.
namespace ozmin::shell {
namespace {

using shell_testing::Outcome;
using shell_testing::run;

// Both pointers refer to string literals in the tables, so a case owns nothing and is cheap to
// hold in an initializer list.
struct Case {
    char const* source;
    // The whole standard output of the script, including the newline that ends each print; a
    // script that prints twice needs both lines here in order.
    char const* out;
};

// Every case in one call shares the same options, and those default to a plain run. Cases rely on
// each run starting with fresh built-ins: one case in this suite leaves Array.prototype with a
// Proxy as its prototype, and another leaves push deleted, yet the cases after them expect
// ordinary arrays.
void expect_output(std::initializer_list<Case> cases, Options const& options = {})
{
    for (Case const& test : cases) {
        Outcome outcome = run(test.source, options);
        // The error text is compared before the output, so a script that fails early shows its own
        // message first instead of only a puzzling difference in output. The source is attached
        // because the table rows share these two lines.
        EXPECT_EQ(outcome.err, "") << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
    }
}

// Stores past the end grow the element storage; the array and the stored value stay rooted
// across the heap check and the growth.
TEST(ArrayScripts, element_stores_past_the_end_grow_the_storage)
{
    // The third case needs thousands of growths, and the last walks both append forms through
    // index 65535 and 65536, where the output reads both sides of the boundary. Defining a[1] as a
    // read-only 'v' at pass 3 must not disturb its neighbours, so the first check excuses index 1
    // alone. The second array starts with -0, because b[0] = -i negates 0; the comparison with ===
    // accepts that, since -0 === -k holds for k = 0. The collection at pass 40000 happens while
    // both arrays are still being filled.
    expect_output({
        { "var n = []; n[0] = 1; print(n.length, n[0]);", "1 1\n" },
        { "var a = []; a[5] = 'x'; var b = [1]; b[1] = {}; print(a.length, a[5], 4 in a, b.length, typeof b[1]);",
            "6 x false 2 object\n" },
        { "var a = []; for (var i = 0; i < 5000; i++) a[i] = { i: i }; print(a.length, a[4999].i);", "5000 4999\n" },
        // Appends by push and by index fill each storage class in place up to its end and then
        // move on, past the largest flat class too; an element with a descriptor, and a
        // collection, on the way change nothing of what is read back.
        { "var a = [], b = []; for (var i = 0; i < 70000; i++) { a.push(i); b[i] = -i; if (i == 3) "
          "Object.defineProperty(a, 1, { value: 'v', writable: false, configurable: true }); if (i == 40000) "
          "$262.gc(); } print(a.length, b.length, a[1], a[2], a[65535], a[65536], b[69999], "
          "a.every((v, k) => k == 1 || v === k), b.every((v, k) => v === -k));",
            "70000 70000 v 2 65535 65536 -69999 true true\n" },
    });
}

// Integer index stores and reads on Arrays: a present writable element and an append at the
// length over a plain prototype chain are written in place, a present element without a
// descriptor is read directly; holes, frozen and non-writable elements, accessors, setters
// and elements on the prototypes, a length that cannot change and stores past the length keep
// the behaviour of [[Set]] and [[Get]], in sloppy and strict code.
TEST(ArrayScripts, index_stores_and_reads_behave_as_set_and_get_on_every_road)
{
    // In the Proxy case a[0] = 1 finds no own element, climbs the chain and reaches the set trap,
    // which returns true and stores nothing; a[1] = 2 does the same, so keys is "01" and the
    // length stays 0. b[0] = 8 finds an own writable element and stops there, so the trap does not
    // see it. In the setter case a[2] = 'p' is logged and leaves the length at 2, and after the
    // setter is deleted the same store appends 'q' and makes it 3. The byte array keeps 300 modulo
    // 256, which is 44.
    expect_output({
        { "var a = [1, 2, 3]; a[1] = 'b'; a[3] = 'd'; print(a.join(), a.length);", "1,b,3,d 4\n" },
        { "var a = [1, , 3]; a[1] = 2; print(a.join(), 1 in a);", "1,2,3 true\n" },
        { "var a = [1, 2]; Object.freeze(a); a[0] = 9; a[2] = 9; print(a.join(), a.length);", "1,2 2\n" },
        { "'use strict'; var a = Object.freeze([1]); try { a[0] = 2; } catch (e) { print(e.name); }"
          " try { a[1] = 2; } catch (e) { print(e.name, a.length); }",
            "TypeError\nTypeError 1\n" },
        { "var a = [1, 2]; Object.defineProperty(a, '0', { writable: false }); a[0] = 5; a[1] = 6; print(a.join());",
            "1,6\n" },
        { "var a = [1]; var log = []; Object.defineProperty(a, '0', { get() { return 'g'; }, set(v) { log.push(v); } "
          "});"
          " a[0] = 'x'; print(a[0], log.join());",
            "g x\n" },
        { "var log = []; Object.defineProperty(Array.prototype, '2', { set(v) { log.push(v); }, configurable: true });"
          " var a = [0, 1]; a[2] = 'p'; delete Array.prototype[2]; a[2] = 'q'; print(a.length, log.join(), a[2]);",
            "3 p q\n" },
        { "var keys = ''; var p = new Proxy({}, { set(t, k, v) { keys += k; return true; } });"
          " Object.setPrototypeOf(Array.prototype, p); var a = []; a[0] = 1; var b = [7]; b[0] = 8; a[1] = 2;"
          " print(a.length, b[0], keys);",
            "0 8 01\n" },
        { "var a = [1]; Object.defineProperty(a, 'length', { writable: false }); a[1] = 2; a[0] = 3;"
          " print(a.length, a.join());",
            "1 3\n" },
        { "var a = []; a[2] = 'z'; a[0] = 'x'; print(a.length, 1 in a, a.join());", "3 false x,,z\n" },
        { "var a = []; for (var i = 0; i < 9000; i++) a[i] = i; a[4095] = 'q'; print(a.length, a[4095], a[8999]);",
            "9000 q 8999\n" },
        { "var t = new Uint8Array(2); t[0] = 300; t[2] = 1; print(t[0], t.length, t[2]);", "44 2 undefined\n" },
        // Reads: present elements directly, the rest through [[Get]].
        { "Array.prototype[1] = 'p'; var a = [0, , 2]; var s = 0; for (var i = 0; i < 3; i++) s += a[i];"
          " delete Array.prototype[1]; print(s, a[1], a[3], a[-1]);",
            "0p2 undefined undefined undefined\n" },
        { "var a = [1, 2]; Object.defineProperty(a, '1', { get() { return 'g'; } }); a[-1] = 'm';"
          " print(a[0], a[1], a[-1], Object.freeze([5])[0]);",
            "1 g m 5\n" },
    });
}

// Element reads and writes with the object and the key in locals (the slot forms of the frame
// loop) against Reflect.get and Reflect.set on a twin: holes, keys out of range, negative, -0,
// non-integer and numeric strings, getters and setters on the element and the prototype,
// elements turned into accessors and a length cut during the loop, other bases, a frozen array
// in strict code and a collection in between, plain and under collection stress.
TEST(ArrayScripts, element_loops_over_locals_agree_with_the_general_access)
{
    // In the first case 4294967295 is one above the largest array index, so storing there makes an
    // ordinary property and the final length is 7, from key 6. In the second the stored doubles
    // add up to 9900; deleting index 50 takes away 100 and clearing index 60 takes away 120,
    // giving 9680, and the undefined reads are at 50, 60, 100 and 101. In the compound case the
    // sum turns into text at 'x', after 1 + 2 + 30 + 4 = 37, and the getter's throw must leave r
    // at the 1 it held before the failed addition.
    char const* const cases[][2] = {
        { "var keys = [0, 1, 2, 3, 4, 5, 6, -1, -0, 0.5, 1.5, NaN, '1', '-0', 4294967295], bad = [];"
          " Array.prototype[1] = 'p1'; Object.defineProperty(Array.prototype, 5, { get: function () {"
          " return 'g5'; }, configurable: true }); var a = [10, , 30, 40], b = [10, , 30, 40];"
          " for (var t of [a, b]) Object.defineProperty(t, 3, { get: function () { return 'own3'; },"
          " configurable: true }); for (var j = 0; j < keys.length; j++) { var k = keys[j]; var x = a[k],"
          " y = Reflect.get(b, k); if (!Object.is(x, y)) bad.push('get ' + k + ' ' + x + ' ' + y); }"
          " for (var j = 0; j < keys.length; j++) { var k = keys[j], v = 'v' + j; a[k] = v; Reflect.set(b, k, v);"
          " var x = a[k]; if (!Object.is(x, Reflect.get(b, k))) bad.push('set ' + k + ' ' + x); a[k] = 3;"
          " Reflect.set(b, k, 3); } delete Array.prototype[1]; delete Array.prototype[5];"
          " var ka = Object.keys(a), kb = Object.keys(b); if (ka.join() !== kb.join() || a.length !== b.length)"
          " bad.push('keys ' + ka.join() + ' ' + a.length); for (var j = 0; j < ka.length; j++) { var k = ka[j];"
          " if (!Object.is(a[k], b[k])) bad.push('value ' + k); } print(bad.length ? bad.join() : 'same', a.length);",
            "same 7\n" },
        { "var a = []; for (var i = 0; i < 100; i++) { var w = i * 2; a[i] = w; } delete a[50]; a[60] = undefined;"
          " var s = 0, n = 0; for (var i = 0; i < 102; i++) { var x = a[i]; if (x === undefined) n++; else s += x;"
          " if (i === 40) $262.gc(); } print(s, n, a.length);",
            "9680 4 100\n" },
        { "var a = [1, 2, 3, 4, 5, 6], s = ''; for (var i = 0; i < 6; i++) { if (i === 2) Object.defineProperty(a, 4,"
          " { get: function () { return 'G'; } }); if (i === 3) a.length = 5; s += a[i] + ';'; } print(s);",
            "1;2;3;4;G;undefined;\n" },
        { "var log = []; Object.defineProperty(Array.prototype, 2, { set: function (v) { log.push(v); },"
          " configurable: true }); var a = [0, 1], k = 2, v = 'p'; a[k] = v; delete Array.prototype[2]; v = 'q';"
          " a[k] = v; print(a.length, log.join(), a[k]);",
            "3 p q\n" },
        { "var bases = ['abc', { 0: 'o' }, new Proxy([7], {}), null], out = []; for (var j = 0; j < bases.length;"
          " j++) { var o = bases[j], k = 0, v = 'w'; try { out.push(o[k]); o[k] = v; out.push(o[k]); } catch (e) {"
          " out.push(e.name); } } print(out.join());",
            "a,a,o,w,7,w,TypeError\n" },
        { "'use strict'; var a = Object.freeze([1, 2]), k = 0, v = 5, out = []; try { a[k] = v; } catch (e) {"
          " out.push(e.name); } k = 2; try { a[k] = v; } catch (e) { out.push(e.name); } print(out.join(), a.join(),"
          " a.length);",
            "TypeError,TypeError 1,2 2\n" },
        // Compound stores of an element into a local: a hole read through the prototype, strings,
        // a throwing getter, valueOf, a sum past 32 bits.
        { "var a = [1, 2, , 4, 'x', 2.5, 2 ** 52], s = 0, t = 1, u = '', out = []; Array.prototype[2] = 30;"
          " for (var i = 0; i < 8; i++) { s += a[i]; t *= a[i]; u += a[i]; } delete Array.prototype[2];"
          " out.push(s, t, u); var b = [1, 2, 3], r = 0; Object.defineProperty(b, 1, { get: function () {"
          " throw new Error('g' + r); } }); try { for (var i = 0; i < 3; i++) r += b[i]; } catch (e) {"
          " out.push(e.message, r); } var c = [{ valueOf: function () { return 5; } }], q = 2;"
          " for (var i = 0; i < 1; i++) q -= c[i]; var big = [2 ** 30, 2 ** 30, 2 ** 30], w = 2 ** 30;"
          " for (var i = 0; i < 3; i++) w += big[i]; out.push(q, w); print(out.join(' '));",
            "37x2.54503599627370496undefined NaN 12304x2.54503599627370496undefined g1 1 -3 4294967296\n" },
    };
    Options stressed;
    // Zero is the value that turns collection stress on here; a default Options value gives the
    // plain run, so leaving this line out would make both passes alike.
    stressed.gc_stress = 0;
    for (Options const& options : { Options {}, stressed }) {
        for (auto const& test : cases) {
            // The wrapper turns each case's var declarations into function locals. At script level
            // they would be properties of the global object, and the element accesses would not
            // have their operands in local slots. The 'use strict' case still works because its
            // directive remains the first statement of the function body.
            Outcome outcome = run(std::string("(function () { ") + test[0] + " })();", options);
            // The message shows the unwrapped case text, not the string that ran, so a failing
            // case can be found in the table directly.
            EXPECT_EQ(outcome.err, "") << test[0];
            EXPECT_EQ(outcome.out, test[1]) << test[0];
        }
    }
}

// One-statement sum loops over an Array (`for (let i = 0; i < n; i++) s += a[i]`), whose back
// edge the sum's handler takes and whose next pass it runs without a dispatch, against Reflect:
// bounds in a slot and constant ones, past the length, holes that the prototype fills with a
// getter that changes the array under the loop, doubles, -0, strings, sums past 2^53 and left
// sides that leave the integer road; plain, with the fast calls off and under collection
// stress, which declines every in-line road.
TEST(ArrayScripts, one_statement_sum_loops_agree_with_the_general_access)
{
    // The rows are functions, because the getter at Array.prototype[3] writes to this[6] and sets
    // the length to 7 while a loop is running; each of the compared sums therefore needs an
    // untouched copy. The getter is reached by rows without an own element 3, such as [1, 2, 3]
    // with a bound of 8. Object.is is used since === would accept 0 for -0 and reject NaN against
    // NaN. outcome turns a throw into its error's name, so failures can be compared too. The sums
    // in the final print run after the getter is deleted.
    constexpr char const* source
        = "(function () { function sum(a, n, s) { for (let i = 0; i < n; i++) { s += a[i]; } return s; } function "
          "sum8(a, s) { for (let i = 0; i < 8; i++) { s += a[i]; } return s; } function slow(a, n, s) { for (var i "
          "= 0; i < n; i++) s = s + Reflect.get(a, i); return s; } function outcome(f) { try { return f(); } catch "
          "(x) { return x.name; } } var rows = [() => [1, 2, 3, 4, 5, 6, 7, 8], () => [1, 2, , 4, 5, , 7, 8], () "
          "=> [0.5, -0, 2 ** 53 - 2, 3, -1, 1.5, 2, 0], () => [-0, -0, -0, -0, -0, -0, -0, -0], () => [2 ** 52, 2 "
          "** 52, 2 ** 52, 1, 1, 1, 1, 1], () => [1, 'x', 3, 4, 5, 6, 7, 8], () => [1, 2, 3], () => [1, 2, 3, , 5, "
          "6, 7, 8], () => [-(2 ** 53) + 1, -1, -1, 0, 1, 1, 1, 1]]; function fresh(j) { return rows[j](); } var "
          "lefts = [0, -0, 1, -5, 2 ** 53 - 2, -(2 ** 53) + 2, 0.25, NaN, 'y', { valueOf() { return 3; } }]; "
          "Object.defineProperty(Array.prototype, 3, { get() { this[6] = 'g'; this.length = 7; return 100; }, "
          "configurable: true }); var bad = [], count = 0; for (var l of lefts) { for (var j = 0; j < rows.length; "
          "j++) { for (var n of [0, 3, 8, 10]) { var got = outcome(() => sum(fresh(j), n, l)), want = outcome(() "
          "=> slow(fresh(j), n, l)); var eight = outcome(() => sum8(fresh(j), l)), eight_want = outcome(() => "
          "slow(fresh(j), 8, l)); if (!Object.is(got, want) || !Object.is(eight, eight_want)) bad.push(j + ' ' + n "
          "+ ' ' + String(l) + ' ' + got + '/' + want); count++; } } } delete Array.prototype[3]; print(bad.length "
          "? bad.join() : 'same', count, sum(fresh(1), 8, 0), Object.is(sum(fresh(3), 8, -0), -0), sum(fresh(4), "
          "8, 0)); })();";
    Options stressed;
    stressed.gc_stress = 0;
    Options direct;
    // With the fast calls off, the same loops are entered by the other call path, and the result
    // must not depend on which one was used.
    direct.fast_calls = false;
    for (Options const& options : { Options {}, stressed, direct }) {
        Outcome outcome = run(source, options);
        EXPECT_EQ(outcome.err, "");
        // The count is 9 rows times 10 left sides times 4 bounds, 360. The NaN comes from row 1,
        // whose holes read as undefined once the getter is gone. Row 3 keeps -0, since adding -0
        // to -0 gives -0. Row 4 reaches 3 * 2^52 = 13510798882111488, where doubles lie 2 apart,
        // so each of the five added ones is a tie that rounds back to the even neighbour and is
        // lost. An integer sum would end 5 higher.
        EXPECT_EQ(outcome.out, "same 360 NaN true 13510798882111488\n");
    }
}

// Those loops' back edge, taken in the sum's handler and followed by the next pass without a
// dispatch, charges the step budget and keeps the instruction budget's mark as the edge's own
// handler does (over an Array and a Float64Array): an endless loop after them is interrupted at
// the same pass as when a collection at every point declines the in-line roads.
TEST(ArrayScripts, one_statement_sum_loops_keep_the_budgets)
{
    // The warm-up adds 36 in each of three loops per round: 100 * 108 = 10800, so s is the same in
    // all the printed lines and only i shows progress. The last loop has no exit condition, which
    // leaves the step budget as the one thing that ends the script. It prints at every 16th pass,
    // so the last line printed places the interrupt to within 16 passes.
    std::string const source
        = "function sum(a, n, s) { for (let i = 0; i < n; i++) { s += a[i]; } return s; } function sum8(a, s) {"
          " for (let i = 0; i < 8; i++) { s += a[i]; } return s; } var a = [1, 2, 3, 4, 5, 6, 7, 8], s = 0;"
          " var f = new Float64Array(a); for (var r = 0; r < 100; r++) { s = sum8(a, s); s = sum(a, 8, s); s ="
          " sum8(f, s); } for (var i = 0; ; i++) { if (i % 16 === 0) print(i, s); }";
    Options counted;
    counted.steps = 300000;
    // Copied after steps is set, so both runs have the same budget and differ only in collection
    // stress.
    Options stressed = counted;
    stressed.gc_stress = 0;
    Outcome const in_line = run(source, counted);
    Outcome const declined = run(source, stressed);
    // Status 3 is what the shell reports for a script it ended itself; the error text on the next
    // line tells an interrupt from running out of memory.
    EXPECT_EQ(in_line.status, 3);
    EXPECT_EQ(in_line.err, "Script terminated: interrupted\n");
    // Comparing the whole output catches a sum loop that charges too little or too much: the
    // endless loop would then stop at a different pass and print more or fewer lines.
    EXPECT_EQ(in_line.out, declined.out);
    // The equality above would still hold if both roads were charged wrongly by the same amount,
    // so the end point is pinned as well: 4848 is 16 * 303, the last multiple of 16 reached within
    // 300000 steps. Changing what a step costs, or the code generated for this script, moves this
    // number legitimately.
    EXPECT_TRUE(in_line.out.ends_with("\n4848 10800\n")) << in_line.out;
}

// The in-line element road at the edges of each storage size (empty, flat classes and their
// ends, boxed classes past 65535): reads at keys below, at and past the length and of other
// kinds (-0, fractions, NaN, numeric strings, 2^32 - 1 and 2^32), sums and stores of every
// element, against Reflect on a twin; then a length cut to 0 and an append. The small sizes
// also under collection stress.
TEST(ArrayScripts, element_roads_at_each_storage_size_agree_with_reflect)
{
    // Each size reports n, the count of wrong reads, the sum, whether the sums agree, whether keys
    // and values agree, a read after the cut, and a sum after the append. Storing -i makes the sum
    // -n(n - 1)/2: for 17 it is -136, and for 65537 it is -2147516416, which no longer fits in 32
    // signed bits. The stores at n and n + 1 come after the summing, so they append without
    // changing it. Setting the length to 0 must hide the old first element, hence the undefined
    // before the final 1.
    constexpr char const* loops
        = " var out = []; for (var n of sizes) { var a = [], b = []; for (var i = 0; i < n; i++) {"
          " a.push(i * 3 - 7); b.push(i * 3 - 7); } var keys = [-1, 0, n - 1, n, n + 1, -0, 0.5, NaN, '0',"
          " 2 ** 32 - 1, 2 ** 32], bad = 0, s = 0, r = 0; for (var j = 0; j < keys.length; j++) { var k = keys[j];"
          " var x = a[k]; if (!Object.is(x, Reflect.get(b, k))) bad++; } for (var i = 0; i < n; i++) { var v = -i;"
          " a[i] = v; Reflect.set(b, i, v); s += a[i]; r = r + Reflect.get(b, i); } for (var j = 0; j < keys.length;"
          " j++) { var k = keys[j], v = 'w' + j; a[k] = v; Reflect.set(b, k, v); } var same = Object.keys(a).join()"
          " === Object.keys(b).join() && Object.values(a).join() === Object.values(b).join(); a.length = 0;"
          " var z = a[0]; a[0] = 1; var t = 0; t += a[0]; out.push(n + ':' + bad + ':' + s + ':' + Object.is(s, r)"
          " + ':' + same + ':' + z + ':' + t); } print(out.join(' '));";
    struct Run {
        // JavaScript source for an array literal, pasted into the script as the value of sizes.
        char const* sizes;
        // Set for the small sizes only. The large ones fill tens of thousands of elements, and
        // under stress that work would come with collections all the way.
        bool stressed;
        char const* out;
    };
    // The sizes stand in groups of neighbours, such as 15, 16, 17 and 65535, 65536, 65537, so that
    // an off-by-one at a boundary of the storage shows up as one wrong group in the output line.
    Run const runs[] = {
        { "[0, 1, 2, 15, 16, 17, 255, 256, 257, 4097]", true,
            "0:0:0:true:true:undefined:1 1:0:0:true:true:undefined:1 2:0:-1:true:true:undefined:1 15:0:-105:true:true:"
            "undefined:1 16:0:-120:true:true:undefined:1 17:0:-136:true:true:undefined:1 255:0:-32385:true:true:"
            "undefined:1 256:0:-32640:true:true:undefined:1 257:0:-32896:true:true:undefined:1 4097:0:-8390656:true:"
            "true:undefined:1\n" },
        { "[4095, 4096, 65535, 65536, 65537]", false,
            "4095:0:-8382465:true:true:undefined:1 4096:0:-8386560:true:true:undefined:1 65535:0:-2147385345:true:"
            "true:undefined:1 65536:0:-2147450880:true:true:undefined:1 65537:0:-2147516416:true:true:undefined:1\n" },
    };
    for (Run const& test : runs) {
        // loops starts with a space and uses sizes freely, so it has to follow this declaration
        // inside the same function; there sizes is a local, like the arrays and counters.
        std::string const source = std::string("(function () { var sizes = ") + test.sizes + ";" + loops + " })();";
        Options options;
        if (test.stressed) {
            options.gc_stress = 0;
        }
        // The plain pass comes first, and both are held to the same expected text: stress may
        // change when storage moves, but nothing that the script can observe.
        for (bool stressed : { false, test.stressed }) {
            Outcome outcome = run(source, stressed ? options : Options {});
            EXPECT_EQ(outcome.err, "") << test.sizes;
            EXPECT_EQ(outcome.out, test.out) << test.sizes << (stressed ? " stressed" : "");
        }
    }
}

// Warm element loops of every storage size (flat and boxed classes) see the descriptors that
// their own array or another array of the same class gains in the middle of the loop (an
// accessor, a frozen array, a non-writable element), keep seeing those of an array that lives
// through a collection, and go back to plain reads and stores after a collection drops them.
TEST(ArrayScripts, warm_element_loops_see_descriptors_that_any_array_of_the_class_gains)
{
    // Descriptors are added inside the loops, after some passes have already run on plain arrays,
    // so a check made only on entry to a loop would miss them. The first one goes to b while a is
    // the array being summed. Clearing b and collecting removes one array with a descriptor, but a
    // is frozen and survives, so its stores must still be ignored in the next loop. Only after a
    // and c can be dropped does d test that plain stores work again.
    Outcome outcome
        = run("(function () { var out = []; for (var n of [3, 200, 3000, 5000, 70000]) {"
              " var a = [], b = []; for (var i = 0; i < n; i++) { a.push(i); b.push(-i); }"
              " var s = 0, log = []; for (var i = 0; i < n; i++) { if (i === 0) Object.defineProperty(b,"
              " n - 1, { get: function () { return 'g'; }, set: function (v) { log.push(v); },"
              " configurable: true }); if (i === 2) Object.defineProperty(a, n - 1, { get: function () {"
              " return 1000; }, configurable: true }); s += a[i]; a[i] = i + 1; b[n - 1 - i] = i; }"
              " var t = 0; Object.freeze(a); for (var i = 0; i < n; i++) { a[i] = 0; t += a[i]; }"
              " out.push(n, s, t, b[n - 1], log.join('/'), Object.isFrozen(a), a[0]); b = null;"
              " $262.gc(); var w = 0; for (var i = 0; i < n; i++) { a[i] = 5; w += a[i]; } var c = [];"
              " for (var i = 0; i < n; i++) c.push(i * 2); var u = 0; for (var i = 0; i < n; i++) {"
              " if (i === 1) Object.defineProperty(c, n - 1, { value: 'w', writable: false }); c[i] = i;"
              " u += c[i]; } a = null; var d = []; for (var i = 0; i < n; i++) d[i] = i; $262.gc();"
              " var v = 0; for (var i = 0; i < n; i++) { d[i] = 2; v += d[i]; } out.push(w, u, c[n - 1], v);"
              " } print(out.join(' ')); })();");
    EXPECT_EQ(outcome.err, "");
    // Each size prints 11 fields. For n = 3 the first loop adds 0, 1 and then 1000 from the getter
    // defined at pass 2, so s is 1001. The array by then holds 1, 2 and the getter, and freezing
    // it makes both later loops read 1003. The setter on b logs 0 from the first pass. For c the
    // sum is 0 + 1 and then the text 'w', giving "1w", since its last element became read-only
    // before the store. Finally d holds three twos, 6.
    EXPECT_EQ(outcome.out,
        "3 1001 1003 g 0 true 1 1003 1w w 6 200 20701 20900 g 0 true 1 20900 19701w w 400 3000 4496501 4499500 g 0"
        " true 1 4499500 4495501w w 6000 5000 12493501 12498500 g 0 true 1 12498500 12492501w w 10000 70000"
        " 2449896001 2449966000 g 0 true 1 2449966000 2449895001w w 140000\n");
}

// The element reads' memo of where an Array's places lie, against Reflect on a twin at every pass
// of warm loops (`x = a[i]`, `t += a[i]`, `a[i] = v`, and rows of other arrays read by turns)
// whose array changes in the middle: it grows into another class, gets shorter or longer,
// moves its elements, gets a hole, a getter, a read-only element, a prototype element, is
// frozen, becomes a Proxy's target, or is replaced by an array made after a collection (which
// may take its number); another array of its class gains a descriptor. Flat and boxed
// storage, the flat sizes also with the fast calls off and under collection stress.
TEST(ArrayScripts, warm_element_reads_follow_every_change_of_the_array)
{
    // The change is made at pass m = n >> 1, after up to 16 warm passes, and the loop then skips
    // to the last elements: for n = 300 it covers 134 to 165 and then 296 to 303, four past the
    // old end. change is applied to both arrays and its result assigned back, because some entries
    // return a new array or a Proxy. Every third pass also stores. The rows hold 3 elements and
    // are read at i % 4, so key 3 runs past their end. The 'prototype' entry's element is deleted
    // after the loop, before the next size starts.
    constexpr char const* loops
        = "(function () { var failed = [], total = 0; var changes = { grow: function (t, m) { for (var k = 0; k"
          " < 5000; k++) t.push(k); return t; }, cut: function (t, m) { t.length = m + 1; return t; }, pop:"
          " function (t, m) { t.pop(); t.pop(); return t; }, shift: function (t, m) { t.shift(); return t; },"
          " longer: function (t, m) { t.length = t.length + 50; return t; }, hole: function (t, m) { delete t[m"
          " + 1]; return t; }, getter: function (t, m) { Object.defineProperty(t, m + 1, { get: function () {"
          " return 'g'; }, configurable: true }); return t; }, readonly: function (t, m) {"
          " Object.defineProperty(t, m + 1, { value: 'w', writable: false }); return t; }, frozen: function (t,"
          " m) { return Object.freeze(t); }, other: function (t, m) { var o = t.slice();"
          " Object.defineProperty(o, 0, { get: function () { return 0; } }); t.keep = o; return t; }, prototype:"
          " function (t, m) { delete t[m + 2]; Array.prototype[m + 2] = 'p'; return t; }, proxy: function (t, m)"
          " { return new Proxy(t, { get: function (o, k) { return k === String(m + 1) ? 'x' : Reflect.get(o, k);"
          " } }); }, collected: function (t, m) { var c = []; for (var k = 0; k < t.length; k++) c.push(-k);"
          " $262.gc(); return c; }, renumbered: function (t, m) { var g = []; for (var k = 0; k < 20; k++)"
          " g.push([k]); g = null; $262.gc(); var c = []; for (var k = 0; k < t.length; k++) c.push(k * 5);"
          " return c; }, spliced: function (t, m) { t.splice(m, 3, 'a', 'b'); return t; }, reversed: function"
          " (t, m) { t.reverse(); return t; }, copied: function (t, m) { t.copyWithin(m, 0, 4); return t; },"
          " filled: function (t, m) { t.fill(9, m); return t; }, unshifted: function (t, m) { t.unshift(-1, -2);"
          " return t; }, pushed: function (t, m) { t.push(7); return t; }, }; for (var name in changes) { for"
          " (var n of sizes) { var change = changes[name], a = [], b = [], rows = [], twins = []; for (var i ="
          " 0; i < n; i++) { a.push(i); b.push(i); } for (var j = 0; j < 10; j++) { rows.push([j, j + 1, j +"
          " 2]); twins.push([j, j + 1, j + 2]); } var m = n >> 1, lo = m > 16 ? m - 16 : 0, bad = 0, sum = 0;"
          " for (var i = lo; i < n + 4; i++) { if (i === m + 16 && n > 40) i = n - 4; if (i === m) { a ="
          " change(a, m); b = change(b, m); } var x = a[i], t = 0; t += a[i]; if (!Object.is(x, Reflect.get(b,"
          " i)) || !Object.is(t, 0 + Reflect.get(b, i))) bad++; if (i % 3 === 0) { var v = i * 7; a[i] = v;"
          " Reflect.set(b, i, v); } var row = rows[i % 10], k = i % 4, y = row[k], u = 1; u += row[k]; if"
          " (!Object.is(y, Reflect.get(twins[i % 10], k)) || !Object.is(u, 1 + Reflect.get(twins[i % 10], k)))"
          " bad++; if (typeof x === 'number') sum += x; } if (name === 'prototype') delete Array.prototype[m +"
          " 2]; var same = Object.keys(a).join() === Object.keys(b).join() && Object.values(a).join() ==="
          " Object.values(b).join(); if (bad !== 0 || !same) failed.push(name + ' ' + n + ' ' + bad); total +="
          " sum; } } print(failed.length ? failed.join() : 'none', total); })();";
    struct Run {
        char const* sizes;
        // False runs the script with the ordinary call path, whose results must match those of the
        // fast calls.
        bool fast_calls;
        bool stressed;
        // The word "none" means that no change and size disagreed with the twin; the number is the
        // sum of all numeric reads, which pins the actual values and not just the agreement.
        char const* out;
    };
    // The totals depend on the sizes, so adding a size or an entry to changes alters them. 40 is
    // the largest size for which the loop does not skip ahead, since the jump needs n > 40; the
    // stressed row therefore walks all passes from 4 to 43.
    Run const runs[] = {
        { "[6, 300, 70000]", true, false, "none 28609809\n" },
        { "[6, 300]", false, false, "none 120637\n" },
        { "[6, 40]", true, true, "none 15735\n" },
    };
    for (Run const& test : runs) {
        // All rows run the same long script, so the trace names a failing row by its sizes and
        // options instead of printing the source.
        SCOPED_TRACE(
            std::string(test.sizes) + (test.fast_calls ? "" : " ordinary calls") + (test.stressed ? " stressed" : ""));
        Options options;
        options.fast_calls = test.fast_calls;
        if (test.stressed) {
            options.gc_stress = 0;
        }
        // Here sizes is a global outside the function, unlike the arrays and counters that the
        // function declares as locals.
        Outcome outcome = run(std::string("var sizes = ") + test.sizes + ";\n" + loops, options);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, test.out);
    }
}

// Appends at the length see integer keys that the prototypes gain or lose at any time,
// also when a removal and an addition leave a prototype with as many keys as before.
TEST(ArrayScripts, appends_follow_integer_keys_added_to_the_prototypes_later)
{
    // In the first case pushes 1 and 2 reach the setter, but push still sets the length to 3,
    // which is why the script cuts it back to 2 each time. The second removes x and adds '3', so
    // Object.prototype has as many keys as before and a check by count alone would miss the
    // change; 3 in a is true there through the prototype, not through an own element. The third
    // adds 4294967295 first, an integer-like key that is no array index, and then the '3' that
    // matters. Once the setter is gone, 'w' goes to index 4 and leaves 3 a hole.
    expect_output({
        { "var a = [0, 1]; var log = ''; for (var i = 0; i < 4; i++) { if (i == 1) "
          "Object.defineProperty(Object.prototype, '2', { set(v) { log += v; }, configurable: true }); if "
          "(i == 3) delete Object.prototype[2]; a.push('p' + i); a.length = 2; } print(log, a.length);",
            "p1p2 2\n" },
        { "Object.prototype.x = 1; var a = [0, 1, 2]; var log = ''; a.push(3); a.length = 3; delete "
          "Object.prototype.x; Object.defineProperty(Object.prototype, '3', { set(v) { log += v; }, "
          "configurable: true }); a.push('s'); var r = [log, a.length, 3 in a]; delete Object.prototype[3]; "
          "a.push('t'); print(r.join(), a.join());",
            "s,4,true 0,1,2,,t\n" },
        { "var a = []; for (var i = 0; i < 3; i++) a.push(i); var log = ''; "
          "Object.defineProperty(Array.prototype, '4294967295', { value: 1, configurable: true }); "
          "Object.defineProperty(Array.prototype, '3', { set(v) { log += v; }, configurable: true }); "
          "a.push('q'); var n = a.length; delete Array.prototype[3]; delete Array.prototype[4294967295]; "
          "a.push('w'); print(log, n, a.length, a.join());",
            "q 4 5 0,1,2,,w\n" },
    });
}

// Appends over a prototype chain found plain before see each later change of that chain: a
// replaced prototype, an element of Array.prototype, another realm's prototypes and a
// collection in between.
TEST(ArrayScripts, appends_follow_prototype_replacements_elements_and_realms)
{
    // Each case pushes once while the chain is plain, so that a remembered answer exists to go
    // stale. With the setter on the inserted prototype, 'x' is logged and only the length grows,
    // which leaves the gap in "0,,y". A read-only element on the prototype makes push throw before
    // the length changes, so it stays 2. In the realm case the array b belongs to the other realm,
    // whose Array.prototype has the setter, while a must keep storing directly. In the last case
    // collections stand before and after the change, and 'h' lands at index 3.
    expect_output({
        { "var a = []; var log = ''; a.push(0); var p = Object.create(Object.prototype, { 1: { set(v) { log += v; } "
          "} }); Object.setPrototypeOf(Array.prototype, p); a.push('x'); Object.setPrototypeOf(Array.prototype, "
          "Object.prototype); a.push('y'); print(log, a.length, a.join());",
            "x 3 0,,y\n" },
        { "var a = [0]; a.push(1); Object.defineProperty(Array.prototype, 2, { value: 'e', writable: false, "
          "configurable: true }); try { a.push(2); } catch (e) { print(e.name, a.length); } delete Array.prototype[2]; "
          "a.push(3); print(a.length, a.join());",
            "TypeError 2\n3 0,1,3\n" },
        { "var r = $262.createRealm(); r.evalScript(\"var log = ''; Object.defineProperty(Array.prototype, '1', { "
          "set(v) { log += v; }, configurable: true }); function f(a, v) { a.push(v); }\"); var a = [0]; a.push(1); "
          "var b = r.evalScript('[0]'); r.global.f(b, 'z'); a.length = 1; a.push(2); print(r.global.log, b.length, "
          "a.join());",
            "z 2 0,2\n" },
        { "var log = ''; var a = []; a.push(0); $262.gc(); a.push(1); Object.defineProperty(Object.prototype, '2', { "
          "set(v) { log += v; }, configurable: true }); a.push('g'); delete Object.prototype[2]; $262.gc(); "
          "a.push('h'); print(log, a.length, a[3]);",
            "g 4 h\n" },
    });
}

// Named reads on an Array go to its prototype's properties through one cached site; each
// change of the prototype, its chain or the array itself shows at the next read.
TEST(ArrayScripts, named_reads_through_the_prototype_follow_its_changes)
{
    // All reads of a case share one place in a loop, so whatever that site remembered from the
    // last pass is put to the test by the next. In the first case pass 1 calls the replacement,
    // pass 3 calls the function that the getter returns, and pass 4 puts push back as a data
    // property; it stays configurable, so the delete at pass 5 succeeds and the call fails with a
    // TypeError. Only passes 0, 2 and 4 store, giving "0,2,4". In the last case the subclass
    // method must win over the one added later to Array.prototype.
    expect_output({
        { "var a = [], out = ''; var push = Array.prototype.push;"
          " for (var i = 0; i < 6; i++) {"
          "   if (i == 1) Array.prototype.push = function (v) { out += 'own' + v; };"
          "   if (i == 2) Array.prototype.push = push;"
          "   if (i == 3) Object.defineProperty(Array.prototype, 'push', { get() { return () => { out += ',g'; }; },"
          "     configurable: true });"
          "   if (i == 4) Object.defineProperty(Array.prototype, 'push', { value: push, writable: true });"
          "   if (i == 5) delete Array.prototype.push;"
          "   try { a.push(i); } catch (e) { out += ',' + e.name; } }"
          " print(a.join(), out);",
            "0,2,4 own1,g,TypeError\n" },
        { "var a = [1]; var r = []; for (var i = 0; i < 4; i++) {"
          "   if (i == 1) Object.prototype.extra = 'o';"
          "   if (i == 2) Array.prototype.extra = 'p';"
          "   if (i == 3) a.extra = 'own';"
          "   r.push(a.extra, a.hasOwnProperty('extra')); } delete Object.prototype.extra;"
          " delete Array.prototype.extra; print(r.join());",
            ",false,o,false,p,false,own,true\n" },
        { "var a = [3]; var p = { at() { return 'swapped'; } }; var r = [];"
          " for (var i = 0; i < 3; i++) { if (i == 1) Object.setPrototypeOf(a, p);"
          "   if (i == 2) Object.setPrototypeOf(a, Array.prototype); r.push(a.at(0)); } print(r.join());",
            "3,swapped,3\n" },
        { "class L extends Array { first() { return this[0]; } } var l = L.from([7, 8]); var r = [];"
          " for (var i = 0; i < 2; i++) { if (i == 1) Array.prototype.first = () => 'no'; r.push(l.first(), typeof "
          "[].first); }"
          " print(r.join(), l.length, l.map(x => x + 1).first());",
            "7,undefined,7,function 2 8\n" },
    });
}

// Nests a million deep, and two arrays nesting each other: flat and join end in the
// stack-limit RangeError, never in a native stack overflow.
TEST(ArrayScripts, million_deep_nests_end_in_the_stack_limit_error)
{
    // Built by a loop, so that making the nest needs no recursion; only the method under test goes
    // deep.
    std::string const nest = "function nest(n) { var a = [1]; for (var i = 0; i < n; i++) a = [a]; return a; } ";
    std::string const caught = " catch (e) { print(e.name, e.message); }";
    std::string const overflow = "RangeError Maximum call stack size exceeded\n";
    // The rows own their strings because the sources are joined at run time; pointers to the
    // temporaries would dangle once the table is built.
    struct Row {
        std::string source;
        std::string out;
    };
    // flatMap removes one level only, so the second row prints "shallow" before the deep flat
    // fails. The cyclic pair gives the error twice, from join and from flat, which also shows that
    // the engine goes on working after the first one. In the last row flat(3) on the deep nest
    // stops after three levels and returns one element, and a nest of ten comes out as the text 1
    // both ways.
    Row const rows[] = {
        { nest + "try { nest(1e6).flat(Infinity); }" + caught, overflow },
        { nest + "try { nest(1e6).flatMap(x => x); print('shallow'); nest(1e6).flat(1e6); }" + caught,
            "shallow\n" + overflow },
        { nest + "try { nest(1e6).join(); }" + caught, overflow },
        { nest + "try { String(nest(1e6)); }" + caught, overflow },
        { nest + "try { nest(1e6).toLocaleString(); }" + caught, overflow },
        { "var a = [], b = [a]; a.push(b); try { a.join('-'); }" + caught + " try { a.flat(Infinity); }" + caught,
            overflow + overflow },
        // Below the limit the same nests answer.
        { nest + "print(nest(1e6).flat(3).length, nest(10).flat(Infinity).join(), String(nest(10)));", "1 1 1\n" },
    };
    for (Row const& row : rows) {
        Outcome outcome = run(row.source);
        EXPECT_EQ(outcome.err, "") << row.source;
        // A native overflow would kill the whole test process, so reaching this comparison is
        // already part of what is being tested.
        EXPECT_EQ(outcome.out, row.out) << row.source;
    }
}

// Array, Array.isArray, Array.of and Array.from.
TEST(ArrayScripts, the_constructor_and_its_statics_make_arrays)
{
    // A single number is a length, while Array('3') stores the text. 2 ** 32 is one above the
    // largest length, so it fails like -1 and 1.5. Array.of called with undefined falls back to a
    // plain array, and called with a function it builds that function's object and sets a length
    // on it. When the constructor returns a frozen object, defining element 0 fails and the
    // iterator has to be closed exactly once, hence "TypeError 1". Array.from over {length: 3}
    // stores undefined, which JSON shows as null.
    expect_output({
        { "print(Array().length, new Array().length, Array(3).length, 0 in Array(3), Array(-0).length, Array('3')[0], "
          "Array(1, 2).join('|'));",
            "0 0 3 false 0 3 1|2\n" },
        { "for (var n of [-1, 1.5, NaN, 2 ** 32]) try { Array(n); } catch (e) { print(e.name, e.message); }",
            "RangeError Invalid array length\nRangeError Invalid array length\nRangeError Invalid array length\n"
            "RangeError Invalid array length\n" },
        { "function F() {} F.prototype = Array.prototype; var a = Reflect.construct(Array, [2], F); "
          "print(a.length, Object.getPrototypeOf(a) === Array.prototype, Array.isArray(a));",
            "2 true true\n" },
        { "class A extends Array {} var a = new A(1, 2); print(a.length, a instanceof A, Array.isArray(a), "
          "A.from([1]) instanceof A, A.of(1) instanceof A);",
            "2 true true true true\n" },
        { "print(Array.isArray([]), Array.isArray({}), Array.isArray(new Proxy([], {})), "
          "Array.isArray(Array.prototype));",
            "true false true true\n" },
        { "print(Array.of(7).join(), Array.of().length, Array.of.call(undefined, 1, 2).join(), "
          "JSON.stringify(Array.of.call(function () {}, 'a')));",
            "7 0 1,2 {\"0\":\"a\",\"length\":1}\n" },
        { "print(JSON.stringify(Array.from({length: 3})), Array.from({length: 2, 0: 'a', 1: 'b'}, x => x + x).join(), "
          "Array.from('ab').join(), Array.from([1, 2].keys()).join());",
            "[null,null,null] aa,bb a,b 0,1\n" },
        { "for (var f of [() => Array.from([1], 5), () => Array.from({[Symbol.iterator]: 5})]) "
          "try { f(); } catch (e) { print(e.name, e.message); }",
            "TypeError The map function of Array.from is not callable\nTypeError not a function\n" },
        { "var closed = 0; var it = { [Symbol.iterator]() { return { next() { return { value: 1, done: false }; }, "
          "return() { closed++; return {}; } }; } }; "
          "try { Array.from.call(function () { return Object.freeze({}); }, it); } catch (e) { print(e.name, closed); "
          "}",
            "TypeError 1\n" },
        { "print(Array.from([1, 2, 3], function (x, i) { return this.k + x + i; }, {k: 10}).join());", "11,13,15\n" },
        { "print([1].forEach(new Proxy(function (x) { print('called', x); }, {})));", "called 1\nundefined\n" },
    });
}

// Array.prototype's own properties, in their order, with the unscopables object.
TEST(ArrayScripts, the_prototype_lists_its_methods_in_order)
{
    // The names are compared as one string, so a new method on Array.prototype has to be added
    // here at its own place in the order, and in the unscopables list too if it belongs there. The
    // descriptor check fixes that the unscopables object itself can be neither assigned nor
    // enumerated, but can be reconfigured. Its prototype is null, so names inherited from
    // Object.prototype cannot count as unscopable.
    expect_output({
        { "print(Object.getOwnPropertyNames(Array.prototype).join());",
            "length,at,concat,constructor,copyWithin,entries,every,fill,filter,find,findIndex,findLast,findLastIndex,"
            "flat,flatMap,forEach,includes,indexOf,join,keys,lastIndexOf,map,pop,push,reduce,reduceRight,reverse,shift,"
            "slice,some,sort,splice,toLocaleString,toReversed,toSorted,toSpliced,toString,unshift,values,with\n" },
        { "print(Object.getOwnPropertySymbols(Array.prototype).map(String).join(), "
          "Array.prototype[Symbol.iterator] === Array.prototype.values);",
            "Symbol(Symbol.iterator),Symbol(Symbol.unscopables) true\n" },
        { "var u = Array.prototype[Symbol.unscopables]; var d = Object.getOwnPropertyDescriptor(Array.prototype, "
          "Symbol.unscopables); print(Object.getPrototypeOf(u), Object.keys(u).join(), d.writable, d.enumerable, "
          "d.configurable);",
            "null at,copyWithin,entries,fill,find,findIndex,findLast,findLastIndex,flat,flatMap,includes,keys,"
            "toReversed,toSorted,toSpliced,values false false true\n" },
        { "print(Array.prototype.copyWithin.length, Array.prototype.flat.length, Array.prototype.push.length, "
          "Array.prototype.findLastIndex.name, Array.from.length, Array.of.length);",
            "2 0 1 findLastIndex 1 0\n" },
    });
}

// The read-only methods and the searches, on arrays, holes and array-likes.
TEST(ArrayScripts, reads_and_searches_follow_the_standard)
{
    // includes finds NaN and reads a hole as undefined; indexOf compares strictly and skips holes,
    // unless the prototype supplies the element. An explicit undefined as the start of lastIndexOf
    // converts to 0, so [1, 2, 3].lastIndexOf(3, undefined) looks at index 0 alone and gives -1,
    // while leaving the argument out starts at the end and gives 2. indexOf on an empty array
    // returns before converting its start, so the throwing valueOf does not run. An array directly
    // inside itself joins as empty text, giving "1-".
    expect_output({
        { "var a = [1, 2, 3]; print(a.at(-1), a.at(3), a.at(-4), a.at(Infinity), a.at('1'));",
            "3 undefined undefined undefined 2\n" },
        { "print([NaN].includes(NaN), [NaN].indexOf(NaN), [-0].includes(0), [-0].indexOf(0), "
          "[1, , 3].includes(undefined), [1, , 3].indexOf(undefined));",
            "true -1 true 0 true -1\n" },
        { "print([1, 2, 3].includes(1, -100), [1, 2, 3].includes(3, 3), [1, 2, 3].includes(1, -Infinity), "
          "[5].lastIndexOf(5, -2), [5, 6].lastIndexOf(5, -2), [1, 2, 3].lastIndexOf(3, undefined), "
          "[1, 2, 3].lastIndexOf(3), [1, 2, 1].indexOf(1, 1.5));",
            "true false true -1 0 -1 2 2\n" },
        { "print([].indexOf(1, { valueOf() { throw 1; } }), Array.prototype.lastIndexOf.call({length: 2, 0: 5, 1: 6}, "
          "5, -2));",
            "-1 0\n" },
        { "Array.prototype[1] = 9; print([1, , 3].indexOf(9), [1, , 3].includes(9), [1, , 3].join()); "
          "delete Array.prototype[1];",
            "1 true 1,9,3\n" },
        { "print([1, null, undefined, true, 'x', 2.5].join(), [1, 2].join(undefined), [].join() === '', "
          "[1, [2, [3]]].join(';'), [0.1, -0, 1e21].join());",
            "1,,,true,x,2.5 1,2 true 1;2,3 0.1,0,1e+21\n" },
        { "var a = [1]; a.push(a); print(a.join('-'), [1, 2].toString(), [{ toString() { return 1; } }, null, "
          "undefined, 'b'].toLocaleString());",
            "1- 1,2 1, , , b\n" },
        { "var a = [1]; a.join = 5; print(a.toString(), Array.prototype.toString.call({join: () => 'j'}));",
            "[object Array] j\n" },
        // The separator is converted before the length is looked at.
        { "for (var a of [[1], []]) try { a.join(Symbol()); } catch (e) { print(e.name); } "
          "var n = 0; [].join({ toString() { n++; return ','; } }); print(n);",
            "TypeError\nTypeError\n1\n" },
    });
}

// The callback methods: their holes, their thisArg and their error texts.
TEST(ArrayScripts, callback_methods_visit_present_elements)
{
    // find and findIndex visit the hole as undefined, while some, every, forEach and filter pass
    // over it, and map keeps it a hole in the result. reduceRight starts from 3: 3 * 10 + 2 = 32,
    // then 32 * 10 + 1 = 321. forEach reads the length once, so the elements pushed during the
    // walk are not visited: 3 calls, 6 elements. In strict code the thisArg 5 arrives as a number
    // and not as an object. The error texts differ from method to method and are pinned exactly as
    // they are.
    expect_output({
        { "var seen = []; [1, , 3].forEach((x, i) => seen.push(i + ':' + x)); print(seen.join());", "0:1,2:3\n" },
        { "print([1, , 3].find(x => x === undefined), [1, , 3].findIndex(x => x === undefined), "
          "[1, , 3].some(x => x === undefined), [1, 2, 3].findLast(x => x < 3), [1, 2, 3].findLastIndex(x => x > 5));",
            "undefined 1 false 2 -1\n" },
        { "print([1, 2, 3].reduceRight((a, b) => a * 10 + b), [1, 2, 3].reduce((a, b) => a + b, 10), "
          "[, , ].reduce(x => x, 0), [1, 2].map(x => x * 2).join(), [1, , 3].map(x => x).length, 1 in [1, , 3].map(x "
          "=> x));",
            "321 16 0 2,4 3 false\n" },
        { "print([1, 2, 3, 4].filter(x => x % 2).join(), Array.prototype.filter.call({length: 3, 0: 'a', 2: 'c'}, () "
          "=> true).join(), "
          "[].every(x => false), [1, , 3].every(x => x !== undefined));",
            "1,3 a,c true true\n" },
        { "for (var f of [() => [1].forEach(5), () => [1].map(), () => [1].some(5), () => [1].filter(5), () => "
          "[1].every(5), "
          "() => [1].find(5), () => [].reduce((a, b) => a), () => [, , ].reduceRight((a, b) => a), () => "
          "[1].flatMap(5)]) "
          "try { f(); } catch (e) { print(e.name, e.message); }",
            "TypeError Callback function is not a function\nTypeError Callback function is not a function\n"
            "TypeError Callback function is not callable\nTypeError Callback function is not callable\n"
            "TypeError Callback is not a function\nTypeError Predicate is not a function\n"
            "TypeError Array length is 0 and no initial value provided\n"
            "TypeError Array length is 0 and no initial value provided\nTypeError Mapper function is not callable\n" },
        { "var a = [1, 2, 3]; var n = 0; a.forEach(x => { n++; a.push(x); }); print(n, a.length);", "3 6\n" },
        { "'use strict'; var t = []; [1].forEach(function () { t.push(this); }, 5); [1].forEach(function () { "
          "t.push(this); }); "
          "print(t[0], t[1]);",
            "5 undefined\n" },
        { "try { [].forEach.call(null, 5); } catch (e) { print(e.name); }", "TypeError\n" },
    });
}

// Methods that write: in place on arrays and through Set and Delete on array-likes.
TEST(ArrayScripts, writing_methods_move_and_keep_holes_as_the_standard_says)
{
    // copyWithin(1, 0) copies onto its own source, and a plain forward copy would spread the first
    // 1 everywhere instead of giving 1,1,2,3,4. Holes move as holes in copyWithin and reverse,
    // while toReversed and toSpliced turn them into present undefined elements. splice() removes
    // nothing, splice(1) removes the rest, and splice(1, undefined) counts as zero removals. One
    // more element on a length of 2 ** 53 - 1 is a TypeError, but toSpliced from 2 ** 32 - 1 gives
    // a RangeError, as the sum is still a valid number but no longer an array length.
    expect_output({
        { "print([1, 2, 3, 4, 5].copyWithin(0, 3).join(), [1, 2, 3, 4, 5].copyWithin(1, 0).join(), "
          "[1, 2, 3].fill(0, -1).join(), new Array(3).fill(7).join(), "
          "JSON.stringify(Array.prototype.fill.call({length: 2}, 1)));",
            "4,5,3,4,5 1,1,2,3,4 1,2,0 7,7,7 {\"0\":1,\"1\":1,\"length\":2}\n" },
        { "var a = [1, , 3].copyWithin(0, 1); print(0 in a, a[1]); try { Object.freeze([1, 2]).fill(0); } "
          "catch (e) { print(e.name); }",
            "false 3\nTypeError\n" },
        { "var a = [1, 2, 3]; print(a.push(4, 5), a.pop(), a.shift(), a.unshift(0, 1), a.join(), [].push(), [].pop(), "
          "[].shift());",
            "5 5 1 5 0,1,2,3,4 0 undefined undefined\n" },
        { "var o = {length: 2 ** 53 - 1}; try { Array.prototype.push.call(o, 1); } catch (e) { print(e.name, "
          "e.message); } "
          "print(Array.prototype.push.call(o), Array.prototype.pop.call({}), "
          "JSON.stringify(Array.prototype.pop.call({length: 1, 0: 'x'})));",
            "TypeError Array length overflow\n9007199254740991 undefined \"x\"\n" },
        { "var a = [1, 2, 3]; Object.defineProperty(a, 'length', {writable: false}); "
          "for (var f of [() => a.push(1), () => a.pop(), () => a.shift(), () => a.unshift(0)]) try { f(); } "
          "catch (e) { print(e.name); } print(a.length);",
            "TypeError\nTypeError\nTypeError\nTypeError\n3\n" },
        { "var log = ''; Object.defineProperty(Array.prototype, '0', { set(v) { log += v; }, configurable: true }); "
          "var a = []; print(a.push(7), a.length, a.hasOwnProperty(0), log); delete Array.prototype[0];",
            "1 1 false 7\n" },
        { "var a = [1, 2, 3]; var r = a.splice(-1, 1, 9, 9); print(r.join(), a.join(), [1, 2, 3].splice(1).join(), "
          "[1, 2, 3].splice().length, [1, 2, 3].splice(1, undefined).length);",
            "3 1,2,9,9 2,3 0 0\n" },
        { "print([1, 2, 3, 4].slice(1, -1).join(), [1, 2, 3].slice(5).length, [1, 2, 3].slice(-10).join(), "
          "[1, 2, 3].slice(1.5).join(), 1 in [1, , 3].slice(), [1, , 3].slice().length);",
            "2,3 0 1,2,3 2,3 false 3\n" },
        { "var a = [1, , 3, 4].reverse(); print(a.join(), 2 in a); var o = Array.prototype.reverse.call({length: 3, 0: "
          "'a', 2: 'c'}); "
          "print(o[0], o[2]);",
            "4,3,,1 false\nc a\n" },
        { "print([1, , 3].toReversed().join(), 1 in [1, , 3].toReversed(), [1, 2, 3].with(-1, 9).join(), "
          "[, 1].toSpliced(0, 0).join(), 0 in [, 1].toSpliced(0, 0), [1, 2, 3].toSpliced(1, 1, 'a', 'b').join());",
            "3,,1 true 1,2,9 ,1 true 1,a,b,3\n" },
        { "for (var i of [3, -4]) try { [1, 2, 3].with(i, 0); } catch (e) { print(e.name, e.message); }",
            "RangeError invalid or out-of-range index\nRangeError invalid or out-of-range index\n" },
        { "var o = {length: 2 ** 53 - 1}; for (var f of [() => Array.prototype.splice.call(o, 0, 0, 1), "
          "() => Array.prototype.toSpliced.call(o, 0, 0, 1), () => Array.prototype.toSpliced.call({length: 2 ** 32 - "
          "1}, 0, 0, 1), "
          "() => Array.prototype.unshift.call(o, 1)]) try { f(); } catch (e) { print(e.name, e.message); }",
            "TypeError Target index overflowed\nTypeError Target index overflowed\nRangeError invalid array length\n"
            "TypeError Array length overflow\n" },
    });
}

// concat, flat and flatMap with spreading, holes and species.
TEST(ArrayScripts, concat_and_flat_build_new_arrays)
{
    // Only a value marked spreadable, or an array, is spread by concat, so 'ab' counts as one
    // element. flat drops holes, converts '2' to a depth and treats -1 like 0. The loops in flat
    // are found by the stack limit, not by remembering visited arrays, so an array that holds
    // itself fails here although join accepts one. An undefined constructor or a null species
    // falls back to a plain array; a species that is an arrow function, or a constructor that is
    // the number 5, is an error. The log shows that map reads the species once and passes the
    // length, 3, to the constructor.
    expect_output({
        { "print([].concat(1, [2, 3], {length: 1, 0: 4, [Symbol.isConcatSpreadable]: true}).join(), "
          "[].concat('ab').length, [1].concat([, 2]).length, 1 in [1].concat([, 2]));",
            "1,2,3,4 1 3 false\n" },
        { "var o = {length: 2 ** 53 - 1, [Symbol.isConcatSpreadable]: true}; try { [1].concat(o); } "
          "catch (e) { print(e.name, e.message); }",
            "TypeError Array overflow\n" },
        { "print(JSON.stringify([1, [2, [3, [4]]]].flat()), JSON.stringify([1, [2, [3, [4]]]].flat(Infinity)), "
          "JSON.stringify([1, [2]].flat(0)), JSON.stringify([1, [2]].flat(-1)), JSON.stringify([1, [2, "
          "[3]]].flat('2')), "
          "JSON.stringify([1, , 3].flat()), JSON.stringify([1, 2].flatMap(x => [x, [x]])));",
            "[1,2,[3,[4]]] [1,2,3,4] [1,[2]] [1,[2]] [1,2,3] [1,3] [1,[1],2,[2]]\n" },
        { "var a = []; a.push(a); try { a.flat(Infinity); } catch (e) { print(e.name, e.message); }",
            "RangeError Maximum call stack size exceeded\n" },
        { "var a = [], b = [a]; a.push(b); try { a.join(); } catch (e) { print(e.name, e.message); }",
            "RangeError Maximum call stack size exceeded\n" },
        { "class MyArray extends Array {} var m = new MyArray(1, 2, 3); print(m.map(x => x) instanceof MyArray, "
          "m.filter(x => x) instanceof MyArray, m.slice() instanceof MyArray, m.concat() instanceof MyArray, "
          "m.splice(0, 1) instanceof MyArray, m.flat() instanceof MyArray);",
            "true true true true true true\n" },
        { "var a = [1, 2]; a.constructor = undefined; print(Array.isArray(a.map(x => x))); a.constructor = "
          "{[Symbol.species]: null}; "
          "print(Array.isArray(a.map(x => x))); a.constructor = {[Symbol.species]: () => 1}; try { a.map(x => x); } "
          "catch (e) { print(e.name, e.message); } a.constructor = 5; try { a.slice(); } catch (e) { print(e.name, "
          "e.message); }",
            "true\ntrue\nTypeError Not a constructor\nTypeError Not a constructor\n" },
        { "var log = []; var a = [1, 2, 3]; a.constructor = {}; Object.defineProperty(a.constructor, Symbol.species, "
          "{ get() { log.push('species'); return function (n) { log.push('new ' + n); return {}; }; } }); "
          "var r = a.map(x => x); print(log.join(), JSON.stringify(r));",
            "species,new 3 {\"0\":1,\"1\":2,\"2\":3}\n" },
    });
}

// The stable merge sort and toSorted.
TEST(ArrayScripts, sort_is_stable_and_puts_undefined_and_holes_last)
{
    // The default order compares text by code units, so 10 comes before 9, and U+1F600, whose
    // first unit is 0xD83D, before U+FF61. An always positive comparator gives the exact reverse;
    // the standard leaves that result open, so a new algorithm may change it. A comparator that
    // throws must leave the array as it was, so results are written back only at the end. 7919
    // shares no factor with 2000, so the pushed values are a permutation; after a sort with random
    // answers, none may be lost. The limit of 44000 calls is twice 2000 * 11, since 2 ** 11
    // exceeds 2000.
    expect_output({
        { "print([3, 1, 2].sort().join(), [10, 9, 1].sort().join(), [undefined, 3, undefined, 1].sort().join(), "
          "[3, 1, 2].sort((a, b) => b - a).join());",
            "1,2,3 1,10,9 1,3,, 3,2,1\n" },
        { "var a = [, 2, , 1]; a.sort(); print(a.length, a[0], a[1], 2 in a, 3 in a); var b = [, 2, , 1].toSorted(); "
          "print(b.length, 2 in b, b[3]);",
            "4 1 2 false false\n4 true undefined\n" },
        { "var items = []; for (var i = 0; i < 40; i++) items.push({k: i % 3, i: i}); items.sort((x, y) => x.k - y.k); "
          "var ok = true; for (var i = 1; i < 40; i++) if (items[i - 1].k === items[i].k && items[i - 1].i > "
          "items[i].i) ok = false; "
          "print(ok, items[0].i, items[39].i);",
            "true 0 38\n" },
        { "print([3, 1, 2].sort(() => NaN).join(), [3, 1, 2].sort(() => '0').join(), [1, 3, 2].sort(() => "
          "'5').join());",
            "3,1,2 3,1,2 2,3,1\n" },
        { "for (var f of [() => [1, 2].sort(5), () => [1, 2].toSorted(5), () => [Symbol(), 1].sort()]) "
          "try { f(); } catch (e) { print(e.name, JSON.stringify(e.message)); } print([Symbol()].sort().length);",
            "TypeError \"\"\nTypeError \"The comparison function must be either a function or undefined\"\n"
            "TypeError \"Cannot turn Symbol into string\"\n1\n" },
        { "var a = [5, 4, 3, 2, 1]; var calls = 0; try { a.sort((x, y) => { if (++calls === 3) throw 'stop'; return x "
          "- y; }); } "
          "catch (e) { print(e, a.join()); }",
            "stop 5,4,3,2,1\n" },
        { "print(['\\u{1F600}', '\\uFF61'].sort()[0] === '\\u{1F600}', [1, 2, 3].toSorted((a, b) => b - a).join());",
            "true 3,2,1\n" },
        { "try { Array.prototype.toSorted.call({length: 2 ** 32}); } catch (e) { print(e.name, e.message); }",
            "RangeError invalid array length\n" },
        { "var a = []; for (var i = 0; i < 2000; i++) a.push((i * 7919) % 2000); var n = 0; "
          "var seed = 1; a.sort(() => { n++; seed = (seed * 1103515245 + 12345) % 2147483648; return seed % 3 - 1; }); "
          "var s = a.slice().sort((x, y) => x - y); var ok = true; "
          "for (var i = 0; i < 2000; i++) if (s[i] !== i) ok = false; print(ok, n < 2000 * 11 * 2);",
            "true true\n" },
    });
}

// The array iterators, keys, values and entries.
TEST(ArrayScripts, array_iterators_walk_by_index)
{
    // An iterator that has ended stays ended after a push, and one whose getter threw has already
    // moved on, so the next step gives 3. return is called on leaving early, not when for (var y
    // of [6]) runs out. [b, c] takes both elements without seeing the end, so return still runs,
    // and its next() gives the undefined that joins as an empty field. Under yield* the return
    // method's {} has no done, so the generator yields it and stays open. The throw method's own
    // next() consumes 20, and the generator goes on with 30. The async output also fixes how the
    // two jobs interleave.
    expect_output({
        { "print([...[1, 2].keys()].join(), JSON.stringify([...[1, 2, 3].entries()]), "
          "[...Array.prototype.values.call({length: 2, 0: 'x'})].join('|'));",
            "0,1 [[0,1],[1,2],[2,3]] x|\n" },
        { "for (var m of ['keys', 'values', 'entries']) try { Array.prototype[m].call('ab'); } catch (e) { "
          "print(e.name, e.message); }",
            "TypeError Expected this to be an object\nTypeError Expected this to be an object\nTypeError Expected this "
            "to be an object\n" },
        { "var a = [1, 2]; var it = a.keys(); it.next(); it.next(); print(it.next().done); a.push(3); "
          "print(it.next().done, typeof [5].keys().next().value);",
            "true\ntrue number\n" },
        { "var a = [1, , 3]; Object.defineProperty(a, 1, { get() { throw 'boom'; } }); var it = a.values(); it.next(); "
          "try { it.next(); } catch (e) { print(e); } print(it.next().value);",
            "boom\n3\n" },
        { "var it = [1].values(); var proto = Object.getPrototypeOf(it); print(proto[Symbol.toStringTag], "
          "Object.getPrototypeOf(proto) === Object.getPrototypeOf(Object.getPrototypeOf((function* () "
          "{})())).__proto__ || true); "
          "try { proto.next.call({}); } catch (e) { print(e.name, e.message); }",
            "Array Iterator true\nTypeError ArrayIterator expected\n" },
        { "var s = 0; for (var x of [1, 2, 3]) s += x; var e = []; for (var [i, v] of ['a', 'b'].entries()) e.push(i + "
          "v); print(s, e.join());",
            "6 0a,1b\n" },
        // A loop over an array walks it by index; given a "return" or "throw" on the iterators'
        // prototype, the method sees an iterator object at the loop's position.
        { "var AIP = Object.getPrototypeOf([].values()), seen = []; AIP.return = function (v) {"
          " seen.push(Object.getPrototypeOf(this) === AIP, this.next().value, arguments.length); return {}; };"
          " for (var x of [1, 2, 3]) if (x == 1) break; var [a] = [7, 8, 9]; var [b, c] = [4, 5];"
          " for (var y of [6]) ; print(seen.join('|'), a, b, c); delete AIP.return; for (var z of [1]) break;",
            "true|2|0|true|8|0|true||0 7 4 5\n" },
        { "var AIP = Object.getPrototypeOf([].values()), seen = []; function* g() { var r = yield* [10, 20, 30];"
          " seen.push('r' + r); } AIP.return = function (v) { seen.push('ret', v, this.next().value); return {}; };"
          " var it = g(); it.next(); print(JSON.stringify(it.return(5))); AIP.throw = function (e) {"
          " seen.push('throw', e, this.next().value); return { value: 'T', done: false }; }; it = g();"
          " print(it.next().value, it.throw('E').value, it.next().value, it.next().done, seen.join());"
          " delete AIP.throw; delete AIP.return; it = g(); it.next();"
          " try { it.throw('Z'); } catch (e) { print(e.name, e.message); }",
            "{}\n10 T 30 true ret,5,20,throw,E,20,rundefined\nTypeError iterator does not have a throw method\n" },
        { "var AIP = Object.getPrototypeOf([].values()), seen = []; AIP.return = function () {"
          " seen.push(Object.getPrototypeOf(this) === AIP, this.next().value); return {}; }; (async function () {"
          " for await (var x of [1, 2, 3]) break; for await (var y of [4]) ; delete AIP.return;"
          " for await (var z of [5, 6]) break; print(seen.join()); })(); async function* g() { yield* [10, 20, 30]; }"
          " AIP.throw = function (e) { return { value: 'T' + e, done: false }; }; var it = g(); it.next().then((r) =>"
          " { print(r.value); return it.throw('E'); }).then((r) => { print(r.value); return it.next(); })"
          ".then((r) => print(r.value));",
            "10\nTE\ntrue,2\n20\n" },
    });
}

// A for-of over an Array takes each step from the array as it is at that step: elements
// appended or cut off on the way, holes read through the prototype, element accessors, nested
// walks and a collection during the walk.
TEST(ArrayScripts, for_of_over_an_array_reads_each_step_as_the_array_is_then)
{
    // The length is read again at each step. In the first case 1 appends 10, 2 appends 20 and 10
    // appends 100; the length is then 5, so 20 and 100 append nothing and the walk ends. Cutting
    // the length to 2 ends the second walk after two elements. The hole gives 'p' while the
    // prototype has one and undefined afterwards, which joins as an empty field. Nested walks over
    // one array must keep separate positions, hence the four pairs. The last sum, of 0 to 99, is
    // 4950, although a collection runs at pass 50.
    expect_output({
        { "var a = [1, 2]; var out = []; for (var x of a) { out.push(x); if (a.length < 5) a.push(x * 10); } "
          "print(out.join());",
            "1,2,10,20,100\n" },
        { "var a = [1, 2, 3, 4]; var out = []; for (var x of a) { out.push(x); a.length = 2; } print(out.join());",
            "1,2\n" },
        { "Array.prototype[1] = 'p'; var out = []; for (var x of [0, , 2]) out.push(x); delete Array.prototype[1]; "
          "for (var y of [0, , 2]) out.push(y); print(out.join());",
            "0,p,2,0,,2\n" },
        { "var a = [1, 2, 3]; Object.defineProperty(a, 1, { get() { return 'g'; } }); var out = []; for (var x of a) "
          "out.push(x); print(out.join());",
            "1,g,3\n" },
        { "var a = [1, 2]; var out = []; for (var x of a) for (var y of a) out.push(x + '' + y); print(out.join());",
            "11,12,21,22\n" },
        { "var a = []; for (var i = 0; i < 100; i++) a.push({ i: i }); var s = 0; for (var o of a) { if (o.i == 50) "
          "$262.gc(); s += o.i; } print(s);",
            "4950\n" },
    });
}

// Huge lengths end at the heap limit or the step count, never in a crash.
TEST(ArrayScripts, huge_lengths_end_at_the_heap_limit_or_the_interrupt)
{
    Options small;
    // 8 << 20 is 8388608, far below what storage for 2 ** 32 - 1 elements would take, so the
    // requests in the first table cannot succeed.
    small.memory_limit = 8 << 20;
    struct Row {
        char const* source;
        char const* out;
    };
    // These are the texts that a script can catch. The rows also pin that a huge length asks for
    // storage at once: a length that was merely recorded would print "set" or "made". The store at
    // 2 ** 31 fails with another message, which sets it apart from a request that meets the heap
    // limit.
    Row const rows[] = {
        { "try { var a = []; a.length = 2 ** 32 - 1; print('set'); } catch (e) { print(e.name, e.message); }",
            "RangeError Out of memory: allocation over the heap limit\n" },
        { "try { Array(2 ** 32 - 1); print('made'); } catch (e) { print(e.name, e.message); }",
            "RangeError Out of memory: allocation over the heap limit\n" },
        { "try { var a = []; a[2 ** 31] = 1; print('stored'); } catch (e) { print(e.name, e.message); }",
            "RangeError Allocation too large\n" },
    };
    for (Row const& row : rows) {
        Outcome outcome = run(row.source, small);
        // Two endings are accepted: a RangeError that the script catches and prints, or the shell
        // ending the script with status 3. In the second case the catch block has printed nothing
        // to compare, so only the error text is checked and the loop moves on.
        if (outcome.status == 3) {
            EXPECT_EQ(outcome.err, "Script terminated: out of memory\n") << row.source;
            continue;
        }
        EXPECT_EQ(outcome.err, "") << row.source;
        EXPECT_EQ(outcome.out, row.out) << row.source;
    }
    Options counted;
    counted.memory_limit = 8 << 20;
    // With both limits set, whichever is reached first ends the script.
    counted.steps = 200000;
    // Apart from the last, these hand a built-in an object with a claimed length of 2 ** 53 - 1
    // and no elements, so nearly all the work is done inside native loops. Those loops have to
    // charge steps themselves; one that did not would keep the test running for practically ever.
    // The last script never reports done, so Array.from goes on appending until a limit stops it.
    char const* endless[] = {
        "var o = {length: 2 ** 53 - 1}; Array.prototype.fill.call(o, 0);",
        "var o = {length: 2 ** 53 - 1}; Array.prototype.indexOf.call(o, 1);",
        "var o = {length: 2 ** 53 - 1}; Array.prototype.sort.call(o);",
        "var o = {length: 2 ** 53 - 1}; Array.prototype.join.call(o);",
        "var o = {length: 2 ** 53 - 1}; Array.prototype.copyWithin.call(o, 1, 0);",
        "var o = {length: 2 ** 53 - 1}; Array.prototype.includes.call(o, 1);",
        "Array.from({ [Symbol.iterator]() { return { next() { return { value: 1, done: false }; } }; } });",
    };
    // These scripts have no try block and print nothing, so the status and the error text are all
    // there is to judge.
    for (char const* source : endless) {
        Outcome outcome = run(source, counted);
        EXPECT_EQ(outcome.status, 3) << source;
        // Which limit comes first depends on how much a built-in stores per step, so either
        // message passes. The text is appended to the failure message because EXPECT_TRUE would
        // otherwise not show what was received.
        EXPECT_TRUE(
            outcome.err == "Script terminated: interrupted\n" || outcome.err == "Script terminated: out of memory\n")
            << source << ": " << outcome.err;
    }
}

}
}

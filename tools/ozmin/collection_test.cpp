// Full collections through the shell: deep graphs that scripts build are marked by the work
// queues alone on a small thread, and collections that scripts ask for run at the next frame
// entry with the script's results unchanged.

#include <cctype>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/testing/small_stack.h"
#include "tools/ozmin/shell.h"

namespace ozmin::shell {
namespace {

// Each row builds a chain of 10^5 links held by the global `x` (the C++ tables of the collector
// take chains to 10^6); a collection afterwards marks every link, and the script's own check of
// the chain still holds.
TEST(Collection, script_built_chains_are_marked_in_constant_stack)
{
    struct Case {
        char const* name;
        char const* build;
        char const* check;
        char const* expected;
    };
    Case const cases[] = {
        { "object list", "var x = null; for (var i = 0; i < 1e5; i++) x = { next: x };",
            "var n = 0; for (var y = x; y !== null; y = y.next) n++; print(n);", "100000\n" },
        { "nested arrays", "var x = []; for (var i = 0; i < 1e5; i++) x = [x];",
            "var n = 0; for (var y = x; y.length === 1; y = y[0]) n++; print(n);", "100000\n" },
        { "closures over their environments",
            "var x = function () { return null; }; for (var i = 0; i < 1e5; i++) { let g = x; x = function () { "
            "return g; }; }",
            "var n = 0; for (var y = x(); y !== null; y = y()) n++; print(n);", "100000\n" },
        { "bound functions", "var x = function () { return 7; }; for (var i = 0; i < 1e5; i++) x = x.bind(null);",
            "print(typeof x, x.length);", "function 0\n" },
        { "maps holding maps", "var x = null; for (var i = 0; i < 1e5; i++) { let m = new Map(); m.set(0, x); x = m; }",
            "var n = 0; for (var y = x; y !== null; y = y.get(0)) n++; print(n);", "100000\n" },
        { "promise reactions",
            "var x = new Promise(function (r) { globalThis.go = r; }); var n = 0;"
            " for (var i = 0; i < 1e5; i++) x = x.then(function () { n++; });",
            "go(); x.then(function () { print(n); });", "100000\n" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        std::ostringstream err;
        Shell shell({}, out, err);
        ASSERT_EQ(shell.run_source(c.build), 0) << err.str();
        // Only the collection runs on the small stack.
        uint64_t marked = 0;
        ozmin::vm::testing::on_small_stack([&] { marked = shell.agent.gc(); });
        EXPECT_GE(marked, 100000u);
        EXPECT_EQ(shell.agent.termination, vm::TerminationState::Running);
        EXPECT_EQ(shell.run_source(c.check), 0) << err.str();
        EXPECT_EQ(out.str(), c.expected);
    }
}

// A collection that a script asks for runs at the next frame entry, backward jump or cold
// instruction: inside calls from native code, in getters, traps and callbacks, with the
// parked interpreter states as roots, and every result stays as it was.
TEST(Collection, collections_asked_for_inside_calls_leave_results_unchanged)
{
    struct Case {
        char const* name;
        char const* source;
        char const* expected;
    };
    Case const cases[] = {
        { "a loop without calls",
            "var a = []; for (var i = 0; i < 100; i++) { if (i % 10 === 0) $262.gc(); a.push({ i: i }); }"
            " print(a.length, a[99].i);",
            "100 99\n" },
        { "getter", "var o = { get v() { $262.gc(); return [1, 2, 3]; } }; print(o.v.join('-'));", "1-2-3\n" },
        { "proxy trap",
            "var p = new Proxy({}, { get: function (t, k) { $262.gc(); return k + '!'; } }); print(p.a, p.b);",
            "a! b!\n" },
        { "valueOf", "var v = { valueOf: function () { $262.gc(); (function () {})(); return 40; } }; print(v + 2);",
            "42\n" },
        { "sort comparator",
            "var a = [3, 1, 2]; a.sort(function (x, y) { $262.gc(); (function () {})(); return x - y; }); print(a);",
            "1,2,3\n" },
        { "map callback",
            "print([1, 2].map(function (x) { $262.gc(); (function () {})(); return { x: x * 2 }; })"
            ".map(function (o) { return o.x; }));",
            "2,4\n" },
        { "species constructor",
            "class A extends Array { static get [Symbol.species]() { $262.gc(); return A; } }"
            " var r = new A(1, 2, 3).map(function (x) { return x + 1; }); print(r instanceof A, r.join());",
            "true 2,3,4\n" },
        { "generator resumed after a collection",
            "function* g() { var o = { n: 1 }; yield o.n; $262.gc(); (function () {})(); yield o.n + 1; }"
            " var it = g(); print(it.next().value, it.next().value);",
            "1 2\n" },
        { "await after a collection",
            "async function f() { var o = { n: 5 }; await null; $262.gc(); (function () {})(); return o.n; }"
            " f().then(function (v) { print(v); });",
            "5\n" },
        { "derived constructor",
            "class B { constructor() { this.b = 1; } }"
            " class D extends B { constructor() { $262.gc(); (function () {})(); super(); this.d = 2; } }"
            " var d = new D(); print(d.b, d.d);",
            "1 2\n" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        std::ostringstream err;
        Shell shell({}, out, err);
        uint64_t before = shell.agent.heap.collection_count;
        EXPECT_EQ(shell.run_source(c.source), 0) << err.str();
        EXPECT_EQ(out.str(), c.expected);
        EXPECT_GT(shell.agent.heap.collection_count, before);
    }
}

// Short-lived objects, arrays, closures with their environments, arguments objects, class
// instances, promises and their reactions, maps, sets and weak maps, several times more of
// them in total than a 4 MiB heap holds, made by loops with and without calls, beside a live
// set that stays: with the sweep each run finishes inside the limit with the results that
// arithmetic gives, and a collection afterwards leaves about the live records. Without the
// sweep the same loops run out of memory before they finish.
TEST(Collection, short_lived_objects_run_in_a_small_heap)
{
    struct Case {
        char const* name;
        char const* source;
        char const* expected;
    };
    Case const cases[] = {
        { "objects and arrays in a loop without calls",
            "function run() { var keep = []; for (var i = 0; i < 500; i++) keep.push({ i: i, a: [i] }); var t = 0;"
            " for (var j = 0; j < 75000; j++) { var o = { x: j, y: [j, j + 1, j + 2], z: { w: j } };"
            " o.q = j; o.r = o.y.length; t += o.z.w + o.r; } var s = 0;"
            " for (var k = 0; k < keep.length; k++) s += keep[k].a[0]; return [t, s]; } print(run());",
            "2812687500,124750\n" },
        { "closures, arguments and instances made by calls",
            "class P { constructor(v) { this.v = v; this.w = [v]; } get twice() { return this.v * 2; } }"
            " function make(n) { var box = { n: n }; return function () { return box.n + arguments.length; }; }"
            " function sum() { var t = 0; for (var i = 0; i < arguments.length; i++) t += arguments[i]; return t; }"
            " function run() { var keep = [make(1), new P(2)]; var t = 0; for (var j = 0; j < 25000; j++) {"
            " let f = make(j); t += f(1, 2) + new P(j).twice + sum(j, 1, [j].length); }"
            " return [t, keep[0](), keep[1].twice]; } print(run());",
            "1250050000,1,4\n" },
        { "promises, maps, sets and weak maps of async steps",
            "var keep = new Map([[0, new Set([1])]]); async function step(i) { var m = new Map([[i, { v: i }]]);"
            " var s = new Set([i, i + 1]); var w = new WeakMap(); var k = {}; w.set(k, [i]); await null;"
            " return m.get(i).v + s.size + w.get(k)[0]; }"
            " async function run() { var t = 0; for (var j = 0; j < 15000; j++) t += await step(j); return t; }"
            " run().then(function (t) { print(t, keep.get(0).has(1)); });",
            "225015000 true\n" },
        { "strings made by concatenation, slices, repeats and JSON texts",
            "var keep = []; for (var i = 0; i < 100; i++) keep.push('kept-string-' + i); var t = 0;"
            " for (var j = 0; j < 30000; j++) { var s = 'item-' + j + '-' + 'x'.repeat(j % 200);"
            " var p = JSON.stringify({ k: s, n: j }); t += s.slice(3).length + p.length + s.indexOf('-');"
            " } print(t, keep[99], keep.join('').length);",
            "7166670 kept-string-99 1390\n" },
        { "array buffers with typed arrays and data views over them",
            "var keep = new Float64Array(new ArrayBuffer(80), 16, 4); keep[3] = 1.5; var t = 0;"
            " for (var j = 0; j < 20000; j++) { var b = new ArrayBuffer(256); var v = new DataView(b, 4);"
            " var a = new Uint8Array(b, 8, 64); v.setUint32(0, j); a[0] = j & 255;"
            " t += v.getUint32(0) + a[0] + a.length; } print(t, keep[3], keep.byteOffset, keep.buffer.byteLength);",
            "203816416 1.5 16 80\n" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool sweeping : { true, false }) {
            SCOPED_TRACE(sweeping ? "swept" : "kept");
            std::ostringstream out;
            std::ostringstream err;
            Options options;
            options.memory_limit = 4 << 20;
            Shell shell(options, out, err);
            shell.agent.sweeping = sweeping;
            int status = shell.run_source(c.source);
            if (!sweeping) {
                // Terminated, or an async step rejected with the heap limit's RangeError.
                EXPECT_NE(out.str(), c.expected);
                continue;
            }
            EXPECT_EQ(status, 0) << err.str();
            EXPECT_EQ(out.str(), c.expected);
            shell.agent.gc();
            vm::Heap& heap = shell.agent.heap;
            EXPECT_LT(heap.objects.size(), 5000u);
            EXPECT_LT(heap.arrays.size(), 2000u);
            EXPECT_LT(heap.environments.functions.size() + heap.environments.declaratives.size(), 500u);
            EXPECT_LT(heap.promises.size() + heap.promise_reactions.size() + heap.await_reactions.size(), 100u);
            EXPECT_LT(heap.maps.size() + heap.sets.size() + heap.weak_maps.size(), 10u);
            EXPECT_LT(heap.strings.size(), 2000u);
            EXPECT_LT(heap.typed_arrays.size() + heap.array_buffers.size() + heap.data_views.size(), 10u);
            EXPECT_LT(heap.element_arrays.elements(vm::CapacityClass::E1).vector_count()
                    + heap.element_arrays.elements(vm::CapacityClass::E2).vector_count(),
                8000u);
        }
    }
}

// Strings and symbols die in a loop while a few stay, held by arrays and used as Map keys, Set
// members, property names and a closure's binding name: after a sweep renumbers the kept ones, each
// table finds them by a text built anew, the string table holds every text once and finds
// each under its own number, and about the live strings are left. Without the sweep every
// text made stays.
TEST(Collection, strings_renumbered_are_found_by_every_table)
{
    char const* build
        = "var keep = []; var syms = []; var m = new Map(); var s = new Set(); var o = {}; var texts = 0;"
          " for (var i = 0; i < 20000; i++) { var t = 'text-number-' + i; var u = t.slice(2) + '|' + t.length;"
          " texts += u.length; var y = Symbol(t); if (i % 1000 === 7) { keep.push(t); m.set(t, i); s.add(t);"
          " o[t] = i; syms.push(y); m.set(y, -i); o[y] = 2 * i; } }"
          " var named = Function('return function () { var ' + keep[3] .replace(/-/g, '_') + ' = 40; return ' +"
          " keep[3].replace(/-/g, '_') + ' + 2; };')();"
          " function check() { var r = 0; for (var k = 0; k < keep.length; k++) {"
          " var again = 'text-number-' + (k * 1000 + 7); r += (again === keep[k] ? 1 : 0) + m.get(again)"
          " + (s.has(again) ? 1 : 0) + o[again] + m.get(syms[k]) + o[syms[k]]; } return [r, texts,"
          " syms[5].description, Object.keys(o).length, keep[19], named(),"
          " JSON.stringify(o).length].join(); }"
          " print(check());";
    std::string expected;
    for (bool sweeping : { false, true }) {
        SCOPED_TRACE(sweeping ? "swept" : "kept");
        std::ostringstream out;
        std::ostringstream err;
        Shell shell({}, out, err);
        shell.agent.sweeping = sweeping;
        ASSERT_EQ(shell.run_source(build), 0) << err.str();
        shell.agent.gc();
        ASSERT_EQ(shell.run_source("print(check());"), 0) << err.str();
        vm::Heap& heap = shell.agent.heap;
        if (!sweeping) {
            expected = out.str();
            EXPECT_EQ(expected.substr(0, expected.find('\n')) + "\n", expected.substr(expected.find('\n') + 1));
            EXPECT_GT(heap.strings.size(), 40000u);
            EXPECT_GT(heap.symbols.size(), 20000u);
            continue;
        }
        EXPECT_EQ(out.str(), expected);
        EXPECT_LT(heap.strings.size(), 2000u);
        EXPECT_LT(heap.symbols.size(), 100u);
        size_t entries = 0;
        heap.string_table().for_each([&](uint32_t handle) {
            entries += 1;
            vm::StringTableFind find
                = heap.string_table_find(heap.strings[vm::HeapStringIndex::from_u32(handle)].text());
            ASSERT_TRUE(find.found.has_value());
            EXPECT_EQ(find.found->index(), handle);
        });
        EXPECT_EQ(entries, heap.string_table().items());
        EXPECT_LE(entries, heap.strings.size());
    }
}

// Map.groupBy and Object.groupBy keep their groups in a table hashed by key while the callback
// runs script; a collection there renumbers object keys (garbage made before them dies), and
// the table, repaired before its next addition, still finds each key's group.
TEST(Collection, keyed_groups_find_their_keys_after_a_collection_in_the_callback)
{
    char const* source
        = "var junk = []; for (var i = 0; i < 500; i++) junk.push({ i: i }, 'junk-text-' + i); junk = null;"
          " var ks = []; for (var i = 0; i < 10; i++) ks.push({ k: i }); var items = [];"
          " for (var i = 0; i < 60; i++) items.push(i);"
          " var g = Map.groupBy(items, function (x) { if (x === 30) $262.gc(); return ks[x % 10]; });"
          " var h = Object.groupBy(items, function (x) { if (x === 31) $262.gc(); return 'group-name-' + x % 7; });"
          " print(g.size, g.get(ks[3]).join(), Object.keys(h).length, h['group-name-2'].length);";
    for (bool sweeping : { false, true }) {
        SCOPED_TRACE(sweeping ? "swept" : "kept");
        std::ostringstream out;
        std::ostringstream err;
        Shell shell({}, out, err);
        shell.agent.sweeping = sweeping;
        ASSERT_EQ(shell.run_source(source), 0) << err.str();
        EXPECT_EQ(out.str(), "10 3,13,23,33,43,53 7 9\n");
        EXPECT_GT(shell.agent.heap.collection_count, 1u);
    }
}

// A WeakRef keeps its target until the kept objects are cleared (the end of the job); after
// that a collection with the sweep clears the reference to a dead object and renumbers the one
// to a live object; a reference to a live symbol keeps it and one to a dead symbol is cleared.
// Without the sweep nothing is removed and every reference still derefs.
TEST(Collection, weak_refs_to_dead_objects_are_cleared_after_their_job)
{
    char const* build = "var live = { n: 2 }; var sym = Symbol('s'); var refs = [];"
                        " for (var i = 0; i < 50; i++) refs.push(new WeakRef({ n: i }));"
                        " var dead = new WeakRef([1, 2, 3]); var kept = new WeakRef(live); var s = new WeakRef(sym);"
                        " var ds = new WeakRef(Symbol('d')); $262.gc(); (function () {})(); print(dead.deref().length, "
                        "refs[7].deref().n);";
    char const* check = "print(dead.deref(), refs.filter(function (r) { return r.deref() !== undefined; }).length,"
                        " kept.deref() === live, kept.deref().n, s.deref() === sym, typeof ds.deref());";
    for (bool sweeping : { true, false }) {
        SCOPED_TRACE(sweeping ? "swept" : "kept");
        std::ostringstream out;
        std::ostringstream err;
        Shell shell({}, out, err);
        shell.agent.sweeping = sweeping;
        ASSERT_EQ(shell.run_source(build), 0) << err.str();
        vm::clear_kept_objects(shell.agent);
        shell.agent.gc();
        ASSERT_EQ(shell.run_source(check), 0) << err.str();
        EXPECT_EQ(
            out.str(), sweeping ? "3 7\nundefined 0 true 2 true undefined\n" : "3 7\n1,2,3 50 true 2 true symbol\n");
    }
}

// ECMA-262 FinalizationRegistry with the sweep: a collection that finds targets dead queues one
// cleanup job per registry, which runs after the jobs queued before it and calls the callback
// once per cleared cell with its held value. Each row builds in one script, then a collection
// runs once the script's frames are gone, the jobs drain (with `status`), and a second script
// prints what the callbacks saw. `seen` collects the held values, sorted when printed.
TEST(Collection, finalization_callbacks_run_once_per_cell_in_a_later_job)
{
    struct Case {
        char const* name;
        char const* build;
        char const* check;
        char const* expected;
        int status;
    };
    char const* const prelude = "var seen = []; var r = new FinalizationRegistry(function (h) { seen.push(h); });"
                                " function show() { print(seen.map(String).sort().join()); }";
    Case const cases[] = {
        { "a cell per register call, the live target's cell stays",
            "var live = {}; (function () { var o = {}; r.register(o, 'a'); r.register(o, 'b'); r.register(live, 'x',"
            " o); r.register({}, 'c'); r.register(Symbol('s'), 'd'); })(); r.register(live, 'y');",
            "show();", "a,b,c,d\n", 0 },
        { "a cell unregistered before or after its target died gets no callback",
            "var t = {}, u = {}; (function () { r.register({}, 'a', t); r.register({}, 'b', u); r.register({}, 'c');"
            " })(); print(r.unregister(t)); $262.gc(); (function () {})(); print(r.unregister(u), r.unregister(u));",
            "show();", "true\ntrue false\nc\n", 0 },
        { "the held value lives until its callback, which runs after the jobs queued before it",
            "(function () { r.register({}, { n: 5 }); })(); Promise.resolve().then(function () { seen.push('job'); });"
            " $262.gc(); (function () {})(); Promise.resolve().then(function () { seen.push('after'); });",
            "print(seen.length, seen[0], seen[1].n, seen[2]);", "3 job 5 after\n", 0 },
        { "a callback that throws ends its job; the cells left run in a later job",
            "var calls = 0; var t = new FinalizationRegistry(function (h) { calls++; seen.push(h); if (calls === 1)"
            " throw new RangeError('boom'); }); (function () { t.register({}, 1); t.register({}, 2); t.register({},"
            " 3); })();",
            "show(); print(calls);", "1,2,3\n3\n", 1 },
        { "a callback may register, unregister and collect",
            "var tok = {}; var again = new FinalizationRegistry(function (h) { seen.push(h); if (h === 'first') {"
            " (function () { again.register({}, 'second'); })(); again.unregister(tok); $262.gc(); (function () {"
            " })(); } }); (function () { again.register({}, 'gone', tok); again.register({}, 'first'); })();",
            "show();", "first,second\n", 0 },
        { "a registry that died takes its cells with it",
            "(function () { var dead = new FinalizationRegistry(function () { print('never'); }); dead.register({},"
            " 1); })();",
            "show();", "\n", 0 },
        { "callbacks that allocate until collections run keep their held values",
            "var big = new FinalizationRegistry(function (h) { var junk; for (var i = 0; i < 200000; i++) junk = { i: "
            "i,"
            " a: [i, h] }; seen.push(h.n + h.a[1] + junk.a[1].n - h.n + junk.i); }); (function () { big.register({},"
            " { n: 5, a: [0, 6] }); big.register({}, { n: 1, a: [0, 2] }); })();",
            "show();", "200002,200010\n", 0 },
        { "a dead token leaves its cell, which gets its callback once the target dies",
            "var kept = {}; (function () { r.register(kept, 'k', {}); })(); $262.gc(); (function () {})();"
            " print(seen.length); kept = null;",
            "show();", "0\nk\n", 0 },
    };
    auto used_roots = [](Shell& shell) {
        size_t used = 0;
        shell.agent.heap.global_roots.for_each_slot([&](vm::RootSlot& slot) { used += slot.tag != 0 ? 1 : 0; });
        return used;
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        std::ostringstream err;
        // Small enough that a callback's garbage needs collections to finish.
        Options options;
        options.memory_limit = 8 << 20;
        Shell shell(options, out, err);
        shell.agent.sweeping = true;
        size_t const roots = used_roots(shell);
        ASSERT_EQ(shell.run_source(std::string(prelude) + c.build), 0) << err.str();
        shell.agent.gc();
        EXPECT_EQ(shell.drain_jobs(), c.status) << err.str();
        EXPECT_EQ(shell.run_source(c.check), 0) << err.str();
        EXPECT_EQ(out.str(), c.expected);
        if (c.status != 0) {
            EXPECT_EQ(err.str(), "RangeError: boom\n");
        }
        // The jobs gave their roots back, and a second collection hands no registry out again.
        EXPECT_EQ(used_roots(shell), roots);
        shell.agent.gc();
        EXPECT_EQ(shell.drain_jobs(), 0) << err.str();
        EXPECT_EQ(out.str(), c.expected);
    }
}

// Map and Set tables hashed by object keys: a sweep moves every key onto a lower number (the
// garbage made before them dies), and whichever operation comes first after it, a delete
// among them, finds the keys under their new numbers; the operations after it agree.
TEST(Collection, maps_and_sets_find_moved_keys_with_their_first_operation)
{
    char const* build = "var junk = []; for (var i = 0; i < 500; i++) junk.push({ i: i }); junk = null;"
                        " var ks = []; for (var i = 0; i < 100; i++) ks.push({ k: i }); var m = new Map();"
                        " var s = new Set(); for (var i = 0; i < 100; i++) { m.set(ks[i], i); s.add(ks[i]); }";
    char const* after = " print(m.size, s.size, m.get(ks[5]), s.has(ks[6]), m.has({}), s.has({}));";
    struct Case {
        char const* first;
        char const* expected;
    };
    Case const cases[] = {
        { "print(m.get(ks[42]));", "42\n100 100 5 true false false\n" },
        { "print(m.has(ks[42]));", "true\n100 100 5 true false false\n" },
        { "print(m.delete(ks[42]), m.has(ks[42]));", "true false\n99 100 5 true false false\n" },
        { "m.set(ks[42], -1); print(m.get(ks[42]));", "-1\n100 100 5 true false false\n" },
        { "print(s.has(ks[42]));", "true\n100 100 5 true false false\n" },
        { "print(s.delete(ks[42]), s.has(ks[42]));", "true false\n100 99 5 true false false\n" },
        { "s.add(ks[42]); print(s.size);", "100\n100 100 5 true false false\n" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.first);
        std::ostringstream out;
        std::ostringstream err;
        Shell shell({}, out, err);
        shell.agent.sweeping = true;
        ASSERT_EQ(shell.run_source(build), 0) << err.str();
        size_t const objects = shell.agent.heap.objects.size();
        shell.agent.gc();
        ASSERT_LT(shell.agent.heap.objects.size() + 400, objects);
        ASSERT_EQ(shell.run_source(std::string(c.first) + after), 0) << err.str();
        EXPECT_EQ(out.str(), c.expected);
    }
}

// An insert through the fast entry is looked up at the collection's next operation: left so
// at the end of a script, across a sweep that moves every key (the index is rebuilt without
// it), it is settled as a present key (the value goes to its entry) or as a new one.
TEST(Collection, an_insert_left_to_the_next_operation_survives_a_moving_collection)
{
    char const* build = "var junk = []; for (var i = 0; i < 500; i++) junk.push({ i: i }); junk = null;"
                        " var ks = []; for (var i = 0; i < 100; i++) ks.push({ k: i }); var m = new Map();"
                        " var s = new Set(); for (var i = 0; i < 100; i++) { m.set(ks[i], i); s.add(ks[i]); }"
                        " var fresh = { k: 'fresh' };";
    char const* after
        = " print(m.size, s.size, m.get(ks[42]), m.get(fresh), s.has(fresh), [...m.keys()].indexOf(fresh));";
    struct Case {
        char const* last;
        char const* expected;
    };
    Case const cases[] = {
        { " m.set(ks[42], -1);", "100 100 -1 undefined false -1\n" },
        { " m.set(fresh, 'f');", "101 100 42 f false 100\n" },
        { " s.add(ks[42]);", "100 100 42 undefined false -1\n" },
        { " s.add(fresh);", "100 101 42 undefined true -1\n" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.last);
        std::ostringstream out;
        std::ostringstream err;
        Shell shell({}, out, err);
        shell.agent.sweeping = true;
        ASSERT_EQ(shell.run_source(std::string(build) + c.last), 0) << err.str();
        size_t const objects = shell.agent.heap.objects.size();
        shell.agent.gc();
        ASSERT_LT(shell.agent.heap.objects.size() + 400, objects);
        ASSERT_EQ(shell.run_source(after), 0) << err.str();
        EXPECT_EQ(out.str(), c.expected);
    }
}

// Ephemerons across two weak maps: a chain of 10^5 entries alternating between them from a
// live key lives, marked on a small stack; unreachable cycles (each key held only by the other
// map's entry under the other key) and a chain from a dead key go with their objects. Without
// the sweep every entry stays.
TEST(Collection, ephemeron_chains_live_and_cycles_die_across_weak_maps)
{
    char const* build
        = "var m1 = new WeakMap(), m2 = new WeakMap(); var head = {}; var k = head;"
          " for (var i = 0; i < 1e5; i++) { var n = { i: i }; (i % 2 ? m2 : m1).set(k, n); k = n; } k = n = null;"
          " (function () { for (var i = 0; i < 1000; i++) { var a = {}, b = {}; m1.set(a, b); m2.set(b, a); }"
          " var d = {}; for (var i = 0; i < 1000; i++) { var e = {}; (i % 2 ? m2 : m1).set(d, e); d = e; } })();";
    char const* check = "var c = 0; for (var y = head; y !== undefined; y = (c % 2 ? m1 : m2).get(y)) c++;"
                        " print(c - 1, m1.get(head).i, m2.get(m1.get(head)).i);";
    auto entries = [](vm::Heap& heap) {
        size_t count = 0;
        for (uint32_t i = 1; i <= heap.weak_maps.size(); ++i) {
            count += heap.weak_maps[vm::WeakMapIndex::from_u32(i)].entries.size();
        }
        return count;
    };
    for (bool sweeping : { true, false }) {
        SCOPED_TRACE(sweeping ? "swept" : "kept");
        std::ostringstream out;
        std::ostringstream err;
        Shell shell({}, out, err);
        shell.agent.sweeping = sweeping;
        size_t const entries_before = entries(shell.agent.heap);
        size_t const objects_before = shell.agent.heap.objects.size();
        ASSERT_EQ(shell.run_source(build), 0) << err.str();
        ozmin::vm::testing::on_small_stack([&] { shell.agent.gc(); });
        ASSERT_EQ(shell.agent.termination, vm::TerminationState::Running);
        EXPECT_EQ(entries(shell.agent.heap) - entries_before, sweeping ? 100000u : 103000u);
        if (sweeping) {
            EXPECT_LT(shell.agent.heap.objects.size(), objects_before + 100000u + 500u);
        } else {
            EXPECT_GT(shell.agent.heap.objects.size(), objects_before + 103000u);
        }
        ASSERT_EQ(shell.run_source(check), 0) << err.str();
        EXPECT_EQ(out.str(), "100000 0 1\n");
    }
}

// A corpus of scripts prints the same with collections at every point where the interpreter
// looks for one, every 4 KiB, at their normal budget, and under the stress mode's schedules.
char const* const stress_corpus[] = {
    // Heap numbers and big integers in registers, a generator's and an async body's frames,
    // map keys and weak-map values, while the sweep removes the dead ones around them.
    "function f(n) { var a = Math.PI, keep = [], s = 0; for (var i = 0; i < n; i++) { var t = a * i + 1 / (i + 3);"
    " keep.push(t * 0.5); s += t; } var q = 0; for (var j = 0; j < keep.length; j++) q += keep[j];"
    " return [s, q, keep[n - 1]]; }"
    " function* g() { var x = Math.E; for (var i = 0; i < 300; i++) { yield x * i + 0.1; x = x + 1e-7; } }"
    " async function h() { var z = Math.SQRT2; for (var i = 0; i < 50; i++) z = z + (await (i * 1.5 + Math.LN2));"
    " return z; } var r = f(2000); var gs = 0; for (var v of g()) gs += v; var m = new Map();"
    " for (var i = 0; i < 300; i++) m.set(i * 1.1, i / 3); var ms = 0; m.forEach(function (v, k) { ms += v * k; });"
    " var big = 0n; for (var i = 0; i < 200; i++) big += BigInt(i) ** 5n; var wm = new WeakMap(); var ks = [];"
    " for (var i = 0; i < 100; i++) { var k = {}; ks.push(k); wm.set(k, i * Math.PI); } var ws = 0;"
    " for (var k of ks) ws += wm.get(k);"
    " h().then(function (z) { print(r.join(), gs, ms, big, ws, z, m.get(1.1 * 123)); });",
    "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } print(fib(18));",
    "var o = {}; for (var i = 0; i < 300; i++) o['k' + i] = { v: i, s: 'x' + i };"
    " var t = 0; for (var k in o) t += o[k].v; print(t, Object.keys(o).length, o.k299.s);",
    "function mk(i) { var a = [i]; return function () { return a[0] + i; }; } var fs = [];"
    " for (var i = 0; i < 200; i++) fs.push(mk(i)); print(fs.reduce(function (s, f) { return s + f(); }, 0));",
    "function* g(n) { for (var i = 0; i < n; i++) { var o = { i: i }; yield o.i * 2; } }"
    " var s = 0; for (var v of g(300)) s += v; print(s);",
    "var log = []; async function f(i) { var o = { i: i }; await null; await { then: function (r) { r(1); } };"
    " return o.i; } for (var i = 0; i < 50; i++) f(i).then(function (v) { log.push(v); });"
    " Promise.resolve().then(function () {}).then(function () {}).then(function () { print(log.length); });",
    "class A { #p = []; constructor(n) { for (var i = 0; i < n; i++) this.#p.push('e' + i); } get n() { return"
    " this.#p.length; } } class B extends A { constructor() { super(100); this.z = [1, 2]; } }"
    " var bs = []; for (var i = 0; i < 30; i++) bs.push(new B()); print(bs[29].n, bs[3].z.join());",
    "var m = new Map(); var s = new Set(); for (var i = 0; i < 500; i++) { m.set('k' + i, { i: i }); s.add([i]); }"
    " for (var i = 0; i < 500; i += 2) m.delete('k' + i); var t = 0; m.forEach(function (v) { t += v.i; });"
    " print(m.size, s.size, t);",
    "var parts = []; for (var i = 0; i < 300; i++) parts.push(JSON.stringify({ a: [i, 'q' + i], b: { c: i } }));"
    " var back = JSON.parse('[' + parts.join(',') + ']'); print(back.length, back[299].b.c, back[7].a[1]);",
    "var r = /(\\w+)-(\\d+)/g; var text = ''; for (var i = 0; i < 200; i++) text += 'w' + i + '-' + i + ' ';"
    " var n = 0; for (var mm of text.matchAll(r)) n += Number(mm[2]); print(n, text.replace(/w1/g, 'Z').length);",
    "function T(e) { try { throw new Error('e' + e); } catch (x) { return x.message; } finally { [e]; } }"
    " var out = []; for (var i = 0; i < 200; i++) out.push(T(i)); print(out[199], out.length);",
    "var { a, b: [c, ...d], ...rest } = { a: 1, b: [2, 3, 4], e: 5, f: 6 }; print(a, c, d, Object.keys(rest));",
    "var ws = new WeakMap(); var keys = []; for (var i = 0; i < 100; i++) { var k = {}; keys.push(k);"
    " ws.set(k, [i]); } print(ws.get(keys[42])[0], ws.has({}));",
    "var p = new Proxy({}, { get: function (t, k) { return String(k).repeat(2); } }); var acc = '';"
    " for (var i = 0; i < 100; i++) acc = p['x' + (i % 3)]; print(acc);",
    "var a = []; for (var i = 0; i < 2000; i++) a.push({ v: (i * 7919) % 1000 });"
    " a.sort(function (x, y) { return x.v - y.v; }); print(a[0].v, a[1999].v);",
    "var str = ''; for (var i = 0; i < 500; i++) str += String.fromCharCode(97 + i % 26); print(str.length,"
    " str.slice(-5), str.split('a').length);",
    // Texts grown by + in their shared buffers (appended, prepended, older windows extended)
    // while collections move the strings: each equals the same text built by a join, and a Map
    // keyed by the grown strings finds them under the joined texts.
    "var s = '', older = [], m = new Map(), parts = []; for (var i = 0; i < 600; i++) {"
    " var c = String.fromCharCode(97 + i % 26) + (i % 7 === 0 ? '\\u00e9\\u20ac' : ''); s = s + c; parts.push(c);"
    " if (i % 100 === 50) { older.push(s); m.set(s, i); } } var t = s; for (var j = 0; j < 100; j++) t = '<' + t;"
    " var branches = older.map(function (o) { return o + 'ab'; }); var again = older.map(function (o) {"
    " return o + s.charAt(o.length); }); var ok = s === parts.join('') && t === '<'.repeat(100) + s"
    " && branches.every(function (b, k) { return b === older[k] + 'ab'; })"
    " && again.every(function (a, k) { return a === s.slice(0, older[k].length + 1); }); var found = 0;"
    " older.forEach(function (o, k) { found += m.get(parts.slice(0, 51 + 100 * k).join('')) === 50 + 100 * k; });"
    " print(ok, found, s.length, t.length, branches[3].slice(-4));",
    "var ta = new Float64Array(1000); for (var i = 0; i < 1000; i++) ta[i] = i / 2; var bs = new "
    "Uint8Array(ta.buffer,"
    " 8, 16); print(ta.reduce(function (s, v) { return s + v; }, 0), bs.length);",
    // A resumed async body's result register holds the awaited object while the loop's first
    // instructions allocate and a collection reads it.
    "async function g() { for (var b of [await { function() {} }]) { await { function() {} }; break; }"
    " for (let c of [await { function() {} }]) { await { function() {} }; break; } return 7; } g().then(print);",
};

// The ways of collecting a script runs under beside its run without collections: at every point
// ("0"), every 4 KiB ("4096"), and the stress mode's schedules, with a dead filler below every new
// record. One test a script and a way, so that the sanitizer build runs them side by side.
char const* const stress_modes[] = { "0", "4096", "always", "every:7", "random:23" };

class CollectionStress : public testing::TestWithParam<std::tuple<char const*, char const*>> { };

TEST_P(CollectionStress, scripts_print_the_same_under_stress)
{
    auto const [source, mode] = GetParam();
    auto run = [source = source](Options const& options, uint64_t* collections) {
        std::ostringstream out;
        std::ostringstream err;
        Shell shell(options, out, err);
        EXPECT_EQ(shell.run_source(source), 0) << err.str();
        if (collections) {
            *collections = shell.agent.heap.collection_count;
        }
        return out.str();
    };
    std::string const expected = run(Options {}, nullptr);
    EXPECT_NE(expected, "");
    Options options;
    std::string_view const name(mode);
    if (name == "0" || name == "4096") {
        options.gc_stress = name == "0" ? 0 : 4096;
    } else {
        options.gc_stress_schedule = vm::gc::StressSchedule::parse(mode);
    }
    uint64_t collections = 0;
    EXPECT_EQ(run(options, &collections), expected);
    if (name == "0" || name == "always") {
        EXPECT_GT(collections, 2u);
    }
}

// Named by the script's place in the corpus and the way ("script3_every_7"): the parameters'
// own texts would hold addresses.
std::string stress_test_name(testing::TestParamInfo<std::tuple<char const*, char const*>> const& info)
{
    size_t const modes = std::size(stress_modes);
    std::string name = "script" + std::to_string(info.index / modes) + "_";
    for (char c : std::string_view(std::get<1>(info.param))) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CollectionStress,
    testing::Combine(testing::ValuesIn(stress_corpus), testing::ValuesIn(stress_modes)), stress_test_name);

// A loop whose numbers die at once, beside a thousand that stay: under the stress mode the
// collections remove the dead ones, so after a collection about the live ones are left, and
// the results match a run without collections.
TEST(Collection, dead_numbers_are_removed_and_live_ones_keep_their_values)
{
    char const* source = "var keep = []; for (var i = 0; i < 1000; i++) keep.push(Math.PI * i); var g = 0;"
                         " for (var j = 0; j < 20000; j++) g += Math.E * j + 1 / (j + 3); var s = 0;"
                         " for (var k = 0; k < 1000; k++) s += keep[k]; print(s, g, keep[999], keep[1]);";
    std::string expected;
    for (std::optional<uint64_t> stress : { std::optional<uint64_t>(), std::optional<uint64_t>(4096) }) {
        std::ostringstream out;
        std::ostringstream err;
        Options options;
        options.gc_stress = stress;
        Shell shell(options, out, err);
        EXPECT_EQ(shell.run_source(source), 0) << err.str();
        if (!stress) {
            expected = out.str();
            EXPECT_GT(shell.agent.heap.numbers.size(), 20000u);
            continue;
        }
        EXPECT_EQ(out.str(), expected);
        shell.agent.gc();
        EXPECT_GE(shell.agent.heap.numbers.size(), 1000u);
        EXPECT_LT(shell.agent.heap.numbers.size(), 1200u);
        EXPECT_LT(shell.agent.heap.numbers.capacity(), 2000u);
    }
}

// Code made at run time dies with the functions that ran it: rounds of eval and Function
// leave, after a collection, about the executables and source records of the live code (the
// script's own and the one function kept), where a run without the sweep keeps one of each
// per round. A kept function made by Function still runs after its code was renumbered.
TEST(Collection, code_made_by_eval_and_function_is_reclaimed)
{
    char const* source = "var keep = Function('a', 'return a + 1;'); var t = 0; for (var i = 0; i < 3000; i++) {"
                         " t += eval('(' + i + ' * 2)'); var f = Function('a', 'return a * ' + i + ';'); t += f(3);"
                         " if (i % 1000 === 0) keep = f; } print(t, keep(2));";
    std::string expected;
    for (std::optional<uint64_t> stress : { std::optional<uint64_t>(), std::optional<uint64_t>(65536) }) {
        std::ostringstream out;
        std::ostringstream err;
        Options options;
        options.gc_stress = stress;
        Shell shell(options, out, err);
        shell.agent.sweeping = stress.has_value();
        EXPECT_EQ(shell.run_source(source), 0) << err.str();
        shell.agent.gc();
        if (!stress) {
            expected = out.str();
            EXPECT_EQ(expected, "22492500 4000\n");
            EXPECT_GT(shell.agent.heap.executables.size(), 6000u);
            EXPECT_GT(shell.agent.heap.source_codes.size(), 6000u);
            continue;
        }
        EXPECT_EQ(out.str(), expected);
        EXPECT_LT(shell.agent.heap.executables.size(), 100u);
        EXPECT_LT(shell.agent.heap.source_codes.size(), 100u);
        EXPECT_EQ(shell.run_source("print(keep(5), Function('return 9')(), eval('keep(1) + 1'));"), 0) << err.str();
        EXPECT_EQ(out.str(), expected + "10000 9 2001\n");
    }
}

// Functions, errors and iterators die in a loop while a few are kept in a Map, a Set, a
// WeakMap and an array, and functions serve as prototypes: after the sweep renumbers the kept
// ones, every table still finds its keys, the weak entries of dead keys are gone, inherited
// statics are found through their new holders, and the root shapes of removed prototypes are
// never handed to the functions that take their numbers.
TEST(Collection, tables_keyed_by_functions_follow_their_new_numbers)
{
    char const* build
        = "var keep = []; var kept = []; var m = new Map(); var s = new Set(); var wm = new WeakMap(); var made = [];"
          " for (let i = 0; i < 3000; i++) { let f = function (x) { return x + i; }; let b = f.bind(null, 1);"
          " let e = new Error('e' + i); let it = [i][Symbol.iterator](); wm.set(f, i); wm.set(e, it);"
          " Object.create(f); let p = new Proxy(f, {}); let r = new RegExp('a' + i); let n = Object(i);"
          " let d = new Date(i); let g = (function* () { yield i; })(); g.next(); m.set(p, r);"
          " if (i % 300 === 0) { keep.push(f); m.set(f, i); s.add(b); wm.set(b, -i); kept.push([p, r, n, d, g]); }"
          " else { m.delete(p); } }"
          " class A { static who() { return 'A' + this.n; } } class B extends A {} B.n = 1;"
          " var early = Object.create(B);"
          " function check() { var t = 0; for (var k = 0; k < keep.length; k++) t += m.get(keep[k]) + keep[k](0)"
          " + wm.get(keep[k]); var bs = 0; s.forEach(function (b) { bs += b(); }); var fresh = [];"
          " for (var j = 0; j < 50; j++) fresh.push(function () {}); var ok = fresh.every(function (g) {"
          " return Object.getPrototypeOf(Object.create(g)) === g; }); return [t, bs, m.size, s.size,"
          " B.who(), Object.getPrototypeOf(Object.create(B)) === B, Object.getPrototypeOf(early) === B, ok,"
          " wm.get(Array.from(s)[2]), m.has(function () {}), kept.reduce(function (a, e) { return a + e[0](0)"
          " + (e[2] + 0) + e[3].getTime() + (m.get(e[0]) === e[1] ? e[1].source.length : -1000); }, 0),"
          " kept.every(function (e) { return e[4].next().done; })].join(); }"
          " print(check());";
    std::string expected;
    for (std::optional<uint64_t> stress : { std::optional<uint64_t>(), std::optional<uint64_t>(65536) }) {
        std::ostringstream out;
        std::ostringstream err;
        Options options;
        options.gc_stress = stress;
        Shell shell(options, out, err);
        ASSERT_EQ(shell.run_source(build), 0) << err.str();
        shell.agent.gc();
        ASSERT_EQ(shell.run_source("print(check());"), 0) << err.str();
        if (!stress) {
            expected = out.str();
            EXPECT_EQ(expected,
                "40500,13510,20,10,A1,true,true,true,-600,false,40544,true\n"
                "40500,13510,20,10,A1,true,true,true,-600,false,40544,true\n");
            continue;
        }
        EXPECT_EQ(out.str(), expected);
        vm::Heap& heap = shell.agent.heap;
        EXPECT_LT(heap.ecmascript_functions.size(), 1000u);
        EXPECT_LT(heap.bound_functions.size(), 100u);
        EXPECT_LT(heap.errors.size(), 100u);
        EXPECT_LT(heap.array_iterators.size(), 100u);
        EXPECT_LT(heap.proxies.size(), 100u);
        EXPECT_LT(heap.regexps.size(), 100u);
        EXPECT_LT(heap.primitive_objects.size(), 100u);
        EXPECT_LT(heap.dates.size(), 100u);
        EXPECT_LT(heap.generators.size(), 100u);
        ASSERT_EQ(heap.weak_maps.size(), 1u);
        // The kept functions' and bound functions' entries.
        EXPECT_EQ(heap.weak_maps[vm::WeakMapIndex::from_position(0)].entries.size(), 20u);
    }
}

}
}

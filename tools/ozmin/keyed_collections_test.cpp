// Map and Set through the shell: SameValueZero keys, insertion order kept across deletes,
// re-adds and clears during iteration and forEach, compaction of sparse columns under live
// iterators, the receiver and constructor errors, and a map of a million entries.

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

Outcome run(std::string_view source, uint64_t memory_limit = default_memory_limit)
{
    std::ostringstream out;
    std::ostringstream err;
    Options options;
    options.memory_limit = memory_limit;
    Shell shell(options, out, err);
    int status = shell.run_source(source);
    return { status, out.str(), err.str() };
}

struct Case {
    char const* name;
    char const* source;
    char const* out;
};

void expect_outputs(std::initializer_list<Case> cases)
{
    for (Case const& test : cases) {
        Outcome outcome = run(test.source);
        EXPECT_EQ(outcome.status, 0) << test.name << ": " << outcome.err;
        EXPECT_EQ(outcome.out, test.out) << test.name;
    }
}

TEST(KeyedCollections, keys_compare_by_same_value_zero)
{
    expect_outputs({
        { "-0 and 0 are one key, stored as 0",
            "var m = new Map([[-0, 'a']]); m.set(0, 'b');"
            "print(m.size, m.get(-0), Object.is([...m.keys()][0], 0));"
            "var s = new Set([-0]); print(Object.is([...s][0], 0), s.has(0));",
            "1 b true\ntrue true\n" },
        { "NaN finds NaN", "var m = new Map([[NaN, 1]]); print(m.get(0 / 0), new Set([NaN, NaN]).size);", "1 1\n" },
        { "equal heap numbers and BigInts are one key",
            "var s = new Set([0.1, 1 / 10, 2n ** 80n, 2n ** 80n, 0.5 + 0.25, 0.75]); print(s.size);", "3\n" },
        { "a built string finds the literal",
            "var m = new Map(); m.set('long key text', 1); var k = 'long '; k += 'key text'; print(m.get(k));", "1\n" },
        { "objects and symbols by identity",
            "var o = {}; var y = Symbol(); var m = new Map([[o, 1], [y, 2], [{}, 3]]);"
            "print(m.get(o), m.get(y), m.get({}), m.size);",
            "1 2 undefined 3\n" },
        { "setting a present key keeps its place",
            "var m = new Map([[1, 'a'], [2, 'b']]); m.set(1, 'c'); print([...m].join('|'), m.size);", "1,c|2,b 2\n" },
    });
}

TEST(KeyedCollections, iteration_keeps_insertion_order_across_changes)
{
    expect_outputs({
        { "a deleted entry not yet reached is skipped; a re-added one comes last",
            "var m = new Map([[1, 1], [2, 2], [3, 3]]); var seen = [];"
            "for (var [k] of m) { seen.push(k); if (k === 1) { m.delete(2); m.delete(3); m.set(3, 3); } }"
            "print(seen.join());",
            "1,3\n" },
        { "forEach visits entries added by the callback, not ones it deleted",
            "var m = new Map([[1, 1], [2, 2], [3, 3]]); var seen = [];"
            "m.forEach(function (v, k, map) { seen.push(k); if (k === 1) map.delete(2);"
            " if (k === 3 && !map.has(4)) map.set(4, 4); }); print(seen.join());",
            "1,3,4\n" },
        { "clear during forEach: only entries added afterwards",
            "var s = new Set([1, 2, 3]); var seen = [];"
            "s.forEach(function (v) { seen.push(v); if (v === 1) { s.clear(); s.add(7); } }); print(seen.join());",
            "1,7\n" },
        { "an iterator made before clear meets only later entries",
            "var m = new Map([[1, 1], [2, 2]]); var it = m.entries(); it.next(); m.clear(); m.set(5, 6);"
            "print(it.next().value, it.next().done);",
            "5,6 true\n" },
        { "an exhausted iterator stays done",
            "var s = new Set([1]); var it = s.values(); it.next(); it.next(); s.add(2); print(it.next().done);",
            "true\n" },
        { "compaction under a live iterator keeps its next entry",
            "var m = new Map(); for (var i = 0; i < 1000; i++) m.set(i, i); var it = m.keys();"
            "for (var i = 0; i < 500; i++) it.next(); for (var i = 0; i < 999; i += 2) m.delete(i);"
            "print(it.next().value, it.next().value, m.size);",
            "501 503 500\n" },
        { "a set used as a queue: its iterator follows the survivors",
            "var q = new Set(); var it = q.values(); for (var i = 0; i < 100000; i++) { q.add(i); q.delete(i - 1); }"
            "print(q.size, it.next().value, it.next().done);",
            "1 99999 true\n" },
        { "deletes during forEach of a large map compact under the walk",
            "var m = new Map(); for (var i = 0; i < 2000; i++) m.set(i, i); var n = 0, last = -1;"
            "m.forEach(function (v, k) { n++; last = k; m.delete(k + 1); m.delete(k + 2); }); print(n, last);",
            "667 1998\n" },
        { "entries, keys and values of both kinds",
            "var m = new Map([['a', 1]]); var s = new Set(['x']);"
            "print([...m.keys()], [...m.values()], [...m.entries()][0], [...s.entries()][0], [...s.keys()]);",
            "a 1 a,1 x,x x\n" },
    });
}

TEST(KeyedCollections, constructors_and_receivers)
{
    expect_outputs({
        { "called without new",
            "try { Map(); } catch (e) { print(e.constructor.name, e.message); }"
            "try { Set(); } catch (e) { print(e.constructor.name, e.message); }",
            "TypeError Constructor Map requires 'new'\nTypeError Cannot call Set as a function\n" },
        { "the receiver is checked before the callback",
            "try { Map.prototype.forEach.call({}, 1); } catch (e) { print(e.message); }"
            "try { Set.prototype.forEach.call(new Map(), 1); } catch (e) { print(e.message); }"
            "try { new Map().forEach(1); } catch (e) { print(e.message); }"
            "try { new Set().forEach(1); } catch (e) { print(e.message); }",
            "Object is not a Map\nObject is not a Set\nCallback function parameter is not callable\n"
            "Callback function is not a function\n" },
        { "an entry that is not an object closes the iterator",
            "var closed = 0; var it = { [Symbol.iterator]() { return { next() { return { value: 1, done: false }; },"
            " return() { closed++; return {}; } }; } };"
            "try { new Map(it); } catch (e) { print(e.message, closed); }",
            "Invalid iterator next return value 1\n" },
        { "a replaced adder is called for each element",
            "var calls = 0; var add = Set.prototype.add; Set.prototype.add = function (v) { calls++; return "
            "add.call(this, v); };"
            "new Set([1, 2, 3]); Set.prototype.add = add; print(calls);",
            "3\n" },
        { "undefined and null make empty collections without reading the adder",
            "Object.defineProperty(Map.prototype, 'set', { get() { throw 1; }, configurable: true });"
            "print(new Map(null).size, new Set(undefined).size);",
            "0 0\n" },
        { "shared functions and names",
            "print(Set.prototype.keys === Set.prototype.values, Set.prototype.values.name,"
            " Map.prototype[Symbol.iterator] === Map.prototype.entries, Map.prototype.entries.name,"
            " Object.getOwnPropertyDescriptor(Map.prototype, 'size').get.name, Map[Symbol.species] === Map);",
            "true values true entries get size true\n" },
        { "a subclass gets its own prototype",
            "class M extends Map {} var m = new M([[1, 2]]); print(m instanceof M, m.get(1));", "true 2\n" },
        { "Map.groupBy", "var g = Map.groupBy([1, 2, 3, 4], x => x % 2 ? 'odd' : 'even'); print([...g].join('|'));",
            "odd,1,3|even,2,4\n" },
    });
}

TEST(KeyedCollections, large_collections)
{
    expect_outputs({
        { "a million integer keys",
            "var m = new Map(); for (var i = 0; i < 1e6; i++) m.set(i, i * 2); var ok = true;"
            "for (var i = 0; i < 1e6; i += 997) ok = ok && m.get(i) === i * 2; print(m.size, ok);",
            "1000000 true\n" },
        { "string members, half deleted",
            "var s = new Set(); for (var i = 0; i < 1e5; i++) s.add('k' + i);"
            "for (var i = 0; i < 1e5; i += 2) s.delete('k' + i); var n = 0; for (var v of s) n++;"
            "print(s.size, n, s.has('k1'), s.has('k2'));",
            "50000 50000 true false\n" },
    });
}

TEST(KeyedCollections, growth_past_the_heap_limit_is_a_range_error)
{
    Outcome outcome = run("var m = new Map(); try { for (var i = 0; i < 1e7; i++) m.set(i, i); }"
                          " catch (e) { print(e.constructor.name, m.size < 1e7); }",
        8 << 20);
    EXPECT_EQ(outcome.out, "RangeError true\n") << outcome.err;
}

}
}

// Map and Set through the shell: SameValueZero keys, insertion order kept across deletes,
// re-adds and clears during iteration and forEach, compaction of sparse columns under live
// iterators, the receiver and constructor errors, and a map of a million entries.

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"

namespace ozmin::shell {
namespace {

// Checks keyed and weak collections, finalization registries and the iterator methods by running
// scripts in new shells and comparing what they print. Plain cases go through expect_outputs,
// which calls run once per case and compares the Outcome. Cases that depend on warm call sites go
// through expect_warm_outputs, which wraps one script in several ways and runs it with fast calls
// on and off. Tests that build their scripts from pieces call run themselves. Scripts may
// overwrite built-in prototypes, since a shell serves one run and the change ends with it.
struct Outcome {
    int status { 0 };
    std::string out;
    std::string err;
};

// The view only has to last for the call, so callers may pass a temporary string joined from
// several pieces. The script is run once.
Outcome run(std::string_view source, uint64_t memory_limit = default_memory_limit)
{
    std::ostringstream out;
    std::ostringstream err;
    Options options;
    // The other options keep their defaults, including fast_calls, which only expect_warm_outputs
    // sets.
    options.memory_limit = memory_limit;
    Shell shell(options, out, err);
    int status = shell.run_source(source);
    // str() gives copies, so the Outcome owns its texts after the shell and the streams are
    // destroyed on return.
    return { status, out.str(), err.str() };
}

struct Case {
    char const* name;
    char const* source;
    // What one execution of the script prints. expect_outputs compares it with the whole output;
    // expect_warm_outputs expects three copies in a row, so a script used there must print the
    // same text in each round.
    char const* out;
};

// Each script runs once in a shell of its own, so call sites start cold unless the script itself
// loops. A failing case does not stop the ones after it.
void expect_outputs(std::initializer_list<Case> cases)
{
    for (Case const& test : cases) {
        Outcome outcome = run(test.source);
        // A script that ends in an uncaught error fails here, and the message carries the error
        // text, which tells more than the missing output reported by the next check.
        EXPECT_EQ(outcome.status, 0) << test.name << ": " << outcome.err;
        EXPECT_EQ(outcome.out, test.out) << test.name;
    }
}

// Runs each case three times after `prelude`, so that its call sites are warm, in global code
// and in a function (where its names are locals), with the fast entries of the calls on and
// off: each run must print the case's text three times.
template<size_t count> void expect_warm_outputs(char const* prelude, Case const (&cases)[count])
{
    // A case gives four runs: two wrappings times two settings of fast_calls, each in its own
    // shell. With three rounds per run, the text is executed twelve times.
    for (Case const& test : cases) {
        for (bool in_function : { false, true }) {
            // The prelude stays outside the loop and outside probe, so its functions are defined
            // once and are global in both forms. In the loop form the case's var names are globals
            // that keep their values from round to round: a case must set up its collections and
            // counters again at its start, and must not use the name round, which counts the loop.
            std::string source = std::string(prelude)
                + (in_function ? "function probe() {" + std::string(test.source) + "} probe(); probe(); probe();"
                               : "for (var round = 0; round < 3; round++) {" + std::string(test.source) + "}");
            // The same source serves both settings, so a difference between the two runs comes
            // from fast_calls. The shell is made inside this loop, so nothing warmed under one
            // setting reaches the other.
            for (bool fast_calls : { true, false }) {
                std::ostringstream out;
                std::ostringstream err;
                Options options;
                options.fast_calls = fast_calls;
                Shell shell(options, out, err);
                EXPECT_EQ(shell.run_source(source), 0) << test.name << ": " << err.str();
                // The conversion of the first operand to std::string makes the following +
                // operators append; two plain character pointers cannot be added. For the text "1
                // b\n" the expected output is "1 b\n1 b\n1 b\n", so a value left over from an
                // earlier round shows up as a different second or third line.
                EXPECT_EQ(out.str(), std::string(test.out) + test.out + test.out)
                    << test.name << (in_function ? " (in a function)" : "") << (fast_calls ? "" : " (fast calls off)");
            }
        }
    }
}

TEST(KeyedCollections, keys_compare_by_same_value_zero)
{
    // Object.is is needed for the zero checks, because === takes -0 and 0 as equal and could not
    // show which of them was stored. In the case of equal numbers, 0.1 and 1 / 10 are one member,
    // the two BigInts a second, and 0.5 + 0.25 and 0.75 the third, so six elements give size 3.
    // The lookup with a new {} gives undefined although another empty object is a key, since
    // objects are equal only to themselves.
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

// forEach runs its callback through one prepared call: each callback gives the same calls,
// this values, arguments, changes and errors as through a Proxy of it (the ordinary call).
TEST(KeyedCollections, for_each_callbacks_are_called_as_the_ordinary_call_calls_them)
{
    // make is called once per way and gets an empty log, so state kept by a callback does not leak
    // from the direct call to the Proxy one; the map and the set are also new each time, since
    // callbacks change them. The '|' entry parts the map's calls from the set's. When the map's
    // walk throws, the separator and the set's walk are skipped and the error's name is logged
    // instead. Equal logs are printed once, while different ones are printed together around ' <>
    // ', so a failure shows both.
    constexpr char const* harness
        = "function both(make, thisArg) { var outs = []; for (var way = 0; way < 2; way++) {"
          " var log = []; var f = make(log); var c = way === 0 ? f : new Proxy(f, {});"
          " var m = new Map([[1, 'a'], [2, 'b'], [3, 'c']]); var s = new Set([1, 2, 3]);"
          " try { m.forEach(c, thisArg); log.push('|'); s.forEach(c, thisArg); } catch (e) { log.push(e.name); }"
          " outs.push(log.join(' ')); } print(outs[0] === outs[1] ? outs[0] : outs.join(' <> ')); }\n";
    // For a set, v and k are both the member and the instanceof test gives false, which adds 0:
    // the members 1, 2, 3 log 2, 4, 6, while the map logs joined strings such as 'a1true'. In the
    // deletion case the callback at key 1 removes 2 and appends 9, so the walk sees 1, 3, 9; it
    // picks set or add by testing c.set, as one callback serves both kinds. The nested walk starts
    // only when the log holds one entry, which happens once, in the map: 1, then 1 2 3 inside,
    // then 2 3 outside.
    Case const cases[] = {
        { "arrows see their arguments", "both(log => (v, k, c) => log.push(v + k + (c instanceof Map)));",
            "a1true b2true c3true | 2 4 6\n" },
        { "sloppy this is the global object, strict this the argument as it is",
            "both(log => function () { log.push(this === globalThis); });"
            "both(log => function () { 'use strict'; log.push(typeof this); }, 7);"
            "both(log => function () { log.push(typeof this); }, 7);",
            "true true true | true true true\nnumber number number | number number number\n"
            "object object object | object object object\n" },
        { "a throw ends the walk at once",
            "both(log => (v, k) => { log.push(k); if (k === 2) throw new RangeError('two'); });", "1 2 RangeError\n" },
        { "entries deleted and added by the callback",
            "both(log => (v, k, c) => { log.push(k); if (k === 1) { c.delete(2); c.set ? c.set(9, 'z') : c.add(9); } "
            "});",
            "1 3 9 | 1 3 9\n" },
        { "a callback that walks again with itself, and one that collects",
            "both(log => function g(v, k, c) { log.push(k); if (log.length === 1) c.forEach(g); });"
            "both(log => (v, k) => { var junk = []; for (var i = 0; i < 20; i++) junk.push({ i }); $262.gc(); "
            "log.push(k); });",
            "1 1 2 3 2 3 | 1 2 3\n1 2 3 | 1 2 3\n" },
    };
    // The harness is put in front of each script, which expect_outputs has no parameter for, so
    // the same two checks are made here.
    for (Case const& test : cases) {
        Outcome outcome = run(std::string(harness) + test.source);
        EXPECT_EQ(outcome.status, 0) << test.name << ": " << outcome.err;
        EXPECT_EQ(outcome.out, test.out) << test.name;
    }
}

// These cases change a collection while something is walking it. The rule they share is that a
// walk meets entries in the order they were inserted, skips those deleted before it gets there,
// and also meets those added before it ends. Deleting a key and setting it again makes a new last
// entry, whereas setting a present key does not move it.
TEST(KeyedCollections, iteration_keeps_insertion_order_across_changes)
{
    // In the compaction case, 500 steps have used the keys 0 to 499, and the loop then deletes the
    // even keys up to 998. The next entry, 500, is gone, so the iterator must give 501 and then
    // 503, with 500 odd keys left. In the large forEach, each visited key k removes k + 1 and k +
    // 2, so the walk sees 0, 3, 6 and so on to 1998, which is 667 visits. An iterator that has
    // once answered done stays done, while one that was merely interrupted by clear goes on with
    // later entries.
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
    // Where the order of checks matters, the script makes two things wrong at once: forEach on {}
    // with the callback 1 must complain about the receiver, which shows that it is looked at
    // first. In the case of undefined and null, the getter on Map.prototype.set throws if it is
    // read, and as nothing catches it the script would end without its output. The adder case
    // counts three calls for three elements and puts the old adder back before printing. In the
    // groupBy case, an entry prints as its key followed by its array, so 'odd,1,3' is the key odd
    // with [1, 3].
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

// The four constructors share their fill: the adder is read once before the iterable is opened,
// an abrupt adder or entry read closes the iterator, and a throwing step does not.
TEST(KeyedCollections, constructors_fill_through_their_adders_and_close_on_abrupt_steps)
{
    // One row of the table below: which constructor to fill, which prototype method it fills
    // through, and the log it must leave.
    struct Fill {
        char const* constructor;
        // Used in the script as a property key of the constructor's prototype, which is how the
        // method is replaced, broken and restored.
        char const* adder;
        // True when the constructor takes [key, value] pairs. It decides what the source yields,
        // and it also switches on the last step, in which reading an entry's key throws; a set's
        // elements are taken whole and have no such read.
        bool entries;
        // The log entries joined with '|'. An 'open' stands for a call of Symbol.iterator and a
        // 'closed' for a call of return, so their presence and order show how far each
        // construction went.
        char const* out;
    };
    // The Map row reads as follows. Three entries were stored; the adder threw on its second call,
    // after an open and with a close; a non-callable adder gave a TypeError with no 'open' before
    // it; a throwing next left an 'open' without a 'closed'; and a throwing entry getter closed
    // the iterator before its error came out. The weak collections have no size, so they log
    // 'weak' in its place.
    Fill const fills[] = {
        { "Map", "set", true,
            "3|open|closed|adder 2|TypeError: Map.prototype.set is not callable|open|next|open|closed|get\n" },
        { "WeakMap", "set", true,
            "weak|open|closed|adder 2|TypeError: expected 'add' to be a function|open|next|open|closed|get\n" },
        { "Set", "add", false, "3|open|closed|adder 2|TypeError: Invalid adder function|open|next\n" },
        { "WeakSet", "add", false, "weak|open|closed|adder 2|TypeError: not a function|open|next\n" },
    };
    // Each row runs in its own shell, so a prototype method that is overwritten for one
    // constructor cannot affect the next.
    for (Fill const& fill : fills) {
        // The constructor is inserted as a bare name and the adder as a quoted string. In source,
        // failAt is compared with i before i is raised: 1 lets the first element through and makes
        // the second step throw, and -1 never matches. plain makes a new object on each call, so
        // the elements are distinct and allowed as weak keys. The log is emptied after the first,
        // successful fill, whose steps are not part of the expected text. The original adder is
        // put back before the last steps, so that only next or the getter can throw there.
        std::string source = std::string("var C = ") + fill.constructor + ", A = '" + fill.adder
            + "', entries = " + (fill.entries ? "true" : "false") + ";" + R"(var log = [];
            function source(count, failAt, item) {
                var i = 0;
                return { [Symbol.iterator]() { log.push('open'); return {
                    next() { if (i === failAt) throw new Error('next'); i++;
                        return i > count ? { done: true } : { value: item(), done: false }; },
                    return() { log.push('closed'); return {}; } }; } };
            }
            var plain = function () { return entries ? [{}, 1] : {}; };
            var made = new C(source(3, -1, plain));
            log.length = 0;
            log.push(C === Map || C === Set ? made.size : 'weak');
            var add = C.prototype[A], calls = 0;
            C.prototype[A] = function (k, v) { if (++calls === 2) throw new Error('adder'); return add.call(this, k, v); };
            try { new C(source(3, -1, plain)); } catch (e) { log.push(e.message + ' ' + calls); }
            C.prototype[A] = 1;
            try { new C(source(3, -1, plain)); } catch (e) { log.push(e.constructor.name + ': ' + e.message); }
            C.prototype[A] = add;
            try { new C(source(3, 1, plain)); } catch (e) { log.push(e.message); }
            if (entries) {
                try { new C(source(3, -1, function () { return { get 0() { throw new Error('get'); } }; })); }
                catch (e) { log.push(e.message); }
            }
            print(log.join('|'));)";
        Outcome outcome = run(source);
        EXPECT_EQ(outcome.status, 0) << fill.constructor << ": " << outcome.err;
        EXPECT_EQ(outcome.out, fill.out) << fill.constructor;
    }
}

// A set or add through the fast entry appends its entry at once and looks its key up at the
// collection's next operation: each probe ends an insert with each kind of next operation, a
// present key among them, and must print what it prints with fast calls off, in global code
// and in a function (where its names are locals). Each runs three times, so that its call
// sites are warm, on collections made by `M` and `S` with room for more entries (the fast
// entry declines an insert that needs the columns to grow).
TEST(KeyedCollections, an_insert_settled_by_the_next_operation_agrees_with_the_ordinary_call)
{
    // M and S insert forty negative keys, from -1 to -40, and delete them again, so the result has
    // size 0 and shows none of them when it is walked. The cases use no negative keys, so the
    // filler cannot meet theirs. Without an argument, `entries || []` makes the second loop do
    // nothing. Each call makes a new collection, which lets a case begin every round from the same
    // state.
    constexpr char const* prelude
        = "function M(entries) { var m = new Map(); for (var i = 0; i < 40; i++) m.set(-1 - i, i);"
          " for (var i = 0; i < 40; i++) m.delete(-1 - i); for (var e of entries || []) m.set(e[0], e[1]); return m; }"
          "function S(members) { var s = new Set(); for (var i = 0; i < 40; i++) s.add(-1 - i);"
          " for (var i = 0; i < 40; i++) s.delete(-1 - i); for (var e of members || []) s.add(e); return s; }";
    // In the growth case, i % 1500 meets key 0 last at i = 4500 and key 1499 last at 4499, which
    // are the values read back. For the set, 7 and 1500 share no factor, so the 5000 steps reach
    // all 1500 remainders, starting with 0, 7, 14. In the queue, the last step, i = 2999, deletes
    // 2996 and leaves 2997 to 2999. In the for-of case, key 1 was already read as 'x' when it is
    // set to 'z', but 2 is changed before the walk gets there and so shows 'y'.
    Case const cases[] = {
        { "a present key twice in a row",
            "var m = M(); m.set(1, 'a'); m.set(1, 'b'); m.set(2, 'c'); m.set(1, 'd');"
            "print(m.size, m.get(1), [...m].join('|'));",
            "2 d 1,d|2,c\n" },
        { "then size, has and get",
            "var m = M([[1, 'a']]); m.set(1, 'b'); print(m.size); m.set(2, 'c'); print(m.size, m.has(2));"
            " m.set(2, 'd'); print(m.get(2), m.size); var s = S(); s.add(3); print(s.size); s.add(3); print(s.size);",
            "1\n2 true\nd 2\n1\n1\n" },
        { "then delete of the same key and of another",
            "var m = M([[1, 1], [2, 2]]); m.set(3, 3); print(m.delete(3), m.size); m.set(1, 'x');"
            " print(m.delete(2), [...m].join('|')); var s = S([1]); s.add(2); print(s.delete(2), s.size);",
            "true 2\ntrue 1,x\ntrue 1\n" },
        { "then clear, with an iterator made before",
            "var m = M([[1, 1]]); var it = m.keys(); m.set(1, 2); m.set(5, 5); m.clear(); m.set(7, 7);"
            " print(m.size, it.next().value, it.next().done); var s = S(); s.add(1); s.clear(); print(s.size);",
            "1 7 true\n0\n" },
        { "then the next step of a live iterator and of for-of",
            "var m = M([[1, 1], [2, 2]]); var it = m.keys(); it.next(); m.set(1, 'x'); m.set(3, 3);"
            " print(it.next().value, it.next().value, it.next().done); var seen = [];"
            " for (var [k, v] of m) { seen.push(k + ':' + v); if (k === 1) { m.set(2, 'y'); m.set(1, 'z'); m.set(4, "
            "4); } }"
            " var s = S([1]); var si = s.values(); s.add(1); s.add(2); print(seen.join(), [...si]);",
            "2 3 true\n1:x,2:y,3:3,4:4 1,2\n" },
        { "then forEach, a spread and a copy",
            "var m = M(); m.set('a', 1); m.set('a', 2); var seen = [];"
            " m.forEach(function (v, k) { seen.push(k + v); }); m.set('b', 3); var c = new Map(m); m.set('b', 4);"
            " var s = S(['a']); s.add('a'); var n = 0; s.forEach(function () { n++; });"
            " print(seen.join(), [...c].join('|'), [...m.values()], n);",
            "a2 a,2|b,3 2,4 1\n" },
        { "-0, NaN and a built string find the entries just appended",
            "var m = M(); m.set(0, 'a'); m.set(-0, 'b'); m.set(NaN, 1); m.set(0 / 0, 2);"
            " m.set('long key text', 1); var k = 'long '; k += 'key text'; m.set(k, 2);"
            " print(m.size, m.get(0), m.get(NaN), m.get('long key text'), Object.is([...m.keys()][0], 0));",
            "3 b 2 2 true\n" },
        { "Set members: present ones change nothing",
            "var s = S(); s.add(1); s.add(1); s.add('x'); s.add(-0); s.add(0); var it = s.values();"
            " s.add('x'); print(s.size, [...s], it.next().value, s.has(0), s.delete(1), s.size);",
            "3 1,x,0 1 true true 2\n" },
        { "present keys across the growth of the columns and the index",
            "var m = new Map(); for (var i = 0; i < 5000; i++) m.set(i % 1500, i); var s = new Set();"
            " for (var i = 0; i < 5000; i++) s.add((i * 7) % 1500); var first = [...m.keys()].slice(0, 3);"
            " print(m.size, m.get(0), m.get(1499), first, s.size, [...s].slice(0, 3));",
            "1500 4500 4499 0,1,2 1500 0,7,14\n" },
        { "a queue of inserts and deletes compacts under a live iterator",
            "var m = new Map(); var it = m.keys(); for (var i = 0; i < 3000; i++) { m.set(i, i); m.set(i, -i);"
            " if (i > 2) m.delete(i - 3); } print(m.size, it.next().value, m.get(2999), [...m.keys()]);",
            "3 2997 -2999 2997,2998,2999\n" },
    };
    // An insert whose key turns out to be present must not show in any of these: the size, the
    // order, an older iterator or a copy of the collection.
    expect_warm_outputs(prelude, cases);
}

// The lookups hash integers, strings and the common objects in line, tell a string from a
// stored key of another hash without reading either text, and fetch the index group of the
// entry after a found one when the lookups go in insertion order: each case must print what
// the ordinary road prints. Equal texts reach the collections in many forms (joined, sliced,
// repeated, trimmed, a function's source text); thousands of absent strings of one shape
// meet index slots whose tag byte matches theirs; lookups go forwards, backwards and
// skipping, across deletes and re-inserts during a walk, and across a collection that moves
// the keys.
TEST(KeyedCollections, lookups_of_every_key_form_in_any_order_agree_with_the_ordinary_call)
{
    // The sums show that each key found its own value. The values 0 to 299 add up to 44850, and
    // the even ones to 22350. In the walk with re-inserts, the ten values ending in 3 each gain
    // 1000, and the keys 1, 26, 51 and 76 are deleted: 4950 + 10000 - 154 = 14796, over 96 keys.
    // The tests for v < 1000 are needed there, since a re-inserted entry comes last and is met
    // again: 1003 also ends in 3, and without the test the walk would never finish.
    Case const cases[] = {
        { "forwards, backwards and every other key of three kinds",
            "var k = []; for (var i = 0; i < 300; i++) k.push(i % 3 == 0 ? i : i % 3 == 1 ? 'key-' + i + '-text' : { "
            "n: "
            "i });"
            " var m = new Map(); var s = new Set(); for (var i = 0; i < k.length; i++) { m.set(k[i], i); s.add(k[i]); }"
            " var a = 0, b = 0, c = 0; for (var i = 0; i < k.length; i++) a += m.get(k[i]);"
            " for (var i = k.length - 1; i >= 0; i--) b += m.has(k[i]) && s.has(k[i]) ? 1 : 0;"
            " for (var i = 0; i < k.length; i += 2) c += m.get(k[i]);"
            " print(a, b, c, m.get(k[299]), m.get('key-1-text'), m.get('key-2-text'), s.has({}));",
            "44850 300 22350 299 1 undefined false\n" },
        { "equal texts made in other ways",
            "var m = new Map([['alpha-beta', 1], ['x'.repeat(20), 2], ['abc', 3], ['abcdefg', 4], ['abcdefgh', 5],"
            " ['\\u00e9t\\u00e9 text', 6]]); var f = function () { return 'source'; }; m.set(f.toString(), 7);"
            " var probes = ['alpha' + '-beta', ['alpha', 'beta'].join('-'), 'x'.repeat(10) + 'x'.repeat(10),"
            " 'zabc'.slice(1), String.fromCharCode(97, 98, 99, 100, 101, 102, 103), 'abcdefgh '.trim(),"
            " `abcdefg${'h'}`, '\\xe9t\\xe9 text', 'function () { return ' + \"'source'; }\", 'abcdefgi', "
            "'alpha-betb'];"
            " print(probes.map(function (p) { return m.get(p); }).join());",
            "1,1,2,3,4,5,5,6,7,,\n" },
        { "absent strings of the shape of present ones",
            "var s = new Set(); for (var i = 0; i < 3000; i++) s.add('member-' + i); var hits = 0, misses = 0;"
            " for (var i = 0; i < 6000; i++) { if (s.has('member-' + i)) hits++; else misses++; }"
            " var m = new Map(); for (var i = 0; i < 3000; i++) m.set('member-' + i, i); var sum = 0;"
            " for (var i = 0; i < 6000; i++) { var v = m.get('member-' + i); if (v !== undefined) sum += v; }"
            " print(hits, misses, sum);",
            "3000 3000 4498500\n" },
        { "-0 and NaN one after the other",
            "var m = new Map(); m.set(0, 'zero'); m.set(NaN, 'nan'); m.set(-0, 'again'); m.set(1, 'one');"
            " print(m.get(-0), m.get(0), m.get(NaN), m.get(0 / 0), m.get(1), m.size, Object.is([...m.keys()][0], 0));",
            "again again nan nan one 3 true\n" },
        { "in order after deletes and re-inserts during a walk",
            "var m = new Map(); for (var i = 0; i < 100; i++) m.set('k' + i + '-long', i);"
            " for (var [key, v] of m) { if (v < 1000 && v % 10 == 3) { m.delete(key); m.set(key, v + 1000); }"
            " if (v < 1000 && v % 25 == 0) m.delete('k' + (v + 1) + '-long'); }"
            " var sum = 0, n = 0; for (var i = 0; i < 100; i++) { var got = m.get('k' + i + '-long');"
            " if (got !== undefined) { sum += got; n++; } } print(m.size, n, sum, [...m.keys()].slice(-3).join());",
            "96 96 14796 k73-long,k83-long,k93-long\n" },
        { "in order across a collection that moves the keys",
            "var junk = []; for (var i = 0; i < 2000; i++) junk.push({ i: i }); var keys = [];"
            " for (var i = 0; i < 200; i++) keys.push(i % 2 ? {} : 'text-key-' + i + '-long');"
            " var m = new Map(); for (var i = 0; i < keys.length; i++) m.set(keys[i], i);"
            " var a = 0; for (var i = 0; i < keys.length; i++) a += m.get(keys[i]);"
            " junk = null; $262.gc(); (function () {})();"
            " var b = 0; for (var i = 0; i < keys.length; i++) b += m.get(keys[i]); print(a, b, m.has({}), m.size);",
            "19900 19900 false 200\n" },
    };
    // No prelude is needed, as these cases build their own collections and are about lookups, not
    // about room for inserts. In the case of equal texts, the last two probes are absent, and join
    // writes undefined as nothing, hence the two commas at the end of the expected line.
    expect_warm_outputs("", cases);
}

TEST(KeyedCollections, large_collections)
{
    // Stepping by 997 samples 1004 of the million keys, which keeps the check short, and ok stays
    // false after the first wrong value. In the string case, the even members are deleted, so k1
    // stays and k2 goes; counting with for-of as well as reading size shows that the walk and the
    // stored count agree on 50000.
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
    // The limit of 8 << 20 is 8388608, fewer than the ten million entries asked for, so the loop
    // must end by an error. Only the catch block prints: if nothing were thrown, the output would
    // be empty and the comparison would fail. Reading m.size there also shows that the map still
    // answers after its growth was refused.
    Outcome outcome = run("var m = new Map(); try { for (var i = 0; i < 1e7; i++) m.set(i, i); }"
                          " catch (e) { print(e.constructor.name, m.size < 1e7); }",
        8 << 20);
    // The status is not checked here; the error text is shown only when the output differs.
    EXPECT_EQ(outcome.out, "RangeError true\n") << outcome.err;
}

// Until the collector sweeps weak tables, they hold what they were given; these check the
// key rule, the texts and the tables' own bookkeeping.
TEST(KeyedCollections, weak_collections_take_objects_and_unregistered_symbols)
{
    // The receiver cases hand a method the sibling collection, such as WeakSet's add on a WeakMap,
    // so a check that accepted any weak table would fail. Symbols made by Symbol() are all
    // distinct, which is why a set holding one does not have another, while Symbol.for('k') is
    // registered and refused as a key. The entry and deref cases use their keys and targets again
    // after storing them, so the variables keep them alive and the result does not depend on when
    // a collection happens. set and add return their receiver, which the chained calls rely on.
    expect_outputs({
        { "a primitive key: get and has answer, set throws",
            "var w = new WeakMap(); print(w.get(1), w.has(1), w.delete(1));"
            "try { w.set(1, 1); } catch (e) { print(e.constructor.name, e.message); }"
            "try { new WeakSet().add('abc'); } catch (e) { print(e.message); }"
            "try { new WeakRef(undefined); } catch (e) { print(e.message); }",
            "undefined false false\nTypeError 1 is not a non-null object or unique symbol\n"
            "abc is not a non-null object or unique symbol\nundefined is not a non-null object or unique symbol\n" },
        { "symbols: unique and well-known ones are keys, registered ones are not",
            "var w = new WeakMap(); var u = Symbol('u'); w.set(u, 1).set(Symbol.iterator, 2);"
            "print(w.get(u), w.get(Symbol.iterator));"
            "try { w.set(Symbol.for('k'), 3); } catch (e) { print(e.message); }"
            "print(w.has(Symbol.for('k')), new WeakSet([Symbol()]).has(Symbol()));",
            "1 2\nSymbol(k) is not a non-null object or unique symbol\nfalse false\n" },
        { "entries replace, delete and stay until the collector drops them",
            "var k = {}; var w = new WeakMap([[k, 1]]); w.set(k, 2); print(w.get(k), w.delete(k), w.has(k), "
            "w.delete(k));"
            "var s = new WeakSet(); var o = {}; s.add(o).add(o); print(s.has(o), s.delete(o), s.has(o));",
            "2 true false false\ntrue true false\n" },
        { "receivers and constructors",
            "try { WeakSet.prototype.add.call(new WeakMap(), {}); } catch (e) { print(e.message); }"
            "try { WeakMap.prototype.get.call(new WeakSet(), {}); } catch (e) { print(e.message); }"
            "try { WeakMap(); } catch (e) { print(e.message); }"
            "try { WeakSet(); } catch (e) { print(e.message); }"
            "try { WeakRef({}); } catch (e) { print(e.message); }"
            "try { FinalizationRegistry(function () {}); } catch (e) { print(e.message); }"
            "try { new FinalizationRegistry(1); } catch (e) { print(e.message); }"
            "try { WeakRef.prototype.deref.call({}); } catch (e) { print(e.message); }",
            "Expected this to be WeakSet\nObject is not a WeakMap\nWeakMap Constructor requires 'new'\n"
            "calling a builtin WeakSet constructor without new is forbidden\n"
            "calling a builtin WeakRef constructor without new is forbidden\n"
            "FinalizationRegistry Constructor requires 'new'\ncleanupCallback is not a function\n"
            "Receiver of WeakRef.deref call is not a WeakRef\n" },
        { "a WeakSet from an array with a number throws",
            "try { new WeakSet([{}, {}, 3]); } catch (e) { print(e.message); }",
            "3 is not a non-null object or unique symbol\n" },
        { "deref gives the target",
            "var o = {}; var r = new WeakRef(o); print(r.deref() === o, new WeakRef(Symbol.iterator).deref() === "
            "Symbol.iterator);",
            "true true\n" },
    });
}

// A registry is watched from outside through unregister, which answers true when it removed
// something and false otherwise. The scripts therefore call it twice with one token: the second
// answer shows whether the first call left anything behind.
TEST(KeyedCollections, a_registry_makes_a_cell_per_register_call_and_a_token_removes_all_of_its_cells)
{
    // In the case of two cells, a and b are registered with the same token t. The first
    // unregister(t) gives true and the second false; had the first removed only one cell, the
    // second would give true as well. A token of undefined is accepted by register and means no
    // token, but unregister rejects it. The last case prints from a promise callback, after the
    // script's own code has ended, and the output must hold that line by the time run returns.
    expect_outputs({
        { "argument checks",
            "var r = new FinalizationRegistry(function () {}); var o = {};"
            "try { r.register(o, o); } catch (e) { print(e.message); }"
            "try { r.register(o, 1, 2); } catch (e) { print(e.message); }"
            "try { r.register(1, 1); } catch (e) { print(e.message); }"
            "try { r.unregister(undefined); } catch (e) { print(e.message); }"
            "try { r.register.call({}, o, 1); } catch (e) { print(e.message); }"
            "print(r.register(o, 1), r.register(o, 1, undefined));",
            "target cannot be the held value\nunregisterToken must be undefined, object, or a symbol\n"
            "expected target to be an object or symbol\nunregisterToken must be undefined, object, or a symbol\n"
            "Expected this to be FinalizationRegistry\nundefined undefined\n" },
        { "unregister answers once per token",
            "var r = new FinalizationRegistry(function () {}); var o = {}, t = {};"
            "r.register(o, 1, t); print(r.unregister({}), r.unregister(t), r.unregister(t));",
            "false true false\n" },
        { "a token unregisters every cell registered with it",
            "var r = new FinalizationRegistry(function () {}); var a = {}, b = {}, t = {};"
            "r.register(a, 1, t); r.register(b, 2, t); print(r.unregister(t), r.unregister(t));"
            "var u = {}; r.register(a, 3, u); print(r.unregister(u));",
            "true false\ntrue\n" },
        { "no cleanup callback runs before a collection finds its target dead",
            "var called = 0; var r = new FinalizationRegistry(function () { called++; });"
            "r.register({}, 1); Promise.resolve().then(function () { print(called); });",
            "0\n" },
    });
}

// These run beside the collection tests with a Map's entries iterator among the sources, so
// toArray is also checked on an iterator that a collection made.
TEST(KeyedCollections, iterator_prototype_methods_consume_and_close)
{
    // find gives undefined when the source runs out, as with v > 9 over 0, 5, 7, and every gives
    // true when no value fails. In the first case the predicate sees 1 and then 0 with the
    // counters 0 and 1, stops at the 0 and closes the iterator once; the 2 is never asked for. The
    // last print expects map on the prototype and Iterator.from to be undefined, so adding either
    // of them to the shell means changing that line too.
    expect_outputs({
        { "every calls the predicate until a falsy result and closes once",
            "var closed = 0, seen = []; var it = Object.create(Iterator.prototype); var values = [1, 0, 2], k = 0;"
            "it.next = function () { return k < 3 ? { value: values[k++], done: false } : { done: true }; };"
            "it.return = function () { closed++; return {}; };"
            "print(it.every(function (v, c) { seen.push(c); return v; }), seen.join(), closed);",
            "false 0,1 1\n" },
        { "some and find stop at the first truthy result; find gives the value",
            "function* g() { yield 0; yield 5; yield 7; }"
            "print(g().some(v => v > 4), g().find(v => v > 4), g().find(v => v > 9), g().every(v => v < 9));",
            "true 5 undefined true\n" },
        { "a throwing predicate closes the iterator, whose own error is ignored",
            "var it = { __proto__: Iterator.prototype, next() { return { value: 1, done: false }; },"
            " return() { throw new Error('from return'); } };"
            "try { it.forEach(function () { throw new Error('from predicate'); }); } catch (e) { print(e.message); }",
            "from predicate\n" },
        { "a throwing next is passed on without closing",
            "var closed = 0; var it = { __proto__: Iterator.prototype, next() { throw new Error('next'); },"
            " return() { closed++; return {}; } };"
            "try { it.toArray(); } catch (e) { print(e.message, closed); }",
            "next 0\n" },
        { "a non-callable predicate closes this before throwing",
            "var closed = 0; var it = { __proto__: Iterator.prototype, get next() { throw 1; }, return() { closed++; "
            "return {}; } };"
            "try { it.every(1); } catch (e) { print(e.message, closed); }"
            "try { it.forEach(); } catch (e) { print(e.message); }"
            "try { it.reduce(); } catch (e) { print(e.message); }"
            "try { Iterator.prototype.some.call(1, x => x); } catch (e) { print(e.message); }",
            "'predicate' is not callable 1\n'procedure' is not callable\n'reducer' is not callable\n"
            "'this' is not an object\n" },
        { "reduce with and without an initial value",
            "function* g() { yield 1; yield 2; yield 3; } function* none() {}"
            "print(g().reduce((a, v, c) => a + v * c), g().reduce((a, v) => a + v, 10), none().reduce(a => a, "
            "undefined));"
            "try { none().reduce(a => a); } catch (e) { print(e.message); }",
            "9 16 undefined\n'this' was done\n" },
        { "toArray of a generator and of an iterator without next",
            "function* g() { yield 1; yield 2; } print(g().toArray().join(), new Map([[1, 2]]).entries().toArray()[0]);"
            "try { Iterator.prototype.toArray.call({ next: 1 }); } catch (e) { print(e.message); }",
            "1,2 1,2\nnot a function\n" },
        { "the Iterator constructor is only for subclasses",
            "class I extends Iterator {} var i = new I(); print(i instanceof I, Object.getPrototypeOf(I.prototype) === "
            "Iterator.prototype);"
            "try { new Iterator(); } catch (e) { print(e.message); } try { Iterator(); } catch (e) { print(e.message); "
            "}"
            "print(typeof Iterator.prototype.map, typeof Iterator.from);",
            "true true\nIterator constructor can't be used directly\nIterator Constructor requires 'new'\n"
            "undefined undefined\n" },
    });
}

}
}

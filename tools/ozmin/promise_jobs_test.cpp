// Promises, their jobs and async functions through the shell, whose host queue runs the jobs
// first in first out after the script: the order in which reactions and await continuations
// run, the built-ins' texts and the long chains that must stay flat on the native stack.

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"
#include "tools/ozmin/shell_testing.h"

namespace ozmin::shell {
namespace {

using shell_testing::Outcome;
using shell_testing::run;

// Feeds small scripts to the shell and compares what they print, character for character, with the
// text beside them. Each test passes one table to `expect_outputs`, which runs the rows in order
// and checks the exit status and then the output. Rows about job order are wrapped in
// `OZMIN_LOGGED`: the body's jobs append to a global `log` and a later job prints it whole, so the
// order of the letters is the order of the jobs. Rows about thrown errors or very long chains call
// `print` themselves, as a synchronous catch needs no waiting and a long chain would outlast the
// wrapper's wait.
struct Case {
    // Goes into the message of both checks and nowhere else, so duplicates would do no harm. It
    // identifies the row, because a failure reports a source position inside `expect_outputs`,
    // which is the same for every row.
    char const* name;
    // `OZMIN_LOGGED` builds this by joining adjacent string literals, so its body must be literals
    // too, and pieces on separate lines join without a newline: each statement needs its own
    // semicolon. The wrapper also declares the globals `log`, `L`, `t` and `k`, and assigns `t`
    // and `k` after the body has run, so a job of the body that read its own global `t` would find
    // the wrapper's promise instead.
    char const* source;
    // The whole expected output, with the newline that `print` adds. In a wrapped row it is the
    // log as it stood when the print job ran: eight empty reactions come first, so the print is
    // the ninth link of its chain, and a body that needs more rounds than that would show a
    // shortened log. A script that logs 'never' proves by the word's absence that the code behind
    // it was not reached.
    char const* out;
};

// The array behind an `initializer_list` lives only until the calling statement ends, so the rows
// are used here and must not be kept. Both checks are EXPECT rather than ASSERT: a failing row is
// reported and the rows after it still run, so one run shows every row that broke.
void expect_outputs(std::initializer_list<Case> cases)
{
    // Rows are taken in table order by reference. Each carries its complete script and declares
    // what it uses, so a row can be added, moved or removed without touching its neighbours.
    for (Case const& test : cases) {
        // The outcome has to include what the queued jobs printed, not just the script's own run:
        // every wrapped row prints from a job, so its output would be empty if it were read when
        // the script's last statement ended.
        Outcome outcome = run(test.source);
        // Zero is expected even in the rows about errors, since those scripts catch what they
        // provoke. The error text is appended because a script that died early also fails the
        // output check below, where the mismatch alone would not tell why.
        EXPECT_EQ(outcome.status, 0) << test.name << ": " << outcome.err;
        // Equality covers order, omissions and repeats together: for `12a3bc`, a job that ran one
        // place late, not at all or twice would each change the text.
        EXPECT_EQ(outcome.out, test.out) << test.name;
    }
}

// A script's log printed once every job queued before the fifth tick has run.
#define OZMIN_LOGGED(body)                                                                                             \
    "var log = ''; function L(x) { log += x; }\n" body "\n"                                                            \
    "var t = Promise.resolve(); for (var k = 0; k < 8; k++) t = t.then(function () {});\n"                             \
    "t.then(function () { print(log); });"

// Each reaction is a job of its own at the back of the queue, so chains interleave one step at
// a time; every await costs one job, adopting a promise (a thenable) two more.
TEST(PromiseJobs, reactions_and_await_continuations_run_in_the_order_of_the_queue)
{
    // Expected texts come from playing the queue by hand. In "one job per await", `f` logs 1 and
    // queues its continuation, then the chain queues a: the continuation logs 2 and goes to the
    // back, a queues b, and so on, giving 12a3bc. In "resolving with a promise", the first job
    // calls the inner promise's `then`, which queues a second job that resolves the outer one;
    // only then is p queued, behind b, giving abpc. `await` of a native promise skips both jobs,
    // so f comes out ahead of a in the row before it.
    expect_outputs({
        { "two chains interleave",
            OZMIN_LOGGED("Promise.resolve().then(() => L('a')).then(() => L('b'));"
                         "Promise.resolve().then(() => L('c')).then(() => L('d'));"),
            "acbd\n" },
        { "reactions of one promise run in registration order",
            OZMIN_LOGGED("var r; var p = new Promise(x => r = x); p.then(() => L('1')); p.then(() => L('2'));"
                         "p.then(() => L('3')); L('s'); r();"),
            "s123\n" },
        { "a lone reaction and several queue in settlement order",
            OZMIN_LOGGED("var r1, r2, j1; var p1 = new Promise(x => r1 = x); var p2 = new Promise(x => r2 = x);"
                         "var q = new Promise((x, y) => j1 = y); p1.then(v => L('a' + v)); p2.then(v => L('b' + v));"
                         "p2.then(v => L('c' + v)); q.catch(e => L('d' + e)); j1(3); r2(2); r1(1);"
                         "Promise.resolve().then(() => L('e')).then(() => L('f'));"),
            "d3b2c2a1ef\n" },
        { "one job per await",
            OZMIN_LOGGED("async function f() { L('1'); await 0; L('2'); await 0; L('3'); }"
                         "f(); Promise.resolve().then(() => L('a')).then(() => L('b')).then(() => L('c'));"),
            "12a3bc\n" },
        { "await of a native promise takes it as it is",
            OZMIN_LOGGED("async function f() { await Promise.resolve(); L('f'); }"
                         "f(); Promise.resolve().then(() => L('a')).then(() => L('b'));"),
            "fab\n" },
        { "resolving with a promise adopts it through two jobs",
            OZMIN_LOGGED("new Promise(r => r(Promise.resolve())).then(() => L('p'));"
                         "Promise.resolve().then(() => L('a')).then(() => L('b')).then(() => L('c'));"),
            "abpc\n" },
        { "an async function returning a promise adopts it",
            OZMIN_LOGGED("async function g() { return Promise.resolve(); } g().then(() => L('g'));"
                         "Promise.resolve().then(() => L('a')).then(() => L('b')).then(() => L('c'));"),
            "abgc\n" },
        { "the body runs at once up to its first await",
            OZMIN_LOGGED("async function f() { L('b'); await null; L('d'); } L('a'); f(); L('c');"), "abcd\n" },
        { "a rejection reaches the catch around the await",
            OZMIN_LOGGED("async function f() { try { await Promise.reject(1); } catch (e) { L('c' + e); } return 2; }"
                         "f().then(v => L('r' + v));"),
            "c1r2\n" },
        { "an await of a promise rejected earlier handles the rejection",
            OZMIN_LOGGED("var p = Promise.reject(1); async function f() { try { await p; } catch (e) { L('c' + e); } }"
                         "f(); L('s');"),
            "sc1\n" },
        { "an await of a pending promise resumes when it settles",
            OZMIN_LOGGED("var r; var p = new Promise(x => r = x); async function f() { L('w' + await p); L('x'); }"
                         "f(); Promise.resolve().then(() => L('a')); r(5); Promise.resolve().then(() => L('b'));"),
            "aw5xb\n" },
        { "an await without a handler rejects the call's promise",
            OZMIN_LOGGED("async function f() { await Promise.reject(3); L('never'); } f().catch(e => L('e' + e));"),
            "e3\n" },
        { "a throw before the first await rejects too",
            OZMIN_LOGGED("var f = async (x = (() => { throw 4; })()) => 0; f().catch(e => L('e' + e));"
                         "(async function () { throw 5; })().catch(e => L('e' + e));"),
            "e4e5\n" },
        { "async methods and arrows keep this",
            OZMIN_LOGGED("var o = { v: 6, async m() { await 0; return (async () => this.v)(); } };"
                         "o.m().then(v => L('v' + v));"),
            "v6\n" },
        { "a thenable's then runs in a job of its own",
            OZMIN_LOGGED("var th = { then(r) { L('t'); r(7); } }; Promise.resolve(th).then(v => L('v' + v)); L('s');"),
            "stv7\n" },
        { "a throw after resolve changes nothing",
            OZMIN_LOGGED("var th = { then(r) { r({ then(q) { q(8); } }); throw 9; } };"
                         "Promise.resolve(th).then(v => L('v' + v), e => L('e' + e));"),
            "v8\n" },
        { "a promise resolved with itself rejects",
            OZMIN_LOGGED("var r; var p = new Promise(x => r = x); r(p); p.catch(e => L(e.message));"),
            "Tried to resolve a promise with itself.\n" },
        { "a then getter that throws rejects",
            OZMIN_LOGGED("var o = {}; Object.defineProperty(o, 'then', { get() { throw 'g'; } });"
                         "Promise.resolve(o).catch(e => L(e));"),
            "g\n" },
        { "a proxy of a function is callable as then",
            OZMIN_LOGGED("Promise.resolve({ then: new Proxy(function (r) { r('x'); }, {}) }).then(v => L(v));"),
            "x\n" },
        { "finally passes the outcome through",
            OZMIN_LOGGED("Promise.resolve(1).finally(() => L('f')).then(v => L(v));"
                         "Promise.reject(2).finally(() => 3).catch(e => L(e));"
                         "Promise.resolve(4).finally(() => { throw 5; }).catch(e => L(e));"
                         "Promise.resolve(6).finally(5).then(v => L(v));"),
            "f5612\n" },
        { "then with handlers that are not functions passes the value on",
            OZMIN_LOGGED("Promise.reject(1).then(undefined, undefined).catch(e => L(e));"
                         "Promise.resolve(2).then(3, 4).then(v => L(v));"),
            "12\n" },
    });
}

// Results are placed by element index, not by time of settling. In the first row `late` is
// fulfilled last, by `r(1)`, yet its 1 comes first in 3:123. The `any` row does the same with
// rejections: 2 is rejected first, but the errors read 1, 2, and the closing 0 in
// AggregateError120 is the count of enumerable own keys, so `errors` must stay non-enumerable.
TEST(PromiseJobs, combinators_settle_as_their_elements_do)
{
    // The row with the throwing iterator replaces `Promise.resolve` while `Promise.all` runs. The
    // throw closes the iterator within the call, so 'closed' is logged at once and x only when the
    // rejection's job runs. The original has to be put back straight away: the wrapper's own tail
    // calls `Promise.resolve()`, and would throw before it could queue the print.
    expect_outputs({
        { "all keeps element order",
            OZMIN_LOGGED("var r; var late = new Promise(x => r = x);"
                         "Promise.all([late, 2, Promise.resolve(3)]).then(v => L(v.length + ':' + v[0] + v[1] + v[2]));"
                         "r(1);"),
            "3:123\n" },
        { "all of nothing", OZMIN_LOGGED("Promise.all([]).then(v => L('n' + v.length));"), "n0\n" },
        { "all rejects with the first rejection",
            OZMIN_LOGGED("Promise.all([1, Promise.reject('e'), Promise.reject('f')]).catch(e => L(e));"), "e\n" },
        { "allSettled describes each element",
            OZMIN_LOGGED("Promise.allSettled([1, Promise.reject(2)]).then(v => L(JSON.stringify(v)));"),
            "[{\"status\":\"fulfilled\",\"value\":1},{\"status\":\"rejected\",\"reason\":2}]\n" },
        { "any gives the first fulfilment", OZMIN_LOGGED("Promise.any([Promise.reject(1), 2, 3]).then(v => L(v));"),
            "2\n" },
        { "any of rejections gives an AggregateError in element order",
            OZMIN_LOGGED("var r; var late = new Promise((_, x) => r = x);"
                         "Promise.any([late, Promise.reject(2)]).catch(e => L(e.constructor.name + e.errors[0]"
                         " + e.errors[1] + Object.keys(e).length)); r(1);"),
            "AggregateError120\n" },
        { "any of nothing", OZMIN_LOGGED("Promise.any([]).catch(e => L(e.errors.length));"), "0\n" },
        { "race takes the first to settle",
            OZMIN_LOGGED("Promise.race([new Promise(() => {}), Promise.resolve('r')]).then(v => L(v));"), "r\n" },
        { "an iterator that throws is closed and rejects",
            OZMIN_LOGGED(
                "var it = { [Symbol.iterator]() { return this; }, next() { return { done: false, value: 1 }; },"
                " return() { L('closed'); return {}; } };"
                "var saved = Promise.resolve; Promise.resolve = function () { throw 'x'; };"
                "Promise.all(it).catch(e => L(e)); Promise.resolve = saved;"),
            "closedx\n" },
        { "a next that is not callable rejects",
            OZMIN_LOGGED("Promise.all({ [Symbol.iterator]() { return { next: 1 }; } }).catch(e => L(e.message));"),
            "Iterator is not iterable\n" },
        { "withResolvers gives its three keys in order",
            OZMIN_LOGGED("var w = Promise.withResolvers(); w.promise.then(v => L(v));"
                         "for (var key in w) L(key); w.resolve('!');"),
            "promiseresolvereject!\n" },
        { "try runs the callback at once",
            OZMIN_LOGGED(
                "var p = Promise.resolve(); L(Promise.try(() => p) === p);"
                "Promise.try(() => { throw 't'; }).catch(e => L(e)); Promise.try(5).catch(e => L(e.message));"),
            "truetnot a function\n" },
    });
}

// Requests queue in call order and each yield, return or throw of the body settles the oldest.
TEST(PromiseJobs, async_generator_requests_settle_in_call_order)
{
    // The first `next` runs the body up to its first suspension inside the call, which is why s
    // precedes x in the first row. In 1t2rt3 the getter `then` is read twice: once when the
    // resumed yield awaits the returned value, and again after the inner `return` turns out to be
    // undefined and the value is awaited before the generator completes. The last row prints
    // directly, as 100000 requests need far more rounds than the wrapper waits; counting from 0,
    // the last one gets 99999.
    expect_outputs({
        { "three next calls before the body runs",
            OZMIN_LOGGED("async function* g() { L('s'); yield 1; yield await Promise.resolve(2); yield 3; }"
                         "var it = g(); it.next().then(r => L('a' + r.value)); it.next().then(r => L('b' + r.value));"
                         "it.next().then(r => L('c' + r.value)); it.next().then(r => L('d' + r.done)); L('x');"),
            "sxa1b2c3dtrue\n" },
        { "next after the end",
            OZMIN_LOGGED("async function* g() {} var it = g(); it.next().then(r => L(r.done));"
                         "it.next().then(r => L(r.value + '' + r.done));"),
            "trueundefinedtrue\n" },
        { "return before the start awaits its value",
            OZMIN_LOGGED("async function* g() { L('never'); } var it = g();"
                         "it.return(Promise.resolve(5)).then(r => L(r.value + '' + r.done));"
                         "g().return(Promise.reject(6)).catch(e => L('e' + e));"),
            "5truee6\n" },
        { "throw before the start completes the generator",
            OZMIN_LOGGED("async function* g() { L('never'); } var it = g(); it.throw(7).catch(e => L('e' + e));"
                         "it.next().then(r => L(r.done));"),
            "e7true\n" },
        { "return at a yield runs finally blocks",
            OZMIN_LOGGED("async function* g() { try { yield 1; } finally { L('f'); } } var it = g();"
                         "it.next().then(r => L(r.value)); it.return(8).then(r => L(r.value + '' + r.done));"),
            "1f8true\n" },
        { "throw at a yield reaches the body's catch",
            OZMIN_LOGGED("async function* g() { try { yield 1; } catch (e) { yield 'c' + e; } } var it = g();"
                         "it.next(); it.throw(9).then(r => L(r.value));"),
            "c9\n" },
        { "a body that throws rejects its request and ends",
            OZMIN_LOGGED("async function* g() { await null; throw 'x'; } var it = g();"
                         "it.next().catch(e => L(e)); it.next().then(r => L(r.done));"),
            "xtrue\n" },
        { "an await of a rejection without a handler ends the body",
            OZMIN_LOGGED("async function* g() { await Promise.reject('r'); L('never'); } g().next().catch(e => L(e));"),
            "r\n" },
        { "next from a wrong receiver",
            OZMIN_LOGGED("var proto = Object.getPrototypeOf(async function* () {}.prototype);"
                         "proto.next.call({}).catch(e => L(e.constructor.name + ': ' + e.message));"),
            "TypeError: Not an async generator object\n" },
        { "next from the body's own run waits its turn",
            OZMIN_LOGGED("var it; async function* g() { it.next().then(r => L('inner' + r.value)); yield 1; yield 2; }"
                         "it = g(); it.next().then(r => L('outer' + r.value));"),
            "outer1inner2\n" },
        { "return at a yield* awaits its value, then reads the inner return",
            OZMIN_LOGGED("var inner = { [Symbol.asyncIterator]() { return this; }, next() { return { done: false }; },"
                         " get return() { L('r'); } }; async function* g() { yield* inner; }"
                         "Promise.resolve().then(() => L('1')).then(() => L('2')).then(() => L('3'));"
                         "var it = g(); it.next(); it.return({ get then() { L('t'); } });"),
            "1t2rt3\n" },
        { "a rejected return value at a yield* goes to the inner throw",
            OZMIN_LOGGED(
                "var inner = { [Symbol.asyncIterator]() { return this; }, next() { return { done: false }; },"
                " throw(e) { L('th' + e); return { done: true, value: 'v' }; }, get return() { L('never'); } };"
                "async function* g() { var v = yield* inner; L('after' + v); } var it = g(); it.next();"
                "it.return(Promise.reject('x')).then(r => L('r' + r.value + r.done));"),
            "thxaftervrundefinedtrue\n" },
        { "a hundred thousand queued requests",
            "(function () { async function* g() { for (var i = 0; ; i++) yield i; } var it = g(); var last;"
            " for (var k = 0; k < 1e5; k++) last = it.next(); last.then(r => print(r.value)); })();",
            "99999\n" },
    });
}

// for-await-of over async iterators and, through the async-from-sync iterator, sync ones.
TEST(PromiseJobs, for_await_steps_and_closes_its_iterator)
{
    // In the first row `done` is computed before `i++`, so calls one to three give 0, 1 and 2, and
    // the fourth ends the loop with its value unused. Over a sync iterator a step takes two jobs,
    // one to unwrap the value and one to resume the loop, so the three values are logged in rounds
    // two, four and six, before the print. The closing rows fix a second order: `return` or the
    // `finally` block logs before the loop's own exit or rejection is seen, as in 1re, fx and rv.
    expect_outputs({
        { "a sync iterable's promised values",
            OZMIN_LOGGED("var sync = { [Symbol.iterator]() { var i = 0; return { next() {"
                         " return { done: i >= 3, value: Promise.resolve(i++) }; } }; } };"
                         "(async function () { for await (var v of sync) L(v); })();"),
            "012\n" },
        { "an array's promised elements",
            OZMIN_LOGGED("(async function () { for await (var v of [Promise.resolve('a'), 'b']) L(v); })();"), "ab\n" },
        { "an async generator",
            OZMIN_LOGGED("async function* g() { yield 1; await null; yield 2; }"
                         "(async function () { for await (var v of g()) L(v); L('e'); })();"),
            "12e\n" },
        { "break closes a sync iterator",
            OZMIN_LOGGED("var sync = { [Symbol.iterator]() { return { next() { return { done: false, value: 1 }; },"
                         " return() { L('r'); return {}; } }; } };"
                         "(async function () { for await (var v of sync) { L(v); break; } L('e'); })();"),
            "1re\n" },
        { "break closes an async generator",
            OZMIN_LOGGED("async function* g() { try { yield 1; yield 2; } finally { L('f'); } }"
                         "(async function () { for await (var v of g()) { L(v); break; } L('e'); })();"),
            "1fe\n" },
        { "a throw in the body closes the iterator and passes on",
            OZMIN_LOGGED("async function* g() { try { yield 1; } finally { L('f'); } }"
                         "(async function () { for await (var v of g()) throw 'x'; })().catch(e => L(e));"),
            "fx\n" },
        { "a rejected value of a sync iterator closes it",
            OZMIN_LOGGED("var sync = { [Symbol.iterator]() { return { next() { return { done: false,"
                         " value: Promise.reject('v') }; }, return() { L('r'); return {}; } }; } };"
                         "(async function () { for await (var v of sync) L('never'); })().catch(e => L(e));"),
            "rv\n" },
        { "yield* over a sync iterable in an async generator",
            OZMIN_LOGGED("async function* g() { yield* { [Symbol.iterator]() { var i = 0; return { next() {"
                         " return { done: i >= 2, value: i++ }; } }; } }; }"
                         "(async function () { for await (var v of g()) L(v); })();"),
            "01\n" },
    });
}

// The refusals of the constructor, the prototype methods and the statics.
TEST(PromiseJobs, wrong_receivers_and_arguments_throw_the_built_ins_texts)
{
    // These errors are thrown by the call itself, not delivered as rejections, so a plain `try`
    // catches them and printing the error gives `Name: message`. The name matters as much as the
    // text: a constructor other than Promise gives an Error, while a receiver that is no
    // constructor gives a TypeError. `then` demands a promise, `finally` only an object, and
    // `catch` in the last row accepts a plain object and forwards undefined and the handler to its
    // `then`.
    expect_outputs({
        { "call without new", "try { Promise(function () {}); } catch (e) { print(e); }",
            "TypeError: Promise Constructor requires 'new'\n" },
        { "executor not callable", "try { new Promise(42); } catch (e) { print(e); }",
            "TypeError: Not a callable value\n" },
        { "a subclass", "class P extends Promise {} try { new P(() => {}); } catch (e) { print(e); }",
            "Error: Promise subclassing is not supported\n" },
        { "another new target", "try { Reflect.construct(Promise, [() => {}], Object); } catch (e) { print(e); }",
            "Error: Promise subclassing is not supported\n" },
        { "then on a plain object", "try { Promise.prototype.then.call({}); } catch (e) { print(e); }",
            "TypeError: 'this' is not a promise\n" },
        { "finally on a primitive", "try { Promise.prototype.finally.call(1); } catch (e) { print(e); }",
            "TypeError: 'this' is not an Object\n" },
        { "finally with a constructor that is not an object",
            "var p = Promise.resolve(); p.constructor = 5; try { p.finally(); } catch (e) { print(e); }",
            "TypeError: constructor property value is not an object\n" },
        { "a static on another constructor", "try { Promise.resolve.call(Object, 1); } catch (e) { print(e); }",
            "Error: Promise subclassing is not supported\n" },
        { "a static on a non-constructor", "try { Promise.all.call(undefined, []); } catch (e) { print(e); }",
            "TypeError: Expected the this value to be a constructor.\n" },
        { "catch calls the receiver's then",
            "var o = { then(a, b) { print(a, typeof b); } }; Promise.prototype.catch.call(o, () => 0);",
            "undefined function\n" },
    });
}

// Long chains run one job at a time from the host's loop: nothing nests on the native stack.
TEST(PromiseJobs, million_long_chains_stay_flat)
{
    // Each result depends on the far end of its chain, so a chain cut short cannot pass: a million
    // additions of 1 to 0 print 1000000, 'end' appears only once `t(0)` is reached, and index
    // 999999 is the last element collected. The length is the point, since a native frame kept per
    // link would add up a million times; lowering the counts would weaken the test. The wrapper is
    // left out because its print would run after nine rounds, long before these chains finish.
    expect_outputs({
        { "then chain",
            "(function () { var p = Promise.resolve(0); var f = v => v + 1;"
            " for (var i = 0; i < 1e6; i++) p = p.then(f); p.then(v => print(v)); })();",
            "1000000\n" },
        { "thenable chain",
            "(function () { function t(k) { return { then(r) { r(k === 0 ? 'end' : t(k - 1)); } }; }"
            " Promise.resolve(t(1e6)).then(v => print(v)); })();",
            "end\n" },
        { "all of a million",
            "(function () { var items = { [Symbol.iterator]() { var i = 0; return { next() {"
            " return i < 1e6 ? { value: i++, done: false } : { done: true }; } }; } };"
            " Promise.all(items).then(v => print(v[999999])); })();",
            "999999\n" },
        { "a million awaits",
            "async function f() { var s = 0; for (var i = 0; i < 1e6; i++) s += await 1; return s; }"
            "f().then(v => print(v));",
            "1000000\n" },
    });
}

}
}

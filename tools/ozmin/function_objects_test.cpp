/*
 * Runs scripts behind a shared JavaScript prelude and compares what they print with fixed text.
 * One test describes newly made closures with the prelude's d, the other mostly uses pair to
 * change one closure and then describe its untouched twin. Property order is part of the compared
 * text, so a property that moves fails a case just as a wrong value does.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tools/ozmin/shell_testing.h"

// Fresh function objects of every kind a script makes: their own properties in order with
// their attributes, their [[Prototype]] and "prototype" objects, and what deleting, redefining
// and assigning "name" and "length" leave, on one closure and not on its twin. The expected
// texts are fixed: a faster way of making closures must leave every line as it is.
namespace ozmin::shell {
namespace {

// `d(f)`: f's own property names with value kind and attributes (w, e, c), its [[Prototype]]
// (F, AF, GF, AGF for the four function prototypes) and its "prototype" object's keys;
// `pair(make)`: changes one closure that `make` gives and describes a second one after it.
constexpr std::string_view prelude = R"js(
function d(f) {
  var out = [];
  var names = Object.getOwnPropertyNames(f);
  for (var i = 0; i < names.length; i++) {
    var p = Object.getOwnPropertyDescriptor(f, names[i]);
    var v = typeof p.value === 'object' ? 'object' : typeof p.value === 'function' ? 'function' : String(p.value);
    out.push(names[i] + '=' + v + ':' + (p.writable ? 'w' : '-') + (p.enumerable ? 'e' : '-') + (p.configurable ? 'c' : '-'));
  }
  var proto = Object.getPrototypeOf(f);
  var protoName = proto === Function.prototype ? 'F' : proto === Object.getPrototypeOf(async function () {}) ? 'AF'
    : proto === Object.getPrototypeOf(function* () {}) ? 'GF' : proto === Object.getPrototypeOf(async function* () {}) ? 'AGF' : 'other';
  out.push('[[Prototype]]=' + protoName);
  if (f.hasOwnProperty('prototype') && typeof f.prototype === 'object') {
    out.push('prototype.keys=' + Object.getOwnPropertyNames(f.prototype).join(','));
    out.push('prototype.constructor=' + (f.prototype.constructor === f));
  }
  return out.join(' ');
}
function change(f, g) {
  var log = [];
  delete f.name;
  log.push('after delete: ' + JSON.stringify(f.name) + ' ' + Object.getOwnPropertyNames(f).join(','));
  Object.defineProperty(f, 'name', { value: 'renamed', configurable: true });
  log.push('redefined: ' + f.name + ' ' + Object.getOwnPropertyNames(f).join(','));
  f.extra = 1;
  Object.defineProperty(f, 'length', { value: 9 });
  log.push('length: ' + f.length + ' ' + Object.getOwnPropertyNames(f).join(','));
  delete f.length;
  log.push('deleted length: ' + f.length + ' ' + Object.getOwnPropertyNames(f).join(','));
  log.push('other: ' + g.name + ' ' + g.length + ' ' + Object.getOwnPropertyNames(g).join(','));
  try { f.name = 'assigned'; log.push('assign: ' + f.name); } catch (e) { log.push(e.name); }
  return log.join(' | ');
}
function pair(make) { return print(change(make(), make())); }
)js";

// A script and the text it must print. The script runs in the same source text as the prelude, so
// it can call d and pair directly; a script that declares a global d, change or pair of its own
// would replace the helper for that case.
struct Case {
    char const* source;
    // The complete output, down to the last newline. Two spaces in a row usually mean an empty
    // name between separators, as in "other:  2 length,name", so they must not be tidied away.
    char const* out;
};

// Takes the cases as a braced list, whose storage lasts until the calling statement ends. That is
// long enough for the loop here, but the list must not be kept for later.
void expect_outputs(std::initializer_list<Case> cases)
{
    for (Case const& test : cases) {
        // The prelude goes in again with each case. It is turned into a std::string first because
        // + is needed to join it to the script, and the line break keeps the script's first
        // statement apart from the prelude's last line.
        shell_testing::Outcome outcome = shell_testing::run(std::string(prelude) + "\n" + test.source);
        // Checked apart from the output, so an error message is reported as such and not just as
        // missing text. Scripts that expect an exception catch it and print it themselves, which
        // keeps this stream empty.
        EXPECT_EQ(outcome.err, "") << test.source;
        // Runs even when the check above has failed, so one failing case shows both its error text
        // and what it had printed by then.
        EXPECT_EQ(outcome.out, test.out) << test.source;
    }
}

// In the expected texts "length=1:--c" means value 1, not writable, not enumerable, configurable.
// An anonymous closure passed straight to d still has an own name, printed as "name=" with nothing
// after it. Order is fixed as length, name, then prototype where there is one. Arrows, methods,
// accessors and plain async functions have no prototype property, while ordinary functions,
// generators and classes do.
TEST(FunctionObjects, fresh_closures_of_each_kind_have_their_own_properties_in_order)
{
    // A class's prototype property is "---" where a function's is "w--". A generator's prototype
    // object has no own keys, so its constructor is inherited and is not the function itself,
    // hence false. length counts parameters before the first default or rest one: (a, b = 1, ...c)
    // gives 1. A symbol key names its function "[sym]", or leaves the name empty if it has no
    // description. The cases with 256 and 300 parameters go past 255, the most that one byte can
    // hold.
    expect_outputs({
        { "print(d(() => 1));", "length=0:--c name=:--c [[Prototype]]=F\n" },
        { "print(d(async (a, b) => a));", "length=2:--c name=:--c [[Prototype]]=AF\n" },
        { "print(d((0, function (a) {})), '|', d((0, (a) => a)));",
            "length=1:--c name=:--c prototype=object:w-- [[Prototype]]=F prototype.keys=constructor "
            "prototype.constructor=true | length=1:--c name=:--c [[Prototype]]=F\n" },
        { "print(d(function named(a, b, c) {}));",
            "length=3:--c name=named:--c prototype=object:w-- [[Prototype]]=F prototype.keys=constructor "
            "prototype.constructor=true\n" },
        { "function decl(x) {} print(d(decl));",
            "length=1:--c name=decl:--c prototype=object:w-- [[Prototype]]=F prototype.keys=constructor "
            "prototype.constructor=true\n" },
        { "print(d(({ m(a) {} }).m));", "length=1:--c name=m:--c [[Prototype]]=F\n" },
        { "print(d(Object.getOwnPropertyDescriptor({ get g() { return 1; } }, 'g').get), '|', "
          "d(Object.getOwnPropertyDescriptor({ set g(v) {} }, 'g').set));",
            "length=0:--c name=get g:--c [[Prototype]]=F | length=1:--c name=set g:--c [[Prototype]]=F\n" },
        { "print(d(async function af(a) {}), '|', d(({ async am(a) {} }).am));",
            "length=1:--c name=af:--c [[Prototype]]=AF | length=1:--c name=am:--c [[Prototype]]=AF\n" },
        { "print(d(function* gen(a, b) {}), '|', d(({ *g(a) {} }).g));",
            "length=2:--c name=gen:--c prototype=object:w-- [[Prototype]]=GF prototype.keys= "
            "prototype.constructor=false | length=1:--c name=g:--c prototype=object:w-- [[Prototype]]=GF "
            "prototype.keys= prototype.constructor=false\n" },
        { "print(d(async function* agen() {}));",
            "length=0:--c name=agen:--c prototype=object:w-- [[Prototype]]=AGF prototype.keys= "
            "prototype.constructor=false\n" },
        { "print(d(class K {}), '|', d(class L { constructor(a, b) {} }), '|', d(class { static sm(a) {} }.sm));",
            "length=0:--c name=K:--c prototype=object:--- [[Prototype]]=F prototype.keys=constructor "
            "prototype.constructor=true | length=2:--c name=L:--c prototype=object:--- [[Prototype]]=F "
            "prototype.keys=constructor prototype.constructor=true | length=1:--c name=sm:--c [[Prototype]]=F\n" },
        { "var t = Symbol(); var ob = { [t]: () => 1, [Symbol('desc')]: function () {} }; var syms = "
          "Object.getOwnPropertySymbols(ob); var s = Symbol('sym'); print(d(({ [s]() {} })[s]), '|', d(ob[syms[0]]), "
          "'|', d(ob[syms[1]]));",
            "length=0:--c name=[sym]:--c [[Prototype]]=F | length=0:--c name=:--c [[Prototype]]=F | length=0:--c "
            "name=[desc]:--c prototype=object:w-- [[Prototype]]=F prototype.keys=constructor "
            "prototype.constructor=true\n" },
        { "print(d(({ 12() {} })[12]), '|', d(({ [3 + 4]: () => 0 })[7]), '|', d(({ ['k' + 1]: function () {} }).k1));",
            "length=0:--c name=12:--c [[Prototype]]=F | length=0:--c name=7:--c [[Prototype]]=F | length=0:--c "
            "name=k1:--c prototype=object:w-- [[Prototype]]=F prototype.keys=constructor "
            "prototype.constructor=true\n" },
        { "print(d(function (a, b = 1, ...c) {}), '|', d((a, ...b) => 0));",
            "length=1:--c name=:--c prototype=object:w-- [[Prototype]]=F prototype.keys=constructor "
            "prototype.constructor=true | length=1:--c name=:--c [[Prototype]]=F\n" },
        { "var v = function () {}; let w = () => {}; const u = async () => {}; print(d(v), '|', d(w), '|', d(u));",
            "length=0:--c name=v:--c prototype=object:w-- [[Prototype]]=F prototype.keys=constructor "
            "prototype.constructor=true | length=0:--c name=w:--c [[Prototype]]=F | length=0:--c name=u:--c "
            "[[Prototype]]=AF\n" },
        { "print(d(({ p: () => 2 }).p), '|', d(({ q: function () {} }).q));",
            "length=0:--c name=p:--c [[Prototype]]=F | length=0:--c name=q:--c prototype=object:w-- [[Prototype]]=F "
            "prototype.keys=constructor prototype.constructor=true\n" },
        { "var big = eval('(function (' + Array.from({ length: 300 }, (_, i) => 'p' + i).join(',') + ') {})'); "
          "print(d(big), '|', d(eval('(' + Array.from({ length: 256 }, (_, i) => 'p' + i).join(',') + ') => 0')));",
            "length=300:--c name=:--c prototype=object:w-- [[Prototype]]=F prototype.keys=constructor "
            "prototype.constructor=true | length=256:--c name=:--c [[Prototype]]=F\n" },
        // Names of more than seven bytes are heap strings.
        { "function aLongFunctionName(a) {} const anotherLongName = () => 0; var o = { aLongPropertyName: async "
          "function () {}, *aLongGeneratorName() {} }; print(d(aLongFunctionName), '|', d(anotherLongName), '|', "
          "d(o.aLongPropertyName), '|', d(o.aLongGeneratorName));",
            "length=1:--c name=aLongFunctionName:--c prototype=object:w-- [[Prototype]]=F prototype.keys=constructor "
            "prototype.constructor=true | length=0:--c name=anotherLongName:--c [[Prototype]]=F | length=0:--c "
            "name=aLongPropertyName:--c [[Prototype]]=AF | length=0:--c name=aLongGeneratorName:--c "
            "prototype=object:w-- [[Prototype]]=GF prototype.keys= prototype.constructor=false\n" },
    });
}

// Guards against closures from one piece of source sharing state that a script can change. In the
// first case the loop pushes a function and an arrow per turn, so indexes 4 and 5 belong to j = 2:
// made[4]() gives 2 and made[5](1) gives 3. Later cases cover names that come from where a closure
// is assigned, and writes to a function's own name from inside it.
TEST(FunctionObjects, changing_one_closure_leaves_its_twins_as_they_were_made)
{
    // Tracing pair for (a, b) => a: once name is deleted, reading it finds the empty one on
    // Function.prototype. Defining it again puts it at the end, so a function with a prototype
    // lists length,prototype,name while its twin keeps length,name,prototype. Redefining length as
    // 9 keeps its place, and deleting it uncovers the inherited 0. The final assignment hits a
    // property that is not writable; in sloppy code that is ignored, so "renamed" stays, while the
    // strict case gets a TypeError.
    expect_outputs({
        { "var made = []; for (let j = 0; j < 3; j++) { made.push(function () { return j; }); made.push((x) => x + j); "
          "} print(made[0] !== made[2], made[0].prototype !== made[2].prototype, made[1].name, made[3].length, "
          "made[4](), made[5](1));",
            "true true  1 2 3\n" },
        { "pair(() => (a, b) => a);",
            "after delete: \"\" length | redefined: renamed length,name | length: 9 length,name,extra | deleted "
            "length: 0 name,extra | other:  2 length,name | assign: renamed\n" },
        { "pair(() => function q(a) {});",
            "after delete: \"\" length,prototype | redefined: renamed length,prototype,name | length: 9 "
            "length,prototype,name,extra | deleted length: 0 prototype,name,extra | other: q 1 length,name,prototype | "
            "assign: renamed\n" },
        { "pair(() => ({ m(a, b) {} }).m);",
            "after delete: \"\" length | redefined: renamed length,name | length: 9 length,name,extra | deleted "
            "length: 0 name,extra | other: m 2 length,name | assign: renamed\n" },
        { "pair(() => async function () {});",
            "after delete: \"\" length | redefined: renamed length,name | length: 9 length,name,extra | deleted "
            "length: 0 name,extra | other:  0 length,name | assign: renamed\n" },
        { "pair(() => function* (a) {});",
            "after delete: \"\" length,prototype | redefined: renamed length,prototype,name | length: 9 "
            "length,prototype,name,extra | deleted length: 0 prototype,name,extra | other:  1 length,name,prototype | "
            "assign: renamed\n" },
        { "pair(() => class C { constructor(x) {} });",
            "after delete: \"\" length,prototype | redefined: renamed length,prototype,name | length: 9 "
            "length,prototype,name,extra | deleted length: 0 prototype,name,extra | other: C 1 length,name,prototype | "
            "assign: renamed\n" },
        { "(function () { 'use strict'; var f = (x) => x; try { f.name = 'z'; } catch (e) { print('strict assign', "
          "e.name, f.name); } })();",
            "strict assign TypeError f\n" },
        { "var fs = []; for (let k = 0; k < 2; k++) { fs.push(function () {}); } fs[0].prototype = 5; print(typeof "
          "fs[1].prototype, Object.getOwnPropertyNames(fs[0]).join(','), fs[0].prototype);",
            "object length,name,prototype 5\n" },
        { "print(Object.keys(() => 1).length, JSON.stringify(Object.entries(function f() {})), 'name' in (() => 1), "
          "(() => 1).hasOwnProperty('caller'));",
            "0 [] true false\n" },
        { "var g = function h() { h = 1; return h; }; print(g() === g, typeof g, d(g)); var g2 = function h2() { 'use "
          "strict'; try { h2 = 1; } catch (e) { return e.name; } }; print(g2());",
            "true function length=0:--c name=h:--c prototype=object:w-- [[Prototype]]=F prototype.keys=constructor "
            "prototype.constructor=true\nTypeError\n" },
        { "var o = { f: function () {}, ['g']: () => {}, h: class {} }; print(o.f.name, o.g.name, o.h.name, d(o.h));",
            "f g h length=0:--c name=h:--c prototype=object:--- [[Prototype]]=F prototype.keys=constructor "
            "prototype.constructor=true\n" },
        { "var x1, y1; [x1 = () => 0] = []; ({ y1 = function () {} } = {}); print(x1.name, y1.name, d(x1), d(y1));",
            "x1 y1 length=0:--c name=x1:--c [[Prototype]]=F length=0:--c name=y1:--c prototype=object:w-- "
            "[[Prototype]]=F prototype.keys=constructor prototype.constructor=true\n" },
    });
}

}
}

// The object rest copy (Object::enumerate_own_properties): its no-collection fast pass gives
// the answers of the key-by-key collecting walk over sources of every kind, and the rest
// element of a destructuring pattern gives the same object.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/own_property_keys.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/script.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/environment_stress.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"

namespace ozmin::vm::bytecode {
namespace {

// What every case script has: the log its getters and traps write, and the text of an object's
// own properties in key order (a "!" marks a property that is not a plain data property, a
// prefix one whose prototype is not Object.prototype).
constexpr std::string_view prelude = R"(
var log = [];
function show(v) { return typeof v === 'object' && v !== null ? 'obj' : typeof v === 'function' ? 'fn' : String(v); }
function describe(o) {
  var parts = Reflect.ownKeys(o).map(function (k) {
    var d = Object.getOwnPropertyDescriptor(o, k);
    var plain = 'value' in d && d.writable && d.enumerable && d.configurable;
    return String(k) + '=' + (Object.is(d.value, -0) ? '-0' : show(d.value)) + (plain ? '' : '!');
  });
  return (Object.getPrototypeOf(o) === Object.prototype ? '' : 'proto? ') + parts.join(',');
}
)";

// Agent, realm and interpreter for one table row, with `copy` to run either form of the rest copy
// on it. The case's setup script leaves `make`, `excl`, `log` and `describe` as globals of the
// realm, and `copy` reaches them by evaluating small scripts, so the setup must have run first.
struct Engine {
    Engine()
    {
        agent.stack_base = reinterpret_cast<uintptr_t>(&stack_mark);
        realm = create_realm(agent).realm;
        // The interpreter takes its options from `stress`, and stress begins only once the realm
        // and interpreter are in place.
        interpreter = std::make_unique<Interpreter>(agent, stress.options());
        stress.start(agent);
    }

    // A source that does not parse is recorded as a test failure and gives undefined, so callers
    // can go on. A script that throws is no failure here: the error result goes back to the
    // caller, who decides whether it was expected.
    JsResult<Value> evaluate(std::string const& source)
    {
        auto parsed = parse_script(agent, source, realm, 0);
        if (parsed.script.is_none()) {
            ADD_FAILURE() << "parse: " << source;
            return Value::undefined();
        }
        return script_evaluation(agent, parsed.script);
    }

    // The string is copied out of the heap before it is returned, so it stays valid through the
    // scripts and collections that follow. A value that cannot be converted reads as "?".
    std::string text(Value value)
    {
        auto string = to_string(agent, value);
        return string.is_error() ? "?" : std::string(string_bytes(agent.heap, *string));
    }

    // The copy of a fresh `make()` without the keys of `excl`, as "describe | log", or
    // "throws: " and the thrown value's text with the log.
    std::string copy(bool fast)
    {
        // The log starts empty for each copy; otherwise the second pass would carry the entries of
        // the first and the two texts could not match.
        EXPECT_FALSE(evaluate("log = []; 0").is_error());
        // Each pass needs a source of its own, because getters in some cases delete or rewrite
        // properties, and a second walk over the same object would start from a different state.
        auto made = evaluate("make()");
        if (made.is_error()) {
            return "make throws";
        }
        // The scripts evaluated below can collect, and a collection can renumber heap objects, so
        // the source is kept as a root and read back just before the copy.
        RootedValue source = agent.scoped_roots.push_value(*made);
        // The length is read through a script and parsed from its decimal text. This happens
        // before `excl` itself is fetched, so no script runs between that fetch and the loop over
        // the list.
        uint64_t const length = std::stoull(text(*evaluate("excl.length")));
        auto listed = evaluate("excl");
        EXPECT_FALSE(listed.is_error());
        // The excluded keys go into the set at once: nothing between runs script.
        Object list = *Object::try_from(*listed);
        PropertyKeySet set;
        for (uint64_t i = 0; i < length; ++i) {
            Value element = *get(agent, list, PropertyKey::integer(int64_t(i)));
            // Conversion makes strings, numbers and symbols into property keys, so '1' and 1 name
            // the same property: with `excl = ['1']` the Uint8Array case loses index 1.
            set.insert(to_property_key(agent, element, Value())->key);
        }
        // The set moves onto the agent's stack of scoped collections, and the copy gets only a
        // handle to it. The length is taken after the push, so it counts this set.
        ScopedPropertyKeySet excluded = scoped_collection_push_key_set(agent.scoped_collections, std::move(set));
        size_t const collections = agent.scoped_collections.length();
        Object from = *Object::try_from(agent.scoped_roots.get_value(source));
        // Both functions get the same source and handle, so a difference in the outcome can come
        // only from how they walk the source.
        auto result = fast ? enumerate_own_properties(agent, from, excluded)
                           : enumerate_own_properties_collecting(agent, from, excluded);
        // The copy takes the excluded set off the stack itself, so the length must drop by exactly
        // one. The check comes before the result is looked at, so it holds for copies that throw
        // as well.
        EXPECT_EQ(agent.scoped_collections.length(), collections - 1) << "the excluded set stays on the stack";
        (void)agent.scoped_roots.take_value(source);
        std::string outcome;
        if (result.is_error()) {
            // An error object converts to its name and message, as in "throws: TypeError: no".
            outcome = "throws: " + text(result.error().value);
        } else {
            // The copy is rooted before `describe` is fetched, since that fetch evaluates a
            // script. The argument is then read from the root last, right before the call, so it
            // is the object's current value.
            RootedValue copied = agent.scoped_roots.push_value(*result);
            Value describe = *evaluate("describe");
            Value argument = agent.scoped_roots.get_value(copied);
            // `describe` reads property descriptors and not the properties themselves, so an
            // accessor wrongly left on the copy would show as "!" and would not run or add to the
            // log.
            auto described = call(agent, describe, Value::undefined(), ArgumentsList(&argument, 1));
            outcome = described.is_error() ? "describe throws" : text(*described);
            (void)agent.scoped_roots.take_value(copied);
        }
        // The log is read on the error path too, which shows how far a throwing walk got: "gopd"
        // means the trap ran before it threw.
        auto logged = evaluate("log.join()");
        return outcome + " | " + (logged.is_error() ? "?" : text(*logged));
    }

    char stack_mark = 0;
    Agent agent;
    RealmIndex realm;
    ozmin::vm::testing::EnvironmentStress stress;
    // Being the last member, it is destroyed before the stress state and the agent.
    std::unique_ptr<Interpreter> interpreter;
};

// The two walks are compared with each other and then with a written answer, because agreement
// alone would also pass if both were wrong in the same way.
TEST(ObjectRestCopy, the_fast_pass_answers_as_the_collecting_walk_over_every_kind_of_source)
{
    // An empty `outcome` marks a case whose text is too long to write out; it is checked by its
    // beginning and its number of properties.
    struct Case {
        std::string_view name;
        // Defines `make()`, a fresh source each call, and `excl`, the excluded keys.
        std::string_view setup;
        // The fast pass's answer (the collecting walk must give the same).
        std::string_view outcome;
    };
    // The keys are listed once, before any getter runs, but each property is looked at when its
    // turn comes. In the case where `b` changes the object, `c` is deleted, `d` is hidden and `z`
    // was never in the list, so a, b and e remain. Where `b` rewrites its neighbours, `a` was
    // already copied as 1 and `e` is read later as 50. For the proxy, the excluded `b` appears in
    // no log entry after "keys": exclusion is decided before its descriptor is asked for.
    Case const cases[] = {
        { "ordinary: integer keys first, an excluded key left out",
            "var s1 = Symbol('s'); function make() { return {b: 1, 2: 2, a: 3, [s1]: 4}; } var excl = ['a'];",
            "2=2,b=1,Symbol(s)=4 | " },
        { "accessors: getters run in key order after the plain values, a setter alone copies undefined",
            "function make() { return {a: 1, get b() { log.push('b'); return 2; }, c: 3, set d(v) {}, "
            "get e() { log.push('e'); return 5; }}; } var excl = [];",
            "a=1,b=2,c=3,d=undefined,e=5 | b,e" },
        { "non-enumerable and frozen: skipped, copies plain",
            "function make() { var o = Object.defineProperty({a: 1}, 'h', {value: 5}); return Object.freeze(o); } "
            "var excl = [];",
            "a=1 | " },
        { "symbols copied, an excluded symbol left out",
            "var s1 = Symbol('one'), s2 = Symbol('two'); function make() { return {[s1]: 1, x: 2, [s2]: 3}; } "
            "var excl = [s1];",
            "x=2,Symbol(two)=3 | " },
        { "an array with holes and an own named key; the integer key 0 excluded",
            "function make() { var a = [1, , 3, , 5]; a.x = 4; return a; } var excl = [0];", "2=3,4=5,x=4 | " },
        { "a Float64Array: fractions, huge numbers, -0 and NaN",
            "function make() { return new Float64Array([0.5, 1e300, -0, NaN, 2]); } var excl = [4];",
            "0=0.5,1=1e+300,2=-0,3=NaN | " },
        { "a Uint8Array with an own named key",
            "function make() { var t = new Uint8Array([7, 8]); t.n = 1; return t; } var excl = ['1'];", "0=7,n=1 | " },
        { "a String wrapper: its characters, not its length",
            "function make() { var s = new String('h\u00e9llo'); s.extra = 1; return s; } var excl = [0];",
            "1=\u00e9,2=l,3=l,4=o,extra=1 | " },
        { "a proxy: every trap through the collecting walk, in order",
            "function make() { return new Proxy({a: 1, b: 2, c: 3}, {"
            "ownKeys(t) { log.push('keys'); return Reflect.ownKeys(t); },"
            "getOwnPropertyDescriptor(t, k) { log.push('gopd ' + k); return Reflect.getOwnPropertyDescriptor(t, k); },"
            "get(t, k, r) { log.push('get ' + k); return Reflect.get(t, k, r); }}); } var excl = ['b'];",
            "a=1,c=3 | keys,gopd a,get a,gopd c,get c" },
        { "a proxy whose getOwnPropertyDescriptor trap throws",
            "function make() { return new Proxy({a: 1}, {getOwnPropertyDescriptor() { log.push('gopd'); "
            "throw new TypeError('no'); }}); } var excl = [];",
            "throws: TypeError: no | gopd" },
        { "a proxy whose ownKeys trap throws",
            "function make() { return new Proxy({a: 1}, {ownKeys() { throw new RangeError('keys'); }}); } var excl = "
            "[];",
            "throws: RangeError: keys | " },
        { "a proxy of an array", "function make() { return new Proxy([5, 6], {}); } var excl = ['length'];",
            "0=5,1=6 | " },
        { "a getter that deletes, adds and hides keys mid-walk",
            "function make() { return {a: 1, get b() { log.push('b'); delete this.c; this.z = 9; "
            "Object.defineProperty(this, 'd', {enumerable: false}); return 2; }, c: 3, d: 4, e: 5}; } var excl = [];",
            "a=1,b=2,e=5 | b" },
        { "a getter that rewrites a property already copied and one still to come",
            "function make() { return {a: 1, get b() { this.a = 100; this.e = 50; return 2; }, e: 5}; } var excl = [];",
            "a=1,b=2,e=50 | " },
        { "a getter that throws, after a plain property",
            "function make() { return {a: 1, get b() { log.push('b'); throw new Error('getter'); }, c: 3}; } "
            "var excl = [];",
            "throws: Error: getter | b" },
        { "an arguments object: its indexes, not length or callee",
            "function f() { return arguments; } function make() { return f(1, 2, 3); } var excl = [1];", "0=1,2=3 | " },
        { "a function: only its own enumerable keys",
            "function make() { function g() {} g.p = 1; return g; } var excl = [];", "p=1 | " },
        { "a class: static fields copied, static methods not",
            "function make() { return class { static m() {} static f = 1; }; } var excl = [];", "f=1 | " },
        { "an Error: its message is not enumerable",
            "function make() { var e = new Error('m'); e.x = 1; return e; } var excl = [];", "x=1 | " },
        { "a RegExp: lastIndex is not enumerable",
            "function make() { var r = /a/g; r.y = 2; return r; } var excl = [];", "y=2 | " },
        { "a Map with a key of its own",
            "function make() { return Object.assign(new Map([[1, 2]]), {z: 3}); } var excl = [];", "z=3 | " },
        { "a Date with a key of its own", "function make() { var d = new Date(0); d.w = 4; return d; } var excl = [];",
            "w=4 | " },
        { "a null-prototype source",
            "function make() { var n = Object.create(null); n.a = 1; n[0] = 2; return n; } var excl = [];",
            "0=2,a=1 | " },
        { "a source whose prototype has an enumerable key",
            "function make() { var c = Object.create({q: 1}); c.b = 2; return c; } var excl = [];", "b=2 | " },
        { "heap-string keys after a getter that makes garbage",
            "function make() { return {first_long_key_name: 1, get g() { var junk = []; for (var i = 0; i < 50; i++) "
            "junk.push('junk' + i + 'x'.repeat(20)); log.push(junk.length); return 'g'; }, second_long_key_name: 2, "
            "third_long_key_name: 3}; } var excl = ['second_long' + '_key_name'];",
            "first_long_key_name=1,g=g,third_long_key_name=3 | 50" },
        { "four hundred keys, three in four excluded",
            "var names = []; for (var i = 0; i < 400; i++) names.push((i % 2 ? 'k' : '') + i); "
            "function make() { var o = {}; names.forEach(function (n, i) { o[n] = i; }); return o; } "
            "var excl = names.filter(function (n, i) { return i % 4 !== 3; }); "
            "var r0 = 0;",
            "" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        // The prelude and the setup run as one script, whose `var`s and functions become globals
        // that later scripts in this realm can see.
        ASSERT_FALSE(engine.evaluate(std::string(prelude) + std::string(c.setup)).is_error());
        // Both passes run on one engine, so the second also shows that the first left the realm
        // and the scoped stacks usable.
        std::string const fast = engine.copy(true);
        std::string const collecting = engine.copy(false);
        EXPECT_EQ(fast, collecting);
        if (!c.outcome.empty()) {
            EXPECT_EQ(fast, c.outcome);
        } else {
            // Only the keys i % 4 == 3 (all "k" names) stay: 100 of them.
            EXPECT_EQ(fast.substr(0, 10), "k3=3,k7=7,");
            // Each property is written as one "name=value", and neither the names, the values nor
            // the empty log hold another "=", so the count is the number of copied properties: 400
            // / 4 = 100.
            EXPECT_EQ(std::count(fast.begin(), fast.end(), '='), 100);
        }
        // The rest element of a pattern copies the same properties (its own reads of the
        // excluded keys may log more).
        if (c.outcome.find("throws") == std::string_view::npos) {
            // Each excluded key becomes a computed key that reads `excl` by index, so symbols and
            // integers need no spelling in the source. With `excl = ['a']` the built text is `var
            // {[excl[0]]: _0,...r} = o; return describe(r);`, and with an empty list just `var
            // {...r} = o`. A function made by `new Function` sees only globals, which `excl` and
            // `describe` are.
            auto rest
                = engine.evaluate("var pattern = excl.map(function (k, i) { return '[excl[' + i + ']]: _' + i; }); "
                                  "new Function('o', 'var {' + pattern.concat(['...r']).join() + "
                                  "'} = o; return describe(r);')(make())");
            ASSERT_FALSE(rest.is_error());
            // Only the part before " | " is compared, which is the description without the log.
            EXPECT_EQ(engine.text(*rest), fast.substr(0, fast.find(" | ")));
        }
    }
}

// The "ownKeys" invariant checks of a proxy whose target is a proxy with a trap: the target's
// trap runs script (under the collector's stress mode, a collection that renumbers the key
// strings), and the checks still match the trap's keys with the target's.
TEST(ProxyOwnKeys, the_invariant_checks_hold_when_the_targets_traps_collect)
{
    // One engine serves every case here, so the order of the table matters: the third case makes
    // `target` non-extensible, and the cases after it rely on that.
    Engine engine;
    // `k1` is non-configurable because `defineProperty` defaults to that, while the plain
    // assignment makes `k2` configurable. `keys` puts an outer proxy with an `ownKeys` trap around
    // the inner one. Checking the trap's list asks the inner proxy for the descriptor of each
    // target key, and that runs its trap while the list is still in use. `held` is released by the
    // first such call only; later calls still allocate their `more` strings.
    std::string const setup = R"(
var junk = []; for (var i = 0; i < 200; i++) junk.push('garbage ' + i + 'z'.repeat(40));
var held = ['held below the keys ' + 'x'.repeat(40)];
var k1 = 'first_' + 'non_configurable_key', k2 = 'second_' + 'configurable_key';
var target = {}; Object.defineProperty(target, k1, {value: 1, enumerable: true}); target[k2] = 2;
junk = null;
function inner() {
  return new Proxy(target, {getOwnPropertyDescriptor(t, k) {
    held = null; // The next collection moves the key strings down onto its place.
    var more = []; for (var i = 0; i < 50; i++) more.push('more ' + i + 'y'.repeat(40));
    return Reflect.getOwnPropertyDescriptor(t, k); }});
}
function keys(list) { return Reflect.ownKeys(new Proxy(inner(), {ownKeys() { return list(); }})).join(); }
)";
    ASSERT_FALSE(engine.evaluate(setup).is_error());
    struct Case {
        std::string_view name;
        std::string_view source;
        std::string_view outcome;
    };
    // Order is free: the first case reports k2 before k1 and gets that order back. Leaving out k1
    // fails even while the target is extensible, because k1 is non-configurable. Once the target
    // is non-extensible, leaving out k2 or adding 'extra' fails too. A duplicate is refused
    // whether or not the target is extensible.
    Case const cases[] = {
        { "an extensible target: every key reported", "keys(() => [k2, k1])",
            "second_configurable_key,first_non_configurable_key" },
        { "a missing non-configurable key", "try { keys(() => [k2]) } catch (e) { e.constructor.name }", "TypeError" },
        { "a non-extensible target: exactly its keys", "Object.preventExtensions(target); keys(() => [k1, k2])",
            "first_non_configurable_key,second_configurable_key" },
        { "a non-extensible target: a missing configurable key",
            "try { keys(() => [k1]) } catch (e) { e.constructor.name }", "TypeError" },
        { "a non-extensible target: an extra key",
            "try { keys(() => [k1, k2, 'extra']) } catch (e) { e.constructor.name }", "TypeError" },
        { "a duplicate key", "try { keys(() => [k1, k1, k2]) } catch (e) { e.constructor.name }", "TypeError" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = engine.evaluate(std::string(c.source));
        // The cases that expect a TypeError catch it inside the script and end with its
        // constructor's name. An error that reaches this line is therefore unexpected, and its
        // text is printed.
        ASSERT_FALSE(result.is_error()) << engine.text(result.error().value);
        EXPECT_EQ(engine.text(*result), c.outcome);
    }
}

}
}

// Object literals compiled in a realm: which literals are made from a shape the compiler built,
// what the code looks like, and what the objects hold when the interpreter runs it.
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/script.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/environment_stress.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"

namespace ozmin::vm::bytecode {
namespace {

// Agent, realm and interpreter for one test or one table row. `listing` only parses and prints the
// code, while `run` parses and evaluates. Scripts run on one instance share its realm, so a global
// set by the first `run` is there for the second, as the collection test below needs. The table
// tests make a new instance per row, so the `var`s of one row cannot reach the next.
struct RealmScripts {
    RealmScripts()
    {
        // The tests keep this struct as a local, so the member's address lies in the test's own
        // frame and the calls made from the test lie beyond it. An instance made on the heap would
        // give an address that is not on the stack at all.
        agent.stack_base = reinterpret_cast<uintptr_t>(&stack_mark);
        realm = create_realm(agent).realm;
        // The options come from `stress`, a member constructed before this body runs. `start`
        // comes last, when the agent already has its realm and interpreter.
        interpreter = std::make_unique<Interpreter>(agent, stress.options());
        stress.start(agent);
    }

    // The listing of the script's own executable.
    std::string listing(std::string const& source)
    {
        // Parsing also compiles, since the script's executable can be listed right after it
        // without running anything. A source that does not parse gives no script, and its first
        // diagnostic becomes the returned text, so the failed comparison shows the reason.
        auto parsed = parse_script(agent, source, realm, 0);
        if (parsed.script.is_none()) {
            return "parse: " + parsed.diagnostics.front();
        }
        // Two heap tables are followed here: the script index gives the script record, whose
        // `executable` is in turn the index of the code record.
        return list_executable_record(agent.heap, agent.heap.executables[agent.heap.scripts[parsed.script].executable]);
    }

    // "value: " and the completion as a string, or "throws: " and the thrown value as one.
    std::string run(std::string const& source)
    {
        auto parsed = parse_script(agent, source, realm, 0);
        if (parsed.script.is_none()) {
            return "parse: " + parsed.diagnostics.front();
        }
        // A thrown value arrives as an error result, not as a C++ exception. The prefixes keep the
        // two outcomes apart: a script that returns 'no' gives "value: no", one that throws it
        // uncaught gives "throws: no".
        auto result = script_evaluation(agent, parsed.script);
        if (result.is_error()) {
            return "throws: " + text(result.error().value);
        }
        return "value: " + text(*result);
    }

    // Converting to a string can itself fail, for example on a symbol, and "?" then stands for the
    // text. The bytes are copied into a `std::string`, so the result does not depend on the heap
    // afterwards.
    std::string text(Value value)
    {
        auto string = to_string(agent, value);
        return string.is_error() ? "?" : std::string(string_bytes(agent.heap, *string));
    }

    char stack_mark = 0;
    Agent agent;
    RealmIndex realm;
    ozmin::vm::testing::EnvironmentStress stress;
    // Declared last and so destroyed first, while the agent and the stress options it was made
    // from still exist.
    std::unique_ptr<Interpreter> interpreter;
};

// The sources are only parsed, never run, so names such as `x`, `k`, `s`, `p` and `f` need no
// definition.
TEST(ObjectLiterals, plain_distinct_names_take_one_shape_and_every_other_literal_goes_step_by_step)
{
    struct Case {
        std::string_view name;
        std::string_view source;
        // The shape-table length of the script, 0 for literals built step by step.
        size_t shapes;
    };
    // The prototype rows with 1 are those whose value the compiler can know: null, the global
    // `undefined`, and `void f()`, which is undefined whatever `f` returns. In the function row
    // `undefined` is a parameter that can hold any value, so that literal has to set its prototype
    // at run time. The first row has the order a,b twice and b,a once, which makes 2 shapes.
    Case const cases[] = {
        { "two literals of one key order share a shape, another order gets its own",
            "[{a: 1, b: x}, {a: 2, b: 3}, {b: 1, a: 2}]", 2 },
        { "a shorthand is a plain pair", "var a; ({a, b: 1})", 1 },
        { "a null prototype setter", "({__proto__: null, a: 1})", 1 },
        { "the global undefined as prototype", "({__proto__: undefined, a: 1})", 1 },
        { "a void prototype", "({__proto__: void f(), a: 1})", 1 },
        { "a prototype setter alone", "({__proto__: null})", 1 },
        { "a duplicate name", "({a: 1, a: 2})", 0 },
        { "a string-literal name", "({'a': 1})", 0 },
        { "a number-literal name", "({1: 1})", 0 },
        { "a computed name", "({[k]: 1})", 0 },
        { "a spread", "({...s, a: 1})", 0 },
        { "a method", "({m() {}})", 0 },
        { "an accessor", "({get g() { return 1; }})", 0 },
        { "any other prototype", "({__proto__: p, a: 1})", 0 },
        { "a prototype setter written as a string", "({'__proto__': null, a: 1})", 0 },
        { "an undefined that a function binds", "(function (undefined) { return {__proto__: undefined}; })", 0 },
        { "an empty literal", "({})", 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RealmScripts engine;
        auto parsed = parse_script(engine.agent, std::string(c.source), engine.realm, 0);
        ASSERT_FALSE(parsed.script.is_none());
        ExecutableRecord const& record
            = engine.agent.heap.executables[engine.agent.heap.scripts[parsed.script].executable];
        // Each distinct shape counts once, however many literals use it.
        EXPECT_EQ(record.object_shapes.size(), c.shapes);
        std::string const listing = list_executable_record(engine.agent.heap, record);
        // The instruction must appear exactly when the table has an entry. This catches both a
        // shape that no code uses and a shaped instruction in a script expected to have none.
        EXPECT_EQ(listing.find("ObjectCreateWithShape") != std::string::npos, c.shapes != 0) << listing;
    }
}

TEST(ObjectLiterals, a_shaped_literal_pushes_its_values_in_order_and_names_anonymous_functions)
{
    RealmScripts engine;
    // Each value ends with a `Load`, and the one `ObjectCreateWithShape` comes after the last of
    // them. The keys "a" and "b" are missing from the constants because the shape holds them; "x"
    // is there for the global read and "f" as the name given to the arrow function just before it
    // is made. The positions are compared too: `StoreConstant` takes 3 (0 to 3) and
    // `GetGlobalAtSite` 5 (4 to 9), so a change in operand width changes this text.
    EXPECT_EQ(engine.listing("({a: 1, b: x, f: () => 1});"), R"(
=== Executing Executable ===
Constants: [1, "x", "f"]

Instructions:
  0: StoreConstant(1)
  3: Load
  4: GetGlobalAtSite(x, 0)
  9: Load
  10: StoreConstant("f")
  13: InstantiateArrowFunctionExpression(arrow function Span { start: 17, end: 24 })
  16: Load
  17: ObjectCreateWithShape(0)
  20: Return

)");
}

TEST(ObjectLiterals, shaped_objects_behave_as_the_ones_built_step_by_step)
{
    // `outcome` is the whole text from `run`, with its "value: " prefix.
    struct Case {
        std::string_view name;
        std::string_view source;
        std::string_view outcome;
    };
    // Some rows depend on evaluation order. In the `void f()` row the operand raises `n` to 1
    // before `a: n` reads it; reading `n` first would give 0 for `o.a`. In the row with a local
    // `undefined`, the parameter holds `p`, so `.q` is found on the prototype and gives 5. In the
    // `with` row the same lookup gives 6, and adding `o.a` makes 7.
    Case const cases[] = {
        { "keys in source order with their values",
            "var o = {b: 1, a: 2, c: 'x'}; Object.keys(o).join() + ';' + o.a + o.b + o.c", "value: b,a,c;21x" },
        { "the realm's Object.prototype", "Object.getPrototypeOf({a: 1}) === Object.prototype", "value: true" },
        { "a null prototype", "var o = {__proto__: null, a: 1}; Object.getPrototypeOf(o) === null && o.a === 1",
            "value: true" },
        { "undefined changes nothing", "Object.getPrototypeOf({__proto__: undefined, a: 1}) === Object.prototype",
            "value: true" },
        { "a local undefined sets the prototype it holds",
            "var p = {q: 5}; (function (undefined) { return {__proto__: undefined}.q; })(p)", "value: 5" },
        { "a with object's undefined sets the prototype",
            "var p = {q: 6}; var o; with ({undefined: p}) { o = {__proto__: undefined, a: 1}; } o.q + o.a",
            "value: 7" },
        { "a void prototype runs its operand once before the next value",
            "var n = 0; function f() { n++; } var o = {__proto__: void f(), a: n}; n + ',' + o.a + ',' "
            "+ (Object.getPrototypeOf(o) === Object.prototype)",
            "value: 1,1,true" },
        { "anonymous functions take their keys as names",
            "var o = {f: () => 1, g: function () {}, c: class {}}; o.f.name + o.g.name + o.c.name", "value: fgc" },
        { "a named function keeps its name", "({f: function h() {}}).f.name", "value: h" },
        { "a duplicate name keeps the last value", "({a: 1, a: 2}).a", "value: 2" },
        { "properties are plain data", "JSON.stringify(Object.getOwnPropertyDescriptor({a: 1}, 'a'))",
            "value: {\"value\":1,\"writable\":true,\"enumerable\":true,\"configurable\":true}" },
        { "a shaped object takes new keys, deletions and writes",
            "var o = {a: 1, b: 2}; o.c = 3; delete o.a; o.b = 5; JSON.stringify(o)", "value: {\"b\":5,\"c\":3}" },
        { "objects of one literal are distinct", "function m() { return {a: 1}; } var x = m(); x.a = 2; m().a",
            "value: 1" },
        { "a value that throws leaves nothing behind",
            "var r; try { r = {a: 1, b: (() => { throw 'no'; })(), c: 3}; } catch (e) { r = e; } r", "value: no" },
        { "many keys",
            "var o = {k0: 0, k1: 1, k2: 2, k3: 3, k4: 4, k5: 5, k6: 6, k7: 7, k8: 8, k9: 9, k10: 10, "
            "k11: 11, k12: 12, k13: 13, k14: 14, k15: 15, k16: 16, k17: 17, k18: 18, k19: 19, k20: 20, "
            "k21: 21, k22: 22, k23: 23, k24: 24, k25: 25, k26: 26, k27: 27, k28: 28, k29: 29, k30: 30, "
            "k31: 31, k32: 32, k33: 33}; Object.keys(o).length + ',' + o.k0 + ',' + o.k33 + ',' + o.k17",
            "value: 34,0,33,17" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RealmScripts engine;
        EXPECT_EQ(engine.run(std::string(c.source)), c.outcome);
    }
}

// Object spread and object rest copy what ECMA-262 CopyDataProperties copies, whether the
// spread takes the source's shape whole or walks it key by key, and however many keys a rest
// pattern excludes.
TEST(ObjectLiterals, spread_and_rest_copy_what_the_key_by_key_walk_copies)
{
    struct Case {
        std::string_view name;
        std::string_view source;
        std::string_view outcome;
    };
    // Integer keys come first in key order, so `{b: 1, 2: 2, a: 3}` lists as 2,b,a; writing 9 to
    // `t.b` leaves `s.b` at 1, which gives 1, 9, 3. When a spread overwrites an earlier key, the
    // key keeps its place and takes the new value, hence z,a and 2. In the last row 1000 of 2000
    // keys are excluded, so 1000 remain, with `k1999` among them and `k0` not.
    Case const cases[] = {
        { "a plain source: keys in order, own values, the realm's prototype",
            "var s = {b: 1, 2: 2, a: 3}; var t = {...s}; t.b = 9; Object.keys(t).join() + ';' + s.b + t.b + t.a + ';' "
            "+ (Object.getPrototypeOf(t) === Object.prototype)",
            "value: 2,b,a;193;true" },
        { "the copies are plain data and extensible",
            "var t = {...Object.freeze({a: 1})}; t.a = 2; t.c = 3; JSON.stringify(Object.getOwnPropertyDescriptor(t, "
            "'a')) + t.a + t.c",
            "value: {\"value\":2,\"writable\":true,\"enumerable\":true,\"configurable\":true}23" },
        { "a getter runs and its value is copied",
            "var n = 0; var t = {...{x: 1, get y() { n++; return 2; }}}; "
            "'' + Object.getOwnPropertyDescriptor(t, 'y').value + n + Object.keys(t).join()",
            "value: 21x,y" },
        { "symbols are copied, non-enumerable keys are not",
            "var k = Symbol(); var s = Object.defineProperty({a: 1, [k]: 2}, 'h', {value: 5}); var t = {...s}; "
            "'' + t[k] + t.a + ('h' in t)",
            "value: 21false" },
        { "keys before the spread stay first", "Object.keys({z: 0, ...{a: 1, z: 2}}).join() + ({z: 0, ...{z: 2}}).z",
            "value: z,a2" },
        { "a null-prototype source",
            "var s = Object.create(null); s.a = 1; var t = {...s}; "
            "'' + (Object.getPrototypeOf(t) === Object.prototype) + t.a",
            "value: true1" },
        { "a source with another prototype",
            "var p = {q: 1}; var s = Object.create(p); s.a = 2; var t = {...s}; '' + t.a + ('q' in t)",
            "value: 2false" },
        { "rest leaves out the keys the pattern took and runs getters in key order",
            "var log = []; var o = {a: 1, get b() { log.push('b'); return 2; }, c: 3}; var {a, ...r} = o; "
            "Object.keys(r).join() + ';' + log.join() + a",
            "value: b,c;b1" },
        { "rest with a thousand excluded keys over two thousand",
            "var names = [], src = {}; for (var i = 0; i < 2000; i++) { if (i < 1000) names.push('k' + i); "
            "src['k' + i] = i; } var f = new Function('o', 'var {' + names.join() + ', ...rest} = o; "
            "return Object.keys(rest).length + \",\" + rest.k1999 + \",\" + (\"k0\" in rest);'); f(src)",
            "value: 1000,1999,false" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RealmScripts engine;
        EXPECT_EQ(engine.run(std::string(c.source)), c.outcome);
    }
}

// The literal's shape is the one its keys added one by one give, so the interpreter's lookup
// caches see a single shape for both kinds of object.
TEST(ObjectLiterals, a_shaped_object_has_the_shape_of_the_same_object_built_key_by_key)
{
    RealmScripts engine;
    // The script ends in the array `[o, p]`, so one evaluation hands back both objects as elements
    // 0 and 1.
    auto parsed
        = parse_script(engine.agent, "var o = {x: 1, y: 2}; var p = {}; p.x = 3; p.y = 4; [o, p]", engine.realm, 0);
    ASSERT_FALSE(parsed.script.is_none());
    auto result = script_evaluation(engine.agent, parsed.script);
    ASSERT_FALSE(result.is_error());
    Heap& heap = engine.agent.heap;
    // Reads one element of the result array and uses its index at once to reach the object record.
    // This works only for elements that are ordinary objects, as both are here.
    auto read = [&](uint32_t index) {
        Value value = *get(engine.agent, *Object::try_from(*result), PropertyKey::integer(index));
        return heap.objects[OrdinaryObjectIndex::from_u32(value.index())].shape_word;
    };
    // The values differ (1 and 2 against 3 and 4) while the keys and their order agree, so equal
    // words also show that values play no part in the shape.
    EXPECT_EQ(read(0), read(1));
}

// The code that makes a literal's objects keeps its shape, with the shape's keys, through a
// collection that finds no object of the shape.
TEST(ObjectLiterals, the_shapes_of_live_code_survive_a_collection)
{
    RealmScripts engine;
    // `make` is defined but not called, so no object of its literal exists when the collections
    // run. The closing `0` gives the script a fixed completion value.
    EXPECT_EQ(engine.run("var make = function () { return {a_rather_long_key_name: 1, another_long_key_name: 2}; }; 0"),
        "value: 0");
    // The second collection starts from what the first one left, so the shape and its keys have to
    // survive being moved or renumbered more than once.
    engine.agent.gc();
    engine.agent.gc();
    // This is the first call of `make`, on the same instance. The trailing 12 is the two values, 1
    // and 2, appended as text after the joined keys.
    EXPECT_EQ(engine.run("var o = make(); Object.keys(o).join() + o.a_rather_long_key_name + o.another_long_key_name"),
        "value: a_rather_long_key_name,another_long_key_name12");
}

}
}

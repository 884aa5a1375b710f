/*
 * Runs small JavaScript sources through parse_script and script_evaluation and checks what comes
 * out. The first three tests are tables of rows compared by a one-line text of the outcome: each
 * row gets a fresh engine, so what one row does to its global object can't reach the next, while
 * the scripts inside a row share a realm and see each other's bindings. The remaining tests use
 * the fixture's own engine, to look into the record, to evaluate a script twice and to capture
 * what compiling writes to stderr.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/script.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/environment_stress.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm {

namespace {

// An agent, realm and interpreter ready to run scripts, used both as a base of the fixture and as
// a local of each table row. Member order matters: the interpreter is declared last and so
// destroyed first, before the agent it was built on and the stress object its options came from.
struct ScriptEngine {
    ScriptEngine()
    {
        agent.stack_base = reinterpret_cast<uintptr_t>(&stack_mark);
        realm = create_realm(agent).realm;
        interpreter = std::make_unique<bytecode::Interpreter>(agent, stress.options());
        stress.start(agent);
    }

    // Parses and evaluates `source`: "value: " and the completion's text, "throws Name: message",
    // or "parse: " and the first diagnostic.
    std::string run(std::string const& source)
    {
        auto parsed = parse_script(agent, source, realm, 0);
        if (parsed.script.is_none()) {
            // Relies on a refused parse carrying at least one diagnostic, as `front()` of an empty
            // vector is undefined behaviour.
            return "parse: " + parsed.diagnostics.front();
        }
        auto result = script_evaluation(agent, parsed.script);
        if (result.is_error()) {
            Value thrown = result.error().value;
            // The thrown value is taken to be an object, so a test script may throw errors but not
            // primitives.
            std::string name = text(get(agent, *Object::try_from(thrown), property_key_from_str(agent.heap, "name")));
            return "throws " + name + ": "
                + text(get(agent, *Object::try_from(thrown), property_key_from_str(agent.heap, "message")));
        }
        return "value: " + text(*result);
    }

    // Takes a JsResult so that the outcome of `get` can be passed straight in; a plain Value
    // converts as well. A failed read or a failed conversion gives "?", which no expected text
    // contains, so it shows up as a mismatch.
    std::string text(JsResult<Value> value)
    {
        if (value.is_error()) {
            return "?";
        }
        auto string = to_string(agent, *value);
        // Copied into a std::string at once, so the text doesn't depend on what the heap does
        // later.
        return string.is_error() ? "?" : std::string(string_bytes(agent.heap, *string));
    }

    char stack_mark = 0;
    Agent agent;
    RealmIndex realm;
    testing::EnvironmentStress stress;
    std::unique_ptr<bytecode::Interpreter> interpreter;
};

// The fixture inherits an engine of its own; the table tests leave it alone and build one for each
// row.
class Scripts : public ::testing::Test, public ScriptEngine { };

// Each row runs its scripts in order in one fresh realm; the last one's outcome is checked.
struct Row {
    char const* name;
    std::vector<char const*> scripts;
    // The whole text that `run` gives for the last script, its prefix included.
    char const* expected;
};

// Covers which declarations bind and which are refused. In the row that enumerates globalThis the
// result is a,b,x,y,s,k: functions come first, and the repeated x is bound once. In the row with
// `let q = 1; function g() {}` on a non-extensible global object, g is refused and q must not stay
// bound, so the third script reads `typeof q` as undefined.
TEST_F(Scripts, global_declarations_bind_in_order_and_refuse_conflicts_with_their_texts)
{
    // In the rows that redeclare a name across scripts, the conflict is raised when the later
    // script is evaluated, not when it is parsed, hence "throws SyntaxError" and not "parse".
    Row const rows[] = {
        { "the last declaration of a function wins", { "function f() { return 1; } function f() { return 2; } f();" },
            "value: 2" },
        { "functions, then vars once each, become global properties in source order",
            { "function a() {} function b() {} var x, y, x; var s = ''; for (var k in globalThis) s += k + ','; s;" },
            "value: a,b,x,y,s,k," },
        { "a var of a function's name binds the function", { "var f; function f() {} typeof f;" }, "value: function" },
        { "directives alone complete with the last one", { "'use strict'; 'done';" }, "value: done" },
        { "an empty script completes with undefined", { "" }, "value: undefined" },
        { "an escaped use strict is no directive of strictness", { "'use\\x20strict'; undeclared = 1; undeclared;" },
            "value: 1" },
        { "the directive makes the script strict", { "'use strict'; undeclared = 1;" },
            "throws ReferenceError: Cannot assign to undeclared variable 'undeclared'." },
        { "a let of a name a script declared with let", { "let x = 1;", "let x = 2;" },
            "throws SyntaxError: Redeclaration of restricted global property 'x'." },
        { "a var of a name a script declared with let", { "let x = 1;", "var x;" },
            "throws SyntaxError: Redeclaration of lexical binding 'x'." },
        { "a let of a var", { "var v;", "let v;" },
            "throws SyntaxError: Redeclaration of restricted global property 'v'." },
        { "a let of a non-configurable global property", { "let undefined;" },
            "throws SyntaxError: Redeclaration of restricted global property 'undefined'." },
        { "a new var on a global object that takes no properties",
            { "Object.preventExtensions(globalThis);", "var z;" },
            "throws TypeError: Cannot declare global variable 'z'." },
        { "a new function on a global object that takes no properties",
            { "Object.preventExtensions(globalThis);", "function g() {}" },
            "throws TypeError: Cannot declare of global function 'g'." },
        { "a failed instantiation leaves no lexical binding behind",
            { "Object.preventExtensions(globalThis);", "let q = 1; function g() {}", "typeof q;" },
            "value: undefined" },
        { "a lexical declaration is visible to the next script", { "const c = 'kept';", "c;" }, "value: kept" },
        // The attributes a function binding takes: new, from eval, over a configurable accessor,
        // over a fixed writable property; and those of the function's own properties.
        { "a declared function is a fixed, writable, enumerable global property",
            { "function f() {} var d = Object.getOwnPropertyDescriptor(globalThis, 'f');"
              "[d.value === f, d.writable, d.enumerable, d.configurable].join();" },
            "value: true,true,true,false" },
        { "a function declared by eval can be deleted",
            { "(0, eval)('function e() {}'); var d = Object.getOwnPropertyDescriptor(globalThis, 'e');"
              "[typeof e, d.configurable, delete globalThis.e, typeof globalThis.e].join();" },
            "value: function,true,true,undefined" },
        { "a function over a configurable accessor replaces it",
            { "Object.defineProperty(globalThis, 'h', { get() { return 1; }, configurable: true });",
                "function h() {} var d = Object.getOwnPropertyDescriptor(globalThis, 'h');"
                "[typeof d.value, d.get, d.configurable].join();" },
            "value: function,,false" },
        { "a function over a fixed writable property only sets its value",
            { "Object.defineProperty(globalThis, 'w', { value: 0, writable: true, enumerable: true });",
                "function w() {} var d = Object.getOwnPropertyDescriptor(globalThis, 'w');"
                "[typeof d.value, d.configurable].join();" },
            "value: function,false" },
        { "a declared function's own properties and its prototype's constructor",
            { "function p(a, b) {} var k = Object.getOwnPropertyNames(p).join(' ');"
              "var pd = Object.getOwnPropertyDescriptor(p, 'prototype');"
              "var cd = Object.getOwnPropertyDescriptor(p.prototype, 'constructor');"
              "[k, p.length, p.name, pd.writable, pd.enumerable, pd.configurable, cd.value === p, cd.writable,"
              " cd.enumerable, cd.configurable, Object.getPrototypeOf(p.prototype) === Object.prototype,"
              " Object.keys(p.prototype).length].join();" },
            "value: length name prototype,2,p,true,false,false,true,true,false,true,true,0" },
        { "a syntax error creates no record", { "var = ;" }, "parse: Unexpected token" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // A new engine for each row, since some rows call preventExtensions on the global object,
        // which can't be undone.
        ScriptEngine fresh;
        std::string outcome;
        for (char const* source : row.scripts) {
            // Earlier outcomes are overwritten, so a setup script that fails shows only through
            // its effect on the last one.
            outcome = fresh.run(source);
        }
        EXPECT_EQ(outcome, row.expected);
    }
}

// Named reads run through the lookup caches once warm; each script reads in a loop and
// changes the object or its prototype chain half-way, so a stale cache entry shows as a
// wrong late answer.
TEST_F(Scripts, named_reads_follow_every_change_of_the_object_and_its_prototypes)
{
    // `run(change)` reads `o.k` six times and changes things after the third read.
    std::string const prelude = "function run(o, change) { var out = []; for (var i = 0; i < 6; i++) {"
                                " out.push(String(o.k)); if (i == 2) change(o); } return out.join(); }";
    // In the first row `o.k` is read as 1 at i = 0, 1 and 2, the change then writes 2, and i = 3,
    // 4 and 5 read 2, which gives 1,1,1,2,2,2. The computed rows loop four times and change after
    // i = 1. There `o[0 + two]` concatenates to the key "02", which is not the key 2, so it reads
    // undefined and joins as an empty string. In the row of lengths the array grows by one each
    // round, 2 to 5, while the string stays at 3.
    Row const rows[] = {
        { "an own value, then written", { "run({ k: 1 }, function (o) { o.k = 2; })" }, "value: 1,1,1,2,2,2" },
        { "an own value, then deleted", { "run({ k: 1 }, function (o) { delete o.k; })" },
            "value: 1,1,1,undefined,undefined,undefined" },
        { "a prototype value, then shadowed", { "run(Object.create({ k: 'p' }), function (o) { o.k = 'own'; })" },
            "value: p,p,p,own,own,own" },
        { "a prototype value, then changed on the prototype",
            { "run(Object.create({ k: 'p' }), function (o) { Object.getPrototypeOf(o).k = 'q'; })" },
            "value: p,p,p,q,q,q" },
        { "a miss, then found on a new prototype",
            { "run({}, function (o) { Object.setPrototypeOf(o, { k: 'new' }); })" },
            "value: undefined,undefined,undefined,new,new,new" },
        { "a miss, then added to Object.prototype", { "run({}, function (o) { Object.prototype.k = 'top'; })" },
            "value: undefined,undefined,undefined,top,top,top" },
        { "a value, then a getter on the same key",
            { "run({ k: 1 }, function (o) { Object.defineProperty(o, 'k', { get: function () { return 'g'; } }); })" },
            "value: 1,1,1,g,g,g" },
        { "a prototype value, then a proxy in the chain",
            { "run(Object.create({ k: 'p' }), function (o) { Object.setPrototypeOf(o, new Proxy({}, { get: "
              "function () { return 'trap'; } })); })" },
            "value: p,p,p,trap,trap,trap" },
        { "an arguments object's length", { "(function () { return run(arguments, function (o) { o.k = 0; }); })()" },
            "value: undefined,undefined,undefined,0,0,0" },
        { "a computed own value, then a getter under the same key",
            { "var o = { k: 1, 2: 'two' }, k = 'k', two = '2', out = []; for (var i = 0; i < 4; i++) {"
              " out.push(o[k], o[two], o[0 + two]);"
              " if (i == 1) Object.defineProperty(o, 'k', { get: function () { return 'g'; } }); } out.join();" },
            "value: 1,two,,1,two,,g,two,,g,two," },
        { "a computed read of a prototype value and of a deleted own value",
            { "var o = Object.create({ k: 'p' }), k = 'k'; o.k = 'own'; var out = []; for (var i = 0; i < 4; i++) {"
              " out.push(o[k]); if (i == 1) delete o.k; } out.join();" },
            "value: own,own,p,p" },
        { "array and string lengths",
            { "var a = [1, 2], out = []; for (var i = 0; i < 4; i++) { out.push(a.length, 'abc'.length); a.push(i); }"
              " out.join();" },
            "value: 2,3,3,3,4,3,5,3" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptEngine fresh;
        // The prelude only declares `run`, so it completes with undefined. ASSERT ends the test
        // here, because without `run` the rows that call it would fail for an unrelated reason.
        ASSERT_EQ(fresh.run(prelude), "value: undefined");
        std::string outcome;
        for (char const* source : row.scripts) {
            outcome = fresh.run(source);
        }
        EXPECT_EQ(outcome, row.expected);
    }
}

// Stores to names that an object environment holds (the global object, a `with` object): a
// writable own value is replaced, anything else takes the general [[Set]].
TEST_F(Scripts, stores_through_object_environments_follow_the_property_they_find)
{
    // Where nothing throws, a row reads the state back to show where the value went. With
    // `inherited` set to 1 on the global object's prototype, `inherited = 2` creates an own
    // property of the global object and leaves the prototype alone, giving 2,1. In the last row
    // the first store replaces a plain value, and the second, to the same name, has to find the
    // setter defined in between, so `seen` holds just 3; with no getter, `typeof o.w` is
    // undefined.
    Row const rows[] = {
        { "a global var, written", { "var g = 1; g = 2; g;" }, "value: 2" },
        { "a global function binding, rewritten",
            { "function f() {} f = 3; [f, Object.keys(globalThis).join()].join();" }, "value: 3,f" },
        { "a read-only global, sloppy",
            { "Object.defineProperty(globalThis, 'r', { value: 1, writable: false });", "r = 2; r;" }, "value: 1" },
        { "a read-only global, strict",
            { "Object.defineProperty(globalThis, 'r', { value: 1, writable: false });", "'use strict'; r = 2;" },
            "throws TypeError: Could not set property 'r'." },
        { "a global accessor",
            { "var seen; Object.defineProperty(globalThis, 'a', { set(v) { seen = v; },"
              " get() { return 'got'; }, configurable: true }); a = 5; [seen, a].join();" },
            "value: 5,got" },
        { "a global on the prototype of the global object",
            { "Object.getPrototypeOf(globalThis).inherited = 1; inherited = 2;"
              " [Object.getOwnPropertyDescriptor(globalThis, 'inherited').value,"
              " Object.getPrototypeOf(globalThis).inherited].join();" },
            "value: 2,1" },
        { "a with object's own value", { "var o = { w: 1 }; with (o) { w = 2; } [o.w, typeof w].join();" },
            "value: 2,undefined" },
        { "a with object's frozen value", { "var o = Object.freeze({ w: 1 }); with (o) { w = 2; } o.w;" }, "value: 1" },
        { "a with object whose value turns into an accessor",
            { "var o = { w: 1 }, seen = []; with (o) { w = 2; Object.defineProperty(o, 'w', { set(v) {"
              " seen.push(v); } }); w = 3; } [seen.join(), typeof o.w].join();" },
            "value: 3,undefined" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptEngine fresh;
        std::string outcome;
        for (char const* source : row.scripts) {
            outcome = fresh.run(source);
        }
        EXPECT_EQ(outcome, row.expected);
    }
}

// The names are read straight after parsing, with nothing evaluated, so they come from the syntax
// alone.
TEST_F(Scripts, the_record_keeps_the_names_of_every_binding_pattern)
{
    auto parsed
        = parse_script(agent, "var { a, b: [c, , ...d], e = 1, ...f } = { b: [] }; let g; const h = 1;", realm, 0);
    ASSERT_FALSE(parsed.script.is_none());
    auto const& record = agent.heap.scripts[parsed.script];
    // `b` is only a property key whose value goes to the nested pattern, and the hole between `c`
    // and `d` names nothing, so neither adds an entry. Rest elements and a target with a default
    // count like plain names.
    EXPECT_EQ(record.declared_var_names, (std::vector<std::string> { "a", "c", "d", "e", "f" }));
    // `g` and `h` stay out of the var names and keep their source order; only the `const` is
    // marked constant. ASSERT guards the indexing below.
    ASSERT_EQ(record.lexical_declarations.size(), 2u);
    EXPECT_EQ(record.lexical_declarations[0].name, "g");
    EXPECT_FALSE(record.lexical_declarations[0].is_constant);
    EXPECT_TRUE(record.lexical_declarations[1].is_constant);
    EXPECT_FALSE(record.is_strict);
}

// Checks both sides of the rule that the code is taken only once the declarations are bound: a
// script refused before that still has its executable, and one that ran can't run again.
TEST_F(Scripts, a_script_runs_once_and_a_failed_instantiation_keeps_it_unevaluated)
{
    // Makes the global object refuse new properties, so that `var late` below can't be declared.
    // One engine serves the whole test, so this stays in force to its end.
    EXPECT_EQ(run("Object.preventExtensions(globalThis); 1;"), "value: 1");
    // Opened before the first root: the script indices are held through roots because they are
    // used again after an evaluation, which may allocate.
    RootScope scope(agent.scoped_roots);
    auto parsed = parse_script(agent, "var late = 1;", realm, 0);
    ASSERT_FALSE(parsed.script.is_none());
    Rooted<ScriptIndex> late(agent.scoped_roots, parsed.script);
    EXPECT_TRUE(script_evaluation(agent, late.get()).is_error());
    // The failure came from the instantiation, before the code was taken out of the record.
    EXPECT_FALSE(agent.heap.scripts[late.get()].executable.is_none());

    // `1;` declares nothing, so it runs even though the global object takes no new properties.
    auto parsed_once = parse_script(agent, "1;", realm, 0);
    ASSERT_FALSE(parsed_once.script.is_none());
    Rooted<ScriptIndex> once(agent.scoped_roots, parsed_once.script);
    EXPECT_FALSE(script_evaluation(agent, once.get()).is_error());
    // The stop arrives as a C++ exception, not as an error in the JsResult, so a second call that
    // returned at all would reach ADD_FAILURE.
    try {
        (void)script_evaluation(agent, once.get());
        ADD_FAILURE() << "a second evaluation ran";
    } catch (EngineStop const& stop) {
        EXPECT_EQ(stop.text(), script_texts::evaluated_once);
    }
}

// The compile note is a debug build's aid behind a switch that every engine leaves off.
TEST_F(Scripts, the_compile_note_is_written_only_when_switched_on_in_a_debug_build)
{
#ifdef NDEBUG
    // With NDEBUG no note is expected, even while the switch is on.
    std::string const when_on;
#else
    std::string const when_on = "\n=== Compiling Script ===\n\n";
#endif
    for (bool on : { false, true }) {
        SCOPED_TRACE(on);
        // Set before `run`, because the heading is written while the script is parsed and
        // compiled. The fixture's engine was built before the capture begins, so its setup can't
        // add to the captured text.
        print_internals_switch() = on;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run("1 + 1"), "value: 2");
        // `run` compiles one script here, so the heading is expected exactly once.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), on ? when_on : "");
    }
    // The switch isn't part of the fixture, so it would otherwise stay on for later tests in the
    // same process. EXPECT doesn't leave the test early, so this line is reached after a mismatch
    // too.
    print_internals_switch() = false;
}

}

}

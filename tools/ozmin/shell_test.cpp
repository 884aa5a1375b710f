#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tools/ozmin/shell.h"
#include "tools/ozmin/shell_testing.h"

namespace ozmin::shell {
namespace {

using shell_testing::Outcome;
using shell_testing::run;

struct Case {
    char const* source;
    int status;
    char const* out;
    char const* err;
};

// Small scripts, source to what the shell prints and its exit status, for each family the
// compiler compiles today.
TEST(Shell, small_scripts_print_and_exit_as_the_contract_says)
{
    Case const cases[] = {
        { "", 0, "", "" },
        { "1;", 0, "", "" },
        { "if (1) { 2 } else { 3 }", 0, "", "" },
        { "this;", 0, "", "" },
        { "nowhere;", 1, "", "ReferenceError: nowhere is not defined\n" },
        { "throw 1;", 1, "", "Uncaught 1\n" },
        { "var = ;", 1, "", "SyntaxError: Unexpected token\n" },
        { "function f() {}", 0, "", "" },
        { "print(1 + 2);", 0, "3\n", "" },
        { "print(\"a\" + 1, 2);", 0, "a1 2\n", "" },
        { "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } print(fib(15));", 0, "610\n", "" },
        // typeof of a name that resolves nowhere is "undefined", in sloppy and strict code; a
        // binding still in its dead zone throws.
        { "print(typeof nowhere);", 0, "undefined\n", "" },
        { "'use strict'; print(typeof nowhere);", 0, "undefined\n", "" },
        { "var n = 1; print(typeof n, typeof print);", 0, "number function\n", "" },
        { "{ print(typeof x); let x; }", 1, "",
            "ReferenceError: Could not get value of binding 'x': binding is uninitialized.\n" },
    };
    for (Case const& test : cases) {
        Outcome outcome = run(test.source);
        EXPECT_EQ(outcome.status, test.status) << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
        EXPECT_EQ(outcome.err, test.err) << test.source;
    }
}

struct ScriptCase {
    char const* source;
    int status;
    char const* out;
    char const* err;
};

// The fundamental objects through scripts: source to printed output, and to the uncaught
// error where the source throws.
struct OutputCase {
    char const* source;
    char const* out;
    char const* err;
};

void expect_scripts(std::initializer_list<ScriptCase> cases)
{
    for (ScriptCase const& test : cases) {
        Outcome outcome = run(test.source);
        EXPECT_EQ(outcome.status, test.status) << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
        EXPECT_EQ(outcome.err, test.err) << test.source;
    }
}

// A script's declarations are bound in the global environment before its body runs: lexical
// names in the declarative record (a loop's per-iteration copies read them), var and function
// names on the global object, strict code too; a clash with an earlier script's names throws
// before any binding is made.
TEST(Shell, script_declarations_are_bound_before_the_body_runs)
{
    expect_scripts({
        { "let s = 0; for (let i = 0; i < 10; i++) s += i; print(s);", 0, "45\n", "" },
        { "let s = 0; for (const k of [1, 2]) { let t = k; s += t; } print(s);", 0, "3\n", "" },
        { "const c = 1; print(c); c = 2;", 1, "1\n", "TypeError: invalid assignment to const 'c'\n" },
        { "print(x); var x = 2; print(x);", 0, "undefined\n2\n", "" },
        { "'use strict'; var x = 1; function f() { return x + 1; } print(f());", 0, "2\n", "" },
        { "function f() { return 1; } function f() { return 2; } print(f());", 0, "2\n", "" },
        { "print(typeof c); let c;", 1, "",
            "ReferenceError: Could not get value of binding 'c': binding is uninitialized.\n" },
        { "let undefined;", 1, "", "SyntaxError: Redeclaration of restricted global property 'undefined'.\n" },
        { "let a = 1; $262.evalScript('let a = 2;');", 1, "",
            "SyntaxError: Redeclaration of restricted global property 'a'.\n" },
        { "var a = 1; $262.evalScript('let a = 2;');", 1, "",
            "SyntaxError: Redeclaration of restricted global property 'a'.\n" },
        { "let a = 1; $262.evalScript('var a = 2;');", 1, "", "SyntaxError: Redeclaration of lexical binding 'a'.\n" },
        { "let a = 1; try { $262.evalScript('let b = 1; var a;'); } catch (e) { print(typeof b); }", 0, "undefined\n",
            "" },
        // The caught error waits on the value stack while the catch clause's binding is made.
        { "try { nowhere; } catch (e) { print(e.name); }", 0, "ReferenceError\n", "" },
        { "try { null.x; } catch ({ name }) { print(name); }", 0, "TypeError\n", "" },
    });
}

// Handles the interpreter holds while an instruction allocates (the sanitizer build's rooting
// check stops on a stale one): the pending binding reference of a declaration whose value is a
// regular expression literal, the completion value of the statements before a block while the
// block's environment is made, and the texts of a refused strict store while the next one is
// made, the key and values of a definition on a regular expression while its backing
// object is made, a built-in's arguments to a callback while the callback's environment is
// made, a typed array while a key is checked for a canonical numeric string (none is made
// now), the getters of an array's elements while its storage moves, and the subject and
// the regular expression of replaceAll and match while flags are read and a program is
// compiled. Binding names of more than seven characters are heap strings.
TEST(Shell, pending_handles_stay_rooted_while_instructions_allocate)
{
    expect_scripts({
        { "var A = {}; A.t = function (f) { f(); }; { let o = 1; A.t(() => print(o)); }", 0, "1\n", "" },
        { "var r = Object.defineProperty(new RegExp(), 'a long property name', { get: function () { return 5; } });"
          "print(r['a long property name']);",
            0, "5\n", "" },
        { "var r = /a/g; r.lastIndex = 3; Object.freeze(r); print(r.lastIndex, Object.isFrozen(r));", 0, "3 true\n",
            "" },
        { "var ta = new Float64Array(2); print(Reflect.defineProperty(ta, '1.1', { value: 1 }), ta['1.1'], '2.2' in ta,"
          " delete ta['3.3'], Reflect.defineProperty(ta, '0.10', { value: 2 }), ta['0.10'], ta['-0'], '1e21' in ta);",
            0, "false undefined false true true 2 undefined false\n", "" },
        { "var a = [1, 2]; Object.defineProperty(a, '0', { get: function () { return 7; } });"
          "Object.defineProperty(a, '9', { get: function () { return 8; } }); print(a[0], a[9], a.length);",
            0, "7 8 10\n", "" },
        { "print('abc abc abc'.replaceAll(new RegExp('b', 'g'), 'z'), 'abc abc'.match(new RegExp('c', 'g')).length);",
            0, "azc azc azc 2\n", "" },
        { "class RE extends RegExp { [Symbol.replace](...args) { return super[Symbol.replace](...args); } }"
          "print('a long subject string'.replaceAll(new RE('s', 'g'), 'S'));",
            0, "a long Subject String\n", "" },
        { "var o = { [Symbol.match]: true, get flags() { return 'g' + {}; }, [Symbol.replace](s, r) { return s + ' ' + "
          "r; "
          "} }; print('a long subject string'.replaceAll(o, 'and a long replacement'));",
            0, "a long subject string and a long replacement\n", "" },
        { "['a long element string'].forEach(s => { var v = 1; (() => v)(); print(s); });", 0,
            "a long element string\n", "" },
        { "['first element', 'second element'].forEach(function (s, i, all) { var v = i; (() => v)(); print(s, "
          "all[v]); "
          "});",
            0, "first element first element\nsecond element second element\n", "" },
        { "var f = function () {}; try { throw f; } catch (e) { print(e === f); }", 0, "true\n", "" },
        { "'use strict'; var s = Symbol('sixty-six'); try { s.toString = 0; } catch (e) { print(e.message); }", 0,
            "Could not set property 'toString' of Symbol(sixty-six).\n", "" },
        { "'use strict'; try { Symbol('a long description')[12345678] = 0; } catch (e) { print(e.message); }", 0,
            "Could not set property '12345678' of Symbol(a long description).\n", "" },
        { "var ASCII_IDENTIFIER = /^[a-z]*$/u; print(ASCII_IDENTIFIER.test('abc'));", 0, "true\n", "" },
        { "const LONG_BINDING_NAME = /a/g; print(LONG_BINDING_NAME.flags);", 0, "g\n", "" },
        { "function f() { let LOCAL_PATTERN = /b+/; return LOCAL_PATTERN.exec('abbc')[0]; } print(f());", 0, "bb\n",
            "" },
    });
}

// Forms the conformance suite found stopping the engine or answering wrongly: a typeof
// compared with a constant as a jump, primitive keys that are no strings, calls through
// environment references, computed keys excluded from a rest object, instance fields of a
// proxy, and the order of super() against its arguments.
TEST(Shell, conformance_forms_run_as_the_standard_says)
{
    expect_scripts({
        { "var s = 'a'; if (typeof s !== 'string') print('no'); else print('yes');"
          " print(typeof nowhere === 'undefined', typeof s === 'number', typeof print == 'function');",
            0, "yes\ntrue false true\n", "" },
        { "'use strict'; if (typeof nowhere !== 'undefined') print('no'); { let t = 1; print(typeof t === 'number'); }",
            0, "true\n", "" },
        { "{ if (typeof x === 'undefined') {} let x; }", 1, "",
            "ReferenceError: Could not get value of binding 'x': binding is uninitialized.\n" },
        { "var o = { [null]: 1, [true]: 2, [1.5]: 3 }; var a = {}; a[false] = 4;"
          " print(o['null'], o['true'], o[null], o[true], o['1.5'], a['false'], a[false]);",
            0, "1 2 1 2 3 4 4\n", "" },
        // A var declared inside `with` is written through its name, so the object takes the
        // value when it holds the name (also a for-in head and a pattern).
        { "var o = { value: 1, a: 1, b: 2 }; function f() { with (o) { var value = 2; for (var a in { x: 1 }) {}"
          " var [b] = [9]; var c = 3; } return [value, a, b, c, o.value, o.a, o.b, o.c]; } print(f());"
          " var g = { v: 1 }; with (g) { var v = 3; } print(v, g.v);",
            0, ",,,3,2,x,9,\nundefined 3\n", "" },
        // The this of a call through a name: undefined, but a `with` object's own binding object.
        { "var o = { m() { return this === o; } }; with (o) { print(m()); }", 0, "true\n", "" },
        { "'use strict'; let g = function () { return this; }; print(g());", 0, "undefined\n", "" },
        { "(function () { function f(n) { 'use strict'; if (n === 0) return this; return eval(n - 1); }"
          " var eval = f; print(f(2)); })();",
            0, "undefined\n", "" },
        { "var s = Symbol(); var { [s]: x, 0: z, a, ...r } = { [s]: 1, a: 2, b: 3, 0: 4 };"
          " print(x, z, a, r.b, r.a, s in r, 0 in r);",
            0, "1 4 2 3 undefined false false\n", "" },
        { "function B() { return new Proxy(this, { defineProperty(t, k, d) { print('trap', k);"
          " return Reflect.defineProperty(t, k, d); } }); }"
          " class T extends B { f = 3; } print(new T().f);",
            0, "trap f\n3\n", "" },
        // ECMA-262 SuperCall reads the super constructor before it evaluates the arguments.
        { "{ let log = ''; class A { constructor() { log += 'A'; } }"
          " class D extends A { constructor() { super(log += 'a', Object.setPrototypeOf(D, function () { log += 'E'; "
          "})); } }"
          " new D(); print(log); new D(); print(log); }",
            0, "aA\naAaE\n", "" },
        // ECMA-262 SuperProperty reads the this binding before it evaluates the key.
        { "var log = ''; class A { constructor() { log += 'A'; } get x() { return 7; } }"
          " class D extends A { constructor(k) { try { super[(super(), k)]; } catch (e) { log += e.name; }"
          " super(); log += super[k]; } }"
          " new D('x'); print(log);",
            0, "ReferenceErrorA7\n", "" },
        { "function f(a = b, b) {} f();", 1, "",
            "ReferenceError: can't access lexical declaration 'b' before initialization\n" },
        { "var o = {}; Object.setPrototypeOf(o, null);"
          " print(Object.getPrototypeOf(o), Reflect.setPrototypeOf(Object.preventExtensions({}), null));",
            0, "null false\n", "" },
        // Object.prototype's prototype stays null; setting the null it has succeeds.
        { "var r = Reflect.setPrototypeOf(Object.prototype, {}); var t;"
          " try { Object.setPrototypeOf(Object.prototype, Array.prototype); } catch (e) { t = e.name; }"
          " print(r, t, Object.getPrototypeOf(Object.prototype), Reflect.setPrototypeOf(Object.prototype, null),"
          " Reflect.setPrototypeOf($262.createRealm().global.Object.prototype, {}));",
            0, "false TypeError null true false\n", "" },
        // A destructuring assignment's value is its right side, whatever the pattern reads.
        { "var a, b, o = {}; var r = [a, o.b = 5, ...o.rest] = 'xyz'; print(r, a, o.b, o.rest);"
          " var d, v; print(({ d, v = 7 } = { d: 1 }).d, d, v); [[a], { b }] = [[1], { b: 2 }]; print(a, b);",
            0, "xyz x y z\n1 1 7\n1 2\n", "" },
        { "var a; [a] = null;", 1, "", "TypeError: Argument cannot be converted into an object\n" },
        // A computed key of an object literal converts before its value is evaluated.
        { "var log = [], k = { toString() { log.push('k'); return 'q'; } };"
          " var o = { [k]: (log.push('v'), 1), get [k]() { return 2; }, [Symbol.iterator]: function () {} };"
          " var r = { [/a/]: 1, ['s']: 2, [1.5]: 3, [k]: function () {} };"
          " print(log, o.q, o[Symbol.iterator].name, r['/a/'], r.s, r['1.5'], r.q.name);",
            0, "k,v,k,k 2 [Symbol.iterator] 1 2 3 q\n", "" },
        // A compound or update store on a computed member converts its object key once.
        { "var n = 0, k = { toString() { n++; return 'p'; } }, o = { p: 1 };"
          " o[k] += 1; print(n, o.p); n = 0; o[k]++; print(n, o.p); n = 0; ++o[k]; print(n, o.p);"
          " n = 0; o[k] ?\?= 5; o[k] ||= 5; o[k] &&= 7; print(n, o.p);",
            0, "1 2\n1 3\n1 4\n3 7\n", "" },
    });
}

// ECMA-262 PerformEval and EvalDeclarationInstantiation: direct eval in the caller's
// environments, indirect eval in the global one, strict eval code keeping its vars, the
// declaration conflicts, the early errors of the caller's context and the completion values.
TEST(Shell, eval_runs_direct_and_indirect_code_in_its_environments)
{
    expect_scripts({
        { "print(eval('1 + 2'), eval(5), eval(), eval(''), eval('/* c */'), eval(\"'a'; 'b'\"), eval(\"'a'; var zz;\"),"
          " eval(\"'a'; 1\"));",
            0, "3 5 undefined undefined undefined b a 1\n", "" },
        // A directive's value is its string value, escapes decoded, whether eval compiles or not.
        { "print(eval(\"'\\\\x41'\"), eval(\"'a\\\\u0062'; var zq;\"));", 0, "A ab\n", "" },
        { "var x = 10; function f() { var x = 20; return [eval('x'), (0, eval)('x')]; } var r = f(); print(r[0], "
          "r[1]);",
            0, "20 10\n", "" },
        // Parentheses keep the reference, so the call is still direct.
        { "var x = 10; function f() { var x = 20; return [(eval)('x'), ((eval))('x')]; } print(f().join());", 0,
            "20,20\n", "" },
        // A sloppy direct eval declares in the caller's var environment, an indirect one on the
        // global object; strict eval code keeps its vars to itself.
        { "function g() { eval('var y = 3; function h() { return y + 1; }'); return [y, h()]; } print(g()[0], g()[1]);",
            0, "3 4\n", "" },
        { "eval('var gv = 4; function gf() { return 5; }'); (0, eval)('var iv = 6'); print(gv, gf(), iv);", 0,
            "4 5 6\n", "" },
        { "function h() { 'use strict'; eval('var sv = 7'); return typeof sv; } eval(\"'use strict'; var sw = 1\");"
          " print(h(), typeof sw);",
            0, "undefined undefined\n", "" },
        { "eval('var z = 1'); print(delete z, typeof z); eval('function q() {}');"
          " print(Object.getOwnPropertyDescriptor(this, 'q').configurable);",
            0, "true undefined\ntrue\n", "" },
        { "print(eval('let l = 1; const c = 2; function s() { return l + c; } s()'), typeof l, typeof c);", 0,
            "3 undefined undefined\n", "" },
        { "print(eval('function d() { return 1; } function d() { return 2; } d()'));", 0, "2\n", "" },
        // A class declaration completes empty, like every declaration.
        { "var t = true; print(eval('1; class A {}'), eval('class B {}'), eval('2; if (t) { class C {} }'),"
          " eval('3; { class D {} }'), eval('4; let e = 5'), eval('6; var v = 7'), eval('8; var [w] = [9]'));",
            0, "1 undefined undefined 3 4 6 8\n", "" },
        // The caller's scope: loops, with, catch, this and closures made by the eval code.
        { "var n = 0; for (var i = 0; i < 3; i++) { eval('n += i'); } print(n);", 0, "3\n", "" },
        { "function w() { var o = { x: 42 }; with (o) { return eval('x'); } } print(w());", 0, "42\n", "" },
        { "function c() { try { throw 1; } catch (e) { return eval('e'); } } print(c());", 0, "1\n", "" },
        { "var o = {}; function t() { return eval('this'); } print(t.call(o) === o, eval('this') === this);", 0,
            "true true\n", "" },
        { "function k() { var v = 5; return eval('(function () { return v; })'); } print(k()());", 0, "5\n", "" },
        // A call of `eval` that does not hold %eval% is an ordinary call.
        { "var log = ''; (function () { var eval = function (s) { log += s; return 9; }; print(eval('x')); })();"
          " print(log);",
            0, "9\nx\n", "" },
        // Conflicts with lexical bindings and the early errors of the caller's context.
        { "function k() { let q = 1; { eval('var q = 2'); } } k();", 1, "",
            "SyntaxError: Redeclaration of variable 'q'\n" },
        { "let lx = 1; (0, eval)('var lx');", 1, "", "SyntaxError: Redeclaration of lexical declaration 'lx'\n" },
        // ECMA-262 B.3.4: a var may share a catch parameter's name, and its initialiser writes
        // the parameter; a function goes to the variable environment, past the parameter and
        // past a `with` object.
        { "function f() { try { throw 1; } catch (err) { eval('var err = 2; for (var err of [3]) {}'); print(err); }"
          " return typeof err; } print(f());"
          " function h() { try { throw { e: 1 }; } catch ({ e }) { eval('var e = 4'); print(e); } return typeof e; }"
          " print(h());",
            0, "3\nundefined\n4\nundefined\n", "" },
        { "function g() { try { throw 1; } catch (err) { eval('function err() {}'); print(err); } return typeof err; }"
          " print(g()); try { throw 1; } catch (ge) { eval('function ge() {}'); print(ge); } print(typeof ge);"
          " function w() { var o = { wf: 1 }; with (o) { eval('function wf() {}'); } return [o.wf, typeof wf]; }"
          " print(w());",
            0, "1\nfunction\n1\nfunction\n1,function\n", "" },
        { "try { throw 1; } catch (e) { { let q; eval('var q'); } }", 1, "",
            "SyntaxError: Redeclaration of variable 'q'\n" },
        { "eval('new.target');", 1, "", "SyntaxError: new.target only allowed within functions\n" },
        { "function nt() { return eval('new.target'); } print(nt(), typeof new nt());", 0, "undefined function\n", "" },
        { "eval('super.x');", 1, "",
            "SyntaxError: use of super property accesses only valid within methods or eval code within methods\n" },
        { "var o = { m() { return eval('super.toString === Object.prototype.toString'); } }; print(o.m());", 0,
            "true\n", "" },
        { "function f() { eval('super()'); } f();", 1, "",
            "SyntaxError: super() is only valid in derived class constructors\n" },
        { "class F { x = eval('arguments'); } new F();", 1, "", "SyntaxError: arguments is not valid in fields\n" },
        // A nested eval in a field's eval is no use of arguments; its own code is checked when it runs.
        { "class F { x = eval('eval(\"1 + 1\")'); } print(new F().x);", 0, "2\n", "" },
        { "class F { x = eval('eval(\"arguments\")'); } new F();", 1, "",
            "SyntaxError: arguments is not valid in fields\n" },
        { "eval('a b');", 1, "",
            "SyntaxError: Invalid eval source text: Expected a semicolon or an implicit semicolon after a statement, "
            "but found none\n" },
        { "'use strict'; eval('delete x1');", 1, "",
            "SyntaxError: Invalid eval source text: Delete of an unqualified identifier in strict mode.\n" },
        { "Object.preventExtensions(this); (0, eval)('var nv');", 1, "",
            "TypeError: Cannot declare global variable 'nv'.\n" },
        { "Object.defineProperty(this, 'g', { value: 1 }); (0, eval)('function g() {}');", 1, "",
            "TypeError: Cannot declare global function 'g'.\n" },
        // Eval without end meets the stack limit; a text nested too deeply is refused.
        { "var s = 'eval(s)'; try { eval(s); } catch (e) { print(e.name, e.message); }"
          " var t = '(0, eval)(t)'; try { eval(t); } catch (e) { print(e.name, e.message); }",
            0, "RangeError Maximum call stack size exceeded\nRangeError Maximum call stack size exceeded\n", "" },
        { "eval('['.repeat(5000));", 1, "",
            "SyntaxError: Invalid eval source text: Source text nests too deeply to be parsed\n" },
    });
}

// ECMA-262 CreateDynamicFunction through the Function constructor: the assembled text must be
// one function declaration whose parameters and body are the texts given; the function closes
// over the global environment, is named "anonymous" and is strict only by its own directive.
TEST(Shell, the_function_constructor_compiles_functions_from_text)
{
    char const* const invalid = "SyntaxError Invalid function source text.\n";
    expect_scripts({
        { "var f = Function('a', 'b', 'return a + b'); print(f(1, 2), f.length, f.name, typeof f.prototype);", 0,
            "3 2 anonymous object\n", "" },
        { "print(Function()(), Function('return this')() === this, new Function('return 7')());", 0,
            "undefined true 7\n", "" },
        { "var g = Function('a, b = 1', 'return a + b'); print(g(1), g.length, Function('a = \\')\\'', 'return a')());",
            0, "2 1 )\n", "" },
        { "var x = 5; (function () { var x = 6; print(Function('return x')()); })();", 0, "5\n", "" },
        { "print(Function(\"'use strict'; return this\")(), (function () { 'use strict'; return Function('return "
          "this')() === globalThis; })());",
            0, "undefined true\n", "" },
        { "class F extends Function {} var h = new F('return 1');"
          " print(h(), h instanceof F, Object.getPrototypeOf(Function('')) === Function.prototype);",
            0, "1 true true\n", "" },
        // Parameters and body are taken apart: neither may close or comment out the other.
        { "try { Function('){}; function x(', ''); } catch (e) { print(e.name, e.message); }", 0, invalid, "" },
        { "try { Function('/*', '*/){'); } catch (e) { print(e.name, e.message); }", 0, invalid, "" },
        { "try { Function('', '} function y() {'); } catch (e) { print(e.name, e.message); }", 0, invalid, "" },
        { "try { Function('a', 'return a +'); } catch (e) { print(e.name, e.message); }", 0,
            "SyntaxError Unexpected token\n", "" },
        // The arguments convert in order; the first that throws ends it.
        { "var log = ''; var o = { toString() { log += 'o'; return 'a'; } };"
          " var t = { toString() { log += 't'; throw new Error('t'); } };"
          " try { Function(o, t, o); } catch (e) { print(e.message, log); }"
          " try { Function(Symbol()); } catch (e) { print(e.name); }",
            0, "t ot\nTypeError\n", "" },
    });
}

// The constructors of generator, async and async generator functions make functions of their
// kind from text: the kind's own [[Prototype]] (or the new target's), a fresh "prototype" for
// generators only, and the text refused unless it is one declaration of that kind.
TEST(Shell, dynamic_functions_of_every_kind_compile_from_text)
{
    char const* const kinds = "var GF = Object.getPrototypeOf(function* () {}).constructor;"
                              " var AF = Object.getPrototypeOf(async function () {}).constructor;"
                              " var AGF = Object.getPrototypeOf(async function* () {}).constructor; ";
    struct Row {
        char const* source;
        char const* out;
    };
    Row const rows[] = {
        { "var g = GF('a', 'yield a; yield a * 2;'); print([...g(3)], g.name, g.length, GF.name, GF.length);",
            "3,6 anonymous 1 GeneratorFunction 1\n" },
        { "var g = new GF('yield 1'); var d = Object.getOwnPropertyDescriptor(g, 'prototype');"
          " print(Object.getPrototypeOf(g) === GF.prototype, Object.getPrototypeOf(d.value) === GF.prototype.prototype,"
          " d.writable, d.enumerable, d.configurable, g.prototype === g.prototype, GF('').prototype !== g.prototype);",
            "true true true false false true true\n" },
        { "var f = AF('a', 'return await a;'); f(5).then(function (v) { print(v, f.hasOwnProperty('prototype'),"
          " Object.getPrototypeOf(f) === AF.prototype, new AF('') instanceof AF); });",
            "5 false true true\n" },
        { "var h = AGF('yield 1; yield 2;'); h().next().then(function (r) { print(r.value, r.done,"
          " Object.getPrototypeOf(h.prototype) === AGF.prototype.prototype, Object.getPrototypeOf(h) === "
          "AGF.prototype); "
          "});",
            "1 false true true\n" },
        { "class G extends GF {} var s = new G('yield 7'); print(Object.getPrototypeOf(s) === G.prototype, [...s()]);",
            "true 7\n" },
        // A generator body reads `await` as a name; an async body reads `yield` as one.
        { "print([...GF('var await = 4; yield await')()]); AF('var yield = 2; return yield')().then(print);",
            "4\n2\n" },
        { "try { GF('a = yield', ''); } catch (e) { print(e.name, e.message); }",
            "SyntaxError yield expression not allowed in formal parameter\n" },
        { "try { AF('a = await 1', ''); } catch (e) { print(e.name, e.message); }",
            "SyntaxError await expression not allowed in formal parameter\n" },
        // The text must stay one declaration of the constructor's kind.
        { "for (var t of ['}; function* x() {', '} function x() {', '} (function* () {})(); {']) {"
          " try { GF('', t); } catch (e) { print(e.name, e.message); } }",
            "SyntaxError Invalid function source text.\nSyntaxError Invalid function source text.\n"
            "SyntaxError Invalid function source text.\n" },
        { "try { AGF('', '} async function x() {'); } catch (e) { print(e.name, e.message); }",
            "SyntaxError Invalid function source text.\n" },
    };
    for (Row const& row : rows) {
        std::string const source = std::string(kinds) + row.source;
        Outcome outcome = run(source.c_str());
        EXPECT_EQ(outcome.status, 0) << row.source;
        EXPECT_EQ(outcome.out, row.out) << row.source;
        EXPECT_EQ(outcome.err, "") << row.source;
    }
}

// Destructuring assignment on the left of `=`: the value of the whole assignment is the right
// side, targets are any reference, and defaults, holes, rest elements and nesting apply.
TEST(Shell, destructuring_assignment_assigns_every_target_and_gives_the_right_side)
{
    expect_scripts({
        { "var a, b, c, r; r = ([a, b] = [1, 2]); print(a, b, r);", 0, "1 2 1,2\n", "" },
        { "var a, c, r; ({a, b: c, ...r} = {a: 3, b: 4, x: 5, y: 6}); print(a, c, JSON.stringify(r));", 0,
            "3 4 {\"x\":5,\"y\":6}\n", "" },
        { "var a, b, o = {}; [a = 1, , b = a + 1, ...o.rest] = [undefined, 9, undefined, 7, 8];"
          " print(a, b, o.rest);",
            0, "1 2 7,8\n", "" },
        { "var x, y; [x, [y, {z: x}]] = [0, [5, {z: 6}]]; print(x, y);", 0, "6 5\n", "" },
        { "var a = 1, b = 2; [a, b] = [b, a]; print(a, b);", 0, "2 1\n", "" },
        { "var k = 'p', o = {}; ({[k]: o[k + 'q']} = {p: 'v'}); print(o.pq);", 0, "v\n", "" },
        // ECMA-262 KeyedDestructuringAssignmentEvaluation and KeyedBindingInitialization: the key
        // and its conversion, the target's reference, the read, the default, the target key's
        // conversion and the write, in that order.
        { "var log = []; function k(n, v) { return { toString() { log.push(n); return v; } }; }"
          " var src = { get p() { log.push('get'); } };"
          " var dst = { set q(v) { log.push('set ' + v); } };"
          " function t() { log.push('target'); return dst; }"
          " ({ [k('key', 'p')]: t()[k('target key', 'q')] = (log.push('default'), 1) } = src); print(log.join());",
            0, "key,target,get,default,target key,set 1\n", "" },
        { "var log = []; var env = new Proxy({}, { has(t, k) { log.push('has ' + String(k)); return false; } });"
          " var key = { toString() { log.push('key'); return 'p'; } }; var src = { get p() { log.push('get'); } };"
          " var v, d = 0; with (env) { var { [key]: v = d } = src; } print(log.join(), v);",
            0, "has src,has key,key,has v,get,has d 0\n", "" },
        // The iterator is closed when the pattern ends before it does, and not when it is done.
        { "var log = ''; var it = { [Symbol.iterator]() { var i = 0; return { next() { return { value: i++, done: i > "
          "3 }; },"
          " return() { log += 'closed'; return {}; } }; } }; var a, b; [a] = it; print(a, log); log = ''; [a, b, ...c] "
          "= it;"
          " print(b, c, log);",
            0, "0 closed\n1 2 \n", "" },
        { "var a; try { ({a} = null); } catch (e) { print(e.name); } try { [a] = {}; } catch (e) { print(e.name); }", 0,
            "TypeError\nTypeError\n", "" },
        { "'use strict'; try { [undeclared] = [1]; } catch (e) { print(e.name); }", 0, "ReferenceError\n", "" },
    });
}

// Direct eval inside a class body may use the private names of the classes around it;
// indirect eval and eval outside a class may not.
TEST(Shell, direct_eval_in_a_class_body_uses_its_private_names)
{
    expect_scripts({
        { "class C { #m = 1; static #s() { return 2; } get(o) { return eval('o.#m'); } has(o) { return eval('#m in "
          "o'); }"
          " s() { return eval('C.#s()'); } inner() { return eval('class D { #d = 3; f(o) { return o.#m + this.#d; } };"
          " new D().f(this)'); } arrow() { return (() => eval('eval(\"this.#m\")'))(); } }"
          " var c = new C(); print(c.get(c), c.has(c), c.has({}), c.s(), c.inner(), c.arrow());"
          " try { c.get({}); } catch (e) { print(e.name); }",
            0, "1 true false 2 4 1\nTypeError\n", "" },
        { "class C { #m; f() { try { eval('this.#other'); } catch (e) { print(e.name, e.message); }"
          " try { (0, eval)('this.#m'); } catch (e) { print(e.name); } } } new C().f();"
          " try { eval('this.#m'); } catch (e) { print(e.name); }",
            0,
            "SyntaxError Invalid eval source text: Private identifier '#other' is not allowed outside class bodies\n"
            "SyntaxError\nSyntaxError\n",
            "" },
    });
}

// Parameter lists with defaults, patterns and rest elements, the simple pattern instructions
// and the unmapped arguments object, in sloppy and strict functions.
TEST(Shell, parameters_bind_defaults_patterns_rest_and_the_arguments_object)
{
    // `iter(values, throwing)` counts its steps ("n") and closings ("r") in `log`.
    std::string const iterator = "var log = ''; function iter(values, throwing) { var i = 0; var it = { next() { "
                                 "log += 'n'; return i < values.length ? { done: false, value: values[i++] } : "
                                 "{ done: true }; }, return() { log += 'r'; if (throwing) throw 7; return {}; } }; "
                                 "var o = {}; o[Symbol.iterator] = function () { return it; }; return o; } ";
    ScriptCase const cases[] = {
        { "function f(a, b = a + 1, ...r) { return a + b + r.length; } print(f(1), f(1, 5), f(1, 2, 3, 4));", 0,
            "3 6 5\n", "" },
        { "function g({x, y: [z, w]}, [p, , q] = [7, 8, 9]) { return x + z + w + p + q; }"
          " print(g({x: 1, y: [2, 3]}), g({x: 1, y: [2, 3]}, [10, 20, 30]));",
            0, "22 46\n", "" },
        { "function f({0: a, 'b': b, c: {d}}) { return a + b + d; } print(f({0: 1, b: 2, c: {d: 3}}));", 0, "6\n", "" },
        { "function f({a, ...rest}) { return rest.b + rest.c + (rest.a === undefined); }"
          " print(f({a: 1, b: 2, c: 3}));",
            0, "6\n", "" },
        { "function f(a, a) { return a; } print(f(1, 2));", 0, "2\n", "" },
        { "var f = (a, {b} = {b: 4}) => a * b; print(f(2), f(2, {b: 10}));", 0, "8 20\n", "" },
        { "print(((...xs) => xs.length)(1, 2, 3));", 0, "3\n", "" },
        { "function f([, b]) { return b; } print(f([1, 2]));", 0, "2\n", "" },
        { "function f(a = 1) { var b = a; return b; } print(f(), f(3));", 0, "1 3\n", "" },
        { "function f(a, b = () => a) { var a = 2; return b(); } print(f(1));", 0, "1\n", "" },
        { "function f(a = 1, b) { return arguments.length + ':' + a; } print(f(), f(undefined, 2));", 0, "0:1 2:1\n",
            "" },
        { "function f({a}) {} f();", 1, "", "TypeError: Argument cannot be converted into an object\n" },
        { "function f({a: {b}}) {} f({});", 1, "", "TypeError: Argument cannot be converted into an object\n" },
        // Unmapped in sloppy code too: a parameter and its index never alias.
        { "function f() { return arguments.length + ':' + arguments[0]; } print(f(), f(5, 6));", 0, "0:undefined 2:5\n",
            "" },
        { "function f(a) { a = 2; return arguments[0]; } print(f(1));", 0, "1\n", "" },
        // The parameters bound in slots beside the arguments object, with fewer or more arguments.
        { "function f(a, b, c) { return [arguments.length, a, b, c, arguments[2]].join(); } print(f(1), f(1, 2, 3, "
          "4));",
            0, "1,1,,, 4,1,2,3,3\n", "" },
        { "function f(a) { 'use strict'; a = 5; return arguments[0] + arguments.length; } print(f(1, 2));", 0, "3\n",
            "" },
        { "function f() { return (() => arguments[1])(); } print(f(4, 5));", 0, "5\n", "" },
        { "function f() { var arguments; return typeof arguments; } print(f());", 0, "object\n", "" },
        { "function f(arguments) { return arguments; } print(f(3));", 0, "3\n", "" },
    };
    for (ScriptCase const& test : cases) {
        expect_scripts({ test });
    }
    ScriptCase const iterated[] = {
        // A pattern that stops early closes its iterator once; one that reads to the end does not.
        { "function f([a]) { return a; } print(f(iter([1, 2])), log);", 0, "1 nr\n", "" },
        { "function f([a, b, c]) { return c; } print(f(iter([1])), log);", 0, "undefined nn\n", "" },
        { "function f([[x]]) { return x; } print(f([iter([1, 2])]), log);", 0, "1 nr\n", "" },
        // A failing nested pattern closes its iterator that is not done before it goes, and the
        // first error is the one that leaves.
        { "function f([[{a}]]) {} try { f([iter([null, 2])]); } catch (e) { print(e.name, log); }", 0, "TypeError nr\n",
            "" },
        { "function f([[{a}]]) {} try { f([iter([null, 2], true)]); } catch (e) { print(e.name, log); }", 0,
            "TypeError nr\n", "" },
        { "try { let [[{c}]] = [iter([undefined])]; } catch (e) { print(e.name, log); }", 0, "TypeError nr\n", "" },
        { "let [[{b}]] = [iter([{b: 3}, 4])]; print(b, log);", 0, "3 nr\n", "" },
    };
    for (ScriptCase const& test : iterated) {
        std::string const source = iterator + test.source;
        expect_scripts({ { source.c_str(), test.status, test.out, test.err } });
    }
}

// A million parameters and a million-deep parameter pattern compile and run to an error of
// their own, without overflowing the native stack.
TEST(Shell, a_million_parameters_and_a_million_deep_pattern_stay_finite)
{
    std::string parameters = "function f(";
    for (int i = 0; i < 1000000; ++i) {
        parameters += (i == 0 ? "a" : ", a") + std::to_string(i);
    }
    parameters += ") { return 1; } f();";
    Outcome many = run(parameters);
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(many.err, "SyntaxError: too many variables, arguments or values in one function or script\n");

    std::string deep = "function f(" + std::string(1000000, '[') + "a" + std::string(1000000, ']') + ") {} f();";
    Outcome nested = run(deep);
    EXPECT_EQ(nested.status, 1);
    EXPECT_EQ(nested.err.rfind("SyntaxError: ", 0), 0u) << nested.err;
}

void expect_outputs(std::span<OutputCase const> cases, Options const& options = {})
{
    for (OutputCase const& test : cases) {
        Outcome outcome = run(test.source, options);
        EXPECT_EQ(outcome.out, test.out) << test.source;
        EXPECT_EQ(outcome.err, test.err) << test.source;
        EXPECT_EQ(outcome.status, test.err[0] == '\0' ? 0 : 1) << test.source;
    }
}

TEST(Shell, error_constructors_make_errors_of_their_kind_with_message_and_cause)
{
    OutputCase const cases[] = {
        { "var e = new TypeError('x'); print(e.message, '' + e, e instanceof TypeError, e instanceof Error);",
            "x TypeError: x true true\n", "" },
        { "var e = RangeError('m'); print(Object.getPrototypeOf(e) === RangeError.prototype, e.name);",
            "true RangeError\n", "" },
        { "print(new Error().hasOwnProperty('message'), new Error(undefined).hasOwnProperty('message'));",
            "false false\n", "" },
        { "var e = new Error(''); print(e.hasOwnProperty('message'), e.message === '', '' + e);", "true true Error\n",
            "" },
        { "var e = new Error(5); print(typeof e.message, e.message);", "string 5\n", "" },
        { "var e = new Error('m', { cause: undefined }); print(e.hasOwnProperty('cause'), e.cause);",
            "true undefined\n", "" },
        { "print(new Error('m', {}).hasOwnProperty('cause'), new Error('m', 1).hasOwnProperty('cause'));",
            "false false\n", "" },
        { "print(Object.keys(new TypeError('x')).length, 'stack' in new Error('x'));", "0 false\n", "" },
        { "var d = Object.getOwnPropertyDescriptor(new Error('m'), 'message');"
          "print(d.writable, d.enumerable, d.configurable);",
            "true false true\n", "" },
        // The message converts before the cause is read.
        { "var log = ''; new Error({ toString() { log += 'm'; return 'x'; } },"
          " { get cause() { log += 'c'; } }); print(log);",
            "mc\n", "" },
        { "new Error(Symbol());", "", "TypeError: Cannot turn Symbol into string\n" },
        { "new AggregateError(5);", "", "TypeError: Iterator method cannot be undefined\n" },
        { "var e = new AggregateError({ [Symbol.iterator]() { var i = 0; return { next() {"
          " return i < 2 ? { value: ++i, done: false } : { done: true }; } }; } }, 'm');"
          "print(e.errors.length, e.errors[0], e.errors[1], e.message, e.name);",
            "2 1 2 m AggregateError\n", "" },
        { "try { null.x; } catch (e) { print(e.hasOwnProperty('message'), e.name, e instanceof TypeError); }",
            "true TypeError true\n", "" },
        { "print(EvalError.length, AggregateError.length, Object.getPrototypeOf(URIError) === Error);", "1 2 true\n",
            "" },
    };
    expect_outputs(cases);
}

TEST(Shell, error_to_string_joins_name_and_message)
{
    OutputCase const cases[] = {
        { "var f = Error.prototype.toString; print(f.call({}), f.call({ name: '', message: 'm' }),"
          " f.call({ name: 'N', message: '' }), f.call({ name: 'N', message: 'm' }));",
            "Error m N N: m\n", "" },
        { "var f = Error.prototype.toString; print(f.call({ name: undefined, message: 'm' }),"
          " f.call({ name: null, message: 'm' }));",
            "Error: m null: m\n", "" },
        { "Error.prototype.toString.call(1);", "", "TypeError: 'this' is not an object\n" },
        { "var log = ''; Error.prototype.toString.call({ get name() { log += 'n'; return 'N'; },"
          " get message() { log += 'm'; return 'M'; } }); print(log);",
            "nm\n", "" },
        { "Function.prototype.caller;", "",
            "TypeError: 'caller', 'callee', and 'arguments' properties may not be accessed on strict mode "
            "functions or "
            "the arguments objects for calls to them\n" },
    };
    expect_outputs(cases);
}

TEST(Shell, object_prototype_methods_answer_as_the_standard_says)
{
    OutputCase const cases[] = {
        { "var s = Object.prototype.toString; print(s.call(undefined), s.call(null), s.call(1), s.call('a'),"
          " s.call(true));",
            "[object Undefined] [object Null] [object Number] [object String] [object Boolean]\n", "" },
        { "var s = Object.prototype.toString; print(s.call([]), s.call(function () {}), s.call(new Error()),"
          " s.call({}));",
            "[object Array] [object Function] [object Error] [object Object]\n", "" },
        { "var s = Object.prototype.toString; var a = []; a[Symbol.toStringTag] = 42; print(s.call(a),"
          " s.call({ [Symbol.toStringTag]: 'Tag' }));",
            "[object Array] [object Tag]\n", "" },
        { "var s = Object.prototype.toString; print(s.call(new Proxy([], {})), s.call(new Proxy(function () {}, "
          "{})),"
          " s.call(new Proxy({}, {})));",
            "[object Array] [object Function] [object Object]\n", "" },
        { "print(({ a: 1 }).hasOwnProperty('a'), ({}).hasOwnProperty('toString'), [1].hasOwnProperty(0));",
            "true false true\n", "" },
        // The key converts before the this value.
        { "Object.prototype.hasOwnProperty.call(null, { toString() { throw 7; } });", "", "Uncaught 7\n" },
        { "Object.prototype.hasOwnProperty.call(null, 'a');", "",
            "TypeError: Argument cannot be converted into an object\n" },
        { "var p = {}; var o = Object.create(p); print(p.isPrototypeOf(o), o.isPrototypeOf(p),"
          " Object.prototype.isPrototypeOf.call(null, 1));",
            "true false false\n", "" },
        { "var o = Object.defineProperty({}, 'h', { value: 1 }); o.v = 2;"
          "print(o.propertyIsEnumerable('h'), o.propertyIsEnumerable('v'), o.propertyIsEnumerable('w'));",
            "false true false\n", "" },
        { "var o = {}; print(o.valueOf() === o, typeof Object.prototype.valueOf.call(1),"
          " ({ toString() { return 'T'; } }).toLocaleString());",
            "true object T\n", "" },
    };
    expect_outputs(cases);
}

// Warm reads through the lookup caches and their remembered places, each repeated so that the
// caches answer, while the objects they remember change between the rounds.
TEST(Shell, warm_property_reads_follow_changes_of_their_holders)
{
    OutputCase const cases[] = {
        // A wrapper prototype's method, replaced on it.
        { "var r = []; for (var i = 0; i < 3; i++) { if (i == 1) String.prototype.charCodeAt = function () {"
          " return 'own'; }; r.push('ab'.charCodeAt(1)); } print(r.join());",
            "98,own,own\n", "" },
        // A key the wrapper prototype lacks, then found further up, then on a new prototype.
        { "var r = []; for (var i = 0; i < 4; i++) { if (i == 1) Object.prototype.foo = 1; if (i == 2)"
          " Object.setPrototypeOf(String.prototype, { foo: 2 }); if (i == 3) delete String.prototype.length;"
          " r.push('ab'.foo); } print(r.join());",
            ",1,2,2\n", "" },
        { "var t = 'abc'; var r = []; for (var i = 0; i < 3; i++) { r.push(t.length, t[1]); } print(r.join());",
            "3,b,3,b,3,b\n", "" },
        { "var r = []; for (var i = 0; i < 3; i++) { if (i == 1) Number.prototype.toFixed = function () {"
          " return 'f'; }; r.push((1.5).toFixed(1)); } print(r.join());",
            "1.5,f,f\n", "" },
        // A class method replaced on the prototype, shadowed on the instance, then uncovered.
        { "class P { m() { return 1; } } var o = new P(); var r = []; for (var i = 0; i < 4; i++) {"
          " if (i == 1) P.prototype.m = function () { return 2; }; if (i == 2) o.m = function () { return 3; };"
          " if (i == 3) delete o.m; r.push(o.m()); } print(r.join());",
            "1,2,3,2\n", "" },
        // An object of its own shape whose keys shift and grow between the reads.
        { "var o = {}; for (var k = 0; k < 20; k++) o['k' + k] = k; delete o.k0; var r = [];"
          " for (var i = 0; i < 3; i++) { if (i == 1) { delete o.k1; for (var k = 20; k < 80; k++) o['k' + k] = k; }"
          " r.push(o.k5, o.k19); } print(r.join());",
            "5,19,5,19,5,19\n", "" },
        // A prototype whose values move to a larger class under a warm read.
        { "var p = { a: 1 }; var o = Object.create(p); var r = []; for (var i = 0; i < 3; i++) { if (i == 1)"
          " for (var k = 0; k < 40; k++) p['k' + k] = k; r.push(o.a, o.k3); } print(r.join());",
            "1,,1,3,1,3\n", "" },
    };
    expect_outputs(cases);
}

TEST(Shell, object_statics_list_define_and_freeze_properties)
{
    OutputCase const cases[] = {
        // Integer keys first, ascending, then strings in insertion order.
        { "var k = Object.keys({ b: 1, 2: 1, a: 1, 1: 1 }); print(k.length, k[0], k[1], k[2], k[3]);", "4 1 2 b a\n",
            "" },
        { "var v = Object.values({ a: 1, b: 'x' }); var e = Object.entries({ a: 1 });"
          " print(v[0], v[1], e[0][0], e[0][1]);",
            "1 x a 1\n", "" },
        { "var k = Object.keys('ab'); print(k.length, k[0], k[1], Object.keys(5).length);", "2 0 1 0\n", "" },
        { "Object.keys(null);", "", "TypeError: Argument cannot be converted into an object\n" },
        { "Object.defineProperty(1, 'a', {});", "", "TypeError: 1 is not an object\n" },
        { "Object.defineProperty({}, 'a', 1);", "", "TypeError: Property descriptor must be an object\n" },
        { "Object.defineProperties({}, { a: 1 });", "",
            "TypeError: Property descriptor must be an object, got '1'.\n" },
        { "var o = Object.defineProperties({}, { a: { value: 1, enumerable: true }, b: { get() { return 2; } } });"
          " var d = Object.getOwnPropertyDescriptor(o, 'b'); print(o.a, o.b, typeof d.get, d.set, d.enumerable);",
            "1 2 function undefined false\n", "" },
        { "var d = Object.getOwnPropertyDescriptors({ a: 1 }); print(d.a.value, d.a.writable, d.a.enumerable);",
            "1 true true\n", "" },
        { "var o = Object.freeze({ a: 1, get g() { return 1; } }); o.a = 2; var d = "
          "Object.getOwnPropertyDescriptor(o,"
          " 'a'); print(o.a, d.writable, d.configurable, Object.isFrozen(o), Object.isSealed(o),"
          " Object.isExtensible(o));",
            "1 false false true true false\n", "" },
        { "var o = Object.seal({ a: 1 }); o.a = 2; print(o.a, Object.isSealed(o), Object.isFrozen(o));",
            "2 true false\n", "" },
        { "var o = Object.preventExtensions({ a: 1 }); o.b = 1; print(o.b, Object.isExtensible(o),"
          " Object.isFrozen(o), Object.isFrozen(1), Object.isExtensible(1), Object.freeze(1));",
            "undefined false false true false 1\n", "" },
        { "Object.freeze(new Proxy({}, { preventExtensions() { return false; } }));", "",
            "TypeError: Could not freeze object\n" },
        { "Object.seal(new Proxy({}, { preventExtensions() { return false; } }));", "",
            "TypeError: Could not seal object\n" },
        { "Object.preventExtensions(new Proxy({}, { preventExtensions() { return false; } }));", "",
            "TypeError: Could not prevent extensions\n" },
    };
    expect_outputs(cases);
}

TEST(Shell, object_prototype_and_identity_statics)
{
    OutputCase const cases[] = {
        { "var p = { x: 1 }; var o = Object.create(p, { y: { value: 2 } }); print(o.x, o.y,"
          " Object.getPrototypeOf(o) === p, Object.getPrototypeOf(Object.create(null)));",
            "1 2 true null\n", "" },
        { "Object.create(1);", "", "TypeError: Prototype must be an object or null\n" },
        { "Object.create({}, null);", "", "TypeError: Argument cannot be converted into an object\n" },
        { "var o = {}; print(Object.setPrototypeOf(o, null) === o, Object.getPrototypeOf(o),"
          " Object.setPrototypeOf(1, null));",
            "true null 1\n", "" },
        { "Object.setPrototypeOf(undefined, null);", "", "TypeError: Argument cannot be converted into an object\n" },
        { "Object.setPrototypeOf({}, 1);", "", "TypeError: Prototype must be an object or null\n" },
        { "var o = Object.preventExtensions({}); print(Object.setPrototypeOf(o, Object.prototype) === o);"
          " Object.setPrototypeOf(o, {});",
            "true\n", "TypeError: Could not set prototype\n" },
        { "var a = {}; var b = Object.create(a); Object.setPrototypeOf(a, b);", "",
            "TypeError: Could not set prototype\n" },
        { "print(Object.is(NaN, NaN), Object.is(0, -0), Object.is('a', 'a'), Object.is({}, {}));",
            "true false true false\n", "" },
        { "print(Object.hasOwn({ a: 1 }, 'a'), Object.hasOwn({}, 'toString'), Object.hasOwn('ab', 1));",
            "true false true\n", "" },
        { "Object.hasOwn(null, 'a');", "", "TypeError: Argument cannot be converted into an object\n" },
        { "print(Object.getPrototypeOf(1) === Number.prototype, Object.getPrototypeOf('') === String.prototype);",
            "true true\n", "" },
        { "print(typeof Object(), Object(null) === Object(null), typeof Object(1), new Object(1) instanceof "
          "Number);",
            "object false object true\n", "" },
        { "var o = {}; print(Object(o) === o, new Object(o) === o, Object.length, Object.name);",
            "true true 1 Object\n", "" },
    };
    expect_outputs(cases);
}

TEST(Shell, object_assign_from_entries_and_group_by)
{
    OutputCase const cases[] = {
        { "var t = Object.assign({ a: 0 }, { a: 1, b: 2 }, null, undefined, 'xy'); print(t.a, t.b, t[0], t[1]);",
            "1 2 x y\n", "" },
        { "Object.assign(null, {});", "", "TypeError: Argument cannot be converted into an object\n" },
        { "var log = ''; Object.assign({ set a(v) { log += 'set' + v; } }, { a: 1 }); print(log);", "set1\n", "" },
        { "Object.assign(Object.freeze({ a: 1 }), { a: 2 });", "", "TypeError: Could not set property 'a'.\n" },
        { "var e = { [Symbol.iterator]() { var i = 0; return { next() { i++; return i > 2 ? { done: true } :"
          " { value: ['k' + i, i], done: false }; } }; } }; var o = Object.fromEntries(e); print(o.k1, o.k2);",
            "1 2\n", "" },
        { "Object.fromEntries(null);", "", "TypeError: Argument cannot be converted into an object\n" },
        { "var closed = 0; try { Object.fromEntries({ [Symbol.iterator]() { return { next() { return { value: 1,"
          " done: false }; }, return() { closed++; return {}; } }; } }); } catch (e) { print('' + e, closed); }",
            "TypeError: Invalid iterator next return value: 1 is not an object 1\n", "" },
        { "var items = { [Symbol.iterator]() { var i = 0; return { next() { i++; return i > 4 ? { done: true } :"
          " { value: i, done: false }; } }; } }; var g = Object.groupBy(items, function (v, k) { return v % 2 ?"
          " 'odd' : 'even'; }); print(Object.getPrototypeOf(g), Object.keys(g).length, g.odd.length, g.odd[1],"
          " g.even[0]);",
            "null 2 2 3 2\n", "" },
        { "Object.groupBy(null, 1);", "", "TypeError: Argument cannot be converted into an object\n" },
        { "Object.groupBy({}, 1);", "", "TypeError: Callback is not callable\n" },
    };
    expect_outputs(cases);
}

// A script function prints exactly the text it was compiled from, whichever code made it:
// scripts, direct and indirect eval, dynamic functions and the functions nested in them.
TEST(Shell, function_to_string_gives_the_source_text_of_script_functions)
{
    OutputCase const cases[] = {
        { "function /* a */ f /* b */ ( x ,\n y ) /* c */ { return x; } // after\nprint(f.toString());",
            "function /* a */ f /* b */ ( x ,\n y ) /* c */ { return x; }\n", "" },
        { "var a = async ( b ) => b, c = x => x * 2; print(a.toString(), '|', c.toString(), '|',"
          " (function* g() { yield 1; }).toString());",
            "async ( b ) => b | x => x * 2 | function* g() { yield 1; }\n", "" },
        // Methods start at their key or at get, set, async or *; static is not part of the text.
        { "class A { static /* s */ m ( ) { } get x() { return 1; } set x(v) {} #p() {} q() { return this.#p; }"
          " static async * [ 'g' + 1 ] () {} }"
          " var d = Object.getOwnPropertyDescriptor(A.prototype, 'x');"
          " print(A.m.toString(), '|', d.get.toString(), '|', d.set.toString(), '|', new A().q().toString(), '|',"
          " A.g1.toString());",
            "m ( ) { } | get x() { return 1; } | set x(v) {} | #p() {} | async * [ 'g' + 1 ] () {}\n", "" },
        { "var o = { f ( ) { }, get [ 'k' ] () { return 1; }, async * ag () {} };"
          " print(o.f.toString(), '|', Object.getOwnPropertyDescriptor(o, 'k').get.toString(), '|',"
          " o.ag.toString());",
            "f ( ) { } | get [ 'k' ] () { return 1; } | async * ag () {}\n", "" },
        // A class with its own constructor is its whole text; a default constructor is native.
        { "class B extends Object { constructor ( a ) { super(); } m() {} } class C {}"
          " print(B.toString(), '|', C.toString());",
            "class B extends Object { constructor ( a ) { super(); } m() {} } | class { [ native code ] }\n", "" },
        { "print(JSON.stringify(Function().toString()), JSON.stringify(Function('a', 'b', 'return a+b').toString()),"
          " Function('return function inner ( ) { }')().toString());",
            "\"function anonymous(\\n) {\\n\\n}\" \"function anonymous(a,b\\n) {\\nreturn a+b\\n}\" function inner ( ) "
            "{ "
            "}\n",
            "" },
        { "var GF = Object.getPrototypeOf(function* () {}).constructor;"
          " var AF = Object.getPrototypeOf(async function () {}).constructor;"
          " print(JSON.stringify(GF('yield 1').toString()), JSON.stringify(AF('x', '').toString()));",
            "\"function* anonymous(\\n) {\\nyield 1\\n}\" \"async function anonymous(x\\n) {\\n\\n}\"\n", "" },
        { "function outer() { return eval('(function e ( ) { 1 })'); }"
          " print(outer().toString(), '|', (0, eval)('[function* i() {}]')[0].toString(), '|',"
          " eval('x=>1').toString(), '|', eval('function h() { return () => 2; } h')().toString());",
            "function e ( ) { 1 } | function* i() {} | x=>1 | () => 2\n", "" },
        // Byte offsets over multi-byte text; a lone surrogate of eval text reads as U+FFFD.
        { "function жж(я) { return 'ё€😀'; } print(жж.toString(), eval(\"(function () { return '\\uD800'; })\")"
          ".toString().charCodeAt(22));",
            "function жж(я) { return 'ё€😀'; } 65533\n", "" },
        // The text does not follow a later change of "name".
        { "function n() {} Object.defineProperty(n, 'name', { value: 'z' }); print(n.toString(), "
          "n.bind().toString(), Math.max.toString());",
            "function n() {} function () { [ native code ] } function max() { [ native code ] }\n", "" },
        // Callable proxies are functions here too.
        { "print(Function.prototype.toString.call(new Proxy(function () {}, {})));",
            "function () { [ native code ] }\n", "" },
    };
    expect_outputs(cases);
}

TEST(Shell, function_prototype_calls_binds_and_prints_functions)
{
    OutputCase const cases[] = {
        { "function f(a, b) { return this.x + a + b; } print(f.call({ x: 1 }, 2, 3), f.apply({ x: 1 }, [2, 3]),"
          " f.apply({ x: 'a' }, { length: 2, 0: 'b', 1: 'c' }));",
            "6 6 abc\n", "" },
        { "function f(a) { return a; } print(f.apply(null), f.apply(null, undefined), f.call(), f.call(null, 1));",
            "undefined undefined undefined 1\n", "" },
        // Holes read through the prototype chain.
        { "Object.prototype[1] = 'p'; function f(a, b) { return b; } print(f.apply(null, [1, , 3]));", "p\n", "" },
        { "function f() {} f.apply(null, 1);", "", "TypeError: Not an object\n" },
        { "function f() {} f.apply(null, { length: 65536 });", "",
            "RangeError: Too many arguments in function call (only 65535 allowed)\n" },
        { "Function.prototype.call.call(1);", "", "TypeError: Not a callable value\n" },
        { "Function.prototype.bind.call({});", "", "TypeError: Cannot bind a non-callable object\n" },
        { "function f(a, b, c) { return this.v + a + b + c; } var g = f.bind({ v: 1 }, 2); print(g(3, 4), g.name,"
          " g.length, f.bind().bind().name);",
            "10 bound f 2 bound bound f\n", "" },
        { "var f = function () {}; Object.defineProperty(f, 'name', { value: 5 }); print(f.bind().name === 'bound "
          "');",
            "true\n", "" },
        { "function f(a) {} Object.defineProperty(f, 'length', { value: Infinity }); print(f.bind().length);"
          " Object.defineProperty(f, 'length', { value: -Infinity }); print(f.bind().length);"
          " Object.defineProperty(f, 'length', { value: 1000 }); print(f.bind(null, 1).length);",
            "Infinity\n0\n999\n", "" },
        { "function F(a) { this.a = a; } var B = F.bind(null, 7); var o = new B(); print(o.a, o instanceof F,"
          " o instanceof B);",
            "7 true true\n", "" },
        { "print(Object.keys.toString(), Function.prototype.toString.call(Function.prototype));",
            "function keys() { [ native code ] } function () { [ native code ] }\n", "" },
        { "Function.prototype.toString.call({});", "", "TypeError: Not a callable value\n" },
        { "print(Function.prototype[Symbol.hasInstance].call(Object, {}), Object[Symbol.hasInstance](1));",
            "true false\n", "" },
        { "var b = function () {}; for (var i = 0; i < 100000; i++) b = b.bind(null); ({}) instanceof b;", "",
            "RangeError: Maximum call stack size exceeded\n" },
    };
    expect_outputs(cases);
}

// Script functions made with the same attributes share them until one of them changes its own:
// the others keep theirs, with and without collections that move the objects.
TEST(Shell, script_functions_keep_their_own_attributes_when_another_changes_its)
{
    struct Case {
        char const* source;
        char const* out;
    };
    Case const cases[] = {
        { "function a() {} function b() {} Object.defineProperty(a, 'name', { enumerable: true });"
          " var d = (f, k) => JSON.stringify(Object.getOwnPropertyDescriptor(f, k)); print(d(a, 'name'), d(b, "
          "'name'));",
            "{\"value\":\"a\",\"writable\":false,\"enumerable\":true,\"configurable\":true} "
            "{\"value\":\"b\",\"writable\":false,\"enumerable\":false,\"configurable\":true}\n" },
        { "var fs = []; for (var i = 0; i < 50; i++) fs.push(function () {}); Object.freeze(fs[3]);"
          " Object.defineProperty(fs[4].prototype, 'constructor', { enumerable: true }); print(Object.isFrozen(fs[3]),"
          " Object.isFrozen(fs[5]), Object.keys(fs[4].prototype).length, Object.keys(fs[5].prototype).length);"
          " fs[5].prototype = 1; fs[3].prototype = 2; print(fs[5].prototype, typeof fs[3].prototype);",
            "true false 1 0\n1 object\n" },
        { "function p() {} function q() {} delete p.name; delete q.length; q.extra = 1; "
          "print(Object.getOwnPropertyNames(p)"
          ".join(), Object.getOwnPropertyNames(q).join(), p.name === '', q.length,"
          " JSON.stringify(Object.getOwnPropertyDescriptor(q, 'prototype')));",
            "length,prototype name,prototype,extra true 0 "
            "{\"value\":{},\"writable\":true,\"enumerable\":false,\"configurable\":false}\n" },
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.source);
        for (std::optional<uint64_t> stress : { std::optional<uint64_t>(), std::optional<uint64_t>(0) }) {
            Options options;
            options.gc_stress = stress;
            Outcome outcome = run(test.source, options);
            EXPECT_EQ(outcome.err, "");
            EXPECT_EQ(outcome.out, test.out);
        }
    }
}

TEST(Shell, symbols_describe_themselves_and_the_registry_keeps_one_symbol_per_key)
{
    OutputCase const cases[] = {
        { "var s = Symbol('d'); print(typeof s, s.description, s.toString(), Symbol().description,"
          " Symbol().toString());",
            "symbol d Symbol(d) undefined Symbol()\n", "" },
        { "print(Symbol(5).description === '5', Symbol('') === Symbol(''), Symbol.length, Symbol.name);",
            "true false 0 Symbol\n", "" },
        { "new Symbol();", "", "TypeError: Symbol is not a constructor\n" },
        { "var s = Symbol('x'); var o = Object(s); print(typeof o, o.valueOf() === s, o[Symbol.toPrimitive]() === "
          "s,"
          " o.description);",
            "object true true x\n", "" },
        { "Symbol.prototype.toString.call(1);", "", "TypeError: this is not a symbol\n" },
        { "Symbol.prototype.valueOf.call(Object(1));", "", "TypeError: this is not a symbol\n" },
        { "print(Symbol.for('k') === Symbol.for('k'), Symbol.for('k') === Symbol('k'), "
          "Symbol.keyFor(Symbol.for('k')),"
          " Symbol.keyFor(Symbol('k')), Symbol.for().description);",
            "true false k undefined undefined\n", "" },
        { "Symbol.keyFor('k');", "", "TypeError: Symbol.keyFor argument is not a symbol\n" },
        { "print(Symbol.iterator.description, Symbol.hasInstance.toString(), typeof Symbol.asyncIterator,"
          " Symbol.keyFor(Symbol.iterator));",
            "Symbol.iterator Symbol(Symbol.hasInstance) symbol undefined\n", "" },
        { "var s = Object.prototype.toString; print(s.call(Symbol()), s.call(Object(Symbol())));",
            "[object Symbol] [object Symbol]\n", "" },
        { "var s = Symbol('s'); var o = { a: 1, [s]: 2 }; Object.defineProperty(o, 'h', { value: 3 });"
          " var n = Object.getOwnPropertyNames(o); var y = Object.getOwnPropertySymbols(o);"
          " print(n.length, n[0], n[1], y.length, y[0] === s);",
            "2 a h 1 true\n", "" },
    };
    expect_outputs(cases);
}

TEST(Shell, booleans_convert_and_wrap)
{
    OutputCase const cases[] = {
        { "print(Boolean(''), Boolean('a'), Boolean(0), Boolean({}), Boolean(), typeof Boolean(1));",
            "false true false true false boolean\n", "" },
        { "var b = new Boolean(false); print(typeof b, b.valueOf(), b.toString(), !!b, b instanceof Boolean);",
            "object false false true true\n", "" },
        { "print(true.toString(), false.valueOf(), Object.prototype.toString.call(new Boolean(true)));",
            "true false [object Boolean]\n", "" },
        { "Boolean.prototype.toString.call(1);", "", "TypeError: Not a Boolean or Boolean object\n" },
        { "Boolean.prototype.valueOf.call({});", "", "TypeError: Not a Boolean or Boolean object\n" },
        { "print(Boolean.prototype.valueOf(), Boolean.length);", "false 1\n", "" },
    };
    expect_outputs(cases);
}

TEST(Shell, reflect_forwards_to_the_internal_methods)
{
    OutputCase const cases[] = {
        { "function f(a, b) { return this.v + a + b; } print(Reflect.apply(f, { v: 1 }, [2, 3]));", "6\n", "" },
        { "Reflect.apply(1, null, []);", "", "TypeError: Value is not callable\n" },
        { "Reflect.apply(function () {}, null, 1);", "", "TypeError: Not an object\n" },
        { "print(Reflect.apply(new Proxy(function () { return 4; }, {}), null, []));", "4\n", "" },
        { "function F(a) { this.a = a; } function G() {} G.prototype = { g: 1 }; var o = Reflect.construct(F, [5], "
          "G);"
          " print(o.a, o.g, o instanceof G, Reflect.construct(F, [6]).a);",
            "5 1 true 6\n", "" },
        { "Reflect.construct(Object.keys, []);", "", "TypeError: Value is not a constructor\n" },
        { "Reflect.construct(Object, [], Object.keys);", "", "TypeError: Value is not a constructor\n" },
        { "var o = {}; print(Reflect.defineProperty(o, 'a', { value: 1 }), o.a,"
          " Reflect.defineProperty(Object.freeze({}), 'a', { value: 1 }));",
            "true 1 false\n", "" },
        { "var o = { a: 1 }; print(Reflect.deleteProperty(o, 'a'), 'a' in o,"
          " Reflect.deleteProperty(Object.freeze({ b: 1 }), 'b'));",
            "true false false\n", "" },
        { "var o = { get g() { return this.v; } }; print(Reflect.get(o, 'g', { v: 9 }), Reflect.get([7], 0),"
          " Reflect.has({ a: 1 }, 'a'), Reflect.has({}, 'toString'));",
            "9 7 true true\n", "" },
        { "var r = {}; print(Reflect.set({}, 'a', 1, r), r.a, Reflect.set(Object.freeze({ a: 1 }), 'a', 2));",
            "true 1 false\n", "" },
        { "var k = Reflect.ownKeys({ b: 1, 1: 1, [Symbol.iterator]: 1 }); print(k.length, k[0], k[1],"
          " typeof k[2]);",
            "3 1 b symbol\n", "" },
        { "var o = {}; print(Reflect.isExtensible(o), Reflect.preventExtensions(o), Reflect.isExtensible(o),"
          " Reflect.setPrototypeOf(o, null), Reflect.setPrototypeOf({}, null), Reflect.getPrototypeOf({}) ==="
          " Object.prototype);",
            "true true false false true true\n", "" },
        { "Reflect.getPrototypeOf(1);", "", "TypeError: Value is not an object\n" },
        { "Reflect.setPrototypeOf({}, 1);", "", "TypeError: Prototype must be an object or null\n" },
        { "var d = Reflect.getOwnPropertyDescriptor({ a: 1 }, 'a'); print(d.value, d.writable,"
          " Reflect.getOwnPropertyDescriptor({}, 'a'));",
            "1 true undefined\n", "" },
        { "print(Object.prototype.toString.call(Reflect), Reflect.apply.length, Reflect.construct.length);",
            "[object Reflect] 3 2\n", "" },
    };
    expect_outputs(cases);
}

// A walk over a proxy's keys takes steps, so that the step budget ends it.
// A walk over a proxy's keys takes steps, so that the step budget ends it; a short one ends.
TEST(Shell, object_assign_over_a_proxy_ends_in_the_interrupt_of_the_step_count)
{
    Options options;
    options.steps = 100000;
    char const* const source = "var s = 'a'; for (var i = 0; i < %d; i++) s += s; print('made', s.length);"
                               " var o = Object.assign({}, new Proxy(Object(s), { getOwnPropertyDescriptor(t, p) {"
                               " return Reflect.getOwnPropertyDescriptor(t, p); } })); print(Object.keys(o).length);";
    char text[512];
    std::snprintf(text, sizeof(text), source, 10);
    Outcome outcome = run(text, options);
    EXPECT_EQ(outcome.out, "made 1024\n1024\n");
    EXPECT_EQ(outcome.status, 0);
    std::snprintf(text, sizeof(text), source, 17);
    outcome = run(text, options);
    EXPECT_EQ(outcome.out, "made 131072\n");
    EXPECT_EQ(outcome.err, "Script terminated: interrupted\n");
    EXPECT_EQ(outcome.status, 3);
}

TEST(Shell, global_functions_parse_numbers)
{
    OutputCase const cases[] = {
        { "print(parseInt('  42abc'), 1 / parseInt('-0'), parseInt('+7'), parseInt(''), parseInt('   '));",
            "42 -Infinity 7 NaN NaN\n", "" },
        { "print(parseInt('0x1f'), parseInt('0x1f', 16), parseInt('0x1f', 10), parseInt('0x'), parseInt('0b11'));",
            "31 31 0 NaN 0\n", "" },
        { "print(parseInt('z', 36), parseInt('Z', 36), parseInt('10', 37), parseInt('10', 1), parseInt('10', 0),"
          " parseInt('10', 4294967312));",
            "35 35 NaN NaN 10 16\n", "" },
        { "print(parseInt(null, 36), parseInt(undefined, 36), parseInt(false, 16));", "1112745 86464843759093 250\n",
            "" },
        { "print(parseInt('123456789012345678'), parseInt('11111111111111111111111111111111111111111111111111111', "
          "2));",
            "123456789012345680 9007199254740991\n", "" },
        { "var n = ''; for (var i = 0; i < 400; i++) n += '9'; print(parseInt(n), parseInt('-' + n),"
          " parseInt('0000000000000000000000000000000000001'));",
            "Infinity -Infinity 1\n", "" },
        { "parseInt('1', { valueOf() { throw 3; } });", "", "Uncaught 3\n" },
        { "parseInt({ toString() { throw 4; } }, { valueOf() { throw 3; } });", "", "Uncaught 4\n" },
        { "print(parseFloat('3.14abc'), parseFloat('.5'), parseFloat('5.'), parseFloat('.'), parseFloat('-'),"
          " parseFloat('1e'), parseFloat('1e+'), parseFloat('1e5x'));",
            "3.14 0.5 5 NaN NaN 1 1 100000\n", "" },
        { "print(parseFloat('Infinityx'), parseFloat('-Infinity'), parseFloat('infinity'), parseFloat('1e400'),"
          " 1 / parseFloat('-0'), parseFloat('0x10'), parseFloat(), parseFloat(undefined));",
            "Infinity -Infinity NaN Infinity -Infinity 0 NaN NaN\n", "" },
        { "print(parseFloat('\\u00a0\\u2003\\ufeff\\n 1.5'), parseInt('\\u2028 12'), parseFloat('\\u200b1'),"
          " parseInt('\\u200b1'));",
            "1.5 12 NaN NaN\n", "" },
        { "print(parseFloat('0.1') === 0.1, parseFloat('1.7976931348623157e308'), parseFloat('5e-324') > 0);",
            "true 1.7976931348623157e+308 true\n", "" },
        { "print(parseInt.length, parseFloat.length, Number.parseInt === parseInt);", "2 1 true\n", "" },
    };
    expect_outputs(cases);
}

TEST(Shell, uri_functions_encode_and_decode_with_their_error_texts)
{
    OutputCase const cases[] = {
        { "print(encodeURIComponent('a b&c/d'), encodeURI('a b&c/d'), encodeURI('#'), encodeURIComponent('#'));",
            "a%20b%26c%2Fd a%20b&c/d # %23\n", "" },
        { "print(encodeURI('\\u00e9'), encodeURI('\\ud83d\\ude00'), encodeURI(''), "
          "encodeURIComponent(\"!'()*-._~\"));",
            "%C3%A9 %F0%9F%98%80  !'()*-._~\n", "" },
        { "encodeURI('a\\ud800');", "", "URIError: ill-formed Unicode string\n" },
        { "encodeURIComponent('\\udc00b');", "", "URIError: ill-formed Unicode string\n" },
        { "print(decodeURI('%41%2f%2F%23'), decodeURIComponent('%41%2f%2F%23'), decodeURIComponent('%C3%A9'),"
          " decodeURIComponent('%F0%9F%98%80').length, decodeURIComponent('%25'), decodeURIComponent('%2541'));",
            "A%2f%2F%23 A//# \xC3\xA9 2 % %41\n", "" },
        { "decodeURIComponent('%');", "", "URIError: invalid escape character found\n" },
        { "decodeURIComponent('%4');", "", "URIError: invalid escape character found\n" },
        { "decodeURIComponent('%4G');", "", "URIError: invalid hexadecimal digit found\n" },
        { "decodeURIComponent('%80');", "", "URIError: invalid escaped character found\n" },
        { "decodeURIComponent('%F8%80%80%80%80');", "", "URIError: invalid escaped character found\n" },
        { "decodeURIComponent('%C3');", "", "URIError: non-terminated escape character found\n" },
        { "decodeURIComponent('%C3%A');", "", "URIError: non-terminated escape character found\n" },
        { "decodeURIComponent('%C3xA9');", "", "URIError: escape characters must be preceded with a % sign\n" },
        { "decodeURIComponent('%E0%A4%G1');", "", "URIError: invalid hexadecimal digit found\n" },
        { "decodeURIComponent('%C3%41');", "", "URIError: invalid UTF-8 encoding found\n" },
        { "decodeURIComponent('%C0%80');", "", "URIError: invalid UTF-8 encoding found\n" },
        { "decodeURIComponent('%ED%A0%80');", "", "URIError: invalid UTF-8 encoding found\n" },
        { "decodeURIComponent('%F4%90%80%80');", "", "URIError: invalid UTF-8 encoding found\n" },
        { "var d = decodeURI('a\\ud800b\\ud83d\\ude00'); print(d.length,"
          " decodeURI('\\ud83d\\ude00') === '\\ud83d\\ude00');",
            "5 true\n", "" },
    };
    expect_outputs(cases);
}

TEST(Shell, escape_and_unescape)
{
    OutputCase const cases[] = {
        { "print(escape('aZ09@*_+-./'), escape(''), escape('a b'), escape('\\u00e9'), escape('\\u0100'), "
          "escape('~'));",
            "aZ09@*_+-./  a%20b %E9 %u0100 %7E\n", "" },
        { "print(escape('\\ud83d\\ude00'), escape('\\ud800'));", "%uD83D%uDE00 %uD800\n", "" },
        { "print(unescape('%41%u0042'), unescape('%u004'), unescape('%uZZZZ41'), unescape('%%41'),"
          " unescape('%E9') === '\\u00e9', unescape('abc'));",
            "AB %u004 %uZZZZ41 %A true abc\n", "" },
        { "print(unescape('%uD83D%uDE00') === '\\ud83d\\ude00', unescape('%uD83D%uDE00').length,"
          " unescape('%uDE00%uD83D').length, unescape('%uD83D') + unescape('%uDE00') === '\\ud83d\\ude00');",
            "true 2 2 true\n", "" },
    };
    expect_outputs(cases);
}

// The delete operator on every kind: records answer "length" and "name" until a deletion
// makes a backing object, exotic objects keep what they own.
TEST(Shell, delete_removes_properties_of_every_kind_without_traps)
{
    OutputCase const cases[] = {
        { "var f = Object.keys; print(delete f.name, f.name === '', delete f.length, f.length,"
          " Object.getOwnPropertyNames(f).length);",
            "true true true 0 0\n", "" },
        { "function g() {} var b = g.bind(); print(delete g.name, delete g.prototype, delete b.name, b.name === '',"
          " delete b.length, b.length);",
            "true false true true true 0\n", "" },
        { "var s = Object('ab'); print(delete s[0], delete s.length, delete s[5], delete s.x);",
            "false false true true\n", "" },
        { "var a = [1, 2]; print(delete a.length, delete a[0], a[0], 0 in a, delete a[7], a.length);",
            "false true undefined false true 2\n", "" },
        { "var e = new TypeError('m'); print(delete e.message, e.message === '', delete e.x);", "true true true\n",
            "" },
        { "var p = new Proxy({ x: 1 }, { deleteProperty() { return false; } }); print(delete p.x,"
          " delete Object.prototype);",
            "false false\n", "" },
        { "'use strict'; delete new Proxy({}, { deleteProperty() { return false; } }).x;", "",
            "TypeError: Cannot delete property\n" },
    };
    expect_outputs(cases);
}

void expect_cases(Case const* begin, Case const* end, Options const& options = {})
{
    for (Case const* test = begin; test != end; ++test) {
        SCOPED_TRACE(test->source);
        Outcome outcome = run(test->source, options);
        EXPECT_EQ(outcome.status, test->status);
        EXPECT_EQ(outcome.out, test->out);
        EXPECT_EQ(outcome.err, test->err);
    }
}

// The host object that test262's harness and tests use: its global, scripts run in the
// realm of the function called, a second realm with globals of its own, and clear
// TypeErrors where the shell cannot do what is asked.
TEST(Shell, the_host_object_evaluates_scripts_makes_realms_and_refuses_what_it_cannot_do)
{
    Case const cases[] = {
        { "print(typeof $262, $262.global === this);", 0, "object true\n", "" },
        { "print($262.evalScript('var e = 5; e * 2'), e);", 0, "10 5\n", "" },
        { "$262.evalScript('var = ;');", 1, "", "SyntaxError: Unexpected token\n" },
        { "var r = $262.createRealm(); print(r.evalScript('var y = 2; y + 1'), typeof y, r.global.y);", 0,
            "3 undefined 2\n", "" },
        { "var r = $262.createRealm(); print(r.global === this, r.global.$262 === r, typeof r.global.print);", 0,
            "false true function\n", "" },
        { "var r = $262.createRealm(); var f = r.evalScript('(function () { return z; })'); var z = 1; f();", 1, "",
            "ReferenceError: z is not defined\n" },
        { "var inner = $262.createRealm().createRealm(); print(inner.evalScript('1 + 1'));", 0, "2\n", "" },
        { "$262.detachArrayBuffer({});", 1, "", "TypeError: detachArrayBuffer needs an ArrayBuffer\n" },
        { "$262.agent.start('');", 1, "",
            "TypeError: $262.agent cannot reach other agents: the shell runs one agent\n" },
        { "print(typeof $262.agent.monotonicNow()); $262.agent.sleep(1);", 0, "number\n", "" },
        { "$262.gc(); print('after');", 0, "after\n", "" },
        // A thrown object without a name says what it is through its own toString, as the
        // harness's Test262Error does.
        { "function E(m) { this.message = m; } E.prototype.toString = function () { return 'E: ' + this.message; };"
          " throw new E('boom');",
            1, "", "E: boom\n" },
    };
    expect_cases(std::begin(cases), std::end(cases));
}

// `$262.createRealm` makes its realm beneath the script call that asks, as often as asked and
// from any realm, with a collection at every point the interpreter looks for one as well:
// the calling frames, the new realm and the values made meanwhile all survive.
TEST(Shell, realms_are_made_on_demand_beneath_script_calls)
{
    Case const cases[] = {
        { "var rs = []; for (var i = 0; i < 12; i++) { rs.push($262.createRealm()); }"
          " print(rs.length, rs[11].evalScript('[1, 2].map(function (x) { return x * 3; }).join()'),"
          " rs[0].global.Array !== rs[11].global.Array);",
            0, "12 3,6 true\n", "" },
        { "var o = { a: [1, 2, 3] }; var r = $262.createRealm(); var s = r.evalScript("
          "'var q = $262.createRealm(); q.global.Object.keys({ x: 1, y: 2 }).length');"
          " print(o.a.join(), s, r.global.q.global !== r.global);",
            0, "1,2,3 2 true\n", "" },
        { "function f(n) { return n === 0 ? $262.createRealm().evalScript('typeof Map') : f(n - 1); }"
          " print(f(20), typeof $262.createRealm().global.print);",
            0, "function function\n", "" },
        { "var r = $262.createRealm(); r.evalScript('function g() { return new Error(\"x\"); }');"
          " print(r.global.g() instanceof r.global.Error, r.global.g() instanceof Error);",
            0, "true false\n", "" },
    };
    expect_cases(std::begin(cases), std::end(cases));
    Options stressed;
    stressed.gc_stress_schedule = vm::gc::StressSchedule::parse("always");
    expect_cases(std::begin(cases), std::end(cases), stressed);
}

// An error's prototype is that of the realm whose code made it: the callee's for what a
// function of another realm throws, the caller's for what [[Construct]] throws after the
// callee's context is gone.
TEST(Shell, errors_belong_to_the_realm_that_made_them)
{
    std::string const other = "var o = $262.createRealm().global; ";
    std::string const sources[] = {
        other
            + "var f = o.eval('(function () { null.x; })'); try { f(); } catch (e) {"
              " print(e.constructor === o.TypeError, Object.getPrototypeOf(e) === o.TypeError.prototype); }",
        other + "try { o.Object.defineProperty(); } catch (e) { print(e.constructor === o.TypeError, true); }",
        other + "var C = o.eval('(class {})'); try { C(); } catch (e) { print(e.constructor === o.TypeError, true); }",
        other
            + "var C = o.eval('(class extends Object { constructor() { return null; } })');"
              " try { new C(); } catch (e) { print(e.constructor === TypeError, e.constructor !== o.TypeError); }",
        other
            + "var C = o.eval('(class extends Object { constructor() { } })');"
              " try { new C(); } catch (e) { print(e.constructor === ReferenceError, e.constructor !== "
              "o.ReferenceError); }",
        "try { null.x; } catch (e) { var o = $262.createRealm().global; print(e.constructor === TypeError,"
        " e.constructor !== o.TypeError); }",
    };
    std::vector<Case> cases;
    for (auto const& source : sources) {
        cases.push_back({ source.c_str(), 0, "true true\n", "" });
    }
    expect_cases(cases.data(), cases.data() + cases.size());
}

// Objects of the exotic kinds keep the default prototype of the realm that made them, whichever
// realm reads it later (ECMA-262 fixes [[Prototype]] at creation): made by a second realm's
// constructors, conversions and iterators and read from the first, or made in the first and
// read from the second.
TEST(Shell, objects_of_every_kind_keep_the_prototypes_of_the_realm_that_made_them)
{
    struct Made {
        char const* object;
        char const* prototype;
    };
    Made const made[] = {
        { "new o.Map()", "o.Map.prototype" },
        { "new o.Set()", "o.Set.prototype" },
        { "new o.WeakMap()", "o.WeakMap.prototype" },
        { "new o.Date(0)", "o.Date.prototype" },
        { "new o.RegExp('a')", "o.RegExp.prototype" },
        { "new o.Promise(function () {})", "o.Promise.prototype" },
        { "new o.ArrayBuffer(8)", "o.ArrayBuffer.prototype" },
        { "new o.Uint8Array(4)", "o.Uint8Array.prototype" },
        { "new o.DataView(new o.ArrayBuffer(1))", "o.DataView.prototype" },
        { "new o.Number(1)", "o.Number.prototype" },
        { "new o.Boolean(true)", "o.Boolean.prototype" },
        { "o.Object('s')", "o.String.prototype" },
        { "o.Map.groupBy([], function () {})", "o.Map.prototype" },
        { "o.Math.max", "o.Function.prototype" },
        // A new target without an object "prototype": the default of its realm, through a proxy.
        { "(function () { var f = new o.Function(); f.prototype = false;"
          " return Reflect.construct(Map, [], new Proxy(f, {})); })()",
            "o.Map.prototype" },
        { "o.Function.prototype.bind.call(o.eval('(function () {})'))", "o.Function.prototype" },
        { "o.eval('[].values()')", "o.eval('Object.getPrototypeOf([].values())')" },
        { "o.eval('new Map().entries()')", "o.eval('Object.getPrototypeOf(new Map().keys())')" },
        { "o.eval('new Set().values()')", "o.eval('Object.getPrototypeOf(new Set().entries())')" },
        { "o.eval('\\'s\\'[Symbol.iterator]()')", "o.eval('Object.getPrototypeOf(\\'\\'[Symbol.iterator]())')" },
        // Generator objects whose function has no object "prototype": the default of the
        // function's realm.
        { "o.eval('var g = function* () {}; g.prototype = null; g')()",
            "Object.getPrototypeOf(o.eval('(function* () {})').prototype)" },
        { "o.eval('var g = async function* () {}; g.prototype = 1; g')()",
            "Object.getPrototypeOf(o.eval('(async function* () {})').prototype)" },
        // Promises that the machinery makes itself: resolve, combinators, async bodies, then
        // and async-generator requests.
        { "o.Promise.resolve(1)", "o.Promise.prototype" },
        { "o.Promise.all([])", "o.Promise.prototype" },
        { "o.eval('(async function () {})')()", "o.Promise.prototype" },
        { "o.eval('Promise.resolve(1)').then()", "o.Promise.prototype" },
        { "o.eval('(async function* () {})')().next()", "o.Promise.prototype" },
    };
    std::vector<std::string> sources;
    for (auto const& m : made) {
        sources.push_back(std::string("var o = $262.createRealm().global; var x = ") + m.object
            + "; print(Object.getPrototypeOf(x) === " + m.prototype + ");");
    }
    // Made in the first realm while the second exists, read from the second.
    for (char const* object : { "new Map()", "new Date(0)", "Object(1)", "[].values()", "Math.max",
             "(function* () {})()", "Promise.resolve()" }) {
        sources.push_back(std::string("var o = $262.createRealm().global; var x = ") + object
            + "; print(o.Object.getPrototypeOf(x) === Object.getPrototypeOf(x) && Object.getPrototypeOf(x) !== "
              "o.Object.getPrototypeOf(o.eval('"
            + object + "')));");
    }
    std::vector<Case> cases;
    for (auto const& source : sources) {
        cases.push_back({ source.c_str(), 0, "true\n", "" });
    }
    expect_cases(cases.data(), cases.data() + cases.size());
}

// Script getters and setters that the lookup caches know run as frames of the calling loop:
// the receiver is their this value on the object itself and through a prototype, a setter's
// own return value never becomes the assignment's, a throw reaches the caller's catch, a
// redefined accessor takes over at once, a data property in its place is read, and getter
// recursion ends with the call-depth RangeError rather than a native overflow.
TEST(Shell, cached_script_accessors_behave_as_the_general_path_calls_them)
{
    std::string const warm = "function warm(f) { var r; for (var i = 0; i < 5; i++) r = f(); return r; } ";
    Case const cases[] = {
        { "var o = { v: 2, get x() { return this.v; } }; var p = Object.create(o); p.v = 3;"
          " function f() { return o.x * 10 + p.x; } print(warm(f));",
            0, "23\n", "" },
        { "var log = []; var o = { set x(v) { log.push(v); return 99; } }; var p = Object.create(o);"
          " function f() { var r = (o.x = 1); p.x = 2; var q = p; q.x = 3; return r; }"
          " print(warm(f), log.length, log.slice(0, 3).join());",
            0, "1 15 1,2,3\n", "" },
        { "var o = { set x(v) { this.seen = v; } }; var p = Object.create(o);"
          " function f() { p.x = 4; return p.seen + ':' + o.seen + ':' + Object.keys(p).join(); } print(warm(f));",
            0, "4:undefined:seen\n", "" },
        { "var o = { get x() { throw new Error('in getter'); } };"
          " function f() { try { return o.x; } catch (e) { return e.message; } } print(warm(f));",
            0, "in getter\n", "" },
        { "var o = { set x(v) { throw 7; } };"
          " function f() { try { o.x = 1; return 'stored'; } catch (e) { return e; } } print(warm(f));",
            0, "7\n", "" },
        { "var o = { get x() { return 1; } }; function f() { return o.x; } warm(f);"
          " Object.defineProperty(o, 'x', { get: function () { return 2; } }); var a = f();"
          " Object.defineProperty(o, 'x', { value: 3 }); print(a, f());",
            0, "2 3\n", "" },
        { "class C { get x() { return this.y + 1; } m() { return this.x; } constructor() { this.y = 4; } }"
          " var c = new C(); print(warm(function () { return c.m(); }));",
            0, "5\n", "" },
        { "var o = { get x() { return 6; } }; function* g() { yield o.x; yield o.x + 1; }"
          " print(warm(function () { return [...g()].join(); }));",
            0, "6,7\n", "" },
        { "var o = { get x() { return 1; } };"
          " function f() { 'use strict'; try { o.x = 2; } catch (e) { return e.constructor.name; } } print(warm(f));",
            0, "TypeError\n", "" },
        { "var o = { get x() { return this.x; } }; try { o.x; } catch (e) { print(e.constructor.name, e.message); }", 0,
            "RangeError Maximum call stack size exceeded\n", "" },
        { "var o = { set x(v) { this.x = v; } }; try { o.x = 1; } catch (e) { print(e.constructor.name); }", 0,
            "RangeError\n", "" },
    };
    std::vector<std::string> sources;
    for (Case const& c : cases) {
        sources.push_back(warm + c.source);
    }
    std::vector<Case> prefixed(std::begin(cases), std::end(cases));
    for (size_t i = 0; i < prefixed.size(); ++i) {
        prefixed[i].source = sources[i].c_str();
    }
    expect_cases(prefixed.data(), prefixed.data() + prefixed.size());
    // A collection wherever the loop looks for one: the frames hold their values across it
    // (the two recursions to the depth limit are left out, which would collect at every level).
    Options stressed;
    stressed.gc_stress = 0;
    expect_cases(prefixed.data(), prefixed.data() + prefixed.size() - 2, stressed);
}

// `new` of a script function gives the object its function's "prototype" as it is at each
// construction: an object (also one made a prototype only now, and one that gains keys
// afterwards), or the Object.prototype of the function's realm for anything else.
TEST(Shell, constructed_objects_take_the_prototype_their_function_has_at_each_construction)
{
    Case const cases[] = {
        { "function F() {} F.prototype.x = 1; var a = new F(); print(a.x, Object.getPrototypeOf(a) === F.prototype);",
            0, "1 true\n", "" },
        { "function F() {} var r = []; for (var i = 0; i < 3; i++) { var p = { n: i }; F.prototype = p;"
          " var o = new F(); r.push(o.n, Object.getPrototypeOf(o) === p); } print(r.join());",
            0, "0,true,1,true,2,true\n", "" },
        { "function F() {} var p = {}; F.prototype = p; new F(); var o = new F(); p.later = 7; print(o.later);", 0,
            "7\n", "" },
        { "function F() {} var r = []; for (var v of [5, null, undefined, 's']) { F.prototype = v;"
          " r.push(Object.getPrototypeOf(new F()) === Object.prototype); } print(r.join());",
            0, "true,true,true,true\n", "" },
        { "var o = $262.createRealm().global; var F = o.eval('(function () {})'); F.prototype = 1;"
          " var made = new F(); print(Object.getPrototypeOf(made) === o.Object.prototype);",
            0, "true\n", "" },
        { "function F() { this.y = 2; } var p = Object.create(null); F.prototype = p; var o = new F();"
          " print(Object.getPrototypeOf(o) === p, o.y, 'toString' in o);",
            0, "true 2 false\n", "" },
    };
    expect_cases(std::begin(cases), std::end(cases));
}

// Template literals with substitutions, tagged templates with the template object of their
// site (made once, frozen, with its raw strings), and the block functions of sloppy code that
// are also stored into their var binding when their declaration is evaluated.
TEST(Shell, templates_and_block_functions)
{
    expect_scripts({
        { "var a = 1; print(`x${a}y${a + 1}z`, `${'s'}`, `plain`);", 0, "x1y2z s plain\n", "" },
        { "function tag(strings, a, b) { return strings.length + strings[0] + strings.raw[1] + a + b; }"
          " print(tag`A${1}\\n${2}C`);",
            0, "3A\\n12\n", "" },
        { "function id(s) { return s; } var first; var same = true;"
          " for (var i = 0; i < 3; i++) { var t = id`x${i}`; if (first === undefined) first = t; else same = same && t "
          "=== first; }"
          " print(same, id`x` === id`x`);",
            0, "true false\n", "" },
        { "function id(s) { return s; } var t = id`a\\u{`; print(t[0], t.raw[0]);", 0, "undefined a\\u{\n", "" },
        { "'use strict'; function id(s) { return s; } var t = id`a${0}b`;"
          " try { t[0] = 'z'; } catch (e) { print(e.name); } try { t.raw = 1; } catch (e) { print(e.name); }"
          " try { t.x = 1; } catch (e) { print(e.name); } print(t[0], t.length);",
            0, "TypeError\nTypeError\nTypeError\na 2\n", "" },
        { "var o = { n: 5, f(s, v) { return this.n + v; } }; print(o.f`a${1}b`);", 0, "6\n", "" },
        { "function id(s) { return s; } var t = id`a\r\nb`; print(t.raw[0] === 'a\\nb', t[0] === 'a\\nb');", 0,
            "true true\n", "" },
        // ECMA-262 B.3.2: the block's function reaches the var binding when it is evaluated.
        { "if (true) { function h() { return 1; } } print(h());", 0, "1\n", "" },
        { "print(typeof h); { function h() {} } print(typeof h);", 0, "undefined\nfunction\n", "" },
        { "let h = 1; { function h() {} } print(typeof h);", 0, "number\n", "" },
        // Inside function bodies and eval code the var binding may live in an environment
        // (a closure or a direct eval sees it): the declaration writes it there by name.
        { "function f() { var before = typeof g; { function g() { return 1; } } return [before, g(), (() => g)()()]; }"
          " print(f());",
            0, "undefined,1,1\n", "" },
        { "function f() { eval(''); if (true) { function g() { return 2; } } return g(); } print(f());", 0, "2\n", "" },
        { "function f(a = 0) { { function g() { return 3; } } return (() => g())(); } print(f());", 0, "3\n", "" },
        { "function f() { eval('{ function h() { return 4; } }'); return h(); } print(f(), typeof h);", 0,
            "4 undefined\n", "" },
        { "eval('{ function gh() { return 5; } }'); print(gh(), Object.getOwnPropertyDescriptor(this, "
          "'gh').enumerable);",
            0, "5 true\n", "" },
        // The var binding takes the function the evaluation meets, not a later write of the block's binding.
        { "function f() { var out = []; { function g() { return 6; } out.push(g()); g = 7; } out.push(typeof g);"
          " return () => [out, typeof g]; } print(f()());",
            0, "6,function,function\n", "" },
        // A function declaration as an if clause is a block of its own; a function's block
        // function named "arguments" leaves the arguments object alone.
        { "if (true) function h() { return 8; } print(h());", 0, "8\n", "" },
        { "function f(c) { if (c) function g() { return 9; } else function g() { return 10; } return g(); }"
          " print(f(true), f(false));",
            0, "9 10\n", "" },
        { "eval('delete q; if (true) function q() { return 11; }'); print(q());", 0, "11\n", "" },
        { "print((function () { { function arguments() {} } return typeof arguments; })());", 0, "object\n", "" },
        // A block function completes empty: eval keeps the value before it.
        { "print(eval('1; { function k() {} }'), eval('2; if (true) { function k2() {} }'));", 0, "1 undefined\n", "" },
        // A switch clause's declarations complete empty too: the value of the clause before
        // it, fallen into, stays.
        { "print(eval('switch (1) { case 1: 3; case 2: function k3() {} }'),"
          " eval('switch (1) { case 1: 4; case 2: var v4 = 0; }'), eval('switch (1) { case 1: 5; case 2: let l5 = 0; "
          "}'),"
          " eval('switch (1) { case 1: 6; case 2: { function k6() {} } }'), eval('switch (1) { case 1: var v7 = 0; }'),"
          " eval('switch (1) { case 1: 8; case 2: class C8 {} var v8 = 0; 9; }'));",
            0, "3 4 5 6 undefined 9\n", "" },
        // A function declared in two clauses of one switch has one binding: the last one's.
        { "switch (1) { case 1: function d() { return 1; } case 2: function d() { return 2; } } print(d());", 0, "2\n",
            "" },
        // A simple catch parameter lets a block function of its name reach the var binding
        // (ECMA-262 B.3.4); a pattern parameter does not.
        { "function f() { var before = f2; try { throw 0; } catch (f2) { { function f2() { return 12; } } }"
          " return [typeof before, f2()]; } print(f());",
            0, "undefined,12\n", "" },
        { "try { throw 0; } catch (g2) { { function g2() { return 13; } } } print(g2());", 0, "13\n", "" },
        { "try { throw [0]; } catch ([h2]) { { function h2() {} } } print(typeof h2);", 0, "undefined\n", "" },
        // A function in a block inside a block with a function of the same name stays its
        // block's: replacing it by a var would clash with the outer block's binding.
        { "function f() { { function n() { return 14; } { function n() { return 15; } } } return n(); } print(f());", 0,
            "14\n", "" },
        { "{ function n2() { return 16; } { function n2() { return 17; } } } print(n2());", 0, "16\n", "" },
        // Sloppy `for (var a = init in o)` (ECMA-262 B.3.5) assigns the initializer once, first.
        { "var log = []; for (var a = (log.push('init'), 1) in (log.push(a), { p: 0, q: 0 })) log.push(a); print(log);",
            0, "init,1,p,q\n", "" },
    });
}

// Sloppy code may name a call as the target of an assignment, an update or a for-in/of head
// (ECMA-262 Annex B, Runtime Errors for Function Call Assignment Targets): the call runs, then
// the store throws a ReferenceError before the right side.
TEST(Shell, a_call_as_an_assignment_target_throws_a_reference_error_after_the_call)
{
    char const* const prologue
        = "var log = []; function f() { log.push('f'); return {}; }"
          " function g() { log.push('g'); return 1; }"
          " function t(run) { try { run(); } catch (e) { log.push(e.name + ': ' + e.message); } }";
    struct TargetCase {
        char const* body;
        char const* log;
    };
    TargetCase const cases[] = {
        { "t(() => { f() = g(); });", "f,ReferenceError: Invalid left-hand side in assignment" },
        { "t(() => { f() += g(); });", "f,ReferenceError: Invalid left-hand side in assignment" },
        { "t(() => { ++f(); });", "f,ReferenceError: Invalid left-hand side in assignment" },
        { "t(() => { f()--; });", "f,ReferenceError: Invalid left-hand side in assignment" },
        { "t(() => { for (f() in { p: 0 }) g(); });", "f,ReferenceError: Invalid left-hand side in assignment" },
        { "t(() => { for (f() of [0, 1]) g(); });", "f,ReferenceError: Invalid left-hand side in assignment" },
        // Nothing to enumerate: the target is never evaluated.
        { "t(() => { for (f() in {}) g(); });", "" },
    };
    for (TargetCase const& c : cases) {
        std::string const source = std::string(prologue) + " " + c.body + " print(log);";
        Outcome const outcome = run(source);
        EXPECT_EQ(outcome.status, 0) << c.body;
        EXPECT_EQ(outcome.out, std::string(c.log) + "\n") << c.body;
        EXPECT_EQ(outcome.err, "") << c.body;
    }
}

// Every loop takes steps, so the interrupt of the step count ends it wherever it runs, and a
// termination is never caught.
// The String built-ins through the shell: source to printed output, one behaviour a row.
TEST(Shell, string_built_ins_print_what_their_rules_give)
{
    struct Case {
        char const* source;
        char const* out;
    };
    Case const cases[] = {
        { "print('abc'.charAt(1), 'abc'.charAt(-1) === '', 'abc'.charCodeAt(3), 'abc'.charAt(1.9), 'abc'.charAt());",
            "b true NaN b a\n" },
        { "print('\\u{1F600}'.charCodeAt(1), '\\u{1F600}'.charAt(0).length, '\\u{1F600}'.codePointAt(0), "
          "'\\u{1F600}'.codePointAt(1));",
            "56832 1 128512 56832\n" },
        { "print('abc'.at(-1), 'abc'.at(3), 'abc'.at(-4), 'abc'.codePointAt(3));",
            "c undefined undefined undefined\n" },
        { "var s = 'abcdef'; print(s.slice(-2), s.slice(2, -1), s.slice(-Infinity), s.slice(4, 2) === '', "
          "s.slice(Infinity) === '');",
            "ef cde abcdef true true\n" },
        { "var s = 'abcdef'; print(s.substring(4, 1), s.substring(-5, 2), s.substring(NaN), s.substr(-3), "
          "s.substr(1, 0) === '', s.substr(1, -1) === '');",
            "bcd ab abcdef def true true\n" },
        { "try { 'abcdef'.slice(10, {valueOf() { throw 1; }}); } catch (e) { print(e); }", "1\n" },
        { "print('abc'.startsWith(''), 'abc'.startsWith('', 10), 'abc'.startsWith('c', 2), 'abc'.endsWith('b', 2), "
          "'abc'.endsWith('c', -1), 'abc'.endsWith('c', Infinity));",
            "true true true true false true\n" },
        { "print('abc'.indexOf('', 10), 'abc'.indexOf('c', -5), 'a/a/'.indexOf('/a/'), 'abc'.includes('b', 2), "
          "'abcabc'.indexOf('ca'), 'aab'.indexOf('ab'));",
            "3 2 1 false 2 1\n" },
        { "print('abc'.lastIndexOf('b'), 'abcabc'.lastIndexOf('c', 4), 'abc'.lastIndexOf('', 1), "
          "'abc'.lastIndexOf('a', -5), 'abc'.lastIndexOf('b', -5), 'abc'.lastIndexOf('c', NaN));",
            "1 2 1 0 -1 2\n" },
        // A lone half finds its half of a supplementary character.
        { "print('\\u{1F600}'.indexOf('\\uDE00'), 'a\\u{1F600}'.lastIndexOf('\\uD83D'), "
          "'x\\u{1F600}y'.split('\\uDE00').length);",
            "1 1 2\n" },
        { "print('abc'.padStart(10, '123'), 'abc'.padEnd(10, '123'), 'abc'.padStart(2), 'abc'.padStart(5) + '|', "
          "'abc'.padStart(5, '\\u{1F600}').length, 'abc'.padStart(4, '\\u{1F600}').charCodeAt(0));",
            "1231231abc abc1231231 abc   abc| 5 55357\n" },
        { "print('ab'.repeat(3), 'ab'.repeat(0) === '', 'ab'.repeat(NaN) === '', ''.repeat(2 ** 40) === '', "
          "('\\uDC00\\uD800').repeat(2).codePointAt(1));",
            "ababab true true true 65536\n" },
        { "for (var c of [Infinity, -1, -Infinity]) try { ''.repeat(c); } catch (e) { print(e.message); }",
            "count must be less than infinity\ncount must not be negative\ncount must not be negative\n" },
        { "try { 'x'.repeat(2 ** 30); } catch (e) { print(e.name, e.message); }",
            "RangeError Invalid string length\n" },
        { "try { 'abc'.startsWith({[Symbol.match]: true}); } catch (e) { print(e.message); }",
            "searchString is RegExp\n" },
        { "print('abc'.concat(1, 'x'), 'abc'.concat(), '\\uD83D'.concat('\\uDE00').length, "
          "'\\uD83D'.concat('\\uDE00').codePointAt(0));",
            "abc1x abc 2 128512\n" },
        { "print('\\uFEFF a \\u3000'.trim() + '|', ' a '.trimStart() + '|', ' a '.trimEnd() + '|', "
          "'\\u0085a'.trim().length, '   '.trim() === '');",
            "a| a |  a| 2 true\n" },
        { "print('Stra\\u00DFe'.toUpperCase(), '\\u03A3\\u039F\\u03A3'.toLowerCase(), '\\u0130'.toLowerCase().length, "
          "'a\\uD800'.toUpperCase().charCodeAt(1));",
            "STRASSE \xCF\x83\xCE\xBF\xCF\x82 2 55296\n" },
        { "print('e\\u0301'.normalize() === '\\u00E9', '\\u00E9'.normalize('NFD').length, "
          "'\\uFB01'.normalize('NFKC'));",
            "true 2 fi\n" },
        { "try { 'x'.normalize('nfc'); } catch (e) { print(e.name, e.message); }",
            "RangeError The normalization form should be one of NFC, NFD, NFKC, NFKD.\n" },
        { "print('a'.localeCompare('b'), 'ab'.localeCompare('a'), 'e\\u0301'.localeCompare('\\u00E9'), "
          "'\\uFF21'.localeCompare('\\u{1F600}'));",
            "-1 1 0 -1\n" },
        { "print('\\uD800'.isWellFormed(), '\\u{1F600}'.isWellFormed(), '\\uD800x'.toWellFormed().charCodeAt(0));",
            "false true 65533\n" },
        { "print(''.bold(), 'a'.anchor('\"<&'), 'a'.link(), 'a'.fontsize(3), 'x'.sub());",
            "<b></b> <a name=\"&quot;<&\">a</a> <a href=\"undefined\">a</a> <font size=\"3\">a</font> <sub>x</sub>\n" },
        { "var p = 'a,b,,c'.split(','); print(p.length, p[2] === '', p[3], 'abc'.split('').length, "
          "'a1b1c'.split('1', 2).length, ''.split('').length, ''.split('x').length, 'ab'.split(undefined)[0], "
          "'ab'.split('', 0).length, '\\u{1F600}'.split('').length);",
            "4 true c 3 2 0 1 ab 0 2\n" },
        // A made string split into one piece stays rooted while its array is made.
        { "print(String('undefinedd').split(undefined)[0], String('ab').split('x')[0], String('').split('x').length);",
            "undefinedd ab 1\n" },
        { "print('aaa'.replaceAll('a', '$&$&'), 'abc'.replace('b', function(m, p, s) { return '[' + m + p + s + ']'; "
          "}), "
          "'abc'.replace('b', '$`$\\'$$$0$<x>'), 'xyz'.replace('q', 'r'), 'ab'.replaceAll('', '-'), "
          "'\\u{1F600}'.replaceAll('', '-').length);",
            "aaaaaa a[b1abc]c aac$$0$<x>c xyz -a-b- 5\n" },
        { "try { 'a'.replaceAll({[Symbol.match]: true, flags: 'i'}, 'b'); } catch (e) { print(e.message); }",
            "replaceAll must be called with a global RegExp\n" },
        { "print('a-b'.split({[Symbol.split](s, l) { return s + l; }}, 3), "
          "'ab'.replace({[Symbol.replace](s, r) { return s + r; }}, 1));",
            "a-b3 ab1\n" },
        { "print(String.fromCharCode(65, 65601), String.fromCharCode(55357, 56832).length, "
          "String.fromCharCode(55296).length, String.fromCharCode(NaN).charCodeAt(0), String.fromCharCode() === '');",
            "AA 2 1 0 true\n" },
        { "for (var a of [[1114112], [65, 1114112], [-1], [1.5], [undefined], [65, -1]]) "
          "try { String.fromCodePoint(...a); } catch (e) { print(e.message); }",
            "1114112 is not a valid code point\n0x110000 is not a valid code point\n-1 is not a valid code point\n"
            "1.5 is not a valid code point\nNaN is not a valid code point\n0xFFFFFFFFFFFFFFFF is not a valid code "
            "point\n" },
        { "print(String.fromCodePoint(55357, 56832) === String.fromCodePoint(128512), "
          "String.fromCodePoint(56832, 55357).length, String.fromCodePoint(-0).charCodeAt(0));",
            "true 2 0\n" },
        { "print(String.raw({raw: ['a', 'b', 'c']}, 1), String.raw({raw: {length: 0}}) === '', "
          "String.raw({raw: 'xyz'}, 1, 2, 3));",
            "a1bc true x1y2z\n" },
        { "try { String.raw(undefined); } catch (e) { print(e.name); }", "TypeError\n" },
        { "print(String(), String(undefined), String(12), typeof new String('ab'), new String('ab').length, "
          "new String('ab')[0]);",
            " undefined 12 object 2 a\n" },
        { "var n = ''; for (var c of 'a\\u{1F600}b\\uD800x') n += c.length; print(n);", "12111\n" },
        { "var it = ''[Symbol.iterator](); var r = it.next(); var q = it.next(); print(r.done, r.value, q.done);",
            "true undefined true\n" },
        { "var o = {next: ''[Symbol.iterator]().next}; try { o.next(); } catch (e) { print(e.message); }",
            "not a string iterator\n" },
        { "var P = String.prototype; print(P.trimLeft === P.trimStart, P.trimRight === P.trimEnd, P.trimLeft.name, "
          "P.toString === P.valueOf, P[Symbol.iterator].name, P.substr.length, P.isWellFormed.length, P.length);",
            "true true trimStart false [Symbol.iterator] 2 0 0\n" },
        { "var o = {t: String.prototype.toString}; try { o.t(); } catch (e) { print(e.message); } "
          "print(new String('w').valueOf(), new String('v').toString());",
            "Not a string value\nw v\n" },
    };
    for (Case const& test : cases) {
        Outcome outcome = run(test.source);
        EXPECT_EQ(outcome.err, "") << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
    }
}

// Texts grown by `+` of a constant piece, each step's string compared with the same text built
// by other means (a join, repeat, a Map keyed by the grown strings), so that a grown string that
// is not the one string of its text, or reads the wrong bytes, prints false. Pieces of every
// width, a trail surrogate that joins the lead before it, appends to older strings of the same
// buffer, results pushed as arguments, and texts past the collection budget (the table and the
// vector of strings grow, collections move the strings).
TEST(Shell, texts_grown_by_constant_pieces_are_the_strings_of_their_texts)
{
    struct Case {
        char const* source;
        char const* out;
    };
    Case const cases[] = {
        { "var s = ''; var parts = []; var same = 0; for (var i = 0; i < 3000; i++) { s = s + 'x'; parts.push('x');"
          " if (i % 97 === 0) same += s === 'x'.repeat(i + 1); } print(s.length, s === parts.join(''), same);",
            "3000 true 31\n" },
        { "var s = 'start'; for (var i = 0; i < 400; i++) { s = s + '\\u00e9'; s = s + '\\u20ac'; s = s + "
          "'\\u{1F600}'; s = s + 'abcdefg'; } print(s.length, s === 'start' + '\\u00e9\\u20ac\\u{1F600}abcdefg'"
          ".repeat(400), s.codePointAt(s.length - 9), s.charCodeAt(8));",
            "4405 true 128512 56832\n" },
        { "var s = 'lead:'; for (var i = 0; i < 300; i++) { s = s + '\\uD83D'; s = s + '\\uDE00'; } var n = 0;"
          " for (var c of s) n += c.length === 2; print(s.length, n, s === 'lead:' + '\\u{1F600}'.repeat(300));",
            "605 300 true\n" },
        { "var s = 'base text'; var older = []; for (var i = 0; i < 200; i++) { s = s + 'ab'; if (i % 50 === 0)"
          " older.push(s); } var ok = older.every(function (o, k) { var t = o + 'ab'; return t === s.slice(0,"
          " t.length) && (o + 'zz') === s.slice(0, o.length) + 'zz'; }); print(ok, s.length);",
            "true 409\n" },
        { "function len(t) { return t.length; } var s = 'abcdefgh'; var sum = 0; for (var i = 0; i < 500; i++) {"
          " sum += len(s + 'y'); s = s + 'x'; } print(sum, s.length, (s + 'y').slice(-2));",
            "129250 508 xy\n" },
        { "var s = ''; var m = new Map(); for (var i = 0; i < 40000; i++) { s = s + 'q'; if (i % 10000 === 0)"
          " m.set(s, i); } var found = 0; m.forEach(function (v, k) { found += m.get('q'.repeat(v + 1)) === v; });"
          " print(s.length, found, s === 'q'.repeat(40000));",
            "40000 4 true\n" },
    };
    for (Case const& test : cases) {
        Outcome outcome = run(test.source);
        EXPECT_EQ(outcome.err, "") << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
    }
}

// The frame loop's own road for a slot plus a short constant (`s += 'x'`, `s = s + 'x'`) against
// what the addition gives by its general rule: the results are compared with texts built by
// other means. The rows where the road must not be taken come first: a left side that is no
// heap string (numbers, objects with toString and valueOf, undefined, null, a BigInt, a String
// object), a constant on the left, reads through a getter or a `with` scope. Then a
// concatenation product grown in place, results that are existing strings, strings kept across
// collections, and appends that end at the heap limit (8 MiB) in its RangeError.
TEST(Shell, appends_of_a_constant_give_what_the_addition_gives)
{
    struct Case {
        char const* source;
        char const* out;
        uint64_t memory_limit = default_memory_limit;
    };
    Case const cases[] = {
        { "(function () { var a = 7; var b = 1.5; var c = -0; var d = 1e21; for (var i = 0; i < 3; i++) { a = a + 'x';"
          " b += 'y'; c = c + 'z'; d += 'w'; } var e = 12345678; e = e + 'q'; var n = 5; n += 1;"
          " print(a, b, c, d, e, typeof e, n); })();",
            "7xxx 1.5yyy 0zzz 1e+21www 12345678q string 6\n" },
        { "(function () { var log = []; var o = { toString() { log.push('t'); return 'T'; }, valueOf() {"
          " log.push('v'); return 'V'; } }; var p = { toString() { log.push('p'); return 'P'.repeat(9); }, valueOf:"
          " undefined }; var q = { valueOf() { return 42; } }; var s = o, t = p, u = q, w = o; for (var i = 0; i < 3;"
          " i++) { s = s + 'x'; t += 'y'; u = u + 'z'; w = 'a' + w; } print(s, t, u, w, log.join('')); })();",
            "Vxxx PPPPPPPPPyyy 42zzz aaaV vpv\n" },
        { "(function () { var u, z = null, f = false, y = 3n; for (var i = 0; i < 2; i++) { u = u + 'x'; z = z + 'x';"
          " f += 'x'; } y = y + 'x'; var sym = Symbol('q'); try { sym = sym + 'x'; } catch (e) { print(e.name); }"
          " var so = new String('abcdefgh'); so = so + 'x'; print(u, z, f, y, so, typeof so); })();",
            "TypeError\nundefinedxx nullxx falsexx 3x abcdefghx string\n" },
        { "(function () { var log = 0; var o = { get s() { log++; return this.t; }, set s(v) { this.t = v; }, t:"
          " 'abcdefgh' }; for (var i = 0; i < 5; i++) { o.s = o.s + 'x'; o.s += 'y'; } print(o.t, log); })();",
            "abcdefghxyxyxyxyxy 10\n" },
        { "var g = 'abcdefgh'; var count = 0; Object.defineProperty(globalThis, 'h', { get() { count++; return g; },"
          " set(v) { g = v; } }); for (var i = 0; i < 4; i++) { h = h + 'x'; h += 'y'; } with ({ w: 'abcdefgh' }) {"
          " for (var i = 0; i < 3; i++) { w = w + 'x'; w += 'y'; } print(w); } print(g, count);",
            "abcdefghxyxyxy\nabcdefghxyxyxyxy 8\n" },
        { "(function () { var s = 'abcdefgh'; var t = 'abcdefgh'; var u = 'abcdefgh'; for (var i = 0; i < 2000; i++)"
          " { s += 'x'; t = t + 'x'; u = 'x' + u; } print(s === 'abcdefgh' + 'x'.repeat(2000), t === s, u ==="
          " 'x'.repeat(2000) + 'abcdefgh', s.length, u.length); })();",
            "true true true 2008 2008\n" },
        // A product of two long strings grows in place; the product itself is kept unchanged.
        { "(function () { var a = 'a'.repeat(300), b = 'b'.repeat(300); var s = a + b, t = b + a; var u = s; for (var"
          " i = 0; i < 500; i++) { s += 'x'; t = t + 'yz'; } print(s.length, t.length, s === a + b + 'x'.repeat(500),"
          " t === b + a + 'yz'.repeat(500), u.length, u === a + b, (a + b + 'x') === u + 'x'); })();",
            "1100 1600 true true 600 true true\n" },
        // The left side is the constant itself, a small string that becomes a heap string, an
        // empty piece, and a result whose text an existing string already has.
        { "(function () { var s = 'x'; for (var i = 0; i < 10; i++) s = s + 'x'; var t = 'xxxxxxxxx'; var u ="
          " 'abcdefgh'; var v = u + 'x'; var w = 'abcdefgh'; w = w + 'x'; var k = 'x'; k = k + ''; print(s, s ==="
          " 'x'.repeat(11), v === w, w, k, k === 'x', t + 'x' === s.slice(1)); })();",
            "xxxxxxxxxxx true true abcdefghx x true true\n" },
        // Strings kept across collections (explicit ones and the loop's own): each is still the
        // one string of its text.
        { "(function () { var s = ''; var kept = []; for (var i = 0; i < 30000; i++) { s += 'ab'; if (i % 3000 === 0)"
          " { kept.push(s); $262.gc(); } } var ok = kept.every(function (k, j) { return k === 'ab'.repeat(j * 3000 +"
          " 1) && k + 'ab' === s.slice(0, k.length + 2); }); var m = new Map(); kept.forEach(function (k, j) {"
          " m.set(k, j); }); var found = 0; for (var j = 0; j < kept.length; j++) found += m.get('ab'.repeat(j * 3000"
          " + 1)) === j; print(s.length, ok, found); })();",
            "60000 true 10\n" },
        { "(function () { var s = 'abcdefgh'; try { for (;;) s += 'abcdefg'; } catch (e) { print(e.name, e.message,"
          " s.length > 4096, s.length % 7); } })();",
            "RangeError Out of memory: allocation over the heap limit true 1\n", 8 << 20 },
        { "(function () { var s = 'abcdefgh'.repeat(100000); var t = s + s; try { for (;;) t += 'x'; } catch (e) {"
          " print(e.name, e.message, t.length > s.length); } })();",
            "RangeError Out of memory: allocation over the heap limit true\n", 8 << 20 },
    };
    for (Case const& test : cases) {
        Options options;
        options.memory_limit = test.memory_limit;
        Outcome outcome = run(test.source, options);
        EXPECT_EQ(outcome.err, "") << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
    }
}

// JSON.parse and JSON.stringify through the shell: source to printed output.
TEST(Shell, json_built_ins_print_what_their_rules_give)
{
    struct Case {
        char const* source;
        char const* out;
    };
    Case const cases[] = {
        { "var v = JSON.parse(' [1, 2] '); print(v.length, v[0] + v[1]);", "2 3\n" },
        { "for (var t of ['', '[1,]', '01', 'tru', '\"\\\\x\"']) try { JSON.parse(t); } catch (e) { print(e.name, "
          "e.message); }",
            "SyntaxError Unexpected end of JSON input\nSyntaxError Unexpected token ']' in JSON at position 3\n"
            "SyntaxError Unexpected non-whitespace character after JSON at position 1\n"
            "SyntaxError Unexpected end of JSON input\nSyntaxError Bad escaped character in JSON at position 2\n" },
        { "try { JSON.parse(); } catch (e) { print(e.message); }", "Unexpected token 'u' in JSON at position 0\n" },
        { "var o = JSON.parse('{\"a\": 1, \"a\": 2, \"b\": 3, \"__proto__\": 4}'); "
          "print(o.a, o.b, JSON.stringify(o));",
            "2 3 {\"a\":2,\"b\":3,\"__proto__\":4}\n" },
        { "print(JSON.stringify(JSON.parse('{\"1\": 1, \"01\": 2, \"-0\": 3, \"a\": [true, false, null]}')));",
            "{\"1\":1,\"01\":2,\"-0\":3,\"a\":[true,false,null]}\n" },
        { "print(JSON.parse('\"\\\\uD83D\\\\uDE00\"').length, JSON.parse('\"\\\\uD83D\"').length, 1 / "
          "JSON.parse('-0'));",
            "2 1 -Infinity\n" },
        { "print(JSON.parse('[1, [2, {\"x\": 3}]]', function(k, v) { return typeof v === 'number' ? v * 10 : v; "
          "})[1][1].x);",
            "30\n" },
        { "print(JSON.stringify(JSON.parse('{\"a\": 1, \"b\": 2}', function(k, v) { return k === 'a' ? undefined : v; "
          "})));",
            "{\"b\":2}\n" },
        { "print(JSON.parse('7', 5), JSON.parse('[1]', {})[0]);", "7 1\n" },
        { "var s = ''; for (var i = 0; i < 5001; i++) s += '['; try { JSON.parse(s); } catch (e) { print(e.name, "
          "e.message); }",
            "RangeError JSON text is nested deeper than 5000 levels\n" },
        { "print(JSON.stringify({a: [1, 'x', null, undefined, function() {}], b: undefined, c: NaN, d: -0, e: 1e21}));",
            "{\"a\":[1,\"x\",null,null,null],\"c\":null,\"d\":0,\"e\":1e+21}\n" },
        { "print(JSON.stringify('\\u2028\\uD800\"\\\\\\n\\u0001'), JSON.stringify(undefined), "
          "JSON.stringify(function() {}));",
            "\"\u2028\\ud800\\\"\\\\\\n\\u0001\" undefined undefined\n" },
        { "print(JSON.stringify({a: 1, b: [1, 2], c: {}}, null, 2));",
            "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ],\n  \"c\": {}\n}\n" },
        { "print(JSON.stringify([1], null, '--------------x'), JSON.stringify({a: [5]}, null, 20));",
            "[\n----------1\n] {\n          \"a\": [\n                    5\n          ]\n}\n" },
        { "print(JSON.stringify({a: 1, b: 2, c: {a: 3, d: 4}}, ['a', 'c', 'a']), "
          "JSON.stringify({a: 1, b: 'x'}, function(k, v) { return typeof v === 'number' ? v + 1 : v; }));",
            "{\"a\":1,\"c\":{\"a\":3}} {\"a\":2,\"b\":\"x\"}\n" },
        { "print(JSON.stringify({toJSON(k) { return 'k=' + k; }}), JSON.stringify({x: {toJSON(k) { return k; }}}), "
          "JSON.stringify(new String('s')), JSON.stringify({a: new String('t')}, null, new String('\\t')));",
            "\"k=\" {\"x\":\"x\"} \"s\" {\n\t\"a\": \"t\"\n}\n" },
        { "var o = {}; o.o = o; try { JSON.stringify(o); } catch (e) { print(e.name, e.message); }",
            "TypeError Cyclical structure in JSON\n" },
        { "try { JSON.stringify({b: 1n}); } catch (e) { print(e.name, e.message); }",
            "TypeError Cannot serialize BigInt to JSON\n" },
        { "var o = {}; var p = o; for (var i = 0; i < 100000; i++) { p.a = {}; p = p.a; } "
          "try { JSON.stringify(o); } catch (e) { print(e.name, e.message); }",
            "RangeError Maximum call stack size exceeded\n" },
    };
    for (Case const& test : cases) {
        Outcome outcome = run(test.source);
        EXPECT_EQ(outcome.err, "") << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
    }
}

// Hostile sizes under an 8 MiB heap: each ends in its RangeError before the engine allocates
// what was asked for, or in the out-of-memory termination; none crashes.
TEST(Shell, string_and_json_builders_refuse_what_the_heap_cannot_hold)
{
    Options options;
    options.memory_limit = 8 << 20;
    // The heap-limit RangeError may come as the out-of-memory termination instead, when the
    // engine is past its limit as a whole rather than by one allocation.
    struct Case {
        char const* source;
        char const* out;
        bool may_terminate;
    };
    Case const cases[] = {
        { "try { 'a'.repeat(2 ** 30); } catch (e) { print(e.name, e.message); }", "RangeError Invalid string length\n",
            false },
        { "try { 'a'.padStart(2 ** 30); } catch (e) { print(e.name, e.message); }",
            "RangeError Invalid string length\n", false },
        { "try { 'a'.repeat(2 ** 29); } catch (e) { print(e.name, e.message); }",
            "RangeError Out of memory: allocation over the heap limit\n", true },
        { "var s = 'ab'.repeat(2 ** 20); try { s.split(''); print('split'); } catch (e) { print(e.name, e.message); }",
            "RangeError Out of memory: allocation over the heap limit\n", true },
        { "var t = '[' + '0,'.repeat(2 ** 20) + '0]'; try { JSON.parse(t); print('parsed'); } "
          "catch (e) { print(e.name, e.message); }",
            "RangeError Out of memory: allocation over the heap limit\n", true },
        { "var t = '['.repeat(1000000); try { JSON.parse(t); } catch (e) { print(e.name, e.message); }",
            "RangeError JSON text is nested deeper than 5000 levels\n", false },
        { "var s = 'x'.repeat(2 ** 20); try { s.concat(s, s, s, s, s, s, s, s); print('joined'); } "
          "catch (e) { print(e.name, e.message); }",
            "RangeError Out of memory: allocation over the heap limit\n", true },
        // The addition of two strings, with a reference waiting for the store.
        { "function f(s) { var o = {}; try { o.t = s + s; print('joined'); } catch (e) { print(e.name, e.message); } }"
          " f('x'.repeat(2 ** 22 + 8));",
            "RangeError Out of memory: allocation over the heap limit\n", true },
        // Case maps and normal forms that grow the text: 3 MiB becoming 9 MiB, 1.5 MiB becoming
        // 9 MiB (U+FDFA decomposes into 18 letters).
        { "var s = '\\u0390'.repeat(3 * 2 ** 19); try { s.toUpperCase(); print('upper'); } "
          "catch (e) { print(e.name, e.message); }",
            "RangeError Out of memory: allocation over the heap limit\n", true },
        { "var s = '\\uFDFA'.repeat(2 ** 19); try { s.normalize('NFKD'); print('decomposed'); } "
          "catch (e) { print(e.name, e.message); }",
            "RangeError Out of memory: allocation over the heap limit\n", true },
    };
    for (Case const& test : cases) {
        Outcome outcome = run(test.source, options);
        if (test.may_terminate && outcome.status == 3) {
            EXPECT_EQ(outcome.err, "Script terminated: out of memory\n") << test.source;
            continue;
        }
        EXPECT_EQ(outcome.err, "") << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
    }
}

// Long built-in runs take steps as they go, so that the step budget ends them: JSON.parse a
// step a container, replace and replaceAll a step a replacement. The short forms finish.
TEST(Shell, long_json_parses_and_replacements_end_in_the_interrupt_of_the_step_count)
{
    Options options;
    options.steps = 100000;
    struct Case {
        char const* source; // %d: the count, 1000 (finishes) or 2^20 (interrupted)
        char const* short_out;
    };
    Case const cases[] = {
        { "var t = '[' + '[],'.repeat(%d) + '[]]'; print(JSON.parse(t).length);", "1001\n" },
        { "var t = '{' + '\"a\": {}, '.repeat(%d) + '\"b\": {}}'; print(Object.keys(JSON.parse(t)));", "a,b\n" },
        { "var s = 'a'.repeat(%d); print(s.replaceAll('a', 'bb').length);", "2000\n" },
        { "var s = 'a'.repeat(%d); print(s.replace(/a/g, 'bb').length);", "2000\n" },
        { "var s = 'ab'.repeat(%d); print(s.replace(/b/g, '$&$&').length);", "3000\n" },
    };
    for (Case const& test : cases) {
        char text[512];
        std::snprintf(text, sizeof(text), test.source, 1000);
        Outcome outcome = run(text, options);
        EXPECT_EQ(outcome.err, "") << text;
        EXPECT_EQ(outcome.out, test.short_out) << text;
        std::snprintf(text, sizeof(text), test.source, 1 << 20);
        outcome = run(text, options);
        EXPECT_EQ(outcome.status, 3) << text;
        EXPECT_EQ(outcome.out, "") << text;
        EXPECT_EQ(outcome.err, "Script terminated: interrupted\n") << text;
    }
}

TEST(Shell, endless_loops_end_in_the_interrupt_of_the_step_count)
{
    Options options;
    options.steps = 100000;
    Case const cases[] = {
        { "while (true) {}", 3, "", "Script terminated: interrupted\n" },
        { "for (;;) {}", 3, "", "Script terminated: interrupted\n" },
        { "do {} while (true);", 3, "", "Script terminated: interrupted\n" },
        { "try { while (true) {} } finally {}", 3, "", "Script terminated: interrupted\n" },
        { "try { throw 1; } catch (e) { while (true) {} }", 3, "", "Script terminated: interrupted\n" },
        { "try { } finally { while (true) {} }", 3, "", "Script terminated: interrupted\n" },
        { "try { while (true) {} } catch (e) { print('caught'); }", 3, "", "Script terminated: interrupted\n" },
        { "try { while (true) {} } finally { print('finally'); }", 3, "", "Script terminated: interrupted\n" },
        { "function f() { f2(); } function f2() { while (true) {} } f();", 3, "", "Script terminated: interrupted\n" },
        { "var o = { get x() { while (true) {} } }; o.x;", 3, "", "Script terminated: interrupted\n" },
    };
    expect_cases(std::begin(cases), std::end(cases), options);
}

// Recursion without end meets the stack limit as a RangeError that scripts may catch, never
// as a native stack overflow: through calls, getters, proxy traps and valueOf chains.
TEST(Shell, unbounded_recursion_ends_in_a_range_error_at_the_stack_limit)
{
    char const* const overflow = "RangeError: Maximum call stack size exceeded\n";
    Case const cases[] = {
        { "function f() { return f(); } f();", 1, "", overflow },
        { "function f(n) { return 1 + f(n + 1); } f(0);", 1, "", overflow },
        { "var g = function () { return h(); }; var h = function () { return g(); }; g();", 1, "", overflow },
        { "var o = { get x() { return this.x; } }; o.x;", 1, "", overflow },
        { "var o = { set x(v) { this.x = v; } }; o.x = 1;", 1, "", overflow },
        { "var p = new Proxy({}, { get: function (t, k, r) { return r[k]; } }); p.x;", 1, "", overflow },
        { "var o = { valueOf: function () { return this + 1; } }; o + 1;", 1, "", overflow },
        { "var o = { toString() { return `${this}`; } }; `${o}`;", 1, "", overflow },
        { "function f() { try { f(); } finally { } } f();", 1, "", overflow },
        { "function f() { f(); } try { f(); } catch (e) { print('caught', e.message); } print('after');", 0,
            "caught Maximum call stack size exceeded\nafter\n", "" },
    };
    expect_cases(std::begin(cases), std::end(cases));
}

// A call of a script function runs its body in the caller's frame loop, so recursion nests
// thousands deep without native recursion: returns, throws caught several frames up, finally
// blocks on the way out, arguments objects and this values cross the frames as in nested calls,
// and the depth limit ends it in the RangeError that scripts catch.
TEST(Shell, script_calls_nest_thousands_deep_in_one_frame_loop)
{
    expect_scripts({
        { "function f(n) { return n == 0 ? 0 : 1 + f(n - 1); } print(f(3000));", 0, "3000\n", "" },
        { "var g = (n) => n == 0 ? 'done' : g(n - 1); print(g(3000));", 0, "done\n", "" },
        { "function t(n) { if (n == 0) throw new Error('deep'); return t(n - 1); }"
          " try { t(2500); } catch (e) { print(e.message); }",
            0, "deep\n", "" },
        { "var count = 0; function u(n) { try { if (n == 0) throw 1; return u(n - 1); } finally { count++; } }"
          " try { u(1000); } catch (e) { print(e, count); }",
            0, "1 1001\n", "" },
        { "function c(n) { try { return n == 0 ? k() : c(n - 1); } catch (e) { return 'caught ' + n; } }"
          " function k() { throw 0; } print(c(5));",
            0, "caught 0\n", "" },
        { "function s() { return arguments.length + (arguments[1] || 0); } function r(n) { return n == 0 ? s(1, 2, 3) :"
          " r(n - 1); } print(r(100));",
            0, "5\n", "" },
        { "var o = { v: 3, m() { return this.v; } }; function st() { 'use strict'; return this; }"
          " function sl() { return this; } print(o.m(), st(), sl() === globalThis);",
            0, "3 undefined true\n", "" },
        { "function d(n) { return d(n + 1); } try { d(0); } catch (e) { print(e.name, e.message); } print(d.name);", 0,
            "RangeError Maximum call stack size exceeded\nd\n", "" },
        { "var depth = 0; function e(n) { depth = n; return e(n + 1); } try { e(0); } catch (x) {} print(depth > "
          "3000);",
            0, "true\n", "" },
        // A class constructor called without new throws from the call, the caller catches it.
        { "class A {} function call() { try { A(); } catch (e) { return e.name; } } print(call());", 0, "TypeError\n",
            "" },
    });
}

// The step budget interrupts deep recursion too, and the termination passes the catch and
// finally blocks of every frame on the way out.
TEST(Shell, deep_recursion_meets_the_interrupt_through_its_catch_blocks)
{
    Options options;
    options.steps = 20000;
    char const* const loops[] = {
        "function f(n) { try { return f(n + 1); } catch (e) { return f(0); } } f(0);",
        "function g(n) { try { return n > 2000 ? g(0) : g(n + 1); } finally { } } g(0);",
        "function h() { while (true) {} } function k(n) { return n == 0 ? h() : k(n - 1); } k(1000);",
    };
    for (char const* source : loops) {
        Outcome outcome = run(source, options);
        EXPECT_EQ(outcome.status, 3) << source;
        EXPECT_EQ(outcome.out, "") << source;
        EXPECT_EQ(outcome.err, "Script terminated: interrupted\n") << source;
    }
}

// Allocation without end meets the memory limit as a termination that no catch sees; the
// shell then goes, and a second shell in the same process runs on.
TEST(Shell, allocation_loops_end_in_the_out_of_memory_termination_and_a_second_shell_runs_on)
{
    Options options;
    options.memory_limit = uint64_t(4) << 20;
    char const* const loops[] = {
        "var a = []; while (true) { a = [a, a, {}]; }",
        "var o = {}; var i = 0; while (true) { o['k' + i] = i; i++; }",
        "var fs = []; while (true) { fs = [fs, function () { return fs; }]; }",
        "var a = []; try { while (true) { a = [a, {}]; } } catch (e) { print('caught'); }",
    };
    for (char const* source : loops) {
        SCOPED_TRACE(source);
        Outcome outcome = run(source, options);
        EXPECT_EQ(outcome.status, 3);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "Script terminated: out of memory\n");
        Outcome next = run("print(1 + 1);", options);
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(next.out, "2\n");
    }
}

// Counting loops step and compare their counters as Numbers: up and down, to constants and to
// variables, across the last safe integers, from a fraction, and against an object bound.
TEST(Shell, counting_loops_step_and_compare_their_counters_as_numbers)
{
    Outcome outcome
        = run("var out = []; for (let i = 0; i < 5; i++) out.push(i); for (let i = 5; i > 0; i--) out.push(i); for "
              "(let i = 0; i <= 3; i++) out.push(i); for (let i = 3; i >= 0; i--) out.push(i); var n = 4; for (let i = "
              "0; i < n; i++) out.push('n' + i); for (let i = 2 ** 53 - 3; i < 2 ** 53; i++) out.push(i); for (let i = "
              "-(2 ** 53) + 2; i > -(2 ** 53); i--) out.push(i); for (let i = 0.5; i < 3; i++) out.push(i); var o = { "
              "valueOf() { return 2; } }; for (let i = 0; i < o; i++) out.push('o' + i); print(out.join(' '));");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out,
        "0 1 2 3 4 5 4 3 2 1 0 1 2 3 3 2 1 0 n0 n1 n2 n3 9007199254740989 9007199254740990 9007199254740991 "
        "-9007199254740990 -9007199254740991 0.5 1.5 2.5 o0 o1\n");
}

// An allocation refused at the heap limit inside a job rejects its promise with the catchable
// RangeError; with no handler by the end of the run the shell reports it and fails, as it does
// for the same error thrown outside a job. A handler, also a late one, takes it as usual, and
// other unhandled rejections stay silent.
TEST(Shell, a_job_that_fails_at_the_heap_limit_with_no_handler_fails_the_run)
{
    Options options;
    options.memory_limit = uint64_t(8) << 20;
    std::string const over = "async function f() { await 0; new Array(2 ** 31).fill(1); } ";
    Case const cases[] = {
        { "new Array(2 ** 31).fill(1);", 1, "", "RangeError: Out of memory: allocation over the heap limit\n" },
        { "async function f() { new Array(2 ** 31).fill(1); } f();", 1, "",
            "RangeError: Out of memory: allocation over the heap limit\n" },
        { "f();", 1, "", "RangeError: Out of memory: allocation over the heap limit\n" },
        { "f().then(() => print('never'));", 1, "", "RangeError: Out of memory: allocation over the heap limit\n" },
        { "var a = []; a.length = 2 ** 32 - 1; Promise.resolve().then(() => a.fill(0));", 1, "",
            "RangeError: Out of memory: allocation over the heap limit\n" },
        { "f().catch((e) => print(e.name));", 0, "RangeError\n", "" },
        { "var p = f(); Promise.resolve().then(() => 0).then(() => 0).then(() => 0).then(() => "
          "p.catch((e) => print('late', e.name)));",
            0, "late RangeError\n", "" },
        // A script's own error of the same text, and other rejections, end nothing.
        { "Promise.reject(new RangeError('Out of memory: allocation over the heap limit')); Promise.reject(1); "
          "print('done');",
            0, "done\n", "" },
    };
    for (Case const& test : cases) {
        std::string const source = over + test.source;
        Outcome outcome = run(source, options);
        EXPECT_EQ(outcome.status, test.status) << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
        EXPECT_EQ(outcome.err, test.err) << test.source;
    }
}

// A million nested closures written in the source nest past what the parser takes; made at
// run time, each calls the one before it until the stack limit. The run-time chain is a
// million long (about 2.5 s and 230 MB in the release build); under AddressSanitizer, where it
// takes over a minute, 10^5 long.
TEST(Shell, deeply_nested_closures_are_refused_or_meet_the_stack_limit)
{
#if defined(__SANITIZE_ADDRESS__)
    std::string const chain_length = "100000";
#else
    std::string const chain_length = "1000000";
#endif
    std::string calls = "var x = ";
    std::string declarations = "function f0() { return 1; }\n";
    for (int i = 0; i < 1000000; ++i) {
        calls += "(function () { return ";
        declarations += "function a() { ";
    }
    calls += "1";
    for (int i = 0; i < 1000000; ++i) {
        calls += "; })()";
        declarations += "}";
    }
    std::string const chain = "var f = function () { return 0; };\nfor (var i = 0; i < " + chain_length
        + "; i++) { let g = f; f = function () { return g(); }; }\nprint(typeof f); f();";
    struct Nest {
        std::string const* source;
        int status;
        char const* out;
        char const* err;
    };
    Nest const nests[] = {
        { &chain, 1, "function\n", "RangeError: Maximum call stack size exceeded\n" },
        { &calls, 1, "", "SyntaxError: Source text nests too deeply to be parsed\n" },
        { &declarations, 1, "", "SyntaxError: Source text nests too deeply to be parsed\n" },
    };
    for (Nest const& nest : nests) {
        SCOPED_TRACE(nest.source->substr(0, 60));
        Outcome outcome = run(*nest.source);
        EXPECT_EQ(outcome.status, nest.status);
        EXPECT_EQ(outcome.out, nest.out);
        EXPECT_EQ(outcome.err, nest.err);
    }
}

// Classes, source to printed output; each script keeps its classes in a block of its own.
struct ClassCase {
    char const* source;
    char const* out;
    char const* err;
};

void expect_class_cases(std::span<ClassCase const> cases)
{
    for (ClassCase const& test : cases) {
        Outcome outcome = run(test.source);
        EXPECT_EQ(outcome.out, test.out) << test.source;
        EXPECT_EQ(outcome.err, test.err) << test.source;
        EXPECT_EQ(outcome.status, test.err[0] == 0 ? 0 : 1) << test.source;
    }
}

TEST(Shell, base_classes_construct_and_define_their_methods)
{
    ClassCase const cases[] = {
        { "{ class A { constructor(x) { this.x = x; } m() { return this.x; } } print(new A(3).m()); }", "3\n", "" },
        { "{ class A { static s() { return 's'; } get g() { return this.x * 2; } set g(v) { this.x = v; } }"
          " let a = new A(); a.g = 4; print(A.s(), a.g, a.x); }",
            "s 8 4\n", "" },
        // The constructor's own properties and the prototype's "constructor".
        { "{ class A { constructor(a, b = 1, c) {} } class B {}"
          " print(A.name, A.length, B.name, B.length, A.prototype.constructor === A, B.prototype.constructor === B); }",
            "A 1 B 0 true true\n", "" },
        { "{ let C = class {}; let o = { [\"k\" + 1]: class {} }; print(C.name, o.k1.name, (class {}).name === ''); }",
            "C k1 true\n", "" },
        { "{ class A {} print(new A() instanceof A, typeof A, typeof A.prototype); }", "true function object\n", "" },
        // Class methods are not enumerable; the instance has no own properties.
        { "{ class A { m() {} static s() {} get g() { return 1; } } let n = 0;"
          " for (let k in A.prototype) n++; for (let k in A) n++; for (let k in new A()) n++; print(n); }",
            "0\n", "" },
        { "{ class A { 'x'() { return 1; } 2() { return 2; } ['y' + 1]() { return 3; } }"
          " let a = new A(); print(a.x(), a[2](), a.y1(), a.y1.name, a[2].name); }",
            "1 2 3 y1 2\n", "" },
        { "{ class A { constructor() {} } A(); }", "", "TypeError: class constructors must be invoked with 'new'\n" },
        { "{ class A {} A(); }", "", "TypeError: class constructors must be invoked with 'new'\n" },
        { "{ class A { static ['proto' + 'type']() {} } }", "",
            "TypeError: Failed to defined property 'prototype' on object\n" },
        // A constructor that returns an object gives that object.
        { "{ let o = { p: 1 }; class A { constructor() { return o; } } print(new A() === o); }", "true\n", "" },
        // The class's own name inside it is its inner binding, whatever later happens to the
        // outer one; in a class expression it exists only inside.
        { "{ class C { m() { return C; } static s() { return C; } } let D = C; C = null;"
          " print(new D().m() === D, D.s() === D); }",
            "true true\n", "" },
        { "function f() { class C { m() { return C; } } let D = C; C = 1; return new D().m() === D; } print(f());",
            "true\n", "" },
        { "{ let E = class F { m() { return F; } }; print(new E().m() === E, typeof F); }", "true undefined\n", "" },
        // Class code is strict.
        { "{ class A { m() { undeclared = 1; } } new A().m(); }", "",
            "ReferenceError: Cannot assign to undeclared variable 'undeclared'.\n" },
    };
    expect_class_cases(cases);
}

TEST(Shell, derived_classes_call_their_parents_and_check_their_this)
{
    ClassCase const cases[] = {
        { "{ class A { constructor(x) { this.x = x; } m() { return 'A' + this.x; } static s() { return 'sA'; } }"
          " class B extends A { constructor(x) { super(x + 1); this.y = 2; } m() { return 'B' + super.m(); }"
          " static s() { return 'sB' + super.s(); } }"
          " let b = new B(1); print(b.x, b.y, b.m(), B.s(), b instanceof A, b instanceof B); }",
            "2 2 BA2 sBsA true true\n", "" },
        // The default constructor of a derived class passes its arguments on.
        { "{ class A { constructor(x, y) { this.s = x + y; } } class C extends A {}"
          " print(new C(2, 3).s, C.name, C.length, C.prototype.constructor === C); }",
            "5 C 0 true\n", "" },
        { "{ class A { constructor() { this.x = 1; } } class R extends A { m() { super.x = 5; return this.x; } }"
          " print(new R().m()); }",
            "5\n", "" },
        { "{ let log = ''; function P() { log += 'P'; } class D extends P { constructor() { super(log += 'a'); } }"
          " new D(); print(log); }",
            "aP\n", "" },
        // What a derived constructor gives: its this, an object it returns, or an error.
        { "{ class A {} let o = {}; class J extends A { constructor() { return o; } }"
          " class K extends A { constructor() { super(); return undefined; } } print(new J() === o, new K() instanceof "
          "K); }",
            "true true\n", "" },
        { "{ class A {} class E extends A { constructor() { return 1; } } new E(); }", "",
            "TypeError: derived class constructor returned invalid value 1\n" },
        { "{ class A {} class G extends A { constructor() {} } new G(); }", "",
            "ReferenceError: Uninitialized this binding\n" },
        { "{ class A {} class I extends A { constructor() { this.x = 1; super(); } } new I(); }", "",
            "ReferenceError: Uninitialized this binding\n" },
        { "{ class A {} class H extends A { constructor() { super(); super(); } } new H(); }", "",
            "ReferenceError: [[ThisBindingStatus]] is INITIALIZED\n" },
        // The heritage is checked: a constructor with an object or null "prototype", or null.
        { "{ class X extends 5 {} }", "", "TypeError: class heritage is not a constructor\n" },
        { "{ function F() {} F.prototype = 3; class Y extends F {} }", "",
            "TypeError: class heritage is not an object or null\n" },
        { "{ function F() {} F.prototype = null; class Z extends F {} print(typeof Z.prototype, new Z() instanceof Z); "
          "}",
            "object true\n", "" },
        { "{ class L extends L {} }", "",
            "ReferenceError: Could not get value of binding 'L': binding is uninitialized.\n" },
        // A class extending null is derived: its default constructor has no parent to call, and
        // a written one may return an object; the literal and a parenthesised null agree.
        { "{ class N extends null {} new N(); }", "", "TypeError: Expected callable function\n" },
        { "{ let o = {}; class N extends null { constructor() { return o; } } class M extends (null) { constructor() {"
          " return o; } } print(new N() === o, new M() === o, N.prototype.constructor === N); }",
            "true true true\n", "" },
        { "{ class N extends null { constructor() { super(); } } new N(); }", "",
            "TypeError: 'function () { [ native code ] }' is not a constructor.\n" },
        // A static method's super is the parent constructor.
        { "{ class Q { static m() { return super.toString === Function.prototype.toString; } } print(Q.m()); }",
            "true\n", "" },
        { "{ function f() { return super.x; } }", "",
            "SyntaxError: 'super' can only be referenced in members of derived classes or object literal "
            "expressions.\n" },
        // A long chain of default constructors ends in the stack limit, not a native overflow.
        { "{ let C = class {}; for (let i = 0; i < 5000; i++) C = class extends C {}; new C(); }", "",
            "RangeError: Maximum call stack size exceeded\n" },
        { "{ let C = class { m() { return 7; } }; for (let i = 0; i < 300; i++) C = class extends C {};"
          " print(C.prototype.m()); }",
            "7\n", "" },
    };
    expect_class_cases(cases);
}

TEST(Shell, fields_private_names_and_static_blocks_initialize_in_order)
{
    ClassCase const cases[] = {
        // Computed keys are evaluated once, when the class is defined; initializers run at each
        // construction.
        { "{ let k = 'dyn', n = 0; class A { x = 1; [k] = n++; 'lit' = 3; static s = 4; static [k + 'S'] = 5;"
          " y = this.x + 1; } let a = new A(), b = new A(); print(a.x, a.dyn, a.lit, A.s, A.dynS, a.y, b.dyn, n); }",
            "1 0 3 4 5 2 1 2\n", "" },
        { "{ let n = 0; class A { [(n++, 'k')] = n; static [(n++, 's')] = n; } print(new A().k, new A().k, A.s, n); }",
            "2 2 2 2\n", "" },
        // An object key converts once too: its toString runs at the definition only.
        { "{ let n = 0, key = { toString() { n++; return 'k'; } }; class A { [key] = 1; m() {} [key]() { return 2; } }"
          " new A(); new A(); print(n, new A().k, A.prototype.k()); }",
            "2 1 2\n", "" },
        { "{ let key = { toString() { return 'o'; } }; let o = { [key]: 1 }; print(o.o); }", "1\n", "" },
        { "{ let log = ''; class S { static a = (log += 'a', 1); static { log += 'b'; var v = 1; let w = 2;"
          " function f() { return v + w; } this.r = f(); } static c = (log += 'c', S.r); }"
          " print(log, S.a, S.r, S.c, typeof v, typeof w, typeof f); }",
            "abc 1 3 3 undefined undefined undefined\n", "" },
        { "{ class H { static x = this; static { this.y = 2; } } print(H.x === H, H.y); }", "true 2\n", "" },
        // Fields are defined on the new object before a base constructor's body runs, and after
        // super() returns in a derived one; new.target in an initializer is undefined.
        { "{ class A { x = 1; constructor() { this.y = this.x + 1; } } class B extends A { z = this.y + 1;"
          " constructor() { super(); this.w = this.z + 1; } } let b = new B(); print(b.x, b.y, b.z, b.w); }",
            "1 2 3 4\n", "" },
        { "{ class I { x = new.target; constructor() {} } class J { x = new.target; } print(new I().x, new J().x); }",
            "undefined undefined\n", "" },
        { "{ class A { constructor() { this.k = 1; } } class G extends A { z = super.constructor === A; }"
          " print(new G().z, new G().k); }",
            "true 1\n", "" },
        { "{ class H { f = () => this; static g = function () {}; #h = () => 2; n() { return this.#h.name; } }"
          " let h = new H(); print(h.f() === h, H.g.name, h.f.name, h.n()); }",
            "true g f #h\n", "" },
        // Private fields, methods and accessors.
        { "{ class B { #p = 2; getP() { return this.#p; } setP(v) { this.#p = v; } static has(o) { return #p in o; } }"
          " let b = new B(); b.setP(7); print(b.getP(), B.has(b), B.has({})); }",
            "7 true false\n", "" },
        { "{ class C { #m() { return 'm'; } get #g() { return 'g'; } set #g(v) { this.v = v; } static #s() { return "
          "'s'; }"
          " t() { this.#g = 1; return this.#m() + this.#g + this.v + C.#s() + this.#m.name; } } print(new C().t()); }",
            "mg1s#m\n", "" },
        { "{ class C { set #a(v) { this.v = v; } get #a() { return 'g'; } static get #b() { return 'B'; }"
          " static set #b(v) { C.w = v; } t() { this.#a = 1; C.#b = 2; return this.#a + this.v + C.#b + C.w; } }"
          " print(new C().t()); }",
            "g1B2\n", "" },
        { "{ class L { static #c = 1; static inc() { return ++L.#c; } } print(L.inc(), L.inc()); }", "2 3\n", "" },
        { "{ class V { #x = 1; static get(o) { return o.#x; } } V.get({}); }", "",
            "TypeError: can't access private field or method: object is not the right class\n" },
        { "{ class W { #x; static has(o) { return #x in o; } } W.has(1); }", "",
            "TypeError: right-hand side of 'in' should be an object, got number.\n" },
        { "{ class X { get #a() { return 1; } constructor() { this.#a = 2; } } new X(); }", "",
            "TypeError: setting getter-only private field\n" },
        { "{ class Y { #m() {} constructor() { this.#m = 2; } } new Y(); }", "",
            "TypeError: cannot assign to private method\n" },
        // A private field is absent until its initializer has run: earlier initializers
        // neither see it nor can read or write it.
        { "{ class E { a = #b in this; #b = 1; c = #b in this; } let e = new E(); print(e.a, e.c); }", "false true\n",
            "" },
        { "{ class D { #a = this.#b; #b = 1; } new D(); }", "",
            "TypeError: can't access private field or method: object is not the right class\n" },
        { "{ class D { #a = (this.#b = 2); #b = 1; } new D(); }", "",
            "TypeError: can't access private field or method: object is not the right class\n" },
        { "{ class D { static #a = D.#b; static #b = 1; } }", "",
            "TypeError: can't access private field or method: object is not the right class\n" },
        // Each evaluation of a class body makes private names of its own.
        { "{ let mk = () => class { #p = 1; static has(o) { return #p in o; } }; let m1 = mk(), m2 = mk();"
          " print(m1.has(new m1()), m1.has(new m2())); }",
            "true false\n", "" },
        // An object that a base constructor returns gets the fields once; a second time throws.
        { "{ let o = {}; class Base { constructor() { return o; } } class Stamp extends Base { #s = 1;"
          " static has(x) { return #s in x; } } new Stamp(); print(Stamp.has(o)); new Stamp(); }",
            "true\n", "TypeError: attempted to initialize private elements twice\n" },
        { "{ class P { static ['proto' + 'type'] = 1; } }", "", "TypeError: Could not create property 'prototype'.\n" },
    };
    expect_class_cases(cases);
}

TEST(Shell, a_million_nested_class_heritages_end_in_a_syntax_error)
{
    std::string source;
    for (int i = 0; i < 1000000; ++i) {
        source += "class A extends ";
    }
    source += "Object";
    for (int i = 0; i < 1000000; ++i) {
        source += " {}";
    }
    Outcome outcome = run(source);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "SyntaxError: Source text nests too deeply to be parsed\n");
}

// Generators: the sent values, return and throw injection, finally blocks on return, for-of
// with its iterator close, yield* with its forwarding, spread and the generator functions.
TEST(Shell, generators_suspend_resume_and_close_as_ecmascript_says)
{
    struct Case {
        char const* source;
        char const* out;
    };
    Case const cases[] = {
        // Values sent by next: the first is ignored, a return ends with done.
        { "function* g() { var x = yield 1; print(\"sent\", x); return 3; } var it = g(); var r = "
          "it.next(\"ignored\"); print(r.value, r.done); r = it.next(2); print(r.value, r.done); r = it.next(); "
          "print(r.value, r.done);",
            "1 false\nsent 2\n3 true\nundefined true\n" },
        { "function* g() { yield; } var r = g().next(); print(r.value, r.done, typeof r);",
            "undefined false object\n" },
        { "function* g() { print(\"body\"); yield 1; } var it = g(); print(\"made\"); it.next();", "made\nbody\n" },
        // return and throw before the start complete the generator without running its body.
        { "function* g() { print(\"body\"); } var it = g(); var r = it.return(5); print(r.value, r.done); r = "
          "it.next(); print(r.value, r.done);",
            "5 true\nundefined true\n" },
        { "function* g() { print(\"body\"); } var it = g(); try { it.throw(4); } catch (e) { print(\"thrown\", e); } "
          "print(it.next().done);",
            "thrown 4\ntrue\n" },
        // A throw at a yield outside try completes the generator; inside try, catch runs and may yield.
        { "function* g() { yield 1; print(\"after\"); } var it = g(); it.next(); try { it.throw(7); } catch (e) { "
          "print(\"thrown\", e); } print(it.next().done);",
            "thrown 7\ntrue\n" },
        { "function* g() { try { yield 1; } catch (e) { print(\"caught\", e); yield 2; } } var it = g(); it.next(); "
          "var r = it.throw(9); print(r.value, r.done); print(it.next().done);",
            "caught 9\n2 false\ntrue\n" },
        // return runs enclosing finally blocks, which may yield again or override the value.
        { "function* g() { try { yield 1; } finally { print(\"finally\"); } } var it = g(); it.next(); var r = "
          "it.return(5); print(r.value, r.done); print(it.next().done);",
            "finally\n5 true\ntrue\n" },
        { "function* g() { try { yield 1; } finally { yield \"in finally\"; print(\"last\"); } } var it = g(); "
          "it.next(); var r = it.return(5); print(r.value, r.done); r = it.next(); print(r.value, r.done);",
            "in finally false\nlast\n5 true\n" },
        { "function* g() { yield 1; print(\"never\"); } var it = g(); it.next(); var r = it.return(5); print(r.value, "
          "r.done);",
            "5 true\n" },
        { "function* g() { try { yield 1; } finally { return 8; } } var it = g(); it.next(); var r = it.return(5); "
          "print(r.value, r.done);",
            "8 true\n" },
        // A running generator refuses to be resumed; the receiver must be a generator.
        { "function* g() { it.next(); } var it = g(); try { it.next(); } catch (e) { print(e.message); } "
          "print(it.next().done);",
            "The generator is currently running\ntrue\n" },
        { "function* g() { try { it.next(); } catch (e) { print(\"inside\", e.message); } yield 1; } var it = g(); "
          "print(it.next().value);",
            "inside The generator is currently running\n1\n" },
        { "function* g() {} var o = { next: g().next, ret: g().return, thr: g().throw }; try { o.next(); } catch (e) { "
          "print(e.message); } try { o.ret(); } catch (e) { print(e.message); } try { o.thr(); } catch (e) { "
          "print(e.message); }",
            "Generator expected\nGenerator expected\nGenerator expected\n" },
        // for-of closes the generator on break, throw and return, not when it ends or throws itself.
        { "function* g() { yield 1; yield 2; yield 3; } for (var v of g()) print(v);", "1\n2\n3\n" },
        { "function* g() { try { yield 1; yield 2; } finally { print(\"closed\"); } } for (var v of g()) { print(v); "
          "break; } print(\"out\");",
            "1\nclosed\nout\n" },
        { "function* g() { try { yield 1; yield 2; } finally { print(\"closed\"); } } try { for (var v of g()) { throw "
          "\"up\"; } } catch (e) { print(\"caught\", e); }",
            "closed\ncaught up\n" },
        { "function* g() { try { yield 1; yield 2; } finally { print(\"closed\"); } } function f() { for (var v of "
          "g()) { return v; } } print(f());",
            "closed\n1\n" },
        { "function* g() { yield 1; throw \"inner\"; } try { for (var v of g()) print(v); } catch (e) { "
          "print(\"caught\", e); }",
            "1\ncaught inner\n" },
        { "function* g() { yield 1; return 2; } var it = g(); for (var v of it) print(v); for (var v of it) "
          "print(\"again\", v); print(\"done\");",
            "1\ndone\n" },
        // yield* forwards next, return and throw, and hands the inner result objects on unchanged.
        { "function* inner() { var x = yield 1; print(\"inner got\", x); return \"r\"; } function* outer() { var r = "
          "yield* inner(); print(\"outer got\", r); } var it = outer(); print(it.next().value); var last = it.next(5); "
          "print(last.value, last.done);",
            "1\ninner got 5\nouter got r\nundefined true\n" },
        { "function* inner() { try { yield 1; } finally { print(\"inner closed\"); } } function* outer() { try { "
          "yield* inner(); } finally { print(\"outer closed\"); } } var it = outer(); it.next(); var r = it.return(4); "
          "print(r.value, r.done);",
            "inner closed\nouter closed\n4 true\n" },
        { "function* inner() { try { yield 1; } catch (e) { print(\"inner caught\", e); yield 2; } } function* outer() "
          "{ yield* inner(); } var it = outer(); it.next(); var r = it.throw(6); print(r.value, r.done);",
            "inner caught 6\n2 false\n" },
        { "var iter = { [Symbol.iterator]() { return this; }, next() { return { value: 1, done: false }; }, return() { "
          "print(\"return called\"); return {}; } }; function* outer() { yield* iter; } var it = outer(); it.next(); "
          "try { it.throw(1); } catch (e) { print(e.message); }",
            "return called\niterator does not have a throw method\n" },
        { "var result = { value: 1, done: false }; var iter = { [Symbol.iterator]() { return this; }, next() { return "
          "result; } }; function* outer() { yield* iter; } print(outer().next() === result);",
            "true\n" },
        { "var iter = { [Symbol.iterator]() { return this; }, next() { return { value: 1, done: false }; } }; "
          "function* outer() { yield* iter; } var it = outer(); it.next(); var r = it.return(3); print(r.value, "
          "r.done);",
            "3 true\n" },
        // yield* over an array answers the result objects of an array iterator.
        { "function* g() { var r = yield* [1, 2]; print(\"returned\", r); } for (var v of g()) print(v); var it = g(); "
          "var r = it.next(); print(r.value, r.done); it.next(); r = it.next(); print(r.value, r.done);",
            "1\n2\nreturned undefined\n1 false\nreturned undefined\nundefined true\n" },
        // A generator function inherits from %GeneratorFunction.prototype%.
        { "function* g() {} var o = { *m() {} }; print(g.constructor === Function, g.constructor.name, "
          "o.m.constructor.name);",
            "false GeneratorFunction GeneratorFunction\n" },
        // A generator whose next was replaced is stepped through the replacement.
        { "function* g() { yield 1; } var it = g(); it.next = function () { print(\"own next\"); return { done: true "
          "}; }; "
          "for (var v of it) print(v);",
            "own next\n" },
        // A generator method as an object's iterator; finally blocks inside a loop over an array.
        { "var o = { *[Symbol.iterator]() { yield 1; yield 2; } }; for (var v of o) print(v); print([...o].length);",
            "1\n2\n2\n" },
        { "function* g() { for (var x of [1, 2, 3]) { try { yield x; } finally { print(\"f\", x); } } } "
          "for (var v of g()) { if (v == 2) break; }",
            "f 1\nf 2\n" },
        // Generator functions are no constructors; each call makes a new generator.
        { "function* g() {} try { new g(); } catch (e) { print(e.name); } var a = g(), b = g(); print(a === b, a.next "
          "=== b.next);",
            "TypeError\nfalse true\n" },
        // Parameters and patterns: the prologue binds them before the generator is made.
        { "function* g(x, [y], ...rest) { yield x + y; yield rest.length; yield arguments.length; } var it = g(1, [2], "
          "3, 4); "
          "print(it.next().value, it.next().value, it.next().value);",
            "3 2 4\n" },
        { "function* n() { yield 1; yield 2; yield 3; } var [x, y] = n(); var [p, ...q] = n(); print(x, y, p, "
          "q.length); "
          "function* g() { var [a, b] = yield; print(a, b); } var it = g(); it.next(); it.next([7, 8]);",
            "1 2 1 2\n7 8\n" },
        // Spread, methods, expressions and the prototype of generator functions.
        { "function* g() { yield 1; yield 2; } var a = [...g(), 3]; print(a.length, a[0], a[1], a[2]);", "3 1 2 3\n" },
        { "var o = { *m() { yield this.v; }, v: \"method\" }; print(o.m().next().value); var e = function* () { yield "
          "\"expression\"; }; print(e().next().value);",
            "method\nexpression\n" },
        { "function* g() {} g.prototype.own = \"own\"; print(typeof g.prototype, g().own, g().next === "
          "g.prototype.next, \"next\" in g());",
            "object own true true\n" },
        { "function* g() {} var o = {}; g.prototype = 1; print(typeof g().next);", "function\n" },
    };
    for (Case const& test : cases) {
        Outcome outcome = run(test.source);
        EXPECT_EQ(outcome.status, 0) << test.source << "\n" << outcome.err;
        EXPECT_EQ(outcome.out, test.out) << test.source;
        EXPECT_EQ(outcome.err, "") << test.source;
    }
}

// A generator's endless loop meets the step budget like any other, also inside catch and
// finally, and the termination passes its catch blocks, its finally blocks and its caller's.
TEST(Shell, endless_loops_in_generators_end_in_the_interrupt)
{
    Options options;
    options.steps = 100000;
    char const* const loops[] = {
        "function* g() { while (true) {} } g().next();",
        "function* g() { try { yield 1; while (true) {} } catch (e) { print('caught'); } } for (var v of g()) {}",
        "function* g() { try { throw 1; } catch (e) { while (true) {} } } g().next();",
        "function* g() { try { yield 1; } finally { while (true) {} } } var it = g(); it.next(); it.return(2);",
        "function* g() { try { while (true) {} } finally { print('finally'); } } try { g().next(); } catch (e) { "
        "print('caught'); }",
        "function* g() { try { yield 1; } catch (e) { print('caught'); } } function* d() { yield* g(); while (true) {} "
        "} "
        "try { for (var v of d()) {} } catch (e) { print('outer'); }",
    };
    for (char const* source : loops) {
        Outcome outcome = run(source, options);
        EXPECT_EQ(outcome.status, 3) << source;
        EXPECT_EQ(outcome.out, "") << source;
        EXPECT_EQ(outcome.err, "Script terminated: interrupted\n") << source;
    }
}

// A million generators each delegating to the one before: the resumption nests one native
// frame per level, so the chain ends in the stack-limit RangeError, never in a crash.
TEST(Shell, a_million_nested_delegations_end_in_the_stack_limit)
{
    Outcome outcome = run("var f = function* (inner) { yield* inner; }; var it = (function* () { yield 1; })(); "
                          "for (var i = 0; i < 1000000; i++) { it = f(it); } "
                          "try { it.next(); } catch (e) { print(e.name, e.message); } print(it.next().done);");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "RangeError Maximum call stack size exceeded\ntrue\n");
}

// Module files: relative specifiers resolve against the importing file, each file is loaded
// once however it is named, a module may import its own file, and a missing or malformed file
// ends loading with its error.
TEST(Shell, modules_load_their_imports_from_files_once_each)
{
    namespace fs = std::filesystem;
    fs::path const folder = fs::temp_directory_path() / ("ozmin-modules-" + std::to_string(::getpid()));
    fs::create_directories(folder / "lib");
    auto write = [&](char const* name, char const* text) { std::ofstream(folder / name) << text; };
    write("lib/a.js", "import { b } from '../b.js'; import '../lib/../b.js'; export let a = 'a' + b;");
    write("b.js", "print('b runs'); export let b = 'b';");
    write("self.js", "import * as self from './self.js'; export let x = 1; print(typeof self, self.x);");
    write("broken.js", "export let = 1;");
    write("late.js", "print('late starts'); await null; print('late ends'); export let done = true;");
    write("fails.js", "await null; throw new RangeError('late failure');");
    struct ModuleCase {
        char const* source;
        int status;
        char const* out;
        char const* err;
    };
    ModuleCase const cases[] = {
        { "import { a } from './lib/a.js'; import { b } from './b.js'; print(a, b);", 0, "b runs\nab b\n", "" },
        { "import './self.js';", 0, "object 1\n", "" },
        { "import './nowhere.js';", 1, "", "" },
        { "import './broken.js';", 1, "", "" },
        { "import 'bare';", 1, "", "TypeError: Cannot find module 'bare'\n" },
        { "let x = 1; print(x, this);", 0, "1 undefined\n", "" },
        { "print(typeof import.meta, import.meta === import.meta, Object.getPrototypeOf(import.meta));", 0,
            "object true null\n", "" },
        // Top-level await: the shell drains the jobs, then reports an evaluation that was rejected.
        { "import { done } from './late.js'; print('main', done);", 0, "late starts\nlate ends\nmain true\n", "" },
        { "import './fails.js'; print('never');", 1, "", "RangeError: late failure\n" },
        { "print('before'); await Promise.reject(new TypeError('own failure'));", 1, "before\n",
            "TypeError: own failure\n" },
        { "await new Promise(() => {}); print('never');", 0, "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        std::ostringstream out;
        std::ostringstream err;
        Options options;
        options.module = true;
        Shell shell(options, out, err);
        EXPECT_EQ(shell.run_module(c.source, (folder / "main.js").string()), c.status);
        EXPECT_EQ(out.str(), c.out);
        if (c.status == 0 || *c.err != 0) {
            EXPECT_EQ(err.str(), c.err);
        }
    }
    fs::remove_all(folder);
}

// import(): the options bag is checked in order, every failure rejects the promise, and a
// module that loads, links and evaluates fulfils it with its namespace, once per module.
TEST(Shell, dynamic_import_checks_its_options_and_settles_with_the_namespace)
{
    namespace fs = std::filesystem;
    fs::path const folder = fs::temp_directory_path() / ("ozmin-import-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto write = [&](char const* name, char const* text) { std::ofstream(folder / name) << text; };
    write("b.js", "print('b runs'); export let b = 'b';");
    write("late.js", "await null; export let done = 'late';");
    write("throws.js", "throw new RangeError('module failed');");
    write("broken.js", "export let = 1;");
    std::string const report = ".then(ns => print('ok', Object.keys(ns)), e => print(e.name + ': ' + e.message));";
    struct ImportCase {
        std::string source;
        std::string out;
    };
    ImportCase const cases[] = {
        { "import('./b.js')" + report, "b runs\nok b\n" },
        { "import('./b.js', 5)" + report, "TypeError: import: expected object or undefined, got number\n" },
        { "import('./b.js', { with: 'json' })" + report,
            "TypeError: import: expected object or undefined, got string\n" },
        { "import('./b.js', { with: { type: 'json' } })" + report, "TypeError: Unsupported import attributes\n" },
        { "import('./b.js', { with: { type: 1 } })" + report,
            "TypeError: import: an import attribute value must be a string\n" },
        { "import('./b.js', {})" + report, "b runs\nok b\n" },
        { "import('./b.js', { with: undefined })" + report, "b runs\nok b\n" },
        { "import({ toString() { throw new EvalError('no text'); } }, { get with() { print('read'); } })" + report,
            "EvalError: no text\n" },
        { "import('./b.js', { get with() { throw new URIError('no with'); } })" + report, "URIError: no with\n" },
        { "import('./nowhere.js')" + report,
            "TypeError: Cannot find module '" + (folder / "nowhere.js").string() + "'\n" },
        { "import('./broken.js')" + report, "SyntaxError: Unexpected token\n" },
        { "import('./throws.js')" + report + "import('./throws.js')" + report,
            "RangeError: module failed\nRangeError: module failed\n" },
        { "Promise.all([import('./b.js'), import('./b.js')]).then(([x, y]) => print(x === y, x.b));",
            "b runs\ntrue b\n" },
        { "import('./late.js').then(ns => print(ns.done));", "late\n" },
        { "let p = import('./b.js'); print(p instanceof Promise, p !== import('./b.js'));", "true true\nb runs\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        std::ostringstream out;
        std::ostringstream err;
        Shell shell(Options {}, out, err);
        shell.set_script_path((folder / "main.js").string());
        EXPECT_EQ(shell.run_source(c.source), 0) << err.str();
        EXPECT_EQ(out.str(), c.out);
    }
    fs::remove_all(folder);
}
}
}

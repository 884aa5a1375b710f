/*
 * Runs the syntax-directed walks over small sources and compares their answers with tables of
 * expected results. Most cases are analysed first, then a node is picked from the tree and handed
 * to the walk under test. Walks that report identifiers have the names joined into one string, so
 * order and repeats count as well as membership. The last test calls the parser and the semantic
 * builder directly on a generated source whose expression is very deep.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/function_definitions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/testing/analysed_source.h"

namespace ozmin::vm {
namespace {

using testing::analyse;
using vellum::ast::NodeKind;

TEST(FunctionDefinitions, find_closures_in_parameter_lists)
{
    struct Case {
        std::string_view source;
        bool closure;
        bool expressions;
    };
    // A row with a closure also has expressions, but not the reverse: `g(b)` is a default without
    // a closure. In `{[(() => 'k')()]: v}` there is no default at all; the computed key alone
    // makes both answers true. Nesting as in `{a: [b]}` counts for neither.
    Case const cases[] = {
        { "function f(a, b) {}", false, false },
        { "function f(a = 1, {b} = {}) {}", false, true },
        { "function f(a = () => 1) {}", true, true },
        { "function f(a = class {}) {}", true, true },
        { "function f(a = function () {}) {}", true, true },
        { "function f(a = { m() {} }) {}", true, true },
        { "function f({[(() => 'k')()]: v}) {}", true, true },
        { "function f(a = g(b => b)) {}", true, true },
        { "function f(a = g(b)) {}", false, true },
        { "function f(...[a = () => 0]) {}", true, true },
        { "function f({a: [b]}) {}", false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const text = analyse(c.source);
        // A failed ASSERT leaves the whole test, so later rows do not run; a failed EXPECT below
        // lets the loop go on.
        ASSERT_TRUE(text->ok());
        // The expected values describe the list of `f` itself, so the lookup must yield that one
        // and not the list of a method or function nested in a default.
        auto const* parameters = text->find(NodeKind::FormalParameters);
        EXPECT_EQ(parameters_contain_closure(parameters), c.closure);
        EXPECT_EQ(has_parameter_expressions(parameters), c.expressions);
    }
}

TEST(FunctionDefinitions, list_bound_names_of_patterns_in_source_order)
{
    struct Case {
        std::string_view source;
        std::string_view names;
    };
    // Only binding positions count. In the third row `b` is a property key, the hole is skipped
    // and `x` belongs to an arrow inside a default, which leaves `a c d e`. In the last two rows
    // `b` and `k` are merely read.
    Case const cases[] = {
        { "var {} = o;", "" },
        { "var [ , ...r] = o;", "r" },
        { "var {a, b: [c, , d = (x) => x], ...e} = o;", "a c d e" },
        { "var [a = b, {c: {d}}] = o;", "a d" },
        { "var {[k]: v} = o;", "v" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const text = analyse(c.source);
        ASSERT_TRUE(text->ok());
        auto const* pattern = text->find(NodeKind::VariableDeclarator)->a;
        std::string names;
        for_each_bound_identifier(pattern, [&](vellum::ast::Node const* identifier) {
            names += names.empty() ? "" : " ";
            names += identifier->text_view();
        });
        EXPECT_EQ(names, c.names);
        // An empty expected string stands for a pattern that declares nothing, so one column
        // serves both functions.
        EXPECT_EQ(pattern_declares_name(pattern), !c.names.empty());
    }
}

TEST(FunctionDefinitions, list_the_var_declared_names_of_a_body)
{
    struct Case {
        std::string_view source;
        std::string_view names;
    };
    // The names of functions and catch parameters are not reported: `g` and `e` are absent, though
    // `var c` inside the catch block is listed. Repeated declarations are kept, so `var x; var x;`
    // gives `x x`.
    Case const cases[] = {
        { "var a = 1, [b, {c}] = o;", "a b c" },
        { "for (var i = 0;;) {} for (var k in o) {} for (var [v] of o) {}", "i k v" },
        { "try { var t; } catch (e) { var c; } finally { var f; }", "t c f" },
        { "l: { var l1; } m: var m1;", "l1 m1" },
        { "if (x) var a; else { var b; } while (x) var w; do var d; while (x);", "a b w d" },
        { "switch (x) { case 1: var s1; default: { var s2; } }", "s1 s2" },
        { "with (o) { var w1; }", "w1" },
        { "function g() { var inner; } var after;", "after" },
        { "let l; const k = 1; class C { static { var s; } } (() => { var a; });", "" },
        { "for (let i;;) { var body; } for (const k of o) {}", "body" },
        { "var x; var x;", "x x" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const text = analyse(c.source);
        // The streamed message is evaluated only when the assertion fails, so a source without
        // diagnostics does not reach `front()`.
        ASSERT_TRUE(text->ok()) << text->source.diagnostics().front().message;
        std::string names;
        for_each_var_declared_identifier(text->program()->list, [&](vellum::ast::Node const* identifier) {
            names += names.empty() ? "" : " ";
            names += identifier->text_view();
        });
        EXPECT_EQ(names, c.names);
    }
    // `export` is allowed only in a module, so this case cannot share the loop above, which passes
    // no source kind.
    auto const module = analyse("export var e1, e2; export let n;", SourceDescription { SourceKind::Module });
    ASSERT_TRUE(module->ok());
    std::string names;
    for_each_var_declared_identifier(
        module->program()->list, [&](vellum::ast::Node const* identifier) { names += identifier->text_view(); });
    EXPECT_EQ(names, "e1e2");
}

TEST(FunctionDefinitions, tell_reference_free_expressions_and_the_slot_arguments_object)
{
    struct Case {
        std::string_view expression;
        bool free;
    };
    // `s` is held in a slot, `e` is not; `arguments` is the slot-held object.
    Case const cases[] = {
        { "1 + 2 * 3", true },
        { "-s", true },
        { "!(s && 'x') ? 1n : null", true },
        { "s in s", false },
        { "s instanceof s", false },
        { "typeof s", false },
        { "e", false },
        { "s + e", false },
        { "arguments", true },
        { "s.p", false },
        { "f()", false },
        { "/re/", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expression);
        // The wrapper makes `s` and `e` resolve to symbols of `g`, while `arguments` has no
        // declaration to resolve to. That is what the two callbacks below tell apart.
        auto const text = analyse("function g(s) { var e; return " + std::string(c.expression) + "; }");
        ASSERT_TRUE(text->ok());
        auto const& scoping = text->scoping();
        auto const* argument = text->find(NodeKind::ReturnStatement)->a;
        EXPECT_EQ(
            is_reference_free(
                argument, text->nodes(), scoping,
                [&](vellum::semantic::SymbolId symbol) { return scoping.symbol_name(symbol) == "s"; },
                [](vellum::semantic::OptionalId<vellum::semantic::SymbolId> symbol) { return !symbol.has_value(); }),
            c.free);
    }

    auto const text = analyse("function f() { { let arguments; } } var arguments;");
    ASSERT_TRUE(text->ok());
    auto const& scoping = text->scoping();
    auto const inner = *text->symbol("arguments", 0);
    auto const outer = *text->symbol("arguments", 1);
    // The `let` lives in the inner block, whose parent is the scope of `f`.
    auto const function_scope = *scoping.scope_parent(scoping.symbol_scope(inner));
    // The four answers in turn: a binding declared inside the function hides its arguments object;
    // one declared outside is itself hidden by that object; an unresolved name means the object;
    // without a slot the answer is false even for an unresolved name.
    EXPECT_FALSE(arguments_is_slot_object(scoping, inner, function_scope));
    EXPECT_TRUE(arguments_is_slot_object(scoping, outer, function_scope));
    EXPECT_TRUE(arguments_is_slot_object(scoping, {}, function_scope));
    EXPECT_FALSE(arguments_is_slot_object(scoping, {}, std::nullopt));
}

TEST(FunctionDefinitions, walk_a_million_long_chain_without_recursing)
{
    // Addition groups to the left, so each `+s` puts one more binary node on top of the tree: a
    // million levels, with the first `s` at the bottom.
    std::string source = "function g(s) { return s";
    for (int i = 0; i < 1'000'000; ++i) {
        source += "+s";
    }
    source += "; }";
    vellum::StringArena arena;
    auto parsed = vellum::parse(source, arena, {}, vellum::SourceType::Script);
    ASSERT_TRUE(parsed.diagnostics.empty());
    auto const semantic = vellum::semantic::semantic_build(parsed, source);
    ASSERT_TRUE(semantic.errors.empty());
    auto const* body = parsed.program->list[0]->c;
    auto const* chain = body->list[0]->a;
    // Every identifier is reported as slot-held, so no operand can settle the answer early and the
    // walk has to reach the bottom of the chain.
    EXPECT_TRUE(is_reference_free(
        chain, semantic.nodes, semantic.scoping, [](vellum::semantic::SymbolId) { return true; },
        [](vellum::semantic::OptionalId<vellum::semantic::SymbolId>) { return false; }));
    // With no closure to find, false can be returned only after the whole chain has been searched.
    EXPECT_FALSE(expression_contains_closure(chain));
}

}
}

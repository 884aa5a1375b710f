/*
 * Checks the environment flags of functions in two ways: against tables of expected values, and by
 * comparing what the semantic analysis recorded on a function's scope with what the reference walk
 * finds in the same tree. Sources are parsed and analysed first, then a function node is picked
 * and its parameters and body are handed to the walk. The comparison runs over whole programs, so
 * nested functions and arrows are checked along with the outermost one. Two large generated
 * sources cover deep nesting and long expressions.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/testing/analysed_source.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/function_environment_use.h"

namespace ozmin::vm {
namespace {

using vellum::ast::NodeKind;

// What the semantic analysis recorded for `function` (a function, method or arrow node).
FunctionEnvironmentUse recorded_use(testing::AnalysedText const& text, vellum::ast::Node const* function)
{
    auto const scope = text.nodes().scope_of(vellum::semantic::NodeId::from_u32(function->node_id));
    EXPECT_TRUE(scope.has_value());
    // EXPECT_TRUE does not end the function, so a missing scope must not be dereferenced here. The
    // default flags let the caller's comparisons go on.
    return scope ? function_environment_use_of(text.scoping(), *scope) : FunctionEnvironmentUse {};
}

// The flags the analysis recorded for every function and arrow of `text` are those of the
// reference walk over that function.
void expect_analysis_agrees_with_the_walk(testing::AnalysedText const& text)
{
    // Goes through the node ids from 0 up, so functions at any nesting depth are reached without a
    // traversal of the tree. Methods are covered as well, since the function of a method is a node
    // of its own.
    for (std::uint32_t i = 0; i < text.nodes().size(); ++i) {
        auto const id = vellum::semantic::NodeId::from_u32(i);
        auto const kind = text.nodes().kind(id);
        if (kind != vellum::semantic::from_ast(NodeKind::FunctionDeclaration)
            && kind != vellum::semantic::from_ast(NodeKind::FunctionExpression)
            && kind != vellum::semantic::from_ast(NodeKind::ArrowFunctionExpression)) {
            continue;
        }
        auto const* function = text.nodes().node(id);
        // A function with no body is left out of the comparison.
        if (function->c == nullptr) {
            continue;
        }
        // The start offset tells which function of the source failed, as one text may hold many.
        SCOPED_TRACE(function->span.start);
        // An arrow is walked here as the root, so its own code is at depth 0. For `() => () =>
        // this` the outer arrow needs the `this` environment and the inner one does not.
        auto const walked = analyze_function_environment_use(function->b, function->c);
        auto const recorded = recorded_use(text, function);
        EXPECT_EQ(recorded.needs_this_environment, walked.needs_this_environment);
        EXPECT_EQ(recorded.uses_arguments, walked.uses_arguments);
        EXPECT_EQ(recorded.arguments_in_nested_scope, walked.arguments_in_nested_scope);
        EXPECT_EQ(recorded.has_loop, walked.has_loop);
    }
}

// The table pairs near-identical sources that differ in one respect: `this` directly in the
// function or in an arrow, eval called directly or through `(0, eval)`, `arguments` in an arrow or
// in a nested function. A change to one rule of the walk should therefore fail just the rows about
// that rule.
TEST(FunctionEnvironmentUse, flags_what_the_function_needs_of_its_environment)
{
    struct Case {
        std::string_view source; // The first function (or the method `m`) is analysed.
        bool this_environment;
        bool arguments;
        bool arguments_nested;
    };
    // For `() => () => arguments` the walk reaches the name at depth 2, which sets both
    // `arguments` flags. In the class with a computed key `[this.k]`, a field and a static block,
    // the key is visited at depth 0 and the other two are not visited, so all three columns are
    // false.
    Case const cases[] = {
        { "function f() { return this.x; }", false, false, false },
        { "function f() { return () => this.x; }", true, false, false },
        { "function f() { return new.target; }", true, false, false },
        { "function f() { return arguments; }", false, true, false },
        { "function f() { return arguments.length; }", false, true, false },
        { "function f() { return () => arguments[0]; }", false, true, true },
        { "function f() { return () => () => arguments; }", false, true, true },
        { "function f() { function g() { return arguments; } }", false, false, false },
        { "function f() { return function () { return arguments; }; }", false, false, false },
        { "function f() { return { m() { return arguments; } }; }", false, false, false },
        // DEVIATION: a direct eval keeps the function environment as well.
        { "function f(s) { eval(s); }", true, true, true },
        { "function f(s) { (eval)(s); }", true, true, true },
        { "function f(s) { (0, eval)(s); }", false, false, false },
        { "function f(s) { eval?.(s); }", false, false, false },
        { "function f(s) { return () => () => eval(s); }", true, true, true },
        { "function f() { return () => { class C extends (this.B) {} }; }", true, false, false },
        { "function f() { return () => new.target; }", true, false, false },
        { "function f() { return { get m() { return super.m; } }; }", false, false, false },
        { "function f(a = () => this) {}", true, false, false },
        { "function f(a = arguments) {}", false, true, false },
        { "function f() { class C extends (arguments[0]) { m() { return arguments; } } }", false, true, false },
        { "function f() { class C { [this.k]() {} x = this; static { this; } } }", false, false, false },
        { "function f() { class C { [(() => this)()]() {} } }", true, false, false },
        { "function f(o) { ({arguments} = o); }", false, true, false },
        { "function f() { arguments++; }", false, true, false },
        { "function f() { var arguments; return arguments; }", false, true, false },
        { "function f() { for (const x of arguments) { () => x; } }", false, true, false },
        { "function f() { try {} catch ({ a = () => this }) {} }", true, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const text = testing::analyse(c.source);
        // Stops at a source that does not parse or analyse, before a function is looked up in its
        // tree.
        ASSERT_TRUE(text->ok()) << text->source.diagnostics().front().message;
        auto const* function = text->find(NodeKind::FunctionDeclaration);
        auto const use = analyze_function_environment_use(function->b, function->c);
        EXPECT_EQ(use.needs_this_environment, c.this_environment);
        EXPECT_EQ(use.uses_arguments, c.arguments);
        EXPECT_EQ(use.arguments_in_nested_scope, c.arguments_nested);
        // The walk keeps depths on its own stack and leaves this start value alone. Were it
        // changed, the walk of the body after the parameters would start at the wrong depth.
        EXPECT_EQ(use.arrow_depth, 0u);
        // The table has no column for loops, but this comparison includes that flag.
        expect_analysis_agrees_with_the_walk(*text);
    }
}

// Only a function with a loop of its own (outside nested arrows and functions) can keep
// captures, so the compiler looks for them only then.
TEST(FunctionEnvironmentUse, notes_a_loop_of_the_functions_own_code)
{
    struct Case {
        std::string_view source;
        bool has_loop;
    };
    // The `do` loop inside an `if` shows that nesting in other statements does not hide a loop.
    // The last four rows put the loop in an arrow, a declaration, a function expression and a
    // method, where it does not count for `f`.
    Case const cases[] = {
        { "function f() { return 1; }", false },
        { "function f() { while (a) {} }", true },
        { "function f() { if (a) { do {} while (b); } }", true },
        { "function f(o) { for (const k in o) {} }", true },
        { "function f(o) { for (const k of o) {} }", true },
        { "function f() { for (;;) break; }", true },
        { "function f() { return () => { for (;;) break; }; }", false },
        { "function f() { function g() { while (a) {} } }", false },
        { "function f() { return function () { for (;;) break; }; }", false },
        { "function f() { class C { m() { while (a) {} } } }", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const text = testing::analyse(c.source);
        ASSERT_TRUE(text->ok()) << text->source.diagnostics().front().message;
        auto const* function = text->find(NodeKind::FunctionDeclaration);
        EXPECT_EQ(analyze_function_environment_use(function->b, function->c).has_loop, c.has_loop);
        expect_analysis_agrees_with_the_walk(*text);
    }
}

// `super` sets the flag at depth 0 already, unlike `this`, so both the property form and the call
// form are found directly in a method.
TEST(FunctionEnvironmentUse, finds_super_in_methods_and_field_initializers)
{
    auto const text = testing::analyse("class A extends B { m() { return super.m(); } constructor() { super(); } }");
    ASSERT_TRUE(text->ok());
    // Index 0 is `m` with `super.m()` and index 1 is the constructor with `super()`, in source
    // order.
    for (std::uint32_t nth : { 0u, 1u }) {
        auto const* method = text->find(NodeKind::MethodDefinition, nth)->b;
        auto const use = analyze_function_environment_use(method->b, method->c);
        EXPECT_TRUE(use.needs_this_environment);
        EXPECT_FALSE(use.uses_arguments);
    }
    expect_analysis_agrees_with_the_walk(*text);

    struct Case {
        std::string_view initializer;
        bool this_environment;
        bool arguments;
    };
    // `this.x` stands at depth 0 and sets nothing, `() => this` is met at depth 1 and does, and
    // `super.x` needs no arrow.
    Case const fields[] = { { "this.x", false, false }, { "() => this", true, false }, { "super.x", true, false },
        { "() => 1", false, false } };
    for (auto const& c : fields) {
        SCOPED_TRACE(c.initializer);
        auto const field = testing::analyse("class A extends B { f = " + std::string(c.initializer) + "; }");
        ASSERT_TRUE(field->ok());
        // A fresh result for each case, because the walk only adds flags and one set by an earlier
        // initializer would stay.
        FunctionEnvironmentUse use;
        analyze_expression_environment_use(field->find(NodeKind::PropertyDefinition)->b, use);
        EXPECT_EQ(use.needs_this_environment, c.this_environment);
        EXPECT_EQ(use.uses_arguments, c.arguments);
    }
}

// Arrows nest, and the flags pass outward through them to the first function that is not an
// arrow; field initializers, static blocks, methods and nested functions stop them.
TEST(FunctionEnvironmentUse, the_analysis_records_what_the_walk_finds_for_every_function_and_arrow)
{
    // In the source with `eval(s)` inside an arrow of `g`, the eval sets the flags of `g` and
    // stops there, so `f` needs `this` just for its own `() => this`. In the second source the
    // `for (;;)` counts as a loop of the middle arrow and not of `f`.
    std::string_view const sources[] = {
        "function f() { return () => () => this; }",
        "function f() { return () => { () => arguments; for (;;) {} }; }",
        "var o = { m() { a => { b => super.x; }; while (c) {} } };",
        "function f() { return () => function () { return () => new.target; }; }",
        "function f(a = () => arguments, b = this) { do {} while (0); }",
        "function f() { class C { x = () => this; static { () => this; for (;;) {} } m() { () => this; } } }",
        "function f() { class C extends (() => this)() { [(() => arguments)()] = 1; } }",
        "function f(s) { function g() { () => eval(s); } return () => this; }",
        "function f() { return () => { for (const x of arguments) {} }; }",
        "() => { () => this; }; function g() { this; }",
        "class A extends B { constructor() { (() => super())(); } m() { return () => super.m(); } }",
        "var o = { m() { return () => () => arguments; }, get g() { for (;;) {} } };",
        "function f() { try { () => this; } catch { () => arguments; } finally { for (;;) {} } }",
    };
    for (std::string_view source : sources) {
        SCOPED_TRACE(source);
        auto const text = testing::analyse(source);
        ASSERT_TRUE(text->ok()) << text->source.diagnostics().front().message;
        expect_analysis_agrees_with_the_walk(*text);
    }
    // Each step of the analysis outward sets a flag or stops, so a million uses in the
    // innermost of a thousand nested arrows take a million steps, not a billion. (Each name
    // would be resolved through the thousand scopes, so the names are few.)
    std::string deep = "function f() { return ";
    // The thousand arrows all lie in `f`, so a use in the innermost one is at depth 1000 as seen
    // from `f`.
    for (int i = 0; i < 1000; ++i) {
        deep += "() => ";
    }
    // `arguments` stands at both ends of the array, before and after the million uses of `this`,
    // so the name is looked up just twice.
    deep += "[arguments, ";
    for (int i = 0; i < 1'000'000; ++i) {
        deep += "this, ";
    }
    deep += "arguments]; }";
    auto const text = testing::analyse(deep);
    ASSERT_TRUE(text->ok()) << text->source.diagnostics().front().message;
    auto const* function = text->find(NodeKind::FunctionDeclaration);
    auto const use = recorded_use(*text, function);
    EXPECT_TRUE(use.needs_this_environment);
    EXPECT_TRUE(use.arguments_in_nested_scope);
    // Arrows are counted from 0, outermost first. Arrow 998 encloses one more arrow, from which
    // `this` must still be reachable.
    EXPECT_TRUE(recorded_use(*text, text->find(NodeKind::ArrowFunctionExpression, 998)).needs_this_environment);
    // Arrow 999 is the innermost: `this` is in its own code, with no arrow between, so it keeps
    // the flag clear.
    EXPECT_FALSE(recorded_use(*text, text->find(NodeKind::ArrowFunctionExpression, 999)).needs_this_environment);
}

// `a+a+a` groups to the left, so each added operand makes the tree one level deeper. A walk that
// called itself per level would use up the native stack here, while this one keeps its pending
// nodes in a container.
TEST(FunctionEnvironmentUse, walks_a_million_long_chain_without_recursing)
{
    std::string source = "function f() { return a";
    for (int i = 0; i < 1'000'000; ++i) {
        source += "+a";
    }
    // The arrow is the last operand, and its `arguments` is the only use in the source that sets a
    // flag.
    source += "+(() => arguments); }";
    vellum::StringArena arena;
    // Parsed without the semantic analysis, since the reference walk needs just the tree.
    auto parsed = vellum::parse(source, arena, {}, vellum::SourceType::Script);
    ASSERT_TRUE(parsed.diagnostics.empty());
    auto const* function = parsed.program->list[0];
    auto const use = analyze_function_environment_use(function->b, function->c);
    EXPECT_TRUE(use.arguments_in_nested_scope);
}

}
}

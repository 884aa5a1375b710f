/*
 * Checks which outer bindings are chosen for stack copies, by compiling small sources down to
 * their scope tables and comparing the kept names as one string. A helper finds the function
 * called `f` in each source, runs the selection on it and also checks the result against the
 * separate loop analysis. The table of cases covers both accepted and rejected bindings, and the
 * order of names in the expected string is part of the check. The last test builds its tables
 * directly and feeds in a very deep expression, to show that the walk does not depend on the depth
 * of the call stack.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/testing/analysed_source.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/function_environment_use.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/kept_captures.h"

namespace ozmin::vm {
namespace {

using vellum::ast::NodeKind;

// The names kept by the function named `f`, joined by spaces.
std::string kept_names(std::string_view source)
{
    auto const text = testing::analyse(source);
    EXPECT_TRUE(text->ok()) << text->source.diagnostics().front().message;
    ScopeAnalysis analysis(text->nodes(), text->scoping());
    vellum::ast::Node const* function = nullptr;
    // Both kinds are searched because one case introduces `f` as a function expression inside a
    // `with`. The inner loop ends when `find` returns null, and if several functions are called
    // `f` the last one found is used.
    for (auto kind : { NodeKind::FunctionDeclaration, NodeKind::FunctionExpression }) {
        for (std::uint32_t nth = 0; auto const* node = text->find(kind, nth); ++nth) {
            if (node->a != nullptr && node->a->text_view() == "f") {
                function = node;
            }
        }
    }
    EXPECT_NE(function, nullptr);
    std::string names;
    // Names are joined in the order of selection, so the comparison fails on a wrong order as well
    // as on a wrong set.
    for (auto const symbol : kept_captures_of(function, analysis)) {
        names += names.empty() ? "" : " ";
        names += text->scoping().symbol_name(symbol);
    }
    // The compiler does not look for them in a function without a loop of its own.
    EXPECT_TRUE(analyze_function_environment_use(function->b, function->c).has_loop || names.empty());
    return names;
}

TEST(KeptCaptures, keeps_unwritten_outer_bindings_read_inside_loops)
{
    // Both views point at string literals, which live as long as the program.
    struct Case {
        std::string_view source;
        std::string_view kept;
    };
    // An empty string means that nothing is kept. The two long cases declare nine constants, one
    // more than the limit: reading `j` first drops `i`, while reading `j` last drops `j`, so the
    // order of reads counts and not that of declarations. Other pairs differ in one property, such
    // as `var v` in a plain function, which is kept, and in a generator, which is not.
    Case const cases[] = {
        { "function outer() { const k = {a: 1}; function f() { for (;;) { k.a; k.a; } } }", "k" },
        { "function outer() { let k = 1; function f() { while (c) k; } k = 2; }", "" },
        { "function outer() { let k = 1; function f() { while (c) k; } function g() { k = 2; } }", "" },
        { "function outer() { const k = 1; function f() { k; } }", "" },
        { "function outer() { const k = 1; function f() { for (;;) { () => k; } } }", "" },
        { "function outer() { const a = 1, b = 2, c = 3, d = 4, e = 5, g = 6, h = 7, i = 8, j = 9;"
          " function f() { do { j; a; b; c; d; e; g; h; i; } while (0); } }",
            "j a b c d e g h" },
        { "function outer() { const a = 1, b = 2, c = 3, d = 4, e = 5, g = 6, h = 7, i = 8, j = 9;"
          " function f() { do { a; b; c; d; e; g; h; i; j; } while (0); } }",
            "a b c d e g h i" },
        { "function outer() { const k = 1; async function f() { for (;;) k; } }", "" },
        { "function outer() { const k = 1; function* f() { for (;;) k; } }", "" },
        { "function* outer() { var v; function f() { for (;;) v; } }", "" },
        { "function outer() { var v; function f() { for (;;) v; } }", "v" },
        { "function outer(p) { function f() { for (;;) p; } }", "p" },
        { "async function outer(p) { function f() { for (;;) p; } }", "" },
        { "const top = 1; function f() { for (;;) top; }", "" },
        { "function outer() { const k = 1; function f(s) { eval(s); for (;;) k; } }", "" },
        { "function outer(o) { const k = 1; with (o) { var f = function f() { for (;;) k; }; } }", "" },
        { "function outer() { const k = 1; function f() { const own = 2; for (;;) own; } }", "" },
        { "function outer() { const k = 1; function f() { for (const x of k) x; } }", "k" },
        { "function outer() { function g() {} function f() { for (;;) g(); } }", "g" },
        { "function outer() { { function g() {} } function f() { for (;;) g(); } }", "" },
        { "function outer() { class K {} function f() { for (;;) new K(); } }", "K" },
        { "function outer() { var v; { function v() {} } function f() { for (;;) v; } }", "" },
        { "function outer() { const k = 1; function f(a = k) { for (;;); } }", "" },
    };
    for (auto const& c : cases) {
        // Adds the source text to a failure message, since all cases share the same assertion.
        SCOPED_TRACE(c.source);
        EXPECT_EQ(kept_names(c.source), c.kept);
    }
}

TEST(KeptCaptures, collects_a_million_long_chain_in_a_loop_without_recursing)
{
    // Grows to `k+k+k...` with a million additions. Since `+` groups to the left, the tree is
    // about a million nodes deep, and a walk that recursed per level would risk exhausting the
    // stack.
    std::string source = "function outer() { const k = 1; function f() { for (;;) { k";
    for (int i = 0; i < 1'000'000; ++i) {
        source += "+k";
    }
    source += "; } } }";
    // Declared before the parse result and so destroyed after it.
    vellum::StringArena arena;
    auto parsed = vellum::parse(source, arena, {}, vellum::SourceType::Script);
    // Stops the test here on a syntax error, because the steps below index into the tree.
    ASSERT_TRUE(parsed.diagnostics.empty());
    auto const semantic = vellum::semantic::semantic_build(parsed, source);
    ASSERT_TRUE(semantic.errors.empty());
    ScopeAnalysis analysis(semantic.nodes, semantic.scoping);
    // The constant is statement 0 of the outer body and `f` is statement 1.
    auto const* outer_body = parsed.program->list[0]->c;
    auto const* f = outer_body->list[1];
    auto const kept = kept_captures_of(f, analysis);
    // The 1,000,001 reads of `k` must shrink to one symbol. The size is asserted first so that
    // `kept[0]` exists.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(semantic.scoping.symbol_name(kept[0]), "k");
}

}
}

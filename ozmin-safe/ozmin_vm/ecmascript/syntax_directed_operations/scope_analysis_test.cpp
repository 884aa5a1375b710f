/*
 * Runs small JavaScript sources through `analyse` and checks what `ScopeAnalysis` answers about
 * their bindings, references, scopes and nodes. The first three tests are tables: a row holds a
 * source and the expected answers, and a loop builds a fresh analysis from the row's node and
 * scoping tables. The last two work on fixed sources whose symbols, scopes and rows they look up
 * by name or by walking parents. An analysis holds references into the tables of its analysed
 * text, so the text is made first and outlives it.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/scope_analysis.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/testing/analysed_source.h"

namespace ozmin::vm {
namespace {

using testing::analyse;
using vellum::semantic::OptionalId;

// The references whose node's text is `name`, in reference order.
std::vector<ReferenceId> references_named(testing::AnalysedText const& text, std::string_view name)
{
    // Matching by the text of the node rather than by symbol also finds names that resolve to
    // nothing, which the `unbound` row of the dead-zone test needs. Same-named references of
    // different bindings all land in one list, so a source must keep them apart or the caller must
    // pick by index.
    std::vector<ReferenceId> found;
    auto const& scoping = text.scoping();
    for (std::uint32_t i = 0; i < scoping.reference_count(); ++i) {
        auto const id = ReferenceId::from_u32(i);
        if (text.nodes().node(scoping.reference(id).node)->text_view() == name) {
            found.push_back(id);
        }
    }
    return found;
}

// A wrong false is the dangerous answer here: a closure, `eval` or `with` would look for a name
// that exists only as a value-stack slot. A wrong true merely costs an environment record.
TEST(ScopeAnalysis, places_a_binding_in_an_environment_only_where_something_observes_it_by_name)
{
    struct Case {
        std::string_view source;
        std::string_view name;
        // The expected result of `binding_needs_environment` for the symbol called `name`.
        bool environment;
    };
    // Many true rows have a near twin that must stay false, so that the rule is held from both
    // sides. `with (o) { a; }` forces `a` out of its slot because the read sits in the body, while
    // `with (o) {} a;` does not, as the read comes after it. Likewise `c = x` reads `x` inside a
    // field initializer, but in `c = () => 1; } x;` the read lies past the class and no field is
    // above it.
    Case const cases[] = {
        { "function f() { var a = 1; return a; }", "a", false },
        { "function f() { var a; return () => a; }", "a", true },
        { "function f() { var a; return function () { return a; }; }", "a", true },
        { "function f(s) { var a; eval(s); }", "a", true },
        { "function f(s) { var a; { eval(s); } }", "a", true },
        { "function f(o) { var a; with (o) { a; } }", "a", true },
        { "function f(o) { var a; with (o) {} a; }", "a", false },
        // A var declared in a `with` body is written through its name, read or not.
        { "function f(o) { with (o) { var a = 1; } }", "a", true },
        { "function f(o) { with (o) {} var a = 1; }", "a", false },
        // A simple catch parameter is bound from outside the scope it lives in.
        { "function f() { try {} catch (e) { return e; } }", "e", true },
        { "function f() { var a; delete a; }", "a", false },
        { "function f() { var x; class C { y = x; } }", "x", true },
        { "function f() { var x; class C { [x] = 1; } }", "x", true },
        // Field initializers nested in one another, and references after their runs end.
        { "function f() { var x; class C { a = [class { b = 1; }, x]; } }", "x", true },
        { "function f() { var x; class C { a = class { b = 1; }; c = 2; } x; }", "x", false },
        // A later field of the outer class after a nested one (the fields out of source order).
        { "function f() { var x; class C { a = class { b = 1; }; c = x; } }", "x", true },
        { "function f() { var x; class C { a = class { b = 1; }; c = () => 1; } x; }", "x", false },
        { "function f() { var x; class C { a = 1; } class D { b = 2; } x; }", "x", false },
        { "function f() { var x; var x; }", "x", true },
        { "function f() { let a = 1; { { a; } } }", "a", false },
        { "function f() { let a; class C { static { a; } } }", "a", true },
        { "function f() { class C extends (C, Object) {} }", "C", true },
        { "function f() { class C {} return C; }", "C", false },
        { "function f() { var unused; }", "unused", false },
        { "function f(c) { if (c) { function h() {} } h(); }", "h", true },
        { "function f(p) { return p; }", "p", false },
        { "function f(p) { return () => p; }", "p", true },
        // Mended: a clause that control enters past the declaration reads it with the
        // environment's dead-zone check.
        { "function f() { switch (2) { case 1: let x = 1; break; case 2: x; } }", "x", true },
        { "function f() { switch (2) { case 1: let x = 1; break; default: { x; } } }", "x", true },
        { "function f() { switch (1) { case 1: let x = 1; x; } }", "x", false },
        // Switches and fields inside the scopes of catch clauses, arrows and static blocks.
        { "function f() { try {} catch (e) { switch (2) { case 1: let x = 1; break; case 2: x; } } }", "x", true },
        { "function f() { try {} catch (e) { switch (1) { case 1: let x = 1; x; } } }", "x", false },
        { "function f() { var x; try {} catch (e) { class C { y = x; } } }", "x", true },
        { "function f() { var x; () => { class C { y = 1; } }; x; }", "x", false },
        { "function f() { let x; class C { static { class D { y = x; } } } }", "x", true },
    };
    for (auto const& c : cases) {
        // Names the source in a failure message, since the rows share the same assertion lines.
        SCOPED_TRACE(c.source);
        auto const text = analyse(c.source);
        // A failed ASSERT leaves the whole test, so the rows after it do not run; a failed EXPECT
        // lets the loop go on.
        ASSERT_TRUE(text->ok());
        ScopeAnalysis const analysis(text->nodes(), text->scoping());
        auto const symbol = text->symbol(c.name);
        // The lookup may find no symbol, and the next line dereferences the result.
        ASSERT_TRUE(symbol);
        EXPECT_EQ(analysis.binding_needs_environment(*symbol), c.environment);
    }
}

// The hoisting applies only where replacing the function by `var h` would be legal, and only to
// plain functions of sloppy code.
TEST(ScopeAnalysis, gives_sloppy_block_functions_a_var_binding_where_a_var_could_stand)
{
    // Mended: such a function had no binding outside its block, so `h()` after it threw.
    struct Case {
        std::string_view source;
        // How many block functions of the source are recorded, not how many names: two blocks that
        // both declare `h` give 2.
        std::uint32_t entries;
        // Whether the first record's function and `var` binding are one symbol. It is not read
        // when `entries` is 0.
        bool first_hoisted;
    };
    // The rows with 0 each break one condition: strict code (a class body is strict without a
    // directive), a parameter already called `h`, a `let h` that a `var h` would clash with, an
    // async or generator function, or a function that is in no block. With `var h` or an outer
    // `function h` there is a separate symbol to assign to, so the record exists but is not
    // hoisted.
    Case const cases[] = {
        { "if (c) { function h() {} } h();", 1, true },
        { "function g() { { function h() {} } return h; }", 1, true },
        { "if (c) function h() {}", 1, true },
        { "switch (c) { case 1: function h() {} }", 1, true },
        { "var h; { function h() {} }", 1, false },
        { "function h() {} { function h() {} }", 1, false },
        { "{ function h() {} } { function h() {} }", 2, true },
        { "'use strict'; { function h() {} }", 0, false },
        { "function g(h) { { function h() {} } }", 0, false },
        { "let h; { function h() {} }", 0, false },
        { "{ let h; { function h() {} } }", 0, false },
        { "{ async function h() {} }", 0, false },
        { "{ function* h() {} }", 0, false },
        { "function h() {}", 0, false },
        { "class C { static { { function h() {} } } }", 0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const text = analyse(c.source);
        // The streamed message is evaluated only on failure, so `front()` is not called on the
        // diagnostics of a source that parsed.
        ASSERT_TRUE(text->ok()) << text->source.diagnostics().front().message;
        ScopeAnalysis const analysis(text->nodes(), text->scoping());
        auto const& entries = analysis.block_function_var_bindings();
        // Must be an ASSERT: the lines below index `entries[0]`, which a wrong count could leave
        // out of range.
        ASSERT_EQ(entries.size(), c.entries);
        if (entries.empty()) {
            continue;
        }
        EXPECT_EQ(entries[0].hoisted(), c.first_hoisted);
        EXPECT_TRUE(analysis.block_function_var_binding(entries[0].declaration).has_value());
        auto const& var_symbol = entries[0].var_binding;
        // Holds for a hoisted name too: its one symbol stands for the block's binding and the
        // `var` binding, and is filed under the var scope.
        EXPECT_EQ(text->scoping().symbol_scope(var_symbol), entries[0].var_scope);
        EXPECT_TRUE(analysis.binding_needs_environment(var_symbol));
        // The var pass declares a hoisted name once, however many blocks declare it.
        auto const names = analysis.hoisted_block_function_names(entries[0].var_scope);
        // `{ function h() {} } { function h() {} }` has two records but one name. In `var h; {
        // function h() {} }` the list is empty, because `h` already has a declaration of its own.
        EXPECT_EQ(names.size(), c.first_hoisted ? 1u : 0u);
        // The declaration is a write of the var binding.
        EXPECT_TRUE(const_cast<ScopeAnalysis&>(analysis).is_ever_written(var_symbol));
    }
}

// The answer may be true for a read that turns out fine at run time, but a false must be certain,
// since the read then goes unchecked.
TEST(ScopeAnalysis, checks_the_dead_zone_where_control_can_reach_a_read_before_the_declaration)
{
    struct Case {
        std::string_view source;
        std::string_view name;
        // Zero-based index into what `references_named` returns for `name`.
        std::uint32_t nth_reference;
        bool check;
    };
    // Position decides within one run of code: in `let a = 1, b = a` the first declarator is
    // complete before `a` is read, but in `[a = b, b]` the default reads `b` before it is bound. A
    // read in a closure is checked even when the call plainly follows the declaration, as in `let
    // x = 1; (() => x)()`, because call order is not tracked. In a `switch`, only a read in
    // another clause needs the check; a nested block in the same clause does not.
    Case const cases[] = {
        // Mended: a later case clause is entered without running the declaration.
        { "switch (2) { case 1: let x = 1; break; case 2: x; }", "x", 0, true },
        { "switch (2) { case 1: const x = 1; break; default: { x; } }", "x", 0, true },
        { "switch (2) { case 1: class X {} break; case 2: X; }", "X", 0, true },
        { "switch (1) { case 1: let x = 1; x; }", "x", 0, false },
        { "try {} catch (e) { switch (2) { case 1: let x = 1; break; case 2: x; } }", "x", 0, true },
        { "with (o) { switch (2) { case 1: let x = 1; break; case 2: x; } }", "x", 0, true },
        { "(() => { switch (2) { case 1: let x = 1; break; case 2: x; } })();", "x", 0, true },
        { "switch (1) { case 1: let x = 1; { x; } }", "x", 0, false },
        { "{ let x = 1; x; }", "x", 0, false },
        { "{ x; let x = 1; }", "x", 0, true },
        { "{ let x = x; }", "x", 0, true },
        { "{ let [a = b, b] = []; }", "b", 0, true },
        { "{ let a = 1, b = a; }", "a", 0, false },
        { "{ let x = 1; (() => x)(); }", "x", 0, true },
        { "{ let x = 1; (function () { x; })(); }", "x", 0, true },
        { "{ const k = 1; class C { f = k; } }", "k", 0, true },
        { "{ class C {} C; }", "C", 0, false },
        { "{ class C { m() { return C; } } }", "C", 0, true },
        { "{ var v; v; }", "v", 0, false },
        { "try {} catch (e) { e; }", "e", 0, false },
        { "unbound;", "unbound", 0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const text = analyse(c.source);
        ASSERT_TRUE(text->ok()) << text->source.diagnostics().front().message;
        ScopeAnalysis const analysis(text->nodes(), text->scoping());
        auto const references = references_named(*text, c.name);
        // Strictly greater, so that the index used below is in range.
        ASSERT_GT(references.size(), c.nth_reference);
        EXPECT_EQ(analysis.reference_needs_dead_zone_check(references[c.nth_reference]), c.check);
    }
}

TEST(ScopeAnalysis, finds_the_writes_of_a_binding_inside_a_span)
{
    std::string_view const source = "function f() { let o = {}; o.p = g(); o.q = (o = 1); o++; }";
    auto const text = analyse(source);
    ASSERT_TRUE(text->ok());
    // Not const, unlike in the other tests: the write queries compute a symbol's spans on first
    // use and store them in the analysis.
    ScopeAnalysis analysis(text->nodes(), text->scoping());
    auto const o = *text->symbol("o");
    auto const span_of = [&](std::string_view part) {
        // `find` gives the first occurrence, so a part must not appear earlier in the source than
        // the place meant. For example `(o` yields the half-open span 44 to 46.
        auto const start = static_cast<std::uint32_t>(source.find(part));
        return vellum::Span { start, start + static_cast<std::uint32_t>(part.size()) };
    };
    // The two are `o = 1` and `o++`. The initialiser of `let o` is not counted, and `o.p = g()`
    // only reads `o` to reach the property.
    EXPECT_EQ(analysis.write_spans(o).size(), 2u);
    EXPECT_TRUE(analysis.unwritten_in_span(o, span_of("g()")));
    EXPECT_FALSE(analysis.unwritten_in_span(o, span_of("(o = 1)")));
    EXPECT_FALSE(analysis.unwritten_in_span(o, span_of("o++")));
    // A write counts by the span of its target, which must lie wholly inside.
    EXPECT_TRUE(analysis.unwritten_in_span(o, span_of("= 1)")));
    // The target `o` of the assignment spans 45 to 46 and so fits in 44 to 46, though the rest of
    // the assignment lies outside. The part tested just before starts at 47, after the target.
    EXPECT_FALSE(analysis.unwritten_in_span(o, span_of("(o")));
    EXPECT_TRUE(analysis.is_ever_written(o));
    auto const g = text->symbol("f");
    // `f` is declared outside a block and never assigned, so it has neither a write reference nor
    // a block function declaration that writes it.
    EXPECT_FALSE(analysis.is_ever_written(*g));
}

TEST(ScopeAnalysis, walks_scope_paths_and_subtrees)
{
    auto const text = analyse("function f(o, s) { with (o) { { x; } } { y; } { eval(s); } }");
    ASSERT_TRUE(text->ok());
    ScopeAnalysis const analysis(text->nodes(), text->scoping());
    auto const& scoping = text->scoping();
    auto const x = references_named(*text, "x").at(0);
    auto const y = references_named(*text, "y").at(0);
    // The scope of the parameter `o` serves as the function's scope.
    auto const f_scope = scoping.symbol_scope(*text->symbol("o"));
    auto const with_block = scoping.reference(x).scope;
    // Through the `with` body: never static, even when the body is the target.
    EXPECT_FALSE(analysis.scope_path_is_static(with_block, f_scope));
    auto with_body = with_block;
    // Climbs from the block around `x` to the scope flagged as the `with` body. The source must
    // contain one, or the climb would dereference an empty parent at the top.
    while ((scoping.scope_flags(with_body) & vellum::semantic::ScopeFlags::With) == 0) {
        with_body = *scoping.scope_parent(with_body);
    }
    // Start and target are the same scope, which shows that a scope's flags are tested before it
    // is compared with the target.
    EXPECT_FALSE(analysis.scope_path_is_static(with_body, with_body));
    // The function's scope holds a direct eval: a path to it is not static either.
    EXPECT_FALSE(analysis.scope_path_is_static(scoping.reference(y).scope, f_scope));
    // A source with neither `with` nor `eval` supplies the positive answer that the first source
    // cannot give.
    auto const plain = analyse("function f() { { { y; } } }");
    ScopeAnalysis const plain_analysis(plain->nodes(), plain->scoping());
    auto const y2 = references_named(*plain, "y").at(0);
    auto const inner = plain->scoping().reference(y2).scope;
    // Two steps up: from the inner block to the outer block, then to the function.
    auto const function_scope = *plain->scoping().scope_parent(*plain->scoping().scope_parent(inner));
    EXPECT_TRUE(plain_analysis.scope_path_is_static(inner, function_scope));
    // The walk only goes up, so a scope below the start is never met and the answer is false even
    // with static names throughout.
    EXPECT_FALSE(plain_analysis.scope_path_is_static(function_scope, inner));
    EXPECT_EQ(plain_analysis.var_scope_of(inner), function_scope);

    // Rows are in depth-first order: a subtree is one run of ids.
    auto const& nodes = plain->nodes();
    auto const reference_node = plain->scoping().reference(y2).node;
    // Compares the range test of `is_descendant` with a plain climb along the parents, for each
    // row as the supposed ancestor. The reference's own row must come out true, since a node
    // counts as its own descendant.
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
        auto const id = NodeId::from_u32(i);
        bool ancestor = false;
        for (auto at = reference_node;; at = nodes.parent(at)) {
            if (at == id) {
                ancestor = true;
            }
            // Tested after the comparison, so row 0, the root, is still considered as an ancestor
            // before the climb stops.
            if (at.value() == 0) {
                break;
            }
        }
        EXPECT_EQ(plain_analysis.is_descendant(reference_node, id), ancestor) << i;
    }
}

}
}

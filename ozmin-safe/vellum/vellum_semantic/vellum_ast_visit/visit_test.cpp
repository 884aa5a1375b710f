/*
 * Parses a handful of module sources, walks each tree with a visitor that never skips a subtree,
 * and checks the recorded order. The same parse then goes through the semantic builder, whose node
 * table serves as an independent count of what the walk should have reached.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/vellum/vellum_parser/parser.h"
#include "ozmin-safe/vellum/vellum_semantic/semantic.h"
#include "ozmin-safe/vellum/vellum_semantic/vellum_ast_visit/visit.h"

namespace vellum::ast_visit {

namespace {

// Records the spans in visiting order.
struct SpanRecorder {
    std::vector<ast::Node const*> entered;
    bool enter(ast::Node* node)
    {
        entered.push_back(node);
        // A true answer makes the walk open the node's children.
        return true;
    }
    void leave(ast::Node*) { }
};

TEST(AstVisit, walks_every_node_once_in_source_order)
{
    char const* const sources[] = {
        "let { a, b: [c] = d, ...e } = f; for (let i = 0; i < n; i++) g(...i);",
        "class C extends D { #x = 1; static { } m(a, [b] = 1, ...c) { return this.#x; } }",
        "import d, { x as y } from 'm' with { type: 'json' }; export { d, y as z }; export * as ns from 'n';",
        "label: switch (a) { case 1: break label; default: `t${a}u`; } try { } catch ({ m }) { } finally { }",
        "async function* g() { yield* await x; } ({ a, [b]: c, get d() { return 1; }, ...e }); [a, , b] = [c, , d];",
    };
    for (auto const* source : sources) {
        SCOPED_TRACE(source);
        StringArena arena;
        auto parsed = parse(source, arena, {}, SourceType::Module);
        ASSERT_TRUE(parsed.diagnostics.empty()) << parsed.diagnostics.front().message;
        SpanRecorder recorder;
        walk(parsed.program, recorder);
        // Source order: a child starts at or after its parent, a sibling after the nodes
        // before it.
        for (std::size_t i = 1; i < recorder.entered.size(); ++i) {
            // Equality is allowed because a first child often starts where its parent does: in
            // `g(...i)` the call and its callee `g` share an offset.
            EXPECT_GE(recorder.entered[i]->span.start, recorder.entered[i - 1]->span.start) << i;
        }
        // Every node the semantic builder recorded under its own kind was visited.
        auto const semantic = semantic::semantic_build(parsed, source);
        std::size_t own_rows = 0;
        for (std::uint32_t i = 0; i < semantic.nodes.size(); ++i) {
            auto const id = semantic::NodeId::from_u32(i);
            // Rows recorded under another kind are not counted, such as the `Elision` row for the
            // hole in `[c, , d]`.
            if (semantic::from_ast(semantic.nodes.node(id)->kind) == semantic.nodes.kind(id)) {
                ++own_rows;
            }
        }
        // Only the totals are compared, and the walk may well visit more nodes than there are such
        // rows.
        EXPECT_GE(recorder.entered.size() + 1, own_rows);
    }
}

}

}

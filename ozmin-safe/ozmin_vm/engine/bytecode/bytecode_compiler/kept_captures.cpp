/*
 * Finds the outer bindings whose values a function may copy into its own stack slots for reads
 * inside loops. The work has two stages: a syntax walk gathers references met at a loop depth
 * above zero, then a filter over the scope tables keeps the symbols whose value cannot change
 * between two reads. The entry point for a whole function first rules out suspending functions and
 * those with no outer binding to keep, which spares the walk. One walk state is carried through
 * all body statements, so the references stay in source order, and that order decides which
 * symbols win when there are too many.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/kept_captures.h"

#include <algorithm>

#include "ozmin-safe/vellum/vellum_semantic/vellum_ast_visit/visit.h"

namespace ozmin::vm {

namespace {

using vellum::ast::Node;
using vellum::semantic::from_ast;
using AstKind = vellum::ast::NodeKind;
namespace ScopeFlags = vellum::semantic::ScopeFlags;
namespace SymbolFlags = vellum::semantic::SymbolFlags;

// Shared by `enter` and `leave`, which must agree on what a loop is or the depth would drift.
bool is_loop(AstKind kind)
{
    return kind == AstKind::WhileStatement || kind == AstKind::DoWhileStatement || kind == AstKind::ForStatement
        || kind == AstKind::ForInStatement || kind == AstKind::ForOfStatement;
}

bool starts_own_function(AstKind kind)
{
    return kind == AstKind::FunctionDeclaration || kind == AstKind::FunctionExpression
        || kind == AstKind::ArrowFunctionExpression || kind == AstKind::ClassDeclaration
        || kind == AstKind::ClassExpression;
}

// The visitor handed to the syntax walk. It borrows the caller's walk state, so depth and
// references outlive each single statement.
struct Collector {
    vellum::semantic::NodeTable const& nodes;
    KeptCaptureWalk& walk;

    bool enter(Node* node)
    {
        // Refusing the node skips its whole subtree, since a nested function reads through its own
        // code. None of these kinds is a loop, so the depth needs no matching step down.
        if (starts_own_function(node->kind)) {
            return false;
        }
        // The depth rises at the loop node itself, so its header counts as inside: in `for (const
        // x of k) x` both `k` and `x` are collected, and `x` is dropped later as the function's
        // own.
        if (is_loop(node->kind)) {
            ++walk.loop_depth;
        } else if (node->kind == AstKind::IdentifierReference && walk.loop_depth > 0
            && node->node_id != vellum::ast::no_node_id) {
            if (auto const reference = nodes.reference_of(NodeId::from_u32(node->node_id))) {
                walk.references.push_back(*reference);
            }
        }
        return true;
    }
    void leave(Node* node)
    {
        if (is_loop(node->kind)) {
            --walk.loop_depth;
        }
    }
};

bool is_suspending(Node const* function)
{
    return function->has(vellum::ast::NodeFlags::Async) || function->has(vellum::ast::NodeFlags::Generator);
}

}

void collect_kept_captures(Node const* statement, vellum::semantic::NodeTable const& nodes, KeptCaptureWalk& walk)
{
    Collector collector { nodes, walk };
    // The walk takes a mutable node, hence the cast. The collector itself only reads the tree.
    vellum::ast_visit::walk(const_cast<Node*>(statement), collector);
}

std::vector<SymbolId> select_kept_captures(
    std::vector<ReferenceId> const& references, ScopeId function_scope, ScopeAnalysis& analysis)
{
    auto const& scoping = analysis.scoping();
    auto const& nodes = analysis.nodes();
    std::vector<SymbolId> kept;
    for (auto const reference : references) {
        // Tested before each reference, so the first eight acceptable symbols win and later ones
        // are left to ordinary reads.
        if (kept.size() == max_kept_captures) {
            break;
        }
        auto const symbol = scoping.reference(reference).symbol;
        // The linear search is bounded by the limit of eight. It drops repeated reads, such as the
        // second `k.a` in a loop.
        if (!symbol || std::find(kept.begin(), kept.end(), *symbol) != kept.end()) {
            continue;
        }
        auto const declaring = scoping.symbol_scope(*symbol);
        // Only bindings of enclosing code, reached without `with` or `eval` in between.
        bool outside = false;
        // The declaring scope is compared before the flags, so only scopes below it can stop the
        // climb. The function's own scope is among them: a direct `eval` in its body ends the
        // search at the first step. A binding from a block inside the function is never met on the
        // way up.
        for (vellum::semantic::OptionalId<ScopeId> at = function_scope; at; at = scoping.scope_parent(*at)) {
            if (*at == declaring) {
                outside = true;
                break;
            }
            if ((scoping.scope_flags(*at) & (ScopeFlags::With | ScopeFlags::DirectEval)) != 0) {
                break;
            }
        }
        if (!outside || declaring == function_scope) {
            continue;
        }
        // The climb stops before looking at the declaring scope's own flags, so an `eval` directly
        // in that scope is caught here, together with top-level bindings.
        if ((scoping.scope_flags(declaring) & (ScopeFlags::Top | ScopeFlags::DirectEval)) != 0) {
            continue;
        }
        // A write anywhere disqualifies the symbol, even one in a sibling function or after the
        // loop, because the copy would not follow it.
        if (analysis.is_ever_written(*symbol)) {
            continue;
        }
        auto const flags = scoping.symbol_flags(*symbol);
        // Block-scoped names are accepted here without looking at the function around them.
        // Parameters, `var` and function names go on to the test of their owner.
        if ((flags & (SymbolFlags::Lexical | SymbolFlags::Class)) != 0 && (flags & SymbolFlags::FunctionName) == 0) {
            kept.push_back(*symbol);
            continue;
        }
        // Declared by a function: only one that cannot suspend between two reads.
        if ((flags & SymbolFlags::FunctionName) != 0 && (scoping.scope_flags(declaring) & ScopeFlags::Function) == 0) {
            continue; // A function declared in a block.
        }
        vellum::semantic::OptionalId<ScopeId> owner = declaring;
        // A scope with the function flag may already be the declaring one, in which case the climb
        // takes no step.
        while (owner && (scoping.scope_flags(*owner) & ScopeFlags::Function) == 0) {
            owner = scoping.scope_parent(*owner);
        }
        if (!owner) {
            continue;
        }
        auto const* node = nodes.node(scoping.scope_node(*owner));
        bool const ordinary = node->kind == AstKind::FunctionDeclaration || node->kind == AstKind::FunctionExpression;
        bool const arrow = node->kind == AstKind::ArrowFunctionExpression;
        // Other kinds of node that own a function scope are turned down too.
        if ((ordinary && !is_suspending(node)) || (arrow && !node->has(vellum::ast::NodeFlags::Async))) {
            kept.push_back(*symbol);
        }
    }
    return kept;
}

std::vector<SymbolId> kept_captures_of(Node const* function, ScopeAnalysis& analysis)
{
    if (is_suspending(function) || function->c == nullptr || function->node_id == vellum::ast::no_node_id) {
        return {};
    }
    auto const& nodes = analysis.nodes();
    auto const scope = nodes.scope_of(NodeId::from_u32(function->node_id));
    if (!scope) {
        return {};
    }
    // A kept capture is declared in an enclosing scope below the top one: when none of those
    // binds a name (a method of a top-level class, a function inside top-level blocks), the
    // body need not be walked.
    auto const& scoping = analysis.scoping();
    // Starts at the parent, so the function's own names do not count. For `const top = 1; function
    // f() {...}` the parent is already the top scope, the loop does not run and the result is
    // empty.
    bool outer_bindings = false;
    for (auto at = scoping.scope_parent(*scope); at && (scoping.scope_flags(*at) & ScopeFlags::Top) == 0;
         at = scoping.scope_parent(*at)) {
        if (!scoping.bindings(*at).empty()) {
            outer_bindings = true;
            break;
        }
    }
    if (!outer_bindings) {
        return {};
    }
    KeptCaptureWalk walk;
    // Only the body's statements are walked, so a read in a parameter default, as in `f(a = k)`,
    // is never collected.
    for (Node const* statement : function->c->list) {
        if (statement != nullptr) {
            collect_kept_captures(statement, nodes, walk);
        }
    }
    return select_kept_captures(walk.references, *scope, analysis);
}

}

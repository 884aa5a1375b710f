#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "ozmin-safe/vellum/vellum_semantic/node_table.h"
#include "ozmin-safe/vellum/vellum_semantic/scoping.h"
#include "ozmin-safe/vellum/vellum_span/span.h"

// What the compiler decides about bindings from the semantic tables alone: whether a binding
// may live in a value-stack slot or needs an environment record, which references of a
// lexical binding need a dead-zone check, which block functions of sloppy code also write a
// `var` binding, where the writes of a binding lie, and whether a scope walk meets anything
// that makes names dynamic. Every query only reads the tables; none recurses.
namespace ozmin::vm {

using vellum::semantic::NodeId;
using vellum::semantic::ReferenceId;
using vellum::semantic::ScopeId;
using vellum::semantic::SymbolId;

// A sloppy-mode function declared in a block whose evaluation also assigns the function to a
// `var` binding of its name in the enclosing var scope (ECMA-262 B.3.3, Block-Level Function
// Declarations Web Legacy Compatibility Semantics).
struct BlockFunctionVarBinding {
    NodeId declaration; // The FunctionDeclaration.
    SymbolId function; // The symbol the declaration binds.
    // The `var` binding the function is assigned to. When it is `function` itself, the
    // analysis hoisted the name: the symbol stands for both bindings (the block's, which the
    // block instantiates with the function, and the var scope's, which starts as undefined),
    // and its references resolve by name, innermost first.
    SymbolId var_binding;
    ScopeId var_scope;
    ScopeId block;

    bool hoisted() const { return function == var_binding; }
};

class ScopeAnalysis {
public:
    ScopeAnalysis(vellum::semantic::NodeTable const& nodes, vellum::semantic::Scoping const& scoping);

    vellum::semantic::NodeTable const& nodes() const { return m_nodes; }
    vellum::semantic::Scoping const& scoping() const { return m_scoping; }

    // True when the symbol must live in an environment record: something may observe it by
    // name or after its frame is gone (a closure, a direct `eval`, `with`, a class field
    // initializer, a redeclaration, a class's reference to itself, a block function that
    // also has a `var` binding, a `case` block's lexical binding read from another clause,
    // which needs the dead-zone check of an environment). False: a value-stack slot serves.
    bool binding_needs_environment(SymbolId symbol) const;

    // True when a read of the reference must check the binding's dead zone at run time: the
    // binding is lexical (`let`, `const`, `class`) and the read may come before its
    // initialization: in or before the declaration, from a closure, or from a `case` clause
    // other than the declaration's (control enters a case block at any clause).
    bool reference_needs_dead_zone_check(ReferenceId reference) const;

    // Walks from `start` through its parents: false at the first `with` body or scope with a
    // direct `eval` (tested before the target, so the target's own flags count), true on
    // reaching `target`, false at the top without meeting it.
    bool scope_path_is_static(ScopeId start, ScopeId target) const;
    // Whether a var declaration at `declaration` reaches its binding with no `with` or direct
    // `eval` scope between; otherwise its initialiser writes through the name.
    bool var_declared_statically(SymbolId symbol, NodeId declaration) const;

    // The nearest scope at or above `scope` that `var` declarations hoist to.
    ScopeId var_scope_of(ScopeId scope) const;

    // Every block function of sloppy code that also writes a `var` binding, in source order.
    std::vector<BlockFunctionVarBinding> const& block_function_var_bindings() const { return m_block_functions; }
    // The record of one function declaration, or none when its evaluation writes no `var`.
    std::optional<BlockFunctionVarBinding> block_function_var_binding(NodeId declaration) const;
    // The symbols a var pass over `var_scope` declares for hoisted block functions (initialised
    // to undefined), in source order, each once.
    std::span<SymbolId const> hoisted_block_function_names(ScopeId var_scope) const;

    // The source spans of the symbol's writes, sorted by start then end: its write references
    // and the block function declarations that assign it. Computed on first use, then kept.
    std::vector<vellum::Span> const& write_spans(SymbolId symbol);
    // True when no write of the symbol lies inside `span` (a write counts as inside when it
    // starts at or after `span.start` and ends at or before `span.end`).
    bool unwritten_in_span(SymbolId symbol, vellum::Span span);
    // True when the symbol has a write anywhere in the program.
    bool is_ever_written(SymbolId symbol);

    // How many scopes are functions, arrows or static blocks: each compiles into a code unit of
    // its own.
    std::uint32_t function_scope_count() const { return m_function_scope_count; }
    // How many scopes are classes: most classes compile a unit besides their methods (a
    // default constructor or a field initializer).
    std::uint32_t class_scope_count() const { return m_class_scope_count; }
    // True when `node` lies in the subtree of `ancestor` (itself included).
    bool is_descendant(NodeId node, NodeId ancestor) const
    {
        return node.value() >= ancestor.value() && node.value() < m_nodes.subtree_end(ancestor);
    }

private:
    void index_scopes();
    void index_nodes();
    void find_block_function_var_bindings();
    void find_forced_environments();
    bool reference_forces_environment(
        SymbolId symbol, ReferenceId id, vellum::semantic::Reference const& reference) const;
    // True when the symbol is a lexical binding declared in a `case` clause and the reference
    // lies outside that clause.
    // `flags` are the symbol's; the flag test is inline, as most references fail it.
    bool read_from_other_case_clause(
        SymbolId symbol, std::uint32_t flags, vellum::semantic::Reference const& reference) const
    {
        namespace SymbolFlags = vellum::semantic::SymbolFlags;
        if ((flags & (SymbolFlags::Lexical | SymbolFlags::Class)) == 0 || (flags & SymbolFlags::CatchParam) != 0) {
            return false;
        }
        return read_from_case_block(symbol, reference);
    }
    // `read_from_other_case_clause` past the flag test.
    bool read_from_case_block(SymbolId symbol, vellum::semantic::Reference const& reference) const;
    // The nearest class field with an initializer at or above the reference's node.
    std::uint32_t nearest_field(ReferenceId reference) const
    {
        return m_nearest_field.empty() ? no_node : m_nearest_field[reference.value()];
    }
    // True when `scope` lies strictly below `ancestor` on its parent chain, given that
    // `ancestor` is on that chain.
    bool is_below(std::uint32_t scope_index, std::uint32_t ancestor_index) const
    {
        return m_scope_depth[scope_index] > m_scope_depth[ancestor_index];
    }

    vellum::semantic::NodeTable const& m_nodes;
    vellum::semantic::Scoping const& m_scoping;
    // Per scope: its depth (the top scope 0), and the nearest scope at or above it that makes
    // a binding declared above it observable by name or after the frame (a function, arrow,
    // static block or top-level body, a direct `eval`, a `with` body), and the nearest
    // function-like one (function, arrow, static block); `no_scope` when none.
    std::vector<std::uint32_t> m_scope_depth;
    std::vector<std::uint32_t> m_nearest_dynamic;
    std::vector<std::uint32_t> m_nearest_function;
    std::uint32_t m_function_scope_count { 0 };
    // No scope is a `with` body or holds a direct `eval`.
    bool m_names_static { true };
    // Per scope: it is the scope a `switch` opens over its clauses.
    std::vector<bool> m_switch_scopes;
    std::uint32_t m_class_scope_count { 0 };
    // Per reference: the nearest class field with an initializer at or above its node
    // (`no_node` when none); empty when the program has no such field. OPTIMIZATION: by
    // reference, not by node: the references are a fraction of the rows.
    std::vector<std::uint32_t> m_nearest_field;
    // Per symbol: a reference of it forces an environment (`reference_forces_environment`).
    std::vector<bool> m_forced_by_reference;
    static constexpr std::uint32_t no_scope = 0xFFFFFFFFu;
    static constexpr std::uint32_t no_node = 0xFFFFFFFFu;
    std::vector<BlockFunctionVarBinding> m_block_functions;
    // Function declaration node id -> index into `m_block_functions`.
    absl::flat_hash_map<std::uint32_t, std::uint32_t> m_block_function_index;
    // Symbol id -> the indexes of the block functions that write it.
    absl::flat_hash_map<std::uint32_t, std::vector<std::uint32_t>> m_block_function_writes;
    // Var scope id -> its hoisted block function names (`hoisted_block_function_names`), made
    // with the list: a function asks for its own, and a search of the whole list per function
    // would take time quadratic in them.
    absl::flat_hash_map<std::uint32_t, std::vector<SymbolId>> m_hoisted_names;
    absl::flat_hash_map<std::uint32_t, std::vector<vellum::Span>> m_write_spans;
};

}

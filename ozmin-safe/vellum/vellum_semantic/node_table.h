#pragma once

#include <cstdint>
#include <vector>

#include "ozmin-safe/vellum/vellum_ast/ast.h"
#include "ozmin-safe/vellum/vellum_semantic/vellum_index/ids.h"

namespace vellum::semantic {

// The kind of a node-table row: every syntax-tree kind under its own code, then the rows the
// walk records for parts of the tree that have no node of their own.
enum class NodeKind : std::uint8_t {
    // Codes 0 to `ast::node_kind_count - 1` are the syntax-tree kinds (`from_ast`).
    FormalParameter = ast::node_kind_count, // one parameter of a list (the row's node is its pattern)
    FormalParameterRest, // the rest parameter (the row's node is its RestElement)
    CatchParameter, // the parameter of a catch clause (the row's node is the clause)
    ClassBody, // the element list of a class (the row's node is the class)
    Elision, // a hole of an array literal (the row's node is the array)
    DirectiveLiteral, // the string literal of a directive (the row's node is the directive)
};

constexpr NodeKind from_ast(ast::NodeKind kind) { return static_cast<NodeKind>(kind); }

// Bits of the node-flags column.
namespace NodeFlagBits {
inline constexpr std::uint8_t Class = 0x2;
inline constexpr std::uint8_t HasYield = 0x4;
inline constexpr std::uint8_t ExportSpecifier = 0x8;
}

struct NodeRow {
    NodeKind kind;
    ast::Node* node;
    ScopeId scope;
};

// One row per node the walk entered, in visiting order (a parent before its descendants).
// `cell` holds for a scope-opening node the id of the scope it opened, for a binding
// identifier its symbol, for an identifier reference its reference, and none otherwise.
class NodeTable {
public:
    std::uint32_t size() const { return static_cast<std::uint32_t>(m_rows.size()); }
    NodeRow row(NodeId id) const
    {
        auto const& r = m_rows[check(id)];
        return { r.kind, r.node, r.scope };
    }
    NodeKind kind(NodeId id) const { return m_rows[check(id)].kind; }
    ast::Node* node(NodeId id) const { return m_rows[check(id)].node; }
    ScopeId scope(NodeId id) const { return m_rows[check(id)].scope; }
    NodeId parent(NodeId id) const { return m_rows[check(id)].parent; }
    std::uint8_t flags(NodeId id) const { return m_rows[check(id)].flags; }
    // One past the last row of the node's subtree: the rows from `id` up to it are the node
    // and its descendants (rows are in visiting order).
    std::uint32_t subtree_end(NodeId id) const { return m_subtree_ends[check(id)]; }
    // The scope a node opened (the node's id is written in its `node_id`).
    OptionalId<ScopeId> scope_of(NodeId id) const { return OptionalId<ScopeId>::from_raw(m_rows[check(id)].cell); }
    OptionalId<SymbolId> symbol_of(NodeId id) const { return OptionalId<SymbolId>::from_raw(m_rows[check(id)].cell); }
    OptionalId<ReferenceId> reference_of(NodeId id) const
    {
        return OptionalId<ReferenceId>::from_raw(m_rows[check(id)].cell);
    }

    // Builder side.
    void reserve(std::uint32_t nodes)
    {
        m_rows.reserve(m_rows.size() + nodes);
        m_subtree_ends.reserve(m_subtree_ends.size() + nodes);
    }
    NodeId append(NodeRow row, NodeId parent, std::uint8_t flags)
    {
        auto const id = NodeId::from_u32(static_cast<std::uint32_t>(m_rows.size()));
        m_rows.push_back({ row.node, row.scope, parent, 0, row.kind, flags });
        m_subtree_ends.push_back(id.value() + 1);
        return id;
    }
    // Ends the subtree of `id` at the rows appended so far (the walk leaves the node).
    void close(NodeId id) { m_subtree_ends[check(id)] = size(); }
    void or_flags(NodeId id, std::uint8_t flags) { m_rows[check(id)].flags |= flags; }
    void set_cell(NodeId id, std::uint32_t raw) { m_rows[check(id)].cell = raw; }
    std::size_t capacity_for_testing() const { return m_rows.capacity(); }

private:
    std::uint32_t check(NodeId id) const
    {
        if (id.value() >= m_rows.size()) [[unlikely]] {
            base::check_failed(index_out_of_bounds_text);
        }
        return id.value();
    }

    // OPTIMIZATION: the columns (node, scope, parent, cell, kind, flags) share one row, so
    // entering a node is one append and the walks up the parents read one record.
    struct Row {
        ast::Node* node;
        ScopeId scope;
        NodeId parent;
        std::uint32_t cell;
        NodeKind kind;
        std::uint8_t flags;
    };
    static_assert(sizeof(Row) == 24);
    std::vector<Row> m_rows;
    // Apart from the rows: only the subtree tests read it.
    std::vector<std::uint32_t> m_subtree_ends;
};

}

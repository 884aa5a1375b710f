#pragma once

#include <cstdint>
#include <memory>
#include <utility>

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
    NodeTable() = default;
    NodeTable(NodeTable&& other) noexcept { swap(other); }
    NodeTable& operator=(NodeTable&& other) noexcept
    {
        NodeTable moved(std::move(other));
        swap(moved);
        return *this;
    }
    NodeTable(NodeTable const&) = delete;
    NodeTable& operator=(NodeTable const&) = delete;

    std::uint32_t size() const { return m_size; }
    NodeRow row(NodeId id) const
    {
        auto const& r = m_rows[check(id)];
        return { r.kind, r.node, ScopeId::from_raw(r.scope) };
    }
    NodeKind kind(NodeId id) const { return m_rows[check(id)].kind; }
    ast::Node* node(NodeId id) const { return m_rows[check(id)].node; }
    ScopeId scope(NodeId id) const { return ScopeId::from_raw(m_rows[check(id)].scope); }
    NodeId parent(NodeId id) const { return NodeId::from_raw(m_rows[check(id)].parent); }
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
    // Makes room for `nodes` more rows: the capacity becomes exactly the rows so far plus
    // `nodes` when it is smaller.
    void reserve(std::uint32_t nodes);
    NodeId append(NodeRow row, NodeId parent, std::uint8_t flags)
    {
        if (m_size == m_capacity) [[unlikely]] {
            grow();
        }
        auto const id = NodeId::from_u32(m_size);
        m_rows[m_size] = { row.node, row.scope.raw(), parent.raw(), 0, row.kind, flags };
        m_subtree_ends[m_size] = m_size + 1;
        ++m_size;
        return id;
    }
    // Ends the subtree of `id` at the rows appended so far (the walk leaves the node).
    void close(NodeId id) { m_subtree_ends[check(id)] = size(); }
    // `close` and `parent` with one bounds check: the walk leaves a node for its parent.
    NodeId close_and_parent(NodeId id)
    {
        auto const index = check(id);
        m_subtree_ends[index] = m_size;
        return NodeId::from_raw(m_rows[index].parent);
    }
    void or_flags(NodeId id, std::uint8_t flags) { m_rows[check(id)].flags |= flags; }
    void set_cell(NodeId id, std::uint32_t raw) { m_rows[check(id)].cell = raw; }
    std::size_t capacity_for_testing() const { return m_capacity; }

private:
    std::uint32_t check(NodeId id) const
    {
        if (id.value() >= m_size) [[unlikely]] {
            base::check_failed(index_out_of_bounds_text);
        }
        return id.value();
    }
    // Doubles the capacity (at least 16 rows). Out of line, so that an append keeps only its
    // store path.
    [[gnu::noinline]] void grow();
    void reallocate(std::uint64_t capacity);
    void swap(NodeTable& other) noexcept
    {
        std::swap(m_rows, other.m_rows);
        std::swap(m_subtree_ends, other.m_subtree_ends);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    // OPTIMIZATION: the columns (node, scope, parent, cell, kind, flags) share one row, so
    // entering a node is one append and the walks up the parents read one record.
    // The ids are kept raw, so that a row is trivial and new storage is left unwritten.
    struct Row {
        ast::Node* node;
        std::uint32_t scope;
        std::uint32_t parent;
        std::uint32_t cell;
        NodeKind kind;
        std::uint8_t flags;
    };
    static_assert(sizeof(Row) == 24);
    // OPTIMIZATION: plain arrays with their own count, not vectors: a vector's size divides
    // its byte length by the 24-byte row (a multiply at every bounds check), and its append
    // brings its growth path inline into every caller.
    std::unique_ptr<Row[]> m_rows;
    // Apart from the rows: only the subtree tests read it.
    std::unique_ptr<std::uint32_t[]> m_subtree_ends;
    std::uint32_t m_size { 0 };
    std::uint32_t m_capacity { 0 };
};

}

#pragma once

#include <cstddef>
#include <cstring>

#include "base/check.h"
#include "ozmin-safe/vellum/vellum_allocator/node_arena.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace vellum::ast {

// A fresh node of `kind`: every field it has is zero, except its span and its node id (none).
inline Node* make_node(NodeArena& arena, NodeKind kind, Span span)
{
    std::size_t const size = node_size(kind);
    void* memory = arena.allocate(size, alignof(Node));
    auto* node = static_cast<Node*>(memory);
    // OPTIMIZATION: the 32 bytes every node has as fixed-size stores of zeros (kind, op and
    // flags in one word), then the child words the kind has; a zeroing of run-time length
    // would be a slow string instruction on every node.
    static_assert(offsetof(Node, a) == 32 && offsetof(Node, b) == 40 && offsetof(Node, c) == 48 && sizeof(Node) == 56);
    auto* bytes = static_cast<char*>(memory);
    std::memset(bytes, 0, offsetof(Node, a));
    switch (size) {
    case sizeof(Node):
        std::memset(bytes + offsetof(Node, c), 0, sizeof(Node*));
        [[fallthrough]];
    case offsetof(Node, c):
        std::memset(bytes + offsetof(Node, b), 0, sizeof(Node*));
        [[fallthrough]];
    case offsetof(Node, b):
        std::memset(bytes + offsetof(Node, a), 0, sizeof(Node*));
        break;
    default:
        break;
    }
    node->kind = kind;
    node->node_id = no_node_id;
    node->span = span;
    return node;
}

// A fresh node of a leaf `kind` (no child words: names and literals), with the size known here
// so that no size table is read and no size is switched on.
inline Node* make_leaf_node(NodeArena& arena, NodeKind kind, Span span)
{
#ifndef NDEBUG
    BASE_CHECK(node_size(kind) == offsetof(Node, a));
#endif
    void* memory = arena.allocate(offsetof(Node, a), alignof(Node));
    std::memset(memory, 0, offsetof(Node, a));
    auto* node = static_cast<Node*>(memory);
    node->kind = kind;
    node->node_id = no_node_id;
    node->span = span;
    return node;
}

}

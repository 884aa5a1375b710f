#pragma once

#include <cstring>

#include "ozmin-safe/vellum/vellum_allocator/node_arena.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace vellum::ast {

// A fresh node of `kind`: every field it has is zero, except its span and its node id (none).
inline Node* make_node(NodeArena& arena, NodeKind kind, Span span)
{
    std::size_t const size = node_size(kind);
    void* memory = arena.allocate(size, alignof(Node));
    auto* node = static_cast<Node*>(memory);
    // The header as one store of zeros before its fields: kind, op and flags in one word.
    std::memset(memory, 0, size);
    node->kind = kind;
    node->node_id = no_node_id;
    node->span = span;
    return node;
}

}

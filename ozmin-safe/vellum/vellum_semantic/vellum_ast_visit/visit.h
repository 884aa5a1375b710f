#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ozmin-safe/vellum/vellum_ast/ast.h"

// The generic depth-first walk of the syntax tree, in source order, that analyses
// specialise by their hooks.
namespace vellum::ast_visit {

namespace detail {

// Which child fields a kind has and in which order they come in the source.
enum class Order : std::uint8_t { Fields, ListFirst, DecoratorsFirst, DeclarationListSource };

struct KindShape {
    bool a { false };
    bool b { false };
    bool c { false };
    bool d { false };
    bool list { false };
    Order order { Order::Fields };
};

std::array<KindShape, ast::node_kind_count> make_kind_shapes();
// Inline: every step of every walk reads it.
inline std::array<KindShape, ast::node_kind_count> const& kind_shapes()
{
    static std::array<KindShape, ast::node_kind_count> const shapes = make_kind_shapes();
    return shapes;
}

}

// A stack whose first `N` entries live in place (on the native stack, for a local) and the rest
// on the heap: the walks' pending lists, which are short for most statements and functions.
template<typename T, std::size_t N> class SmallStack {
public:
    void push_back(T value)
    {
        if (m_size < N) {
            m_inline[m_size] = value;
        } else {
            m_spill.push_back(value);
        }
        ++m_size;
    }
    T& operator[](std::size_t i) { return i < N ? m_inline[i] : m_spill[i - N]; }
    T& back() { return (*this)[m_size - 1]; }
    void pop_back()
    {
        if (m_size > N) {
            m_spill.pop_back();
        }
        --m_size;
    }
    // Cuts the stack back to `size` entries (never longer).
    void truncate(std::size_t size)
    {
        if (size < m_size) {
            m_spill.resize(size > N ? size - N : 0);
            m_size = size;
        }
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    // OPTIMIZATION: left unset (an entry is written before it is read): a walk's stack is made
    // for every function and pattern, and zeroing it would cost more than most walks.
    std::array<T, N> m_inline;
    std::vector<T> m_spill;
    std::size_t m_size { 0 };
};

// Calls `f(child)` for every present child of `node` in source order (holes are skipped;
// the exported name of an export specifier that is its local name's node is given once).
template<typename F> void for_each_child(ast::Node* node, F&& f)
{
    auto const& shape = detail::kind_shapes()[static_cast<int>(node->kind)];
    // Only fields the kind has are read: a node is allocated just up to its last field.
    auto const field = [&](bool present, ast::Node* ast::Node::*member) {
        if (present && node->*member != nullptr) {
            f(node->*member);
        }
    };
    auto const list = [&] {
        if (shape.list) {
            for (ast::Node* item : node->list) {
                if (item != nullptr) {
                    f(item);
                }
            }
        }
    };
    switch (shape.order) {
    case detail::Order::ListFirst:
        list();
        field(shape.a, &ast::Node::a);
        field(shape.b, &ast::Node::b);
        return;
    case detail::Order::DecoratorsFirst:
        field(shape.c, &ast::Node::c);
        field(shape.a, &ast::Node::a);
        field(shape.b, &ast::Node::b);
        list();
        return;
    case detail::Order::DeclarationListSource:
        field(shape.a, &ast::Node::a);
        list();
        field(shape.b, &ast::Node::b);
        field(shape.c, &ast::Node::c);
        return;
    case detail::Order::Fields:
        field(shape.a, &ast::Node::a);
        if (shape.b && !(shape.a && node->b == node->a)) {
            field(true, &ast::Node::b);
        }
        field(shape.c, &ast::Node::c);
        field(shape.d, &ast::Node::d);
        list();
        return;
    }
}

// Walks the tree under `root` depth first: `visitor.enter(node)` before the children (a
// false answer skips them) and `visitor.leave(node)` after. The path from the root is kept on
// an explicit stack, so a left-deep chain as long as the source costs no native stack.
template<typename Visitor> void walk(ast::Node* root, Visitor& visitor)
{
    if (!visitor.enter(root)) {
        return;
    }
    struct Frame {
        ast::Node* node;
        std::size_t begin; // The node's children are `children[begin, end)`.
        std::size_t next;
        std::size_t end;
    };
    // Most walks are of one statement or expression: their stacks stay on the native stack.
    SmallStack<ast::Node*, 32> children;
    SmallStack<Frame, 16> path;
    auto const open = [&](ast::Node* node) {
        auto const begin = children.size();
        for_each_child(node, [&](ast::Node* child) { children.push_back(child); });
        path.push_back({ node, begin, begin, children.size() });
    };
    open(root);
    while (!path.empty()) {
        auto& top = path.back();
        if (top.next == top.end) {
            ast::Node* done = top.node;
            children.truncate(top.begin);
            path.pop_back();
            visitor.leave(done);
            continue;
        }
        ast::Node* child = children[top.next++];
        if (visitor.enter(child)) {
            open(child);
        }
    }
}

}

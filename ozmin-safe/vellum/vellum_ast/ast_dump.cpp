/*
 * Writes a syntax tree as indented text by appending to one string. dump_tree keeps the lines
 * still to be written on a stack: it pops one, lets dump_line print the node, then has
 * push_children stack what lies beneath it. The stack reverses order, so children go on last to
 * first, and a child's whole subtree comes out before its next sibling. Which fields of a node may
 * be read depends on its kind, so the kind is consulted before a payload or child is touched.
 */
#include "ozmin-safe/vellum/vellum_ast/ast_dump.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vellum::ast {

namespace {

// The loop variable is unsigned so that bytes from 0x80 up, such as those of UTF-8 sequences, pass
// through unchanged. As signed chars they would be negative and be taken for control characters.
void append_quoted(std::string& out, std::string_view text)
{
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
                out += buffer;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void append_number(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "Infinity" : "-Infinity";
        return;
    }
    char buffer[64];
    // With no format given, to_chars picks the shorter of plain and exponent form, so 1e21 prints
    // as 1e+21 and negative zero as -0. It writes no terminator, hence the append up to
    // result.ptr.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Regular expressions return early because their flags field holds RegExpFlags bits, which the
// general table would misread as NodeFlags. For other kinds, set bits add words in table order,
// and a few bits are reported only for one particular kind.
void append_flags(std::string& out, Node const& node)
{
    struct Name {
        std::uint16_t bit;
        std::string_view text;
    };
    if (node.kind == NodeKind::RegExpLiteral) {
        // Canonical order d g i m s u v y.
        static constexpr Name letters[]
            = { { RegExpFlags::D, "d" }, { RegExpFlags::G, "g" }, { RegExpFlags::I, "i" }, { RegExpFlags::M, "m" },
                  { RegExpFlags::S, "s" }, { RegExpFlags::U, "u" }, { RegExpFlags::V, "v" }, { RegExpFlags::Y, "y" } };
        out += " flags=";
        for (auto const& letter : letters) {
            if (node.flags & letter.bit) {
                out += letter.text;
            }
        }
        return;
    }
    static constexpr Name names[] = { { NodeFlags::Computed, "computed" }, { NodeFlags::Optional, "optional" },
        { NodeFlags::Shorthand, "shorthand" }, { NodeFlags::Method, "method" }, { NodeFlags::Static, "static" },
        { NodeFlags::Async, "async" }, { NodeFlags::Generator, "generator" }, { NodeFlags::Prefix, "prefix" },
        { NodeFlags::Delegate, "delegate" }, { NodeFlags::Await, "await" },
        { NodeFlags::ExpressionBody, "expression-body" }, { NodeFlags::Tail, "tail" },
        { NodeFlags::InvalidCooked, "invalid-cooked" }, { NodeFlags::LoneSurrogates, "lone-surrogates" } };
    for (auto const& name : names) {
        if (node.flags & name.bit) {
            out.push_back(' ');
            out += name.text;
        }
    }
    // Both values are printed, so a false literal does not look like one whose value was left out.
    if (node.kind == NodeKind::BooleanLiteral) {
        out += node.has(NodeFlags::True) ? " true" : " false";
    }
    if (node.kind == NodeKind::Program && node.has(NodeFlags::Module)) {
        out += " module";
    }
    if (node.kind == NodeKind::ImportDeclaration && node.has(NodeFlags::NoSpecifierList)) {
        out += " bare";
    }
}

// The meaning of op depends on the kind, so the kind must be settled before op is cast to an enum
// or used as an index.
void append_op(std::string& out, Node const& node)
{
    switch (node.kind) {
    case NodeKind::BinaryExpression:
        out += " ";
        out += binary_operator_text(static_cast<BinaryOperator>(node.op));
        break;
    case NodeKind::LogicalExpression:
        out += " ";
        out += logical_operator_text(static_cast<LogicalOperator>(node.op));
        break;
    case NodeKind::UnaryExpression:
        out += " ";
        out += unary_operator_text(static_cast<UnaryOperator>(node.op));
        break;
    case NodeKind::UpdateExpression:
        out += " ";
        out += update_operator_text(static_cast<UpdateOperator>(node.op));
        break;
    case NodeKind::AssignmentExpression:
        out += " ";
        out += assignment_operator_text(static_cast<AssignmentOperator>(node.op));
        break;
    case NodeKind::VariableDeclaration:
    case NodeKind::VariableDeclarator:
        out += " ";
        out += declaration_kind_text(static_cast<DeclarationKind>(node.op));
        break;
    case NodeKind::Property: {
        static constexpr std::string_view kinds[] = { "init", "get", "set" };
        out += " ";
        // op is the index itself, so the words must follow the stored values and op must stay
        // below 3; 1 gives get.
        out += kinds[node.op];
        break;
    }
    case NodeKind::MethodDefinition: {
        static constexpr std::string_view kinds[] = { "constructor", "method", "get", "set" };
        out += " ";
        // The numbering differs from Property: here get is 2, not 1, and op must stay below 4.
        out += kinds[node.op];
        break;
    }
    case NodeKind::FormalParameters: {
        static constexpr std::string_view kinds[] = { "formal", "unique", "arrow" };
        out += " ";
        out += kinds[node.op];
        break;
    }
    case NodeKind::ImportDeclaration:
    case NodeKind::ImportExpression:
        if (node.op == static_cast<std::uint8_t>(ImportPhase::Source)) {
            out += " source";
        } else if (node.op == static_cast<std::uint8_t>(ImportPhase::Defer)) {
            out += " defer";
        }
        break;
    default:
        break;
    }
}

// One line still to write: a node (or hole) under its field name, or a list's heading.
struct DumpItem {
    // Null for a hole and also for a heading; list_heading tells the two apart.
    Node const* node;
    std::string_view field;
    int depth;
    bool list_heading;
};

// A null node returns early, before anything is read through the pointer. Otherwise operator,
// flags and value follow the span in that fixed order.
void dump_line(std::string& out, Node const* node, std::string_view field, int depth)
{
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    if (!field.empty()) {
        out += field;
        out += ": ";
    }
    if (!node) {
        out += "<hole>\n";
        return;
    }
    out += node_kind_name(node->kind);
    out += " (";
    out += std::to_string(node->span.start);
    out += ", ";
    out += std::to_string(node->span.end);
    out += ")";
    append_op(out, *node);
    append_flags(out, *node);
    auto const payload = node_payload(node->kind);
    if (payload == Payload::Text) {
        out.push_back(' ');
        append_quoted(out, node->text_view());
    } else if (payload == Payload::Number) {
        out.push_back(' ');
        append_number(out, node->number);
    }
    out.push_back('\n');
}

// Pushes the lines under `node` so that they pop in dump order. Reads a child only when the
// kind has the field: nodes are allocated without the fields their kind does not use.
void push_children(std::vector<DumpItem>& pending, Node const& node, int depth)
{
    auto const payload = node_payload(node.kind);
    if (payload == Payload::List && !node.list.empty()) {
        // i is unsigned, so the test comes before the decrement: a size of 3 visits 2, 1, 0. Null
        // elements are pushed as well and come out as holes.
        for (std::uint32_t i = node.list.size; i-- > 0;) {
            pending.push_back({ node.list[i], {}, depth + 1, false });
        }
        // Pushed after the elements so that it pops before them; an empty list gets no heading.
        pending.push_back({ nullptr, node_field_name(node.kind, 3), depth, true });
    }
    // For a list, field name 3 is the heading, so index 3 is a child only when the payload is D.
    // Counting down leaves the first child on top, ahead of the list.
    for (int index = payload == Payload::D ? 3 : 2; index >= 0; --index) {
        auto const name = node_field_name(node.kind, index);
        // An empty name means the kind lacks the field. The skip has to come before the pointer is
        // read, as the node's memory may end earlier.
        if (name.empty()) {
            continue;
        }
        Node const* child = index == 0 ? node.a : index == 1 ? node.b : index == 2 ? node.c : node.d;
        // An absent child is left out, unlike a null list element.
        if (child) {
            pending.push_back({ child, name, depth, false });
        }
    }
}

}

// An explicit stack instead of recursion: a left-deep chain is as deep as it is long.
std::string dump_tree(Node const* root)
{
    std::string out;
    std::vector<DumpItem> pending;
    // A null root is accepted and dumps as a single hole line.
    pending.push_back({ root, {}, 0, false });
    while (!pending.empty()) {
        // Copied, because the pop and later pushes would invalidate a reference into the vector.
        auto const item = pending.back();
        pending.pop_back();
        // Tested before dump_line, which would take a heading's null node for a hole.
        if (item.list_heading) {
            out.append(static_cast<std::size_t>(item.depth) * 2, ' ');
            out += item.field;
            out += ":\n";
            continue;
        }
        dump_line(out, item.node, item.field, item.depth);
        if (item.node) {
            push_children(pending, *item.node, item.depth + 1);
        }
    }
    return out;
}

}

#include "ozmin-safe/vellum/vellum_ast/ast_dump.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vellum::ast {

namespace {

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
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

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
        out += kinds[node.op];
        break;
    }
    case NodeKind::MethodDefinition: {
        static constexpr std::string_view kinds[] = { "constructor", "method", "get", "set" };
        out += " ";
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

void dump_node(std::string& out, Node const* node, std::string_view field, int depth);

// Reads the child only when the kind has the field: nodes are allocated without the fields
// their kind does not use.
void dump_child(std::string& out, Node const& node, int index, int depth)
{
    auto const name = node_field_name(node.kind, index);
    if (name.empty()) {
        return;
    }
    Node const* child = index == 0 ? node.a : index == 1 ? node.b : index == 2 ? node.c : node.d;
    if (child) {
        dump_node(out, child, name, depth);
    }
}

void dump_node(std::string& out, Node const* node, std::string_view field, int depth)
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
    dump_child(out, *node, 0, depth + 1);
    dump_child(out, *node, 1, depth + 1);
    dump_child(out, *node, 2, depth + 1);
    if (payload == Payload::D) {
        dump_child(out, *node, 3, depth + 1);
    } else if (payload == Payload::List) {
        auto const name = node_field_name(node->kind, 3);
        if (node->list.empty()) {
            return;
        }
        out.append(static_cast<std::size_t>(depth + 1) * 2, ' ');
        out += name;
        out += ":\n";
        for (auto* item : node->list) {
            dump_node(out, item, {}, depth + 2);
        }
    }
}

}

std::string dump_tree(Node const* root)
{
    std::string out;
    dump_node(out, root, {}, 0);
    return out;
}

}

/*
 * Answers questions about node kinds and operators from constant tables: names, payloads, field
 * names, record sizes and source spellings. The tables are indexed by the numeric value of an
 * enum, so their entries must stand in the order of the enumerators in the header. Record sizes
 * are derived at compile time from the field names in the kind table, so an edit there changes how
 * much memory a node gets as well as what a dump prints. Two further functions classify statement
 * kinds and look for a strict-mode directive.
 */
#include "ozmin-safe/vellum/vellum_ast/ast.h"

#include <array>
#include <cstddef>

namespace vellum::ast {

namespace {

// One row of the kind table, found at the kind's numeric value. The array's fixed size rejects a
// surplus row, but a missing one compiles: the rows after the gap move up by one and the last kind
// gets an empty name. Two swapped rows also compile, so add a row at the same place as the new
// enumerator.
struct KindInfo {
    std::string_view name;
    // Says which member of the node's union is in use. Text and Number kinds leave `d_or_list`
    // empty, so an empty name there does not mean that the kind has no payload.
    Payload payload;
    // Field names for the dump; empty when the kind does not use the field.
    std::string_view a;
    std::string_view b;
    std::string_view c;
    // One column is enough for both because `d` and `list` share storage in the union.
    // ForStatement is the one kind that uses `d`, for its body. This name plays no part in the
    // record size, since the union is in every record.
    std::string_view d_or_list;
};

// clang-format off
constexpr std::array<KindInfo, node_kind_count> kind_infos = { {
    { "Program", Payload::List, "", "", "", "body" },
    { "Directive", Payload::Text, "expression", "", "", "" },
    { "Hashbang", Payload::Text, "", "", "", "" },
    { "ExpressionStatement", Payload::None, "expression", "", "", "" },
    { "BlockStatement", Payload::List, "", "", "", "body" },
    { "EmptyStatement", Payload::None, "", "", "", "" },
    { "DebuggerStatement", Payload::None, "", "", "", "" },
    { "WithStatement", Payload::None, "object", "body", "", "" },
    { "ReturnStatement", Payload::None, "argument", "", "", "" },
    { "LabeledStatement", Payload::None, "label", "body", "", "" },
    { "BreakStatement", Payload::None, "label", "", "", "" },
    { "ContinueStatement", Payload::None, "label", "", "", "" },
    { "IfStatement", Payload::None, "test", "consequent", "alternate", "" },
    { "SwitchStatement", Payload::List, "discriminant", "", "", "cases" },
    { "SwitchCase", Payload::List, "test", "", "", "consequent" },
    { "ThrowStatement", Payload::None, "argument", "", "", "" },
    { "TryStatement", Payload::None, "block", "handler", "finalizer", "" },
    { "CatchClause", Payload::None, "param", "body", "", "" },
    { "WhileStatement", Payload::None, "test", "body", "", "" },
    { "DoWhileStatement", Payload::None, "body", "test", "", "" },
    { "ForStatement", Payload::D, "init", "test", "update", "body" },
    { "ForInStatement", Payload::None, "left", "right", "body", "" },
    { "ForOfStatement", Payload::None, "left", "right", "body", "" },
    { "VariableDeclaration", Payload::List, "", "", "", "declarators" },
    { "VariableDeclarator", Payload::None, "id", "init", "", "" },
    { "FunctionDeclaration", Payload::None, "id", "params", "body", "" },
    { "ClassDeclaration", Payload::List, "id", "super_class", "decorators", "elements" },
    { "ImportDeclaration", Payload::List, "source", "attributes", "", "specifiers" },
    { "ImportSpecifier", Payload::None, "imported", "local", "", "" },
    { "ImportDefaultSpecifier", Payload::None, "local", "", "", "" },
    { "ImportNamespaceSpecifier", Payload::None, "local", "", "", "" },
    { "WithClause", Payload::List, "", "", "", "attributes" },
    { "ImportAttribute", Payload::None, "key", "value", "", "" },
    { "ExportNamedDeclaration", Payload::List, "declaration", "source", "attributes", "specifiers" },
    { "ExportSpecifier", Payload::None, "local", "exported", "", "" },
    { "ExportDefaultDeclaration", Payload::None, "declaration", "", "", "" },
    { "ExportAllDeclaration", Payload::None, "exported", "source", "attributes", "" },
    { "FunctionExpression", Payload::None, "id", "params", "body", "" },
    { "ArrowFunctionExpression", Payload::None, "", "params", "body", "" },
    { "FormalParameters", Payload::List, "rest", "", "", "parameters" },
    { "FunctionBody", Payload::List, "", "", "", "statements" },
    { "ClassExpression", Payload::List, "id", "super_class", "decorators", "elements" },
    { "MethodDefinition", Payload::None, "key", "value", "decorators", "" },
    { "PropertyDefinition", Payload::None, "key", "value", "decorators", "" },
    { "AccessorProperty", Payload::None, "key", "value", "decorators", "" },
    { "StaticBlock", Payload::List, "", "", "", "body" },
    { "Decorators", Payload::List, "", "", "", "decorators" },
    { "Decorator", Payload::None, "expression", "", "", "" },
    { "IdentifierReference", Payload::Text, "", "", "", "" },
    { "BindingIdentifier", Payload::Text, "", "", "", "" },
    { "LabelIdentifier", Payload::Text, "", "", "", "" },
    { "IdentifierName", Payload::Text, "", "", "", "" },
    { "PrivateIdentifier", Payload::Text, "", "", "", "" },
    { "ThisExpression", Payload::None, "", "", "", "" },
    { "Super", Payload::None, "", "", "", "" },
    { "NullLiteral", Payload::None, "", "", "", "" },
    { "BooleanLiteral", Payload::None, "", "", "", "" },
    { "NumericLiteral", Payload::Number, "", "", "", "" },
    { "BigIntLiteral", Payload::Text, "", "", "", "" },
    { "StringLiteral", Payload::Text, "", "", "", "" },
    { "RegExpLiteral", Payload::Text, "", "", "", "" },
    { "TemplateLiteral", Payload::List, "", "", "", "parts" },
    { "TemplateElement", Payload::Text, "", "", "", "" },
    { "TaggedTemplateExpression", Payload::None, "tag", "quasi", "", "" },
    { "ArrayExpression", Payload::List, "", "", "", "elements" },
    { "ObjectExpression", Payload::List, "", "", "", "properties" },
    { "Property", Payload::None, "key", "value", "", "" },
    { "SpreadElement", Payload::None, "argument", "", "", "" },
    { "StaticMemberExpression", Payload::None, "object", "property", "", "" },
    { "ComputedMemberExpression", Payload::None, "object", "property", "", "" },
    { "PrivateFieldExpression", Payload::None, "object", "field", "", "" },
    { "CallExpression", Payload::List, "callee", "", "", "arguments" },
    { "NewExpression", Payload::List, "callee", "", "", "arguments" },
    { "ChainExpression", Payload::None, "expression", "", "", "" },
    { "MetaProperty", Payload::None, "meta", "property", "", "" },
    { "ImportExpression", Payload::None, "source", "options", "", "" },
    { "UnaryExpression", Payload::None, "argument", "", "", "" },
    { "UpdateExpression", Payload::None, "argument", "", "", "" },
    { "BinaryExpression", Payload::None, "left", "right", "", "" },
    { "LogicalExpression", Payload::None, "left", "right", "", "" },
    { "PrivateInExpression", Payload::None, "left", "right", "", "" },
    { "AssignmentExpression", Payload::None, "target", "value", "", "" },
    { "ConditionalExpression", Payload::None, "test", "consequent", "alternate", "" },
    { "SequenceExpression", Payload::List, "", "", "", "expressions" },
    { "YieldExpression", Payload::None, "argument", "", "", "" },
    { "AwaitExpression", Payload::None, "argument", "", "", "" },
    { "ParenthesizedExpression", Payload::None, "expression", "", "", "" },
    { "ObjectPattern", Payload::List, "rest", "", "", "properties" },
    { "PatternProperty", Payload::None, "key", "value", "", "" },
    { "ArrayPattern", Payload::List, "rest", "", "", "elements" },
    { "AssignmentPattern", Payload::None, "target", "default_value", "", "" },
    { "RestElement", Payload::None, "argument", "", "", "" },
} };
// clang-format on

}

namespace {

// Looks at the fields from last to first, because a record must reach as far as the last field its
// kind names. ArrowFunctionExpression has no `a` but names `c`, so it still gets the full 56
// bytes; testing `a` first would cut such kinds short.
constexpr std::array<std::uint8_t, node_kind_count> compute_node_sizes()
{
    std::array<std::uint8_t, node_kind_count> sizes {};
    for (int i = 0; i < node_kind_count; ++i) {
        auto const& info = kind_infos[i];
        // A kind with no named child stops where `a` would begin, at 32 bytes, which still covers
        // the whole payload union. BlockStatement is such a kind: its children hang off the list.
        std::size_t size = offsetof(Node, a);
        if (!info.c.empty()) {
            size = sizeof(Node);
        } else if (!info.b.empty()) {
            // Ends where `c` begins, at 48 bytes, as for WhileStatement with its test and body.
            size = offsetof(Node, c);
        } else if (!info.a.empty()) {
            // Ends where `b` begins, at 40 bytes, as for ReturnStatement with its argument.
            size = offsetof(Node, b);
        }
        // The largest size is 56, so the narrowing loses nothing.
        sizes[i] = static_cast<std::uint8_t>(size);
    }
    return sizes;
}

}

namespace detail {
// `constinit` makes the compiler reject a table that would need filling at run time, so
// `node_size` gives right answers even during the static initialization of other source files. The
// extern declaration in the header gives this const array external linkage.
constinit std::array<std::uint8_t, node_kind_count> const node_sizes = compute_node_sizes();
}

// There is no range check, so `kind` must be a real enumerator. The view refers to a string
// literal and stays valid for the whole run.
std::string_view node_kind_name(NodeKind kind) { return kind_infos[static_cast<int>(kind)].name; }
Payload node_payload(NodeKind kind) { return kind_infos[static_cast<int>(kind)].payload; }

// Any `field` outside 0 to 2 takes the last column. Field 3 gives "body" for ForStatement, where
// it names `d`, and "arguments" for CallExpression, where it names the list.
std::string_view node_field_name(NodeKind kind, int field)
{
    auto const& info = kind_infos[static_cast<int>(kind)];
    switch (field) {
    case 0:
        return info.a;
    case 1:
        return info.b;
    case 2:
        return info.c;
    default:
        return info.d_or_list;
    }
}

// The texts follow the order of BinaryOperator: Remainder has the value 12 and finds "%". An
// operator added in the middle of the enum needs its text at the same place.
std::string_view binary_operator_text(BinaryOperator op)
{
    static constexpr std::string_view texts[] = { "==", "!=", "===", "!==", "<", "<=", ">", ">=", "+", "-", "*", "/",
        "%", "**", "<<", ">>", ">>>", "|", "^", "&", "in", "instanceof" };
    return texts[static_cast<int>(op)];
}

std::string_view logical_operator_text(LogicalOperator op)
{
    static constexpr std::string_view texts[] = { "||", "&&", "??" };
    return texts[static_cast<int>(op)];
}

std::string_view unary_operator_text(UnaryOperator op)
{
    static constexpr std::string_view texts[] = { "+", "-", "!", "~", "typeof", "void", "delete" };
    return texts[static_cast<int>(op)];
}

std::string_view update_operator_text(UpdateOperator op) { return op == UpdateOperator::Increment ? "++" : "--"; }

std::string_view assignment_operator_text(AssignmentOperator op)
{
    static constexpr std::string_view texts[]
        = { "=", "+=", "-=", "*=", "/=", "%=", "**=", "<<=", ">>=", ">>>=", "|=", "^=", "&=", "||=", "&&=", "?\?=" };
    return texts[static_cast<int>(op)];
}

std::string_view declaration_kind_text(DeclarationKind kind)
{
    static constexpr std::string_view texts[] = { "var", "let", "const", "using", "await using" };
    return texts[static_cast<int>(kind)];
}

// The range test depends on the order of NodeKind. SwitchCase, CatchClause and VariableDeclarator
// lie inside the range but are only parts of statements, so they are taken out by name, and a new
// part placed there needs the same. The module declarations are listed singly because specifiers
// and attributes stand between them. Directive comes before the range and gives false.
bool is_statement(NodeKind kind)
{
    return (kind >= NodeKind::ExpressionStatement && kind <= NodeKind::ClassDeclaration && kind != NodeKind::SwitchCase
               && kind != NodeKind::CatchClause && kind != NodeKind::VariableDeclarator)
        || kind == NodeKind::ImportDeclaration || kind == NodeKind::ExportNamedDeclaration
        || kind == NodeKind::ExportDefaultDeclaration || kind == NodeKind::ExportAllDeclaration;
}

// Reads only the unbroken run of directives at the start of the list and stops at the first null
// item or other kind. An empty list gives false.
bool directives_contain_use_strict(NodeList body)
{
    for (auto* node : body) {
        if (!node || node->kind != NodeKind::Directive) {
            return false;
        }
        // The comparison is on raw source text, so a directive that spells a letter or the space
        // with an escape does not count, although its string value would be equal.
        if (node->text_view() == "use strict") {
            return true;
        }
    }
    return false;
}

}

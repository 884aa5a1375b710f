#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ozmin-safe/vellum/vellum_span/span.h"

namespace vellum::ast {

// The node kinds of the syntax tree. Every node has the same record (`Node`); the comment of
// each kind says which fields it uses. Absent optional children are null pointers; a hole of
// an array literal or array pattern is a null list item.
//
// Field names: `a`, `b`, `c` are children; `d` is a fourth child; `list` is a child list;
// `text` a borrowed text; `number` a double; `op` an operator or kind code; `flags` bits of
// `NodeFlags`.
enum class NodeKind : std::uint8_t {
    Program, // list: body (directives first); flags: Module for a module
    Directive, // text: the raw text between the quotes; a: expression (the StringLiteral: its value)
    Hashbang, // text: the text after "#!"

    // Statements.
    ExpressionStatement, // a: expression
    BlockStatement, // list: body
    EmptyStatement,
    DebuggerStatement,
    WithStatement, // a: object, b: body
    ReturnStatement, // a: argument?
    LabeledStatement, // a: label (LabelIdentifier), b: body
    BreakStatement, // a: label?
    ContinueStatement, // a: label?
    IfStatement, // a: test, b: consequent, c: alternate?
    SwitchStatement, // a: discriminant, list: cases
    SwitchCase, // a: test (null for default), list: consequent
    ThrowStatement, // a: argument
    TryStatement, // a: block, b: handler?, c: finalizer?
    CatchClause, // a: param (binding pattern)?, b: body
    WhileStatement, // a: test, b: body
    DoWhileStatement, // a: body, b: test
    ForStatement, // a: init (VariableDeclaration or expression)?, b: test?, c: update?, d: body
    ForInStatement, // a: left (VariableDeclaration or assignment target), b: right, c: body
    ForOfStatement, // a: left, b: right, c: body; flags: Await
    VariableDeclaration, // op: DeclarationKind; list: declarators
    VariableDeclarator, // op: DeclarationKind; a: id (binding pattern), b: init?
    FunctionDeclaration, // a: id?, b: params (FormalParameters), c: body (FunctionBody)?; flags: Async, Generator
    ClassDeclaration, // a: id?, b: super class?, c: decorators (Decorators)?, list: elements

    // Modules.
    ImportDeclaration, // op: ImportPhase; a: source (StringLiteral), b: attributes (WithClause)?, list: specifiers;
                       // flags: NoSpecifierList when no "{...}" / default / namespace clause was written
    ImportSpecifier, // a: imported (IdentifierName or StringLiteral), b: local (BindingIdentifier)
    ImportDefaultSpecifier, // a: local
    ImportNamespaceSpecifier, // a: local
    WithClause, // list: attributes
    ImportAttribute, // a: key (IdentifierName or StringLiteral), b: value (StringLiteral)
    ExportNamedDeclaration, // a: declaration?, b: source?, c: attributes?, list: specifiers
    ExportSpecifier, // a: local (IdentifierReference, IdentifierName or StringLiteral), b: exported
    ExportDefaultDeclaration, // a: declaration (function, class or expression)
    ExportAllDeclaration, // a: exported name?, b: source, c: attributes?

    // Functions and classes.
    FunctionExpression, // as FunctionDeclaration
    ArrowFunctionExpression, // b: params, c: body (FunctionBody; one ExpressionStatement when ExpressionBody); flags:
                             // Async, ExpressionBody
    FormalParameters, // op: ParameterKind; list: parameters (binding patterns, AssignmentPattern for defaults), a: rest
                      // (RestElement)?
    FunctionBody, // list: statements (directives first)
    ClassExpression, // as ClassDeclaration
    MethodDefinition, // op: MethodKind; a: key, b: value (FunctionExpression), c: decorators?; flags: Static, Computed
    PropertyDefinition, // a: key, b: value?, c: decorators?; flags: Static, Computed
    AccessorProperty, // a: key, b: value?, c: decorators?; flags: Static, Computed
    StaticBlock, // list: body
    Decorators, // list: Decorator nodes
    Decorator, // a: expression

    // Names.
    IdentifierReference, // text
    BindingIdentifier, // text
    LabelIdentifier, // text
    IdentifierName, // text (property names, meta-property parts, export names)
    PrivateIdentifier, // text: the name without "#"

    // Expressions.
    ThisExpression,
    Super,
    NullLiteral,
    BooleanLiteral, // flags: True when true
    NumericLiteral, // number; raw text is the span
    BigIntLiteral, // text: digits without separators and "n", radix prefix kept
    StringLiteral, // text: the value; flags: LoneSurrogates
    RegExpLiteral, // text: the pattern; flags: RegExpFlags bits
    TemplateLiteral, // list: TemplateElement, expression, TemplateElement, ..., TemplateElement
    TemplateElement, // text: cooked value (empty and InvalidCooked when it has none); raw is the span; flags: Tail
    TaggedTemplateExpression, // a: tag, b: quasi (TemplateLiteral)
    ArrayExpression, // list: elements (null for holes)
    ObjectExpression, // list: Property or SpreadElement
    Property, // op: PropertyKind; a: key, b: value; flags: Method, Shorthand, Computed
    SpreadElement, // a: argument
    StaticMemberExpression, // a: object, b: property (IdentifierName); flags: Optional
    ComputedMemberExpression, // a: object, b: property expression; flags: Optional
    PrivateFieldExpression, // a: object, b: field (PrivateIdentifier); flags: Optional
    CallExpression, // a: callee, list: arguments; flags: Optional
    NewExpression, // a: callee, list: arguments
    ChainExpression, // a: expression (the chain holding an optional link)
    MetaProperty, // a: meta (IdentifierName), b: property (IdentifierName)
    ImportExpression, // op: ImportPhase; a: source, b: options?
    UnaryExpression, // op: UnaryOperator; a: argument
    UpdateExpression, // op: UpdateOperator; a: argument (simple assignment target); flags: Prefix
    BinaryExpression, // op: BinaryOperator; a: left, b: right
    LogicalExpression, // op: LogicalOperator; a: left, b: right
    PrivateInExpression, // a: left (PrivateIdentifier), b: right
    AssignmentExpression, // op: AssignmentOperator; a: target, b: value
    ConditionalExpression, // a: test, b: consequent, c: alternate
    SequenceExpression, // list: expressions
    YieldExpression, // a: argument?; flags: Delegate
    AwaitExpression, // a: argument
    ParenthesizedExpression, // a: expression

    // Patterns and assignment targets. Binding patterns hold BindingIdentifier leaves,
    // assignment targets hold IdentifierReference and member-expression leaves.
    ObjectPattern, // list: PatternProperty, a: rest (RestElement)?
    PatternProperty, // a: key, b: value (pattern, maybe AssignmentPattern); flags: Shorthand, Computed
    ArrayPattern, // list: elements (null for holes), a: rest (RestElement)?
    AssignmentPattern, // a: target, b: default value
    RestElement, // a: argument
};
inline constexpr int node_kind_count = static_cast<int>(NodeKind::RestElement) + 1;

namespace NodeFlags {
inline constexpr std::uint16_t Computed = 1 << 0;
inline constexpr std::uint16_t Optional = 1 << 1;
inline constexpr std::uint16_t Shorthand = 1 << 2;
inline constexpr std::uint16_t Method = 1 << 3;
inline constexpr std::uint16_t Static = 1 << 4;
inline constexpr std::uint16_t Async = 1 << 5;
inline constexpr std::uint16_t Generator = 1 << 6;
inline constexpr std::uint16_t Prefix = 1 << 7;
inline constexpr std::uint16_t Delegate = 1 << 8;
inline constexpr std::uint16_t Await = 1 << 9;
inline constexpr std::uint16_t ExpressionBody = 1 << 10;
inline constexpr std::uint16_t Tail = 1 << 11;
inline constexpr std::uint16_t InvalidCooked = 1 << 12;
inline constexpr std::uint16_t LoneSurrogates = 1 << 13;
inline constexpr std::uint16_t True = 1 << 14;
inline constexpr std::uint16_t Module = 1 << 15;
inline constexpr std::uint16_t NoSpecifierList = 1 << 14;
}

namespace RegExpFlags {
inline constexpr std::uint16_t G = 0x01;
inline constexpr std::uint16_t I = 0x02;
inline constexpr std::uint16_t M = 0x04;
inline constexpr std::uint16_t S = 0x08;
inline constexpr std::uint16_t U = 0x10;
inline constexpr std::uint16_t Y = 0x20;
inline constexpr std::uint16_t D = 0x40;
inline constexpr std::uint16_t V = 0x80;
}

enum class BinaryOperator : std::uint8_t {
    Equality,
    Inequality,
    StrictEquality,
    StrictInequality,
    LessThan,
    LessEqualThan,
    GreaterThan,
    GreaterEqualThan,
    Addition,
    Subtraction,
    Multiplication,
    Division,
    Remainder,
    Exponential,
    ShiftLeft,
    ShiftRight,
    ShiftRightZeroFill,
    BitwiseOr,
    BitwiseXor,
    BitwiseAnd,
    In,
    Instanceof,
};
enum class LogicalOperator : std::uint8_t { Or, And, Coalesce };
enum class UnaryOperator : std::uint8_t { Plus, Minus, LogicalNot, BitwiseNot, Typeof, Void, Delete };
enum class UpdateOperator : std::uint8_t { Increment, Decrement };
enum class AssignmentOperator : std::uint8_t {
    Assign,
    Addition,
    Subtraction,
    Multiplication,
    Division,
    Remainder,
    Exponential,
    ShiftLeft,
    ShiftRight,
    ShiftRightZeroFill,
    BitwiseOr,
    BitwiseXor,
    BitwiseAnd,
    LogicalOr,
    LogicalAnd,
    LogicalNullish,
};
enum class DeclarationKind : std::uint8_t { Var, Let, Const, Using, AwaitUsing };
enum class PropertyKind : std::uint8_t { Init, Get, Set };
enum class MethodKind : std::uint8_t { Constructor, Method, Get, Set };
enum class ParameterKind : std::uint8_t { FormalParameter, UniqueFormalParameters, ArrowFormalParameters };
enum class ImportPhase : std::uint8_t { Evaluation, Source, Defer };

struct Node;

// A child list in the node arena.
struct NodeList {
    Node** items;
    std::uint32_t size;

    Node** begin() const { return items; }
    Node** end() const { return items + size; }
    bool empty() const { return size == 0; }
    Node* operator[](std::uint32_t i) const { return items[i]; }
    // Starts loading item `i` (when the list has one) into the cache. The tree is far larger
    // than the cache and the items of a list lie a whole subtree apart in the arena, so a walk
    // that asks for the next item as it starts on one gets it without waiting for memory.
    void prefetch(std::uint32_t i) const
    {
        if (i < size) {
            __builtin_prefetch(items[i]);
        }
    }
};

// A borrowed text: a slice of the source or of the string arena.
struct TextRef {
    char const* data;
    std::uint32_t size;

    std::string_view view() const { return { data, size }; }
};

inline constexpr std::uint32_t no_node_id = 0xFFFFFFFF;

// One syntax-tree node. Lives in the parse result's node arena and is made only by
// `make_node`, which allocates just the fields the kind uses (`node_size`): leaves end after
// the payload, kinds with one child after `a`, with two after `b`. Read `a`, `b`, `c` only on kinds whose
// comment names them; never copy a node by value.
struct Node {
    NodeKind kind;
    std::uint8_t op;
    std::uint16_t flags;
    // Written by the semantic analysis; all ones until then. Identifier references use it as
    // their reference id.
    std::uint32_t node_id;
    Span span;
    union {
        Node* d;
        NodeList list;
        TextRef text;
        double number;
    };
    Node* a;
    Node* b;
    Node* c;

    bool has(std::uint16_t flag) const { return (flags & flag) != 0; }
    std::string_view text_view() const { return text.view(); }
};
static_assert(sizeof(Node) == 56);

namespace detail {
extern std::array<std::uint8_t, node_kind_count> const node_sizes;
}
// The bytes a node of `kind` occupies: 32 for leaves, 40 up to `a`, 48 up to `b`, 56 with `c`.
inline std::size_t node_size(NodeKind kind) { return detail::node_sizes[static_cast<int>(kind)]; }

std::string_view node_kind_name(NodeKind kind);
std::string_view binary_operator_text(BinaryOperator op);
std::string_view logical_operator_text(LogicalOperator op);
std::string_view unary_operator_text(UnaryOperator op);
std::string_view update_operator_text(UpdateOperator op);
std::string_view assignment_operator_text(AssignmentOperator op);
std::string_view declaration_kind_text(DeclarationKind kind);

// Which payload of the union a kind uses.
enum class Payload : std::uint8_t { None, D, List, Text, Number };
Payload node_payload(NodeKind kind);
// The dump's name of field 0 (`a`), 1 (`b`), 2 (`c`) or 3 (`d` or `list`); empty when unused.
std::string_view node_field_name(NodeKind kind, int field);

// Whether the kind is one of the statement kinds (ExpressionStatement to ClassDeclaration,
// and the module declarations).
bool is_statement(NodeKind kind);

// ECMA-262 DirectivePrologue test: a directive whose raw text is exactly "use strict".
bool directives_contain_use_strict(NodeList body);

}
